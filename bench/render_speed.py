#!/usr/bin/env python3
"""Render speed of xm-render next to openmpt123 and xmp.

Each tool renders the same modules to 44100 Hz 16-bit stereo WAV files with
linear interpolation, SECONDS of music each; the whole process is timed (wall
clock, and user + system CPU from the kernel). The runs are interleaved: every
round runs every module with every tool, in a rotating order, so that a busy
machine weighs on all of them alike. Prints a Markdown table of medians, as
multiples of real time.

    bench/render_speed.py [--renderer build-release/xm-render] [--seconds 120] [--rounds 5]

Needs: openmpt123 and xmp (Debian packages openmpt123, xmp).
"""
import argparse
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORPUS = os.path.join(os.path.dirname(ROOT), "shared", "corpus", "public")
MODULES = [
    os.path.join(ROOT, "assets", "veltrane.xm"),
    os.path.join(CORPUS, "chiptune2js", "rfchip001.xm"),
    os.path.join(CORPUS, "milkytracker-songs", "slumberjack.xm"),
    os.path.join(CORPUS, "raylib-games", "koala_seasons_jngl.xm"),
    os.path.join(CORPUS, "libxmp-songs", "xyce-dans_la_rue.xm"),
    os.path.join(CORPUS, "glacc-songs", "whenange.xm"),
    os.path.join(CORPUS, "nds-examples", "keyg-subtonal.xm"),
]


def commands(renderer, module, out, seconds):
    # The peers play on past the song's end (their loop settings), so that all
    # three render the same length of music.
    return {
        "xm-render": [renderer, module, out, "--seconds", str(seconds)],
        "openmpt123": ["openmpt123", "--batch", "--quiet", "--no-details", "--samplerate", "44100",
                       "--channels", "2", "--no-float", "--filter", "2", "--stereo", "100",
                       "--ramping", "0", "--dither", "0", "--gain", "0", "--subsong", "0",
                       "--repeat", "-1", "--end-time", str(seconds), "--force", "-o", out,
                       "--", module],
        "xmp": ["xmp", "--norc", "--nocmd", "-q", "-f", "44100", "-i", "linear", "-P", "100",
                "-a", "0", "-e", "ft2", "-l", "-t", str(seconds), "-d", "wav", "-o", out, module],
    }


def timed(command):
    start = time.perf_counter()
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    if status != 0:
        sys.exit("failed: " + " ".join(command))
    return wall, usage.ru_utime + usage.ru_stime


def channels(module):
    with open(module, "rb") as f:
        header = f.read(70)
    return struct.unpack_from("<H", header, 68)[0]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--renderer", default=os.path.join(ROOT, "build-release", "xm-render"))
    parser.add_argument("--seconds", type=float, default=120)
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    for tool in ("openmpt123", "xmp"):
        if not shutil.which(tool):
            sys.exit(tool + " not found (apt-get install openmpt123 xmp)")
    modules = [m for m in MODULES if os.path.exists(m)]
    tools = ["xm-render", "openmpt123", "xmp"]
    walls = {(m, t): [] for m in modules for t in tools}
    cpus = {(m, t): [] for m in modules for t in tools}
    with tempfile.TemporaryDirectory() as scratch:
        for r in range(args.rounds + 1):  # round 0 warms the caches and is not counted
            for i, module in enumerate(modules):
                order = tools[(r + i) % 3:] + tools[:(r + i) % 3]
                for tool in order:
                    out = os.path.join(scratch, tool + ".wav")
                    wall, cpu = timed(commands(args.renderer, module, out, args.seconds)[tool])
                    if r > 0:
                        walls[(module, tool)].append(wall)
                        cpus[(module, tool)].append(cpu)
                    os.remove(out)
            print(f"round {r}/{args.rounds} done", file=sys.stderr)

    print(f"{args.seconds:g} s of each module, median of {args.rounds} interleaved runs; "
          "x = multiple of real time (wall clock, whole process; CPU time in brackets)\n")
    print("| module | ch | xm-render | openmpt123 | xmp | xm-render vs faster peer |")
    print("|---|---:|---:|---:|---:|---:|")
    for module in modules:
        cells = []
        for tool in tools:
            w = statistics.median(walls[(module, tool)])
            c = statistics.median(cpus[(module, tool)])
            cells.append(f"{args.seconds / w:,.0f}x ({args.seconds / c:,.0f}x)")
        ours_w = statistics.median(walls[(module, "xm-render")])
        ours_c = statistics.median(cpus[(module, "xm-render")])
        peer_w = min(statistics.median(walls[(module, t)]) for t in tools[1:])
        peer_c = min(statistics.median(cpus[(module, t)]) for t in tools[1:])
        name = os.path.splitext(os.path.basename(module))[0]
        print(f"| {name} | {channels(module)} | " + " | ".join(cells) +
              f" | {peer_w / ours_w:.2f} ({peer_c / ours_c:.2f}) |")


if __name__ == "__main__":
    main()
