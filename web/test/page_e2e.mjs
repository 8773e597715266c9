// End-to-end test of the web page in the system's headless Chromium: the page is served from
// 127.0.0.1 by a server of our own, and every check looks at what the page shows.
//
//   node page_e2e.mjs PAGE_DIR OUT_DIR
//
// Exit status 0 when every check passes, 1 otherwise. Screenshots are left in OUT_DIR.
import { execFileSync } from 'node:child_process';
import { readFileSync, readdirSync, statSync, writeFileSync, mkdirSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, resolve } from 'node:path';
import { gzipSync } from 'node:zlib';
import { chromium } from 'playwright-core';

const [page_dir, out_dir] = process.argv.slice(2).map((p) => resolve(p));
mkdirSync(out_dir, { recursive: true });

let failures = 0;
let passes = 0;
function check(ok, what, detail = '') {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}${detail ? ': ' + detail : ''}`);
  if (ok) ++passes; else ++failures;
  return ok;
}

// --- A static server for the page's files and nothing else.
const mime = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm' };
const served = [];
const server = createServer((req, res) => {
  const path = new URL(req.url, 'http://127.0.0.1').pathname;
  const file = join(page_dir, path === '/' ? 'index.html' : path);
  served.push(path);
  if (!file.startsWith(page_dir) || !statSync(file, { throwIfNoEntry: false })?.isFile()) {
    res.writeHead(404).end();
    return;
  }
  res.writeHead(200, { 'Content-Type': mime[extname(file)] ?? 'application/octet-stream' });
  res.end(readFileSync(file));
});
await new Promise((done) => server.listen(0, '127.0.0.1', done));
const origin = `http://127.0.0.1:${server.address().port}`;

// --- The page's size, as a user downloads it.
{
  const files = readdirSync(page_dir).filter((f) => statSync(join(page_dir, f)).isFile());
  let total = 0;
  let gzipped = 0;
  const parts = files.map((f) => {
    const bytes = readFileSync(join(page_dir, f));
    total += bytes.length;
    gzipped += gzipSync(bytes, { level: 9 }).length;
    return `${f} ${bytes.length}`;
  });
  console.log(`page size: ${total} bytes (${parts.join(', ')}); ${gzipped} bytes gzipped`);
}

const executable = execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
const args = ['--disable-background-networking', '--disable-component-update', '--disable-sync',
  '--no-first-run'];
if (process.getuid?.() === 0) args.push('--no-sandbox');
const browser = await chromium.launch({ executablePath: executable, args, headless: true });
const context = await browser.newContext({ viewport: { width: 1280, height: 1000 } });
const page = await context.newPage();
const foreign = [];
const console_errors = [];
page.on('request', (r) => {
  if (!r.url().startsWith(origin + '/') && !r.url().startsWith('data:')) foreign.push(r.url());
});
page.on('console', (m) => { if (m.type() === 'error') console_errors.push(m.text()); });
page.on('pageerror', (e) => console_errors.push(String(e)));

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
const state = () => page.evaluate(() => ({
  retraces: demo_page.retraces, frame: demo_page.presented_frame, ended: demo_page.ended,
  text: demo_page.text, now: performance.now(),
}));
async function until(what, test, timeout_ms = 10000) {
  const end = Date.now() + timeout_ms;
  for (;;) {
    const s = await state();
    if (test(s)) return s;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(20);
  }
}
// A key held for a tenth of a second, as a person presses one.
async function press(key) {
  await page.keyboard.down(key);
  await sleep(100);
  await page.keyboard.up(key);
}

// The picture in a screenshot of the canvas, sampled back to 320 x 200 at each pixel's middle.
async function screenshot_pixels(file) {
  const png = await page.locator('#picture').screenshot({ path: join(out_dir, file) });
  return page.evaluate(async (b64) => {
    const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
    const c = new OffscreenCanvas(bitmap.width, bitmap.height);
    const g = c.getContext('2d');
    g.drawImage(bitmap, 0, 0);
    const data = g.getImageData(0, 0, bitmap.width, bitmap.height).data;
    const out = [];
    for (let y = 0; y < 200; ++y) {
      const py = Math.floor((y + 0.5) * bitmap.height / 200);
      for (let x = 0; x < 320; ++x) {
        const i = 4 * (py * bitmap.width + Math.floor((x + 0.5) * bitmap.width / 320));
        out.push([data[i], data[i + 1], data[i + 2]]);
      }
    }
    return out;
  }, png.toString('base64'));
}

// The canvas as drawn, brought back to 320 x 200 by taking each picture pixel's middle (the
// canvas holds whole pixels, so this is exact): its middle column, its brightest channel, and
// the retrace it shows.
const canvas_picture = () => page.evaluate(() => {
  const c = document.getElementById('picture');
  window.probe ??= new OffscreenCanvas(320, 200).getContext('2d', { willReadFrequently: true });
  probe.imageSmoothingEnabled = false;
  probe.drawImage(c, 0, 0, 320, 200);
  const data = probe.getImageData(0, 0, 320, 200).data;
  const column = [];
  let max = 0;
  for (let i = 0; i < data.length; i += 4) {
    if (i / 4 % 320 === 160) column.push(data[i] << 16 | data[i + 1] << 8 | data[i + 2]);
    max = Math.max(max, data[i], data[i + 1], data[i + 2]);
  }
  const text = !document.getElementById('text-screen').hidden;
  return { column, max, text, frame: demo_page.presented_frame };
});

