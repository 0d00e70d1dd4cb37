#!/usr/bin/env bash
# Cross-builds the Windows programs (scope-player.exe, plain-player.exe), their
# program stubs and the engine's unit tests with mingw-w64, makes packed
# programs of the stubs with exe-music (the Linux build's, build-release) and
# the build's module and title, then runs the tests, a smoke test of both
# packed programs under Wine and Xvfb, and checks that damaged ones never play.
#   scripts/windows.sh [--i686] [--build-only]
# --i686: the 32-bit build (build-win32) with the programs, the stubs,
# xm-render.exe and the window probe only: the engine's unit tests run in the
# 64-bit build; its xm-render.exe is compared with Linux's on the whole corpus.
# On a kernel that runs no 32-bit programs, 32-bit Wine runs under qemu-i386,
# where the players cannot play: their smoke test is then not run, and says so.
set -euo pipefail
cd "$(dirname "$0")/.."
ARCH=x86_64
if [ "${1:-}" = "--i686" ]; then ARCH=i686; shift; fi
JOBS=$(nproc)
if [ "$ARCH" = i686 ]; then
  BUILD=${BUILD_WIN32:-build-win32}
  WINE=/usr/lib/wine/wine
  TARGETS=(--target scope-player plain-player xm-render xm-render-program window_probe
    plain-player-stub-default scope-player-stub-default plain-player-stub-ft2 scope-player-stub-ft2
    lzma_decode_small_test)
else
  BUILD=${BUILD_WIN:-build-win}
  WINE=/usr/lib/wine/wine64
  TARGETS=()
fi

CONFIGURE=()
WINE32_EMULATED="" WINE32_NOT_RUN=""
if [ "$ARCH" = i686 ]; then
  # 32-bit Wine needs a kernel that runs 32-bit Linux programs, or an emulator
  # registered to run them.
  source tests/win32/i386_emulation.sh
  # The build runs xm-check.exe only through a Wine that runs programs here.
  if [ -n "$WINE32_NOT_RUN" ]; then CONFIGURE=(-DWINE_PROGRAM=); else CONFIGURE=(-DWINE_PROGRAM="$WINE"); fi
fi

# Wine and its display, set up before the build (which runs xm-check.exe on
# the module).
source tests/win32/wine_session.sh

cmake -S . -B "$BUILD" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-$ARCH.cmake \
  -DCMAKE_BUILD_TYPE=Release -DPLAYER_BENCH=OFF -DPLAYER_FUZZ=OFF "${CONFIGURE[@]}"
