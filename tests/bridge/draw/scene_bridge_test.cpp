// The bridge from the engine's scene to the renderer, on small scenes whose
// pixels say whether it got the space, the order and the looks right. Skips
// only when no GL context can be had at all.
#include "bridge/draw/scene_render.h"
#include "engine/builtins.h"
#include "engine/engine.h"
#include "engine/reflect.h"
#include "render/mesh_builders.h"
#include "tests/bridge/draw/offscreen.h"
#include "tests/support/ad_slots.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

namespace {

using rh::render::ImageRgba;
using rhtest::differing;
using rhtest::makeDevice;

// Drops alpha and widens the bytes to int, so the tests can add margins and take signed
// differences. The point is truncated to a whole pixel, not rounded, and nothing here clamps it:
// callers must pass a point inside the picture.
glm::ivec3 rgb(const ImageRgba& img, glm::vec2 p) {
    return glm::ivec3(glm::u8vec3(img.at(int(p.x), int(p.y))));
}

// One channel above 180 with the other two below 80, so a colour can pass at most one of these
// three tests, and white, grey and yellow pass none. Glowing materials in pure colours reach this;
// lit ones may not, which is why some tests compare channels instead.
bool isRed(glm::ivec3 c) {
    return c.r > 180 && c.g < 80 && c.b < 80;
}
bool isGreen(glm::ivec3 c) {
    return c.g > 180 && c.r < 80 && c.b < 80;
}
bool isBlue(glm::ivec3 c) {
    return c.b > 180 && c.r < 80 && c.g < 80;
}

// Where in the picture something is: the mean x of the pixels that pass.
template <class Test> float meanX(const ImageRgba& img, Test test, int* count) {
    // The count goes back through the pointer because the returned -1 is also "far left" to a
    // less-than check. Callers that expect something to be seen therefore assert on the count
    // before they trust the mean.
    double sum = 0;
    *count = 0;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            if (test(glm::ivec3(glm::u8vec3(img.at(x, y))))) {
                sum += x;
                ++*count;
            }
    return *count ? float(sum / *count) : -1.0f;
}

// Gives each test its own device, renderer, registry and engine. A test loads a JSON scene with
// load(), changes objects through the engine, and takes pictures with draw(); the picture changes
// because the renderer reads the engine's objects afresh, and engine time passes only when frame()
// is called, not when something is drawn.
class SceneBridgeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Comes first because the renderer is built on the device. GTEST_SKIP returns from SetUp
        // and googletest then leaves the test body out, but still runs TearDown, with both
        // pointers null.
        device = makeDevice(320, 180);
        if (!device)
            GTEST_SKIP() << "no GL context on this machine";
        // The component types must be known before load() parses a scene that names them. The
        // engine already exists by now, having been constructed with the fixture from this same
        // registry.
        rh::registerPlatformTypes(registry);
        // The names that give objects a look of their own in these tests: a box under BrackLight
        // glows, and an object whose name begins with SmokeEffect puffs. SmokeEffect2, made later
        // in one test, matches by that prefix alone.
        registry.roles().glowObjects = {"BrackLight"};
        registry.roles().glowFields = {"BrackLight"};
        registry.roles().smokePrefixes = {"SmokeEffect"};
        registry.roles().smokeFields = {"SmokeEffect1"};
        scene = std::make_unique<rh::SceneRenderer>(*device);
        // Lays the UI out for the same size as the picture read back, so a rectangle computed from
        // the engine's screen size can be used directly as pixel coordinates.
        engine.screenSize = device->drawableSize();
    }
    void TearDown() override {
        // The renderer was handed a reference to the device, so it has to go first. Resetting both
        // here also ends them before the engine and registry, which as later members would
        // otherwise be destroyed ahead of them.
        scene.reset();
        device.reset();
    }
    // Loads a scene and runs one frame of it, so that the first draw sees objects that have been
    // through an update. A failed ASSERT returns from this helper, so no frame is run on a scene
    // that did not load.
    void load(const std::string& json) {
        std::string error;
        ASSERT_TRUE(engine.loadSceneJson(json, "test.json", &error)) << error;
        engine.frame(1.0 / 60);
    }
    // The pixels are read before present(), since a back buffer's contents cannot be counted on
    // once it has been swapped. No engine time passes here, so two draws in a row differ only by
    // what the test changed in between.
    ImageRgba draw() {
        scene->render(engine);
        ImageRgba img = device->readPixels();
        device->present();
        return img;
    }
    // Gives x, y, width and height in pixels, with y running down. The path must name an object
    // that has a UiRect: neither lookup is checked before it is used.
    glm::vec4 rectOf(const std::string& path) {
        return engine.findPath(path)->getComponent<rh::UiRect>()->pixels(engine.screenSize);
    }

    // Members are constructed in this order and destroyed in reverse: the registry has to stand
    // before the engine, whose constructor is given it, and the renderer after the device.
    std::unique_ptr<rh::render::RenderDevice> device;
    std::unique_ptr<rh::SceneRenderer> scene;
    rh::Registry registry;
    rh::Engine engine{registry, {}};
};

