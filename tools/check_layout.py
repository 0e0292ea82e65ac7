#!/usr/bin/env python3
"""Checks the tree against README's Layout table.

1. Every #include goes the way the table allows: a library may include its
   own headers and those of the libraries in its "may include" column, and
   through them theirs. Tests under tests/<folder>/ may include what <folder>
   may, the test folders' helpers, and tests/support/.
2. The libraries below the game (engine, renderer, physics, ad kits, truck
   kit, bridges) spell no game name: no component type or shared-static
   owner the game registers, no tag from game/core/tags.h, and none of the
   game's distinctive field and operation names (camelCase or numbered ones
   that no lower library declares itself). The game hands those libraries
   the names they need at start-up.

    python3 tools/check_layout.py [ROOT]

Prints one line per fault (file:line: what and why) and exits 1 when there
is any; exits 2 when the table cannot be read."""
import os
import re
import sys

ROOT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
MARK = "<!-- layout table: read by tools/check_layout.py -->"
SKIP = {"build", "assets", ".git", "docs", "tools"}


def read_table():
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        text = f.read()
    if MARK not in text:
        sys.exit("README.md: no layout table (the line %r is missing)" % MARK)
    allowed = {}
    for line in text.split(MARK, 1)[1].lstrip().splitlines():
        if not line.startswith("|"):
            break
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) != 4 or not cells[0].startswith("`"):
            continue
        folder = cells[0].strip("`")
        allowed[folder] = set(re.findall(r"`([^`]+/)`", cells[3]))
    for folder, deps in allowed.items():
        for d in deps:
            if d not in allowed:
                print("README.md: %s may include %s, which is not in the table" % (folder, d))
                sys.exit(2)
    return allowed


def closure(allowed):
    full = {}

    def visit(folder, path):
        if folder in full:
            return full[folder]
        if folder in path:
            sys.exit("README.md: the layout table has a cycle through %s" % " -> ".join(path + [folder]))
        seen = {folder}
        for d in allowed[folder]:
            seen |= visit(d, path + [folder])
        full[folder] = seen
        return seen

    for folder in allowed:
        visit(folder, [])
    return full


def owner(path, folders):
    """The table's folder that holds `path` (longest match), or None."""
    best = None
    for f in folders:
        if path.startswith(f) and (best is None or len(f) > len(best)):
            best = f
    return best


def main():
    allowed = read_table()
    full = closure(allowed)
    folders = list(allowed)
    include = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
    faults = []
    for dirpath, dirnames, filenames in os.walk(ROOT):
        rel_dir = os.path.relpath(dirpath, ROOT)
        if rel_dir == ".":
            dirnames[:] = [d for d in dirnames if d not in SKIP and not d.startswith(".")]
        for name in sorted(filenames):
            if not name.endswith((".h", ".cpp", ".hpp", ".inl")):
                continue
            rel = os.path.relpath(os.path.join(dirpath, name), ROOT).replace(os.sep, "/")
            if rel.startswith("tests/") and not rel.startswith("tests/support/"):
                mirrored = rel[len("tests/"):]
                lib = owner(mirrored, folders)
                may = (full[lib] if lib else set()) | {"tests/support/"}
                row = owner(rel, [f for f in folders if f.startswith("tests/")])
                if row:
                    may |= full[row]
                own_dir = os.path.dirname(rel) + "/"
            else:
                lib = owner(rel, folders)
                if lib is None:
                    faults.append("%s: in no library of README's layout table" % rel)
                    continue
                may = full[lib]
                own_dir = lib
            with open(os.path.join(ROOT, rel), encoding="utf-8", errors="replace") as f:
                for n, line in enumerate(f, 1):
                    m = include.match(line)
                    if not m:
                        continue
                    target = m.group(1)
                    if "/" not in target:
                        continue  # beside the file
                    if target.startswith(own_dir):
                        continue
                    t = owner(target, folders)
                    if t is None:
                        if target.startswith("tests/") and rel.startswith("tests/"):
                            continue
                        faults.append('%s:%d: includes "%s", which is in no library' % (rel, n, target))
                    elif t not in may:
                        faults.append('%s:%d: includes "%s" (%s), which %s may not include'
                                      % (rel, n, target, t, lib or rel))
    faults += game_names_below_the_game()
    for f in faults:
        print(f)
    if faults:
        print("%d fault(s) against README's layout table" % len(faults))
        return 1
    print("every include keeps to README's layout table; no game name below the game")
    return 0


LOWER = ("engine/", "render/", "physics/", "adkit/", "truck/", "bridge/")
GAME = ("game/", "app/")


def sources():
    for dirpath, dirnames, filenames in os.walk(ROOT):
        if os.path.relpath(dirpath, ROOT) == ".":
            dirnames[:] = [d for d in dirnames if d not in SKIP and not d.startswith(".")]
        for name in sorted(filenames):
            if name.endswith((".h", ".cpp")):
                full = os.path.join(dirpath, name)
                yield os.path.relpath(full, ROOT).replace(os.sep, "/"), full


def game_names_below_the_game():
    declared = re.compile(r'\.(?:field|op|object|list|objects|event)\("([A-Za-z_0-9]+)"')
    game_members, lower_members, names, lower = set(), set(), set(), {}
    for rel, full in sources():
        with open(full, encoding="utf-8", errors="replace") as f:
            text = f.read()
        if rel.startswith(GAME):
            game_members |= set(declared.findall(text))
            names |= set(re.findall(r'add<[A-Za-z_0-9:]+>\("([A-Za-z_0-9]+)"\)', text))
            names |= set(re.findall(r'addStatic\("([A-Za-z_0-9]+)"', text))
        elif rel.startswith(LOWER):
            lower_members |= set(declared.findall(text))
            lower[rel] = text
    tags = os.path.join(ROOT, "game", "core", "tags.h")
    if os.path.exists(tags):
        with open(tags, encoding="utf-8") as f:
            names |= set(re.findall(r'=\s*"([^"]+)"', f.read()))
    names |= {n for n in game_members - lower_members
              if len(n) >= 6 and re.search(r"[0-9_]|[a-z][A-Z]", n)}
    if not names:
        return []
    word = re.compile(r"\b(%s)\b" % "|".join(sorted(map(re.escape, names), key=len, reverse=True)))
    faults = []
    for rel, text in sorted(lower.items()):
        for n, line in enumerate(text.split("\n"), 1):
            m = word.search(line)
            if m:
                faults.append('%s:%d: spells the game name "%s"' % (rel, n, m.group(1)))
    return faults


if __name__ == "__main__":
    sys.exit(main())
