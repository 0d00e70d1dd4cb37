// The player page in headless Chromium, as a listener uses it: it plays real
// songs bit for bit as xm-render renders them, reports a bad file and plays
// nothing, draws the effect as scope-player draws it, and works as one file
// opened from disk.
//
// Environment: PAGE (the built index.html), PAGE_FT2 (the same built with
// web.sh --ft2), XM_RENDER, EFFECT_FRAMES (draws
// scope-player's effect on a scripted clock; run under xvfb-run), CORPUS
// (../shared/corpus/public), MODULE (the module the page embeds), SHOTS
// (folder for the screenshots), SCREENSHOT_CHECK (tests/e2e/screenshot_check.py).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import puppeteer from 'puppeteer-core';

const env = (name) => {
  if (!process.env[name]) throw new Error(`page_test: set ${name}`);
  return path.resolve(process.env[name]);
};
const PAGE = env('PAGE'), PAGE_FT2 = env('PAGE_FT2'), XM_RENDER = env('XM_RENDER'), EFFECT_FRAMES = env('EFFECT_FRAMES');
const CORPUS = env('CORPUS'), MODULE = env('MODULE'), SHOTS = env('SHOTS');
const SCREENSHOT_CHECK = env('SCREENSHOT_CHECK');
// Without the corpus its tests fail, unless PLAYER_SKIP_CORPUS=1 asks to skip them.
const corpusMissing = !fs.existsSync(CORPUS);
const needsCorpus = corpusMissing && process.env.PLAYER_SKIP_CORPUS === '1' ? { skip: 'no corpus' } : {};
if (corpusMissing && !needsCorpus.skip) throw new Error(`page_test: no corpus at ${CORPUS} (PLAYER_SKIP_CORPUS=1 skips the tests that need it)`);
const WORK = fs.mkdtempSync(path.join(os.tmpdir(), 'page-test-'));
const FRAMES = 88200;  // two seconds of each song

// Songs of 4 to 28 channels, the largest needing the engine's memory to grow.
const SONGS = [
  'chiptune2js/rfchip001.xm',
  'milkytracker-songs/slumberjack.xm',
  'raylib-games/koala_seasons_jngl.xm',
  'glacc-songs/whenange.xm',
];

let browser, server, origin;
const generated = new Map();  // path -> bytes the server hands out

function serve(request, response) {
  const url = new URL(request.url, 'http://localhost');
  const name = decodeURIComponent(url.pathname);
  let body = generated.get(name);
  if (!body && name === '/index.html') body = fs.readFileSync(PAGE);
  if (!body && name.startsWith('/corpus/') && !name.includes('..')) {
    const file = path.join(CORPUS, name.slice('/corpus/'.length));
    if (fs.existsSync(file)) body = fs.readFileSync(file);
  }
  if (!body) {
    response.writeHead(404).end('not found');
    return;
  }
  const type = name.endsWith('.html') ? 'text/html; charset=utf-8' : 'application/octet-stream';
  response.writeHead(200, { 'content-type': type }).end(body);
}

before(async () => {
  fs.mkdirSync(SHOTS, { recursive: true });
  server = http.createServer(serve);
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
  browser = await puppeteer.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    userDataDir: path.join(WORK, 'profile'),
    args: [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--autoplay-policy=no-user-gesture-required', '--enable-unsafe-swiftshader',
    ],
  });
});

after(async () => {
  await browser?.close();
  server?.close();
  fs.rmSync(WORK, { recursive: true, force: true });
});

async function open(url) {
  const page = await browser.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  await page.setViewport({ width: 800, height: 600 });
  await page.goto(url);
  page.problems = problems;
  return page;
}

// The first frames the page's worklet put out, as 16-bit PCM bytes.
async function capture(url) {
  const page = await open(url);
  await page.waitForFunction('window.captureDone === true', { timeout: 60000, polling: 100 });
  const base64 = await page.evaluate(() => {
    const bytes = new Uint8Array(window.capturedPcm.buffer);
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(text);
  });
  const title = await page.$eval('#title', (element) => element.textContent);
  assert.deepEqual(page.problems, []);
  await page.close();
  return { pcm: Buffer.from(base64, 'base64'), title };
}

function render(module, frames, options = []) {
  const wav = path.join(WORK, 'render.wav');
  execFileSync(XM_RENDER, [module, wav, '--frames', String(frames), ...options]);
  return fs.readFileSync(wav).subarray(44);  // the canonical header
}

function firstDifference(a, b) {
  const n = Math.min(a.length, b.length);
  for (let i = 0; i < n; i++) if (a[i] !== b[i]) return `frame ${Math.floor(i / 4)}`;
  return a.length === b.length ? null : `lengths ${a.length} and ${b.length}`;
}

