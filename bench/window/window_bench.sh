#!/usr/bin/env bash
# The game as the player sees it: the real window on a virtual X display
# (Xvfb, so Mesa's software rasterizer draws), the autopilot driving levels
# 2, 7 and 8 with no pacing between frames (--uncapped), and each frame's
# times from the game's own --frame-stats. Prints per level the median, 95th
# and 99th percentile frame time (present to present), the frame rate, and
# the frame's split into simulation, drawing submission and swap.
#
# With --trigger-rally, Trigger Rally's packaged game runs after each level
# on the same display, the same processors and for the same time, driven
# through its menus into a race with the throttle held; its frame times come
# from Mesa's HUD dump, which both games carry, so they pay the same for it.
# The ratio of the frame rates is printed from those paired runs.
#
#     bench/window/window_bench.sh [--trigger-rally] [--cores LIST] [--levels "2 7 8"]
#                                  [--seconds N] [--display N] [BUILD_DIR]
#
# --cores runs both games under taskset -c LIST (for example 0,1); the
# load average before each run is printed with it, since the machine may
# be shared. Needs bench/window/setup.sh's packages (it runs it).
# RH_BENCH_KEEP=1 keeps the runs' files (frame stats, HUD dumps) and prints where.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$root/build" tr=0 cores="" levels="2 7 8" seconds=30 display=99
while [ $# -gt 0 ]; do
  case "$1" in
    --trigger-rally) tr=1; shift ;;
    --cores) cores=$2; shift 2 ;;
    --levels) levels=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --display) display=$2; shift 2 ;;
    *) build=$1; shift ;;
  esac
done
if [ $tr -eq 1 ]; then "$here/setup.sh" --trigger-rally; else "$here/setup.sh"; fi
game="$build/app/roughhaul"
[ -x "$game" ] || { echo "no $game: build first" >&2; exit 1; }

out=$(mktemp -d)
Xvfb ":$display" -screen 0 1280x720x24 -nolisten tcp >"$out/xvfb.log" 2>&1 &
xvfb=$!
cleanup() { kill "$xvfb" 2>/dev/null || true; [ -n "${RH_BENCH_KEEP:-}" ] || rm -rf "$out"; }
trap cleanup EXIT
export DISPLAY=":$display"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

pin=()
[ -n "$cores" ] && pin=(taskset -c "$cores")
hud=(GALLIUM_HUD=frametime GALLIUM_HUD_PERIOD=0)

# stats FILE SKIP_SECONDS COLUMN: median, p95, p99 (ms) and fps of the frame
# times in COLUMN (1-based; a header line is skipped when it is not a
# number), leaving out the frames of the first SKIP_SECONDS.
stats() {
  python3 - "$@" <<'PY'
import sys
path, skip, col = sys.argv[1], float(sys.argv[2]), int(sys.argv[3]) - 1
times, t = [], 0.0
for line in open(path):
    f = line.split()
    try:
        v = float(f[col])
    except (ValueError, IndexError):
        continue
    t += v / 1000.0
    if t >= skip:
        times.append(v)
if len(times) < 10:
    print("too few frames"); sys.exit(0)
s = sorted(times)
at = lambda p: s[min(len(s) - 1, int(p * (len(s) - 1) + 0.5))]
print("median %6.2f ms  p95 %6.2f ms  p99 %6.2f ms  %6.1f fps  (%d frames)"
      % (at(0.5), at(0.95), at(0.99), 1000.0 * len(times) / sum(times), len(times)))
PY
}
# The split's medians from a --frame-stats file.
split() {
  python3 - "$1" <<'PY'
import sys
rows = [l.split() for l in open(sys.argv[1]).read().splitlines()[1:]]
rows = rows[len(rows) // 10:]
med = lambda c: sorted(float(r[c]) for r in rows)[len(rows) // 2]
print("split: simulation %.2f ms, drawing submission %.2f ms, swap %.2f ms (medians)"
      % (med(2), med(3), med(4)))
PY
}
fps() { sed -n 's/.* \([0-9.]*\) fps.*/\1/p' <<<"$1"; }

# A run of Rough Haul: the level driven for `seconds` after its start.
rough_haul() {
  local level=$1 dir="$out/rh$1"
  mkdir -p "$dir"
  env "${hud[@]}" GALLIUM_HUD_DUMP_DIR="$dir" SDL_AUDIODRIVER=dummy \
    timeout $((seconds + 4)) "${pin[@]}" "$game" --autoplay --level "$level" --uncapped \
    --frame-stats "$dir/frames.txt" --data-dir "$dir/data" >/dev/null 2>&1 || true
}

# A run of Trigger Rally: its first single race, throttle held for `seconds`.
trigger_rally() {
  local dir="$out/tr" home="$out/tr/home"
  rm -rf "$dir"; mkdir -p "$home/.trigger-rally"
  sed -e 's/automatic="yes"/automatic="no"/' -e 's/width="800"/width="1280"/' \
      -e 's/height="600"/height="720"/' -e 's/enablesound="yes"/enablesound="no"/' \
      -e 's/skipsaves="4"/skipsaves="-1"/' \
      /usr/share/games/trigger-rally/trigger-rally.config.defs >"$home/.trigger-rally/trigger-rally.config"
  local start; start=$(date +%s.%N)
  env HOME="$home" ALSOFT_DRIVERS=null "${hud[@]}" GALLIUM_HUD_DUMP_DIR="$dir" \
    timeout $((seconds + 60)) "${pin[@]}" /usr/games/trigger-rally >"$dir/log" 2>&1 &
  local pid=$!
  # The menus: "single race", the first race, "race", the first car.
  sleep 10; xdotool mousemove 640 417 click 1
  sleep 3;  xdotool mousemove 370 205 click 1
  sleep 3;  xdotool mousemove 1045 680 click 1
  sleep 6;  xdotool key Return
  sleep 2;  xdotool key Return
  # The race loads for a while on a busy machine.
  sleep 20
  local drive; drive=$(date +%s.%N)
  xdotool keydown Up; sleep "$seconds"; xdotool keyup Up
  kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true
  # The HUD's clock starts with the game's first frame, about a second in.
  echo "$drive - $start" | bc
}

[ -n "${RH_BENCH_KEEP:-}" ] && echo "runs kept in $out"
echo "window bench: $(cd "$root" && git rev-parse --short HEAD 2>/dev/null || echo ?), 1280x720 on Xvfb${cores:+, taskset -c $cores}, $seconds s a run"
for level in $levels; do
  echo "level $level (load average $(cut -d' ' -f1-3 /proc/loadavg))"
  rough_haul "$level"
  rh=$(stats "$out/rh$level/frames.txt" 3 2)
  echo "  Rough Haul     $rh"
  echo "                 $(split "$out/rh$level/frames.txt")"
  if [ $tr -eq 1 ]; then
    echo "  (load average $(cut -d' ' -f1-3 /proc/loadavg))"
    at=$(trigger_rally)
    trs=$(stats "$out/tr/frametime_(ms)" "$(echo "$at + 1" | bc)" 1)
    echo "  Trigger Rally  $trs"
    a=$(fps "$rh") b=$(fps "$trs")
    if [ -n "$a" ] && [ -n "$b" ]; then
      echo "  frame rate ratio: $(echo "scale=2; $a / $b" | bc)x Trigger Rally's"
    fi
  fi
done
