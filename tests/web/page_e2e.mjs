// End-to-end test of the web page in the system's headless Chromium: the page is served from
// 127.0.0.1 by a server of our own, and every check looks at what the page shows.
//
//   node page_e2e.mjs PAGE_DIR OUT_DIR
//
// Exit status 0 when every check passes, 1 otherwise. Screenshots are left in OUT_DIR.
import { readFileSync, readdirSync, statSync, mkdirSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, resolve } from 'node:path';
import { gzipSync } from 'node:zlib';
import { check, finish_checks, launch_chromium } from './browser_test.mjs';

const [page_dir, out_dir] = process.argv.slice(2).map((p) => resolve(p));
mkdirSync(out_dir, { recursive: true });

// --- A static server for the page's files and nothing else.
const mime = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm' };
const served = [];
const server = createServer((req, res) => {
  const path = new URL(req.url, 'http://127.0.0.1').pathname;
  const file = join(page_dir, path === '/' ? 'index.html' : path);
  served.push(path);
  if (!file.startsWith(page_dir) || !statSync(file, { throwIfNoEntry: false })?.isFile()) {
    res.writeHead(404).end();
    return;
  }
  res.writeHead(200, { 'Content-Type': mime[extname(file)] ?? 'application/octet-stream' });
  res.end(readFileSync(file));
});
await new Promise((done) => server.listen(0, '127.0.0.1', done));
const origin = `http://127.0.0.1:${server.address().port}`;

// --- The page's size, as a user downloads it.
{
  const files = readdirSync(page_dir).filter((f) => statSync(join(page_dir, f)).isFile());
  let total = 0;
  let gzipped = 0;
  const parts = files.map((f) => {
    const bytes = readFileSync(join(page_dir, f));
    total += bytes.length;
    gzipped += gzipSync(bytes, { level: 9 }).length;
    return `${f} ${bytes.length}`;
  });
  // 25 kB held until the page gained the window's shaders and its frame pacing; 28 kB leaves
  // them room, and a page that grows past it should be looked at.
  check(gzipped < 28 * 1024, 'the page is under 28 kB gzipped',
    `${total} bytes (${parts.join(', ')}); ${gzipped} bytes gzipped`);
}

// WebGL 2 on SwiftShader, which newer Chromium gives only when told it may.
const browser = await launch_chromium(['--use-angle=swiftshader', '--enable-unsafe-swiftshader']);
const foreign = [];
const console_errors = [];
let page = null;  // the page of the viewport under test

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
const state = () => page.evaluate(() => ({
  retraces: demo_page.retraces, frame: demo_page.presented_frame, ended: demo_page.ended,
  text: demo_page.text, now: performance.now(),
}));
async function until(what, test, timeout_ms = 10000) {
  const end = Date.now() + timeout_ms;
  for (;;) {
    const s = await state();
    if (test(s)) return s;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(20);
  }
}
async function run(program, frames) {
  await page.goto(`${origin}/?${program}`);
  return until(`the ${program} to run`, (s) => s.frame >= frames);
}
// A key held for a tenth of a second, as a person presses one.
async function press(key) {
  await page.keyboard.down(key);
  await sleep(100);
  await page.keyboard.up(key);
}
// A page button held down for `ms` by the mouse or by a finger, then let go.
async function hold_button(name, ms, by) {
  const box = await page.getByRole('button', { name }).boundingBox();
  const x = box.x + box.width / 2;
  const y = box.y + box.height / 2;
  if (by === 'touch') {
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ x, y }] });
    await sleep(ms);
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
    await cdp.detach();
  } else {
    await page.mouse.move(x, y);
    await page.mouse.down();
    await sleep(ms);
    await page.mouse.up();
  }
}
const still_running = async (what) => {
  const start = (await state()).retraces;
  const s = await until('ten more frames', (t) => t.retraces >= start + 10 || t.ended !== null);
  check(s.ended === null, what);
};

// The picture in a screenshot of the canvas, sampled back to 320 x 200 at each pixel's middle.
async function screenshot_pixels(file) {
  const png = await page.locator('#picture').screenshot({ path: join(out_dir, file) });
  return page.evaluate(async (b64) => {
    const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
    const c = new OffscreenCanvas(bitmap.width, bitmap.height);
    const g = c.getContext('2d');
    g.drawImage(bitmap, 0, 0);
    const data = g.getImageData(0, 0, bitmap.width, bitmap.height).data;
    const out = [];
    for (let y = 0; y < 200; ++y) {
      const py = Math.floor((y + 0.5) * bitmap.height / 200);
      for (let x = 0; x < 320; ++x) {
        const i = 4 * (py * bitmap.width + Math.floor((x + 0.5) * bitmap.width / 320));
        out.push([data[i], data[i + 1], data[i + 2]]);
      }
    }
    return out;
  }, png.toString('base64'));
}