// Glowing boxes keep their pure colour whatever the light.
const char* kGlow = R"("materials": {"red": {"color": [1, 0, 0, 1], "emissive": true},
                                     "green": {"color": [0, 1, 0, 1], "emissive": true},
                                     "blue": {"color": [0, 0, 1, 1], "emissive": true}})";

TEST_F(SceneBridgeTest, TheWorldIsNotMirroredAndTheCameraLooksDownItsPlusZ) {
    load(std::string("{") + kGlow + R"(, "objects": [
        {"name": "Camera", "components": [{"type": "Camera", "fieldOfView": 60}]},
        {"name": "Right", "position": [4, 0, 12], "components": [{"type": "MeshRenderer", "mesh": "box", "material": "red"}]},
        {"name": "Left", "position": [-4, 0, 12], "components": [{"type": "MeshRenderer", "mesh": "box", "material": "blue"}]},
        {"name": "Behind", "position": [0, 0, -12], "components": [{"type": "MeshRenderer", "mesh": "box", "material": "green"}]}]})");
    // With a vertical field of 60 degrees the view is about 24.6 units wide at depth 12, so a box
    // 4 units off the axis lands near 160 + 52 = 212 of 320 pixels, or 0.66 of the width. That
    // clears the 0.6 limit, and the blue box mirrors it at about 0.34.
    ImageRgba img = draw();
    int red = 0, blue = 0, green = 0;
    float redX = meanX(img, isRed, &red), blueX = meanX(img, isBlue, &blue);
    meanX(img, isGreen, &green);
    ASSERT_GT(red, 20);
    ASSERT_GT(blue, 20);
    EXPECT_GT(redX, img.width * 0.6f) << "+X is to the right of a camera facing +Z";
    EXPECT_LT(blueX, img.width * 0.4f);
    EXPECT_EQ(green, 0) << "nothing behind the camera shows";

    // A quarter turn clockwise seen from above faces +X: the red box, seen
    // from its side, now sits left of the centre, and blue is out of view.
    engine.findPath("Camera")->setEulerDegrees({0, 90, 0});
    // Left at (4, 0, 12) the box would be 12 units sideways at a depth of only 4, out of view.
    // Moved, it is 12 deep and 3 to the side, about 39 pixels left of the centre. The blue box at
    // x = -4 is now behind the camera.
    engine.findPath("Right")->setPosition({12, 0, 3});
    img = draw();
    redX = meanX(img, isRed, &red);
    meanX(img, isBlue, &blue);
    // Guards the next check: with no red at all the mean would be -1, which also counts as left of
    // the centre.
    ASSERT_GT(red, 20);
    EXPECT_LT(redX, img.width * 0.5f) << "+Z is to the left of a camera facing +X";
    EXPECT_EQ(blue, 0);
}

TEST_F(SceneBridgeTest, UiDrawsByLayerThenSceneOrderAndSkipsWhatIsOff) {
    // 400 x 300 rects with their top-left at (x, y) of the 1280x720 canvas.
    auto image = [](const char* name, const char* color, int x, int y, int layer,
                    bool active = true) {
        return std::string(R"({"name": ")") + name + R"(", "active": )" +
               (active ? "true" : "false") +
               R"(, "components": [{"type": "UiRect", "anchor": [0, 0], "pivot": [0, 0], "offset": [)" +
               std::to_string(x) + ", " + std::to_string(y) +
               R"(], "size": [400, 300], "layer": )" + std::to_string(layer) +
               R"(}, {"type": "Image", "color": )" + color + "}]}";
    };
    // Top covers x 100 to 500 and y 100 to 400; Under starts at y 300 and Later at x 400, so each
    // overlaps Top in a strip 100 wide. The child of Hidden is itself active and on the highest
    // layer, so only its parent being off can keep it from showing.
    load(R"({"objects": [)" + image("Top", "[1, 0, 0, 1]", 100, 100, 2) + "," +
         image("Under", "[0, 1, 0, 1]", 100, 300, 1) + "," +
         image("Later", "[0, 0, 1, 1]", 400, 100, 2) + "," +
         R"({"name": "Hidden", "active": false, "children": [)" +
         image("Child", "[0, 1, 0, 1]", 850, 100, 9) + "]}" + "]}");
    ImageRgba img = draw();
    float k = rh::uiScale(engine.screenSize);
    // Takes canvas coordinates. A 320 x 180 picture of the 1280 x 720 canvas has a scale of 0.25,
    // so (200, 350) is read at pixel (50, 87), inside the strip that Top and Under share.
    auto at = [&](float x, float y) { return rgb(img, glm::vec2(x, y) * k); };
    EXPECT_TRUE(isRed(at(200, 350))) << "layer 2 over layer 1, though earlier in the scene";
    EXPECT_TRUE(isGreen(at(200, 500))) << "layer 1 where nothing is above it";
    EXPECT_TRUE(isBlue(at(450, 200))) << "later in scene order within a layer draws on top";
    EXPECT_FALSE(isGreen(at(1000, 200))) << "a child of an object that is off is not drawn";
}

TEST_F(SceneBridgeTest, SwappingAMaterialsMainTextureRepaintsWhatUsesIt) {
    load(R"({"textures": {"paint1": {"source": "gen:paint:0"}, "paint2": {"source": "gen:paint:3"}},
             "materials": {"busmaterial": {"texture": "paint1"}},
             "objects": [
        {"name": "Camera", "position": [0, 0, -3], "components": [{"type": "Camera"}]},
        {"name": "Body", "scale": [3, 3, 0.2], "components": [{"type": "MeshRenderer", "mesh": "box", "material": "busmaterial"}]}]})");
    glm::vec2 centre(160, 90);
    // The box fills the middle of the picture and is lit rather than emissive, so its shade
    // depends on the light. The checks therefore ask which of red and blue leads, by 30, instead
    // of asking for a pure colour.
    glm::ivec3 before = rgb(draw(), centre);
    EXPECT_GT(before.r, before.b + 30) << "stock paint 0 is red";
    // The texture is changed on the shared material, not on the object that uses it, and no engine
    // frame follows. The next draw has to pick up the material's current texture by itself.
    engine.material("busmaterial")->mainTexture = engine.texture("paint2");
    glm::ivec3 after = rgb(draw(), centre);
    EXPECT_GT(after.b, after.r + 30) << "stock paint 3 is blue";
}

