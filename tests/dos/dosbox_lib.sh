# Running DOS programs in DOSBox for the tests: a private HOME and configuration, C: mounted on
# a directory of the test's own, and the program's ERRORLEVEL written to a file.
# Sourced by the scripts beside it.

# ctest counts this exit status as a skipped test.
readonly skip_status=77

require_dosbox() {
  if ! command -v dosbox >/dev/null 2>&1; then
    echo "SKIP: dosbox is not installed (Debian package dosbox)"
    exit "$skip_status"
  fi
}

# dosbox_setup DIR CYCLES: DIR/c becomes drive C:, DIR/dosbox.conf runs C:\RUN.BAT and quits.
dosbox_setup() {
  local dir=$1 cycles=$2
  mkdir -p "$dir/c" "$dir/home"
  cat >"$dir/dosbox.conf" <<CONF
[sdl]
output=surface
[dosbox]
machine=svga_s3
[render]
frameskip=0
[cpu]
core=normal
cycles=$cycles
[mixer]
nosound=true
[speaker]
pcspeaker=false
tandy=off
disney=false
[sblaster]
sbtype=none
[gus]
gus=false
[midi]
mpu401=none
[autoexec]
mount c "$dir/c"
c:
call RUN.BAT
exit
CONF
}

# write_batch DIR COMMAND [AFTER]: RUN.BAT runs COMMAND, then leaves its ERRORLEVEL in EL.TXT
# as the last line "errorlevel N" (DOSBox itself always exits 0), then runs AFTER, if given.
# "IF ERRORLEVEL N" holds for N and all below; a redirection opens its file even when the
# condition fails, hence appending.
write_batch() {
  local dir=$1 command=$2 after=${3:-} n
  {
    printf '@echo off\r\n%s\r\n' "$command"
    printf 'echo errorlevel 0>EL.TXT\r\n'
    for ((n = 1; n < 256; ++n)); do printf 'if errorlevel %d echo errorlevel %d>>EL.TXT\r\n' $n $n; done
    [[ -n $after ]] && printf '%s\r\n' "$after"
  } >"$dir/c/RUN.BAT"
}

# errorlevel DIR: the N of EL.TXT, or "none" when the batch never got that far.
errorlevel() {
  local text
  text=$(tr -d '\r' <"$1/c/EL.TXT" 2>/dev/null | tail -n 1)
  [[ -n $text ]] || { echo none; return; }
  echo "${text#errorlevel }"
}

# dosbox_headless DIR TIMEOUT: runs the configuration with no display at all.
dosbox_headless() {
  local dir=$1 limit=$2
  HOME="$dir/home" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    timeout "$limit" dosbox -conf "$dir/dosbox.conf" -noconsole >"$dir/dosbox.log" 2>&1
}
