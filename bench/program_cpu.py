#!/usr/bin/env python3
"""CPU use of plain-player and scope-player while they play.

Each program runs under a private Xvfb with SDL's disk audio driver (its sound
goes to a scratch file), for a warm-up and then a measured stretch. Printed per
program, as medians of the rounds:

- process CPU: user + system time of the whole process (every thread, also
  ones that ended) over the measured stretch, as a percentage of one core;
- mixer thread: the CPU time of the mixer thread alone, from its own CPU clock
  (the scheduler's run time of that thread, /proc/PID/task/TID/schedstat), as
  a percentage of one core;
- frames per second presented (SDL_GL_SwapWindow calls, counted by
  bench/swap_counter.c, which the script compiles and preloads);
- start-up: from just before the program is started to the return of its
  first buffer swap (the first frame), in milliseconds.

    bench/program_cpu.py [--build build-release] [--seconds 10] [--warm-up 2] [--rounds 3]

Needs: Xvfb (Debian xvfb), a C compiler, the programs built (Release).
"""
import argparse
import mmap
import os
import statistics
import struct
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TICKS = os.sysconf("SC_CLK_TCK")
PROGRAMS = ["plain-player", "scope-player"]


def start_xvfb(scratch):
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
                             "-nolisten", "tcp"], pass_fds=[write_end],
                            stdout=subprocess.DEVNULL, stderr=open(os.path.join(scratch, "xvfb.log"), "w"))
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            sys.exit("Xvfb gave no display number (see xvfb.log)")
        number += chunk
    os.close(read_end)
    return xvfb, ":" + number.decode().strip()


def process_cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime, stime (fields 14 and 15)


def threads(pid):
    """(tid, name, run time in ns, voluntary context switches) of every thread."""
    found = []
    for tid in os.listdir(f"/proc/{pid}/task"):
        base = f"/proc/{pid}/task/{tid}"
        try:
            name = open(base + "/comm").read().strip()
            run_ns = int(open(base + "/schedstat").read().split()[0])
            switches = 0
            for line in open(base + "/status"):
                if line.startswith("voluntary_ctxt_switches:"):
                    switches = int(line.split()[1])
        except OSError:
            continue
        found.append((int(tid), name, run_ns, switches))
    return found


def mixer_thread(pid, program):
    """The mixer thread: unnamed (it carries the program's name), not the main
    thread, and waking about every 5 ms to poll the device, where the GL
    driver's unnamed helper threads sleep."""
    name = program[:15]
    candidates = [t for t in threads(pid) if t[0] != pid and t[1] == name]
    if not candidates:
        sys.exit(f"{program}: no mixer thread found")
    return max(candidates, key=lambda t: t[3])[0]


def thread_run_ns(pid, tid):
    return int(open(f"/proc/{pid}/task/{tid}/schedstat").read().split()[0])


def measure(program, build, shim, scratch, display, seconds, warm_up):
    record_path = os.path.join(scratch, "swaps")
    if os.path.exists(record_path):
        os.remove(record_path)  # the program's shim makes a new one
    env = dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER="disk",
               SDL_DISKAUDIOFILE=os.path.join(scratch, "audio.raw"),
               LD_PRELOAD=shim, SWAP_COUNTER_FILE=record_path)
    env.pop("WAYLAND_DISPLAY", None)
    started_ns = time.monotonic_ns()
    player = subprocess.Popen([os.path.join(build, program)], env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    record = None
    try:
        deadline = time.monotonic() + 30
        while True:
            if player.poll() is not None:
                sys.exit(f"{program} ended with status {player.returncode} before its first frame")
            if time.monotonic() > deadline:
                sys.exit(f"{program} presented no frame within 30 s")
            if record is None and os.path.exists(record_path) and os.path.getsize(record_path) >= 24:
                with open(record_path, "rb") as f:
                    record = mmap.mmap(f.fileno(), 24, access=mmap.ACCESS_READ)
            if record is not None and struct.unpack_from("<Q", record, 0)[0] > 0:
                break
            time.sleep(0.002)
        first_frame_ms = (struct.unpack_from("<Q", record, 8)[0] - started_ns) / 1e6

        time.sleep(warm_up)
        mixer = mixer_thread(player.pid, program)
        cpu0, mix0 = process_cpu_seconds(player.pid), thread_run_ns(player.pid, mixer)
        swaps0, wall0 = struct.unpack_from("<Q", record, 0)[0], time.monotonic()
        time.sleep(seconds)
        cpu1, mix1 = process_cpu_seconds(player.pid), thread_run_ns(player.pid, mixer)
        swaps1, wall1 = struct.unpack_from("<Q", record, 0)[0], time.monotonic()
        if player.poll() is not None:
            sys.exit(f"{program} ended during the measurement (status {player.returncode})")
        wall = wall1 - wall0
        return {
            "cpu": 100 * (cpu1 - cpu0) / wall,
            "mixer": 100 * (mix1 - mix0) / 1e9 / wall,
            "fps": (swaps1 - swaps0) / wall,
            "first_frame_ms": first_frame_ms,
        }
    finally:
        player.kill()
        player.wait()
        if record is not None:
            record.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build-release"))
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--warm-up", type=float, default=2)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--programs", nargs="+", default=PROGRAMS)
    args = parser.parse_args()
    for program in args.programs:
        if not os.access(os.path.join(args.build, program), os.X_OK):
            sys.exit(f"{os.path.join(args.build, program)} not found: build the programs first")

    results = {p: [] for p in args.programs}
    with tempfile.TemporaryDirectory() as scratch:
        shim = os.path.join(scratch, "swap_counter.so")
        subprocess.run(["cc", "-shared", "-fPIC", "-O2", "-o", shim,
                        os.path.join(ROOT, "bench", "swap_counter.c"), "-ldl"], check=True)
        xvfb, display = start_xvfb(scratch)
        try:
            for r in range(args.rounds):
                order = args.programs[r % len(args.programs):] + args.programs[:r % len(args.programs)]
                for program in order:
                    results[program].append(measure(program, args.build, shim, scratch, display,
                                                    args.seconds, args.warm_up))
                print(f"round {r + 1}/{args.rounds} done", file=sys.stderr)
        finally:
            xvfb.kill()
            xvfb.wait()

    print(f"{args.seconds:g} s after {args.warm_up:g} s of warm-up, Xvfb and SDL's disk audio "
          f"driver, median of {args.rounds} runs; % of one core\n")
    print("| program | process CPU | mixer thread | frames/s | start to first frame |")
    print("|---|---:|---:|---:|---:|")
    for program in args.programs:
        rows = results[program]
        med = {k: statistics.median(r[k] for r in rows) for k in rows[0]}
        print(f"| {program} | {med['cpu']:.1f} % | {med['mixer']:.2f} % | {med['fps']:,.0f} | "
              f"{med['first_frame_ms']:.0f} ms |")


if __name__ == "__main__":
    main()
