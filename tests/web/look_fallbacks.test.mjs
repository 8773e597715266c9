// The crt look where it cannot be drawn: without WebGL 2, with shaders that do not build, and
// with a context lost while it draws, the page says so in its status line, draws sharp on the
// 2D canvas, the program runs on, and the look's button still works. (Where crt is too slow to
// keep up: pacing.test.mjs, on a clock of its own.)
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { run_to, stepped } from './served_page.mjs';
import { page_hygiene, page_suite } from './page_test.mjs';

const site = page_suite();

// The canvas brought back to 320 x 200 at each picture pixel's middle, against the frame.
const drawn_right = (page) => page.evaluate(() => {
  const { indices, palette } = window.demos_step.frame();
  const c = document.getElementById('picture');
  const g = new OffscreenCanvas(320, 200).getContext('2d', { willReadFrequently: true });
  g.imageSmoothingEnabled = false;
  g.drawImage(c, 0, 0, 320, 200);
  const d = g.getImageData(0, 0, 320, 200).data;
  const to8 = (v) => (v << 2) | (v >> 4);
  let wrong = 0;
  for (let i = 0; i < 64000; ++i) {
    for (let k = 0; k < 3; ++k) wrong += d[4 * i + k] !== to8(palette[3 * indices[i] + k]);
  }
  return wrong;
});
const state = (page) => page.evaluate(() => ({ look: window.demo_page.look,
  gl: window.demo_page.gl !== null, status: document.getElementById('status').textContent,
  button: document.getElementById('look').hidden ? null
    : document.getElementById('look').textContent }));
const click_look = (page) => page.evaluate(() => document.getElementById('look').click());

const breakages = [
  { name: 'no WebGL 2', why: /no WebGL 2/, button: null, init: () => {
    delete window.WebGL2RenderingContext;
    const get = HTMLCanvasElement.prototype.getContext;
    HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
      return kind === 'webgl2' ? null : get.call(this, kind, ...rest);
    };
  } },
  { name: 'shaders that do not link', why: /shaders/, button: 'CRT', init: () => {
    const get = WebGL2RenderingContext.prototype.getProgramParameter;
    WebGL2RenderingContext.prototype.getProgramParameter = function (p, what) {
      return what === this.LINK_STATUS ? false : get.call(this, p, what);
    };
  } },
];
for (const b of breakages) {
  test(`crt kept, ${b.name}: sharp on the 2D canvas, said in the status line`, async () => {
    const page = await site.new_raw_page({ deviceScaleFactor: 2 });
    await page.addInitScript(() => localStorage.setItem('demos-look', 'crt'));
    await page.addInitScript(b.init);
    await stepped(page, site.origin, 'intro');
    await run_to(page, 20);
    await page.waitForFunction(() => window.demo_page.look === 'sharp' &&
      /crt look/.test(document.getElementById('status').textContent));
    const s = await state(page);
    assert.equal(s.gl, false);
    assert.match(s.status, /^Running the intro\. The crt look cannot be drawn here/);
    assert.match(s.status, b.why);
    assert.equal(s.button, b.button);
    assert.equal((await run_to(page, 30)).retrace, 30, 'the intro runs on');
    assert.equal(await drawn_right(page), 0, 'the canvas shows the frame');
    if (b.button) {
      // The button tries again, and ends where it started, the page still working.
      await click_look(page);
      await page.waitForFunction(() => document.getElementById('status').textContent
        .includes('crt look'));
      assert.equal((await run_to(page, 40)).retrace, 40);
      assert.equal(await drawn_right(page), 0);
    }
    await page.context().close();
  });
}

test('a context lost while crt draws: sharp, said, and the button brings crt back', async () => {
  const page = await site.new_raw_page({ deviceScaleFactor: 2 });
  await page.addInitScript(() => localStorage.setItem('demos-look', 'crt'));
  await stepped(page, site.origin, 'cycler');
  await run_to(page, 10);
  await page.waitForFunction(() => window.demo_page.look === 'crt');
  await page.evaluate(() => document.getElementById('picture').getContext('webgl2')
    .getExtension('WEBGL_lose_context').loseContext());
  await page.waitForFunction(() => window.demo_page.look === 'sharp');
  const s = await state(page);
  assert.match(s.status, /context was lost/);
  assert.equal(s.button, 'CRT');
  assert.equal((await run_to(page, 20)).retrace, 20, 'the cycler runs on');
  assert.equal(await drawn_right(page), 0, 'the canvas shows the frame');
  await click_look(page);
  await page.waitForFunction(() => window.demo_page.look === 'crt');
  assert.equal((await run_to(page, 30)).retrace, 30, 'and still runs, in crt');
  const after_ = await state(page);
  assert.equal(after_.button, 'Sharp');
  assert.doesNotMatch(after_.status, /crt look/, 'the note is gone');
  await page.context().close();
});

test('switched live, the program keeps its frames: sharp, crt, sharp', async () => {
  const page = await site.new_raw_page({ deviceScaleFactor: 2 });
  await stepped(page, site.origin, 'cycler');
  let n = 10;
  for (const look of ['crt', 'sharp', 'crt', 'sharp']) {
    await run_to(page, n);
    await click_look(page);
    await page.waitForFunction((l) => window.demo_page.look === l, look);
    n += 5;
    assert.equal((await run_to(page, n)).retrace, n);
    if (look === 'sharp') assert.equal(await drawn_right(page), 0);
  }
  await page.context().close();
});

page_hygiene(site);
