#!/usr/bin/env python3
"""Puts the player page together as one self-contained HTML file.

  build_page.py --engine xmplayer.wasm --module SONG.xm [--title TITLE] [--ft2] --out index.html
  build_page.py --engine xmplayer.wasm --template --out page.html

The engine, the module (both base64), the worklet's source, the effect and the
page's script go inside the page, so that it opens from disk as well as from
any static server. Without --title the title line is the module's own name
(or its file name when that is empty). With --ft2 the page plays in
FastTracker 2 mode unless its address says ?ft2=0.

With --template the page keeps its places for the title, the module and the
mode (@TITLE@, @MODULE@, @FT2@): exe-music fills them for each song, as this
script would, without emscripten.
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
    parser.add_argument("--module", type=pathlib.Path)
    parser.add_argument("--template", action="store_true")
    parser.add_argument("--title", default="")
    parser.add_argument("--ft2", action="store_true")
    parser.add_argument("--out", required=True, type=pathlib.Path)
    args = parser.parse_args()
    if args.template == (args.module is not None):
        parser.error("give either --module or --template")

    try:
        engine = args.engine.read_bytes()
        module = b"" if args.template else args.module.read_bytes()
    except OSError as error:
        sys.exit(f"build_page: cannot read {error.filename}: {error.strerror}")
    parts = {
        "@ENGINE@": base64.b64encode(engine).decode("ascii"),
        "@WORKLET@": script("worklet.js"),
        "@EFFECT@": script("effect.js"),
        "@PLAYER@": script("player.js"),
    }
    song_places = ("@TITLE@", "@MODULE@", "@FT2@")
    if args.template:
        # Filled later by a plain search: no other part may read like a place.
        for name, text in parts.items():
            for place in song_places:
                if place in text:
                    sys.exit(f"build_page: the text for {name} contains {place}, a place of the template")
    else:
        title = args.title or module_name(module, args.module)
        parts.update({
            "@TITLE@": html.escape(title),
            "@MODULE@": base64.b64encode(module).decode("ascii"),
            "@FT2@": "1" if args.ft2 else "0",
        })
    page = re.sub("|".join(parts), lambda m: parts[m.group(0)], (HERE / "page.html").read_text(encoding="utf-8"))
    args.out.parent.mkdir(parents=True, exist_ok=True)
    temporary = args.out.with_name(args.out.name + ".part")
    temporary.write_text(page, encoding="utf-8")
    temporary.replace(args.out)


if __name__ == "__main__":
    main()
