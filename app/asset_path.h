// Where the game's own files (scenes, sounds, fonts, settings) are.
#pragma once

#include <string>

// The assets folder, in this order: `given` (--assets) when not empty, then
// $ROUGHHAUL_ASSETS, then the install's share/roughhaul, found from the
// folder the executable runs from so that a moved install still finds it.
// A build tree has a link at that place to the checkout's assets/.
std::string findAssetsDir(const std::string& given);
