#!/usr/bin/env python3
"""Builds the world of the "GamePlay" scene: the landscape and the fifteen
routes, as data for the scene.

Writes:
    assets/world/terrain.r16   heightfield, little-endian uint16, RES x RES,
                               rows along +Z, columns along +X
    assets/world/world.json    terrain placement, water, tracks, bridges,
                               scenery, the checkpoint and the fifteen routes
                               with their hazards (docs/world.md has the format)
    assets/world/terrain_dirt.r8  the dirt painted on the ground under the
                               tracks, one byte a heightfield sample
    docs/images/world_map.png  top-down overview (only with --map)

The world is built in this order, every step from the fixed seed:
 1. natural ground: a base level, designed hills and ridges, fractal noise;
 2. water carves its bed: the river valley, the lakes and the pond;
 3. tracks (smooth splines through hand-placed control points) get a height
    profile: the natural ground along them, smoothed, held within the
    track's grade limit, kept above nearby water, flat at junctions, route
    ends and bridges;
 4. the tracks carve the ground: a flat band across their width, shoulders
    that blend into the natural ground, ditches, ledges and bumps where the
    track says so; wherever a track crosses water it becomes a bridge and
    leaves the ground under it alone;
 5. routes follow the tracks from their start to their parking target; the
    driving line, target speeds, hazards and fall detectors come from the
    route's pieces;
 6. scenery (trees, boulders, the checkpoint) goes where nothing drives;
 7. the ground under every track is painted with dirt, so that wherever the
    ground shows through the flat strips of the road's dirt (over a crest,
    on bumps, in a coarse far-off mesh) it shows dirt too, not grass.

Usage:
    tools/gen_world.py           write terrain.r16, terrain_dirt.r8 and world.json
    tools/gen_world.py --map     also write docs/images/world_map.png
    tools/gen_world.py --check   exit 1 if the files on disk differ from what this script writes
    tools/gen_world.py --out DIR write into DIR instead of assets/world
    tools/gen_world.py --draft   write even when the design checks fail (while editing the layout)
"""

import json
import math
import os
import random
import struct
import sys
import zlib

sys.dont_write_bytecode = True  # importing the shared module leaves no __pycache__ in tools/
from json_text import dump

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SEED = 7321

# Heightfield: RES x RES samples over SIZE metres, its corner at ORIGIN.
RES = 513
SIZE = 1280.0
CELL = SIZE / (RES - 1)
ORIGIN = (-640.0, 0.0, -640.0)
HEIGHT_SCALE = 160.0

# Every level starts its truck this high above the ground under it, as the
# fixed placement of level 13 does.
TRUCK_REST = 1.0
LEVEL13_START = (171.24, 45.96, 297.81)
LEVEL13_YAW = -90.0

TIME_LIMITS = [101, 101, 121, 121, 141, 141, 141, 151, 151, 151, 151, 151, 151, 151, 151]
CARGO = ["Wood", "Barrel", "Wood1", "Drum", "Rock", "Bale", "Crate1", "CuttenWood", "Crate",
         "Wood1", "Wood", "Barrel", "Crate1", "Drum", "Rock"]
CARGO_TAGS = {"Wood": "Woods", "Drum": "Drums", "Rock": "Rocks", "Bale": "Bales",
              "Crate": "Crates", "Barrel": "Barrels", "CuttenWood": "CuttenWoods",
              "Wood1": "Woods1", "Crate1": "Crates1"}

def level_grade_limit(n):
    """Steepest grade a route of level n may hold: gentle at first, steeper later."""
    return 0.12 if n <= 4 else (0.14 if n <= 7 else 0.17)


# ---------------------------------------------------------------- geography

RIVER_LEVEL = 20.0
RIVER = [(-150, 700), (-115, 540), (-62, 410), (-55, 300), (-82, 180), (-42, 60), (-32, -60),
         (-60, -150), (-150, -250), (-250, -320), (-330, -370)]
RIVER_HALF_WIDTH = 11.0
OUTFLOW = [(-420, -470), (-470, -530), (-505, -600), (-520, -700)]

# Lakes: name, centre, semi-axes (x, z), water level. A level of None puts the water 1.5 m below the lowest natural ground on a
# ring a little outside the shore, so the basin holds it.
LAKES = [
    ("Lake", (-385.0, -390.0), (150.0, 100.0), RIVER_LEVEL),
    ("Tarn", (385.0, 498.0), (68.0, 42.0), None),
    ("Pond", (352.0, -418.0), (62.0, 34.0), None),
]

# Hills: centre x, z, radius, height (a Gaussian bump each).
HILLS = [
    (430, 500, 175, 50),   # north-east highland
    (505, 560, 110, 14),
    (200, 340, 110, 8),
    (210, 150, 85, 10),    # hills west of the checkpoint
    (195, 118, 55, 18),
    (505, 60, 125, 30),    # hill east of the checkpoint
    (560, -120, 110, 16),
    (420, -200, 150, 8),   # farmland swells
    (140, -360, 130, 7),
    (-330, 60, 290, 16),   # western plateau
    (-215, 150, 60, 20),   # the forest knoll
    (-470, 520, 220, 58),  # north-west ridge
    (-300, 590, 140, 34),
    (-600, 330, 150, 30),
    (-420, -200, 140, 14), # plateau above the lake
    (-560, -560, 120, 14),
    (-250, -560, 110, 10),
    (80, 520, 120, 10),
    (140, -262, 70, 20),   # the south knoll
    (-20, -330, 80, 10),
]

# Escarpments: a line with the ground raised on its left (seen along the line)
# by `rise` metres over `width` metres: the lake cliff and the pass walls.
ESCARPMENTS = [
    ([(-520, -255), (-440, -262), (-360, -258), (-285, -240)], 9.0, 10.0),
    ([(-415, 455), (-450, 520), (-500, 575)], 10.0, 12.0),
    ([(-400, 360), (-430, 420)], 8.0, 10.0),
]

# The military checkpoint: a crossroads with a barrier on each arm.
CHECKPOINT = (330.0, 80.0)
GATE_DISTANCE = 20.0  # barrier from the crossroads centre


# Tracks: id, kind, control points. Track kinds set the width, the grade
# limit and the shoulders. A control point shared by two tracks is a
# junction; tracks meet nowhere else. Positions along a track are given as
# control-point indices, fractions in between.
TRACK_KINDS = {
    #        half width, grade limit, shoulder width (metres, fraction, metres)
    "road": (3.6, 0.085, 11.0),
    "track": (3.4, 0.11, 9.0),
    "hill": (3.2, 0.15, 8.0),
}

TRACKS = [
    ("EM", "road", [(400, 380), (360, 300), (338, 200), (330, 80), (322, -40), (290, -150),
                    (240, -300), (222, -380), (205, -450), (182, -620)]),
    ("BN", "track", [(360, 300), (260, 301), (171.24, 297.81), (90, 298), (15, 300), (-55, 300),
                    (-130, 298), (-210, 291), (-290, 300)]),
    ("CW", "road", [(330, 80), (250, 74), (160, 58), (70, 42), (-8, 35)]),
    ("BS", "road", [(290, -150), (180, -128), (85, -112), (20, -108), (-51, -111), (-122, -108),
                    (-185, -95), (-250, -80)]),
    ("FL", "road", [(240, -300), (330, -300), (430, -330), (478, -395), (440, -470),
                    (340, -478), (262, -448), (222, -380)]),
    ("RB", "track", [(15, 300), (-18, 235), (-48, 180), (-32, 110), (-8, 35), (2, -40), (20, -108)]),
    ("CE", "track", [(330, 80), (410, 92), (490, 50), (550, -40), (545, -170), (490, -290),
                     (430, -330)]),
    ("FT", "track", [(-300, -250), (-262, -165), (-250, -80), (-262, 40), (-292, 165), (-290, 300)]),
    ("LS", "track", [(-300, -250), (-390, -268), (-480, -282), (-548, -355), (-557, -455),
                     (-497, -540), (-400, -580), (-300, -560), (-232, -492)]),
    ("RP", "hill", [(-290, 300), (-350, 345), (-408, 410), (-440, 490), (-510, 555), (-600, 605)]),
    ("WF", "track", [(-262, 40), (-370, 28), (-470, 72), (-545, 165), (-575, 300), (-560, 430),
                    (-510, 555)]),
    ("TC", "track", [(400, 380), (470, 410), (505, 480), (478, 552), (400, 578), (330, 570)]),
    ("NH", "hill", [(330, 570), (240, 558), (160, 500), (100, 420), (52, 352), (15, 300)]),
    ("HD", "track", [(505, 480), (565, 400), (590, 300), (572, 200), (525, 120), (490, 50)]),
    ("WB", "track", [(-210, 291), (-160, 215), (-110, 125), (-80, 40), (-72, -40), (-122, -108)]),
    ("SC", "track", [(85, -112), (92, -200), (70, -300), (10, -390), (-70, -455), (-160, -505),
                     (-232, -492)]),
]

# Track features: (track, from, to, kind, value). Kinds: "rough" (bump height
# in metres), "ditch" (depth in metres on both sides), "ledge" (side, drop in
# metres: the ground falls away past the edge; side +1 is the direction
# (dz, -dx) from the track's own heading (dx, dz), i.e. +X for a track heading
# +Z, and -1 the other), "narrow" (half width in metres).
FEATURES = [
    ("CE", 2.6, 3.7, "rough", 0.15),
    ("CE", 1.2, 2.6, "ditch", 0.7),
    ("RB", 1.4, 3.6, "ditch", 0.6),
    ("RB", 4.4, 5.2, "rough", 0.24),
    ("LS", 0.5, 1.7, "narrow", 2.9),
    ("LS", 0.5, 1.7, "ledge", (-1, 5.0)),
    ("LS", 6.5, 7.3, "rough", 0.2),
    ("WF", 1.4, 2.2, "rough", 0.22),
    ("WF", 2.3, 3.1, "narrow", 2.9),
    ("WF", 2.3, 3.1, "ledge", (1, 5.0)),
    ("WF", 4.2, 5.0, "ditch", 0.8),
    ("RP", 2.2, 2.9, "narrow", 2.9),
    ("TC", 2.6, 3.4, "narrow", 3.0),
    ("TC", 2.6, 3.4, "ledge", (-1, 4.0)),
    ("NH", 2.3, 3.2, "ditch", 0.8),
    ("NH", 3.3, 4.0, "rough", 0.3),
    ("FT", 0.5, 1.6, "ditch", 0.5),
    ("BN", 6.4, 7.1, "rough", 0.16),
    ("CW", 1.3, 2.0, "rough", 0.16),
    ("CW", 2.1, 3.2, "ditch", 0.6),
    ("HD", 1.75, 2.5, "narrow", 3.0),
    ("HD", 1.75, 2.5, "ledge", (1, 5.0)),
    ("HD", 3.8, 4.8, "ditch", 0.7),
    ("WB", 2.2, 3.0, "rough", 0.22),
    ("SC", 2.6, 3.4, "rough", 0.3),
    ("SC", 1.0, 2.5, "ditch", 0.8),
]

# Routes: level, pieces (track, from, to; a piece runs backwards when from >
# to; consecutive pieces meet at a junction), rock trips (metres along the
# route where the truck sets a rock off).
ROUTES = [
    (1, [("FL", 0.15, 3.75)], []),
    (2, [("FL", 3.9, 7.0), ("EM", 7.0, 5.6)], []),
    (3, [("BS", 0.25, 6.3)], []),
    (4, [("EM", 5.4, 3.0), ("EM", 3.0, 1.2)], []),
    (5, [("FT", 0.5, 5.0), ("RP", 0.0, 0.5)], [230]),
    (6, [("CE", 0.4, 6.0)], []),
    (7, [("FT", 3.0, 0.0), ("LS", 0.0, 3.3)], [440]),
    (8, [("HD", 1.5, 5.0), ("CE", 2.0, 0.0), ("EM", 3.0, 4.4)], [280]),
    (9, [("BN", 3.4, 4.0), ("RB", 0.0, 6.0), ("BS", 3.0, 5.5)], []),
    (10, [("WF", 0.4, 5.6)], [410]),
    (11, [("EM", 1.6, 0.0), ("TC", 0.0, 5.0), ("NH", 0.0, 0.6)], [150]),
    (12, [("EM", 0.5, 3.0), ("CW", 0.0, 4.0), ("RB", 4.0, 5.0)], [350]),
    (13, [("BN", 2.0, 8.0), ("RP", 0.0, 2.8)], [560]),
    (14, [("SC", 0.05, 6.0), ("LS", 8.0, 6.75)], [90, 525]),
    (15, [("NH", 1.75, 5.0), ("BN", 4.0, 7.0), ("WB", 0.0, 2.0)], [565]),
]


