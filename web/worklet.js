// The audio worklet: the engine runs here, and every render quantum pulls the
// next frames of the song from it. The context runs at 44100 Hz, the engine's
// own rate, so the samples reach the output as the engine made them
// (16-bit / 32768, exact in single precision). The song plays in
// FastTracker 2 mode when processorOptions.ft2 is true; a message
// { bytes, ft2 } loads another song, or the same one in the other mode.
const POSITION_EVERY = 2205;  // frames between position reports (50 ms)

class XmPlayerProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const { engine, song, ft2, capture } = options.processorOptions;
    const instance = new WebAssembly.Instance(new WebAssembly.Module(engine), {
      env: { emscripten_notify_memory_growth() {} },
    });
    this.engine = instance.exports;
    this.engine._initialize();
    this.loaded = false;
    this.frames = 0;          // of the current song
    this.reportedAt = -POSITION_EVERY;
    this.captureFrames = capture > 0 ? capture : 0;
    this.capture = null;      // recording the first captureFrames frames of the song loaded last
    this.captured = 0;        // frames recorded
    this.port.onmessage = (event) => this.load(event.data.bytes, event.data.ft2);
    this.load(song, ft2);
  }

  text(address) {
    const memory = new Uint8Array(this.engine.memory.buffer);
    let text = '';
    while (memory[address]) text += String.fromCharCode(memory[address++]);
    return text;
  }

  // A song that fails to load leaves the one that plays playing.
  load(bytes, ft2) {
    const engine = this.engine;
    const data = new Uint8Array(bytes);
    const address = engine.webAllocate(data.length);
    let ok = false;
    if (address) {
      new Uint8Array(engine.memory.buffer, address, data.length).set(data);
      ok = engine.webLoad(address, data.length, ft2 ? 1 : 0) === 1;
      engine.webRelease(address);
    }
    if (ok) {
      this.loaded = true;
      this.frames = 0;
      this.reportedAt = -POSITION_EVERY;
      if (this.captureFrames > 0) {
        this.capture = new Float32Array(this.captureFrames * 2);
        this.captured = 0;
      }
    }
    const error = ok ? '' : address ? this.text(engine.webError()) : 'out of memory';
    this.port.postMessage({ type: 'loaded', ok, error });
  }

  record(left, right) {
    const count = Math.min(left.length, this.capture.length / 2 - this.captured);
    for (let i = 0; i < count; i++) {
      this.capture[2 * (this.captured + i)] = left[i];
      this.capture[2 * (this.captured + i) + 1] = right[i];
    }
    this.captured += count;
    if (this.captured * 2 === this.capture.length) {
      this.port.postMessage({ type: 'capture', samples: this.capture });
      this.capture = null;
    }
  }

  process(inputs, outputs) {
    if (!this.loaded) return true;
    const [left, right] = outputs[0];
    const frames = left.length;
    const address = this.engine.webRender(frames);
    const pcm = new Int16Array(this.engine.memory.buffer, address, frames * 2);
    for (let i = 0; i < frames; i++) {
      left[i] = pcm[2 * i] / 32768;
      right[i] = pcm[2 * i + 1] / 32768;
    }
    if (this.capture) this.record(left, right);
    this.frames += frames;
    if (this.frames - this.reportedAt >= POSITION_EVERY) {
      this.reportedAt = this.frames;
      this.port.postMessage({
        type: 'position', order: this.engine.webOrder(), row: this.engine.webRow(), frames: this.frames,
      });
    }
    return true;
  }
}

registerProcessor('xm-player', XmPlayerProcessor);
