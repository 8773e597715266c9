#!/bin/sh
# Runs the page's end-to-end test, or skips it (exit 77) when something it needs is missing:
# the built page (emscripten), Chromium, node, or the test's npm packages (npm ci in tests/web/).
#   run-e2e.sh PAGE_DIR OUT_DIR
here=$(dirname "$0")
skip() { echo "skipped: $1"; exit 77; }
[ -f "$1/demos.wasm" ] || skip "the page is not built (no emcc, or DEMOS_WEB=OFF)"
command -v chromium >/dev/null || skip "chromium is not installed"
command -v node >/dev/null || skip "node is not installed"
[ -d "$here/node_modules/playwright-core" ] || skip "playwright-core is missing: run 'npm ci' in tests/web/"
exec node "$here/page_e2e.mjs" "$1" "$2"
