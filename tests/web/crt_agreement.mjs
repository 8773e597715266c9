// The crt look in headless Chromium's WebGL 2 (SwiftShader) against the same frame drawn by the
// window's OpenGL (crt_reference's file): every channel within 1 in 255.
//
//   node crt_agreement.mjs PAGE_DIR REFERENCE_FILE
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { launch_chromium } from './browser_test.mjs';

const [page_dir, reference_file] = process.argv.slice(2);
const reference = readFileSync(reference_file);
const browser = await launch_chromium(['--use-angle=swiftshader', '--enable-unsafe-swiftshader']);
let status = 1;
try {
  const page = await browser.newPage();
  for (const file of ['gl_picture.js']) {
    await page.addScriptTag({ content: readFileSync(join(page_dir, file), 'utf8') });
  }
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
  const ok = r.error === undefined && r.look === 'crt' && r.worst <= 1;
  console.log(`${ok ? 'ok  ' : 'FAIL'} the crt look in WebGL 2 is the window's within 1 in 255: ` +
    JSON.stringify(r));
  status = ok ? 0 : 1;
} finally {
  await browser.close();
}
process.exit(status);
