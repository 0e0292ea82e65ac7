#!/usr/bin/env python3
"""Checks the committed world of the "GamePlay" scene (assets/world) against
what the levels need from it, reading only its files: the heightfield and
the dirt painted on it as the engine's Terrain reads them, and world.json.

    test_world_data.py              the data checks
    test_world_data.py generator    the generator is deterministic and the
                                    committed files are what it writes
"""

import json
import math
import os
import struct
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
WORLD_DIR = os.path.join(ROOT, "assets", "world")
GENERATOR = os.path.join(ROOT, "tools", "gen_world.py")

TIME_LIMITS = [101, 101, 121, 121, 141, 141, 141, 151, 151, 151, 151, 151, 151, 151, 151]
CARGO = ["Wood", "Barrel", "Wood1", "Drum", "Rock", "Bale", "Crate1", "CuttenWood", "Crate",
         "Wood1", "Wood", "Barrel", "Crate1", "Drum", "Rock"]
LEVEL13_START = (171.24, 45.96, 297.81)

# Along the driving line, over a truck-length baseline, and across the wheels.
GRADE_BASELINE = 6.0
CROSS_HALF = 1.0
MAX_CROSS_SLOPE = 0.08


def grade_limit(level):
    return 0.12 if level <= 4 else (0.14 if level <= 7 else 0.17)


class World:
    def __init__(self):
        with open(os.path.join(WORLD_DIR, "world.json"), encoding="utf-8") as f:
            self.data = json.load(f)
        t = self.data["terrain"]
        self.res = t["resolution"]
        self.size = t["size"]
        self.scale = t["heightScale"]
        self.origin = t["origin"]
        self.cell = self.size / (self.res - 1)
        with open(os.path.join(ROOT, "assets", t["heightfield"]), "rb") as f:
            raw = f.read()
        self.raw_size = len(raw)
        n = self.res * self.res
        self.h = [v / 65535.0 * self.scale for v in struct.unpack("<%dH" % n, raw[:2 * n])]
        with open(os.path.join(ROOT, "assets", t["dirtPaint"]), "rb") as f:
            self.paint = f.read()

    def dirt(self, x, z):
        """The painted dirt's share (0 to 1) at world (x, z), bilinear."""
        fx = (x - self.origin[0]) / self.cell
        fz = (z - self.origin[2]) / self.cell
        j, i = min(int(fx), self.res - 2), min(int(fz), self.res - 2)
        u, v = fx - j, fz - i
        p = self.paint
        top = p[i * self.res + j] * (1 - u) + p[i * self.res + j + 1] * u
        bot = p[(i + 1) * self.res + j] * (1 - u) + p[(i + 1) * self.res + j + 1] * u
        return (top * (1 - v) + bot * v) / 255.0

    def on_deck(self, x, z):
        for b in self.data["bridges"]:
            along, across = local(b["center"], b["yaw"], x, z)
            if abs(along) <= b["size"][2] / 2 and abs(across) <= b["size"][0] / 2:
                return b
        return None

    def ground(self, x, z):
        """Bilinear height at world (x, z), as the engine's Terrain gives it."""
        fx = (x - self.origin[0]) / self.cell
        fz = (z - self.origin[2]) / self.cell
        res = self.res
        fx = min(max(fx, 0.0), res - 1.0)
        fz = min(max(fz, 0.0), res - 1.0)
        j, i = min(int(fx), res - 2), min(int(fz), res - 2)
        u, v = fx - j, fz - i
        h = self.h
        top = h[i * res + j] * (1 - u) + h[i * res + j + 1] * u
        bot = h[(i + 1) * res + j] * (1 - u) + h[(i + 1) * res + j + 1] * u
        return self.origin[1] + top * (1 - v) + bot * v

    def surface(self, x, z):
        """What a wheel stands on: the ground or a bridge deck above it."""
        y = self.ground(x, z)
        for b in self.data["bridges"]:
            along, across = local(b["center"], b["yaw"], x, z)
            if abs(along) <= b["size"][2] / 2 and abs(across) <= b["size"][0] / 2:
                y = max(y, b["deckTop"])
        return y


