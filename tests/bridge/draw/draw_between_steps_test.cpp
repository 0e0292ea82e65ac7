// The scene bridge draws a moving body where the physics bridge says it is
// drawn between steps, and a camera riding on it sees from there too.
#include "bridge/draw/scene_render.h"
#include "bridge/physics/physics_bridge.h"
#include "engine/builtins.h"
#include "engine/engine.h"
#include "engine/reflect.h"
#include "tests/bridge/draw/offscreen.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

using rh::render::ImageRgba;
using rhtest::makeDevice;

// Mean x of the pixels that pass `test`; -1 when none does.
template <class Test> float meanX(const ImageRgba& img, Test test) {
    double sum = 0;
    int count = 0;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            const glm::ivec3 c(glm::u8vec3(img.at(x, y)));
            if (test(c)) {
                sum += x;
                ++count;
            }
        }
    return count ? float(sum / count) : -1.0f;
}

TEST(SceneBridgeBetweenSteps, AMovingBodyIsDrawnBetweenItsLastTwoSteps) {
    auto device = makeDevice(320, 180);
    if (!device)
        GTEST_SKIP() << "no GL context on this machine";
    rh::Registry registry;
    rh::registerPlatformTypes(registry);
    rh::Engine engine(registry, {});
    engine.screenSize = device->drawableSize();
    rh::PhysicsBridge& physics = rh::installPhysics(engine);
    rh::SceneRenderer scene(*device);
    // A red crate flying across in front of the camera, a green mark above it
    // that the test puts halfway between the crate's last two steps.
    std::string error;
    ASSERT_TRUE(engine.loadSceneJson(R"({
        "materials": {"red": {"color": [1, 0, 0, 1], "emissive": true},
                      "green": {"color": [0, 1, 0, 1], "emissive": true}},
        "objects": [
        {"name": "Camera", "components": [{"type": "Camera", "fieldOfView": 60}]},
        {"name": "Crate", "position": [-1, 0, 10], "components": [
            {"type": "MeshRenderer", "mesh": "box", "material": "red"},
            {"type": "Rigidbody", "linearDamping": 0, "angularDamping": 0},
            {"type": "Collider", "shape": "box", "size": [1, 1, 1]}],
         "children": [{"name": "RideCam", "position": [0, 1, -3],
                       "components": [{"type": "Camera", "main": false}]}]},
        {"name": "Mark", "position": [0, 1.5, 10], "components": [
            {"type": "MeshRenderer", "mesh": "box", "material": "green"}]}]})",
                                     "t.json", &error))
        << error;
    physics.world().setGravity({0, 0, 0});
    physics.world().setLinearVelocity(physics.bodyOf(*engine.findPath("Crate")), {30, 0, 0});
    engine.frame(1.0 / 60);
    engine.frame(1.0 / 60);
    // Drawn once before, so nothing of that drawing may stand for the next.
    scene.render(engine);
    device->present();

    rh::GameObject& crate = *engine.findPath("Crate");
    const glm::vec3 before = crate.position();
    engine.frame(1.5 / 60); // one step and half of the next
    const glm::vec3 after = crate.position();
    ASSERT_GT(after.x - before.x, 0.4f);
    const glm::vec3 halfway = glm::mix(before, after, 0.5f);
    engine.findPath("Mark")->setPosition(halfway + glm::vec3(0, 1.5f, 0));

    scene.render(engine);
    const ImageRgba img = device->readPixels();
    device->present();
    const float red = meanX(img, [](glm::ivec3 c) { return c.r > 180 && c.g < 80 && c.b < 80; });
    const float green = meanX(img, [](glm::ivec3 c) { return c.g > 180 && c.r < 80 && c.b < 80; });
    ASSERT_GT(red, 0.0f);
    ASSERT_GT(green, 0.0f);
    // Half a step is 0.25 m here, about 7 pixels: drawn at its latest step the
    // crate would stand that far right of the mark.
    EXPECT_NEAR(red, green, 1.5f);

    rh::GameObject& rider = *engine.findPath("Crate/RideCam");
    const rh::render::CameraDesc c = rh::cameraDesc(rider, *rider.getComponent<rh::Camera>());
    EXPECT_LT(glm::distance(c.position, rh::toRenderSpace(halfway + glm::vec3(0, 1, -3))), 1e-4f);

    // A frame with no step moves the crate on between the same two steps.
    engine.frame(0.25 / 60);
    ASSERT_EQ(crate.position(), after);
    engine.findPath("Mark")->setPosition(glm::mix(before, after, 0.75f) + glm::vec3(0, 1.5f, 0));
    scene.render(engine);
    const ImageRgba later = device->readPixels();
    device->present();
    const float redLater =
        meanX(later, [](glm::ivec3 c) { return c.r > 180 && c.g < 80 && c.b < 80; });
    EXPECT_GT(redLater, red + 1.0f) << "a quarter step is about 2 pixels";
    EXPECT_NEAR(redLater,
                meanX(later, [](glm::ivec3 c) { return c.g > 180 && c.r < 80 && c.b < 80; }), 1.5f);
}

} // namespace
