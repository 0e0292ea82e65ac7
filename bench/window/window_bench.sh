#!/usr/bin/env bash
# The game as the player sees it: the real window on a virtual X display
# (Xvfb, so Mesa's software rasterizer draws), the autopilot driving levels
# 2, 7 and 8 with no pacing between frames (--uncapped), and each frame's
# times from the game's own --frame-stats. Prints per level the median, 95th
# and 99th percentile frame time (present to present), the frame rate, the
# frame's split into simulation, drawing submission and swap, and the scale
# the 3D view was drawn at (on a software rasterizer it follows the frame
# time: ViewScale).
#
# With --trigger-rally, Trigger Rally's packaged game runs after each level
# on the same display, the same processors and for the same time, driven
# through its menus into a race with the throttle held (and its anisotropic
# filtering off, as Rough Haul has none); its frame times come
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

# stats FILE SKIP_SECONDS COLUMN [SKIP_LINES]: median, p95, p99 (ms) and fps
# of the frame times in COLUMN (1-based; a header line is skipped when it is
# not a number), leaving out the first SKIP_LINES lines and then the frames
# of the first SKIP_SECONDS.
stats() {
  python3 - "$@" <<'PY'
import sys
path, skip, col = sys.argv[1], float(sys.argv[2]), int(sys.argv[3]) - 1
lines = open(path).read().splitlines()[int(sys.argv[4]) if len(sys.argv) > 4 else 0:]
times, t = [], 0.0
for line in lines:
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
# The split's medians from a --frame-stats file, and where the loop thread's
# time went in all frames and in the slowest 2%.
split() {
  python3 - "$1" <<'PY'
import sys
rows = [l.split() for l in open(sys.argv[1]).read().splitlines()[1:]]
rows = rows[len(rows) // 10:]
med = lambda c: sorted(float(r[c]) for r in rows)[len(rows) // 2]
print("split: simulation %.2f ms, drawing submission %.2f ms, swap %.2f ms (medians)"
      % (med(2), med(3), med(4)))
if rows and len(rows[0]) > 8:
    scales = [float(r[8]) for r in rows]
    print("3D view at scale %.2f (median), %.2f to %.2f" % (med(8), min(scales), max(scales)))
if rows and len(rows[0]) > 11:
    # Where a frame's time went on the loop's thread: running, ready but
    # waiting for a processor, or blocked (on the driver's threads, the display).
    def where(rs):
        m = lambda f: sorted(f(r) for r in rs)[len(rs) // 2]
        return "%.1f ms running, %.1f ms waiting for a processor, %.1f ms blocked" % (
            m(lambda r: float(r[9])), m(lambda r: float(r[10])),
            m(lambda r: float(r[1]) - float(r[5]) - float(r[9]) - float(r[10])))
    slow = sorted(rows, key=lambda r: float(r[1]))[-max(1, len(rows) // 50):]
    print("loop thread (medians): %s; the slowest 2%%: %s" % (where(rows), where(slow)))
PY
}
# A screenshot of the display into FILE when the runs are kept.
shot() { [ -z "${RH_BENCH_KEEP:-}" ] || import -window root "$1" 2>/dev/null || true; }
fps() { sed -n 's/.* \([0-9.]*\) fps.*/\1/p' <<<"$1"; }

# A run of Rough Haul: the level driven for `seconds` after its start.
rough_haul() {
  local level=$1 dir="$out/rh$1"
  mkdir -p "$dir"
  env "${hud[@]}" GALLIUM_HUD_DUMP_DIR="$dir" SDL_AUDIODRIVER=dummy \
    timeout $((seconds + 4)) "${pin[@]}" "$game" --autoplay --level "$level" --uncapped \
    --frame-stats "$dir/frames.txt" --data-dir "$dir/data" >/dev/null 2>&1 &
  local pid=$!
  sleep $((seconds / 2)); shot "$dir/drive.png"
  # The game's resident memory halfway through the drive (timeout's child).
  local child; child=$(pgrep -P "$pid" | head -1 || true)
  [ -n "$child" ] && awk '/^VmRSS/ {printf "%.0f", $2 / 1024}' "/proc/$child/status" >"$dir/rss" 2>/dev/null || true
  wait "$pid" || true
}

# Frames Mesa's HUD has dumped so far (one line each).
frames_in() { [ -f "$1" ] && wc -l <"$1" || echo 0; }
# wait_frames FILE N SECONDS: until N more frames than now are in FILE, or
# SECONDS have passed. Its menus draw continuously and its loading screen
# does not, so this tells a menu that is up and a race that has loaded.
wait_frames() {
  local file=$1 want=$(($(frames_in "$1") + $2)) until=$(($(date +%s) + $3))
  while [ "$(frames_in "$file")" -lt "$want" ] && [ "$(date +%s)" -lt "$until" ]; do sleep 0.2; done
}

# A run of Trigger Rally beside LEVEL: its first single race, throttle held for
# `seconds`. Prints the number of frames dumped before the throttle went
# down (menus, loading, the countdown), for stats to leave out.
trigger_rally() {
  local dir="$out/tr$1" home="$out/tr$1/home"
  rm -rf "$dir"
  # Its settings live in the user's data folder; a copy of the defaults
  # with a 1280x720 window (not the desktop's full screen), no sound, and
  # no anisotropic filtering: Rough Haul filters trilinearly too, and
  # llvmpipe's anisotropic sampling of its terrain at a grazing angle took
  # frames of seconds (once over a minute) on a busy machine.
  local conf="$home/.local/share/trigger-rally"
  mkdir -p "$conf"
  sed -e 's/automatic="yes"/automatic="no"/' -e 's/width="800"/width="1280"/' \
      -e 's/height="600"/height="720"/' -e 's/enablesound="yes"/enablesound="no"/' \
      -e 's/skipsaves="4"/skipsaves="-1"/' -e 's/anisotropy="4"/anisotropy="off"/' \
      /usr/share/games/trigger-rally/trigger-rally.config.defs >"$conf/trigger-rally-0.6.6.1.config"
  local hudfile="$dir/frametime_(ms)"
  env HOME="$home" XDG_DATA_HOME="$home/.local/share" ALSOFT_DRIVERS=null "${hud[@]}" \
    GALLIUM_HUD_DUMP_DIR="$dir" timeout $((seconds + 150)) "${pin[@]}" /usr/games/trigger-rally \
    >"$dir/log" 2>&1 &
  local pid=$!
  # The menus, each clicked once it is drawing: "single race", the first
  # race, "race"; the car selection takes Return for the first car.
  wait_frames "$hudfile" 30 60
  xdotool mousemove 640 417 click 1
  wait_frames "$hudfile" 30 20
  xdotool mousemove 370 205 click 1
  wait_frames "$hudfile" 30 20
  xdotool mousemove 1045 680 click 1
  wait_frames "$hudfile" 30 20
  xdotool key Return
  # The race loads without drawing, then counts down for about three
  # seconds: wait for the frames to flow again and the count to end.
  sleep 1
  wait_frames "$hudfile" 20 90
  sleep 3
  local skip; skip=$(frames_in "$hudfile")
  xdotool keydown Up; sleep "$seconds"; xdotool keyup Up
  shot "$dir/race.png"
  kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true
  echo "$skip"
}

[ -n "${RH_BENCH_KEEP:-}" ] && echo "runs kept in $out"
echo "window bench: $(cd "$root" && git rev-parse --short HEAD 2>/dev/null || echo ?), 1280x720 on Xvfb${cores:+, taskset -c $cores}, $seconds s a run"
for level in $levels; do
  echo "level $level (load average $(cut -d' ' -f1-3 /proc/loadavg))"
  rough_haul "$level"
  rh=$(stats "$out/rh$level/frames.txt" 3 2)
  echo "  Rough Haul     $rh"
  split "$out/rh$level/frames.txt" | sed 's/^/                 /'
  [ -s "$out/rh$level/rss" ] && echo "                 resident memory mid-drive: $(cat "$out/rh$level/rss") MiB"
  if [ $tr -eq 1 ]; then
    echo "  (load average $(cut -d' ' -f1-3 /proc/loadavg))"
    skip=$(trigger_rally "$level")
    trs=$(stats "$out/tr$level/frametime_(ms)" 2 1 "$skip")
    echo "  Trigger Rally  $trs"
    a=$(fps "$rh") b=$(fps "$trs")
    if [ -n "$a" ] && [ -n "$b" ]; then
      echo "  frame rate ratio: $(echo "scale=2; $a / $b" | bc)x Trigger Rally's"
    fi
  fi
done
