// Drives real offscreen contexts (desktop GL 3.3 core and GLES 3 through
// SDL's offscreen driver) and checks the pixels. Skips only when no context
// of either kind can be had.
#include "render/mesh_builders.h"
#include "render/render_device.h"
#include "render/shaders.h"
#include "render/texture_gen.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>
#include <stb_image.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

using namespace rh::render;

namespace {

RenderDeviceDesc offscreen(bool gles, int w = 320, int h = 180) {
    RenderDeviceDesc d;
    d.width = w;
    d.height = h;
    d.offscreen = true;
    d.gles = gles;
    d.vsync = false;
    d.fontDir = std::string(RH_ASSETS_DIR) + "/fonts";
    d.shadowMapSize = 1024;
    return d;
}

// Whether this machine gives any GL context at all; asked once per process.
bool anyContext() {
    static const bool any = [] {
        for (bool es : {false, true})
            if (RenderDevice::create(offscreen(es)))
                return true;
        return false;
    }();
    return any;
}

glm::ivec3 rgb(const ImageRgba& img, int x, int y) {
    return glm::ivec3(glm::u8vec3(img.at(x, y)));
}

void expectColor(const ImageRgba& img, int x, int y, glm::ivec3 want, int tolerance,
                 const std::string& what) {
    glm::ivec3 got = rgb(img, x, y);
    EXPECT_LE(glm::abs(got - want).x, tolerance) << what << " at " << x << "," << y;
    EXPECT_LE(glm::abs(got - want).y, tolerance) << what << " at " << x << "," << y;
    EXPECT_LE(glm::abs(got - want).z, tolerance) << what << " at " << x << "," << y;
}

// A frame with an even sky of one colour, no sun disk, no fog, no shadows.
FrameDesc plainFrame() {
    FrameDesc f;
    f.sky.zenith = f.sky.horizon = f.sky.ground = {0.2f, 0.4f, 0.8f};
    f.sky.sunDisk = false;
    f.fog.enabled = false;
    f.light.shadows = false;
    return f;
}

// A plain frame lit by a shadow-casting sun whose light falls at 45 degrees
// toward +X, seen straight down from 30 m: screen right is +X, screen down is +Z.
FrameDesc shadowFrameFromAbove() {
    FrameDesc f = plainFrame();
    f.light.shadows = true;
    f.light.sunDirection = glm::normalize(glm::vec3(1, -1, 0));
    f.light.sunColor = glm::vec3(0.8f);
    f.light.ambientSky = f.light.ambientGround = glm::vec3(0.2f);
    f.light.shadowDistance = 60.0f;
    f.camera.position = {0, 30, 0};
    f.camera.rotation = glm::angleAxis(-glm::half_pi<float>(), glm::vec3(1, 0, 0));
    return f;
}

class RenderDeviceTest : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        if (!anyContext())
            GTEST_SKIP() << "no OpenGL context of either kind on this machine";
        std::string error;
        device = RenderDevice::create(offscreen(GetParam()), &error);
        ASSERT_NE(device, nullptr) << (GetParam() ? "GLES 3" : "GL 3.3 core") << ": " << error;
    }
    std::unique_ptr<RenderDevice> device;
};

// One flat chunk of 33 x 33 samples 2 m apart, centred on the origin.
TerrainDesc flatChunk() {
    TerrainDesc td;
    td.field.columns = td.field.rows = 33;
    td.field.cellSize = 2.0f;
    td.field.origin = {-32.0f, -32.0f};
    td.field.heights.assign(33 * 33, 0.0f);
    return td;
}

std::string targetName(const ::testing::TestParamInfo<bool>& info) {
    return info.param ? "Gles3" : "Gl33Core";
}

} // namespace

TEST_P(RenderDeviceTest, BuildsEveryProgramForItsContext) {
    EXPECT_EQ(device->isGles(), GetParam()) << device->glVersion();
    EXPECT_EQ(device->programCount(), int(programSources().size()));
    EXPECT_EQ(device->drawableSize(), glm::ivec2(320, 180));
}

TEST_P(RenderDeviceTest, SkyEmissiveMeshAndAnchoredUiLandWhereExpected) {
    MeshId box = device->uploadMesh(makeBox({1, 1, 1}));
    MaterialDesc glow;
    glow.emissive = 1.0f;
    glow.color = {1.0f, 0.0f, 0.0f, 1.0f};
    MaterialId red = device->createMaterial(glow);

    FrameDesc f = plainFrame();
    device->beginFrame(f);
    device->drawMesh(box, glm::translate(glm::mat4(1.0f), {0, 0, -6}), red);
    const UiLayout& l = device->uiLayout();
    device->ui().rect(l.place({1, 1}, {-20, -20}, {200, 100}), {.fill = {0.0f, 1.0f, 0.0f, 1.0f}});
    FrameStats s = device->endFrame();
    ImageRgba img = device->readPixels();
    ASSERT_EQ(img.width, 320);
    ASSERT_EQ(img.height, 180);

    expectColor(img, 160, 3, {51, 102, 204}, 3, "sky at the top");
    expectColor(img, 160, 90, {255, 0, 0}, 2, "emissive box in the middle");
    // The rect: 200x100 reference units at scale 0.25, 5 px in from the bottom-right corner.
    expectColor(img, 320 - 5 - 25, 180 - 5 - 12, {0, 255, 0}, 2, "UI rect at its anchor");
    expectColor(img, 320 - 5 - 55, 180 - 5 - 12, {51, 102, 204}, 3, "beside the UI rect");
    expectColor(img, 320 - 2, 180 - 2, {51, 102, 204}, 3, "in the rect's margin");
    EXPECT_EQ(s.meshesDrawn, 1);
    EXPECT_EQ(s.uiDrawCalls, 1);
    EXPECT_EQ(s.drawCalls, 3); // sky, box, UI
}

