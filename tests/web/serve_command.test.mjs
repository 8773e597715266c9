// The command the page shows, opened from a file, to serve its folder: one word for the folder
// in the shell it is shown for, whatever the folder's name. POSIX shells are asked to echo the
// word back; PowerShell is not on Linux, so its cases are the exact strings.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { test } from 'node:test';
import { page_folder, serve_command } from '../../platform/web/script/status.mjs';

const posix = [
  '/home/me/page',
  '/home/me/VGA demos',
  "/home/o'neil/page",
  '/tmp/$(touch pwned)',
  '/tmp/`touch pwned`',
  '/tmp/a;b&c|d>e<f',
  '/tmp/"quoted"\\back',
  '/tmp/new\nline',
  '/tmp/~star*?[x]!#',
];
for (const folder of posix) {
  test(`POSIX: ${JSON.stringify(folder)} is one word, taken literally`, () => {
    const { shell, command } = serve_command(folder);
    assert.equal(shell, 'a terminal');
    const word = command.replace(/^python3 -m http\.server -d /, '').replace(/ 8000 --bind 127\.0\.0\.1$/, '');
    // The shell prints its one argument between brackets, and nothing runs.
    const out = execFileSync('sh', ['-c', `printf '[%s]' ${word}`], { encoding: 'utf8', cwd: '/tmp' });
    assert.equal(out, `[${folder}]`);
  });
}

const powershell = [
  ['C:/Users/me/page', 'C:/Users/me/page'],
  ['C:/Users/me/VGA demos', "'C:/Users/me/VGA demos'"],
  ['C:/x/$(Start-Process calc)', "'C:/x/$(Start-Process calc)'"],
  ['C:/x/`whoami`', "'C:/x/`whoami`'"],
  ["C:/it's", "'C:/it''s'"],
  ['C:/it\u2019s', "'C:/it\u2019\u2019s'"],
  ['C:/a,b', "'C:/a,b'"],
  ['C:/@splat', "'C:/@splat'"],
  ['//host/share/$env:USERNAME', "'//host/share/$env:USERNAME'"],
];
for (const [folder, word] of powershell) {
  test(`PowerShell: ${JSON.stringify(folder)} as ${word}`, () => {
    assert.deepEqual(serve_command(folder), { shell: 'PowerShell',
      command: `python3 -m http.server -d ${word} 8000 --bind 127.0.0.1` });
  });
}

const locations = [
  [{ pathname: '/home/me/page/index.html', host: '' }, '/home/me/page'],
  [{ pathname: '/index.html', host: '' }, '/'],
  [{ pathname: '/C:/Users/me/page/index.html', host: '' }, 'C:/Users/me/page'],
  [{ pathname: '/share/page/index.html', host: 'server' }, '//server/share/page'],
  [{ pathname: '/tmp/%24(x)%20y/index.html', host: '' }, '/tmp/$(x) y'],
  [{ pathname: '/tmp/%E0%A4/index.html', host: '' }, '/tmp/%E0%A4'],
];
for (const [location, folder] of locations) {
  test(`the folder of ${location.host ? '//' + location.host : ''}${location.pathname}`, () => {
    assert.equal(page_folder(location), folder);
  });
}
