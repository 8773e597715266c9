// When the program ends, the status line says so on one line on a phone, so that the picture
// above it stays where it was.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { run_to, stepped } from './served_page.mjs';
import { page_hygiene, page_suite } from './page_test.mjs';

const site = page_suite();

const boxes = (page) => page.evaluate(() => {
  const box = (id) => {
    const r = document.getElementById(id).getBoundingClientRect();
    return { x: r.x, y: r.y, w: r.width, h: r.height };
  };
  const status = document.getElementById('status');
  return { picture: box('picture'), status: box('status'),
    line: parseFloat(getComputedStyle(status).lineHeight), text: status.textContent };
});

const views = [
  { width: 390, height: 844, dpr: 3 },
  { width: 360, height: 780, dpr: 3 },
  { width: 320, height: 480, dpr: 2 },
];
for (const view of views) {
  for (const program of ['intro', 'cycler']) {
    test(`${view.width} x ${view.height}: the ${program} ends without moving the picture`, async () => {
      const page = await site.new_raw_page({ viewport: { width: view.width, height: view.height },
        deviceScaleFactor: view.dpr, hasTouch: true, isMobile: true });
      await stepped(page, site.origin, program);
      await run_to(page, 20);
      const running = await boxes(page);
      await page.evaluate(() => window.demos_step.key_down('Escape'));
      await run_to(page, 21);
      await page.evaluate(() => window.demos_step.key_up('Escape'));
      assert.equal((await run_to(page, 1000)).ended, true);
      // The page has laid itself out again after the new text.
      await page.evaluate(() => new Promise((done) => requestAnimationFrame(() =>
        requestAnimationFrame(done))));
      const ended = await boxes(page);
      assert.ok(ended.status.h < 1.5 * ended.line,
        `the status line is one line: ${ended.status.h} px for "${ended.text}"`);
      assert.deepEqual(ended.picture, running.picture, 'the picture has not moved');
      await page.context().close();
    });
  }
}

page_hygiene(site);
