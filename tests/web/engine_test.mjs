// The page's engine in Node.js, without a browser: frames pulled in any
// counts are xm-render's bytes, and a module that fails to load leaves the
// one that plays playing on.
//
// Environment: ENGINE (build-web/xmplayer.wasm), XM_RENDER, MODULE, CORPUS.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const env = (name) => {
  if (!process.env[name]) throw new Error(`engine_test: set ${name}`);
  return path.resolve(process.env[name]);
};
const ENGINE = env('ENGINE'), XM_RENDER = env('XM_RENDER'), MODULE = env('MODULE'), CORPUS = env('CORPUS');
// Without the corpus its test fails, unless PLAYER_SKIP_CORPUS=1 asks to skip it.
const corpusMissing = !fs.existsSync(CORPUS);
const needsCorpus = corpusMissing && process.env.PLAYER_SKIP_CORPUS === '1' ? { skip: 'no corpus' } : {};
if (corpusMissing && !needsCorpus.skip) throw new Error(`engine_test: no corpus at ${CORPUS} (PLAYER_SKIP_CORPUS=1 skips the tests that need it)`);

async function engine() {
  const { instance } = await WebAssembly.instantiate(fs.readFileSync(ENGINE), {
    env: { emscripten_notify_memory_growth() {} },
  });
  const exports = instance.exports;
  exports._initialize();
  return exports;
}

function text(engine, address) {
  const memory = new Uint8Array(engine.memory.buffer);
  let result = '';
  while (memory[address]) result += String.fromCharCode(memory[address++]);
  return result;
}

function load(engine, bytes, ft2 = 0) {
  const address = engine.webAllocate(bytes.length);
  new Uint8Array(engine.memory.buffer, address, bytes.length).set(bytes);
  const ok = engine.webLoad(address, bytes.length, ft2);
  engine.webRelease(address);
  return ok;
}

// Pulls the sizes in turn, round and round, until frames are there.
function pull(engine, frames, sizes) {
  const out = Buffer.alloc(frames * 4);
  for (let done = 0, k = 0; done < frames; k++) {
    const n = Math.min(sizes[k % sizes.length], frames - done);
    const address = engine.webRender(n);
    assert.notEqual(address, 0, `a pull of ${n} frames`);
    out.set(new Uint8Array(engine.memory.buffer, address, n * 4), done * 4);
    done += n;
  }
  return out;
}

function render(module, frames, options = []) {
  const wav = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'engine-test-')), 'render.wav');
  execFileSync(XM_RENDER, [module, wav, '--frames', String(frames), ...options]);
  const bytes = fs.readFileSync(wav).subarray(44);
  fs.rmSync(path.dirname(wav), { recursive: true });
  return bytes;
}

test('frames pulled in any counts are the bytes xm-render writes', async () => {
  const frames = 30000;
  const expected = render(MODULE, frames);
  const cases = [
    ['one render quantum at a time', [128]],
    ['single frames and odd counts across blocks of 884', [1, 883, 885, 3, 1768, 7]],
    ['the largest pull', [8192]],
  ];
  for (const [name, sizes] of cases) {
    const player = await engine();
    assert.equal(load(player, fs.readFileSync(MODULE)), 1);
    assert.ok(pull(player, frames, sizes).equals(expected), name);
  }
});

test('pulls the engine refuses', async () => {
  const player = await engine();
  assert.equal(player.webRender(128), 0, 'before any module is loaded');
  assert.equal(load(player, fs.readFileSync(MODULE)), 1);
  assert.equal(player.webRender(8193), 0, 'more than 8192 frames');
  assert.equal(player.webRender(-1), 0, 'a negative count');
});

test('a module that fails to load leaves the playing one playing', needsCorpus, async () => {
  const player = await engine();
  const song = fs.readFileSync(path.join(CORPUS, 'milkytracker-songs/slumberjack.xm'));
  assert.equal(load(player, song), 1);
  assert.equal(text(player, player.webTitle()), 'slumberjack');
  const first = pull(player, 10000, [128]);
  assert.equal(load(player, Buffer.from('just some text, not a module')), 0);
  assert.equal(text(player, player.webError()), 'not an XM module');
  assert.equal(text(player, player.webTitle()), 'slumberjack');
  const rest = pull(player, 10000, [128]);
  assert.ok(Buffer.concat([first, rest]).equals(render(path.join(CORPUS, 'milkytracker-songs/slumberjack.xm'), 20000)));
  // A new module starts from its beginning; the old one is released.
  assert.equal(load(player, fs.readFileSync(MODULE)), 1);
  assert.ok(pull(player, 5000, [128]).equals(render(MODULE, 5000)));
});

test('the load chooses the playback mode: FastTracker 2 mode is xm-render --ft2', needsCorpus, async () => {
  // A song whose two modes sound apart (its Kxx key-offs).
  const song = path.join(CORPUS, 'butano/mj_totsnuk01.xm');
  const frames = 44100;
  const standard = render(song, frames), ft2 = render(song, frames, ['--ft2']);
  assert.ok(!standard.equals(ft2), 'the two modes render the same bytes');
  const player = await engine();
  for (const [mode, expected] of [[1, ft2], [0, standard], [1, ft2]]) {
    assert.equal(load(player, fs.readFileSync(song), mode), 1);
    assert.ok(pull(player, frames, [128, 1000]).equals(expected), `mode ${mode}`);
  }
});

test('the song plays on past the end of its pass, as xm-render renders a fixed length', needsCorpus, async () => {
  const song = path.join(CORPUS, 'butano/mj_totsnuk01.xm');  // one pass: 8.0 s
  const frames = 10 * 44100;
  const player = await engine();
  assert.equal(load(player, fs.readFileSync(song)), 1);
  assert.ok(pull(player, frames, [8192, 128]).equals(render(song, frames)));
});

test('the order position and row are those of the song where it was pulled to', needsCorpus, async () => {
  // Order 0 plays pattern 15 here: the position is not the pattern's number.
  const song = path.join(CORPUS, 'chiptune2js/rfchip001.xm');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'engine-test-'));
  execFileSync(XM_RENDER, [song, path.join(dir, 'render.wav'), '--seconds', '20',
    '--trace', path.join(dir, 'trace.txt')]);
  const ticks = fs.readFileSync(path.join(dir, 'trace.txt'), 'utf8').split('\n')
    .filter((line) => /^\d/.test(line))
    .map((line) => line.split(' ').slice(0, 4).map(Number));  // frame order pattern row
  fs.rmSync(dir, { recursive: true });
  const player = await engine();
  assert.equal(load(player, fs.readFileSync(song)), 1);
  let pulled = 0;
  for (const at of [1000, 200000, 500000, 850000]) {
    pull(player, at - pulled, [128]);
    pulled = at;
    // The engine runs the ticks of a whole block (884 frames) ahead of the
    // frames pulled: the row is that of a tick near the frame.
    const near = ticks.filter(([frame]) => frame > at - 2 * 884 && frame < at + 884)
      .map(([, order, , row]) => `${order}/${row}`);
    assert.ok(near.includes(`${player.webOrder()}/${player.webRow()}`),
      `after ${at} frames: order ${player.webOrder()} row ${player.webRow()}, not one of ${near}`);
  }
});