// The canvas as drawn, brought back to 320 x 200 by taking each picture pixel's middle (blends
// stay within a device pixel of a picture pixel's edge, so this is exact): its middle column,
// its brightest channel, and the retrace it shows.
const canvas_picture = () => page.evaluate(() => {
  const c = document.getElementById('picture');
  window.probe ??= new OffscreenCanvas(320, 200).getContext('2d', { willReadFrequently: true });
  probe.imageSmoothingEnabled = false;
  probe.drawImage(c, 0, 0, 320, 200);
  const data = probe.getImageData(0, 0, 320, 200).data;
  const column = [];
  let max = 0;
  for (let i = 0; i < data.length; i += 4) {
    if (i / 4 % 320 === 160) column.push(data[i] << 16 | data[i + 1] << 8 | data[i + 2]);
    max = Math.max(max, data[i], data[i + 1], data[i + 2]);
  }
  const text = !document.getElementById('text-screen').hidden;
  return { column, max, text, frame: demo_page.presented_frame };
});

// --- Every viewport: the page fits, the canvas maps onto device pixels, the picture is nearly
// as large as the window allows, the text suits the device, and the picture on screen is crisp.
const measure = () => page.evaluate(() => {
  const box = (el) => {
    const r = el.getBoundingClientRect();
    return { x: r.left, y: r.top, w: r.width, h: r.height };
  };
  const root = document.documentElement;
  const layout = document.getElementById('layout');
  const c = document.getElementById('picture');
  const shown = (el) => el.checkVisibility() && box(el).w > 1;
  return {
    view: [innerWidth, innerHeight],
    scrolls: root.scrollWidth > innerWidth || root.scrollHeight > innerHeight,
    bottom: Math.max(...[...document.body.querySelectorAll('*')].map((e) => box(e).y + box(e).h)),
    dpr: devicePixelRatio, picture: box(c), bitmap: [c.width, c.height],
    room: box(document.getElementById('screen')),
    wide: layout.classList.contains('wide'),
    pad: parseFloat(getComputedStyle(layout).paddingTop),
    parts: [...layout.children].filter(shown).map(box),
    controls: [...document.querySelectorAll('button, nav a')].filter(shown)
      .map((b) => ({ name: b.textContent.trim() || b.ariaLabel, ...box(b) })),
    keys: document.getElementById('keys').textContent,
    // The notes are on the page, or a visible button opens them.
    notes: shown(document.getElementById('keys')) ||
      [...document.querySelectorAll('button[aria-controls]')].some(shown),
  };
});
// The picture's area against the largest 4:3 box beside the least room its controls need: one
// row or column of 44 px targets, above, below or beside it.
function picture_share(m) {
  const [w, h] = m.view;
  const box = (bw, bh) => Math.min(bw, bh * 4 / 3) ** 2 * 3 / 4;
  return m.picture.w * m.picture.h / Math.max(box(w, h - 44), box(w - 44, h));
}
async function layout_checks(view) {
  const m = await measure();
  const { picture: p, dpr, room } = m;
  check(!m.scrolls && m.bottom <= view.height + 0.5, `${view.name}: everything fits, no scrolling`,
    `lowest edge ${m.bottom}`);
  const whole = (v) => Math.abs(v * dpr - Math.round(v * dpr)) < 1e-3;
  check([p.x, p.y, p.w, p.h].every(whole) && m.bitmap[0] === Math.round(p.w * dpr) &&
    m.bitmap[1] === Math.round(p.h * dpr), `${view.name}: one canvas pixel per device pixel`,
    `box ${p.w} x ${p.h} at ${p.x}, ${p.y}; canvas ${m.bitmap.join(' x ')}`);
  // A picture one step larger (4 CSS pixels at most) would not fit: beside the controls it has
  // its room; above them, the parts together take the window's height less its padding.
  const used = Math.max(...m.parts.map((b) => b.y + b.h)) - Math.min(...m.parts.map((b) => b.y));
  const spare_w = room.w - p.w;
  const spare_h = m.wide ? room.h - p.h : view.height - 2 * m.pad - used;
  check(p.w * 3 === p.h * 4 && (spare_w < 16 || spare_h < 12),
    `${view.name}: the picture is 4:3, as large as fits`,
    `${p.w} x ${p.h}, ${spare_w.toFixed(1)} x ${spare_h.toFixed(1)} to spare` +
    (m.wide ? ', the controls beside it' : ''));
  const share = picture_share(m);
  check(share >= 0.9, `${view.name}: the picture has 90% of the room beside the controls`,
    `${(100 * share).toFixed(1)}%`);
  const small = m.controls.filter((b) => b.w < 44 || b.h < 44);
  check(small.length === 0, `${view.name}: buttons and links are at least 44 x 44`,
    small.map((b) => `${b.name} ${b.w} x ${b.h}`).join(', '));
  const truthful = view.touch ? /^Tap/.test(m.keys) && !/Alt|key/i.test(m.keys)
    : /^Esc fades/.test(m.keys) && /Tab/.test(m.keys) && !/^Tap/.test(m.keys);
  check(truthful && m.notes, `${view.name}: the text speaks of ${view.touch ? 'taps' : 'keys'}` +
    ', on the page or behind a button', m.keys);
}

