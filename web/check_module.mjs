// node web/check_module.mjs xmplayer.wasm SONG.xm
// Loads the module with the page's own engine: the page is built only around
// a module it can play. Exit status 1 and the parser's reason otherwise.
import fs from 'node:fs';

const [engineFile, songFile] = process.argv.slice(2);
if (!engineFile || !songFile) {
  console.error('usage: node web/check_module.mjs xmplayer.wasm SONG.xm');
  process.exit(2);
}
const { instance } = await WebAssembly.instantiate(fs.readFileSync(engineFile), {
  env: { emscripten_notify_memory_growth() {} },
});
const engine = instance.exports;
engine._initialize();
let song;
try {
  song = fs.readFileSync(songFile);
} catch (error) {
  console.error(`web.sh: cannot read ${songFile}: ${error.code === 'ENOENT' ? 'no such file' : error.message}`);
  process.exit(1);
}
const address = engine.webAllocate(song.length);
new Uint8Array(engine.memory.buffer, address, song.length).set(song);
if (engine.webLoad(address, song.length, 0) !== 1) {
  const memory = new Uint8Array(engine.memory.buffer);
  let reason = '';
  for (let at = engine.webError(); memory[at]; at++) reason += String.fromCharCode(memory[at]);
  console.error(`web.sh: ${songFile} is not a module the player can load: ${reason}`);
  process.exit(1);
}
