// roughhaul: the game in its window, its headless runs, screenshots and the
// automation console.
#include "app/asset_path.h"
#include "app/autopilot.h"
#include "app/game.h"
#include "app/host.h"
#include "app/options.h"
#include "app/screenshot.h"
#include "app/windowed.h"

#include "engine/builtins.h"
#include "engine/console.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/reflect.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace {

int runConsole(rh::Engine& engine, const Options& o, std::istream& in) {
    rh::Console console(engine);
    setupGame(engine, o, &console);
    if (o.level != 0 || !o.scene.empty())
        if (!startFirstScene(engine, o))
            return 1;
    std::string line;
    while (!console.quitRequested() && std::getline(in, line)) {
        if (!rh::Console::isCommand(line))
            continue;
        std::cout << console.execute(line) << "\n" << std::flush;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::string error;
    auto parsed = parseOptions(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!parsed) {
        std::fprintf(stderr, "roughhaul: %s (roughhaul --help lists the options)\n", error.c_str());
        return 2;
    }
    Options o = *parsed;
    if (o.help || o.version || o.man) {
        const std::string text = o.help  ? helpText()
                                 : o.man ? manPage()
                                         : std::string("roughhaul ") + gameVersion() + "\n";
        std::fputs(text.c_str(), stdout);
        return 0;
    }
    const std::string assets = findAssetsDir(o.assetsDir);
    if (!std::filesystem::is_directory(assets + "/scenes")) {
        std::fprintf(stderr, "roughhaul: no game assets in %s (--assets DIR names them)\n",
                     assets.c_str());
        return 1;
    }

    // The window is decided before the engine is made: a windowed engine's
    // ad kits run on threads of their own, a headless one's on its clock.
    bool screenshot = !o.screenshot.empty();
    bool windowed = !o.console && !screenshot && !o.headless;
    if (windowed && !haveDisplay()) {
        std::fputs("roughhaul: no display found, running headless\n", stderr);
        windowed = false;
    }

    // On the heap: in the browser the window's frames run after main returns.
    auto session = std::make_shared<GameSession>();
    session->registry = std::make_unique<rh::Registry>();
    registerAllTypes(*session->registry);
    rh::EngineDesc desc;
    desc.assetsDir = assets;
    desc.dataDir = o.dataDir.empty() ? rh::defaultDataDir() : o.dataDir;
    desc.seed = o.seed;
    desc.headless = !windowed;
    // Only a person at the window opens links; every other run logs them.
    desc.launchLinks = windowed && !o.autoplay;
    if (o.console || o.autoplay || (!windowed && !screenshot))
        rh::log().setEcho(false);
    std::error_code made;
    std::filesystem::create_directories(desc.dataDir, made); // a failure shows when the files open
    rh::log().openFile(desc.dataDir + "/roughhaul.log");
    session->engine = std::make_unique<rh::Engine>(*session->registry, desc);
    rh::Engine& engine = *session->engine;

    if (o.console) {
        if (!o.script.empty()) {
            std::ifstream in(o.script);
            if (!in) {
                std::fprintf(stderr, "roughhaul: cannot read %s\n", o.script.c_str());
                return 1;
            }
            return runConsole(engine, o, in);
        }
        return runConsole(engine, o, std::cin);
    }
    if (screenshot)
        return runScreenshot(engine, o);
    if (windowed && o.autoplay) {
        // The autopilot drives in the window, one displayed frame at a time.
        std::string error;
        if (auto game = WindowedGame::create(engine, o, &error))
            return runAutoplay(engine, o, [&] {
                bool more = game->runOneFrame();
                game->restBeforeNextFrame();
                return more;
            });
        std::fprintf(stderr, "roughhaul: %s\n", error.c_str());
        if (error.rfind("window: ", 0) != 0)
            return 1;
        std::fputs("roughhaul: no window could be made, running headless\n", stderr);
        setupGame(engine, o, nullptr);
        return runAutoplay(engine, o);
    }
    if (windowed) {
        int code = runWindowed(session, o);
        if (code != 3)
            return code;
        std::fputs("roughhaul: no window could be made, running headless\n", stderr);
    }

    // Headless, and --autoplay: the autopilot drives the level asked for, or
    // every level in turn, one JSON line each.
    setupGame(engine, o, nullptr);
    return runAutoplay(engine, o);
}
