// With the browser set not to let sites keep data, localStorage throws: the page runs all the
// same, sharp, and the look can still be changed, though not remembered.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { run_to, stepped } from './served_page.mjs';
import { page_hygiene, page_suite } from './page_test.mjs';

const site = page_suite();

const blocked = () => {
  Object.defineProperty(window, 'localStorage', {
    get() { throw new DOMException('The user denied access to storage.', 'SecurityError'); },
  });
};

test('storage throws: the page runs sharp, switches look, and forgets it', async () => {
  const page = await site.new_raw_page({ viewport: { width: 3840, height: 2160 } });
  await page.addInitScript(blocked);
  await stepped(page, site.origin, 'cycler');
  const r = await run_to(page, 20);
  assert.deepEqual(r, { retrace: 20, ended: false, status: null });
  assert.match(await page.locator('#status').textContent(), /Running the cycler/);
  assert.equal(await page.evaluate(() => window.demo_page.look), 'sharp');
  const lit = await page.evaluate(() => window.demos_step.frame().indices.some((v) => v !== 0));
  assert.ok(lit, 'a picture is drawn');
  await page.click('#look');
  await page.waitForFunction(() => window.demo_page.look === 'crt');
  await page.reload();
  await page.evaluate(() => window.demos_step.ready);
  assert.equal(await page.evaluate(() => window.demo_page.look), 'sharp',
    'the next page starts sharp');
  await page.context().close();
});

page_hygiene(site);
