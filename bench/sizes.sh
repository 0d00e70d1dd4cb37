#!/usr/bin/env bash
# Builds the two programs in Release for Linux, 64-bit Windows and 32-bit
# Windows, and prints for each its file size, the embedded module's size and
# the player's overhead (file - module), by section and by library (from the
# link map). The Linux programs are their stripped stubs with the module
# packed after them (exe-music --attach): the player is all but the packed
# module, the stub by section and library.
#   bench/sizes.sh [linux] [win64] [win32]   (default: all three)
# Build folders: build-sizes/<target> (SIZES_DIR to move them).
set -euo pipefail
cd "$(dirname "$0")/.."
OUT=${SIZES_DIR:-build-sizes}
TARGETS=("$@")
[ ${#TARGETS[@]} -gt 0 ] || TARGETS=(linux win64 win32)
MODULE=${PLAYER_MODULE:-$PWD/assets/veltrane.xm}

for target in "${TARGETS[@]}"; do
  case $target in
    linux) toolchain=(); suffix="" ;;
    win64) toolchain=(-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake); suffix=.exe ;;
    win32) toolchain=(-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake); suffix=.exe ;;
    *) echo "sizes.sh: unknown target $target (linux, win64 or win32)" >&2; exit 2 ;;
  esac
  dir=$OUT/$target
  mkdir -p "$OUT"
  cmake -S . -B "$dir" "${toolchain[@]}" -DCMAKE_BUILD_TYPE=Release -DPLAYER_MODULE="$MODULE" \
    -DPLAYER_TESTS=OFF -DPLAYER_TOOLS=OFF -DPLAYER_BENCH=OFF -DPLAYER_FUZZ=OFF \
    -DPLAYER_INSTALL=OFF >"$dir.log" 2>&1 || { cat "$dir.log"; exit 1; }
  cmake --build "$dir" -j"$(nproc)" --target plain-player scope-player >>"$dir.log" 2>&1 ||
    { cat "$dir.log"; exit 1; }
  for program in plain-player scope-player; do
    file=$dir/$program$suffix
    map=$dir/$program$suffix.map
    [ "$target" = linux ] && map=$(echo "$dir"/stubs-linked/*/default/"$program".map)
    python3 bench/size_report.py "$target $program$suffix" "$file" "$map" "$MODULE"
  done
done
