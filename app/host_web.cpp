#include "app/host.h"

#include "engine/console.h"
#include "truck/tilt_sensor.h"

#include <optional>

#include <emscripten.h>

#include <string>
#include <utility>

namespace {

std::function<bool()>* gFrame = nullptr;
rh::Console* gConsole = nullptr;
std::string gAnswer;
std::optional<float> gTilt;

bool gShown = false;

// Tells the page (app/web/page.js) the first frame is on screen.
EM_JS(void, rh_frame_shown, (), {
    if (Module.rhFrameShown)
        Module.rhFrameShown();
});

void callFrame(void*) {
    if (!gFrame)
        return;
    if (!(*gFrame)()) {
        emscripten_cancel_main_loop();
        delete gFrame;
        gFrame = nullptr;
        return;
    }
    if (!gShown) {
        gShown = true;
        rh_frame_shown();
    }
}

} // namespace

bool haveDisplay() {
    return true;
}

void runFrameLoop(std::function<bool()> frame) {
    delete gFrame;
    gFrame = new std::function<bool()>(std::move(frame));
    // 0: at the browser's animation-frame rate. Not simulating an infinite
    // loop: main returns normally and the runtime stays up for the frames.
    emscripten_set_main_loop_arg(callFrame, nullptr, 0, 0);
}

bool hostPacesFrames() {
    return true;
}

bool quitLeavesPageOpen() {
    return true;
}

void connectHost(rh::Console* console) {
    gConsole = console;
    rh::setTiltReader([] { return gTilt; });
}

// The page's device motion (gravity included), already turned so that the
// device's top is to the left as the tilt expects; `known` 0 when there is
// none (not granted, or no sensor).
extern "C" EMSCRIPTEN_KEEPALIVE void rh_device_motion(float x, float y, int known) {
    gTilt = known ? rh::tiltFromAccelerometer(x, y) : std::nullopt;
}

// The page's console entry: one command in, its answer out (valid until
// the next call), as the desktop's --console answers a line of standard
// input.
extern "C" EMSCRIPTEN_KEEPALIVE const char* rh_console(const char* line) {
    gAnswer = gConsole ? gConsole->execute(line ? line : "") : "error: no console";
    return gAnswer.c_str();
}
