/*
 * Parses TrueType data, reserves an atlas rectangle for each covered glyph and fills the
 * rectangles with distance fields. fromMemory runs these steps in order, since layOut needs the
 * parsed font and baking needs the rectangles. The unbaked_ list links the two ways of baking:
 * layOut fills it, bakeAll empties it in one go, and glyph and bakeFor take code points off it one
 * at a time. Each copy into the atlas widens the range of changed rows that takeChangedRows hands
 * out.
 */
#include "render/font.h"

#include "engine/platform.h"

#include <stb_truetype.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

namespace rh::render {

// `i` must be below s.size(), as the first byte is read unchecked. The lead byte's top bits tell
// how many bytes follow. For C3 A9, one follows: the lead gives 3, then (3 << 6) | 0x29 is 0xE9.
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
    // A sequence cut off by the end of the text uses up the rest and reads as a single U+FFFD.
    if (i + size_t(extra) >= s.size()) {
        i = s.size();
        return 0xfffd;
    }
    uint32_t cp = c & (0x3fu >> extra);
    for (int k = 1; k <= extra; ++k) {
        uint32_t b = byte(i + size_t(k));
        // Stops on the offending byte instead of passing it, so it is decoded by itself next: C3
        // 41 reads as U+FFFD and then 'A'. As k is at least 1, `i` still moves on.
        if ((b & 0xc0) != 0x80) {
            i += size_t(k);
            return 0xfffd;
        }
        cp = (cp << 6) | (b & 0x3f);
    }
    i += size_t(extra) + 1;
    return cp;
}

// Wrapped so that the header needs no stb_truetype types.
struct Font::Info {
    stbtt_fontinfo info;
};

// Defined here because destroying info_ needs the complete Info.
Font::~Font() = default;

std::unique_ptr<Font> Font::load(const std::string& path, std::string* error, Bake bake) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error)
            *error = "cannot open font " + path;
        return nullptr;
    }
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    std::string why;
    auto font = fromMemory(std::move(data), &why, bake);
    if (!font && error)
        *error = why + ": " + path;
    return font;
}

std::unique_ptr<Font> Font::fromMemory(std::vector<uint8_t> ttf, std::string* error, Bake bake) {
    std::unique_ptr<Font> f(new Font());
    // stb_truetype keeps a pointer to these bytes and does not copy them, so they move into the
    // font before stbtt_InitFont and must stay unchanged while info_ is in use.
    f->ttf_ = std::move(ttf);
    f->info_ = std::make_unique<Info>();
    if (f->ttf_.empty() || stbtt_GetFontOffsetForIndex(f->ttf_.data(), 0) < 0 ||
        !stbtt_InitFont(&f->info_->info, f->ttf_.data(),
                        stbtt_GetFontOffsetForIndex(f->ttf_.data(), 0))) {
        if (error)
            *error = "not a TrueType font";
        return nullptr;
    }
    if (!f->layOut(error))
        return nullptr;
    if (bake == Bake::Now)
        f->bakeAll();
    else
        f->bakeGlyph('?'); // what any code point without a glyph draws as
    return f;
}

