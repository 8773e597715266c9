// The page on the wall clock, where what is tested is time itself: the retrace rate, and which
// frame each display refresh shows. The page's clock and its display are made up by the test
// (performance.now and requestAnimationFrame replaced before the page loads): a refresh every
// 1/60 s of that clock, each begun once the PC has made every frame due by then, as a steady
// display on an idle machine would give. The page's own log of its animation frames (?log) is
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

// Runs in the page before its scripts. The PC sleeps (a timer of a millisecond or more) only
// once it has caught up with the clock, so a refresh waits for that sleep before its animation
// frame callbacks run.
function made_up_display(start_ms) {
  let now = start_ms;
  const callbacks = new Map();
  let next_id = 1;
  const real_timeout = window.setTimeout.bind(window);
  let caught_up = null;
  Object.defineProperty(performance, 'now', { value: () => now, configurable: true });
  window.requestAnimationFrame = (callback) => {
    callbacks.set(next_id, callback);
    return next_id++;
  };
  window.cancelAnimationFrame = (id) => { callbacks.delete(id); };
  window.setTimeout = (callback, ms, ...rest) => {
    if (ms >= 1 && caught_up !== null) {
      const done = caught_up;
      caught_up = null;
      real_timeout(done, 0);
    }
    return real_timeout(callback, ms, ...rest);
  };
  window.made_up_display = {
    now: () => now,
    // `n` refreshes, each after the PC has run up to its time.
    async refresh(n = 1) {
      for (let i = 0; i < n; ++i) {
        now += 1000 / 60;
        if (demo_page.ended === null) await new Promise((done) => { caught_up = done; });
        const due = [...callbacks.values()];
        callbacks.clear();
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
    await page.waitForFunction(() => demo_page.started !== undefined &&
      document.getElementById('status').textContent === 'Running the intro.', null,
    { polling: 10, timeout: 0 });
    // Past the first frames, then 600 refreshes logged.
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
