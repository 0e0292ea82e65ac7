#!/usr/bin/env python3
"""Compiles every source of the browser build with Debian's emscripten.

The browser build (tools/web/build.sh) needs libraries built from Debian's
sources first, which takes minutes. This check needs none of them: it
configures the project for emscripten with the desktop packages' headers
(SDL2, Bullet, GLM, nlohmann-json, stb) standing in for the libraries, then
runs each compile command of the result with -fsyntax-only. So every game,
engine and renderer source the page is made of, with the browser's side of
each platform seam, goes through emscripten's C++ library and its GLES 3
headers: a C++ feature that library lacks, or a GL call that only desktop
GL has, fails here as it would fail the browser build.

    tools/web/check_sources.py [SOURCE_DIR [WORK_DIR]]

WORK_DIR (build/web-sources unless given) keeps the configured tree, so a
second run only configures again (seconds) and compiles. Prints one line
per failing source with the compiler's messages, then a summary; exits 1
on any failure, or when emscripten is not installed (tools/setup.sh
installs it).
"""
import concurrent.futures
import glob
import json
import os
import shlex
import shutil
import subprocess
import sys

# As tools/web/build.sh configures the real browser build.
CXX_FLAGS = "-fwasm-exceptions -Wno-deprecated-experimental-coroutine"
HEADER_PACKAGES = ["glm", "nlohmann", "stb", "bullet"]


def stage_headers(prefix):
    """A prefix as tools/web/deps.sh makes one, headers only: links to the
    desktop packages' headers. SDL's configuration header lives in the
    machine's multiarch folder; it is linked beside the others."""
    include = os.path.join(prefix, "include")
    os.makedirs(os.path.join(include, "SDL2"), exist_ok=True)
    for name in HEADER_PACKAGES:
        link = os.path.join(include, name)
        if not os.path.lexists(link):
            os.symlink(os.path.join("/usr/include", name), link)
    sdl_headers = glob.glob("/usr/include/SDL2/*.h") + glob.glob("/usr/include/*/SDL2/_real_SDL_config.h")
    if not sdl_headers:
        sys.exit("check_sources: no SDL2 headers in /usr/include (libsdl2-dev)")
    for header in sdl_headers:
        link = os.path.join(include, "SDL2", os.path.basename(header))
        if not os.path.lexists(link):
            os.symlink(header, link)
    open(os.path.join(prefix, ".complete"), "w").close()


def configure(source, tree, prefix):
    # No library is linked, so CMake's own checks only compile.
    cmd = ["emcmake", "cmake", "-S", source, "-B", tree, "-G", "Ninja",
           "-DCMAKE_BUILD_TYPE=Release", f"-DCMAKE_CXX_FLAGS={CXX_FLAGS}", "-DCMAKE_C_FLAGS=",
           f"-DRH_WEB_PREFIX={prefix}", "-DRH_BUILD_TESTS=OFF", "-DRH_BUILD_BENCH=OFF",
           "-DCMAKE_TRY_COMPILE_TARGET_TYPE=STATIC_LIBRARY"]
    run = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if run.returncode != 0:
        print(run.stdout[-4000:])
        sys.exit("check_sources: configuring for emscripten failed")


def syntax_only(entry):
    """The entry's compile command with -fsyntax-only for its output."""
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    out = []
    skip = False
    for a in args:
        if skip:
            skip = False
            continue
        if a == "-o":
            skip = True
            continue
        out.append(a)
    return out + ["-fsyntax-only"]


def check(entry):
    run = subprocess.run(syntax_only(entry), cwd=entry["directory"], stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, text=True)
    return entry["file"], run.returncode, run.stdout


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    source = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", ".."))
    work = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else os.path.join(source, "build", "web-sources"))
    if not shutil.which("emcmake") or not shutil.which("em++"):
        sys.exit("check_sources: emscripten is not installed (tools/setup.sh installs it)")
    # emscripten's JavaScript tools need Debian's node modules.
    os.environ["NODE_PATH"] = "/usr/share/nodejs" + (
        ":" + os.environ["NODE_PATH"] if os.environ.get("NODE_PATH") else "")
    prefix = os.path.join(work, "headers")
    tree = os.path.join(work, "tree")
    stage_headers(prefix)
    configure(source, tree, prefix)
    with open(os.path.join(tree, "compile_commands.json")) as f:
        entries = json.load(f)
    if not entries:
        sys.exit("check_sources: the configured tree compiles nothing")
    jobs = int(os.environ.get("RH_CHECK_JOBS", "0")) or os.cpu_count() or 4
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for file, code, output in pool.map(check, entries):
            if code != 0:
                failed += 1
                print(f"FAIL {os.path.relpath(file, source)}")
                print("\n".join("    " + line for line in output.splitlines()[:40]))
    print(f"{len(entries) - failed} of {len(entries)} sources compile for the browser"
          f" (emscripten's C++ library and GLES 3), {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
