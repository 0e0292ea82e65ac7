// The UI: every active object with a UiRect, lower layers first.
#include "bridge/draw/scene_render.h"

#include "bridge/draw/draw_parts.h"
#include "engine/engine.h"

#include <algorithm>
#include <cmath>

namespace rh {

namespace {

// The object's turn about the screen's normal as the UI canvas takes it:
// clockwise positive in Y-down pixels, so a counter-clockwise Z turn is negative.
float screenTurn(const GameObject& o) {
    // The object's X axis after its rotation shows the turn. A quarter turn counter-clockwise
    // takes it to (0, 1, 0), which gives minus half pi. The x.x > 0 test below keeps a half turn,
    // whose y is also near zero, from being taken for no turn.
    const glm::vec3 x = o.rotation() * glm::vec3(1.0f, 0.0f, 0.0f);
    if (std::fabs(x.y) < 1e-5f && x.x > 0.0f)
        return 0.0f;
    return -std::atan2(x.y, x.x);
}

// Scales the brightness only. Alpha is kept, so a darkened plate is as opaque as before.
glm::vec4 shade(glm::vec4 c, float k) {
    return {glm::vec3(c) * k, c.a};
}

// The weights add up to 1, so white gives 1 and a grey gives its own value.
float luminance(const glm::vec4& c) {
    return 0.3f * c.r + 0.59f * c.g + 0.11f * c.b;
}

render::ImageStyle tinted(glm::vec4 tint, float radius = 0.0f, float fill = 1.0f) {
    render::ImageStyle s;
    s.tint = tint;
    s.radius = radius;
    s.fill = fill;
    return s;
}

// A button's plate with its drop shadow 4 reference pixels below, in one quad.
render::RectStyle shadowed(render::RectStyle s, float k, float alpha) {
    s.shadowOffset = 4.0f * k;
    s.shadowAlpha = alpha;
    return s;
}

} // namespace

// Draws each active UI object in layer order: its image or button plate first, then its text, then
// the focus ring. The canvas turn is set per object and cleared at the end.
void SceneRenderer::drawUi(Engine& engine) {
    render::UiCanvas& ui = device_.ui();
    glm::ivec2 screen = engine.screenSize;
    float k = uiScale(screen);
    // The list holds raw pointers to objects and components, so it is only good for the generation
    // it was built in. Whatever adds or removes one has to move objectsGeneration.
    if (uiGeneration_ != engine.objectsGeneration()) {
        uiGeneration_ = engine.objectsGeneration();
        uiObjects_.clear();
        for (GameObject* o : engine.objects())
            if (auto* r = o->getComponent<UiRect>())
                uiObjects_.push_back({o, r, o->getComponent<Image>(), o->getComponent<Button>(),
                                      o->getComponent<Text>()});
    }
    // Activity and layer are read on every call, so switching an object on or changing its layer
    // needs no rebuild of the cached list.
    std::vector<UiItem> items;
    for (const UiItem& it : uiObjects_)
        if (it.object->activeInHierarchy())
            items.push_back(it);
    // The sort must be stable: objects on the same layer keep the engine's order, and with it
    // which of them covers the other.
    std::stable_sort(items.begin(), items.end(), [](const UiItem& a, const UiItem& b) {
        return a.rect->layer < b.rect->layer;
    });

    for (const UiItem& it : items) {
        glm::vec4 px = it.rect->pixels(screen);
        render::UiRect r{{px.x, px.y}, {px.z, px.w}};
        Image* img = it.image;
        Button* btn = it.button;
        Text* txt = it.text;
        bool pressed = btn && btn->pressed();
        bool disabled = btn && !btn->interactable;
        ui.setTurn(screenTurn(*it.object), r.center());
        // A pressed button sinks by a few pixels and loses its shadow.
        float sink = pressed ? 3.0f * k : 0.0f;
        render::UiRect face{r.pos + glm::vec2(0.0f, sink), r.size};

        // A fully transparent image draws nothing, and the button's own plate is not drawn in its
        // place, since that branch needs the image to be missing. This leaves a button with only
        // its text and its focus ring.
        if (img && img->color.a > 0.0f) {
            glm::vec4 c = img->color;
            if (pressed)
                c = shade(c, 0.78f);
            if (disabled)
                c = glm::vec4(glm::vec3(luminance(c) * 0.8f), c.a * 0.6f);
            float radius = img->cornerRadius * k;
            switch (img->shape) {
            case 1: {
                // Without a radius of its own the bar gets fully rounded ends, half its height.
                float rr = radius > 0.0f ? radius : r.size.y * 0.5f;
                ui.rect(r, plate({0.05f, 0.06f, 0.08f, 0.75f * c.a}, rr, std::max(1.5f * k, 1.0f),
                                 {1, 1, 1, 0.55f * c.a}));
                glm::vec4 fillColor = c;
                // A plain white bar reads as health: green when full, red when nearly gone.
                if (nearlyWhite(c)) {
                    // Yellow is the meeting point at one half, where both mixes agree. At 0.75 the
                    // colour is halfway from yellow to green, at 0.25 halfway from red to yellow.
                    // Alpha is put back afterwards because the mixes yield 1.
                    float f = img->fill();
                    fillColor = f > 0.5f
                                    ? glm::mix(glm::vec4(0.95f, 0.8f, 0.15f, 1),
                                               glm::vec4(0.3f, 0.85f, 0.3f, 1), (f - 0.5f) * 2.0f)
                                    : glm::mix(glm::vec4(0.9f, 0.2f, 0.15f, 1),
                                               glm::vec4(0.95f, 0.8f, 0.15f, 1), f * 2.0f);
                    fillColor.a = c.a;
                }
                float inset = 3.0f * k;
                render::UiRect inner{r.pos + inset, r.size - 2.0f * inset};
                if (img->segments > 1) {
                    const int n = img->segments;
                    // Rounds to the nearest whole cell: a fill of 0.5 over 5 cells lights 3, while
                    // 0.09 lights none.
                    const int lit = int(std::floor(img->fill() * float(n) + 0.5f));
                    const float gap = inset;
                    // The gaps come off before the width is shared out. An inner width of 112 with
                    // 5 cells and gaps of 3 leaves 100, so cells are 20 wide and start 23 apart.
                    const float w = (inner.size.x - gap * float(n - 1)) / float(n);
                    // The inset comes off the radius so that the cells' corners follow the
                    // track's. It is held between zero and half a cell.
                    const float cr = std::max(std::min(rr - inset, w * 0.5f), 0.0f);
                    for (int i = 0; i < n; ++i) {
                        render::UiRect cell{{inner.pos.x + float(i) * (w + gap), inner.pos.y},
                                            {w, inner.size.y}};
                        if (i < lit)
                            ui.rect(cell, plate(fillColor, cr));
                        else
                            ui.rect(cell, plate({1, 1, 1, 0.12f * c.a}, cr));
                    }
                    break;
                }
                ui.image(inner, img->sprite ? textureFor(img->sprite, true) : whiteTexture(),
                         tinted(fillColor, std::max(rr - inset, 0.0f), img->fill()));
                break;
            }
            case 2:
                ui.image(r, starTexture(), tinted(c));
                break;
            case 4:
                ui.image(r, arrowTexture(), tinted(c));
                break;
            case 3: {
                ui.rect(r, plate(c, radius > 0.0f ? radius : 12.0f * k));
                // The padlock is square, at 55% of the shorter side, so it fits plates of either
                // proportion. It has its own gold tint, not the image's colour.
                float s = std::min(r.size.x, r.size.y) * 0.55f;
                ui.image({r.center() - s * 0.5f, glm::vec2(s)}, lockTexture(),
                         tinted({1.0f, 0.86f, 0.35f, 1.0f}));
                break;
            }
            default: {
                // Only buttons cast a shadow, and not while pressed. A sprite is drawn through the
                // image call, which carries no shadow, so it needs a separate dark rectangle
                // beneath; a plain plate takes its shadow in its own style.
                const bool dropShadow = btn && !pressed;
                if (dropShadow && img->sprite)
                    ui.rect({r.pos + glm::vec2(0.0f, 4.0f * k), r.size},
                            plate({0, 0, 0, 0.3f * c.a}, radius));
                if (img->sprite) {
                    ui.image(face, textureFor(img->sprite, true), tinted(c, radius));
                } else {
                    render::RectStyle s =
                        plate(c, radius, btn ? std::max(2.0f * k, 1.0f) : 0.0f, shade(c, 0.7f));
                    ui.rect(face, dropShadow ? shadowed(s, k, 0.3f * c.a) : s);
                }
                break;
            }
            }
        } else if (btn && !img) {
            glm::vec4 c = btn->color;
            if (pressed)
                c = shade(c, 0.78f);
            if (disabled)
                c = glm::vec4(glm::vec3(luminance(c) * 0.8f), c.a * 0.6f);
            // Low buttons get half their height instead, so the corners never exceed a half
            // circle.
            float radius = std::min(16.0f * k, r.size.y * 0.5f);
            render::RectStyle s = plate(c, radius, std::max(2.0f * k, 1.0f), shade(c, 0.65f));
            ui.rect(face, pressed ? s : shadowed(s, k, 0.3f * c.a));
        }

        if (txt && !txt->text.empty()) {
            render::TextStyle ts;
            ts.size = txt->fontSize * k;
            ts.color = txt->color;
            if (disabled)
                ts.color.a *= 0.6f;
            ts.horizontal = txt->align == 0   ? render::Align::Start
                            : txt->align == 2 ? render::Align::End
                                              : render::Align::Center;
            ts.face = txt->bold ? render::FontFace::Bold : render::FontFace::Regular;
            // Light text keeps a soft dark edge so it reads over the 3D world.
            if (luminance(txt->color) > 0.6f) {
                // The edge grows with the text, 2.1 pixels at size 30, but never gets thinner than
                // one pixel.
                ts.outline = std::max(ts.size * 0.07f, 1.0f);
                ts.outlineColor = {0.0f, 0.0f, 0.0f, 0.55f * txt->color.a};
            }
            // A button's text follows the sunken face, so the label moves down with the plate when
            // pressed.
            ui.text(btn ? face : r, txt->text, ts);
        }

        // The ring lies 5 reference pixels outside the face on all sides and has a clear fill, so
        // the button shows through. It is drawn with its own object, so a higher layer can still
        // cover it.
        if (btn && focus_ == it.object->ref())
            ui.rect({face.pos - 5.0f * k, face.size + 10.0f * k},
                    plate({0, 0, 0, 0}, 18.0f * k, std::max(4.0f * k, 2.0f),
                          {1.0f, 0.85f, 0.2f, 1.0f}));
    }
    // Without this the last object's turn would carry over to the ads, which do not clear it
    // themselves.
    ui.clearTurn();
}

} // namespace rh
