// Saving from the page: the picture and clips are the Linux programs' own files. A frame stepped
// to retrace N saves as the PNG that `--screenshot N:x.png` writes of the same key script, byte
// for byte; a clip from retrace 0 to retrace N as the GIF of `--frames N --record x.gif`; and
// the code that makes them is not part of the page's first load.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';
import { before, test } from 'node:test';
import { executables } from './headless_frames.mjs';
import { out_dir, page_hygiene, page_suite } from './page_test.mjs';
import { key, page_dir, run_to, stepped } from './served_page.mjs';

before(() => {
  assert.ok(statSync(join(page_dir, 'save', 'save.wasm'), { throwIfNoEntry: false }),
    'the save module is built (it needs the libraries\' sources: tools/fetch-web-libraries)');
});
const site = page_suite();

// The file a headless run of `program` writes with `args` (FILE stands for its name).
function headless_file(program, args, name) {
  const dir = mkdtempSync(join(tmpdir(), 'demos-save-'));
  try {
    const file = join(dir, name);
    execFileSync(executables[program], ['--headless', '--quiet',
      ...args.map((a) => a.replace('FILE', file))], { stdio: ['ignore', 'ignore', 'pipe'] });
    return readFileSync(file);
  } catch (e) {
    throw new Error(`${program} ${args.join(' ')}: ${e.stderr ?? e}`);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// Keys as [retrace, KeyboardEvent.code, --keys name], pressed as the retrace begins and let go
// at the next, as the headless --keys list does.
const keys_option = (keys) => (keys.length
  ? ['--keys', keys.map(([n, , name]) => `${n}:${name}`).join(',')] : []);
async function run_with_keys(page, keys, last) {
  const events = keys.flatMap(([n, code]) => [[n, code, true], [n + 1, code, false]]);
  for (const [n, code, down] of events) {
    if (n > last) break;
    await run_to(page, n);
    await key(page, code, down);
  }
  return run_to(page, last);
}

// What the page downloads when `act` runs: its name and bytes.
async function downloaded(page, act) {
  const [download] = await Promise.all([page.waitForEvent('download', { timeout: 0 }), act()]);
  return { name: download.suggestedFilename(), bytes: readFileSync(await download.path()) };
}
const press = (page, id) => page.evaluate((i) => document.getElementById(i).click(), id);

const pictures = [
  { program: 'intro', at: 140, keys: [] },
  { program: 'cycler', at: 31, keys: [[30, 'Space', 'space']] },
];
for (const c of pictures) {
  test(`${c.program} at retrace ${c.at}${c.keys.map(([n, code]) => `, ${code} at ${n}`).join('')}: ` +
      `the saved picture is --screenshot's PNG`, async () => {
    const want = headless_file(c.program, ['--frames', String(c.at), ...keys_option(c.keys),
      '--screenshot', `${c.at}:FILE`], 'shot.png');
    const page = await site.new_raw_page();
    await stepped(page, site.origin, c.program);
    assert.deepEqual(await run_with_keys(page, c.keys, c.at),
      { retrace: c.at, ended: false, status: null });
    const got = await downloaded(page, () => press(page, 'save-picture'));
    assert.equal(got.name, `${c.program}-0001.png`);
    assert.equal(got.bytes.readUInt32BE(16), 1600);
    assert.equal(got.bytes.readUInt32BE(20), 1200);
    assert.ok(got.bytes.equals(want), `${got.bytes.length} bytes against ${want.length}`);
    // The key saves the next one, numbered on; the program gets no event for it (the events
    // still waiting for the program are taken first).
    await page.evaluate(() => { while (window.demo_page.next_key_event() >= 0); });
    const again = await downloaded(page, () => page.keyboard.press('Insert'));
    assert.equal(again.name, `${c.program}-0002.png`);
    assert.ok(again.bytes.equals(want));
    assert.equal(await page.evaluate(() => window.demo_page.next_key_event()), -1,
      'the key is the page\'s: the program gets nothing');
    await page.context().close();
  });
}

// A clip recorded from retrace 0 to `to`, to the program's end, or to the page's limit of 60 s
// of retraces (the cycler runs on).
const limit = Math.round(60 * 25175000 / (800 * 449));
const clips = [
  { program: 'intro', to: 150, keys: [] },
  { program: 'cycler', to: 120, keys: [[30, 'Space', 'space'], [70, 'Space', 'space']] },
  { program: 'intro', to: 'end', keys: [[60, 'Escape', 'esc']] },
  { program: 'cycler', to: 'limit', keys: [[500, 'Space', 'space']] },
];
const upto = (c) => ({ end: 'the program\'s end', limit: `the limit, retrace ${limit}` }[c.to] ??
  `retrace ${c.to}`);
for (const c of clips) {
  test(`${c.program}${c.keys.map(([n, code]) => `, ${code} at ${n}`).join('')}: a clip from ` +
      `retrace 0 to ${upto(c)} is --record's GIF`, async () => {
    const frames = { end: [], limit: ['--frames', String(limit)] }[c.to] ??
      ['--frames', String(c.to)];
    const want = headless_file(c.program, [...frames, ...keys_option(c.keys), '--record', 'FILE'],
      'clip.gif');
    const page = await site.new_raw_page();
    await stepped(page, site.origin, c.program);
    await press(page, 'save-clip');
    const got = await downloaded(page, async () => {
      const end = await run_with_keys(page, c.keys,
        { end: 100000, limit: limit + 100 }[c.to] ?? c.to);
      assert.equal(end.ended, c.to === 'end');
      if (typeof c.to !== 'number') return;
      assert.match(await page.locator('#save-progress').textContent(), /^Recording/);
      await press(page, 'save-clip');
    });
    assert.equal(got.name, `${c.program}-0001.gif`);
    assert.ok(got.bytes.equals(want), `${got.bytes.length} bytes against ${want.length}`);
    assert.match(await page.locator('#save-progress').textContent(),
      new RegExp(`^Saved ${c.program}-0001\\.gif \\(`));
    assert.equal(await page.evaluate(() => document.getElementById('save-clip').disabled),
      c.to === 'end', 'a clip can begin again while the program runs');
    await page.context().close();
  });
}

test('with the crt look, the picture as drawn saves at the canvas\'s size', async () => {
  const page = await site.new_raw_page();
  await stepped(page, site.origin, 'intro');
  await run_to(page, 50);
  assert.equal(await page.evaluate(() => document.getElementById('save-drawn').hidden), true,
    'no second choice in the sharp look');
  await press(page, 'look');
  await page.waitForFunction(() => window.demo_page.look === 'crt');
  await run_to(page, 100);
  const size = await page.evaluate(() => {
    const c = document.getElementById('picture');
    return [c.width, c.height];
  });
  const got = await downloaded(page, () => press(page, 'save-drawn'));
  assert.equal(got.name, 'intro-crt-0001.png');
  writeFileSync(join(out_dir, got.name), got.bytes);
  assert.deepEqual([got.bytes.readUInt32BE(16), got.bytes.readUInt32BE(20)], size);
  // Drawn colours, not the programs' indexed picture; the exact one is still there.
  assert.notEqual(got.bytes[25], 3);
  assert.equal((await downloaded(page, () => press(page, 'save-picture'))).name, 'intro-0001.png');
  await page.context().close();
});

test('the first load is within 28 kB gzipped, the save module not yet fetched', async () => {
  const page = await site.new_raw_page();
  const from = site.served.length;
  await page.goto(`${site.origin}/?intro`);
  await page.waitForFunction(() => window.demo_page.retraces >= 10, null, { polling: 'raf' });
  const first = [...new Set(site.served.slice(from))];
  assert.deepEqual(first.filter((p) => p.startsWith('/save/')), [], first.join(' '));
  let gzipped = 0;
  for (const p of first) {
    const file = join(page_dir, p === '/' ? 'index.html' : p);
    if (statSync(file, { throwIfNoEntry: false })?.isFile()) {
      gzipped += gzipSync(readFileSync(file), { level: 9 }).length;
    }
  }
  assert.ok(gzipped < 28 * 1024, `${first.join(' ')}: ${gzipped} bytes gzipped`);
  // Asked for, the module comes.
  await downloaded(page, () => press(page, 'save-picture'));
  const later = new Set(site.served.slice(from));
  for (const p of ['/save/save_page.js', '/save/save_worker.js', '/save/save.js',
    '/save/save.wasm']) {
    assert.ok(later.has(p), `${p} fetched once a picture is saved`);
  }
  await page.context().close();
});

page_hygiene(site);
