/*
 * Checks text decoding, the baked font, anchored layout and the quads a UiCanvas builds, all by
 * reading numbers back without drawing. A canvas test gives the canvas a font if it has text,
 * calls begin(), issues draw calls and then inspects vertices(), indices() or batches(). begin()
 * empties the canvas and drops any turn but keeps the font, so one canvas can serve several cases.
 * Each quad has four vertices, the first its top-left corner and the third its bottom-right one
 * before any turn. The tests share one loaded font, which they read through a const reference.
 */
#include "render/font.h"
#include "render/ui_canvas.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace rh::render;

namespace {

const Font& regular() {
    // Static, so the font is loaded and baked once, at the first call, and kept for the tests that
    // follow.
    static std::unique_ptr<Font> f =
        Font::load(std::string(RH_ASSETS_DIR) + "/fonts/DejaVuSans.ttf");
    return *f;
}

// The quads' covering rectangle from the first vertex on.
UiRect cover(const UiCanvas& c, size_t firstVertex = 0) {
    // Starts inside out so that the first vertex sets both corners. With no vertex to cover, the
    // result has a negative size, so callers check that something was drawn.
    glm::vec2 lo(1e9f), hi(-1e9f);
    for (size_t k = firstVertex; k < c.vertices().size(); ++k) {
        lo = glm::min(lo, c.vertices()[k].pos);
        hi = glm::max(hi, c.vertices()[k].pos);
    }
    return {lo, hi - lo};
}

} // namespace

TEST(Utf8, DecodesAndReplacesBadBytes) {
    // A bad byte gives U+FFFD and uses up that byte alone: after a lone C3 the 'a' is still read
    // as itself. The literals are split after the escape because a hex escape would otherwise take
    // the following 'a' as another digit.
    struct Case {
        std::string text;
        std::vector<uint32_t> codepoints;
    } cases[] = {
        {"A1", {'A', '1'}},
        {"\xc3\xa9t\xc3\xa9", {0xe9, 't', 0xe9}},
        {"\xe2\x82\xac", {0x20ac}},
        {"\xff"
         "a",
         {0xfffd, 'a'}},
        {"a\xc3", {'a', 0xfffd}},
        {"\xc3"
         "a",
         {0xfffd, 'a'}},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> got;
        // There is no increment here: nextCodepoint() moves i itself, and must do so for bad bytes
        // too or the loop would not end.
        for (size_t i = 0; i < c.text.size();)
            got.push_back(nextCodepoint(c.text, i));
        EXPECT_EQ(got, c.codepoints) << c.text;
    }
}

TEST(Font, BakesTheFontAndMeasuresByWidestLine) {
    std::string error;
    // A failed load returns null and names the path in the error. Bytes that are no font also give
    // null.
    EXPECT_EQ(Font::load("/nonexistent/font.ttf", &error), nullptr);
    EXPECT_NE(error.find("/nonexistent/font.ttf"), std::string::npos);
    EXPECT_EQ(Font::fromMemory({1, 2, 3, 4}, &error), nullptr);

    const Font& f = regular();
    ASSERT_GT(f.atlasWidth(), 0);
    EXPECT_GT(f.measure("WWW", 20.0f), f.measure("iii", 20.0f));
    // Widths scale with the size, so doubling it doubles the measure.
    EXPECT_NEAR(f.measure("abc", 40.0f), 2.0f * f.measure("abc", 20.0f), 1e-3f);
    EXPECT_FLOAT_EQ(f.measure("abc\nab", 20.0f), f.measure("abc", 20.0f));
    // An unknown code point takes the '?' glyph.
    EXPECT_FLOAT_EQ(f.measure("\xe4\xb8\xad", 20.0f), f.measure("?", 20.0f));
}