async function intro() {
  await page.goto(origin + '/?intro');
  await until('the intro to run 3 seconds', (s) => s.frame >= 210);

  const pixels = await screenshot_pixels('intro.png');
  const box = await page.locator('#picture').boundingBox();
  check(Math.abs(box.width * 3 / 4 - box.height) <= 1, 'the picture is shown at 4:3',
    `${box.width} x ${box.height}`);
  const at = (x, y) => pixels[320 * y + x];
  const near = (v, want) => Math.abs(v - want) <= 12;
  let face = 0;
  let shade = 0;
  for (let y = 90; y < 100; ++y) {
    for (let x = 0; x < 320; ++x) {
      const [r, g, b] = at(x, y);
      if (g > 12 || b > 12) continue;
      if (near(r, 211)) ++face;  // DAC 52
      if (near(r, 170)) ++shade;  // DAC 42
    }
  }
  check(face >= 100 && shade >= 30, 'the band shows the text in its two reds',
    `${face} face and ${shade} shade pixels`);
  let above = 0;
  let below = 0;
  let red_outside = 0;
  for (let y = 0; y < 200; ++y) {
    if (y >= 90 && y <= 100) continue;
    for (let x = 0; x < 320; ++x) {
      const [r, g, b] = at(x, y);
      if (r > 40 && g < 12) ++red_outside;
      if (r >= 10 && Math.max(r, g, b) - Math.min(r, g, b) <= 8) {
        if (y < 90) ++above; else ++below;
      }
    }
  }
  check(above >= 20 && below >= 20, 'grey stars around the band', `${above} above, ${below} below`);
  check(red_outside === 0, 'no red outside the band', `${red_outside} pixels`);

  // Retraces counted by the page over five seconds of wall time.
  const a = await state();
  await sleep(5000);
  const b = await state();
  const rate = (b.retraces - a.retraces) / ((b.now - a.now) / 1000);
  check(Math.abs(rate / 70.086 - 1) <= 0.02, 'retraces per second',
    `${rate.toFixed(3)} (70.086 expected)`);

  // Esc: the picture darkens step by step to black, then the text screen has the credit line.
  const brightness = [];
  await page.keyboard.down('Escape');
  const released = sleep(100).then(() => page.keyboard.up('Escape'));
  const end = Date.now() + 5000;
  for (;;) {
    const s = await canvas_picture();
    if (s.text) break;
    brightness.push(s.max);
    if (Date.now() > end) break;
    await sleep(15);
  }
  await released;
  const steps = new Set(brightness.filter((v) => v > 0 && v < 150)).size;
  const monotonic = brightness.every((v, i) => i === 0 || v <= brightness[i - 1] + 4);
  check(brightness.length > 0 && brightness[0] >= 180 && brightness.at(-1) === 0 && steps >= 5 &&
    monotonic, 'Esc fades the picture to black', `brightest colour seen: ${brightness.join(' ')}`);
  const done = await until('the intro to end', (s) => s.ended !== null, 3000);
  check(done.ended === 0, 'the intro ends with return code 0', `${done.ended}`);
  check(done.text === '\nCode by Zembrak.\n', 'the text screen shows the credit line on a line of its own',
    JSON.stringify(done.text));
  const shown = await page.locator('#text-screen').innerText();
  check(shown.includes('Code by Zembrak.'), 'the credit line is visible on the page');
  await page.screenshot({ path: join(out_dir, 'intro-ended.png') });
}

// How far the cycler's colours moved between two pictures: positive when they went up.
function stream_shift(first, second) {
  const column = (p) => p.column.slice(10, 190);
  const a = column(first);
  const b = column(second);
  let best = { shift: 0, matches: -1, compared: 0 };
  for (let d = -120; d <= 120; ++d) {
    let matches = 0;
    let compared = 0;
    for (let y = 0; y < 180; ++y) {
      if (y + d < 0 || y + d >= 180) continue;
      ++compared;
      if (b[y] === a[y + d]) ++matches;
    }
    if (matches / compared > best.matches / Math.max(best.compared, 1)) {
      best = { shift: d, matches, compared };
    }
  }
  return best;
}

async function cycler() {
  await page.goto(origin + '/?cycler');
  await until('the cycler to run', (s) => s.frame >= 30);
  const measure = async (what, sign) => {
    const first = await canvas_picture();
    await sleep(150);
    const second = await canvas_picture();
    const frames = second.frame - first.frame;
    const m = stream_shift(first, second);
    check(frames > 0 && m.shift === sign * frames && m.matches === m.compared, what,
      `moved ${m.shift} rows in ${frames} frames (${m.matches} of ${m.compared} rows agree)`);
  };
  await measure('the colours stream up one row a frame', +1);
  await page.locator('#picture').screenshot({ path: join(out_dir, 'cycler.png') });
  await press('Space');
  await sleep(100);
  await measure('after a space they stream down', -1);
  await press('KeyA');
  const done = await until('the cycler to end', (s) => s.ended !== null, 3000);
  check(done.ended === 0, 'any other key ends the cycler with return code 0', `${done.ended}`);
  await page.screenshot({ path: join(out_dir, 'cycler-ended.png') });
}

try {
  await intro();
  await cycler();
} catch (e) {
  check(false, 'the run completes', e.message);
}
check(foreign.length === 0, 'no requests beyond the page\'s own files', foreign.join(' '));
check(console_errors.length === 0, 'no errors in the console', console_errors.join(' | '));
console.log(`files served: ${[...new Set(served)].join(' ')}`);
await browser.close();
server.close();
console.log(`checks: ${passes} of ${passes + failures} passed`);
process.exit(failures === 0 ? 0 : 1);
