#!/usr/bin/env python3
"""Writes assets/scenes/GamePlay.json, the level scene.

The scene holds the level-play component (GameManager), the chase camera,
the world every level plays in, the fifteen level groups lv1..lv15 (all
switched off: level start switches one on), the truck with its three bodies
and the nine cargo groups, the cameras, the music and the user interface.

The world and the routes come from assets/world/world.json (written by
tools/gen_world.py, described in docs/world.md): the terrain, the water
surfaces, the dirt of the tracks, the bridges, trees, boulders, rock faces
and the military checkpoint. Each level group holds its start point, its
driving line (a DrivingLine with the route's waypoints and target speeds,
for the autopilot), its parking target with the arrow that guides the
player to it, and its dangers: the water beside its route armed with
FallWaterFail, the fall detectors along the route, its rock trips with
their rocks and the checkpoint barriers and soldiers of the gates it
passes.

Usage:
    tools/gen_gameplay_scene.py            write the scene file
    tools/gen_gameplay_scene.py --check    exit 1 if the file is not what this script writes
    tools/gen_gameplay_scene.py --stdout   print the scene instead
"""

import json
import math
import os
import struct
import sys

sys.dont_write_bytecode = True  # importing the shared module leaves no __pycache__ in tools/
from json_text import dump

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "assets", "scenes", "GamePlay.json")

WORLD = os.path.join(ROOT, "assets", "world", "world.json")

GM = "GameManager"  # the object carrying GamePlay1

DIRT = [0.62, 0.5, 0.38, 1]
# The tracks' strips show the dirt texture as it is, untinted: the ground
# under them is painted with the same dirt (tools/gen_world.py), and where it
# rises through a strip (over a crest, on bumps, in a coarse far-off mesh)
# the two must not differ.
ROAD_DIRT = [1, 1, 1, 1]

PAINTS = [  # texture name, generator recipe, base colour
    ("paint1", "gen:paint:0", [0.8, 0.15, 0.12, 1]),
    ("paint2", "gen:paint:1", [0.95, 0.8, 0.1, 1]),
    ("paint3", "gen:paint:2", [0.35, 0.45, 0.25, 1]),
    ("paint4", "gen:paint:3", [0.15, 0.3, 0.75, 1]),
]


def r3(v):
    return [round(float(x), 3) for x in v]


def obj(name, components=(), children=(), position=None, euler=None, scale=None,
        tag=None, active=True, note=None):
    o = {"name": name}
    if tag:
        o["tag"] = tag
    if not active:
        o["active"] = False
    if position is not None:
        o["position"] = r3(position)
    if euler is not None:
        o["euler"] = r3(euler)
    if scale is not None:
        o["scale"] = r3(scale)
    if note:
        o["note"] = note
    if components:
        o["components"] = list(components)
    if children:
        o["children"] = list(children)
    return o


def mesh(kind, color, material=None):
    m = {"type": "MeshRenderer", "mesh": kind, "color": color}
    if material:
        m["material"] = material
    return m


def collider(shape="box", size=(1, 1, 1), trigger=False, center=None):
    c = {"type": "Collider", "shape": shape, "size": r3(size)}
    if center is not None:
        c["center"] = r3(center)
    if trigger:
        c["isTrigger"] = True
    return c


def solid(name, components, shape, size, color, **kw):
    """An object whose collider is `size` metres, drawn by a child scaled to
    that size: objects with colliders keep a scale of 1."""
    children = [obj("Mesh", [mesh(shape, color)], scale=size)] + list(kw.pop("children", ()))
    return obj(name, components, children=children, **kw)


def call(op, target=GM, type_="GamePlay1"):
    return {"target": target, "type": type_, "op": op}


def yaw_between(a, b):
    return math.degrees(math.atan2(b[0] - a[0], b[2] - a[2]))


# ------------------------------------------------------------------- cargo
#
# The load items are the physics module's own layouts (cargoLayout in
# physics/cargo.cpp, as rh_cargo_items prints them), written out here
# so the scene needs no build to be made; tests/level checks that the scene's
# items still match what the physics module lays out.

GAP, LIFT, SQRT3_HALF = 0.08, 0.005, 0.8660254
BED_HALF = (1.15, 2.45)
BED_FLOOR_CENTRE = [0.0, 1.45, -1.05]  # truck frame; the same for the three trucks


def _fit(length, size, most):
    return max(1, min(most, int((length + GAP) / (size + GAP))))


def _offset(i, n, pitch):
    return (i - 0.5 * (n - 1)) * pitch


def _log_pile(out, radius, half_length, bottom, z, mass, friction):
    pitch = 2 * radius + LIFT
    for layer in range(bottom):
        n = bottom - layer
        y = radius + LIFT + layer * (pitch * SQRT3_HALF + LIFT)
        for i in range(n):
            out.append({"shape": "log", "radius": radius, "half": half_length,
                        "at": [_offset(i, n, pitch), y, z], "mass": mass, "friction": friction})


def _box_stack(out, half, layers, top_across, top_along, mass, friction):
    across = _fit(2 * BED_HALF[0], 2 * half[0], 4)
    along = _fit(2 * BED_HALF[1], 2 * half[2], 8)
    for layer in range(layers):
        top = layer == layers - 1 and layers > 1
        nx = min(top_across, across) if top else across
        nz = min(top_along, along) if top else along
        y = half[1] + LIFT + layer * (2 * half[1] + LIFT)
        for k in range(nz):
            for i in range(nx):
                out.append({"shape": "box", "half": half,
                            "at": [_offset(i, nx, 2 * half[0] + GAP), y, _offset(k, nz, 2 * half[2] + GAP)],
                            "mass": mass, "friction": friction})


def _drum_rows(out, radius, half_height, layers, most_along, mass, friction):
    pitch = 2 * radius + GAP
    across = _fit(2 * BED_HALF[0], 2 * radius, 4)
    along = _fit(2 * BED_HALF[1], 2 * radius, most_along)
    z0 = BED_HALF[1] - 0.5 * along * pitch
    for layer in range(layers):
        y = half_height + LIFT + layer * (2 * half_height + LIFT)
        for k in range(along):
            for i in range(across):
                out.append({"shape": "drum", "radius": radius, "half": half_height,
                            "at": [_offset(i, across, pitch), y, z0 + _offset(k, along, pitch)],
                            "mass": mass, "friction": friction})


def _f32(v):
    return struct.unpack("f", struct.pack("f", v))[0]


def _rock_points(radius, seed):
    state = (seed * 2654435761 + 0x9E3779B9) & 0xFFFFFFFF
    pts = []
    for i in range(16):
        state = (state * 1664525 + 1013904223) & 0xFFFFFFFF
        rnd = (state >> 8) / float(1 << 24)
        y = 1.0 - 2.0 * (i + 0.5) / 16
        ring = math.sqrt(max(0.0, 1.0 - y * y))
        a = _f32(2.3999632 * i)
        r = radius * (0.75 + 0.25 * rnd)
        pts.append([math.cos(a) * ring * r, y * r * 0.75, math.sin(a) * ring * r])
    return pts


