// What the page's tests share: the page served from 127.0.0.1 by a server of our own, one
// headless Chromium for the file's flows, and the page's step clock, by which every check looks
// at an exact retrace rather than at whatever the page reached after a wait.
//
// The page and the place for screenshots come from DEMOS_PAGE_DIR and DEMOS_OUT_DIR (set by
// ctest through run_browser_test.sh).
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { after, before, it } from 'node:test';
import assert from 'node:assert/strict';
import { launch_chromium } from './browser_test.mjs';
import { page_dir, serve_page } from './served_page.mjs';

export { page_dir };
export const out_dir = resolve(process.env.DEMOS_OUT_DIR ?? '.');
mkdirSync(out_dir, { recursive: true });

// WebGL 2 on SwiftShader, which newer Chromium gives only when told it may.
export const webgl_switches = ['--use-angle=swiftshader', '--enable-unsafe-swiftshader'];

// The server and browser of one test file, started before its first test and stopped after
// its last, with what its pages did that no page should: fetch from elsewhere, log errors.
export function page_suite() {
  const suite = { origin: null, browser: null, served: null, foreign: [], errors: [] };
  before(async () => {
    const s = await serve_page();
    suite.server = s;
    suite.origin = s.origin;
    suite.served = s.served;
    suite.browser = await launch_chromium(webgl_switches);
  });
  after(async () => {
    await suite.browser?.close();
    await suite.server?.close();
  });
  // A fresh context (cookies, storage) at `view`, its page watched; `view.context` adds
  // Playwright's options for it (reducedMotion, javaScriptEnabled, ...).
  suite.new_page = async (view = {}) => {
    const context = await suite.browser.newContext({
      viewport: { width: view.width ?? 1280, height: view.height ?? 1000 },
      deviceScaleFactor: view.dpr ?? 1, hasTouch: view.touch ?? false,
      isMobile: view.touch ?? false, ...view.context,
    });
    // Far beyond a busy machine's time for any one step: what exceeds it hangs.
    context.setDefaultTimeout(90000);
    const page = await context.newPage();
    page.on('request', (r) => {
      if (!r.url().startsWith(suite.origin + '/') && !r.url().startsWith('data:')) {
        suite.foreign.push(r.url());
      }
    });
    page.on('console', (m) => { if (m.type() === 'error') suite.errors.push(m.text()); });
    page.on('pageerror', (e) => suite.errors.push(String(e)));
    return new DemoPage(page, suite.origin);
  };
  // The Playwright page itself, for a test that gives the context's options (800 x 600 unless
  // they say) and drives the page on its own.
  suite.new_raw_page = async (options = {}) => (await suite.new_page({
    context: { viewport: { width: 800, height: 600 }, ...options } })).page;
  return suite;
}

// The last tests of every file: its pages asked for nothing beyond the page's own files, and
// logged no error.
export function page_hygiene(suite) {
  it('no requests beyond the page\'s own files', () => {
    assert.deepEqual(suite.foreign, []);
  });
  it('no errors in the console', () => {
    assert.deepEqual(suite.errors, []);
  });
}

// One browser page showing one of the programs, stepped by the test (?step): the PC stands
// still between steps, so input given between two steps reaches the program at the retrace the
// test chose, and a frame looked at is the frame of that retrace.
export class DemoPage {
  constructor(page, origin) {
    this.page = page;
    this.origin = origin;
  }

  get context() { return this.page.context(); }
  close() { return this.page.context().close(); }

  // The program loaded, stepped to retrace `retrace` (none: left where it starts).
  async open(program, retrace = 0, query = 'step') {
    await this.page.goto(`${this.origin}/?${program}&${query}`);
    await this.page.evaluate(() => demos_step.ready);
    if (retrace > 0) await this.run_to(retrace);
  }
  // {retrace, ended (true or false), status (the return code, or null)} once the PC has run to
  // retrace `n`, or ended before it; the canvas then shows that retrace's frame.
  run_to(n) { return this.page.evaluate((k) => demos_step.run_to(k), n); }
  retrace() { return this.page.evaluate(() => demos_step.retrace()); }
  // Retraces on from where the PC is.
  async run(n) { return this.run_to(await this.retrace() + n); }
  // The state the page itself reports.
  state() {
    return this.page.evaluate(() => ({
      retraces: demo_page.retraces, frame: demo_page.presented_frame, ended: demo_page.ended,
      text: demo_page.text,
    }));
  }

