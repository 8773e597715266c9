#!/bin/bash
# Runs a program's DOS test build in DOSBox and the program on the emulated PC with the same
# keys, and checks that the chosen frames agree byte for byte: every pixel and the whole DAC.
#
# usage: frames_match.sh HOST-PROGRAM FRAMES.COM FRAME-COMPARE KEYS FRAME...
#   KEYS: FRAME:KEY[,FRAME:KEY...] as the host's --keys takes them, or - for none
set -u
here=$(dirname "$0")
. "$here/dosbox_lib.sh"

host=$1 capture=$2 compare=$3 keys=$4
shift 4
frames=("$@")
require_dosbox

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dosbox_setup "$work" "fixed 20000"
cp "$capture" "$work/c/T.COM"

# The keystroke each key gives (scan code, character), as the BIOS queues it.
keystroke() {
  case $1 in
    esc) echo 011B ;;
    space) echo 3920 ;;
    enter) echo 1C0D ;;
    a) echo 1E61 ;;
    q) echo 1071 ;;
    x) echo 2D78 ;;
    f1) echo 3B00 ;;
    *) echo "unknown key $1 for the DOS script" >&2; exit 2 ;;
  esac
}

script="${frames[*]}"
host_args=(--headless --no-aspect)
if [[ $keys != - ]]; then
  IFS=, read -ra key_list <<<"$keys"
  for k in "${key_list[@]}"; do script+=" k${k%%:*}:$(keystroke "${k#*:}")"; done
  host_args+=(--keys "$keys")
fi
last=0
for f in "${frames[@]}"; do
  ((f > last)) && last=$f
  host_args+=(--screenshot "$f:$work/h$f.png")
done
host_args+=(--frames "$last")

write_batch "$work" "T.COM $script"
# About 70 frames a second go by in DOSBox, plus start-up.
dosbox_headless "$work" $((last / 50 + 15))
level=$(errorlevel "$work")
if [[ $level != 0 ]]; then
  echo "FAIL: the DOS test build ended with errorlevel $level (script: $script)"
  cat "$work/dosbox.log"
  exit 1
fi
if ! "$host" "${host_args[@]}"; then
  echo "FAIL: $host ${host_args[*]}"
  exit 1
fi

status=0
for f in "${frames[@]}"; do
  bin=$(printf '%s/c/F%05d.BIN' "$work" "$f")
  if [[ ! -f $bin ]]; then
    echo "FAIL: frame $f: the DOS test build wrote no $bin"
    status=1
  elif ! result=$("$compare" "$bin" "$work/h$f.png"); then
    echo "FAIL: frame $f differs between DOSBox and the emulated PC:"
    echo "$result"
    status=1
  else
    echo "frame $f: identical"
  fi
done
exit $status