cmake --build "$BUILD" -j"$JOBS" "${TARGETS[@]}"
ls -l "$BUILD"/scope-player.exe "$BUILD"/plain-player.exe "$BUILD"/xm-render.exe
STUBS=$BUILD/stubs/windows-$ARCH  # windows-x86_64, windows-i686
ls -l "$STUBS"/*/*.exe
MODULE=$(sed -n 's/^PLAYER_MODULE:[A-Z]*=//p' "$BUILD/CMakeCache.txt")
PLAYER_TITLE=$(sed -n 's/^PLAYER_TITLE:[A-Z]*=//p' "$BUILD/CMakeCache.txt")
export PLAYER_TITLE

# The packed programs: the stubs made into programs as a musician makes them,
# by the Linux exe-music, with the build's module and title, in both modes
# (packed/default, packed/ft2). exe-music makes what the stubs given allow
# (this build's Windows programs) and says what it cannot (the rest).
EXE_MUSIC=${LINUX_EXE_MUSIC:-build-release/exe-music}
if [ -z "${LINUX_EXE_MUSIC:-}" ]; then
  cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DPLAYER_TESTS=OFF -DPLAYER_BENCH=OFF >/dev/null
  cmake --build build-release -j"$JOBS" --target exe-music >/dev/null
fi
SUFFIX=""
[ "$ARCH" = i686 ] && SUFFIX=-32
PACKED=$BUILD/packed
rm -rf "$PACKED"
mkdir -p "$PACKED/stubs"
ln -s "$(realpath "$STUBS")" "$PACKED/stubs/$(basename "$STUBS")"
if [ -n "$MODULE" ]; then
  for mode in default ft2; do
    options=()
    [ "$mode" = ft2 ] && options=(--ft2)
    "$EXE_MUSIC" "${options[@]}" --stubs "$PACKED/stubs" "$MODULE" "$PLAYER_TITLE" "$PACKED/$mode" \
      >"$PACKED/$mode.log" 2>&1 || true
    for program in plain-player scope-player; do
      [ -s "$PACKED/$mode/$program$SUFFIX.exe" ] || { cat "$PACKED/$mode.log"; echo "$program$SUFFIX.exe ($mode) was not made"; exit 1; }
      # The smoke test finds the programs by their own names.
      [ -z "$SUFFIX" ] || mv "$PACKED/$mode/$program$SUFFIX.exe" "$PACKED/$mode/$program.exe"
    done
    grep -E "^  (plain|scope)-player" "$PACKED/$mode.log" | sed "s/^/$mode: /"
  done
fi

# The programs' rewritten layout loads as the linker's output does, and keeps
# the rules of Windows' loader, which Wine's does not all enforce (and the
# 32-bit players cannot play under the emulator here); so do the stubs and
# the packed programs.
for program in scope-player plain-player; do
  python3 tests/win32/same_image.py "$BUILD/$program.exe.linked" "$BUILD/$program.exe"
done
python3 tests/win32/pe_rules.py "$BUILD"/scope-player.exe "$BUILD"/plain-player.exe "$STUBS"/*/*.exe
[ -z "$MODULE" ] || python3 tests/win32/pe_rules.py "$PACKED"/*/*.exe
[ "${1:-}" = "--build-only" ] && exit 0
if [ -n "$WINE32_NOT_RUN" ]; then
  echo "windows $ARCH: built; NOT RUN: $WINE32_NOT_RUN"
  exit 0
fi
if ! "$WINE" --version >/dev/null 2>&1; then
  echo "windows $ARCH: built; NOT RUN: $WINE cannot run on this machine"
  exit 0
fi

if [ "$ARCH" = x86_64 ]; then
  PLAYER_REQUIRE_AUDIO=1 ctest --test-dir "$BUILD" --output-on-failure --timeout 300 -j"$JOBS"
else
  # The 32-bit unpacker's decoder, in assembly, against the packer.
  "$WINE" "$BUILD/tests/lzma_decode_small_test.exe"
fi

if [ -n "$MODULE" ]; then
  if [ -n "$WINE32_EMULATED" ]; then
    # Under qemu-i386 (Debian 12's 7.2) the players start but cannot play:
    # Mesa's OpenGL driver does not fit in the address space the emulator
    # leaves 32-bit Wine, and Wine's audio thread crashes in the emulator.
    echo "smoke scope-player, plain-player: NOT RUN: 32-bit Wine under qemu-i386 cannot show their OpenGL window and play (window, resource, sound, Escape and close box untested)"
  else
    # The packed programs, as musicians get them.
    PROGRAM_DIR=$PACKED/default tests/win32/smoke.sh "$BUILD" scope-player "$MODULE"
    PROGRAM_DIR=$PACKED/default tests/win32/smoke.sh "$BUILD" plain-player "$MODULE"
    PROGRAM_DIR=$PACKED/default tests/win32/smoke.sh "$BUILD" plain-player "$MODULE" --close
  fi

  # Without a display the window cannot be made: "window not init", exit code
  # 0; the packed programs get there only once their unpacker has unpacked
  # them and bound their imports (under the emulator too).
  for program in "$BUILD/scope-player.exe" "$BUILD/plain-player.exe" "$PACKED"/*/*.exe; do
    code=0
    message=$(env -u DISPLAY timeout 120 "$WINE" "$program" 2>&1 >/dev/null) || code=$?
    message=${message//$'\r'/}  # the C runtime writes text lines with CR LF
    if [ "$code" -ne 0 ] || ! grep -qx "window not init" <<<"$message"; then
      echo "$program without a display: exit code $code, said: $message"
      exit 1
    fi
    echo "$program without a display: \"window not init\", exit code 0"
  done

  # A damaged packed program never plays.
  tests/win32/damaged_program.sh "$PACKED/default/plain-player.exe"

  # The same engine on both systems: the Windows renderer's bytes equal the
  # Linux one's (the test command has built it under ASan by now).
  LINUX_RENDER=${LINUX_XM_RENDER:-build-asan/xm-render}
  # 32-bit code computes with SSE2 as 64-bit code does; x87 arithmetic would
  # change bytes, in some songs only: there the first seconds of every corpus
  # song are compared too, against a Linux renderer built from this tree.
  if [ "$ARCH" = i686 ] && [ -z "${LINUX_XM_RENDER:-}" ]; then
    LINUX_RENDER=build-release/xm-render
    cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DPLAYER_TESTS=OFF -DPLAYER_BENCH=OFF >/dev/null
    cmake --build build-release -j"$JOBS" --target xm-render >/dev/null
  fi
  CORPUS=../shared/corpus/public
  if [ -x "$LINUX_RENDER" ]; then
    # The same for the engine the programs carry (optimised at the link, on
    # i686 with their own 64-bit division), through xm-render-program.exe:
    # where the players cannot play, its bytes vouch for what they would play.
    for renderer in "$BUILD/xm-render.exe" "$BUILD/tests/xm-render-program.exe"; do
      tests/win32/render_compare.sh "$renderer" "$LINUX_RENDER" 20 "$MODULE"
      [ "$ARCH" = i686 ] || continue
      if [ -d "$CORPUS" ]; then
        tests/win32/render_compare.sh "$renderer" "$LINUX_RENDER" 10 "$CORPUS"
      else
        echo "$(basename "$renderer" .exe) on the corpus: NOT RUN: no corpus at $CORPUS"
      fi
    done
  else
    echo "no Linux xm-render at $LINUX_RENDER: Linux/Windows comparison skipped"
  fi
else
  echo "no module embedded (PLAYER_MODULE empty): smoke test skipped"
fi

# xm-play.exe on Wine's audio: one pass of a real song as xm-render.exe renders
# it (the 64-bit build: the 32-bit one makes the programs and xm-render.exe only).
if [ "$ARCH" = x86_64 ]; then
  tests/win32/xm_play_test.sh "$BUILD" ../shared/corpus/public
fi
