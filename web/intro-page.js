// The intro's page: loads the program and the sound engine while a click-to-start overlay waits
// (sound may start only after a user's gesture), runs the program on the canvas, and after the
// show offers to play again. For tests: ?seed=N fixes the random start, ?step runs frame by frame
// under window.introTest, ?capture=S keeps the first S seconds of the worklet's samples.
'use strict';

(function () {
  const params = new URLSearchParams(location.search);
  const canvas = document.getElementById('screen');
  const stage = document.getElementById('stage');
  const overlay = document.getElementById('overlay');
  const button = document.getElementById('start');
  const why = document.getElementById('why');
  const problem = document.getElementById('problem');
  const frameKinds = ['launcher', 'splash', 'show'];

  const seedText = params.get('seed');
  const seed = seedText !== null && /^[0-9]{1,15}$/.test(seedText) ? Number(seedText) : undefined;
  const stepping = params.has('step');
  const captureSeconds = Number(params.get('capture')) || 0;

  const stats = { clickAt: 0, firstFrameMs: null, runs: 0, ended: 0, last: null };
  const test = { free: 0, waiting: null, target: null };
  let audio = null;
  let running = false;
  let current = null; // the running program's module object

  const loading = Promise.all([
    ReplayAudio.create({ captureSeconds }),
    WebAssembly.compileStreaming(fetch('intro.wasm')),
  ]);
  loading.then(
    () => { button.disabled = false; button.textContent = 'Click to start'; },
    (e) => showProblem('The intro could not be loaded: ' + e));

  function showProblem(text) {
    problem.textContent = text;
    problem.hidden = false;
    button.disabled = true;
  }

  function pixelsBase64() {
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let s = '';
    const chunk = 0x8000;
    for (let i = 0; i < data.length; i += chunk)
      s += String.fromCharCode.apply(null, data.subarray(i, i + chunk));
    return { width: canvas.width, height: canvas.height, rgba: btoa(s) };
  }

  const channel = new MessageChannel();
  const queued = [];
  channel.port1.onmessage = () => queued.shift()();
  function yieldTask(fn) {
    queued.push(fn);
    channel.port2.postMessage(0);
  }

  const hooks = {
    seed,
    step: stepping,
    stepGate() {
      return new Promise((resolve) => {
        if (test.free > 0) {
          // A task of its own per frame, so that the page goes on taking keys and messages.
          --test.free;
          yieldTask(resolve);
        } else {
          test.waiting = resolve;
        }
      });
    },
    onFrame(kind, number) {
      const name = frameKinds[kind];
      stats.last = { kind: name, number };
      if (stats.firstFrameMs === null && name === 'launcher')
        stats.firstFrameMs = performance.now() - stats.clickAt;
      const t = test.target;
      if (t && t.kind === name && t.number === number) {
        test.free = 0;
        test.target = null;
        t.resolve(pixelsBase64());
      }
    },
    onScreen(width, height, full) {
      stage.className = width === 640 ? 'show' : 'launcher';
      if (full) stage.classList.add('full-screen');
    },
    onEnd() {
      running = false;
      stats.ended += 1;
      if (audio) audio.stop();
      stage.classList.remove('full-screen');
      button.textContent = 'Play again';
      why.textContent = 'The show has ended. Click to play it again.';
      overlay.hidden = false;
    },
  };

  async function start() {
    if (running) return;
    running = true;
    stats.clickAt = performance.now();
    stats.firstFrameMs = null;
    stats.runs += 1;
    overlay.hidden = true;
    const [engine, program] = await loading;
    audio = engine;
    audio.resume();
    current = {
      canvas,
      introAudio: audio,
      webHooks: hooks,
      instantiateWasm(imports, receive) {
        WebAssembly.instantiate(program, imports).then((instance) => receive(instance));
        return {};
      },
      onAbort(what) { showProblem('The intro stopped: ' + what); overlay.hidden = false; },
    };
    createIntro(current);
  }

  button.addEventListener('click', start);

  window.introStats = stats;
  window.introTest = {
    // Lets the program run until it has presented frame `number` of `kind` ('launcher',
    // 'splash', 'show'); resolves to that frame's pixels.
    runTo(kind, number) {
      return new Promise((resolve) => {
        test.target = { kind, number, resolve };
        test.free = Number.MAX_SAFE_INTEGER;
        if (test.waiting) {
          const w = test.waiting;
          test.waiting = null;
          --test.free;
          w();
        }
      });
    },
    // Lets the program run freely from now on.
    release() {
      test.target = null;
      test.free = Number.MAX_SAFE_INTEGER;
      if (test.waiting) {
        const w = test.waiting;
        test.waiting = null;
        w();
      }
    },
    screen() { return current ? current.webScreen : null; },
    audio() { return audio; },
  };
})();
