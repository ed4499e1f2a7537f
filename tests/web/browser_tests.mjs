// The browser build in a real browser: Debian's chromium, headless, driven by playwright-core,
// against the build served on 127.0.0.1 by a server this program starts and stops.
//   node browser_tests.mjs --site DIR --capture EXE --sndhtool EXE --assets DIR --shared DIR
//                          --tunes DIR (the length rule's test tunes, tests/playout)
//                          --modules DIR [--chromium PATH] [--only NAME]
// The intro's frames are compared with tools/capture's frames of the same run (same random
// start, frame-step mode, the same level script), its sound with sndhtool's render of the same
// tune; the player page is driven as a user would. Prints one line per case and the figures
// (sizes, times); exits 1 when any case fails.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { gzipSync } from 'node:zlib';
import { decodePng, decodeWav } from './media.mjs';

const args = {};
for (let i = 2; i < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
for (const need of ['site', 'capture', 'sndhtool', 'assets', 'shared', 'modules', 'tunes'])
  if (!args[need]) { console.error(`browser_tests: --${need} is missing`); process.exit(2); }
const require = createRequire(join(resolve(args.modules), 'node_modules', 'x.js'));
const { chromium } = require('playwright-core');
const { serve } = await import(new URL('../../scripts/web-server.mjs', import.meta.url));

const seed = 4242;
const rate = 44100;
const launcherTune = join(args.assets, 'tunes', 'launcher_tune.sndh');
const playerTune = join(args.shared, 'sndh', 'subtunes__Davies_Mike__Mercs.sndh');
const dmaTune = join(args.shared, 'sndh', 'ste__Damo__DMA__Short_and_Curly.sndh');
// Untagged: 5 s of silence, 1 s of tone, silence to the end (tests/playout/tunes/late_start.s).
const lateTune = join(args.tunes, 'late_start.sndh');
const work = mkdtempSync(join(tmpdir(), 'browser-tests-'));
const failures = [];
const figures = [];

function check(condition, message) { if (!condition) throw new Error(message); }

async function runCase(name, body) {
  if (args.only && args.only !== name) return;
  const started = Date.now();
  try {
    await body();
    console.log(`ok    ${name} (${((Date.now() - started) / 1000).toFixed(1)} s)`);
  } catch (e) {
    failures.push(name);
    console.log(`FAIL  ${name}: ${e.stack || e}`);
  }
}

function sndhtool(...a) {
  return execFileSync(args.sndhtool, a, { maxBuffer: 1 << 28 });
}

// The canvas's pixels against a capture's PNG: the number of differing pixels and the first one.
function comparePixels(shot, png, what) {
  check(shot.width === png.width && shot.height === png.height,
        `${what}: canvas ${shot.width}x${shot.height}, capture ${png.width}x${png.height}`);
  const rgba = Buffer.from(shot.rgba, 'base64');
  let differ = 0, first = null;
  for (let p = 0; p < png.width * png.height; ++p) {
    for (let k = 0; k < 3; ++k) {
      if (rgba[4 * p + k] !== png.rgb[3 * p + k]) {
        ++differ;
        first = first || `(${p % png.width}, ${Math.floor(p / png.width)})`;
        break;
      }
    }
  }
  check(differ === 0, `${what}: ${differ} pixels differ from the capture, the first at ${first}`);
}

function compareSamples(got, want, what) {
  check(got.length >= want.length, `${what}: ${got.length / 2} frames captured, ${want.length / 2} expected`);
  for (let i = 0; i < want.length; ++i)
    check(got[i] === want[i], `${what}: sample ${i} (frame ${i >> 1}) is ${got[i]}, sndhtool has ${want[i]}`);
}

async function waitFor(page, predicate, arg, what, timeout = 30000) {
  try {
    await page.waitForFunction(predicate, arg, { timeout, polling: 50 });
  } catch {
    throw new Error(`timed out waiting for ${what}`);
  }
}

// The worklet's first samples since the last play, once `frames` of them are there.
async function capturedSamples(page, audioExpr, frames) {
  await waitFor(page, ([expr, n]) => {
    const audio = eval(expr);
    if (!audio) return false;
    if (!audio.pendingCapture) {
      audio.pendingCapture = audio.captured().then((s) => { audio.lastCapture = s; audio.pendingCapture = null; });
    }
    return audio.lastCapture && audio.lastCapture.length >= n * 2;
  }, [audioExpr, frames], `${frames} captured frames`);
  const list = await page.evaluate((expr) => Array.from(eval(expr).lastCapture), audioExpr);
  return Int16Array.from(list);
}

async function startIntro(page, base, query) {
  await page.goto(`${base}index.html${query}`);
  await page.waitForSelector('#start:not([disabled])', { timeout: 30000 });
  await page.click('#start');
}

const server = await serve(args.site, 0);
const base = `http://127.0.0.1:${server.address().port}/`;
const browser = await chromium.launch({
  executablePath: args.chromium || '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required', '--mute-audio'],
});
const newPage = async () => {
  const page = await browser.newPage();
  // The program's end from the launcher leaves through the C library's _Exit, which Emscripten
  // reports by throwing its ExitStatus: expected there.
  page.on('pageerror', (e) => { if (e.message !== 'ExitStatus') console.log(`  page error: ${e.message}`); });
  return page;
};

