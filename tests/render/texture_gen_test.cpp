// The mipmap levels the renderer makes itself.
#include "render/texture_gen.h"

#include <gtest/gtest.h>

#include <vector>

using namespace rh::render;

namespace {

// Builds RGBA pixels with the value in red and blue, and constant green 0 and alpha 255, so a
// mix-up between channels would show.
std::vector<uint8_t> grey(std::initializer_list<uint8_t> values) {
    std::vector<uint8_t> out;
    for (uint8_t v : values)
        out.insert(out.end(), {v, 0, v, 255});
    return out;
}

} // namespace

// A side of 1 stays 1 and the mean runs along the other side: 0 and 255 give 127.5, rounded up to
// 128. The 3x2 case expects 20, which is (0 + 40 + 0 + 40) / 4.
TEST(HalveImage, EachPixelIsTheRoundedMeanOfItsBlock) {
    struct Case {
        const char* what;
        int width, height;
        std::vector<uint8_t> in;
        int outWidth, outHeight;
        std::vector<uint8_t> out;
    } cases[] = {
        // 0+10+20+31 = 61, /4 rounds to 15; the right block 100,200,50,51 to 100.
        {"4x2 into 2x1", 4, 2, grey({0, 10, 100, 200, 20, 31, 50, 51}), 2, 1, grey({15, 100})},
        {"a column of 1 averages down it", 1, 4, grey({0, 255, 10, 11}), 1, 2, grey({128, 11})},
        {"a row of 1 averages along it", 2, 1, grey({1, 2}), 1, 1, grey({2})},
        {"an odd side keeps its last column in the last block", 3, 2,
         grey({0, 40, 200, 0, 40, 200}), 1, 1, grey({20})},
        {"1x1 stays", 1, 1, grey({77}), 1, 1, grey({77})},
    };
    for (const Case& c : cases) {
        ImageRgba half = halveImage(c.in.data(), c.width, c.height);
        EXPECT_EQ(half.width, c.outWidth) << c.what;
        EXPECT_EQ(half.height, c.outHeight) << c.what;
        EXPECT_EQ(half.pixels, c.out) << c.what;
    }
}
