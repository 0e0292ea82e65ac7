#!/usr/bin/env bash
# What the windowed bench needs beyond the game's own packages: a virtual
# X display, the input driver for Trigger Rally's menus, screenshots, and,
# with --trigger-rally, Trigger Rally's packaged game. Installs with apt
# (as root) or prints the line to run.
set -euo pipefail
packages=(xvfb xdotool x11-utils bc)
[ "${1:-}" = "--trigger-rally" ] && packages+=(trigger-rally)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
else
  echo "Missing packages. Run this once, then try again:"
  echo "  sudo apt-get update && sudo apt-get install -y --no-install-recommends ${missing[*]}"
  exit 1
fi
