#!/usr/bin/env bash
# Installs the Debian packages a purpose needs, with apt-get (sudo when not root).
# Idempotent: installs only what is missing.
#   scripts/setup.sh [run|music|test]
#     run    build and play: the compiler, CMake, SDL2, OpenGL and the LZMA
#            decoder's sources (scripts/run.sh)
#     music  run + mingw-w64 (64 and 32-bit) to build the Windows program stubs
#            (scripts/exe-music.sh, once; making music then needs none of it)
#     test   everything the tests need as well: GoogleTest, Google Benchmark,
#            clang, Xvfb and X tools, Python, the peer players, 32-bit mingw-w64,
#            Wine (64 and 32-bit, and the i386 emulator), emscripten, Chromium, Node.js
#            and the browser tests' npm packages (scripts/test.sh; the default)
set -euo pipefail

RUN_PACKAGES=(
  build-essential cmake
  libsdl2-dev libgl1-mesa-dev libglu1-mesa-dev libgl1-mesa-dri
  lzma-dev
)
MUSIC_PACKAGES=(g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix)
TEST_PACKAGES=(
  pkg-config git
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  xvfb xdotool x11-utils imagemagick libx11-dev libxfixes-dev
  python3 python3-numpy sox
  openmpt123 xmp bc
  wine64 wine
  # The Wine that runs the 32-bit Windows build; on a kernel that runs no
  # 32-bit programs, it runs under qemu-i386 (registered by the windows-i686
  # stage), which needs Wine's preloader.
  wine32:i386 wine32-preloader:i386 qemu-user-static
  # The release packages (scripts/package.sh): CPack's search of the
  # programs' dependencies, the Windows zip, and man for the packaged pages.
  dpkg-dev file zip unzip man-db
  # The man pages' test renders them with groff (tests/docs).
  groff-base
)
# The player page: Debian's emscripten, and Chromium for its tests (xvfb-run,
# which needs xauth, draws the native effect it is compared with). Without
# their recommendations: Chromium's bring a desktop's services along.
LEAN_PACKAGES=(emscripten node-acorn chromium xauth)

PURPOSE=${1:-test}
case "$PURPOSE" in
  run) PACKAGES=("${RUN_PACKAGES[@]}") ;;
  music) PACKAGES=("${RUN_PACKAGES[@]}" "${MUSIC_PACKAGES[@]}") ;;
  test) PACKAGES=("${RUN_PACKAGES[@]}" "${MUSIC_PACKAGES[@]}" "${TEST_PACKAGES[@]}") ;;
  *) echo "usage: scripts/setup.sh [run|music|test]" >&2; exit 2 ;;
esac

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
if [ "$PURPOSE" = test ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "setup: adding the i386 architecture"
  $SUDO dpkg --add-architecture i386
fi
install -- "${PACKAGES[@]}"
[ "$PURPOSE" = test ] || exit 0
install --no-install-recommends -- "${LEAN_PACKAGES[@]}"
# Debian's emscripten brings node but not npm; a node from elsewhere may carry its own npm.
command -v npm >/dev/null || install -- nodejs npm

# The browser tests' npm packages, as the lockfile pins them (no browser is
# downloaded: the tests drive Debian's chromium).
WEB_TESTS="$(dirname "$0")/../tests/web"
if [ ! -f "$WEB_TESTS/node_modules/.package-lock.json" ] ||
   [ "$WEB_TESTS/package-lock.json" -nt "$WEB_TESTS/node_modules/.package-lock.json" ]; then
  echo "setup: installing the browser tests' npm packages"
  (cd "$WEB_TESTS" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
fi
