// What differs between the platforms the game runs on: the desktop (Linux)
// and a phone's web browser (WebAssembly). Each function has one definition
// per platform, in platform_desktop.cpp or platform_web.cpp; the build picks
// the file, so the rest of the code is the same everywhere.
#pragma once

#include <string>

namespace rh {

// False in the browser, where everything runs on the page's one thread: the
// ad kits then run from the frame's pump instead of threads of their own.
bool platformHasThreads();

// Makes the files written so far survive the program: on the desktop the
// writer's fsync has done it already; in the browser the data folder lives
// in memory and is copied to the browser's storage (IndexedDB), at once or,
// when a copy is running, right after it.
void persistDataFiles();

// Opens an allowed URL the platform's way: xdg-open on the desktop, a new
// tab (window.open, allowed for a while after the user's tap) in the browser.
bool launchUrlOnPlatform(const std::string& url);

} // namespace rh
