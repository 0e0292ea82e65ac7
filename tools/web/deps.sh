#!/usr/bin/env bash
# The browser build's libraries: SDL2, SDL2_mixer (WAV only) and Bullet
# compiled with emscripten from Debian's own sources, plus the header-only
# libraries copied from the desktop packages, all in one prefix.
#
# The prefix is named after everything that goes into it (emscripten's
# version, each source package's version, this script), so a second run
# finds it and returns at once; a new package version builds a new one.
# Prints the prefix's path on its last line.
#
#   tools/web/deps.sh            # install what is missing, build if needed
#   RH_WEB_CACHE=DIR tools/web/deps.sh   # keep prefixes under DIR
set -euo pipefail

RH_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$RH_ROOT/tools/web/common.sh"

rh_web_install_packages
rh_web_ensure_deb_src

src_version() {
  # The newest version of a source package apt knows.
  apt-cache showsrc --only-source "$1" 2>/dev/null | awk '/^Version:/ {print $2}' | sort -V | tail -1
}

SDL_VER="$(src_version libsdl2)"
MIXER_VER="$(src_version libsdl2-mixer)"
BULLET_VER="$(src_version bullet)"
for v in "$SDL_VER" "$MIXER_VER" "$BULLET_VER"; do
  [ -n "$v" ] || { echo "deps.sh: apt knows no source for libsdl2, libsdl2-mixer or bullet" >&2; exit 1; }
done
EMCC_VER="$(emcc --version | awk 'NR == 1 {print $NF == "()" ? $(NF-1) : $NF}')"
SCRIPT_SUM="$(cat "$RH_ROOT/tools/web/deps.sh" "$RH_ROOT/tools/web/common.sh" | sha256sum | cut -c1-12)"
KEY="emcc-${EMCC_VER}_sdl2-${SDL_VER}_mixer-${MIXER_VER}_bullet-${BULLET_VER}_${SCRIPT_SUM}"
KEY="${KEY//[^A-Za-z0-9._-]/-}"
PREFIX="$RH_WEB_CACHE/$KEY"

if [ -f "$PREFIX/.complete" ]; then
  echo "$PREFIX"
  exit 0
fi

echo "Building the browser build's libraries into $PREFIX (a few minutes)" >&2
WORK="$(mktemp -d "${TMPDIR:-/tmp}/rh-web-deps.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
rm -rf "$PREFIX"
mkdir -p "$PREFIX/include" "$PREFIX/lib"
JOBS="$(nproc)"

fetch() { # source package, version -> unpacked directory on stdout
  mkdir -p "$WORK/$1"
  (cd "$WORK/$1" && apt-get source -qq --download-only "$1=$2" >/dev/null 2>&1 ||
     apt-get source -qq --download-only "$1=$2" >&2)
  local dsc
  dsc="$(ls "$WORK/$1"/*.dsc | head -1)"
  (cd "$WORK/$1" && dpkg-source --no-check -x "$(basename "$dsc")" src >/dev/null)
  echo "$WORK/$1/src"
}

cmake_build() { # source dir, build dir, cmake options...
  local src="$1" bld="$2"
  shift 2
  emcmake cmake -S "$src" -B "$bld" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_PREFIX_PATH="$PREFIX" \
    -DCMAKE_FIND_ROOT_PATH="$PREFIX" "$@" >"$bld.log" 2>&1 ||
    { tail -40 "$bld.log" >&2; exit 1; }
  cmake --build "$bld" --parallel "$JOBS" >>"$bld.log" 2>&1 || { tail -40 "$bld.log" >&2; exit 1; }
  cmake --install "$bld" >>"$bld.log" 2>&1 || { tail -40 "$bld.log" >&2; exit 1; }
}

# SDL2: video, events, audio and timers; no 2D renderer, no threads (the
# game is single-threaded in the browser), no iconv (the static target would
# ask the linker for a -liconv the browser does not have).
SDL_SRC="$(fetch libsdl2 "$SDL_VER")"
cmake_build "$SDL_SRC" "$WORK/sdl-build" \
  -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL2_DISABLE_SDL2MAIN=ON \
  -DSDL_RENDER=OFF -DSDL_THREADS=OFF -DSDL_PTHREADS=OFF -DSDL_LIBC=ON \
  -DSDL_ICONV=OFF -DSDL_HAPTIC=OFF -DSDL_SENSOR=ON -DSDL_POWER=OFF \
  -DSDL_FILESYSTEM=ON -DSDL_LOCALE=OFF -DSDL_MISC=OFF
# The exported target may still list iconv; the browser has none.
sed -i -e 's/;iconv//g' -e 's/iconv;//g' -e 's/"iconv"//g' \
  "$PREFIX"/lib/cmake/SDL2/*.cmake 2>/dev/null || true
sed -i -e 's/ -liconv//g' "$PREFIX"/lib/pkgconfig/sdl2.pc 2>/dev/null || true

# SDL2_mixer: WAV only.
MIXER_SRC="$(fetch libsdl2-mixer "$MIXER_VER")"
cmake_build "$MIXER_SRC" "$WORK/mixer-build" \
  -DBUILD_SHARED_LIBS=OFF -DSDL2MIXER_SAMPLES=OFF -DSDL2MIXER_DEPS_SHARED=OFF \
  -DSDL2MIXER_VENDORED=OFF -DSDL2MIXER_CMD=OFF -DSDL2MIXER_FLAC=OFF \
  -DSDL2MIXER_MOD=OFF -DSDL2MIXER_MIDI=OFF -DSDL2MIXER_MP3=OFF \
  -DSDL2MIXER_OPUS=OFF -DSDL2MIXER_VORBIS=OFF -DSDL2MIXER_WAVE=ON \
  -DSDL2MIXER_WAVPACK=OFF -DSDL2MIXER_GME=OFF -DSDL2MIXER_MOD_XMP=OFF

# Bullet: the collision and dynamics libraries the game links, single
# precision as on the desktop.
BULLET_SRC="$(fetch bullet "$BULLET_VER")"
cmake_build "$BULLET_SRC" "$WORK/bullet-build" \
  -DBUILD_SHARED_LIBS=OFF -DUSE_DOUBLE_PRECISION=OFF -DBUILD_BULLET2_DEMOS=OFF \
  -DBUILD_CPU_DEMOS=OFF -DBUILD_OPENGL3_DEMOS=OFF -DBUILD_EXTRAS=OFF \
  -DBUILD_UNIT_TESTS=OFF -DBUILD_PYBULLET=OFF -DBUILD_BULLET3=OFF \
  -DBUILD_ENET=OFF -DBUILD_CLSOCKET=OFF -DINSTALL_LIBS=ON \
  -DUSE_GRAPHICAL_BENCHMARK=OFF -DBULLET2_MULTITHREADING=OFF

# Header-only libraries: the desktop packages' headers, copied so the
# browser build never sees the host's /usr/include.
cp -r /usr/include/glm "$PREFIX/include/"
cp -r /usr/include/nlohmann "$PREFIX/include/"
cp -r /usr/include/stb "$PREFIX/include/"

{
  echo "emscripten $EMCC_VER"
  echo "libsdl2 $SDL_VER"
  echo "libsdl2-mixer $MIXER_VER"
  echo "bullet $BULLET_VER"
} >"$PREFIX/versions.txt"
touch "$PREFIX/.complete"
echo "$PREFIX"
