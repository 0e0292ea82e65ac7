# Shared steps of ./play and ./run-tests: install what is missing, configure
# once, build incrementally. Sourced, not run.
set -euo pipefail

RH_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
RH_BUILD="${RH_BUILD:-$RH_ROOT/build}"

RH_PACKAGES=(
  g++ cmake ninja-build pkg-config git python3
  libsdl2-dev libsdl2-mixer-dev libepoxy-dev libbullet-dev libglm-dev
  libstb-dev nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev
  libgl1-mesa-dri libegl1 libgles2 libegl-dev libgles-dev glslang-tools clang-format
  emscripten  # the tests compile the browser build's sources with it
  dpkg-dev file desktop-file-utils appstream groff-base
)

rh_install_missing() {
  local missing=()
  for p in "${RH_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  else
    echo "Missing packages. Run this once, then try again:"
    echo "  sudo apt-get update && sudo apt-get install -y --no-install-recommends ${missing[*]}"
    exit 1
  fi
}

rh_build() {
  if [ ! -f "$RH_BUILD/build.ninja" ]; then
    cmake -S "$RH_ROOT" -B "$RH_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  fi
  cmake --build "$RH_BUILD" --parallel "$(nproc)"
}

# The fuzz targets and the tests of tests/CMakeLists.txt's RH_SANITIZED_SET
# built with AddressSanitizer and UndefinedBehaviorSanitizer (only they and
# the libraries they link, so it stays quick).
RH_SANITIZE_BUILD="${RH_SANITIZE_BUILD:-$RH_BUILD/sanitize}"
rh_build_fuzz_sanitized() {
  if [ ! -f "$RH_SANITIZE_BUILD/build.ninja" ]; then
    cmake -S "$RH_ROOT" -B "$RH_SANITIZE_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DRH_SANITIZE=address,undefined -DRH_BUILD_BENCH=OFF "$@" >/dev/null
  fi
  cmake --build "$RH_SANITIZE_BUILD" --parallel "$(nproc)" \
    --target scene_loader_fuzz journal_fuzz settings_fuzz console_fuzz \
    roughhaul engine_tests engine_saved_store_test engine_url_test engine_log_test ads_tests \
    level_tests level_console_tests frontend_console_tests
}
