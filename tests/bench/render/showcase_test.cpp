// The benchmark's showcase scene drawn on an offscreen context, desktop GL
// and GLES: sky over ground, the meshes drawn, text on top, a screenshot that
// reads back the same pixels.
#include "bench/render/showcase_scene.h"

#include "render/render_device.h"

#include <glm/glm.hpp>
#include <gtest/gtest.h>
#include <stb_image.h>

#include <filesystem>
#include <memory>
#include <string>

using namespace rh::render;

namespace {

// Drops alpha and widens the bytes to int, so a failed check prints numbers instead of characters.
glm::ivec3 rgb(const ImageRgba& img, int x, int y) {
    return glm::ivec3(glm::u8vec3(img.at(x, y)));
}

class Showcase : public ::testing::TestWithParam<bool> {
  protected:
    // Skipping here rather than in a test keeps the body from running, so the tests can use the
    // device without a null check.
    void SetUp() override {
        RenderDeviceDesc d;
        d.width = 320;
        d.height = 180;
        d.offscreen = true;
        d.gles = GetParam();
        d.vsync = false;
        d.fontDir = std::string(RH_ASSETS_DIR) + "/fonts";
        d.shadowMapSize = 1024;
        device = RenderDevice::create(d);
        if (!device)
            GTEST_SKIP() << "no " << (GetParam() ? "GLES 3" : "GL 3.3") << " context";
    }
    std::unique_ptr<RenderDevice> device;
};

TEST_P(Showcase, FrameIsSkyOverGroundAndSavesAsPng) {
    ShowcaseScene scene(*device, {.trees = 40, .rocks = 10, .terrainCells = 48});
    // The first frame is finished and presented; the second is left open by the break, so the text
    // can still be added before endFrame.
    for (int k = 0; k < 2; ++k) {
        device->beginFrame(scene.frame(float(k) * 0.1f));
        scene.draw(*device, float(k) * 0.1f);
        if (k == 1)
            break;
        device->endFrame();
        device->present();
    }
    device->ui().text({{0, 0}, {320, 40}}, "01:40", {.size = 30, .horizontal = Align::Center});
    FrameStats s = device->endFrame();
    EXPECT_GT(s.terrainChunks, 0);
    EXPECT_GT(s.meshesDrawn, 10);
    ImageRgba img = device->readPixels();
    // Row 45 lies just under the text box, which ends at 40, and row 175 is near the bottom of the
    // 180.
    glm::ivec3 top = rgb(img, 5, 45), bottom = rgb(img, 5, 175);
    EXPECT_GT(top.z, top.r + 20) << "blue sky above";
    EXPECT_GT(bottom.g, bottom.b + 20) << "green ground below";
    // Counts pixels high in both red and blue. Sky like the sample above can't pass: its blue
    // exceeds red by more than 20, so red above 240 would need blue above 260.
    int textPixels = 0;
    for (int y = 5; y < 35; ++y)
        for (int x = 120; x < 200; ++x)
            textPixels += rgb(img, x, y).r > 240 && rgb(img, x, y).b > 240;
    EXPECT_GT(textPixels, 40) << "white countdown text drawn at the top";

    // The parameter becomes 0 or 1 in the name, so the two contexts don't write the same file.
    auto path = std::filesystem::temp_directory_path() /
                ("rh_render_shot_" + std::to_string(GetParam()) + ".png");
    ASSERT_TRUE(device->screenshot(path.string()));
    int w = 0, h = 0, n = 0;
    // The last argument asks for four channels whatever the file holds, which the index arithmetic
    // below relies on.
    unsigned char* px = stbi_load(path.string().c_str(), &w, &h, &n, 4);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 180);
    // Pixel (5, 175) starts at byte (175 * 320 + 5) * 4 = 224020. An image saved upside down would
    // have sky here instead of ground.
    EXPECT_EQ(glm::ivec3(px[(175 * 320 + 5) * 4], px[(175 * 320 + 5) * 4 + 1],
                         px[(175 * 320 + 5) * 4 + 2]),
              bottom);
    stbi_image_free(px);
    std::filesystem::remove(path);
    EXPECT_FALSE(device->screenshot("/nonexistent-dir/shot.png"));
}

INSTANTIATE_TEST_SUITE_P(Contexts, Showcase, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "GLES3" : "GL33"; });

} // namespace
