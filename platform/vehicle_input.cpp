/*
 * Holds one process-wide input mode, 0 at start; a value outside 0 to 3 is logged and changes
 * nothing.
 */
#include "platform/vehicle_input.h"

#include "platform/log.h"

#include <string>

namespace rh {

namespace {
int gMode = 0;
}

int mobileInputMode() { return gMode; }

void setMobileInputMode(int mode) {
    if (mode < 0 || mode > 3) {
        logLine("vehicle controller: no input mode " + std::to_string(mode));
        return;
    }
    gMode = mode;
}

} // namespace rh