// Where every glyph goes in the atlas, from its distance field's box alone
// (the glyph's pixel box and the padding around it, as the distance field
// comes out): shelf packing, tallest first, into a fixed-width atlas. The
// fields themselves are drawn by bakeGlyph, all at once or as glyphs are used.
bool Font::layOut(std::string* error) {
    const stbtt_fontinfo* fi = &info_->info;
    // Chosen so that ascent minus descent comes to bakeSize_ pixels; multiplying by scale_ turns
    // font units into bake pixels from here on.
    scale_ = stbtt_ScaleForPixelHeight(fi, bakeSize_);
    int asc = 0, desc = 0, gap = 0;
    stbtt_GetFontVMetrics(fi, &asc, &desc, &gap);
    ascent_ = float(asc) * scale_;
    descent_ = float(desc) * scale_;
    lineGap_ = float(gap) * scale_;

    struct Box {
        uint32_t cp;
        int w, h, xoff, yoff;
    };
    std::vector<Box> boxes;
    std::vector<uint32_t> codepoints;
    // The two ranges leave out the control codes 127 to 159.
    for (uint32_t c = 32; c < 127; ++c)
        codepoints.push_back(c);
    for (uint32_t c = 160; c < 256; ++c)
        codepoints.push_back(c);
    for (uint32_t cp : codepoints) {
        Box b{cp, 0, 0, 0, 0};
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        stbtt_GetCodepointBitmapBoxSubpixel(fi, int(cp), scale_, scale_, 0.0f, 0.0f, &x0, &y0, &x1,
                                            &y1);
        // Padding goes on all four sides: a 20 by 28 glyph gets a 32 by 40 field, and its offset
        // moves 6 up and left to match.
        if (x0 != x1 && y0 != y1) // an empty glyph (a space) has no field
            b = {cp, x1 - x0 + 2 * padding_, y1 - y0 + 2 * padding_, x0 - padding_, y0 - padding_};
        boxes.push_back(b);
    }

    atlasWidth_ = 1024;
    // Indices are sorted and not the boxes, so placeAt[k] still belongs to boxes[k] in the loop
    // below.
    std::vector<size_t> order(boxes.size());
    for (size_t k = 0; k < order.size(); ++k)
        order[k] = k;
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return boxes[a].h > boxes[b].h; });
    std::vector<glm::ivec2> placeAt(boxes.size());
    int x = 1, y = 1, shelf = 0;
    for (size_t k : order) {
        const Box& b = boxes[k];
        // A free texel is kept around every box, so filtering at a glyph's edge does not pick up
        // its neighbour. At x = 1000 a box 32 wide would need 1033 of 1024, so it opens a new
        // shelf below the tallest box of this one.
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
    // Doubles until the last shelf fits: y = 150 with a shelf of 40 needs 191 rows and gets 256.
    while (atlasHeight_ < y + shelf + 1)
        atlasHeight_ *= 2;
    atlas_.assign(size_t(atlasWidth_) * size_t(atlasHeight_), 0);

    for (size_t k = 0; k < boxes.size(); ++k) {
        const Box& b = boxes[k];
        Glyph g;
        int adv = 0, lsb = 0;
        stbtt_GetCodepointHMetrics(fi, int(b.cp), &adv, &lsb);
        g.advance = float(adv) * scale_;
        // A space keeps its advance but has an empty rectangle and does not enter unbaked_.
        if (b.w > 0) {
            glm::ivec2 p = placeAt[k];
            g.atlasMin = glm::vec2(p);
            g.atlasMax = glm::vec2(p + glm::ivec2(b.w, b.h));
            g.offset = {float(b.xoff), float(b.yoff)};
            unbaked_.push_back(b.cp);
        }
        glyphs_[b.cp] = g;
    }
    auto q = glyphs_.find('?');
    if (q == glyphs_.end()) {
        if (error)
            *error = "font has no '?' glyph";
        return false;
    }
    // The copy shares the atlas rectangle of '?', so baking '?' once serves every code point that
    // falls back to it.
    fallback_ = q->second;
    return true;
}

// Draws one glyph's distance field into its place in the atlas, once.
void Font::bakeGlyph(uint32_t cp) const {
    auto it = std::find(unbaked_.begin(), unbaked_.end(), cp);
    if (it == unbaked_.end())
        return;
    // Taken off the list before drawing, so a glyph whose field comes back null is not tried
    // again.
    unbaked_.erase(it);
    int w = 0, h = 0, xoff = 0, yoff = 0;
    // The outline is stored as 128 and the value drops by 128 / 6, about 21.3, per pixel outward:
    // 3 pixels outside reads 64 and 6 pixels outside reads 0.
    unsigned char* pixels = stbtt_GetCodepointSDF(&info_->info, scale_, int(cp), padding_, 128,
                                                  128.0f / float(padding_), &w, &h, &xoff, &yoff);
    copyIntoAtlas(glyphs_.at(cp), pixels, w, h);
    stbtt_FreeSDF(pixels, nullptr);
}

