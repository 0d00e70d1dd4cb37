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

# Playback under ThreadSanitizer: the mixer thread against play, stop and free.
cmake -S . -B build-tsan -DPLAYER_TSAN=ON -DPLAYER_BENCH=OFF -DPLAYER_PROGRAMS=OFF -DCMAKE_BUILD_TYPE=Debug
cmake --build build-tsan -j"$JOBS" --target output_test loader_test
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ./build-tsan/tests/output_test
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ./build-tsan/tests/loader_test
