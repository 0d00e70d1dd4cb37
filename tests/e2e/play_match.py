#!/usr/bin/env python3
"""Checks that what an audio device was handed is the renderer's sound, in order.

  play_match.py CAPTURED.raw RENDER.wav [RENDER.wav ...] [--chunk BYTES]

CAPTURED holds raw 16-bit stereo at 44100 Hz as SDL's disk audio driver (or an
ALSA file device) wrote it: whole device buffers of CHUNK bytes (4096: SDL's
1024 frames). Beside the renders' own bytes it may hold only whole buffers of
silence: before a song starts, while playback is paused, and after a song's
end (the rest of the buffer in which a song ends is silent too). Each RENDER
must appear complete, in the order given; nothing of them may be missing,
repeated or changed. With --chunk 0 silence is allowed only before and after.
"""
import sys
import wave

FRAME = 4


def read_render(path):
    with wave.open(path, "rb") as w:
        if (w.getnchannels(), w.getsampwidth(), w.getframerate()) != (2, 2, 44100):
            raise SystemExit(f"{path}: not 44100 Hz 16-bit stereo")
        return w.readframes(w.getnframes())


def first_sound(data, start=0):
    """Index of the first non-zero byte from start, len(data) when none."""
    body = data[start:].lstrip(b"\0")
    return len(data) - len(body)


def match(captured, renders, chunk):
    """None when captured is the renders with silence between; else what differs."""
    at = 0  # bytes of captured taken
    for index, render in enumerate(renders):
        # Where the render begins: its first sound against the capture's next,
        # which also places the render's own leading silence.
        lead = first_sound(captured, at) - first_sound(render)
        if lead < at or lead % FRAME or (chunk and lead % chunk):
            return f"render {index + 1}: its sound starts {lead - at} bytes off a buffer start"
        at = lead
        if chunk == 0:
            if captured[at:at + len(render)] != render:
                same = next((i for i in range(min(len(render), len(captured) - at))
                             if captured[at + i] != render[i]), len(captured) - at)
                return f"render {index + 1} differs from its frame {same // FRAME}"
            at += len(render)
            continue
        taken = 0  # bytes of this render found
        while taken < len(render):
            piece = captured[at:at + chunk]
            if not piece:
                return (f"render {index + 1}: the capture ends after {taken // FRAME} of its "
                        f"{len(render) // FRAME} frames")
            want = render[taken:taken + chunk]
            if piece[:len(want)] == want and not any(piece[len(want):]):
                taken += len(want)
            elif any(piece):
                return (f"render {index + 1} differs at its frame {taken // FRAME} "
                        f"({taken / FRAME / 44100:.3f} s), capture byte {at}")
            at += len(piece)  # a silent device buffer (paused) is passed over
    if any(captured[at:]):
        return f"sound after the last render, from capture byte {at}"
    return None


def main(argv):
    chunk = 4096
    args = list(argv)
    if "--chunk" in args:
        i = args.index("--chunk")
        chunk = int(args[i + 1])
        del args[i:i + 2]
    captured = open(args[0], "rb").read()
    renders = [read_render(p) for p in args[1:]]
    problem = match(captured, renders, chunk)
    if problem:
        print(problem)
        return 1
    seconds = ", ".join(f"{len(r) / FRAME / 44100:.2f} s" for r in renders)
    print(f"capture holds the renders ({seconds}) and silence only")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
