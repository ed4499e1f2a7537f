// The SNDH player page: opens or takes a dropped file, shows its tags and sub-tunes, plays them
// through the page's sound engine with the voices' levels, mutes voices, and renders the current
// sub-tune into a WAV file in a worker. A file that is not a playable tune gives a message.
'use strict';

(function () {
  const allVoices = 15;
  const topLevel = 15;
  const stateFaulted = 3;
  const endedBit = 32; // the worklet's mark of a sub-tune ended by the library's length rule
  const $ = (id) => document.getElementById(id);
  const params = new URLSearchParams(location.search);

  const ui = {
    drop: $('drop'), file: $('file'), message: $('message'), tune: $('tune'), title: $('title'),
    composer: $('composer'), play: $('play'), next: $('next'), time: $('time'),
    length: $('length'), wav: $('wav'), wavState: $('wav-state'), subtunes: $('subtunes'),
  };
  const state = { bytes: null, info: null, subtune: 1, playing: false, paused: false, mask: allVoices };

  const engineModule = WebAssembly.compileStreaming(fetch('replay_engine.wasm'));
  const audioReady = ReplayAudio.create({ captureSeconds: Number(params.get('capture')) || 0, trackDma: true });
  let tagReader = null; // an instance of the library on this thread, for reading tags only

  async function library() {
    if (!tagReader) {
      const module = await engineModule;
      const { engineImports } = await import('./replay-imports.mjs');
      const link = engineImports(module);
      tagReader = link.bind(await WebAssembly.instantiate(module, link.imports));
    }
    return tagReader;
  }

  function text(x, pointer) {
    const bytes = new Uint8Array(x.memory.buffer, pointer);
    let end = 0;
    while (bytes[end] !== 0) ++end;
    return new TextDecoder('latin1').decode(bytes.subarray(0, end));
  }

  function clock(seconds) {
    const s = Math.floor(seconds);
    return Math.floor(s / 60) + ':' + String(s % 60).padStart(2, '0');
  }

  function say(message) {
    ui.message.textContent = message;
    ui.message.hidden = !message;
  }

  // Reads the tags; null (and a message) when the bytes are not a tune.
  async function readInfo(bytes) {
    const x = await library();
    new Uint8Array(x.memory.buffer, x.rp_tune_buffer(bytes.length), bytes.length).set(bytes);
    const status = x.rp_read_info();
    if (status !== 0) {
      say('This file is not a playable SNDH tune: ' + text(x, x.rp_status_text(status)) + '.');
      return null;
    }
    const count = x.rp_info_value(0);
    const info = {
      title: text(x, x.rp_info_text(0)), composer: text(x, x.rp_info_text(1)),
      year: text(x, x.rp_info_text(4)), count, defaultSubtune: x.rp_info_value(1), seconds: [],
    };
    for (let i = 1; i <= count; ++i) info.seconds.push(x.rp_info_seconds(i));
    return info;
  }

  function showInfo(info, name) {
    ui.title.textContent = info.title || name;
    ui.composer.textContent = (info.composer || 'Unknown composer') + (info.year ? ', ' + info.year : '');
    ui.subtunes.textContent = '';
    info.seconds.forEach((s, i) => {
      const row = ui.subtunes.insertRow();
      row.insertCell().textContent = String(i + 1);
      row.insertCell().textContent = s > 0 ? clock(s) : 'not tagged';
      row.addEventListener('click', () => playSubtune(i + 1));
      row.style.cursor = 'pointer';
    });
    ui.tune.hidden = false;
  }

  async function open(file) {
    say('');
    if (state.playing) (await audioReady).stop();
    state.playing = false;
    ui.play.textContent = 'Play';
    if (file.size > (await library()).rp_max_tune_bytes()) {
      say('This file is too large to be an SNDH tune (' + file.size + ' bytes).');
      return;
    }
    let bytes;
    try {
      bytes = new Uint8Array(await file.arrayBuffer());
    } catch (e) {
      say('The file could not be read: ' + e.message);
      return;
    }
    const info = await readInfo(bytes);
    if (!info) { ui.tune.hidden = true; state.info = null; return; }
    state.bytes = bytes;
    state.info = info;
    state.subtune = info.defaultSubtune;
    showInfo(info, file.name);
    markSubtune();
  }

  function markSubtune() {
    [...ui.subtunes.rows].forEach((r, i) => r.classList.toggle('current', i + 1 === state.subtune));
    const s = state.info.seconds[state.subtune - 1];
    ui.length.textContent = s > 0 ? clock(s) : 'not tagged';
  }

  async function playSubtune(n) {
    if (!state.info) return;
    const audio = await audioReady;
    await audio.resume();
    state.subtune = n;
    markSubtune();
    audio.setVoiceMask(state.mask);
    const status = await audio.play(state.bytes, n, true);
    state.playing = status === 0;
    state.paused = false;
    ui.play.textContent = state.playing ? 'Pause' : 'Play';
    if (status !== 0) {
      const x = await library();
      say('Sub-tune ' + n + ' does not play: ' + text(x, x.rp_status_text(status)) + '.');
    }
  }

  async function togglePlay() {
    const audio = await audioReady;
    if (!state.playing) return playSubtune(state.subtune);
    state.paused = !state.paused;
    audio.pause(state.paused);
    ui.play.textContent = state.paused ? 'Play' : 'Pause';
  }

  async function downloadWav() {
    if (!state.info) return;
    const audio = await audioReady;
    ui.wav.disabled = true;
    ui.wavState.textContent = 'rendering…';
    const worker = new Worker('render-worker.js', { type: 'module' });
    worker.onmessage = (e) => {
      const m = e.data;
      if (m.progress !== undefined) { ui.wavState.textContent = Math.round(m.progress * 100) + ' %'; return; }
      worker.terminate();
      ui.wav.disabled = false;
      if (m.error) { ui.wavState.textContent = 'failed: ' + m.error; return; }
      const url = URL.createObjectURL(new Blob(m.wav, { type: 'audio/wav' }));
      const a = document.createElement('a');
      a.href = url;
      a.download = (state.info.title || 'tune').replace(/[^A-Za-z0-9 _-]+/g, '_') + '-' +
        String(state.subtune).padStart(2, '0') + '.wav';
      document.body.appendChild(a);
      a.click();
      a.remove();
      ui.wavState.textContent = '';
      setTimeout(() => URL.revokeObjectURL(url), 60000);
    };
    worker.onerror = (e) => { ui.wav.disabled = false; ui.wavState.textContent = 'failed: ' + e.message; };
    worker.postMessage({ module: await engineModule, bytes: state.bytes, subtune: state.subtune, rate: audio.rate });
  }

  async function toggleMute(button) {
    const bit = Number(button.dataset.mask);
    state.mask ^= bit;
    button.classList.toggle('off', (state.mask & bit) === 0);
    (await audioReady).setVoiceMask(state.mask);
  }

  // Levels and time of the sound being heard, once per display frame.
  async function animate() {
    const audio = await audioReady;
    const fills = [0, 1, 2, 3].map((i) => $('level-' + i));
    const frame = () => {
      const r = state.playing ? audio.current() : null;
      for (let v = 0; v < 4; ++v) fills[v].style.height = (r ? (r[1 + v] / topLevel) * 100 : 0) + '%';
      if (r) ui.time.textContent = clock(r[5]);
      if (r && (r[6] & endedBit) && state.playing) {
        state.playing = false;
        ui.play.textContent = 'Play';
      }
      if (r && (r[6] & 15) === stateFaulted && !state.faultShown) {
        state.faultShown = true;
        say('The tune stopped itself (a fault in its code).');
      }
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  }

  ui.file.addEventListener('change', () => { if (ui.file.files[0]) open(ui.file.files[0]); });
  ui.drop.addEventListener('dragover', (e) => { e.preventDefault(); ui.drop.classList.add('over'); });
  ui.drop.addEventListener('dragleave', () => ui.drop.classList.remove('over'));
  ui.drop.addEventListener('drop', (e) => {
    e.preventDefault();
    ui.drop.classList.remove('over');
    if (e.dataTransfer.files[0]) open(e.dataTransfer.files[0]);
  });
  ui.play.addEventListener('click', togglePlay);
  ui.next.addEventListener('click', () => state.info && playSubtune(state.subtune % state.info.count + 1));
  ui.wav.addEventListener('click', downloadWav);
  document.querySelectorAll('.mute').forEach((b) => b.addEventListener('click', () => toggleMute(b)));
  audioReady.then(animate, (e) => say('The sound engine could not be loaded: ' + e));

  window.playerTest = { state, audio: () => audioReady };
})();
