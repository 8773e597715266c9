#!/usr/bin/env bash
# The crt look's costs, printed as a table:
#   bench/crt_look.sh BIN_DIR [ROUNDS]
# 1. The GPU presenter's whole-process CPU a frame, sharp against crt, on Mesa's llvmpipe under
#    Xvfb (frame_work_bench's presenter_gpu_* at 1600 x 1200 and 1920 x 1080), the two looks
#    alternated round by round: median and range of the rounds.
# 2. Headless recording of 60 s of the intro (4200 frames, twelve chunks) into an MP4: the exact
#    frames, and --rendered at 1600 x 1200 in each look, drawn by llvmpipe through EGL; the
#    three alternated round by round. Frames a second, how far above real time, cores kept busy.
set -euo pipefail
bin=$1
rounds=${2:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
row() { printf '%-44s %14s  %s\n' "$1" "$2" "${3:-}"; }
median_range() {
  printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 }
    END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
          printf "%.0f (%.0f-%.0f)", m, v[1], v[NR] }'
}

declare -A cpu
for ((round = 1; round <= rounds; round++)); do
  for look in sharp crt; do
    XDG_RUNTIME_DIR=$work xvfb-run -a -s "-screen 0 1920x1200x24" "$bin/frame_work_bench" \
      --benchmark_format=csv --benchmark_filter="^presenter_gpu_$look/.*cycler:0" 2>/dev/null |
      awk -F, 'NR > 1 { gsub(/"/, ""); split($1, p, "/"); sub(/w:/, "", p[2]); sub(/h:/, "", p[3])
        print p[2] "x" p[3], $4 / 1000 }' >"$work/cpu"
    while read -r size us; do cpu[$look.$size]+=" $us"; done <"$work/cpu"
  done
done
row "GPU presenter on llvmpipe, intro ($rounds rounds)" "us CPU/frame" "median (range); crt/sharp"
for size in 1600x1200 1920x1080; do
  # shellcheck disable=SC2086 # the rounds' figures, one word each
  sharp=$(median_range ${cpu[sharp.$size]})
  # shellcheck disable=SC2086
  crt=$(median_range ${cpu[crt.$size]})
  ratio=$(awk -v a="${crt%% *}" -v b="${sharp%% *}" 'BEGIN { printf "%.2f", a / b }')
  row "  window $size, sharp" "${sharp%% *}" "${sharp#* }"
  row "  window $size, crt" "${crt%% *}" "${crt#* }; ${ratio}x sharp"
done

echo
frames=4200
declare -A fps cores
kinds=(exact rendered-sharp rendered-crt)
for ((round = 1; round <= rounds; round++)); do
  for kind in "${kinds[@]}"; do
    case $kind in
      exact) args=() ;;
      rendered-sharp) args=(--rendered --look sharp) ;;
      rendered-crt) args=(--rendered --look crt) ;;
    esac
    /usr/bin/time -f "%e %U %S" -o "$work/time" "$bin/intro" --headless --quiet --frames "$frames" \
      "${args[@]}" --record "$work/$kind.mp4" >/dev/null
    read -r wall user sys <"$work/time"
    fps[$kind]+=" $(awk -v f="$frames" -v w="$wall" 'BEGIN { printf "%.0f", f / w }')"
    cores[$kind]+=" $(awk -v w="$wall" -v u="$user" -v s="$sys" 'BEGIN { printf "%.0f", (u + s) / w * 10 }')"
  done
done
row "Headless MP4, intro, $frames frames ($rounds rounds)" "frames/s" "median (range); real time; cores"
for kind in "${kinds[@]}"; do
  # shellcheck disable=SC2086
  f=$(median_range ${fps[$kind]})
  # shellcheck disable=SC2086
  c=$(median_range ${cores[$kind]})
  row "  $kind, 1600x1200" "${f%% *}" "${f#* }; $(awk -v r="${f%% *}" \
    'BEGIN { printf "%.1fx", r / 70.086 }'); $(awk -v c="${c%% *}" 'BEGIN { printf "%.1f", c / 10 }') cores"
done
