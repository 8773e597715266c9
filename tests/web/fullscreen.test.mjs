// Fullscreen on a desktop page: F11, Alt+Enter and the Fullscreen button show the picture
// alone at its device pixels and back, and none of them reaches the program.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { assert_still_running, assert_stream, page_hygiene, page_suite } from './page_test.mjs';

const suite = page_suite();

describe('fullscreen on the cycler', () => {
  let demo;
  before(async () => {
    demo = await suite.new_page({ width: 1280, height: 1000 });
    await demo.open('cycler', 30);
  });
  after(() => demo?.close());

  for (const key of ['F11', 'Alt+Enter']) {
    it(`${key} puts the picture in fullscreen at its device pixels`, async () => {
      await demo.page.keyboard.press(key);
      const element = await demo.fullscreen('picture');
      const fs = await demo.page.evaluate(() => {
        const c = document.getElementById('picture');
        const r = c.getBoundingClientRect();
        return [c.width, c.height, Math.round(r.width * devicePixelRatio),
          Math.round(r.height * devicePixelRatio)];
      });
      assert.ok(element === 'picture' && fs[0] === fs[2] && fs[1] === fs[3],
        `fullscreen element ${element}; canvas ${fs[0]} x ${fs[1]}, box ${fs[2]} x ${fs[3]}`);
    });
    it(`${key} again leaves fullscreen`, async () => {
      await demo.page.keyboard.press(key);
      assert.equal(await demo.fullscreen(null), null);
    });
    it(`${key} in and out of fullscreen does not reach the cycler`, async () => {
      await assert_still_running(demo);
      await assert_stream(demo, +1);
    });
  }
  it('the Fullscreen button makes the canvas the fullscreen element', async () => {
    await demo.page.getByRole('button', { name: 'Fullscreen' }).click();
    assert.equal(await demo.fullscreen('picture'), 'picture');
  });
  // The button took no focus: a space is the program's.
  it('after the Fullscreen button a space still reaches the cycler', async () => {
    await demo.press('Space');
    await demo.page.keyboard.press('Alt+Enter');
    assert.equal(await demo.fullscreen(null), null);
    await assert_stream(demo, -1);
  });
});

page_hygiene(suite);
