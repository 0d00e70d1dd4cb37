#!/usr/bin/env bash
# Installs every Debian package the build, the programs and the tests need.
# Idempotent; uses sudo when not root.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config git
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  libsdl2-dev libgl1-mesa-dev libglu1-mesa-dev libgl1-mesa-dri
  xvfb xdotool x11-utils imagemagick libx11-dev libxfixes-dev
  python3 python3-numpy sox
  openmpt123 xmp bc
  g++-mingw-w64-x86-64-posix wine64 wine
  # The 32-bit Windows build and the Wine that runs it.
  g++-mingw-w64-i686-posix wine32:i386
)
# The player page: Debian's emscripten, and Chromium for its tests (xvfb-run,
# which needs xauth, draws the native effect it is compared with). Without
# their recommendations: Chromium's bring a desktop's services along.
LEAN_PACKAGES=(emscripten node-acorn chromium xauth)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

UPDATED=""
# install [APT-GET OPTION...] -- PACKAGE...: installs those not installed yet.
install() {
  local options=() missing=()
  while [ "$1" != "--" ]; do options+=("$1"); shift; done
  shift
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  echo "setup: installing ${missing[*]}"
  if [ -z "$UPDATED" ]; then
    $SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq
    UPDATED=1
  fi
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
    "${options[@]}" "${missing[@]}"
}
# wine32 is an i386 package.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "setup: adding the i386 architecture"
  $SUDO dpkg --add-architecture i386
fi
install -- "${PACKAGES[@]}"
install --no-install-recommends -- "${LEAN_PACKAGES[@]}"
command -v node >/dev/null || install -- nodejs npm

# The browser tests' npm packages, as the lockfile pins them (no browser is
# downloaded: the tests drive Debian's chromium).
WEB_TESTS="$(dirname "$0")/../tests/web"
if [ ! -f "$WEB_TESTS/node_modules/.package-lock.json" ] ||
   [ "$WEB_TESTS/package-lock.json" -nt "$WEB_TESTS/node_modules/.package-lock.json" ]; then
  echo "setup: installing the browser tests' npm packages"
  (cd "$WEB_TESTS" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
fi
