// What a page is expected to have: a description, the program's icon in the tab, a name for
// the picture, a word for a browser without JavaScript, and no motion until asked where the
// system asks for less.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { read_png_size } from './headless_frames.mjs';
import { page_dir, run_to } from './served_page.mjs';
import { page_hygiene, page_suite } from './page_test.mjs';

const site = page_suite();

for (const program of ['intro', 'cycler']) {
  test(`${program}: a description, its own icon, a named picture`, async () => {
    const page = await site.new_raw_page();
    await page.goto(`${site.origin}/?${program}&step`);
    await page.evaluate(() => window.demos_step.ready);
    const description = await page.evaluate(() =>
      document.querySelector('meta[name="description"]')?.content);
    assert.ok(description && description.length > 40, `description: ${description}`);
    const icon = await page.evaluate(() => document.querySelector('link[rel~="icon"]')?.href);
    assert.match(icon, new RegExp(`/${program}\\.png$`));
    const response = await page.request.get(icon);
    assert.equal(response.status(), 200, `${icon} is served`);
    const png = await response.body();
    // A piece of a frame of the program: a PNG of a few colours at least.
    const size = read_png_size(png);
    assert.ok(size.width >= 16 && size.width === size.height, `${size.width} x ${size.height}`);
    const colours = await page.evaluate(async (b64) => {
      const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
      const g = new OffscreenCanvas(bitmap.width, bitmap.height).getContext('2d');
      g.drawImage(bitmap, 0, 0);
      const d = g.getImageData(0, 0, bitmap.width, bitmap.height).data;
      const seen = new Set();
      for (let i = 0; i < d.length; i += 4) seen.add(d[i] << 16 | d[i + 1] << 8 | d[i + 2]);
      return seen.size;
    }, png.toString('base64'));
    assert.ok(colours >= 4, `the icon has ${colours} colours`);
    const picture = page.getByRole('img', { name: new RegExp(program) });
    assert.equal(await picture.count(), 1, 'the picture is an image named after the program');
    assert.equal(await picture.evaluate((el) => el.id), 'picture');
    await page.context().close();
  });
}

test('without JavaScript the page says it needs it', async () => {
  const page = await site.new_raw_page({ javaScriptEnabled: false });
  await page.goto(`${site.origin}/?intro`);
  const said = await page.evaluate(() => document.querySelector('noscript')?.textContent ?? '');
  assert.match(said, /JavaScript/);
  assert.ok(await page.getByText(/JavaScript/).first().isVisible(), 'and it is on screen');
  await page.context().close();
});

test('with reduced motion the page starts paused, says why, and starts when asked', async () => {
  const page = await site.new_raw_page({ reducedMotion: 'reduce' });
  const asked = [];
  page.on('request', (r) => asked.push(new URL(r.url()).pathname));
  await page.goto(`${site.origin}/?cycler&step`);
  await page.waitForLoadState('load');
  const start = page.getByRole('button', { name: 'Start' });
  assert.ok(await start.isVisible(), 'a Start button over the picture');
  assert.match(await page.locator('#status').textContent(), /motion/);
  assert.ok(!asked.includes('/demos.js'), `the program is not loaded: ${asked.join(' ')}`);
  assert.ok(asked.includes('/demos.wasm'), 'though it is fetched, ready for the button');
  await start.click();
  await page.evaluate(() => window.demos_step.ready);
  assert.deepEqual(await run_to(page, 5), { retrace: 5, ended: false, status: null });
  assert.ok(!(await start.isVisible()), 'the button is gone');
  assert.match(await page.locator('#status').textContent(), /Running/);
  await page.context().close();
});

test('opened as a file with reduced motion, the page says at once how to serve it', async () => {
  // Not watched: the browser's refusal to fetch from a file is an error of its own.
  const context = await site.browser.newContext({ reducedMotion: 'reduce' });
  const page = await context.newPage();
  await page.goto(`file://${page_dir}/index.html?cycler`);
  await page.waitForFunction(() => /http\.server/.test(document.getElementById('status')
    .textContent));
  assert.match(await page.locator('#notice').textContent(), /python3 -m http\.server/);
  await context.close();
});

page_hygiene(site);
