// The program's buttons come back up when the program ends by them: a press is let go when the
// pointer is, even though no retrace follows the end.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { run_to, stepped } from './served_page.mjs';
import { page_hygiene, page_suite } from './page_test.mjs';

const site = page_suite();

const cases = [
  { program: 'cycler', button: 'End', by: 'mouse' },
  { program: 'cycler', button: 'End', by: 'touch' },
  { program: 'intro', button: 'Esc', by: 'mouse' },
];
for (const c of cases) {
  test(`${c.program}: ${c.button} pressed by ${c.by} ends it and is drawn released`, async () => {
    const touch = c.by === 'touch';
    const page = await site.new_raw_page({ hasTouch: touch, isMobile: touch });
    await stepped(page, site.origin, c.program);
    await run_to(page, 20);
    const button = page.getByRole('button', { name: c.button, exact: true });
    if (touch) {
      await button.tap();
    } else {
      await button.hover();
      await page.mouse.down();
      await page.mouse.up();
    }
    const end = await run_to(page, 1000);
    assert.equal(end.ended, true, 'the program ended');
    assert.ok(end.retrace < 200, `it ended soon after the press, at retrace ${end.retrace}`);
    const pressed = await page.$$eval('button.down', (bs) => bs.map((b) => b.textContent));
    assert.deepEqual(pressed, [], 'no button is drawn pressed');
    await page.context().close();
  });
}

page_hygiene(site);
