#!/usr/bin/python3
"""Lays out the browser build's data package: the game's assets as they are,
but each font cut down to the characters the game can show (Latin-1, a few
typographic marks, and every character in the given text files), which takes
the two fonts from about 1.4 MB to under 100 kB.

usage: stage_assets.py ASSETS_DIR OUT_DIR STAMP [TEXT_FILE...]
"""
import pathlib
import shutil
import sys

from fontTools import subset

# Printable Latin-1 and the marks a translator or a writer reaches for.
BASE = set(range(0x20, 0x7F)) | set(range(0xA0, 0x100)) | {
    0x2013, 0x2014, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2026, 0x20AC, 0x2122}


def characters(text_files):
    found = set(BASE)
    for name in text_files:
        text = pathlib.Path(name).read_text(encoding="utf-8", errors="ignore")
        found.update(ord(c) for c in text if ord(c) >= 0x20)
    return found


def subset_font(src, dst, codepoints):
    options = subset.Options()
    options.layout_features = ["kern"]
    options.name_IDs = ["*"]  # keeps the family name and the licence fields
    options.notdef_outline = True
    options.hinting = False  # the renderer rasterizes without hints
    font = subset.load_font(str(src), options)
    sub = subset.Subsetter(options)
    sub.populate(unicodes=sorted(codepoints))
    sub.subset(font)
    subset.save_font(font, str(dst), options)


def main(argv):
    if len(argv) < 4:
        sys.stderr.write(__doc__)
        return 2
    assets, out, stamp = pathlib.Path(argv[1]), pathlib.Path(argv[2]), pathlib.Path(argv[3])
    codepoints = characters(argv[4:])
    if out.exists():
        shutil.rmtree(out)
    for src in sorted(assets.rglob("*")):
        if src.is_dir():
            continue
        dst = out / src.relative_to(assets)
        dst.parent.mkdir(parents=True, exist_ok=True)
        if src.suffix.lower() == ".ttf":
            subset_font(src, dst, codepoints)
        else:
            shutil.copyfile(src, dst)
    stamp.write_text("staged\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