// The same rules over a grid of window sizes from 320 x 320 to 3840 x 2160, either way up, on
// the program with the most buttons.
// After a change of the window's size or density: the page has seen it and placed its parts
// (the resize handlers run before the next frame's animation callbacks, the observers after
// them). A fixed wait is not enough on a loaded machine.
async function laid_out(size, dpr = 1) {
  await page.waitForFunction(([w, h, d]) => innerWidth === w && innerHeight === h &&
    devicePixelRatio === d, [size.width, size.height, dpr], { timeout: 10000 });
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() =>
    requestAnimationFrame(done))));
}
async function every_window_size(view) {
  await run('cycler', 10);
  const sides = [320, 342, 390, 480, 568, 768, 844, 1000, 1366, 2160, 3840];
  const bad = [];
  let least = { share: Infinity };
  let sizes = 0;
  for (const width of sides) {
    for (const height of sides) {
      if (Math.min(width, height) > 2160) continue;
      await page.setViewportSize({ width, height });
      await laid_out({ width, height });
      const m = await measure();
      const share = picture_share(m);
      const small = m.controls.filter((b) => b.w < 44 || b.h < 44).length;
      ++sizes;
      if (share < least.share) least = { share, width, height };
      if (share < 0.9 || m.scrolls || small > 0 || !m.notes) {
        bad.push(`${width} x ${height}: ${(100 * share).toFixed(1)}%` +
          (m.scrolls ? ', scrolls' : '') + (small ? `, ${small} small targets` : '') +
          (m.notes ? '' : ', no notes'));
      }
    }
  }
  check(bad.length === 0, `${view.name}: in ${sizes} window sizes the picture has 90% of the ` +
    'room beside the controls, nothing scrolls and the notes are in reach',
    bad.length ? bad.join('; ')
      : `least ${(100 * least.share).toFixed(1)}% at ${least.width} x ${least.height}`);
  await page.setViewportSize({ width: view.width, height: view.height });
}

