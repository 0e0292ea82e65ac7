#!/usr/bin/env python3
"""Writes the game's launcher icon into app/desktop/icons/ (laid out as the
hicolor theme's folders): a cargo truck on a road under a blue sky, as PNGs
at the theme's sizes; the 64 px one also as assets/icon.png, the window's.

    tools/gen_icons.py            write the icons
    tools/gen_icons.py --check    exit 1 if the files are not what this script writes
    tools/gen_icons.py --preview FILE.png   every size side by side, 4x enlarged

The drawing is a list of shapes on a 16-unit square whose main edges lie on
whole units, so the 16 px icon has crisp edges: sky, grass, road, the cargo
box, the cab and its window, the chassis and two wheels. Details that would
only blur at small sizes (the road's dashes, the hub caps, the box's ribs,
the headlight, the hill) are drawn from 32 px up. Each shape is rasterised
through its signed distance, so an edge that falls inside a pixel is
antialiased by how far the pixel's centre is from it. Only the standard
library is used; the output is the same on every run.
"""

import math
import os
import struct
import sys
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "app", "desktop", "icons")
WINDOW_ICON = os.path.join(ROOT, "assets", "icon.png")  # the game window's own, 64 px
ICON = "org.roughhaul.RoughHaul"
SIZES = [16, 22, 24, 32, 48, 64, 128, 256]
DETAIL = 32  # sizes from this up get the small details

SKY_TOP = (70, 150, 225)
SKY_LOW = (165, 215, 245)
HILL = (120, 175, 95)
GRASS = (80, 150, 60)
ROAD = (70, 70, 78)
DASH = (235, 225, 150)
BOX = (205, 60, 40)
RIB = (160, 40, 28)
CAB = (245, 185, 20)
WINDOW = (40, 70, 110)
CHASSIS = (45, 45, 50)
TYRE = (25, 25, 28)
HUB = (185, 185, 190)
LAMP = (255, 250, 215)


# Shapes: (kind, colour, min size, parameters) in units of 1/16 of the icon.
def shapes():
    s = []

    def add(kind, colour, *params, small=True):
        s.append((kind, colour, 0 if small else DETAIL, params))

    add("sky", SKY_TOP, SKY_LOW, 0.0, 11.0)
    add("circle", HILL, 3.0, 15.0, 7.0, small=False)
    add("rect", GRASS, 0.0, 11.0, 16.0, 12.0, 0.0)
    add("rect", ROAD, 0.0, 12.0, 16.0, 16.0, 0.0)
    for x in (0.5, 5.0, 9.5, 14.0):
        add("rect", DASH, x, 13.9, x + 2.5, 14.4, 0.2, small=False)
    add("rect", CHASSIS, 1.0, 9.0, 15.0, 11.0, 0.0)
    add("rect", BOX, 1.0, 3.0, 9.0, 10.0, 0.3)
    for x in (3.0, 5.0, 7.0):
        add("rect", RIB, x - 0.2, 3.8, x + 0.2, 9.2, 0.1, small=False)
    add("poly", CAB, [(10.0, 5.0), (13.0, 5.0), (15.0, 7.5), (15.0, 10.0), (10.0, 10.0)])
    add("poly", WINDOW, [(11.0, 6.0), (12.6, 6.0), (14.0, 7.8), (11.0, 7.8)])
    add("rect", LAMP, 14.3, 8.3, 15.0, 9.1, 0.15, small=False)
    for cx in (4.0, 12.0):
        add("circle", TYRE, cx, 11.5, 2.0)
        add("circle", HUB, cx, 11.5, 0.8, small=False)
    return s


def clamp01(v):
    return 0.0 if v < 0.0 else 1.0 if v > 1.0 else v


def dist_rect(x, y, p):
    x0, y0, x1, y1, r = p
    hx, hy = (x1 - x0) / 2 - r, (y1 - y0) / 2 - r
    qx = abs(x - (x0 + x1) / 2) - hx
    qy = abs(y - (y0 + y1) / 2) - hy
    out = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return out + min(max(qx, qy), 0.0) - r


def dist_circle(x, y, p):
    cx, cy, r = p
    return math.hypot(x - cx, y - cy) - r


def dist_poly(x, y, p):
    # Convex, clockwise on screen (y down): the largest distance past any edge.
    pts = p[0]
    d = -1e9
    for i, (ax, ay) in enumerate(pts):
        bx, by = pts[(i + 1) % len(pts)]
        ex, ey = bx - ax, by - ay
        n = math.hypot(ex, ey)
        d = max(d, ((x - ax) * ey - (y - ay) * ex) / n)
    return d


