#!/usr/bin/env python3
"""The Debian package of the game, made by CPack from a build folder: its
control fields, every file it holds, its size, and the installed game run
from a scratch root (unpacked with dpkg -x), where it can find its assets
only beside its own executable.

    package_test.py BUILD_DIR SOURCE_DIR VERSION
"""

import glob
import gzip
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

BUILD, SOURCE, VERSION = sys.argv[1:4]
APP_ID = "org.roughhaul.RoughHaul"
ICON_SIZES = [16, 22, 24, 32, 48, 64, 128, 256]
MAX_BYTES = 8 * 1024 * 1024


def run(args, **kw):
    return subprocess.run(args, capture_output=True, text=True, **kw)


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="rh-package-")
        made = run(["cpack", "--config", os.path.join(BUILD, "CPackConfig.cmake"),
                    "-B", os.path.join(cls.tmp, "out")])
        if made.returncode != 0:
            raise AssertionError("cpack failed:\n" + made.stdout + made.stderr)
        debs = glob.glob(os.path.join(cls.tmp, "out", "roughhaul_*.deb"))
        if len(debs) != 1:
            raise AssertionError("cpack made %s, not one roughhaul_*.deb" % debs)
        cls.deb = debs[0]
        cls.root = os.path.join(cls.tmp, "root")
        subprocess.run(["dpkg-deb", "-x", cls.deb, cls.root], check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def field(self, name):
        return run(["dpkg-deb", "-f", self.deb, name]).stdout.strip()

    def test_control_fields(self):
        arch = run(["dpkg", "--print-architecture"]).stdout.strip()
        self.assertEqual(os.path.basename(self.deb), "roughhaul_%s_%s.deb" % (VERSION, arch))
        self.assertEqual(self.field("Package"), "roughhaul")
        self.assertEqual(self.field("Version"), VERSION)
        self.assertEqual(self.field("Architecture"), arch)
        self.assertEqual(self.field("Section"), "games")
        self.assertTrue(self.field("Maintainer"))
        self.assertTrue(self.field("Description"))
        depends = [d.strip().split(" ")[0] for d in self.field("Depends").split(",")]
        # Worked out from the binary: the run-time libraries, never their -dev packages.
        for lib in ("libc6", "libstdc++6", "libsdl2-2.0-0", "libsdl2-mixer-2.0-0", "libepoxy0",
                    "libstb0", "libgl1", "libegl1"):
            self.assertIn(lib, depends)
        self.assertTrue(any(d.startswith("libbullet") for d in depends), depends)
        self.assertEqual([d for d in depends if d.endswith("-dev")], [])

    def test_holds_the_game_and_its_desktop_files_only(self):
        files = set()
        for top, _, names in os.walk(self.root):
            for n in names:
                files.add(os.path.relpath(os.path.join(top, n), self.root))
        assets = os.path.join(SOURCE, "assets")
        expected = {"usr/bin/roughhaul", "usr/share/applications/%s.desktop" % APP_ID,
                    "usr/share/metainfo/%s.metainfo.xml" % APP_ID, "usr/share/man/man6/roughhaul.6.gz"}
        expected |= {"usr/share/icons/hicolor/%dx%d/apps/%s.png" % (s, s, APP_ID) for s in ICON_SIZES}
        for top, _, names in os.walk(assets):
            for n in names:
                expected.add(os.path.join("usr/share/roughhaul", os.path.relpath(os.path.join(top, n), assets)))
        self.assertEqual(sorted(files - expected), [], "files that are not the game's")
        self.assertEqual(sorted(expected - files), [], "files missing")
        mode = os.stat(os.path.join(self.root, "usr/bin/roughhaul")).st_mode
        self.assertTrue(mode & 0o111)

    @unittest.skipIf(os.environ.get("RH_SANITIZE"),
                     "a sanitizer build's game is several times the size of a release")
    def test_binary_is_stripped_and_the_game_small(self):
        described = run(["file", "-L", os.path.join(self.root, "usr/bin/roughhaul")]).stdout
        self.assertIn(", stripped", described)
        total = os.path.getsize(os.path.join(self.root, "usr/bin/roughhaul"))
        for top, _, names in os.walk(os.path.join(self.root, "usr/share/roughhaul")):
            total += sum(os.path.getsize(os.path.join(top, n)) for n in names)
        self.assertLess(total, MAX_BYTES)

    def test_manual_page_reads_without_warnings(self):
        with gzip.open(os.path.join(self.root, "usr/share/man/man6/roughhaul.6.gz"), "rt") as f:
            page = f.read()
        shown = run(["groff", "-man", "-ww", "-z"], input=page)
        self.assertEqual(shown.returncode, 0)
        self.assertEqual(shown.stderr, "")
        self.assertIn("\\-\\-level", page)

    def test_installed_game_runs_from_anywhere(self):
        game = os.path.join(self.root, "usr/bin/roughhaul")
        env = {k: v for k, v in os.environ.items() if k != "ROUGHHAUL_ASSETS"}
        cwd = tempfile.mkdtemp(dir=self.tmp)  # nothing called assets here
        data = os.path.join(self.tmp, "data")
        version = run([game, "--version"], env=env, cwd=cwd)
        self.assertEqual(version.stdout, "roughhaul %s\n" % VERSION)
        drive = run([game, "--autoplay", "--level", "1", "--headless", "--data-dir", data],
                    env=env, cwd=cwd, timeout=120)
        self.assertEqual(drive.returncode, 0, drive.stdout + drive.stderr)
        self.assertIn('"outcome":"completed"', drive.stdout)

        # Moved away from its assets, it says so instead of starting.
        share = os.path.join(self.root, "usr/share/roughhaul")
        os.rename(share, share + ".moved")
        try:
            lost = run([game, "--level", "1", "--headless", "--data-dir", data], env=env, cwd=cwd)
        finally:
            os.rename(share + ".moved", share)
        self.assertEqual(lost.returncode, 1)
        self.assertIn("no game assets in %s" % share,
                      lost.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
