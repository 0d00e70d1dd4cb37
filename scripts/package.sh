#!/usr/bin/env bash
# Makes the release packages, in dist/ (or the folder PACKAGE_OUT names):
#   xmplayer_VERSION_amd64.deb     the Debian package (CPack): xm-play, xm-render,
#       xm-check and exe-music; the shared libraries libxmplayer-core and
#       libxmplayer-playback with their headers, CMake package and pkg-config
#       files; the man pages; the program stubs exe-music makes programs of
#   xmplayer-VERSION-windows.zip   xm-play.exe, xm-render.exe and xm-check.exe
#       (64-bit Windows, needing no DLL) and the Windows program stubs
#   scripts/package.sh [deb] [zip]      (default: both)
# Each build has a folder of its own, with its log in it (FOLDER/package.log):
# build-package-deb (Release, shared libraries, installed under /usr) and the
# mingw-w64 cross-builds build-package-win and build-package-win32 (Release;
# the 32-bit one for its program stubs, where the builds make stubs). Made
# together, the .deb also carries the Windows stubs and, where emscripten is
# installed, the page template (scripts/web.sh --template), so that the
# installed exe-music makes all six programs and the page; `deb` alone
# carries the Linux stubs and those the other folders hold already.
# DEB_BUILD names another folder for the Linux build (configured here all the
# same); WIN_BUILD and WIN32_BUILD name other Windows builds to take the zip's
# files from, as they are configured (the test command packs its own so).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
JOBS=${JOBS:-$(nproc)}
OUT=$(realpath -m "${PACKAGE_OUT:-dist}")
VERSION=$(sed -n 's/^project(xmplayer VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$VERSION" ] || { echo "package: no version in CMakeLists.txt's project()" >&2; exit 1; }

MAKE_DEB=0 MAKE_ZIP=0
[ $# -gt 0 ] || set -- deb zip
for what in "$@"; do
  case "$what" in
    deb) MAKE_DEB=1 ;;
    zip) MAKE_ZIP=1 ;;
    -h | --help) sed -n '2,/^set -euo/p' "$ROOT/scripts/package.sh" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "usage: scripts/package.sh [deb] [zip]" >&2; exit 2 ;;
  esac
done
mkdir -p "$OUT"
MADE=()

DEB_BUILD=${DEB_BUILD:-build-package-deb}
WIN_OWN=1 WIN32_OWN=1
if [ -n "${WIN_BUILD:-}" ]; then WIN_OWN=0; else WIN_BUILD=build-package-win; fi
if [ -n "${WIN32_BUILD:-}" ]; then WIN32_OWN=0; else WIN32_BUILD=build-package-win32; fi
PAGE_STUBS=build-package-web/stubs