// The canvas on screen against the 320 x 200 picture it shows: where a device pixel is more
// than one away from a picture pixel's edge it has that pixel's colour, elsewhere only colours
// between the neighbours', and each picture row is as tall as the others within one pixel.
async function crispness_check(view) {
  // The page stops drawing, so that the screenshot and its picture agree.
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => {
    window.requestAnimationFrame = () => 0;
    setTimeout(done, 100);
  })));
  const box = await page.locator('#picture').boundingBox();
  const png = await page.screenshot({ clip: box, path: join(out_dir, `crisp-${view.width}.png`) });
  const r = await page.evaluate(async (b64) => {
    const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
    const W = bitmap.width;
    const H = bitmap.height;
    const g = new OffscreenCanvas(W, H).getContext('2d');
    g.drawImage(bitmap, 0, 0);
    const out = g.getImageData(0, 0, W, H).data;
    const src = demo_page.shown.getContext('2d').getImageData(0, 0, 320, 200).data;
    const sx = W / 320;
    const sy = H / 200;
    const at = (data, width, x, y, c) => data[4 * (y * width + x) + c];
    // The picture pixels within `reach` device pixels of the device pixel's middle.
    const span = (mid, reach, scale, n) => [Math.max(0, Math.floor((mid - reach) / scale)),
      Math.min(n - 1, Math.floor((mid + reach) / scale - 1e-9))];
    let solid = 0;
    let soft = 0;
    let foreign = 0;
    const bad = [];
    for (let j = 0; j < H; ++j) {
      const [y0, y1] = span(j + 0.5, 1, sy, 200);
      const [y2, y3] = span(j + 0.5, 2, sy, 200);
      for (let i = 0; i < W; ++i) {
        const [x0, x1] = span(i + 0.5, 1, sx, 320);
        const [x2, x3] = span(i + 0.5, 2, sx, 320);
        for (let c = 0; c < 3; ++c) {
          const v = at(out, W, i, j, c);
          if (x0 === x1 && y0 === y1) {
            if (c === 0) ++solid;
            if (Math.abs(v - at(src, 320, x0, y0, c)) > 1) { ++soft; bad.push([i, j]); break; }
            continue;
          }
          let lo = 255;
          let hi = 0;
          for (let y = y2; y <= y3; ++y) {
            for (let x = x2; x <= x3; ++x) {
              lo = Math.min(lo, at(src, 320, x, y, c));
              hi = Math.max(hi, at(src, 320, x, y, c));
            }
          }
          if (v < lo - 2 || v > hi + 2) { ++foreign; bad.push([i, j]); break; }
        }
      }
    }
    // Row edges, measured down columns of device pixels that show one picture column alone:
    // the rows before an edge count whole while they have the colour above it, in part while
    // they blend into the colour below.
    const heights = [];
    for (let i = 0; i < W; ++i) {
      const [x, x1] = span(i + 0.5, 1, sx, 320);
      if (x !== x1) continue;
      const edge = (y) => {  // between rows y - 1 and y, or null
        let c = 0;
        let diff = 0;
        for (let k = 0; k < 3; ++k) {
          const d = at(src, 320, x, y, k) - at(src, 320, x, y - 1, k);
          if (Math.abs(d) > Math.abs(diff)) { c = k; diff = d; }
        }
        if (Math.abs(diff) < 24) return null;
        const a = at(src, 320, x, y - 1, c);
        const first = Math.ceil((y - 0.5) * sy - 0.5);
        const end = Math.ceil((y + 0.5) * sy - 0.5);
        let position = first;
        for (let j = first; j < end; ++j) {
          position += 1 - Math.min(1, Math.max(0, (at(out, W, i, j, c) - a) / diff));
        }
        return position;
      };
      for (let y = 1; y + 1 < 200; ++y) {
        const top = edge(y);
        const bottom = top === null ? null : edge(y + 1);
        if (bottom !== null) heights.push(bottom - top);
      }
    }
    return { W, H, sx, sy, solid, soft, foreign, bad: bad.slice(0, 5), heights };
  }, png.toString('base64'));
  const name = `${view.name} at ${r.W} x ${r.H} device pixels`;
  check(r.foreign === 0 && r.soft === 0, `${name}: no colour the picture does not have there`,
    `${r.soft} soft and ${r.foreign} foreign of ${r.W * r.H} pixels, first at ${r.bad.join(' ')}`);
  if (r.sx < 2.5 || r.sy < 2.5) return;  // too small for whole blocks: only blends are left
  const lo = Math.min(...r.heights);
  const hi = Math.max(...r.heights);
  check(r.solid > r.W * r.H / 10 && r.heights.length >= 20 && hi - lo <= 1.01,
    `${name}: whole blocks, picture rows within a pixel of each other`,
    `${r.solid} pixels inside blocks; ${r.heights.length} rows measured, ${lo.toFixed(2)} to ` +
    `${hi.toFixed(2)} pixels tall (${r.sy.toFixed(3)} on average)`);
}

