#!/usr/bin/env python3
"""Checks that sound captured from the real device path is the renderer's sound.

  audio_match.py CAPTURED.raw RENDER.wav

CAPTURED is what SDL's disk audio driver wrote: 16-bit stereo at 44100 Hz,
beginning with whole buffers of silence for as long as the device stood paused
(the player fills its ring before it starts the device) and possibly cut short
at the end when the process ended. RENDER is xm-render's WAV of the same module,
longer than the capture. Apart from that leading silence and a trailing partial
device buffer, the capture must equal the render byte for byte.
"""
import sys
import wave

FRAME = 4                    # bytes: two 16-bit channels
DEVICE_BUFFER = 1024 * FRAME  # the wave-out device's callback buffer
MIN_SECONDS = 3.0            # more than the two-second ring: refilled blocks are heard


def main():
    captured = open(sys.argv[1], "rb").read()
    with wave.open(sys.argv[2], "rb") as w:
        if (w.getnchannels(), w.getsampwidth(), w.getframerate()) != (2, 2, 44100):
            print("render is not 44100 Hz 16-bit stereo")
            return 1
        render = w.readframes(w.getnframes())

    # Leading silence of the paused device: strip zeros from both, since the
    # song may begin with silence of its own.
    c = captured.lstrip(b"\0")
    r = render.lstrip(b"\0")
    lead = (len(captured) - len(c)) - (len(render) - len(r))
    if lead < 0 or lead % FRAME:
        print(f"capture starts {lead} bytes off the render's first frame")
        return 1
    seconds = len(c) / (FRAME * 44100)
    if seconds < MIN_SECONDS:
        print(f"only {seconds:.2f} s of sound captured after the leading silence")
        return 1
    if len(c) > len(r):
        print("capture is longer than the render")
        return 1

    same = 0  # length of the common start
    step = 65536
    while same < len(c):
        chunk = c[same:same + step]
        if chunk != r[same:same + len(chunk)]:
            break
        same += len(chunk)
    while same < len(c) and c[same] == r[same]:
        same += 1
    if len(c) - same > DEVICE_BUFFER:
        frame = same // FRAME
        print(f"capture differs from the render at frame {frame} ({frame / 44100:.3f} s into the song), "
              f"{len(c) - same} bytes before the end of the capture")
        return 1
    print(f"capture matches the render: {seconds:.2f} s after {lead // FRAME} frames of leading silence"
          f"{'' if same == len(c) else f', last {len(c) - same} bytes cut'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
