/*
 * Hands saving and link opening to functions on the page's Module object; when the page has not
 * defined one, saving does nothing and opening a link returns false.
 */
#include "engine/platform.h"

#include <emscripten.h>

namespace rh {

namespace {

// The page (app/web/page.js) defines Module.rhPersist and Module.rhOpenUrl.
EM_JS(void, rh_persist, (), {
    if (Module.rhPersist)
        Module.rhPersist();
});

EM_JS(int, rh_open_url, (const char* url),
      { return Module.rhOpenUrl && Module.rhOpenUrl(UTF8ToString(url)) ? 1 : 0; });

} // namespace

bool platformHasThreads() {
    return false;
}

void persistDataFiles() {
    rh_persist();
}

bool launchUrlOnPlatform(const std::string& url) {
    return rh_open_url(url.c_str()) != 0;
}

} // namespace rh
