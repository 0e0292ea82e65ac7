// No button under an ad: every button of every front-end screen, shown or
// not, lies clear of every banner slot's rectangle, at the kit's sizes and
// anchors, on 4:3, 16:9, 20:9 and 21:9 screens. Banners keep their places;
// the buttons make room.
#include "frontend_fixture.h"

#include "adkit/ad_kit.h"

#include <sstream>

namespace {

struct Slot {
    const char* name;
    rh::AdSize size;
    rh::AdAnchor anchor;
};

// The eleven slots of the ad manager, as it requests them from the kit.
const Slot kSlots[] = {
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

// The slot's rectangle in pixels (x, y, w, h): kit units are the UI's
// reference units, and a smart banner is the screen's width by 50.
glm::vec4 slotRect(const Slot& s, glm::ivec2 screen) {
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

bool overlap(const glm::vec4& a, const glm::vec4& b) {
    constexpr float kSlack = 0.5f;
    return a.x + kSlack < b.x + b.z && b.x + kSlack < a.x + a.z && a.y + kSlack < b.y + b.w &&
           b.y + kSlack < a.y + a.w;
}

using AdSlotLayout = FrontendTest;

TEST_F(AdSlotLayout, NoButtonOfAnyScreenLiesUnderAnyBannerSlotAtAnyShape) {
    const glm::ivec2 shapes[] = {{960, 720}, {1280, 720}, {1600, 720}, {1680, 720}};
    for (const char* scene : {"MainMenu", "LevelSelection", "Store"}) {
        SCOPED_TRACE(scene);
        load(scene);
        std::ostringstream faults;
        int buttons = 0;
        for (rh::GameObject* o : engine.objects()) {
            auto* rect = o->getComponent<rh::UiRect>();
            if (!rect || !o->getComponent<rh::Button>())
                continue;
            ++buttons;
            for (glm::ivec2 screen : shapes) {
                const glm::vec4 r = rect->pixels(screen);
                if (r == glm::vec4(0, 0, screen.x, screen.y))
                    continue; // a full-screen overlay
                for (const Slot& slot : kSlots)
                    if (overlap(r, slotRect(slot, screen)))
                        faults << screen.x << "x" << screen.y << ": " << o->path() << " under "
                               << slot.name << "\n";
            }
        }
        EXPECT_GT(buttons, 0);
        EXPECT_EQ(faults.str(), "");
    }
}

} // namespace
