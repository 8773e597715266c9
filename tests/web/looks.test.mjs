// The looks on a 4K screen: the sharp look on a 2D canvas by default; after the look button
// WebGL 2 draws the crt look, its first pass gives the frame's colours exactly, and the look is
// kept for the next page until the button is pressed again.
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { out_dir, page_hygiene, page_suite } from './page_test.mjs';

const suite = page_suite();

describe('the looks on a 4K screen', () => {
  let demo;
  before(async () => {
    demo = await suite.new_page({ width: 3840, height: 2160 });
    await demo.open('intro', 140);
  });
  after(() => demo?.close());

  const sharp = () => demo.page.evaluate(() => demo_page.gl === null &&
    demo_page.look === 'sharp');
  it('the sharp look on a 2D canvas by default', async () => {
    assert.ok(await sharp());
  });
  for (const program of ['intro', 'cycler']) {
    it(`${program}: WebGL 2 draws the crt look`, async () => {
      // The button keeps the look and starts the page afresh in it.
      if (program === 'intro') {
        await Promise.all([demo.page.waitForEvent('load'), demo.page.click('#look')]);
      }
      await demo.open(program, 100);
      const renderer = await demo.page.evaluate(() => {
        const gl = document.getElementById('picture').getContext('webgl2');
        const info = gl?.getExtension('WEBGL_debug_renderer_info');
        return demo_page.gl ? (info ? gl.getParameter(info.UNMASKED_RENDERER_WEBGL) : '?')
          : null;
      });
      assert.notEqual(renderer, null, 'no WebGL 2 picture');
    });
    it(`${program}: the first pass gives the frame's colours, drawn crt`, async () => {
      await demo.shown();
      const r = await demo.page.evaluate(() => new Promise((done) => requestAnimationFrame(() => {
        // Drawn this refresh: the first pass holds the picture the 2D copy shows.
        const gl = document.getElementById('picture').getContext('webgl2');
        gl.bindFramebuffer(gl.FRAMEBUFFER, demo_page.gl.resolved);
        const got = new Uint8Array(320 * 200 * 4);
        gl.readPixels(0, 0, 320, 200, gl.RGBA, gl.UNSIGNED_BYTE, got);
        gl.bindFramebuffer(gl.FRAMEBUFFER, null);
        const want = demo_page.shown.getContext('2d').getImageData(0, 0, 320, 200).data;
        let wrong = 0;
        for (let i = 0; i < want.length; ++i) wrong += got[i] !== want[i];
        done({ wrong, drawn: demo_page.drawn_look });
      })));
      assert.ok(r.wrong === 0 && r.drawn === 'crt', `${r.wrong} bytes differ; drawn ${r.drawn}`);
    });
  }
  it('the look button goes back to sharp', async () => {
    await demo.page.locator('#picture').screenshot({ path: join(out_dir, 'crt-4k.png') });
    await Promise.all([demo.page.waitForEvent('load'), demo.page.click('#look')]);
    await demo.open('intro', 30);
    assert.ok(await sharp());
  });
});

page_hygiene(suite);