TEST_F(SceneBridgeTest, ImageShapesButtonsAndTheirPressedLook) {
    load(R"({"objects": [
        {"name": "Bar", "components": [{"type": "UiRect", "anchor": [0, 0], "pivot": [0, 0], "offset": [40, 40], "size": [800, 100]},
                                       {"type": "Image", "shape": 1, "fill": 0.25, "color": [0, 1, 0, 1]}]},
        {"name": "Star", "components": [{"type": "UiRect", "anchor": [0, 0], "pivot": [0, 0], "offset": [40, 300], "size": [300, 300]},
                                        {"type": "Image", "shape": 2, "color": [1, 0.8, 0, 1]}]},
        {"name": "Lock", "components": [{"type": "UiRect", "anchor": [0, 0], "pivot": [0, 0], "offset": [400, 300], "size": [300, 300]},
                                        {"type": "Image", "shape": 3, "color": [0.1, 0.1, 0.1, 1]}]},
        {"name": "Go", "components": [{"type": "UiRect", "anchor": [0, 0], "pivot": [0, 0], "offset": [800, 300], "size": [400, 300]},
                                      {"type": "Button", "color": [0.2, 0.5, 0.9, 1]}]}]})");
    ImageRgba img = draw();
    glm::vec4 bar = rectOf("Bar");
    // The bar is 200 pixels wide here and filled to a quarter, so the fill ends 50 pixels in. The
    // samples at a tenth and at seven tenths, 20 and 140 pixels in, lie well to either side of
    // that edge.
    glm::ivec3 filled = rgb(img, {bar.x + bar.z * 0.1f, bar.y + bar.w * 0.5f});
    glm::ivec3 empty = rgb(img, {bar.x + bar.z * 0.7f, bar.y + bar.w * 0.5f});
    EXPECT_TRUE(isGreen(filled));
    EXPECT_LT(empty.g, 80) << "past the fill amount only the dark track shows";

    glm::vec4 star = rectOf("Star");
    glm::ivec3 middle = rgb(img, {star.x + star.z * 0.5f, star.y + star.w * 0.5f});
    // Two pixels in from the corner, to stay clear of the rectangle's own edge. The star's red is
    // at full strength, so a value under 100 means that the background shows through.
    glm::ivec3 corner = rgb(img, {star.x + 2, star.y + 2});
    EXPECT_GT(middle.r, 200);
    EXPECT_GT(middle.g, 150);
    EXPECT_LT(corner.r, 100) << "a star leaves its box's corners empty";

    glm::vec4 lock = rectOf("Lock");
    glm::ivec3 cover = rgb(img, {lock.x + 3, lock.y + lock.w * 0.5f});
    // Off the keyhole, on the padlock's body (it fills 55% of the cover's shorter side).
    float side = std::min(lock.z, lock.w) * 0.55f;
    // The same offset is added to x and y, so the sample moves diagonally down and right. The lock
    // is 75 pixels square, which makes the side about 41 and the step about 6 pixels.
    glm::ivec3 padlock =
        rgb(img, glm::vec2(lock.x + lock.z * 0.5f, lock.y + lock.w * 0.5f) + 0.15f * side);
    EXPECT_LT(cover.r, 60) << "the cover's own colour";
    EXPECT_GT(padlock.r, 180) << "a light padlock in its middle";

    glm::vec4 go = rectOf("Go");
    glm::vec2 centre(go.x + go.z * 0.5f, go.y + go.w * 0.5f);
    // The normal look, taken from the first picture as the reference for the pressed one. Blue is
    // compared because it is the button's strongest channel, 0.9, where darkening shows most.
    glm::ivec3 up = rgb(img, centre);
    engine.findPath("Go")->getComponent<rh::Button>()->setPressed(true);
    glm::ivec3 down = rgb(draw(), centre);
    EXPECT_LT(down.b, up.b - 20) << "a held button darkens";
    // Released before it is made non-interactable, so the grey look is tested without the held
    // look mixed in. At its own colour the button's red and blue are about 179 apart (0.2 against
    // 0.9 of 255), far over the 30 allowed.
    engine.findPath("Go")->getComponent<rh::Button>()->setPressed(false);
    engine.findPath("Go")->getComponent<rh::Button>()->interactable = false;
    glm::ivec3 off = rgb(draw(), centre);
    EXPECT_LT(std::abs(off.r - off.b), 30) << "a button that cannot be pressed is greyed";
}