def cargo_layout(kind, count=0, seed=1):
    """The items of one load in the bed frame, as cargoLayout lays them out."""
    out = []
    if kind == "Logs":
        radius = min(0.375, (2 * BED_HALF[0] - 3 * LIFT) / 6)
        _log_pile(out, radius, min(2.2, BED_HALF[1] - 0.1), 3, 0.0, 200.0, 0.7)
    elif kind == "CutWood":
        radius, half_length = 0.25, 1.1
        bottom = min(_fit(2 * BED_HALF[0], 2 * radius, 4), 4)
        segments = _fit(2 * BED_HALF[1], 2 * half_length, 2)
        for s in range(segments):
            _log_pile(out, radius, half_length, bottom, _offset(s, segments, 2 * half_length + 0.1), 60.0, 0.7)
        out = sorted([o for o in out if o["at"][1] < 3 * radius], key=lambda o: o["at"][1])
    elif kind == "Drums":
        _drum_rows(out, 0.3, 0.45, 1, 4, 120.0, 0.7)
    elif kind == "Barrels":
        _drum_rows(out, 0.32, 0.45, 1, 4, 90.0, 0.7)
    elif kind == "Bales":
        _box_stack(out, (0.55, 0.45, 0.75), 3, 2, 1, 80.0, 0.75)
    elif kind == "Crates":
        _box_stack(out, (0.55, 0.55, 0.55), 2, 2, 4, 90.0, 0.75)
    elif kind == "Rocks":
        radius = 0.45
        pitch = 2 * radius + GAP
        across = _fit(2 * BED_HALF[0], 2 * radius, 4)
        along = _fit(2 * BED_HALF[1], 2 * radius, 5)
        n = 0
        for layer in range(2):
            nx, nz = max(across - layer, 1), along - layer
            y = 0.75 * radius + LIFT + layer * (1.2 * radius)
            for k in range(nz):
                for i in range(nx):
                    out.append({"shape": "rock", "points": _rock_points(radius, seed + n),
                                "at": [_offset(i, nx, pitch), y, _offset(k, nz, pitch)],
                                "mass": 180.0, "friction": 0.8})
                    n += 1
    if 0 < count < len(out):
        out = out[:count]
    return out


def r4(v):
    return [round(float(x), 4) for x in v]


# The nine cargo groups: tag, item name, load kind, how many, rock seed, the
# prop that draws an item, its colour.
CARGO = [
    ("Woods", "Log", "Logs", 0, 1, "log", [1, 1, 1, 1]),
    ("Drums", "Drum", "Drums", 0, 1, "drum", [0.2, 0.38, 0.72, 1]),
    ("Rocks", "Stone", "Rocks", 9, 3, "rock", [0.62, 0.6, 0.56, 1]),
    ("Bales", "Bale", "Bales", 0, 1, "bale", [1, 1, 1, 1]),
    ("Crates", "Crate", "Crates", 0, 1, "crate", [1, 1, 1, 1]),
    ("Barrels", "Barrel", "Barrels", 0, 1, "barrel", [0.72, 0.2, 0.14, 1]),
    ("CuttenWoods", "Cut", "CutWood", 0, 1, "log", [0.92, 0.8, 0.62, 1]),
    ("Woods1", "Log", "Logs", 5, 1, "log", [0.8, 0.72, 0.62, 1]),
    ("Crates1", "Crate", "Crates", 8, 1, "crate", [0.75, 0.9, 0.7, 1]),
]


def cargo_item(name, item, prop, color):
    """One load item: collider and body on the object (scale 1), the prop drawn
    by a child; logs lie along the bed, their upright cylinder turned about X."""
    at = item["at"]
    euler = None
    if item["shape"] == "log":
        col = collider("cylinder", [item["radius"], 2 * item["half"], 0])
        euler = [90, 0, 0]
        art = obj("Art", [mesh(prop, color)], euler=[-90, 0, 0],
                  scale=[2 * item["radius"], 2 * item["radius"], 2 * item["half"]])
    elif item["shape"] == "drum":
        col = collider("cylinder", [item["radius"], 2 * item["half"], 0])
        art = obj("Art", [mesh(prop, color)], scale=[2 * item["radius"], 2 * item["half"], 2 * item["radius"]])
    elif item["shape"] == "box":
        size = [2 * h for h in item["half"]]
        col = collider("box", size)
        if prop == "bale":  # the bale prop lies along X; these lie along the bed
            art = obj("Art", [mesh(prop, color)], euler=[0, 90, 0], scale=[size[2], size[1], size[0]])
        else:
            art = obj("Art", [mesh(prop, color)], scale=size)
    else:
        pts = item["points"]
        col = {"type": "Collider", "shape": "hull", "points": [r4(p) for p in pts]}
        ext = [2 * max(abs(p[k]) for p in pts) for k in range(3)]
        art = obj("Art", [mesh(prop, color)], scale=ext)
    col["friction"] = item["friction"]
    body = {"type": "Rigidbody", "mass": item["mass"], "linearDamping": 0.05, "angularDamping": 0.2}
    o = obj(name, [col, body], children=[art], tag="Failed", position=at, euler=euler)
    o["position"] = r4(at)
    return o


def cargo():
    groups = []
    for tag, item_name, kind, count, seed, prop, color in CARGO:
        items = [cargo_item("%s%d" % (item_name, k + 1), it, prop, color)
                 for k, it in enumerate(cargo_layout(kind, count, seed))]
        groups.append(obj(tag, children=items, tag=tag, position=BED_FLOOR_CENTRE))
    return obj("Cargo", children=groups, note="the nine load groups; level start switches one on")


def load_world():
    with open(WORLD, encoding="utf-8") as f:
        return json.load(f)


def box_at(name, center, size, euler=None, components=(), color=None, shape="box", children=(), **kw):
    """A static box: its collider (or trigger) and, given a colour, its mesh."""
    kids = [obj("Mesh", [mesh(shape, color)], scale=size)] if color else []
    return obj(name, list(components), children=kids + list(children), position=center, euler=euler, **kw)


def track_strips(track):
    """The dirt of a track, laid on its carved bed as flat strips joining
    every other sample (12 m), a few centimetres over the ground."""
    pts = track["points"]
    strips = []
    idx = list(range(0, len(pts), 2))
    if idx[-1] != len(pts) - 1:
        idx.append(len(pts) - 1)
    for k, (i, j) in enumerate(zip(idx, idx[1:])):
        a, b = pts[i], pts[j]
        dx, dy, dz = b[0] - a[0], b[1] - a[1], b[2] - a[2]
        run = math.hypot(dx, dz)
        if run < 0.5:
            continue
        length = math.sqrt(run * run + dy * dy) + 0.6
        pitch = -math.degrees(math.atan2(dy, run))
        mid = [(a[0] + b[0]) / 2, (a[1] + b[1]) / 2 + 0.04, (a[2] + b[2]) / 2]
        width = a[3] + b[3]
        strips.append(obj("s%d" % k, [mesh("bed", ROAD_DIRT, material="dirt")], position=mid,
                          euler=[pitch, math.degrees(math.atan2(dx, dz)), 0], scale=[width, 0.04, length]))
    return obj(track["id"], children=strips)


# A rail stays this far clear of a junction's level yard, so a truck turning
# off onto the other track crosses the end of the deck between open rails.
RAIL_JUNCTION_CLEAR = 2.5


def rail_span(b, side_x, junctions):
    """The stretch [z0, z1] along the deck (its own frame) that the rail at
    side_x runs: the whole deck, less each end that lies in a junction's yard.
    A deck whose end reaches into a junction (the approach grew over low
    ground up to it) is left open there for the turn."""
    half = b["size"][2] / 2
    z0, z1 = -half, half
    yr = math.radians(b["yaw"])
    c = b["center"]
    for j in junctions:
        dx, dz = j["center"][0] - c[0], j["center"][2] - c[2]
        lx = dx * math.cos(yr) - dz * math.sin(yr)
        lz = dx * math.sin(yr) + dz * math.cos(yr)
        reach = j["radius"] + RAIL_JUNCTION_CLEAR
        if abs(lx - side_x) >= reach:
            continue
        h = math.sqrt(reach * reach - (lx - side_x) ** 2)
        lo, hi = lz - h, lz + h
        if hi <= z0 or lo >= z1:
            continue
        if lo <= z0:
            z0 = max(z0, hi)
        elif hi >= z1:
            z1 = min(z1, lo)
        else:
            raise SystemExit("%s: a junction lies beside the middle of the deck" % b["name"])
    if z1 - z0 < 2.0:
        raise SystemExit("%s: junctions leave no rail" % b["name"])
    return z0, z1


