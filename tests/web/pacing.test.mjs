// The page on its clock, where what is tested is time itself: the retrace rate, and which frame
// each display refresh shows. The page's clock, timers and display are made up by the test
// (performance.now, setTimeout and requestAnimationFrame replaced before the page loads): a
// refresh every 1/60 s of that clock, each begun once the PC has made every frame due by then,
// as a steady display on an idle machine would give. The page's own log of its animation frames (?log) is
// judged, so the rule holds or fails whatever else the machine is doing.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { page_hygiene, page_suite } from './page_test.mjs';

const suite = page_suite();
const refresh_ms = 1000 / 60;
// The made-up clock's time when the page loads, and so when the PC starts: retrace k begins k
// frame times (800 x 449 dots of 25.175 MHz) after it.
const start_ms = 1000;
const frame_ms = 800 * 449 / 25175;

// Runs in the page before its scripts: the page's clock, its timers and its display refresh are
// the test's. Timers of a millisecond or more fire when the made-up clock reaches their time;
// a refresh moves the clock on by 1/60 s, fires the timers due by then, lets the PC run until
// it waits for a later time (it sleeps on such a timer), and then runs the animation frame
// callbacks at that time. A draw of the picture by WebGL (to the canvas, not to a texture) may
// be made to take draw_ms of the clock, as where WebGL is drawn on the CPU: the refreshes that
// come before it is done get no animation frame, while the timers run on.
function made_up_display(start_ms) {
  let now = start_ms;
  let busy_until = 0;
  const gl_draw = WebGL2RenderingContext.prototype.drawArrays;
  WebGL2RenderingContext.prototype.drawArrays = function (...args) {
    if (this.getParameter(this.FRAMEBUFFER_BINDING) === null) {
      busy_until = now + window.made_up_display.draw_ms;
    }
    return gl_draw.apply(this, args);
  };
  const frames = new Map();
  let next_frame = 1;
  const timers = new Map();  // by negative id, apart from the browser's own
  let next_timer = 1;
  const real_timeout = window.setTimeout.bind(window);
  const real_clear = window.clearTimeout.bind(window);
  Object.defineProperty(performance, 'now', { value: () => now, configurable: true });
  window.requestAnimationFrame = (callback) => {
    frames.set(next_frame, callback);
    return next_frame++;
  };
  window.cancelAnimationFrame = (id) => { frames.delete(id); };
  window.setTimeout = (callback, ms = 0, ...args) => {
    if (!(ms >= 1)) return real_timeout(callback, ms, ...args);
    const id = -next_timer++;
    timers.set(id, { due: now + ms, callback, args });
    return id;
  };
  window.clearTimeout = (id) => (id < 0 ? timers.delete(id) : real_clear(id));
  // A turn of the browser's own event loop, for a timer of 0 (the PC's yield while it catches
  // up) to run.
  const turn = () => new Promise((done) => real_timeout(done, 0));
  window.made_up_display = {
    now: () => now,
    draw_ms: 0,
    // `shown`: false for a page in the background, which gets no animation frames.
    async refresh(n = 1, shown = true) {
      for (let i = 0; i < n; ++i) {
        now += 1000 / 60;
        for (;;) {
          let first = null;
          for (const [id, t] of timers) {
            if (t.due <= now && (first === null || t.due < timers.get(first).due)) first = id;
          }
          if (first !== null) {
            const t = timers.get(first);
            timers.delete(first);
            t.callback(...t.args);
          } else if (timers.size > 0 || demo_page.ended !== null) {
            break;
          } else {
            await turn();
          }
        }
        if (!shown || now < busy_until) continue;
        const due = [...frames.values()];
        frames.clear();
        for (const callback of due) callback(now);
      }
    },
  };
}

