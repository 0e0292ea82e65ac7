#!/usr/bin/env bash
# Builds the browser version into build-web/site/, a folder any static
# server can serve (see README, "In a browser"): the page, roughhaul.js, its
# .wasm, the data package, and a .gz beside each for servers that send
# precompressed files. Also build-web/app/roughhaul_node.js, the same game
# for node. Installs what is missing and builds the libraries first
# (tools/web/deps.sh, cached).
#
#   tools/web/build.sh            # RH_WEB_BUILD=DIR to build elsewhere
set -euo pipefail
RH_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD="${RH_WEB_BUILD:-$RH_ROOT/build-web}"
PREFIX="$("$RH_ROOT/tools/web/deps.sh" | tail -1)"
# emscripten's JavaScript tools need Debian's node modules (acorn), which a
# node from elsewhere does not look for.
export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"

if [ ! -f "$BUILD/build.ninja" ]; then
  launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  # -O2 like the desktop's optimised build (-Os costs the game half its
  # speed for a tenth of the size); wasm exceptions: smaller and quicker
  # than emscripten's JavaScript ones.
  emcmake cmake -S "$RH_ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_FLAGS="-fwasm-exceptions -Wno-deprecated-experimental-coroutine" -DCMAKE_C_FLAGS="" \
    -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DCMAKE_EXE_LINKER_FLAGS_RELEASE="-O2" \
    -DRH_WEB_PREFIX="$PREFIX" -DRH_BUILD_TESTS=OFF -DRH_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
elif ! grep -qxF "RH_WEB_PREFIX:PATH=$PREFIX" "$BUILD/CMakeCache.txt"; then
  # New library versions: a prefix of their own.
  cmake -S "$RH_ROOT" -B "$BUILD" -DRH_WEB_PREFIX="$PREFIX" >/dev/null
fi
cmake --build "$BUILD" --parallel "$(nproc)" --target roughhaul roughhaul_node

SITE="$BUILD/site"
mkdir -p "$SITE"
cp "$RH_ROOT"/app/web/index.html "$RH_ROOT"/app/web/page.js "$SITE/"
cp "$BUILD"/app/roughhaul.js "$BUILD"/app/roughhaul.wasm "$BUILD"/app/roughhaul.data "$SITE/"
for f in index.html page.js roughhaul.js roughhaul.wasm roughhaul.data; do
  gzip -9 -n -k -f "$SITE/$f"
done
total=0
for f in "$SITE"/*.gz; do total=$((total + $(stat -c %s "$f"))); done
echo "site: $SITE ($((total / 1024)) KiB gzipped)"
