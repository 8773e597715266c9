// The page while it records a clip, against the page while it does not, on the wall clock in
// headless Chromium: retraces a second, display refreshes whose frame was not made in time, and
// how long after the second press the GIF is there. Rounds alternate, recording or not; the
// figures are the median and range of the rounds. Nothing here is a test.
//   node bench/web_save_clip.mjs PAGE_DIR [ROUNDS] [SECONDS] [intro|cycler]
// (with playwright-core installed by `npm ci` in tests/web/, which this borrows)
import process from 'node:process';

process.env.DEMOS_PAGE_DIR ??= process.argv[2] ?? 'build/web/page';
const rounds = Number(process.argv[3] ?? 3);
const seconds = Number(process.argv[4] ?? 10);
const program = process.argv[5] ?? 'intro';
const { serve_page } = await import('../tests/web/served_page.mjs');
const { launch_chromium } = await import('../tests/web/browser_test.mjs');

const server = await serve_page();
const browser = await launch_chromium();
const site = {
  origin: server.origin,
  async new_page() {
    const context = await browser.newContext({ viewport: { width: 800, height: 600 } });
    return context.newPage();
  },
  async close() {
    await browser.close();
    await server.close();
  },
};
const figures = { plain: [], recording: [] };
try {
  for (let r = 0; r < rounds; ++r) {
    for (const kind of r % 2 ? ['recording', 'plain'] : ['plain', 'recording']) {
      const page = await site.new_page();
      await page.goto(`${site.origin}/?${program}&log`);
      await page.waitForFunction(() => window.demo_page.retraces >= 70, null, { polling: 'raf' });
      const recording = kind === 'recording';
      const download = recording ? page.waitForEvent('download', { timeout: 0 }) : null;
      const got = await page.evaluate(async ([record, s]) => {
        const clip = document.getElementById('save-clip');
        const log = window.demos_log;
        const from = log.length;
        const t0 = performance.now();
        const r0 = window.demo_page.retraces;
        if (record) clip.click();
        await new Promise((done) => setTimeout(done, s * 1000));
        const t1 = performance.now();
        const r1 = window.demo_page.retraces;
        const refreshes = log.slice(from);
        if (record) clip.click();
        const stopped = performance.now();
        if (record) {
          const progress = document.getElementById('save-progress');
          while (!progress.textContent.startsWith('Saved')) {
            await new Promise((done) => setTimeout(done, 5));
          }
        }
        return { rate: (r1 - r0) / ((t1 - t0) / 1000),
          late: refreshes.filter((l) => l.behind > 0).length, refreshes: refreshes.length,
          after_stop_ms: performance.now() - stopped };
      }, [recording, seconds]);
      if (download) await download;
      figures[kind].push(got);
      await page.context().close();
    }
  }
} finally {
  await site.close();
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const span = (xs, digits) => `${median(xs).toFixed(digits)} (${Math.min(...xs).toFixed(digits)}` +
  ` to ${Math.max(...xs).toFixed(digits)})`;
console.log(`the ${program} for ${seconds} s, ${rounds} rounds each, alternated; median (range)`);
for (const [kind, f] of Object.entries(figures)) {
  console.log(`${kind.padEnd(10)} retraces/s ${span(f.map((x) => x.rate), 2)}` +
    `  late refreshes ${span(f.map((x) => x.late), 0)} of ${median(f.map((x) => x.refreshes))}` +
    (kind === 'recording' ? `  GIF ready ${span(f.map((x) => x.after_stop_ms), 0)} ms after the stop`
      : ''));
}