def local(center, yaw, x, z):
    """(along, across) of (x, z) in the frame of a box turned by yaw."""
    yr = math.radians(yaw)
    dx, dz = x - center[0], z - center[2]
    return dx * math.sin(yr) + dz * math.cos(yr), dx * math.cos(yr) - dz * math.sin(yr)


def in_box(box, p):
    """Whether p lies in a box given by centre, size and Euler angles (yaw only)."""
    along, across = local(box["center"], box["euler"][1], p[0], p[2])
    s = box["size"]
    return abs(across) <= s[0] / 2 and abs(along) <= s[2] / 2 and abs(p[1] - box["center"][1]) <= s[1] / 2


def pitched_box_top(box, p):
    """Height of a fall detector's top face above (x, z), with its pitch."""
    pitch, yaw = math.radians(-box["euler"][0]), math.radians(box["euler"][1])
    c, s = box["center"], box["size"]
    up = (-math.sin(pitch) * math.sin(yaw), math.cos(pitch), -math.sin(pitch) * math.cos(yaw))
    top = (c[0] + up[0] * s[1] / 2, c[1] + up[1] * s[1] / 2, c[2] + up[2] * s[1] / 2)
    along, across = local(top, box["euler"][1], p[0], p[2])
    return top[1] + math.tan(pitch) * along, along, across


def waypoints(level):
    return [w["position"] for w in level["waypoints"]]


def line_samples(pts, step=2.0):
    """Points every `step` metres along a polyline, with the unit direction there."""
    for a, b in zip(pts, pts[1:]):
        seg = math.hypot(b[0] - a[0], b[2] - a[2])
        dx, dz = (b[0] - a[0]) / seg, (b[2] - a[2]) / seg
        m = max(1, int(seg / step))
        for k in range(m):
            t = k / m
            yield a[0] + (b[0] - a[0]) * t, a[2] + (b[2] - a[2]) * t, dx, dz


def estimated_time(level):
    t = 0.0
    for a, b in zip(level["waypoints"], level["waypoints"][1:]):
        d = math.dist(a["position"], b["position"])
        t += d / ((a["speed"] + b["speed"]) / 2 / 3.6)
    return t


def distance_to_polyline(pts, x, z):
    best = 1e9
    for a, b in zip(pts, pts[1:]):
        dx, dz = b[0] - a[0], b[2] - a[2]
        ll = dx * dx + dz * dz
        t = 0.0 if ll == 0 else min(1.0, max(0.0, ((x - a[0]) * dx + (z - a[2]) * dz) / ll))
        best = min(best, math.hypot(a[0] + dx * t - x, a[2] + dz * t - z))
    return best


WORLD = None


def setUpModule():
    global WORLD
    WORLD = World()