TEST_F(SceneBridgeTest, AnElementTurnedAboutTheScreensNormalDrawsTurnedWithItsChildren) {
    // A half-filled health bar centred on the screen over a longer red strip
    // that is its child; both have their own rects, centred alike.
    load(R"({"objects": [
        {"name": "Bar", "components": [{"type": "UiRect", "size": [600, 100], "layer": 1},
                                       {"type": "Image", "shape": 1, "fill": 0.5, "color": [0, 1, 0, 1]}],
         "children": [{"name": "Strip", "components": [{"type": "UiRect", "size": [760, 30]},
                                                      {"type": "Image", "color": [1, 0, 0, 1]}]}]}]})");
    const float k = rh::uiScale(engine.screenSize);
    const glm::vec2 centre = glm::vec2(engine.screenSize) * 0.5f;
    // Takes offsets from the screen's centre in canvas units, with y down. The bar reaches 300 to
    // each side and the strip 380, so a sample at 340 meets the strip alone; stood upright, 340 is
    // still inside the 360 from the centre to the screen's edge.
    auto at = [&](ImageRgba& img, float x, float y) {
        return rgb(img, centre + glm::vec2(x, y) * k);
    };
    ImageRgba straight = draw();
    EXPECT_TRUE(isGreen(at(straight, -150, 0))) << "filled from the left";
    EXPECT_FALSE(isGreen(at(straight, 150, 0)));
    EXPECT_TRUE(isRed(at(straight, 340, 0))) << "the strip sticks out at the ends";

    // A quarter turn clockwise on the screen (-90 degrees about Z, as the
    // steering wheel turns right): the filled left half comes to the top.
    engine.findPath("Bar")->local().rotation =
        glm::angleAxis(glm::radians(-90.0f), glm::vec3(0.0f, 0.0f, 1.0f));
    ImageRgba turned = draw();
    EXPECT_TRUE(isGreen(at(turned, 0, -150)));
    EXPECT_FALSE(isGreen(at(turned, 0, 150)));
    // Upright, the bar reaches just 50 units to either side of the centre, so this point, green
    // before the turn, is now beside it.
    EXPECT_FALSE(isGreen(at(turned, -150, 0)));
    EXPECT_TRUE(isRed(at(turned, 0, -340))) << "the child turns with its parent";
    EXPECT_TRUE(isRed(at(turned, 0, 340)));
    EXPECT_FALSE(isRed(at(turned, 340, 0)));
}

