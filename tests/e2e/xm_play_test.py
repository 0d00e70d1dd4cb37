#!/usr/bin/env python3
"""xm-play end to end, with SDL's disk audio driver in place of a sound card.

  xm_play_test.py XM_PLAY XM_RENDER CORPUS_DIR [CASE...]

What reaches the device is compared with xm-render's bytes (play_match.py):
one pass of a real song; a bad file between two good ones (the next file
plays, exit status 1, one line naming the file and the parser's reason); a
start order; no audio device (exit 1 and the device's own words); bad usage;
directories and playlists in order, shuffled, and the bad ones (one line each,
the next file plays, no hang on a playlist that names itself or a loop of
directories). In a pseudo-terminal: the status line, q, Escape, n, p, Space
(pause and resume, nothing lost), Ctrl-C and Ctrl-Z; after each the terminal
has its settings back. The keys that change the sound: seeks by time and by
order position, mutes and solo (the device gets xm-render's bytes with those
channels muted, from a block a fraction of a second after the key), the
loop, the volume and the mode; the views and what ? and i print.
"""
import fcntl
import itertools
import os
import pty
import re
import select
import signal
import subprocess
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import play_match  # noqa: E402

XM_PLAY, XM_RENDER, CORPUS = sys.argv[1:4]
ONLY = sys.argv[4:]
SHORT = os.path.join(CORPUS, "butano/mj_totsnuk01.xm")        # one pass: 8.0 s
CHIP = os.path.join(CORPUS, "chiptune2js/rfchip001.xm")       # one pass: 1:37
JUHO = os.path.join(CORPUS, "libxmp-songs/JUHO_-_Ihana_paiva.xm")
MILKY = os.path.join(CORPUS, "milkytracker-songs/milky.xm")  # 10 channels
MANY = os.path.join(CORPUS, "libxm-songs/mus.xm")              # 24 channels
NO_SAMPLES = os.path.join(CORPUS, "libxmp-fuzz/load_xm_zero_samples.xm")
NOT_XM = os.path.join(os.path.dirname(os.path.abspath(__file__)), "play_match.py")
WORK = tempfile.mkdtemp(prefix="xm-play-test.")
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)
    return ok


def render(path, *options):
    out = os.path.join(WORK, f"render{len(os.listdir(WORK))}.wav")
    subprocess.run([XM_RENDER, path, out, *options], check=True)
    return out


def disk_env(capture, **extra):
    env = dict(os.environ, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=capture)
    env.update(extra)
    return env


def ours(err):
    """Standard error without what SDL's disk driver says of itself."""
    return "".join(line for line in err.splitlines(keepends=True)
                   if not line.startswith("CRITICAL: "))


def run(args, env, timeout=120):
    """xm-play off any terminal: returns exit status and standard error."""
    done = subprocess.run([XM_PLAY, *args], env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=timeout)
    return done.returncode, ours(done.stderr.decode())


def matches(capture, renders, what):
    problem = play_match.match(open(capture, "rb").read(),
                               [play_match.read_render(r) for r in renders], 4096)
    return check(problem is None, f"{what}: {problem or 'the device got the renders, silence between'}")


def case_one_pass():
    capture = os.path.join(WORK, "one-pass.raw")
    code, err = run([SHORT], disk_env(capture))
    check(code == 0, f"one pass: exit status {code}")
    check(err == "", f"one pass, not on a terminal: nothing on standard error ({err!r})")
    matches(capture, [render(SHORT)], "one pass")


