#!/usr/bin/env python3
"""Puts the player page together as one self-contained HTML file.

  build_page.py --engine xmplayer.wasm --module SONG.xm [--title TITLE] [--ft2] --out index.html

The engine, the module (both base64), the worklet's source, the effect and the
page's script go inside the page, so that it opens from disk as well as from
any static server. Without --title the title line is the module's own name
(or its file name when that is empty). With --ft2 the page plays in
FastTracker 2 mode unless its address says ?ft2=0.
"""
import argparse
import base64
import html
import pathlib
import re
import sys

HERE = pathlib.Path(__file__).resolve().parent


def module_name(data, path):
    name = data[17:37].split(b"\0")[0].decode("latin-1").rstrip() if len(data) >= 37 else ""
    printable = "".join(c if " " <= c < "\x7f" else "?" for c in name)
    return printable or path.name


def script(name):
    text = (HERE / name).read_text(encoding="utf-8")
    if re.search(r"</script", text, re.IGNORECASE):
        sys.exit(f"build_page: {name} contains '</script', which would end its script element")
    return text


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--engine", required=True, type=pathlib.Path)
    parser.add_argument("--module", required=True, type=pathlib.Path)
    parser.add_argument("--title", default="")
    parser.add_argument("--ft2", action="store_true")
    parser.add_argument("--out", required=True, type=pathlib.Path)
    args = parser.parse_args()

    try:
        engine = args.engine.read_bytes()
        module = args.module.read_bytes()
    except OSError as error:
        sys.exit(f"build_page: cannot read {error.filename}: {error.strerror}")
    title = args.title or module_name(module, args.module)
    parts = {
        "@TITLE@": html.escape(title),
        "@ENGINE@": base64.b64encode(engine).decode("ascii"),
        "@MODULE@": base64.b64encode(module).decode("ascii"),
        "@FT2@": "1" if args.ft2 else "0",
        "@WORKLET@": script("worklet.js"),
        "@EFFECT@": script("effect.js"),
        "@PLAYER@": script("player.js"),
    }
    page = re.sub("|".join(parts), lambda m: parts[m.group(0)], (HERE / "page.html").read_text(encoding="utf-8"))
    args.out.parent.mkdir(parents=True, exist_ok=True)
    temporary = args.out.with_name(args.out.name + ".part")
    temporary.write_text(page, encoding="utf-8")
    temporary.replace(args.out)


if __name__ == "__main__":
    main()
