#!/usr/bin/env bash
# What a newcomer does first, as the README's first block says it, in a build of its own:
#   tools_run_test.sh CHECKOUT BUILD
# BUILD is made afresh (tools/run is given it by DEMOS_BUILD_DIR). From a folder of its own the
# test runs `tools/run intro` headless with a screenshot named relative to that folder, then
# every other command of the README's first block, as printed, with build/ meaning BUILD, and
# every run of a program of the build in its other blocks.
set -u
checkout=$1
build=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

rm -rf "$build"
rm -f "$checkout/rel-tools-run-test.png"
cd "$tmp" || fail "no temporary folder"
DEMOS_BUILD_DIR=$build "$checkout/tools/run" intro --headless --frames 10 \
  --screenshot 5:rel-tools-run-test.png >"$tmp/out" 2>"$tmp/err" ||
  fail "tools/run failed: $(cat "$tmp/err")"

# The program ran where it was called from.
[ -s "$tmp/rel-tools-run-test.png" ] || fail "the screenshot is not in the caller's folder"
[ ! -e "$checkout/rel-tools-run-test.png" ] || {
  rm -f "$checkout/rel-tools-run-test.png"
  fail "the screenshot was written into the checkout"
}
# A first run says what it does, with the build's own progress, on stderr only.
grep -q '^tools/run: building intro' "$tmp/err" || fail "tools/run did not say it builds intro:
$(head -20 "$tmp/err")"
grep -Eq '^\[ *[0-9]+%\]' "$tmp/err" || fail "tools/run showed no progress of the build:
$(head -20 "$tmp/err")"
! grep -Eq '^\[ *[0-9]+%\]|^tools/run' "$tmp/out" || fail "tools/run wrote its progress to stdout"

# Every command of the README's first block but tools/run itself works after it.
block=$(awk '/^```sh$/ { inside = 1; next } inside && /^```$/ { exit } inside' \
  "$checkout/README.md")
[ -n "$block" ] || fail "the README has no first block of commands"
count=0
while IFS= read -r line; do
  command=${line%%#*}
  command=$(echo "$command" | sed 's/[[:space:]]*$//')
  case "$command" in
    "" | "tools/run "* | tools/run | "tools/test"*) continue ;;  # tools/test: the whole suite
  esac
  command=$(echo "$command" | sed "s#\(^\| \)build/#\1$build/#g")
  count=$((count + 1))
  (cd "$checkout" && MANPAGER=cat MANWIDTH=80 bash -c "$command") >"$tmp/cmd.out" 2>&1 ||
    fail "'$line' does not work after tools/run intro: $(head -5 "$tmp/cmd.out")"
  [ -s "$tmp/cmd.out" ] || fail "'$line' printed nothing"
done <<<"$block"
[ "$count" -gt 0 ] || fail "the README's first block has no command besides tools/run"

# Every command of the README's other blocks that runs a program of the build, as printed, with
# its files in a folder of the test's own rather than /tmp.
DEMOS_BUILD_DIR=$build "$checkout/tools/run" cycler --headless --frames 1 >/dev/null 2>&1 ||
  fail "tools/run cycler failed"
runs=0
while IFS= read -r line; do
  command=$(echo "${line%%#*}" | sed 's/[[:space:]]*$//')
  # /tmp first: the build's own path may be under /tmp too (a clean clone there).
  command=$(echo "$command" | sed "s#/tmp/#$tmp/#g; s#^build/#$build/#")
  runs=$((runs + 1))
  (cd "$tmp" && bash -c "$command") >"$tmp/cmd.out" 2>&1 ||
    fail "'$line' in the README does not work: $(head -5 "$tmp/cmd.out")"
done < <(awk '/^```sh$/ { inside = 1; next } inside && /^```$/ { inside = 0 } inside' \
  "$checkout/README.md" | grep '^build/bin/')
[ "$runs" -gt 0 ] || fail "the README runs no program of the build"
echo "tools/run built and ran intro in the caller's folder; $count more commands of the README's" \
  "first block and $runs runs of its programs work"
