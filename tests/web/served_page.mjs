// The built page served from 127.0.0.1 by a server of our own, and a browser to open it in: what
// each flow's test file starts with. The page's folder comes from DEMOS_PAGE_DIR.
import { readFileSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, resolve } from 'node:path';
import { launch_chromium } from './browser_test.mjs';

const mime = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm',
  '.png': 'image/png' };

export const page_dir = resolve(process.env.DEMOS_PAGE_DIR ?? 'page');

// Serves the page's files and nothing else; `served` lists the paths asked for, in order.
export async function serve_page(dir = page_dir) {
  const served = [];
  const server = createServer((req, res) => {
    const path = new URL(req.url, 'http://127.0.0.1').pathname;
    const file = join(dir, path === '/' ? 'index.html' : path);
    served.push(path);
    if (!file.startsWith(dir) || !statSync(file, { throwIfNoEntry: false })?.isFile()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'Content-Type': mime[extname(file)] ?? 'application/octet-stream' });
    res.end(readFileSync(file));
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  return { origin: `http://127.0.0.1:${server.address().port}`, served,
    close: () => new Promise((done) => server.close(done)) };
}

// A served page and a browser for one test file; `errors` collects what the pages threw or
// logged as errors.
export async function open_browser(switches = []) {
  const site = await serve_page();
  const browser = await launch_chromium(switches);
  const errors = [];
  return {
    ...site,
    browser,
    errors,
    async new_page(options = {}) {
      const context = await browser.newContext({ viewport: { width: 800, height: 600 },
        ...options });
      context.setDefaultTimeout(90000);
      const page = await context.newPage();
      page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
      page.on('pageerror', (e) => errors.push(String(e)));
      return page;
    },
    async close() {
      await browser.close();
      await site.close();
    },
  };
}

// Opens the page stepped at `query` (e.g. 'cycler') and waits for the machine at retrace 0.
export async function stepped(page, origin, query = '') {
  await page.goto(`${origin}/?${query ? query + '&' : ''}step`);
  await page.evaluate(() => window.demos_step.ready);
}
export const run_to = (page, n) => page.evaluate((m) => window.demos_step.run_to(m), n);
export const key = (page, code, down = true) => page.evaluate(([c, d]) =>
  (d ? window.demos_step.key_down(c) : window.demos_step.key_up(c)), [code, down]);
