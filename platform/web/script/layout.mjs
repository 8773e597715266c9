// Where everything goes: of four arrangements (the parts above one another, or the picture
// beside the rest; each with the title and notes folded behind the ? button) the one that
// leaves the largest picture, placed on whole device pixels.

// The largest 4:3 rectangle centred in a canvas of w x h device pixels.
export function fit(w, h) {
  const pw = Math.min(w, Math.floor(h * 4 / 3));
  const ph = Math.min(h, Math.round(pw * 3 / 4));
  return { x: (w - pw) >> 1, y: (h - ph) >> 1, w: pw, h: ph };
}

// The smallest whole number of CSS pixels that is a whole number of device pixels (4 at a
// density of 1.25). A canvas box that does not start and end on device pixels is resampled
// by the browser, which blurs it.
export function device_step(density) {
  for (let s = 1; s <= 64; ++s) {
    if (Math.abs(s * density - Math.round(s * density)) < 1e-6) return s;
  }
  return 1;
}

// `parts`: the page's elements; `picture()` the canvas (replaced when the look changes);
// `sized()` is called when the canvas has a new size. Returns place(), which lays the page
// out and gives the canvas one pixel per device pixel of its box.
export function make_layout({ layout, screen, info, others, picture, sized, folded_changed }) {
  function place() {
    const canvas = picture();
    const boxed = [canvas, ...others];  // everything in the picture's box
    const density = window.devicePixelRatio || 1;
    let w;
    let h;
    if (document.fullscreenElement === canvas) {
      const box = canvas.getBoundingClientRect();
      w = Math.round(box.width * density);
      h = Math.round(box.height * density);
    } else {
      const step = device_step(density);
      // Whichever arrangement leaves the larger picture, and never one that scrolls; the notes
      // stay out when they would cost the picture even one step.
      for (const el of boxed) el.style.width = el.style.height = '0';
      layout.classList.remove('snug');
      screen.style.width = screen.style.height = '';
      let best = null;
      for (const folded of [false, true]) {
        for (const wide of [false, true]) {
          layout.classList.toggle('folded', folded);
          layout.classList.toggle('wide', wide);
          const area = screen.getBoundingClientRect();
          const root = document.documentElement;
          const fits =
              root.scrollHeight <= root.clientHeight && root.scrollWidth <= root.clientWidth;
          // A whole number of 4 x 3 steps: exactly 4:3, on whole device pixels.
          const n = Math.max(1, Math.floor(Math.min(area.width / 4, area.height / 3) / step));
          const option = { folded, wide, fits, n };
          if (best === null || (fits && !best.fits) || (fits === best.fits && n > best.n)) {
            best = option;
          }
        }
      }
      layout.classList.toggle('folded', best.folded);
      layout.classList.toggle('wide', best.wide);
      folded_changed();
      const cw = 4 * step * best.n;
      const ch = 3 * step * best.n;
      // The parts stay together in the middle of the window: above one another, or the
      // folded controls beside the picture.
      if (!best.wide || best.folded) {
        layout.classList.add('snug');
        screen.style.height = ch + 'px';
        if (best.wide) screen.style.width = cw + 'px';
      }
      // The position on the step too, measured from the window's corner.
      const area = screen.getBoundingClientRect();
      const x = step * Math.round((area.left + (area.width - cw) / 2) / step) - area.left;
      const y = step * Math.round((area.top + (area.height - ch) / 2) / step) - area.top;
      for (const el of boxed) {
        Object.assign(el.style,
            { left: x + 'px', top: y + 'px', width: cw + 'px', height: ch + 'px' });
      }
      screen.style.setProperty('--w', cw + 'px');
      w = Math.round(cw * density);
      h = Math.round(ch * density);
    }
    if (canvas.width !== w || canvas.height !== h) {
      canvas.width = w;
      canvas.height = h;
      sized();
    }
  }
  function watch_density() {
    matchMedia('(resolution: ' + window.devicePixelRatio + 'dppx)')
        .addEventListener('change', () => { place(); watch_density(); }, { once: true });
  }
  // The room for the picture changes with the window and with the text around it; the
  // picture's own box changes in and out of fullscreen.
  const resized = new ResizeObserver(() => place());
  resized.observe(screen);
  resized.observe(info);
  let watched = null;
  window.addEventListener('resize', () => place());
  watch_density();
  return {
    place,
    // The canvas was replaced: its box is watched instead.
    watch_picture() {
      if (watched) resized.unobserve(watched);
      watched = picture();
      resized.observe(watched);
    },
  };
}
