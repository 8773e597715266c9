// The built page served from 127.0.0.1 by a server of our own (the page's folder comes from
// DEMOS_PAGE_DIR), and the stepped page's calls for tests that drive a Playwright page alone.
import { readFileSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, resolve } from 'node:path';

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

// Opens the page stepped at `query` (e.g. 'cycler') and waits for the machine at retrace 0.
export async function stepped(page, origin, query = '') {
  await page.goto(`${origin}/?${query ? query + '&' : ''}step`);
  await page.evaluate(() => window.demos_step.ready);
}
export const run_to = (page, n) => page.evaluate((m) => window.demos_step.run_to(m), n);
export const key = (page, code, down = true) => page.evaluate(([c, d]) =>
  (d ? window.demos_step.key_down(c) : window.demos_step.key_up(c)), [code, down]);
