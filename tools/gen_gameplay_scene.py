#!/usr/bin/env python3
"""Writes assets/scenes/GamePlay.json, the level scene.

The scene holds the level-play component (GameManager), the fifteen level
groups lv1..lv15 (all switched off: level start switches one on), the truck
with its three bodies and the nine cargo groups, the cameras, the music and
the user interface.

Each level group is laid out in its own frame: its start point, its route
(Marker objects wp1, wp2 ...), its parking target, water, fall detector,
rock trips and (in some levels) a gate with soldiers are placed relative to
the group, so the group can be moved as a whole and the route edited without
touching anything else. Terrain, art and physics tuning come later; they fill
these groups in.

Usage:
    tools/gen_gameplay_scene.py            write the scene file
    tools/gen_gameplay_scene.py --check    exit 1 if the file is not what this script writes
    tools/gen_gameplay_scene.py --stdout   print the scene instead
"""

import json
import math
import os
import random
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "assets", "scenes", "GamePlay.json")

GM = "GameManager"  # the object carrying GamePlay1

# Where each level's group stands. Level 13's truck is placed by the level
# itself at (171.24, 45.96, 297.81) facing (0, -90, 0); its group is put there
# with that heading so the route starts where the truck stands.
LEVEL13_PLACE = ([171.24, 45.96, 297.81], [0, -90, 0])
GATE_LEVELS = {4, 8, 12, 15}

CARGO = [  # group tag, item name, mesh, size (scale), colour, count, mass
    ("Woods", "Log", "cylinder", [0.35, 3.2, 0.35], [0.55, 0.36, 0.2, 1], 3, 90),
    ("Drums", "Drum", "cylinder", [0.6, 0.9, 0.6], [0.2, 0.35, 0.7, 1], 4, 60),
    ("Rocks", "Stone", "sphere", [0.8, 0.7, 0.8], [0.5, 0.5, 0.48, 1], 3, 150),
    ("Bales", "Bale", "cylinder", [1.1, 1.2, 1.1], [0.85, 0.75, 0.35, 1], 2, 80),
    ("Crates", "Crate", "box", [1.0, 1.0, 1.0], [0.65, 0.48, 0.28, 1], 3, 70),
    ("Barrels", "Barrel", "cylinder", [0.6, 1.0, 0.6], [0.7, 0.2, 0.15, 1], 4, 65),
    ("CuttenWoods", "Cut", "cylinder", [0.4, 1.2, 0.4], [0.62, 0.44, 0.26, 1], 4, 40),
    ("Woods1", "Log", "cylinder", [0.4, 3.4, 0.4], [0.42, 0.28, 0.16, 1], 3, 100),
    ("Crates1", "Crate", "box", [0.8, 0.8, 0.8], [0.3, 0.45, 0.25, 1], 4, 50),
]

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


def col_size(shape, size):
    if shape == "sphere":
        return [size[0] / 2, 0, 0]
    if shape == "cylinder":
        return [size[0] / 2, size[1], 0]
    return size


def call(op, target=GM, type_="GamePlay1"):
    return {"target": target, "type": type_, "op": op}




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


def yaw_between(a, b):
    return math.degrees(math.atan2(b[0] - a[0], b[2] - a[2]))


def road_segments(points):
    segs, prev = [], [0.0, 0.0, 0.0]
    for i, p in enumerate(points, 1):
        mid = [(prev[0] + p[0]) / 2, 0.02, (prev[2] + p[2]) / 2]
        length = math.hypot(p[0] - prev[0], p[2] - prev[2]) + 6.0
        segs.append(obj("seg%d" % i, [mesh("box", [0.45, 0.38, 0.3, 1])], position=mid,
                        euler=[0, yaw_between(prev, p), 0], scale=[8, 0.04, length]))
        prev = p
    return segs


