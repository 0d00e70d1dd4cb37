#!/usr/bin/env python3
"""Checksums of reference renders: the bytes the engine plays must not change by
accident.

Renders every module of the public corpus for 30 s and for one pass (seconds 0
in the list), and for 30 s in FastTracker 2 mode (--ft2), and the benchmark songs for 120 s, with xm-render and compares the MD5 of each WAV with the list kept in
renders.md5 beside this script. A render the list does not hold, or a list entry
whose module is missing, fails the check too. Without the corpus the check
fails, unless PLAYER_SKIP_CORPUS=1 says to check the songs outside it alone.

    tests/reference/check_renders.py XM_RENDER [--update] [--jobs N] [--mode default|ft2]
                                    [--fixed-lengths]

--mode checks only the renders of one playback mode (for an engine built for
that mode alone, as the programs carry it). --fixed-lengths leaves out the
one-pass renders (for the programs' engine, which plays for ever and keeps
no passes).

--update rewrites the list from the renders (after a change that is meant to
alter the sound; say why in the commit).
"""
import argparse
import concurrent.futures
import hashlib
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
CORPUS = os.path.join(os.path.dirname(ROOT), "shared", "corpus", "public")
LIST = os.path.join(HERE, "renders.md5")
BENCH = ["assets/veltrane.xm",
         "corpus:chiptune2js/rfchip001.xm",
         "corpus:milkytracker-songs/slumberjack.xm",
         "corpus:raylib-games/koala_seasons_jngl.xm",
         "corpus:libxmp-songs/xyce-dans_la_rue.xm",
         "corpus:glacc-songs/whenange.xm",
         "corpus:nds-examples/keyg-subtonal.xm"]


def resolve(name):
    if name.startswith("corpus:"):
        return os.path.join(CORPUS, name[len("corpus:"):])
    return os.path.join(ROOT, name)


def cases():
    # Seconds 0: one pass of the song, as xm-render plays it by default.
    out = [(name, 120, []) for name in BENCH]
    for folder, _, files in sorted(os.walk(CORPUS)):
        for f in sorted(files):
            if f.lower().endswith(".xm"):
                rel = os.path.relpath(os.path.join(folder, f), CORPUS)
                out.append(("corpus:" + rel, 30, []))
                out.append(("corpus:" + rel, 0, []))
                out.append(("corpus:" + rel, 30, ["--ft2"]))  # FastTracker 2 mode
    return out


def render(renderer, case, scratch):
    name, seconds, extra = case
    out = os.path.join(scratch, hashlib.md5((name + str(seconds) + str(extra)).encode()).hexdigest() + ".wav")
    length = ["--seconds", str(seconds)] if seconds else []
    result = subprocess.run([renderer, resolve(name), out] + length + extra,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        digest = "refused"
    else:
        with open(out, "rb") as f:
            digest = hashlib.md5(f.read()).hexdigest()
        os.remove(out)
    return "%s %d %s%s" % (digest, seconds, name, "".join(" " + e for e in extra))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("renderer")
    parser.add_argument("--update", action="store_true")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--mode", choices=["default", "ft2"])
    parser.add_argument("--fixed-lengths", action="store_true")
    args = parser.parse_args()
    if (args.mode or args.fixed_lengths) and args.update:
        sys.exit("check_renders: --update rewrites the whole list; it takes no --mode or --fixed-lengths")
    skipping = False
    if not os.path.isdir(CORPUS):
        if os.environ.get("PLAYER_SKIP_CORPUS") != "1" or args.update:
            sys.exit("check_renders: no corpus at " + CORPUS)
        skipping = True
    in_mode = lambda ft2: args.mode is None or ft2 == (args.mode == "ft2")
    wanted = lambda seconds: seconds != 0 or not args.fixed_lengths
    todo = [c for c in cases() if not (skipping and c[0].startswith("corpus:")) and in_mode("--ft2" in c[2])
            and wanted(c[1])]
    with tempfile.TemporaryDirectory() as scratch, \
            concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        lines = list(pool.map(lambda c: render(args.renderer, c, scratch), todo))
    if args.update:
        with open(LIST, "w") as f:
            f.write("\n".join(lines) + "\n")
        print("check_renders: wrote %d checksums" % len(lines))
        return
    with open(LIST) as f:
        expected = [line.rstrip("\n") for line in f if line.strip()]
    if skipping:
        expected = [line for line in expected if " corpus:" not in line]
    expected = [line for line in expected if in_mode(line.endswith(" --ft2")) and wanted(int(line.split(" ")[1]))]
    keyed = lambda ls: {l.split(" ", 1)[1]: l.split(" ", 1)[0] for l in ls}
    want, got = keyed(expected), keyed(lines)
    bad = [k for k in sorted(set(want) | set(got)) if want.get(k) != got.get(k)]
    for k in bad:
        print("check_renders: %s: expected %s, rendered %s" % (k, want.get(k, "nothing"), got.get(k, "nothing")))
    if bad:
        sys.exit("check_renders: %d of %d renders differ" % (len(bad), len(want)))
    skipped = " (no corpus: PLAYER_SKIP_CORPUS=1 left its renders out)" if skipping else ""
    print("check_renders: %d renders unchanged%s" % (len(want), skipped))


if __name__ == "__main__":
    main()