class TerrainAndLevels(unittest.TestCase):
    def test_heightfield_matches_its_description(self):
        t = WORLD.data["terrain"]
        self.assertEqual(WORLD.raw_size, t["resolution"] ** 2 * 2)
        self.assertLessEqual(WORLD.raw_size, 600 * 1024)
        self.assertLessEqual(t["size"], 2000.0)
        self.assertTrue(os.path.isfile(os.path.join(ROOT, "assets", t["heightfield"])))

    def test_fifteen_levels_with_their_limits_and_cargo(self):
        levels = WORLD.data["levels"]
        self.assertEqual([lv["level"] for lv in levels], list(range(1, 16)))
        self.assertEqual([lv["timeLimit"] for lv in levels], TIME_LIMITS)
        self.assertEqual([lv["cargo"] for lv in levels], CARGO)

    def test_waypoints_stay_on_a_drivable_band(self):
        for lv in WORLD.data["levels"]:
            n = lv["level"]
            pts = waypoints(lv)
            for a, b in zip(pts, pts[1:]):
                self.assertTrue(5.0 <= math.dist(a, b) <= 16.0, "level %d: waypoints %s %s" % (n, a, b))
            for p in pts:
                self.assertAlmostEqual(p[1], WORLD.surface(p[0], p[2]), delta=0.1,
                                       msg="level %d: waypoint %s is off the ground" % (n, p))
            h = GRADE_BASELINE / 2
            for x, z, dx, dz in line_samples(pts):
                s = WORLD.surface
                grade = abs(s(x + dx * h, z + dz * h) - s(x - dx * h, z - dz * h)) / GRADE_BASELINE
                cross = abs(s(x + dz * CROSS_HALF, z - dx * CROSS_HALF) -
                            s(x - dz * CROSS_HALF, z + dx * CROSS_HALF)) / (2 * CROSS_HALF)
                self.assertLessEqual(grade, grade_limit(n) + 0.02,
                                     "level %d: grade %.3f at (%.1f, %.1f)" % (n, grade, x, z))
                self.assertLessEqual(cross, MAX_CROSS_SLOPE,
                                     "level %d: cross-slope %.3f at (%.1f, %.1f)" % (n, cross, x, z))

    def test_no_waypoint_stands_in_water(self):
        for lv in WORLD.data["levels"]:
            for p in waypoints(lv):
                for w in WORLD.data["water"]:
                    c, s = w["center"], w["size"]
                    self.assertAlmostEqual(c[1] + s[1] / 2, w["surface"], delta=0.01)
                    if abs(p[0] - c[0]) <= s[0] / 2 and abs(p[2] - c[2]) <= s[2] / 2:
                        self.assertGreater(p[1], w["surface"] + 0.5,
                                           "level %d: %s is in %s" % (lv["level"], p, w["name"]))

    def test_every_route_ends_in_its_parking_target(self):
        for lv in WORLD.data["levels"]:
            park = lv["park"]
            end = waypoints(lv)[-1]
            self.assertTrue(in_box(park, end), "level %d" % lv["level"])
            # the truck's park sensor, 5.6 m long, fits inside when the truck
            # stops on the end of the line facing along it
            yaw = math.radians(park["yaw"])
            for along in (-2.8, 2.8):
                p = [end[0] + math.sin(yaw) * along, end[1] + 0.5, end[2] + math.cos(yaw) * along]
                self.assertTrue(in_box(park, p), "level %d" % lv["level"])
            hint = lv["parkHint"]["position"]
            self.assertAlmostEqual(hint[0], park["center"][0], delta=0.01)
            self.assertAlmostEqual(hint[2], park["center"][2], delta=0.01)
            self.assertGreater(hint[1], park["center"][1] + park["size"][1] / 2)

    def test_careful_driving_leaves_a_quarter_of_the_time(self):
        for lv in WORLD.data["levels"]:
            t = estimated_time(lv)
            self.assertAlmostEqual(t, lv["estimatedTime"], delta=0.2)
            self.assertLessEqual(t, 0.75 * lv["timeLimit"], "level %d: %.1f s" % (lv["level"], t))
            speeds = [w["speed"] for w in lv["waypoints"]]
            self.assertTrue(all(3.0 <= v <= 36.0 for v in speeds), "level %d" % lv["level"])

    def test_routes_grow_longer_through_the_levels(self):
        lengths = [lv["length"] for lv in WORLD.data["levels"]]
        for lv in WORLD.data["levels"]:
            pts = waypoints(lv)
            self.assertAlmostEqual(sum(math.dist(a, b) for a, b in zip(pts, pts[1:])), lv["length"],
                                   delta=0.02 * lv["length"])
        self.assertEqual(min(lengths), lengths[0])
        thirds = [sum(lengths[k:k + 5]) / 5 for k in (0, 5, 10)]
        self.assertLess(thirds[0] + 100, thirds[1])
        self.assertLess(thirds[1], thirds[2])
        self.assertGreater(lengths[14], 2 * lengths[0])

    def test_starts_stand_on_their_routes(self):
        for lv in WORLD.data["levels"]:
            start = lv["start"]
            first = waypoints(lv)[0]
            pos = start["position"]
            self.assertLess(math.hypot(pos[0] - first[0], pos[2] - first[2]), 0.5, "level %d" % lv["level"])
            self.assertAlmostEqual(pos[1] - start["ground"], WORLD.data["truckRest"], delta=0.05)
            second = waypoints(lv)[1]
            heading = math.degrees(math.atan2(second[0] - first[0], second[2] - first[2]))
            self.assertLess(abs((heading - start["yaw"] + 180) % 360 - 180), 10.0, "level %d" % lv["level"])
            self.assertEqual(start["euler"], [0.0, start["yaw"], 0.0])

    def test_level_13_starts_on_a_track_heading_west(self):
        lv = WORLD.data["levels"][12]
        self.assertEqual(lv["start"]["position"], list(LEVEL13_START))
        self.assertEqual(lv["start"]["yaw"], -90.0)
        x, y, z = LEVEL13_START
        near = min(distance_to_polyline(t["points"], x, z) for t in WORLD.data["tracks"])
        self.assertLessEqual(near, 0.5)
        ground = WORLD.ground(x, z)
        self.assertTrue(0.6 <= y - ground <= 1.4, "ground %.2f under the truck at %.2f" % (ground, y))
        # level for a truck length either way, so the truck settles without rolling
        self.assertLess(abs(WORLD.ground(x + 4, z) - WORLD.ground(x - 4, z)), 0.1)
        self.assertLess(abs(WORLD.ground(x, z + 1.5) - WORLD.ground(x, z - 1.5)), 0.1)


