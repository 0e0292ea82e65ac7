// The ad overlay: banners at their anchors, and a full-screen ad with its
// close button over everything.
#include "bridge/draw/scene_render.h"

#include "bridge/draw/draw_parts.h"
#include "engine/engine.h"

#include <algorithm>
#include <cmath>

namespace rh {

// Banners share the UI's own scale, so an ad sized in units keeps its proportion to the rest of
// the interface.
float adPixelsPerUnit(glm::ivec2 screen) {
    return uiScale(screen);
}

// Turns a banner's size in units into pixels, then places it by its anchor with Y running down.
// With k = 2 on a 1920x1080 screen, a 320x50 banner becomes 640x100, and BottomCenter puts its
// corner at (640, 980).
render::UiRect adBannerRect(glm::ivec2 screen, const VisibleBanner& banner) {
    float k = adPixelsPerUnit(screen);
    // A smart banner has no width of its own: it spans the whole screen at a height of 50 units.
    glm::vec2 size = banner.size.isSmart() ? glm::vec2(float(screen.x), 50.0f * k)
                                           : glm::vec2(banner.size.width, banner.size.height) * k;
    // Only the width is held to the screen. The height stays, so a clipped banner changes its
    // proportions, which drawAds allows for when it sizes the contents.
    size.x = std::min(size.x, float(screen.x));
    glm::vec2 s(screen);
    glm::vec2 pos(0.0f);
    switch (banner.anchor) {
    case AdAnchor::TopLeft:
        pos = {0, 0};
        break;
    case AdAnchor::TopCenter:
        pos = {(s.x - size.x) * 0.5f, 0};
        break;
    case AdAnchor::TopRight:
        pos = {s.x - size.x, 0};
        break;
    case AdAnchor::BottomLeft:
        pos = {0, s.y - size.y};
        break;
    case AdAnchor::BottomCenter:
        pos = {(s.x - size.x) * 0.5f, s.y - size.y};
        break;
    case AdAnchor::BottomRight:
        pos = {s.x - size.x, s.y - size.y};
        break;
    }
    return {pos, size};
}

// A square of 64 units kept 20 units from the top and right edges. On a screen 1920 wide with k =
// 1 it starts at x = 1920 - 64 - 20 = 1836.
render::UiRect adCloseButtonRect(glm::ivec2 screen) {
    float k = uiScale(screen);
    float d = 64.0f * k;
    return {{float(screen.x) - d - 20.0f * k, 20.0f * k}, {d, d}};
}

namespace {

struct HouseAdCopy {
    const char* title;
    const char* line;
    glm::vec4 color;
};

const HouseAdCopy kCopies[] = {
    {"ROUGH HAUL", "Bigger trucks wait in the garage", {0.13f, 0.36f, 0.62f, 1.0f}},
    {"HAUL MORE", "Fifteen routes, one clock", {0.62f, 0.24f, 0.12f, 1.0f}},
    {"OFF ROAD", "Keep the load on the bed", {0.22f, 0.45f, 0.2f, 1.0f}},
};

// Picks a copy from the unit's hash plus the anchor, so a banner keeps the same words from frame
// to frame without any stored state. The hash is only sure to repeat within one run of the
// program.
const HouseAdCopy& copyFor(const std::string& unit, AdAnchor anchor) {
    size_t h = std::hash<std::string>()(unit) + size_t(anchor);
    return kCopies[h % (sizeof kCopies / sizeof kCopies[0])];
}

} // namespace

// The bottom edge sits at 87% of the screen's height. With k = 1 and a height of 1000 the box runs
// from 826 to 870. On narrow screens the width gives way so that 8 pixels stay free on each side.
render::UiRect noticeRect(glm::ivec2 screen) {
    glm::vec2 s(screen);
    float k = uiScale(screen);
    glm::vec2 size(std::min(520.0f * k, s.x - 16.0f), 44.0f * k);
    // Below the panels' buttons, above the bottom banners and between the
    // bottom corners' large ones.
    return {{(s.x - size.x) * 0.5f, s.y * 0.87f - size.y}, size};
}

void SceneRenderer::drawNotice(Engine& engine) {
    std::string text = engine.notice();
    if (text.empty())
        return;
    float k = uiScale(engine.screenSize);
    render::UiRect r = noticeRect(engine.screenSize);
    render::UiCanvas& ui = device_.ui();
    ui.clearTurn();
    ui.rect(r, plate({0.45f, 0.08f, 0.06f, 0.92f}, 10.0f * k, std::max(1.5f * k, 1.0f),
                     {1, 1, 1, 0.7f}));
    ui.text(r, text, label(20.0f * k, {1, 1, 1, 1}, true));
}

// Draws nothing until an ad source is set. The state is asked for anew on each call, so nothing
// about the ads is remembered here between frames.
void SceneRenderer::drawAds(glm::ivec2 screen) {
    if (!adSource_)
        return;
    AdScreenState s = adSource_();
    render::UiCanvas& ui = device_.ui();
    float k = uiScale(screen);
    for (const VisibleBanner& b : s.banners) {
        render::UiRect r = adBannerRect(screen, b);
        const HouseAdCopy& copy = copyFor(b.unitId, b.anchor);
        // The banner's own unit, measured against a 320x50 layout and limited by the tighter side.
        // A 600x500 banner gives min(10, 1.875) = 1.875, so its contents never outgrow its width.
        float u = std::min(r.size.y / 50.0f, r.size.x / 320.0f);
        ui.rect(r, plate(copy.color, 4.0f * u, 2.0f * u, {1, 1, 1, 0.8f}));
        // Taller than 120 of those units means room for a title, a line and a button. At 600x500
        // the limit is 225 pixels, so it counts as large; at 320x100 the unit is 1 and the banner
        // stays in the one-row layout.
        bool large = r.size.y > 120.0f * u;
        render::UiRect badge{r.pos + 4.0f * u, glm::vec2(22.0f, 13.0f) * u};
        ui.rect(badge, plate({0.95f, 0.75f, 0.1f, 1}, 3.0f * u));
        ui.text(badge, "Ad", label(10.0f * u, {0, 0, 0, 1}, true));
        if (large) {
            render::UiRect title{r.pos + glm::vec2(0, r.size.y * 0.12f),
                                 {r.size.x, r.size.y * 0.3f}};
            ui.text(title, copy.title, label(34.0f * u, {1, 1, 1, 1}, true));
            render::UiRect line{r.pos + glm::vec2(0, r.size.y * 0.42f),
                                {r.size.x, r.size.y * 0.2f}};
            ui.text(line, copy.line, label(16.0f * u, {1, 1, 1, 0.9f}));
            render::UiRect play{{r.center().x - 70.0f * u, r.pos.y + r.size.y * 0.68f},
                                glm::vec2(140.0f, 44.0f) * u};
            ui.rect(play, plate({0.98f, 0.78f, 0.12f, 1}, 22.0f * u));
            ui.text(play, "PLAY", label(20.0f * u, {0.1f, 0.1f, 0.1f, 1}, true));
        } else {
            // The badge ends 26 units in, so text from 30 clears it, and 6 units stay free on the
            // right.
            render::UiRect text{r.pos + glm::vec2(30.0f * u, 0), {r.size.x - 36.0f * u, r.size.y}};
            ui.text(text, std::string(copy.title) + "\n" + copy.line,
                    label(15.0f * u, {1, 1, 1, 1}, true));
        }
    }
    if (!s.fullScreen)
        return;
    glm::vec2 sz(screen);
    // Drawn after the banners, so the nearly opaque backdrop covers them along with the UI
    // beneath.
    ui.rect({{0, 0}, sz}, plate({0.02f, 0.03f, 0.05f, 0.94f}));
    const char* title = "ROUGH HAUL";
    const char* line = "Haul heavier loads with a bigger truck";
    if (*s.fullScreen == AdKind::Rewarded) {
        title = "WATCH AND EARN";
        line = "Stay to the end for a reward";
    } else if (*s.fullScreen == AdKind::Video) {
        title = "ROUGH HAUL";
        line = "Fifteen routes. One clock. No spills.";
    }
    render::UiRect panel{sz * 0.5f - glm::vec2(420.0f, 230.0f) * k, glm::vec2(840.0f, 460.0f) * k};
    ui.rect(panel, plate({0.13f, 0.36f, 0.62f, 1}, 24.0f * k, 4.0f * k, {1, 1, 1, 0.85f}));
    ui.text({panel.pos + glm::vec2(0, 60.0f * k), {panel.size.x, 100.0f * k}}, title,
            label(72.0f * k, {1, 1, 1, 1}, true));
    ui.text({panel.pos + glm::vec2(0, 190.0f * k), {panel.size.x, 60.0f * k}}, line,
            label(30.0f * k, {1, 1, 1, 0.92f}));
    // Starts 130 units left of the panel's centre and is 260 wide, hence centred. The radius of 40
    // is half its height, which rounds the ends fully.
    render::UiRect play{{panel.center().x - 130.0f * k, panel.pos.y + 300.0f * k},
                        glm::vec2(260.0f, 80.0f) * k};
    ui.rect(play, plate({0.98f, 0.78f, 0.12f, 1}, 40.0f * k));
    ui.text(play, *s.fullScreen == AdKind::Interstitial ? "INSTALL" : "PLAYING...",
            label(32.0f * k, {0.1f, 0.1f, 0.1f, 1}, true));
    ui.text({{20.0f * k, 20.0f * k}, glm::vec2(200.0f, 40.0f) * k}, "Advertisement",
            label(22.0f * k, {1, 1, 1, 0.7f}, false, render::Align::Start));
    // Taken from adCloseButtonRect rather than worked out again, so a change there moves the drawn
    // button too. A radius of half the width makes it a circle.
    render::UiRect close = adCloseButtonRect(screen);
    ui.rect(close,
            plate({0.1f, 0.1f, 0.12f, 0.9f}, close.size.x * 0.5f, 3.0f * k, {1, 1, 1, 0.9f}));
    ui.text(close, "X", label(36.0f * k, {1, 1, 1, 1}, true));
}

} // namespace rh
