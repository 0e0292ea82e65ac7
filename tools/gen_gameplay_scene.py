#!/usr/bin/env python3
"""Writes assets/scenes/GamePlay.json, the level scene.

The scene holds the level-play component (GameManager), the chase camera,
the fifteen level groups lv1..lv15 (all switched off: level start switches
one on), the truck with its three bodies and the nine cargo groups, the
cameras, the music and the user interface.

Each level group holds its start point, its driving line (a DrivingLine
with the route's waypoints and target speeds, for the autopilot), its
parking target with the marker that guides the player to it, and its
dangers: water, the fall detector, rock trips and (in some levels) a gate
with soldiers.

Usage:
    tools/gen_gameplay_scene.py            write the scene file
    tools/gen_gameplay_scene.py --check    exit 1 if the file is not what this script writes
    tools/gen_gameplay_scene.py --stdout   print the scene instead
"""

import json
import math
import os
import random
import struct
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "assets", "scenes", "GamePlay.json")

GM = "GameManager"  # the object carrying GamePlay1

# Where each level's group stands. Level 13's truck is placed by the level
# itself at (171.24, 45.96, 297.81) facing (0, -90, 0); its group is put there
# with that heading so the route starts where the truck stands.
LEVEL13_PLACE = ([171.24, 45.96, 297.81], [0, -90, 0])
GATE_LEVELS = {4, 8, 12, 15}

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


