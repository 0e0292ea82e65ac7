// What the scene-bridge tests share: an offscreen render device and pixel
// comparisons of its frames.
#pragma once

#include "render/render_device.h"

#include <glm/glm.hpp>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

namespace rhtest {

using rh::render::ImageRgba;

// A small offscreen device with the game's fonts; nullptr when no GL context can be had.
inline std::unique_ptr<rh::render::RenderDevice> makeDevice(int w, int h) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    rh::render::RenderDeviceDesc d;
    d.width = w;
    d.height = h;
    d.offscreen = true;
    d.vsync = false;
    d.fontDir = std::string(RH_ASSETS_DIR) + "/fonts";
    d.shadowMapSize = 512;
    return rh::render::RenderDevice::create(d);
}

// Pixels in `r` (clipped to the image) whose colour differs by more than `tolerance`.
inline int differing(const ImageRgba& a, const ImageRgba& b, glm::vec4 r, int tolerance = 24) {
    int n = 0;
    for (int y = std::max(0, int(r.y)); y < std::min(a.height, int(r.y + r.w)); ++y)
        for (int x = std::max(0, int(r.x)); x < std::min(a.width, int(r.x + r.z)); ++x) {
            glm::ivec3 d =
                glm::abs(glm::ivec3(glm::u8vec3(a.at(x, y))) - glm::ivec3(glm::u8vec3(b.at(x, y))));
            n += std::max(d.x, std::max(d.y, d.z)) > tolerance;
        }
    return n;
}

} // namespace rhtest
