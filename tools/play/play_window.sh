#!/usr/bin/env bash
# Plays the game at a real window as a person at the keyboard would, from a
# timeline: starts a virtual X display (Xvfb, Mesa's software rasterizer
# draws), the game on it, and then replays the timeline's key presses, held
# keys, clicks and waits through xdotool, saving the screenshots it asks for.
# The game runs in real time as it would for a player, so a replay is not
# exact: the same timeline drives much the same course, not the same one.
#
#     tools/play/play_window.sh [--display N] [--size WxH] [--out DIR] [--build DIR]
#                               TIMELINE [GAME OPTION]...
#
# The game's options follow the timeline (for example --level 2); the data
# folder is a fresh one under DIR (default a new folder under /tmp), where the
# screenshots go too. The timeline has one step a line ('#' starts a comment):
#
#     hold KEY... SECONDS   hold the keys together for SECONDS, then let go
#     press KEY...          key down (held until released)
#     release KEY...        key up
#     tap KEY               press and let go
#     click X Y             a click at pixel X Y of the window
#     wait SECONDS          do nothing
#     shot NAME             screenshot of the whole display into DIR/NAME.png
#
# Key names are X keysyms: Up, Down, Left, Right, space, Escape, r, c, ...
# Needs xvfb, xdotool and x11-utils (bench/window/setup.sh installs them)
# and imagemagick's import for the screenshots.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
display=98 size=1280x720 out="" build="$root/build"
while [ $# -gt 0 ]; do
  case "$1" in
    --display) display=$2; shift 2 ;;
    --size) size=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    *) break ;;
  esac
done
[ $# -ge 1 ] || { sed -n '9,10p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//' >&2; exit 2; }
timeline=$1; shift
[ -r "$timeline" ] || { echo "cannot read $timeline" >&2; exit 2; }
"$root/bench/window/setup.sh"
command -v import >/dev/null || { echo "no import: apt-get install imagemagick" >&2; exit 1; }
game="$build/app/roughhaul"
[ -x "$game" ] || { echo "no $game: build first" >&2; exit 1; }
[ -n "$out" ] || out=$(mktemp -d /tmp/rh-play.XXXXXX)
mkdir -p "$out/data"

Xvfb ":$display" -screen 0 "${size}x24" -nolisten tcp >"$out/xvfb.log" 2>&1 &
xvfb=$!
game_pid=""
held=()
cleanup() {
  for k in "${held[@]}"; do xdotool keyup "$k" 2>/dev/null || true; done
  [ -n "$game_pid" ] && kill "$game_pid" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
export DISPLAY=":$display"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy} "$game" --data-dir "$out/data" "$@" >"$out/game.log" 2>&1 &
game_pid=$!
window=""
for _ in $(seq 100); do
  window=$(xdotool search --pid "$game_pid" 2>/dev/null | head -1 || true)
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "the game opened no window (see $out/game.log)" >&2; exit 1; }
xdotool windowfocus "$window" 2>/dev/null || true

line_no=0
while IFS= read -r line || [ -n "$line" ]; do
  line_no=$((line_no + 1))
  line=${line%%#*}
  read -r -a w <<<"$line" || true
  [ ${#w[@]} -eq 0 ] && continue
  kill -0 "$game_pid" 2>/dev/null || { echo "the game ended at line $line_no" >&2; break; }
  case "${w[0]}" in
    hold)
      secs=${w[-1]} keys=("${w[@]:1:${#w[@]}-2}")
      for k in "${keys[@]}"; do xdotool keydown "$k"; done
      sleep "$secs"
      for k in "${keys[@]}"; do xdotool keyup "$k"; done ;;
    press) for k in "${w[@]:1}"; do xdotool keydown "$k"; held+=("$k"); done ;;
    release) for k in "${w[@]:1}"; do xdotool keyup "$k"; done ;;
    tap) xdotool key "${w[1]}" ;;
    click) xdotool mousemove "${w[1]}" "${w[2]}" click 1 ;;
    wait) sleep "${w[1]}" ;;
    shot) import -window root "$out/${w[1]}.png"; echo "$out/${w[1]}.png" ;;
    *) echo "$timeline:$line_no: unknown step '${w[0]}'" >&2; exit 2 ;;
  esac
done <"$timeline"
echo "the game's log and data: $out"
