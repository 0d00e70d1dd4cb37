#!/usr/bin/env bash
# Installs what building and playing need, builds the programs and tools (no
# tests, benchmarks or fuzz targets) and starts build/scope-player.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh run
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DPLAYER_TESTS=OFF -DPLAYER_BENCH=OFF -DPLAYER_FUZZ=OFF
cmake --build build -j"$(nproc)"
exec ./build/scope-player
