#!/usr/bin/env bash
# A Linux program made by exe-music whose appended data is damaged does not
# start: one byte changed in the packed module, in the title or in the
# trailer, or the file cut short (by a byte, in the middle of the module, or
# down to the bare stub), and it says "module not init: ..." with the reason
# on standard error, ends with exit code 1, and opens no window and no sound
# (SDL's disk audio driver would create its file). The program as made starts.
#   damaged_program_test.sh PLAYER
source "$(dirname "$0")/common.sh"
PLAYER=$1

# The trailer's sizes (platform/sdl/attachment.h): title, packed module.
read -r TITLE_BYTES PACKED_BYTES < <(python3 - "$PLAYER" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
assert data[-8:] == b"XMMUSIC1", "no trailer"
title, packed, _, _ = struct.unpack_from("<IIII", data, len(data) - 24)
print(title, packed)
PY
) || fail "$PLAYER carries no trailer"
FILE_BYTES=$(file_bytes "$PLAYER")
PACKED_AT=$((FILE_BYTES - 24 - PACKED_BYTES))
TITLE_AT=$((PACKED_AT - TITLE_BYTES))
STUB_BYTES=$TITLE_AT

mkdir -p "$WORK/runtime"
chmod 700 "$WORK/runtime"
# run PROGRAM: with no display, so that a program that did start would say
# "window not init" and end with code 0.
run() {
  CODE=0
  rm -f "$WORK/audio.raw"
  env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER SDL_AUDIODRIVER=disk \
    SDL_DISKAUDIOFILE="$WORK/audio.raw" XDG_RUNTIME_DIR="$WORK/runtime" \
    timeout 60 "$1" >"$WORK/player.stdout" 2>"$WORK/player.stderr" </dev/null || CODE=$?
}

run "$PLAYER"
[ "$CODE" -eq 0 ] && grep -qx "window not init" "$WORK/player.stderr" ||
  fail "the program as made: exit code $CODE, said: $(cat "$WORK/player.stderr")"

# check_refused NAME REASON: $WORK/damaged, a damaged copy of the program, is
# refused for REASON.
check_refused() {
  local name=$1 reason=$2
  chmod +x "$WORK/damaged"
  run "$WORK/damaged"
  [ "$CODE" -eq 1 ] || fail "$name: exit code $CODE (said: $(cat "$WORK/player.stderr"))"
  grep -q "^module not init: $reason" "$WORK/player.stderr" ||
    fail "$name: said $(cat "$WORK/player.stderr"), not 'module not init: $reason'"
  grep -q "window not init" "$WORK/player.stderr" && fail "$name: went on to the window"
  [ ! -e "$WORK/audio.raw" ] || fail "$name: the music was started"
  echo "$name: refused ($(head -n 1 "$WORK/player.stderr"))"
}

# flip NAME OFFSET [REASON]: one byte changed (inverted) at OFFSET.
flip() {
  cp "$PLAYER" "$WORK/damaged"
  python3 - "$WORK/damaged" "$2" <<'PY'
import sys
path, at = sys.argv[1], int(sys.argv[2])
data = bytearray(open(path, "rb").read())
data[at] ^= 0xFF
open(path, "wb").write(data)
PY
  check_refused "$1" "${3:-the program file is damaged}"
}

# cut NAME SIZE: the file cut to SIZE bytes.
cut_to() {
  cp "$PLAYER" "$WORK/damaged"
  truncate -s "$2" "$WORK/damaged"
  check_refused "$1" "the program file carries no module and title"
}

flip "a byte of the packed module" $((PACKED_AT + PACKED_BYTES / 2))
flip "the packed module's first byte" "$PACKED_AT"
flip "a byte of the title" "$TITLE_AT"
flip "the trailer's module size" $((FILE_BYTES - 16))
flip "the trailer's checksum" $((FILE_BYTES - 12))
# A changed mark reads as no trailer at all.
flip "the trailer's mark" $((FILE_BYTES - 1)) "the program file carries no module and title"
cut_to "cut by one byte" $((FILE_BYTES - 1))
cut_to "cut in the middle of the module" $((PACKED_AT + PACKED_BYTES / 2))
cut_to "cut to the bare stub" "$STUB_BYTES"
echo "PASS"
