// Renders one sub-tune into a WAV file off the page's thread: the replay library on its own
// WebAssembly instance, the length from the tune's tags, or up to three minutes ending once four
// seconds were silent, the last two seconds faded out.
import { engineImports } from './replay-imports.mjs';

const untaggedSeconds = 180;
const silenceSeconds = 4;
const fadeSeconds = 2;
const silenceThreshold = 2; // sample values this small count as silence
const wavHeaderBytes = 44;

// Rounds halves to the even neighbour, as the C library's lrint does in its default mode.
function roundEven(x) {
  const r = Math.round(x);
  return Math.abs(x % 1) === 0.5 && r % 2 !== 0 ? r - 1 : r;
}

function wavHeader(frames, rate) {
  const bytes = frames * 4;
  const h = new DataView(new ArrayBuffer(wavHeaderBytes));
  const text = (at, s) => { for (let i = 0; i < 4; ++i) h.setUint8(at + i, s.charCodeAt(i)); };
  text(0, 'RIFF'); h.setUint32(4, 36 + bytes, true); text(8, 'WAVE');
  text(12, 'fmt '); h.setUint32(16, 16, true); h.setUint16(20, 1, true); h.setUint16(22, 2, true);
  h.setUint32(24, rate, true); h.setUint32(28, rate * 4, true); h.setUint16(32, 4, true);
  h.setUint16(34, 16, true);
  text(36, 'data'); h.setUint32(40, bytes, true);
  return h.buffer;
}

onmessage = (e) => {
  const { module, bytes, subtune, rate } = e.data;
  const link = engineImports(module);
  const x = link.bind(new WebAssembly.Instance(module, link.imports));
  x.rp_open(rate);
  new Uint8Array(x.memory.buffer, x.rp_tune_buffer(bytes.length), bytes.length).set(bytes);
  const status = x.rp_start(subtune);
  if (status !== 0) { postMessage({ error: 'status ' + status }); return; }
  const tagged = x.rp_info_seconds(subtune);
  const total = Math.round((tagged > 0 ? tagged : untaggedSeconds) * rate);
  const fade = Math.min(total, fadeSeconds * rate);
  const chunk = x.rp_max_render_frames();
  const pcm = new Int16Array(total * 2);
  let done = 0, lastSound = -1, lastReport = 0, endedOnSilence = false;
  while (done < total) {
    const n = Math.min(chunk, total - done);
    const s = new Int16Array(x.memory.buffer, x.rp_render(n), n * 2);
    for (let i = 0; i < n; ++i) {
      const at = done + i;
      const gain = at + fade < total ? 1 : (total - at) / fade;
      const l = roundEven(s[2 * i] * gain), r = roundEven(s[2 * i + 1] * gain);
      pcm[2 * at] = l; pcm[2 * at + 1] = r;
      if (Math.abs(l) > silenceThreshold || Math.abs(r) > silenceThreshold) lastSound = at;
    }
    done += n;
    if (tagged <= 0 && done - lastSound - 1 >= silenceSeconds * rate) { endedOnSilence = true; break; }
    if (done - lastReport > rate * 5) { postMessage({ progress: done / total }); lastReport = done; }
  }
  const frames = endedOnSilence ? lastSound + 1 : done;
  const data = pcm.slice(0, frames * 2);
  postMessage({ wav: [wavHeader(frames, rate), data.buffer] }, [data.buffer]);
};
