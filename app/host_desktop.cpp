/*
 * Runs the frame function in a plain blocking loop; an empty display variable counts the same as
 * an unset one.
 */
#include "app/host.h"

#include <cstdlib>

bool haveDisplay() {
    const char* d = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (d && *d) || (w && *w);
}

void runFrameLoop(std::function<bool()> frame) {
    while (frame()) {
    }
}

bool hostPacesFrames() {
    return false;
}

bool quitLeavesPageOpen() {
    return false;
}

void connectHost(rh::Console*) {}
