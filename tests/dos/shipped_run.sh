#!/bin/bash
# Runs a shipped .COM program in DOSBox in a window on a virtual X display and drives it with
# real key presses sent to that window.
#
# usage: shipped_run.sh intro INTRO.COM
#          Esc ends it; its standard output, redirected to a file, is exactly the credit line;
#          ERRORLEVEL 0. A command typed during the intro is not run by the DOS prompt after it.
#        shipped_run.sh cycler CYCLER.COM CYCLE-POSITION
#          the colours stream up, a space makes them stream down, another key ends it with
#          ERRORLEVEL 0. DOSBox's own screenshots (Ctrl+F5) show which way they go.
set -u
here=$(dirname "$0")
. "$here/dosbox_lib.sh"

program=$1 com=$2 position_tool=${3:-}
require_dosbox
for tool in Xvfb xdotool; do
  if ! command -v $tool >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed (Debian packages xvfb, xdotool)"
    exit "$skip_status"
  fi
done

work=$(mktemp -d)
xvfb_pid= dosbox_pid=
cleanup() {
  [[ -n $dosbox_pid ]] && kill "$dosbox_pid" 2>/dev/null
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  [[ -f $work/dosbox.log ]] && grep -v '^SHELL:Redirect' "$work/dosbox.log" | tail -n 20
  exit 1
}

# A display of its own: Xvfb picks a free number and writes it to fd 3. It is not reset when a
# client leaves, as the window tests' are not: reset after a client, 2 runs in 20 (four side by
# side on a busy machine, both on :0) had DOSBox find no display there; none in 24 since.
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp -noreset 3>"$work/display" \
  2>"$work/xvfb.log" &
xvfb_pid=$!
for ((i = 0; i < 50; ++i)); do [[ -s $work/display ]] && break; sleep 0.1; done
[[ -s $work/display ]] || fail "Xvfb did not start"
export DISPLAY=:$(head -n 1 "$work/display")

dosbox_setup "$work" "fixed 20000"
sed -i "s|^\[dosbox\]|[dosbox]\ncaptures=$work/shots|" "$work/dosbox.conf"
mkdir -p "$work/shots"
cp "$com" "$work/c/P.COM"
if [[ $program == intro ]]; then
  # A DOS prompt after the program: it would run whatever the program left typed.
  write_batch "$work" "P.COM > OUT.TXT" "COMMAND"
else
  write_batch "$work" "P.COM > OUT.TXT"
fi
HOME="$work/home" SDL_AUDIODRIVER=dummy dosbox -conf "$work/dosbox.conf" -noconsole \
  >"$work/dosbox.log" 2>&1 &
dosbox_pid=$!

window=$(timeout 10 xdotool search --sync --onlyvisible --class dosbox | head -n 1)
[[ -n $window ]] || fail "no DOSBox window appeared"

press() {  # press KEY: down, held for a few frames so the program's check sees it, up
  xdotool keydown --window "$window" "$1" 2>/dev/null
  sleep 0.15
  xdotool keyup --window "$window" "$1" 2>/dev/null  # the window may be gone already
}

shot_count=0
shot() {  # shot: a fresh DOSBox screenshot (Ctrl+F5); prints its file name
  xdotool key --window "$window" ctrl+F5 2>/dev/null
  local i
  for ((i = 0; i < 20; ++i)); do
    (($(ls "$work/shots" | wc -l) > shot_count)) && break
    sleep 0.1
  done
  shot_count=$(ls "$work/shots" | wc -l)
  sleep 0.1  # let DOSBox finish writing it
  ls -t "$work/shots"/*.png 2>/dev/null | head -n 1
}
position() {  # the cycle position in a fresh screenshot
  local file
  file=$(shot)
  [[ -n $file ]] || fail "DOSBox took no screenshot"
  "$position_tool" "$file" || fail "screenshot $file shows no cycler palette"
}
running() { kill -0 "$dosbox_pid" 2>/dev/null; }
wait_for_exit() {  # wait_for_exit SECONDS: true once DOSBox has ended
  local i
  for ((i = 0; i < $1 * 10; ++i)); do running || return 0; sleep 0.1; done
  return 1
}

# How far the colours moved from position $1 to $2, forward (up) positive, in -99 to 100.
moved() { local d=$((($2 - $1 + 200) % 200)); ((d > 100)) && d=$((d - 200)); echo $d; }

type_keys() {  # type_keys KEY...: each pressed and let go in turn
  local k
  for k in "$@"; do
    xdotool keydown --window "$window" "$k" 2>/dev/null
    sleep 0.05
    xdotool keyup --window "$window" "$k" 2>/dev/null
  done
}
ended() { [[ -s $work/c/OUT.TXT ]]; }  # the program has printed its credit line and gone

case $program in
  intro)
    sleep 1
    # Typed at the demo: neither this nor the Esc that ends it may reach the prompt after it.
    type_keys m k d i r space z z Return
    # Until the program runs, Esc goes to DOS instead: try again until it ends.
    for ((try = 0; try < 5; ++try)); do
      press Escape
      for ((i = 0; i < 30; ++i)); do ended && break; sleep 0.1; done
      ended && break
    done
    ended || fail "intro did not end on Esc"
    sleep 1
    # The prompt after it waits for a command of its own: this one ends the batch.
    type_keys e x i t Return
    ;;
  cycler)
    # Start once the program's palette shows.
    for ((try = 0; try < 30; ++try)); do
      file=$(shot)
      [[ -n $file ]] && "$position_tool" "$file" >/dev/null 2>&1 && break
      sleep 0.2
    done
    a=$(position); sleep 0.5; b=$(position)
    up=$(moved "$a" "$b")
    ((up > 0)) || fail "the colours do not stream up at the start (positions $a, $b)"
    press space
    sleep 0.3
    c=$(position); sleep 0.5; d=$(position)
    down=$(moved "$c" "$d")
    ((down < 0)) || fail "after a space the colours do not stream down (positions $c, $d)"
    echo "streaming up by $up, then after a space by $down, in half a second"
    press x
    ;;
  *) fail "unknown program $program" ;;
esac

wait_for_exit 10 || fail "$program did not end on its key"
dosbox_pid=

level=$(errorlevel "$work")
[[ $level == 0 ]] || fail "$program ended with errorlevel $level"
if [[ $program == intro ]]; then
  expected=$'\r\nCode by Zembrak.\r\n'
  actual=$(cat "$work/c/OUT.TXT"; echo .)
  actual=${actual%.}
  [[ $actual == "$expected" ]] || fail "standard output was $(od -c "$work/c/OUT.TXT")"
  ls "$work/c" | grep -qix zz && fail "a command typed during the intro ran after it"
  echo "intro ended on Esc with the credit line and errorlevel 0; nothing typed reached DOS"
else
  echo "cycler ended on another key with errorlevel 0"
fi