class Hazards(unittest.TestCase):
    def test_rocks_start_above_the_track_ahead_of_their_trip(self):
        trips = 0
        for lv in WORLD.data["levels"]:
            pts = waypoints(lv)
            for t in lv["rockTrips"]:
                trips += 1
                trig, rock, cross = t["trigger"], t["rock"], t["crossing"]
                # on the road: within a chord's sag of the line between waypoints
                self.assertLess(distance_to_polyline(pts, trig["center"][0], trig["center"][2]), 2.0)
                self.assertLess(distance_to_polyline(pts, cross[0], cross[2]), 2.0)
                self.assertGreaterEqual(rock["position"][1] - rock["radius"] - cross[1], 4.0)
                self.assertGreater(math.hypot(rock["position"][0] - cross[0], rock["position"][2] - cross[2]), 8.0)
                self.assertGreater(WORLD.ground(rock["position"][0], rock["position"][2]),
                                   rock["position"][1] - 2 * rock["radius"])
                # a careful driver (at most 20 km/h there) reaches the crossing
                # a few seconds after the trip, when the rock has gone by
                self.assertGreaterEqual(t["crossingAt"] - t["at"], 20.0)
                slow = [w["speed"] for w, p in zip(lv["waypoints"], pts)
                        if distance_to_polyline([trig["center"], cross], p[0], p[2]) < 2.0]
                self.assertTrue(slow and max(slow) <= 20.0, "level %d: %s" % (lv["level"], slow))
        self.assertGreater(trips, 0)

    def test_gates_stand_across_the_routes_that_pass_them(self):
        gates = {g["name"]: g for g in WORLD.data["checkpoint"]["gates"]}
        used = set()
        for lv in WORLD.data["levels"]:
            pts = waypoints(lv)
            for name in lv["gates"]:
                used.add(name)
                g = gates[name]
                c = g["barrier"]["center"]
                self.assertLess(distance_to_polyline(pts, c[0], c[2]), 1.5, "level %d %s" % (lv["level"], name))
                # the trigger reaches well ahead of the barrier on both sides
                self.assertGreaterEqual(g["trigger"]["size"][2] / 2, 15.0)
                self.assertTrue(in_box(g["trigger"], [c[0], c[1], c[2]]))
                self.assertGreaterEqual(g["barrier"]["length"], 7.0)
                self.assertEqual(len(g["soldiers"]), 2)
        self.assertTrue(used)

    def test_fall_detectors_lie_under_the_load_all_along(self):
        for lv in WORLD.data["levels"]:
            boxes = lv["fallDetectors"]
            for x, z, _, _ in line_samples(waypoints(lv), 4.0):
                y = WORLD.surface(x, z)
                tops = []
                for b in boxes:
                    top, along, across = pitched_box_top(b, (x, y, z))
                    if abs(along) <= b["size"][2] / 2 and abs(across) <= b["size"][0] / 2:
                        tops.append(top)
                self.assertTrue(tops, "level %d: nothing catches a load at (%.1f, %.1f)" % (lv["level"], x, z))
                # above the ground where a fallen item lies, under the truck's
                # bed (1.45 m up)
                self.assertTrue(any(0.2 <= top - y <= 1.1 for top in tops),
                                "level %d: detector top %s over ground %.2f at (%.1f, %.1f)" % (
                                    lv["level"], tops, y, x, z))

    def test_dangers_come_in_as_the_levels_go_on(self):
        mixes = [set(h["kind"] for h in lv["hazards"]) for lv in WORLD.data["levels"]]
        self.assertEqual(mixes[0] & {"rockTrip", "gate", "ledge", "rough"}, set())
        self.assertTrue({"rockTrip", "gate", "ledge", "rough", "bridge", "waterBeside"} <= set().union(*mixes[7:]))
        first, last = sum(len(m) for m in mixes[:5]), sum(len(m) for m in mixes[10:])
        self.assertLess(first, last)
        for lv in WORLD.data["levels"]:
            self.assertEqual(sorted(h["gate"] for h in lv["hazards"] if h["kind"] == "gate"), sorted(lv["gates"]))
            self.assertEqual(len(lv["rockTrips"]), sum(1 for h in lv["hazards"] if h["kind"] == "rockTrip"))

    def test_bridges_carry_the_tracks_over_water(self):
        for b in WORLD.data["bridges"]:
            self.assertAlmostEqual(b["center"][1] + b["size"][1] / 2, b["deckTop"], delta=0.01)
            water = [w for w in WORLD.data["water"] if w["name"] == b["water"]][0]
            self.assertGreater(b["deckTop"], water["surface"] + 2.5)
            # the deck meets the ground at both ends
            yaw = math.radians(b["yaw"])
            for end in (-1, 1):
                half = b["size"][2] / 2 - 1.0
                x = b["center"][0] + math.sin(yaw) * half * end
                z = b["center"][2] + math.cos(yaw) * half * end
                self.assertAlmostEqual(WORLD.ground(x, z), b["deckTop"], delta=0.15, msg=b["name"])