TEST_F(SceneBridgeTest, BrakeLightGlowsAndSmokePuffsOnlyWhileOn) {
    load(R"({"materials": {"lamp": {"color": [0.6, 0.05, 0.05, 1]}}, "objects": [
        {"name": "Camera", "components": [{"type": "Camera"}]},
        {"name": "Tail", "position": [-1.5, 0, 8], "components": [{"type": "MeshRenderer", "mesh": "box", "material": "lamp"}]},
        {"name": "BrackLight", "position": [1.5, 0, 8], "children": [
            {"name": "Lamp", "components": [{"type": "MeshRenderer", "mesh": "box", "material": "lamp"}]}]},
        {"name": "SmokeEffect1", "active": false, "position": [0, -0.5, 10]}]})");
    // Tail and Lamp share one mesh and one material and stand equally far from the axis. The one
    // difference is the parent named BrackLight, so the glow must come from the role, and it has
    // to reach a child of the named object.
    ImageRgba img = draw();
    int lit = 0, glowing = 0;
    // The colour's red of 0.6 is about 153 of 255 at full strength, just over the limit of 140,
    // while the same lamp under ordinary lighting is expected to stay below it. Only the count
    // matters in this call.
    meanX(
        img, [](glm::ivec3 c) { return c.r > 140 && c.g < 60; }, &glowing);
    EXPECT_GT(glowing, 20) << "the brake light shows its colour at full strength";
    float x = meanX(
        img, [](glm::ivec3 c) { return c.r > 140 && c.g < 60; }, &lit);
    // If both boxes glowed, their mean would fall at about the middle of the picture, so a mean to
    // the right of it rules Tail out.
    EXPECT_GT(x, img.width * 0.5f) << "only the box under BrackLight glows";

    // The reference with the smoke off. Nothing else in the scene changes, so a later difference
    // from this picture is smoke.
    ImageRgba before = draw();
    engine.findPath("SmokeEffect1")->setActive(true);
    // Each frame is both run and drawn, as in a running game. 40 frames are two thirds of a second
    // for puffs to appear and rise.
    for (int i = 0; i < 40; ++i) {
        engine.frame(1.0 / 60);
        draw();
    }
    // The upper half of the picture. The exhaust sits below the camera's axis, so smoke seen here
    // has risen from it. The low tolerance of 6 lets faint puffs count.
    glm::vec4 above{0, 0, float(img.width), float(img.height) * 0.5f};
    EXPECT_GT(differing(before, draw(), above, 6), 10)
        << "puffs rise from the exhaust while it is on";
    engine.findPath("SmokeEffect1")->setActive(false);
    // Three seconds, long enough for puffs already in the air to fade, after which the picture
    // must match the reference again.
    for (int i = 0; i < 180; ++i) {
        engine.frame(1.0 / 60);
        draw();
    }
    EXPECT_LT(differing(before, draw(), above, 6), 10) << "the last puffs fade once it is off";
}

// The bridge keeps its own lists of the role objects and UI elements, and
// what it knows of each mesh, between frames: an object renamed into a role,
// one made mid-scene, a component given to an object already drawn, a mesh
// handed in again and a renderer's mesh renamed all count from the next
// frame on.
TEST_F(SceneBridgeTest, RolesAndElementsFollowObjectsRenamedOrMadeMidScene) {
    auto lamp = [](bool glows) {
        rh::render::NamedMesh m{
            "test_lamp",
            [](rh::render::MeshBuilder& b) { b.box(glm::vec3(-0.5f), glm::vec3(0.5f)); },
            {}};
        m.glows = glows;
        return m;
    };
    rh::addSceneMeshes({lamp(false)});
    load(R"({"materials": {"lamp": {"color": [0.6, 0.05, 0.05, 1]}}, "objects": [
        {"name": "Camera", "components": [{"type": "Camera"}]},
        {"name": "Tail", "position": [1.5, 0, 8], "components": [{"type": "MeshRenderer", "mesh": "test_lamp", "material": "lamp"}]}]})");
    // Counts pixels at the lamp's full strength. The mean is discarded: this test asks whether and
    // how much it glows, not where.
    auto glowing = [](const ImageRgba& img) {
        int n = 0;
        meanX(
            img, [](glm::ivec3 c) { return c.r > 140 && c.g < 60; }, &n);
        return n;
    };
    ASSERT_EQ(glowing(draw()), 0) << "a lamp under no brake-light name is lit";
    // Handed in after the mesh has already been drawn, so whatever the renderer remembered of
    // test_lamp has to be renewed. It is then set back to not glowing, so that the rename below is
    // the only possible cause of a glow.
    rh::addSceneMeshes({lamp(true)});
    EXPECT_GT(glowing(draw()), 20) << "its mesh handed in again as glowing, it glows";
    rh::addSceneMeshes({lamp(false)});
    ASSERT_EQ(glowing(draw()), 0);
    engine.findPath("Tail")->setName("BrackLight");
    const int box = glowing(draw());
    EXPECT_GT(box, 20) << "renamed a brake light, it glows";
    // The object keeps its BrackLight name, so the sphere glows as well and the counts can be
    // compared. A sphere in the same unit box covers about pi/4, or 79 percent, of the square
    // face, which is under the 90 percent limit.
    engine.findPath("BrackLight")->getComponent<rh::MeshRenderer>()->mesh = "sphere";
    EXPECT_LT(glowing(draw()), box * 0.9f) << "a mesh renamed draws the new one";

    ImageRgba empty = draw();
    rh::GameObject* late = engine.createObject("Late");
    late->setPosition({-1.5f, 0, 8});
    // Drawn once with no component, so the renderer has already met the object as something
    // without a mesh. Without this draw the test would show only that new objects are found.
    draw();
    // The component is handed over as a unique_ptr, so the object owns it from here on. No mesh or
    // material is named: the defaults alone must give something visible.
    late->addComponent(std::make_unique<rh::MeshRenderer>());
    glm::vec4 left{0, 0, float(empty.width) * 0.5f, float(empty.height)};
    EXPECT_GT(differing(empty, draw(), left, 24), 100) << "a mesh given to a drawn object shows";

    // Taken anew, so that the Late object is in both pictures and only the smoke can make them
    // differ.
    ImageRgba before = draw();
    rh::GameObject* pipe = engine.createObject("SmokeEffect2");
    pipe->setPosition({0, -0.5f, 10});
    for (int i = 0; i < 40; ++i) {
        engine.frame(1.0 / 60);
        draw();
    }
    glm::vec4 above{0, 0, float(before.width), float(before.height) * 0.5f};
    EXPECT_GT(differing(before, draw(), above, 6), 10) << "an exhaust made mid-scene puffs";

    rh::GameObject* panel = engine.createObject("Panel");
    draw();
    // The returned pointer is to the component the object now owns, cast to its own type to reach
    // its fields. It must not be used once the panel is destroyed below.
    auto* rect = static_cast<rh::UiRect*>(panel->addComponent(std::make_unique<rh::UiRect>()));
    rect->anchor = rect->pivot = {0, 0};
    rect->size = {1280, 720};
    static_cast<rh::Image*>(panel->addComponent(std::make_unique<rh::Image>()))->color = {0, 0, 1,
                                                                                          1};
    EXPECT_TRUE(isBlue(rgb(draw(), {5, 5}))) << "a UI element given to a drawn object shows";
    // No frame is run between this and the draw, so the renderer's own list must already be rid of
    // the element and not reach for what is gone.
    engine.destroyObject(panel);
    EXPECT_FALSE(isBlue(rgb(draw(), {5, 5}))) << "and goes with its object";
}

