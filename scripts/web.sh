#!/usr/bin/env bash
# Builds the player page as one self-contained file, dist/web/index.html: the
# engine compiled to WebAssembly, the audio worklet, the effect and the module.
#   scripts/web.sh [--ft2] [SONG.xm] ["TITLE"] [OUTPUT.html]
#   scripts/web.sh --template [OUTPUT.html]
# Default song: assets/veltrane.xm. Without TITLE (or with an empty one) the
# title line is the module's name. --ft2: the page plays in FastTracker 2 mode
# unless its address says ?ft2=0. Needs Debian's emscripten (scripts/setup.sh
# installs it). With --template it writes the page template exe-music fills
# for each song instead (default build-web/stubs/web/page.html). WEB_BUILD
# names another build folder than build-web.
set -euo pipefail
PAGE_OPTIONS=()
TEMPLATE=""
if [ "${1:-}" = --template ]; then
  TEMPLATE=$(realpath -m -- "${2:-${WEB_BUILD:-$(dirname "$0")/../build-web}/stubs/web/page.html}")
  set --
elif [ "${1:-}" = --ft2 ]; then
  PAGE_OPTIONS+=(--ft2)
  shift
fi
SONG=$(realpath -- "${1:-$(dirname "$0")/../assets/veltrane.xm}")
TITLE=${2:-}
OUT=$(realpath -m -- "${3:-$(dirname "$0")/../dist/web/index.html}")
WEB_BUILD=$(realpath -m -- "${WEB_BUILD:-$(dirname "$0")/../build-web}")  # (empty: build-web)
cd "$(dirname "$0")/.."
[ -f "$SONG" ] && [ -r "$SONG" ] || { echo "web.sh: cannot read '$SONG'" >&2; exit 1; }

# Debian's emscripten runs its JavaScript tools on Node, which finds Debian's
# acorn only on this path.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
B=$WEB_BUILD
mkdir -p "$B"
emcmake cmake -S . -B "$B" -DCMAKE_BUILD_TYPE=Release \
  -DPLAYER_TESTS=OFF -DPLAYER_BENCH=OFF -DPLAYER_PROGRAMS=OFF >"$B/web.log" 2>&1 ||
  { cat "$B/web.log"; echo "web.sh: configuring the WebAssembly build failed" >&2; exit 1; }
cmake --build "$B" --target xmplayer-wasm -j"${JOBS:-2}" >>"$B/web.log" 2>&1 ||
  { tail -n 40 "$B/web.log"; echo "web.sh: building the engine for the page failed" >&2; exit 1; }
if [ -n "$TEMPLATE" ]; then
  cmake --build "$B" --target page-template -j"${JOBS:-2}" >>"$B/web.log" 2>&1 ||
    { tail -n 40 "$B/web.log"; echo "web.sh: writing the page template failed" >&2; exit 1; }
  [ "$TEMPLATE" = "$B/stubs/web/page.html" ] || { mkdir -p "$(dirname "$TEMPLATE")"; cp "$B/stubs/web/page.html" "$TEMPLATE"; }
  echo "web.sh: $TEMPLATE ($(stat -c %s "$TEMPLATE") bytes; engine $(stat -c %s "$B/xmplayer.wasm") bytes)"
  exit 0
fi
node web/check_module.mjs "$B/xmplayer.wasm" "$SONG"
python3 web/build_page.py --engine "$B/xmplayer.wasm" --module "$SONG" --title "$TITLE" "${PAGE_OPTIONS[@]}" --out "$OUT"
echo "web.sh: $OUT ($(stat -c %s "$OUT") bytes; engine $(stat -c %s "$B/xmplayer.wasm") bytes)"