class DirtPaint(unittest.TestCase):
    def test_the_ground_is_dirt_all_along_every_track_and_across_it(self):
        """The road's strips are flat and the ground under them is not: where
        it rises through one, only dirt painted on it keeps a band of grass
        off the road. Off the decks, the ground along the centre line is all
        dirt and across most of the width nearly so."""
        self.assertEqual(len(WORLD.paint), WORLD.res ** 2)
        for t in WORLD.data["tracks"]:
            pts = t["points"]
            worst = {0.0: (1.0, None), 0.7: (1.0, None)}
            for a, b in zip(pts, pts[1:]):
                seg = math.hypot(b[0] - a[0], b[2] - a[2])
                nx, nz = (b[2] - a[2]) / seg, -(b[0] - a[0]) / seg
                for k in range(int(seg)):
                    u = k / int(seg)
                    x, z = a[0] + (b[0] - a[0]) * u, a[2] + (b[2] - a[2]) * u
                    hw = a[3] + (b[3] - a[3]) * u
                    if WORLD.on_deck(x, z):
                        continue
                    for off in worst:
                        for side in (-1, 1):
                            px, pz = x + nx * hw * off * side, z + nz * hw * off * side
                            d = WORLD.dirt(px, pz)
                            if d < worst[off][0]:
                                worst[off] = (d, (round(px, 1), round(pz, 1)))
            self.assertGreaterEqual(worst[0.0][0], 0.97, "%s centre at %s" % (t["id"], worst[0.0][1]))
            self.assertGreaterEqual(worst[0.7][0], 0.85, "%s side at %s" % (t["id"], worst[0.7][1]))

    def test_no_dirt_under_a_deck_where_the_ground_falls_away(self):
        """The river bed and banks under a bridge keep their own look: no
        sample in a deck's footprint is painted that lies well below it."""
        res, cell, o = WORLD.res, WORLD.cell, WORLD.origin
        for b in WORLD.data["bridges"]:
            reach = b["size"][2] / 2 + b["size"][0] / 2
            c = b["center"]
            below = painted = 0
            for i in range(int((c[2] - reach - o[2]) / cell), int((c[2] + reach - o[2]) / cell) + 2):
                for j in range(int((c[0] - reach - o[0]) / cell), int((c[0] + reach - o[0]) / cell) + 2):
                    x, z = o[0] + j * cell, o[2] + i * cell
                    if WORLD.on_deck(x, z) is b and o[1] + WORLD.h[i * res + j] < b["deckTop"] - 1.0:
                        below += 1
                        painted += WORLD.paint[i * res + j] > 0
            self.assertGreater(below, 20, b["name"])
            self.assertEqual(painted, 0, b["name"])