// A rect's drop shadow drawn in its own quad gives the pixels of a black
// rect of the same shape drawn under it: over the sky, through the
// see-through plate and border, and along the strip below it.
TEST_P(RenderDeviceTest, DropShadowInTheRectsQuadMatchesAShadowRectUnderIt) {
    const UiRect r{{60, 50}, {150, 70}};
    RectStyle style{.fill = {0.1f, 0.1f, 0.1f, 0.55f},
                    .radius = 12.0f,
                    .borderWidth = 2.0f,
                    .border = {0.9f, 0.9f, 0.9f, 0.7f}};
    auto frame = [&](bool oneQuad) {
        device->beginFrame(plainFrame());
        if (oneQuad) {
            RectStyle s = style;
            s.shadowOffset = 4.0f;
            s.shadowAlpha = 0.3f;
            device->ui().rect(r, s);
        } else {
            device->ui().rect({r.pos + glm::vec2(0, 4), r.size},
                              {.fill = {0, 0, 0, 0.3f}, .radius = 12.0f});
            device->ui().rect(r, style);
        }
        FrameStats s = device->endFrame();
        EXPECT_EQ(s.uiTriangles, oneQuad ? 2 : 4);
        return device->readPixels();
    };
    ImageRgba two = frame(false), one = frame(true);
    ASSERT_EQ(one.pixels.size(), two.pixels.size());
    int worst = 0, shadowed = 0;
    for (int y = 0; y < one.height; ++y)
        for (int x = 0; x < one.width; ++x) {
            glm::ivec3 d = glm::abs(rgb(one, x, y) - rgb(two, x, y));
            worst = std::max(worst, std::max(d.x, std::max(d.y, d.z)));
        }
    for (int x = 80; x < 190; ++x)
        shadowed += rgb(two, x, 122).z < 180; // the strip below the plate is darker than the sky
    EXPECT_LE(worst, 2);
    EXPECT_GT(shadowed, 100);
}

TEST_P(RenderDeviceTest, BelowFullScaleThe3DViewIsScaledUpUnderAFullResolutionUi) {
    struct Case {
        float wanted, got;
    } cases[] = {{1.0f, 1.0f},  {0.5f, 0.5f},  {2.0f, 1.0f},
                 {0.1f, 0.25f}, {-1.0f, 1.0f}, {std::nanf(""), 1.0f}};
    for (const Case& c : cases) {
        device->setRenderScale(c.wanted);
        EXPECT_FLOAT_EQ(device->renderScale(), c.got) << c.wanted;
    }
    // 0 picks by driver (autoRenderScale): hardware always draws at full scale.
    device->setRenderScale(0.0f);
    EXPECT_TRUE(device->renderScale() == 1.0f ||
                (device->isSoftware() && device->renderScale() == kSoftwareRenderScale));

    MeshId box = device->uploadMesh(makeBox({1, 1, 1}));
    MaterialDesc glow;
    glow.emissive = 1.0f;
    glow.color = {1.0f, 0.0f, 0.0f, 1.0f};
    MaterialId red = device->createMaterial(glow);
    // The middle row: where the box is, and how many pixels are neither box
    // nor sky (its edges, blurred by the scaling up); and the UI rect's edge.
    struct Row {
        int red = 0, between = 0;
        glm::ivec3 inside, outside;
    };
    auto draw = [&](float scale) {
        device->setRenderScale(scale);
        device->beginFrame(plainFrame());
        // Turned a little, so its edges do not fall on whole pixels.
        glm::mat4 m = glm::rotate(glm::translate(glm::mat4(1.0f), {0, 0, -6}), 0.3f, {0, 0, 1});
        device->drawMesh(box, m, red);
        // An edge at 41 px: half of it would fall inside a scaled-up pixel.
        device->ui().rect({{0, 0}, {41, 41}}, {.fill = {0.0f, 1.0f, 0.0f, 1.0f}});
        device->endFrame();
        ImageRgba img = device->readPixels();
        EXPECT_EQ(img.width, 320);
        Row row;
        for (int x = 100; x < 220; ++x) {
            glm::ivec3 c = rgb(img, x, 90);
            bool isRed = c.r > 240 && c.g < 15 && c.b < 15;
            bool isSky =
                glm::all(glm::lessThanEqual(glm::abs(c - glm::ivec3(51, 102, 204)), glm::ivec3(3)));
            row.red += isRed;
            row.between += !isRed && !isSky;
        }
        row.inside = rgb(img, 40, 20);
        row.outside = rgb(img, 41, 20);
        return row;
    };
    Row full = draw(1.0f), half = draw(0.5f);
    EXPECT_NEAR(half.red, full.red, 3) << "the box keeps its place and size";
    EXPECT_LE(full.between, 2);
    EXPECT_GE(half.between, full.between + 2) << "drawn at half the pixels, filtered up";
    for (const Row& r : {full, half}) {
        EXPECT_EQ(r.inside, glm::ivec3(0, 255, 0)) << "the UI is drawn at full resolution";
        EXPECT_LE(glm::abs(r.outside - glm::ivec3(51, 102, 204)).x, 3);
    }
}

TEST_P(RenderDeviceTest, BelowFullScaleTheSkyOrTheClearColourShowsBehindTheSceneAsAtFullScale) {
    MeshId box = device->uploadMesh(makeBox({1, 1, 1}));
    MaterialDesc glass;
    glass.emissive = 1.0f;
    glass.transparent = true;
    glass.color = {1.0f, 0.0f, 0.0f, 0.5f};
    MaterialId see = device->createMaterial(glass);
    const glm::ivec3 sky(51, 102, 204), clear(26, 153, 51);
    struct Case {
        bool skyOn;
        glm::ivec3 behind;
    } cases[] = {{true, sky}, {false, clear}};
    for (const Case& c : cases)
        for (float scale : {1.0f, 0.5f}) {
            SCOPED_TRACE(std::string(c.skyOn ? "sky" : "no sky") + " at " + std::to_string(scale));
            device->setRenderScale(scale);
            FrameDesc f = plainFrame();
            f.sky.enabled = c.skyOn;
            f.clearColor = {0.1f, 0.6f, 0.2f, 1.0f};
            device->beginFrame(f);
            device->drawMesh(box, glm::translate(glm::mat4(1.0f), {0, 0, -6}), see);
            device->endFrame();
            ImageRgba img = device->readPixels();
            expectColor(img, 10, 170, c.behind, 3, "behind the scene");
            expectColor(img, 160, 90, (glm::ivec3(255, 0, 0) + c.behind) / 2, 3,
                        "half see-through red over it");
        }
}

