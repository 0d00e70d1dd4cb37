#!/usr/bin/env bash
# Builds everything and runs every test. One line per stage; the full output of
# each stage goes to build-logs/<stage>.log, and a failing stage prints its log.
#   scripts/test.sh [STAGE...]   runs only the named stages (default: all)
set -uo pipefail
cd "$(dirname "$0")/.."
LOGS=$PWD/build-logs
mkdir -p "$LOGS"
JOBS=$(nproc)
export JOBS
STARTED=$SECONDS
FAILED=()

# The compiler's and the linker's warnings in a log ("file:line:col: warning:",
# "ld: warning:").
warnings() { grep -E '^[^ ]+:[0-9]+(:[0-9]+)?: warning:|(^|/)ld(\.[a-z]+)?: warning:' "$1"; }

# stage NAME COMMAND...: runs COMMAND with its output in the stage's log. A
# stage whose build warns fails, with the warnings listed; the lines of a
# passing stage that say "NOT RUN:" are shown under it.
stage() {
  local name=$1; shift
  if [ ${#ONLY[@]} -gt 0 ] && [[ ! " ${ONLY[*]} " =~ " $name " ]]; then return 0; fi
  local log=$LOGS/$name.log start=$SECONDS warned
  printf '%-14s ' "$name"
  if "$@" >"$log" 2>&1; then
    warned=$(warnings "$log")
    if [ -z "$warned" ]; then
      printf 'ok     %4ds\n' $((SECONDS - start))
      # A check the machine cannot run is said, not passed over in silence.
      grep -h 'NOT RUN:' "$log" | sed 's/^/               /'
      return 0
    fi
    printf 'FAILED %4ds   %d compiler warnings (log: %s)\n' $((SECONDS - start)) \
      "$(wc -l <<<"$warned")" "${log#$PWD/}"
    head -n 20 <<<"$warned"
    FAILED+=("$name")
  else
    printf 'FAILED %4ds   (log: %s)\n' $((SECONDS - start)) "${log#$PWD/}"
    echo "----- last 150 lines of $name -----"
    tail -n 150 "$log"
    echo "-----"
    FAILED+=("$name")
  fi
}

ONLY=("$@")

# Unit and end-to-end tests under ASan/UBSan.
asan_build() {
  cmake -S . -B build-asan -DPLAYER_SANITIZE=ON -DPLAYER_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug &&
    cmake --build build-asan -j"$JOBS"
}
asan_tests() {
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure -j"$JOBS"
}

# The optimised build; the bytes of the reference renders must not change.
release_build() {
  cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DPLAYER_TESTS=OFF -DPLAYER_BENCH=OFF &&
    cmake --build build-release -j"$JOBS"
}
# The same renders from the engine the programs carry, built for each mode.
reference_renders() {
  tests/reference/check_renders.py build-release/xm-render &&
    tests/reference/check_renders.py build-release/tests/xm-render-program --mode default --fixed-lengths &&
    cmake -S . -B build-release-ft2 -DCMAKE_BUILD_TYPE=Release -DPLAYER_FT2=ON -DPLAYER_TESTS=OFF \
      -DPLAYER_BENCH=OFF -DPLAYER_INSTALL=OFF &&
    cmake --build build-release-ft2 -j"$JOBS" --target xm-render-program &&
    tests/reference/check_renders.py build-release-ft2/tests/xm-render-program --mode ft2 --fixed-lengths
}

# OpenMPT's FastTracker 2 test suite (../shared/tools/ft2suite) played with --ft2;
# fails when fewer tests pass than the figure the FT2 mode has reached.
FT2SUITE_MINIMUM=79
ft2suite() {
  local suite=../shared/tools/ft2suite/run.sh
  if [ ! -d ../shared/corpus/public/openmpt-tests ] && [ "${PLAYER_SKIP_CORPUS:-}" = 1 ]; then
    echo "ft2suite: skipped, no corpus (PLAYER_SKIP_CORPUS=1)"
    return 0
  fi
  [ -f "$suite" ] || { echo "ft2suite: $suite is missing"; return 1; }
  mkdir -p build-ft2suite
  FT2SUITE_PLAYER_ARGS=--ft2 FT2SUITE_CACHE=$PWD/build-ft2suite FT2SUITE_JOBS=$JOBS \
    bash "$suite" build-release/xm-render | tee build-ft2suite/summary.txt || return 1
  local passed
  passed=$(sed -n 's/^ours \([0-9]*\)\/.*/\1/p' build-ft2suite/summary.txt)
  [ -n "$passed" ] || { echo "ft2suite: no result line"; return 1; }
  echo "ft2suite: $passed tests pass in FT2 mode (at least $FT2SUITE_MINIMUM expected)"
  [ "$passed" -ge "$FT2SUITE_MINIMUM" ]
}

# A short fuzz run (libFuzzer, clang, ASan/UBSan) of the parser on bytes and
# of players through the public C API (load, create at a rate and mode the
# bytes pick, render, seek back, mute, gain and separation, channel audio, one
# pass, free), from seeds the XM builder writes plus the corpus' malformed
# files. One fixed time budget, split between the two; an allocation above
# 64 MB, a crash or a broken promise of the API fails the run.
fuzz() {
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -DPLAYER_FUZZ=ON -DPLAYER_SANITIZE=ON \
    -DPLAYER_TESTS=OFF -DPLAYER_BENCH=OFF -DPLAYER_PROGRAMS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
    cmake --build build-fuzz -j"$JOBS" --target parser_fuzz player_fuzz make_seeds || return 1
  rm -rf build-fuzz/seeds build-fuzz/fuzz-work
  mkdir -p build-fuzz/seeds build-fuzz/fuzz-work/parser build-fuzz/fuzz-work/player
  ./build-fuzz/make_seeds build-fuzz/seeds || return 1
  local extra=()
  if [ -d ../shared/corpus/public/libxmp-fuzz ]; then
    extra+=(../shared/corpus/public/libxmp-fuzz)
  elif [ "${PLAYER_SKIP_CORPUS:-}" != 1 ]; then
    echo "fuzz: no corpus at ../shared/corpus/public (PLAYER_SKIP_CORPUS=1 fuzzes without it)"
    return 1
  fi
  local target
  for target in parser player; do
    echo "== ${target}_fuzz"
    ./build-fuzz/${target}_fuzz -max_total_time=30 -malloc_limit_mb=64 -rss_limit_mb=2048 -max_len=4096 \
      -print_final_stats=1 -artifact_prefix=build-fuzz/ build-fuzz/fuzz-work/$target build-fuzz/seeds "${extra[@]}" || return 1
  done
}

# Under ThreadSanitizer: playback (the mixer thread against play, stop and
# free), and players of shared modules rendering on threads of their own.
tsan_configure() {
  cmake -S . -B build-tsan -DPLAYER_TSAN=ON -DPLAYER_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
}
tsan() {
  tsan_configure && cmake --build build-tsan -j"$JOBS" --target output_test loader_test playback_api_test player_test ||
    return 1
  local test
  for test in output_test loader_test playback_api_test; do
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ./build-tsan/tests/$test || return 1
  done
  # The players' threads; the rest of player_test runs on one thread.
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ./build-tsan/tests/player_test --gtest_filter='Instances.*' ||
    return 1
}

# The real plain-player under ThreadSanitizer for 15 s (Xvfb, SDL's disk audio
# driver): the mixer thread's ring against SDL's audio callback.
tsan_player() {
  tsan_configure && cmake --build build-tsan -j"$JOBS" --target plain-player || return 1
  tests/e2e/tsan_player_test.sh build-tsan/plain-player 15
}

# The libraries as an outside project uses them: installed to a prefix, the
# example built against the CMake package and with pkg-config in one compiler
# command, and an outside project that includes the repository with
# add_subdirectory. Each example writes xm-render's bytes; a program on
# xmplayer::playback plays them through SDL's disk audio driver.
package() { tests/package/check.sh build-package; }

# The Windows programs and the engine's tests as .exe, cross-built with
# mingw-w64 and run under Wine; a smoke test of both programs under Xvfb.
windows() { ./scripts/windows.sh; }
# The same for 32-bit Windows: the programs and xm-render.exe (whose bytes must
# equal Linux's), without the unit tests, which the 64-bit stage runs.
windows_i686() { ./scripts/windows.sh --i686; }

# The release packages of scripts/package.sh. The Debian package, made in its
# own build, unpacked with dpkg -x into a scratch root and run there: its
# tools, libraries, man pages, pkg-config files and stubs, its xm-render
# against the reference-checked build-release/xm-render. The Windows zip, made
# of the windows stage's build-win where that stage has built it.
packages() {
  cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DPLAYER_TESTS=OFF -DPLAYER_BENCH=OFF &&
    cmake --build build-release -j"$JOBS" --target xm-render || return 1
  local out=$PWD/build-package-deb/out
  rm -rf "$out"
  PACKAGE_OUT=$out DEB_BUILD=build-package-deb ./scripts/package.sh deb || return 1
  tests/package/deb_check.sh "$out"/xmplayer_*.deb build-package-deb build-release/xm-render || return 1
  if [ -x build-win/xm-play.exe ] && [ -x build-win/xm-render.exe ] && [ -x build-win/xm-check.exe ]; then
    PACKAGE_OUT=$out WIN_BUILD=build-win WIN32_BUILD=build-win32 ./scripts/package.sh zip &&
      tests/package/zip_check.sh "$out"/xmplayer-*-windows.zip build-win build-release/xm-render build-win32
  else
    echo "NOT RUN: the Windows zip: no Windows tools in build-win (the windows stage builds them)"
  fi
}

# The player page: the engine compiled with emscripten into one HTML file,
# played in headless Chromium and compared with xm-render's bytes and with
# scope-player's effect drawn natively under Xvfb.
web() {
  ./scripts/web.sh || return 1
  ./scripts/web.sh --ft2 assets/veltrane.xm "" build-web/ft2.html || return 1
  cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DPLAYER_TESTS=OFF -DPLAYER_BENCH=OFF &&
    cmake --build build-release -j"$JOBS" --target xm-render effect-frames || return 1
  ENGINE=build-web/xmplayer.wasm PAGE=dist/web/index.html PAGE_FT2=build-web/ft2.html XM_RENDER=build-release/xm-render \
    EFFECT_FRAMES=build-release/effect-frames CORPUS=../shared/corpus/public MODULE=assets/veltrane.xm \
    SHOTS=build-web/screenshots SCREENSHOT_CHECK=tests/e2e/screenshot_check.py \
    node --test tests/web/engine_test.mjs tests/web/page_test.mjs
}

# Executable music with another song and title, made by scripts/exe-music.sh:
# the four programs show the title and play the song (Linux and Wine).
exe_music() { tests/e2e/exe_music_test.sh; }

stage setup ./scripts/setup.sh
stage asan-build asan_build
stage asan-tests asan_tests
stage release-build release_build
stage references reference_renders
stage ft2suite ft2suite
stage fuzz fuzz
stage tsan tsan
stage tsan-player tsan_player
stage package package
stage windows windows
stage windows-i686 windows_i686
stage packages packages
stage web web
stage exe-music exe_music

if [ ${#FAILED[@]} -gt 0 ]; then
  echo "test.sh: FAILED: ${FAILED[*]} ($((SECONDS - STARTED)) s; logs in build-logs/)"
  exit 1
fi
echo "test.sh: all stages passed ($((SECONDS - STARTED)) s; logs in build-logs/)"
