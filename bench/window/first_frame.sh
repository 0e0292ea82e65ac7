#!/usr/bin/env bash
# How long the player waits for the first content: the game launched from
# nothing into its window on a virtual X display (Xvfb) RUNS times, each
# run's first presented frame timed from the process's start by the game's
# own --frame-stats (its at_ms column), and the run ended once it is there.
# Prints the median, the fastest and the slowest of the runs, the load
# average before and after, and, with --each, every run.
#
#     bench/window/first_frame.sh [--runs N] [--cores LIST] [--display N] [--each]
#                                 [BUILD_DIR] [-- GAME OPTIONS]
#
# --cores runs the game under taskset -c LIST. Options after -- go to the
# game (for example -- --scene MainMenu). Needs bench/window/setup.sh's
# packages (it runs it).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$root/build" runs=15 cores="" display=98 each=0
extra=()
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --cores) cores=$2; shift 2 ;;
    --display) display=$2; shift 2 ;;
    --each) each=1; shift ;;
    --) shift; extra=("$@"); break ;;
    *) build=$1; shift ;;
  esac
done
"$here/setup.sh"
game="$build/app/roughhaul"
[ -x "$game" ] || { echo "no $game: build first" >&2; exit 1; }

out=$(mktemp -d)
Xvfb ":$display" -screen 0 1280x720x24 -nolisten tcp >"$out/xvfb.log" 2>&1 &
xvfb=$!
cleanup() { kill "$xvfb" 2>/dev/null || true; rm -rf "$out"; }
trap cleanup EXIT
export DISPLAY=":$display" SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

pin=()
[ -n "$cores" ] && pin=(taskset -c "$cores")
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
times=()
for run in $(seq "$runs"); do
  rm -rf "$out/data" "$out/frames.txt"
  "${pin[@]}" "$game" --data-dir "$out/data" --frame-stats "$out/frames.txt" "${extra[@]}" \
    >/dev/null 2>&1 &
  pid=$!
  first=""
  for _ in $(seq 200); do
    first=$(sed -n '2p' "$out/frames.txt" 2>/dev/null | awk '{print $8}' || true)
    [ -n "$first" ] && break
    sleep 0.05
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  [ -n "$first" ] || { echo "run $run: no frame within 10 s" >&2; continue; }
  times+=("$first")
  [ $each -eq 1 ] && echo "run $run: first frame at $first ms"
  sleep 0.2
done
[ ${#times[@]} -gt 0 ] || { echo "no run showed a frame" >&2; exit 1; }
printf '%s\n' "${times[@]}" | sort -g | awk -v la="$load_before" -v lb="$(cut -d' ' -f1-3 /proc/loadavg)" '
  { t[NR] = $1 }
  END {
    m = (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
    printf "first frame from the process start: median %.1f ms, fastest %.1f ms, slowest %.1f ms (%d runs)\n", m, t[1], t[NR], NR
    printf "load average before %s, after %s\n", la, lb
  }'
