#!/usr/bin/env python3
"""Rewrites a linked Windows program with fewer sections and smaller headers.

    compact_pe.py PROGRAM [--unpacker UNPACKER MAP] [--output FILE]

Every section costs a header entry and padding to the file alignment; the
headers grow by a whole alignment unit once the section table passes it. The
linker (platform/win32/programs.ld.in) leaves three small sections that it
cannot merge itself, because it finds their directories by section name. Here,
where the directories are plain fields:
  - the import lookup tables, copies of the IATs, are cut off the end of
    their section (see drop_lookup_tables);
  - the exception table (.pdata) and the relocations (.reloc) move to the end
    of the section where they add the fewest file bytes, when that is fewer
    than their own section takes;
  - the zero-initialised data (.bss) becomes the tail of the data before it;
  - the headers shrink to what they hold, and the checksum is recomputed.
Addresses do not change, but for the moved contents': the section that takes
another in grows over the other's address range, which keeps the image's
sections contiguous. What moves is found only through its directory: no other
directory, entry point or relocated address points into it (checked).
Anything the tool does not expect stops it with one line; running it again
changes nothing.

With --unpacker the program becomes a program stub, as exe-music packs it
(tools/exe-music/windows_image.cpp): the unpacker (platform/win32/unpacker.c,
linked on its own into UNPACKER, with its link map MAP) joins it as its last
section, .unpack, and the decoder's share of it (from the map) is written in
the DOS header's reserved words, which no loader reads, for the size report.
The unpacker must run wherever it is put: one section of code, entered at its
first byte, with no imports, relocations or writable data. The result goes to
FILE (default: PROGRAM itself).
"""
import re
import struct
import sys

SCN_CODE = 0x20
SCN_INITIALIZED = 0x40
SCN_UNINITIALIZED = 0x80
DIR_IMPORT, DIR_EXCEPTION, DIR_SECURITY, DIR_RELOCATION, DIR_DEBUG = 1, 3, 4, 5, 6
# The sections that can move, and the directory that is their only reference.
MOVABLE = {".pdata": DIR_EXCEPTION, ".reloc": DIR_RELOCATION}


class Refused(Exception):
    pass


def align(value, unit):
    return (value + unit - 1) // unit * unit


def checksum(data):
    """The PE image checksum of data whose checksum field is zero: the 16-bit
    words summed with the carries folded back in, plus the length."""
    total = sum(word for (word,) in struct.iter_unpack("<H", data + b"\0" * (len(data) & 1)))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return (total + len(data)) & 0xFFFFFFFF


