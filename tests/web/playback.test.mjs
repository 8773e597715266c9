// Headless recordings long enough to be cut into several chunks play in the system's headless
// Chromium from start to end: each is served from 127.0.0.1 by a server of our own (with byte
// ranges, as a player asks for them), and a <video> element reports its duration, shows the
// frames on both sides of each chunk boundary, and plays to its end.
//
// The programs come from DEMOS_INTRO and DEMOS_CYCLER; the recordings are left in DEMOS_OUT_DIR.
import { execFile } from 'node:child_process';
import { mkdirSync, readFileSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { basename, join, resolve } from 'node:path';
import { promisify } from 'node:util';
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { launch_chromium } from './browser_test.mjs';

const [intro, cycler, out_dir] = [process.env.DEMOS_INTRO, process.env.DEMOS_CYCLER,
  process.env.DEMOS_OUT_DIR].map((p) => resolve(p));
mkdirSync(out_dir, { recursive: true });

// One frame of the programs' retrace clock: 800 x 449 dots of the 25.175 MHz dot clock.
const frame_time = (800 * 449) / 25175000;
// The headless recorder's chunk length; three chunks and so two boundaries.
const chunk = 350;
const frames = 3 * chunk;
// Frames are counted from 1; frame k is shown from (k - 1) frame times on. The frames either
// side of each boundary: the last of one chunk and the first (a key frame) of the next.
const looked_at = [chunk, chunk + 1, 2 * chunk, 2 * chunk + 1];

// The recordings, each with a screenshot of the frames looked at. The cycler's MP4 is left out:
// it would double the test's processor time and adds no kind of stream the intro's lacks.
// `type` names each file's codec as the recorder makes it (VP9 profile 1, 4:4:4; H.264 High).
// `mismatch` bounds the mean difference per colour channel (0 to 255) between the frame the
// browser draws and the screenshot: none for the lossless WebM; the MP4's frames came within
// 0.2 to 0.4 of their own screenshots here, where neighbouring frames differ by 0.9 to 2.9.
const cases = [
  { program: 'intro', file: 'intro.webm', type: 'video/webm; codecs="vp09.01.10.08"', mismatch: 0 },
  { program: 'intro', file: 'intro.mp4', type: 'video/mp4; codecs="avc1.640033"', mismatch: 0.6 },
  { program: 'cycler', file: 'cycler.webm', type: 'video/webm; codecs="vp09.01.10.08"',
    mismatch: 0 },
];
const binaries = { intro, cycler };

// --- The recordings: one run of each program makes its files and screenshots at once.
const exec = promisify(execFile);
const recorded = () => Promise.all(Object.entries(binaries).map(async ([program, binary]) => {
  const args = ['--headless', '--quiet', '--no-aspect', '--frames', String(frames)];
  for (const c of cases.filter((c) => c.program === program)) {
    args.push('--record', join(out_dir, c.file));
  }
  for (const k of looked_at) {
    args.push('--screenshot', `${k}:${join(out_dir, `${program}-${k}.png`)}`);
  }
  try {
    await exec(binary, args);
  } catch (e) {
    throw new Error(`${program} ${args.join(' ')}: exit ${e.code}: ${e.stderr}`);
  }
}));

// --- A static server for the recordings, answering byte ranges as players ask for them.
const mime = { '.webm': 'video/webm', '.mp4': 'video/mp4', '.png': 'image/png' };
const server = createServer((req, res) => {
  const name = basename(new URL(req.url, 'http://127.0.0.1').pathname);
  if (name === '') {
    res.writeHead(200, { 'Content-Type': 'text/html' })
      .end('<!doctype html><title>playback</title>');
    return;
  }
  const file = join(out_dir, name);
  if (!statSync(file, { throwIfNoEntry: false })?.isFile()) {
    res.writeHead(404).end();
    return;
  }
  const bytes = readFileSync(file);
  const headers = { 'Content-Type': mime[name.slice(name.lastIndexOf('.'))] ?? 'text/plain',
    'Accept-Ranges': 'bytes' };
  const range = /^bytes=(\d*)-(\d*)$/.exec(req.headers.range ?? '');
  if (!range) {
    res.writeHead(200, headers).end(bytes);
    return;
  }
  const first = range[1] === '' ? Math.max(0, bytes.length - Number(range[2])) : Number(range[1]);
  const last = range[1] === '' || range[2] === '' ? bytes.length - 1
    : Math.min(Number(range[2]), bytes.length - 1);
  if (first > last) {
    res.writeHead(416, { 'Content-Range': `bytes */${bytes.length}` }).end();
    return;
  }
  headers['Content-Range'] = `bytes ${first}-${last}/${bytes.length}`;
  res.writeHead(206, headers).end(bytes.subarray(first, last + 1));
});
let origin;

// --- In the page: load a recording, look at frames, play it to the end.
// Each step resolves with what the element reports; an `error` event rejects with a message,
// and so does a wait longer than `limit_ms`, saying which (a step that hangs, not a slow one:
// the limit is far beyond a busy machine's time).
async function in_page(page, c) {
  return page.evaluate(async ({ file, program, frame_time, looked_at, limit_ms }) => {
    const video = document.createElement('video');
    video.muted = true;
    video.preload = 'auto';
    document.body.append(video);
    const late = (fail, what) => setTimeout(() => fail(new Error(`${what} within ${limit_ms} ms`)),
      limit_ms);
    const event = (name, action) => new Promise((done, fail) => {
      const timer = late(fail, `no '${name}'`);
      const failed = () => fail(new Error(`error ${video.error?.code}: ${video.error?.message}`));
      video.addEventListener('error', failed, { once: true });
      video.addEventListener(name, () => {
        clearTimeout(timer);
        video.removeEventListener('error', failed);
        done();
      }, { once: true });
      action?.();
    });
    const presented = () => new Promise((done, fail) => {
      const timer = late(fail, 'no frame presented');
      video.requestVideoFrameCallback((now, metadata) => {
        clearTimeout(timer);
        done(metadata);
      });
    });
    // The first frame is presented once loaded: that presentation is not a sought frame's.
    const first = presented();
    await event('loadedmetadata', () => { video.src = file; });
    await first;
    const result = { duration: video.duration, width: video.videoWidth,
      height: video.videoHeight, shown: [] };

    // Each frame looked at, sought to the middle of its time: the frame presented and its
    // pixels, drawn at the programs' 320 x 200, beside the program's own screenshot.
    const canvas = document.createElement('canvas');
    canvas.width = 320;
    canvas.height = 200;
    const context = canvas.getContext('2d', { willReadFrequently: true });
    const pixels = (source) => {
      context.drawImage(source, 0, 0, 320, 200);
      return context.getImageData(0, 0, 320, 200).data;
    };
    // Frame k as the element shows it now beside the program's own screenshot of it.
    const compare = async (k) => {
      const picture = pixels(video);
      const image = new Image();
      image.src = `/${program}-${k}.png`;
      await image.decode();
      const screenshot = pixels(image);
      let difference = 0;
      let lit = 0;
      for (let i = 0; i < picture.length; i += 4) {
        for (let j = 0; j < 3; ++j) difference += Math.abs(picture[i + j] - screenshot[i + j]);
        if (picture[i] + picture[i + 1] + picture[i + 2] > 48) ++lit;
      }
      return { frame: k, lit, mismatch: difference / (3 * 320 * 200) };
    };
    for (const k of looked_at) {
      const frame = presented();
      await event('seeked', () => { video.currentTime = (k - 0.5) * frame_time; });
      const media_time = (await frame).mediaTime;
      result.shown.push({ ...await compare(k), media_time });
    }

    // Played from the start, every frame is decoded on the way to the end (most are dropped
    // rather than shown at 16 times the speed). A file cut short also ends, at its stated
    // duration, having decoded fewer.
    video.playbackRate = 16;  // as fast as Chromium plays
    const before = video.getVideoPlaybackQuality();
    await event('seeked', () => { video.currentTime = 0; });
    await event('ended', () => video.play());
    const after = video.getVideoPlaybackQuality();
    result.end = video.currentTime;
    result.decoded = after.totalVideoFrames - before.totalVideoFrames;
    result.dropped = after.droppedVideoFrames - before.droppedVideoFrames;
    return result;
  }, { file: `/${c.file}`, program: c.program, frame_time, looked_at, limit_ms: 60000 });
}

let browser;
let page;
before(async () => {
  await Promise.all([recorded(),
    new Promise((done) => server.listen(0, '127.0.0.1', done))]);
  origin = `http://127.0.0.1:${server.address().port}`;
  browser = await launch_chromium(['--autoplay-policy=no-user-gesture-required']);
  page = await browser.newPage();
  await page.goto(origin);
});
after(async () => {
  await browser?.close();
  server.close();
});

const expected = frames * frame_time;
const within = (t) => Math.abs(t - expected) <= frame_time;
for (const c of cases) {
  describe(c.file, () => {
    let r;
    it(`Chromium plays ${c.type}`, async (t) => {
      const playable = await page.evaluate(
        (type) => document.createElement('video').canPlayType(type), c.type);
      // H.264 is left out of some builds of Chromium: that file alone is not looked at.
      if (c.file.endsWith('.mp4') && playable === '') {
        t.skip(`this Chromium does not play H.264 ('${c.type}')`);
        return;
      }
      assert.notEqual(playable, '');
      r = await in_page(page, c);
    });
    it(`lasts ${frames} frames`, (t) => {
      if (r === undefined) return t.skip('not played');
      assert.ok(within(r.duration),
        `${r.duration.toFixed(4)} s, expected ${expected.toFixed(4)} s (${r.width} x ${r.height})`);
    });
    for (const [n, k] of looked_at.entries()) {
      it(`frame ${k} shows the screenshot's picture`, (t) => {
        if (r === undefined) return t.skip('not played');
        const s = r.shown[n];
        const start = (s.frame - 1) * frame_time;
        assert.ok(Math.abs(s.media_time - start) < frame_time / 2 && s.lit > 0 &&
          s.mismatch <= c.mismatch,
        `time stamp ${s.media_time.toFixed(4)} s (expected ${start.toFixed(4)}), ${s.lit} ` +
        `pixels lit, mean difference ${s.mismatch.toFixed(2)} (at most ${c.mismatch})`);
      });
    }
    it('plays to its end', (t) => {
      if (r === undefined) return t.skip('not played');
      assert.ok(within(r.end) && r.decoded >= frames,
        `ended at ${r.end.toFixed(4)} s, ${r.decoded} frames decoded on the way ` +
        `(at least ${frames}), ${r.dropped} of them not shown`);
    });
  });
}
