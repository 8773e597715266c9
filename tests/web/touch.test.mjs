// The programs by touch on a phone: the intro's fullscreen picture and its Esc button, the
// cycler's Space button, picture and End button, tapped and held, each at retraces the test
// chose.
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { assert_stream, out_dir, page_hygiene, page_suite } from './page_test.mjs';

const suite = page_suite();
const phone = { width: 390, height: 844, dpr: 3, touch: true };

describe('the intro by touch', () => {
  let demo;
  before(async () => {
    demo = await suite.new_page(phone);
    await demo.open('intro', 70);
  });
  after(() => demo?.close());

  // The text says so: in fullscreen a tap on the intro's picture brings back the buttons.
  it('a tap on the intro\'s picture leaves fullscreen', async () => {
    await demo.page.getByRole('button', { name: 'Fullscreen' }).tap();
    assert.equal(await demo.fullscreen('picture'), 'picture', 'the Fullscreen button');
    await demo.page.locator('#picture').tap();
    assert.equal(await demo.fullscreen(null), null);
  });
  it('a tap on Esc ends the intro', async () => {
    await demo.page.getByRole('button', { name: 'Esc' }).tap();
    // The fade takes 64 frames.
    const s = await demo.run(100);
    assert.ok(s.ended && s.status === 0, `ended ${s.ended}, status ${s.status} at ${s.retrace}`);
  });
});

describe('the cycler by touch', () => {
  let demo;
  before(async () => {
    demo = await suite.new_page(phone);
    await demo.open('cycler', 30);
  });
  after(() => demo?.close());

  it('a tap on Space reverses the colours', async () => {
    await demo.page.getByRole('button', { name: 'Space' }).tap();
    await assert_stream(demo, -1);
  });
  it('a tap on the picture reverses them again', async () => {
    await demo.page.locator('#picture').tap();
    await assert_stream(demo, +1);
  });
  it('Space held 1.5 s by a finger reverses them once', async () => {
    await demo.hold_button('Space', 105, 'touch');
    await assert_stream(demo, -1);
  });
  it('a tap on End ends the cycler', async () => {
    await demo.page.getByRole('button', { name: 'End' }).tap();
    const s = await demo.run(10);
    assert.ok(s.ended && s.status === 0, `ended ${s.ended}, status ${s.status} at ${s.retrace}`);
    await demo.page.screenshot({ path: join(out_dir, 'phone-cycler-ended.png') });
  });
});

page_hygiene(suite);