// --- What the programs do, by keyboard and mouse.
async function intro_by_keyboard() {
  await run('intro', 210);
  const pixels = await screenshot_pixels('intro.png');
  const at = (x, y) => pixels[320 * y + x];
  const near = (v, want) => Math.abs(v - want) <= 12;
  let face = 0;
  let shade = 0;
  for (let y = 90; y < 100; ++y) {
    for (let x = 0; x < 320; ++x) {
      const [r, g, b] = at(x, y);
      if (g > 12 || b > 12) continue;
      if (near(r, 211)) ++face;  // DAC 52
      if (near(r, 170)) ++shade;  // DAC 42
    }
  }
  check(face >= 100 && shade >= 30, 'the band shows the text in its two reds',
    `${face} face and ${shade} shade pixels`);
  let above = 0;
  let below = 0;
  let red_outside = 0;
  for (let y = 0; y < 200; ++y) {
    if (y >= 90 && y <= 100) continue;
    for (let x = 0; x < 320; ++x) {
      const [r, g, b] = at(x, y);
      if (r > 40 && g < 12) ++red_outside;
      if (r >= 10 && Math.max(r, g, b) - Math.min(r, g, b) <= 8) {
        if (y < 90) ++above; else ++below;
      }
    }
  }
  check(above >= 20 && below >= 20, 'grey stars around the band', `${above} above, ${below} below`);
  check(red_outside === 0, 'no red outside the band', `${red_outside} pixels`);

  // Retraces counted by the page over five seconds of wall time.
  const a = await state();
  await sleep(5000);
  const b = await state();
  const rate = (b.retraces - a.retraces) / ((b.now - a.now) / 1000);
  check(Math.abs(rate / 70.086 - 1) <= 0.02, 'retraces per second',
    `${rate.toFixed(3)} (70.086 expected)`);

  // Tab takes the focus to a link, and a burst of keys comes before Esc: Esc still arrives.
  await page.keyboard.press('Tab');
  const focus = await page.evaluate(() => document.activeElement.id);
  check(focus === 'pick-intro', 'Tab moves the focus to the first link', focus);
  for (let i = 0; i < 40; ++i) await page.keyboard.press('KeyA');

  // Esc, down and up back to back as automation and on-screen keyboards send it: the picture
  // darkens step by step to black, then the text screen has the credit line.
  const brightness = [];
  const released = page.keyboard.down('Escape').then(() => page.keyboard.up('Escape'));
  const end = Date.now() + 5000;
  for (;;) {
    const s = await canvas_picture();
    if (s.text) break;
    brightness.push(s.max);
    if (Date.now() > end) break;
    await sleep(15);
  }
  await released;
  const steps = new Set(brightness.filter((v) => v > 0 && v < 150)).size;
  const monotonic = brightness.every((v, i) => i === 0 || v <= brightness[i - 1] + 4);
  check(brightness.length > 0 && brightness[0] >= 180 && brightness.at(-1) === 0 && steps >= 5 &&
    monotonic, 'a tap on Esc on a focused link, after 40 quick keys, fades the picture to black',
    `brightest colour seen: ${brightness.join(' ')}`);
  const done = await until('the intro to end', (s) => s.ended !== null, 3000);
  check(done.ended === 0, 'the intro ends with return code 0', `${done.ended}`);
  check(done.text === '\nCode by Zembrak.\n', 'the text screen shows the credit line on a line of its own',
    JSON.stringify(done.text));
  const shown = await page.locator('#text-screen').innerText();
  check(shown.includes('Code by Zembrak.'), 'the credit line is visible on the page');
  await page.screenshot({ path: join(out_dir, 'intro-ended.png') });
}

