// The crt look's lines as the page draws them (gl_picture.js on WebGL 2, SwiftShader in headless
// Chromium), at picture heights from 2 device rows a line up, whole or not, in the box the
// page's layout gives the picture: on a flat grey and a flat white field, each of the 400 lines
// carries the same light whatever its phase against the rows (its rows' light weighted by how
// much of each it covers, within 2% of their mean), the strongest frequency of the rows' light
// is 400 over the height, a white field keeps 90% to 98% of its brightness, and the lit box is
// the sharp look's.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { fit } from '../../platform/web/script/layout.mjs';
import { page_dir, page_hygiene, page_suite } from './page_test.mjs';

const suite = page_suite();
const heights = [800, 900, 1080, 1200, 1440, 2160];
// DAC levels (6 bits): white, and a grey about half as bright.
const levels = [63, 32];

// In the page: the flat field of DAC level `level` drawn in `look` on a canvas w x h, its
// picture in `box`; the canvas read back, rows from the top, and judged there.
function judge({ w, h, box, level }) {
  const canvas = document.createElement('canvas');
  canvas.width = w;
  canvas.height = h;
  const picture = make_gl_picture(canvas);
  if (!picture) return { error: 'no WebGL 2' };
  const v = (level << 2) | (level >> 4);
  const colours = new Uint32Array(256);
  colours[0] = v << 16 | v << 8 | v;
  picture.upload(new Uint8Array(64000), colours);
  const gl = canvas.getContext('webgl2');
  const read = (look) => {
    const drawn = picture.draw(look, box);
    const px = new Uint8Array(w * h * 4);
    gl.readPixels(0, 0, w, h, gl.RGBA, gl.UNSIGNED_BYTE, px);
    return { drawn, at: (x, y, c) => px[((h - 1 - y) * w + x) * 4 + c] };
  };
  // The lit columns and rows.
  const lit = (image) => {
    let x0 = w, y0 = h, x1 = -1, y1 = -1;
    for (let y = 0; y < h; ++y) {
      for (let x = 0; x < w; ++x) {
        if (image.at(x, y, 0) || image.at(x, y, 1) || image.at(x, y, 2)) {
          x0 = Math.min(x0, x), y0 = Math.min(y0, y), x1 = Math.max(x1, x), y1 = Math.max(y1, y);
        }
      }
    }
    return { x: x0, y: y0, w: x1 + 1 - x0, h: y1 + 1 - y0 };
  };
  const sharp = read('sharp');
  const sharp_box = lit(sharp);
  const crt = read('crt');
  const crt_box = lit(crt);

  // The light of a pixel as the display gives it, the shader's encoding undone.
  const light = Array.from({ length: 256 }, (_, i) => Math.pow(i / 255, 8 / 3));
  const n = box.h;
  const row = new Float64Array(n);
  let encoded = 0;
  for (let y = 0; y < n; ++y) {
    for (let x = box.x; x < box.x + box.w; ++x) {
      for (let c = 0; c < 3; ++c) {
        const e = crt.at(x, box.y + y, c);
        row[y] += light[e];
        encoded += e;
      }
    }
    row[y] /= 3 * box.w;
  }
  // Each line's light: its rows', weighted by how much of each it covers.
  const line = new Float64Array(400);
  for (let l = 0; l < 400; ++l) {
    const top = l * n / 400, end = (l + 1) * n / 400;
    for (let y = Math.floor(top); y < n && y < end; ++y) {
      line[l] += row[y] * (Math.min(y + 1, end) - Math.max(y, top));
    }
  }
  const mean = line.reduce((a, b) => a + b) / 400;
  const worst = Math.max(...line.map((l) => Math.abs(l - mean) / mean));
  // The strongest frequency of the rows' light (the column's, the field being flat).
  const row_mean = row.reduce((a, b) => a + b) / n;
  let peak = 0;
  let peak_power = 0;
  for (let k = 1; k <= n / 2; ++k) {
    let re = 0;
    let im = 0;
    for (let y = 0; y < n; ++y) {
      re += (row[y] - row_mean) * Math.cos(2 * Math.PI * k * y / n);
      im += (row[y] - row_mean) * Math.sin(2 * Math.PI * k * y / n);
    }
    if (re * re + im * im > peak_power) peak = k, peak_power = re * re + im * im;
  }
  return { drawn: crt.drawn, sharp_drawn: sharp.drawn, crt_box, sharp_box, worst, peak,
    field: encoded / (3 * box.w * n * 255) };
}

describe('the crt look\'s lines in the page, at every height', () => {
  let page;
  before(async () => {
    page = await suite.new_raw_page();
    await page.addScriptTag({ content: readFileSync(join(page_dir, 'gl_picture.js'), 'utf8') });
  });
  for (const rows of heights) {
    // A canvas as wide as the picture and a little higher: black above and below it.
    const w = Math.round(rows * 4 / 3);
    const h = rows + 10;
    const box = fit(w, h);
    for (const level of levels) {
      it(`${rows} rows high, DAC level ${level}`, async (t) => {
        assert.equal(box.h, rows, 'the layout gives the picture that height');
        const r = await page.evaluate(judge, { w, h, box, level });
        t.diagnostic(`lines within ${(100 * r.worst).toFixed(2)}% of their mean, ` +
          `period ${rows}/${r.peak}, field ${r.field?.toFixed(3)}`);
        assert.equal(r.error, undefined);
        assert.deepEqual([r.drawn, r.sharp_drawn], ['crt', 'sharp']);
        // The sharp look fills the layout's box, and the crt look lights the same.
        assert.deepEqual(r.sharp_box, box, 'the sharp look\'s box');
        assert.deepEqual(r.crt_box, box, 'the crt look\'s box');
        assert.ok(r.worst <= 0.02, `a line ${(100 * r.worst).toFixed(2)}% off the mean`);
        assert.equal(r.peak, 400, 'lines over the height');
        if (level === 63) {
          assert.ok(r.field > 0.90 && r.field < 0.98, `a white field at ${r.field}`);
        }
      });
    }
  }
});

page_hygiene(suite);
