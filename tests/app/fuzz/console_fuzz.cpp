// The console's line parser and commands on hostile lines, against a small
// live scene: every command answers exactly one line.
#include "app/game.h"
#include "engine/console.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/reflect.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

struct World {
    rh::Registry registry;
    rh::Engine engine;
    rh::Console console;
    int inputs = 0;
    World() : engine(registry, {.assetsDir = RH_ASSETS_DIR, .seed = 1}), console(engine) {
        rh::log().setEcho(false);
        registerAllTypes(registry);
        setupGame(engine, Options{}, &console);
        reload();
    }
    void reload() {
        if (!engine.loadSceneNow("Sandbox"))
            std::abort();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World* w = new World();
    if (++w->inputs % 200 == 0)
        w->reload(); // what earlier inputs changed does not pile up for ever
    std::string text(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        std::string line =
            text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? text.size() + 1 : end + 1;
        std::vector<std::string> words = rh::splitCommand(line);
        // Long runs and scene loads are the slow commands, not the parsing.
        if (!words.empty() && (words[0] == "frames" || words[0] == "advance" || words[0] == "load"))
            continue;
        std::string answer = w->console.execute(line);
        if (!words.empty() && words[0] != "log" && answer.find('\n') != std::string::npos)
            std::abort(); // more than one line
        if (!rh::Console::isCommand(line) && !answer.empty())
            std::abort();
    }
    rh::log().clear();
    return 0;
}