// Baked on use, a font's atlas comes out as baked at once: each glyph in
// its place when glyph() first meets it (the rows it went into reported
// once), the rest by bakeFor; the '?' every unknown code point draws as is
// there from the start.
TEST(Font, BakedOnUseComesOutAsBakedAtOnce) {
    const std::string path = std::string(RH_ASSETS_DIR) + "/fonts/DejaVuSans.ttf";
    const Font& now = regular();
    std::unique_ptr<Font> later = Font::load(path, nullptr, Font::Bake::OnUse);
    ASSERT_NE(later, nullptr);
    // Equal sizes show that the atlas is laid out at load, before the glyphs are drawn, which is
    // what lets each one go straight to its final place.
    ASSERT_EQ(later->atlasWidth(), now.atlasWidth());
    ASSERT_EQ(later->atlasHeight(), now.atlasHeight());
    const int width = now.atlasWidth();
    auto sameRect = [&](const Font& a, uint32_t cp, const char* when) {
        // The rectangle comes from the fully baked font. Asking the other one for its glyph would
        // bake it on the spot, and the check of '?' at load would prove nothing.
        const Font::Glyph& g = now.glyph(cp);
        for (int y = int(g.atlasMin.y); y < int(g.atlasMax.y); ++y)
            for (int x = int(g.atlasMin.x); x < int(g.atlasMax.x); ++x)
                if (a.atlas()[size_t(y * width + x)] != now.atlas()[size_t(y * width + x)]) {
                    ADD_FAILURE() << "glyph " << cp << " " << when << " differs at " << x << ","
                                  << y;
                    return;
                }
    };
    sameRect(*later, '?', "at load");
    // Discards the rows changed by loading, so the next call reports those of 'W' alone.
    later->takeChangedRows();

    const Font::Glyph& w = later->glyph('W');
    EXPECT_EQ(w.atlasMin, now.glyph('W').atlasMin);
    EXPECT_EQ(w.offset, now.glyph('W').offset);
    EXPECT_EQ(w.advance, now.glyph('W').advance);
    sameRect(*later, 'W', "on first use");
    // The range is half open: the first row is included, the last is not. When nothing has
    // changed, first is not below last.
    auto [first, last] = later->takeChangedRows();
    EXPECT_EQ(first, int(w.atlasMin.y));
    EXPECT_EQ(last, int(w.atlasMax.y));
    auto again = later->takeChangedRows();
    EXPECT_GE(again.first, again.second) << "rows are reported once";
    later->glyph('W');
    again = later->takeChangedRows();
    EXPECT_GE(again.first, again.second) << "a glyph is baked once";
    // U+4E2D is not among the baked glyphs and gets the place of '?'.
    EXPECT_EQ(later->glyph(0x4e2d).atlasMin, now.glyph('?').atlasMin);

    int calls = 0;
    // bakeFor() returns true once no glyph is left. Even with no time to spend it must bake one
    // per call, or this loop would not end.
    while (!later->bakeFor(0.0))
        ++calls;
    EXPECT_GT(calls, 100) << "a call with no time bakes one glyph";
    EXPECT_TRUE(later->atlas() == now.atlas());
    // Glyphs not asked for until now, so it was bakeFor() that placed them: a blank, a letter with
    // a descender and one beyond ASCII.
    for (uint32_t cp : {uint32_t(' '), uint32_t('g'), uint32_t(0xe9)}) {
        EXPECT_EQ(later->glyph(cp).atlasMax, now.glyph(cp).atlasMax) << cp;
        EXPECT_EQ(later->glyph(cp).advance, now.glyph(cp).advance) << cp;
    }
}