class Image:
    def __init__(self, data):
        if data[:2] != b"MZ":
            raise Refused("not an executable (no MZ header)")
        self.pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[self.pe:self.pe + 4] != b"PE\0\0":
            raise Refused("no PE header")
        count, = struct.unpack_from("<H", data, self.pe + 6)
        self.optional_size, = struct.unpack_from("<H", data, self.pe + 20)
        self.opt = self.pe + 24
        magic, = struct.unpack_from("<H", data, self.opt)
        if magic not in (0x10B, 0x20B):
            raise Refused(f"unknown optional header magic {magic:#x}")
        self.directories_at = self.opt + (96 if magic == 0x10B else 112)
        self.image_base = (struct.unpack_from("<I", data, self.opt + 28)[0] if magic == 0x10B
                           else struct.unpack_from("<Q", data, self.opt + 24)[0])
        self.pointer = 4 if magic == 0x10B else 8
        self.directory_count, = struct.unpack_from("<I", data, self.directories_at - 4)
        self.file_alignment, = struct.unpack_from("<I", data, self.opt + 36)
        self.data = bytearray(data)
        table = self.opt + self.optional_size
        self.sections = []
        end_of_file = 0
        for i in range(count):
            name, vsize, va, raw_size, raw_at = struct.unpack_from("<8sIIII", data, table + 40 * i)
            chars, = struct.unpack_from("<I", data, table + 40 * i + 36)
            if struct.unpack_from("<IIHH", data, table + 40 * i + 24) != (0, 0, 0, 0):
                raise Refused(f"section {name!r} has COFF relocations or line numbers")
            end_of_file = max(end_of_file, raw_at + raw_size)
            self.sections.append({"name": name.rstrip(b"\0").decode("latin-1"), "vsize": vsize,
                                  "va": va, "chars": chars,
                                  "raw": bytes(data[raw_at:raw_at + min(raw_size, vsize)])})
        if end_of_file != len(data):
            raise Refused("bytes after the last section (a signature or appended data)")
        for d in (DIR_SECURITY, DIR_DEBUG):
            if d < self.directory_count and self.directory(d)[1]:
                raise Refused(f"data directory {d} holds file offsets")
        self.sections.sort(key=lambda s: s["va"])

    def directory(self, index):
        return struct.unpack_from("<II", self.data, self.directories_at + 8 * index)

    def set_directory(self, index, rva, size):
        struct.pack_into("<II", self.data, self.directories_at + 8 * index, rva, size)

    def relocations(self):
        """(RVA patched, RVA its address points to) per base relocation."""
        if self.directory_count <= DIR_RELOCATION:
            return []
        rva, size = self.directory(DIR_RELOCATION)
        if not size:
            return []
        blob = self.read(rva, size)
        places, at = [], 0
        while at + 8 <= len(blob):
            page, block = struct.unpack_from("<II", blob, at)
            if block < 8:
                raise Refused("malformed base relocation block")
            for (entry,) in struct.iter_unpack("<H", blob[at + 8:at + block]):
                kind, place = entry >> 12, page + (entry & 0xFFF)
                if kind == 0:  # pads a block
                    continue
                if kind not in (3, 10):
                    raise Refused(f"base relocation of type {kind}")
                width = 4 if kind == 3 else 8
                target = int.from_bytes(self.read(place, width), "little") - self.image_base
                places.append((place, target))
            at += block
        return places

    def section_at(self, rva, size=1):
        for s in self.sections:
            if s["va"] <= rva and rva + size <= s["va"] + s["vsize"]:
                return s
        raise Refused(f"no section holds RVA {rva:#x}+{size:#x}")

    def read(self, rva, size):
        s = self.section_at(rva, size)
        start = rva - s["va"]
        return (s["raw"] + b"\0" * s["vsize"])[start:start + size]

    def write_at(self, rva, content):
        s = self.section_at(rva, len(content))
        start = rva - s["va"]
        if start + len(content) > len(s["raw"]):
            raise Refused(f"RVA {rva:#x} has no bytes in the file")
        s["raw"] = s["raw"][:start] + content + s["raw"][start + len(content):]

    def thunks(self, rva):
        """The pointer-sized entries of an import thunk array, without its end."""
        entries = []
        while True:
            entry = int.from_bytes(self.read(rva + self.pointer * len(entries), self.pointer), "little")
            if entry == 0:
                return entries
            entries.append(entry)

    def drop_lookup_tables(self):
        """Each imported DLL has two equal arrays naming its functions: the
        lookup table, which stays as linked, and the IAT, which the loader
        overwrites with the addresses. With the lookup table's RVA at 0 in the
        descriptor, the loader reads the names from the IAT, as it does for
        the programs of linkers that never wrote lookup tables. Done when the
        linker put every lookup table at the end of one section (programs.ld)."""
        if self.directory_count <= DIR_IMPORT or not self.directory(DIR_IMPORT)[1]:
            return
        descriptors, tables = [], []
        at = self.directory(DIR_IMPORT)[0]
        while True:
            lookup, stamp, _, name, iat = struct.unpack("<IIIII", self.read(at, 20))
            if (lookup, name, iat) == (0, 0, 0):
                break
            if lookup:
                if stamp:
                    raise Refused("bound imports (the IAT holds addresses)")
                entries = self.thunks(lookup)
                if entries != self.thunks(iat):
                    raise Refused(f"the lookup table at {lookup:#x} differs from its IAT")
                descriptors.append(at)
                tables.append((lookup, lookup + self.pointer * (len(entries) + 1)))
            at += 20
        if not tables:
            return
        tables.sort()
        start, end = tables[0][0], tables[-1][1]
        host = self.section_at(start, end - start)
        used = len(host["raw"].rstrip(b"\0"))
        if any(b[0] > a[1] + 7 for a, b in zip(tables, tables[1:])) or host["va"] + used > end:
            return  # not one block at the section's end: left as linked
        if self.pointers_into({"va": start, "vsize": end - start}, None):
            raise Refused("something points into the import lookup tables")
        for at in descriptors:
            self.write_at(at, b"\0\0\0\0")
        host["raw"] = host["raw"][:start - host["va"]]
        host["free"] = start - host["va"]  # nothing reads the tables' place now

    def pointers_into(self, section, but):
        """What refers to section other than directory but: directories, the
        entry point, relocated addresses, relocations patching it."""
        low, high = section["va"], section["va"] + section["vsize"]
        found = [f"directory {i}" for i in range(self.directory_count)
                 if i != but and self.directory(i)[1] and low <= self.directory(i)[0] < high]
        entry, = struct.unpack_from("<I", self.data, self.opt + 16)
        if low <= entry < high:
            found.append("the entry point")
        found += [f"the address at {p:#x}" for p, target in self.relocations()
                  if low <= p < high or low <= target < high]
        return found

    def fold_movable(self):
        unit = self.file_alignment
        for name, directory in MOVABLE.items():
            index = next((i for i, s in enumerate(self.sections) if s["name"] == name), None)
            if index in (None, 0) or directory >= self.directory_count:
                continue
            moved = self.sections[index]
            rva, size = self.directory(directory)
            if rva != moved["va"] or size > moved["vsize"]:
                raise Refused(f"{name} is not exactly its directory")
            others = self.pointers_into(moved, directory)
            if others:
                raise Refused(f"{name} is referenced by {', '.join(others)}")
            content = moved["raw"][:size]
            remaining = self.sections[:index] + self.sections[index + 1:]
            # The host whose file grows least; on a tie, read-only before
            # writable, then the nearest before the table.
            best = None
            for position, host in enumerate(remaining):
                if host["chars"] & SCN_UNINITIALIZED or not host["raw"]:
                    continue
                # After the host's last byte in use: its zero bytes may be variables.
                at = align(host.get("free", host["vsize"]), 4)
                limit = (remaining[position + 1]["va"] if position + 1 < len(remaining)
                         else align(moved["va"] + moved["vsize"], 4096)) - host["va"]
                if at + len(content) > limit:
                    continue  # would run into the next section's addresses
                growth = align(at + len(content), unit) - align(len(host["raw"].rstrip(b"\0")), unit)
                key = (growth, bool(host["chars"] & 0x80000000), abs(position - (index - 0.5)))
                if best is None or key < best[0]:
                    best = (key, host, at)
            if best is None or best[0][0] > align(len(content), unit):
                continue  # no cheaper than the section itself
            _, host, at = best
            host["raw"] = host["raw"][:at] + b"\0" * (at - len(host["raw"])) + content
            host["vsize"] = max(host["vsize"], at + len(content))
            host["free"] = at + len(content)
            self.set_directory(directory, host["va"] + at, size)
            # The section before takes over the table's addresses, zero-filled.
            before = self.sections[index - 1]
            before["vsize"] = moved["va"] + moved["vsize"] - before["va"]
            del self.sections[index]

    def fold_bss(self):
        for index in range(len(self.sections) - 1, 0, -1):
            bss, host = self.sections[index], self.sections[index - 1]
            if bss["name"] != ".bss" or bss["raw"] or not bss["chars"] & SCN_UNINITIALIZED:
                continue
            if host["chars"] & (SCN_CODE | SCN_UNINITIALIZED) or not host["chars"] & 0x80000000:
                continue  # only into writable initialised data
            host["vsize"] = bss["va"] + bss["vsize"] - host["va"]
            del self.sections[index]

    def write(self):
        unit = self.file_alignment
        table = self.opt + self.optional_size
        headers = align(table + 40 * len(self.sections), unit)
        if headers > self.sections[0]["va"]:
            raise Refused("the headers would overlap the first section")
        out = bytearray(self.data[:table])
        body = bytearray()
        sizes = {"code": 0, "data": 0, "bss": 0}
        for s in self.sections:
            raw = s["raw"].rstrip(b"\0")
            raw_size = align(len(raw), unit)
            raw_at = headers + len(body) if raw_size else 0
            body += raw + b"\0" * (raw_size - len(raw))
            name = s["name"].encode("latin-1").ljust(8, b"\0")
            out += struct.pack("<8sIIIIIIHHI", name, s["vsize"], s["va"], raw_size, raw_at, 0, 0, 0, 0,
                               s["chars"])
            if s["chars"] & SCN_CODE:
                sizes["code"] += raw_size
            elif s["chars"] & SCN_INITIALIZED:
                sizes["data"] += raw_size
            if s["chars"] & SCN_UNINITIALIZED:
                sizes["bss"] += s["vsize"]
        out += b"\0" * (headers - len(out))
        out += body
        struct.pack_into("<H", out, self.pe + 6, len(self.sections))
        section_alignment, = struct.unpack_from("<I", out, self.opt + 32)
        last = self.sections[-1]
        struct.pack_into("<I", out, self.opt + 56, align(last["va"] + last["vsize"], section_alignment))
        struct.pack_into("<III", out, self.opt + 4, sizes["code"], sizes["data"], sizes["bss"])
        struct.pack_into("<I", out, self.opt + 60, headers)
        struct.pack_into("<I", out, self.opt + 64, 0)
        struct.pack_into("<I", out, self.opt + 64, checksum(bytes(out)))
        return bytes(out)


