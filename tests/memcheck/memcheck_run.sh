#!/usr/bin/env bash
# A headless run with both captures under valgrind's memcheck, judged as any run is:
#   memcheck_run.sh PROGRAM KEYS SHOT_FRAME EXPECTED_STDOUT
# EXPECTED_STDOUT is a printf format. Fails on any memcheck error, on an exit status other than
# 0, on anything on stderr, on other output, or on a capture not written whole.
# Exits 77 (skipped) where valgrind is missing.
set -u
program=$1
keys=$2
shot_frame=$3
expected=$4
command -v valgrind >/dev/null || { echo "skipped: valgrind is not installed"; exit 77; }
work=$(mktemp -d)
out="$work/out"  # the captures, and nothing else once the run is over
mkdir "$out"
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  [ -s "$work/stderr.txt" ] && sed 's/^/  stderr: /' "$work/stderr.txt" >&2
  exit 1
}

# Leaks count when no pointer to a block is left (definite, and the blocks only it pointed to):
# those are ours or a library's lost frees. "Possibly lost" rests on interior pointers, and
# "still reachable" is memory a library keeps to the end by design; neither is a fault as such.
# --track-origins names where an uninitialised value came from, which is the useful half.
valgrind -q --error-exitcode=99 --track-origins=yes --num-callers=30 --leak-check=full \
  --errors-for-leak-kinds=definite,indirect --show-leak-kinds=definite,indirect \
  "$program" --headless --keys "$keys" --record "$out/run.gif" \
  --screenshot "$shot_frame:$out/shot.png" >"$work/stdout.txt" 2>"$work/stderr.txt"
status=$?
[ "$status" -ne 99 ] || fail "memcheck found errors"
[ "$status" -eq 0 ] || fail "exit status $status"
[ ! -s "$work/stderr.txt" ] || fail "output on stderr"
# shellcheck disable=SC2059
printf "$expected" >"$work/expected.txt"
cmp -s "$work/stdout.txt" "$work/expected.txt" || fail "stdout is not as expected: $(od -c "$work/stdout.txt")"

[ "$(head -c 6 "$out/run.gif")" = GIF89a ] && [ "$(tail -c 1 "$out/run.gif")" = ";" ] ||
  fail "--record did not write a whole GIF"
[ "$(head -c 8 "$out/shot.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] &&
  [ "$(tail -c 8 "$out/shot.png" | head -c 4)" = IEND ] || fail "--screenshot did not write a whole PNG"
for f in "$out"/*; do
  case $f in "$out/run.gif" | "$out/shot.png") ;; *) fail "left behind: $f" ;; esac
done
echo "ok: memcheck clean, exit 0, $(wc -c <"$out/run.gif") byte GIF, $(wc -c <"$out/shot.png") byte PNG"