# step DIR COMMAND...: runs a step of DIR's build with its output in
# DIR/package.log; on failure shows the end of the log.
step() {
  local log=$1/package.log
  shift
  if ! "$@" >>"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "package: failed: $* (log: $log)" >&2
    exit 1
  fi
}
# build DIR OWN TARGET... -- OPTION...: configures a folder of this script's
# own (OWN=1) with OPTIONS, or uses one the caller named as it is, and builds
# TARGETS (all when none are given).
build() {
  local dir=$1 own=$2 targets=() options=()
  shift 2
  while [ $# -gt 0 ] && [ "$1" != -- ]; do targets+=(--target "$1"); shift; done
  [ $# -eq 0 ] || shift
  options=("$@")
  if [ "$own" = 1 ]; then
    mkdir -p "$dir"
    : >"$dir/package.log"
    step "$dir" cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DPLAYER_TESTS=OFF -DPLAYER_BENCH=OFF \
      -DPLAYER_FUZZ=OFF "${options[@]}"
  elif [ ! -f "$dir/CMakeCache.txt" ]; then
    echo "package: $dir is not a configured build" >&2
    exit 1
  fi
  step "$dir" cmake --build "$dir" -j"$JOBS" "${targets[@]}"
}
# has_target DIR TARGET: whether the build defines TARGET.
has_target() { cmake --build "$1" --target help | grep -E "^\.\.\. $2( |$)" >/dev/null; }

# The Windows side: the tools, and the stubs of both Windows targets where the
# builds make them; for both packages at once, the page template too.
if [ "$MAKE_ZIP" = 1 ]; then
  echo "package: the 64-bit Windows tools ($WIN_BUILD)"
  WINDOWS=(-DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" -DPLAYER_CHECK_MODULE=OFF)
  build "$WIN_BUILD" "$WIN_OWN" xm-play xm-render xm-check -- "${WINDOWS[@]}"
  if has_target "$WIN_BUILD" program-stubs; then
    echo "package: the 64-bit Windows stubs ($WIN_BUILD)"
    build "$WIN_BUILD" 0 program-stubs
    if [ "$WIN32_OWN" = 1 ] || [ -f "$WIN32_BUILD/CMakeCache.txt" ]; then
      echo "package: the 32-bit Windows stubs ($WIN32_BUILD)"
      build "$WIN32_BUILD" "$WIN32_OWN" program-stubs -- \
        -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-i686.cmake" -DPLAYER_CHECK_MODULE=OFF
    fi
  fi
  if [ "$MAKE_DEB" = 1 ]; then
    if command -v emcmake >/dev/null 2>&1; then
      echo "package: the page template (scripts/web.sh --template)"
      mkdir -p build-package-web
      : >build-package-web/package.log
      step build-package-web ./scripts/web.sh --template "$PAGE_STUBS/web/page.html"
    else
      echo "package: no emscripten (emcmake) here: the .deb carries no page template"
    fi
  fi

  NAME=xmplayer-$VERSION-windows
  echo "package: $NAME.zip"
  STAGE=$(mktemp -d)
  trap 'rm -rf "$STAGE"' EXIT
  mkdir "$STAGE/$NAME"
  for tool in xm-play xm-render xm-check; do
    cp "$WIN_BUILD/$tool.exe" "$STAGE/$NAME/"
  done
  # The stubs where an exe-music beside them looks: stubs/<platform>/<mode>/.
  for dir in "$WIN_BUILD" "$WIN32_BUILD"; do
    if [ -d "$dir/stubs" ]; then
      mkdir -p "$STAGE/$NAME/stubs"
      cp -R "$dir/stubs/." "$STAGE/$NAME/stubs/"
    fi
  done
  for text in README.md CHANGELOG.md; do
    if [ -f "$text" ]; then cp "$text" "$STAGE/$NAME/"; fi
  done
  rm -f "$OUT/$NAME.zip"
  (cd "$STAGE" && zip -q -r -X "$OUT/$NAME.zip" "$NAME")
  rm -rf "$STAGE"
  trap - EXIT
  MADE+=("$OUT/$NAME.zip")
fi

if [ "$MAKE_DEB" = 1 ]; then
  # The other builds' stubs, where they are (see above).
  stubs=()
  for folder in "$WIN_BUILD/stubs" "$WIN32_BUILD/stubs" "$PAGE_STUBS"; do
    if [ -d "$folder" ]; then stubs+=("$(realpath "$folder")"); fi
  done
  echo "package: the Linux build ($DEB_BUILD)${stubs[0]:+, with the stubs in ${stubs[*]}}"
  list=$(IFS=';'; echo "${stubs[*]}")
  build "$DEB_BUILD" 1 -- -DBUILD_SHARED_LIBS=ON -DCMAKE_INSTALL_PREFIX=/usr -DXMPLAYER_PACKAGE_STUBS="$list"
  DEB=xmplayer_${VERSION}_$(dpkg --print-architecture).deb
  echo "package: $DEB"
  rm -f "$DEB_BUILD"/package/*.deb
  step "$DEB_BUILD" cmake -E chdir "$DEB_BUILD" cpack -G DEB
  [ -f "$DEB_BUILD/package/$DEB" ] || { echo "package: cpack made no $DEB" >&2; exit 1; }
  mv "$DEB_BUILD/package/$DEB" "$OUT/$DEB"
  dpkg-deb --field "$OUT/$DEB" Depends | sed 's/^/package: depends on /'
  MADE+=("$OUT/$DEB")
fi
for file in "${MADE[@]}"; do
  echo "package: made $file ($(stat -c %s "$file") bytes)"
done