def bounds(kind, p):
    if kind == "rect":
        return p[0], p[1], p[2], p[3]
    if kind == "circle":
        return p[0] - p[2], p[1] - p[2], p[0] + p[2], p[1] + p[2]
    if kind == "poly":
        xs = [q[0] for q in p[0]]
        ys = [q[1] for q in p[0]]
        return min(xs), min(ys), max(xs), max(ys)
    return 0.0, 0.0, 16.0, 16.0


DIST = {"rect": dist_rect, "circle": dist_circle, "poly": dist_poly}


def render(size):
    """RGBA rows of the icon at `size` pixels."""
    unit = size / 16.0
    px = [[0.0, 0.0, 0.0, 0.0] for _ in range(size * size)]
    for kind, colour, least, p in shapes():
        if size < least:
            continue
        x0, y0, x1, y1 = bounds(kind, p)
        ix0, iy0 = max(0, int(x0 * unit) - 1), max(0, int(y0 * unit) - 1)
        ix1, iy1 = min(size, int(math.ceil(x1 * unit)) + 1), min(size, int(math.ceil(y1 * unit)) + 1)
        for j in range(iy0, iy1):
            y = (j + 0.5) / unit
            for i in range(ix0, ix1):
                x = (i + 0.5) / unit
                if kind == "sky":
                    t = clamp01((y - p[1]) / (p[2] - p[1]))
                    c = tuple(colour[k] + (p[0][k] - colour[k]) * t for k in range(3))
                    a = 1.0
                else:
                    c = colour
                    a = clamp01(0.5 - DIST[kind](x, y, p) * unit)
                if a <= 0.0:
                    continue
                d = px[j * size + i]
                keep = 1.0 - a
                for k in range(3):
                    d[k] = c[k] / 255.0 * a + d[k] * keep
                d[3] = a + d[3] * keep
    # The whole icon is a rounded square: its corners are cut away.
    radius = 3.0 * unit
    for j in range(size):
        for i in range(size):
            a = clamp01(0.5 - dist_rect(i + 0.5, j + 0.5, (0, 0, size, size, radius)))
            px[j * size + i] = [v * a for v in px[j * size + i]]
    rows = []
    for j in range(size):
        row = bytearray()
        for i in range(size):
            r, g, b, a = px[j * size + i]
            if a > 0.0:  # the colours were summed premultiplied by their cover
                r, g, b = r / a, g / a, b / a
            row += bytes(int(round(clamp01(v) * 255)) for v in (r, g, b, a))
        rows.append(bytes(row))
    return rows


def png(rows, width):
    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data))

    raw = b"".join(b"\x00" + r for r in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, len(rows), 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def outputs():
    """The files' bytes by path, relative to OUT or absolute."""
    files = {}
    for size in SIZES:
        files[os.path.join("%dx%d" % (size, size), "apps", ICON + ".png")] = png(render(size), size)
    files[WINDOW_ICON] = files[os.path.join("64x64", "apps", ICON + ".png")]
    return files


def preview(path):
    scale = 4
    rendered = [(s, render(s)) for s in SIZES]
    width = sum(s * scale + 8 for s in SIZES)
    height = SIZES[-1] * scale
    rows = [bytearray(b"\xff\xff\xff\xff" * width) for _ in range(height)]
    x = 0
    for s, img in rendered:
        for j in range(s * scale):
            src = img[j // scale]
            for i in range(s * scale):
                o = (i // scale) * 4
                r, g, b, a = src[o:o + 4]
                # On white, as a launcher on a light panel would show it.
                rows[j][(x + i) * 4:(x + i) * 4 + 4] = bytes(
                    (int(r * a / 255 + 255 * (255 - a) / 255), int(g * a / 255 + 255 * (255 - a) / 255),
                     int(b * a / 255 + 255 * (255 - a) / 255), 255))
        x += s * scale + 8
    with open(path, "wb") as f:
        f.write(png([bytes(r) for r in rows], width))


def main(argv):
    if "--preview" in argv:
        preview(argv[argv.index("--preview") + 1])
        return 0
    files = outputs()
    if "--check" in argv:
        stale = []
        for rel, data in sorted(files.items()):
            path = os.path.join(OUT, rel)
            if not os.path.exists(path) or open(path, "rb").read() != data:
                stale.append(path)
        for path in stale:
            sys.stderr.write("%s is not what %s writes; run it again\n" % (path, argv[0]))
        return 1 if stale else 0
    for rel, data in sorted(files.items()):
        path = os.path.join(OUT, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