TEST(UiLayout, AnchoredLayoutFitsEveryAspect) {
    struct Screen {
        const char* name;
        glm::vec2 size;
    } screens[] = {
        {"16:9", {1280, 720}}, {"16:9 large", {1920, 1080}},   {"21:9", {2520, 1080}},
        {"4:3", {1024, 768}},  {"19.5:9 phone", {2340, 1080}}, {"tablet 4:3", {2048, 1536}},
    };
    // The anchor is a fraction of the screen, with y running down. Offset and size are in
    // reference units and are scaled to the screen. place() gets no pivot here, so the element's
    // own point at the same fraction sits on the anchor: {1, 0} hangs an element by its top-right
    // corner.
    struct Element {
        glm::vec2 anchor, offset, size;
    } elements[] = {
        {{0, 0}, {10, 10}, {320, 50}},      // top-left banner
        {{1, 0}, {-10, 10}, {320, 50}},     // top-right banner
        {{0, 1}, {10, -10}, {300, 250}},    // bottom-left large banner
        {{1, 1}, {-10, -10}, {300, 250}},   // bottom-right large banner
        {{0.5f, 0.5f}, {0, 0}, {560, 360}}, // centre panel
        {{0.5f, 0}, {0, 10}, {200, 60}},    // countdown
    };
    for (const Screen& s : screens) {
        UiLayout layout;
        layout.screen = s.size;
        std::vector<UiRect> rects;
        for (const Element& e : elements)
            rects.push_back(layout.place(e.anchor, e.offset, e.size));
        for (size_t a = 0; a < rects.size(); ++a) {
            EXPECT_GE(rects[a].pos.x, 0.0f) << s.name << " element " << a;
            EXPECT_GE(rects[a].pos.y, 0.0f) << s.name << " element " << a;
            EXPECT_LE(rects[a].max().x, s.size.x + 1e-3f) << s.name << " element " << a;
            EXPECT_LE(rects[a].max().y, s.size.y + 1e-3f) << s.name << " element " << a;
            // Starting at a + 1 compares each pair once and no element with itself.
            for (size_t b = a + 1; b < rects.size(); ++b)
                EXPECT_FALSE(rects[a].overlaps(rects[b])) << s.name << ": " << a << " over " << b;
        }
        // Corners hug their corners at the scaled margin.
        float m = 10.0f * layout.scale();
        EXPECT_NEAR(rects[1].max().x, s.size.x - m, 1e-3f) << s.name;
        EXPECT_NEAR(rects[3].max().y, s.size.y - m, 1e-3f) << s.name;
        EXPECT_NEAR(rects[4].center().x, s.size.x * 0.5f, 1e-3f) << s.name;
    }
}

TEST(UiLayout, ScaleAndPivot) {
    UiLayout l;
    l.screen = {2560, 1080};
    // 1080 / 720 is 1.5, while the width alone would give 2560 / 1280 = 2: the wide screen gains
    // room at the sides, not larger elements.
    EXPECT_FLOAT_EQ(l.scale(), 1.5f);
    // An explicit pivot of {0, 0} puts the top-left corner, not the middle, on the screen's
    // centre, and 100 units become 150 pixels.
    UiRect r = l.place({0.5f, 0.5f}, {0, 0}, {100, 100}, {0, 0});
    EXPECT_EQ(r.pos, glm::vec2(1280, 540));
    EXPECT_EQ(r.size, glm::vec2(150, 150));
    // The way back: 150 pixels right of the anchor, divided by 1.5, are 100 units.
    EXPECT_EQ(l.toReference({1280 + 150, 540}, {0.5f, 0.5f}), glm::vec2(100, 0));
}

TEST(UiCanvas, ImageFillCutsQuadAndUvAlongItsDirection) {
    struct Case {
        FillDirection dir;
        glm::vec2 p0, p1, uv0, uv1;
    } cases[] = {
        {FillDirection::LeftToRight, {0, 0}, {25, 10}, {0, 0}, {0.25f, 1}},
        {FillDirection::RightToLeft, {75, 0}, {100, 10}, {0.75f, 0}, {1, 1}},
        {FillDirection::TopToBottom, {0, 0}, {100, 2.5f}, {0, 0}, {1, 0.25f}},
        {FillDirection::BottomToTop, {0, 7.5f}, {100, 10}, {0, 0.75f}, {1, 1}},
    };
    // A quarter of a 100 x 10 image. From the right that leaves x from 75 to 100 and u from 0.75
    // to 1, so the picture is uncovered in place rather than squeezed.
    for (const Case& c : cases) {
        UiCanvas canvas;
        canvas.begin({200, 200});
        canvas.image({{0, 0}, {100, 10}}, TextureId{7}, {.fill = 0.25f, .direction = c.dir});
        ASSERT_EQ(canvas.vertices().size(), 4u);
        const auto& v = canvas.vertices();
        EXPECT_EQ(v[0].pos, c.p0);
        EXPECT_EQ(v[2].pos, c.p1);
        EXPECT_EQ(v[0].uv, c.uv0);
        EXPECT_EQ(v[2].uv, c.uv1);
        // The rounded shape stays the full rect's, so the cut keeps its corners.
        EXPECT_EQ(v[0].halfSize, glm::vec2(50, 5));
        // local is the vertex's offset from the centre of the full rect, so taking it away from
        // the position gives that centre, whatever the cut: filled from the right, (75, 0) - (25,
        // -5) = (50, 5).
        EXPECT_EQ(v[0].pos + -v[0].local, glm::vec2(50, 5));
    }
    UiCanvas canvas;
    canvas.begin({200, 200});
    // No fill adds no quad at all, and a fill above 1 is held to 1. The canvas is still empty
    // after the first, so vertex 2 below belongs to the second.
    canvas.image({{0, 0}, {100, 10}}, TextureId{7}, {.fill = 0.0f});
    EXPECT_TRUE(canvas.empty());
    canvas.image({{0, 0}, {100, 10}}, TextureId{7}, {.fill = 3.0f});
    EXPECT_EQ(canvas.vertices()[2].pos, glm::vec2(100, 10));
}