// A held view moved to another camera puts near and far things where a
// fresh drawing from that camera puts them (a pan of the old picture would
// leave the near box 13 px off), under the frame's own UI; the world is
// drawn again once the view is too old, the camera turned or moved too far,
// or the frame asks for no hold.
TEST_P(RenderDeviceTest, HeldViewIsReprojectedToTheCameraUntilItMustBeDrawnAgain) {
    MeshId box = device->uploadMesh(makeBox({1, 1, 1}));
    MaterialId red = device->createMaterial({.color = {1, 0, 0, 1}, .emissive = 1.0f});
    MaterialId green = device->createMaterial({.color = {0, 1, 0, 1}, .emissive = 1.0f});
    auto camera = [](float x, float yawDegrees) {
        CameraDesc c;
        c.position = {x, 0, 0};
        c.rotation = glm::angleAxis(glm::radians(yawDegrees), glm::vec3(0, 1, 0));
        return c;
    };
    struct Drawn {
        bool reused;
        float redAt, greenAt; // mean column of each box on the middle row
        glm::ivec3 ui;
    };
    auto frame = [&](const CameraDesc& cam, float time, float hold, float scale) {
        FrameDesc f = plainFrame();
        f.camera = cam;
        f.time = time;
        f.holdSeconds = hold;
        f.heldScale = scale;
        device->beginFrame(f);
        Drawn d{device->reusesHeldView(), 0, 0, {}};
        if (!d.reused) {
            device->drawMesh(box, glm::translate(glm::mat4(1.0f), {-0.5f, 0, -6}), red);
            device->drawMesh(
                box, glm::scale(glm::translate(glm::mat4(1.0f), {1.5f, 0, -30}), glm::vec3(3.0f)),
                green);
        }
        device->ui().rect({{0, 0}, {20, 20}}, {.fill = {0.0f, 0.0f, 1.0f, 1.0f}});
        device->endFrame();
        ImageRgba img = device->readPixels();
        int reds = 0, greens = 0;
        for (int x = 0; x < img.width; ++x) {
            glm::ivec3 c = rgb(img, x, 90);
            if (c.r > 128 && c.g < 100) {
                d.redAt += float(x);
                ++reds;
            } else if (c.g > 128 && c.r < 100) {
                d.greenAt += float(x);
                ++greens;
            }
        }
        d.redAt = reds ? d.redAt / float(reds) : -1.0f;
        d.greenAt = greens ? d.greenAt / float(greens) : -1.0f;
        d.ui = rgb(img, 10, 10);
        return d;
    };
    const CameraDesc from = camera(0.0f, 0.0f), to = camera(0.5f, 1.0f);
    const Drawn fresh = frame(to, 0.0f, 0.0f, 1.0f);
    const Drawn before = frame(from, 0.0f, 0.0f, 1.0f);
    ASSERT_GT(std::abs(fresh.redAt - before.redAt), 8.0f) << "the near box moves on screen";
    device->setHeldViews(true);
    for (float scale : {1.0f, 0.5f}) {
        SCOPED_TRACE("held at " + std::to_string(scale));
        EXPECT_FALSE(frame(from, 10.0f, 1.0f, scale).reused) << "nothing held yet at this scale";
        Drawn moved = frame(to, 10.5f, 1.0f, scale);
        EXPECT_TRUE(moved.reused);
        EXPECT_NEAR(moved.redAt, fresh.redAt, 1.5f);
        EXPECT_NEAR(moved.greenAt, fresh.greenAt, 1.5f);
        EXPECT_EQ(moved.ui, glm::ivec3(0, 0, 255)) << "the UI over the held view";
    }
    struct Case {
        const char* what;
        CameraDesc cam;
        float time, hold;
        bool reused;
    } cases[] = {
        {"held a moment ago", to, 20.5f, 1.0f, true},
        {"as old as the hold", to, 21.0f, 1.0f, false},
        {"the clock went back", to, 19.0f, 1.0f, false},
        {"turned past the margin", camera(0.0f, 4.0f), 20.5f, 1.0f, false},
        {"moved too far", camera(12.0f, 0.0f), 20.5f, 1.0f, false},
        {"no hold asked for", to, 20.5f, 0.0f, false},
    };
    for (const Case& c : cases) {
        frame(from, 20.0f, 1.0f, 0.5f); // held here
        EXPECT_EQ(frame(c.cam, c.time, c.hold, 0.5f).reused, c.reused) << c.what;
    }
    frame(from, 30.0f, 1.0f, 0.5f);
    device->setHeldViews(false);
    EXPECT_FALSE(frame(to, 30.5f, 1.0f, 0.5f).reused) << "a device that holds no views";
}

TEST_P(RenderDeviceTest, ResizedWindowDrawsAtTheNewSize) {
    device->setWindowSize(480, 270);
    ASSERT_EQ(device->drawableSize(), glm::ivec2(480, 270));
    device->beginFrame(plainFrame());
    const UiLayout& l = device->uiLayout();
    EXPECT_FLOAT_EQ(l.scale(), 0.375f);
    device->ui().rect(l.place({1, 1}, {0, 0}, {80, 80}), {.fill = {1.0f, 1.0f, 0.0f, 1.0f}});
    device->endFrame();
    ImageRgba img = device->readPixels();
    ASSERT_EQ(img.width, 480);
    ASSERT_EQ(img.height, 270);
    expectColor(img, 480 - 15, 270 - 15, {255, 255, 0}, 2, "rect in the new bottom-right corner");
    expectColor(img, 480 - 40, 270 - 15, {51, 102, 204}, 3, "sky left of the rect");
}

TEST_P(RenderDeviceTest, PaintSwapShowsOnTheNextFrame) {
    MeshId box = device->uploadMesh(makeBox({1, 1, 1}));
    TextureId redPaint = device->uploadTexture(ImageRgba::filled(4, 4, {200, 10, 10, 255}));
    TextureId bluePaint = device->uploadTexture(ImageRgba::filled(4, 4, {10, 10, 200, 255}));
    MaterialDesc paint;
    paint.mainTexture = redPaint;
    paint.emissive = 1.0f;
    MaterialId m = device->createMaterial(paint);
    auto centre = [&] {
        device->beginFrame(plainFrame());
        device->drawMesh(box, glm::translate(glm::mat4(1.0f), {0, 0, -5}), m);
        device->endFrame();
        glm::ivec3 c = rgb(device->readPixels(), 160, 90);
        device->present();
        return c;
    };
    EXPECT_EQ(centre(), glm::ivec3(200, 10, 10));
    device->setMaterialTexture(m, bluePaint);
    EXPECT_EQ(centre(), glm::ivec3(10, 10, 200));
    EXPECT_EQ(device->material(m)->mainTexture, bluePaint);
}

