#!/usr/bin/env python3
"""Checks that compact_pe.py's rewrite of a program loads as the linker's
output does: the same bytes at every address, but for the tables it moves
(exception table, relocations: the same bytes at the place their directory now
names, where the linked image held zeros) and the import lookup tables it cuts
(each descriptor then names through its IAT the functions its lookup table
named); every address at least as readable, writable and executable as before.

    same_image.py LINKED COMPACTED

Prints one line; exits 1 at the first difference.
"""
import struct
import sys

MOVED_DIRECTORIES = (3, 5)  # exception table, relocations


class Differs(Exception):
    pass


class Image:
    def __init__(self, data):
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        count, = struct.unpack_from("<H", data, pe + 6)
        optional, = struct.unpack_from("<H", data, pe + 20)
        opt = pe + 24
        self.wide = struct.unpack_from("<H", data, opt)[0] == 0x20B
        self.pointer = 8 if self.wide else 4
        size, = struct.unpack_from("<I", data, opt + 56)
        self.entry, = struct.unpack_from("<I", data, opt + 16)
        at = opt + (112 if self.wide else 96)
        self.directories = [struct.unpack_from("<II", data, at + 8 * i)
                            for i in range(struct.unpack_from("<I", data, at - 4)[0])]
        self.memory = bytearray(size)
        self.access = [0] * (size // 4096)  # section characteristics per page
        for i in range(count):
            vsize, va, raw_size, raw_at = struct.unpack_from("<IIII", data, opt + optional + 40 * i + 8)
            chars, = struct.unpack_from("<I", data, opt + optional + 40 * i + 36)
            content = data[raw_at:raw_at + min(raw_size, vsize)]
            self.memory[va:va + len(content)] = content
            for page in range(va // 4096, (va + vsize + 4095) // 4096):
                self.access[page] = chars

    def word(self, rva, width):
        return int.from_bytes(self.memory[rva:rva + width], "little")

    def imports(self):
        """(descriptor RVA, DLL name RVA, IAT RVA, lookup RVA, names) per DLL."""
        found = []
        if len(self.directories) < 2 or not self.directories[1][1]:
            return found
        at = self.directories[1][0]
        while True:
            lookup, _, _, name, iat = struct.unpack_from("<IIIII", self.memory, at)
            if (lookup, name, iat) == (0, 0, 0):
                return found
            table, names = lookup or iat, []
            while self.word(table + self.pointer * len(names), self.pointer):
                names.append(self.word(table + self.pointer * len(names), self.pointer))
            found.append((at, name, iat, lookup, names))
            at += 20


def compare(linked, compacted):
    a, b = Image(linked), Image(compacted)
    if len(a.memory) != len(b.memory) or a.entry != b.entry:
        raise Differs("image size or entry point")
    allowed = bytearray(len(a.memory))  # 1 where the bytes may differ

    def allow(rva, size):
        allowed[rva:rva + size] = b"\1" * size

    imports_a, imports_b = a.imports(), b.imports()
    if [(d, n, t, names) for d, n, t, _, names in imports_a] != \
            [(d, n, t, names) for d, n, t, _, names in imports_b]:
        raise Differs("the imported functions")
    for descriptor, _, _, lookup, names in imports_a:
        allow(descriptor, 4)
        if lookup:  # no longer read: free for the moved tables
            allow(lookup, a.pointer * (len(names) + 1))
    for index in MOVED_DIRECTORIES:
        if index >= len(a.directories) or not a.directories[index][1]:
            continue
        (old, size), (new, new_size) = a.directories[index], b.directories[index]
        if new_size != size or a.memory[old:old + size] != b.memory[new:new + size]:
            raise Differs(f"directory {index}: not the same table")
        if (old, size) != (new, new_size) and any(
                a.memory[rva] and not allowed[rva] for rva in range(new, new + size)):
            raise Differs(f"directory {index}: moved over bytes in use")
        allow(old, size)
        allow(new, size)
    for i, directory in enumerate(a.directories):
        if i not in MOVED_DIRECTORIES and b.directories[i] != directory:
            raise Differs(f"directory {i} changed")
    for rva in range(len(a.memory)):
        if a.memory[rva] != b.memory[rva] and not allowed[rva]:
            raise Differs(f"the byte at RVA {rva:#x}")
    for page, (before, after) in enumerate(zip(a.access, b.access)):
        # read 0x40000000, write 0x80000000, execute 0x20000000
        if before & 0xE0000000 & ~after:
            raise Differs(f"page at RVA {page * 4096:#x} lost an access right")
    moved = sum(1 for i in MOVED_DIRECTORIES if i < len(a.directories) and a.directories[i] != b.directories[i])
    return f"{moved} tables moved, {len(imports_a)} DLLs' imports the same"


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: same_image.py LINKED COMPACTED")
    linked, compacted = (open(p, "rb").read() for p in sys.argv[1:])
    try:
        print(f"{sys.argv[2]}: loads as {sys.argv[1]} ({compare(linked, compacted)})")
    except (Differs, struct.error) as e:
        print(f"{sys.argv[2]}: differs from {sys.argv[1]}: {e}")
        sys.exit(1)


if __name__ == "__main__":
    main()
