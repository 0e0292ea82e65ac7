// The roughhaul executable's pieces that the tests share: the full list of
// component types and the command-line options.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rh {
class Registry;
}

// Every component type of the game, from the explicit per-folder lists.
void registerAllTypes(rh::Registry& registry);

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
    int startDelay = 0;     // --start-delay FRAMES: the autopilot drives this much later
    std::string screenshot; // --screenshot FILE.png
    double at = 0.0;        // --at SECONDS
    int width = 1280, height = 720;
    bool help = false;
};

// Parses argv; on a bad argument returns nullopt and sets `error`.
std::optional<Options> parseOptions(const std::vector<std::string>& args, std::string& error);

namespace rh {
class Engine;
class Console;
} // namespace rh

// Plugs the game's systems into an engine (ad kits, physics, ...) and adds
// their console commands when a console is given. Called once by every
// entry point (game, console, screenshot, tests) right after the engine is made.
void setupGame(rh::Engine& engine, const Options& options, rh::Console* console);
