#!/usr/bin/env bash
# Smoke test of one Windows program under Wine: run by scripts/windows.sh, which
# provides the Wine prefix, the X display and an ALSA device that writes what it
# plays to $PLAYED (raw 44100 Hz 16-bit stereo).
#   tests/win32/smoke.sh <build dir> <program name> <module file>
# Checks: the program's resource holds the module, its window (class, title,
# styles, 320 x 200 client area, centred, in front) as window_probe sees it; the
# device played on past the two-second ring with new sound, which needs the mixer
# thread to see the byte position advance and refill blocks; Escape ends the
# program with exit code 0.
set -euo pipefail
BUILD=$1 PROGRAM=$2 MODULE=$3
: "${WINE:?}" "${PLAYED:?}" "${DISPLAY:?}"
TITLE="32-exe music: Veltrane by Osmirk"
RING_BYTES=$((88400 * 4))

fail() { echo "smoke $PROGRAM: FAIL: $*"; [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null; exit 1; }

rm -f "$PLAYED"
"$WINE" "$BUILD/$PROGRAM.exe" &
pid=$!

"$WINE" "$BUILD/tests/window_probe.exe" "$BUILD/$PROGRAM.exe" "$MODULE" | sed "s/^/  $PROGRAM: /" \
  || fail "window probe"

# Two rings and a block: past the first loop of the buffer.
for _ in $(seq 200); do
  size=$(stat -c %s "$PLAYED" 2>/dev/null || echo 0)
  [ "$size" -gt $((2 * RING_BYTES + 3536)) ] && break
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null || fail "program ended before Escape"
python3 - "$PLAYED" "$RING_BYTES" <<'PY' || fail "played sound"
import array, sys
raw = open(sys.argv[1], "rb").read()
ring = int(sys.argv[2])
if len(raw) < 2 * ring:
    sys.exit(f"the device played {len(raw)} bytes, less than two rings")
samples = array.array("h")
samples.frombytes(raw[:2 * ring])
peak = max(abs(s) for s in samples)
if peak == 0:
    sys.exit("the device played only silence: no module")
# Without refills the second pass over the looping buffer repeats the first.
first, second = raw[:ring], raw[ring:2 * ring]
if first == second:
    sys.exit("the second pass over the ring repeats the first: no block was refilled")
print(f"  {sys.argv[1].split('/')[-1]}: {len(raw)} bytes played, peak {peak}, second pass differs")
PY

# Escape, typed on the X display over the window.
xid=$(xdotool search --name "^${TITLE}\$" | head -1)
[ -n "$xid" ] || fail "no X window named \"$TITLE\""
xdotool mousemove --window "$xid" 160 100
xdotool key Escape
for _ in $(seq 100); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "still running 10 s after Escape"
code=0
wait "$pid" || code=$?
pid=
[ "$code" -eq 0 ] || fail "exit code $code after Escape"
echo "smoke $PROGRAM: passed (window, resource, sound past the ring, Escape -> exit 0)"