# ------------------------------------------------------------------ helpers

PROBLEMS = []


def problem(text):
    """A design fault: reported at the end, and the run fails."""
    PROBLEMS.append(text)


def clamp(v, lo, hi):
    return lo if v < lo else hi if v > hi else v


def smoothstep(e0, e1, x):
    t = clamp((x - e0) / (e1 - e0), 0.0, 1.0)
    return t * t * (3.0 - 2.0 * t)


def lerp(a, b, t):
    return a + (b - a) * t


def smin(a, b, k):
    """Smooth minimum: min(a, b) with the corner rounded over k metres."""
    h = clamp(0.5 + 0.5 * (b - a) / k, 0.0, 1.0)
    return lerp(b, a, h) - k * h * (1.0 - h)


def r2(v):
    return round(float(v), 2)


def r3(v):
    return round(float(v), 3)


def seg_dist(px, pz, ax, az, bx, bz):
    """Distance from p to segment ab, the parameter of the nearest point, and
    the side of ab that p lies on (+1 on the side of (dz, -dx) for the
    direction (dx, dz) of ab)."""
    dx, dz = bx - ax, bz - az
    ll = dx * dx + dz * dz
    t = 0.0 if ll == 0 else clamp(((px - ax) * dx + (pz - az) * dz) / ll, 0.0, 1.0)
    qx, qz = ax + dx * t - px, az + dz * t - pz
    side = 1.0 if (dx * (pz - az) - dz * (px - ax)) < 0 else -1.0
    return math.sqrt(qx * qx + qz * qz), t, side


def yaw_of(dx, dz):
    return math.degrees(math.atan2(dx, dz))


class Noise:
    """Value noise on a periodic 256 x 256 lattice with smooth interpolation."""

    def __init__(self, seed):
        rng = random.Random(seed)
        self.v = [rng.random() * 2.0 - 1.0 for _ in range(256 * 256)]

    def at(self, x, y):
        xi, yi = math.floor(x), math.floor(y)
        fx, fy = x - xi, y - yi
        sx, sy = fx * fx * (3 - 2 * fx), fy * fy * (3 - 2 * fy)
        x0, y0 = int(xi) & 255, int(yi) & 255
        x1, y1 = (x0 + 1) & 255, (y0 + 1) & 255
        v = self.v
        a, b = v[(y0 << 8) | x0], v[(y0 << 8) | x1]
        c, d = v[(y1 << 8) | x0], v[(y1 << 8) | x1]
        return a + (b - a) * sx + (c - a) * sy + (a - b - c + d) * sx * sy


def catmull_rom(points, step=1.0):
    """Centripetal Catmull-Rom through the points, resampled every `step`
    metres. Returns xs, zs and the arc length at each control point."""
    pts = [tuple(map(float, p)) for p in points]
    ext = [(2 * pts[0][0] - pts[1][0], 2 * pts[0][1] - pts[1][1])] + pts + \
          [(2 * pts[-1][0] - pts[-2][0], 2 * pts[-1][1] - pts[-2][1])]
    fine = []
    cp_index = []
    for i in range(1, len(ext) - 2):
        p0, p1, p2, p3 = ext[i - 1], ext[i], ext[i + 1], ext[i + 2]

        def tj(ti, a, b):
            return ti + max(1e-6, math.hypot(b[0] - a[0], b[1] - a[1])) ** 0.5

        t0 = 0.0
        t1 = tj(t0, p0, p1)
        t2 = tj(t1, p1, p2)
        t3 = tj(t2, p2, p3)
        n = 64
        cp_index.append(len(fine))
        for k in range(n):
            t = t1 + (t2 - t1) * k / n
            a1 = [(t1 - t) / (t1 - t0) * p0[c] + (t - t0) / (t1 - t0) * p1[c] for c in (0, 1)]
            a2 = [(t2 - t) / (t2 - t1) * p1[c] + (t - t1) / (t2 - t1) * p2[c] for c in (0, 1)]
            a3 = [(t3 - t) / (t3 - t2) * p2[c] + (t - t2) / (t3 - t2) * p3[c] for c in (0, 1)]
            b1 = [(t2 - t) / (t2 - t0) * a1[c] + (t - t0) / (t2 - t0) * a2[c] for c in (0, 1)]
            b2 = [(t3 - t) / (t3 - t1) * a2[c] + (t - t1) / (t3 - t1) * a3[c] for c in (0, 1)]
            fine.append(((t2 - t) / (t2 - t1) * b1[0] + (t - t1) / (t2 - t1) * b2[0],
                         (t2 - t) / (t2 - t1) * b1[1] + (t - t1) / (t2 - t1) * b2[1]))
    cp_index.append(len(fine))
    fine.append(pts[-1])
    acc = [0.0]
    for i in range(1, len(fine)):
        acc.append(acc[-1] + math.hypot(fine[i][0] - fine[i - 1][0], fine[i][1] - fine[i - 1][1]))
    total = acc[-1]
    count = max(2, int(round(total / step)) + 1)
    xs, zs = [], []
    j = 0
    for k in range(count):
        s = total * k / (count - 1)
        while j < len(fine) - 2 and acc[j + 1] < s:
            j += 1
        seg = acc[j + 1] - acc[j]
        t = 0.0 if seg <= 0 else (s - acc[j]) / seg
        xs.append(lerp(fine[j][0], fine[j + 1][0], t))
        zs.append(lerp(fine[j][1], fine[j + 1][1], t))
    return xs, zs, [acc[i] for i in cp_index]


# ------------------------------------------------------------------- ground

class Ground:
    """The heightfield being built, with bilinear look-ups."""

    def __init__(self):
        self.h = [0.0] * (RES * RES)

    def at(self, x, z):
        fx = clamp((x - ORIGIN[0]) / CELL, 0.0, RES - 1.0)
        fz = clamp((z - ORIGIN[2]) / CELL, 0.0, RES - 1.0)
        j, i = min(int(fx), RES - 2), min(int(fz), RES - 2)
        u, v = fx - j, fz - i
        h = self.h
        top = h[i * RES + j] * (1 - u) + h[i * RES + j + 1] * u
        bot = h[(i + 1) * RES + j] * (1 - u) + h[(i + 1) * RES + j + 1] * u
        return top * (1 - v) + bot * v


def ground_box(x0, z0, x1, z1):
    """Row and column ranges of the samples inside a world rectangle."""
    j0 = max(0, int(math.ceil((x0 - ORIGIN[0]) / CELL)))
    j1 = min(RES - 1, int(math.floor((x1 - ORIGIN[0]) / CELL)))
    i0 = max(0, int(math.ceil((z0 - ORIGIN[2]) / CELL)))
    i1 = min(RES - 1, int(math.floor((z1 - ORIGIN[2]) / CELL)))
    return i0, i1, j0, j1


def sample_x(j):
    return ORIGIN[0] + j * CELL


def sample_z(i):
    return ORIGIN[2] + i * CELL


def noise_grid(noise, period, dx, dz):
    """Value noise of `noise` at every heightfield sample, with lattice cells
    `period` metres wide, shifted by (dx, dz) lattice units."""
    v = noise.v
    cols = []
    for j in range(RES):
        x = sample_x(j) / period + dx
        xi = math.floor(x)
        f = x - xi
        cols.append((int(xi) & 255, (int(xi) + 1) & 255, f * f * (3 - 2 * f)))
    out = [0.0] * (RES * RES)
    for i in range(RES):
        z = sample_z(i) / period + dz
        zi = math.floor(z)
        f = z - zi
        sy = f * f * (3 - 2 * f)
        r0 = (int(zi) & 255) << 8
        r1 = ((int(zi) + 1) & 255) << 8
        row = i * RES
        for j, (x0, x1, sx) in enumerate(cols):
            a, b = v[r0 | x0], v[r0 | x1]
            c, d = v[r1 | x0], v[r1 | x1]
            out[row + j] = a + (b - a) * sx + (c - a) * sy + (a - b - c + d) * sx * sy
    return out


def build_natural(noise):
    g = Ground()
    h = g.h
    amp = [1.0, 0.5, 0.25, 0.125]
    norm = sum(amp)
    period = 170.0
    for o, a in enumerate(amp):
        layer = noise_grid(noise, period, 17.3 * o, -9.1 * o)
        k = 7.0 * a / norm
        for idx in range(RES * RES):
            h[idx] += k * layer[idx]
        period /= 2.03
    fine = noise_grid(noise, 23.0, 91.0, -40.0)
    for idx in range(RES * RES):
        h[idx] += 36.0 + 0.6 * fine[idx]
    for cx, cz, r, a in HILLS:
        reach = 2.6 * r
        i0, i1, j0, j1 = ground_box(cx - reach, cz - reach, cx + reach, cz + reach)
        inv = 1.0 / (r * r)
        for i in range(i0, i1 + 1):
            dz = sample_z(i) - cz
            row = i * RES
            for j in range(j0, j1 + 1):
                dx = sample_x(j) - cx
                q = (dx * dx + dz * dz) * inv
                if q < 6.8:
                    h[row + j] += a * math.exp(-q)
    # Ridged noise roughens the high ground so the ridge and the pass look rocky.
    ridged = noise_grid(noise, 41.0, -300.0, 120.0)
    for idx in range(RES * RES):
        w = smoothstep(58.0, 90.0, h[idx])
        if w > 0:
            r = 1.0 - abs(ridged[idx])
            h[idx] += w * 9.0 * r * r
    for line, rise, width in ESCARPMENTS:
        apply_escarpment(g, line, rise, width)
    return g


def apply_escarpment(g, line, rise, width):
    """Raises the ground left of the line (seen along it) by `rise` metres
    over a band `width` metres wide, fading out over 30 m at both ends."""
    reach = width + 30.0
    xs = [p[0] for p in line]
    zs = [p[1] for p in line]
    acc = [0.0]
    for k in range(1, len(line)):
        acc.append(acc[-1] + math.hypot(line[k][0] - line[k - 1][0], line[k][1] - line[k - 1][1]))
    total = acc[-1]
    i0, i1, j0, j1 = ground_box(min(xs) - reach, min(zs) - reach, max(xs) + reach, max(zs) + reach)
    for i in range(i0, i1 + 1):
        z = sample_z(i)
        for j in range(j0, j1 + 1):
            x = sample_x(j)
            best, side, along = 1e9, 1.0, 0.0
            for k in range(len(line) - 1):
                d, t, sd = seg_dist(x, z, line[k][0], line[k][1], line[k + 1][0], line[k + 1][1])
                if d < best:
                    best, side = d, sd
                    along = lerp(acc[k], acc[k + 1], t)
            if best > reach:
                continue
            fade = smoothstep(0.0, 30.0, along) * smoothstep(0.0, 30.0, total - along)
            g.h[i * RES + j] += rise * fade * smoothstep(-width / 2, width / 2, -side * best)


def shore_profile(sd, level):
    """Ground height at signed distance sd (metres, negative under water) from
    a shore whose water stands at `level`."""
    if sd < -5.0:
        return max(level - 6.0, level - 0.6 - 0.3 * (-sd - 5.0))
    if sd < 10.0:
        return level + 0.12 * sd
    return level + 1.2 + 0.14 * (sd - 10.0) + 0.0032 * (sd - 10.0) ** 2