// With unchanged frames kept, a frame is left out exactly when it would show
// what the screen shows: any change to the camera, a draw, the UI, a
// material or the size draws it, and so does a redraw asked for.
TEST_P(RenderDeviceTest, KeepsOnlyTheFramesThatShowNothingNew) {
    MeshId box = device->uploadMesh(makeBox({1, 1, 1}));
    TextureId bluePaint = device->uploadTexture(ImageRgba::filled(4, 4, {10, 10, 200, 255}));
    MaterialId m = device->createMaterial({.color = {0.8f, 0.1f, 0.1f, 1.0f}, .emissive = 1.0f});
    device->setKeepUnchangedFrames(true);
    struct Scene {
        glm::vec3 cameraAt{0.0f};
        glm::vec3 boxAt{0, 0, -5};
        float uiWidth = 100.0f;
        bool water = false;
        float time = 0.0f;
    } scene;
    auto frame = [&] {
        FrameDesc f = plainFrame();
        f.camera.position = scene.cameraAt;
        f.time = scene.time;
        device->beginFrame(f);
        device->drawMesh(box, glm::translate(glm::mat4(1.0f), scene.boxAt), m);
        if (scene.water)
            device->drawWater({.center = {0, -2, -5}});
        device->ui().rect(device->uiLayout().place({0, 0}, {10, 10}, {scene.uiWidth, 40}),
                          {.fill = {0.0f, 1.0f, 0.0f, 1.0f}});
        FrameStats s = device->endFrame();
        device->present();
        return s.unchanged;
    };
    struct Step {
        const char* what;
        std::function<void()> change;
        bool kept;
    } steps[] = {
        {"the first frame", [] {}, false},
        {"the same again", [] {}, true},
        {"and again", [] {}, true},
        {"the camera moved", [&] { scene.cameraAt.x = 0.1f; }, false},
        {"a mesh moved", [&] { scene.boxAt.y = 0.2f; }, false},
        {"the UI changed", [&] { scene.uiWidth = 120.0f; }, false},
        {"a material's colour changed",
         [&] {
             device->setMaterialColor(m, {0, 1, 0, 1});
         },
         false},
        {"set to the colour it has",
         [&] {
             device->setMaterialColor(m, {0, 1, 0, 1});
         },
         true},
        {"its texture swapped", [&] { device->setMaterialTexture(m, bluePaint); }, false},
        {"a redraw asked for", [&] { device->redrawNextFrame(); }, false},
        {"the clock moved, nothing animated by it", [&] { scene.time = 1.0f; }, true},
        {"water came", [&] { scene.water = true; }, false},
        {"the clock moved the water", [&] { scene.time = 2.0f; }, false},
        {"the window resized", [&] { device->setWindowSize(240, 180); }, false},
        {"still at the new size", [] {}, true},
    };
    for (const Step& step : steps) {
        step.change();
        EXPECT_EQ(frame(), step.kept) << step.what;
    }
    // Off again, every frame is drawn.
    device->setKeepUnchangedFrames(false);
    EXPECT_FALSE(frame());
    EXPECT_FALSE(frame());
}

namespace {

// A 60 m grey ground and a grey 1 x 3 x 1 m pole for the sun's shadows.
struct PoleOnGround {
    MeshId ground, pole;
    MaterialId grey;
    explicit PoleOnGround(RenderDevice& device) {
        ground = device.uploadMesh(makeGrid({60, 60}, {1, 1}));
        pole = device.uploadMesh(makeBox({1, 3, 1}));
        MaterialDesc m;
        m.color = {0.6f, 0.6f, 0.6f, 1.0f};
        grey = device.createMaterial(m);
    }
    void draw(RenderDevice& device, float poleZ) const {
        device.drawMesh(ground, glm::mat4(1.0f), grey);
        device.drawMesh(pole, glm::translate(glm::mat4(1.0f), {0, 3, poleZ}), grey);
    }
};

} // namespace

TEST_P(RenderDeviceTest, SunCastsAShadowOnTheGround) {
    const PoleOnGround scene(*device);
    device->beginFrame(shadowFrameFromAbove());
    scene.draw(*device, 0.0f);
    FrameStats s = device->endFrame();
    ImageRgba img = device->readPixels();
    float halfH = 30.0f * std::tan(glm::radians(30.0f));
    auto pixel = [&](float x, float z) {
        return glm::ivec2(int(160 + x / (halfH * 320.0f / 180.0f) * 160), int(90 + z / halfH * 90));
    };
    glm::ivec2 shade = pixel(4.5f, 0), lit = pixel(-4.5f, 0), litAside = pixel(4.5f, 5.0f);
    int inShadow = rgb(img, shade.x, shade.y).g, inSun = rgb(img, lit.x, lit.y).g;
    EXPECT_LT(inShadow + 40, inSun) << "shadow " << inShadow << " vs sunlit " << inSun;
    EXPECT_NEAR(rgb(img, litAside.x, litAside.y).g, inSun, 3);
    EXPECT_GE(s.shadowDrawCalls, 2);
}

