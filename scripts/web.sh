#!/usr/bin/env bash
# Builds the player page as one self-contained file, dist/web/index.html: the
# engine compiled to WebAssembly, the audio worklet, the effect and the module.
#   scripts/web.sh [--ft2] [SONG.xm] ["TITLE"] [OUTPUT.html]
# Default song: assets/veltrane.xm. Without TITLE (or with an empty one) the
# title line is the module's name. --ft2: the page plays in FastTracker 2 mode
# unless its address says ?ft2=0. Needs Debian's emscripten (scripts/setup.sh
# installs it).
set -euo pipefail
PAGE_OPTIONS=()
if [ "${1:-}" = --ft2 ]; then
  PAGE_OPTIONS+=(--ft2)
  shift
fi
SONG=$(realpath -- "${1:-$(dirname "$0")/../assets/veltrane.xm}")
TITLE=${2:-}
OUT=$(realpath -m -- "${3:-$(dirname "$0")/../dist/web/index.html}")
cd "$(dirname "$0")/.."
[ -f "$SONG" ] && [ -r "$SONG" ] || { echo "web.sh: cannot read '$SONG'" >&2; exit 1; }

# Debian's emscripten runs its JavaScript tools on Node, which finds Debian's
# acorn only on this path.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
mkdir -p build-web
emcmake cmake -S . -B build-web -DCMAKE_BUILD_TYPE=Release \
  -DPLAYER_TESTS=OFF -DPLAYER_BENCH=OFF -DPLAYER_PROGRAMS=OFF >build-web/web.log 2>&1 ||
  { cat build-web/web.log; echo "web.sh: configuring the WebAssembly build failed" >&2; exit 1; }
cmake --build build-web --target xmplayer-wasm -j"${JOBS:-2}" >>build-web/web.log 2>&1 ||
  { tail -n 40 build-web/web.log; echo "web.sh: building the engine for the page failed" >&2; exit 1; }
node web/check_module.mjs build-web/xmplayer.wasm "$SONG"
python3 web/build_page.py --engine build-web/xmplayer.wasm --module "$SONG" --title "$TITLE" "${PAGE_OPTIONS[@]}" --out "$OUT"
echo "web.sh: $OUT ($(stat -c %s "$OUT") bytes; engine $(stat -c %s build-web/xmplayer.wasm) bytes)"