try {
  await runCase('site size', async () => {
    let total = 0, packed = 0;
    for (const f of readdirSync(args.site)) {
      const body = readFileSync(join(args.site, f));
      total += body.length;
      packed += gzipSync(body, { level: 9 }).length;
    }
    figures.push(`page files: ${(total / 1024).toFixed(0)} KiB, ${(packed / 1024).toFixed(0)} KiB gzip-compressed`);
    check(total < 2 * 1024 * 1024, `the page's files take ${total} bytes, more than 2 MiB`);
  });

  await runCase('intro frames equal the headless captures', async () => {
    const frames = { launcher: 30, splash: 60, show: [1, 200] };
    execFileSync(args.capture, ['--seed', String(seed), work, `launcher-${frames.launcher}`,
                                `splash-${frames.splash}`, ...frames.show.map(String)]);
    const page = await newPage();
    await startIntro(page, base, `?seed=${seed}&step`);
    const runTo = (kind, n) => page.evaluate(([k, m]) => introTest.runTo(k, m), [kind, n]);
    comparePixels(await runTo('launcher', frames.launcher),
                  decodePng(readFileSync(join(work, `launcher-${frames.launcher}.png`))), 'launcher');
    await page.keyboard.press('F2');
    comparePixels(await runTo('splash', frames.splash),
                  decodePng(readFileSync(join(work, `splash-${frames.splash}.png`))), 'splash');
    for (const n of frames.show)
      comparePixels(await runTo('show', n), decodePng(readFileSync(join(work, `frame-${n}.png`))), `show frame ${n}`);
    check(await page.evaluate(() => !document.querySelector('#stage').classList.contains('full-screen')),
          'F2 took the page to full screen');
    check(await page.evaluate(() => getComputedStyle(document.querySelector('#screen')).width) === '640px',
          'the windowed show is not 640 pixels wide on the page');
    // Escape ends the show: the page says so and offers to play again.
    await page.keyboard.press('Escape');
    await page.evaluate(() => introTest.release());
    await waitFor(page, () => introStats.ended === 1, null, 'the end of the show');
    check(await page.isVisible('#overlay'), 'no overlay after the show');
    check((await page.textContent('#start')) === 'Play again', 'the overlay does not offer to play again');
    await page.close();
  });

  await runCase('F1 asks for full screen; Escape in the launcher ends the run', async () => {
    const page = await newPage();
    await startIntro(page, base, `?seed=${seed}&step`);
    await page.evaluate(() => introTest.runTo('launcher', 3));
    await page.keyboard.press('F1');
    await page.evaluate(() => introTest.runTo('splash', 1));
    const screen = await page.evaluate(() => {
      const s = introTest.screen();
      return { requested: !!s.fullRequested, full: s.full, width: s.canvas.width,
               staged: document.querySelector('#stage').classList.contains('full-screen') };
    });
    check(screen.requested && screen.full, 'F1 did not ask the browser for full screen');
    check(screen.width === 640 && screen.staged, 'the full screen is not the 640 x 480 show');
    const granted = await page.evaluate(() => !!introTest.screen().fullGranted);
    figures.push(`headless chromium ${granted ? 'granted' : 'refused'} the full screen`);
    await page.keyboard.press('Escape');
    await page.evaluate(() => introTest.release());
    await waitFor(page, () => introStats.ended === 1, null, 'the end of the show');
    // Play again, and leave from the launcher this time.
    await page.click('#start');
    await waitFor(page, () => introStats.runs === 2 && introStats.last && introStats.last.kind === 'launcher',
                  null, 'the second run');
    await page.keyboard.press('Escape');
    await page.evaluate(() => introTest.release());
    await waitFor(page, () => introStats.ended === 2, null, 'the end of the second run');
    await page.close();
  });

  await runCase('launcher tune: the worklet plays what sndhtool renders', async () => {
    const seconds = 3;
    const want = decodeWav(sndhtool('render', launcherTune, '--seconds', String(seconds), '--fade', '0',
                                    '--out', '-'));
    check(want.rate === rate && want.channels === 2, 'sndhtool rendered another format');
    const page = await newPage();
    await startIntro(page, base, `?capture=${seconds}`);
    const got = await capturedSamples(page, 'introTest.audio()', seconds * rate);
    compareSamples(got, want.samples, 'launcher tune');
    // The level bars follow the sound: the binding reports levels that change while it plays.
    const levels = new Set();
    for (let i = 0; i < 20; ++i) {
      levels.add(await page.evaluate(() => [0, 1, 2].map((c) => introTest.audio().level(c)).join()));
      await page.waitForTimeout(50);
    }
    check(levels.size > 3, `the levels hardly move: ${[...levels].join(' | ')}`);
    // Frames paced by the browser's animation frames.
    const rateOf = () => page.evaluate(() => new Promise((resolve) => {
      const from = introStats.last.number, t0 = performance.now();
      setTimeout(() => resolve((introStats.last.number - from) * 1000 / (performance.now() - t0)), 2000);
    }));
    figures.push(`launcher frames per second in headless chromium: ${(await rateOf()).toFixed(1)}`);
    // First launcher frame after a click, with everything loaded (warm cache): a second run.
    await page.keyboard.press('Escape');
    await waitFor(page, () => introStats.ended === 1, null, 'the end of the first run');
    const times = [await page.evaluate(() => introStats.firstFrameMs)];
    for (let run = 2; run <= 4; ++run) {
      await page.click('#start');
      await waitFor(page, (r) => introStats.runs === r && introStats.firstFrameMs !== null, run, 'a launcher frame');
      times.push(await page.evaluate(() => introStats.firstFrameMs));
      await page.keyboard.press('Escape');
      await waitFor(page, (r) => introStats.ended === r, run, 'the end of a run');
    }
    figures.push(`first launcher frame after the click: ${times.map((t) => t.toFixed(1)).join(', ')} ms (first run, then again with everything loaded)`);
    await page.close();
  });

  await runCase('player page: tags, sub-tunes, levels, mute, WAV file, broken files, DMA meter', async () => {
    const info = sndhtool('info', playerTune).toString();
    const page = await newPage();
    await page.goto(`${base}player.html?capture=2`);
    await page.setInputFiles('#file', playerTune);
    await page.waitForSelector('#tune:not([hidden])', { timeout: 30000 });
    const shown = await page.evaluate(() => ({
      title: document.querySelector('#title').textContent,
      composer: document.querySelector('#composer').textContent,
      rows: [...document.querySelectorAll('#subtunes tr')].map((r) => r.cells[1].textContent),
    }));
    check(info.includes(shown.title), `title "${shown.title}" is not sndhtool's (${info.split('\n')[0]})`);
    const composer = shown.composer.split(',')[0];
    check(info.includes(composer), `composer "${composer}" is not in sndhtool's tags`);
    const count = Number((info.match(/sub-tunes\s+(\d+)/) || [])[1]);
    check(count > 1 && count === shown.rows.length, `${shown.rows.length} sub-tunes shown, sndhtool says ${count}`);
    // Lengths: sndhtool prints M:SS.t, the page M:SS.
    const lengths = [...info.matchAll(/^\s+\d+\s+(\d+:\d\d)\.\d/gm)].map((m) => m[1]);
    check(lengths.join() === shown.rows.join(), `lengths ${shown.rows.join()} shown, sndhtool says ${lengths.join()}`);
    // Voice A muted before playing: the samples are sndhtool's render of the other sources.
    const subtune = await page.evaluate(() => playerTest.state.subtune);
    const want = decodeWav(sndhtool('render', playerTune, '--subtune', String(subtune), '--voices', 'BCD',
                                    '--seconds', '2', '--fade', '0', '--out', '-'));
    await page.click('.mute[data-mask="1"]');
    await page.click('#play');
    await page.evaluate(() => playerTest.audio().then((a) => { window.playerAudio = a; }));
    const got = await capturedSamples(page, 'window.playerAudio', 2 * rate);
    compareSamples(got, want.samples, 'voice A muted');
    const heights = new Set();
    for (let i = 0; i < 20; ++i) {
      heights.add(await page.evaluate(() => [1, 2].map((v) => document.getElementById('level-' + v).style.height).join()));
      await page.waitForTimeout(50);
    }
    check(heights.size > 3, `the level meters hardly move: ${[...heights].join(' | ')}`);
    check(/^\d+:\d\d$/.test(await page.textContent('#time')), 'no play time shown');
    // Pause holds the time; play goes on; next moves to the following sub-tune.
    await page.click('#play');
    await page.waitForTimeout(300);
    const held = await page.textContent('#time');
    await page.waitForTimeout(1200);
    check((await page.textContent('#time')) === held, 'the time runs on while paused');
    await page.click('#play');
    await waitFor(page, (t) => document.querySelector('#time').textContent !== t, held, 'the time after pausing');
    await page.click('#next');
    await waitFor(page, (n) => document.querySelector('#subtunes tr.current') ===
                  document.querySelector(`#subtunes tr:nth-child(${n})`), subtune + 1, 'the next sub-tune');
    // The WAV file of a sub-tune: sndhtool's render of it (its tagged length, the last two
    // seconds faded), sample for sample.
    const wavSubtune = 2;
    await page.click(`#subtunes tr:nth-child(${wavSubtune})`);
    const [download] = await Promise.all([page.waitForEvent('download', { timeout: 120000 }), page.click('#wav')]);
    const wavFile = join(work, 'player.wav');
    await download.saveAs(wavFile);
    const wavWant = decodeWav(sndhtool('render', playerTune, '--subtune', String(wavSubtune), '--out', '-'));
    const wavGot = decodeWav(readFileSync(wavFile));
    check(wavGot.rate === rate && wavGot.channels === 2, 'the WAV file is not 44.1 kHz stereo');
    check(wavGot.samples.length === wavWant.samples.length,
          `the WAV file has ${wavGot.samples.length / 2} frames, sndhtool's ${wavWant.samples.length / 2}`);
    compareSamples(wavGot.samples, wavWant.samples, 'WAV download');
    // An untagged tune that starts after seconds of silence and ends on silence: the library's
    // length rule gives the WAV file sndhtool's length and samples.
    await page.setInputFiles('#file', lateTune);
    await waitFor(page, () => !document.querySelector('#tune').hidden &&
                  document.querySelector('#title').textContent === 'late start', null, 'the untagged tune');
    const [lateDownload] = await Promise.all([page.waitForEvent('download', { timeout: 120000 }), page.click('#wav')]);
    const lateFile = join(work, 'late.wav');
    await lateDownload.saveAs(lateFile);
    const lateWant = decodeWav(sndhtool('render', lateTune, '--out', '-'));
    const lateGot = decodeWav(readFileSync(lateFile));
    check(lateWant.samples.length > 5 * rate * 2, 'sndhtool cut the untagged tune before its music');
    check(lateGot.samples.length === lateWant.samples.length,
          `the untagged WAV file has ${lateGot.samples.length / 2} frames, sndhtool's ${lateWant.samples.length / 2}`);
    compareSamples(lateGot.samples, lateWant.samples, 'untagged WAV download');
    // Bad files: a message on the page, and the page still answers and plays the next good file.
    const bad = [
      ['empty.sndh', Buffer.alloc(0), /not a playable/],
      ['text.sndh', Buffer.from('just some text, not a tune at all'), /not a playable/],
      ['cut.sndh', readFileSync(launcherTune).subarray(0, 200), /not a playable/],
      // The older packer's files and files past the largest tune (3 MiB) are refused by every face.
      ['older-ice.sndh', Buffer.concat([Buffer.from('Ice!'), readFileSync(launcherTune).subarray(4)]),
       /not a playable.*ICE-packed data is broken/],
      ['large.sndh', Buffer.alloc(3 * 1024 * 1024 + 1), /too large/],
    ];
    for (const [name, buffer, message] of bad) {
      await page.setInputFiles('#file', { name, mimeType: 'application/octet-stream', buffer });
      await waitFor(page, () => !document.querySelector('#message').hidden, null, `the message for ${name}`);
      const text = await page.textContent('#message');
      check(message.test(text), `${name}: the message says "${text}"`);
    }
    // A tune on the STE's DMA sound: its meter moves.
    await page.setInputFiles('#file', dmaTune);
    await waitFor(page, () => document.querySelector('#message').hidden && !document.querySelector('#tune').hidden,
                  null, 'a good file after the bad ones');
    await page.click('#play');
    const dmaHeights = new Set();
    for (let i = 0; i < 30; ++i) {
      dmaHeights.add(await page.evaluate(() => document.getElementById('level-3').style.height));
      await page.waitForTimeout(50);
    }
    check(dmaHeights.size > 3, `the DMA meter hardly moves: ${[...dmaHeights].join(' | ')}`);
    await page.close();
  });
} finally {
  await browser.close();
  server.close();
  rmSync(work, { recursive: true, force: true });
}

for (const f of figures) console.log(`figure: ${f}`);
if (failures.length) {
  console.log(`${failures.length} case(s) failed: ${failures.join(', ')}`);
  process.exit(1);
}
console.log('all browser cases passed');
