// The stepped page (?step): the emulated PC runs by the test's clock, and each retrace's frame,
// drawn on the canvas, is the frame the Linux program's headless run makes at that retrace,
// with the same keys at the same retraces, whether sent by demos_step or by key events.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { dac_to_8bit, headless_frames } from './headless_frames.mjs';
import { run_to, stepped } from './served_page.mjs';
import { page_hygiene, page_suite } from './page_test.mjs';

const site = page_suite();

// The page's frame at retrace n, and the canvas brought back to 320 x 200 at each picture
// pixel's middle, as 0xRRGGBB.
async function page_frame(page, n) {
  const result = await run_to(page, n);
  const f = await page.evaluate(() => {
    const { indices, palette } = window.demos_step.frame();
    const c = document.getElementById('picture');
    const g = new OffscreenCanvas(320, 200).getContext('2d', { willReadFrequently: true });
    g.imageSmoothingEnabled = false;
    g.drawImage(c, 0, 0, 320, 200);
    const data = g.getImageData(0, 0, 320, 200).data;
    const canvas = [];
    for (let i = 0; i < data.length; i += 4) canvas.push(data[i] << 16 | data[i + 1] << 8 | data[i + 2]);
    return { indices: [...indices], palette: [...palette], canvas, retrace: window.demos_step.retrace() };
  });
  return { result, ...f };
}

function same_frame(got, want, what) {
  assert.ok(want, `${what}: the headless run reached it`);
  let differ = 0;
  for (let i = 0; i < 64000; ++i) differ += got.indices[i] !== want.indices[i];
  assert.equal(differ, 0, `${what}: ${differ} of 64000 pixels differ from the headless frame`);
  const palette = got.palette.map(dac_to_8bit);
  assert.deepEqual(palette, [...want.palette], `${what}: the DAC is the headless frame's`);
  let off = 0;
  for (let i = 0; i < 64000; ++i) {
    const k = 3 * got.indices[i];
    off += got.canvas[i] !== (palette[k] << 16 | palette[k + 1] << 8 | palette[k + 2]);
  }
  assert.equal(off, 0, `${what}: ${off} pixels of the canvas do not show the frame`);
}

test('the machine waits at retrace 0 until the test runs it', async () => {
  const page = await site.new_raw_page();
  await stepped(page, site.origin, 'intro');
  assert.equal(await page.evaluate(() => window.demos_step.retrace()), 0);
  assert.deepEqual(await run_to(page, 3), { retrace: 3, ended: false, status: null });
  // Real time passing does not move it.
  await page.evaluate(() => new Promise((done) => setTimeout(done, 200)));
  assert.equal(await page.evaluate(() => window.demos_step.retrace()), 3);
  assert.equal(await page.evaluate(() => window.demo_page.presented_frame), 3);
  // A retrace already passed answers at once, with the current one.
  assert.deepEqual(await run_to(page, 2), { retrace: 3, ended: false, status: null });
  await page.context().close();
});

// Keys as [retrace, KeyboardEvent.code] pressed as the retrace begins and let go at the next,
// as the headless --keys list does; by demos_step or by the browser's key events.
const cases = [
  { program: 'intro', frames: [1, 35, 140, 420] },
  { program: 'cycler', frames: [1, 29, 30, 31, 32, 90], keys: [[30, 'Space', 'space']] },
  { program: 'cycler', frames: [30, 31, 32, 90], keys: [[30, 'Space', 'space']], by: 'events' },
  { program: 'intro', frames: [99, 100, 101, 130], keys: [[100, 'KeyA', 'a']], by: 'events' },
];
for (const c of cases) {
  const keys = c.keys ?? [];
  const name = `${c.program}${keys.map(([n, code]) => `, ${code} at ${n}`).join('')}` +
    `${c.by ? ' by key events' : ''}: frames ${c.frames.join(' ')} are the headless run's`;
  test(name, async () => {
    const want = headless_frames(c.program, c.frames,
      keys.map(([n, , key]) => `${n}:${key}`).join(','));
    const page = await site.new_raw_page();
    await stepped(page, site.origin, c.program);
    const events = [];
    for (const [n, code] of keys) events.push([n, code, true], [n + 1, code, false]);
    const stops = [...new Set([...c.frames, ...events.map(([n]) => n)])].sort((a, b) => a - b);
    for (const n of stops) {
      const got = await page_frame(page, n);
      assert.deepEqual(got.result, { retrace: n, ended: false, status: null });
      const i = c.frames.indexOf(n);
      if (i >= 0) same_frame(got, want.frames[i], `retrace ${n}`);
      for (const [at, code, down] of events) {
        if (at !== n) continue;
        if (c.by === 'events') {
          await (down ? page.keyboard.down(code) : page.keyboard.up(code));
        } else {
          await page.evaluate(([k, d]) => (d ? window.demos_step.key_down(k)
            : window.demos_step.key_up(k)), [code, down]);
        }
      }
    }
    await page.context().close();
  });
}

test('Esc at retrace 100 ends the intro at the retrace the headless run ends', async () => {
  const page = await site.new_raw_page();
  await stepped(page, site.origin, 'intro');
  await run_to(page, 100);
  await page.evaluate(() => window.demos_step.key_down('Escape'));
  await run_to(page, 101);
  await page.evaluate(() => window.demos_step.key_up('Escape'));
  const end = await run_to(page, 5000);
  assert.equal(end.ended, true);
  assert.equal(end.status, 0);
  const last = end.retrace;
  // The headless run reaches that retrace and not the next.
  assert.ok(headless_frames('intro', [last], '100:esc').frames[0], `retrace ${last} reached`);
  assert.equal(headless_frames('intro', [last + 1], '100:esc').frames[0], null,
    `retrace ${last + 1} never begun`);
  assert.match(await page.locator('#status').textContent(), /ended \(return code 0\)/);
  // Once ended, a run_to answers at once.
  assert.deepEqual(await run_to(page, 6000), end);
  await page.context().close();
});

page_hygiene(site);