# The load items are the physics module's own layouts (cargoLayout in
# platform/physics/cargo.cpp, as rh_cargo_items prints them), written out here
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
def level_origin(n):
    if n == 13:
        return LEVEL13_PLACE
    i = n - 1
    return [1000.0 + 1000.0 * (i % 5), 0.0, 1000.0 + 1000.0 * (i // 5)], [0, 0, 0]


def route(n):
    """Waypoints in the level's frame: from the start (origin, heading +Z)."""
    rng = random.Random(1000 + n)
    count = 4 + n // 3
    pts, x, z = [], 0.0, 0.0
    for _ in range(count):
        z += rng.uniform(40.0, 60.0)
        x = max(-60.0, min(60.0, x + rng.uniform(-18.0, 18.0)))
        pts.append([round(x, 2), 0.0, round(z, 2)])
    return pts


def road_segments(points):
    segs, prev = [], [0.0, 0.0, 0.0]
    for i, p in enumerate(points, 1):
        mid = [(prev[0] + p[0]) / 2, 0.02, (prev[2] + p[2]) / 2]
        length = math.hypot(p[0] - prev[0], p[2] - prev[2]) + 6.0
        segs.append(obj("seg%d" % i, [mesh("box", [0.45, 0.38, 0.3, 1])], position=mid,
                        euler=[0, yaw_between(prev, p), 0], scale=[8, 0.04, length]))
        prev = p
    return segs


def to_world(origin, euler, p):
    yaw = math.radians(euler[1])
    c, s = math.cos(yaw), math.sin(yaw)
    return [origin[0] + c * p[0] + s * p[2], origin[1] + p[1], origin[2] - s * p[0] + c * p[2]]


def rock_trip(path, i, at, side):
    rock = solid("Rock%d" % i, [collider("sphere", [1.4, 0, 0]), {"type": "Rigidbody", "mass": 400}],
                 "rock", [2.8, 2.8, 2.8], [0.55, 0.52, 0.5, 1],
                 position=[at[0] + 7 * side, 14, at[2]], tag="Rocc", active=False,
                 note="falls onto the road when its trip is passed")
    trip = obj("RockTrip%d" % i, [collider("box", [12, 4, 3], trigger=True),
                                   {"type": "Rock_Fall", "Rock": path + "/Rock%d" % i}],
               position=[at[0], 2, at[2] - 12])
    return [trip, rock]


def gate(path, at, heading):
    clip = {"DoorOpen": {"length": 1.5, "loop": False, "keys": [
        {"t": 0, "euler": [0, 0, 0]}, {"t": 1.5, "euler": [0, 0, 80]}]}}
    soldiers = []
    for k, dx in ((1, -7), (2, 7)):
        walk = {"Walk": {"length": 4, "loop": True, "keys": [
            {"t": 0, "position": [dx, 0, -3]}, {"t": 2, "position": [dx, 0, 3]},
            {"t": 4, "position": [dx, 0, -3]}]}}
        soldiers.append(obj("Soldier%d" % k, [
            mesh("soldier", [1, 1, 1, 1]),
            {"type": "Animation", "clips": walk},
            {"type": "SoldierMove", "Soldier1": path + "/Gate/Soldier%d" % k}],
            position=[dx, 0, -3]))
    children = [
        obj("PostL", [mesh("box", [0.3, 0.3, 0.3, 1])], position=[-5, 1, 0], scale=[0.5, 2, 0.5]),
        obj("PostR", [mesh("box", [0.3, 0.3, 0.3, 1])], position=[5, 1, 0], scale=[0.5, 2, 0.5]),
        obj("Barrier", [{"type": "Animation", "clips": clip}], position=[-4.5, 1.6, 0], children=[
            solid("Arm", [collider("box", [9, 0.3, 0.3]), {"type": "Rigidbody", "kinematic": True}],
                  "box", [9, 0.3, 0.3], [0.9, 0.1, 0.1, 1], position=[4.5, 0, 0])]),
    ] + soldiers
    return obj("Gate", [collider("box", [12, 4, 30], trigger=True),
                        {"type": "BarrierUpDown", "BarrierObj": path + "/Gate/Barrier",
                         "soldier1": path + "/Gate/Soldier1", "soldier2": path + "/Gate/Soldier2"}],
               children=children, position=at, euler=[0, heading, 0],
               note="the trigger reaches 15 m before the barrier so it opens ahead of the truck")


def park_marker(park, heading):
    """The parking target's guide: a bay painted on the ground and a bobbing
    arrow over a tall light column, seen from far along the route."""
    bob = {"Bob": {"length": 2, "loop": True, "keys": [
        {"t": 0, "position": [0, 9, 0]}, {"t": 1, "position": [0, 10.5, 0]}, {"t": 2, "position": [0, 9, 0]}]}}
    return obj("ParkMarker", children=[
        obj("Bay", [mesh("marker", [1, 1, 1, 1])], position=[0, 0.03, 0], scale=[1.6, 1, 1.35]),
        obj("Beam", [mesh("cylinder", [0.3, 1, 0.4, 0.35])], position=[0, 12, 0], scale=[1.2, 24, 1.2]),
        obj("Arrow", [mesh("cone", [0.25, 1, 0.35, 1]), {"type": "Animation", "clips": bob, "playOnStart": "Bob"}],
            position=[0, 9, 0], euler=[180, 0, 0], scale=[2.4, 3, 2.4]),
    ], position=park, euler=[0, heading, 0])


def driving_line(points, speeds):
    return obj("DrivingLine", [{"type": "DrivingLine", "points": [r3(p) for p in points],
                                "speeds": [round(s, 1) for s in speeds]}],
               note="the route's waypoints (world) and target speeds (km/h) for the autopilot")


def level(n):
    path = "Level/lv%d" % n
    origin, euler = level_origin(n)
    pts = route(n)
    last = pts[-1]
    park = [last[0], 0.05, last[2] + 20]
    xs = [0.0, park[0]] + [p[0] for p in pts]
    zs = [0.0, park[2]] + [p[2] for p in pts]
    cx, cz = (min(xs) + max(xs)) / 2, (min(zs) + max(zs)) / 2
    w, d = max(xs) - min(xs) + 120, max(zs) - min(zs) + 120

    mid = pts[len(pts) // 2]
    side = 1 if n % 2 else -1
    water = [mid[0] - 30 * side, 0.05, mid[2]]

    corners = [[0.0, 0.0, 0.0]] + pts + [[park[0], 0.0, park[2]]]
    line = [corners[0]]
    for a, b in zip(corners, corners[1:]):
        k = int(math.ceil(math.hypot(b[0] - a[0], b[2] - a[2]) / 20.0))
        line += [[a[0] + (b[0] - a[0]) * j / k, 0.0, a[2] + (b[2] - a[2]) * j / k] for j in range(1, k + 1)]
    speeds = [25.0] * (len(line) - 1) + [8.0]
    children = [
        obj("StartPoint", [{"type": "Marker", "kind": "start", "radius": 4}], position=[0, 0, 0]),
        solid("Ground", [collider("box", [w, 1, d]), {"type": "Object_Fall_Fail"}], "box", [w, 1, d],
              [0.36, 0.5, 0.26, 1], position=[cx, -0.5, cz],
              note="stands in for the terrain; a load item that touches it has fallen off"),
        obj("Road", children=road_segments(pts + [park])),
        driving_line([to_world(origin, euler, p) for p in line], speeds),
        solid("ParkTarget", [collider("box", [7, 4, 11], trigger=True), {"type": "ParkPoint"}],
              "box", [7, 0.1, 11], [0.2, 0.9, 0.3, 0.5],
              position=park, euler=[0, yaw_between(last, park), 0]),
        park_marker(park, yaw_between(last, park)),
        obj("Water", [collider("box", [24, 3, 30], trigger=True), {"type": "FallWaterFail"},
                      {"type": "Water", "size": [24, 30]}], position=water),
    ]
    trips = 0 if n == 1 else (1 if n < 8 else 2)
    for i in range(1, trips + 1):
        at = pts[min(len(pts) - 1, i * len(pts) // (trips + 1))]
        children += rock_trip(path, i, at, -side if i % 2 else side)
    if n in GATE_LEVELS:
        g_at = pts[-2]
        children.append(gate(path, [g_at[0], 0, g_at[2]], yaw_between(pts[-3] if len(pts) > 2 else [0, 0, 0], g_at)))
    return obj("lv%d" % n, children=children, position=origin, euler=euler, active=False,
               note="level %d: start, route, parking target and hazards in this group's frame" % n)


# The three bodies: the stock truck models, stretched to the physics trucks'
# 7.4 m frame, with a deck raised to the physics bed floor (1.45 m) so the
# load rests where it is drawn.
BODIES = [  # name, model number, scale, model's bed floor height, bed length
    ("Truck1", 1, [1.09, 1.05, 1.15], 0.88, 5.0),
    ("Truck2", 2, [1.0, 1.0, 1.0], 0.9, 5.0),
    ("Truck3", 3, [0.96, 1.0, 0.84], 0.9, 5.0),
]


def body(name, model, scale, floor, bed_length, active):
    deck_h = 1.45 - floor
    return obj(name, active=active, children=[
        obj("Panels", [mesh("truck_body%d" % model, [1, 1, 1, 1], material="busmaterial")], scale=scale),
        obj("Chassis", [mesh("truck_chassis%d" % model, [1, 1, 1, 1])], scale=scale),
        obj("Deck", [mesh("box", [0.42, 0.3, 0.2, 1])], position=[0, floor + deck_h / 2, -1.1],
            scale=[2.3, deck_h, bed_length]),
    ])


def truck():
    cams = [
        obj("OrbitCam", [{"type": "Camera", "fieldOfView": 60}, {"type": "CamRoate"}],
            position=[0, 5, -10], euler=[18, 0, 0], active=False),
        obj("CabCam", [{"type": "Camera", "fieldOfView": 70}], position=[0, 2.7, 1.8], active=False),
        obj("IntroCam", [{"type": "Camera", "fieldOfView": 55},
                         {"type": "CameraaaRotatee", "target": "Truck"}],
            position=[9, 4, 9], note="shows the truck until a driving camera is on"),
    ]
    smoke = [obj("Smoke%d" % k, [mesh("sphere", [0.6, 0.6, 0.6, 0.6])],
                 position=[-1.0, 3.4, 1.2 - 0.35 * k], scale=[0.4, 0.4, 0.4], active=False)
             for k in (1, 2, 3)]
    controller = {"type": "TruckController", "Truck1": "Truck/Truck1", "Truck2": "Truck/Truck2",
                  "Truck3": "Truck/Truck3", "driveButtons": "Canvas/driveButtons"}
    return obj("Truck", [controller, {"type": "Health", "_GamePlay1": GM}], tag="Player",
               position=[1000, 0, 1000], children=[
                   *[body(nm, m, sc, fl, bl, nm == "Truck1") for nm, m, sc, fl, bl in BODIES],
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
               position=[1000, 5, 988], active=False,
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


def panel(name, title, buttons, extra=()):
    kids = [ui("Back", [0.5, 0.5], [0, 0], [640, 420], image([0.08, 0.1, 0.13, 0.92], cornerRadius=18,
                                                             blocksTouch=True), layer=5),
            ui("Title", [0.5, 0.5], [0, -160], [600, 60], text(title, 44, bold=True), layer=6)]
    kids += list(extra)
    xs = {1: [0], 2: [-110, 110], 3: [-200, 0, 200]}[len(buttons)]
    for x, (nm, label, op, color) in zip(xs, buttons):
        kids.append(button(nm, [0.5, 0.5], [x, 130], [170, 70], label, color, 6, click=[call(op)]))
    return obj(name, active=False, children=kids)


GREEN, BLUE, GREY, ORANGE = [0.2, 0.65, 0.3, 1], [0.2, 0.45, 0.85, 1], [0.35, 0.38, 0.42, 1], [0.9, 0.55, 0.15, 1]


def canvas():
    top_right = lambda nm, row, label, op: button(nm, [1, 0], [-20, 16 + 84 * row], [90, 70], label,
                                                  [0.1, 0.1, 0.1, 0.7], 2, pivot=[1, 0], click=[call(op)])
    hud = obj("HUD", children=[
        ui("TimeBack", [0.5, 0], [0, 12], [210, 60], image([0, 0, 0, 0.55], cornerRadius=10),
           pivot=[0.5, 0], layer=1),
        ui("TimeDisplay", [0.5, 0], [0, 12], [210, 60], text("00:00", 40, bold=True), pivot=[0.5, 0], layer=2),
        ui("Leveltext", [0, 0], [20, 14], [340, 40], text("Level No:  1", 28, align=0, bold=True),
           pivot=[0, 0], layer=2),
        ui("HealthFrame", [0, 0], [20, 62], [260, 26], image([0, 0, 0, 0.6], cornerRadius=6), pivot=[0, 0],
           layer=1),
        ui("Hitt", [0, 0], [23, 65], [254, 20], image([0.85, 0.2, 0.15, 1], shape=1, fill=1.0),
           pivot=[0, 0], layer=2),
        ui("ParkImage", [0.5, 0], [0, 86], [320, 50], image([0.1, 0.55, 0.2, 0.85], cornerRadius=10),
           text("PARK HERE", 30, bold=True), pivot=[0.5, 0], layer=2, active=False),
    ])
    controller = obj("controllerbuttons", active=False, children=[
        top_right("PauseButton", 0, "II", "Pause"),
        top_right("CameraButton", 1, "CAM", "Camera"),
        top_right("InputButton", 2, "WHEEL", "ChangeControl"),
        top_right("SchemeButton", 3, "MODE", "ControlChange"),
    ])
    pad = [0.1, 0.1, 0.1, 0.55]
    round_pad = lambda nm, size, **kw: ui(nm, [0, 1], [30, -30], [size, size],
                                          image(pad, cornerRadius=size / 2, blocksTouch=True),
                                          pivot=[0, 1], layer=2, **kw)
    controls = {"type": "DriveControls", "left": "Canvas/driveButtons/Left",
                "right": "Canvas/driveButtons/Right", "accelerate": "Canvas/driveButtons/Accelerate",
                "brake": "Canvas/driveButtons/Brake", "wheel": "Canvas/driveButtons/Wheel",
                "joystick": "Canvas/driveButtons/Joystick", "knob": "Canvas/driveButtons/Joystick/Knob"}
    drive = obj("driveButtons", [controls], children=[
        button("Left", [0, 1], [30, -30], [150, 150], "<", pad, 2, pivot=[0, 1]),
        button("Right", [0, 1], [200, -30], [150, 150], ">", pad, 2, pivot=[0, 1]),
        button("Brake", [1, 1], [-200, -30], [150, 150], "BRAKE", pad, 2, pivot=[1, 1],
               press=[call("Button1")], release=[call("Button")]),
        button("Accelerate", [1, 1], [-30, -30], [150, 180], "GO", pad, 2, pivot=[1, 1],
               press=[call("SmokeTrue")], release=[call("SmokeFalse")]),
        round_pad("Wheel", 280, active=False, children=[
            ui("Rim", [0, 1], [30, -30], [280, 280], text("STEER", 24, bold=True), pivot=[0, 1], layer=3)]),
        round_pad("Joystick", 260, active=False, children=[
            ui("Knob", [0, 1], [110, -110], [100, 100], image([0.9, 0.9, 0.9, 0.6], cornerRadius=50),
               pivot=[0, 1], layer=3)]),
    ], note="the on-screen driving controls of the input mode in force")
    pause = panel("pausePanel", "PAUSED", [("Resume", "RESUME", "Resume", GREEN),
                                           ("Replay", "RESTART", "Replay", BLUE),
                                           ("Home", "HOME", "Home", GREY)])
    fail = panel("failPanel", "LEVEL FAILED", [("Replay", "RETRY", "Replay", BLUE),
                                               ("Home", "HOME", "Home", GREY)])
    complete = panel("completePanel", "LEVEL COMPLETE", [("Next", "NEXT", "Next", GREEN),
                                                         ("Replay", "REPLAY", "Replay", BLUE),
                                                         ("Home", "HOME", "Home", GREY)],
                     extra=[ui("RewardLabel", [0.5, 0.5], [0, 20], [400, 40], text("REWARD", 26), layer=6),
                            ui("coins", [0.5, 0.5], [0, 62], [400, 50], text("0", 40, ORANGE, bold=True),
                               layer=6)])
    stars = obj("Stars", children=[
        ui("star%d" % k, [0.5, 0.5], [x, y], [96, 96], image([1, 0.82, 0.1, 1], shape=2), layer=7, active=False)
        for k, x, y in ((1, -120, -72), (2, 0, -88), (3, 120, -72))])
    loading = ui("loadingad", [0.5, 0.5], [0, 0], [1280, 720], image([0, 0, 0, 0.55]),
                 text("LOADING...", 36, bold=True), {"type": "bannerads"}, layer=4, active=False)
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
    })
    return obj(GM, [g])


def scene():
    return {
        "textures": {name: {"source": src, "color": color} for name, src, color in PAINTS},
        "materials": {"busmaterial": {"texture": PAINTS[0][0], "color": [1, 1, 1, 1]}},
        "objects": [
            game_manager(),
            drive_camera(),
            obj("Level", children=[level(n) for n in range(1, 16)]),
            truck(),
            obj("Music", [{"type": "AudioSource", "clip": "gameplay", "loop": True, "music": True}]),
            canvas(),
        ],
    }


def dump(v, indent=0):
    """JSON with short values kept on one line."""
    flat = json.dumps(v, separators=(", ", ": "))
    if len(flat) + indent <= 110 or not isinstance(v, (dict, list)) or not v:
        return flat
    pad = " " * (indent + 2)
    if isinstance(v, list):
        items = [pad + dump(x, indent + 2) for x in v]
        return "[\n" + ",\n".join(items) + "\n" + " " * indent + "]"
    items = [pad + json.dumps(k) + ": " + dump(x, indent + 2) for k, x in v.items()]
    return "{\n" + ",\n".join(items) + "\n" + " " * indent + "}"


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