def unpacker_code(data, link_map):
    """The unpacker's bytes and its decoder's share of them."""
    image = Image(data)
    entry, = struct.unpack_from("<I", image.data, image.opt + 16)
    used = [s for s in image.sections if s["vsize"]]
    if len(used) != 1 or not used[0]["chars"] & SCN_CODE or used[0]["chars"] & 0x80000000:
        raise Refused("the unpacker is not one section of read-only code")
    code = used[0]
    if entry != code["va"]:
        raise Refused("the unpacker is not entered at its first byte")
    for index in range(image.directory_count):
        if image.directory(index)[1]:
            raise Refused(f"the unpacker has data directory {index} (imports or relocations)")
    # The decoder's objects' code (lzma_decode.c, lzma_decode_i686.S), as the
    # map lists it: " .text[$NAME] [newline] ADDRESS SIZE FILE".
    # (Only what was linked: the discarded sections are listed first.)
    linked = link_map[link_map.find("Linker script and memory map"):]
    decoder = sum(int(size, 16) for size in
                  re.findall(r"^ \.text\S*\s+0x[0-9a-f]+\s+0x([0-9a-f]+) .*lzma_decode[^/]*\.obj\)?$", linked, re.M))
    if not decoder:
        raise Refused("the unpacker's map names no decoder (lzma_decode.c)")
    return code["raw"] + b"\0" * (code["vsize"] - len(code["raw"])), code["vsize"], decoder


