// The page: the title line, the first "play", play/pause, the position, the
// error line, a file chooser and drag-and-drop, the effect. The engine runs in
// the audio worklet; a second copy here checks a module (and reads its name)
// before it is handed over, so a bad file is reported before anything plays.
//
// ?ft2=1 plays in FastTracker 2 mode, ?ft2=0 in the default mode; without it
// the page plays in the mode it was built with (web.sh --ft2). The "FT2 mode"
// switch starts the song again in the other mode and keeps the choice in the
// address.
//
// For tests: ?module=URL plays that module instead of the embedded one, and
// ?capture=N starts at once, records the first N frames the worklet outputs
// and then sets window.captureDone and window.capturedPcm (Int16Array,
// interleaved stereo); each song loaded later is recorded again the same way. window.effect.effect.frame() draws a frame of the effect
// from given clock readings once window.effect.stop() has ended the animation.
'use strict';

(() => {
  const SAMPLE_RATE = 44100;
  const params = new URLSearchParams(location.search);
  const captureFrames = Math.max(0, Math.floor(Number(params.get('capture')) || 0));
  const moduleUrl = params.get('module');

  const $ = (id) => document.getElementById(id);
  const ui = {
    title: $('title'), start: $('start'), toggle: $('toggle'), position: $('position'),
    error: $('error'), chooser: $('chooser'), canvas: $('screen'), ft2: $('ft2'),
  };

  const decode = (base64) => Uint8Array.from(atob(base64.trim()), (c) => c.charCodeAt(0)).buffer;
  const engineBytes = decode($('engine').textContent);
  const embedded = $('embedded-module');
  const builtFt2 = embedded.dataset.ft2 === '1';
  let ft2 = params.has('ft2') ? params.get('ft2') === '1' : builtFt2;  // the playback mode

  const player = window.player = { started: false, playing: false, framesPlayed: 0 };
  let song = null;      // { bytes, title }: what plays, or plays once started
  let audio = null;     // { context, node }
  let checker = null;   // the engine's exports on this thread

  function showError(line) {
    ui.error.textContent = line;
    ui.error.hidden = !line;
  }

  function setTitle(title) {
    ui.title.textContent = title;
    document.title = title;
  }

  function cString(memory, address) {
    let text = '';
    for (const bytes = new Uint8Array(memory.buffer); bytes[address]; address++) text += String.fromCharCode(bytes[address]);
    return text;
  }

  // The parser's verdict on a module: { ok, title, error }.
  function check(bytes) {
    const data = new Uint8Array(bytes);
    const address = checker.webAllocate(data.length);
    if (!address) return { ok: false, error: 'out of memory' };
    new Uint8Array(checker.memory.buffer, address, data.length).set(data);
    const ok = checker.webLoad(address, data.length, 0) === 1;
    checker.webRelease(address);
    const verdict = ok ? { ok, title: cString(checker.memory, checker.webTitle()) }
      : { ok, error: cString(checker.memory, checker.webError()) };
    checker.webUnload();
    return verdict;
  }

  // Takes a module to play; false (and the error line) when it cannot.
  function choose(bytes, name, title) {
    const verdict = check(bytes);
    if (!verdict.ok) {
      showError(`Cannot play ${name}: ${verdict.error}.`);
      return false;
    }
    showError('');
    song = { bytes, title: title || verdict.title || name };
    setTitle(song.title);
    if (audio) {
      audio.node.port.postMessage({ bytes, ft2 });
      resume();
    }
    return true;
  }

  // The switch: the song starts again in the mode chosen.
  function setMode(on) {
    ft2 = on;
    const address = new URL(location.href);
    if (ft2 === builtFt2) address.searchParams.delete('ft2');
    else address.searchParams.set('ft2', ft2 ? '1' : '0');
    try {
      history.replaceState(null, '', address);
    } catch {
      // Some pages opened from disk may not rewrite their address; the mode still changes.
    }
    if (audio && song) {
      audio.node.port.postMessage({ bytes: song.bytes, ft2 });
      resume();
    }
  }

  function showPosition(order, row, frames) {
    const seconds = Math.floor(frames / SAMPLE_RATE);
    ui.position.textContent =
      `order ${order} · row ${row} · ${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;
    player.framesPlayed = frames;
  }

  function onWorkletMessage({ data }) {
    if (data.type === 'position') showPosition(data.order, data.row, data.frames);
    else if (data.type === 'loaded' && !data.ok) showError(`Cannot play: ${data.error}.`);
    else if (data.type === 'capture') {
      const pcm = new Int16Array(data.samples.length);
      for (let i = 0; i < pcm.length; i++)
        pcm[i] = Math.max(-32768, Math.min(32767, Math.round(data.samples[i] * 32768)));
      window.capturedPcm = pcm;
      window.captureDone = true;
    }
  }

  function showPlaying(playing) {
    player.playing = playing;
    ui.toggle.textContent = playing ? 'pause' : 'play';
    ui.toggle.setAttribute('aria-pressed', String(playing));
  }

  async function resume() {
    await audio.context.resume();
    showPlaying(audio.context.state === 'running');
  }

  // Needs a user's gesture in most browsers (the first "play").
  async function startAudio() {
    if (audio || !song) return;
    const context = new AudioContext({ sampleRate: SAMPLE_RATE, latencyHint: 'playback' });
    if (!context.audioWorklet) {
      showError('This browser plays the music only from a page on disk, on localhost or over https.');
      context.close();
      return;
    }
    if (context.sampleRate !== SAMPLE_RATE) {
      showError(`This browser cannot play sound at ${SAMPLE_RATE} Hz.`);
      context.close();
      return;
    }
    // A data: URL, not a blob: one: a page opened from disk has an opaque
    // origin, and its blob: URLs do not load as worklet modules.
    await context.audioWorklet.addModule(`data:text/javascript,${encodeURIComponent($('worklet').textContent)}`);
    const node = new AudioWorkletNode(context, 'xm-player', {
      numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2],
      processorOptions: { engine: engineBytes, song: song.bytes, ft2, capture: captureFrames },
    });
    node.port.onmessage = onWorkletMessage;
    node.connect(context.destination);
    audio = { context, node };
    player.started = true;
    ui.start.hidden = true;
    ui.toggle.hidden = false;
    await resume();
  }

  function start() {
    startAudio().catch((error) => showError(`Cannot start the sound: ${error.message}.`));
  }

  async function openFile(file) {
    if (!file) return;
    choose(await file.arrayBuffer(), file.name, '');
    if (!audio && song) start();
  }

  function wireControls() {
    ui.start.addEventListener('click', start);
    ui.toggle.addEventListener('click', () => {
      if (!audio) return;
      if (audio.context.state === 'running') audio.context.suspend().then(() => showPlaying(false));
      else resume();
    });
    ui.chooser.addEventListener('change', () => openFile(ui.chooser.files[0]));
    ui.ft2.checked = ft2;
    ui.ft2.addEventListener('change', () => setMode(ui.ft2.checked));
    addEventListener('dragover', (event) => event.preventDefault());
    addEventListener('drop', (event) => {
      event.preventDefault();
      openFile(event.dataTransfer.files[0]);
    });
    addEventListener('keydown', (event) => {
      if (event.key === ' ' && audio && event.target === document.body) {
        event.preventDefault();
        ui.toggle.click();
      }
    });
  }

  // The canvas keeps its 320 x 200 pixels and grows by whole steps.
  function fitCanvas() {
    const room = Math.min((innerWidth - 32) / Effect.WIDTH, (innerHeight - 160) / Effect.HEIGHT);
    const scale = Math.max(1, Math.floor(room));
    ui.canvas.style.width = `${Effect.WIDTH * scale}px`;
    ui.canvas.style.height = `${Effect.HEIGHT * scale}px`;
  }

  async function main() {
    wireControls();
    fitCanvas();
    addEventListener('resize', fitCanvas);
    window.effect = Effect.start(ui.canvas);
    checker = (await WebAssembly.instantiate(engineBytes, { env: { emscripten_notify_memory_growth() {} } })).instance.exports;
    checker._initialize();

    if (moduleUrl) {
      const name = decodeURIComponent(moduleUrl.split('/').pop() || moduleUrl);
      let bytes;
      try {
        const response = await fetch(moduleUrl);
        if (!response.ok) throw new Error(`${response.status} ${response.statusText}`);
        bytes = await response.arrayBuffer();
      } catch (error) {
        showError(`Cannot read ${name}: ${error.message}.`);
        return;
      }
      if (!choose(bytes, name, '')) return;
    } else if (!choose(decode(embedded.textContent), 'the embedded module', embedded.dataset.title)) {
      return;
    }
    ui.start.disabled = false;
    if (captureFrames > 0) start();
  }

  main().catch((error) => showError(`The player failed: ${error.message}.`));
})();