TEST_F(SceneBridgeTest, AdsDrawAtTheirAnchorsAndAFullScreenAdHasItsCloseButton) {
    load(R"({"objects": []})");
    rh::AdScreenState state;
    // The source captures the state by reference, so later changes to the banners or the
    // full-screen ad reach the next draw without setting it again. The state must outlive the last
    // draw that asks for it.
    scene->setAdSource([&] { return state; });
    ImageRgba bare = draw();
    rh::VisibleBanner top{"unit-a", rh::AdAnchor::TopRight, rh::AdSize::standard()};
    rh::VisibleBanner large{"unit-b", rh::AdAnchor::BottomLeft, rh::AdSize::large()};
    state.banners = {top, large};
    ImageRgba ads = draw();
    glm::ivec2 s = engine.screenSize;
    float k = rh::uiScale(s);
    auto box = [](rh::render::UiRect r) { return glm::vec4(r.pos, r.size); };
    // Turned into x, y, width and height, the form differing() takes. The checks that follow pin
    // the first banner's width and right edge and the second one's bottom edge, each within a
    // pixel.
    glm::vec4 topRect = box(rh::adBannerRect(s, top)), largeRect = box(rh::adBannerRect(s, large));
    EXPECT_NEAR(topRect.z, 320 * k, 1.0f);
    EXPECT_NEAR(topRect.x + topRect.z, float(s.x), 1.0f);
    EXPECT_NEAR(largeRect.y + largeRect.w, float(s.y), 1.0f);
    EXPECT_GT(differing(bare, ads, topRect), int(topRect.z * topRect.w * 0.8f));
    EXPECT_GT(differing(bare, ads, largeRect), int(largeRect.z * largeRect.w * 0.8f));
    // A band 20 pixels high over the left half of the screen, starting 2 pixels below the top
    // banner. It lies between the two banners, so not one pixel of it may change.
    EXPECT_EQ(differing(bare, ads, {0, topRect.w + 2, float(s.x) * 0.5f, 20}), 0)
        << "nothing outside the banners";

    state.fullScreen = rh::AdKind::Interstitial;
    ImageRgba full = draw();
    rh::render::UiRect close = rh::adCloseButtonRect(s);
    // Three quarters of all pixels, 43200 of 57600 here, must change. The tolerance is down at 4,
    // so a cover close in shade to the bare picture still counts.
    EXPECT_GT(differing(bare, full, {0, 0, float(s.x), float(s.y)}, 4), s.x * s.y * 3 / 4)
        << "it covers the game";
    // Mean red over a patch the size of the close button, from the given top-left corner. It is
    // compared with a patch one and a half widths to the left, which leaves half a width between
    // them, so the button's own pixels do not leak into the comparison.
    auto brightness = [&](glm::vec2 from) {
        float sum = 0;
        for (int y = 0; y < int(close.size.y); ++y)
            for (int x = 0; x < int(close.size.x); ++x)
                sum += float(rgb(full, from + glm::vec2(x, y)).r);
        return sum / (close.size.x * close.size.y);
    };
    EXPECT_GT(brightness(close.pos),
              brightness(close.pos - glm::vec2(close.size.x * 1.5f, 0)) + 30.0f)
        << "a light ring and cross where the close button is";
}

