#!/usr/bin/env bash
# The programs in a real window on an X server of its own (Xvfb):
#   window_test.sh real INTRO [ARGS...]
#                                      start it in a window (with ARGS), take screenshots, tap
#                                      Esc
#   window_test.sh lost-display INTRO  record, then lose the X server: the files are finished
#   window_test.sh no-display INTRO    with no display at all: one clear line, non-zero exit
#   window_test.sh no-glx INTRO        on an X server without OpenGL: auto draws on the surface
#   window_test.sh broken-gl INTRO     OpenGL's driver missing: auto draws on the surface, and
#                                      the presenters that need OpenGL end in our own message
#   window_test.sh lost-in-setup INTRO the X server dies while the window is set up: our own
#                                      message, status 1, nothing left behind
#   window_test.sh tiny INTRO          made as small as 1 x 1: drawn, recording, no crash
#   window_test.sh stopped INTRO       stopped for 3 s and continued: no burst of missed retraces
#   window_test.sh refresh INTRO       on a made-up 60 Hz display whose presents wait: the rule
#   window_test.sh rendered INTRO      --rendered --look crt: the screenshot and video at the
#                                      window's size, the screenshot a headless run's rendered
#                                      at that size, F12 the picture the window shows
#   window_test.sh rendered-look INTRO LAST_VIDEO_FRAME
#                                      --look crt where the window shows sharp: --rendered's
#                                      screenshot and video are sharp too
#   window_test.sh late-errors LATE_X_ERRORS
#                                      X errors on a window already destroyed end nothing
#   window_test.sh keys CYCLER CLOSE_WINDOW
#                                      the window's own keys save a picture (F12) and go to
#                                      fullscreen and back (F11, Alt+Enter) without ending the
#                                      cycler; closing the window (CLOSE_WINDOW, a helper) ends
#                                      the run with status 0
# Exits 77 (skipped) where Xvfb, xdotool, xwd, ImageMagick or (for keys) openbox are missing.
set -u
# Under the sanitizers: leaks of the system libraries SDL loads are theirs, not ours.
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")" && pwd)/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
# OpenGL's driver (Mesa) leaks a little and unloads itself before the leak check, so its leaks
# cannot be told from ours: runs that may load it leave leaks to the surface presenter's run.
if [ "${1:-}" != no-display ] && [[ " ${*:3} " != *" --presenter surface "* ]]; then
  export LSAN_OPTIONS="detect_leaks=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
fi
# Under ThreadSanitizer: the first race ends the run, rather than a slowed run reporting it
# thousands of times. Races inside FFmpeg's codec libraries and Mesa's software rasteriser are
# theirs (tests/tsan.supp).
export TSAN_OPTIONS="halt_on_error=1:suppressions=$(cd "$(dirname "$0")/.." && pwd)/tsan.supp${TSAN_OPTIONS:+:$TSAN_OPTIONS}"
mode=$1
intro=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")  # it runs in a folder of its own
shift 2
close_window=${1:-}  # keys: the helper that closes a window; real: the program's options
work=$(mktemp -d)
xvfb_pid=
intro_pid=
wm_pid=
cleanup() {
  [ -n "$intro_pid" ] && kill "$intro_pid" 2>/dev/null
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  for f in "$work"/err.txt; do [ -s "$f" ] && sed 's/^/  stderr: /' "$f" >&2; done
  exit 1
}

# The id of the visible window titled $1, waiting up to 10 s for it. xdotool walks the whole
# window tree, and a window that goes away meanwhile (a window manager's, as it starts) ends
# its walk with an X error: each such walk is simply tried again.
# Gives the program up to 10 s to end, then puts its exit status in `status`; with a message,
# a program still running by then fails the test with it.
wait_for_end() {
  for _ in $(seq 100); do kill -0 "$intro_pid" 2>/dev/null || break; sleep 0.1; done
  if [ -n "${1:-}" ] && kill -0 "$intro_pid" 2>/dev/null; then fail "$1"; fi
  wait "$intro_pid"
  status=$?
  intro_pid=
}

