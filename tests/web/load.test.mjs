// The page as a visitor gets it: its size, downloaded, within the budget; loaded from a server,
// it runs on the wall clock and asks for nothing but its own files.
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { page_dir, page_hygiene, page_suite } from './page_test.mjs';

const suite = page_suite();

// 25 kB held until the page gained the window's shaders and its frame pacing; 28 kB leaves
// them room, and a page that grows past it should be looked at.
it('the page is under 28 kB gzipped', (t) => {
  const files = readdirSync(page_dir).filter((f) => statSync(join(page_dir, f)).isFile());
  let total = 0;
  let gzipped = 0;
  const parts = files.map((f) => {
    const bytes = readFileSync(join(page_dir, f));
    total += bytes.length;
    gzipped += gzipSync(bytes, { level: 9 }).length;
    return `${f} ${bytes.length}`;
  });
  const sizes = `${total} bytes (${parts.join(', ')}); ${gzipped} bytes gzipped`;
  t.diagnostic(sizes);
  assert.ok(gzipped < 28 * 1024, sizes);
});

describe('loaded from a server', () => {
  let demo;
  before(async () => {
    demo = await suite.new_page();
    await demo.page.goto(`${suite.origin}/?intro`);
  });
  after(() => demo?.close());
  it('the intro runs on the wall clock, and the status line says so', async () => {
    await demo.page.waitForFunction(() => demo_page.retraces >= 10, null,
      { polling: 'raf', timeout: 0 });
    assert.equal(await demo.page.locator('#status').textContent(), 'Running the intro.');
  });
  it('only the page\'s own files were asked for', (t) => {
    const asked = [...new Set(suite.served)];
    t.diagnostic(`files served: ${asked.join(' ')}`);
    const own = (p) => p === '/' ||
      statSync(join(page_dir, p), { throwIfNoEntry: false })?.isFile() === true;
    assert.deepEqual(asked.filter((p) => !own(p)), []);
  });
});

page_hygiene(suite);