test('corpus songs play bit for bit as xm-render renders them', needsCorpus, async () => {
  for (const song of SONGS) {
    const { pcm } = await capture(`${origin}/index.html?module=/corpus/${song}&capture=${FRAMES}`);
    assert.equal(firstDifference(pcm, render(path.join(CORPUS, song), FRAMES)), null, song);
  }
});

test('the one-file page plays its embedded module from a file:// URL', async () => {
  const { pcm, title } = await capture(`${pathToFileURL(PAGE)}?capture=${FRAMES}`);
  assert.equal(firstDifference(pcm, render(MODULE, FRAMES)), null);
  assert.notEqual(title.trim(), '');
});

async function capturedPcm(page) {
  await page.waitForFunction('window.captureDone === true', { timeout: 60000, polling: 100 });
  const base64 = await page.evaluate(() => {
    const bytes = new Uint8Array(window.capturedPcm.buffer);
    window.captureDone = false;
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(text);
  });
  return Buffer.from(base64, 'base64');
}

test('?ft2=1 plays in FastTracker 2 mode as xm-render --ft2; the switch starts the song again in the other mode', needsCorpus, async () => {
  // A song whose two modes sound apart (its Kxx key-offs).
  const song = 'butano/mj_totsnuk01.xm';
  const file = path.join(CORPUS, song);
  const ft2 = render(file, FRAMES, ['--ft2']), standard = render(file, FRAMES);
  assert.notEqual(firstDifference(ft2, standard), null);
  const page = await open(`${origin}/index.html?module=/corpus/${song}&ft2=1&capture=${FRAMES}`);
  const checked = () => page.$eval('#ft2', (element) => element.checked);
  assert.equal(firstDifference(await capturedPcm(page), ft2), null, 'FT2 mode from the address');
  assert.equal(await checked(), true);

  await page.click('#ft2');
  assert.equal(firstDifference(await capturedPcm(page), standard), null, 'switched to the default mode');
  assert.equal(await checked(), false);
  assert.equal(new URL(page.url()).searchParams.get('ft2'), null);

  await page.click('#ft2');
  assert.equal(firstDifference(await capturedPcm(page), ft2), null, 'switched back to FT2 mode');
  assert.equal(new URL(page.url()).searchParams.get('ft2'), '1');
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('a page built with --ft2 plays in FT2 mode, and in the default mode with ?ft2=0', async () => {
  const cases = [
    ['', ['--ft2'], true],
    ['&ft2=0', [], false],
  ];
  for (const [query, options, checked] of cases) {
    const page = await open(`${pathToFileURL(PAGE_FT2)}?capture=${FRAMES}${query}`);
    assert.equal(firstDifference(await capturedPcm(page), render(MODULE, FRAMES, options)), null, query);
    assert.equal(await page.$eval('#ft2', (element) => element.checked), checked, query);
    assert.deepEqual(page.problems, []);
    await page.close();
  }
});

// A module that claims 33 channels, one more than the player has.
function tooManyChannels(module) {
  const bytes = Buffer.from(fs.readFileSync(module));
  bytes.writeUInt16LE(33, 68);
  return bytes;
}

test('a module that cannot be loaded shows the reason and plays nothing', async () => {
  generated.set('/bad/text.xm', Buffer.from('just some text, not a module\n'));
  generated.set('/bad/channels.xm', tooManyChannels(MODULE));
  const cases = [
    ['/bad/text.xm', /Cannot play text\.xm: not an XM module/],
    ['/bad/channels.xm', /Cannot play channels\.xm: too many channels \(33\)/],
    ['/bad/missing.xm', /Cannot read missing\.xm: 404/],
  ];
  for (const [file, reason] of cases) {
    const page = await open(`${origin}/index.html?module=${file}&capture=4410`);
    await page.waitForSelector('#error:not([hidden])', { timeout: 10000 });
    assert.match(await page.$eval('#error', (element) => element.textContent), reason, file);
    await new Promise((resolve) => setTimeout(resolve, 1000));
    const state = await page.evaluate(() => ({ ...window.player, captured: window.captureDone === true }));
    assert.deepEqual(state, { started: false, playing: false, framesPlayed: 0, captured: false }, file);
    await page.close();
  }
});

test('a module picked with the file chooser plays; a bad one dropped later leaves it playing', needsCorpus, async () => {
  const song = path.join(CORPUS, SONGS[1]);
  const page = await open(`${origin}/index.html`);
  await page.waitForSelector('#start:not([disabled])');
  const chooser = await page.$('#chooser');
  await chooser.uploadFile(song);
  await page.waitForFunction('window.player.framesPlayed > 44100', { timeout: 20000, polling: 100 });
  const title = () => page.$eval('#title', (element) => element.textContent);
  assert.equal(await title(), 'slumberjack');
  assert.match(await page.$eval('#position', (element) => element.textContent), /^order \d+ · row \d+ · 0:0[1-9]$/);

  await page.evaluate(() => {
    const files = new DataTransfer();
    files.items.add(new File(['just some text'], 'notes.xm'));
    document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: files, bubbles: true, cancelable: true }));
  });
  await page.waitForSelector('#error:not([hidden])', { timeout: 5000 });
  assert.equal(await page.$eval('#error', (element) => element.textContent), 'Cannot play notes.xm: not an XM module.');
  const before = await page.evaluate(() => window.player.framesPlayed);
  await page.waitForFunction((n) => window.player.framesPlayed > n + 22050, { timeout: 10000, polling: 100 }, before);
  assert.equal(await title(), 'slumberjack');
  await page.close();
});