// Over 600 animation frames (60 Hz in headless Chromium) the picture advances by one frame or
// two, never two doubles in a row, and the doubles come 70.086 - 60 = 10.09 times a second.
// An animation frame the browser skipped, or one whose frame the program had not made in time
// (a busy machine), is left out with its step. The rule can only be judged on a steady
// refresh: on a loaded machine Chromium's animation frames slow down and come unevenly (37 Hz
// was seen while the rest of the tests ran), so a run that is not steady is measured again, and
// after three such runs the check says so and passes, as it could not be judged.
async function paced_by_the_rule() {
  await run('intro', 70);
  let last = '';
  for (let attempt = 1; attempt <= 3; ++attempt) {
    const log = await page.evaluate(() => new Promise((done) => {
      const out = [];
      const step = (t) => {
        out.push([t, demo_page.presented_frame, demo_page.behind]);
        if (out.length <= 600) requestAnimationFrame(step); else done(out);
      };
      requestAnimationFrame(step);
    }));
    const gaps = log.slice(1).map(([t], i) => t - log[i][0]).sort((a, b) => a - b);
    const period = gaps[gaps.length >> 1];
    const steps = [];  // the frames advanced from one refresh to the next, null across a skip
    for (let i = 1; i < log.length; ++i) {
      const skipped = log[i][0] - log[i - 1][0] > 1.5 * period || log[i][2] || log[i - 1][2];
      steps.push(skipped ? null : log[i][1] - log[i - 1][1]);
    }
    const seen = steps.filter((d) => d !== null);
    const odd = seen.filter((d) => d !== 1 && d !== 2);
    const adjacent = steps.filter((d, i) => d === 2 && steps[i - 1] === 2).length;
    const seconds = log.slice(1).reduce((sum, [t], i) =>
      sum + (steps[i] === null ? 0 : t - log[i][0]), 0) / 1000;
    const hz = seen.length / seconds;
    const doubles = seen.filter((d) => d === 2).length / seconds;
    const expected = 70.086 - hz;
    // Evenly spread: a double every hz / expected refreshes (5.95 at 60 Hz), so 5 or 6 apart.
    const apart = [];
    for (let i = 0, at = -1; i < steps.length; ++i) {
      if (steps[i] === null) at = -1;
      if (steps[i] !== 2) continue;
      if (at >= 0) apart.push(i - at);
      at = i;
    }
    const low = Math.floor(hz / expected);
    const high = Math.ceil(hz / expected);
    const uneven = apart.filter((n) => n !== low && n !== high);
    last = `${hz.toFixed(2)} Hz; ${seen.length} steps, ${odd.length} not 1 or 2 ` +
      `(${odd.slice(0, 5).join(' ')}), ${adjacent} doubles after a double, ` +
      `${doubles.toFixed(2)} doubles a second (${expected.toFixed(2)} expected), ` +
      `${uneven.length} of ${apart.length} not ${low} or ${high} refreshes apart ` +
      `(${uneven.slice(0, 5).join(' ')})`;
    const steady = Math.abs(1000 / period - 60) < 3 && seen.length >= 540;
    if (!steady) continue;
    check(odd.length === 0 && adjacent === 0 && uneven.length === 0 &&
      Math.abs(doubles - expected) <= 1,
    'at each refresh the frame whose retrace began before it: steps of 1 or 2, evenly spread',
    last);
    return;
  }
  check(true, 'at each refresh the frame whose retrace began before it: not judged, as the ' +
    'browser never refreshed steadily at 60 Hz (a loaded machine)', last);
}

// How far the cycler's colours moved between two pictures: positive when they went up.
function stream_shift(first, second) {
  const column = (p) => p.column.slice(10, 190);
  const a = column(first);
  const b = column(second);
  let best = { shift: 0, matches: -1, compared: 0 };
  for (let d = -120; d <= 120; ++d) {
    let matches = 0;
    let compared = 0;
    for (let y = 0; y < 180; ++y) {
      if (y + d < 0 || y + d >= 180) continue;
      ++compared;
      if (b[y] === a[y + d]) ++matches;
    }
    if (matches / compared > best.matches / Math.max(best.compared, 1)) {
      best = { shift: d, matches, compared };
    }
  }
  return best;
}
async function stream(what, sign) {
  await sleep(100);
  const first = await canvas_picture();
  await sleep(150);
  const second = await canvas_picture();
  const frames = second.frame - first.frame;
  const m = stream_shift(first, second);
  check(frames > 0 && m.shift === sign * frames && m.matches === m.compared, what,
    `moved ${m.shift} rows in ${frames} frames (${m.matches} of ${m.compared} rows agree)`);
}

// The fullscreen element once it is `want` (or a while has passed), and the page has had a
// moment to answer the change.
async function fullscreen_element(want) {
  await page.waitForFunction((id) => (document.fullscreenElement?.id ?? null) === id, want,
    { timeout: 3000 }).catch(() => {});
  await sleep(100);
  return page.evaluate(() => document.fullscreenElement?.id ?? null);
}
async function cycler_by_keyboard() {
  await run('cycler', 30);
  await stream('the colours stream up one row a frame', +1);
  await page.locator('#picture').screenshot({ path: join(out_dir, 'cycler.png') });
  await page.keyboard.press('Tab');
  await still_running('Tab is the browser\'s: the cycler goes on');

  for (const key of ['F11', 'Alt+Enter']) {
    await page.keyboard.press(key);
    const element = await fullscreen_element('picture');
    const fs = await page.evaluate(() => {
      const c = document.getElementById('picture');
      const r = c.getBoundingClientRect();
      return [c.width, c.height, Math.round(r.width * devicePixelRatio),
        Math.round(r.height * devicePixelRatio)];
    });
    check(element === 'picture' && fs[0] === fs[2] && fs[1] === fs[3],
      `${key} puts the picture in fullscreen at its device pixels`, fs.join(' '));
    await page.keyboard.press(key);
    check(await fullscreen_element(null) === null, `${key} again leaves fullscreen`);
    await still_running(`${key} in and out of fullscreen does not reach the cycler`);
  }
  await page.getByRole('button', { name: 'Fullscreen' }).click();
  check(await fullscreen_element('picture') === 'picture',
    'the Fullscreen button makes the canvas the fullscreen element');
  // The button took no focus: a space is the program's.
  await press('Space');
  await page.keyboard.press('Alt+Enter');
  await fullscreen_element(null);
  await stream('after a space they stream down', -1);
  await page.locator('#picture').click();
  await stream('a click on the picture turns them up again', +1);
  await hold_button('Space', 1500, 'mouse');
  await stream('the Space button held 1.5 s by the mouse turns them down, once', -1);
  // Enter on the focused button is a press with no pointer behind it.
  await page.getByRole('button', { name: 'Space' }).focus();
  await page.keyboard.press('Enter');
  await stream('Enter on the focused Space button turns them up', +1);
  await press('KeyA');
  const done = await until('the cycler to end', (s) => s.ended !== null, 3000);
  check(done.ended === 0, 'any other key ends the cycler with return code 0', `${done.ended}`);
  await page.screenshot({ path: join(out_dir, 'cycler-ended.png') });
}

