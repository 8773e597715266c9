'use strict';
// The picture drawn by WebGL 2 with the window's shaders (shaders.js): the frame's DAC entry
// numbers and colours kept as textures and sent only where they changed, a first pass that
// turns them into colours exactly, a second that draws them in the sharp or crt look.
// make_gl_picture(canvas) gives null where the canvas has no WebGL 2 or the shaders fail. The
// page draws the crt look with it, and the sharp one on a 2D canvas. The entry numbers and
// colours it is given are copies the program no longer draws on.
function make_gl_picture(canvas) {
  // Every draw covers the whole canvas, so nothing needs the last frame kept: a preserved
  // buffer costs a copy of the canvas at every frame, on the CPU where WebGL is drawn there.
  const gl = canvas.getContext('webgl2',
      { alpha: false, antialias: false, depth: false, preserveDrawingBuffer: false });
  if (!gl) return null;
  const build = (fragment) => {
    const p = gl.createProgram();
    for (const [kind, text] of [[gl.VERTEX_SHADER, demo_shaders.screen_vert],
      [gl.FRAGMENT_SHADER, fragment]]) {
      const s = gl.createShader(kind);
      gl.shaderSource(s, text);
      gl.compileShader(s);
      gl.attachShader(p, s);
    }
    gl.linkProgram(p);
    if (!gl.getProgramParameter(p, gl.LINK_STATUS)) return null;
    gl.useProgram(p);
    // Texture units: 0 entry numbers, 1 colours, 2 the first pass's picture, 3 and 4 the crt
    // look's tables.
    const at = (n) => gl.getUniformLocation(p, n);
    ['indices', 'palette', 'picture'].forEach((n, i) => gl.uniform1i(at(n), i));
    gl.uniform1i(at('rows'), 3);
    gl.uniform1i(at('columns'), 4);
    return { p, origin: at('origin'), size: at('size') };
  };
  const resolve = build(demo_shaders.resolve_frag);
  const looks = { sharp: build(demo_shaders.sharp_frag), crt: build(demo_shaders.crt_frag) };
  if (!resolve || !looks.sharp || !looks.crt) return null;
  const texture = (unit, format, w, h, layout, type) => {
    const t = gl.createTexture();
    gl.activeTexture(gl.TEXTURE0 + unit);
    gl.bindTexture(gl.TEXTURE_2D, t);
    // Read by texelFetch alone, which needs no wrapping; integer ones must not be filtered.
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
    gl.texImage2D(gl.TEXTURE_2D, 0, format, w, h, 0, layout, type, null);
    return t;
  };
  texture(0, gl.R8UI, 320, 200, gl.RED_INTEGER, gl.UNSIGNED_BYTE);
  texture(1, gl.R32UI, 256, 1, gl.RED_INTEGER, gl.UNSIGNED_INT);
  const resolved = texture(2, gl.RGBA8, 320, 200, gl.RGBA, gl.UNSIGNED_BYTE);
  const crt_rows = texture(3, gl.RGBA32F, 1, 2, gl.RGBA, gl.FLOAT);
  const crt_columns = texture(4, gl.RGBA32F, 1, 1, gl.RGBA, gl.FLOAT);
  let crt_size = '';
  const resolved_fb = gl.createFramebuffer();
  gl.bindFramebuffer(gl.FRAMEBUFFER, resolved_fb);
  gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, resolved, 0);
  gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
  const pixels = new Uint8Array(64000);
  const colours = new Uint32Array(256);
  let valid = false;
  let stale = true;

  const picture = {
    // Sends the rows of entry numbers that changed, and the colours (0x00RRGGBB) if they did.
    upload(new_pixels, new_colours) {
      // Runs of rows of `w` entries that differ from those kept, each in one call.
      const send = (unit, kept, now, w, type) => {
        gl.activeTexture(gl.TEXTURE0 + unit);
        const differs = (y) => !valid ||
            now.subarray(y * w, y * w + w).some((v, x) => v !== kept[y * w + x]);
        for (let y = 0, end, h = kept.length / w; y < h; y = end + 1) {
          for (end = y; end < h && differs(end);) ++end;
          if (end === y) continue;
          kept.set(now.subarray(y * w, end * w), y * w);
          gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, y, w, end - y, gl.RED_INTEGER, type,
              kept.subarray(y * w, end * w));
          stale = true;
        }
      };
      send(1, colours, new_colours, 256, gl.UNSIGNED_INT);
      send(0, pixels, new_pixels, 320, gl.UNSIGNED_BYTE);
      valid = true;
    },
    // The first pass's target, which holds the last drawn frame's colours, rows from the top.
    resolved: resolved_fb,
    // Draws into rect {x, y, w, h} of the canvas (from its top-left corner) in `look`; the crt
    // look takes 2 device pixels a line or more (a picture 799 high, as 4:3 in 800 rows), and
    // below that draws sharp. Returns the look drawn.
    draw(look, r) {
      if (look === 'crt' && r.h < 799) look = 'sharp';
      if (look === 'crt' && crt_size !== `${r.w}x${r.h}`) {
        const t = crt_tables(r.w, r.h);
        gl.activeTexture(gl.TEXTURE3);
        gl.bindTexture(gl.TEXTURE_2D, crt_rows);
        gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA32F, r.h, 2, 0, gl.RGBA, gl.FLOAT, t.rows);
        gl.activeTexture(gl.TEXTURE4);
        gl.bindTexture(gl.TEXTURE_2D, crt_columns);
        gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA32F, r.w, 1, 0, gl.RGBA, gl.FLOAT, t.columns);
        crt_size = `${r.w}x${r.h}`;
      }
      if (stale) run_resolve();
      gl.bindFramebuffer(gl.FRAMEBUFFER, null);
      gl.viewport(0, 0, canvas.width, canvas.height);
      gl.clear(gl.COLOR_BUFFER_BIT);
      const p = looks[look];
      const bottom = canvas.height - r.y - r.h;
      gl.viewport(r.x, bottom, r.w, r.h);
      gl.useProgram(p.p);
      gl.uniform2i(p.origin, r.x, bottom);
      gl.uniform2i(p.size, r.w, r.h);
      gl.drawArrays(gl.TRIANGLES, 0, 3);
      return look;
    },
  };
  function run_resolve() {
    gl.bindFramebuffer(gl.FRAMEBUFFER, resolved_fb);
    gl.viewport(0, 0, 320, 200);
    gl.useProgram(resolve.p);
    gl.drawArrays(gl.TRIANGLES, 0, 3);
    stale = false;
  }
  return picture;
}

