// The page's layout over a table of viewports: the page fits, the canvas maps onto device
// pixels, the picture is nearly as large as the window allows, the text suits the device, and
// the picture on screen is crisp; the same rules over a grid of window sizes, and after the
// window changes size and density.
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { out_dir, page_hygiene, page_suite } from './page_test.mjs';

const suite = page_suite();

const viewports = [
  { name: 'desktop', width: 1280, height: 1000 },
  { name: 'phone', width: 390, height: 844, dpr: 3, touch: true },
  { name: 'phone on its side', width: 844, height: 390, dpr: 3, touch: true },
  { name: 'wide phone on its side', width: 750, height: 342, dpr: 3, touch: true },
  { name: 'small phone', width: 320, height: 480, dpr: 2, touch: true },
  { name: 'square window', width: 320, height: 320 },
  { name: 'small window', width: 800, height: 450 },
  { name: 'density 1.25', width: 1000, height: 750, dpr: 1.25 },
  { name: '4K screen', width: 3840, height: 2160 },
  { name: 'screen on its side', width: 1080, height: 1920 },
];

const measure = (page) => page.evaluate(() => {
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

// The layout rules as tests of their own, each on the page as measured when it runs.
function layout_tests(view, demo_of) {
  let m;
  before(async () => { m = await measure(demo_of().page); });
  it('everything fits, no scrolling', () => {
    assert.ok(!m.scrolls && m.bottom <= view.height + 0.5, `lowest edge ${m.bottom}`);
  });
  it('one canvas pixel per device pixel', () => {
    const { picture: p, dpr } = m;
    const whole = (v) => Math.abs(v * dpr - Math.round(v * dpr)) < 1e-3;
    assert.ok([p.x, p.y, p.w, p.h].every(whole) && m.bitmap[0] === Math.round(p.w * dpr) &&
      m.bitmap[1] === Math.round(p.h * dpr),
    `box ${p.w} x ${p.h} at ${p.x}, ${p.y}; canvas ${m.bitmap.join(' x ')}`);
  });
  // A picture one step larger (4 CSS pixels at most) would not fit: beside the controls it has
  // its room; above them, the parts together take the window's height less its padding.
  it('the picture is 4:3, as large as fits', () => {
    const { picture: p, room } = m;
    const used = Math.max(...m.parts.map((b) => b.y + b.h)) - Math.min(...m.parts.map((b) => b.y));
    const spare_w = room.w - p.w;
    const spare_h = m.wide ? room.h - p.h : view.height - 2 * m.pad - used;
    assert.ok(p.w * 3 === p.h * 4 && (spare_w < 16 || spare_h < 12),
      `${p.w} x ${p.h}, ${spare_w.toFixed(1)} x ${spare_h.toFixed(1)} to spare` +
      (m.wide ? ', the controls beside it' : ''));
  });
  it('the picture has 90% of the room beside the controls', () => {
    const share = picture_share(m);
    assert.ok(share >= 0.9, `${(100 * share).toFixed(1)}%`);
  });
  it('buttons and links are at least 44 x 44', () => {
    const small = m.controls.filter((b) => b.w < 44 || b.h < 44);
    assert.deepEqual(small.map((b) => `${b.name} ${b.w} x ${b.h}`), []);
  });
  it(`the text speaks of ${view.touch ? 'taps' : 'keys'}, on the page or behind a button`, () => {
    const truthful = view.touch ? /^Tap/.test(m.keys) && !/Alt|key/i.test(m.keys)
      : /^Esc fades/.test(m.keys) && /Tab/.test(m.keys) && !/^Tap/.test(m.keys);
    assert.ok(truthful && m.notes, `${m.keys}${m.notes ? '' : '; no notes in reach'}`);
  });
}

// The canvas on screen against the 320 x 200 picture it shows: where a device pixel is more
// than one away from a picture pixel's edge it has that pixel's colour, elsewhere only colours
// between the neighbours', and each picture row is as tall as the others within one pixel.
async function crispness(view, demo) {
  // The PC stands still between steps: the screenshot and the frame the page shows agree.
  await demo.shown();
  const { page } = demo;
  const box = await page.locator('#picture').boundingBox();
  const png = await page.screenshot({ clip: box, path: join(out_dir, `crisp-${view.width}.png`) });
  return page.evaluate(async (b64) => {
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
}

for (const view of viewports) {
  describe(view.name, () => {
    let demo;
    before(async () => {
      demo = await suite.new_page(view);
      await demo.open('intro', 140);
      await demo.shown();
    });
    after(() => demo?.close());
    layout_tests(view, () => demo);

    let r;
    it('no colour the picture does not have there', async () => {
      r = await crispness(view, demo);
      assert.ok(r.foreign === 0 && r.soft === 0,
        `at ${r.W} x ${r.H} device pixels: ${r.soft} soft and ${r.foreign} foreign of ` +
        `${r.W * r.H} pixels, first at ${r.bad.join(' ')}`);
    });
    // Too small for whole blocks, only blends are left to look at.
    const blocks = Math.min(view.width, view.height * 4 / 3) * (view.dpr ?? 1) >= 2.5 * 320;
    it('whole blocks, picture rows within a pixel of each other', { skip: !blocks }, () => {
      const lo = Math.min(...r.heights);
      const hi = Math.max(...r.heights);
      assert.ok(r.sx >= 2.5 && r.sy >= 2.5 && r.solid > r.W * r.H / 10 &&
        r.heights.length >= 20 && hi - lo <= 1.01,
      `at ${r.W} x ${r.H}: ${r.solid} pixels inside blocks; ${r.heights.length} rows measured, ` +
      `${lo.toFixed(2)} to ${hi.toFixed(2)} pixels tall (${r.sy.toFixed(3)} on average)`);
    });
  });
}

// The page follows the window's size and density: a smaller window, then a zoom to 150%.
describe('desktop window made 900 x 720', () => {
  const size = { width: 900, height: 720 };
  let demo;
  before(async () => {
    demo = await suite.new_page({ width: 1280, height: 1000 });
    await demo.open('intro', 20);
    await demo.page.setViewportSize(size);
    await demo.laid_out(size);
  });
  after(() => demo?.close());
  layout_tests({ ...size }, () => demo);
  describe('the same zoomed to 150%', () => {
    const zoomed = { width: 600, height: 480 };
    // The zoom lasts as long as the session that asked for it.
    let cdp;
    before(async () => {
      cdp = await demo.context.newCDPSession(demo.page);
      await cdp.send('Emulation.setDeviceMetricsOverride', { ...zoomed, deviceScaleFactor: 1.5,
        mobile: false });
      await demo.laid_out(zoomed, 1.5);
    });
    after(() => cdp?.detach());
    layout_tests({ ...zoomed }, () => demo);
  });
});

// The same rules over a grid of window sizes from 320 x 320 to 3840 x 2160, either way up, on
// the program with the most buttons.
describe('every window size', () => {
  it('in each the picture has 90% of the room beside the controls, nothing scrolls and the ' +
    'notes are in reach', async (t) => {
    const demo = await suite.new_page({ width: 1280, height: 1000 });
    try {
      await demo.open('cycler', 10);
      const sides = [320, 342, 390, 480, 568, 768, 844, 1000, 1366, 2160, 3840];
      const bad = [];
      let least = { share: Infinity };
      let sizes = 0;
      for (const width of sides) {
        for (const height of sides) {
          if (Math.min(width, height) > 2160) continue;
          await demo.page.setViewportSize({ width, height });
          await demo.laid_out({ width, height });
          const m = await measure(demo.page);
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
      t.diagnostic(`${sizes} sizes; least ${(100 * least.share).toFixed(1)}% at ` +
        `${least.width} x ${least.height}`);
      assert.deepEqual(bad, []);
    } finally {
      await demo.close();
    }
  });
});

page_hygiene(suite);