TEST(UiCanvas, TextAlignsInItsBox) {
    UiCanvas canvas;
    canvas.setFont(FontFace::Regular, &regular(), TextureId{3});
    UiRect box{{100, 100}, {400, 80}};
    struct Case {
        Align h, v;
    } cases[] = {
        {Align::Start, Align::Start}, {Align::Center, Align::Center}, {Align::End, Align::End}};
    for (const Case& c : cases) {
        canvas.begin({1280, 720});
        TextStyle style{.size = 32.0f, .horizontal = c.h, .vertical = c.v};
        canvas.text(box, "Level No:  12", style);
        ASSERT_FALSE(canvas.empty());
        // The ink differs from the measured block: glyphs have side bearings, and their quads
        // carry some of the distance field's spread. Hence the tolerances of a few pixels.
        UiRect ink = cover(canvas);
        glm::vec2 block = canvas.measureText("Level No:  12", style);
        if (c.h == Align::Start) {
            EXPECT_NEAR(ink.pos.x, box.pos.x, 6.0f);
        }
        if (c.h == Align::Center) {
            EXPECT_NEAR(ink.center().x, box.center().x, 4.0f);
        }
        if (c.h == Align::End) {
            EXPECT_NEAR(ink.max().x, box.max().x, 6.0f);
        }
        if (c.v == Align::Start) {
            // Looser than the others, since capitals start some way below the top of their line.
            EXPECT_NEAR(ink.pos.y, box.pos.y, 0.5f * block.y);
        }
        if (c.v == Align::Center) {
            EXPECT_NEAR(ink.center().y, box.center().y, 6.0f);
        }
        if (c.v == Align::End) {
            EXPECT_LE(ink.max().y, box.max().y + 6.0f);
        }
        EXPECT_LE(ink.size.x, block.x + 8.0f);
    }
    canvas.begin({1280, 720});
    canvas.text(box, "  ", {});
    EXPECT_TRUE(canvas.empty()) << "spaces draw nothing";
    TextStyle style{.size = 20.0f};
    EXPECT_GT(canvas.measureText("a\nb", style).y, 1.5f * canvas.measureText("a", style).y);
}

