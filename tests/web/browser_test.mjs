// What the browser tests share: the system's Chromium, and their checks, one line each ("ok" or
// "FAIL" with what was seen), with a tally and the exit status at the end (0 when every check
// passed, 1 otherwise).
import { execFileSync } from 'node:child_process';
import { chromium } from 'playwright-core';

let failures = 0;
let passes = 0;

export function check(ok, what, detail = '') {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}${detail ? ': ' + detail : ''}`);
  if (ok) ++passes; else ++failures;
  return ok;
}

export function finish_checks() {
  console.log(`checks: ${passes} of ${passes + failures} passed`);
  process.exit(failures === 0 ? 0 : 1);
}

// Headless, kept off the network, with `extra` switches; as root without the sandbox, which
// refuses to start as root.
export function launch_chromium(extra = []) {
  const executable = execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' })
    .trim();
  const args = ['--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--no-first-run', ...extra];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return chromium.launch({ executablePath: executable, args, headless: true });
}