def bridge(b, junctions):
    deck = box_at("Deck", [0, 0, 0], b["size"], color=[0.5, 0.44, 0.36, 1],
                  components=[collider("box", b["size"]), {"type": "Object_Fall_Fail"}])
    w, t, length = b["size"]
    kerbs, rails = [], []
    for k, side in ((1, -1), (2, 1)):
        x = side * (w / 2 - 0.15)
        z0, z1 = rail_span(b, x, junctions)
        kerbs.append(obj("Kerb%d" % k, [mesh("box", [0.62, 0.6, 0.56, 1])],
                         position=[x, t / 2 + b["kerbHeight"] / 2, (z0 + z1) / 2],
                         scale=[0.3, b["kerbHeight"], z1 - z0]))
        # Each rail collides as a guard wall 1.8 m high from the kerb's inner
        # edge to a metre past the deck's: the truck's frame rides 0.85 m up on
        # wheels that collide only as rays, so a lower wall is one it slides
        # over, and a thin one a fast truck passes through in one step.
        rails.append(obj("Rail%d" % k, [mesh("box", [0.35, 0.3, 0.26, 1]),
                                        collider("box", [1.2, 1.8, z1 - z0], center=[side * 0.45, -0.1, 0])],
                         position=[x, t / 2 + 1.0, (z0 + z1) / 2], scale=[0.12, 0.12, z1 - z0]))
    node = obj(b["name"], children=[deck] + kerbs + rails, position=b["center"], euler=b["euler"])
    piers = []
    for k, p in enumerate(b["piers"], 1):
        h = b["pierTop"] - p[1]
        if h > 0.3:
            piers.append(obj("Pier%d" % k, [mesh("cylinder", [0.55, 0.52, 0.48, 1])],
                             position=[p[0], p[1] + h / 2, p[2]], scale=[1.4, h, 1.4]))
    return [node, obj(b["name"] + "Piers", children=piers)] if piers else [node]


def rock_column(width, height, depth):
    """The collider of a rock drawn `width` x `height` x `depth` (the rock
    model at that scale): an upright column over its footprint, an ellipse
    of twelve sides, from deep under the model's foot (the faces stand on
    steep slopes, so the ground falls away under their downhill side) to its
    top. Its sides stand upright, so a truck that meets it is stopped, never
    lifted as by the model's rounded lower half."""
    ring = []
    for k in range(12):
        a = 2 * math.pi * k / 12
        ring.append((0.45 * width * math.cos(a), 0.45 * depth * math.sin(a)))
    points = [[x, y, z] for y in (-1.0 * height, 0.56 * height) for x, z in ring]
    return {"type": "Collider", "shape": "hull", "points": [r3(p) for p in points]}


# A soldier's collider: the model's height, the width of its shoulders.
SOLDIER_RADIUS, SOLDIER_HEIGHT = 0.3, 1.85


def soldier_collider():
    return collider("capsule", [SOLDIER_RADIUS, SOLDIER_HEIGHT, 0], center=[0, SOLDIER_HEIGHT / 2, 0])


# The space a walking soldier looks into: as wide as his shoulders and a
# little more, from his chest to WAY_AHEAD beyond it, his height.
WAY_AHEAD = 0.6


def way_ahead():
    depth = WAY_AHEAD + SOLDIER_RADIUS
    return obj("WayAhead", [collider("box", [2 * SOLDIER_RADIUS + 0.2, SOLDIER_HEIGHT, depth], trigger=True,
                                     center=[0, SOLDIER_HEIGHT / 2, depth / 2 + 0.05]),
                            {"type": "Rigidbody", "kinematic": True}, {"type": "WayAhead"}])


def clear_of_tracks(tracks, x, z, reach):
    """True when no track's driving width comes within `reach` of (x, z)
    (the points lie about 6 m apart, hence the 3 m more)."""
    for tr in tracks:
        for px, _, pz, hw in tr["points"]:
            if abs(px - x) < reach + hw + 3.0 and abs(pz - z) < reach + hw + 3.0 and \
                    math.hypot(px - x, pz - z) < reach + hw + 3.0:
                return False
    return True


