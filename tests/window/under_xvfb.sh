#!/usr/bin/env bash
# Runs a command on an X server of its own (Xvfb), whose OpenGL is Mesa's llvmpipe:
#   under_xvfb.sh COMMAND [ARGS...]
# Exits 77 (skipped) where Xvfb is missing.
set -u
# OpenGL's driver (Mesa) leaks a little and unloads itself before the leak check, so its leaks
# cannot be told from ours: no leak check here (the window's surface run keeps one).
export LSAN_OPTIONS="detect_leaks=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
command -v Xvfb >/dev/null || { echo "skipped: Xvfb is not installed"; exit 77; }
work=$(mktemp -d)
xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "FAIL: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
unset SDL_VIDEODRIVER WAYLAND_DISPLAY
"$@"
