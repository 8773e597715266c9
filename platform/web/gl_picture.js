'use strict';
// The picture drawn by WebGL 2 with the window's shaders (shaders.js): the frame's DAC entry
// numbers and colours kept as textures and sent only where they changed, a first pass that
// turns them into colours exactly, a second that draws them in the sharp or crt look.
// make_gl_picture(canvas) gives null where the canvas has no WebGL 2 or the shaders fail. The
// page draws the crt look with it, and the sharp one on a 2D canvas. The entry numbers and
// colours it is given are copies the program no longer draws on.
function make_gl_picture(canvas) {
  const gl = canvas.getContext('webgl2',
      { alpha: false, antialias: false, depth: false, preserveDrawingBuffer: true });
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
    // Texture units: 0 entry numbers, 1 colours, 2 the first pass's picture.
    const at = (n) => gl.getUniformLocation(p, n);
    ['indices', 'palette', 'picture'].forEach((n, i) => gl.uniform1i(at(n), i));
    return { p, origin: at('origin'), size: at('size'), line_px: at('line_px') };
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
    // look takes whole lines of 3 device pixels or more, and below that draws sharp. Returns the
    // look drawn.
    draw(look, r) {
      let line_px = 0;
      if (look === 'crt') {
        line_px = Math.floor(r.h / 400);  // 200 rows, each scanned twice
        if (line_px < 3) {
          look = 'sharp';
        } else {
          const h = 400 * line_px;
          const w = Math.floor(h * 4 / 3);
          r = { x: r.x + ((r.w - w) >> 1), y: r.y + ((r.h - h) >> 1), w, h };
        }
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
      if (p.line_px) gl.uniform1i(p.line_px, line_px);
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
