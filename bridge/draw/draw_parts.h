// What the drawing bridge's parts (scene_render.cpp, draw_world.cpp,
// draw_ui.cpp, ad_overlay.cpp) share and nobody else needs.
#pragma once

#include "render/ui_canvas.h"

#include <glm/glm.hpp>

#include <cstdint>
#include <string>

namespace rh {

// Whether a mesh added by name was added as glowing.
bool meshGlows(const std::string& name);
// Moves with every addSceneMeshes: what was noted of a name's mesh is looked up again.
uint64_t sceneMeshesAdded();

// Whether a colour is white, leaving a texture as it is.
inline bool nearlyWhite(const glm::vec4& c) {
    return c.r > 0.99f && c.g > 0.99f && c.b > 0.99f;
}

// A plate of one colour with rounded corners and an optional border.
inline render::RectStyle plate(glm::vec4 fill, float radius = 0.0f, float borderWidth = 0.0f,
                               glm::vec4 border = {0, 0, 0, 1}) {
    render::RectStyle s;
    s.fill = fill;
    s.radius = radius;
    s.borderWidth = borderWidth;
    s.border = border;
    return s;
}

// Text of a size and colour, bold or regular.
inline render::TextStyle label(float size, glm::vec4 color, bool bold = false,
                               render::Align horizontal = render::Align::Center) {
    render::TextStyle s;
    s.size = size;
    s.color = color;
    s.face = bold ? render::FontFace::Bold : render::FontFace::Regular;
    s.horizontal = horizontal;
    return s;
}

} // namespace rh