def case_bad_file_between():
    # The disk driver truncates its file at every device start: through a pipe
    # the songs follow one another.
    capture = os.path.join(WORK, "three.raw")
    done = subprocess.run([XM_PLAY, "--seconds", "3", SHORT, NOT_XM, NO_SAMPLES, CHIP],
                          env=disk_env("/dev/stdout"), stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    with open(capture, "wb") as sink:
        sink.write(done.stdout)
    err = ours(done.stderr.decode())
    check(done.returncode == 1, f"bad file between two good ones: exit status {done.returncode}")
    check(err == f"xm-play: cannot load '{NOT_XM}': not an XM module\n"
                 f"xm-play: cannot load '{NO_SAMPLES}': it holds no sample data\n",
          f"bad files: one line each with the file and the reason ({err!r})")
    matches(capture, [render(SHORT, "--seconds", "3"), render(CHIP, "--seconds", "3")],
            "both good files, 3 s each")


def case_options():
    # The options give the sound xm-render gives with its own: --seconds
    # counts from the start order (here more than 4 s into the song), and
    # --loop plays on past the end of the pass (8 s).
    for song, options, render_options, what in [
            (CHIP, ["--start", "5", "--seconds", "4"], ["--start", "5", "--seconds", "4"], "4 s from order 5"),
            (CHIP, ["--ft2", "--seconds", "3"], ["--ft2", "--seconds", "3"], "3 s in FastTracker 2 mode"),
            (SHORT, ["--loop", "--seconds", "10"], ["--loops", "-1", "--seconds", "10"], "--loop, 10 s")]:
        capture = os.path.join(WORK, "options.raw")
        code, err = run([*options, song], disk_env(capture))
        check(code == 0 and err == "", f"{what}: exit status {code} ({err!r})")
        matches(capture, [render(song, *render_options)], what)


def case_no_device():
    code, err = run([SHORT], disk_env("unused.raw", SDL_AUDIODRIVER="e2e-none"))
    check(code == 1, f"no device: exit status {code}")
    check(err == "xm-play: no sound: the audio device cannot be opened: "
                 "Audio target 'e2e-none' not available\n", f"no device: says why ({err!r})")


def case_usage():
    for args, status, what in [([], 2, "no file"), (["--seconds", "x", SHORT], 2, "bad --seconds"),
                               (["--start", "256", SHORT], 2, "bad --start"),
                               (["--frobnicate", SHORT], 2, "unknown option"),
                               (["--loop=yes", SHORT], 2, "a value to a flag")]:
        code, err = run(args, disk_env("unused.raw"))
        check(code == status and "usage: xm-play" in err, f"usage, {what}: exit status {code}")
    done = subprocess.run([XM_PLAY, "--help"], capture_output=True)
    check(done.returncode == 0 and b"--loop" in done.stdout, "--help: the usage on standard output")
    done = subprocess.run([XM_PLAY, "--version"], capture_output=True)
    check(done.returncode == 0 and re.fullmatch(rb"xm-play \d+\.\d+\.\d+\n", done.stdout),
          f"--version: the version on standard output ({done.stdout!r})")
    code, err = run(["--start", "200", SHORT], disk_env("unused.raw"))
    check(code == 1 and "from order position 200" in err, f"start order beyond the song ({err!r})")


class Terminal:
    """xm-play on a pseudo-terminal, as a person runs it from a shell: a small
    shell of our own leads the terminal's session and runs xm-play as the
    foreground job, takes the terminal back when it stops (Ctrl-Z) and hands
    it over again to go on."""

    def __init__(self, args, env):
        self.master, self.slave = pty.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, b"\x18\x00\xa0\x00\x00\x00\x00\x00")  # 24 x 160
        self.settings = termios.tcgetattr(self.slave)
        self.output = b""
        news, tell = os.pipe()    # shell to test: "stopped", or the exit status
        orders, order = os.pipe()  # test to shell: go on
        self.shell = os.fork()
        if self.shell == 0:
            try:
                os.close(news)
                os.close(order)
                os.close(self.master)
                self._run_shell([XM_PLAY, *args], env, tell, orders)
            finally:
                os._exit(0)
        os.close(tell)
        os.close(orders)
        self.news, self.order = news, order
        self.stopped = False
        self.code = None

    def _run_shell(self, argv, env, tell, orders):
        os.setsid()
        fcntl.ioctl(self.slave, termios.TIOCSCTTY, 0)
        signal.signal(signal.SIGTTOU, signal.SIG_IGN)  # to hand the terminal over
        job = os.fork()
        if job == 0:
            os.setpgid(0, 0)
            os.tcsetpgrp(self.slave, os.getpid())
            signal.signal(signal.SIGTTOU, signal.SIG_DFL)
            for fd in (0, 1, 2):
                os.dup2(self.slave, fd)
            os.execve(argv[0], argv, env)
        try:
            os.setpgid(job, job)
        except OSError:
            pass  # the job did it first
        os.tcsetpgrp(self.slave, job)
        while True:
            _, status = os.waitpid(job, os.WUNTRACED)
            if os.WIFSTOPPED(status):
                os.tcsetpgrp(self.slave, os.getpgrp())
                os.write(tell, b"stopped\n")
                os.read(orders, 1)
                os.tcsetpgrp(self.slave, job)
                os.killpg(job, signal.SIGCONT)
                continue
            os.write(tell, f"{os.waitstatus_to_exitcode(status)}\n".encode())
            return

    def read(self, seconds):
        end = time.time() + seconds
        while True:
            left = end - time.time()
            ready, _, _ = select.select([self.master, self.news], [], [], max(0.0, left))
            if self.master in ready:
                try:
                    self.output += os.read(self.master, 65536)
                except OSError:
                    pass
            if self.news in ready:
                for line in os.read(self.news, 4096).decode().split():
                    if line == "stopped":
                        self.stopped = True
                    else:
                        self.code = int(line)
            if left <= 0:
                break
        return self.output.decode(errors="replace")

    def status(self, seconds=0.3):
        """The last status line drawn, without the escape that clears the rest."""
        return self.read(seconds).split("\r")[-1].replace("\x1b[K", "")

    def running(self):
        self.read(0)
        return self.code is None

    def send(self, keys):
        os.write(self.master, keys)

    def go_on(self):
        self.stopped = False
        os.write(self.order, b"c")

    def end(self, timeout=30):
        """Waits for the exit: its status, and whether the terminal has its settings back."""
        deadline = time.time() + timeout
        while self.code is None and time.time() < deadline:
            self.read(0.1)
        if self.code is None:
            os.killpg(os.getpgid(self.shell), signal.SIGKILL)
        os.waitpid(self.shell, 0)
        self.read(0.2)
        restored = termios.tcgetattr(self.slave) == self.settings
        for fd in (self.master, self.slave, self.news, self.order):
            os.close(fd)
        return self.code, restored


