// What the browser tests share: the system's Chromium.
import { execFileSync } from 'node:child_process';
import { chromium } from 'playwright-core';

// Headless, kept off the network, with `extra` switches; as root without the sandbox, which
// refuses to start as root. Its start, like every step of the tests, may take long on a busy
// machine: the limits are there to name a step that hangs, not to time one.
export function launch_chromium(extra = []) {
  const executable = execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' })
    .trim();
  const args = ['--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--no-first-run', ...extra];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return chromium.launch({ executablePath: executable, args, headless: true, timeout: 120000 });
}
