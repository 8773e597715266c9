// Keys and the focus: keys reach the program wherever the focus is (Space on a focused button
// is the program's space, Enter works the button); Tab never lands where the focus cannot be
// seen; the browser's shortcuts with Alt, Ctrl or Meta are left to the browser.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { headless_frames } from './headless_frames.mjs';
import { run_to, stepped } from './served_page.mjs';
import { page_hygiene, page_suite } from './page_test.mjs';

const site = page_suite();

const frame = (page) => page.evaluate(() => [...window.demos_step.frame().indices]);
const same = (a, b) => a.length === b.length && a.every((v, i) => v === b[i]);

// Whether the page declined the last key event it saw (the test's listener runs after the
// page's and keeps the browser from acting on it).
async function watch_keys(page) {
  await page.evaluate(() => {
    window.declined = [];
    for (const type of ['keydown', 'keyup']) {
      window.addEventListener(type, (e) => {
        window.declined.push(`${type} ${e.code} ${e.defaultPrevented ? 'taken' : 'left'}`);
        e.preventDefault();
      });
    }
  });
}

test('in the folded layout Tab only lands where the focus can be seen', async () => {
  const page = await site.new_raw_page({ viewport: { width: 750, height: 342 } });
  await stepped(page, site.origin, 'cycler');
  await run_to(page, 5);
  assert.ok(await page.evaluate(() =>
    document.getElementById('layout').classList.contains('folded')), 'the layout is folded');
  const seen = [];
  for (let i = 0; i < 12; ++i) {
    await page.keyboard.press('Tab');
    seen.push(await page.evaluate(() => {
      const el = document.activeElement;
      if (el === document.body || el === null) return 'body';
      const r = el.getBoundingClientRect();
      const visible = el.checkVisibility() && r.width > 1 && r.height > 1 &&
        getComputedStyle(el.closest('#info') ?? el).clipPath === 'none';
      return `${el.id || el.textContent.trim()}${visible ? '' : ' (hidden)'}`;
    }));
  }
  assert.ok(!seen.some((s) => s.endsWith('(hidden)')), `Tab went to ${seen.join(', ')}`);
  // Opened, the notes' controls are reachable.
  await page.getByRole('button', { name: 'Help' }).click();
  const look = await page.evaluate(() => document.getElementById('look').tabIndex);
  assert.equal(look, 0, 'the look button is in the Tab order once the notes are open');
  await page.context().close();
});

test('Space with the focus on End reverses the colours; Enter on End ends the cycler', async () => {
  const want = headless_frames('cycler', [40], '30:space').frames[0];
  const page = await site.new_raw_page();
  await stepped(page, site.origin, 'cycler');
  await run_to(page, 30);
  await page.getByRole('button', { name: 'End' }).focus();
  await page.keyboard.down('Space');
  await run_to(page, 31);
  await page.keyboard.up('Space');
  const r = await run_to(page, 40);
  assert.equal(r.ended, false, 'the cycler runs on');
  assert.ok(same(await frame(page), [...want.indices]), 'frame 40 is the headless run\'s with a space at 30');
  await page.keyboard.press('Enter');
  const end = await run_to(page, 100);
  assert.equal(end.ended, true, 'Enter on the focused End button ends the cycler');
  await page.context().close();
});

// Chords the browser has; each leaves the cycler running and the event to the browser.
const chords = ['Alt+ArrowLeft', 'Alt+ArrowRight', 'Alt+KeyD', 'Control+KeyL', 'Control+KeyA',
  'Meta+KeyA'];
test(`the browser's shortcuts pass through: ${chords.join(', ')}`, async () => {
  const page = await site.new_raw_page();
  await stepped(page, site.origin, 'cycler');
  await run_to(page, 10);
  await watch_keys(page);
  let at = 10;
  for (const chord of chords) {
    await page.evaluate(() => { window.declined = []; });
    await page.keyboard.press(chord);
    at += 3;
    const r = await run_to(page, at);
    assert.equal(r.ended, false, `${chord} did not reach the cycler`);
    const key = chord.split('+')[1];
    const seen = await page.evaluate(() => window.declined);
    assert.ok(seen.includes(`keydown ${key} left`), `${chord}: ${seen.join(', ')}`);
  }
  // Any other key still ends it.
  await page.keyboard.press('KeyA');
  assert.equal((await run_to(page, at + 5)).ended, true, 'KeyA ends the cycler');
  await page.context().close();
});

page_hygiene(site);