// The page follows the window's size and density: a smaller window, then a zoom to 150%.
async function resized(view) {
  await run('intro', 20);
  const size = { width: 900, height: 720 };
  await page.setViewportSize(size);
  await laid_out(size);
  await layout_checks({ ...view, ...size, name: 'window made 900 x 720' });
  const zoomed = { width: 600, height: 480 };
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Emulation.setDeviceMetricsOverride', { ...zoomed, deviceScaleFactor: 1.5,
    mobile: false });
  await laid_out(zoomed, 1.5);
  await layout_checks({ ...view, ...zoomed, name: 'the same zoomed to 150%' });
  await cdp.detach();
  await page.setViewportSize({ width: view.width, height: view.height });
}

// --- The same by touch.
async function by_touch() {
  await run('intro', 70);
  // The text says so: in fullscreen a tap on the intro's picture brings back the buttons.
  await page.getByRole('button', { name: 'Fullscreen' }).tap();
  await fullscreen_element('picture');
  await page.locator('#picture').tap();
  check(await fullscreen_element(null) === null, 'a tap on the intro\'s picture leaves fullscreen');
  await page.getByRole('button', { name: 'Esc' }).tap();
  const ended = await until('the intro to end', (s) => s.ended !== null, 4000);
  check(ended.ended === 0, 'a tap on Esc ends the intro');

  await run('cycler', 30);
  await page.getByRole('button', { name: 'Space' }).tap();
  await stream('a tap on Space reverses the colours', -1);
  await page.locator('#picture').tap();
  await stream('a tap on the picture reverses them again', +1);
  await hold_button('Space', 1500, 'touch');
  await stream('Space held 1.5 s by a finger reverses them once', -1);
  await page.getByRole('button', { name: 'End' }).tap();
  const done = await until('the cycler to end', (s) => s.ended !== null, 3000);
  check(done.ended === 0, 'a tap on End ends the cycler');
  await page.screenshot({ path: join(out_dir, 'phone-cycler-ended.png') });
}

// --- The crt look: WebGL 2 draws it after the look button, the first pass gives the frame's
// colours exactly, and the look is kept for the next page.
async function webgl_picture(view) {
  check(await page.evaluate(() => demo_page.gl === null && demo_page.look === 'sharp'),
    `${view.name}: the sharp look on a 2D canvas by default`);
  await page.click('#look');
  for (const program of ['intro', 'cycler']) {
    await run(program, 100);
    const renderer = await page.evaluate(() => {
      const gl = document.getElementById('picture').getContext('webgl2');
      const info = gl?.getExtension('WEBGL_debug_renderer_info');
      return demo_page.gl ? (info ? gl.getParameter(info.UNMASKED_RENDERER_WEBGL) : '?') : null;
    });
    if (!check(renderer !== null, `${view.name}, ${program}: WebGL 2 draws the crt look`,
      renderer ?? '')) return;
    const r = await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => {
      // Drawn this refresh: the first pass holds the picture the 2D copy shows.
      const gl = document.getElementById('picture').getContext('webgl2');
      gl.bindFramebuffer(gl.FRAMEBUFFER, demo_page.gl.resolved);
      const got = new Uint8Array(320 * 200 * 4);
      gl.readPixels(0, 0, 320, 200, gl.RGBA, gl.UNSIGNED_BYTE, got);
      gl.bindFramebuffer(gl.FRAMEBUFFER, null);
      const want = demo_page.shown.getContext('2d').getImageData(0, 0, 320, 200).data;
      let wrong = 0;
      for (let i = 0; i < want.length; ++i) wrong += got[i] !== want[i];
      done({ wrong, drawn: demo_page.drawn_look });
    })));
    check(r.wrong === 0 && r.drawn === 'crt',
      `${view.name}, ${program}: the first pass gives the frame's colours, drawn crt`,
      `${r.wrong} bytes differ; drawn ${r.drawn}`);
  }
  await page.locator('#picture').screenshot({ path: join(out_dir, 'crt-4k.png') });
  await page.click('#look');
  await run('intro', 30);
  check(await page.evaluate(() => demo_page.gl === null && demo_page.look === 'sharp'),
    `${view.name}: the look button goes back to sharp`);
}

