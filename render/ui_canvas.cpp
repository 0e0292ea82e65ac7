/*
 * Collects a frame's boxes, images and text as one list of quads with draw batches over it. After
 * begin() empties the lists, rect(), image() and text() work out positions, texture coordinates
 * and shape parameters and hand them to quad(), which alone appends vertices, indices and batches.
 * Quads stay in call order, so interleaving modes or textures costs extra batches. A turn applies
 * to the quads added after setTurn(), while fonts stay set from frame to frame.
 */
#include "render/ui_canvas.h"

#include <algorithm>
#include <cmath>

namespace rh::render {

// Only the pointer is kept, so the font must outlive its use here.
void UiCanvas::setFont(FontFace face, const Font* font, TextureId atlas) {
    fonts_[int(face)] = {font, atlas};
}

// A face without a font falls back to slot 0. That may be empty too, so callers test for null.
const Font* UiCanvas::font(FontFace face) const {
    const Font* f = fonts_[int(face)].font;
    return f ? f : fonts_[0].font;
}

void UiCanvas::begin(glm::vec2 screenPixels) {
    layout_.screen = screenPixels;
    vertices_.clear();
    indices_.clear();
    batches_.clear();
    clearTurn();
}

void UiCanvas::setTurn(float radians, glm::vec2 pivot) {
    // An angle of exactly 0 skips the rotation in quad(), leaving positions untouched by rounding.
    // With y running down the screen, a positive angle turns clockwise.
    turned_ = radians != 0.0f;
    turnPivot_ = pivot;
    turnCosSin_ = {std::cos(radians), std::sin(radians)};
}

void UiCanvas::quad(UiMode mode, glm::vec2 p0, glm::vec2 p1, glm::vec2 uv0, glm::vec2 uv1,
                    Rgba8 color, Rgba8 border, glm::vec2 center, glm::vec2 half, glm::vec2 params,
                    TextureId texture, glm::vec2 shadow) {
    // A batch continues only if the quad before it had the same mode and texture; otherwise a new
    // one starts at the current end of the indices.
    if (batches_.empty() || batches_.back().mode != mode || !(batches_.back().texture == texture))
        batches_.push_back({mode, texture, uint32_t(indices_.size()), 0});
    auto base = uint32_t(vertices_.size());
    glm::vec2 corners[4] = {p0, {p1.x, p0.y}, p1, {p0.x, p1.y}};
    glm::vec2 uvs[4] = {uv0, {uv1.x, uv0.y}, uv1, {uv0.x, uv1.y}};
    for (int k = 0; k < 4; ++k) {
        glm::vec2 at = corners[k];
        if (turned_) {
            const glm::vec2 d = at - turnPivot_;
            const float c = turnCosSin_.x, s = turnCosSin_.y;
            at = turnPivot_ + glm::vec2(c * d.x - s * d.y, s * d.x + c * d.y);
        }
        // The position is turned but the offset from the centre is not, so the shape is still
        // described in its own upright frame and its corners and border turn with it.
        vertices_.push_back({at, uvs[k], color, border, corners[k] - center, half, params, shadow});
    }
    indices_.insert(indices_.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    batches_.back().indexCount += 6;
}

void UiCanvas::rect(const UiRect& r, const RectStyle& s) {
    if (r.size.x <= 0.0f || r.size.y <= 0.0f)
        return;
    glm::vec2 half = r.size * 0.5f;
    // At most half the shorter side: a 100 x 20 box asking for 30 gets 10.
    float radius = std::min(s.radius, std::min(half.x, half.y));
    // Half a pixel of margin so the edge's antialiasing is not cut off; the
    // quad reaches down over the drop shadow's strip.
    glm::vec2 m(0.5f);
    // Both the alpha and the offset must be above zero; otherwise the offset is zeroed as well and
    // the quad is not lengthened.
    bool shadowed = s.shadowAlpha > 0.0f && s.shadowOffset > 0.0f;
    glm::vec2 shadow =
        shadowed ? glm::vec2(s.shadowOffset, std::min(s.shadowAlpha, 1.0f)) : glm::vec2(0.0f);
    quad(UiMode::Shape, r.pos - m, r.max() + m + glm::vec2(0.0f, shadow.x), {0, 0}, {1, 1},
         toRgba8(s.fill), toRgba8(s.border), r.center(), half, {radius, s.borderWidth}, {}, shadow);
}

void UiCanvas::image(const UiRect& r, TextureId texture, const ImageStyle& s) {
    float fill = glm::clamp(s.fill, 0.0f, 1.0f);
    if (r.size.x <= 0.0f || r.size.y <= 0.0f || fill <= 0.0f)
        return;
    glm::vec2 p0 = r.pos, p1 = r.max();
    glm::vec2 uv0 = s.uvMin, uv1 = s.uvMax;
    // The quad and its texture range are cut by the same fraction, so the picture is uncovered
    // rather than squeezed. A 200 wide image at fill 0.25 becomes 50 wide, showing u from 0 to
    // 0.25 left to right, or 0.75 to 1 right to left.
    switch (s.direction) {
    case FillDirection::LeftToRight:
        p1.x = p0.x + r.size.x * fill;
        uv1.x = glm::mix(uv0.x, uv1.x, fill);
        break;
    case FillDirection::RightToLeft:
        p0.x = p1.x - r.size.x * fill;
        uv0.x = glm::mix(uv1.x, uv0.x, fill);
        break;
    case FillDirection::TopToBottom:
        p1.y = p0.y + r.size.y * fill;
        uv1.y = glm::mix(uv0.y, uv1.y, fill);
        break;
    case FillDirection::BottomToTop:
        p0.y = p1.y - r.size.y * fill;
        uv0.y = glm::mix(uv1.y, uv0.y, fill);
        break;
    }
    // Taken from the full box, not the filled part, so rounded corners stay at the box's corners
    // and do not follow the moving edge.
    glm::vec2 half = r.size * 0.5f;
    float radius = std::min(s.radius, std::min(half.x, half.y));
    quad(UiMode::Image, p0, p1, uv0, uv1, toRgba8(s.tint), {0, 0, 0, 0}, r.center(), half,
         {radius, 0.0f}, texture);
}

glm::vec2 UiCanvas::measureText(std::string_view text, const TextStyle& style) const {
    const Font* f = font(style.face);
    if (!f)
        return {0, 0};
    // Empty text counts as one line, and a trailing newline adds one, matching the lines text()
    // walks.
    int lines = 1 + int(std::count(text.begin(), text.end(), '\n'));
    float h = (f->ascent(style.size) - f->descent(style.size)) +
              float(lines - 1) * f->lineHeight(style.size);
    return {f->measure(text, style.size), h};
}

void UiCanvas::text(const UiRect& box, std::string_view text, const TextStyle& style) {
    const Font* f = font(style.face);
    if (!f || text.empty())
        return;
    // Repeats the fallback of font(), since a glyph's rect is meaningful only in its own font's
    // atlas.
    TextureId atlas =
        fonts_[int(style.face)].font ? fonts_[int(style.face)].atlas : fonts_[0].atlas;
    float px = style.size;
    // Screen pixels per baked pixel: size 24 from a bake of 48 gives 0.5.
    float k = px / f->bakeSize();
    glm::vec2 block = measureText(text, style);
    float top = box.pos.y;
    // A block taller than its box gives a negative offset here and spills equally above and below.
    if (style.vertical == Align::Center)
        top = box.pos.y + (box.size.y - block.y) * 0.5f;
    else if (style.vertical == Align::End)
        top = box.max().y - block.y;
    glm::vec2 atlasSize(float(f->atlasWidth()), float(f->atlasHeight()));
    // Smoothing and outline work in the atlas's distance units: one pixel on
    // screen is (bake / px) bake pixels, spread over the encoded range.
    float pixelInSdf = 0.5f / (f->sdfSpread() * k);
    // With a spread of 8 and k = 0.5, one screen pixel is 0.125 units, so an outline of 2 pixels
    // is 0.25.
    float outline = style.outline * pixelInSdf;
    Rgba8 color = toRgba8(style.color), border = toRgba8(style.outlineColor);
    // A glyph's atlas rect is its box with the field's spread round it, of
    // which only the outline and the edge's smoothing (0.6 px) show: the
    // rest is wholly transparent but would take the program's whole cost.
    // Each quad keeps a pixel past what shows.
    const float trim = std::max(f->sdfSpread() * k - (std::max(style.outline, 0.0f) + 1.0f), 0.0f);
    // The same cut in texture coordinates, so the glyph keeps its scale. With spread 8, k = 0.5
    // and no outline, trim is 3 screen pixels, or 6 in the atlas.
    const glm::vec2 trimUv = glm::vec2(trim / k) / atlasSize;

    float baseline = top + f->ascent(px);
    size_t lineStart = 0;
    // `<=` lets the empty line after a trailing newline run; the loop then ends because lineStart
    // passes the size.
    while (lineStart <= text.size()) {
        size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string_view::npos)
            lineEnd = text.size();
        std::string_view line = text.substr(lineStart, lineEnd - lineStart);
        float width = f->measure(line, px);
        float pen = box.pos.x;
        if (style.horizontal == Align::Center)
            pen = box.pos.x + (box.size.x - width) * 0.5f;
        else if (style.horizontal == Align::End)
            pen = box.max().x - width;
        // 0 means no previous glyph, so kerning never reaches across a line break.
        uint32_t prev = 0;
        // The loop has no step of its own: nextCodepoint() moves i on.
        for (size_t i = 0; i < line.size();) {
            uint32_t cp = nextCodepoint(line, i);
            if (prev)
                pen += f->kerning(prev, cp) * k;
            const Font::Glyph& g = f->glyph(cp);
            // A glyph with an empty rect adds no quad, yet the pen still advances below.
            if (g.atlasMax.x > g.atlasMin.x) {
                glm::vec2 q0(pen + g.offset.x * k, baseline + g.offset.y * k);
                glm::vec2 q1 = q0 + (g.atlasMax - g.atlasMin) * k;
                glm::vec2 c = (q0 + q1) * 0.5f;
                // The trim is equal on opposite sides, so c remains the centre; the half size
                // passed is that of the untrimmed box.
                quad(UiMode::Text, q0 + trim, q1 - trim, g.atlasMin / atlasSize + trimUv,
                     g.atlasMax / atlasSize - trimUv, color, border, c, (q1 - q0) * 0.5f,
                     {0.6f * pixelInSdf, outline}, atlas);
            }
            pen += g.advance * k;
            prev = cp;
        }
        baseline += f->lineHeight(px);
        lineStart = lineEnd + 1;
    }
}

} // namespace rh::render
