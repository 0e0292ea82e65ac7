// The 2D UI draw list: filled rectangles with rounded corners and borders,
// images with a fill amount, and text. Calls append quads to one vertex list;
// the renderer draws it in call order (later calls draw on top), in as few
// batches as changes of mode (each mode has its own program) and of texture
// allow.
//
// Coordinates are pixels of the drawable, origin top-left, Y down. A turn set
// with setTurn() applies to the quads added after it: their corners turn about
// the turn's pivot, while the shader's per-shape coordinates stay unturned, so
// rounded corners, borders and fills keep their shape. Layouts
// are written in a 1280x720 reference canvas and mapped through UiLayout,
// which scales by min(width/1280, height/720) so nothing overlaps from 4:3 to
// 21:9: anchor elements to the edge or corner they belong to.
#pragma once

#include "render/font.h"
#include "render/render_types.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace rh::render {

struct UiRect {
    glm::vec2 pos{0.0f};  // top-left, pixels
    glm::vec2 size{0.0f}; // pixels
    glm::vec2 max() const { return pos + size; }
    glm::vec2 center() const { return pos + size * 0.5f; }
    bool contains(glm::vec2 p) const {
        return p.x >= pos.x && p.y >= pos.y && p.x < pos.x + size.x && p.y < pos.y + size.y;
    }
    bool overlaps(const UiRect& o) const {
        return pos.x < o.pos.x + o.size.x && o.pos.x < pos.x + size.x &&
               pos.y < o.pos.y + o.size.y && o.pos.y < pos.y + size.y;
    }
};

struct UiLayout {
    glm::vec2 screen{1280.0f, 720.0f};
    glm::vec2 reference{1280.0f, 720.0f};

    float scale() const { return std::min(screen.x / reference.x, screen.y / reference.y); }
    float units(float referenceUnits) const { return referenceUnits * scale(); }
    // The rect of `size` reference units whose point `pivot` (0..1 of the rect)
    // sits at screen point `anchor` (0..1 of the screen) moved by `offset`
    // reference units. The pivot defaults to the anchor, so an element anchored
    // at a corner hugs that corner.
    UiRect place(glm::vec2 anchor, glm::vec2 offset, glm::vec2 size) const {
        return place(anchor, offset, size, anchor);
    }
    UiRect place(glm::vec2 anchor, glm::vec2 offset, glm::vec2 size, glm::vec2 pivot) const {
        float s = scale();
        glm::vec2 px = size * s;
        return {anchor * screen + offset * s - pivot * px, px};
    }
    // A pixel position (a touch) back in reference units from `anchor`.
    glm::vec2 toReference(glm::vec2 pixel, glm::vec2 anchor = {0, 0}) const {
        return (pixel - anchor * screen) / scale();
    }
};

enum class Align { Start, Center, End };
enum class FillDirection { LeftToRight, RightToLeft, BottomToTop, TopToBottom };
enum class FontFace { Regular, Bold };

struct RectStyle {
    glm::vec4 fill{1.0f};
    float radius = 0.0f;      // corner radius, pixels
    float borderWidth = 0.0f; // pixels, drawn inside the rect
    glm::vec4 border{0.0f, 0.0f, 0.0f, 1.0f};
    // A black drop shadow of the same shape, `shadowOffset` pixels below and
    // `shadowAlpha` opaque, drawn in the rect's own quad: the same pixels as
    // a shadow rect under it, shaded once instead of twice.
    float shadowOffset = 0.0f;
    float shadowAlpha = 0.0f;
};

struct ImageStyle {
    glm::vec4 tint{1.0f};
    // Share of the image shown, 0..1, cut along `direction` (the health bar).
    float fill = 1.0f;
    FillDirection direction = FillDirection::LeftToRight;
    glm::vec2 uvMin{0.0f};
    glm::vec2 uvMax{1.0f};
    float radius = 0.0f; // rounds the full rect's corners, also when partly filled
};

struct TextStyle {
    float size = 24.0f; // pixels, the font's em height
    glm::vec4 color{1.0f};
    Align horizontal = Align::Start;
    Align vertical = Align::Center;
    FontFace face = FontFace::Regular;
    float outline = 0.0f; // pixels
    glm::vec4 outlineColor{0.0f, 0.0f, 0.0f, 1.0f};
};

struct UiVertex {
    glm::vec2 pos;
    glm::vec2 uv;
    Rgba8 color;
    Rgba8 border;
    glm::vec2 local; // from the shape's centre, pixels
    glm::vec2 halfSize;
    glm::vec2 params; // radius (text: edge smoothing), border or outline width
    glm::vec2 shadow; // Shape: drop shadow's offset down, pixels, and its alpha
};

// What a UI quad is; each mode draws with its own program.
enum class UiMode { Shape = 0, Image = 1, Text = 2 };

struct UiBatch {
    UiMode mode = UiMode::Shape;
    TextureId texture; // none for shapes
    uint32_t firstIndex = 0;
    uint32_t indexCount = 0;
};

class UiCanvas {
  public:
    // Fonts stay owned by the caller; `atlas` is the texture holding font->atlas().
    void setFont(FontFace face, const Font* font, TextureId atlas);
    const Font* font(FontFace face) const;

    // Clears the list and sets the screen size for layout().
    void begin(glm::vec2 screenPixels);
    const UiLayout& layout() const { return layout_; }
    UiLayout& layout() { return layout_; }

    // Turns the following quads by `radians` about `pivot` (pixels); positive
    // is clockwise on the screen, as pixels run downward. begin() and
    // clearTurn() go back to unturned.
    void setTurn(float radians, glm::vec2 pivot);
    void clearTurn() { setTurn(0.0f, {0.0f, 0.0f}); }

    void rect(const UiRect& r, const RectStyle& style = {});
    void image(const UiRect& r, TextureId texture, const ImageStyle& style = {});
    // Text inside `box` aligned by the style; '\n' starts a new line. Not clipped.
    void text(const UiRect& box, std::string_view text, const TextStyle& style = {});
    // Width and height of `text` laid out in `style`, pixels.
    glm::vec2 measureText(std::string_view text, const TextStyle& style) const;

    const std::vector<UiVertex>& vertices() const { return vertices_; }
    const std::vector<uint32_t>& indices() const { return indices_; }
    const std::vector<UiBatch>& batches() const { return batches_; }
    bool empty() const { return indices_.empty(); }

  private:
    void quad(UiMode mode, glm::vec2 p0, glm::vec2 p1, glm::vec2 uv0, glm::vec2 uv1, Rgba8 color,
              Rgba8 border, glm::vec2 center, glm::vec2 half, glm::vec2 params, TextureId texture,
              glm::vec2 shadow = {0.0f, 0.0f});

    struct FontSlot {
        const Font* font = nullptr;
        TextureId atlas;
    };
    FontSlot fonts_[2];
    UiLayout layout_;
    bool turned_ = false;
    glm::vec2 turnPivot_{0.0f};
    glm::vec2 turnCosSin_{1.0f, 0.0f};
    std::vector<UiVertex> vertices_;
    std::vector<uint32_t> indices_;
    std::vector<UiBatch> batches_;
};

} // namespace rh::render
