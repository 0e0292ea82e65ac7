#include "app/game.h"

#include "platform/builtins.h"
#include "platform/console.h"
#include "platform/engine.h"

void setupGame(rh::Engine& engine, const Options& options, rh::Console* console) {
    (void)options;
    (void)console;
    rh::installUiInput(engine);
}