def line_distances(g, lines, reach):
    """Distance from every sample within `reach` of the polylines to the
    nearest of them (1e9 elsewhere)."""
    dist = [1e9] * (RES * RES)
    for line in lines:
        for k in range(len(line) - 1):
            ax, az = line[k]
            bx, bz = line[k + 1]
            dx, dz = bx - ax, bz - az
            ll = dx * dx + dz * dz
            i0, i1, j0, j1 = ground_box(min(ax, bx) - reach, min(az, bz) - reach,
                                         max(ax, bx) + reach, max(az, bz) + reach)
            for i in range(i0, i1 + 1):
                pz = sample_z(i) - az
                row = i * RES
                for j in range(j0, j1 + 1):
                    px = sample_x(j) - ax
                    t = (px * dx + pz * dz) / ll
                    t = 0.0 if t < 0 else 1.0 if t > 1 else t
                    qx, qz = px - dx * t, pz - dz * t
                    d = qx * qx + qz * qz
                    if d < dist[row + j]:
                        dist[row + j] = d
    return [math.sqrt(d) if d < reach * reach else 1e9 for d in dist]


def carve_water(g, noise):
    """Cuts the river and outflow valleys and the lake basins. Returns the
    river centre lines."""
    h = g.h
    river_lines = [smooth_polyline(RIVER), smooth_polyline(OUTFLOW)]
    coarse = [line[::8] + ([line[-1]] if (len(line) - 1) % 8 else []) for line in river_lines]
    dist = line_distances(g, coarse, 140.0)
    wob = noise_grid(noise, 30.0, 0.0, 0.0)
    wide = noise_grid(noise, 140.0, 55.0, 21.0)  # the river widens and narrows along its course
    for idx, d in enumerate(dist):
        if d < 1e8:
            target = shore_profile(d - RIVER_HALF_WIDTH - 1.5 * wob[idx] - 4.0 * wide[idx], RIVER_LEVEL)
            h[idx] = smin(h[idx], target, 3.0)
    lakes = []
    for name, (cx, cz), (ax, az), level in LAKES:
        if level is None:
            ring = [g.at(cx + 1.35 * ax * math.cos(a * math.pi / 36), cz + 1.35 * az * math.sin(a * math.pi / 36))
                     for a in range(72)]
            level = round(min(ring) - 1.5, 1)
        lakes.append((name, (cx, cz), (ax, az), level))
    for name, (cx, cz), (ax, az), level in lakes:
        reach = 130.0
        i0, i1, j0, j1 = ground_box(cx - ax - reach, cz - az - reach, cx + ax + reach, cz + az + reach)
        for i in range(i0, i1 + 1):
            z = sample_z(i)
            for j in range(j0, j1 + 1):
                x = sample_x(j)
                dx, dz = x - cx, z - cz
                q = math.sqrt((dx / ax) ** 2 + (dz / az) ** 2)
                if q == 0:
                    sd = -min(ax, az)
                else:
                    rdir = math.hypot(dx, dz) / q  # centre to shore along this direction
                    sd = (q - 1.0) * rdir
                sd += 4.0 * noise.at(x / 45.0 + 7.0, z / 45.0 + 3.0)
                if sd > reach - 10:
                    continue
                idx = i * RES + j
                h[idx] = smin(h[idx], shore_profile(sd, level), 3.0)
    return river_lines, lakes


def smooth_polyline(points):
    xs, zs, _ = catmull_rom(points, 4.0)
    return list(zip(xs, zs))


