# Shared steps of the browser build's scripts. Sourced, not run.

RH_WEB_PACKAGES=(emscripten chromium dpkg-dev cmake ninja-build nodejs
  libglm-dev nlohmann-json3-dev libstb-dev python3-fonttools brotli)
RH_WEB_CACHE="${RH_WEB_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/roughhaul-web}"

rh_web_as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  else
    echo "This needs root. Run it once, then try again:" >&2
    echo "  sudo $*" >&2
    exit 1
  fi
}

rh_web_install_packages() {
  local missing=() p
  for p in "${RH_WEB_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}" >&2
  rh_web_as_root apt-get update -qq
  DEBIAN_FRONTEND=noninteractive rh_web_as_root apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# apt-get source needs deb-src entries; Debian's images often ship only
# binary ones. Adds a source twin of every binary entry when none exists.
rh_web_ensure_deb_src() {
  if grep -rqsE '^(deb-src |Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    return 0
  fi
  local list=/etc/apt/sources.list.d/roughhaul-deb-src.sources tmp
  tmp="$(mktemp)"
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    [ "$f" = "$list" ] && continue
    sed -e 's/^Types:.*$/Types: deb-src/' "$f" >>"$tmp"
    echo >>"$tmp"
  done
  if [ -f /etc/apt/sources.list ]; then
    grep -E '^deb ' /etc/apt/sources.list | sed -e 's/^deb /deb-src /' \
      >"${tmp}.list" || true
  fi
  echo "Adding deb-src entries for apt-get source" >&2
  if [ -s "$tmp" ]; then
    rh_web_as_root install -m 644 "$tmp" "$list"
  fi
  if [ -s "${tmp}.list" ]; then
    rh_web_as_root install -m 644 "${tmp}.list" /etc/apt/sources.list.d/roughhaul-deb-src.list
  fi
  rm -f "$tmp" "${tmp}.list"
  rh_web_as_root apt-get update -qq
}
