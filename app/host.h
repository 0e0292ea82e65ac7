// Where the game's window runs: a desktop process or a browser page. One
// definition per host, in host_desktop.cpp or host_web.cpp; the build picks
// the file.
#pragma once

#include <functional>

namespace rh {
class Console;
}

// Whether a window can be opened: DISPLAY or WAYLAND_DISPLAY on the desktop;
// always in the browser (the page's canvas).
bool haveDisplay();

// Calls `frame` once per displayed frame until it returns false. On the
// desktop the loop runs inside this call. In the browser the page's
// animation frames call it after main has returned, so whatever `frame`
// needs must be owned by it, not by main's stack.
void runFrameLoop(std::function<bool()> frame);

// Whether the host paces the frames itself: the browser calls the frame on
// its animation frames, so the game must not rest between them there.
bool hostPacesFrames();

// Whether the game stays on screen when asked to quit: a web page cannot
// close its own tab, so Exit goes back to the splash there.
bool quitLeavesPageOpen();

// Connects the page around the game, in the browser: `console` answers the
// page's console entry (Module.console(line); a page has no standard input)
// and the truck's tilt reads the browser's device motion where it is
// granted. Nothing on the desktop, where --console reads standard input and
// the tilt comes from SDL's sensors.
void connectHost(rh::Console* console);