def water_bodies(g, lakes):
    """Water volumes: axis-aligned boxes whose top face is the water surface.
    Each body's open water (the samples below its level that connect to it)
    is cut into bands along Z; neighbouring bands merge while the merged box
    stays within 200 m along Z and holds no low ground of anything else."""
    bodies = [("River", RIVER_LEVEL, smooth_polyline(RIVER)[::5] + smooth_polyline(OUTFLOW)[::5] +
               [lakes[0][1]])]
    bodies += [(name, level, [centre]) for name, centre, _, level in lakes[1:]]
    h = g.h
    vols = []
    for name, level, seeds in bodies:
        region = set()
        stack = []
        for x, z in seeds:
            j = int(round((x - ORIGIN[0]) / CELL))
            i = int(round((z - ORIGIN[2]) / CELL))
            if 0 <= i < RES and 0 <= j < RES and h[i * RES + j] < level:
                stack.append(i * RES + j)
        while stack:
            idx = stack.pop()
            if idx in region:
                continue
            region.add(idx)
            i, j = divmod(idx, RES)
            for a, b in ((i + 1, j), (i - 1, j), (i, j + 1), (i, j - 1)):
                if 0 <= a < RES and 0 <= b < RES:
                    n = a * RES + b
                    if n not in region and h[n] < level:
                        stack.append(n)
        band = 4
        rows = {}
        for idx in region:
            i, j = divmod(idx, RES)
            rows.setdefault(i // band, []).append(j)
        boxes = []
        for bi in sorted(rows):
            cols = sorted(set(rows[bi]))
            run = [cols[0], cols[0]]
            for c in cols[1:] + [None]:
                if c is not None and c <= run[1] + 3:
                    run[1] = c
                    continue
                boxes.append([run[0] - 1, bi * band - 1, run[1] + 1, bi * band + band])
                if c is not None:
                    run = [c, c]

        def foreign_low(b):
            for i in range(max(0, b[1]), min(RES, b[3] + 1)):
                for j in range(max(0, b[0]), min(RES, b[2] + 1)):
                    idx = i * RES + j
                    if h[idx] < level and idx not in region:
                        return True
            return False

        def area(b):
            return (b[2] - b[0] + 1) * (b[3] - b[1] + 1)

        merged = []
        for b in sorted(boxes, key=lambda b: (b[1], b[0])):
            done = False
            for m in merged:
                if m[3] >= b[1] - 1 and m[3] <= b[1] + 1 and m[0] <= b[2] and b[0] <= m[2]:
                    u = [min(m[0], b[0]), m[1], max(m[2], b[2]), b[3]]
                    small = (u[3] - u[1]) * CELL <= 200
                    if small and not foreign_low(u):
                        m[:] = u
                        done = True
                        break
            if not done:
                merged.append(list(b))
        for k, b in enumerate(sorted(merged, key=lambda b: (b[1], b[0]))):
            x0, x1 = sample_x(b[0]) - 0.5 * CELL, sample_x(b[2]) + 0.5 * CELL
            z0, z1 = sample_z(b[1]) - 0.5 * CELL, sample_z(b[3]) + 0.5 * CELL
            x0, x1 = max(ORIGIN[0], x0), min(ORIGIN[0] + SIZE, x1)
            z0, z1 = max(ORIGIN[2], z0), min(ORIGIN[2] + SIZE, z1)
            body = name
            if name == "River":
                cx, cz = (x0 + x1) / 2, (z0 + z1) / 2
                (lx, lz), (ax, az) = lakes[0][1], lakes[0][2]
                if ((cx - lx) / (ax * 1.15)) ** 2 + ((cz - lz) / (az * 1.15)) ** 2 < 1:
                    body = lakes[0][0]
                elif cz < -440:
                    body = "Outflow"
            vols.append(water_box(body, x0, z0, x1, z1, level, 7.0))
    counts = {}
    for w in vols:
        counts[w["name"]] = counts.get(w["name"], 0) + 1
        w["body"] = w["name"]
        w["name"] = "%s%d" % (w["name"], counts[w["name"]])
    return vols


def water_box(name, x0, z0, x1, z1, level, depth):
    return {"name": name, "center": [r2((x0 + x1) / 2), r2(level - depth / 2), r2((z0 + z1) / 2)],
            "size": [r2(x1 - x0), r2(depth), r2(z1 - z0)], "surface": r2(level)}


def in_water(vols, x, z, y):
    """The water volume that holds the point, or None."""
    for w in vols:
        c, s = w["center"], w["size"]
        if abs(x - c[0]) <= s[0] / 2 and abs(z - c[2]) <= s[2] / 2 and c[1] - s[1] / 2 <= y <= c[1] + s[1] / 2:
            return w
    return None


# ------------------------------------------------------------------- tracks

FLAT_MARGIN = 1.6      # flat ground beyond the track's edge, so look-ups between samples stay level
JUNCTION_FLAT = 15.0   # metres of level track either side of a junction
END_FLAT = 16.0        # and around a route's start and parking target
CHECKPOINT_FLAT = 34.0
JUNCTION_YARD = 10.0   # radius of the level ground at a junction
BRIDGE_CLEARANCE = 3.5 # deck top above the water
WATER_MARGIN = 2.6     # tracks near water stay this far above it
DECK_OVERLAP = 4.0     # the deck reaches this far over the ground at each end
DECK_THICKNESS = 0.6


class Track:
    def __init__(self, tid, kind, cps):
        self.id = tid
        self.kind = kind
        self.cps = [tuple(map(float, p)) for p in cps]
        self.xs, self.zs, self.s_cp = catmull_rom(self.cps, 1.0)
        self.n = len(self.xs)
        self.length = self.n - 1.0
        hw, grade, shoulder = TRACK_KINDS[kind]
        self.grade = grade
        self.hw = [hw] * self.n
        self.shoulder = [shoulder] * self.n
        self.ditch = [0.0] * self.n
        self.bump = [0.0] * self.n
        self.ledge = [(0, 0.0)] * self.n
        self.open = [False] * self.n   # under a bridge deck: the ground is left alone
        self.h = None
        self.pins = []                 # (s, height or None, flat radius, fixed)
        self.bridges = []

    def s_at_cp(self, c):
        """Arc length at a control-point position (fractions interpolate)."""
        k = int(math.floor(c))
        if k >= len(self.s_cp) - 1:
            return self.s_cp[-1]
        return lerp(self.s_cp[k], self.s_cp[k + 1], c - k)

    def index(self, s):
        return int(clamp(round(s), 0, self.n - 1))

    def point(self, s):
        s = clamp(s, 0.0, self.length)
        k = min(int(s), self.n - 2)
        t = s - k
        return lerp(self.xs[k], self.xs[k + 1], t), lerp(self.zs[k], self.zs[k + 1], t)

    def height(self, s):
        s = clamp(s, 0.0, self.length)
        k = min(int(s), self.n - 2)
        return lerp(self.h[k], self.h[k + 1], s - k)

    def direction(self, s):
        a = self.point(s - 2.0)
        b = self.point(s + 2.0)
        d = math.hypot(b[0] - a[0], b[1] - a[1])
        return (b[0] - a[0]) / d, (b[1] - a[1]) / d

    def apply_features(self):
        for tid, c0, c1, kind, value in FEATURES:
            if tid != self.id:
                continue
            s0, s1 = self.s_at_cp(c0), self.s_at_cp(c1)
            for k in range(self.index(s0), self.index(s1) + 1):
                fade = smoothstep(s0, s0 + 10.0, k) * (1.0 - smoothstep(s1 - 10.0, s1, k))
                if kind == "rough":
                    self.bump[k] = value * fade
                elif kind == "ditch":
                    self.ditch[k] = value * fade
                elif kind == "narrow":
                    self.hw[k] = lerp(self.hw[k], value, smoothstep(s0, s0 + 6.0, k) *
                                      (1.0 - smoothstep(s1 - 6.0, s1, k)))
                elif kind == "ledge":
                    self.ledge[k] = (value[0], value[1] * fade)


def box_filter(vals, half):
    n = len(vals)
    pre = [0.0]
    for v in vals:
        pre.append(pre[-1] + v)
    out = []
    for k in range(n):
        a, b = max(0, k - half), min(n - 1, k + half)
        out.append((pre[b + 1] - pre[a]) / (b - a + 1))
    return out


def lipschitz_mid(vals, g):
    """The mean of the largest g-Lipschitz function below vals and the
    smallest above them: a profile within the grade limit that follows vals
    with no bias to either end."""
    n = len(vals)
    lo = list(vals)
    hi = list(vals)
    for k in range(1, n):
        lo[k] = min(lo[k], lo[k - 1] + g)
        hi[k] = max(hi[k], hi[k - 1] - g)
    for k in range(n - 2, -1, -1):
        lo[k] = min(lo[k], lo[k + 1] + g)
        hi[k] = max(hi[k], hi[k + 1] - g)
    return [(a + b) / 2 for a, b in zip(lo, hi)]


def water_floor(track, lakes_and_river):
    """Lowest height each track sample may take: WATER_MARGIN above any water
    within 30 m of it."""
    floor = [-1e9] * track.n
    for k in range(track.n):
        x, z = track.xs[k], track.zs[k]
        for level, test in lakes_and_river:
            if test(x, z):
                floor[k] = max(floor[k], level + WATER_MARGIN)
    return floor


def solve_profile(track, ground, water_tests):
    """Height profile of a track, from the natural ground along it, its grade
    limit, the water beside it and its pins: (arc length, height or None,
    level radius, fixed). Fixed pins hold heights that other tracks or the
    levels have already set; the others take what the profile gives them
    and hold it level over their radius."""
    g = track.grade
    nat = [ground.at(x, z) for x, z in zip(track.xs, track.zs)]
    floor = water_floor(track, water_tests)
    for b in track.bridges:
        for k in range(track.index(b["s0"]), track.index(b["s1"]) + 1):
            floor[k] = -1e9
    base = [max(a, f) for a, f in zip(nat, floor)]
    target = box_filter(box_filter(base, 18), 18)
    mid = lipschitz_mid(target, g)

    # pins at the same place become one: the widest stretch, the firmest height
    merged = []
    for pin in sorted(track.pins, key=lambda p: (p[0], not p[3], p[1] is None)):
        if merged and abs(pin[0] - merged[-1][0]) < 3.0:
            m = merged[-1]
            merged[-1] = (m[0], m[1] if m[1] is not None else pin[1], max(m[2], pin[2]), m[3] or pin[3])
        else:
            merged.append(pin)

    pins = []  # (s, H, r), placed
    for s, height, r, fixed in merged:
        if fixed:
            pins.append((s, height, r))
    waiting = [(s, r) for s, height, r, fixed in merged if not fixed]

    def feasible(s, r):
        """Heights a pin at s may take, given the placed pins, leaving room for
        the level stretches of the pins still to place between them."""
        lo, hi = -1e9, 1e9
        for ps, ph, pr in pins:
            a, b = min(s, ps), max(s, ps)
            between = sum(2 * wr for ws, wr in waiting if a < ws < b)
            gap = max(0.0, b - a - r - pr - between)
            lo = max(lo, ph - g * gap)
            hi = min(hi, ph + g * gap)
        return lo, hi

    for s, height, r in sorted(pins, key=lambda p: p[0]):
        lo, hi = feasible(s, r)
        if lo > height + 1e-6 or hi < height - 1e-6:
            raise SystemExit("track %s: fixed height %.2f at %.0f m cannot be met within its grade "
                             "(%.2f..%.2f)" % (track.id, height, s, lo, hi))
    # heights that are asked for (bridges) settle before the free ones
    for s, height, r, fixed in sorted(merged, key=lambda p: (p[1] is None, p[0])):
        if fixed:
            continue
        waiting.remove((s, r))
        want = mid[track.index(s)] if height is None else height
        lo, hi = feasible(s, r)
        if lo > hi + 1e-6:
            raise SystemExit("track %s: the level stretch at %.0f m cannot be reached within the "
                             "track's grade (%.2f..%.2f)" % (track.id, s, lo, hi))
        pins.append((s, clamp(want, lo, hi), r))

    lower = [max(floor[k], max([ph - g * max(0.0, abs(k - ps) - pr) for ps, ph, pr in pins] or [-1e9]))
             for k in range(track.n)]
    upper = [min([ph + g * max(0.0, abs(k - ps) - pr) for ps, ph, pr in pins] or [1e9])
             for k in range(track.n)]
    lower = spread_floor(lower, g)
    prof = []
    for k in range(track.n):
        if lower[k] > upper[k] + 1e-6:
            raise SystemExit("track %s: no height at %d m fits both the water margin and the pins" %
                             (track.id, k))
        prof.append(clamp(mid[k], lower[k], upper[k]))
    prof = box_filter(box_filter(prof, 5), 5)
    track.h = prof
    track.natural = nat
    # A ledge drops only where the hillside already falls away on its side.
    track.ledge_drop = [0.0] * track.n
    for k in range(track.n):
        side, drop = track.ledge[k]
        if drop <= 0:
            continue
        dx, dz = track.direction(k)
        off = track.hw[k] + FLAT_MARGIN + 6.0
        nx, nz = dz * side, -dx * side
        fall = prof[k] - ground.at(track.xs[k] + nx * off, track.zs[k] + nz * off)
        track.ledge_drop[k] = drop * smoothstep(0.5, 3.0, fall)
    # deep cuts and tall fills get banks no steeper than 1:1
    base_shoulder = TRACK_KINDS[track.kind][2]
    depth = [abs(a - b) for a, b in zip(prof, nat)]
    depth = box_filter(depth, 15)
    track.shoulder = [max(base_shoulder, d) for d in depth]


def spread_floor(vals, g):
    """Smallest g-Lipschitz function at or above vals (the floor spread out
    at the grade limit, so clamping to it keeps the profile within grade)."""
    out = list(vals)
    for k in range(1, len(out)):
        out[k] = max(out[k], out[k - 1] - g)
    for k in range(len(out) - 2, -1, -1):
        out[k] = max(out[k], out[k + 1] - g)
    return out


def water_tests(vols, ground):
    """For each water body: its level and a test whether a point is within
    30 m of open water of that body."""
    tests = []
    for w in vols:
        c, s = w["center"], w["size"]
        level = w["surface"]
        x0, x1 = c[0] - s[0] / 2 - 30, c[0] + s[0] / 2 + 30
        z0, z1 = c[2] - s[2] / 2 - 30, c[2] + s[2] / 2 + 30

        def near(x, z, x0=x0, x1=x1, z0=z0, z1=z1, level=level, c=c, s=s):
            if not (x0 <= x <= x1 and z0 <= z <= z1):
                return False
            for dx in (-30, -15, 0, 15, 30):
                for dz in (-30, -15, 0, 15, 30):
                    px, pz = x + dx, z + dz
                    if abs(px - c[0]) <= s[0] / 2 and abs(pz - c[2]) <= s[2] / 2 and \
                            ground.at(px, pz) < level:
                        return True
            return False

        tests.append((level, near))
    return tests


def find_bridges(track, ground, vols):
    """Spans where the track's centre line passes over open water."""
    wet = []
    for k in range(track.n):
        x, z = track.xs[k], track.zs[k]
        w = None
        for v in vols:
            c, s = v["center"], v["size"]
            if abs(x - c[0]) <= s[0] / 2 and abs(z - c[2]) <= s[2] / 2 and \
                    ground.at(x, z) < v["surface"] + 0.8:
                w = v
                break
        wet.append(w)
    spans = []
    k = 0
    while k < track.n:
        if wet[k] is None:
            k += 1
            continue
        a = k
        while k < track.n and wet[k] is not None:
            k += 1
        spans.append((a, k - 1, wet[a]))
    for a, b, w in spans:
        s0, s1 = max(0.0, a - 4.0), min(track.length, b + 4.0)
        top = w["surface"] + BRIDGE_CLEARANCE
        track.bridges.append({"s0": s0, "s1": s1, "top": top, "water": w["name"], "pin": len(track.pins)})
        track.pins.append(((s0 + s1) / 2, top, (s1 - s0) / 2 + 16.0, False))
    mark_open(track)


def mark_open(track):
    track.open = [False] * track.n
    for b in track.bridges:
        for k in range(track.index(b["s0"]), track.index(b["s1"]) + 1):
            track.open[k] = True


def settle_bridges(track):
    """After a first profile: each deck takes the height the profile gives it
    (a track that must stay high crosses on a tall bridge) and the open span
    grows over any low ground beside the water, so the approaches never stand
    on tall fills. Returns True when a span changed."""
    changed = False
    for b in track.bridges:
        mid = (b["s0"] + b["s1"]) / 2
        top = track.height(mid)
        s0, s1 = b["s0"], b["s1"]
        while s0 > 1 and b["s0"] - s0 < 60 and track.natural[track.index(s0 - 1)] < top - 3.5:
            s0 -= 1
        while s1 < track.length - 1 and s1 - b["s1"] < 60 and track.natural[track.index(s1 + 1)] < top - 3.5:
            s1 += 1
        if s0 != b["s0"] or s1 != b["s1"] or abs(top - b["top"]) > 1e-6:
            changed = changed or s0 != b["s0"] or s1 != b["s1"]
            b["s0"], b["s1"], b["top"] = s0, s1, top
            track.pins[b["pin"]] = ((s0 + s1) / 2, top, (s1 - s0) / 2 + 16.0, False)
    mark_open(track)
    return changed


class Carver:
    """Nearest-track bookkeeping for every heightfield sample, then the blend
    of the tracks into the natural ground."""

    def __init__(self):
        n = RES * RES
        self.d = [1e9] * n
        self.t = [None] * n
        self.s = [0.0] * n
        self.side = [0.0] * n

    def register(self, track):
        """Claims the samples near the track, segment by 3 m segment, where
        it is nearer than any track registered before; bridge spans claim
        nothing, so the ground under a deck stays as it was."""
        step = 3
        k = 0
        while k < track.n - 1:
            k1 = min(track.n - 1, k + step)
            if track.open[k] and track.open[k1]:
                k = k1
                continue
            reach = max(track.hw[k], track.hw[k1]) + FLAT_MARGIN + max(track.shoulder[k], track.shoulder[k1]) + 3.0
            ax, az, bx, bz = track.xs[k], track.zs[k], track.xs[k1], track.zs[k1]
            i0, i1, j0, j1 = ground_box(min(ax, bx) - reach, min(az, bz) - reach,
                                        max(ax, bx) + reach, max(az, bz) + reach)
            dxs, dzs = bx - ax, bz - az
            ll = dxs * dxs + dzs * dzs
            for i in range(i0, i1 + 1):
                z = sample_z(i)
                row = i * RES
                for j in range(j0, j1 + 1):
                    x = sample_x(j)
                    t = clamp(((x - ax) * dxs + (z - az) * dzs) / ll, 0.0, 1.0)
                    qx, qz = ax + dxs * t - x, az + dzs * t - z
                    d = math.sqrt(qx * qx + qz * qz)
                    idx = row + j
                    if d < self.d[idx] and d < reach:
                        self.d[idx] = d
                        self.t[idx] = track
                        self.s[idx] = k + (k1 - k) * t
                        self.side[idx] = 1.0 if (dxs * (z - az) - dzs * (x - ax)) < 0 else -1.0
            k = k1

    def apply(self, ground, natural):
        h = ground.h
        for idx in range(RES * RES):
            tr = self.t[idx]
            if tr is None:
                continue
            d, s, side = self.d[idx], self.s[idx], self.side[idx]
            k = tr.index(s)
            if tr.open[k]:
                continue
            hw = tr.hw[k]
            flat = hw + FLAT_MARGIN
            nat = natural[idx]
            th = tr.height(s)
            bump = tr.bump[k]
            if bump > 0 and d < hw + 1.0:
                lat = side * d
                th += bump * (1.0 - smoothstep(hw - 0.8, hw + 1.0, d)) * (
                    0.6 * math.sin(2 * math.pi * s / 7.0) +
                    0.4 * math.sin(2 * math.pi * s / 4.6 + 0.8 * lat))
            lside, _ = tr.ledge[k]
            drop = tr.ledge_drop[k]
            shoulder = tr.shoulder[k]
            w = 1.0 - smoothstep(flat, flat + shoulder, d)
            v = nat + w * (th - nat)
            if drop > 0.05 and lside == side and d > flat:
                # the ground falls away steeply past the edge, then meets the hillside
                ramp = smoothstep(flat, flat + 4.0, d)
                back = smoothstep(flat + 4.0, flat + 4.0 + shoulder, d)
                v = min(v, lerp(th - drop * ramp, nat, back))
            else:
                dd = tr.ditch[k]
                if dd > 0:
                    a = hw + 1.0
                    if a < d < a + 3.8:
                        v -= dd * math.sin(math.pi * (d - a) / 3.8)
            h[idx] = v


def apply_pad(ground, x, z, radius, blend, height):
    """Levels a round yard at `height`, blending back over `blend` metres."""
    h = ground.h
    i0, i1, j0, j1 = ground_box(x - radius - blend, z - radius - blend, x + radius + blend, z + radius + blend)
    for i in range(i0, i1 + 1):
        dz = sample_z(i) - z
        for j in range(j0, j1 + 1):
            d = math.hypot(sample_x(j) - x, dz)
            w = 1.0 - smoothstep(radius, radius + blend, d)
            if w > 0:
                idx = i * RES + j
                h[idx] = lerp(h[idx], height, w)


# ------------------------------------------------------------------- routes

LEAD = 28.0          # a tripped rock crosses the track this far ahead of the trip
ROCK_RADIUS = 1.2
A_LAT = 2.0          # m/s^2 of side acceleration a careful driver allows with a load
A_DEC = 1.2          # braking, m/s^2
A_ACC = 0.8          # the loaded truck's acceleration, m/s^2
WAYPOINT_SPACING = 12.0


def top_speed(n):
    return 32.0 if n <= 2 else 35.0


class Route:
    def __init__(self, level, pieces, trips):
        self.level = level
        self.pieces = pieces
        self.trips = trips


def piece_samples(tr, c0, c1):
    s0, s1 = tr.s_at_cp(c0), tr.s_at_cp(c1)
    n = max(1, int(math.ceil(abs(s1 - s0))))
    return [(tr, s0 + (s1 - s0) * k / n) for k in range(n + 1)]


def build_line(route, tracks):
    """The route's driving line: its pieces joined, corners at junctions
    rounded, resampled every metre. Each sample: x, z, track, track s."""
    raw = []
    joins = []
    for tid, c0, c1 in route.pieces:
        samp = piece_samples(tracks[tid], c0, c1)
        if raw:
            joins.append(len(raw) - 1)
            samp = samp[1:]
        raw.extend(samp)
    pts = [tr.point(s) + (tr, s) for tr, s in raw]
    for j in joins:
        if j < 10 or j > len(pts) - 11:
            continue
        a, p, b = pts[j - 8], pts[j], pts[j + 8]
        d1 = unit(p[0] - a[0], p[1] - a[1])
        d2 = unit(b[0] - p[0], b[1] - p[1])
        cosang = clamp(d1[0] * d2[0] + d1[1] * d2[1], -1.0, 1.0)
        ang = math.acos(cosang)
        if ang < math.radians(12):
            continue
        # a quadratic curve from t metres before the corner to t after it,
        # close to an arc of 14 m radius, kept within the junction's level stretch
        t = int(min(10.0, 14.0 * math.tan(ang / 2)))
        A, C = pts[j - t], pts[j + t]
        for m in range(-t + 1, t):
            u = (m + t) / (2.0 * t)
            x = (1 - u) ** 2 * A[0] + 2 * u * (1 - u) * p[0] + u * u * C[0]
            z = (1 - u) ** 2 * A[1] + 2 * u * (1 - u) * p[1] + u * u * C[1]
            ref = pts[j + m]
            pts[j + m] = (x, z, ref[2], ref[3])
    acc = [0.0]
    for k in range(1, len(pts)):
        acc.append(acc[-1] + math.hypot(pts[k][0] - pts[k - 1][0], pts[k][1] - pts[k - 1][1]))
    total = acc[-1]
    count = int(round(total)) + 1
    out = []
    j = 0
    for k in range(count):
        s = total * k / (count - 1)
        while j < len(pts) - 2 and acc[j + 1] < s:
            j += 1
        seg = acc[j + 1] - acc[j]
        t = 0.0 if seg <= 0 else (s - acc[j]) / seg
        a, b = pts[j], pts[j + 1]
        ref = a if t < 0.5 else b
        ts = lerp(a[3], b[3], t) if a[2] is b[2] else ref[3]
        out.append((lerp(a[0], b[0], t), lerp(a[1], b[1], t), ref[2], ts))
    return out, total / (count - 1)


def bridge_at(tr, s):
    for b in tr.bridges:
        if b["s0"] - DECK_OVERLAP <= s <= b["s1"] + DECK_OVERLAP:
            return b
    return None


def surface_at(ground, x, z, tr, s):
    """What the wheels stand on: the ground, or a bridge deck where there is one."""
    b = bridge_at(tr, s)
    if b is not None:
        return max(b["top"], ground.at(x, z))
    return ground.at(x, z)


def heading_at(line, k):
    a = line[max(0, k - 3)]
    b = line[min(len(line) - 1, k + 3)]
    return yaw_of(b[0] - a[0], b[1] - a[1])


def unit(dx, dz):
    d = math.hypot(dx, dz)
    return dx / d, dz / d


def speed_profile(route, line, ys, step, gates, trips):
    """Target speed (km/h) at every sample of the line."""
    n = len(line)
    vtop = top_speed(route.level)
    v = [vtop] * n
    for k in range(n):
        a = line[max(0, k - 8)]
        b = line[k]
        c = line[min(n - 1, k + 8)]
        h1 = math.atan2(b[0] - a[0], b[1] - a[1])
        h2 = math.atan2(c[0] - b[0], c[1] - b[1])
        dh = abs((h2 - h1 + math.pi) % (2 * math.pi) - math.pi)
        span = (min(n - 1, k + 8) - max(0, k - 8)) * step / 2.0
        if dh > 1e-4:
            radius = span / dh
            v[k] = min(v[k], math.sqrt(A_LAT * radius) * 3.6)
        k0, k1 = max(0, k - 3), min(n - 1, k + 3)
        grade = (ys[k1] - ys[k0]) / ((k1 - k0) * step)
        if grade > 0.12:
            v[k] = min(v[k], 24.0)
        elif grade > 0.08:
            v[k] = min(v[k], 30.0)
        elif grade < -0.12:
            v[k] = min(v[k], 22.0)
        elif grade < -0.08:
            v[k] = min(v[k], 27.0)
        tr, s = line[k][2], line[k][3]
        i = tr.index(s)
        if tr.bump[i] > 0.02:
            v[k] = min(v[k], 20.0 if tr.bump[i] >= 0.18 else 24.0)
        if tr.ledge_drop[i] > 0.5 or tr.hw[i] < 3.1:
            v[k] = min(v[k], 24.0)
        if tr.open[i]:
            v[k] = min(v[k], 30.0)
    for g in gates:
        for k in range(max(0, int((g["s"] - 20) / step)), min(n, int((g["s"] + 5) / step) + 1)):
            v[k] = min(v[k], 25.0)
    for t in trips:
        for k in range(max(0, int((t["s"] - 10) / step)), min(n, int((t["s"] + LEAD + 8) / step) + 1)):
            v[k] = min(v[k], 20.0)
    for k in range(n):
        left = (n - 1 - k) * step
        if left < 25:
            v[k] = min(v[k], 14.0)
        if left < 6:
            v[k] = min(v[k], 8.0)
    v[0] = 5.0
    v[-1] = 5.0
    ms = [x / 3.6 for x in v]
    for k in range(n - 2, -1, -1):
        ms[k] = min(ms[k], math.sqrt(ms[k + 1] ** 2 + 2 * A_DEC * step))
    for k in range(1, n):
        ms[k] = min(ms[k], math.sqrt(ms[k - 1] ** 2 + 2 * A_ACC * step))
    return [x * 3.6 for x in ms]


def route_gates(line, step, gate_sites):
    found = []
    for site in gate_sites:
        best, bk = 1e9, -1
        for k, p in enumerate(line):
            d = math.hypot(p[0] - site["x"], p[1] - site["z"])
            if d < best:
                best, bk = d, k
        if best < 2.0 and 5 < bk < len(line) - 5:
            found.append(dict(site, s=bk * step, k=bk))
    return sorted(found, key=lambda g: g["s"])


def rock_trip(ground, line, ys, step, s_trip):
    """A rock trip at s_trip metres along the line: the trigger across the
    road there, and a rock waiting on the slope above the road LEAD metres
    on, which a careful driver reaches after the rock has rolled across."""
    n = len(line)
    kt = int(round(s_trip / step))
    kc = min(n - 1, int(round((s_trip + LEAD) / step)))
    if kc >= n - 5:
        raise SystemExit("rock trip at %.0f m is too near the end of its route" % s_trip)
    px, pz = line[kc][0], line[kc][1]
    a, b = line[max(0, kc - 3)], line[min(n - 1, kc + 3)]
    dx, dz = unit(b[0] - a[0], b[1] - a[1])
    nx, nz = dz, -dx
    up = 1.0 if ground.at(px + nx * 16, pz + nz * 16) > ground.at(px - nx * 16, pz - nz * 16) else -1.0
    nx, nz = nx * up, nz * up
    # the nearest spot 7 m above the track, else the highest within reach
    best = None
    for dist in range(12, 27):
        gx, gz = px + nx * dist, pz + nz * dist
        rise = ground.at(gx, gz) - ys[kc]
        if best is None or rise > best[2] or rise >= 7.0:
            best = (gx, gz, rise)
        if rise >= 7.0:
            break
    gx, gz, rise = best
    if rise < 4.0:
        problem("rock trip at %.0f m: no slope above the track to start a rock from "
                "(best %.1f m above it)" % (s_trip, rise))
    tx, tz, tr, ts = line[kt]
    hw = tr.hw[tr.index(ts)]
    yaw = heading_at(line, kt)
    return {
        "s": kt * step,
        "trigger": {"center": [r2(tx), r2(ys[kt] + 2.0), r2(tz)], "size": [r2(2 * hw + 5), 4.0, 6.0],
                    "yaw": r2(yaw), "euler": [0.0, r2(yaw), 0.0]},
        "rock": {"position": [r2(gx), r2(ground.at(gx, gz) + ROCK_RADIUS + 0.3), r2(gz)],
                 "radius": ROCK_RADIUS, "height": r2(rise)},
        "crossing": [r2(px), r2(ys[kc]), r2(pz)],
        "crossingAt": r2(kc * step),
    }


def fall_detectors(wps):
    """Boxes along the route whose top stands 0.7 m above the driving line,
    reaching 10 m down and 18 m to either side: a load item that falls off the
    truck lands in one of them. Consecutive waypoint segments that run alike
    share a box."""
    boxes = []
    k = 0
    while k < len(wps) - 1:
        a = wps[k]
        e = k + 1
        while e < len(wps) - 1:
            b, c = wps[e], wps[e + 1]
            y1 = yaw_of(wps[e][0] - a[0], wps[e][2] - a[2])
            y2 = yaw_of(c[0] - b[0], c[2] - b[2])
            p1 = math.atan2(wps[e][1] - a[1], math.hypot(wps[e][0] - a[0], wps[e][2] - a[2]))
            p2 = math.atan2(c[1] - b[1], math.hypot(c[0] - b[0], c[2] - b[2]))
            dyaw = abs((y2 - y1 + 180) % 360 - 180)
            if dyaw > 4.0 or abs(math.degrees(p2 - p1)) > 1.2 or \
                    math.hypot(c[0] - a[0], c[2] - a[2]) > 50:
                break
            e += 1
        b = wps[e]
        dx, dy, dz = b[0] - a[0], b[1] - a[1], b[2] - a[2]
        flat = math.hypot(dx, dz)
        length = math.sqrt(flat * flat + dy * dy)
        yaw = yaw_of(dx, dz)
        pitch = math.degrees(math.atan2(dy, flat))
        depth, top = 10.0, 0.7
        # the box centre sits `depth / 2` below the top along the box's own up axis
        ux = -math.sin(math.radians(pitch)) * math.sin(math.radians(yaw))
        uy = math.cos(math.radians(pitch))
        uz = -math.sin(math.radians(pitch)) * math.cos(math.radians(yaw))
        cx, cy, cz = (a[0] + b[0]) / 2, (a[1] + b[1]) / 2 + top, (a[2] + b[2]) / 2
        off = depth / 2
        boxes.append({"center": [r2(cx - ux * off), r2(cy - uy * off), r2(cz - uz * off)],
                      "size": [36.0, depth, r2(length + 6.0)],
                      "euler": [r2(-pitch), r2(yaw), 0.0]})
        k = e
    return boxes


def est_time(wps):
    t = 0.0
    for a, b in zip(wps, wps[1:]):
        d = math.sqrt((b[0] - a[0]) ** 2 + (b[1] - a[1]) ** 2 + (b[2] - a[2]) ** 2)
        t += d / ((a[3] + b[3]) / 2 / 3.6)
    return t


def zones(line, step, pred):
    """Runs of samples where pred(k) holds, as (from, to) in route metres."""
    out = []
    k = 0
    n = len(line)
    while k < n:
        if not pred(k):
            k += 1
            continue
        a = k
        while k < n and pred(k):
            k += 1
        out.append((a * step, (k - 1) * step))
    return out


def build_route(route, tracks, ground, vols, gate_sites):
    line, step = build_line(route, tracks)
    n = len(line)
    ys = [surface_at(ground, x, z, tr, s) for x, z, tr, s in line]
    gates = route_gates(line, step, gate_sites)
    trips = [rock_trip(ground, line, ys, step, s) for s in route.trips]
    v = speed_profile(route, line, ys, step, gates, trips)
    length = (n - 1) * step

    count = max(2, int(round(length / WAYPOINT_SPACING)))
    idx = [int(round(i * (n - 1) / count)) for i in range(count + 1)]
    wps = []
    for a, b in zip(idx, idx[1:] + [idx[-1] + 1]):
        sp = min(v[a:min(b, a + 5) + 1])
        wps.append((line[a][0], ys[a], line[a][1], sp))
    wps[-1] = (line[-1][0], ys[-1], line[-1][1], v[-1])
    est = est_time(wps)

    start_yaw = heading_at(line, 0)
    if route.level == 13:
        start_pos = list(LEVEL13_START)
        start_yaw_data = LEVEL13_YAW
    else:
        start_pos = [line[0][0], ys[0] + TRUCK_REST, line[0][1]]
        start_yaw_data = start_yaw
    end_yaw = heading_at(line, n - 1)
    park_c = (line[-1][0], ys[-1], line[-1][1])

    hazards = []
    seen = set()
    for k, (x, z, tr, s) in enumerate(line):
        b = bridge_at(tr, s)
        if b is not None and tr.open[tr.index(s)] and id(b) not in seen:
            seen.add(id(b))
            hazards.append({"kind": "bridge", "bridge": b["name"], "at": r2(k * step)})

    def feat(k, attr):
        tr, s = line[k][2], line[k][3]
        return getattr(tr, attr)[tr.index(s)]

    for a, b in zones(line, step, lambda k: feat(k, "bump") > 0.02):
        amp = max(feat(k, "bump") for k in range(int(a / step), int(b / step) + 1))
        hazards.append({"kind": "rough", "from": r2(a), "to": r2(b), "bumpHeight": r2(amp)})
    for a, b in zones(line, step, lambda k: feat(k, "ditch") > 0.05):
        hazards.append({"kind": "ditches", "from": r2(a), "to": r2(b)})
    for a, b in zones(line, step, lambda k: feat(k, "ledge_drop") > 0.5):
        hazards.append({"kind": "ledge", "from": r2(a), "to": r2(b),
                        "width": r2(2 * min(feat(k, "hw") for k in range(int(a / step), int(b / step) + 1)))})

    def grade(k):
        k0, k1 = max(0, k - 5), min(n - 1, k + 5)
        return (ys[k1] - ys[k0]) / ((k1 - k0) * step)

    for a, b in zones(line, step, lambda k: grade(k) > 0.09):
        if b - a >= 20:
            hazards.append({"kind": "climb", "from": r2(a), "to": r2(b),
                            "maxGrade": r3(max(grade(k) for k in range(int(a / step), int(b / step) + 1)))})
    for a, b in zones(line, step, lambda k: grade(k) < -0.09):
        if b - a >= 20:
            hazards.append({"kind": "descent", "from": r2(a), "to": r2(b),
                            "maxGrade": r3(-min(grade(k) for k in range(int(a / step), int(b / step) + 1)))})

    near_water = []
    for w in vols:
        c, sz = w["center"], w["size"]
        close = [k for k in range(0, n, 3)
                 if abs(line[k][0] - c[0]) <= sz[0] / 2 + 40 and abs(line[k][1] - c[2]) <= sz[2] / 2 + 40]
        if close:
            near_water.append(w)
    for w in near_water:
        lvl = w["surface"]

        def beside(k, w=w, lvl=lvl):
            x, z = line[k][0], line[k][1]
            a, b = line[max(0, k - 2)], line[min(n - 1, k + 2)]
            dx, dz = unit(b[0] - a[0], b[1] - a[1])
            c, sz = w["center"], w["size"]
            for off in (8, 14, 20, 26):
                for sgn in (1, -1):
                    px, pz = x + dz * off * sgn, z - dx * off * sgn
                    if abs(px - c[0]) <= sz[0] / 2 and abs(pz - c[2]) <= sz[2] / 2 and ground.at(px, pz) < lvl:
                        return True
            return False

        for a, b in zones(line, step, beside):
            if b - a >= 8:
                hazards.append({"kind": "waterBeside", "water": w["name"], "from": r2(a), "to": r2(b)})
    for g in gates:
        hazards.append({"kind": "gate", "gate": g["name"], "at": r2(g["s"])})
    for t in trips:
        hazards.append({"kind": "rockTrip", "at": r2(t["s"]), "crossingAt": t["crossingAt"]})
    hazards.sort(key=lambda h: (h.get("at", h.get("from", 0.0)), h["kind"]))

    return {
        "line": line, "ys": ys, "step": step, "speeds": v,
        "data": {
            "level": route.level,
            "timeLimit": TIME_LIMITS[route.level - 1],
            "cargo": CARGO[route.level - 1],
            "cargoTag": CARGO_TAGS[CARGO[route.level - 1]],
            "tracks": [p[0] for k, p in enumerate(route.pieces) if k == 0 or route.pieces[k - 1][0] != p[0]],
            "length": r2(length),
            "estimatedTime": round(est, 1),
            "maxGrade": r3(max(abs(grade(k)) for k in range(n))),
            "start": {"position": [r2(c) for c in start_pos], "ground": r2(ys[0]), "yaw": r2(start_yaw_data),
                      "euler": [0.0, r2(start_yaw_data), 0.0]},
            "waypoints": [{"position": [r2(w[0]), r2(w[1]), r2(w[2])], "speed": round(w[3], 1)} for w in wps],
            "park": {"center": [r2(park_c[0]), r2(park_c[1] + 1.5), r2(park_c[2])], "ground": r2(park_c[1]),
                     "size": [7.0, 4.0, 12.0], "yaw": r2(end_yaw), "euler": [0.0, r2(end_yaw), 0.0]},
            "parkHint": {"position": [r2(park_c[0]), r2(park_c[1] + 7.0), r2(park_c[2])]},
            "hazards": hazards,
            "water": near_water,
            "gates": [g["name"] for g in gates],
            "rockTrips": [dict({"at": r2(t["s"])}, **{k: t[k] for k in ("trigger", "rock", "crossing", "crossingAt")})
                          for t in trips],
            "fallDetectors": fall_detectors(wps),
        },
    }


# ------------------------------------------------------------------ scenery

def slope_at(ground, x, z):
    e = CELL
    gx = (ground.at(x + e, z) - ground.at(x - e, z)) / (2 * e)
    gz = (ground.at(x, z + e) - ground.at(x, z - e)) / (2 * e)
    return math.hypot(gx, gz)


def clear_of_tracks(carver, x, z, margin):
    j = int(round((x - ORIGIN[0]) / CELL))
    i = int(round((z - ORIGIN[2]) / CELL))
    if not (0 <= i < RES and 0 <= j < RES):
        return False
    idx = i * RES + j
    tr = carver.t[idx]
    if tr is None:
        return True
    return carver.d[idx] > tr.hw[tr.index(carver.s[idx])] + margin


def wet(vols, ground, x, z, margin=0.8):
    for w in vols:
        c, s = w["center"], w["size"]
        if abs(x - c[0]) <= s[0] / 2 and abs(z - c[2]) <= s[2] / 2 and ground.at(x, z) < w["surface"] + margin:
            return True
    return False


def forest_density(noise, x, z, h):
    """How likely a tree is to stand at (x, z): the western forest, groves on
    the highland's lower slopes and south of the farmland, a few trees
    anywhere else, none high on the ridge."""
    d = smoothstep(-120, -200, x) * smoothstep(-260, -180, z) * (1 - smoothstep(380, 470, z))
    r = math.hypot(x - 430, z - 500)
    d += 0.45 * smoothstep(150, 200, r) * (1 - smoothstep(260, 320, r))
    d += 0.5 * (1 - smoothstep(50, 110, math.hypot(x - 100, z + 520)))
    d += 0.035
    d *= 0.5 + 0.5 * noise.at(x / 60.0 + 50, z / 60.0 - 20)
    if h > 92:
        d *= 0.15
    return d


def place_scenery(ground, carver, vols, noise, keep_out):
    rng = random.Random(SEED + 1)
    trees = []
    grid = {}

    def free(x, z, r):
        gx, gz = int(x // 8), int(z // 8)
        for a in (-1, 0, 1):
            for b in (-1, 0, 1):
                for (px, pz, pr) in grid.get((gx + a, gz + b), ()):
                    if (px - x) ** 2 + (pz - z) ** 2 < (r + pr) ** 2:
                        return False
        return True

    def add(x, z, r):
        grid.setdefault((int(x // 8), int(z // 8)), []).append((x, z, r))

    def outside_keep_out(x, z):
        for kx, kz, kr in keep_out:
            if (x - kx) ** 2 + (z - kz) ** 2 < kr * kr:
                return False
        return True

    tries = 0
    while len(trees) < 380 and tries < 60000:
        tries += 1
        x = ORIGIN[0] + 10 + rng.random() * (SIZE - 20)
        z = ORIGIN[2] + 10 + rng.random() * (SIZE - 20)
        h = ground.at(x, z)
        if rng.random() > forest_density(noise, x, z, h):
            continue
        if wet(vols, ground, x, z, 1.5) or slope_at(ground, x, z) > 0.55:
            continue
        if not clear_of_tracks(carver, x, z, 6.0) or not outside_keep_out(x, z) or not free(x, z, 3.2):
            continue
        add(x, z, 3.2)
        kind = "pine" if h > 55 or rng.random() < 0.45 else "broadleaf"
        trees.append([r2(x), r2(h - 0.2), r2(z), r2(0.8 + 0.5 * rng.random()), r2(rng.random() * 360), kind])

    boulders = []
    tries = 0
    while len(boulders) < 110 and tries < 40000:
        tries += 1
        x = ORIGIN[0] + 10 + rng.random() * (SIZE - 20)
        z = ORIGIN[2] + 10 + rng.random() * (SIZE - 20)
        h = ground.at(x, z)
        sl = slope_at(ground, x, z)
        rocky = smoothstep(60, 85, h) + smoothstep(0.35, 0.7, sl)
        if rng.random() > 0.9 * rocky + 0.01:
            continue
        if wet(vols, ground, x, z, 0.5) or not clear_of_tracks(carver, x, z, 4.0):
            continue
        r = 0.7 + 1.6 * rng.random() ** 2
        if not outside_keep_out(x, z) or not free(x, z, r + 1.0):
            continue
        add(x, z, r + 1.0)
        boulders.append([r2(x), r2(h + r * 0.35), r2(z), r2(r), r2(rng.random() * 360)])
    return trees, boulders


# -------------------------------------------------------------------- build

def point_key(p):
    return (round(p[0], 2), round(p[1], 2))


def build():
    """The whole world, in the order the module header gives. Returns the
    finished ground, the data of world.json and what the map drawing needs."""
    noise = Noise(SEED)
    ground = build_natural(noise)
    river_lines, lakes = carve_water(ground, noise)
    vols = water_bodies(ground, lakes)
    natural = list(ground.h)

    tracks = {}
    order = []
    for tid, kind, cps in TRACKS:
        tr = Track(tid, kind, cps)
        tr.apply_features()
        find_bridges(tr, ground, vols)
        tracks[tid] = tr
        order.append(tid)

    cp_users = {}
    for tid in order:
        for ci, p in enumerate(tracks[tid].cps):
            cp_users.setdefault(point_key(p), []).append((tid, ci))

    routes = [Route(n, pieces, trips) for n, pieces, trips in ROUTES]
    for r in routes:
        tid, c0, _ = r.pieces[0]
        tr = tracks[tid]
        if r.level == 13:
            tr.pins.append((tr.s_at_cp(c0), LEVEL13_START[1] - TRUCK_REST, END_FLAT, True))
        else:
            tr.pins.append((tr.s_at_cp(c0), None, END_FLAT, False))
        tid, _, c1 = r.pieces[-1]
        tracks[tid].pins.append((tracks[tid].s_at_cp(c1), None, END_FLAT, False))

    wt = water_tests(vols, ground)
    solved = set()
    for tid in order:
        tr = tracks[tid]
        for ci, p in enumerate(tr.cps):
            others = [u for u in cp_users[point_key(p)] if u[0] != tid]
            if not others:
                continue
            radius = CHECKPOINT_FLAT if point_key(p) == point_key(CHECKPOINT) else JUNCTION_FLAT
            fixed = None
            for otid, oci in others:
                if otid in solved:
                    fixed = tracks[otid].height(tracks[otid].s_cp[oci])
            tr.pins.append((tr.s_cp[ci], fixed, radius, fixed is not None))
        solve_profile(tr, ground, wt)
        for _ in range(3):
            if not settle_bridges(tr):
                break
            solve_profile(tr, ground, wt)
        for b in tr.bridges:
            b["top"] = tr.height((b["s0"] + b["s1"]) / 2)
            ends = (b["s0"] - DECK_OVERLAP, b["s1"] + DECK_OVERLAP)
            if any(abs(tr.height(e) - b["top"]) > 0.02 for e in ends):
                problem("track %s: the bridge deck from %.0f to %.0f m is not level" % ((tid,) + ends))
        solved.add(tid)

    check_crossings(tracks, order, cp_users)
    for tid, c0, c1, kind, value in FEATURES:
        if kind == "ledge":
            tr = tracks[tid]
            ks = range(tr.index(tr.s_at_cp(c0)) + 10, tr.index(tr.s_at_cp(c1)) - 9)
            if sum(1 for k in ks if tr.ledge_drop[k] > 0.5 * value[1]) < 0.6 * len(ks):
                problem("the ledge on %s from %.1f to %.1f has no drop: the ground beside it is "
                        "not lower" % (tid, c0, c1))

    carver = Carver()
    for tid in order:
        carver.register(tracks[tid])
    carver.apply(ground, natural)
    cp_h = tracks["EM"].height(tracks["EM"].s_cp[3])
    apply_pad(ground, CHECKPOINT[0], CHECKPOINT[1], 22.0, 12.0, cp_h)
    # every other junction gets a small level yard, so a truck that cuts the
    # corner as it turns off one track onto the other stays on level ground
    junctions = []
    for key, users in sorted(cp_users.items()):
        if len(users) < 2 or key == point_key(CHECKPOINT):
            continue
        tid, ci = users[0]
        y = tracks[tid].height(tracks[tid].s_cp[ci])
        apply_pad(ground, key[0], key[1], JUNCTION_YARD, 6.0, y)
        junctions.append({"center": [r2(key[0]), r2(y), r2(key[1])], "radius": JUNCTION_YARD,
                          "tracks": sorted(u[0] for u in users)})

    bridges = []
    for tid in order:
        tr = tracks[tid]
        for b in tr.bridges:
            b["name"] = "Bridge%s%d" % (tid, len([x for x in bridges if x["track"] == tid]) + 1)
            a, e = b["s0"] - DECK_OVERLAP, b["s1"] + DECK_OVERLAP
            pa, pe = tr.point(a), tr.point(e)
            mid = ((pa[0] + pe[0]) / 2, (pa[1] + pe[1]) / 2)
            yaw = yaw_of(pe[0] - pa[0], pe[1] - pa[1])
            length = math.hypot(pe[0] - pa[0], pe[1] - pa[1])
            bend = max(seg_dist(*tr.point(s), pa[0], pa[1], pe[0], pe[1])[0]
                       for s in range(int(a), int(e) + 1))
            if bend > 2.5:
                raise SystemExit("%s: the track bends %.1f m off the straight deck" % (b["name"], bend))
            # a deck under a gently curving track is widened to hold the whole curve
            width = 2 * max(tr.hw[tr.index(s)] for s in range(int(a), int(e) + 1)) + 1.0 + 2 * bend
            piers = []
            for s in range(int(b["s0"]) + 6, int(b["s1"]) - 3, 10):
                px, pz = tr.point(s)
                gy = ground.at(px, pz)
                if gy < b["top"] - 2.0:
                    piers.append([r2(px), r2(gy - 1.0), r2(pz)])
            bridges.append({"name": b["name"], "track": tid, "water": b["water"],
                            "center": [r2(mid[0]), r2(b["top"] - DECK_THICKNESS / 2), r2(mid[1])],
                            "size": [r2(width), DECK_THICKNESS, r2(length)], "yaw": r2(yaw),
                            "euler": [0.0, r2(yaw), 0.0], "deckTop": r2(b["top"]),
                            "kerbHeight": 0.35, "piers": piers, "pierTop": r2(b["top"] - DECK_THICKNESS)})

    gate_sites = []
    for name, tid, s in (("GateNorth", "EM", tracks["EM"].s_cp[3] - GATE_DISTANCE),
                         ("GateSouth", "EM", tracks["EM"].s_cp[3] + GATE_DISTANCE),
                         ("GateWest", "CW", GATE_DISTANCE), ("GateEast", "CE", GATE_DISTANCE)):
        tr = tracks[tid]
        x, z = tr.point(s)
        dx, dz = tr.direction(s)
        gate_sites.append({"name": name, "x": x, "z": z, "y": ground.at(x, z), "yaw": yaw_of(dx, dz),
                           "dir": (dx, dz), "hw": tr.hw[tr.index(s)]})

    built = [build_route(r, tracks, ground, vols, gate_sites) for r in routes]

    keep_out = [(CHECKPOINT[0], CHECKPOINT[1], 45.0)]
    keep_out += [(j["center"][0], j["center"][2], JUNCTION_YARD + 3.0) for j in junctions]
    for b in bridges:  # the ground under a deck belongs to no track
        yr = math.radians(b["yaw"])
        half = b["size"][2] / 2
        for m in range(int(-half), int(half) + 1, 4):
            keep_out.append((b["center"][0] + math.sin(yr) * m, b["center"][2] + math.cos(yr) * m,
                             b["size"][0] / 2 + 6.0))
    for b in built:
        d = b["data"]
        keep_out.append((d["park"]["center"][0], d["park"]["center"][2], 14.0))
        keep_out.append((d["start"]["position"][0], d["start"]["position"][2], 10.0))
        for t in d["rockTrips"]:
            rx, rz = t["rock"]["position"][0], t["rock"]["position"][2]
            cx, cz = t["crossing"][0], t["crossing"][2]
            for m in range(0, 11):
                u = m / 10.0
                keep_out.append((lerp(rx, cx, u), lerp(rz, cz, u), 5.0))
            keep_out.append((2 * cx - rx, 2 * cz - rz, 8.0))
    trees, boulders = place_scenery(ground, carver, vols, noise, keep_out)

    world = assemble(ground, tracks, order, vols, bridges, junctions, gate_sites, built, trees, boulders, cp_h)
    check_routes(ground, world)
    return ground, world, {"tracks": tracks, "order": order, "built": built, "carver": carver, "natural": natural,
                           "vols": vols, "river": river_lines}


def check_routes(ground, world):
    """The promises the routes make to the level, checked on the finished
    ground: every waypoint on a drivable surface, none in water, the route
    ending in its parking target and leaving time to spare."""
    decks = world["bridges"]

    def surface(x, z):
        h = ground.at(x, z)
        for b in decks:
            c, sz = b["center"], b["size"]
            yr = math.radians(b["yaw"])
            dx, dz = x - c[0], z - c[2]
            along = dx * math.sin(yr) + dz * math.cos(yr)
            across = dx * math.cos(yr) - dz * math.sin(yr)
            if abs(along) <= sz[2] / 2 and abs(across) <= sz[0] / 2:
                h = max(h, b["deckTop"])
        return h

    for lv in world["levels"]:
        n = lv["level"]
        wps = [w["position"] for w in lv["waypoints"]]
        limit = level_grade_limit(n)
        worst_g, worst_c = (0.0, None), (0.0, None)
        for a, b in zip(wps, wps[1:]):
            seg = math.hypot(b[0] - a[0], b[2] - a[2])
            dx, dz = (b[0] - a[0]) / seg, (b[2] - a[2]) / seg
            m = max(1, int(seg / 2))
            for k in range(m):
                x, z = lerp(a[0], b[0], k / m), lerp(a[2], b[2], k / m)
                g = abs(surface(x + dx * 3, z + dz * 3) - surface(x - dx * 3, z - dz * 3)) / 6.0
                c = abs(surface(x + dz * 1.0, z - dx * 1.0) - surface(x - dz * 1.0, z + dx * 1.0)) / 2.0
                if g > worst_g[0]:
                    worst_g = (g, (r2(x), r2(z)))
                if c > worst_c[0]:
                    worst_c = (c, (r2(x), r2(z)))
        if worst_g[0] > limit + 0.02:
            problem("level %d: a grade of %.1f %% at %s (limit %.0f %%)" % (
                n, worst_g[0] * 100, worst_g[1], limit * 100))
        if worst_c[0] > 0.08:
            problem("level %d: a cross-slope of %.1f %% at %s" % (n, worst_c[0] * 100, worst_c[1]))
        for w in wps:
            if abs(w[1] - surface(w[0], w[2])) > 0.05:
                problem("level %d: waypoint %s is not on the ground" % (n, w))
            if in_water(world["water"], w[0], w[2], w[1] - 0.4):
                problem("level %d: waypoint %s stands in water" % (n, w))
        if lv["estimatedTime"] > 0.74 * lv["timeLimit"]:
            problem("level %d: %.1f s of %d s leaves too little time" % (n, lv["estimatedTime"], lv["timeLimit"]))


def check_crossings(tracks, order, cp_users):
    """Two tracks may only meet at a shared control point."""
    junctions = [k for k, users in cp_users.items() if len(users) > 1]
    for a in range(len(order)):
        for b in range(a + 1, len(order)):
            ta, tb = tracks[order[a]], tracks[order[b]]
            for k in range(0, ta.n, 4):
                x, z = ta.xs[k], ta.zs[k]
                if any(math.hypot(x - jx, z - jz) < 45 for jx, jz in junctions):
                    continue
                for m in range(0, tb.n, 4):
                    if abs(tb.xs[m] - x) < 24 and abs(tb.zs[m] - z) < 24 and \
                            math.hypot(tb.xs[m] - x, tb.zs[m] - z) < 24:
                        raise SystemExit("tracks %s and %s come within 24 m of each other at "
                                         "(%.0f, %.0f) away from a junction" % (ta.id, tb.id, x, z))


def checkpoint_data(gate_sites, cp_h):
    cx, cz = CHECKPOINT
    props = []
    # a guard hut, a watchtower and sandbag walls in the corners of the crossroads
    corners = [(1, 1), (-1, 1), (-1, -1), (1, -1)]
    kinds = [("hut", [4.0, 3.0, 3.2]), ("tower", [2.6, 7.0, 2.6]), ("sandbags", [6.0, 1.1, 1.2]),
             ("sandbags", [6.0, 1.1, 1.2])]
    for (sx, sz), (kind, size) in zip(corners, kinds):
        px, pz = cx + sx * 15.0, cz + sz * 15.0
        props.append({"kind": kind, "center": [r2(px), r2(cp_h + size[1] / 2), r2(pz)], "size": size,
                      "yaw": 45.0 * sx * sz})
    props.append({"kind": "flagpole", "center": [r2(cx + 12.5), r2(cp_h + 4.0), r2(cz - 19.0)],
                  "size": [0.2, 8.0, 0.2], "yaw": 0.0})
    gates = []
    for g in gate_sites:
        dx, dz = g["dir"]
        nx, nz = dz, -dx  # across the track
        half = g["hw"] + 0.6
        y = g["y"]
        soldiers = []
        for k, side in enumerate((1, -1)):
            off = half + 2.2
            ax, az = g["x"] + nx * off * side - dx * 4.0, g["z"] + nz * off * side - dz * 4.0
            bx, bz = g["x"] + nx * off * side + dx * 4.0, g["z"] + nz * off * side + dz * 4.0
            soldiers.append({"from": [r2(ax), r2(y), r2(az)], "to": [r2(bx), r2(y), r2(bz)]})
        gates.append({
            "name": g["name"],
            "yaw": r2(g["yaw"]),
            "barrier": {"center": [r2(g["x"]), r2(y + 1.1), r2(g["z"])], "length": r2(2 * half),
                        "pivot": [r2(g["x"] + nx * half), r2(y + 1.1), r2(g["z"] + nz * half)],
                        "euler": [0.0, r2(g["yaw"]), 0.0]},
            "posts": [[r2(g["x"] + nx * (half + 0.3) * sd), r2(y), r2(g["z"] + nz * (half + 0.3) * sd)]
                      for sd in (1, -1)],
            "trigger": {"center": [r2(g["x"]), r2(y + 2.0), r2(g["z"])], "size": [r2(2 * half + 4), 4.0, 40.0],
                        "euler": [0.0, r2(g["yaw"]), 0.0]},
            "soldiers": soldiers,
        })
    return {"center": [cx, r2(cp_h), cz], "radius": 22.0, "props": props, "gates": gates}


def assemble(ground, tracks, order, vols, bridges, junctions, gate_sites, built, trees, boulders, cp_h):
    track_data = []
    for tid in order:
        tr = tracks[tid]
        pts = []
        for k in list(range(0, tr.n - 1, 6)) + [tr.n - 1]:
            b = bridge_at(tr, k)
            y = b["top"] if (b is not None and tr.open[k]) else tr.h[k]
            pts.append([r2(tr.xs[k]), r2(y), r2(tr.zs[k]), r2(tr.hw[k])])
        track_data.append({"id": tid, "kind": tr.kind, "gradeLimit": tr.grade, "length": r2(tr.length),
                           "points": pts})
    cliffs = []
    for line, rise, width in ESCARPMENTS:
        cliffs.append({"line": [[r2(x), r2(ground.at(x, z)), r2(z)] for x, z in line], "rise": rise})
    return {
        "format": 1,
        "seed": SEED,
        "terrain": {"heightfield": "world/terrain.r16", "dirtPaint": "world/terrain_dirt.r8",
                    "resolution": RES, "size": SIZE, "heightScale": HEIGHT_SCALE, "origin": list(ORIGIN)},
        "truckRest": TRUCK_REST,
        "water": vols,
        "tracks": track_data,
        "junctions": junctions,
        "bridges": bridges,
        "checkpoint": checkpoint_data(gate_sites, cp_h),
        "scenery": {"trees": trees, "boulders": boulders, "cliffs": cliffs},
        "levels": [b["data"] for b in built],
    }


# ------------------------------------------------------------------- output

def heightfield_bytes(ground):
    out = bytearray(RES * RES * 2)
    for idx, v in enumerate(ground.h):
        q = int(round(clamp(v, 0.0, HEIGHT_SCALE) / HEIGHT_SCALE * 65535.0))
        struct.pack_into("<H", out, idx * 2, q)
    return bytes(out)


# The dirt under a track: whole out to its half width, fading to none one
# sample spacing further out, on the samples of its level bed only (within
# DIRT_BED of the driving surface: not the river under a deck, nor a ditch or
# a bank beside it).
DIRT_BED = 0.5


def dirt_paint_bytes(heights, tracks):
    """The dirt layer's share at every heightfield sample (0 to 255), from the
    tracks' points as world.json gives them (the same points the road's strips
    are laid from) and the heights as the heightfield file holds them."""
    paint = [0.0] * (RES * RES)
    for t in tracks:
        pts = t["points"]
        for a, b in zip(pts, pts[1:]):
            reach = max(a[3], b[3]) + CELL
            i0, i1, j0, j1 = ground_box(min(a[0], b[0]) - reach, min(a[2], b[2]) - reach,
                                        max(a[0], b[0]) + reach, max(a[2], b[2]) + reach)
            for i in range(i0, i1 + 1):
                z = sample_z(i)
                for j in range(j0, j1 + 1):
                    idx = i * RES + j
                    if paint[idx] >= 1.0:
                        continue
                    d, u, _ = seg_dist(sample_x(j), z, a[0], a[2], b[0], b[2])
                    w = clamp((lerp(a[3], b[3], u) + CELL - d) / CELL, 0.0, 1.0)
                    if w > paint[idx] and abs(heights[idx] - lerp(a[1], b[1], u)) <= DIRT_BED:
                        paint[idx] = w
    return bytes(int(round(w * 255.0)) for w in paint)


def stored_heights(r16):
    """The heights as the engine reads them back from the heightfield file."""
    return [v / 65535.0 * HEIGHT_SCALE + ORIGIN[1] for v in struct.unpack("<%dH" % (RES * RES), r16)]


def write_png(path, w, h, pixels):
    raw = bytearray()
    for y in range(h):
        raw.append(0)
        raw.extend(pixels[y * w * 3:(y + 1) * w * 3])

    def chunk(tag, data):
        c = struct.pack(">I", len(data)) + tag + data
        return c + struct.pack(">I", zlib.crc32(tag + data) & 0xffffffff)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) + \
        chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


DIGITS = ["111101101101111", "010110010010111", "111001111100111", "111001111001111", "101101111001001",
          "111100111001111", "111100111101111", "111001001001001", "111101111101111", "111101111001111"]

LEVEL_COLOURS = [(230, 25, 75), (60, 180, 75), (255, 225, 25), (0, 130, 200), (245, 130, 48),
                 (145, 30, 180), (70, 240, 240), (240, 50, 230), (210, 245, 60), (250, 190, 212),
                 (0, 128, 128), (220, 190, 255), (170, 110, 40), (255, 250, 200), (128, 0, 0)]


def render_map(path, ground, world, extra, px=768):
    scale = SIZE / px
    img = bytearray(px * px * 3)
    vols = world["water"]
    carver = extra["carver"]
    for py in range(px):
        z = ORIGIN[2] + SIZE - (py + 0.5) * scale
        for qx in range(px):
            x = ORIGIN[0] + (qx + 0.5) * scale
            h = ground.at(x, z)
            e = 2.5
            nx = ground.at(x - e, z) - ground.at(x + e, z)
            nz = ground.at(x, z - e) - ground.at(x, z + e)
            shade = clamp(0.75 + 0.12 * (nx * 0.7 - nz * 0.7), 0.35, 1.2)
            t = clamp((h - 15) / 110.0, 0, 1)
            base = (lerp(110, 200, t), lerp(150, 190, t), lerp(80, 170, t))
            sl = math.hypot(nx, nz) / (2 * e)
            if sl > 0.55:
                base = (150, 140, 130)
            j = int(round((x - ORIGIN[0]) / CELL))
            i = int(round((z - ORIGIN[2]) / CELL))
            idx = i * RES + j
            tr = carver.t[idx]
            if tr is not None and carver.d[idx] <= tr.hw[tr.index(carver.s[idx])]:
                base = (196, 170, 120)
                if tr.bump[tr.index(carver.s[idx])] > 0.02:
                    base = (160, 120, 80)
            col = [clamp(int(c * shade), 0, 255) for c in base]
            for w in vols:
                c, s = w["center"], w["size"]
                if abs(x - c[0]) <= s[0] / 2 and abs(z - c[2]) <= s[2] / 2 and h < w["surface"]:
                    col = [40, 90, 170]
                    break
            o = (py * px + qx) * 3
            img[o:o + 3] = bytes(col)

    def to_px(x, z):
        return int((x - ORIGIN[0]) / scale), int((ORIGIN[2] + SIZE - z) / scale)

    def dot(x, z, r, col):
        cx, cy = to_px(x, z)
        for yy in range(cy - r, cy + r + 1):
            for xx in range(cx - r, cx + r + 1):
                if 0 <= xx < px and 0 <= yy < px and (xx - cx) ** 2 + (yy - cy) ** 2 <= r * r:
                    o = (yy * px + xx) * 3
                    img[o:o + 3] = bytes(col)

    def line(a, b, col, r=1):
        d = math.hypot(b[0] - a[0], b[1] - a[1])
        n = max(1, int(d / (scale * 0.7)))
        for m in range(n + 1):
            dot(lerp(a[0], b[0], m / n), lerp(a[1], b[1], m / n), r, col)

    def number(x, z, v, col):
        cx, cy = to_px(x, z)
        s = str(v)
        for ci, ch in enumerate(s):
            bits = DIGITS[int(ch)]
            for r in range(5):
                for c in range(3):
                    if bits[r * 3 + c] == "1":
                        for yy in range(3):
                            for xx in range(3):
                                X, Y = cx + ci * 12 + c * 3 + xx, cy + r * 3 + yy
                                if 0 <= X < px and 0 <= Y < px:
                                    o = (Y * px + X) * 3
                                    img[o:o + 3] = bytes(col)

    for t in world["scenery"]["trees"]:
        dot(t[0], t[2], 2, (30, 80, 30))
    for b in world["scenery"]["boulders"]:
        dot(b[0], b[2], 1, (90, 90, 90))
    for b in world["bridges"]:
        c, s = b["center"], b["size"]
        yr = math.radians(b["yaw"])
        dx, dz = math.sin(yr) * s[2] / 2, math.cos(yr) * s[2] / 2
        line((c[0] - dx, c[2] - dz), (c[0] + dx, c[2] + dz), (90, 60, 30), 3)
    for lv in world["levels"]:
        col = LEVEL_COLOURS[lv["level"] - 1]
        wps = lv["waypoints"]
        for a, b in zip(wps, wps[1:]):
            line((a["position"][0], a["position"][2]), (b["position"][0], b["position"][2]), col, 1)
    for lv in world["levels"]:
        col = LEVEL_COLOURS[lv["level"] - 1]
        s = lv["start"]["position"]
        dot(s[0], s[2], 4, (255, 255, 255))
        dot(s[0], s[2], 3, col)
        number(s[0] + 6, s[2] + 4, lv["level"], (255, 255, 255))
        p = lv["park"]["center"]
        dot(p[0], p[2], 4, (0, 0, 0))
        dot(p[0], p[2], 2, col)
        for t in lv["rockTrips"]:
            dot(t["rock"]["position"][0], t["rock"]["position"][2], 2, (200, 0, 0))
            dot(t["trigger"]["center"][0], t["trigger"]["center"][2], 2, (255, 120, 0))
    for g in world["checkpoint"]["gates"]:
        c = g["barrier"]["center"]
        dot(c[0], c[2], 3, (255, 140, 0))
    write_png(path, px, px, img)


def outputs(ground, world):
    r16 = heightfield_bytes(ground)
    return {"terrain.r16": r16, "terrain_dirt.r8": dirt_paint_bytes(stored_heights(r16), world["tracks"]),
            "world.json": (dump(world) + "\n").encode("utf-8")}


def main(argv):
    out_dir = os.path.join(ROOT, "assets", "world")
    if "--out" in argv:
        out_dir = argv[argv.index("--out") + 1]
    ground, world, extra = build()
    files = outputs(ground, world)
    if PROBLEMS:
        sys.stderr.write("".join("gen_world: %s\n" % p for p in PROBLEMS))
        if "--draft" not in argv:
            return 1
    if "--check" in argv:
        same = True
        for name, data in files.items():
            try:
                with open(os.path.join(out_dir, name), "rb") as f:
                    same = same and f.read() == data
            except OSError:
                same = False
        if not same:
            sys.stderr.write("%s is not what %s writes; run it again\n" % (out_dir, argv[0]))
        return 0 if same else 1
    os.makedirs(out_dir, exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(data)
    for lv in world["levels"]:
        kinds = sorted(set(h["kind"] for h in lv["hazards"]))
        print("level %2d  %4.0f m  %5.1f s of %d s  grade %4.1f %%  %s" % (
            lv["level"], lv["length"], lv["estimatedTime"], lv["timeLimit"], lv["maxGrade"] * 100,
            ", ".join(kinds)))
    if "--map" in argv:
        img_dir = os.path.join(ROOT, "docs", "images")
        os.makedirs(img_dir, exist_ok=True)
        render_map(os.path.join(img_dir, "world_map.png"), ground, world, extra)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
