#!/bin/sh
# Runs one of the page's flow tests (a node --test file), or skips it (exit 77) when something it
# needs is missing: the built page (emscripten), Chromium, node, or the test's npm packages (npm
# ci in tests/web/).
#   run-flow.sh TEST_FILE PAGE_DIR INTRO CYCLER
here=$(dirname "$0")
skip() { echo "skipped: $1"; exit 77; }
[ -f "$2/demos.wasm" ] || skip "the page is not built (no emcc, or DEMOS_WEB=OFF)"
command -v chromium >/dev/null || skip "chromium is not installed"
command -v node >/dev/null || skip "node is not installed"
[ -d "$here/node_modules/playwright-core" ] || skip "playwright-core is missing: run 'npm ci' in tests/web/"
DEMOS_PAGE_DIR=$2 DEMOS_INTRO=$3 DEMOS_CYCLER=$4 exec node --test --test-reporter=spec "$1"
