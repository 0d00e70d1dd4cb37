#!/usr/bin/env python3
"""Checks a Windows program against the loader rules that Wine does not all
enforce but Windows does, so that a layout which runs under Wine here cannot
fail to load there (and the 32-bit programs, which cannot run here, are checked
at all). The packed programs (tools/exe-music/windows_image.h) hold most of
their image in a section with no bytes in the file, which their unpacker
fills: what the loader reads before the entry point runs (imports,
relocations, thread-local storage, load configuration) must be in the file's
bytes; what the program reads later through the header (resources, the
exception table) may point into the filled memory.

    pe_rules.py PROGRAM...

Prints one line per program; exits 1 naming the first rule a program breaks.
"""
import struct
import sys


class Broken(Exception):
    pass


def need(condition, rule):
    if not condition:
        raise Broken(rule)


def check(data):
    need(data[:2] == b"MZ", "starts with MZ")
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    need(data[pe:pe + 4] == b"PE\0\0", "PE signature where e_lfanew points")
    count, = struct.unpack_from("<H", data, pe + 6)
    optional_size, = struct.unpack_from("<H", data, pe + 20)
    opt = pe + 24
    magic, = struct.unpack_from("<H", data, opt)
    need(magic in (0x10B, 0x20B), "PE32 or PE32+ optional header")
    wide = magic == 0x20B
    entry, = struct.unpack_from("<I", data, opt + 16)
    image_base = struct.unpack_from("<Q", data, opt + 24)[0] if wide else struct.unpack_from("<I", data, opt + 28)[0]
    section_alignment, file_alignment = struct.unpack_from("<II", data, opt + 32)
    size_of_image, size_of_headers, stored_checksum = struct.unpack_from("<III", data, opt + 56)
    directories_at = opt + (112 if wide else 96)
    directory_count, = struct.unpack_from("<I", data, directories_at - 4)
    need(directories_at + 8 * directory_count <= opt + optional_size, "directories inside the optional header")

    need(file_alignment >= 512 and file_alignment & (file_alignment - 1) == 0 and file_alignment <= 65536,
         "file alignment a power of two from 512 to 64K")
    need(section_alignment >= 4096 and section_alignment % file_alignment == 0,
         "section alignment at least a page and a multiple of the file alignment")
    table = opt + optional_size
    need(size_of_headers % file_alignment == 0, "SizeOfHeaders a multiple of the file alignment")
    need(size_of_headers >= table + 40 * count, "SizeOfHeaders covers the section table")

    def up(value, unit):
        return (value + unit - 1) // unit * unit

    sections = []
    expected_va = up(size_of_headers, section_alignment)
    for i in range(count):
        name, vsize, va, raw_size, raw_at = struct.unpack_from("<8sIIII", data, table + 40 * i)
        chars, = struct.unpack_from("<I", data, table + 40 * i + 36)
        label = name.rstrip(b"\0").decode("latin-1")
        need(va == expected_va, f"{label}: sections follow each other with no gap in memory")
        need(vsize > 0, f"{label}: a size in memory")
        need(raw_size % file_alignment == 0, f"{label}: raw size a multiple of the file alignment")
        need(raw_size == 0 or raw_at % file_alignment == 0, f"{label}: raw data at a multiple of the file alignment")
        need(raw_size == 0 or raw_at >= size_of_headers, f"{label}: raw data after the headers")
        need(raw_at + raw_size <= len(data), f"{label}: raw data inside the file")
        sections.append((label, va, vsize, raw_at, raw_size, chars))
        expected_va = up(va + vsize, section_alignment)
    need(size_of_image == expected_va, "SizeOfImage ends with the last section")

    def file_bytes(rva, size):
        """The bytes at rva as the loader maps them (zeros past the raw data)."""
        for label, va, vsize, raw_at, raw_size, _ in sections:
            if va <= rva and rva + size <= va + vsize:
                start = rva - va
                present = data[raw_at + start:raw_at + min(raw_size, start + size)] if start < raw_size else b""
                return present + b"\0" * (size - len(present))
        raise Broken(f"RVA {rva:#x}+{size} inside a section")

    need(image_base % 0x10000 == 0, "image base a multiple of 64 KB")
    raw_ranges = sorted((raw_at, raw_at + raw_size) for _, _, _, raw_at, raw_size, _ in sections if raw_size)
    need(all(a[1] <= b[0] for a, b in zip(raw_ranges, raw_ranges[1:])), "no two sections share file bytes")

    def in_file(rva, size):
        """Whether the loader finds the bytes at rva in the file, not in
        memory it zero-fills."""
        return any(va <= rva and rva + size <= va + min(vsize, raw_size)
                   for _, va, vsize, _, raw_size, _ in sections)

    # import, relocations, thread-local storage, load configuration, bound
    # imports, import address table, .NET header: read at load.
    read_at_load = {1: "imports", 5: "relocations", 9: "thread-local storage", 10: "load configuration",
                    11: "bound imports", 12: "import address table", 14: ".NET header"}
    directory = {}
    for index in range(directory_count):
        rva, size = struct.unpack_from("<II", data, directories_at + 8 * index)
        directory[index] = (rva, size)
        if size and index != 4:  # 4, the signature, is a file offset
            file_bytes(rva, size)
            if index in read_at_load:
                need(in_file(rva, size), f"the {read_at_load[index]} in the file's bytes (the loader reads them "
                     "before the program runs)")
    characteristics, = struct.unpack_from("<H", data, pe + 22)
    dll_characteristics, = struct.unpack_from("<H", data, opt + 70)
    if not directory.get(5, (0, 0))[1]:
        need(characteristics & 0x0001 and not dll_characteristics & 0x0040,
             "without relocations: marked as stripped of them, not for address randomisation")
    need(any(va <= entry < va + vsize and chars & 0x20000000 for _, va, vsize, _, _, chars in sections),
         "entry point in an executable section")

    def loaded(rva, size):
        """Bytes the loader reads before the program runs: in the file."""
        need(in_file(rva, size), f"RVA {rva:#x}+{size} of the imports in the file's bytes")
        return file_bytes(rva, size)

    def string(rva):
        text = b""
        while not text.endswith(b"\0"):
            text += loaded(rva + len(text), 1)
        return text[:-1]

    # Imports: every DLL and function name readable, as the loader reads them.
    pointer = 8 if wide else 4
    if directory_count > 1 and struct.unpack_from("<I", data, directories_at + 12)[0]:
        at = struct.unpack_from("<I", data, directories_at + 8)[0]
        while True:
            lookup, _, _, name, iat = struct.unpack("<IIIII", loaded(at, 20))
            if (lookup, name, iat) == (0, 0, 0):
                break
            need(string(name), f"import descriptor at {at:#x}: a DLL name")
            names_at, n = lookup or iat, 0
            while True:
                thunk = int.from_bytes(loaded(names_at + pointer * n, pointer), "little")
                if thunk == 0:
                    break
                if not thunk >> (pointer * 8 - 1):  # by name, not by ordinal
                    need(string((thunk & 0x7FFFFFFF) + 2), f"import {n} of {string(name)!r}: a name")
                n += 1
            need(n > 0, f"imports of {string(name)!r}: at least one")
            at += 20

    # Base relocations: well-formed blocks, every patched address inside the image.
    if directory_count > 5:
        rva, size = struct.unpack_from("<II", data, directories_at + 40)
        blob = file_bytes(rva, size) if size else b""
        at = 0
        while at < len(blob):
            page, block = struct.unpack_from("<II", blob, at)
            need(block >= 8 and block % 4 == 0 and at + block <= len(blob), "relocation blocks well-formed")
            for (fixup,) in struct.iter_unpack("<H", blob[at + 8:at + block]):
                kind = fixup >> 12
                if kind == 0:
                    continue
                need(kind == (10 if wide else 3), f"relocation type {kind} of this machine")
                place = page + (fixup & 0xFFF)
                value = int.from_bytes(file_bytes(place, pointer), "little") - image_base
                need(0 <= value <= size_of_image, f"relocated address at {place:#x} inside the image")
            at += block

    if stored_checksum:
        copy = bytearray(data)
        struct.pack_into("<I", copy, opt + 64, 0)
        total = sum(w for (w,) in struct.iter_unpack("<H", bytes(copy) + b"\0" * (len(copy) & 1)))
        while total >> 16:
            total = (total & 0xFFFF) + (total >> 16)
        need(stored_checksum == total + len(data), "checksum matches the file")
    return f"{count} sections, headers {size_of_headers} bytes"


def main():
    failed = False
    for path in sys.argv[1:]:
        try:
            print(f"{path}: loader rules kept ({check(open(path, 'rb').read())})")
        except (Broken, struct.error) as e:
            print(f"{path}: breaks a loader rule: {e}")
            failed = True
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