# --- Keys that change the sound ------------------------------------------------

SECOND = 44100 * 4  # bytes
BLOCK = 884 * 4     # the ring's blocks: where a change can start


def first_difference(capture, at, data, shift):
    """The first capture byte from at that is not data[byte + shift] (or where either ends)."""
    end = min(len(capture), len(data) - shift)
    step = 1 << 16
    x = at
    while x < end:
        n = min(step, end - x)
        if capture[x:x + n] == data[x + shift:x + shift + n]:
            x += n
        elif n > 64:
            step = max(64, n // 8)
        else:
            return x + next(i for i in range(n) if capture[x + i] != data[x + shift + i])
    return end if end < len(capture) else len(capture)


def splices(capture, pieces, lead=0):
    """The capture as pieces in turn, each (data, shift): capture byte x is
    data[x + shift], or with shift None data[x - start] from the piece's start.
    A piece starts at a block of the ring. Returns where pieces 1... start,
    each as the earliest and latest block it can start at (the pieces may be
    alike for a while), or a text saying where the capture is none of them.
    Before lead bytes of silence, the render's byte x is the capture's x + lead."""
    if lead < 0 or any(capture[:lead]):
        return f"the capture does not begin with the render ({lead} bytes of lead)"
    pieces = [(d, None if s is None else s - lead) for d, s in pieces]
    at, starts = lead, []
    data, shift = pieces[0]
    for k, (following, following_shift) in enumerate(pieces[1:] + [(None, None)]):
        end = first_difference(capture, at, data, shift)
        if following is None:
            # After the render's end the device plays silence.
            if end != len(capture) and (shift is None or end != len(data) - shift or any(capture[end:])):
                return f"piece {k + 1} differs at capture byte {end} ({(end - lead) / SECOND:.3f} s)"
            return starts
        # The next piece starts at a block start at or before the difference:
        # the one it runs on furthest from.
        best, earliest = None, None
        for b in range(end - (end - lead) % BLOCK, max(at, end - 2 * SECOND) - 1, -BLOCK):
            s = -b if following_shift is None else following_shift
            reach = first_difference(capture, b, following, s)
            if best is None or reach > best[1]:
                best, earliest = (b, reach, s), b
            elif reach == best[1]:
                earliest = b
        if best is None:
            return f"piece {k + 2} finds no block to start at near capture byte {end}"
        at, _, shift = best
        data = following
        starts.append((earliest, at))
    return starts


def wav_bytes(path):
    return play_match.read_render(path)


def parse_status(line):
    found = re.search(r"ord (\d+) pat (\d+) row (\d+)  (\d+):(\d\d)", line)
    if not found:
        return None
    o, p, r, m, sec = map(int, found.groups())
    return {"order": o, "pattern": p, "row": r, "seconds": m * 60 + sec}


def trace_rows(song, *options):
    """(frame, order, row) of every row's first tick in a render's trace."""
    trace = os.path.join(WORK, "trace.txt")
    subprocess.run([XM_RENDER, song, os.path.join(WORK, "traced.wav"), "--trace", trace, *options], check=True)
    rows = []
    for line in open(trace):
        if line.startswith("#"):
            continue
        frame, order, _, row, tick = map(int, line.split("|")[0].split())
        if tick == 0:
            rows.append((frame, order, row))
    return rows


def status_is_where(status, rows):
    """The status line's order, row and whole seconds agree with the render's
    course: the row is played within that second (a block either side)."""
    s = parse_status(status)
    if not s:
        return False
    start, end = s["seconds"] * 44100 - 2000, (s["seconds"] + 1) * 44100 + 2000
    return any(start <= f < end and o == s["order"] and r == s["row"] for f, o, r in rows)


class Listener(Terminal):
    """A Terminal whose sound goes to a file, with the bytes the device had
    played when each key was sent."""

    def __init__(self, args):
        self.capture = os.path.join(WORK, f"keys{len(os.listdir(WORK))}.raw")
        super().__init__(args, disk_env(self.capture))
        self.pressed = []

    def press(self, keys):
        self.pressed.append(os.path.getsize(self.capture) if os.path.exists(self.capture) else 0)
        self.send(keys)

    def sound(self):
        return open(self.capture, "rb").read()


def lead_of(capture, render_bytes):
    """Where the render begins in the capture: the device may start with whole
    buffers of silence."""
    return play_match.first_sound(capture) - play_match.first_sound(render_bytes)


def check_splices(t, pieces, what):
    """The capture is the pieces in turn, each starting within half a second
    of its key (the ring holds two)."""
    capture = t.sound()
    starts = splices(capture, pieces, lead_of(capture, pieces[0][0]))
    if not check(isinstance(starts, list), f"{what}: the device got the sound as it was, then as changed "
                                          f"({starts if not isinstance(starts, list) else 'yes'})"):
        return
    late = [round(max(earliest - pressed, min(0, latest - pressed)) / SECOND, 3)
            for (earliest, latest), pressed in zip(starts, t.pressed)]
    check(all(0 <= d <= 0.5 for d in late), f"{what}: heard {late} s after each key")


def case_seek():
    full = wav_bytes(render(CHIP))
    rows = trace_rows(CHIP)
    t = Listener([CHIP])
    before = parse_status(t.status(3.0))
    t.press(b"\x1b[C")  # Right
    line = t.status(1.0)
    after = parse_status(line)
    check(after and 5 <= after["seconds"] - before["seconds"] <= 7,
          f"Right: 5 s on ({before['seconds']} s, then {line!r})")
    check(status_is_where(line, rows), f"Right: the status says where the song is ({line!r})")
    t.read(1.0)
    t.press(b"\x1b[D")  # Left
    line = t.status(1.0)
    back = parse_status(line)
    check(back and -5 <= back["seconds"] - after["seconds"] <= -3, f"Left: 5 s back ({line!r})")
    check(status_is_where(line, rows), f"Left: the status says where the song is ({line!r})")
    t.send(b"q")
    t.end(5)
    check_splices(t, [(full, 0), (full, 5 * SECOND), (full, 0)], "5 s on, then back")


def case_order_seek():
    rows = trace_rows(CHIP)
    full = wav_bytes(render(CHIP))
    t = Listener([CHIP])
    before = parse_status(t.status(3.0))
    t.press(b"\x1b[B")  # Down
    line = t.status(0.8)
    down = parse_status(line)
    check(down and down["order"] == before["order"] + 1 and down["row"] < 8,
          f"Down: the next order position from its start ({before['order']}, then {line!r})")
    check(status_is_where(line, rows), f"Down: the status says where the song is ({line!r})")
    t.read(1.0)
    t.press(b"\x1b[5~")  # Page Up
    line = t.status(0.8)
    up = parse_status(line)
    check(up and up["order"] == down["order"] - 1, f"Page Up: the order position before ({line!r})")
    t.send(b"q")
    t.end(5)
    starts = {o: wav_bytes(render(CHIP, "--start", str(o))) for o in (down["order"], up["order"])}
    check_splices(t, [(full, 0), (starts[down["order"]], None), (starts[up["order"]], None)],
                  "Down, then Page Up")


def case_mute():
    full = wav_bytes(render(CHIP))
    muted = wav_bytes(render(CHIP, "--mute", "1"))
    solo = wav_bytes(render(CHIP, "--solo", "2"))
    t = Listener([CHIP])
    t.read(2.0)
    t.press(b"1")
    check(t.status(0.5).endswith("  muted 1"), "1: channel 1 muted, says the status")
    t.read(1.5)
    t.press(b"1")
    check("muted" not in t.status(0.5), "1 again: no channel muted")
    t.read(1.0)
    t.press(b"s2")
    check(t.status(0.5).endswith("  muted 1,3,4"), "s 2: channel 2 alone")
    t.read(1.0)
    t.press(b"u")
    check("muted" not in t.status(0.5), "u: every channel unmuted")
    t.read(0.5)
    t.send(b"q")
    code, restored = t.end(5)
    check(code == 0 and restored, f"mutes: exit {code}, terminal restored")
    check_splices(t, [(full, 0), (muted, 0), (full, 0), (solo, 0), (full, 0)],
                  "mute, unmute, solo, unmute all")

    # Beyond channel 10: ] moves the digits on to channels 11-20.
    full = wav_bytes(render(MANY, "--seconds", "8"))
    muted = wav_bytes(render(MANY, "--seconds", "8", "--mute", "11"))
    t = Listener(["--seconds", "8", MANY])
    t.read(2.0)
    t.send(b"]")
    check(t.status(0.5).endswith("  keys 1-0: 11-20"), "]: the digits reach channels 11-20")
    t.press(b"1")
    check(t.status(0.5).endswith("  muted 11  keys 1-0: 11-20"), "] then 1: channel 11 muted")
    t.send(b"q")
    t.end(5)
    check_splices(t, [(full, 0), (muted, 0)], "channel 11 muted")


def case_loop_volume_mode():
    # l in the first pass plays on past its end; l again ends the song at
    # the end of the pass it is in: two passes, as xm-render --loops 1.
    two = wav_bytes(render(SHORT, "--loops", "1"))
    t = Listener([SHORT])
    t.read(1.5)
    t.press(b"l")
    check(t.status(0.5).endswith("  loop"), "l: looping, says the status")
    line = t.status(8.0)
    check(t.running() and parse_status(line)["seconds"] >= 8, f"looping: on past the pass's end ({line!r})")
    t.press(b"l")
    check("loop" not in t.status(0.5), "l again: not looping")
    code, restored = t.end(20)
    check(code == 0 and restored, f"loop off: the song ends at the end of its pass, exit {code}")
    capture = t.sound()
    check(splices(capture, [(two, 0)], lead_of(capture, two)) == [], "looped once: the device got two passes")

    t = Listener([CHIP])
    t.read(1.5)
    t.send(b"+")
    check(t.status(0.5).endswith("  vol 110%"), "+: volume 110 %")
    t.send(b"--")
    check(t.status(0.5).endswith("  vol 90%"), "- -: volume 90 %")
    before = parse_status(t.status(0.5))
    t.send(b"f")
    line = t.status(1.0)
    check(line.endswith("  vol 90%  FT2"), f"f: FastTracker 2 mode, the volume kept ({line!r})")
    check(0 <= parse_status(line)["seconds"] - before["seconds"] <= 2, f"f: on from where it was ({line!r})")
    t.send(b"f")
    check(not t.status(1.0).endswith("FT2"), "f again: the player's own mode")
    t.send(b"q")
    code, restored = t.end(5)
    check(code == 0 and restored, f"volume and mode: exit {code}, terminal restored")


def xm_patterns(path):
    """The pattern cells of an XM file: [pattern][row][channel] = (note, instrument, volume, effect, parameter)."""
    data = open(path, "rb").read()
    header = int.from_bytes(data[60:64], "little")
    channels = int.from_bytes(data[68:70], "little")
    count = int.from_bytes(data[70:72], "little")
    at = 60 + header
    patterns = []
    for _ in range(count):
        length = int.from_bytes(data[at:at + 4], "little")
        rows = int.from_bytes(data[at + 5:at + 7], "little")
        size = int.from_bytes(data[at + 7:at + 9], "little")
        at += length
        end = at + size
        cells = []
        for _ in range(rows * channels if size else 0):
            b = data[at]
            at += 1
            if b & 0x80:
                cell = []
                for bit in range(5):
                    cell.append(data[at] if b & (1 << bit) else 0)
                    at += 1 if b & (1 << bit) else 0
            else:
                cell = [b, *data[at:at + 4]]
                at += 4
            cells.append(tuple(cell))
        at = end
        patterns.append([cells[r * channels:(r + 1) * channels] for r in range(rows)] if cells
                        else [[(0,) * 5] * channels for _ in range(rows)])
    return patterns


def cell_text(cell):
    note, instrument, volume, effect, parameter = cell
    names = ["C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"]
    text = "..." if note == 0 else "===" if note == 97 else f"{names[(note - 1) % 12]}{(note - 1) // 12}"
    text += " " + (f"{instrument:02X}" if instrument else "..")
    if volume == 0:
        text += " .."
    elif 0x10 <= volume <= 0x50:
        text += f" {volume - 0x10:02X}"
    else:
        text += " " + "-+DUSVPLRM"[(volume >> 4) - 6] + f"{volume & 15:X}"
    digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"
    return text + (" ..." if effect == 0 and parameter == 0 else f" {digits[effect]}{parameter:02X}")


def case_views():
    patterns = xm_patterns(CHIP)
    t = Listener([CHIP])
    t.read(2.0)
    t.send(b"v")
    t.read(0.5)
    t.send(b"2")
    block = t.read(0.5).split("\x1b[4A")[-1].split("\n")
    lines = [line.replace("\r", "").replace("\x1b[K", "") for line in block]
    check(len(lines) == 5 and all(re.match(rf" {c} [ M] ", lines[c - 1]) for c in range(1, 5)),
          f"v: a line per channel, then the status line ({lines!r})")
    check(lines[1].startswith(" 2 M ") and lines[4].endswith("muted 2"), "the channel view marks channel 2 muted")
    t.send(b"v")
    t.read(0.5)
    output = t.read(0.3)
    block = output.split("A\r")[-1].split("\n")
    lines = [line.replace("\r", "").replace("\x1b[K", "").replace("\x1b[J", "") for line in block]
    status = parse_status(lines[-1])
    current = [line for line in lines if line.startswith(">")]
    check(status and len(current) == 1 and int(current[0][1:4]) == status["row"],
          f"v again: the pattern around the row heard, marked ({current!r}, {lines[-1]!r})")
    if status and current:
        want = "|".join(cell_text(c) for c in patterns[status["pattern"]][status["row"]])
        check(current[0][5:] == want, f"the pattern view shows the cells as stored ({current[0]!r}, {want!r})")
        check(lines[0].startswith("    |1 ") and "|2 muted" in lines[0], f"the pattern view heads its channels ({lines[0]!r})")
    t.send(b"v")
    check(t.read(0.5).split("\x1b[J")[-1].count("\n") == 0, "v a third time: the status line alone")
    t.send(b"?")
    check("Keys while playing:" in t.read(0.5), "?: the keys")
    t.send(b"i")
    text = t.read(0.5)
    check('"RF chip #001"' in text and "4 channels" in text and "Ripped by Axxman!" in text,
          "i: title, channels and the instrument names")
    t.send(b"q")
    code, restored = t.end(5)
    check(code == 0 and restored, f"views: exit {code}, terminal restored")


def case_previous_next():
    songs = [SHORT, CHIP, JUHO]
    names = [os.path.basename(song) for song in songs]
    t = Terminal(["--repeat", "--seconds", "20", *songs], disk_env(os.path.join(WORK, "t.raw")))
    steps = [(None, 1), (b"n", 2), (b"p", 1), (b"p", 3), (b"n", 1), (b"n", 2), (b"n", 3), (b"n", 1)]
    for key, place in steps:
        if key:
            t.send(key)
        line = t.status(0.8)
        check(line.startswith(f"[{place}/3] {names[place - 1]}"),
              f"{key.decode() if key else 'start'}: file {place} plays, --repeat going round ({line[:40]!r})")
    t.send(b"q")
    code, restored = t.end(5)
    check(code == 0 and restored, f"p and n: exit {code}, terminal restored")
    # Without --repeat, p on the first file plays it again from its start.
    t = Terminal(["--seconds", "20", SHORT, CHIP], disk_env(os.path.join(WORK, "t.raw")))
    t.read(2.5)
    t.send(b"p")
    line = t.status(0.8)
    check(line.startswith("[1/2] ") and parse_status(line)["seconds"] == 0, f"p on the first file: again ({line!r})")
    t.send(b"q")
    t.end(5)


def song_dir():
    """songs/: C.XM, a.xm, b.xm, notes.txt, sub/c.xm, as links to corpus songs."""
    songs = os.path.join(WORK, "songs")
    if not os.path.isdir(songs):
        os.makedirs(os.path.join(songs, "sub"))
        for name, song in [("C.XM", SHORT), ("a.xm", CHIP), ("b.xm", MILKY), ("notes.txt", SHORT),
                           ("sub/c.xm", SHORT)]:
            os.symlink(os.path.abspath(song), os.path.join(songs, name))
    return songs


def run_list(args):
    """xm-play with --seconds 1 off a terminal, the device's bytes through a
    pipe (the disk driver starts its file anew for each song): status, error
    lines, sound."""
    done = subprocess.run([XM_PLAY, "--seconds", "1", *args], env=disk_env("/dev/stdout"),
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    capture = os.path.join(WORK, "list.raw")
    with open(capture, "wb") as sink:
        sink.write(done.stdout)
    return done.returncode, ours(done.stderr.decode()), capture


def case_lists():
    songs = song_dir()
    one = {song: render(song, "--seconds", "1") for song in (SHORT, CHIP, MILKY)}
    for args, played, what in [
            ([songs], [SHORT, CHIP, MILKY], "a directory: its .xm files by name"),
            (["-r", songs], [SHORT, CHIP, MILKY, SHORT], "-r: and its subdirectory's")]:
        code, err, capture = run_list(args)
        check(code == 0 and err == "", f"{what}: exit {code} ({err!r})")
        matches(capture, [one[song] for song in played], what)

    lists = os.path.join(WORK, "lists")
    os.makedirs(lists, exist_ok=True)
    playlist = os.path.join(lists, "list.m3u")
    with open(playlist, "w") as f:
        f.write("\ufeff#EXTM3U\n# a comment\n../songs/b.xm\r\nmissing.xm\n\n../songs/sub\nlist.m3u\n"
                f"{os.path.join(songs, 'a.xm')}\n")
    code, err, capture = run_list([playlist])
    check(code == 1, f"a playlist with a missing entry: exit status {code}")
    check(err == f"xm-play: playlist '{lists}/list.m3u' includes itself: skipped\n"
                 f"xm-play: cannot read '{lists}/missing.xm': no such file\n",
          f"a playlist: one line for itself and one for the missing file ({err!r})")
    matches(capture, [one[MILKY], one[SHORT], one[CHIP]], "a playlist: its entries in order")

    code, err, capture = run_list(["--shuffle", "-r", songs])
    check(code == 0 and err == "", f"--shuffle: exit {code} ({err!r})")
    sound = open(capture, "rb").read()
    orders = [order for order in itertools.permutations([SHORT, CHIP, MILKY, SHORT])
              if play_match.match(sound, [play_match.read_render(one[s]) for s in order], 4096) is None]
    check(orders, "--shuffle: each file once, in some order")


def case_bad_lists():
    one = render(SHORT, "--seconds", "1")
    missing = os.path.join(WORK, "nodir") + "/"
    code, err, capture = run_list([missing, os.path.join(WORK, "none.m3u"), SHORT])
    check(code == 1, f"a missing directory and playlist: exit status {code}")
    check(err == f"xm-play: cannot read playlist '{WORK}/none.m3u': no such file\n"
                 f"xm-play: cannot read '{missing}': no such file\n",
          f"a missing directory and playlist: one line each ({err!r})")
    matches(capture, [one], "a missing directory and playlist: the next file plays")

    loop = os.path.join(WORK, "loop")
    os.makedirs(os.path.join(loop, "inner"), exist_ok=True)
    if not os.path.islink(os.path.join(loop, "inner", "back")):
        os.symlink("..", os.path.join(loop, "inner", "back"))
        os.symlink(os.path.abspath(SHORT), os.path.join(loop, "inner", "song.xm"))
    try:
        code, err, capture = run_list(["-r", loop])
        check(code == 1 and err == f"xm-play: '{loop}/inner/back' leads back to a directory being listed: skipped\n",
              f"a loop of directories: one line, exit {code} ({err!r})")
        matches(capture, [one], "a loop of directories: its song once")
    except subprocess.TimeoutExpired:
        check(False, "a loop of directories: xm-play hangs")


def case_terminal_keys():
    for key, name in [(b"q", "q"), (b"\x1b", "Escape")]:
        t = Terminal([CHIP], disk_env(os.path.join(WORK, "t.raw")))
        line = t.status(2.5)
        check(re.fullmatch(r'rfchip001\.xm  "RF chip #001"  ord \d+ pat \d+ row \d+  0:0[1-3] / 1:37  '
                           r'L [#-]{8} R [#-]{8}', line) and "#" in line,
              f"status line: file, title, position, time and levels ({line!r})")
        t.send(key)
        code, restored = t.end(5)
        check(code == 0, f"{name} quits at once: exit status {code}")
        check(restored, f"{name}: the terminal has its settings back")

    # A key that sends a sequence (F1 here) is not Escape: it is read and ignored.
    t = Terminal([CHIP], disk_env(os.path.join(WORK, "t.raw")))
    t.read(1.5)
    t.send(b"\x1bOP")
    t.read(1.0)
    check(t.running(), "F1 does not quit")
    t.send(b"q")
    t.end(5)

    t = Terminal(["--seconds", "2", CHIP, SHORT], disk_env(os.path.join(WORK, "t.raw")))
    check("[1/2] rfchip001.xm" in t.read(1.5), "n: the first file plays")
    t.send(b"n")
    check("[2/2] mj_totsnuk01.xm" in t.read(1.5), "n: the next file plays")
    code, restored = t.end(10)
    check(code == 0 and restored, f"n: ends after the last file, exit {code}, terminal restored")


def case_pause():
    capture = os.path.join(WORK, "paused.raw")
    t = Terminal(["--seconds", "5", SHORT], disk_env(capture))
    t.read(2.0)
    t.send(b" ")
    first = t.status()
    check(first.rstrip().endswith("paused"), f"Space: paused ({first.strip()!r})")
    later = t.status(1.5)
    check(later.split("  L ")[0] == first.split("  L ")[0], "paused: the position stands still")
    t.send(b" ")
    check("paused" not in t.status(), "Space again: plays on")
    code, restored = t.end(20)
    check(code == 0 and restored, f"after a pause: exit {code}, terminal restored")
    matches(capture, [render(SHORT, "--seconds", "5")], "paused and resumed: nothing lost or repeated")


def case_interrupt():
    t = Terminal([CHIP], disk_env(os.path.join(WORK, "t.raw")))
    t.read(1.5)
    t.send(b"\x1a")  # Ctrl-Z
    t.read(1.0)
    check(t.stopped, "Ctrl-Z stops it")
    check(termios.tcgetattr(t.slave) == t.settings, "Ctrl-Z: the shell has the terminal as it was")
    t.go_on()
    t.read(1.0)
    check(not termios.tcgetattr(t.slave)[3] & termios.ICANON, "going on: the keys are taken again")
    t.send(b"\x03")  # Ctrl-C
    code, restored = t.end(5)
    check(code == -signal.SIGINT, f"Ctrl-C ends it as the signal does (status {code})")
    check(restored, "Ctrl-C: the terminal has its settings back")
    check(t.output.decode(errors="replace").endswith("\r\x1b[K"), "Ctrl-C: the status line is cleared")


CASES = [case_one_pass, case_bad_file_between, case_options, case_no_device, case_usage, case_terminal_keys,
         case_pause, case_interrupt, case_seek, case_order_seek, case_mute, case_loop_volume_mode, case_views,
         case_previous_next, case_lists, case_bad_lists]
try:
    for case in CASES:
        if not ONLY or case.__name__[5:] in ONLY:
            case()
finally:
    subprocess.run(["rm", "-rf", WORK])
if failures:
    print(f"FAILED: {len(failures)}")
    sys.exit(1)
print("PASS")
