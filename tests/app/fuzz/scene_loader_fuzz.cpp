// The scene loader on hostile text: any input loads or is refused with an
// error naming the file, and the engine keeps running frames either way.
#include "app/game.h"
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
    World() : engine(registry, {.assetsDir = RH_ASSETS_DIR, .seed = 1}) {
        rh::log().setEcho(false);
        registerAllTypes(registry);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World* w = new World();
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    if (!w->engine.loadSceneJson(text, "fuzz.json", &error) && error.rfind("fuzz.json", 0) != 0)
        std::abort(); // every refusal names the file
    // A few frames run what the scene's components do with its values.
    for (int i = 0; i < 3; ++i)
        w->engine.frame(1.0 / 60.0);
    rh::log().clear();
    return 0;
}