def scenery(s, tracks):
    trees = []
    for k, (x, y, z, sc, yaw, kind) in enumerate(s["trees"], 1):
        trees.append(obj("t%d" % k, [mesh("tree" if kind == "pine" else "tree_round", [1, 1, 1, 1]),
                                     collider("cylinder", [0.35 * sc, 4.0 * sc, 0], center=[0, 2.0 * sc, 0])],
                         position=[x, y - 0.1, z], euler=[0, yaw, 0], scale=[sc, sc, sc]))
    boulders = []
    for k, (x, y, z, r, yaw) in enumerate(s["boulders"], 1):
        # An upright cylinder the rock's height: as a sphere it met the truck's
        # frame below its middle and threw the truck up over it like a ramp.
        boulders.append(obj("b%d" % k, [mesh("rock", [0.58, 0.56, 0.53, 1]),
                                        collider("cylinder", [0.9 * r, 1.6 * r, 0])],
                            position=[x, y, z], euler=[0, yaw, 0], scale=[2 * r, 1.6 * r, 2 * r]))
    faces = []
    for c in s["cliffs"]:
        line = c["line"]
        for a, b in zip(line, line[1:]):
            d = math.hypot(b[0] - a[0], b[2] - a[2])
            for i in range(int(d // 9)):
                t = (i + 0.5) * 9 / d
                p = [a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t]
                sc = c["rise"] * (0.7 + 0.25 * ((i * 7) % 5) / 4)
                # A face that would stand over a track is left out: it
                # collides, and the road runs along the foot of some cliffs.
                if not clear_of_tracks(tracks, p[0], p[2], 0.45 * 1.3 * sc):
                    continue
                faces.append(obj("c%d" % (len(faces) + 1), [mesh("rock", [0.55, 0.53, 0.5, 1]),
                                                             rock_column(sc * 1.3, sc, sc * 1.1)],
                                 position=[p[0], p[1] + sc * 0.2, p[2]], euler=[0, (i * 53) % 360, 0],
                                 scale=[sc * 1.3, sc, sc * 1.1]))
    return [obj("Trees", children=trees, note="trunks collide: a truck that leaves the track hits them"),
            obj("Boulders", children=boulders), obj("Cliffs", children=faces)]


PROP_COLOR = {"hut": [1, 1, 1, 1], "tower": [0.42, 0.38, 0.3, 1], "sandbags": [0.66, 0.6, 0.44, 1],
              "flagpole": [0.8, 0.8, 0.82, 1]}


def checkpoint(cp):
    props = []
    for k, p in enumerate(cp["props"], 1):
        if p["kind"] == "hut":
            # The hut model stands on y = 0, 4 x 3 m at its natural size.
            art = obj("Mesh", [mesh("hut", PROP_COLOR["hut"])], position=[0, -p["size"][1] / 2, 0])
            props.append(obj("Hut", [collider("box", p["size"])], children=[art],
                             position=p["center"], euler=[0, p["yaw"], 0]))
        else:
            props.append(box_at(p["kind"].capitalize() + str(k), p["center"], p["size"], euler=[0, p["yaw"], 0],
                                components=[collider("box", p["size"])], color=PROP_COLOR[p["kind"]]))
    posts = []
    for g in cp["gates"]:
        for s, at in enumerate(g["posts"], 1):
            posts.append(obj("%sPost%d" % (g["name"], s), [mesh("box", [0.85, 0.85, 0.82, 1])],
                             position=[at[0], at[1] + 0.75, at[2]], scale=[0.35, 1.5, 0.35]))
    guards = [obj("Guard%d" % k, [mesh("soldier", [1, 1, 1, 1]), soldier_collider()], position=p, euler=[0, yaw, 0])
              for k, (p, yaw) in enumerate([([cp["center"][0] + 17, cp["center"][1], cp["center"][2] + 6], 200),
                                             ([cp["center"][0] - 17, cp["center"][1], cp["center"][2] - 6], 60)], 1)]
    flags = [obj("Flag", [mesh("box", [0.25, 0.42, 0.2, 1])],
                 position=[p["center"][0] + 0.8, p["center"][1] + p["size"][1] / 2 - 0.8, p["center"][2]],
                 scale=[1.6, 1.0, 0.05]) for p in cp["props"] if p["kind"] == "flagpole"]
    return obj("Checkpoint", children=props + posts + guards + flags)


def world(w):
    t = w["terrain"]
    ground = obj("Ground", [{"type": "Terrain", "heightfield": t["heightfield"], "dirtPaint": t["dirtPaint"],
                             "resolution": t["resolution"], "size": t["size"], "heightScale": t["heightScale"]},
                            {"type": "Object_Fall_Fail"}],
                 position=t["origin"], note="a load item that touches the ground has fallen off")
    water = [obj(v["name"], [{"type": "Water", "size": [v["size"][0], v["size"][2]]},
                             collider("box", v["size"], trigger=True, center=[0, -v["size"][1] / 2, 0])],
                 position=[v["center"][0], v["surface"], v["center"][2]],
                 note="the %s; the levels near it arm it with their own FallWaterFail" % v["body"].lower())
             for v in w["water"]]
    bridges = []
    for b in w["bridges"]:
        bridges += bridge(b, w["junctions"])
    return obj("World", children=[
        ground,
        obj("Water", children=water),
        obj("Tracks", children=[track_strips(tr) for tr in w["tracks"]]),
        obj("Bridges", children=bridges),
        *scenery(w["scenery"], w["tracks"]),
        checkpoint(w["checkpoint"]),
    ])


class Heights:
    """The terrain's heights, as the engine reads them (bilinear between samples)."""

    def __init__(self, w):
        t = w["terrain"]
        self.res, self.origin = t["resolution"], t["origin"]
        self.cell = t["size"] / (self.res - 1)
        self.scale = t["heightScale"] / 65535.0
        with open(os.path.join(ROOT, "assets", t["heightfield"]), "rb") as f:
            raw = f.read()
        self.h = struct.unpack("<%dH" % (self.res * self.res), raw)

    def at(self, x, z):
        fx = min(max((x - self.origin[0]) / self.cell, 0.0), self.res - 1.001)
        fz = min(max((z - self.origin[2]) / self.cell, 0.0), self.res - 1.001)
        j, i = int(fx), int(fz)
        u, v = fx - j, fz - i
        h, n = self.h, self.res
        top = h[i * n + j] * (1 - u) + h[i * n + j + 1] * u
        bottom = h[(i + 1) * n + j] * (1 - u) + h[(i + 1) * n + j + 1] * u
        return self.origin[1] + (top * (1 - v) + bottom * v) * self.scale


ROCK_CROSSES_AFTER = 2.0  # s from the trip to the rock's crossing of the road
ROCK_RUN_OUT = 7.0        # m beyond the road's middle where it comes to rest


def rock_fall_clip(trip, heights, road_half_width=3.6):
    """The rock's fall as a clip: from where it waits, down its fall line,
    across the road and off the other side, rolling on the ground all the way.
    It crosses ROCK_CROSSES_AFTER seconds after the trip, which a truck at a
    careful speed is still well short of; one that speeds arrives with it."""
    r = trip["rock"]["radius"]
    a, c = trip["rock"]["position"], trip["crossing"]
    dx, dz = c[0] - a[0], c[2] - a[2]
    d1 = math.hypot(dx, dz)
    ux, uz = dx / d1, dz / d1
    d2 = road_half_width + ROCK_RUN_OUT
    yaw = math.degrees(math.atan2(ux, uz))

    def place(s):
        x, z = a[0] + ux * s, a[2] + uz * s
        ground = c[1] if abs(s - d1) <= road_half_width else heights.at(x, z)
        return [x, max(ground, c[1] - 0.5) + r, z]

    # Speeding up down the slope (distance grows as t^1.6), then running out
    # across the road, slowing to a stop on the far side.
    keys, t_stop = [], ROCK_CROSSES_AFTER + 2.0 * d2 / (1.6 * d1 / ROCK_CROSSES_AFTER)
    steps = 40
    for k in range(steps + 1):
        t = t_stop * k / steps
        if t <= ROCK_CROSSES_AFTER:
            s = d1 * (t / ROCK_CROSSES_AFTER) ** 1.6
        else:
            v0 = 1.6 * d1 / ROCK_CROSSES_AFTER
            tau = t - ROCK_CROSSES_AFTER
            run = t_stop - ROCK_CROSSES_AFTER
            s = d1 + v0 * tau - 0.5 * (v0 / run) * tau * tau
        p = place(s)
        keys.append({"t": round(t, 3), "position": r3(p), "euler": [round(math.degrees(s / r), 1), round(yaw, 2), 0]})
    return {"Fall": {"length": round(t_stop, 3), "loop": False, "keys": keys}}


def rock_trip(path, i, trip, heights):
    r = trip["rock"]["radius"]
    rock = solid("Rock%d" % i, [collider("sphere", [r, 0, 0]), {"type": "Rigidbody", "kinematic": True},
                                {"type": "Animation", "clips": rock_fall_clip(trip, heights), "playOnStart": "Fall"}],
                 "rock", [2 * r, 2 * r, 2 * r], [0.55, 0.52, 0.5, 1],
                 position=trip["rock"]["position"], tag="Rocc", active=False,
                 note="waits on the slope above the road; when its trip is passed it rolls down across the road")
    tr = trip["trigger"]
    trig = obj("RockTrip%d" % i, [collider("box", tr["size"], trigger=True),
                                   {"type": "Rock_Fall", "Rock": path + "/Rock%d" % i}],
               position=tr["center"], euler=tr["euler"])
    return [trig, rock]


def gate(path, g):
    yaw = g["yaw"]
    half = g["barrier"]["length"] / 2
    clip = {"DoorOpen": {"length": 1.5, "loop": False, "keys": [
        {"t": 0, "euler": [0, yaw, 0]}, {"t": 1.5, "euler": [0, yaw, -80]}]}}
    bands = [obj("Band%d" % k, [mesh("box", [0.95, 0.95, 0.95, 1])], position=[-half + 1 + 1.7 * k, 0, 0],
                 scale=[0.7, 0.32, 0.32]) for k in range(int(2 * half // 1.7))]
    # The arm collides down to below the truck's frame, which would otherwise
    # ride up over a bar at its own height.
    arm = obj("Arm", [collider("box", [2 * half, 0.6, 0.3], center=[0, -0.15, 0]),
                      {"type": "Rigidbody", "kinematic": True}],
              position=[-half, 0, 0], children=[
                  obj("Mesh", [mesh("box", [0.9, 0.12, 0.1, 1])], scale=[2 * half, 0.3, 0.3])] + bands)
    barrier_name = g["name"] + "Barrier"
    barrier = obj(barrier_name, [{"type": "Animation", "clips": clip}], children=[arm],
                  position=g["barrier"]["pivot"], euler=[0, yaw, 0],
                  note="turns about the post at its end: DoorOpen lifts the arm")
    soldiers = []
    for k, s in enumerate(g["soldiers"], 1):
        a, b = s["from"], s["to"]
        out = math.degrees(math.atan2(b[0] - a[0], b[2] - a[2]))
        walk = {"Walk": {"length": 8, "loop": True, "keys": [
            {"t": 0, "position": a, "euler": [0, out, 0]}, {"t": 3.6, "position": b, "euler": [0, out, 0]},
            {"t": 4, "position": b, "euler": [0, out + 180, 0]},
            {"t": 7.6, "position": a, "euler": [0, out + 180, 0]}, {"t": 8, "position": a, "euler": [0, out, 0]}]}}
        name = "%sSoldier%d" % (g["name"], k)
        # Kinematic: the walk moves the body in the physics steps. Nothing
        # pushes him back, so the walk holds while something stands just ahead.
        soldiers.append(obj(name, [mesh("soldier", [1, 1, 1, 1]), soldier_collider(),
                                   {"type": "Rigidbody", "kinematic": True}, {"type": "Animation", "clips": walk},
                                   {"type": "SoldierMove", "Soldier1": "%s/%s" % (path, name)}],
                            position=a, euler=[0, out, 0], children=[way_ahead()]))
    tr = g["trigger"]
    trig = obj(g["name"], [collider("box", tr["size"], trigger=True),
                           {"type": "BarrierUpDown", "BarrierObj": "%s/%s" % (path, barrier_name),
                            "soldier1": "%s/%s" % (path, soldiers[0]["name"]),
                            "soldier2": "%s/%s" % (path, soldiers[1]["name"])}],
               position=tr["center"], euler=tr["euler"],
               note="reaches 20 m before the barrier, so it opens ahead of the truck")
    return [trig, barrier] + soldiers


def park_marker(hint, yaw):
    """The parking target's guide: a bobbing arrow over a light column, seen
    from far along the route."""
    bob = {"Bob": {"length": 2, "loop": True, "keys": [
        {"t": 0, "position": [0, 0, 0]}, {"t": 1, "position": [0, 1.5, 0]}, {"t": 2, "position": [0, 0, 0]}]}}
    return obj("ParkMarker", children=[
        # A column of light standing from the ground to 150 m up, wider the
        # farther it is, so it reads over hills and trees from the far end of
        # the route.
        obj("Beam", [dict(mesh("cylinder", [0.3, 1, 0.35, 0.5], "beacon"), castShadows=False),
                     {"type": "Beacon", "minWidth": 5, "angle": 0.03}],
            position=[0, 69, 0], scale=[5.0, 150, 5.0]),
        obj("Arrow", [{"type": "Animation", "clips": bob, "playOnStart": "Bob"}], children=[
            obj("Head", [mesh("cone", [0.2, 1, 0.3, 1])], euler=[180, 0, 0], scale=[2.6, 3, 2.6])]),
    ], position=hint, euler=[0, yaw, 0], note="the arrow the player follows to the parking target")


ROUGH_KMH = [(0.25, 12.0), (0.18, 14.0), (0.0, 15.0)]  # bump height, speed at and above it
STACKED = {"Crate", "Bale"}  # cargo groups of boxes in layers (crates two, bales three)
STACKED_ROUGH = (0.18, 10.0)  # for them: from this bump height, this speed
SHARP_TURN = 65.0               # degrees between the stretches either side of a waypoint
SHARP_KMH = (15.0, 10.0, 12.0)  # at the waypoint before such a turn, at it, after it


def careful_speeds(lvl):
    """The waypoints' speeds, slower where the ground is rough and in the
    sharpest turns. Bumps this high throw a load off at the speed a smooth
    track allows, and a stack of boxes rocks its top layer loose at less. In
    a junction corner that turns this far between two waypoints the data's
    speed is the side acceleration's limit at the apex; a careful driver who
    comes in a little fast and speeds up on the way out slides the load
    across the bed. At the speeds the data gives, whether a log (level 8) or
    a top crate (level 9) went over the side came down to the frame the
    drive set off in."""
    wps = lvl["waypoints"]
    along = [0.0]
    for a, b in zip(wps, wps[1:]):
        pa, pb = a["position"], b["position"]
        along.append(along[-1] + math.hypot(pb[0] - pa[0], pb[2] - pa[2]))
    speeds = [w["speed"] for w in wps]
    for h in lvl["hazards"]:
        if h["kind"] != "rough":
            continue
        cap = next(v for height, v in ROUGH_KMH if h["bumpHeight"] >= height)
        if lvl["cargo"] in STACKED and h["bumpHeight"] >= STACKED_ROUGH[0]:
            cap = min(cap, STACKED_ROUGH[1])
        for i, s in enumerate(along):
            if h["from"] - 8 <= s <= h["to"] + 4:
                speeds[i] = min(speeds[i], cap)
    for i in range(1, len(wps) - 1):
        pa, p, pb = (wps[k]["position"] for k in (i - 1, i, i + 1))
        turn = (yaw_between(p, pb) - yaw_between(pa, p) + 180.0) % 360.0 - 180.0
        if abs(turn) >= SHARP_TURN:
            for k, cap in zip((i - 1, i, i + 1), SHARP_KMH):
                speeds[k] = min(speeds[k], cap)
    return speeds


FALL_TOP = 0.6  # m above the road: under the bed floor however the truck pitches


def fall_detectors(wps):
    """One trigger box per stretch between waypoints, turned and pitched with
    it, 14 m wide and 10 m deep. Boxes this short stay under the bed where the
    grade changes (one as long as a whole slope would reach up into the load
    in the dip at its foot), and this narrow they keep out from under the
    road's other leg where it turns back on itself. What falls further out
    lands on the ground, which catches it too."""
    boxes = []
    for k, (a, b) in enumerate(zip(wps, wps[1:]), 1):
        pa, pb = a["position"], b["position"]
        run = math.hypot(pb[0] - pa[0], pb[2] - pa[2])
        if run < 0.1:
            continue
        rise = pb[1] - pa[1]
        pitch = -math.degrees(math.atan2(rise, run))
        length = math.hypot(run, rise) + 1.0
        # The box's top runs FALL_TOP above the stretch's chord.
        drop = 5.0 - FALL_TOP
        c = math.cos(math.radians(pitch))
        centre = [(pa[0] + pb[0]) / 2, (pa[1] + pb[1]) / 2 - drop / c, (pa[2] + pb[2]) / 2]
        boxes.append(obj("f%d" % k, [collider("box", [14, 10, length], trigger=True), {"type": "Object_Fall_Fail"}],
                         position=centre, euler=[pitch, yaw_between(pa, pb), 0]))
    return boxes


def driving_line(lvl):
    wps = lvl["waypoints"]
    return obj("DrivingLine", [{"type": "DrivingLine", "points": [w["position"] for w in wps],
                                "speeds": careful_speeds(lvl)}],
               note="the route's waypoints and target speeds (km/h) for the autopilot")


def level(lvl, w, heights):
    n = lvl["level"]
    path = "Level/lv%d" % n
    park = lvl["park"]
    children = [
        obj("StartPoint", [{"type": "Marker", "kind": "start", "radius": 4}],
            position=lvl["start"]["position"], euler=lvl["start"]["euler"]),
        driving_line(lvl),
        obj("ParkTarget", [collider("box", park["size"], trigger=True), {"type": "ParkPoint"}],
            children=[obj("Bay", [mesh("marker", [1, 1, 1, 1])],
                          position=[0, park["ground"] - park["center"][1] + 0.05, 0], scale=[1.75, 1, 1.5])],
            position=park["center"], euler=park["euler"]),
        park_marker(lvl["parkHint"]["position"], park["yaw"]),
    ]
    for k, v in enumerate(lvl["water"], 1):
        children.append(obj("Water%d" % k, [collider("box", v["size"], trigger=True), {"type": "FallWaterFail"}],
                            position=v["center"], note="arms the %s beside the route" % v["name"]))
    children.append(obj("FallDetectors", children=fall_detectors(lvl["waypoints"]),
                        note="under the bed all along the route: a load item that drops off lands in one"))
    for i, trip in enumerate(lvl["rockTrips"], 1):
        children += rock_trip(path, i, trip, heights)
    gates = {g["name"]: g for g in w["checkpoint"]["gates"]}
    for name in lvl["gates"]:
        children += gate(path, gates[name])
    return obj("lv%d" % n, children=children, active=False,
               note="level %d: %d m, %d s; its start, driving line, parking target and dangers"
                    % (n, round(lvl["length"]), lvl["timeLimit"]))


# ------------------------------------------------------------------- truck

# The three bodies: the stock truck models, each in its own truck frame, the
# one the truck kit's presets build (truck/truck_presets.cpp): the bed
# floor's top 1.45 m up with its middle 1.05 m behind the origin, where the
# load is laid. The flatbed is stretched to its 7.4 m frame with a deck
# raised to that floor; the other two are drawn at their own size, moved
# along so their beds' middles meet the load. Each body's empty children
# are where the truck's exhaust outlets, brake light and cab camera go
# while it is on (the truck controller moves them).
def _fittings(outlet, lamp, lamp_width, eye):
    smoke = [obj("Smoke%d" % k, [], position=r4([outlet[0], outlet[1] + 0.15, outlet[2] - 0.35 * k]))
             for k in (1, 2, 3)]
    return smoke + [obj("BrakeLight", [], position=r4(lamp), scale=[lamp_width, 0.15, 0.05]),
                    obj("CabCam", [], position=r4(eye))]


# Where the models put their parts (game/art/art_models.cpp), in the truck frame.
def _model_fittings(half_width, wheel_radius, lift, length, cab_length, cab_height, shift):
    base = wheel_radius + lift
    front, rear = length / 2 + shift, -length / 2 + shift
    cab_rear = front - cab_length
    outlet = [-(half_width - 0.2), cab_height + lift + 0.5, cab_rear - 0.2]
    return _fittings(outlet, [0, base - 0.02, rear - 0.21], 2 * (half_width - 0.2) + 0.3,
                     [0, base + 0.22 + 0.85 + 0.95, cab_rear + 0.5])


FLATBED_FITTINGS = _fittings([-1.0, 3.25, 1.2], [0, 0.7, -3.72], 2.0, [0, 2.7, 1.8])

BODIES = [  # name, model number, scale, position, deck floor height (None: none), fittings
    ("Truck1", 1, [1.13, 1.05, 1.15], [0, 0, 0.1], 0.88, FLATBED_FITTINGS),
    ("Truck2", 2, None, [0, 0, 0.06], None, _model_fittings(1.24, 0.64, 0.47, 7.4, 2.1, 3.1, 0.06)),
    ("Truck3", 3, None, [0, 0, 0.11], None, _model_fittings(1.27, 0.56, 0.55, 8.8, 2.2, 3.1, 0.11)),
]


def body(name, model, scale, position, floor, fittings, active):
    parts = [
        obj("Panels", [mesh("truck_body%d" % model, [1, 1, 1, 1], material="busmaterial")],
            position=position, scale=scale),
        obj("Chassis", [mesh("truck_chassis%d" % model, [1, 1, 1, 1])], position=position, scale=scale),
    ]
    if floor is not None:
        deck_h = 1.45 - floor
        parts.append(obj("Deck", [mesh("box", [0.42, 0.3, 0.2, 1])], position=[0, floor + deck_h / 2, -1.05],
                         scale=[2.3, deck_h, 5.0]))
    return obj(name, active=active, children=parts + fittings)


def truck(at):
    cams = [
        obj("OrbitCam", [{"type": "Camera", "fieldOfView": 60}, {"type": "CamRoate"}],
            position=[0, 5, -10], euler=[18, 0, 0], active=False),
        obj("CabCam", [{"type": "Camera", "fieldOfView": 70}], position=FLATBED_FITTINGS[4]["position"],
            active=False),
        obj("IntroCam", [{"type": "Camera", "fieldOfView": 55},
                         {"type": "CameraaaRotatee", "target": "Truck"}],
            position=[9, 4, 9], note="shows the truck until a driving camera is on"),
    ]
    # Exhaust outlets: the scene bridge draws smoke particles from them while they are on.
    smoke = [obj("Smoke%d" % k, [], position=FLATBED_FITTINGS[k - 1]["position"], active=False)
             for k in (1, 2, 3)]
    controller = {"type": "TruckController", "Truck1": "Truck/Truck1", "Truck2": "Truck/Truck2",
                  "Truck3": "Truck/Truck3", "driveButtons": "Canvas/driveButtons"}
    return obj("Truck", [controller, {"type": "Health", "_GamePlay1": GM}], tag="Player",
               position=at, children=[
                   *[body(*b, b[0] == "Truck1") for b in BODIES],
                   obj("ParkSensor", [collider("box", [2.0, 1.4, 2.4])], tag="Parkk",
                       note="the truck's middle, from just below the wheels up: it must stand in the target"),
                   obj("BrakeLight", [mesh("box", [1, 0.05, 0.05, 1])], position=[0, 0.7, -3.72],
                       scale=[2.0, 0.15, 0.05], active=False),
                   *smoke,
                   cargo(),
                   *cams,
               ])


def drive_camera():
    return obj("driveCamera", [{"type": "Camera", "fieldOfView": 60},
                               {"type": "ChaseCamera", "distance": 12, "height": 5, "lookHeight": 2}],
               active=False,
               note="chase camera, on once the start sequence ends")




def ui(name, anchor, offset, size, *extra, pivot=None, layer=0, active=True, children=()):
    rect = {"type": "UiRect", "anchor": anchor, "offset": offset, "size": size, "layer": layer}
    if pivot:
        rect["pivot"] = pivot
    return obj(name, [rect, *extra], active=active, children=children)


def text(t, size=28, color=(1, 1, 1, 1), align=1, bold=False):
    c = {"type": "Text", "text": t, "fontSize": size, "color": list(color), "align": align}
    if bold:
        c["bold"] = True
    return c


def image(color, **kw):
    c = {"type": "Image", "color": color}
    c.update(kw)
    return c


def button(name, anchor, offset, size, label, color, layer, pivot=None, click=(), press=(), release=()):
    b = {"type": "Button", "color": color}
    if click:
        b["onClick"] = list(click)
    if press:
        b["onPress"] = list(press)
    if release:
        b["onRelease"] = list(release)
    return ui(name, anchor, offset, size, image(color, cornerRadius=12), b, text(label, 26, bold=True),
              pivot=pivot, layer=layer)


def panel(name, title, buttons, extra=(), layer=5):
    """A panel's plate at `layer`, its title, buttons and `extra` one above."""
    kids = [ui("Back", [0.5, 0.5], [0, 0], [640, 420], image([0.08, 0.1, 0.13, 0.92], cornerRadius=18,
                                                             blocksTouch=True), layer=layer),
            ui("Title", [0.5, 0.5], [0, -160], [600, 60], text(title, 44, bold=True), layer=layer + 1)]
    kids += list(extra)
    xs = {1: [0], 2: [-110, 110], 3: [-200, 0, 200]}[len(buttons)]
    for x, (nm, label, op, color) in zip(xs, buttons):
        kids.append(button(nm, [0.5, 0.5], [x, 130], [170, 70], label, color, layer + 1, click=[call(op)]))
    return obj(name, active=False, children=kids)


# The driving controls: in from the side past the bottom corners' large
# banners (300 wide), up from the bottom past the standard ones (50 high), each
# side's pair of buttons PEDAL wide with the speed (140 wide) between the
# pairs on a 16:9 screen; the wheel and the joystick fill the steering pair's place.
INSIDE, BOTTOM, PEDAL, WHEEL = 310, 56, 120, 250

GREEN, BLUE, GREY, ORANGE = [0.2, 0.65, 0.3, 1], [0.2, 0.45, 0.85, 1], [0.35, 0.38, 0.42, 1], [0.9, 0.55, 0.15, 1]


def route_map(levels):
    """The pause panel's map of the level's route: for every level its road
    points (every other waypoint and the last, world X, Z) and the water
    beside it (centre X, Z, size X, Z), with pools of strips and water
    patches enough for the longest route; RouteMap lays them out."""
    routes, ponds = [], []
    for lvl in levels:
        pts = [w["position"] for w in lvl["waypoints"]]
        keep = pts[::2] if (len(pts) - 1) % 2 == 0 else pts[::2] + [pts[-1]]
        routes.append([[round(p[0], 1), round(p[2], 1)] for p in keep])
        ponds.append([[round(v["center"][0], 1), round(v["center"][2], 1), v["size"][0], v["size"][2]]
                      for v in lvl["water"]])
    n_roads = max(len(r) for r in routes) - 1
    n_waters = max(len(p) for p in ponds)
    base = "Canvas/pausePanel/RouteMap/"
    # All on the pause panel's own layer (below a failure or completion panel
    # that comes up with it), drawn in the order they are listed.
    el = lambda nm, *c: ui(nm, [0.5, 0.5], [0, 0], [10, 10], *c, layer=6, active=False)
    kids = [el("Water%d" % (k + 1), image([0.2, 0.45, 0.8, 0.85], cornerRadius=4)) for k in range(n_waters)]
    kids += [el("Road%d" % (k + 1), image([0.78, 0.62, 0.42, 1], cornerRadius=3)) for k in range(n_roads)]
    kids += [el("Start", image([1, 1, 1, 1], cornerRadius=7)),
             el("Target", image([0.35, 1, 0.45, 1], cornerRadius=4)),
             el("TruckMark", image([1.0, 0.55, 0.1, 1], shape=4))]
    rmap = {"type": "RouteMap", "truck": "Truck", "routes": routes, "ponds": ponds,
            "roads": [base + "Road%d" % (k + 1) for k in range(n_roads)],
            "waters": [base + "Water%d" % (k + 1) for k in range(n_waters)],
            "start": base + "Start", "target": base + "Target", "marker": base + "TruckMark"}
    return ui("RouteMap", [0.5, 0.5], [0, -22], [420, 196],
              image([0.18, 0.3, 0.16, 0.95], cornerRadius=10), rmap, layer=6, children=kids)


def canvas(levels):
    # Banner slots sit in the screen's corners: 300x250 large ones in all four,
    # 320x50 standard ones along the top and bottom edges (at the corners and
    # in the middle). The level's buttons make room for every one of them, at
    # every screen shape: the four level buttons stand two by two at the right
    # edge between the top and bottom large slots; the driving controls stand
    # at the bottom just inside the corner slots, lifted clear of the bottom
    # edge's banners, with the speed between them.
    level_button = lambda nm, col, row, label, op: button(
        nm, [1, 0], [-20 - 104 * col, 262 + 84 * row], [90, 70], label, [0.1, 0.1, 0.1, 0.7], 2,
        pivot=[1, 0], click=[call(op)])
    plate = [0, 0, 0, 0.45]
    hud_fields = {"type": "LevelHud", "truck": "Truck", "speed": "Canvas/HUD/Speed", "gear": "Canvas/HUD/Gear",
                  "load": "Canvas/HUD/Load", "hits": "Canvas/HUD/HitsLabel", "health": "Canvas/HUD/Hitt",
                  "arrow": "Canvas/HUD/Arrow", "distance": "Canvas/HUD/Distance",
                  "edgeWarning": "Canvas/HUD/EdgeWarning"}
    hud = obj("HUD", [hud_fields], children=[
        ui("TimeBack", [0.5, 0], [0, 12], [210, 60], image([0, 0, 0, 0.55], cornerRadius=10),
           pivot=[0.5, 0], layer=1),
        ui("TimeDisplay", [0.5, 0], [0, 12], [210, 60], text("00:00", 40, bold=True), pivot=[0.5, 0], layer=2),
        # Top left, below the banner a panel brings up there: the level, the
        # rock hits as three marks, the load.
        ui("StatusBack", [0, 0], [12, 58], [300, 128], image(plate, cornerRadius=10), pivot=[0, 0], layer=1),
        ui("Leveltext", [0, 0], [24, 62], [280, 40], text("Level No:  1", 28, align=0, bold=True),
           pivot=[0, 0], layer=2),
        ui("HitsLabel", [0, 0], [24, 106], [130, 30], text("HITS 0/3", 22, align=0, bold=True),
           pivot=[0, 0], layer=2),
        ui("Hitt", [0, 0], [150, 108], [150, 26], image([1.0, 0.72, 0.2, 1], shape=1, fill=1.0, segments=3),
           pivot=[0, 0], layer=2),
        ui("Load", [0, 0], [24, 144], [280, 34], text("LOAD -", 24, align=0, bold=True), pivot=[0, 0], layer=2),
        # Under the clock: the arrow toward the parking target and how far it is.
        ui("Arrow", [0.5, 0], [0, 114], [64, 64], image([0.35, 1, 0.45, 1], shape=4), pivot=[0.5, 0.5],
           layer=2, active=False),
        ui("DistanceBack", [0.5, 0], [0, 150], [130, 34], image(plate, cornerRadius=8), pivot=[0.5, 0], layer=1),
        ui("Distance", [0.5, 0], [0, 150], [130, 34], text("", 24, bold=True), pivot=[0.5, 0], layer=2),
        ui("ParkImage", [0.5, 0], [0, 196], [320, 50], image([0.1, 0.55, 0.2, 0.85], cornerRadius=10),
           text("PARK HERE", 30, bold=True), pivot=[0.5, 0], layer=2, active=False),
        # Bottom centre, between the driving controls: speed and gear.
        ui("SpeedBack", [0.5, 1], [0, -BOTTOM], [140, 88], image(plate, cornerRadius=12), pivot=[0.5, 1],
           layer=1),
        ui("Speed", [0.5, 1], [0, -BOTTOM - 32], [140, 52], text("0 km/h", 30, bold=True), pivot=[0.5, 1],
           layer=2),
        ui("Gear", [0.5, 1], [0, -BOTTOM - 2], [140, 32], text("D1", 24, [0.85, 0.9, 0.95, 1], bold=True),
           pivot=[0.5, 1], layer=2),
        # Shown while the truck lies on its side or is stuck (key R, gamepad Y).
        dict(button("RecoverButton", [0.5, 0], [0, 256], [240, 70], "RECOVER", ORANGE, 3, pivot=[0.5, 0],
                    click=[call("Recover")]), active=False),
        # Shown while the truck nears the edge of the world heading out of it,
        # in the parking hint's place above the truck (never both: it stays
        # hidden while the truck is on its target).
        ui("EdgeWarning", [0.5, 0], [0, 196], [400, 58], image([0.7, 0.12, 0.08, 0.85], cornerRadius=10),
           pivot=[0.5, 0], layer=1, active=False, children=[
               ui("EdgeTitle", [0.5, 0], [0, 197], [400, 36], text("TURN BACK", 32, bold=True), pivot=[0.5, 0],
                  layer=2),
               ui("EdgeLine", [0.5, 0], [0, 230], [400, 22], text("The edge of the world is ahead", 18),
                  pivot=[0.5, 0], layer=2)]),
    ])
    controller = obj("controllerbuttons", active=False, children=[
        level_button("PauseButton", 1, 0, "II", "Pause"),
        level_button("CameraButton", 0, 0, "CAM", "Camera"),
        level_button("InputButton", 1, 1, "WHEEL", "ChangeControl"),
        level_button("SchemeButton", 0, 1, "MODE", "ControlChange"),
    ])
    pad = [0.1, 0.1, 0.1, 0.55]
    wheel_mid = [INSIDE + WHEEL / 2, -BOTTOM - WHEEL / 2]
    spoke = [0.8, 0.8, 0.8, 0.7]
    round_pad = lambda nm, size, **kw: ui(nm, [0, 1], [INSIDE, -BOTTOM], [size, size],
                                          image(pad, cornerRadius=size / 2, blocksTouch=True),
                                          pivot=[0, 1], layer=2, **kw)
    controls = {"type": "DriveControls", "left": "Canvas/driveButtons/Left",
                "right": "Canvas/driveButtons/Right", "accelerate": "Canvas/driveButtons/Accelerate",
                "brake": "Canvas/driveButtons/Brake", "wheel": "Canvas/driveButtons/Wheel",
                "joystick": "Canvas/driveButtons/Joystick", "knob": "Canvas/driveButtons/Joystick/Knob"}
    drive = obj("driveButtons", [controls], children=[
        button("Left", [0, 1], [INSIDE, -BOTTOM], [PEDAL, 160], "<", pad, 2, pivot=[0, 1]),
        button("Right", [0, 1], [INSIDE + PEDAL + 10, -BOTTOM], [PEDAL, 160], ">", pad, 2, pivot=[0, 1]),
        button("Brake", [1, 1], [-INSIDE - PEDAL - 10, -BOTTOM], [PEDAL, 170], "BRAKE", pad, 2, pivot=[1, 1],
               press=[call("Button1")], release=[call("Button")]),
        button("Accelerate", [1, 1], [-INSIDE, -BOTTOM], [PEDAL, 210], "GO", pad, 2, pivot=[1, 1],
               press=[call("SmokeTrue")], release=[call("SmokeFalse")]),
        # A spoke across the wheel, level when the wheel is straight, so the
        # wheel is seen to turn (each element turns about its own centre, so
        # the spoke and the hub sit on the wheel's).
        round_pad("Wheel", WHEEL, active=False, children=[
            ui("Spoke", [0, 1], wheel_mid, [WHEEL - 22, 22], image(spoke, cornerRadius=11), pivot=[0.5, 0.5],
               layer=3),
            ui("Hub", [0, 1], wheel_mid, [64, 64], image([0.15, 0.15, 0.15, 0.9], cornerRadius=32),
               pivot=[0.5, 0.5], layer=4),
            ui("Rim", [0, 1], [INSIDE, -BOTTOM], [WHEEL, WHEEL], text("STEER", 16, bold=True), pivot=[0, 1],
               layer=5)]),
        round_pad("Joystick", WHEEL, active=False, children=[
            ui("Knob", [0, 1], wheel_mid, [96, 96], image([0.9, 0.9, 0.9, 0.6], cornerRadius=48),
               pivot=[0.5, 0.5], layer=3)]),
    ], note="the on-screen driving controls of the input mode in force")
    pause = panel("pausePanel", "PAUSED", [("Resume", "RESUME", "Resume", GREEN),
                                           ("Replay", "RESTART", "Replay", BLUE),
                                           ("Home", "HOME", "Home", GREY)],
                  extra=[route_map(levels)])
    # A level can end in the 1.3 s a pause takes to come up, and then both
    # panels show: the outcome's draws (and takes touches) over the pause's.
    OUT = 7
    fail = panel("failPanel", "LEVEL FAILED", [("Replay", "RETRY", "Replay", BLUE),
                                               ("Home", "HOME", "Home", GREY)],
                 extra=[ui("Reason", [0.5, 0.5], [0, -70], [600, 50], text("", 36, ORANGE, bold=True), layer=OUT + 1),
                        ui("Advice", [0.5, 0.5], [0, -10], [600, 40], text("", 24), layer=OUT + 1)],
                 layer=OUT)
    complete = panel("completePanel", "LEVEL COMPLETE", [("Next", "NEXT", "Next", GREEN),
                                                         ("Replay", "REPLAY", "Replay", BLUE),
                                                         ("Home", "HOME", "Home", GREY)],
                     extra=[ui("TimeLeft", [0.5, 0.5], [0, -2], [500, 36], text("", 26, bold=True), layer=OUT + 1),
                            ui("RewardLabel", [0.5, 0.5], [-105, 38], [200, 40], text("REWARD", 26, align=2),
                               layer=OUT + 1),
                            ui("coins", [0.5, 0.5], [105, 38], [200, 50], text("0", 40, ORANGE, align=0, bold=True),
                               layer=OUT + 1),
                            ui("BestTime", [0.5, 0.5], [0, 76], [500, 30], text("", 22, [0.8, 0.85, 0.9, 1]),
                               layer=OUT + 1)],
                     layer=OUT)
    stars = obj("Stars", children=[
        ui("star%d" % k, [0.5, 0.5], [x, y], [96, 96], image([1, 0.82, 0.1, 1], shape=2), layer=OUT + 2,
           active=False)
        for k, x, y in ((1, -120, -72), (2, 0, -88), (3, 120, -72))])
    loading = ui("loadingad", [0.5, 0.5], [0, 0], [1280, 720], image([0, 0, 0, 0.55]),
                 {"type": "bannerads"}, layer=4, active=False)
    return obj("Canvas", children=[hud, controller, drive, pause, fail, complete, stars, loading])




def game_manager():
    g = {"type": "GamePlay1",
         "startpos": ["Level/lv%d/StartPoint" % n for n in range(1, 16)],
         "truck": "Truck",
         "failPanel": "Canvas/failPanel", "pausePanel": "Canvas/pausePanel",
         "completePanel": "Canvas/completePanel",
         "driveButtons": "Canvas/driveButtons", "driveCamera": "driveCamera",
         "controllerbuttons": "Canvas/controllerbuttons", "loadingad": "Canvas/loadingad",
         "BrackLight": "Truck/BrakeLight"}
    for n in range(1, 16):
        g["lv%d" % n] = "Level/lv%d" % n
    g.update({
        "cameras": ["driveCamera", "Truck/OrbitCam", "Truck/CabCam"],
        "TimeDisplay": "Canvas/HUD/TimeDisplay",
        "star1": "Canvas/Stars/star1", "star2": "Canvas/Stars/star2", "star3": "Canvas/Stars/star3",
        "coins": "Canvas/completePanel/coins",
        "Truck1": "Truck/Truck1", "Truck2": "Truck/Truck2", "Truck3": "Truck/Truck3",
        "SmokeEffect1": "Truck/Smoke1", "SmokeEffect2": "Truck/Smoke2", "SmokeEffect3": "Truck/Smoke3",
        "playerTag": "Truck",
        "ParkImage": "Canvas/HUD/ParkImage",
        "music": "Music",
        "Hitt": "Canvas/HUD/Hitt",
        "busmaterial": "busmaterial",
        "TextureBus": [p[0] for p in PAINTS],
        "Leveltext": "Canvas/HUD/Leveltext",
        "recoverButton": "Canvas/HUD/RecoverButton",
        "failReason": "Canvas/failPanel/Reason", "failAdvice": "Canvas/failPanel/Advice",
        "timeLeft": "Canvas/completePanel/TimeLeft", "bestTime": "Canvas/completePanel/BestTime",
    })
    return obj(GM, [g])


def scene():
    w = load_world()
    heights = Heights(w)
    textures = {name: {"source": src, "color": color} for name, src, color in PAINTS}
    textures["dirt"] = {"source": "gen:dirt", "color": [1, 1, 1, 1]}
    return {
        "textures": textures,
        "materials": {"busmaterial": {"texture": PAINTS[0][0], "color": [1, 1, 1, 1]},
                      "dirt": {"texture": "dirt", "color": [1, 1, 1, 1]},
                      "beacon": {"color": [1, 1, 1, 1], "emissive": True}},
        "objects": [
            game_manager(),
            drive_camera(),
            world(w),
            obj("Level", children=[level(lvl, w, heights) for lvl in w["levels"]]),
            truck(w["levels"][0]["start"]["position"]),
            obj("Music", [{"type": "AudioSource", "clip": "gameplay", "loop": True, "music": True}]),
            canvas(w["levels"]),
        ],
    }


def main(argv):
    text_out = dump(scene()) + "\n"
    if "--stdout" in argv:
        sys.stdout.write(text_out)
        return 0
    if "--check" in argv:
        try:
            with open(OUT, encoding="utf-8") as f:
                same = f.read() == text_out
        except OSError:
            same = False
        if not same:
            sys.stderr.write("%s is not what %s writes; run it again\n" % (OUT, argv[0]))
        return 0 if same else 1
    with open(OUT, "w", encoding="utf-8") as f:
        f.write(text_out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