// A loop that presents late draws a scaled world before the last frame is
// presented, with the shadows that frame drew. A caster moving steadily has
// its shadow where it is, as if drawn in its own frame; one that jumped is
// not carried further on; a still scene is drawn pixel for pixel the same.
TEST_P(RenderDeviceTest, AScaledWorldDrawnBeforeTheLastPresentHasItsCastersShadowsWhereTheyAre) {
    const PoleOnGround scene(*device);
    device->setRenderScale(0.5f);
    device->setWorldBeforePresent(true);
    auto draw = [&](float z, bool presentingLate) {
        device->beginFrame(shadowFrameFromAbove());
        scene.draw(*device, z);
        if (presentingLate)
            device->prepareFrame();
        device->endFrame();
        return device->readPixels();
    };
    // The shadow falls toward +X: the middle of its dark run down the
    // column 4.5 m to the pole's right, in metres along Z.
    const float halfH = 30.0f * std::tan(glm::radians(30.0f));
    const int column = int(160 + 4.5f / (halfH * 320.0f / 180.0f) * 160);
    auto shadowAt = [&](const ImageRgba& img) {
        int sum = 0, n = 0;
        for (int y = 0; y < 180; ++y)
            if (rgb(img, column, y).g < rgb(img, 20, 170).g - 40)
                sum += y, ++n;
        return n ? (float(sum) / float(n) - 90.0f) / 90.0f * halfH : 1e9f;
    };
    struct Case {
        const char* what;
        std::vector<float> path; // the pole's Z, frame by frame
    } cases[] = {{"moving 1 m a frame", {-4, -3, -2, -1, 0}},
                 {"jumped 8 m, then still", {-8, 0, 0}},
                 {"still", {0, 0, 0}}};
    const ImageRgba own = draw(0.0f, false);
    ASSERT_LT(std::abs(shadowAt(own)), 0.5f) << "the shadow of a frame drawn on its own";
    for (const Case& c : cases) {
        ImageRgba img;
        for (float z : c.path)
            img = draw(z, true);
        EXPECT_NEAR(shadowAt(img), 0.0f, 0.4f) << c.what;
    }
    const ImageRgba still = draw(0.0f, true);
    EXPECT_EQ(still.pixels, own.pixels) << "a still scene";
}

// One flat chunk with a pole over one of its quarters: the shadow falls on
// the ground there, and the three quarters it misses go through the program
// without the look-up, in one more draw.
TEST_P(RenderDeviceTest, TerrainTakesShadowsWhereACasterIsAndSkipsTheLookUpElsewhere) {
    TerrainId terrain = device->createTerrain(flatChunk());
    MeshId pole = device->uploadMesh(makeBox({1, 3, 1}));
    MaterialId mat = device->createMaterial({});

    FrameDesc f = shadowFrameFromAbove();
    device->beginFrame(f);
    device->drawTerrain(terrain);
    device->drawMesh(pole, glm::translate(glm::mat4(1.0f), {10, 3, 10}), mat);
    FrameStats s = device->endFrame();
    ImageRgba img = device->readPixels();
    float halfH = 30.0f * std::tan(glm::radians(30.0f));
    auto green = [&](float x, float z) {
        return rgb(img, int(160 + x / (halfH * 320.0f / 180.0f) * 160), int(90 + z / halfH * 90)).g;
    };
    EXPECT_EQ(s.terrainChunks, 1);
    EXPECT_LT(green(14.5f, 10.0f) + 30, green(5.5f, 10.0f)) << "the pole's shadow on the ground";
    EXPECT_GT(green(-10.0f, -10.0f), green(14.5f, 10.0f) + 30) << "a quarter the shadow misses";
    // The pole in the shadow pass and in view, two ground draws, the skirts
    // along the world's edge, the sky.
    EXPECT_EQ(s.drawCalls, 6);
}

TEST_P(RenderDeviceTest, TerrainChunksDrawCoarserWithEachDistanceStep) {
    TerrainDesc td = flatChunk();
    td.chunkCells = 32;
    TerrainId terrain = device->createTerrain(td);
    FrameDesc f = plainFrame();
    f.camera.farPlane = 5000.0f;
    // Seen from above at rising heights, the one chunk passes each distance.
    auto trianglesFrom = [&](float height) {
        f.camera.position = {0.0f, height, 0.0f};
        f.camera.rotation = glm::angleAxis(glm::radians(-90.0f), glm::vec3(1, 0, 0));
        device->beginFrame(f);
        device->drawTerrain(terrain);
        FrameStats s = device->endFrame();
        EXPECT_EQ(s.terrainChunks, 1) << height;
        return s.terrainTriangles;
    };
    const float heights[] = {td.lodDistance1 - 10.0f, td.lodDistance1 + 60.0f,
                             td.lodDistance2 + 60.0f, td.lodDistance3 + 60.0f};
    int before = trianglesFrom(heights[0]);
    EXPECT_GE(before, 32 * 32 * 2) << "every cell, near";
    for (size_t k = 1; k < std::size(heights); ++k) {
        int now = trianglesFrom(heights[k]);
        EXPECT_LT(now * 2, before)
            << "every " << (1 << k) << "th vertex past " << heights[k] - 60.0f;
        EXPECT_GT(now, 0);
        before = now;
    }
}

// The coarser levels draw from the finest level's vertices: on a sloped
// plane every level is the same surface, so each must draw the picture the
// finest one draws, every pixel of it ground.
TEST_P(RenderDeviceTest, EachLevelOfTheGroundDrawsTheSameSlopedPlane) {
    TerrainDesc td = flatChunk();
    for (int j = 0; j < 33; ++j)
        for (int i = 0; i < 33; ++i)
            td.field.heights[size_t(j) * 33 + size_t(i)] = 0.3f * float(i) - 0.2f * float(j);
    FrameDesc f = plainFrame();
    // From above, outside the chunk's sphere (the levels go by the distance
    // to it), the ground filling the narrow view.
    f.camera.position = {0.0f, 60.0f, 0.0f};
    f.camera.rotation = glm::angleAxis(glm::radians(-90.0f), glm::vec3(1, 0, 0));
    f.camera.fovY = 30.0f;
    auto drawn = [&](float lodDistance, int& triangles) {
        td.lodDistance1 = lodDistance;
        td.lodDistance2 = lodDistance * 2.0f;
        td.lodDistance3 = lodDistance * 3.0f;
        TerrainId terrain = device->createTerrain(td);
        device->beginFrame(f);
        device->drawTerrain(terrain);
        triangles = device->endFrame().terrainTriangles;
        return device->readPixels();
    };
    int fine = 0;
    const ImageRgba finest = drawn(1.0e5f, fine);
    for (float lodDistance : {6.0f, 4.0f, 1.0f}) {
        int coarse = 0;
        const ImageRgba img = drawn(lodDistance, coarse);
        EXPECT_LT(coarse, fine) << lodDistance;
        ASSERT_EQ(img.pixels.size(), finest.pixels.size());
        int differ = 0, sky = 0;
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x) {
                const Rgba8 a = img.at(x, y), b = finest.at(x, y);
                differ += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 24;
                sky += a.b > 150 && a.r < 80;
            }
        EXPECT_LT(differ, img.width * img.height / 50) << "levels from " << lodDistance << " m";
        EXPECT_EQ(sky, 0) << "no hole in the ground from " << lodDistance << " m";
    }
}

