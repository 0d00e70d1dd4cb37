#!/usr/bin/env bash
# xm-play.exe under Wine (run by scripts/windows.sh in its Wine session, whose
# ALSA default device writes what it plays to $PLAYED): one pass of a real song
# reaches the device byte for byte as xm-render.exe renders it, with nothing
# said; without an audio driver it says why in one line and exits with 1.
#   tests/win32/xm_play_test.sh <build dir> <corpus dir>
set -euo pipefail
BUILD=$1 CORPUS=$2
: "${WINE:?}" "${PLAYED:?}"
SONG=$CORPUS/butano/mj_totsnuk01.xm  # one pass: 8 s
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT
fail() { echo "xm-play.exe: FAIL: $*"; exit 1; }

rm -f "$PLAYED"
code=0
said=$("$WINE" "$BUILD/xm-play.exe" "$SONG" 2>&1 >/dev/null </dev/null) || code=$?
said=${said//$'\r'/}  # the C runtime writes text lines with CR LF
[ "$code" -eq 0 ] || fail "exit status $code, said: $said"
[ -z "$said" ] || fail "said on a run without a terminal: $said"
"$WINE" "$BUILD/xm-render.exe" "$SONG" "$OUT/render.wav" >/dev/null
# Wine's audio threads may fall behind on a loaded machine and put silence in:
# silent frames are passed over, every other frame must be the render's.
python3 tests/e2e/play_match.py "$PLAYED" "$OUT/render.wav" --chunk 4 || fail "played sound"
echo "xm-play.exe: one pass of $(basename "$SONG") played as xm-render.exe renders it"

# No audio driver at all: the device cannot be opened.
code=0
said=$(WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winealsa.drv=d" \
  "$WINE" "$BUILD/xm-play.exe" "$SONG" 2>&1 >/dev/null </dev/null) || code=$?
said=${said//$'\r'/}
[ "$code" -eq 1 ] || fail "without a driver: exit status $code"
grep -qx "xm-play: no sound: the audio device cannot be opened: .\+" <<<"$said" ||
  fail "without a driver, said: $said"
echo "xm-play.exe without an audio driver: $said"
