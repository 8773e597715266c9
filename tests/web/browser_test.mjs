// What the browser tests share: the system's Chromium.
import { execFileSync } from 'node:child_process';
import { chromium } from 'playwright-core';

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