// A camera standing in a chunk near its far edge, looking along the ground:
// the two quarters behind it are left out with the skirt of the edge behind
// them, the ground ahead still drawn.
TEST_P(RenderDeviceTest, TerrainQuartersOutsideTheViewAreLeftOut) {
    TerrainId terrain = device->createTerrain(flatChunk());
    FrameDesc f = plainFrame();
    auto groundFrom = [&](glm::vec3 at) {
        f.camera.position = at;
        f.camera.rotation = glm::angleAxis(glm::radians(-20.0f), glm::vec3(1, 0, 0));
        device->beginFrame(f);
        device->drawTerrain(terrain);
        FrameStats s = device->endFrame();
        EXPECT_EQ(s.terrainChunks, 1);
        return s.terrainTriangles;
    };
    const int whole = groundFrom({0.0f, 60.0f, 90.0f}); // the whole chunk ahead, far below
    const int ahead = groundFrom({0.0f, 2.0f, -24.0f});
    EXPECT_GE(whole, 32 * 32 * 2);
    // The two quarters ahead, and the skirts of the three edges beside them.
    EXPECT_LE(ahead, 32 * 32 + 3 * 32 * 2) << "the quarters behind are left out";
    ImageRgba img = device->readPixels();
    EXPECT_LT(rgb(img, 160, 170).b, 150) << "the ground ahead is drawn, not the sky";
}

// Two chunks side by side at the same level of detail share their seam's
// vertices: neither hangs a skirt there, while the world's edges keep theirs.
TEST_P(RenderDeviceTest, ChunksAtTheSameLevelHangNoSkirtAlongTheirSeam) {
    TerrainDesc td;
    td.chunkCells = 32;
    td.field.columns = 65;
    td.field.rows = 33;
    td.field.cellSize = 2.0f;
    td.field.origin = {-64.0f, -32.0f};
    td.field.heights.assign(65 * 33, 0.0f);
    for (size_t k = 0; k < td.field.heights.size(); ++k)
        td.field.heights[k] = float(k % 7) * 0.3f; // skirts of some depth
    TerrainId terrain = device->createTerrain(td);
    FrameDesc f = plainFrame();
    f.camera.position = {0.0f, 100.0f, 0.0f};
    f.camera.rotation = glm::angleAxis(glm::radians(-90.0f), glm::vec3(1, 0, 0));
    device->beginFrame(f);
    device->drawTerrain(terrain);
    FrameStats s = device->endFrame();
    EXPECT_EQ(s.terrainChunks, 2);
    const int grid = 32 * 32 * 2, skirt = 32 * 2; // a chunk's cells and one edge's skirt
    EXPECT_EQ(s.terrainTriangles, 2 * grid + 6 * skirt) << "three outer edges each, no seam";
}

// Casters in the light's reach whose shadow cannot fall inside the view are
// left out of the shadow pass: with the sun low toward -X, a pole off the
// view's left side throws its shadow farther left, one off the right side
// throws it into the view.
TEST_P(RenderDeviceTest, ShadowCastersAreThoseWhoseShadowCanFallInTheView) {
    MeshId pole = device->uploadMesh(makeBox({1, 3, 1}));
    MaterialId mat = device->createMaterial({});
    FrameDesc f = plainFrame();
    f.light.shadows = true;
    f.light.sunDirection = glm::normalize(glm::vec3(-1, -1, 0));
    f.light.shadowDistance = 60.0f;
    f.camera.position = {0, 2, 0};
    auto shadowTriangles = [&](std::initializer_list<float> xs) {
        device->beginFrame(f);
        for (float x : xs)
            device->drawMesh(pole, glm::translate(glm::mat4(1.0f), {x, 3, -10}), mat);
        return device->endFrame().shadowTriangles;
    };
    EXPECT_EQ(shadowTriangles({-45.0f}), 0) << "its shadow falls away from the view";
    EXPECT_EQ(shadowTriangles({45.0f}), 12) << "its shadow falls toward the view";
    EXPECT_EQ(shadowTriangles({-45.0f, 0.0f, 45.0f}), 24);
}

TEST_P(RenderDeviceTest, CullingLevelsOfDetailAndInstancing) {
    MeshId box = device->uploadMesh(makeBox({0.5f, 0.5f, 0.5f}));
    MeshId detailed = device->uploadMesh(makeSphere(0.5f, 8, 12));
    MeshId coarse = device->uploadMesh(makeBox({0.5f, 0.5f, 0.5f}));
    MeshId vanishing = device->uploadMesh(makeBox({0.5f, 0.5f, 0.5f}));
    device->setMeshLod(detailed, coarse, 20.0f);
    device->setMeshLod(vanishing, {}, 20.0f);
    MaterialId m = device->createMaterial({});
    FrameDesc f = plainFrame();
    f.sky.enabled = false;

    auto frame = [&](auto&& draws) {
        device->beginFrame(f);
        draws();
        FrameStats s = device->endFrame();
        device->present();
        return s;
    };
    FrameStats s = frame([&] {
        for (int k = 0; k < 50; ++k)
            device->drawMesh(
                box,
                glm::translate(glm::mat4(1.0f), {float(k % 10) - 4.5f, float(k / 10) - 2.0f, -12}),
                m);
    });
    EXPECT_EQ(s.meshesDrawn, 50);
    EXPECT_EQ(s.drawCalls, 1) << "fifty draws of one mesh and material are one instanced call";
    EXPECT_EQ(s.triangles, 50 * 12);

    s = frame([&] {
        device->drawMesh(box, glm::translate(glm::mat4(1.0f), {0, 0, 10}), m);    // behind
        device->drawMesh(box, glm::translate(glm::mat4(1.0f), {100, 0, -5}), m);  // far right
        device->drawMesh(box, glm::translate(glm::mat4(1.0f), {0, 0, -1200}), m); // a dot
        device->drawMesh(vanishing, glm::translate(glm::mat4(1.0f), {0, 0, -30}), m);
        device->drawMesh(detailed, glm::translate(glm::mat4(1.0f), {0, 0, -10}), m);
        device->drawMesh(detailed, glm::translate(glm::mat4(1.0f), {1, 0, -40}), m);
    });
    EXPECT_EQ(s.meshesCulled, 2);
    EXPECT_EQ(s.meshesTooSmall, 1);
    EXPECT_EQ(s.meshesDrawn, 2);
    EXPECT_EQ(s.triangles, int(makeSphere(0.5f, 8, 12).triangleCount()) + 12);

    // With fog the view ends where the fog is total; without, at the camera's far plane.
    MeshId big = device->uploadMesh(makeBox({40, 40, 40}));
    auto farOnes = [&] {
        device->drawMesh(big, glm::translate(glm::mat4(1.0f), {0, 0, -250}), m); // in the fog
        device->drawMesh(big, glm::translate(glm::mat4(1.0f), {0, 0, -400}), m); // past its end
    };
    f.fog = {.enabled = true, .start = 50.0f, .end = 300.0f};
    s = frame(farOnes);
    EXPECT_EQ(s.meshesDrawn, 1);
    EXPECT_EQ(s.meshesCulled, 1);
    f.fog.enabled = false;
    s = frame(farOnes);
    EXPECT_EQ(s.meshesDrawn, 2);
}

