#!/usr/bin/env python3
"""Checks the sound of two devices, one after the other, against the render.

  resume_match.py FIRST.raw SECOND.raw RENDER.wav

FIRST is what the first device took: the render from its start. SECOND is
what the device opened after the first went away: the render again from the
start of a 20-ms block (884 frames), the block that was playing when the
first device went, so within a second of where FIRST ended and not from the
song's start. Either may begin with whole device buffers of silence (1024
frames each), which SDL writes before it unpauses a device.
"""
import sys
import wave

FRAME = 4
BLOCK = 884 * FRAME
DEVICE_BUFFER = 1024 * FRAME
NEAR = 44100 * FRAME  # one second


def without_device_silence(sound, render_at):
    """The sound with the device buffers of silence in front of it removed,
    such that the rest begins as render_at(offset) says; the offset or None."""
    lead = 0
    while lead <= 4 * DEVICE_BUFFER and not any(sound[:lead]):
        at = render_at(sound[lead:])
        if at is not None:
            return lead, at
        lead += DEVICE_BUFFER
    return None, None


def main():
    first = open(sys.argv[1], "rb").read()
    second = open(sys.argv[2], "rb").read()
    with wave.open(sys.argv[3], "rb") as w:
        render = w.readframes(w.getnframes())

    lead, _ = without_device_silence(first, lambda s: 0 if render.startswith(s) else None)
    if lead is None:
        print("the first device's sound is not the render from the start")
        return 1
    first_end = len(first) - lead  # bytes of the song the first device took

    def block_start(s):
        head = s[:2 * BLOCK]
        for at in range(0, len(render) - len(s) + 1, BLOCK):
            if render[at:at + len(head)] == head and render[at:at + len(s)] == s:
                return at
        return None

    lead2, at = without_device_silence(second, block_start)
    if lead2 is None:
        print(f"the new device's {len(second)} bytes are not the render from any block start")
        return 1
    if at == 0:
        print("the new device started the song again")
        return 1
    if abs(at - first_end) > NEAR:
        print(f"the new device went on at byte {at}, {at - first_end:+d} from where the first "
              f"ended ({first_end}): not where playback was")
        return 1
    print(f"first device: {first_end} bytes of the song after {lead} of silence; new device: "
          f"{len(second) - lead2} bytes from block {at // BLOCK} (byte {at}, {at - first_end:+d} from "
          f"where the first ended) after {lead2} of silence")
    return 0


if __name__ == "__main__":
    sys.exit(main())
