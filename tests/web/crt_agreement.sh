#!/bin/sh
# The crt look drawn by the window's OpenGL (llvmpipe under Xvfb) and by the page's WebGL 2
# (SwiftShader in headless Chromium) agree; skipped (77) where either side cannot run.
#   crt_agreement.sh PAGE_DIR CRT_REFERENCE UNDER_XVFB OUT_DIR
here=$(dirname "$0")
skip() { echo "skipped: $1"; exit 77; }
[ -f "$1/gl_picture.js" ] || skip "the page is not built (no emcc, or DEMOS_WEB=OFF)"
command -v chromium >/dev/null || skip "chromium is not installed"
command -v node >/dev/null || skip "node is not installed"
[ -d "$here/node_modules/playwright-core" ] ||
  skip "playwright-core is missing: run 'npm ci' in tests/web/"
mkdir -p "$4"
"$3" "$2" "$4/crt-reference.bin"
status=$?
[ "$status" -eq 0 ] || exit "$status"
exec "$here/run_browser_test.sh" crt_agreement "$4" DEMOS_PAGE_DIR="$1" \
  DEMOS_CRT_REFERENCE="$4/crt-reference.bin"