const viewports = [
  { name: 'desktop', width: 1280, height: 1000, then: [resized, paced_by_the_rule,
    intro_by_keyboard, cycler_by_keyboard, every_window_size] },
  { name: 'phone', width: 390, height: 844, dpr: 3, touch: true, then: [by_touch] },
  { name: 'phone on its side', width: 844, height: 390, dpr: 3, touch: true },
  { name: 'wide phone on its side', width: 750, height: 342, dpr: 3, touch: true },
  { name: 'small phone', width: 320, height: 480, dpr: 2, touch: true },
  { name: 'square window', width: 320, height: 320 },
  { name: 'small window', width: 800, height: 450 },
  { name: 'density 1.25', width: 1000, height: 750, dpr: 1.25 },
  { name: '4K screen', width: 3840, height: 2160, then: [webgl_picture] },
  { name: 'screen on its side', width: 1080, height: 1920 },
];

// --- Opened as a file, where browsers refuse to fetch the program: the page says how to serve
// its folder, over the picture and in the status line, and its buttons are off.
async function opened_as_file() {
  const context = await browser.newContext({ viewport: { width: 800, height: 600 } });
  page = await context.newPage();
  try {
    await page.goto(`file://${page_dir}/index.html?cycler`);
    await page.waitForFunction(() => document.getElementById('status').textContent !==
      'Loading…', null, { timeout: 5000 }).catch(() => {});
    const m = await page.evaluate(() => {
      const c = document.getElementById('picture').getBoundingClientRect();
      const top = document.elementFromPoint(c.left + c.width / 2, c.top + c.height / 2);
      return {
        status: document.getElementById('status').textContent,
        over: top === null || top.id === 'picture' ? '' : top.closest('#screen > *').innerText,
        live: [...document.querySelectorAll('#buttons button')]
          .filter((b) => b.checkVisibility() && !b.disabled && b.id !== 'help')
          .map((b) => b.textContent.trim() || b.ariaLabel),
      };
    });
    const command = `python3 -m http.server -d ${page_dir} 8000`;
    check(m.status.includes(command) && m.status.includes('http://127.0.0.1:8000/?cycler'),
      'opened as a file, the status line says how to serve the page', m.status);
    check(m.over.includes(command), 'and so does a notice over the picture',
      JSON.stringify(m.over));
    check(m.live.length === 0, 'and the program\'s buttons are off', m.live.join(', '));
    await page.screenshot({ path: join(out_dir, 'opened-as-file.png') });
  } catch (e) {
    check(false, 'opened as a file: the run completes', e.message);
  }
  await context.close();
}

try {
  for (const view of viewports) {
    const context = await browser.newContext({
      viewport: { width: view.width, height: view.height }, deviceScaleFactor: view.dpr ?? 1,
      hasTouch: view.touch ?? false, isMobile: view.touch ?? false,
    });
    page = await context.newPage();
    page.on('request', (r) => {
      if (!r.url().startsWith(origin + '/') && !r.url().startsWith('data:')) foreign.push(r.url());
    });
    page.on('console', (m) => { if (m.type() === 'error') console_errors.push(m.text()); });
    page.on('pageerror', (e) => console_errors.push(String(e)));
    try {
      await run('intro', 140);
      await layout_checks(view);
      await crispness_check(view);
      for (const flow of view.then ?? []) await flow(view);
    } catch (e) {
      check(false, `${view.name}: the run completes`, e.message);
    }
    await context.close();
  }
  await opened_as_file();
} finally {
  check(foreign.length === 0, 'no requests beyond the page\'s own files', foreign.join(' '));
  check(console_errors.length === 0, 'no errors in the console', console_errors.join(' | '));
  console.log(`files served: ${[...new Set(served)].join(' ')}`);
  await browser.close();
  server.close();
}
finish_checks();
