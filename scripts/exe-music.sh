#!/usr/bin/env bash
# Makes executable music: the programs and the page of a song, made by
# exe-music from the program stubs without a compiler. Builds the stubs and
# exe-music first when they are not built yet (or with --rebuild).
#   scripts/exe-music.sh [--ft2] [--rebuild] SONG.xm "TITLE" [OUTDIR]
set -euo pipefail

usage() {
  cat <<'USAGE'
usage: scripts/exe-music.sh [--ft2] [--rebuild] SONG.xm "TITLE" [OUTDIR]

Makes the programs that play SONG.xm in a window titled TITLE into OUTDIR
(default: dist): plain-player and scope-player for Linux, plain-player.exe
and scope-player.exe for 64-bit Windows, plain-player-32.exe and
scope-player-32.exe for 32-bit Windows, and SONG.html, the player page as one
file. exe-music (build-music/linux/exe-music) makes them in well under a
second from the program stubs in build-music/stubs, with the module packed
inside each program; it first loads the module with the player's own parser
and refuses one it cannot load, with the reason. Then it prints each file's
size, what the player adds beyond the packed module, and whether it fits
32 KB and 64 KB (nothing is refused for its size).

The stubs are built once, the first time (or with --rebuild, after the
sources changed): the Linux build, the two Windows cross-builds and, where
Debian's emscripten is installed, the page template (scripts/web.sh
--template), in build-music/ with their logs there (EXE_MUSIC_BUILD names
another folder). That needs
scripts/setup.sh music (the compiler, CMake, SDL2, OpenGL, lzma-dev and
mingw-w64), which it runs; making music afterwards needs none of it.

The Linux programs need SDL2 and OpenGL on the machine that runs them; the
Windows programs need nothing beyond Windows itself. Windows shows the title in
its ANSI code page: keep it to ASCII for the same title on both.

--ft2: the programs and the page play the song in FastTracker 2 mode (as
xm-render --ft2), for modules written in FastTracker 2 or MilkyTracker.

Exit status: 0 all made, 1 the module was refused, a build failed or a
file could not be made (exe-music says which), 2 bad usage.
USAGE
}

MUSIC_OPTIONS=()
REBUILD=0
while [ $# -gt 0 ]; do
  case "$1" in
    -h | --help) usage; exit 0 ;;
    --ft2) MUSIC_OPTIONS+=(--ft2); shift ;;
    --rebuild) REBUILD=1; shift ;;
    *) break ;;
  esac
done
if [ $# -lt 2 ] || [ $# -gt 3 ]; then usage >&2; exit 2; fi
SONG=$1 TITLE=$2 OUT=${3:-dist}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(realpath -m "${EXE_MUSIC_BUILD:-$ROOT/build-music}")  # another folder for the stubs' builds
STUBS=$BUILD/stubs
TOOL=$BUILD/linux/exe-music
JOBS=${JOBS:-$(nproc)}
fail() { echo "exe-music: $*" >&2; exit 1; }

# step LOG COMMAND...: runs a build step quietly; on failure shows its log.
step() {
  local log=$1
  shift
  if ! "$@" >>"$log" 2>&1; then
    tail -n 40 "$log" >&2
    fail "build step failed: $* (log: $log)"
  fi
}

# build_stubs NAME [CMAKE OPTIONS...]: one build's stubs (target program-stubs).
build_stubs() {
  local name=$1 dir=$BUILD/$1
  shift
  : >"$dir.log"
  step "$dir.log" cmake -S "$ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DPLAYER_TESTS=OFF \
    -DPLAYER_BENCH=OFF -DPLAYER_FUZZ=OFF -DPLAYER_CHECK_MODULE=OFF "$@"
  local targets=(program-stubs)
  [ "$name" = linux ] && targets+=(exe-music)
  step "$dir.log" cmake --build "$dir" -j"$JOBS" --target "${targets[@]}"
}

if [ "$REBUILD" = 1 ] || [ ! -x "$TOOL" ] || [ ! -f "$BUILD/stubs.stamp" ]; then
  "$ROOT/scripts/setup.sh" music
  mkdir -p "$BUILD"
  rm -f "$BUILD/stubs.stamp"
  echo "exe-music: building exe-music and the Linux stubs (log: $BUILD/linux.log)"
  build_stubs linux
  echo "exe-music: building the 64-bit Windows stubs (log: $BUILD/windows.log)"
  build_stubs windows -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake"
  echo "exe-music: building the 32-bit Windows stubs (log: $BUILD/windows32.log)"
  build_stubs windows32 -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-i686.cmake"
  rm -rf "$STUBS"
  mkdir -p "$STUBS"
  for dir in linux windows windows32; do
    [ -d "$BUILD/$dir/stubs" ] && cp -R "$BUILD/$dir/stubs/." "$STUBS/"
  done
  if command -v emcmake >/dev/null 2>&1; then
    echo "exe-music: building the page template (log: $BUILD/web.log)"
    : >"$BUILD/web.log"
    # In the page's own build folder (build-web), which the page's tests share,
    # unless the stubs are built elsewhere.
    WEB_BUILD=${EXE_MUSIC_BUILD:+$BUILD/web} step "$BUILD/web.log" "$ROOT/scripts/web.sh" --template "$STUBS/web/page.html"
  else
    echo "exe-music: no emscripten (emcmake) here: no page template, so no page (scripts/setup.sh test installs it)"
  fi
  touch "$BUILD/stubs.stamp"
fi

exec "$TOOL" --stubs "$STUBS" "${MUSIC_OPTIONS[@]}" "$SONG" "$TITLE" "$OUT"
