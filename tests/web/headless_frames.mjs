// Frames of the Linux programs' headless runs, to hold the page's frames against: the
// executables come from DEMOS_INTRO and DEMOS_CYCLER, and a frame is read back from the run's
// indexed PNG screenshot (320 x 200 with --no-aspect) as DAC entry numbers and a palette.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { inflateSync } from 'node:zlib';

export const executables = { intro: process.env.DEMOS_INTRO, cycler: process.env.DEMOS_CYCLER };

// An 8-bit indexed PNG as { width, height, indices, palette (8-bit R, G, B) }.
export function read_indexed_png(bytes) {
  let at = 8;
  let width = 0;
  let height = 0;
  let palette = null;
  const data = [];
  while (at < bytes.length) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString('latin1', at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[9] !== 3 || body[12] !== 0) throw new Error('not 8-bit indexed');
    } else if (type === 'PLTE') {
      palette = new Uint8Array(body);
    } else if (type === 'IDAT') {
      data.push(body);
    }
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const indices = new Uint8Array(width * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (width + 1)];
    const row = raw.subarray(y * (width + 1) + 1, (y + 1) * (width + 1));
    for (let x = 0; x < width; ++x) {
      const a = x > 0 ? indices[y * width + x - 1] : 0;
      const b = y > 0 ? indices[(y - 1) * width + x] : 0;
      const c = x > 0 && y > 0 ? indices[(y - 1) * width + x - 1] : 0;
      const p = a + b - c;
      const pa = Math.abs(p - a);
      const pb = Math.abs(p - b);
      const pc = Math.abs(p - c);
      const predicted = [0, a, b, (a + b) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? b : c];
      indices[y * width + x] = (row[x] + predicted[filter]) & 255;
    }
  }
  return { width, height, indices, palette };
}

// A PNG's size, from its header.
export const read_png_size = (bytes) => ({ width: bytes.readUInt32BE(16),
  height: bytes.readUInt32BE(20) });

// The frames `frames` of a headless run of `program` with `keys` (the --keys list, or ''); a
// frame the run never reached is null.
export function headless_frames(program, frames, keys = '') {
  const dir = mkdtempSync(join(tmpdir(), 'demos-frames-'));
  try {
    const args = ['--headless', '--quiet', '--no-aspect', '--frames', String(Math.max(...frames)),
      ...(keys ? ['--keys', keys] : [])];
    for (const f of frames) args.push('--screenshot', `${f}:${join(dir, `${f}.png`)}`);
    let status = 0;
    try {
      execFileSync(executables[program], args, { stdio: ['ignore', 'ignore', 'pipe'] });
    } catch (e) {
      status = e.status;
    }
    return { status, frames: frames.map((f) => {
      try {
        return read_indexed_png(readFileSync(join(dir, `${f}.png`)));
      } catch {
        return null;
      }
    }) };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// 6-bit DAC values as the 8-bit ones a file holds.
export const dac_to_8bit = (v) => (v << 2) | (v >> 4);