  // The latest frame as the PC made it: its middle column (0xRRGGBB from top to bottom), its
  // brightest channel over the pixels (0 to 255), and whether the text screen shows instead.
  frame() {
    return this.page.evaluate(() => {
      const { indices, palette } = demos_step.frame();
      // The DAC's six bits as the page's eight.
      const level = (v) => (v << 2) | (v >> 4);
      const colour = (i) => level(palette[3 * i]) << 16 | level(palette[3 * i + 1]) << 8 |
        level(palette[3 * i + 2]);
      const used = new Uint8Array(256);
      for (const i of indices) used[i] = 1;
      let max = 0;
      for (let i = 0; i < 256; ++i) {
        if (!used[i]) continue;
        max = Math.max(max, level(palette[3 * i]), level(palette[3 * i + 1]),
          level(palette[3 * i + 2]));
      }
      const column = [];
      for (let y = 0; y < 200; ++y) column.push(colour(indices[320 * y + 160]));
      return { column, max, retrace: demos_step.retrace(),
        text: !document.getElementById('text-screen').hidden };
    });
  }

  // Until the canvas shows the PC's latest frame and the page has laid itself out since.
  async shown() {
    await this.page.waitForFunction(() => demo_page.presented_frame === demos_step.retrace() ||
      demo_page.ended !== null, null, { polling: 'raf', timeout: 0 });
    await this.refreshes(2);
  }
  // Until `n` more animation frames have begun: resize handlers run before a frame's animation
  // callbacks, resize observers after them, so two have seen every change made before.
  refreshes(n) {
    return this.page.evaluate((k) => new Promise((done) => {
      const next = () => (k-- > 0 ? requestAnimationFrame(next) : done());
      next();
    }), n);
  }

  // After a change of the window's size or density: the page has seen it and placed its parts.
  async laid_out(size, dpr = 1) {
    await this.page.waitForFunction(([w, h, d]) => innerWidth === w && innerHeight === h &&
      devicePixelRatio === d, [size.width, size.height, dpr], { polling: 'raf', timeout: 0 });
    await this.refreshes(2);
  }

  // The fullscreen element's id, once it is `want`; then the page has answered the change.
  async fullscreen(want) {
    await this.page.waitForFunction((id) => (document.fullscreenElement?.id ?? null) === id,
      want, { polling: 'raf', timeout: 0 });
    // The element's box changes size with the window; the page answers that when it observes
    // the box (after the next layout), so two animation frames after the box has its size.
    if (want !== null) {
      await this.page.waitForFunction(() => {
        const r = document.fullscreenElement.getBoundingClientRect();
        return r.width === innerWidth && r.height === innerHeight;
      }, null, { polling: 'raf', timeout: 0 });
    }
    await this.refreshes(2);
    return this.page.evaluate(() => document.fullscreenElement?.id ?? null);
  }

  // A page button pressed by the mouse or a finger, held over `retraces` retraces, let go.
  async hold_button(name, retraces, by) {
    const box = await this.page.getByRole('button', { name }).boundingBox();
    const x = box.x + box.width / 2;
    const y = box.y + box.height / 2;
    if (by === 'touch') {
      const cdp = await this.context.newCDPSession(this.page);
      await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ x, y }] });
      await this.run(retraces);
      await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
      await cdp.detach();
    } else {
      await this.page.mouse.move(x, y);
      await this.page.mouse.down();
      await this.run(retraces);
      await this.page.mouse.up();
    }
  }

  // A key held by the keyboard over `retraces` retraces, as a person presses one.
  async press(key, retraces = 7) {
    await this.page.keyboard.down(key);
    await this.run(retraces);
    await this.page.keyboard.up(key);
  }
}

// How far the cycler's colours moved from one frame to another: positive when they went up.
export function stream_shift(first, second) {
  const a = first.column.slice(10, 190);
  const b = second.column.slice(10, 190);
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

// The cycler's colours stream one row a frame, up (+1) or down (-1): looked at from a few
// retraces after the input given before this call (which the program takes at its next frame)
// over the ten retraces after that.
export async function assert_stream(demo, sign) {
  await demo.run(4);
  const first = await demo.frame();
  await demo.run(10);
  const second = await demo.frame();
  const frames = second.retrace - first.retrace;
  const m = stream_shift(first, second);
  assert.ok(frames === 10 && m.shift === sign * frames && m.matches === m.compared,
    `moved ${m.shift} rows in ${frames} frames (${m.matches} of ${m.compared} rows agree), ` +
    `${sign * frames} expected`);
}

// Ten more retraces, and the program has not ended.
export async function assert_still_running(demo) {
  const s = await demo.run(10);
  assert.equal(s.ended, false, `ended with ${s.status} at retrace ${s.retrace}`);
}
