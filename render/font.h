// Fonts for the UI: a TrueType file baked once into a signed-distance atlas
// (one 8-bit channel), so one bake draws sharp text at any size. Metrics are
// kept in the bake's pixel units; callers pass the size they want in pixels.
//
// Covers printable ASCII and Latin-1; other code points draw as '?'. Text is
// UTF-8. CPU only: the renderer uploads atlas() as a texture.
#pragma once

#include <glm/glm.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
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

    // Returns null and fills `error` when the file is missing or not a font.
    static std::unique_ptr<Font> load(const std::string& path, std::string* error = nullptr);
    static std::unique_ptr<Font> fromMemory(std::vector<uint8_t> ttf, std::string* error = nullptr);
    ~Font();

    float bakeSize() const { return bakeSize_; }
    // Distance in bake pixels that the atlas's 0..1 range spans either side of the edge.
    float sdfSpread() const { return float(padding_); }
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

  private:
    Font() = default;
    bool bake(std::string* error);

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
    std::vector<uint8_t> atlas_;
};

} // namespace rh::render