// The crt look's tables for a picture w x h, number for number as the window makes them
// (platform/linux/window/crt_geometry.cpp, which says what they hold and why).
function crt_tables(w, h) {
  const lines = 400, strength = 0.85, dark_width = 0.95, bright_width = 1.3, dim = 0.6;
  const row_spread = 0.6;
  const erf = (x) => {
    const sign = x < 0 ? -1 : 1;
    x = Math.abs(x);
    const t = 1 / (1 + 0.3275911 * x);
    const poly = ((((1.061405429 * t - 1.453152027) * t + 1.421413741) * t - 0.284496736) * t +
      0.254829592) * t;
    return sign * (1 - poly * Math.exp(-x * x));
  };
  const beam_mean = (a, b, c, sigma) => {
    const k = sigma * Math.sqrt(2);
    return sigma * Math.sqrt(Math.PI / 2) * (erf((b - c) / k) - erf((a - c) / k)) / (b - a);
  };
  const overlap = (a0, a1, b0, b1) => Math.max(0, Math.min(a1, b1) - Math.max(a0, b0));
  const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
  const rows = new Float32Array(h * 8);
  const weights = new Float64Array(h * 4);
  const half_rows_down = Math.floor((2 * h + lines) / (2 * lines)) % 2 === 0 ? 1 : 0;
  const shift = half_rows_down * 0.5 * lines / h;
  const spread = row_spread * (lines / h);
  const dark_sigma = Math.sqrt(dark_width * dark_width / 16 + spread * spread);
  const bright_sigma = Math.sqrt(bright_width * bright_width / 16 + spread * spread);
  let bright_sum = 0;
  for (let j = 0; j < h; ++j) {
    const s0 = j * lines / h - shift, s1 = (j + 1) * lines / h - shift;
    const line = Math.floor((2 * j + 1 - half_rows_down) * lines / (2 * h));
    const a = clamp(line - 1, 0, lines - 1) >> 1;
    for (let l = line - 1; l <= line + 1; ++l) {
      const source = clamp(l, 0, lines - 1) >> 1;
      const floor_share = (1 - strength) * overlap(s0, s1, l, l + 1) / (s1 - s0);
      const at = j * 4 + (source === a ? 0 : 2);
      weights[at] += floor_share + strength * beam_mean(s0, s1, l + 0.5, dark_sigma);
      weights[at + 1] += floor_share + strength * beam_mean(s0, s1, l + 0.5, bright_sigma);
    }
    bright_sum += weights[j * 4 + 1] + weights[j * 4 + 3];
    rows[h * 4 + j * 4] = a;
  }
  const rows_mean = bright_sum / h;
  for (let i = 0; i < h * 4; ++i) rows[i] = weights[i] / rows_mean;

  const columns = new Float32Array(w * 4);
  const mask = new Float64Array(w * 3);
  const mask_sum = [0, 0, 0];
  const stripe_to = (x, c) => {
    const whole = Math.floor(x);
    return whole / 3 + clamp(x - whole - c / 3, 0, 1 / 3);
  };
  for (let x = 0; x < w; ++x) {
    const a = x * 320 / w, b = (x + 1) * 320 / w;
    for (let c = 0; c < 3; ++c) {
      mask[x * 3 + c] = dim + (1 - dim) * ((stripe_to(b, c) - stripe_to(a, c)) / (b - a));
      mask_sum[c] += mask[x * 3 + c];
    }
    const v = (x + 0.5) * 320 / w - 0.5;
    let left = Math.floor(v);
    let f = clamp((v - left - 0.25) / 0.5, 0, 1);
    f = f * f * (3 - 2 * f);
    if (left < 0) left = 0, f = 0;
    if (left >= 319) left = 319, f = 0;
    if (f >= 1) left += 1, f = 0;
    columns[x * 4 + 3] = left + f;
  }
  for (let x = 0; x < w; ++x) {
    for (let c = 0; c < 3; ++c) columns[x * 4 + c] = mask[x * 3 + c] / (mask_sum[c] / w);
  }
  return { rows, columns };
}
