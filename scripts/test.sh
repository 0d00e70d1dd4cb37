#!/usr/bin/env bash
# Builds everything and runs every test: unit tests under ASan/UBSan, the
# playback tests under TSan, a short fuzz run, the end-to-end tests.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh

JOBS=$(nproc)

cmake -S . -B build-asan -DPLAYER_SANITIZE=ON -DPLAYER_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
cmake --build build-asan -j"$JOBS"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j"$JOBS"

# A short fuzz run of the parser (libFuzzer, clang, ASan/UBSan) from seeds the
# XM builder writes, plus the corpus' malformed files. Fixed time budget; an
# allocation above 64 MB or a crash fails the run.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DPLAYER_FUZZ=ON -DPLAYER_SANITIZE=ON \
  -DPLAYER_TESTS=OFF -DPLAYER_BENCH=OFF -DPLAYER_PROGRAMS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-fuzz -j"$JOBS" --target parser_fuzz make_seeds
rm -rf build-fuzz/seeds build-fuzz/fuzz-work
mkdir -p build-fuzz/seeds build-fuzz/fuzz-work
./build-fuzz/make_seeds build-fuzz/seeds
EXTRA_SEEDS=()
if [ -d ../shared/corpus/public/libxmp-fuzz ]; then EXTRA_SEEDS+=(../shared/corpus/public/libxmp-fuzz); fi
./build-fuzz/parser_fuzz -max_total_time=60 -malloc_limit_mb=64 -rss_limit_mb=2048 -max_len=4096 \
  -print_final_stats=1 build-fuzz/fuzz-work build-fuzz/seeds "${EXTRA_SEEDS[@]}"

# Playback under ThreadSanitizer: the mixer thread against play, stop and free.
cmake -S . -B build-tsan -DPLAYER_TSAN=ON -DPLAYER_BENCH=OFF -DPLAYER_PROGRAMS=OFF -DCMAKE_BUILD_TYPE=Debug
cmake --build build-tsan -j"$JOBS" --target output_test loader_test
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ./build-tsan/tests/output_test
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ./build-tsan/tests/loader_test

# The Windows programs and the engine's tests as .exe, cross-built with
# mingw-w64 and run under Wine; a smoke test of both programs under Xvfb.
./scripts/windows.sh
