// What the programs do by keyboard and mouse on a desktop page, each step at retraces the test
// chose: the intro's picture, Tab and a burst of keys before Esc, the fade and the credit line;
// the cycler's stream, reversed by a space, a click, a held button and Enter on it, going on
// through Tab, and ended by any other key.
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { assert_still_running, assert_stream, out_dir, page_hygiene, page_suite }
  from './page_test.mjs';

const suite = page_suite();
const desktop = { width: 1280, height: 1000 };

// The picture in a screenshot of the canvas, sampled back to 320 x 200 at each pixel's middle.
async function screenshot_pixels(page, file) {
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

describe('the intro by keyboard', () => {
  let demo;
  before(async () => {
    demo = await suite.new_page(desktop);
    await demo.open('intro', 210);
    await demo.shown();
  });
  after(() => demo?.close());

  let pixels;
  const at = (x, y) => pixels[320 * y + x];
  it('the band shows the text in its two reds', async () => {
    pixels = await screenshot_pixels(demo.page, 'intro.png');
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
    assert.ok(face >= 100 && shade >= 30, `${face} face and ${shade} shade pixels`);
  });
  let above = 0;
  let below = 0;
  let red_outside = 0;
  it('grey stars around the band', () => {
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
    assert.ok(above >= 20 && below >= 20, `${above} above, ${below} below`);
  });
  it('no red outside the band', () => {
    assert.equal(red_outside, 0, `${red_outside} pixels`);
  });

  // Tab takes the focus to a link, and a burst of keys comes before Esc: Esc still arrives.
  it('Tab moves the focus to the first link', async () => {
    await demo.page.keyboard.press('Tab');
    assert.equal(await demo.page.evaluate(() => document.activeElement.id), 'pick-intro');
  });
  // Esc, down and up back to back as automation and on-screen keyboards send it, after forty
  // quick keys: the picture darkens retrace by retrace to black, then the text screen has the
  // credit line.
  it('a tap on Esc on a focused link, after 40 quick keys, fades the picture to black',
    async () => {
      for (let i = 0; i < 40; ++i) await demo.page.keyboard.press('KeyA');
      await demo.run(1);
      await demo.page.keyboard.down('Escape');
      await demo.page.keyboard.up('Escape');
      const brightness = [];
      for (let i = 0; i < 200; ++i) {
        await demo.run(1);
        const f = await demo.frame();
        if (f.text) break;
        brightness.push(f.max);
      }
      const steps = new Set(brightness.filter((v) => v > 0 && v < 150)).size;
      const monotonic = brightness.every((v, i) => i === 0 || v <= brightness[i - 1] + 4);
      assert.ok(brightness.length > 0 && brightness[0] >= 180 && brightness.at(-1) === 0 &&
        steps >= 5 && monotonic, `brightest colour at each retrace: ${brightness.join(' ')}`);
    });
  let done;
  it('the intro ends with return code 0', async () => {
    await demo.run(10);
    done = await demo.state();
    assert.equal(done.ended, 0);
  });
  it('the text screen shows the credit line on a line of its own', () => {
    assert.equal(done.text, '\nCode by Zembrak.\n');
  });
  it('the credit line is visible on the page', async () => {
    assert.ok((await demo.page.locator('#text-screen').innerText()).includes('Code by Zembrak.'));
    await demo.page.screenshot({ path: join(out_dir, 'intro-ended.png') });
  });
});

describe('the cycler by keyboard and mouse', () => {
  let demo;
  before(async () => {
    demo = await suite.new_page(desktop);
    await demo.open('cycler', 30);
  });
  after(() => demo?.close());

  it('the colours stream up one row a frame', async () => {
    await assert_stream(demo, +1);
    await demo.shown();
    await demo.page.locator('#picture').screenshot({ path: join(out_dir, 'cycler.png') });
  });
  it('after a space they stream down', async () => {
    await demo.press('Space');
    await assert_stream(demo, -1);
  });
  it('a click on the picture turns them up again', async () => {
    await demo.page.locator('#picture').click();
    await assert_stream(demo, +1);
  });
  it('the Space button held 1.5 s by the mouse turns them down, once', async () => {
    await demo.hold_button('Space', 105, 'mouse');
    await assert_stream(demo, -1);
  });
  // Enter on the focused button is a press with no pointer behind it.
  it('Enter on the focused Space button turns them up', async () => {
    await demo.page.getByRole('button', { name: 'Space' }).focus();
    await demo.page.keyboard.press('Enter');
    await assert_stream(demo, +1);
  });
  // From the focused Space button to the next control: the focus is the browser's to move.
  it('Tab is the browser\'s: the cycler goes on', async () => {
    await demo.page.keyboard.press('Tab');
    await assert_still_running(demo);
  });
  it('any other key ends the cycler with return code 0', async () => {
    await demo.press('KeyA');
    const s = await demo.run(10);
    assert.ok(s.ended && s.status === 0, `ended ${s.ended}, status ${s.status} at ${s.retrace}`);
    await demo.page.screenshot({ path: join(out_dir, 'cycler-ended.png') });
  });
});

page_hygiene(suite);