describe('on a steady 60 Hz display', () => {
  let page;
  let log;
  let rate;
  before(async () => {
    const demo = await suite.new_page();
    page = demo.page;
    await page.addInitScript(made_up_display, start_ms);
    await page.goto(`${suite.origin}/?intro&log`);
    await page.waitForFunction(() =>
      document.getElementById('status').textContent === 'Running the intro.', null,
    { polling: 10, timeout: 0 });
    // The clock stands still until the first refresh. Past the first frames, then 600
    // refreshes logged.
    const r = await page.evaluate(async () => {
      await made_up_display.refresh(70);
      const from = demos_log.length;
      const a = { retraces: demo_page.retraces, now: made_up_display.now() };
      await made_up_display.refresh(601);
      const b = { retraces: demo_page.retraces, now: made_up_display.now() };
      return { log: demos_log.slice(from).map((e) => [e.t, e.shown, e.behind]), a, b };
    });
    log = r.log;
    rate = (r.b.retraces - r.a.retraces) / ((r.b.now - r.a.now) / 1000);
  });
  after(() => page?.context().close());

  it('retraces per second', () => {
    assert.ok(Math.abs(rate / 70.086 - 1) <= 0.005, `${rate.toFixed(3)} (70.086 expected)`);
  });
  it('every refresh logged, none behind', (t) => {
    t.diagnostic(`retraces per second ${rate.toFixed(3)}; ${log.length} refreshes logged`);
    const behind = log.filter(([, , b]) => b).length;
    const gaps = log.slice(1).map(([t], i) => t - log[i][0]);
    const uneven = gaps.filter((g) => Math.abs(g - refresh_ms) > 1e-6).length;
    assert.ok(log.length === 601 && behind === 0 && uneven === 0,
      `${log.length} of 601 refreshes logged, ${behind} behind, ${uneven} gaps not 1/60 s`);
  });
  // Which frame: the latest whose retrace began before the refresh, by the pacer's margin of
  // 2 ms (a frame due just as the refresh comes would otherwise be shown late or torn).
  it('at each refresh the frame whose retrace began at least 2 ms before it', () => {
    const wrong = log.filter(([t, shown]) => shown !== Math.floor((t - start_ms - 2) / frame_ms))
      .map(([t, shown]) => `${shown} at ${(t - start_ms).toFixed(2)} ms`);
    assert.ok(wrong.length === 0, `${wrong.length} of ${log.length} refreshes showed another ` +
      `frame: ${wrong.slice(0, 5).join(', ')}`);
  });
  // The picture advances by one frame or two, never two doubles in a row, and the doubles come
  // 70.086 - 60 = 10.09 times a second, evenly: a double every 5.95 refreshes, so 5 or 6 apart.
  it('from refresh to refresh, steps of 1 or 2, evenly spread',
    (t) => {
      const steps = log.slice(1).map(([, shown], i) => shown - log[i][1]);
      const seconds = (log.at(-1)[0] - log[0][0]) / 1000;
      const hz = steps.length / seconds;
      const odd = steps.filter((d) => d !== 1 && d !== 2);
      const adjacent = steps.filter((d, i) => d === 2 && steps[i - 1] === 2).length;
      const doubles = steps.filter((d) => d === 2).length / seconds;
      const expected = 70.086 - hz;
      const apart = [];
      for (let i = 0, at = -1; i < steps.length; ++i) {
        if (steps[i] !== 2) continue;
        if (at >= 0) apart.push(i - at);
        at = i;
      }
      const low = Math.floor(hz / expected);
      const high = Math.ceil(hz / expected);
      const uneven = apart.filter((n) => n !== low && n !== high);
      t.diagnostic(`${hz.toFixed(2)} Hz, ${doubles.toFixed(2)} doubles a second, ` +
        `${apart.length + 1} doubles ${[...new Set(apart)].sort().join(' or ')} refreshes apart`);
      assert.ok(odd.length === 0 && adjacent === 0 && uneven.length === 0 &&
        Math.abs(doubles - expected) <= 1,
      `${hz.toFixed(2)} Hz; ${steps.length} steps, ${odd.length} not 1 or 2 ` +
      `(${odd.slice(0, 5).join(' ')}), ${adjacent} doubles after a double, ` +
      `${doubles.toFixed(2)} doubles a second (${expected.toFixed(2)} expected), ` +
      `${uneven.length} of ${apart.length} not ${low} or ${high} refreshes apart ` +
      `(${uneven.slice(0, 5).join(' ')})`);
    });
});

// The crt look where WebGL cannot keep up: a draw of the picture takes `draw_ms` of the clock,
// so that the display refreshes in the meantime get no animation frame. Fewer than 24 frames a
// second for three seconds, and the picture is sharp on the 2D canvas, said in the status line;
// a display that gets a frame every other refresh, a hitch, or a page in the background keeps
// crt. `phases`: {draw_ms, s} each draw costs draw_ms over s seconds of the clock; {once} one
// draw takes that long; {background} s seconds without animation frames.
const crt_runs = [
  { name: 'draws in time (60 a second)', phases: [{ draw_ms: 5, s: 10 }], kept: true },
  { name: 'a draw every other refresh (30 a second)', phases: [{ draw_ms: 30, s: 10 }],
    kept: true },
  { name: 'one draw of 2 s (a first shader use)', phases: [{ draw_ms: 5, s: 1 }, { once: 2000 },
    { draw_ms: 5, s: 8 }], kept: true },
  { name: '30 s in the background', phases: [{ draw_ms: 5, s: 1 }, { background: 30 },
    { draw_ms: 5, s: 8 }], kept: true },
  { name: 'a draw every third refresh (20 a second)', phases: [{ draw_ms: 45, s: 10 }],
    kept: false },
  { name: 'draws of 400 ms (2.4 a second)', phases: [{ draw_ms: 400, s: 10 }], kept: false },
];