def rock_trip(path, i, at, side):
    rock = solid("Rock%d" % i, [collider("sphere", [1.4, 0, 0]), {"type": "Rigidbody", "mass": 400}],
                 "sphere", [2.8, 2.8, 2.8], [0.45, 0.42, 0.4, 1],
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
            {"t": 0, "position": [dx, 0.9, -3]}, {"t": 2, "position": [dx, 0.9, 3]},
            {"t": 4, "position": [dx, 0.9, -3]}]}}
        soldiers.append(obj("Soldier%d" % k, [
            mesh("cylinder", [0.3, 0.38, 0.22, 1]),
            {"type": "Animation", "clips": walk},
            {"type": "SoldierMove", "Soldier1": path + "/Gate/Soldier%d" % k}],
            position=[dx, 0.9, -3], scale=[0.5, 1.8, 0.5]))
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

    children = [
        obj("StartPoint", [{"type": "Marker", "kind": "start", "radius": 4}], position=[0, 0, 0]),
        solid("Ground", [collider("box", [w, 1, d])], "box", [w, 1, d], [0.36, 0.5, 0.26, 1],
              position=[cx, -0.5, cz], note="stands in for the terrain"),
        obj("Road", children=road_segments(pts + [park])),
    ]
    for i, p in enumerate(pts, 1):
        children.append(obj("wp%d" % i, [{"type": "Marker", "kind": "waypoint", "radius": 6}],
                            position=p))
    children += [
        solid("ParkTarget", [collider("box", [7, 4, 11], trigger=True), {"type": "ParkPoint"}],
              "box", [7, 0.1, 11], [0.2, 0.9, 0.3, 0.5],
              position=park, euler=[0, yaw_between(last, park), 0]),
        obj("Water", [collider("box", [24, 3, 30], trigger=True), {"type": "FallWaterFail"},
                      {"type": "Water", "size": [24, 30]}], position=water),
        obj("FallDetector", [collider("box", [w, 0.6, d], trigger=True), {"type": "Object_Fall_Fail"}],
            position=[cx, 0.3, cz],
            note="a thin volume on the ground: a load item that lands in it has fallen off"),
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




def body(name, length, cab_color, active):
    wheel = lambda nm, x, z: obj(nm, [mesh("cylinder", [0.1, 0.1, 0.1, 1])],
                                 position=[x, 0.55, z], euler=[0, 0, 90], scale=[1.1, 0.5, 1.1])
    half = length / 2
    return obj(name, [], active=active, children=[
        obj("Chassis", [mesh("box", [0.2, 0.2, 0.22, 1])], position=[0, 0.9, 0],
            scale=[2.3, 0.4, length]),
        obj("Cab", [mesh("box", cab_color, material="busmaterial")], position=[0, 2.0, half - 1.2],
            scale=[2.4, 1.9, 2.2]),
        obj("Bed", [mesh("box", [0.35, 0.3, 0.25, 1], material="busmaterial")],
            position=[0, 1.25, -1.0], scale=[2.4, 0.3, length - 2.8]),
        wheel("WheelFL", 1.25, half - 1.2), wheel("WheelFR", -1.25, half - 1.2),
        wheel("WheelRL", 1.25, -half + 1.2), wheel("WheelRR", -1.25, -half + 1.2),
    ])


def cargo():
    groups = []
    for tag, item, kind, size, color, count, mass in CARGO:
        items = []
        lying = kind == "cylinder" and size[1] > 2.5  # long logs lie along the bed
        for k in range(count):
            if lying:
                pos = [-0.7 + 0.7 * (k % 3), 1.75 + 0.5 * (k // 3), -1.0]
                eul = [90, 0, 0]
            else:
                pos = [-0.6 + 1.2 * (k % 2), 1.4 + size[1] / 2, -2.2 + 1.4 * (k // 2)]
                eul = None
            items.append(solid("%s%d" % (item, k + 1),
                               [collider(kind, col_size(kind, size)), {"type": "Rigidbody", "mass": mass}],
                               kind, size, color, position=pos, euler=eul, tag="Failed"))
        groups.append(obj(tag, children=items, tag=tag))
    return obj("Cargo", children=groups, note="the nine load groups; level start switches one on")


def truck():
    cams = [
        obj("driveCamera", [{"type": "Camera", "fieldOfView": 60}], position=[0, 4.5, -11],
            euler=[12, 0, 0], active=False, note="chase camera, on once the start sequence ends"),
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
    return obj("Truck", tag="Player", position=[1000, 0, 1000], children=[
        body("Truck1", 7.0, [0.8, 0.15, 0.12, 1], True),
        body("Truck2", 7.6, [0.95, 0.8, 0.1, 1], False),
        body("Truck3", 8.4, [0.15, 0.3, 0.75, 1], False),
        obj("ParkSensor", [collider("box", [2, 1.5, 2])], position=[0, 1.2, 0], tag="Parkk"),
        obj("HitDetector", [collider("box", [2.6, 2.6, 7.5]), {"type": "Health", "_GamePlay1": GM}],
            position=[0, 1.6, 0]),
        obj("BrakeLight", [mesh("box", [1, 0.05, 0.05, 1])], position=[0, 1.3, -3.6],
            scale=[2.0, 0.2, 0.1], active=False),
        *smoke,
        cargo(),
        *cams,
    ])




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
    drive = obj("driveButtons", children=[
        button("Left", [0, 1], [30, -30], [150, 150], "<", pad, 2, pivot=[0, 1]),
        button("Right", [0, 1], [200, -30], [150, 150], ">", pad, 2, pivot=[0, 1]),
        button("Brake", [1, 1], [-200, -30], [150, 150], "BRAKE", pad, 2, pivot=[1, 1],
               press=[call("Button1")], release=[call("Button")]),
        button("Accelerate", [1, 1], [-30, -30], [150, 180], "GO", pad, 2, pivot=[1, 1],
               press=[call("SmokeTrue")], release=[call("SmokeFalse")]),
    ], note="the vehicle controller reads these buttons' pressed state")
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
         "driveButtons": "Canvas/driveButtons", "driveCamera": "Truck/driveCamera",
         "controllerbuttons": "Canvas/controllerbuttons", "loadingad": "Canvas/loadingad",
         "BrackLight": "Truck/BrakeLight"}
    for n in range(1, 16):
        g["lv%d" % n] = "Level/lv%d" % n
    g.update({
        "cameras": ["Truck/driveCamera", "Truck/OrbitCam", "Truck/CabCam"],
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
