#!/bin/sh
# Plays chunked headless recordings in the system's headless Chromium, or skips (exit 77) when
# Chromium, node or the test's npm packages (npm ci in tests/web/) are missing.
#   run-playback.sh INTRO CYCLER OUT_DIR
here=$(dirname "$0")
skip() { echo "skipped: $1"; exit 77; }
command -v chromium >/dev/null || skip "chromium is not installed"
command -v node >/dev/null || skip "node is not installed"
[ -d "$here/node_modules/playwright-core" ] ||
  skip "playwright-core is missing: run 'npm ci' in tests/web/"
exec node "$here/playback.mjs" "$@"
