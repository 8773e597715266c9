// The picture: the latest frames the PC made, the one each display refresh shows, and how it is
// drawn: sharp on a 2D canvas, or crt by WebGL 2 with the window's shaders (gl_picture.js, whose
// script is fetched only when the crt look is chosen).
import { fit } from './layout.mjs';

// `page` is the page's state (demo_page); `stepped` the test's clock is in charge, so that only
// show() puts a frame up; `log` gets a line per animation frame, when there is one. The
// callbacks: the canvas was replaced, the crt look failed (and why), the look changed.
export function make_picture(page, { stepped, log, replaced, look_failed, look_changed }) {
  let canvas = document.getElementById('picture');
  const frame_canvas = document.createElement('canvas');
  frame_canvas.width = 320;
  frame_canvas.height = 200;
  const small = frame_canvas.getContext('2d');
  const image = small.createImageData(320, 200);
  const image_words = new Uint32Array(image.data.buffer);
  const whole_canvas = document.createElement('canvas');
  const whole = whole_canvas.getContext('2d', { alpha: false });
  let big = null;  // the 2D context of the sharp look
  let gl = null;   // gl_picture.js's picture, for the crt look
  const kept = [];  // the latest frames, oldest first
  let shown = null;  // the frame the picture shows
  page.shown = frame_canvas;  // that picture at 320 x 200
  page.look = 'sharp';
  page.gl = null;

  // As the Linux window does: enlarged by whole pixels, each a sharp block, then smoothly to the
  // exact size, so that only the last fraction of a pixel is blended with its neighbour.
  function render() {
    const r = fit(canvas.width, canvas.height);
    if (gl) {
      if (shown) gl.upload(shown.pixels, shown.colours);
      page.drawn_look = gl.draw(page.look, r);
      return;
    }
    if (!big) return;
    const w = 320 * Math.max(1, Math.floor(r.w / 320));
    const h = 200 * Math.max(1, Math.floor(r.h / 200));
    if (whole_canvas.width !== w || whole_canvas.height !== h) {
      whole_canvas.width = w;
      whole_canvas.height = h;
    }
    whole.imageSmoothingEnabled = false;
    whole.drawImage(frame_canvas, 0, 0, w, h);
    big.imageSmoothingEnabled = true;
    big.imageSmoothingQuality = 'low';  // bilinear: no colour that is in neither neighbour
    big.drawImage(whole_canvas, r.x, r.y, r.w, r.h);
  }

  function show(frame) {
    shown = frame;
    const rgba = frame.colours.map((c) => 0xFF000000 | (c & 255) << 16 | c & 0xFF00 | c >> 16);
    for (let i = 0; i < 64000; ++i) image_words[i] = rgba[frame.pixels[i]];
    small.putImageData(image, 0, 0);
    page.presented_frame = frame.frame;
    render();
  }

  // Where WebGL cannot keep up (drawn on the CPU, on a large canvas), the picture goes back to
  // sharp on the 2D canvas: after three seconds in a row, each of which put up fewer than 24
  // frames a second (a third of the programs' 70; a 30 Hz display still gives 30). A hitch (a
  // collected heap, the shaders' first use, a tab in the background, which gets no animation
  // frames) falls within one such second, however long it lasts.
  let second = 0;  // when the second being counted began; 0 until WebGL draws
  let shows = 0;   // the frames put up since then
  let slow = 0;    // slow seconds in a row

  // At each display refresh the frame whose retrace last began before it, as the module's
  // pacing says (the rule the Linux window follows): at 60 Hz about ten frames a second are
  // left out, evenly, never two in a row.
  function draw(now) {
    let wanted = page.presented_frame;
    if (kept.length > 0 && page.ended === null && !stepped) {
      wanted = Module._page_frame_for_animation_frame(now);
      let pick = null;
      for (const f of kept) if (f.frame <= wanted) pick = f;
      // A busy machine: the frame wanted is not made yet, or came in a burst with later ones
      // (the oldest of them is the nearest).
      page.behind = wanted > page.retraces || pick === null;
      pick ??= kept[0];
      if (pick.frame > page.presented_frame) {
        show(pick);
        ++shows;
      }
      if (gl && now - second >= 1000) {
        slow = second && shows * 1000 < 24 * (now - second) ? slow + 1 : 0;
        second = now;
        shows = 0;
        // In fullscreen the new canvas ends it, which lets the status line be seen.
        if (slow > 2) set_look('sharp').then(() => look_failed('it is too slow'));
      }
    }
    log?.push({ t: now, shown: page.presented_frame, wanted,
      behind: Math.max(0, wanted - page.retraces) });
    requestAnimationFrame(draw);
  }
  requestAnimationFrame(draw);

  // A new canvas in the old one's place, for another kind of context; the same size and box.
  function new_canvas() {
    const c = canvas.cloneNode(false);
    canvas.replaceWith(c);
    canvas = c;
    replaced();
  }
  // Loads gl_picture.js once; resolves to whether it ran.
  let gl_script = null;
  function load_gl_script() {
    gl_script ??= new Promise((done) => {
      const s = document.createElement('script');
      s.src = 'gl_picture.js';
      s.onload = () => done(true);
      s.onerror = () => done(false);
      document.head.append(s);
    });
    return gl_script;
  }
  // Draws in `look` from now on; resolves to the look it got. Where crt cannot be drawn (no
  // WebGL 2, shaders that do not build, a context lost later, too slow to keep up) the picture
  // is sharp on the 2D canvas and look_failed(why) says so; choosing crt again tries again.
  async function set_look(look) {
    second = 0;
    if (look === 'crt' && !gl) {
      const ready = window.WebGL2RenderingContext && await load_gl_script();
      if (ready && big) {
        new_canvas();
        big = null;
      }
      gl = ready ? make_gl_picture(canvas) : null;
      if (gl) {
        canvas.addEventListener('webglcontextlost', () => {
          set_look('sharp').then(() => look_failed('its WebGL context was lost'));
        }, { once: true });
      } else {
        // The canvas may keep a context the picture could not use.
        if (ready) new_canvas();
        look_failed(window.WebGL2RenderingContext ? 'its shaders did not build'
          : 'this browser has no WebGL 2');
      }
    } else if (look !== 'crt' && gl) {
      new_canvas();
      gl = null;
    }
    if (!gl && !big) big = canvas.getContext('2d', { alpha: false });
    page.look = gl ? 'crt' : 'sharp';
    page.gl = gl;
    render();
    look_changed();
    return page.look;
  }

  return {
    canvas: () => canvas,
    render,
    set_look,
    // A frame the PC made; the latest four are kept, as a refresh may want one before the
    // newest.
    present(frame, pixels, colours, dac) {
      kept.push({ frame, pixels: pixels.slice(), colours: colours.slice(),
        dac: stepped && dac.slice() });
      if (kept.length > 4) kept.shift();
    },
    // For the stepped page: the newest frame goes up now.
    show_latest() {
      const last = kept[kept.length - 1];
      if (last && last.frame > page.presented_frame) show(last);
    },
    shown: () => shown,
  };
}
