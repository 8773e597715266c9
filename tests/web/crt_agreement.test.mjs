// The crt look in headless Chromium's WebGL 2 (SwiftShader) against the same frame drawn by the
// window's OpenGL (crt_reference's file, DEMOS_CRT_REFERENCE): every channel within 1 in 255.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, it } from 'node:test';
import assert from 'node:assert/strict';
import { launch_chromium } from './browser_test.mjs';
import { page_dir, webgl_switches } from './page_test.mjs';

let browser;
before(async () => { browser = await launch_chromium(webgl_switches); });
after(() => browser?.close());

it('the crt look in WebGL 2 is the window\'s within 1 in 255', async () => {
  const reference = readFileSync(process.env.DEMOS_CRT_REFERENCE);
  const page = await browser.newPage();
  await page.addScriptTag({ content: readFileSync(join(page_dir, 'gl_picture.js'), 'utf8') });
  const r = await page.evaluate((b64) => {
    const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const pixels = bytes.subarray(0, 64000);
    const colours = new Uint32Array(bytes.buffer.slice(64000, 64000 + 1024));
    const want = bytes.subarray(64000 + 1024);
    const canvas = document.createElement('canvas');
    canvas.width = 1600;
    canvas.height = 1200;
    const picture = make_gl_picture(canvas);
    if (!picture) return { error: 'no WebGL 2' };
    picture.upload(pixels, colours);
    const look = picture.draw('crt', { x: 0, y: 0, w: 1600, h: 1200 });
    const gl = canvas.getContext('webgl2');
    const got = new Uint8Array(1600 * 1200 * 4);
    gl.readPixels(0, 0, 1600, 1200, gl.RGBA, gl.UNSIGNED_BYTE, got);
    let off = 0;
    let worst = 0;
    for (let y = 0; y < 1200; ++y) {
      for (let x = 0; x < 1600; ++x) {
        for (let c = 0; c < 3; ++c) {
          const d = Math.abs(got[((1199 - y) * 1600 + x) * 4 + c] - want[(y * 1600 + x) * 3 + c]);
          if (d > 0) ++off;
          worst = Math.max(worst, d);
        }
      }
    }
    return { look, off, worst };
  }, reference.toString('base64'));
  assert.ok(r.error === undefined && r.look === 'crt' && r.worst <= 1, JSON.stringify(r));
});
