#!/usr/bin/env bash
# xm-play.exe under Wine (run by scripts/windows.sh in its Wine session, whose
# ALSA default device writes what it plays to $PLAYED): one pass of a real song
# reaches the device byte for byte as xm-render.exe renders it, with nothing
# said; without an audio driver it says why in one line and exits with 1; on a
# terminal the status line follows the song and the keys act (a seek, a mute,
# the volume, the next file, quit).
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

# On a terminal: the status line and the keys. Wine's console draws on the
# Unix terminal with sequences of its own; a small screen model reads them.
CHIP=$CORPUS/chiptune2js/rfchip001.xm  # one pass: 1:37
TERM=xterm python3 - "$WINE" "$BUILD/xm-play.exe" "$CHIP" "$SONG" <<'PYTHON' || fail "keys and status"
import fcntl, os, pty, re, select, signal, subprocess, sys, termios, time

wine, program, chip, short = sys.argv[1:]
master, slave = pty.openpty()
fcntl.ioctl(slave, termios.TIOCSWINSZ, b"\x18\x00\xa0\x00\x00\x00\x00\x00")  # 24 x 160


def own_terminal():
    os.setsid()
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


# --loop: a song ends only by n or q, however fast the device plays.
player = subprocess.Popen([wine, program, "--loop", chip, short], stdin=slave, stdout=slave, stderr=slave,
                          preexec_fn=own_terminal)
screen = [[" "] * 160 for _ in range(24)]
row = col = 0
pending = b""


def draw(data):
    """The console's output on a 24 x 160 screen: text, CR, LF, and the
    sequences Wine writes (cursor moves, erase, the rest ignored)."""
    global row, col, pending
    data = pending + data
    pending = b""
    i = 0
    while i < len(data):
        c = data[i]
        if c == 0x1B:
            m = re.match(rb"\x1b\[([0-9;?]*)([A-Za-z])", data[i:])
            if not m:
                pending = data[i:]
                return
            args, op = m.group(1).decode(), m.group(2).decode()
            n = int(args) if args.isdigit() else 1
            if op == "C":
                col = min(159, col + n)
            elif op == "D":
                col = max(0, col - n)
            elif op == "A":
                row = max(0, row - n)
            elif op == "B":
                row = min(23, row + n)
            elif op == "H":
                parts = [int(p) if p else 1 for p in args.split(";")] if args else [1, 1]
                row, col = parts[0] - 1, (parts[1] if len(parts) > 1 else 1) - 1
            elif op == "K":
                screen[row][col:] = [" "] * (160 - col)
            elif op == "J":
                screen[row][col:] = [" "] * (160 - col)
                for r in range(row + 1, 24):
                    screen[r] = [" "] * 160
            i += len(m.group(0))
            continue
        if c == 0x0D:
            col = 0
        elif c == 0x0A:
            if row == 23:
                screen.pop(0)
                screen.append([" "] * 160)
            else:
                row += 1
        elif c >= 0x20:
            if col < 160:
                screen[row][col] = chr(c)
                col += 1
        i += 1


def status(seconds):
    end = time.time() + seconds
    while time.time() < end:
        ready, _, _ = select.select([master], [], [], 0.05)
        if ready:
            try:
                draw(os.read(master, 65536))
            except OSError:
                break
    return "".join(screen[row]).rstrip()


failures = []


def check(ok, what):
    print(("xm-play.exe: ok   " if ok else "xm-play.exe: FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)


def seconds(line):
    m = re.search(r"  (\d+):(\d\d) / ", line)
    return int(m.group(1)) * 60 + int(m.group(2)) if m else -100


# Wine's audio may play faster than real time here: the time is read paused.
line = status(3.0)
check(re.search(r'^\[1/2\] rfchip001\.xm  "RF chip #001"  ord \d+ pat \d+ row \d+  \d:\d\d / 1:37  '
                r'L [#-]{8} R [#-]{8}  loop$', line) is not None, f"the status line ({line!r})")
os.write(master, b" ")
line = status(1.0)
before = seconds(line)
check(line.endswith("  loop  paused") and seconds(status(1.0)) == before, f"Space: paused, the time stands ({line!r})")
os.write(master, b"\x1b[C ")
line = status(0.3)
check(5 <= seconds(line) - before <= 8 and not line.endswith("paused"),
      f"Right, Space: 5 s on, playing ({before} s, then {line!r})")
os.write(master, b"1")
line = status(1.0)
check(line.endswith("  loop  muted 1"), f"1: channel 1 muted ({line!r})")
os.write(master, b"+")
line = status(1.0)
check(line.endswith("  vol 110%  loop  muted 1"), f"+: louder ({line!r})")
os.write(master, b"n")
line = status(1.0)
check(line.startswith("[2/2] mj_totsnuk01.xm"), f"n: the next file ({line!r})")
os.write(master, b"q")
try:
    code = player.wait(10)
except subprocess.TimeoutExpired:
    player.kill()
    code = None
check(code == 0, f"q: exit status {code}")
sys.exit(1 if failures else 0)
PYTHON
echo "xm-play.exe on a terminal: status line, Space, Right, 1, +, n and q"
