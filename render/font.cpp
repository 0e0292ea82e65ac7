#include "render/font.h"

#include "engine/platform.h"

#include <stb_truetype.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <thread>

namespace rh::render {

uint32_t nextCodepoint(std::string_view s, size_t& i) {
    auto byte = [&](size_t k) { return uint32_t(uint8_t(s[k])); };
    uint32_t c = byte(i);
    int extra = c < 0x80           ? 0
                : (c >> 5) == 0x6  ? 1
                : (c >> 4) == 0xe  ? 2
                : (c >> 3) == 0x1e ? 3
                                   : -1;
    if (extra < 0) {
        ++i;
        return 0xfffd;
    }
    if (extra == 0) {
        ++i;
        return c;
    }
    if (i + size_t(extra) >= s.size()) {
        i = s.size();
        return 0xfffd;
    }
    uint32_t cp = c & (0x3fu >> extra);
    for (int k = 1; k <= extra; ++k) {
        uint32_t b = byte(i + size_t(k));
        if ((b & 0xc0) != 0x80) {
            i += size_t(k);
            return 0xfffd;
        }
        cp = (cp << 6) | (b & 0x3f);
    }
    i += size_t(extra) + 1;
    return cp;
}

struct Font::Info {
    stbtt_fontinfo info;
};

Font::~Font() = default;

std::unique_ptr<Font> Font::load(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error)
            *error = "cannot open font " + path;
        return nullptr;
    }
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    std::string why;
    auto font = fromMemory(std::move(data), &why);
    if (!font && error)
        *error = why + ": " + path;
    return font;
}

std::unique_ptr<Font> Font::fromMemory(std::vector<uint8_t> ttf, std::string* error) {
    std::unique_ptr<Font> f(new Font());
    f->ttf_ = std::move(ttf);
    f->info_ = std::make_unique<Info>();
    if (f->ttf_.empty() || stbtt_GetFontOffsetForIndex(f->ttf_.data(), 0) < 0 ||
        !stbtt_InitFont(&f->info_->info, f->ttf_.data(),
                        stbtt_GetFontOffsetForIndex(f->ttf_.data(), 0))) {
        if (error)
            *error = "not a TrueType font";
        return nullptr;
    }
    if (!f->bake(error))
        return nullptr;
    return f;
}

bool Font::bake(std::string* error) {
    const stbtt_fontinfo* fi = &info_->info;
    scale_ = stbtt_ScaleForPixelHeight(fi, bakeSize_);
    int asc = 0, desc = 0, gap = 0;
    stbtt_GetFontVMetrics(fi, &asc, &desc, &gap);
    ascent_ = float(asc) * scale_;
    descent_ = float(desc) * scale_;
    lineGap_ = float(gap) * scale_;

    struct Baked {
        uint32_t cp;
        unsigned char* pixels;
        int w, h, xoff, yoff;
    };
    std::vector<Baked> baked;
    std::vector<uint32_t> codepoints;
    for (uint32_t c = 32; c < 127; ++c)
        codepoints.push_back(c);
    for (uint32_t c = 160; c < 256; ++c)
        codepoints.push_back(c);
    const float distScale = 128.0f / float(padding_);
    // Each glyph's distance field on its own: the glyphs are shared out among
    // a few threads (the bake is most of a font's load), each writing only its
    // own entries, so the atlas comes out the same however many there are.
    baked.resize(codepoints.size());
    auto bakeFrom = [&](size_t first, size_t step) {
        for (size_t k = first; k < codepoints.size(); k += step) {
            Baked& b = baked[k];
            b = {codepoints[k], nullptr, 0, 0, 0, 0};
            b.pixels = stbtt_GetCodepointSDF(fi, scale_, int(b.cp), padding_, 128, distScale, &b.w,
                                             &b.h, &b.xoff, &b.yoff);
        }
    };
    const size_t threads =
        platformHasThreads() ? std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8) : 1;
    std::vector<std::thread> workers;
    for (size_t t = 1; t < threads; ++t)
        workers.emplace_back(bakeFrom, t, threads);
    bakeFrom(0, threads);
    for (std::thread& w : workers)
        w.join();

    // Shelf packing, tallest first, into a fixed-width atlas.
    atlasWidth_ = 1024;
    std::vector<size_t> order(baked.size());
    for (size_t k = 0; k < order.size(); ++k)
        order[k] = k;
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return baked[a].h > baked[b].h; });
    std::vector<glm::ivec2> placeAt(baked.size());
    int x = 1, y = 1, shelf = 0;
    for (size_t k : order) {
        const Baked& b = baked[k];
        if (x + b.w + 1 > atlasWidth_) {
            x = 1;
            y += shelf + 1;
            shelf = 0;
        }
        placeAt[k] = {x, y};
        x += b.w + 1;
        shelf = std::max(shelf, b.h);
    }
    atlasHeight_ = 64;
    while (atlasHeight_ < y + shelf + 1)
        atlasHeight_ *= 2;
    atlas_.assign(size_t(atlasWidth_) * size_t(atlasHeight_), 0);

    for (size_t k = 0; k < baked.size(); ++k) {
        const Baked& b = baked[k];
        Glyph g;
        int adv = 0, lsb = 0;
        stbtt_GetCodepointHMetrics(fi, int(b.cp), &adv, &lsb);
        g.advance = float(adv) * scale_;
        if (b.pixels) {
            glm::ivec2 p = placeAt[k];
            for (int row = 0; row < b.h; ++row)
                std::copy(b.pixels + row * b.w, b.pixels + (row + 1) * b.w,
                          atlas_.begin() + (size_t(p.y + row) * size_t(atlasWidth_) + size_t(p.x)));
            g.atlasMin = glm::vec2(p);
            g.atlasMax = glm::vec2(p + glm::ivec2(b.w, b.h));
            g.offset = {float(b.xoff), float(b.yoff)};
            stbtt_FreeSDF(b.pixels, nullptr);
        }
        glyphs_[b.cp] = g;
    }
    auto q = glyphs_.find('?');
    if (q == glyphs_.end()) {
        if (error)
            *error = "font has no '?' glyph";
        return false;
    }
    fallback_ = q->second;
    return true;
}

const Font::Glyph& Font::glyph(uint32_t cp) const {
    auto it = glyphs_.find(cp);
    return it == glyphs_.end() ? fallback_ : it->second;
}

float Font::kerning(uint32_t a, uint32_t b) const {
    return float(stbtt_GetCodepointKernAdvance(&info_->info, int(a), int(b))) * scale_;
}

float Font::measure(std::string_view text, float px) const {
    float widest = 0.0f, pen = 0.0f;
    uint32_t prev = 0;
    for (size_t i = 0; i < text.size();) {
        uint32_t cp = nextCodepoint(text, i);
        if (cp == '\n') {
            widest = std::max(widest, pen);
            pen = 0.0f;
            prev = 0;
            continue;
        }
        if (prev)
            pen += kerning(prev, cp);
        pen += glyph(cp).advance;
        prev = cp;
    }
    return std::max(widest, pen) * px / bakeSize_;
}

} // namespace rh::render
