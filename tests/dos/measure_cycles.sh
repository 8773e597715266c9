#!/bin/bash
# Finds the lowest DOSBox "cycles" setting at which the intro still meets every vertical
# retrace: the DOS test build counts the frames its loop sees during a number of BIOS timer
# ticks; a machine that keeps up sees as many as a fast one, a slower one misses retraces and
# sees fewer. A measurement, not a test: it takes a few minutes and prints its figures.
#
# usage: measure_cycles.sh INTRO_FRAMES.COM [TICKS]   (TICKS: 18.2 a second, default 182)
set -u
here=$(dirname "$0")
. "$here/dosbox_lib.sh"
com=$1 ticks=${2:-182}
require_dosbox

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

frames_at() {  # frames_at CYCLES: frames the loop saw in $ticks ticks
  rm -rf "$work"/*
  dosbox_setup "$work" "fixed $1"
  cp "$com" "$work/c/T.COM"
  write_batch "$work" "T.COM t$ticks > OUT.TXT"
  dosbox_headless "$work" $((ticks / 9 + 30))
  local line
  line=$(tr -d '\r' <"$work/c/OUT.TXT" 2>/dev/null)
  [[ $line =~ ^frames\ ([0-9]+)\ ticks\ ([0-9]+)$ ]] || { echo 0; return; }
  echo "${BASH_REMATCH[1]}"
}

full=$(frames_at 200000)
((full > 0)) || { echo "the test build printed no count at 200000 cycles"; exit 1; }
echo "full speed: $full frames in $ticks ticks ($(awk "BEGIN { printf \"%.2f\", $full * 18.2065 / $ticks }") Hz)"

# The count can differ by one from where the ticks fall between retraces.
keeps_up() { (($(frames_at "$1") >= full - 1)); }

low=500 high=12800
keeps_up $low && { echo "keeps up even at $low cycles"; exit 0; }
keeps_up $high || { echo "misses retraces even at $high cycles"; exit 1; }
while ((high - low > high / 50)); do
  mid=$(((low + high) / 2))
  frames=$(frames_at $mid)
  if ((frames >= full - 1)); then high=$mid; else low=$mid; fi
  echo "cycles $mid: $frames frames"
done
echo "lowest setting that meets every retrace: about cycles=fixed $high"
