#!/usr/bin/env bash
# tests/package/check.sh BUILD_DIR: the libraries as an outside project uses
# them. Checks that the public headers compile alone as strict C99 and C++11;
# builds and installs the libraries as archives and as shared libraries (whose
# exported symbols must be the header's API and nothing else); builds the C++
# and the C example against them (the CMake package, pkg-config with one
# compiler command, and add_subdirectory from an outside project; the shared
# package once more); compares each one's WAV, and that of examples/render.py
# (ctypes over the shared xmplayer-core), with xm-render's; and plays a song
# through a program on xmplayer::playback, archive and shared, with SDL's disk
# audio driver.
set -euo pipefail
cd "$(dirname "$0")/../.."
WORK=$PWD/${1:-build-package}
PREFIX=$WORK/prefix
SHARED_PREFIX=$WORK/prefix-shared
OUT=$WORK/out
JOBS=${JOBS:-2}
rm -rf "$PREFIX" "$SHARED_PREFIX" "$OUT" "$WORK/installed" "$WORK/installed-shared" "$WORK/subdirectory"
mkdir -p "$OUT"
VERSION=$(sed -n 's/^project(xmplayer VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

# The headers alone, as the strictest users compile them.
cc -std=c99 -Wall -Wextra -Werror -pedantic -fsyntax-only -x c include/xmplayer/xmplayer.h
c++ -std=c++11 -Wall -Wextra -Werror -pedantic -fsyntax-only -x c++ include/xmplayer/xmplayer.hpp
echo "xmplayer.h compiles as C99, xmplayer.hpp as C++11 (-Wall -Wextra -Werror -pedantic)"

# The archives, and the shared libraries, each installed to a prefix.
CONFIGURE=(-DCMAKE_BUILD_TYPE=Release -DPLAYER_TESTS=OFF -DPLAYER_BENCH=OFF -DPLAYER_PROGRAMS=OFF)
cmake -S . -B "$WORK/xmplayer" "${CONFIGURE[@]}"
cmake --build "$WORK/xmplayer" -j"$JOBS" --target xmplayer-core xmplayer-playback xm-render
cmake --install "$WORK/xmplayer" --prefix "$PREFIX"
cmake -S . -B "$WORK/xmplayer-shared" "${CONFIGURE[@]}" -DPLAYER_TOOLS=OFF -DBUILD_SHARED_LIBS=ON
cmake --build "$WORK/xmplayer-shared" -j"$JOBS" --target xmplayer-core xmplayer-playback
cmake --install "$WORK/xmplayer-shared" --prefix "$SHARED_PREFIX"
find "$PREFIX" "$SHARED_PREFIX" | sed "s|^$WORK/||" | sort | sed 's/^/installed: /'

# The shared libraries: SONAME on the major version; together they export
# exactly the functions xmplayer.h declares.
LIBDIR=$(dirname "$(find "$SHARED_PREFIX" -name libxmplayer-core.so)")
for lib in xmplayer-core xmplayer-playback; do
  soname=$(readelf -d "$LIBDIR/lib$lib.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  [ "$soname" = "lib$lib.so.${VERSION%%.*}" ] || { echo "lib$lib.so: SONAME '$soname'"; exit 1; }
done
declared=$(grep -o '^XMPLAYER_API [^(]*(' include/xmplayer/xmplayer.h | grep -o '[a-z_0-9]*($' | tr -d '(' | sort)
exported=$(nm -D --defined-only "$LIBDIR/libxmplayer-core.so" "$LIBDIR/libxmplayer-playback.so" |
  awk 'NF == 3 { print $3 }' | sort)
if [ "$declared" != "$exported" ]; then
  echo "the shared libraries' symbols differ from xmplayer.h's API:"
  diff <(echo "$declared") <(echo "$exported") || true
  exit 1
fi
echo "the shared libraries export xmplayer.h's $(wc -l <<<"$declared") functions and nothing else"

# pkg-config knows the version, for archives and shared libraries.
for prefix in "$PREFIX" "$SHARED_PREFIX"; do
  pc_dir=$(dirname "$(find "$prefix" -name xmplayer-core.pc)")
  for pc in xmplayer-core xmplayer-playback; do
    got=$(PKG_CONFIG_PATH=$pc_dir pkg-config --modversion $pc)
    [ "$got" = "$VERSION" ] || { echo "pkg-config --modversion $pc: '$got', not $VERSION"; exit 1; }
  done
done
echo "pkg-config --modversion: $VERSION"

# 1. The installed CMake package: the archives, then the shared libraries.
cmake -S tests/package -B "$WORK/installed" -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$PREFIX"
cmake --build "$WORK/installed" -j"$JOBS"
cmake -S tests/package -B "$WORK/installed-shared" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$SHARED_PREFIX"
cmake --build "$WORK/installed-shared" -j"$JOBS"
readelf -d "$WORK/installed-shared/render_to_wav_c" | grep -q "NEEDED.*libxmplayer-core\\.so\\.${VERSION%%.*}\]" ||
  { echo "render_to_wav_c of the shared package does not load libxmplayer-core.so.${VERSION%%.*}"; exit 1; }
# 2. pkg-config and a single compiler command: the core needs no other library.
PC_DIR=$(dirname "$(find "$PREFIX" -name xmplayer-core.pc)")
FLAGS=$(PKG_CONFIG_PATH=$PC_DIR pkg-config --cflags --libs xmplayer-core)
echo "pkg-config --cflags --libs xmplayer-core: $FLAGS"
c++ -std=c++17 -O2 examples/render_to_wav.cpp $FLAGS -o "$OUT/render_to_wav_pkgconfig"
cc -std=c99 -Wall -Wextra -Werror -pedantic -O2 examples/render_to_wav.c $FLAGS -o "$OUT/render_to_wav_c_pkgconfig"
# 3. The repository inside an outside project.
cmake -S tests/package -B "$WORK/subdirectory" -DCMAKE_BUILD_TYPE=Release -DXMPLAYER_SOURCE="$PWD"
cmake --build "$WORK/subdirectory" -j"$JOBS"

SONGS=(assets/veltrane.xm)
for song in milkytracker-songs/slumberjack.xm chiptune2js/rfchip001.xm; do
  [ -f "../shared/corpus/public/$song" ] && SONGS+=("../shared/corpus/public/$song")
done
PROGRAMS=()
for build in installed installed-shared subdirectory; do
  PROGRAMS+=("$WORK/$build/render_to_wav" "$WORK/$build/render_to_wav_c")
done
PROGRAMS+=("$OUT/render_to_wav_pkgconfig" "$OUT/render_to_wav_c_pkgconfig")
for song in "${SONGS[@]}"; do
  "$WORK/xmplayer/xm-render" "$song" "$OUT/xm-render.wav"
  for program in "${PROGRAMS[@]}"; do
    "$program" "$song" "$OUT/example.wav"
    cmp "$OUT/xm-render.wav" "$OUT/example.wav"
    echo "same bytes as xm-render: ${program#$WORK/} $song"
  done
  LD_LIBRARY_PATH=$LIBDIR python3 examples/render.py "$song" "$OUT/example.wav"
  cmp "$OUT/xm-render.wav" "$OUT/example.wav"
  echo "same bytes as xm-render: examples/render.py $song"
done
# And at another rate, where the Python example says so.
"$WORK/xmplayer/xm-render" assets/veltrane.xm "$OUT/xm-render.wav" --rate 48000
LD_LIBRARY_PATH=$LIBDIR python3 examples/render.py assets/veltrane.xm "$OUT/example.wav" 48000
cmp "$OUT/xm-render.wav" "$OUT/example.wav"
echo "same bytes as xm-render --rate 48000: examples/render.py"

# Playback from the installed packages, captured by SDL's disk driver; the
# render to compare with is longer than what is played.
"$WORK/xmplayer/xm-render" assets/veltrane.xm "$OUT/render.wav" --seconds 10
for build in installed installed-shared; do
  rm -f "$OUT/played.raw"
  SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$OUT/played.raw" "$WORK/$build/play_seconds" assets/veltrane.xm 4
  python3 tests/e2e/audio_match.py "$OUT/played.raw" "$OUT/render.wav"
  echo "xmplayer::playback ($build) played xm-render's bytes"
done
