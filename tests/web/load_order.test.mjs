// What the page fetches, and when: the program (demos.wasm) at once, before its loader
// (demos.js) has run, and the crt look's script only when that look is chosen.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { run_to, stepped } from './served_page.mjs';
import { page_hygiene, page_suite } from './page_test.mjs';

const site = page_suite();

test('demos.wasm is asked for while demos.js is still on its way', async () => {
  const page = await site.new_raw_page();
  let wasm_asked;
  const wasm = new Promise((done) => { wasm_asked = done; });
  page.on('request', (r) => { if (r.url().endsWith('/demos.wasm')) wasm_asked(true); });
  // demos.js is held back until the wasm is asked for, or for five seconds at most.
  await page.route('**/demos.js', async (route) => {
    const held = await Promise.race([wasm,
      new Promise((done) => setTimeout(() => done(false), 5000))]);
    route.continue();
    page.held = held;
  });
  await stepped(page, site.origin, 'intro');
  assert.equal(page.held, true, 'the wasm was asked for before demos.js arrived');
  await page.context().close();
});

const looks = [
  { stored: null, fetched: false, look: 'sharp' },
  { stored: 'crt', fetched: true, look: 'crt' },
];
for (const c of looks) {
  test(`with the look ${c.stored ?? 'not'} kept, gl_picture.js is ${c.fetched ? '' : 'not '}fetched`,
    async () => {
      const page = await site.new_raw_page();
      if (c.stored) {
        await page.addInitScript((look) => localStorage.setItem('demos-look', look), c.stored);
      }
      const asked = [];
      page.on('request', (r) => asked.push(new URL(r.url()).pathname));
      await stepped(page, site.origin, 'intro');
      await run_to(page, 30);
      // The look is set up by then: the first frame was drawn in it.
      await page.waitForFunction(() => window.demo_page.look !== undefined);
      assert.equal(asked.includes('/gl_picture.js'), c.fetched, asked.join(' '));
      assert.equal(await page.evaluate(() => window.demo_page.look), c.look);
      await page.context().close();
    });
}

test('choosing crt fetches gl_picture.js then, and draws crt without a reload', async () => {
  const page = await site.new_raw_page({ viewport: { width: 3840, height: 2160 } });
  const asked = [];
  page.on('request', (r) => asked.push(new URL(r.url()).pathname));
  await stepped(page, site.origin, 'intro');
  await run_to(page, 30);
  assert.ok(!asked.includes('/gl_picture.js'));
  await page.click('#look');
  await page.waitForFunction(() => window.demo_page.look === 'crt');
  assert.ok(asked.includes('/gl_picture.js'));
  const r = await run_to(page, 40);
  assert.equal(r.retrace, 40);
  assert.equal(await page.evaluate(() => window.demo_page.drawn_look), 'crt');
  assert.equal(asked.filter((p) => p === '/').length, 1, 'the page was not loaded again');
  await page.context().close();
});

page_hygiene(site);