// The cycler in the crt look on the made-up display, from 70 refreshes in.
async function crt_page() {
  const demo = await suite.new_page({ width: 800, height: 600, dpr: 2 });
  await demo.page.addInitScript(made_up_display, start_ms);
  await demo.page.addInitScript(() => localStorage.setItem('demos-look', 'crt'));
  await demo.page.goto(`${suite.origin}/?cycler&log`);
  await demo.page.waitForFunction(() => demo_page.look === 'crt' &&
    document.getElementById('status').textContent === 'Running the cycler.', null,
  { polling: 10, timeout: 0 });
  await demo.page.evaluate(() => made_up_display.refresh(70));
  return demo;
}
// Runs `phases`; returns the look then, and the seconds of the clock from the start until the
// page left crt (null: it did not).
const run_phases = (page, phases) => page.evaluate(async (all) => {
  const d = made_up_display;
  const from = d.now();
  let left = null;
  const refresh = async (n, shown) => {
    for (let i = 0; i < n; ++i) {
      await d.refresh(1, shown);
      if (left === null && demo_page.look !== 'crt') left = (d.now() - from) / 1000;
    }
  };
  for (const p of all) {
    if (p.once) {
      d.draw_ms = p.once;
      await refresh(1);
    } else if (p.background) {
      await refresh(p.background * 60, false);
    } else {
      d.draw_ms = p.draw_ms;
      await refresh(p.s * 60);
    }
  }
  d.draw_ms = 0;
  const c = document.getElementById('picture');
  let lit = null;
  if (demo_page.gl === null) {
    // Sharp on the 2D canvas: the cycler's bands fill the picture.
    const px = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    lit = 0;
    for (let i = 0; i < px.length; i += 4) lit += px[i] + px[i + 1] + px[i + 2] > 0;
    lit /= px.length / 4;
  }
  return { left, look: demo_page.look, drawn: demo_page.drawn_look, gl: demo_page.gl !== null,
    lit, status: document.getElementById('status').textContent,
    button: document.getElementById('look').textContent };
}, phases);

describe('the crt look on the made-up display, its draws taking time', () => {
  for (const c of crt_runs) {
    it(`${c.name}: ${c.kept ? 'crt kept' : 'sharp, said, and the button tries crt again'}`,
      async (t) => {
        const demo = await crt_page();
        const r = await run_phases(demo.page, c.phases);
        t.diagnostic(JSON.stringify(r));
        if (c.kept) {
          assert.ok(r.left === null && r.look === 'crt' && r.drawn === 'crt' && r.gl &&
            r.status === 'Running the cycler.', JSON.stringify(r));
        } else {
          // Three slow seconds, each judged at the first animation frame a second on.
          assert.ok(r.left >= 3 && r.left <= 5, `left crt after ${r.left} s`);
          assert.equal(r.look, 'sharp');
          assert.equal(r.gl, false, 'WebGL still draws');
          assert.ok(r.lit > 0.5, `${r.lit} of the 2D canvas lit`);
          assert.equal(r.status, 'Running the cycler. The crt look cannot be drawn here ' +
            '(it is too slow): the picture is sharp.');
          assert.equal(r.button, 'CRT');
          // Tried again where draws are still slow, crt goes again; in time, it stays.
          for (const [draw_ms, kept] of [[c.phases[0].draw_ms, false], [5, true]]) {
            // Not by Playwright's click, which waits for animation frames of its own.
            await demo.page.evaluate(() => document.getElementById('look').click());
            await demo.page.waitForFunction(() => demo_page.look === 'crt');
            assert.equal(await demo.page.locator('#status').textContent(),
              'Running the cycler.', 'the note is gone with crt back');
            const again = await run_phases(demo.page, [{ draw_ms, s: 8 }]);
            assert.equal(again.look, kept ? 'crt' : 'sharp', JSON.stringify(again));
            assert.equal(again.left === null, kept, JSON.stringify(again));
          }
        }
        await demo.close();
      });
  }
});

page_hygiene(suite);
