/*
 * Backs the platform calls with real threads, a no-op persist and launchWithXdgOpen.
 */
#include "engine/platform.h"

#include "engine/url.h"

namespace rh {

bool platformHasThreads() {
    return true;
}

void persistDataFiles() {}

bool launchUrlOnPlatform(const std::string& url) {
    return launchWithXdgOpen(url);
}

} // namespace rh
