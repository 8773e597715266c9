// The page opened as a file, where browsers refuse to fetch the program: the page says how to
// serve its folder, over the picture and in the status line, and its buttons are off.
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { out_dir, page_dir, page_suite } from './page_test.mjs';

const suite = page_suite();

describe('opened as a file', () => {
  let page;
  let m;
  before(async () => {
    // Not watched for errors: the browser's refusal to fetch is one.
    const context = await suite.browser.newContext({ viewport: { width: 800, height: 600 } });
    context.setDefaultTimeout(90000);
    page = await context.newPage();
    await page.goto(`file://${page_dir}/index.html?cycler`);
    // The fetch is refused at once; the page says so as soon as it hears.
    await page.waitForFunction(() => document.getElementById('status').textContent !==
      'Loading…', null, { polling: 'raf', timeout: 0 });
    m = await page.evaluate(() => {
      const c = document.getElementById('picture').getBoundingClientRect();
      const top = document.elementFromPoint(c.left + c.width / 2, c.top + c.height / 2);
      return {
        status: document.getElementById('status').textContent,
        over: top === null || top.id === 'picture' ? '' : top.closest('#screen > *').innerText,
        live: [...document.querySelectorAll('#buttons button')]
          .filter((b) => b.checkVisibility() && !b.disabled && b.id !== 'help')
          .map((b) => b.textContent.trim() || b.ariaLabel),
      };
    });
    await page.screenshot({ path: join(out_dir, 'opened-as-file.png') });
  });
  after(() => page?.context().close());

  const command = `python3 -m http.server -d ${page_dir} 8000`;
  it('the status line says how to serve the page', () => {
    assert.ok(m.status.includes(command) && m.status.includes('http://127.0.0.1:8000/?cycler'),
      m.status);
  });
  it('and so does a notice over the picture', () => {
    assert.ok(m.over.includes(command), JSON.stringify(m.over));
  });
  it('and the program\'s buttons are off', () => {
    assert.deepEqual(m.live, []);
  });
});
