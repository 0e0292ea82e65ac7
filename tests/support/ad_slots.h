// The eleven banner slots of the ad manager as rectangles on a screen, and a
// walk of a scene's touch targets (buttons and the pads and panels that take
// touches) against them: no button may lie under an ad.
#pragma once

#include "adkit/ad_kit.h"
#include "engine/builtins.h"
#include "engine/engine.h"

#include <glm/glm.hpp>

#include <functional>
#include <sstream>
#include <string>

namespace rhtest {

struct AdSlot {
    const char* name;
    rh::AdSize size;
    rh::AdAnchor anchor;
};

// The eleven slots, as the ad manager requests them from the kit.
inline const AdSlot kAdSlots[] = {
    {"SmartBanner", rh::AdSize::smart(), rh::AdAnchor::TopCenter},
    {"TopLeftBanner", rh::AdSize::standard(), rh::AdAnchor::TopLeft},
    {"TopRightBanner", rh::AdSize::standard(), rh::AdAnchor::TopRight},
    {"TopRightLargeBanner", rh::AdSize::large(), rh::AdAnchor::TopRight},
    {"TopCenterBanner", rh::AdSize::standard(), rh::AdAnchor::TopCenter},
    {"BottomLeftBanner", rh::AdSize::standard(), rh::AdAnchor::BottomLeft},
    {"BottomLeftLargeBanner", rh::AdSize::large(), rh::AdAnchor::BottomLeft},
    {"BottomRightBanner", rh::AdSize::standard(), rh::AdAnchor::BottomRight},
    {"BottomRightLargeBanner", rh::AdSize::large(), rh::AdAnchor::BottomRight},
    {"BottomCenterBanner", rh::AdSize::standard(), rh::AdAnchor::BottomCenter},
    {"TopLeftLargeBanner", rh::AdSize::large(), rh::AdAnchor::TopLeft},
};

// 4:3, 16:9, 20:9 and 21:9.
inline const glm::ivec2 kAdScreens[] = {{960, 720}, {1280, 720}, {1600, 720}, {1680, 720}};

// The slot's rectangle in pixels (x, y, w, h): kit units are the UI's
// reference units, and a smart banner is the screen's width by 50.
inline glm::vec4 slotRect(const AdSlot& s, glm::ivec2 screen) {
    const float k = rh::uiScale(screen);
    glm::vec2 size = s.size.isSmart() ? glm::vec2(float(screen.x), 50.0f * k)
                                      : glm::vec2(s.size.width, s.size.height) * k;
    const glm::vec2 sc(screen);
    const bool left = s.anchor == rh::AdAnchor::TopLeft || s.anchor == rh::AdAnchor::BottomLeft;
    const bool right = s.anchor == rh::AdAnchor::TopRight || s.anchor == rh::AdAnchor::BottomRight;
    const bool top = s.anchor == rh::AdAnchor::TopLeft || s.anchor == rh::AdAnchor::TopCenter ||
                     s.anchor == rh::AdAnchor::TopRight;
    const float x = left ? 0.0f : right ? sc.x - size.x : (sc.x - size.x) * 0.5f;
    const float y = top ? 0.0f : sc.y - size.y;
    return {x, y, size.x, size.y};
}

// Overlap by more than half a pixel each way (edges that touch are clear).
inline bool overlap(const glm::vec4& a, const glm::vec4& b) {
    constexpr float kSlack = 0.5f;
    return a.x + kSlack < b.x + b.z && b.x + kSlack < a.x + a.z && a.y + kSlack < b.y + b.w &&
           b.y + kSlack < a.y + a.w;
}

// What a finger can press: a button, or an image that takes touches (a pad,
// a panel's back), but not an overlay over the whole screen.
inline bool takesTouches(rh::GameObject& o) {
    if (o.getComponent<rh::Button>())
        return true;
    auto* image = o.getComponent<rh::Image>();
    return image && image->blocksTouch;
}

// One line per element (shown or not) that `pick` chooses and a slot of
// `slots` covers on one of the screens; `count` is how many were walked.
inline std::string underSlots(
    rh::Engine& engine, const std::function<bool(rh::GameObject&)>& pick, int* count,
    const std::function<bool(const AdSlot&)>& slots = [](const AdSlot&) { return true; }) {
    std::ostringstream faults;
    *count = 0;
    for (rh::GameObject* o : engine.objects()) {
        auto* rect = o->getComponent<rh::UiRect>();
        if (!rect || !pick(*o))
            continue;
        ++*count;
        for (glm::ivec2 screen : kAdScreens) {
            const glm::vec4 r = rect->pixels(screen);
            if (r == glm::vec4(0, 0, screen.x, screen.y))
                continue; // a full-screen overlay
            for (const AdSlot& slot : kAdSlots)
                if (slots(slot) && overlap(r, slotRect(slot, screen)))
                    faults << screen.x << "x" << screen.y << ": " << o->path() << " under "
                           << slot.name << "\n";
        }
    }
    return faults.str();
}

} // namespace rhtest
