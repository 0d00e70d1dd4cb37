#!/usr/bin/env bash
# tests/package/deb_check.sh DEB BUILD XM_RENDER: the Debian package as a
# user gets it (BUILD: the build it was made of; XM_RENDER: the xm-render the
# reference renders check). Checks its control fields (name, version, the dependencies dpkg-shlibdeps
# found) and its files (nothing outside /usr, no path of the build machine in a
# program's run-time search path); unpacks it with dpkg -x into a scratch root
# and runs what it installed there: each tool prints the project's version,
# its xm-render renders the bytes XM_RENDER (the build's, which the reference
# renders check) renders, its exe-music finds its stubs (the build's, byte
# for byte) and makes the programs the build's exe-music makes, man renders its man pages without a
# warning, and pkg-config finds the version and builds the C example against
# its headers and shared library, with the same bytes again.
set -euo pipefail
cd "$(dirname "$0")/../.."
DEB=$(realpath "$1")
BUILD=$(realpath "$2")
XM_RENDER=$(realpath "$3")
VERSION=$(sed -n 's/^project(xmplayer VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
ROOT=$WORK/root
fail() { echo "FAIL: $*"; exit 1; }

# The control fields.
field() { dpkg-deb --field "$DEB" "$1"; }
[ "$(field Package)" = xmplayer ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$VERSION" ] || fail "Version: $(field Version), not $VERSION"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture: $(field Architecture)"
DEPENDS=$(field Depends)
echo "Depends: $DEPENDS"
# What the tools and the programs exe-music makes load: the C and C++
# runtimes, SDL2 (xm-play, the programs) and OpenGL (the programs).
NAMES=$(sed 's/[,|]/\n/g' <<<"$DEPENDS" | sed 's/^ *//; s/[ (].*//')
for needed in libc6 libstdc++6 libsdl2-2.0-0 libgl1; do
  grep -qxF "$needed" <<<"$NAMES" || fail "Depends names no $needed"
done
# The package's own libraries are in it: it depends on no library of its own
# nor on a -dev package.
! grep -qE "xmplayer|-dev$" <<<"$NAMES" || fail "Depends names a package it should not"
# And apt can install it here (Debian 12): every dependency is a package apt
# knows or has installed, at the version asked. A simulation: nothing changes.
simulated=$(apt-get -s -o Debug::NoLocking=true install "$DEB" 2>&1) ||
  fail "apt-get cannot install the package here:"$'\n'"$simulated"
grep -q '^Inst xmplayer ' <<<"$simulated" || fail "apt-get would not install it:"$'\n'"$simulated"
echo "apt-get -s install: $(grep -c '^Inst ' <<<"$simulated") package(s) to install with it"

# The files.
dpkg-deb --fsys-tarfile "$DEB" | tar -t | sed 's|^\./||; /\/$/d; /^$/d' | sort >"$WORK/files"
outside=$(grep -v '^usr/' "$WORK/files" || true)
[ -z "$outside" ] || fail "files outside /usr: $outside"
LIBDIR=$(sed -n 's|^\(usr/lib/[^ ]*\)/libxmplayer-core\.so$|\1|p' "$WORK/files")
[ -n "$LIBDIR" ] || fail "no libxmplayer-core.so in the package"
MAJOR=${VERSION%%.*}
expected=(usr/bin/xm-play usr/bin/xm-render usr/bin/xm-check usr/bin/exe-music
  usr/include/xmplayer/xmplayer.h usr/include/xmplayer/xmplayer.hpp
  "$LIBDIR/libxmplayer-core.so.$MAJOR" "$LIBDIR/libxmplayer-playback.so.$MAJOR"
  "$LIBDIR/libxmplayer-core.so.$VERSION" "$LIBDIR/libxmplayer-playback.so.$VERSION"
  "$LIBDIR/libxmplayer-playback.so"
  "$LIBDIR/pkgconfig/xmplayer-core.pc" "$LIBDIR/pkgconfig/xmplayer-playback.pc"
  "$LIBDIR/cmake/xmplayer/xmplayerConfig.cmake" "$LIBDIR/cmake/xmplayer/xmplayerConfigVersion.cmake")
PLATFORM=$(uname -s | tr '[:upper:]' '[:lower:]')-$(uname -m)
for mode in default ft2; do
  for program in plain-player scope-player; do
    expected+=("usr/share/xmplayer/stubs/$PLATFORM/$mode/$program")
  done
done
# Every man page the sources hold.
for page in docs/man/*.1; do
  [ -f "$page" ] && expected+=("usr/share/man/man1/$(basename "$page")")
done
for file in "${expected[@]}"; do
  grep -qxF "$file" "$WORK/files" || fail "the package has no /$file"
done
echo "the package holds the tools, libraries, headers, CMake and pkg-config files, stubs and $(ls docs/man/*.1 2>/dev/null | wc -l) man page(s): $(wc -l <"$WORK/files") files"

dpkg -x "$DEB" "$ROOT"
# The programs find their libraries in the system's folders, as installed;
# here that is the scratch root's.
export LD_LIBRARY_PATH=$ROOT/$LIBDIR
for file in $(grep -E '^usr/(bin|lib)/' "$WORK/files"); do
  [ -L "$ROOT/$file" ] || ! readelf -h "$ROOT/$file" >/dev/null 2>&1 || {
    search=$(readelf -d "$ROOT/$file" | grep -E 'RPATH|RUNPATH' || true)
    [ -z "$search" ] || fail "/$file searches libraries in: $search"
    missing=$(ldd "$ROOT/$file" | grep 'not found' || true)
    [ -z "$missing" ] || fail "/$file: $missing"
  }
done
echo "no program or library of the package has a run-time search path; all find their libraries"

# Each tool says the project's version.
for tool in xm-play xm-render xm-check exe-music; do
  said=$("$ROOT/usr/bin/$tool" --version)
  [ "$said" = "$tool $VERSION" ] || fail "$tool --version: '$said', not '$tool $VERSION'"
done
echo "xm-play, xm-render, xm-check and exe-music --version: $VERSION"

# The package's xm-render, on its shared library, renders the build's bytes.
for options in "" "--ft2" "--rate 48000"; do
  # shellcheck disable=SC2086
  "$XM_RENDER" assets/veltrane.xm "$WORK/build.wav" $options >/dev/null
  # shellcheck disable=SC2086
  "$ROOT/usr/bin/xm-render" assets/veltrane.xm "$WORK/package.wav" $options >/dev/null
  cmp "$WORK/build.wav" "$WORK/package.wav" || fail "xm-render ${options:-(no options)}: the package's bytes differ"
  echo "same bytes as the build's xm-render: the package's xm-render ${options:-(no options)}"
done

# Its exe-music finds its stubs where they are installed: the build's own,
# unchanged, from which it makes what the build's exe-music makes.
for mode in default ft2; do
  for program in plain-player scope-player; do
    cmp "$ROOT/usr/share/xmplayer/stubs/$PLATFORM/$mode/$program" "$BUILD/stubs/$PLATFORM/$mode/$program" ||
      fail "the package's $mode $program stub is not the build's"
  done
done
"$ROOT/usr/bin/exe-music" assets/veltrane.xm "Veltrane" "$WORK/music" >"$WORK/music.log" || true
"$BUILD/exe-music" --stubs "$BUILD/stubs" assets/veltrane.xm "Veltrane" "$WORK/music-build" >/dev/null || true
for program in plain-player scope-player; do
  [ -f "$WORK/music/$program" ] || { cat "$WORK/music.log"; fail "the package's exe-music made no $program"; }
  cmp "$WORK/music/$program" "$WORK/music-build/$program" ||
    fail "$program: the package's exe-music made other bytes than the build's"
done
echo "the package's exe-music made plain-player and scope-player from its stubs, as the build's does"

# man renders each page without a warning.
pages=("$ROOT"/usr/share/man/man1/*.1)
if [ -e "${pages[0]}" ]; then
  for page in "${pages[@]}"; do
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man -l $(basename "$page"): $warnings"
    MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q . || fail "man -l $(basename "$page") shows nothing"
  done
  echo "man renders $(basename -a "${pages[@]}" | tr '\n' ' ')without a warning"
else
  echo "NOT RUN: man pages: the package has none (docs/man/ holds none)"
fi

# pkg-config finds the package's files from where its .pc files lie.
export PKG_CONFIG_PATH=$ROOT/$LIBDIR/pkgconfig
for pc in xmplayer-core xmplayer-playback; do
  got=$(pkg-config --modversion $pc)
  [ "$got" = "$VERSION" ] || fail "pkg-config --modversion $pc: '$got', not $VERSION"
done
FLAGS=$(pkg-config --cflags --libs xmplayer-core)
include=$(pkg-config --cflags-only-I xmplayer-core | sed 's/^-I//; s/ *$//')
[ "$(realpath "$include")" = "$ROOT/usr/include" ] || fail "pkg-config --cflags xmplayer-core: $FLAGS"
echo "pkg-config --modversion xmplayer-core xmplayer-playback: $VERSION; --cflags --libs: $FLAGS"
# shellcheck disable=SC2086
cc -std=c99 -Wall -Wextra -Werror -pedantic -O2 examples/render_to_wav.c $FLAGS -o "$WORK/render_to_wav_c"
readelf -d "$WORK/render_to_wav_c" | grep -q "NEEDED.*\[libxmplayer-core\.so\.$MAJOR\]" ||
  fail "the C example does not load libxmplayer-core.so.$MAJOR"
"$XM_RENDER" assets/veltrane.xm "$WORK/build.wav" >/dev/null
"$WORK/render_to_wav_c" assets/veltrane.xm "$WORK/example.wav" >/dev/null
cmp "$WORK/build.wav" "$WORK/example.wav" || fail "the C example built with pkg-config: other bytes"
echo "same bytes as the build's xm-render: examples/render_to_wav.c on the package's headers and library"

# And CMake's find_package finds the package's CMake files at its version, and
# builds the C example with them.
mkdir "$WORK/consumer"
cat >"$WORK/consumer/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(consumer C)
find_package(xmplayer $VERSION EXACT CONFIG REQUIRED)
message(STATUS "xmplayer \${xmplayer_VERSION} in \${xmplayer_DIR}")
add_executable(render_to_wav_c $PWD/examples/render_to_wav.c)
target_link_libraries(render_to_wav_c PRIVATE xmplayer::core)
CMAKE
cmake -S "$WORK/consumer" -B "$WORK/consumer/build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$ROOT/usr" \
  >"$WORK/consumer.log" 2>&1 || { cat "$WORK/consumer.log"; fail "find_package(xmplayer $VERSION) in the package"; }
grep -qF "xmplayer $VERSION in $ROOT/$LIBDIR/cmake/xmplayer" "$WORK/consumer.log" ||
  { cat "$WORK/consumer.log"; fail "find_package found another xmplayer than the package's"; }
cmake --build "$WORK/consumer/build" >>"$WORK/consumer.log" 2>&1 || { cat "$WORK/consumer.log"; fail "the CMake consumer"; }
"$WORK/consumer/build/render_to_wav_c" assets/veltrane.xm "$WORK/example.wav" >/dev/null
cmp "$WORK/build.wav" "$WORK/example.wav" || fail "the C example built with the CMake package: other bytes"
echo "same bytes as the build's xm-render: examples/render_to_wav.c built with find_package(xmplayer $VERSION)"
echo "the package $(basename "$DEB") works unpacked"
