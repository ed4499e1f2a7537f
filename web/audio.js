// The page's sound engine: an audio context with the replay worklet (replay-worklet.js), which
// runs the replay library on its own WebAssembly instance. play/setVolume/stop/level are what the
// intro's music binding calls; the player page uses the rest. The levels are those the worklet
// reported for the block now at the play position (the output's own timestamp), as the desktop
// library reports those of the block under its play cursor.
'use strict';

const recordSize = 7;

class ReplayAudio {
  // Loads the worklet and compiles the library; the context starts suspended until resume() is
  // called from a user's gesture. options: { rate, captureSeconds, trackDma (a DMA level) }.
  static async create(options = {}) {
    const rate = options.rate || 44100;
    const context = new AudioContext({ sampleRate: rate, latencyHint: 'interactive' });
    const [module] = await Promise.all([
      WebAssembly.compileStreaming(fetch('replay_engine.wasm')),
      context.audioWorklet.addModule('replay-worklet.js'),
    ]);
    return new ReplayAudio(context, module, options);
  }

  constructor(context, module, options) {
    this.context = context;
    this.module = module;
    this.rate = context.sampleRate;
    this.records = []; // [frame, l0, l1, l2, dma, seconds, state] per reported block, oldest first
    this.serial = 0;
    this.starts = new Map();
    this.onCaptured = null;
    this.node = new AudioWorkletNode(context, 'replay', {
      numberOfInputs: 0,
      outputChannelCount: [2],
      processorOptions: { module, captureFrames: Math.round((options.captureSeconds || 0) * this.rate),
                          trackDma: !!options.trackDma },
    });
    this.node.port.onmessage = (e) => this.message(e.data);
    this.node.connect(context.destination);
  }

  resume() { return this.context.resume(); }

  message(m) {
    if (m.op === 'levels') {
      const r = m.records;
      for (let k = 0; k < r.length; k += recordSize) this.records.push(r.subarray(k, k + recordSize));
      // Keep about a second of reports.
      const keep = Math.ceil(this.rate / 128);
      if (this.records.length > keep) this.records.splice(0, this.records.length - keep);
    } else if (m.op === 'started') {
      const resolve = this.starts.get(m.serial);
      this.starts.delete(m.serial);
      if (resolve) resolve(m.status);
    } else if (m.op === 'captured' && this.onCaptured) {
      this.onCaptured(m.samples);
      this.onCaptured = null;
    }
  }

  // Starts sub-tune `subtune` (from 1) of the tune's bytes; resolves to the library's status. With
  // `byRule` the sub-tune ends by the library's length rule; without, it plays until stopped.
  play(bytes, subtune, byRule = false) {
    const serial = ++this.serial;
    this.records = [];
    const done = new Promise((resolve) => this.starts.set(serial, resolve));
    this.node.port.postMessage({ op: 'play', bytes, subtune, serial, byRule });
    return done;
  }

  setVolume(volume) { this.node.port.postMessage({ op: 'volume', volume }); }
  setVoiceMask(mask) { this.node.port.postMessage({ op: 'mask', mask }); }
  pause(paused) { this.node.port.postMessage({ op: 'pause', paused }); }
  stop() { this.node.port.postMessage({ op: 'stop' }); this.records = []; }

  // The report of the block at the play position: the frame the output is playing now.
  current() {
    if (this.records.length === 0) return null;
    const stamp = this.context.getOutputTimestamp ? this.context.getOutputTimestamp() : null;
    const time = stamp && stamp.contextTime > 0 ? stamp.contextTime : this.context.currentTime;
    const frame = time * this.rate;
    let found = this.records[0];
    for (const r of this.records) {
      if (r[0] > frame) break;
      found = r;
    }
    return found;
  }

  level(channel) {
    const r = this.current();
    return r && channel >= 0 && channel < 3 ? r[1 + channel] : 0;
  }

  // The first samples the worklet produced since the last play (with captureSeconds set).
  captured() {
    return new Promise((resolve) => {
      this.onCaptured = resolve;
      this.node.port.postMessage({ op: 'captured' });
    });
  }

  close() { return this.context.close(); }
}
