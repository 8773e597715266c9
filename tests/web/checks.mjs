// The browser tests' checks: one line each, "ok" or "FAIL" with what was seen, and at the end a
// tally and the exit status (0 when every check passed, 1 otherwise).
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
