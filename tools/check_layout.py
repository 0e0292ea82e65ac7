#!/usr/bin/env python3
"""Checks that every #include of the tree goes the way README's Layout table
allows: a library may include its own headers and those of the libraries in
its "may include" column, and through them theirs. Tests under tests/<folder>/
may include what <folder> may, and tests/support/.

    python3 tools/check_layout.py [ROOT]

Prints one line per wrong-way include (file:line: what and why) and exits 1
when there is any; exits 2 when the table cannot be read."""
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
    for f in faults:
        print(f)
    if faults:
        print("%d include(s) against README's layout table" % len(faults))
        return 1
    print("every include keeps to README's layout table")
    return 0


if __name__ == "__main__":
    sys.exit(main())
