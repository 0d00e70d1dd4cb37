#!/usr/bin/env bash
# A packed Windows program (tools/exe-music/windows_image.h) whose file is
# damaged never plays: with one byte changed in the packed image, in the packed
# module, in the title, in the resource tree or in the unpacker's fields (their
# size included), the unpacker finds the checksum wrong before it unpacks
# anything and ends the program with exit code 1; cut short (by its last byte
# that is not padding, in the middle of the packed image, down to the
# headers), it is refused by the loader or by the checksum. Each runs without a display, so that a program that did start
# would say "window not init" and end with code 0, and nothing may reach the
# sound device. The program as made does start (and says "window not init").
# Run by scripts/windows.sh, which provides the Wine prefix and $PLAYED.
#   tests/win32/damaged_program.sh PROGRAM.exe
set -euo pipefail
PROGRAM=$1
: "${WINE:?}" "${PLAYED:?}"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
NAME=$(basename "$PROGRAM" .exe)
fail() { echo "damaged $NAME: FAIL: $*"; exit 1; }

# Where the parts are, from the unpacker's fields (platform/win32/packed_image.h);
# LAST, the offset of the last byte that is not zero (the padding after it
# may be cut without loss, as the loader fills what is missing with zeros).
read -r FIELDS IMAGE MODULE TITLE TREE LAST < <(python3 - "$PROGRAM" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
pe = struct.unpack_from("<I", data, 0x3C)[0]
opt = pe + 24
wide = struct.unpack_from("<H", data, opt)[0] == 0x20B
pointer = 8 if wide else 4
directories = opt + (112 if wide else 96)
block, _ = struct.unpack_from("<II", data, directories + 8 * 12)   # the unpacker's IAT starts the block
tree, tree_size = struct.unpack_from("<II", data, directories + 8 * 2)
table = opt + struct.unpack_from("<H", data, pe + 20)[0]
_, va, _, raw_at = struct.unpack_from("<IIII", data, table + 40 + 8)
at = lambda rva: raw_at + rva - va
fields = at(block) + 4 * pointer
packed_at, image_packed, module_packed = (struct.unpack_from("<I", data, fields + 4 * i)[0] for i in (9, 4, 8))
image = at(block) + packed_at
print(fields, image + image_packed // 2, image + image_packed + module_packed // 2,
      at(tree) + tree_size - 1, at(tree) + 20, len(data.rstrip(b"\0")) - 1)
PY
) || fail "not a packed program"

# run EXE: the exit code in CODE, what it said in SAID, with no display.
run() {
  CODE=0
  rm -f "$PLAYED"
  SAID=$(env -u DISPLAY timeout 60 "$WINE" "$1" 2>&1 >/dev/null) || CODE=$?
  SAID=${SAID//$'\r'/}
}

run "$PROGRAM"
[ "$CODE" -eq 0 ] && grep -qx "window not init" <<<"$SAID" ||
  fail "the program as made: exit code $CODE, said: $SAID"

check() {
  local what=$1 expected=$2
  run "$WORK/damaged.exe"
  [ "$CODE" -eq "$expected" ] || fail "$what: exit code $CODE (said: $SAID)"
  grep -q "window not init" <<<"$SAID" && fail "$what: the program started"
  [ ! -s "$PLAYED" ] || fail "$what: sound was played"
  echo "damaged $NAME: $what: exit code $CODE, nothing played"
}

# flip WHAT OFFSET: one byte inverted.
flip() {
  python3 - "$PROGRAM" "$WORK/damaged.exe" "$2" <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
data[int(sys.argv[3])] ^= 0xFF
open(sys.argv[2], "wb").write(data)
PY
  check "$1" 1
}

# cut WHAT SIZE: the file cut to SIZE bytes. Windows' loader refuses a file
# shorter than its sections; Wine's maps what there is, zeros after it, and
# the checksum refuses that. Either way: not 0, nothing started or played.
cut_to() {
  head -c "$2" "$PROGRAM" >"$WORK/damaged.exe"
  run "$WORK/damaged.exe"
  [ "$CODE" -ne 0 ] || fail "$1: exit code 0 (said: $SAID)"
  grep -q "window not init" <<<"$SAID" && fail "$1: the program started"
  [ ! -s "$PLAYED" ] || fail "$1: sound was played"
  echo "damaged $NAME: $1: exit code $CODE, nothing played"
}

flip "a byte of the packed image" "$IMAGE"
flip "a byte of the packed module" "$MODULE"
flip "the title's last byte" "$TITLE"
flip "a byte of the resource tree" "$TREE"
flip "the checked size's top byte" $((FIELDS + 7))
flip "the packed image's size" $((FIELDS + 16))
flip "the checksum" "$FIELDS"
cut_to "its last byte cut" "$LAST"
cut_to "cut in the middle of the packed image" "$IMAGE"
cut_to "cut to the headers" 512
echo "damaged $NAME: passed"
