// The page's speed in headless Chromium on the wall clock, WebGL 2 drawn by SwiftShader (on the
// CPU): sharp against crt at two window sizes, the intro. For each, retraces the program reached
// a second, animation frames the page was given a second, and frames it put up a second (new
// frames shown), over the seconds the look asked for was drawn; and whether the page left crt
// for sharp (too slow to keep up), after how long. Rounds alternate the looks, each round in
// turn sharp first and crt first; the figures are the median and range of the rounds. Nothing
// here is a test.
//   node bench/web_page_speed.mjs PAGE_DIR [ROUNDS] [SECONDS]
// (with playwright-core installed by `npm ci` in tests/web/, which this borrows)
import process from 'node:process';

process.env.DEMOS_PAGE_DIR ??= process.argv[2] ?? 'build/web/page';
const rounds = Number(process.argv[3] ?? 3);
const seconds = Number(process.argv[4] ?? 5);
const { serve_page } = await import('../tests/web/served_page.mjs');
const { launch_chromium } = await import('../tests/web/browser_test.mjs');
const { webgl_switches } = await import('../tests/web/page_test.mjs');

const sizes = [[1366, 768], [1632, 1224]];
const looks = ['sharp', 'crt'];

// Runs in the page before its scripts: each animation frame the page is given, with the look
// it draws in and the frame it shows once drawn.
function watch_frames() {
  const frames = [];
  window.bench_frames = frames;
  const raf = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (callback) => raf((t) => {
    callback(t);
    const p = window.demo_page;
    frames.push([t, p.look, p.presented_frame, p.retraces, p.drawn_look ?? 'sharp']);
  });
}

const server = await serve_page();
const browser = await launch_chromium(webgl_switches);
const figures = new Map();  // by "WxH look": [{ retraces, given, shown, left, drawn, canvas }]
try {
  for (let r = 0; r < rounds; ++r) {
    for (const [w, h] of sizes) {
      for (const look of r % 2 ? [...looks].reverse() : looks) {
        const context = await browser.newContext({ viewport: { width: w, height: h } });
        const page = await context.newPage();
        await page.addInitScript((l) => localStorage.setItem('demos-look', l), look);
        await page.addInitScript(watch_frames);
        await page.goto(`${server.origin}/?intro`);
        // Two seconds in, so that the crt look's script and shaders are behind it.
        await page.waitForFunction(() => window.demo_page?.retraces >= 140, null,
          { polling: 100, timeout: 0 });
        const got = await page.evaluate(async ([want, s]) => {
          const from = window.bench_frames.length;
          await new Promise((done) => setTimeout(done, s * 1000));
          const all = window.bench_frames.slice(from - 1);
          // The frames while the look asked for was drawn: the first of them is the start.
          let n = 1;
          while (n < all.length && all[n][1] === want) ++n;
          const kept = all.slice(0, n);
          const [t0, , shown0, retraces0] = kept[0];
          const [t1, , , retraces1] = kept.at(-1);
          let shown = 0;
          for (let i = 1, last = shown0; i < kept.length; ++i) {
            if (kept[i][2] !== last) ++shown, last = kept[i][2];
          }
          const span = (t1 - t0) / 1000;
          const c = document.getElementById('picture');
          return { retraces: (retraces1 - retraces0) / span, given: (kept.length - 1) / span,
            shown: shown / span, left: n < all.length ? (all[n][0] - t0) / 1000 : null,
            drawn: kept.at(-1)[4], canvas: `${c.width}x${c.height}` };
        }, [look, seconds]);
        const key = `${w}x${h} ${look}`;
        if (!figures.has(key)) figures.set(key, []);
        figures.get(key).push(got);
        await context.close();
      }
    }
  }
} finally {
  await browser.close();
  await server.close();
}

const median = (xs) => {
  const v = [...xs].sort((a, b) => a - b);
  return v.length % 2 ? v[(v.length - 1) / 2] : (v[v.length / 2 - 1] + v[v.length / 2]) / 2;
};
const span = (xs) => `${median(xs).toFixed(1)} (${Math.min(...xs).toFixed(1)}-` +
  `${Math.max(...xs).toFixed(1)})`;
const row = (a, b, c) => console.log(`${a.padEnd(44)} ${b.padStart(14)}  ${c}`);
row(`Page in headless Chromium, SwiftShader (${rounds} rounds)`, 'retraces/s',
  `median (range) over ${seconds} s; animation frames/s; frames put up/s`);
for (const [key, f] of figures) {
  const [size, look] = key.split(' ');
  const drawn = [...new Set(f.map((x) => x.drawn))].join(', ');
  const left = f.filter((x) => x.left !== null).map((x) => x.left);
  row(`  window ${size}, ${look}`, span(f.map((x) => x.retraces)),
    `${span(f.map((x) => x.given))}; ${span(f.map((x) => x.shown))}; canvas ${f[0].canvas}, ` +
    `drawn ${drawn}` + (left.length ? `; sharp again after ${span(left)} s in ` +
    `${left.length} of ${f.length} rounds` : ''));
}
