#!/usr/bin/env python3
"""xm-play end to end, with SDL's disk audio driver in place of a sound card.

  xm_play_test.py XM_PLAY XM_RENDER CORPUS_DIR [CASE...]

What reaches the device is compared with xm-render's bytes (play_match.py):
one pass of a real song; a bad file between two good ones (the next file
plays, exit status 1, one line naming the file and the parser's reason); a
start order; no audio device (exit 1 and the device's own words); bad usage.
In a pseudo-terminal: the status line, q, Escape, n, Space (pause and resume,
nothing lost), Ctrl-C and Ctrl-Z; after each the terminal has its settings back.
"""
import fcntl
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

    # An arrow key is not Escape: it is read and ignored.
    t = Terminal([CHIP], disk_env(os.path.join(WORK, "t.raw")))
    t.read(1.5)
    t.send(b"\x1b[A")
    t.read(1.0)
    check(t.running(), "an arrow key does not quit")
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
         case_pause, case_interrupt]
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
