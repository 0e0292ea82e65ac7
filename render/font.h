// Fonts for the UI: a TrueType file baked once into a signed-distance atlas
// (one 8-bit channel), so one bake draws sharp text at any size. Metrics are
// kept in the bake's pixel units; callers pass the size they want in pixels.
//
// Covers printable ASCII and Latin-1; other code points draw as '?'. Text is
// UTF-8. CPU only: the renderer uploads atlas() as a texture.
//
// The bake is most of a font's load. Bake::Now draws every glyph's field at
// load, on a few threads; Bake::OnUse (one thread, as in the browser) lays
// the atlas out the same way but draws a glyph's field only when glyph()
// first returns it, or when bakeFor() has time: the fields come out the
// same, and a first screen waits only for its own glyphs.
#pragma once

#include <glm/glm.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace rh::render {

// Decodes one code point at `i` and moves `i` past it; bad bytes read as U+FFFD.
uint32_t nextCodepoint(std::string_view text, size_t& i);

class Font {
  public:
    struct Glyph {
        glm::vec2 atlasMin{0.0f}; // texel rectangle in the atlas
        glm::vec2 atlasMax{0.0f};
        glm::vec2 offset{0.0f}; // pen position to the quad's top-left, bake pixels
        float advance = 0.0f;
    };

    enum class Bake { Now, OnUse };
    // Returns null and fills `error` when the file is missing or not a font.
    static std::unique_ptr<Font> load(const std::string& path, std::string* error = nullptr,
                                      Bake bake = Bake::Now);
    static std::unique_ptr<Font> fromMemory(std::vector<uint8_t> ttf, std::string* error = nullptr,
                                            Bake bake = Bake::Now);
    ~Font();

    float bakeSize() const { return bakeSize_; }
    // Distance in bake pixels that the atlas's 0..1 range spans either side of the edge.
    float sdfSpread() const { return float(padding_); }
    // With Bake::OnUse, draws the glyph's field into the atlas first if it is
    // not there yet (so a font baked on use belongs to one thread).
    const Glyph& glyph(uint32_t codepoint) const;
    float kerning(uint32_t a, uint32_t b) const;
    float ascent(float px) const { return ascent_ * px / bakeSize_; }
    float descent(float px) const { return descent_ * px / bakeSize_; } // negative
    float lineHeight(float px) const { return (ascent_ - descent_ + lineGap_) * px / bakeSize_; }
    // Width of the widest line of `text` at `px` pixels.
    float measure(std::string_view text, float px) const;

    int atlasWidth() const { return atlasWidth_; }
    int atlasHeight() const { return atlasHeight_; }
    const std::vector<uint8_t>& atlas() const { return atlas_; }
    // Bake::OnUse: draws fields not drawn yet, in code-point order, for up to
    // `seconds` (at least one); true once every glyph's is in the atlas.
    bool bakeFor(double seconds);
    // The atlas rows [first, second) drawn into since the last call (none
    // when first >= second), for a texture to take up; then none again.
    std::pair<int, int> takeChangedRows();

  private:
    Font() = default;
    bool layOut(std::string* error);
    void bakeAll();
    void bakeGlyph(uint32_t cp) const;
    void copyIntoAtlas(const Glyph& g, const unsigned char* pixels, int w, int h) const;

    struct Info;
    std::unique_ptr<Info> info_;
    std::vector<uint8_t> ttf_;
    std::unordered_map<uint32_t, Glyph> glyphs_;
    Glyph fallback_;
    float bakeSize_ = 40.0f;
    int padding_ = 6;
    float scale_ = 1.0f;
    float ascent_ = 0, descent_ = 0, lineGap_ = 0;
    int atlasWidth_ = 0, atlasHeight_ = 0;
    // Drawn into as glyphs are baked on use, hence mutable.
    mutable std::vector<uint8_t> atlas_;
    mutable std::vector<uint32_t> unbaked_; // glyphs whose field is not drawn yet
    mutable int changedTop_ = 0, changedBottom_ = 0;
};

} // namespace rh::render
