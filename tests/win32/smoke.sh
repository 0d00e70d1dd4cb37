#!/usr/bin/env bash
# Smoke test of one Windows program under Wine: run by scripts/windows.sh, which
# provides the Wine prefix, the X display and an ALSA device that writes what it
# plays to $PLAYED (raw 44100 Hz 16-bit stereo).
#   tests/win32/smoke.sh <build dir> <program name> <module file> [--close]
# The programs' title is the default one unless PLAYER_TITLE says otherwise; the
# program may lie outside the build dir with PROGRAM_DIR, the build dir still
# giving window_probe.exe and xm-render.exe.
# Checks: the program's resource holds the module, its window (class, title,
# styles, 320 x 200 client area, centred, in front) as window_probe sees it; the
# device played on past the two-second ring, byte for byte what xm-render.exe
# renders of the module: the refilled blocks arrive only if the mixer thread sees
# the device's byte position advance; Escape (or with --close the close box)
# ends the program with exit code 0.
set -euo pipefail
BUILD=$1 PROGRAM=$2 MODULE=$3 CLOSE=${4:-}
: "${WINE:?}" "${PLAYED:?}" "${DISPLAY:?}"
TITLE=${PLAYER_TITLE:-"32-exe music: Veltrane by Osmirk"}
EXE=${PROGRAM_DIR:-$BUILD}/$PROGRAM.exe
RING_BYTES=$((88400 * 4))

fail() { echo "smoke $PROGRAM: FAIL: $*"; [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null; exit 1; }

rm -f "$PLAYED"
"$WINE" "$EXE" &
pid=$!

"$WINE" "$BUILD/tests/window_probe.exe" "$EXE" "$MODULE" --title "$TITLE" | sed "s/^/  $PROGRAM: /" \
  || fail "window probe"

# Two rings and a block: past the first loop of the buffer.
for _ in $(seq 200); do
  size=$(stat -c %s "$PLAYED" 2>/dev/null || echo 0)
  [ "$size" -gt $((2 * RING_BYTES + 3536)) ] && break
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null || fail "program ended before it was told to"

# What the device played, against xm-render.exe's rendering of the module.
RENDER=$(dirname "$PLAYED")/render.wav
"$WINE" "$BUILD/xm-render.exe" "$MODULE" "$RENDER" --frames $((4 * 88400)) >/dev/null \
  || fail "xm-render"
python3 - "$PLAYED" "$RENDER" "$RING_BYTES" <<'PY' || fail "played sound"
import sys, wave
played = open(sys.argv[1], "rb").read()
with wave.open(sys.argv[2], "rb") as w:
    render = w.readframes(w.getnframes())
ring = int(sys.argv[3])
if len(played) < 2 * ring:
    sys.exit(f"the device played {len(played)} bytes, less than two rings")
if not any(played[:2 * ring]):
    sys.exit("the device played only silence: no module")
# Without refills the second pass over the looping buffer repeats the first.
if played[:ring] == played[ring:2 * ring]:
    sys.exit("the second pass over the ring repeats the first: no block was refilled")
# Under load, Wine's audio path puts silence in when its own threads fall
# behind (before the first sound, or as a gap after which the sound goes on
# exactly where it was). That silence is skipped and counted; every other byte
# must be the render's, in order.
def first_difference(a, b):
    step = 65536
    at = 0
    while at < len(a) and a[at:at + step] == b[at:at + step]:
        at += step
    while at < len(a) and a[at] == b[at]:
        at += 1
    return at // 4 * 4

limit = len(render)
i = j = 0  # bytes into played and into the render
gaps = []
while i < len(played) and j < limit:
    n = min(len(played) - i, limit - j)
    k = first_difference(played[i:i + n], render[j:j + n])
    if k >= n:
        i, j = i + n, j + n
        break
    zeros = len(played[i + k:]) - len(played[i + k:].lstrip(b"\0"))
    zeros = zeros // 4 * 4
    # The sound after a gap may itself begin with silent frames.
    goes_on = next((z for z in range(zeros, max(zeros - 256, 0), -4)
                    if played[i + k + z:i + k + z + 4096] == render[j + k:j + k + 4096]), None)
    if zeros < 64 or goes_on is None:
        at = i + k
        piece = played[at:at + 1024]
        found = render.find(piece) if any(piece) else -1
        instead = (f"{zeros} bytes of silence, then sound that does not go on where it was"
                   if zeros >= 64 else
                   f"the render's frame {found // 4} ({(found - j - k) // 4:+d} frames)" if found >= 0 else
                   "sound found nowhere in the render")
        sys.exit(f"played sound ({len(played)} bytes) differs from the render's frame {(j + k) // 4} "
                 f"(block {(j + k) // 4 // 884}): the device played {instead} there")
    gaps.append((j + k, goes_on))
    i, j = i + k + goes_on, j + k
if j < ring + 4 * 884:
    sys.exit(f"only {j} bytes of the render heard: not past the first pass over the ring")
silence = sum(z for _, z in gaps)
if silence > 44100 * 4:
    sys.exit(f"{silence} bytes of silence put in by the system in {len(gaps)} gaps: more than a second")
told = ", ".join(f"{z} at frame {at // 4}" for at, z in gaps)
print(f"  played {len(played)} bytes; the render's first {j} heard in order"
      + (f", with silence the system put in ({told})" if gaps else ""))
PY

if [ "$CLOSE" = --close ]; then
  ENDING="the close box"
  "$WINE" "$BUILD/tests/window_probe.exe" "$EXE" "$MODULE" --title "$TITLE" --close >/dev/null \
    || fail "window probe"
else
  # Escape, typed on the X display over the window.
  ENDING=Escape
  pattern=$(printf '%s' "$TITLE" | sed 's/[][\.*^$+?(){}|]/\\&/g')  # xdotool takes a regex
  xid=$(xdotool search --name "^${pattern}\$" | head -1)
  [ -n "$xid" ] || fail "no X window named \"$TITLE\""
  xdotool mousemove --window "$xid" 160 100
  xdotool key Escape
fi
for _ in $(seq 100); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "still running 10 s after $ENDING"
code=0
wait "$pid" || code=$?
pid=
[ "$code" -eq 0 ] || fail "exit code $code after $ENDING"
echo "smoke $PROGRAM: passed (window, resource, the song past the ring, $ENDING -> exit 0)"
