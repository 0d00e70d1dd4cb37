#!/usr/bin/env bash
# tests/package/check.sh BUILD_DIR: builds and installs the libraries, then
# builds examples/render_to_wav.cpp three ways against them (find_package,
# pkg-config with one compiler command, add_subdirectory from an outside
# project), compares each one's WAV with xm-render's, and plays a song through
# a program on xmplayer::playback with SDL's disk audio driver.
set -euo pipefail
cd "$(dirname "$0")/../.."
WORK=$PWD/${1:-build-package}
PREFIX=$WORK/prefix
OUT=$WORK/out
JOBS=${JOBS:-2}
rm -rf "$PREFIX" "$OUT" "$WORK/installed" "$WORK/subdirectory"
mkdir -p "$OUT"

cmake -S . -B "$WORK/xmplayer" -DCMAKE_BUILD_TYPE=Release -DPLAYER_TESTS=OFF -DPLAYER_BENCH=OFF \
  -DPLAYER_PROGRAMS=OFF
cmake --build "$WORK/xmplayer" -j"$JOBS" --target xmplayer-core xmplayer-playback xm-render
cmake --install "$WORK/xmplayer" --prefix "$PREFIX"
find "$PREFIX" -type f | sed "s|^$PREFIX/|installed: |" | sort

# 1. The installed CMake package.
cmake -S tests/package -B "$WORK/installed" -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$PREFIX"
cmake --build "$WORK/installed" -j"$JOBS"
# 2. pkg-config and a single compiler command: the core needs no other library.
PC_DIR=$(dirname "$(find "$PREFIX" -name xmplayer-core.pc)")
FLAGS=$(PKG_CONFIG_PATH=$PC_DIR pkg-config --cflags --libs xmplayer-core)
echo "pkg-config --cflags --libs xmplayer-core: $FLAGS"
c++ -std=c++17 -O2 examples/render_to_wav.cpp $FLAGS -o "$OUT/render_to_wav_pkgconfig"
# 3. The repository inside an outside project.
cmake -S tests/package -B "$WORK/subdirectory" -DCMAKE_BUILD_TYPE=Release -DXMPLAYER_SOURCE="$PWD"
cmake --build "$WORK/subdirectory" -j"$JOBS"

SONGS=(assets/veltrane.xm)
for song in milkytracker-songs/slumberjack.xm chiptune2js/rfchip001.xm; do
  [ -f "../shared/corpus/public/$song" ] && SONGS+=("../shared/corpus/public/$song")
done
for song in "${SONGS[@]}"; do
  "$WORK/xmplayer/xm-render" "$song" "$OUT/xm-render.wav"
  for program in "$WORK/installed/render_to_wav" "$OUT/render_to_wav_pkgconfig" \
                 "$WORK/subdirectory/render_to_wav"; do
    "$program" "$song" "$OUT/example.wav"
    cmp "$OUT/xm-render.wav" "$OUT/example.wav"
    echo "same bytes as xm-render: ${program#$WORK/} $song"
  done
done

# Playback from the installed package, captured by SDL's disk driver; the
# render to compare with is longer than what is played.
"$WORK/xmplayer/xm-render" assets/veltrane.xm "$OUT/render.wav" --seconds 10
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$OUT/played.raw" "$WORK/installed/play_seconds" assets/veltrane.xm 4
python3 tests/e2e/audio_match.py "$OUT/played.raw" "$OUT/render.wav"
echo "xmplayer::playback played xm-render's bytes"
