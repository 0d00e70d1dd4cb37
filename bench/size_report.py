#!/usr/bin/env python3
"""What a program with an embedded module costs beyond the module.

    bench/size_report.py LABEL PROGRAM MAP MODULE

Prints the program's file size, the module's size and the player's overhead
(file - module), then the overhead by section of the file (the section that
carries the module counted without it) and by library, from the GNU ld link
map MAP (input sections summed per archive or object; the module's own bytes
left out). Reads PE (Windows) and ELF (Linux) programs.
"""
import os
import re
import struct
import sys


# Tables that platform/win32/compact_pe.py moves into another section, found
# by their data directory: (directory, the section they had).
FOLDED_TABLES = ((3, ".pdata"), (5, ".reloc"))


def pe_sections(data):
    """(name, bytes in the file) per section, and the headers' bytes. A table
    folded into another section is listed as "<table> in <section>", its bytes
    taken from that section's."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    count = struct.unpack_from("<H", data, pe + 6)[0]
    optional = struct.unpack_from("<H", data, pe + 20)[0]
    table = pe + 24 + optional
    headers = struct.unpack_from("<I", data, pe + 24 + 60)[0]  # SizeOfHeaders
    directories = pe + 24 + (96 if struct.unpack_from("<H", data, pe + 24)[0] == 0x10B else 112)
    sections, folded = [], []
    for i in range(count):
        entry = table + 40 * i
        name = data[entry:entry + 8].rstrip(b"\0").decode()
        if name == ".eh_fram":  # the linker cuts names to the header's 8 bytes
            name = ".eh_frame"
        vsize, va, raw = struct.unpack_from("<III", data, entry + 8)
        for directory, table_name in FOLDED_TABLES:
            rva, size = struct.unpack_from("<II", data, directories + 8 * directory)
            if size and name != table_name and va <= rva < va + vsize:
                folded.append((f"{table_name} in {name}", size))
                raw -= size
        sections.append((name, raw))
    return sections + folded, headers


def elf_sections(data):
    """(name, bytes in the file) per section that occupies the file, and the
    bytes of everything else (headers, alignment, section table)."""
    if data[4] != 2:
        raise SystemExit("size_report: only 64-bit ELF files are read")
    shoff = struct.unpack_from("<Q", data, 0x28)[0]
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x3A)
    entries = [struct.unpack_from("<IIQQQQIIQQ", data, shoff + i * shentsize) for i in range(shnum)]
    names_at = entries[shstrndx][4]

    def name(offset):
        end = data.index(b"\0", names_at + offset)
        return data[names_at + offset:end].decode()

    sections = []
    for e in entries[1:]:
        kind, size = e[1], e[5]
        if kind == 8:  # SHT_NOBITS: .bss and the like take no bytes in the file
            continue
        sections.append((name(e[0]), size))
    return sections, len(data) - sum(s for _, s in sections)


LIBRARY_NAMES = [
    (r"libxmplayer-core(-program(-\w+)?)?\.a", "engine (xmplayer-core)"),
    (r"libxmplayer-playback(-program(-\w+)?)?\.a", "playback (xmplayer-playback)"),
    (r"libxmshell(-\w+)?\.a|main\.cpp\.o(bj)?\b", "shell"),
    (r"libxmunpack\.a", "decoder (unpack/)"),
    (r"libxmeffect\.a", "point effect"),
    (r"libplatform_win32\.a|libplatform_sdl\.a", "platform backend"),
    (r"embedded_resources\.cpp\.o|\.rc\.res", "embedded module and its table"),
    (r"libstdc\+\+", "C++ runtime (libstdc++)"),
    (r"libsupc\+\+", "C++ runtime (libsupc++)"),
    (r"libgcc_eh|libgcc_s|libgcc\.a", "libgcc"),
    (r"libwinpthread|libpthread", "winpthreads"),
    (r"libmingwex\.a", "mingw extras (libmingwex)"),
    (r"libmingw32\.a|crt2\.o|crtbegin\.o|crtend\.o|crt1\.o|crti\.o|crtn\.o|Scrt1\.o|crtbeginS\.o|crtendS\.o|dllcrt2", "C start-up"),
    (r"lib(msvcrt|ucrt|kernel32|user32|gdi32|opengl32|glu32|winmm|advapi32|shell32)\w*\.a|dll stuff", "DLL imports"),
    (r"entry\.c\.o|/shell/", "shell"),
    (r"divide64\.c\.o", "64-bit division (platform/win32)"),
    (r"\.ltrans\d*\.ltrans\.o", "code optimised at the link (engine, shell, effect)"),
]


def library_of(path):
    if path.split()[0] in ("LONG", "BYTE", "SHORT", "QUAD"):
        return "linker script data"
    for pattern, label in LIBRARY_NAMES:
        if re.search(pattern, path):
            return label
    return "other: " + os.path.basename(path.split("(")[0])


def map_libraries(text, kept):
    """Bytes per library from a GNU ld map, over the output sections in kept."""
    start = text.find("Linker script and memory map")
    lines = text[start:].splitlines()
    totals = {}
    output = None
    pending = None  # an input section whose address and size are on the next line
    for line in lines:
        if line and not line[0].isspace():
            output = line.split()[0]
            pending = None
            continue
        if output not in kept:
            continue
        fields = line.split()
        if pending is not None:
            if len(fields) >= 3 and fields[0].startswith("0x") and fields[1].startswith("0x"):
                size = int(fields[1], 16)
                totals[library_of(" ".join(fields[2:]))] = totals.get(library_of(" ".join(fields[2:])), 0) + size
            pending = None
            continue
        if line.startswith(" ") and not line.startswith("  ") and fields:
            if fields[0] == "*fill*":
                if len(fields) >= 3:
                    totals["alignment fill"] = totals.get("alignment fill", 0) + int(fields[2], 16)
                continue
            if fields[0].startswith(("*", "0x", "LONG", "BYTE", "SHORT", "QUAD")):
                continue
            if len(fields) == 1:
                pending = fields[0]
                continue
            if len(fields) >= 4 and fields[1].startswith("0x") and fields[2].startswith("0x"):
                size = int(fields[2], 16)
                label = library_of(" ".join(fields[3:]))
                totals[label] = totals.get(label, 0) + size
    return totals


def attached_to_elf(data):
    """A Linux program exe-music made (platform/sdl/attachment.h): the stub's
    bytes, and the title and packed module after them, with the trailer."""
    if data[:4] != b"\x7fELF" or data[-8:] != b"XMMUSIC1":
        return data, 0, 0
    title, packed = struct.unpack_from("<II", data, len(data) - 24)
    return data[:len(data) - 24 - title - packed], title + 24, packed


def main():
    label, program, map_path, module = sys.argv[1:5]
    data = open(program, "rb").read()
    module_size = os.path.getsize(module) if module else 0
    is_pe = data[:2] == b"MZ"
    stub, appended, packed = attached_to_elf(data)
    if packed or appended:
        # The module is packed after the stub: what the player adds is all but it.
        print(f"{label}: file {len(data):,} bytes, module {module_size:,} packed to {packed:,}, "
              f"player beyond the packed module {len(data) - packed:,} "
              f"(stub {len(stub):,}, title and trailer {appended:,})")
        data, module_size = stub, 0
    sections, rest = (pe_sections if is_pe else elf_sections)(data)
    # The module is the largest block of the section that holds it.
    holder = ".rsrc" if is_pe else ".rodata"
    overhead = len(data) - module_size
    if not (packed or appended):
        print(f"{label}: file {len(data):,} bytes, module {module_size:,}, player overhead {overhead:,}")
    parts = [("headers" if is_pe else "headers, alignment, section table", rest)]
    for name, size in sections:
        if name == holder:
            size -= module_size
            name += " without the module"
        parts.append((name, size))
    small = sum(s for _, s in parts if 0 < s < 512)
    listed = [(n, s) for n, s in parts if s >= 512] + ([("smaller sections", small)] if small else [])
    print("  by section: " + ", ".join(f"{n} {s:,}" for n, s in listed))

    if map_path and os.path.exists(map_path):
        # Sections with bytes in the file (not .bss), the module's excepted.
        kept = {n.split()[0] for n, size in sections if size > 0} - {".rsrc"}
        kept = {n for n in kept if not n.startswith((".debug", ".comment", ".gnu_debug"))}
        totals = map_libraries(open(map_path, errors="replace").read(), kept)
        module_label = "embedded module and its table"
        if module_label in totals:
            totals[module_label] -= module_size if not is_pe else 0
            if totals[module_label] <= 0:
                del totals[module_label]
        ordered = sorted(totals.items(), key=lambda item: -item[1])
        print("  by library (bytes in the file's sections, before their alignment): "
              + ", ".join(f"{n} {s:,}" for n, s in ordered if s))


if __name__ == "__main__":
    main()
