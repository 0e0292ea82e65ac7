/*
 * Picks the assets folder from an explicit path, the environment or the executable's location,
 * without checking that it exists.
 */
#include "app/asset_path.h"

#include <SDL.h>

#include <cstdlib>
#include <filesystem>

#ifndef RH_ASSETS_FROM_BIN
#error "the build sets RH_ASSETS_FROM_BIN to the assets' path from the executable's folder"
#endif

std::string findAssetsDir(const std::string& given) {
    if (!given.empty())
        return given;
    // A variable that is set but empty counts as unset.
    if (const char* env = std::getenv("ROUGHHAUL_ASSETS"); env && *env)
        return env;
    // SDL_GetBasePath resolves links to the executable and ends in a slash.
    std::string dir;
    // SDL returns null on failure, which leaves a path relative to the working directory.
    if (char* base = SDL_GetBasePath()) {
        dir = base;
        SDL_free(base);
    }
    return std::filesystem::path(dir + RH_ASSETS_FROM_BIN).lexically_normal().string();
}
