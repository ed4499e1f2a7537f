// Renders one sub-tune into a WAV file off the page's thread: the replay library on its own
// WebAssembly instance plays it by the library's own length rule (the same samples as sndhtool
// render), block by block, until it gives fewer frames than asked for.
import { engineImports } from './replay-imports.mjs';

const wavHeaderBytes = 44;
const bytesPerFrame = 4; // 16-bit stereo
const progressEverySeconds = 5;

function wavHeader(frames, rate) {
  const bytes = frames * bytesPerFrame;
  const h = new DataView(new ArrayBuffer(wavHeaderBytes));
  const text = (at, s) => { for (let i = 0; i < 4; ++i) h.setUint8(at + i, s.charCodeAt(i)); };
  text(0, 'RIFF'); h.setUint32(4, 36 + bytes, true); text(8, 'WAVE');
  text(12, 'fmt '); h.setUint32(16, 16, true); h.setUint16(20, 1, true); h.setUint16(22, 2, true);
  h.setUint32(24, rate, true); h.setUint32(28, rate * bytesPerFrame, true);
  h.setUint16(32, bytesPerFrame, true); h.setUint16(34, 16, true);
  text(36, 'data'); h.setUint32(40, bytes, true);
  return h.buffer;
}

onmessage = (e) => {
  const { module, bytes, subtune, rate } = e.data;
  const link = engineImports(module);
  const x = link.bind(new WebAssembly.Instance(module, link.imports));
  x.rp_open(rate);
  new Uint8Array(x.memory.buffer, x.rp_tune_buffer(bytes.length), bytes.length).set(bytes);
  const status = x.rp_start(subtune, 1);
  if (status !== 0) { postMessage({ error: 'status ' + status }); return; }
  const block = x.rp_block_frames();
  const most = x.rp_plan_frames();
  // One part per block: the memory grows with what the rule plays, never with what a tag asks.
  const parts = [];
  let frames = 0, lastReport = 0;
  for (;;) {
    const n = x.rp_pull(block);
    if (n > 0) {
      parts.push(new Int16Array(x.memory.buffer, x.rp_samples(), n * 2).slice().buffer);
      frames += n;
    }
    if (n < block) break;
    if (frames - lastReport > rate * progressEverySeconds) {
      postMessage({ progress: frames / most });
      lastReport = frames;
    }
  }
  postMessage({ wav: [wavHeader(frames, rate), ...parts], neverSounded: x.rp_ended() === 2 }, parts);
};