find_window() {
  local id
  for _ in $(seq 100); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

if [ "$mode" = no-display ]; then
  env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER XDG_RUNTIME_DIR="$work" "$intro" \
    >"$work/out.txt" 2>"$work/err.txt"
  status=$?
  [ "$status" -ne 0 ] || fail "exit status 0 without a display"
  [ ! -s "$work/out.txt" ] || fail "the program ran: $(cat "$work/out.txt")"
  [ "$(wc -l <"$work/err.txt")" -eq 1 ] || fail "not one line on stderr"
  grep -q "Xvfb" "$work/err.txt" || fail "the message does not name Xvfb"
  # The command it advises runs as it stands, from the same folder (the program's own name
  # standing for this build's).
  advice=$(grep -o "'${intro##*/} --headless [^']*'" "$work/err.txt" | tr -d "'")
  [ -n "$advice" ] || fail "the message gives no headless command"
  (cd "$work" && "$intro" ${advice#* }) >"$work/advice.txt" 2>&1 ||
    fail "the advised '$advice' fails: $(cat "$work/advice.txt")"
  echo "ok: $(cat "$work/err.txt")"
  exit 0
fi

for tool in Xvfb xdotool xwd convert identify; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

# A screen on which the default window is 3 x 320 by 3 x 240, with any other options given
# for the server (-extension GLX: one without OpenGL).
start_xvfb() {
  rm -f "$work/display"
  exec 3>"$work/display"
  # -noreset: by default the server starts afresh whenever its last client leaves, and a
  # program connecting at that moment (while an xdotool that looked for its window
  # disconnects) finds no display at all.
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset "$@" >/dev/null 2>&1 &
  xvfb_pid=$!
  exec 3>&-
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || fail "Xvfb did not start"
  export DISPLAY=":$(head -n1 "$work/display")"
}
unset SDL_VIDEODRIVER WAYLAND_DISPLAY

# The X server dies while the window is being set up (or just after, or before it is reached:
# the moment depends on the machine): whichever presenter, the run ends with our own word of
# the lost display, status 1, never Xlib's message or a crash, and no temporary is left.
if [ "$mode" = lost-in-setup ]; then
  cases=0
  for presenter in auto renderer gpu; do
    for delay in 0.02 0.03 0.04 0.05 0.06 0.08 0.1 0.2 0.4; do
      start_xvfb
      "$intro" --presenter "$presenter" --record "$work/run.gif" >/dev/null 2>"$work/err.txt" &
      intro_pid=$!
      sleep "$delay"
      kill "$xvfb_pid"
      wait "$xvfb_pid"
      xvfb_pid=
      wait_for_end
      what="--presenter $presenter, server killed after $delay s"
      [ "$status" -eq 1 ] || fail "$what: exit status $status, not 1"
      grep -Eq "display was lost|no display to open a window on" "$work/err.txt" ||
        fail "$what: no word of the lost display"
      grep -Eq "XIO|X Error of failed request" "$work/err.txt" && fail "$what: Xlib's own message"
      ls "$work" | grep -q '\.tmp' && fail "$what: a temporary was left: $(ls "$work")"
      rm -f "$work/run.gif"
      cases=$((cases + 1))
    done
  done
  echo "ok: $cases runs, the server killed during setup: each ended in our message, status 1"
  exit 0
fi

if [ "$mode" = no-glx ] || [ "$mode" = broken-gl ]; then
  if [ "$mode" = no-glx ]; then
    start_xvfb -extension GLX
  else
    start_xvfb
    export LIBGL_DRIVERS_PATH=/nonexistent  # OpenGL's driver cannot be found
  fi
  # Options, then the exit status and what stderr must say: a window drawn by the surface, or
  # for a presenter asked for by name our own message.
  while read -r options want said; do
    [ -n "$options" ] || continue
    [ "$options" = auto ] && options=
    options=${options//=/ }
    rm -f "$work"/run.gif*
    DEMOS_WINDOW_STATS=1 "$intro" --frames 30 $options --record "$work/run.gif" \
      >"$work/out.txt" 2>"$work/err.txt"
    status=$?
    what="$mode, ${options:-auto}"
    [ "$status" -eq "$want" ] || fail "$what: exit status $status, not $want"
    grep -q "$said" "$work/err.txt" || fail "$what: stderr does not say '$said'"
    grep -Eq "X Error of failed request|XIO" "$work/err.txt" && fail "$what: Xlib's own message"
    ls "$work" | grep -q '\.tmp' && fail "$what: a temporary was left: $(ls "$work")"
    if [ "$want" -eq 0 ]; then
      [ "$(head -c 6 "$work/run.gif")" = GIF89a ] && [ "$(tail -c 1 "$work/run.gif")" = ";" ] ||
        fail "$what: run.gif was not finished"
    fi
  done <<CASES
auto 0 drawn.by.the.surface.presenter
--look=crt 0 crt.look.needs.OpenGL
--presenter=surface 0 drawn.by.the.surface.presenter
--presenter=gpu 1 cannot.open.a.window
$([ "$mode" = broken-gl ] && echo "--presenter=renderer 1 cannot.draw.in.the.window: X.error")
CASES
  echo "ok: $mode: auto and the crt look drawn by the surface, the others end in our message"
  exit 0
fi

# --look crt where the window shows sharp: drawn by the surface (on an X server without
# OpenGL), in a window too small for crt, and in one made too small mid-run after a trip to
# fullscreen and back, recording a rendered video all along. Each time --screenshot is the
# picture a headless run renders sharp at its size; the video keeps the size it opened at, and
# its last frame is sharp too.
if [ "$mode" = rendered-look ]; then
  last_video_frame=$1
  late=560  # 8 s: time to resize the window before it
  psnr() { compare -metric PSNR "$1" "$2" null: 2>&1; }
  for look in sharp crt; do
    "$intro" --headless --frames $late --look $look --rendered=1280x960 \
      --screenshot "30:$work/$look-30.png" --screenshot "$late:$work/$look-$late.png" ||
      fail "headless --look $look failed"
  done
  # The looks differ at this size: a crt capture cannot pass for a sharp one.
  for frame in 30 $late; do
    apart=$(compare -metric AE "$work/sharp-$frame.png" "$work/crt-$frame.png" null: 2>&1)
    [ "$apart" -gt 1000 ] || fail "frame $frame: sharp and crt differ in $apart pixels only"
  done
  while read -r server frame resize options; do
    [ -n "$server" ] || continue
    what="$server, $options"
    [ "$resize" = - ] && resize=
    [ -n "$resize" ] && what+=", made $resize"
    if [ "$server" = no-glx ]; then start_xvfb -extension GLX; else start_xvfb; fi
    rm -f "$work"/shot.png "$work"/run.mp4
    (cd "$work" && exec "$intro" $options --frames "$frame" --screenshot "$frame:$work/shot.png" \
      --record "$work/run.mp4" >"$work/out.txt" 2>"$work/err.txt") &
    intro_pid=$!
    window=$(find_window intro) || fail "$what: no window titled intro appeared"
    if [ -n "$resize" ]; then
      size() { xdotool getwindowgeometry "$window" | awk '/Geometry:/ { print $2 }'; }
      xdotool windowfocus --sync "$window" 2>/dev/null || true
      for want in 1920x1080 1280x960; do
        xdotool key F11
        for _ in $(seq 100); do [ "$(size)" = $want ] && break; sleep 0.1; done
        [ "$(size)" = $want ] || fail "$what: after F11 the window is $(size), not $want"
      done
      xdotool windowsize "$window" ${resize/x/ } || fail "$what: xdotool could not resize"
      for _ in $(seq 100); do grep -q "showing sharp" "$work/err.txt" && break; sleep 0.1; done
      grep -q "showing sharp at ${resize/x/ x }" "$work/err.txt" ||
        fail "$what: the window did not go over to sharp"
      [ ! -s "$work/shot.png" ] || fail "$what: frame $frame came before the resize took"
    fi
    wait "$intro_pid"
    status=$?
    intro_pid=
    [ "$status" -eq 0 ] || fail "$what: exit status $status"
    kill "$xvfb_pid"
    wait "$xvfb_pid" 2>/dev/null
    xvfb_pid=
    db=$(psnr "$work/shot.png" "$work/sharp-$frame.png")
    [ "$db" = inf ] || fail "$what: --screenshot $frame is not sharp: $db dB from it"
    shape=$("$last_video_frame" "$work/run.mp4" "$work/last.ppm") ||
      fail "$what: the video does not read back"
    [ "${shape%% *}" = 1280x960 ] || fail "$what: the video is ${shape%% *}, not 1280x960"
    [ "${shape##* }" = 0 ] || fail "$what: ${shape##* } damaged frames in the video"
    sharp=$(psnr "$work/last.ppm" "$work/sharp-$frame.png")
    crt=$(psnr "$work/last.ppm" "$work/crt-$frame.png")
    awk -v s="$sharp" -v c="$crt" 'BEGIN { exit !(s > c + 3) }' ||
      fail "$what: the video's last frame is $sharp dB from sharp, $crt dB from crt"
    echo "ok: $what: the screenshot sharp; the video $shape, its end $sharp dB from sharp, $crt from crt"
  done <<CASES
no-glx 30 - --look crt --rendered
gl 30 - --look crt --scale 2 --rendered=1280x960
gl $late 640x480 --look crt --rendered
CASES
  exit 0
fi

start_xvfb

# A display whose presents wait for its refresh, made up at 60 Hz (Xvfb has none): the window
# finds they wait and takes the refresh path. That display says when each refresh came, so the
# verdict does not hang on how late a busy machine wakes the window after each. The pattern of
# frames it shows is the unit tests' (a busy machine, or a sanitizer's, misses refreshes here).
if [ "$mode" = refresh ]; then
  DEMOS_SIMULATED_REFRESH_HZ=60 DEMOS_WINDOW_STATS=1 "$intro" >"$work/out.txt" 2>"$work/err.txt" &
  intro_pid=$!
  find_window intro >/dev/null ||
    fail "no window titled intro appeared"
  sleep 4
  kill -TERM "$intro_pid"
  wait "$intro_pid"
  intro_pid=
  grep -q "presents wait for the display's refresh (60 Hz" "$work/err.txt" ||
    fail "the window did not find that its presents wait"
  line=$(grep -m1 'moved on by 1 frame' "$work/err.txt") || fail "no refresh path figures"
  grep -Eq "refresh path: [1-9][0-9]* frames reached the screen" "$work/err.txt" ||
    fail "no frame was presented on the refresh path"
  echo "ok: $line"
  exit 0
fi

# --rendered in the window (1280 x 960, as crt opens it on this screen): --screenshot and the
# video are drawn at the window's picture size, the screenshot the very picture a headless run
# renders at that size; F12 saves the window's own picture, read back from what it drew.
if [ "$mode" = rendered ]; then
  (cd "$work" && exec "$intro" --look crt --rendered --screenshot "30:$work/shot.png" \
    --record "$work/run.mp4" --frames 210 >"$work/out.txt" 2>"$work/err.txt") &
  intro_pid=$!
  window=$(find_window intro) || fail "no window titled intro appeared"
  # Each file is looked for until it is there or the run has ended, however long a sanitizer's
  # rendering takes on a busy machine.
  while [ ! -s "$work/shot.png" ] && kill -0 "$intro_pid" 2>/dev/null; do sleep 0.1; done
  [ -s "$work/shot.png" ] || fail "--screenshot 30 was not written in the window"
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  xdotool key F12
  while [ ! -s "$work/intro-0001.png" ] && kill -0 "$intro_pid" 2>/dev/null; do sleep 0.1; done
  [ -s "$work/intro-0001.png" ] || fail "F12 did not save intro-0001.png"
  wait "$intro_pid"
  status=$?
  intro_pid=
  [ "$status" -eq 0 ] || fail "exit status $status"
  [ -s "$work/run.mp4" ] || fail "no video"
  for f in shot intro-0001; do
    [ "$(identify -format "%wx%h %[type]" "$work/$f.png")" = "1280x960 TrueColor" ] ||
      fail "$f.png is $(identify -format "%wx%h %[type]" "$work/$f.png"), not 1280x960 TrueColor"
  done
  "$intro" --headless --frames 30 --look crt --rendered=1280x960 \
    --screenshot "30:$work/headless.png" || fail "headless run failed"
  db=$(compare -metric PSNR "$work/shot.png" "$work/headless.png" null: 2>&1)
  [ "$db" = inf ] || awk -v d="$db" 'BEGIN { exit !(d >= 40) }' ||
    fail "the window's rendered frame 30 is $db dB from headless"
  echo "ok: window rendered 1280x960, frame 30 $db dB from headless, F12 saved"
  exit 0
fi

# Stopped (as a suspended laptop is) and continued, the program goes on from the present: a run
# of 420 frames (6 s) stopped for 3 s takes 9 s, less at most a quarter second of catching up,
# where running every missed retrace in a burst would end it after 6.
if [ "$mode" = stopped ]; then
  start=$(date +%s%N)
  # In a session of its own: in this script's process group, which a test runner may leave
  # without a parent outside it, the kernel would end the stopped program with SIGHUP as soon
  # as the sleep below exits.
  setsid "$intro" --frames 420 >"$work/out.txt" 2>"$work/err.txt" &
  intro_pid=$!
  find_window intro >/dev/null ||
    fail "no window titled intro appeared"
  sleep 1
  stop=$(date +%s%N)
  kill -STOP "$intro_pid"
  sleep 3
  kill -CONT "$intro_pid"
  stopped=$((($(date +%s%N) - stop) / 1000000))
  wait "$intro_pid"
  status=$?
  intro_pid=
  took=$((($(date +%s%N) - start) / 1000000))
  [ "$status" -eq 0 ] || fail "exit status $status"
  least=$((420 * 1000000 / 70086 + stopped - 250))
  [ "$took" -ge "$least" ] ||
    fail "420 frames with $stopped ms stopped took $took ms: missed retraces ran in a burst"
  echo "ok: 420 frames with $stopped ms stopped took $took ms (at least $least)"
  exit 0
fi

# Made smaller than the window's minimum, as a window manager that ignores it (or none, as
# here) lets it be: at each size the picture is drawn, and the run and its recording go on.
if [ "$mode" = tiny ]; then
  "$intro" --record "$work/run.gif" >"$work/out.txt" 2>"$work/err.txt" &
  intro_pid=$!
  window=$(find_window intro) || fail "no window titled intro appeared"
  for size in "150 112" "100 75" "7 5" "1 1" "319 1" "1 240"; do
    xdotool windowsize "$window" $size 2>/dev/null || fail "xdotool could not resize to $size"
    sleep 0.3
    kill -0 "$intro_pid" 2>/dev/null || fail "the intro ended at $size"
  done
  kill -TERM "$intro_pid"
  wait "$intro_pid"
  status=$?
  intro_pid=
  [ "$status" -eq 143 ] || fail "exit status $status after the sizes, not 143 (SIGTERM)"
  [ "$(head -c 6 "$work/run.gif")" = GIF89a ] && [ "$(tail -c 1 "$work/run.gif")" = ";" ] ||
    fail "run.gif was not finished"
  echo "ok: drawn at 150 x 112 down to 1 x 1, the recording finished"
  exit 0
fi

if [ "$mode" = late-errors ]; then
  "$intro" || fail "late X errors: status $?"
  echo "ok: BadWindow on a destroyed window ignored, on any other passed on"
  exit 0
fi

if [ "$mode" = lost-display ]; then
  "$intro" --record "$work/run.gif" --record "$work/run.webm" >"$work/out.txt" 2>"$work/err.txt" &
  intro_pid=$!
  find_window intro >/dev/null ||
    fail "no window titled intro appeared"
  sleep 1
  kill "$xvfb_pid"
  xvfb_pid=
  wait_for_end
  [ "$status" -eq 1 ] || fail "exit status $status, not 1"
  grep -q "display was lost" "$work/err.txt" || fail "no word of the lost display"
  [ "$(head -c 6 "$work/run.gif")" = GIF89a ] && [ "$(tail -c 1 "$work/run.gif")" = ";" ] ||
    fail "run.gif was not finished"
  [ "$(head -c 4 "$work/run.webm" | od -An -tx1 | tr -d ' ')" = 1a45dfa3 ] ||
    fail "run.webm was not kept"
  ls "$work" | grep -q '\.tmp' && fail "a temporary was left: $(ls "$work")"
  echo "ok: $(cat "$work/err.txt"); both recordings finished"
  exit 0
fi

if [ "$mode" = keys ]; then
  # Fullscreen is the window manager's to grant.
  command -v openbox >/dev/null || { echo "skipped: openbox is not installed"; exit 77; }
  openbox --config-file /dev/null >/dev/null 2>&1 &
  wm_pid=$!
  cycler=$intro
  cd "$work" || fail "cannot enter $work"
  "$cycler" >"$work/out.txt" 2>"$work/err.txt" &
  intro_pid=$!
  window=$(find_window cycler)
  [ -n "$window" ] || fail "no window titled cycler appeared"
  size() { xdotool getwindowgeometry "$window" | awk '/Geometry:/ { print $2 }'; }
  windowed=$(size)
  [ "$windowed" = 960x720 ] || fail "window is $windowed, not 960x720"
  # The keys go where the focus is: on a loaded machine the window manager may not have given
  # it yet.
  focused=
  for _ in $(seq 100); do
    xdotool windowfocus --sync "$window" 2>/dev/null || true
    [ "$(xdotool getwindowfocus 2>/dev/null)" = "$window" ] && focused=1 && break
    sleep 0.1
  done
  [ -n "$focused" ] || fail "the window never had the focus (it is $(xdotool getwindowfocus 2>&1))"
  sleep 0.5  # a picture on show, for F12 to save
  # Each key must do its work in the window and reach nothing else: the cycler would end.
  for step in "F12 $windowed" "F11 1920x1080" "alt+Return $windowed" "alt+Return 1920x1080" \
    "F11 $windowed"; do
    keys=${step% *}
    want=${step#* }
    xdotool key --delay 100 "$keys"
    # A loaded machine's window manager may take seconds to answer.
    for _ in $(seq 300); do [ "$(size)" = "$want" ] && break; sleep 0.1; done
    [ "$(size)" = "$want" ] ||
      fail "after $keys the window is $(size), not $want (focus: $(xdotool getwindowfocus 2>&1), the window $window)"
    sleep 0.2
    kill -0 "$intro_pid" 2>/dev/null || fail "$keys reached the cycler and ended it"
  done
  for _ in $(seq 50); do [ -s cycler-0001.png ] && break; sleep 0.1; done
  [ "$(identify -format "%wx%h" cycler-0001.png 2>/dev/null)" = 1600x1200 ] ||
    fail "F12 did not save cycler-0001.png"
  "$close_window" "$window" || fail "could not ask the window to close"
  wait_for_end "closing the window did not end the cycler"
  [ "$status" -eq 0 ] || fail "exit status $status after closing the window"
  echo "ok: F12 saved cycler-0001.png, F11 and Alt+Enter went fullscreen and back; closed, exit 0"
  exit 0
fi

# The window's F12 names its screenshot when it puts it in place, so a name taken meanwhile
# (here a dangling symlink, which a look for the file does not see) is never replaced.
ln -s nowhere "$work/intro-0001.png"
# Recording every format at the live settings, on the recorder thread beside the window's.
(cd "$work" && DEMOS_WINDOW_STATS=1 exec "$intro" "$@" --screenshot "30:$work/shot.png" \
  --record "$work/live.webm" \
  --record "$work/live.mkv" --record "$work/live.mp4" >"$work/out.txt" 2>"$work/err.txt") &
intro_pid=$!
window=$(find_window intro)
[ -n "$window" ] || fail "no window titled intro appeared"
for _ in $(seq 100); do [ -s "$work/shot.png" ] && break; sleep 0.1; done
[ -s "$work/shot.png" ] || fail "--screenshot 30 was not written in the window"
# Chosen by itself on a display that offers no direct rendering (Xvfb's), the surface draws
# without OpenGL ever loaded: neither its driver's memory nor its start before the first frame.
if [ $# -eq 0 ]; then
  grep -Eq '_dri\.so|libgallium|libGLX_mesa|libEGL_mesa' "/proc/$intro_pid/maps" &&
    fail "auto loaded OpenGL's driver on a display without direct rendering"
fi
sleep 0.5

# What the window itself shows: 4:3 at the default size, the scroll band's red glyphs in the
# middle (rows 90 to 99 of 200, output rows 324 to 359).
xwd -silent -id "$window" -out "$work/window.xwd" || fail "xwd could not read the window"
convert "$work/window.xwd" "$work/window.png" || fail "could not convert the window image"
# The crt look opens the largest window tall enough for it instead: 1280 x 960 on this screen.
want_size=960x720 band=960x36+0+324
[[ " $* " == *" --look crt "* ]] && want_size=1280x960 band=1280x48+0+432
size=$(identify -format "%wx%h" "$work/window.png")
[ "$size" = "$want_size" ] || fail "window is $size, not $want_size"
band_red=$(convert "$work/window.png" -crop "$band" +repage -format "%[fx:maxima.r]" info:)
band_green=$(convert "$work/window.png" -crop "$band" +repage -format "%[fx:maxima.g]" info:)
awk -v r="$band_red" -v g="$band_green" 'BEGIN { exit !(r > 0.7 && g < 0.1) }' ||
  fail "no red glyphs in the window's band (max red $band_red, green $band_green)"
[ -n "${WINDOW_TEST_KEEP:-}" ] && cp "$work/window.png" "$work/shot.png" "$WINDOW_TEST_KEEP/"

xdotool windowfocus --sync "$window" 2>/dev/null || true
xdotool key F12
for _ in $(seq 50); do [ -s "$work/intro-0002.png" ] && break; sleep 0.1; done
[ -s "$work/intro-0002.png" ] || fail "F12 did not save intro-0002.png"
[ -L "$work/intro-0001.png" ] || fail "F12 replaced intro-0001.png"

# F11 on an X server with no window manager (this one has none), where fullscreen is nobody's to
# give: the picture on the screen stays whole (4:3) and centred. Its extent is that of the
# stars and the band, so it is allowed a few picture pixels either way.
xdotool key F11
whole_and_centred() {
  awk -v e="$1" 'BEGIN {
    split(e, p, /[x+]/); w = p[1]; h = p[2]; cx = p[3] + w / 2; cy = p[4] + h / 2
    exit !(w / h > 1.25 && w / h < 1.42 && cx > 930 && cx < 990 && cy > 510 && cy < 570) }'
}
for _ in 1 2 3 4 5; do  # a loaded machine may take a while to redraw
  sleep 1
  xwd -silent -root -out "$work/root.xwd" || fail "xwd could not read the screen"
  extent=$(convert "$work/root.xwd" -format "%@" info:)
  whole_and_centred "$extent" && break
done
whole_and_centred "$extent" ||
  fail "after F11 the picture is $extent on the 1920x1080 screen: not whole and centred"
[ -n "${WINDOW_TEST_KEEP:-}" ] && convert "$work/root.xwd" "$WINDOW_TEST_KEEP/fullscreen.png"
# And F11 again gives the window back as it was.
xdotool key F11
sleep 1
xwd -silent -id "$window" -out "$work/again.xwd" || fail "xwd could not read the window"
again=$(convert "$work/again.xwd" -format "%wx%h" info:)
[ "$again" = "$want_size" ] || fail "after F11 twice the window is $again, not $want_size"

# A tap as automation sends it, press and release at once: the intro looks at the last scan
# code once a frame, and the keyboard keeps the key down until it has.
xdotool key Escape
wait_for_end "Esc did not end the intro"
[ "$status" -eq 0 ] || fail "exit status $status"
printf '\r\nCode by Zembrak.\r\n' >"$work/credit.txt"
cmp -s "$work/out.txt" "$work/credit.txt" || fail "stdout is not the credit line: $(od -c "$work/out.txt")"
for format in webm mkv mp4; do
  [ -s "$work/live.$format" ] || fail "the window's --record did not write live.$format"
done

# Xvfb has no vertical blank: the window finds its presents do not wait for one, and presents
# each frame at its own retrace time.
grep -q "presents do not wait for the display" "$work/err.txt" ||
  fail "the window did not find that its presents do not wait"
grep -Eq "timer path: [1-9][0-9]* frames reached the screen" "$work/err.txt" ||
  fail "the frames were not presented at their retrace times"

# The screenshot taken in the window is the indexed frame in its 4:3 shape, glyphs in its band.
[ "$(identify -format "%wx%h" "$work/shot.png")" = 1600x1200 ] || fail "screenshot is not 1600x1200"
shot_red=$(convert "$work/shot.png" -crop 1600x60+0+540 +repage -format "%[fx:maxima.r]" info:)
awk -v r="$shot_red" 'BEGIN { exit !(r > 0.7) }' || fail "the screenshot has no glyphs in its band"
# The same frame headless: the window's frames are the machine's, byte for byte.
"$intro" --headless --frames 30 --screenshot "30:$work/headless.png" || fail "headless run failed"
cmp -s "$work/shot.png" "$work/headless.png" || fail "the window's frame 30 differs from headless"
# The crt look fits that window, and a 1080 screen in fullscreen: nothing to say.
if [[ " $* " == *" --look crt "* ]]; then
  ! grep -q "crt look needs" "$work/err.txt" || fail "the crt look fell back: $(cat "$work/err.txt")"
fi
echo "ok: window $size, band red $band_red, F11 picture $extent, credit line, exit 0"
