#!/usr/bin/env bash
# A headless run with both captures, judged as any run is, under a checker:
#   checked_run.sh CHECKER PROGRAM KEYS SHOT_FRAME EXPECTED_STDOUT [VIDEO_EXTENSIONS]
# CHECKER is memcheck (valgrind's, on a normal build) or none (a sanitizer build, which checks
# itself and fails the run). EXPECTED_STDOUT is a printf format. VIDEO_EXTENSIONS ("webm mkv
# mp4") records those videos as well, each checked to be there and not empty. Fails on any checker error, on
# an exit status other than 0, on anything on stderr, on other output, or on a capture not
# written whole. Exits 77 (skipped) where valgrind is missing.
set -u
checker=$1
program=$2
keys=$3
shot_frame=$4
expected=$5
videos=${6:-}
case $checker in
  memcheck)
    command -v valgrind >/dev/null || { echo "skipped: valgrind is not installed"; exit 77; }
    # Leaks count when no pointer to a block is left (definite, and the blocks only it pointed
    # to): those are ours or a library's lost frees. "Possibly lost" rests on interior pointers,
    # and "still reachable" is memory a library keeps to the end by design; neither is a fault
    # as such. --track-origins names where an uninitialised value came from.
    # shellcheck disable=SC2054  # the commas are valgrind's
    run=(valgrind -q --error-exitcode=99 --track-origins=yes --num-callers=30 --leak-check=full
      --errors-for-leak-kinds=definite,indirect --show-leak-kinds=definite,indirect)
    ;;
  none) run=() ;;
  *) echo "unknown checker: $checker" >&2; exit 2 ;;
esac
# Under ThreadSanitizer: the first race ends the run, rather than a slowed run reporting it
# thousands of times. Races inside FFmpeg's codec libraries are theirs (tsan.supp says which).
export TSAN_OPTIONS="halt_on_error=1:suppressions=$(cd "$(dirname "$0")/.." && pwd)/tsan.supp${TSAN_OPTIONS:+:$TSAN_OPTIONS}"
work=$(mktemp -d)
out="$work/out"  # the captures, and nothing else once the run is over
mkdir "$out"
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  [ -s "$work/stderr.txt" ] && sed 's/^/  stderr: /' "$work/stderr.txt" >&2
  exit 1
}

records=(--record "$out/run.gif")
for extension in $videos; do records+=(--record "$out/run.$extension"); done
"${run[@]}" "$program" --headless --keys "$keys" "${records[@]}" \
  --screenshot "$shot_frame:$out/shot.png" >"$work/stdout.txt" 2>"$work/stderr.txt"
status=$?
[ "$checker" != memcheck ] || [ "$status" -ne 99 ] || fail "memcheck found errors"
[ "$status" -eq 0 ] || fail "exit status $status"
[ ! -s "$work/stderr.txt" ] || fail "output on stderr"
# shellcheck disable=SC2059
printf "$expected" >"$work/expected.txt"
cmp -s "$work/stdout.txt" "$work/expected.txt" ||
  fail "stdout is not as expected: $(od -c "$work/stdout.txt")"

[ "$(head -c 6 "$out/run.gif")" = GIF89a ] && [ "$(tail -c 1 "$out/run.gif")" = ";" ] ||
  fail "--record did not write a whole GIF"
[ "$(head -c 8 "$out/shot.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] &&
  [ "$(tail -c 8 "$out/shot.png" | head -c 4)" = IEND ] ||
  fail "--screenshot did not write a whole PNG"
for extension in $videos; do
  [ -s "$out/run.$extension" ] || fail "--record did not write run.$extension"
done
for f in "$out"/*; do
  case $f in "$out/run.gif" | "$out/shot.png") ;;
    *) [[ " $videos " == *" ${f##*.} "* ]] || fail "left behind: $f" ;;
  esac
done
echo "ok: $checker clean, exit 0, GIF of $(wc -c <"$out/run.gif") bytes," \
  "PNG of $(wc -c <"$out/shot.png") bytes"