// Runs of instances keep their places in the instance buffer from frame to
// frame, move when they outgrow them, and are all laid out afresh when the
// buffer would grow too long; whichever happened, every run draws its own
// instances. Three runs (two meshes, two materials, one of them two-sided)
// tinted red, green and blue fill cells of a grid seen head on; every cell
// shows its run's colour or the sky.
TEST_P(RenderDeviceTest, InstancedRunsDrawTheirOwnInstancesAsTheyGrowShrinkAndComeBack) {
    MeshId boxA = device->uploadMesh(makeBox({0.25f, 0.25f, 0.25f}));
    MeshId boxB = device->uploadMesh(makeBox({0.25f, 0.25f, 0.25f}));
    MaterialDesc glow;
    glow.emissive = 1.0f;
    MaterialId plain = device->createMaterial(glow);
    glow.doubleSided = true;
    MaterialId twoSided = device->createMaterial(glow);
    struct Run {
        MeshId mesh;
        MaterialId material;
        glm::vec4 tint;
    };
    const Run runs[3] = {
        {boxA, plain, {1, 0, 0, 1}}, {boxB, plain, {0, 1, 0, 1}}, {boxA, twoSided, {0, 0, 1, 1}}};
    const glm::ivec3 colours[3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    const glm::ivec3 sky{51, 102, 204};
    // 32 x 18 cells, one metre apart, 24 m ahead: each some 9 pixels wide.
    constexpr int kCols = 32, kRows = 18, kCells = kCols * kRows;
    auto cellCentre = [&](int c) {
        return glm::vec3(float(c % kCols) - 15.5f, float(c / kCols) - 8.5f, -24.0f);
    };
    FrameDesc f = plainFrame();
    f.sky.enabled = false;
    f.clearColor = {0.2f, 0.4f, 0.8f, 1.0f};
    const glm::mat4 viewProj = glm::perspective(glm::radians(f.camera.fovY), 320.0f / 180.0f,
                                                f.camera.nearPlane, f.camera.farPlane);

    // Instances per run, frame by frame: the first places; red grows into new
    // room and blue comes; red outgrows the buffer while green is away (a
    // fresh layout that lets green's place go); green comes back; green and
    // blue grow while red shrinks.
    const int counts[][3] = {{3, 2, 0}, {40, 2, 1}, {480, 0, 1}, {5, 3, 2}, {1, 6, 9}};
    for (const auto& count : counts) {
        std::vector<int> owner(kCells, -1);
        device->beginFrame(f);
        int cell = 0;
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < count[r]; ++k, ++cell) {
                // Runs interleaved over the grid, so a run drawn from another's
                // place shows up in the wrong cells.
                int c = (cell * 7) % kCells;
                owner[c] = r;
                device->drawMesh(runs[r].mesh, glm::translate(glm::mat4(1.0f), cellCentre(c)),
                                 runs[r].material, runs[r].tint);
            }
        FrameStats s = device->endFrame();
        ImageRgba img = device->readPixels();
        const std::string frame = std::to_string(count[0]) + "/" + std::to_string(count[1]) + "/" +
                                  std::to_string(count[2]);
        EXPECT_EQ(s.drawCalls, (count[0] > 0) + (count[1] > 0) + (count[2] > 0)) << frame;
        int wrong = 0;
        for (int c = 0; c < kCells && wrong < 5; ++c) {
            glm::vec4 clip = viewProj * glm::vec4(cellCentre(c), 1.0f);
            glm::vec2 ndc = glm::vec2(clip) / clip.w;
            int x = int((ndc.x * 0.5f + 0.5f) * 320.0f), y = int((0.5f - ndc.y * 0.5f) * 180.0f);
            glm::ivec3 want = owner[c] < 0 ? sky : colours[owner[c]];
            glm::ivec3 got = rgb(img, x, y);
            if (glm::any(glm::greaterThan(glm::abs(got - want), glm::ivec3(3)))) {
                ++wrong;
                ADD_FAILURE() << "frame " << frame << ", cell " << c << " (run " << owner[c]
                              << ") at " << x << "," << y << ": " << got.r << " " << got.g << " "
                              << got.b;
            }
        }
        device->present();
    }
}

// The sky's colour toward `dir` as the sky describes it, the sun's disk left out.
glm::vec3 skyReference(const FrameDesc& f, glm::vec3 dir) {
    float up = std::sqrt(std::max(dir.y, 0.0f));
    glm::vec3 c = dir.y >= 0.0f ? glm::mix(f.sky.horizon, f.sky.zenith, up * (0.75f + 0.25f * up))
                                : glm::mix(f.sky.horizon, f.sky.ground,
                                           glm::clamp(-dir.y * 6.0f, 0.0f, 1.0f));
    float s = std::max(glm::dot(dir, -f.light.sunDirection), 0.0f);
    return c + f.light.sunColor * std::pow(s, 64.0f) * 0.25f;
}

