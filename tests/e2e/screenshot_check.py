#!/usr/bin/env python3
"""Checks screenshots of scope-player's window, taken a little apart.

  screenshot_check.py SHOT1.ppm SHOT2.ppm [SHOT3.ppm ...]

Each must be 320 x 200 and show the cleared frame's colour as it stands under
the trail fade, with points on it (the picture is not uniform); consecutive
shots must differ (the points move).
"""
import sys

WIDTH, HEIGHT = 320, 200
TOLERANCE = 6  # 8-bit levels: the GL's rounding of the blend is its own


def load(path):
    ppm = open(path, "rb").read()
    fields, pos = [], 0
    while len(fields) < 4:  # P6 width height maxval, with blanks between
        while ppm[pos:pos + 1].isspace():
            pos += 1
        end = pos
        while not ppm[end:end + 1].isspace():
            end += 1
        fields.append(ppm[pos:end])
        pos = end
    if fields[0] != b"P6" or fields[3] != b"255":
        raise SystemExit(f"{path}: not an 8-bit binary PPM")
    width, height = int(fields[1]), int(fields[2])
    data = ppm[pos + 1:]
    pixels = [tuple(data[i:i + 3]) for i in range(0, width * height * 3, 3)]
    return width, height, pixels


def background():
    """The colour a cleared pixel settles at, frame after frame: the corner is
    cleared, multiplied by (0.1, 0.12, 0.1), and the previous frame at 90 % is
    laid over it in screen mode, t' = 0.9 t + d (1 - 0.9 t), whose fixed point
    is t = d / (0.1 + 0.9 d). The clear colour itself shows only in frame 1."""
    clear = (0.0, 0.7, 0.95)
    fade = (0.1, 0.12, 0.1)
    dark = [c * f for c, f in zip(clear, fade)]
    return tuple(round(255 * d / (0.1 + 0.9 * d)) for d in dark)


def near(a, b):
    return all(abs(x - y) <= TOLERANCE for x, y in zip(a, b))


def main():
    expected = background()
    shots = []
    for path in sys.argv[1:]:
        width, height, pixels = load(path)
        if (width, height) != (WIDTH, HEIGHT):
            print(f"{path}: {width} x {height}, not {WIDTH} x {HEIGHT}")
            return 1
        counts = {}
        for p in pixels:
            counts[p] = counts.get(p, 0) + 1
        common = max(counts, key=counts.get)
        if not near(common, expected):
            print(f"{path}: most common colour {common}, not the faded background {expected}")
            return 1
        off = sum(1 for p in pixels if not near(p, common))
        if off < len(pixels) // 100:
            print(f"{path}: only {off} pixels off the background: no points visible")
            return 1
        print(f"{path}: background {common}, {off} pixels of points and trails")
        shots.append(pixels)
    for n in range(1, len(shots)):
        changed = sum(1 for a, b in zip(shots[n - 1], shots[n]) if not near(a, b))
        if changed < len(shots[n]) // 100:
            print(f"shots {n} and {n + 1}: only {changed} pixels changed: the points do not move")
            return 1
        print(f"shots {n} and {n + 1}: {changed} pixels changed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
