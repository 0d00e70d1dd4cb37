#!/usr/bin/env bash
# Builds the player and starts scope-player.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DPLAYER_TESTS=OFF
cmake --build build -j"$(nproc)"
exec ./build/scope-player
