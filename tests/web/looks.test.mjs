// The looks on a 4K screen: the sharp look on a 2D canvas by default; after the look button
// WebGL 2 draws the crt look, on the next pages too, its first pass giving the frame's colours
// exactly, until the button is pressed again.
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
  // The look button switches the look (the crt look once its script has loaded), and keeps it
  // for the next page; a page starts in the kept look as soon as it can.
  const look_settled = (look) => demo.page.waitForFunction((want) => demo_page.look === want ||
    /cannot be drawn/.test(document.getElementById('status').textContent), look,
  { polling: 'raf', timeout: 0 });
  const switch_look = async (look) => {
    await demo.page.click('#look');
    await look_settled(look);
  };
  it('the sharp look on a 2D canvas by default', async () => {
    assert.ok(await sharp());
  });
  for (const program of ['intro', 'cycler']) {
    it(`${program}: WebGL 2 draws the crt look`, async () => {
      if (program === 'intro') await switch_look('crt');
      await demo.open(program, 100);
      await look_settled('crt');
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
    await switch_look('sharp');
    await demo.open('intro', 30);
    await look_settled('sharp');
    assert.ok(await sharp());
  });
});

page_hygiene(suite);
