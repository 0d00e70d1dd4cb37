#!/usr/bin/env python3
"""render.py SONG.xm OUT.wav [RATE]: one pass of a song as a 16-bit WAV file
(44100 Hz unless RATE says otherwise), through the shared xmplayer-core with
ctypes. The library is found as XMPLAYER_LIBRARY names it, or by the system's
search (libxmplayer-core.so.1, e.g. with LD_LIBRARY_PATH=PREFIX/lib)."""
import ctypes
import ctypes.util
import os
import sys
import wave

c_module, c_player = ctypes.c_void_p, ctypes.c_void_p


def open_library():
    name = (os.environ.get("XMPLAYER_LIBRARY") or ctypes.util.find_library("xmplayer-core")
            or "libxmplayer-core.so.1")
    lib = ctypes.CDLL(name)
    # The calls used here, with their C types (include/xmplayer/xmplayer.h).
    lib.xmplayer_version.restype = ctypes.c_char_p
    lib.xmplayer_load_file.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_size_t]
    lib.xmplayer_load_file.restype = c_module
    lib.xmplayer_module_free.argtypes = [c_module]
    lib.xmplayer_create.argtypes = [c_module, ctypes.c_int32, ctypes.c_uint32]
    lib.xmplayer_create.restype = c_player
    lib.xmplayer_free.argtypes = [c_player]
    lib.xmplayer_render_s16.argtypes = [c_player, ctypes.POINTER(ctypes.c_int16), ctypes.c_int32]
    lib.xmplayer_render_s16.restype = ctypes.c_int32
    return lib


def render(lib, path, rate):
    """The song's frames as little-endian 16-bit stereo bytes."""
    error = ctypes.create_string_buffer(128)
    module = lib.xmplayer_load_file(os.fsencode(path), error, len(error))
    if not module:
        raise RuntimeError(f"{path}: {error.value.decode(errors='replace')}")
    player = lib.xmplayer_create(module, rate, 0)
    try:
        if not player:
            raise RuntimeError(f"no player at {rate} Hz")
        chunk_frames = 4096
        chunk = (ctypes.c_int16 * (2 * chunk_frames))()
        pieces = []
        while frames := lib.xmplayer_render_s16(player, chunk, chunk_frames):
            pieces.append(bytes(chunk)[:4 * frames])
    finally:
        lib.xmplayer_free(player)
        lib.xmplayer_module_free(module)
    sound = b"".join(pieces)
    if sys.byteorder == "big":  # WAV holds little-endian samples
        swapped = bytearray(sound)
        swapped[0::2], swapped[1::2] = sound[1::2], sound[0::2]
        sound = bytes(swapped)
    return sound


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit("usage: render.py SONG.xm OUT.wav [RATE]")
    rate = int(sys.argv[3]) if len(sys.argv) == 4 else 44100
    lib = open_library()
    try:
        sound = render(lib, sys.argv[1], rate)
    except RuntimeError as error:
        sys.exit(f"render.py: {error}")
    with wave.open(sys.argv[2], "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(sound)
    print(f"render.py: {len(sound) // 4} frames with xmplayer {lib.xmplayer_version().decode()}")


if __name__ == "__main__":
    main()