// A glyph's quad leaves out the distance field's spread past what its
// outline and edge smoothing (0.6 px) show, and keeps each texel where it was.
TEST(UiCanvas, GlyphQuadsHoldTheirOutlineAndNoMoreOfTheSpread) {
    const Font& f = regular();
    const Font::Glyph& g = f.glyph('H');
    const glm::vec2 atlas(float(f.atlasWidth()), float(f.atlasHeight()));
    struct Case {
        float size, outline;
    } cases[] = {{20.0f, 0.0f}, {22.0f, 1.54f}, {60.0f, 0.0f}, {12.0f, 3.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        UiCanvas canvas;
        canvas.setFont(FontFace::Regular, &f, TextureId{3});
        canvas.begin({1280, 720});
        canvas.text({{0, 0}, {400, 100}}, "H",
                    {.size = c.size, .vertical = Align::Start, .outline = c.outline});
        ASSERT_EQ(canvas.vertices().size(), 4u);
        const UiVertex &v0 = canvas.vertices()[0], &v2 = canvas.vertices()[2];
        // k turns atlas pixels into screen pixels at this text size. The spread is given in atlas
        // pixels and has to be scaled as well.
        const float k = c.size / f.bakeSize(), spread = f.sdfSpread() * k;
        // The untrimmed quad: the box starts at 0, so the baseline lies one ascent down, and the
        // glyph's offset is counted from there.
        const glm::vec2 full0(g.offset.x * k, f.ascent(c.size) + g.offset.y * k);
        const glm::vec2 full1 = full0 + (g.atlasMax - g.atlasMin) * k;
        // How far in from the atlas rect nothing shows: none when the outline
        // reaches past the spread.
        const glm::vec2 shows = glm::vec2(std::max(spread - c.outline - 0.6f, 0.0f));
        for (int a = 0; a < 2; ++a) {
            // Each corner may move inwards from the full quad, but no further than the part where
            // nothing shows. With a spread of 4 px and an outline of 1.5 px that would be 4 - 1.5
            // - 0.6 = 1.9 px.
            EXPECT_GE(v0.pos[a], full0[a] - 1e-3f);
            EXPECT_LE(v0.pos[a], full0[a] + shows[a]) << "the outline is cut";
            EXPECT_LE(v2.pos[a], full1[a] + 1e-3f);
            EXPECT_GE(v2.pos[a], full1[a] - shows[a]) << "the outline is cut";
            // The texel under a corner is the one the untrimmed quad had there.
            EXPECT_NEAR(v0.uv[a], (g.atlasMin[a] + (v0.pos[a] - full0[a]) / k) / atlas[a], 1e-6f);
            EXPECT_NEAR(v2.uv[a], (g.atlasMax[a] + (v2.pos[a] - full1[a]) / k) / atlas[a], 1e-6f);
        }
        // Trimming is demanded only where the spread exceeds the outline by more than a pixel.
        // Otherwise there is little or nothing to cut.
        if (c.outline + 1.0f < spread)
            EXPECT_LT(v2.pos.x - v0.pos.x, full1.x - full0.x - 1.0f) << "the spread is trimmed";
    }
}

TEST(UiCanvas, BatchesBreakOnModeAndTextureChangesOnly) {
    UiCanvas canvas;
    canvas.setFont(FontFace::Regular, &regular(), TextureId{3});
    canvas.begin({1280, 720});
    canvas.rect({{0, 0}, {10, 10}}, {});
    // The shadow is part of the same quad, so this rect adds one quad and stays in the first
    // batch.
    canvas.rect({{0, 0}, {10, 10}}, {.radius = 3.0f, .shadowOffset = 2.0f, .shadowAlpha = 0.3f});
    canvas.image({{0, 0}, {10, 10}}, TextureId{5});
    canvas.image({{0, 0}, {10, 10}}, TextureId{5});
    canvas.image({{0, 0}, {10, 10}}, TextureId{6});
    canvas.text({{0, 0}, {100, 20}}, "Hi", {});
    canvas.rect({{0, 0}, {10, 10}}, {});
    const auto& b = canvas.batches();
    struct Want {
        UiMode mode;
        TextureId texture;
        uint32_t quads;
    };
    // Seven calls make five batches, with "Hi" giving one quad per letter. The last rect matches
    // the first batch but opens a new one: joining them would draw it beneath the images and the
    // text.
    const Want want[] = {{UiMode::Shape, {}, 2},
                         {UiMode::Image, TextureId{5}, 2},
                         {UiMode::Image, TextureId{6}, 1},
                         {UiMode::Text, TextureId{3}, 2},
                         {UiMode::Shape, {}, 1}};
    ASSERT_EQ(b.size(), std::size(want));
    uint32_t first = 0;
    for (size_t k = 0; k < b.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(b[k].mode, want[k].mode);
        EXPECT_EQ(b[k].texture, want[k].texture);
        EXPECT_EQ(b[k].firstIndex, first) << "batches follow each other in call order";
        // Two triangles a quad, six indices.
        EXPECT_EQ(b[k].indexCount, want[k].quads * 6u);
        first += b[k].indexCount;
    }
    EXPECT_EQ(first, canvas.indices().size());
    // Zero-sized rects add nothing.
    size_t before = canvas.indices().size();
    canvas.rect({{0, 0}, {0, 10}}, {});
    EXPECT_EQ(canvas.indices().size(), before);
}

TEST(UiCanvas, ATurnTurnsTheCornersAndKeepsTheShapesOwnCoordinates) {
    UiCanvas canvas;
    canvas.setFont(FontFace::Regular, &regular(), TextureId{3});
    const UiRect r{{100, 200}, {300, 60}};
    auto draw = [&](UiCanvas& c) {
        c.rect(r, {.radius = 12.0f, .borderWidth = 3.0f});
        c.image(r, TextureId{5}, {.fill = 0.5f, .radius = 10.0f});
        c.text(r, "Go", {});
    };
    canvas.begin({1280, 720});
    draw(canvas);
    // A copy, because the canvas is filled again for each turn below.
    const std::vector<UiVertex> straight = canvas.vertices();

    struct Case {
        float degrees;
        glm::vec2 pivot;
    } cases[] = {{90.0f, r.center()}, {-90.0f, r.center()}, {30.0f, {0, 0}}, {180.0f, {640, 360}}};
    for (const Case& c : cases) {
        canvas.begin({1280, 720});
        // Comes after begin(), which would clear it.
        canvas.setTurn(glm::radians(c.degrees), c.pivot);
        draw(canvas);
        ASSERT_EQ(canvas.vertices().size(), straight.size());
        const float a = glm::radians(c.degrees);
        for (size_t k = 0; k < straight.size(); ++k) {
            const UiVertex& s = straight[k];
            const UiVertex& t = canvas.vertices()[k];
            const glm::vec2 d = s.pos - c.pivot;
            // Y runs down the screen, so this turns clockwise as seen.
            const glm::vec2 want = c.pivot + glm::vec2(std::cos(a) * d.x - std::sin(a) * d.y,
                                                       std::sin(a) * d.x + std::cos(a) * d.y);
            EXPECT_NEAR(t.pos.x, want.x, 1e-3f) << c.degrees << " vertex " << k;
            EXPECT_NEAR(t.pos.y, want.y, 1e-3f) << c.degrees << " vertex " << k;
            EXPECT_EQ(t.local, s.local) << "the rounded corners stay in the shape's own frame";
            EXPECT_EQ(t.uv, s.uv);
            EXPECT_EQ(t.halfSize, s.halfSize);
        }
    }
    // A quarter turn clockwise about the centre stands the 300 x 60 rect on
    // its end, and its top-left corner comes to the top right.
    canvas.begin({1280, 720});
    canvas.setTurn(glm::radians(90.0f), r.center());
    canvas.rect(r, {});
    UiRect stood = cover(canvas);
    // The rect's quad reaches half a pixel past the shape on each side, so 300 x 60 becomes 301 x
    // 61, and on its end 61 x 301.
    EXPECT_NEAR(stood.size.x, 61.0f, 1e-3f);
    EXPECT_NEAR(stood.size.y, 301.0f, 1e-3f);
    // Unturned, this corner lies at (-150.5, -30.5) from the centre. A quarter turn takes (x, y)
    // to (-y, x), which is (30.5, -150.5).
    EXPECT_NEAR(canvas.vertices()[0].pos.x, r.center().x + 30.5f, 1e-3f);
    EXPECT_NEAR(canvas.vertices()[0].pos.y, r.center().y - 150.5f, 1e-3f);

    // clearTurn() and begin() both go back to straight quads.
    canvas.clearTurn();
    canvas.rect(r, {});
    // Vertices 0 to 3 are the turned rect drawn before, so the straight one starts at 4. The
    // comparison with straight[0] holds although that rect had a radius and a border, as neither
    // moves the quad's corners.
    EXPECT_EQ(canvas.vertices()[4].pos, straight[0].pos);
    canvas.setTurn(1.0f, {0, 0});
    canvas.begin({1280, 720});
    canvas.rect(r, {});
    EXPECT_EQ(canvas.vertices()[0].pos, straight[0].pos);
}