// The slot rectangles the layout tests walk the buttons against are where
// banners are drawn, and the notice line stays clear of all of them.
TEST(SceneBridgeAds, SlotsAreWhereBannersDrawAndTheNoticeLiesClearOfThem) {
    auto box = [](rh::render::UiRect r) { return glm::vec4(r.pos, r.size); };
    // Pure layout arithmetic, so this needs no device and runs without a GL context. Each screen
    // size is tried with each slot, and the trace names the pair that failed.
    for (glm::ivec2 screen : rhtest::kAdScreens) {
        const glm::vec4 notice = box(rh::noticeRect(screen));
        for (const rhtest::AdSlot& slot : rhtest::kAdSlots) {
            SCOPED_TRACE(std::string(slot.name) + " at " + std::to_string(screen.x) + "x" +
                         std::to_string(screen.y));
            const glm::vec4 drawn = box(rh::adBannerRect(screen, {"unit", slot.anchor, slot.size}));
            const glm::vec4 walked = rhtest::slotRect(slot, screen);
            // Compares x, y, width and height in turn, to within half a pixel.
            for (int i = 0; i < 4; ++i)
                EXPECT_NEAR(drawn[i], walked[i], 0.5f);
            EXPECT_FALSE(rhtest::overlap(notice, drawn));
        }
    }
}

TEST(SceneBridgeSpace, CameraAndMatricesCrossByTheMirror) {
    rh::Registry registry;
    rh::registerPlatformTypes(registry);
    rh::Engine engine(registry, {});
    std::string error;
    ASSERT_TRUE(engine.loadSceneJson(
        R"({"objects": [{"name": "C", "position": [1, 2, 3], "euler": [10, 30, 0],
        "components": [{"type": "Camera", "fieldOfView": 45}]}]})",
        "t.json", &error))
        << error;
    rh::GameObject* o = engine.findPath("C");
    rh::render::CameraDesc c = rh::cameraDesc(*o, *o->getComponent<rh::Camera>());
    // The crossing flips the sign of z and nothing else, so small whole numbers survive it exactly
    // and plain equality is right here.
    EXPECT_EQ(c.position, glm::vec3(1, 2, -3));
    EXPECT_EQ(c.fovY, 45.0f);
    glm::vec3 lookEngine = o->forward();
    // The renderer's camera looks down its own -Z where the engine's looks down +Z. The object is
    // both pitched and yawed, so an error in either angle's sign would show.
    glm::vec3 lookRender = c.rotation * glm::vec3(0, 0, -1);
    EXPECT_NEAR(glm::distance(lookRender, rh::toRenderSpace(lookEngine)), 0.0f, 1e-5f);
    glm::vec3 p(0.3f, -0.7f, 2.0f);
    // Crossing a matrix must agree with crossing points: a crossed point put through the crossed
    // matrix lands where the engine's result lands once crossed. That takes the mirror on both
    // sides of the matrix, and the two flips cancel in the determinant, which stays +1 for this
    // unscaled object; a single flip would make it -1.
    glm::vec3 viaMatrix =
        glm::vec3(rh::toRenderSpace(o->worldMatrix()) * glm::vec4(rh::toRenderSpace(p), 1));
    glm::vec3 direct = rh::toRenderSpace(glm::vec3(o->worldMatrix() * glm::vec4(p, 1)));
    EXPECT_NEAR(glm::distance(viaMatrix, direct), 0.0f, 1e-5f);
    EXPECT_GT(glm::determinant(rh::toRenderSpace(o->worldMatrix())), 0.0f)
        << "no mirror: faces keep their winding";
}

