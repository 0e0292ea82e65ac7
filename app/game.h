// The roughhaul executable's pieces that the tests share: the full list of
// component types and the game's set-up.
#pragma once

#include "app/options.h"

namespace rh {
class Registry;
}

// Every component type of the game, from the explicit per-folder lists.
void registerAllTypes(rh::Registry& registry);

namespace rh {
class Engine;
class Console;
} // namespace rh

// Plugs the game's systems into an engine (ad kits, physics, ...) and adds
// their console commands when a console is given. Called once by every
// entry point (game, console, screenshot, tests) right after the engine is made.
void setupGame(rh::Engine& engine, const Options& options, rh::Console* console);