class Scenery(unittest.TestCase):
    def test_trees_and_boulders_keep_off_tracks_and_water(self):
        scenery = WORLD.data["scenery"]
        tracks = WORLD.data["tracks"]
        # within the triangle budget of the software renderer
        self.assertLessEqual(len(scenery["trees"]), 500)
        self.assertLessEqual(len(scenery["boulders"]), 200)
        for item in scenery["trees"] + scenery["boulders"]:
            x, z = item[0], item[2]
            for t in tracks:
                hw = max(p[3] for p in t["points"])
                self.assertGreater(distance_to_polyline(t["points"], x, z), hw + 1.5, "%s near %s" % (item, t["id"]))
            for j in WORLD.data["junctions"]:
                self.assertGreater(math.hypot(x - j["center"][0], z - j["center"][2]), j["radius"], str(item))
            for w in WORLD.data["water"]:
                c, s = w["center"], w["size"]
                if abs(x - c[0]) <= s[0] / 2 and abs(z - c[2]) <= s[2] / 2:
                    self.assertGreater(WORLD.ground(x, z), w["surface"], "%s in %s" % (item, w["name"]))


class Generator(unittest.TestCase):
    def test_two_runs_write_the_same_bytes_as_the_committed_files(self):
        with tempfile.TemporaryDirectory() as tmp:
            dirs = [os.path.join(tmp, "a"), os.path.join(tmp, "b")]
            runs = [subprocess.Popen([sys.executable, GENERATOR, "--out", d], stdout=subprocess.DEVNULL)
                    for d in dirs]
            for r in runs:
                self.assertEqual(r.wait(timeout=240), 0)
            for name in ("terrain.r16", "terrain_dirt.r8", "world.json"):
                blobs = []
                for d in dirs + [WORLD_DIR]:
                    with open(os.path.join(d, name), "rb") as f:
                        blobs.append(f.read())
                self.assertEqual(blobs[0], blobs[1], name + " differs between two runs")
                self.assertEqual(blobs[0], blobs[2], name + " is not what tools/gen_world.py writes")


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "generator":
        suite = unittest.defaultTestLoader.loadTestsFromTestCase(Generator)
    else:
        suite = unittest.TestSuite(unittest.defaultTestLoader.loadTestsFromTestCase(c)
                                   for c in (TerrainAndLevels, Hazards, DirtPaint, Scenery))
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)