TEST(SceneBridgeSpace, TerrainRowsRunBackwardsInTheRenderersZ) {
    namespace fs = std::filesystem;
    // The process id in the name keeps test runs at the same time from sharing a directory.
    fs::path dir = fs::temp_directory_path() / ("rh_terrain_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // 3 x 3 samples, rising along +Z (rows) and a little along +X (columns).
    std::ofstream out(dir / "ground.r16", std::ios::binary);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // The largest value is 2 * 20000 + 2 * 1000 = 42000, which fits in 16 bits. The low
            // byte goes first: row 1, column 2 is 22000, or 0x55F0, written as F0 then 55. The
            // unequal steps keep rows and columns from being mistaken for each other.
            uint16_t v = uint16_t(i * 20000 + j * 1000);
            out.put(char(v & 0xff)).put(char(v >> 8));
        }
    // Closing flushes the samples to disk before the engine opens the file.
    out.close();
    // The dirt painted on each sample: its row and column in one byte; a
    // second file one sample short.
    std::ofstream paint(dir / "paint.r8", std::ios::binary);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            paint.put(char(i * 16 + j));
    paint.close();
    // Eight bytes where 3 x 3 samples need nine. The unnamed stream is closed at the end of this
    // statement.
    std::ofstream(dir / "short.r8", std::ios::binary) << "12345678";
    rh::Registry registry;
    rh::registerPlatformTypes(registry);
    rh::EngineDesc d;
    d.assetsDir = dir.string();
    rh::Engine engine(registry, d);
    std::string error;
    ASSERT_TRUE(
        engine.loadSceneJson(R"({"objects": [{"name": "T", "position": [10, 1, 20], "components": [
        {"type": "Terrain", "heightfield": "ground.r16", "dirtPaint": "paint.r8", "resolution": 3,
         "size": 8, "heightScale": 65.535}]},
        {"name": "Short", "components": [{"type": "Terrain", "heightfield": "ground.r16",
         "dirtPaint": "short.r8", "resolution": 3, "size": 8, "heightScale": 65.535}]}]})",
                             "t.json", &error))
        << error;
    auto* t = engine.findPath("T")->getComponent<rh::Terrain>();
    // Loaded by hand, since no frame is run in this test.
    ASSERT_TRUE(t->load());
    rh::render::TerrainDesc desc = rh::terrainDesc(*t);
    // The points take in corners and, at (11, 25), a spot between samples, so interpolation must
    // agree as well. Here y holds the engine's z, which is negated for the renderer.
    for (glm::vec2 at :
         {glm::vec2(10, 20), glm::vec2(14, 20), glm::vec2(18, 28), glm::vec2(11, 25)})
        EXPECT_NEAR(desc.field.sample(at.x, -at.y), t->heightAt(at.x, at.y), 1e-3f)
            << at.x << "," << at.y;
    // The paint goes with its sample's height.
    ASSERT_EQ(desc.field.dirtPaint.size(), 9u);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(desc.field.dirtPaint[size_t(2 - i) * 3 + size_t(j)], i * 16 + j)
                << "row " << i << " column " << j;
    // A paint file too short is left out; the ground still stands.
    auto* s = engine.findPath("Short")->getComponent<rh::Terrain>();
    ASSERT_TRUE(s->load());
    EXPECT_TRUE(s->paint().empty());
    EXPECT_TRUE(rh::terrainDesc(*s).field.dirtPaint.empty());
    EXPECT_EQ(rh::terrainDesc(*s).field.heights.size(), 9u);
    fs::remove_all(dir);
}

TEST(SceneBridgeMeshes, ShapesFillTheUnitBoxAndAddedMeshesJoinThemByName) {
    rh::addSceneMeshes({{"test_tall",
                         [](rh::render::MeshBuilder& b) {
                             b.box({0, 0, 0}, {1, 3, 1});
                         },
                         [](rh::render::MeshBuilder& b) {
                             b.box({0, 0, 0}, {1, 1, 1});
                         }}});
    const std::vector<std::string> names = rh::builtinMeshNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "test_tall"), names.end());
    // Covers added meshes too, so this asks only that each one builds and has triangles. The
    // unit-box rule is checked below for a fixed list, as an added mesh such as test_tall need not
    // follow it.
    for (const std::string& name : names) {
        rh::render::MeshData m;
        ASSERT_TRUE(rh::buildBuiltinMesh(name, m)) << name;
        EXPECT_GT(m.triangleCount(), 0u) << name;
    }
    // Shapes fill the unit box their object's scale stretches.
    for (const char* name : {"box", "cube", "cylinder", "sphere", "cone", "wedge"}) {
        rh::render::MeshData m;
        rh::buildBuiltinMesh(name, m);
        rh::render::Bounds b = rh::render::computeBounds(m);
        // Height and centre together place the shape from -0.5 to 0.5 in y. The 0.03 leaves room
        // for round shapes built of flat faces.
        EXPECT_NEAR(b.max.y - b.min.y, 1.0f, 0.03f) << name;
        EXPECT_NEAR(b.center().y, 0.0f, 0.03f) << name;
    }
    rh::render::MeshData near, far;
    rh::buildBuiltinMesh("test_tall", near);
    ASSERT_TRUE(rh::buildFarStandIn("test_tall", far));
    EXPECT_NEAR(rh::render::computeBounds(near).max.y, 3.0f, 1e-4f);
    EXPECT_NEAR(rh::render::computeBounds(far).max.y, 1.0f, 1e-4f);
    EXPECT_FALSE(rh::buildFarStandIn("box", far));
    // A name added again replaces the first.
    rh::addSceneMeshes({{"test_tall", [](rh::render::MeshBuilder& b) {
                             b.box({0, 0, 0}, {1, 5, 1});
                         }}});
    rh::buildBuiltinMesh("test_tall", near);
    EXPECT_NEAR(rh::render::computeBounds(near).max.y, 5.0f, 1e-4f);
    rh::render::MeshData none;
    EXPECT_FALSE(rh::buildBuiltinMesh("no-such-mesh", none));
}

} // namespace
