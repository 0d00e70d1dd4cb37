#!/usr/bin/env bash
# tests/package/zip_check.sh ZIP WINDOWS_BUILD LINUX_XM_RENDER [WINDOWS32_BUILD]:
# the Windows zip as a user unpacks it. Checks that it holds
# xmplayer-VERSION-windows/ with xm-play.exe, xm-render.exe and xm-check.exe,
# the 64-bit build's files byte for byte, programs that load no DLL but
# Windows' own, and the program stubs of both builds where they have them; then, under Wine where it runs, each tool
# prints the project's version and the zip's xm-render.exe renders the Linux
# xm-render's bytes.
set -euo pipefail
cd "$(dirname "$0")/../.."
ZIP=$(realpath "$1")
BUILD=$(realpath "$2")
LINUX_RENDER=$(realpath "$3")
BUILD32=""
if [ -n "${4:-}" ] && [ -d "$4" ]; then BUILD32=$(realpath "$4"); fi
VERSION=$(sed -n 's/^project(xmplayer VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
NAME=xmplayer-$VERSION-windows
SCRATCH=$(mktemp -d)
WINE=/usr/lib/wine/wine64
cleanup() {
  [ ! -d "$SCRATCH/prefix" ] || WINEPREFIX=$SCRATCH/prefix /usr/lib/wine/wineserver -k 2>/dev/null || true
  rm -rf "$SCRATCH"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

[ "$(basename "$ZIP")" = "$NAME.zip" ] || fail "the zip is named $(basename "$ZIP"), not $NAME.zip"
unzip -q "$ZIP" -d "$SCRATCH"
[ "$(ls "$SCRATCH")" = "$NAME" ] || fail "the zip's top folder: $(ls "$SCRATCH" | tr '\n' ' ')"
DIR=$SCRATCH/$NAME
for tool in xm-play xm-render xm-check; do
  cmp "$DIR/$tool.exe" "$BUILD/$tool.exe" || fail "$tool.exe is not the build's"
  # PE32+ for x86-64 (machine 0x8664), run by itself: the C and C++ runtimes
  # are linked in, so only Windows' own DLLs are named.
  machine=$(x86_64-w64-mingw32-objdump -f "$DIR/$tool.exe" | sed -n 's/.*file format \(.*\)/\1/p')
  [ "$machine" = pei-x86-64 ] || fail "$tool.exe: file format $machine"
  dlls=$(x86_64-w64-mingw32-objdump -p "$DIR/$tool.exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr '[:upper:]' '[:lower:]' | sort -u)
  foreign=$(grep -vxE 'kernel32\.dll|msvcrt\.dll|winmm\.dll|user32\.dll|advapi32\.dll|api-ms-win-[a-z0-9-]+\.dll' <<<"$dlls" || true)
  [ -z "$foreign" ] || fail "$tool.exe needs DLLs Windows does not have: $foreign"
done
echo "$NAME.zip: xm-play.exe, xm-render.exe, xm-check.exe: the build's 64-bit programs, needing no DLL of their own"
# The stubs of each Windows build, as the build made them.
(cd "$DIR" && find stubs -type f 2>/dev/null | sort) >"$SCRATCH/zip-stubs"
: >"$SCRATCH/build-stubs"
for build in "$BUILD" ${BUILD32:+"$BUILD32"}; do
  [ -d "$build/stubs" ] || continue
  while read -r stub; do
    cmp "$DIR/$stub" "$build/$stub" || fail "$stub is not $build's"
    echo "$stub" >>"$SCRATCH/build-stubs"
  done < <(cd "$build" && find stubs -type f | sort)
done
extra=$(sort "$SCRATCH/build-stubs" | comm -13 - "$SCRATCH/zip-stubs")
[ -z "$extra" ] || fail "stubs in the zip that no build made: $extra"
if [ -s "$SCRATCH/build-stubs" ]; then
  echo "$NAME.zip: the builds' $(wc -l <"$SCRATCH/build-stubs") Windows program stubs in stubs/"
else
  echo "$NAME.zip: the Windows builds make no program stubs"
fi

if ! "$WINE" --version >/dev/null 2>&1; then
  echo "NOT RUN: the zip's programs under Wine: $WINE cannot run here"
  exit 0
fi
export WINEPREFIX=$SCRATCH/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
for tool in xm-play xm-render xm-check; do
  said=$("$WINE" "$DIR/$tool.exe" --version 2>/dev/null | tr -d '\r')
  [ "$said" = "$tool $VERSION" ] || fail "$tool.exe --version: '$said', not '$tool $VERSION'"
done
echo "xm-play.exe, xm-render.exe and xm-check.exe --version under Wine: $VERSION"
"$LINUX_RENDER" assets/veltrane.xm "$SCRATCH/linux.wav" --seconds 20 >/dev/null
"$WINE" "$DIR/xm-render.exe" assets/veltrane.xm "$SCRATCH/windows.wav" --seconds 20 >/dev/null 2>&1 ||
  fail "xm-render.exe could not render assets/veltrane.xm"
cmp "$SCRATCH/linux.wav" "$SCRATCH/windows.wav" || fail "the zip's xm-render.exe renders other bytes than Linux's"
echo "same bytes as the Linux xm-render: the zip's xm-render.exe (first 20 s of assets/veltrane.xm)"
