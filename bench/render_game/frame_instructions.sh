#!/usr/bin/env bash
# Instructions the whole process runs per frame of the render game bench,
# all threads (llvmpipe's rasterizer threads included), counted by
# valgrind's callgrind: unlike frame times, the count repeats to the last
# digits whatever else the machine is doing, so it can tell a change of a
# few percent. The count is the difference between a run of FEW and one of
# MANY frames, so the loading and the shaders' compiling cancel out; the
# driver's shader cache is off so both runs compile alike. The count of the
# thread that issues the draws (the process's first: llvmpipe shades
# vertices, clips and bins triangles on it) is printed apart, as that
# thread bounds the frame when the 3D view is drawn small.
#
#     bench/render_game/frame_instructions.sh [--scale S] [--level N] [BUILD_DIR]
#
# The scale defaults to the two thirds a software rasterizer on few processors draws at.
#
# About four minutes a run on this machine; two runs of it can go side by side.
set -euo pipefail
scale=0.6667 level=2 build=build few=4 many=14
while [ $# -gt 0 ]; do
  case "$1" in
    --scale) scale=$2; shift 2 ;;
    --level) level=$2; shift 2 ;;
    *) build=$1; shift ;;
  esac
done
bench="$build/bench/render_game/rh_render_game_bench"
command -v valgrind >/dev/null || { echo "needs valgrind (apt-get install valgrind)" >&2; exit 1; }
[ -x "$bench" ] || { echo "no $bench: build first" >&2; exit 1; }
# RH_CALLGRIND_KEEP=DIR keeps callgrind's files there, to read with callgrind_annotate.
if [ -n "${RH_CALLGRIND_KEEP:-}" ]; then
  out=$RH_CALLGRIND_KEEP
  mkdir -p "$out"
else
  out=$(mktemp -d)
  trap 'rm -rf "$out"' EXIT
fi
count() {
  MESA_SHADER_CACHE_DISABLE=true valgrind --tool=callgrind --separate-threads=yes \
    --callgrind-out-file="$out/$1" \
    "$bench" --scale "$scale" --level "$level" --frames "$1" >/dev/null 2>&1
  # All threads, then the first thread's alone.
  cat "$out/$1"-* | awk '/^totals:/ {s += $2} END {printf "%.0f\n", s}'
  awk '/^totals:/ {print $2}' "$out/$1"-01
}
read -r a a1 <<<"$(count $few | tr '\n' ' ')"
read -r b b1 <<<"$(count $many | tr '\n' ' ')"
echo "level $level at scale $scale: $(( (b - a) / (many - few) / 100000 ))e5 instructions per frame," \
  "$(( (b1 - a1) / (many - few) / 100000 ))e5 of them on the drawing thread"
