#!/usr/bin/env bash
# Makes executable music: the two programs with your module and window title,
# for Linux and for Windows, stripped, in one folder.
#   scripts/exe-music.sh [--ft2] SONG.xm "TITLE" [OUTDIR]
set -euo pipefail

usage() {
  cat <<'USAGE'
usage: scripts/exe-music.sh [--ft2] SONG.xm "TITLE" [OUTDIR]

Builds scope-player and plain-player for Linux and scope-player.exe and
plain-player.exe for Windows, each playing SONG.xm in a window titled TITLE,
stripped, into OUTDIR (default: dist). Where Debian's emscripten is installed
(scripts/setup.sh test), it also writes SONG.html there: the player page as
one file that plays the song in a browser (scripts/web.sh). The module is first loaded with the
player's own parser (xm-check); a module it cannot load is refused with the
reason. Only the programs are built (no tests, benchmarks or fuzz targets), in
build-music/linux and build-music/windows; the log of each build is kept there.
Installs what it needs with scripts/setup.sh music (the compiler, CMake, SDL2,
OpenGL and mingw-w64).

The Linux programs need SDL2 and OpenGL on the machine that runs them; the
Windows programs need nothing beyond Windows itself. Windows shows the title in
its ANSI code page: keep it to ASCII for the same title on both.

--ft2: the programs and the page play the song in FastTracker 2 mode (as
xm-render --ft2), for modules written in FastTracker 2 or MilkyTracker.

Exit status: 0 all four made, 1 the module was refused or a build failed,
2 bad usage.
USAGE
}

case "${1:-}" in -h | --help) usage; exit 0 ;; esac
FT2=OFF
if [ "${1:-}" = --ft2 ]; then
  FT2=ON
  shift
fi
if [ $# -lt 2 ] || [ $# -gt 3 ]; then usage >&2; exit 2; fi
SONG=$1 TITLE=$2 OUT=${3:-dist}
fail() { echo "exe-music: $*" >&2; exit 1; }
if [ -z "$TITLE" ] || [[ "$TITLE" == *$'\n'* ]] || [[ "$TITLE" == *$'\r'* ]]; then
  echo "exe-music: the title must be one line of text" >&2
  exit 2
fi
[ -f "$SONG" ] && [ -r "$SONG" ] || fail "cannot read '$SONG'"
SONG=$(realpath "$SONG")
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$ROOT/build-music
JOBS=$(nproc)
mkdir -p "$BUILD"

"$ROOT/scripts/setup.sh" music

# step LOG COMMAND...: runs a build step quietly; on failure shows its log.
step() {
  local log=$1
  shift
  if ! "$@" >>"$log" 2>&1; then
    tail -n 40 "$log" >&2
    fail "build step failed: $* (log: $log)"
  fi
}

# The options both builds share: this module and title, nothing but the programs.
OPTIONS=(-DCMAKE_BUILD_TYPE=Release -DPLAYER_TESTS=OFF -DPLAYER_BENCH=OFF -DPLAYER_FUZZ=OFF
  "-DPLAYER_MODULE=$SONG" "-DPLAYER_TITLE=$TITLE" -DPLAYER_CHECK_MODULE=OFF
  "-DPLAYER_FT2=$FT2")  # always given: the build folders are kept from run to run

echo "exe-music: checking $SONG"
LINUX=$BUILD/linux
: >"$LINUX.log"
step "$LINUX.log" cmake -S "$ROOT" -B "$LINUX" "${OPTIONS[@]}"
step "$LINUX.log" cmake --build "$LINUX" -j"$JOBS" --target xm-check
if ! said=$("$LINUX/xm-check" "$SONG" 2>&1); then
  fail "refused: ${said#xm-check: }"
fi
# Its own lines (warnings, then what loaded), not the names and details below them.
grep "^xm-check: " <<<"$said" | sed "s/^xm-check: /exe-music: /"

echo "exe-music: building the Linux programs (log: ${LINUX#"$ROOT"/}.log)"
step "$LINUX.log" cmake --build "$LINUX" -j"$JOBS" --target scope-player plain-player

echo "exe-music: building the Windows programs (log: build-music/windows.log)"
WINDOWS=$BUILD/windows
: >"$WINDOWS.log"
step "$WINDOWS.log" cmake -S "$ROOT" -B "$WINDOWS" \
  -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" "${OPTIONS[@]}"
step "$WINDOWS.log" cmake --build "$WINDOWS" -j"$JOBS" --target scope-player plain-player

PAGE_NAME=$(basename "${SONG%.*}").html
PAGE=""
if command -v emcmake >/dev/null 2>&1; then
  echo "exe-music: building the page $PAGE_NAME (log: build-music/web.log)"
  PAGE=$BUILD/$PAGE_NAME
  : >"$BUILD/web.log"
  PAGE_OPTIONS=()
  [ "$FT2" = ON ] && PAGE_OPTIONS=(--ft2)
  step "$BUILD/web.log" "$ROOT/scripts/web.sh" "${PAGE_OPTIONS[@]}" "$SONG" "$TITLE" "$PAGE"
else
  echo "exe-music: no emscripten (emcmake) here: $PAGE_NAME is not made (scripts/setup.sh test installs it)"
fi

# All are built before any is written: OUTDIR never holds a half set.
mkdir -p "$OUT"
for program in scope-player plain-player; do
  strip -o "$OUT/$program" "$LINUX/$program"
  cp "$WINDOWS/$program.exe" "$OUT/$program.exe"  # linked with -s: already stripped
done
FILES=(scope-player plain-player scope-player.exe plain-player.exe)
if [ -n "$PAGE" ]; then
  cp "$PAGE" "$OUT/$PAGE_NAME"
  FILES+=("$PAGE_NAME")
fi
MODE=""
[ "$FT2" = ON ] && MODE=" in FastTracker 2 mode"
MODULE_BYTES=$(stat -c %s "$SONG")
echo "exe-music: \"$TITLE\" playing $(basename "$SONG") ($MODULE_BYTES bytes)$MODE, in $OUT:"
for file in "${FILES[@]}"; do
  bytes=$(stat -c %s "$OUT/$file")
  # What each carries beyond the module: the player (the page, unlike the
  # programs, carries the module as base64).
  printf '  %-18s %10s bytes, %s beyond the module\n' "$file" "$bytes" "$((bytes - MODULE_BYTES))"
done
