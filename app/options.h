// The roughhaul executable's command line: what each option sets, how its
// value is checked, and the help and manual page written from the same table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct Options {
    bool console = false;
    std::string script;    // --script FILE: console commands from a file
    std::string dataDir;   // --data-dir DIR
    std::string assetsDir; // --assets DIR
    uint64_t seed = 0;     // --seed N
    int level = 0;         // --level N: straight into level N
    std::string scene;     // --scene NAME: start in this scene
    bool headless = false; // --headless
    bool autoplay = false; // --autoplay
    std::string profile = "careful";
    int startDelay = 0; // --start-delay FRAMES: the autopilot drives this much later
    int truck = 0;      // --truck N: the level's truck, as the store's choice (0: the store's own)
    std::string screenshot; // --screenshot FILE.png
    double at = 0.0;        // --at SECONDS, at most kMaxScreenshotSeconds
    int width = 1280, height = 720;
    std::string frameStats; // --frame-stats FILE: each presented frame's times
    bool uncapped = false;  // --uncapped: no resting between frames (benchmarks)
    bool help = false;      // --help: print the help and exit
    bool version = false;   // --version: print the version and exit
    bool man = false;       // --man: print the manual page and exit
};

// The latest game time a screenshot may be taken at (one hour).
constexpr double kMaxScreenshotSeconds = 3600.0;

// Parses argv without the program's name. On a bad argument returns nullopt
// and sets `error` to one line naming the option and what it takes.
std::optional<Options> parseOptions(const std::vector<std::string>& args, std::string& error);

// The build's version, "MAJOR.MINOR.PATCH" (the CMake project's).
const char* gameVersion();

// `roughhaul --help`: usage, every option on a line of its own, the controls,
// the files, the environment and the exit statuses.
std::string helpText();

// The same as a manual page (roff, section 6), installed as roughhaul(6).
std::string manPage();