test('the page shows moving points on the effect\'s background while it plays', async () => {
  const page = await open(`${origin}/index.html`);
  await page.waitForSelector('#start:not([disabled])');
  await page.click('#start');  // the first "play", a real click
  await page.waitForFunction('window.player.framesPlayed > 2 * 44100', { timeout: 20000, polling: 100 });
  assert.match(await page.$eval('#position', (element) => element.textContent), /^order \d+ · row \d+ · 0:0[2-9]$/);
  assert.equal(await page.$eval('#toggle', (element) => element.textContent), 'pause');
  await page.screenshot({ path: path.join(SHOTS, 'web-player.png') });
  // At this size the canvas shows its pixels one to one.
  await page.setViewport({ width: 400, height: 360 });
  const shots = [];
  for (const n of [1, 2]) {
    await new Promise((resolve) => setTimeout(resolve, 500));
    const canvas = await page.$('#screen');
    const png = path.join(SHOTS, `canvas-${n}.png`);
    await canvas.screenshot({ path: png });
    shots.push(png.replace(/png$/, 'ppm'));
    execFileSync('convert', [png, shots.at(-1)]);
  }
  execFileSync('python3', [SCREENSHOT_CHECK, ...shots], { stdio: 'inherit' });
  await page.click('#toggle');
  await page.waitForFunction('window.player.playing === false', { timeout: 5000 });
  await page.close();
});

// Frame k of both reads the clock as 1000 + 16 k ms: the same effect times,
// point counts and trails. The rasterizers differ (a point edge can fall a
// pixel apart, the 8-bit products round their own way), and so may the
// pictures, a little; a frame at a time 16 ms off differs by 10 levels on
// average and in three quarters of the pixels.
test('the page draws the effect as scope-player does at the same effect time', async () => {
  const frames = 360;
  const reference = path.join(WORK, 'effect.ppm');
  execFileSync('xvfb-run', ['-a', '-s', '-screen 0 640x480x24', EFFECT_FRAMES, reference,
    '--frames', String(frames), '--start', '1000', '--step', '16']);
  const ppm = fs.readFileSync(reference);
  const native = ppm.subarray(ppm.length - 320 * 200 * 3);  // top row first, RGB

  const page = await open(`${pathToFileURL(PAGE)}`);
  const base64 = await page.evaluate((frames) => {
    const { effect } = window.effect;
    window.effect.stop();
    effect.reset();
    for (let k = 0; k < frames; k++) effect.frame(1000 + 16 * k, 1000 + 16 * k);
    const pixels = effect.pixels();  // bottom row first, RGBA
    let text = '';
    for (let i = 0; i < pixels.length; i += 0x8000) text += String.fromCharCode(...pixels.subarray(i, i + 0x8000));
    return btoa(text);
  }, frames);
  await page.close();
  const web = Buffer.from(base64, 'base64');

  let total = 0, within3 = 0, within12 = 0;
  for (let y = 0; y < 200; y++) {
    for (let x = 0; x < 320; x++) {
      const w = ((199 - y) * 320 + x) * 4, n = (y * 320 + x) * 3;
      let worst = 0;
      for (let c = 0; c < 3; c++) {
        const d = Math.abs(web[w + c] - native[n + c]);
        total += d;
        worst = Math.max(worst, d);
      }
      within3 += worst <= 3;
      within12 += worst <= 12;
    }
  }
  const pixels = 320 * 200, mean = total / (pixels * 3);
  const summary = `mean difference ${mean.toFixed(2)}, ${(100 * within3 / pixels).toFixed(1)} % within 3, ` +
    `${(100 * within12 / pixels).toFixed(1)} % within 12`;
  console.log(`effect at frame ${frames}: ${summary}`);
  assert.ok(mean <= 2 && within3 >= 0.85 * pixels && within12 >= 0.98 * pixels, summary);
});