def compact(data, unpacker=None):
    image = Image(data)
    image.drop_lookup_tables()
    image.fold_movable()
    image.fold_bss()
    if unpacker:
        code, size, decoder = unpacker
        if any(s["name"] == ".unpack" for s in image.sections):
            raise Refused("the program has an unpacker already")
        last = image.sections[-1]
        image.sections.append({"name": ".unpack", "vsize": size, "va": align(last["va"] + last["vsize"], 4096),
                               "chars": SCN_CODE | 0x60000000, "raw": code})
        struct.pack_into("<I", image.data, 0x28, decoder)
    return image.write()


def main():
    args = sys.argv[1:]
    path, unpacker, output = None, None, None
    while args:
        arg = args.pop(0)
        if arg == "--unpacker" and len(args) >= 2:
            unpacker = args.pop(0), args.pop(0)
        elif arg == "--output" and args:
            output = args.pop(0)
        elif path is None and not arg.startswith("--"):
            path = arg
        else:
            path = None
            break
    if path is None:
        sys.exit("usage: compact_pe.py PROGRAM [--unpacker UNPACKER MAP] [--output FILE]")
    try:
        with open(path, "rb") as f:
            data = f.read()
        code = None
        if unpacker:
            with open(unpacker[0], "rb") as f, open(unpacker[1]) as m:
                code = unpacker_code(f.read(), m.read())
        result = compact(data, code)
    except (Refused, OSError, struct.error) as e:
        sys.exit(f"compact_pe.py: {path}: {e}")
    with open(output or path, "wb") as f:
        f.write(result)


if __name__ == "__main__":
    main()
