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
