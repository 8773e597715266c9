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
// callbacks at that time.
function made_up_display(start_ms) {
  let now = start_ms;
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
    async refresh(n = 1) {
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

page_hygiene(suite);