TEST_P(RenderDeviceTest, SkyFollowsItsGradientAndShowsTheSunDiskWhereTheSunIs) {
    FrameDesc f;
    f.fog.enabled = false;
    f.light.shadows = false;
    // Looking north (-Z) and a little up; the sun up and to the right, off the middle.
    f.camera.rotation = glm::angleAxis(glm::radians(8.0f), glm::vec3(1, 0, 0));
    const glm::vec3 toSun = glm::normalize(glm::vec3(0.35f, 0.4f, -1.0f));
    f.light.sunDirection = -toSun;
    device->beginFrame(f);
    device->endFrame();
    const ImageRgba img = device->readPixels();

    const glm::mat4 viewProj = glm::perspective(glm::radians(f.camera.fovY), 320.0f / 180.0f,
                                                f.camera.nearPlane, f.camera.farPlane) *
                               glm::inverse(glm::mat4_cast(f.camera.rotation));
    const glm::mat4 inv = glm::inverse(viewProj);
    auto dirAt = [&](int x, int y) {
        glm::vec4 far = inv * glm::vec4((float(x) + 0.5f) / 160.0f - 1.0f,
                                        1.0f - (float(y) + 0.5f) / 90.0f, 1.0f, 1.0f);
        return glm::normalize(glm::vec3(far) / far.w);
    };
    int checked = 0;
    for (int y = 2; y < 180; y += 11)
        for (int x = 3; x < 320; x += 13) {
            glm::vec3 dir = dirAt(x, y);
            if (glm::dot(dir, toSun) > std::cos(glm::radians(3.0f)))
                continue; // the disk
            glm::vec3 want = glm::min(skyReference(f, dir), glm::vec3(1.0f)) * 255.0f;
            expectColor(img, x, y, glm::ivec3(want + 0.5f), 5, "sky");
            ++checked;
        }
    EXPECT_GT(checked, 300);

    glm::vec4 clip = viewProj * glm::vec4(toSun, 0.0f);
    glm::ivec2 sun(int((clip.x / clip.w + 1.0f) * 160.0f), int((1.0f - clip.y / clip.w) * 90.0f));
    ASSERT_TRUE(sun.x > 20 && sun.x < 300 && sun.y > 10 && sun.y < 170) << "the sun is in view";
    EXPECT_GE(rgb(img, sun.x, sun.y).z, 250) << "the disk, white hot, where the sun is";
    glm::vec3 besideSun = skyReference(f, dirAt(sun.x - 12, sun.y)) * 255.0f;
    expectColor(img, sun.x - 12, sun.y, glm::ivec3(glm::min(besideSun, glm::vec3(255.0f))), 5,
                "the glow a few degrees from the disk");

    f.sky.sunDisk = false;
    device->beginFrame(f);
    device->endFrame();
    EXPECT_LT(rgb(device->readPixels(), sun.x, sun.y).z, 230) << "no disk when it is off";
}

INSTANTIATE_TEST_SUITE_P(Contexts, RenderDeviceTest, ::testing::Values(false, true), targetName);

TEST(RenderScale, ByDriverTheSoftwareRasterizerOnFewProcessorsDrawsFewerPixels) {
    EXPECT_EQ(autoRenderScale(false, 1), 1.0f);
    EXPECT_EQ(autoRenderScale(false, 64), 1.0f);
    EXPECT_EQ(autoRenderScale(true, 1), kSoftwareRenderScale);
    EXPECT_EQ(autoRenderScale(true, kSoftwareFewCpus), kSoftwareRenderScale);
    EXPECT_EQ(autoRenderScale(true, kSoftwareFewCpus + 1), 1.0f);
}

TEST(WindowSize, AWindowTooBigForTheScreenShrinksToFitKeepingItsShape) {
    struct Case {
        glm::ivec2 wanted, room, opens;
    } cases[] = {
        {{1280, 720}, {1920, 1080}, {1280, 720}}, // fits: as asked
        {{1280, 720}, {1280, 720}, {1280, 720}},  // exactly
        {{1280, 720}, {1024, 768}, {1024, 576}},  // 4:3 screen: as wide as it
        {{1280, 720}, {1600, 600}, {1066, 600}},  // a short one: as tall as it
        {{1280, 720}, {0, 0}, {1280, 720}},       // unknown display
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.room.x << "x" << c.room.y);
        EXPECT_EQ(fitWindowSize(c.wanted, c.room), c.opens);
    }
}

TEST(RenderScale, WebGlIsScaledLikeASoftwareRasterizer) {
    EXPECT_TRUE(countsAsSoftware("llvmpipe (LLVM 15.0.6, 256 bits)"));
    EXPECT_TRUE(countsAsSoftware("softpipe"));
    EXPECT_TRUE(countsAsSoftware("WebKit WebGL"));
    EXPECT_FALSE(countsAsSoftware("Mesa Intel(R) UHD Graphics 620 (KBL GT2)"));
    EXPECT_FALSE(countsAsSoftware(""));
}

TEST(GlVersion, ReadFromTheVersionString) {
    struct Row {
        const char* text;
        int version;
        bool es;
    } rows[] = {
        {"4.5 (Core Profile) Mesa 22.3.6", 45, false},
        {"3.3 (Core Profile) Mesa 22.3.6", 33, false},
        {"OpenGL ES 3.2 Mesa 22.3.6", 32, true},
        {"OpenGL ES 3.0 (WebGL 2.0 (OpenGL ES 3.0 Chromium))", 30, true},
        {"OpenGL ES 2.0", 20, true},
        {"OpenGL ES x", 0, true},
        {"", 0, false},
        {nullptr, 0, false},
        {"x.y", 0, false},
    };
    for (const Row& r : rows) {
        bool es = !r.es;
        EXPECT_EQ(glVersionNumber(r.text, &es), r.version) << (r.text ? r.text : "null");
        EXPECT_EQ(es, r.es) << (r.text ? r.text : "null");
    }
}

TEST(RenderDeviceCreate, MissingFontsFailWithTheirPath) {
    if (!anyContext())
        GTEST_SKIP() << "no OpenGL context of either kind on this machine";
    RenderDeviceDesc d = offscreen(false);
    d.fontDir = "/nonexistent/fonts";
    std::string error;
    EXPECT_EQ(RenderDevice::create(d, &error), nullptr);
    EXPECT_NE(error.find("/nonexistent/fonts/DejaVuSans.ttf"), std::string::npos) << error;
}
