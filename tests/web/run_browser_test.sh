#!/bin/sh
# Runs one flow of the browser tests (FLOW.test.mjs) under node's test runner, with NAME=VALUE
# in its environment, or skips it (exit 77) when something it needs is missing: Chromium, node,
# the tests' npm packages (npm ci in tests/web/), or the built page (emscripten) where
# DEMOS_PAGE_DIR names it.
#   run_browser_test.sh FLOW OUT_DIR [NAME=VALUE...]
here=$(cd "$(dirname "$0")" && pwd)
flow=$1
out=$2
shift 2
skip() { echo "skipped: $1"; exit 77; }
command -v chromium >/dev/null || skip "chromium is not installed"
command -v node >/dev/null || skip "node is not installed"
[ -d "$here/node_modules/playwright-core" ] ||
  skip "playwright-core is missing: run 'npm ci' in tests/web/"
for setting in "$@"; do
  case $setting in
    DEMOS_PAGE_DIR=*) [ -f "${setting#*=}/demos.wasm" ] ||
      skip "the page is not built (no emcc, or DEMOS_WEB=OFF)" ;;
  esac
done
mkdir -p "$out"
exec env DEMOS_OUT_DIR="$out" "$@" node --test --test-reporter=spec "$here/$flow.test.mjs"