// Skips a missing field or one of another size, which would spill over neighbouring glyphs.
void Font::copyIntoAtlas(const Glyph& g, const unsigned char* pixels, int w, int h) const {
    glm::ivec2 p = glm::ivec2(g.atlasMin);
    // The field's box is the one laid out (the same stb_truetype sums).
    if (!pixels || glm::ivec2(g.atlasMax) - p != glm::ivec2(w, h))
        return;
    for (int row = 0; row < h; ++row)
        std::copy(pixels + row * w, pixels + (row + 1) * w,
                  atlas_.begin() + (size_t(p.y + row) * size_t(atlasWidth_) + size_t(p.x)));
    changedTop_ = std::min(changedTop_, p.y);
    changedBottom_ = std::max(changedBottom_, p.y + h);
}

// Every field at once: the glyphs are shared out among a few threads (the
// bake is most of a font's load), each drawing only its own fields, copied
// into the atlas after, so it comes out the same however many there are.
void Font::bakeAll() {
    std::vector<uint32_t> todo;
    // Leaves unbaked_ empty, so later glyph() calls only read.
    todo.swap(unbaked_);
    struct Field {
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
    };
    std::vector<Field> fields(todo.size());
    // Works in strides: with 4 threads, thread 1 takes 1, 5, 9 and so on. No two threads share an
    // entry, and `fields` has its final size beforehand, so no lock is needed.
    auto bakeFrom = [&](size_t first, size_t step) {
        for (size_t k = first; k < todo.size(); k += step) {
            int xoff = 0, yoff = 0;
            fields[k].pixels = stbtt_GetCodepointSDF(&info_->info, scale_, int(todo[k]), padding_,
                                                     128, 128.0f / float(padding_), &fields[k].w,
                                                     &fields[k].h, &xoff, &yoff);
        }
    };
    // hardware_concurrency may report 0, which the clamp turns into 1. The calling thread does
    // share 0 itself, hence one worker fewer than `threads`.
    const size_t threads =
        platformHasThreads() ? std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8) : 1;
    std::vector<std::thread> workers;
    for (size_t t = 1; t < threads; ++t)
        workers.emplace_back(bakeFrom, t, threads);
    bakeFrom(0, threads);
    for (std::thread& w : workers)
        w.join();
    // Copying waits for the joins because the changed row range is shared and has no lock.
    for (size_t k = 0; k < todo.size(); ++k) {
        copyIntoAtlas(glyphs_.at(todo[k]), fields[k].pixels, fields[k].w, fields[k].h);
        stbtt_FreeSDF(fields[k].pixels, nullptr);
    }
}

// The clock is read after each glyph, so a call can overrun `seconds` by the time one glyph takes.
bool Font::bakeFor(double seconds) {
    const auto start = std::chrono::steady_clock::now();
    while (!unbaked_.empty()) {
        bakeGlyph(unbaked_.front());
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >=
            seconds)
            break;
    }
    return unbaked_.empty();
}

std::pair<int, int> Font::takeChangedRows() {
    std::pair<int, int> rows{changedTop_, changedBottom_};
    // An upside-down range stands for no change, and the min and max in copyIntoAtlas grow it from
    // there. Before the first call the top is 0, so that call reports rows from the very top.
    changedTop_ = atlasHeight_;
    changedBottom_ = 0;
    return rows;
}

const Font::Glyph& Font::glyph(uint32_t cp) const {
    auto it = glyphs_.find(cp);
    if (it == glyphs_.end())
        return fallback_;
    // Baking touches the atlas and the list but not glyphs_, so `it` stays valid.
    if (!unbaked_.empty())
        bakeGlyph(cp);
    return it->second;
}

float Font::kerning(uint32_t a, uint32_t b) const {
    return float(stbtt_GetCodepointKernAdvance(&info_->info, int(a), int(b))) * scale_;
}

// Sums advances in bake pixels and scales once at the end: 400 bake pixels at px = 20 are 400 * 20
// / 40 = 200. A `prev` of 0 means no left neighbour, so kerning does not reach across a line
// break.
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
    // The last line has no newline to record it, so it is compared here.
    return std::max(widest, pen) * px / bakeSize_;
}

} // namespace rh::render
