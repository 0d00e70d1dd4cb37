// The feedback point effect of scope-player in WebGL 2. The 128 x 128 corner
// is drawn into a framebuffer of its own: points over the cleared corner, the
// corner darkened and the previous corner laid over it in screen mode, the
// result copied into the feedback texture and stretched over the 320 x 200
// canvas. Shaders stand in for the fixed-function colour and texture steps;
// the blending and the texture sampling are the same operations.
'use strict';

const Effect = (() => {
  const SIZE = 128;            // corner and texture edge, pixels
  const WIDTH = 320, HEIGHT = 200;
  const MAX_POINTS = 300;
  const f32 = Math.fround;
  const TIME_SCALE = f32(0.05);  // effect time per millisecond
  // The clear colour (0, 0.7, 0.95) in single precision, rounded to 8 bits
  // here: 0.7f x 255 lies just below 178.5.
  const CLEAR = [0, 0.7, 0.95, 1].map((c) => Math.floor(f32(c) * 255 + 0.5) / 255);

  // As in OpenGL 1.1, colours are clamped and rounded to the framebuffer's
  // 8 bits before they are textured and blended; so is the textured colour.
  const EIGHT_BITS = `
    vec3 eightBits(vec3 c) { return floor(c * 255.0 + 0.5) / 255.0; }
    vec4 eightBits(vec4 c) { return floor(c * 255.0 + 0.5) / 255.0; }`;

  const POINT_VERTEX = `#version 300 es
    uniform mat4 projection;${EIGHT_BITS}
    in vec3 position;
    in vec3 colour;
    out vec3 pointColour;
    void main() {
      gl_Position = projection * vec4(position.xy, position.z - 1.0, 1.0);
      gl_PointSize = 5.0;
      pointColour = eightBits(clamp(colour, 0.0, 1.0));
    }`;
  // The texture tints each point as it stood at the window quad's last corner.
  const POINT_FRAGMENT = `#version 300 es
    precision highp float;
    uniform sampler2D feedback;
    in vec3 pointColour;
    out vec4 fragment;${EIGHT_BITS}
    void main() { fragment = eightBits(vec4(pointColour, 1.0) * texture(feedback, vec2(1.0, 1.0))); }`;
  const QUAD_VERTEX = `#version 300 es
    in vec2 corner;    // 0..320 x 0..200
    in vec2 texel;
    out vec2 uv;
    void main() {
      gl_Position = vec4(corner.x / 160.0 - 1.0, corner.y / 100.0 - 1.0, 0.0, 1.0);
      uv = texel;
    }`;
  const QUAD_FRAGMENT = `#version 300 es
    precision highp float;
    uniform sampler2D feedback;
    uniform vec4 colour;
    uniform bool textured;
    in vec2 uv;
    out vec4 fragment;${EIGHT_BITS}
    void main() {
      vec4 c = eightBits(colour);
      fragment = textured ? eightBits(c * texture(feedback, uv)) : c;
    }`;

  // The window quad as scope-player issues it, as two triangles.
  const QUAD = new Float32Array([
    0, HEIGHT, 0, 1,  0, 0, 0, 0,  WIDTH, 0, 1, 0,
    0, HEIGHT, 0, 1,  WIDTH, 0, 1, 0,  WIDTH, HEIGHT, 1, 1,
  ]);

  // gluPerspective(45 degrees, 320 / 200, 0.001f, 300), column by column.
  function projection() {
    const near = f32(0.001), far = 300, radians = 45 / 2 * Math.PI / 180;
    const cotangent = Math.cos(radians) / Math.sin(radians), depth = far - near;
    return new Float32Array([
      cotangent / (WIDTH / HEIGHT), 0, 0, 0,
      0, cotangent, 0, 0,
      0, 0, -(far + near) / depth, -1,
      0, 0, -2 * near * far / depth, 0,
    ]);
  }

  // Where point i stands at effect time t: single-precision constants, sums
  // and sines in double, each coordinate rounded to single precision.
  const SLOW = f32(0.033333335), FAST = f32(0.05), SLOWEST = f32(0.025), SCALE = f32(0.4);
  function pointPosition(i, t, out, at) {
    const s = Math.sin(Math.trunc(i / 2) + t * SLOW);
    const u = t * FAST;
    out[at] = f32(SCALE * (s + Math.cos(i + u)));
    out[at + 1] = f32(SCALE * (Math.cos(Math.trunc(i / 3) + u) + Math.sin(i + u)));
    out[at + 2] = f32(SCALE * (s + Math.cos(Math.trunc(i / 5) + t * SLOWEST)));
  }

  function compile(gl, vertex, fragment) {
    const program = gl.createProgram();
    for (const [kind, source] of [[gl.VERTEX_SHADER, vertex], [gl.FRAGMENT_SHADER, fragment]]) {
      const shader = gl.createShader(kind);
      gl.shaderSource(shader, source);
      gl.compileShader(shader);
      if (!gl.getShaderParameter(shader, gl.COMPILE_STATUS)) throw new Error(gl.getShaderInfoLog(shader));
      gl.attachShader(program, shader);
    }
    gl.linkProgram(program);
    if (!gl.getProgramParameter(program, gl.LINK_STATUS)) throw new Error(gl.getProgramInfoLog(program));
    return program;
  }

  function create(canvas) {
    const gl = canvas.getContext('webgl2', { antialias: false, alpha: false, depth: false, premultipliedAlpha: false });
    if (!gl) return null;
    const state = { lastFrameTime: 0, frameDelta: 0, effectMilliseconds: 0, effectTime: 0, pointCount: 0, feedbackReady: false };
    const points = new Float32Array(MAX_POINTS * 6);  // x, y, z, r, g, b

    const pointProgram = compile(gl, POINT_VERTEX, POINT_FRAGMENT);
    const quadProgram = compile(gl, QUAD_VERTEX, QUAD_FRAGMENT);
    const uniform = (program, name) => gl.getUniformLocation(program, name);
    const quadColour = uniform(quadProgram, 'colour'), quadTextured = uniform(quadProgram, 'textured');
    gl.useProgram(pointProgram);
    gl.uniformMatrix4fv(uniform(pointProgram, 'projection'), false, projection());

    const pointArray = gl.createVertexArray();
    gl.bindVertexArray(pointArray);
    const pointBuffer = gl.createBuffer();
    gl.bindBuffer(gl.ARRAY_BUFFER, pointBuffer);
    gl.bufferData(gl.ARRAY_BUFFER, points.byteLength, gl.DYNAMIC_DRAW);
    for (const [name, offset] of [['position', 0], ['colour', 12]]) {
      const at = gl.getAttribLocation(pointProgram, name);
      gl.enableVertexAttribArray(at);
      gl.vertexAttribPointer(at, 3, gl.FLOAT, false, 24, offset);
    }
    const quadArray = gl.createVertexArray();
    gl.bindVertexArray(quadArray);
    gl.bindBuffer(gl.ARRAY_BUFFER, gl.createBuffer());
    gl.bufferData(gl.ARRAY_BUFFER, QUAD, gl.STATIC_DRAW);
    for (const [name, offset] of [['corner', 0], ['texel', 8]]) {
      const at = gl.getAttribLocation(quadProgram, name);
      gl.enableVertexAttribArray(at);
      gl.vertexAttribPointer(at, 2, gl.FLOAT, false, 16, offset);
    }

    // The feedback texture: linear filtering, the default wrap (repeat).
    const feedback = gl.createTexture();
    gl.bindTexture(gl.TEXTURE_2D, feedback);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.LINEAR);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.LINEAR);
    const clearTexture = () => gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA8, SIZE, SIZE, 0, gl.RGBA,
                                             gl.UNSIGNED_BYTE, new Uint8Array(SIZE * SIZE * 4));
    clearTexture();

    // The corner, with a depth buffer for the points.
    const corner = gl.createFramebuffer();
    gl.bindFramebuffer(gl.FRAMEBUFFER, corner);
    for (const [format, attachment] of [[gl.RGBA8, gl.COLOR_ATTACHMENT0], [gl.DEPTH_COMPONENT24, gl.DEPTH_ATTACHMENT]]) {
      const buffer = gl.createRenderbuffer();
      gl.bindRenderbuffer(gl.RENDERBUFFER, buffer);
      gl.renderbufferStorage(gl.RENDERBUFFER, format, SIZE, SIZE);
      gl.framebufferRenderbuffer(gl.FRAMEBUFFER, attachment, gl.RENDERBUFFER, buffer);
    }
    gl.depthFunc(gl.LEQUAL);
    gl.clearDepth(1);

    function drawQuad(colour, textured) {
      gl.useProgram(quadProgram);
      gl.bindVertexArray(quadArray);
      gl.uniform4fv(quadColour, colour);
      gl.uniform1i(quadTextured, textured ? 1 : 0);
      gl.drawArrays(gl.TRIANGLES, 0, 6);
    }

    function drawPoints() {
      const t = state.effectTime;
      for (let i = 0; i < state.pointCount; i++) {
        const at = i * 6;
        pointPosition(i, t, points, at);
        const x = points[at], y = points[at + 1];
        points[at + 3] = x;
        points[at + 4] = 0.5 * y;
        points[at + 5] = x - y;
      }
      gl.useProgram(pointProgram);
      gl.bindVertexArray(pointArray);
      gl.bindBuffer(gl.ARRAY_BUFFER, pointBuffer);
      gl.bufferSubData(gl.ARRAY_BUFFER, 0, points, 0, state.pointCount * 6);
      gl.enable(gl.DEPTH_TEST);
      gl.drawArrays(gl.POINTS, 0, state.pointCount);  // in order, as one point at a time
      gl.disable(gl.DEPTH_TEST);
    }

    // One frame from two clock readings (ms, unsigned 32-bit) taken one after the other.
    function frame(reading, secondReading) {
      state.frameDelta = (reading - state.lastFrameTime) | 0;
      state.lastFrameTime = secondReading >>> 0;
      // Whole milliseconds, summed exactly and converted once per frame (the
      // product in double, then single precision): a frame within the same
      // millisecond adds nothing, and no rounding accumulates over the hours.
      state.effectMilliseconds += state.frameDelta;
      state.effectTime = f32(state.effectMilliseconds * TIME_SCALE);

      gl.bindFramebuffer(gl.FRAMEBUFFER, corner);
      gl.viewport(0, 0, SIZE, SIZE);
      gl.disable(gl.BLEND);
      gl.clearColor(...CLEAR);
      gl.clear(gl.COLOR_BUFFER_BIT | gl.DEPTH_BUFFER_BIT);
      gl.bindTexture(gl.TEXTURE_2D, feedback);
      if (state.pointCount < MAX_POINTS) state.pointCount++;
      drawPoints();

      if (state.feedbackReady) {
        gl.enable(gl.BLEND);
        gl.blendFunc(gl.DST_COLOR, gl.ZERO);  // the corner, points included, darkened
        drawQuad([0.1, 0.12, 0.1, 1], false);
        gl.blendFunc(gl.ONE, gl.ONE_MINUS_SRC_COLOR);  // the previous corner at 90 %, screen mode
        drawQuad([0.9, 0.9, 0.9, 1], true);
        gl.disable(gl.BLEND);
      }
      state.feedbackReady = true;

      gl.copyTexSubImage2D(gl.TEXTURE_2D, 0, 0, 0, 0, 0, SIZE, SIZE);
      gl.bindFramebuffer(gl.FRAMEBUFFER, null);
      gl.viewport(0, 0, WIDTH, HEIGHT);
      drawQuad([1, 1, 1, 1], true);
    }

    function reset() {
      Object.assign(state, { lastFrameTime: 0, frameDelta: 0, effectMilliseconds: 0, effectTime: 0, pointCount: 0, feedbackReady: false });
      gl.bindTexture(gl.TEXTURE_2D, feedback);
      clearTexture();
    }

    // The canvas as drawn, bottom row first, RGBA.
    function pixels() {
      const out = new Uint8Array(WIDTH * HEIGHT * 4);
      gl.readPixels(0, 0, WIDTH, HEIGHT, gl.RGBA, gl.UNSIGNED_BYTE, out);
      return out;
    }

    return { frame, reset, pixels, state };
  }

  // Runs the effect on the canvas, one frame per animation frame, on the
  // page's millisecond clock. Null when the browser has no WebGL 2.
  function start(canvas) {
    const effect = create(canvas);
    if (!effect) return null;
    const clock = () => Math.floor(performance.now()) >>> 0;
    let request = 0;
    const step = () => {
      const reading = clock();
      effect.frame(reading, clock());
      request = requestAnimationFrame(step);
    };
    request = requestAnimationFrame(step);
    return {
      effect,
      stop() { cancelAnimationFrame(request); },
    };
  }

  return { start, WIDTH, HEIGHT };
})();
