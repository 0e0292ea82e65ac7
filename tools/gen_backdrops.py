#!/usr/bin/env python3
"""Writes the world behind the splash screen and the main menu.

The splash shows the game's title over a truck parked on a patch of ground
under the sky: a few meshes, so the boot scene's first frame costs little.
The main menu shows the levels' own world (terrain, water, tracks, bridges,
trees; from tools/gen_gameplay_scene.py, drawn only: no colliders, no
triggers) under a camera that circles it slowly, high over the middle, with a
truck parked where the first level starts.

Each scene gets an object "Backdrop" (replaced when there is one) and its
"Camera" object is the backdrop's camera; the rest of the scene file is left
as it is, and its full-screen "Background" becomes a veil, see-through enough
for the world to show and dark enough for the buttons to read.

Usage:
    tools/gen_backdrops.py            write the two scenes
    tools/gen_backdrops.py --check    exit 1 if a scene is not what this script writes
"""

import json
import math
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_gameplay_scene as g  # noqa: E402

ROOT = g.ROOT
SCENES = os.path.join(ROOT, "assets", "scenes")

# What drawing needs; everything else (colliders, triggers, level logic) goes.
DRAWN = {"MeshRenderer", "Terrain", "Water"}


def drawn_only(o):
    out = {k: v for k, v in o.items() if k not in ("components", "children", "note")}
    comps = [c for c in o.get("components", []) if c["type"] in DRAWN]
    if comps:
        out["components"] = comps
    kids = [drawn_only(c) for c in o.get("children", [])]
    kids = [k for k in kids if "components" in k or "children" in k]
    if kids:
        out["children"] = kids
    return out


def parked_truck(name, at, yaw, model=2):
    return g.obj(name, [g.mesh("truck%d" % model, [1, 1, 1, 1])], position=at, euler=[0, yaw, 0])


def menu_backdrop(w):
    world = drawn_only(g.world(w))
    # A ring of 220 m about the middle of the map, 25 m over the highest
    # ground under it, circled once in about four minutes.
    heights = g.Heights(w)
    radius = 220.0
    ring = [heights.at(radius * math.sin(a * math.pi / 18), radius * math.cos(a * math.pi / 18))
            for a in range(36)]
    centre = g.obj("Centre", position=[0, heights.at(0, 0) + 5, 0])
    camera = g.obj("Camera", [{"type": "Camera", "fieldOfView": 55}, {"type": "FrameRateCap", "perSecond": 10},
                              {"type": "HeldView", "seconds": 1.0, "scale": 0.5},
                              {"type": "CameraaaRotatee", "target": "Backdrop/Centre", "speedMod": 0.075}],
                   position=[0, round(max(ring) + 25, 1), -radius])
    return camera, g.obj("Backdrop", children=[world, centre])


def splash_backdrop():
    grass = [0.36, 0.55, 0.24, 1]
    trees = [("tree", [-9, 0, 14], 1.1), ("tree_round", [11, 0, 18], 1.0), ("tree", [16, 0, 30], 1.2),
             ("tree", [-18, 0, 32], 1.0), ("tree_round", [-4, 0, 40], 1.3), ("tree", [26, 0, 46], 1.1)]
    truck = g.obj("Truck", position=[0.5, 0, 9], euler=[0, 200, 0], children=[
        g.obj("Panels", [g.mesh("truck_body1", [1, 1, 1, 1], material="splashpaint")]),
        g.obj("Chassis", [g.mesh("truck_chassis1", [1, 1, 1, 1])])])
    kids = [g.obj("Ground", [g.mesh("plane", grass)], position=[0, 0, 30], scale=[240, 1, 240]),
            g.obj("Track", [g.mesh("plane", g.DIRT)], position=[0, 0.02, 20], scale=[6, 1, 80]), truck]
    kids += [g.obj("Tree%d" % i, [g.mesh(kind, [1, 1, 1, 1])], position=at, scale=[s, s, s])
             for i, (kind, at, s) in enumerate(trees)]
    camera = g.obj("Camera", [{"type": "Camera", "fieldOfView": 50}], position=[6, 2.2, -3], euler=[-6, -28, 0])
    return camera, g.obj("Backdrop", children=kids)


def apply(scene, camera, backdrop, veil):
    objs = [o for o in scene["objects"] if o["name"] != "Backdrop"]
    out = []
    for o in objs:
        if o["name"] == "Camera":
            out.append(camera)
            out.append(backdrop)
            continue
        if o["name"] == "Background":
            o = json.loads(json.dumps(o))
            for c in o.get("components", []):
                if c["type"] == "Image":
                    c["color"] = c["color"][:3] + [veil]
        out.append(o)
    scene = dict(scene)
    scene["objects"] = out
    return scene


def render(name, scene):
    if name == "MainMenu":
        w = g.load_world()
        camera, backdrop = menu_backdrop(w)
        scene = apply(scene, camera, backdrop, 0.3)
        # The tracks' dirt.
        scene.setdefault("textures", {})["dirt"] = {"source": "gen:dirt", "color": [1, 1, 1, 1]}
        scene.setdefault("materials", {})["dirt"] = {"texture": "dirt", "color": [1, 1, 1, 1]}
    else:
        camera, backdrop = splash_backdrop()
        scene = apply(scene, camera, backdrop, 0.0)
        scene.setdefault("textures", {})["splashpaint"] = {"source": "gen:paint:0", "color": g.PAINTS[0][2]}
        scene.setdefault("materials", {})["splashpaint"] = {"texture": "splashpaint", "color": [1, 1, 1, 1]}
    return json.dumps(scene, indent=1, ensure_ascii=False) + "\n"


def main(argv):
    ok = True
    for name in ("Splash", "MainMenu"):
        path = os.path.join(SCENES, name + ".json")
        with open(path, encoding="utf-8") as f:
            current = f.read()
        wanted = render(name, json.loads(current))
        if "--check" in argv:
            if wanted != current:
                sys.stderr.write("%s is not what %s writes; run it again\n" % (path, argv[0]))
                ok = False
        elif wanted != current:
            with open(path, "w", encoding="utf-8") as f:
                f.write(wanted)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
