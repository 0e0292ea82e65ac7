"""The layout check: passes on the tree, and fails, naming file and line, on a
wrong-way include and on a game name spelled below the game."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
CHECK = os.path.join(ROOT, "tools", "check_layout.py")


def run(root):
    p = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
    return p.returncode, p.stdout + p.stderr


class CheckLayout(unittest.TestCase):
    def test_the_tree_keeps_to_its_table(self):
        code, out = run(ROOT)
        self.assertEqual(code, 0, out)

    def planted(self, files):
        root = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, root)
        shutil.copy(os.path.join(ROOT, "README.md"), root)
        for rel, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
            with open(os.path.join(root, rel), "w") as f:
                f.write(text)
        return run(root)

    def test_a_planted_fault_is_named_with_its_file_and_line(self):
        base = {
            "game/core/tags.h": 'inline constexpr const char* Hero = "Hero";\n',
            "game/core/core.cpp": '#include "game/core/tags.h"\n#include "engine/log.h"\n'
                                  'void f(R& r) { r.add<Dock>("Dock"); }\n',
            "engine/log.h": "#pragma once\n",
        }
        cases = [
            ("wrong-way include", {"engine/engine.h": '#pragma once\n\n#include "game/core/tags.h"\n'},
             'engine/engine.h:3: includes "game/core/tags.h"'),
            ("include outside any library", {"render/a.cpp": '#include "nowhere/x.h"\n'},
             'render/a.cpp:1: includes "nowhere/x.h", which is in no library'),
            ("test reaching above its library", {"tests/engine/t.cpp": '#include "game/core/tags.h"\n'},
             'tests/engine/t.cpp:1: includes "game/core/tags.h"'),
            ("tag spelled below the game", {"truck/t.cpp": 'auto t = "Hero";\n'},
             'truck/t.cpp:1: spells the game name "Hero"'),
            ("component type spelled below the game", {"bridge/sdl/s.cpp": "\n// presses Dock.Open\n"},
             'bridge/sdl/s.cpp:2: spells the game name "Dock"'),
        ]
        for what, extra, message in cases:
            with self.subTest(what):
                code, out = self.planted({**base, **extra})
                self.assertEqual(code, 1, out)
                self.assertIn(message, out)
        code, out = self.planted(base)
        self.assertEqual(code, 0, out)


if __name__ == "__main__":
    unittest.main()
