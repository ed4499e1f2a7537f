// The audio worklet that plays tunes: the replay library runs here on a WebAssembly instance of
// its own (replay_engine.wasm), rendering 16-bit stereo frames block by block as the browser's
// audio thread asks for them, until the library's length rule ends the sub-tune. It reports the three voices' levels of every block with the block's
// first frame, so that the page can show the levels of the sound being heard, and on request it
// keeps the first samples it produced (a debug hook for the tests).
import { engineImports } from './replay-imports.mjs';

const levelBatchBlocks = 4; // blocks per level report: about 12 ms at 44.1 kHz
const voices = 3;
const recordSize = voices + 4; // frame, three levels, DMA level, seconds, state
const sampleScale = 1 / 32768;
const endedBit = 32; // in a record's state: the sub-tune has ended by its length rule

class ReplayProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const o = options.processorOptions;
    const link = engineImports(o.module);
    this.engine = link.bind(new WebAssembly.Instance(o.module, link.imports));
    this.engine.rp_open(sampleRate);
    if (o.trackDma) this.engine.rp_track_dma(sampleRate);
    this.playing = false;
    this.paused = false;
    this.view = null;
    this.batch = new Float64Array(levelBatchBlocks * recordSize);
    this.batchUsed = 0;
    this.capture = o.captureFrames > 0 ? new Int16Array(o.captureFrames * 2) : null;
    this.captured = 0;
    this.port.onmessage = (e) => this.command(e.data);
  }

  samples(pointer, frames) {
    const buffer = this.engine.memory.buffer;
    if (!this.view || this.view.buffer !== buffer) this.view = new Int16Array(buffer);
    return this.view.subarray(pointer >> 1, (pointer >> 1) + frames * 2);
  }

  command(m) {
    const e = this.engine;
    switch (m.op) {
      case 'play': {
        const size = m.bytes.length;
        const at = e.rp_tune_buffer(size);
        new Uint8Array(e.memory.buffer, at, size).set(m.bytes);
        const status = e.rp_start(m.subtune, m.byRule ? 1 : 0);
        this.playing = status === 0;
        this.paused = false;
        this.captured = 0;
        this.port.postMessage({ op: 'started', status, serial: m.serial });
        break;
      }
      case 'volume': e.rp_volume(m.volume); break;
      case 'mask': e.rp_voice_mask(m.mask); break;
      case 'pause': this.paused = !!m.paused; break;
      case 'stop': e.rp_stop(); this.playing = false; break;
      case 'captured': {
        const copy = this.capture ? this.capture.slice(0, this.captured * 2) : new Int16Array(0);
        this.port.postMessage({ op: 'captured', samples: copy }, [copy.buffer]);
        break;
      }
    }
  }

  process(inputs, outputs) {
    const out = outputs[0];
    const left = out[0];
    const right = out[1] || out[0];
    const frames = left.length;
    if (!this.playing || this.paused) return true;
    const e = this.engine;
    // The library's length rule ends the sub-tune: fewer frames than asked for, silence after.
    if (e.rp_pull(frames) < frames) this.playing = false;
    const s = this.samples(e.rp_samples(), frames);
    for (let i = 0; i < frames; ++i) {
      left[i] = s[2 * i] * sampleScale;
      right[i] = s[2 * i + 1] * sampleScale;
    }
    if (this.capture && this.captured * 2 < this.capture.length) {
      const n = Math.min(frames, this.capture.length / 2 - this.captured);
      this.capture.set(s.subarray(0, n * 2), this.captured * 2);
      this.captured += n;
    }
    this.report(e);
    return true;
  }

  // One record per block: its first frame, the three voices' levels, the DMA's, the seconds
  // played, the state.
  report(e) {
    const b = this.batch;
    let k = this.batchUsed * recordSize;
    b[k++] = currentFrame;
    for (let v = 0; v < voices; ++v) b[k++] = e.rp_level(v);
    b[k++] = e.rp_dma_level();
    b[k++] = e.rp_played_seconds();
    b[k++] = e.rp_state() | (e.rp_dma_used() << 4) | (this.playing ? 0 : endedBit);
    if (++this.batchUsed === levelBatchBlocks || !this.playing) {
      this.port.postMessage({ op: 'levels', records: b.slice(0, this.batchUsed * recordSize) });
      this.batchUsed = 0;
    }
  }
}

registerProcessor('replay', ReplayProcessor);
