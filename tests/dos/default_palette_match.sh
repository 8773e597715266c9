#!/bin/bash
# The palette that setting mode 13h loads in DOSBox against the emulated PC's, all 256 entries.
# The programs overwrite some entries before their first frame; this looks before they do.
#
# usage: default_palette_match.sh FRAMES.COM DEFAULT-PALETTE-DUMP
set -u
here=$(dirname "$0")
. "$here/dosbox_lib.sh"
capture=$1 dump=$2
require_dosbox

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dosbox_setup "$work" "fixed 20000"
cp "$capture" "$work/c/T.COM"
write_batch "$work" "T.COM m 1"
dosbox_headless "$work" 20
[[ -f $work/c/F00000.BIN ]] || { echo "FAIL: the DOS test build wrote no F00000.BIN"; exit 1; }
tail -c 768 "$work/c/F00000.BIN" >"$work/dosbox.pal"
"$dump" "$work/ours.pal" || { echo "FAIL: $dump"; exit 1; }
if cmp -s "$work/dosbox.pal" "$work/ours.pal"; then
  echo "the mode 13h palettes are identical"
  exit 0
fi
echo "FAIL: the mode 13h palettes differ (entry: DOSBox R G B / emulated PC R G B):"
paste -d/ <(od -An -v -tu1 -w3 "$work/dosbox.pal") <(od -An -v -tu1 -w3 "$work/ours.pal") |
  awk '{ split($0, h, "/"); if (h[1] != h[2]) print NR - 1 ":" h[1] " /" h[2] }' | head -n 20
exit 1
