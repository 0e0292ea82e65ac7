// The on-screen driving controls in their four modes, fingers given as the
// platform gives them, and the level effects that follow the pedals.
#include "vehicle_fixture.h"

#include "truck/drive_controls.h"
#include "truck/tilt_sensor.h"

namespace vt {
namespace {

json uiElement(const std::string& name, glm::vec2 anchor, glm::vec2 offset, glm::vec2 size,
               json extra = json::array()) {
    json comps = {{{"type", "UiRect"},
                   {"anchor", {anchor.x, anchor.y}},
                   {"offset", {offset.x, offset.y}},
                   {"size", {size.x, size.y}}}};
    for (auto& c : extra)
        comps.push_back(c);
    return {{"name", name}, {"components", comps}};
}

json pedal(const std::string& name, glm::vec2 offset, const char* press, const char* release) {
    json b = {{"type", "Button"},
              {"onPress", {{{"target", "Level"}, {"type", "Effects"}, {"op", press}}}},
              {"onRelease", {{{"target", "Level"}, {"type", "Effects"}, {"op", release}}}}};
    return uiElement(name, {1, 1}, offset, {120, 120}, {b});
}

// Centres on a 1280 x 720 screen: Left (100, 620), Right (260, 620),
// Accelerate (1180, 620), Brake (1020, 620), Wheel and Joystick (200, 520)
// with a radius of 150.
json controls() {
    json left = uiElement("Left", {0, 1}, {100, -100}, {120, 120}, {{{"type", "Button"}}});
    json right = uiElement("Right", {0, 1}, {260, -100}, {120, 120}, {{{"type", "Button"}}});
    json wheel = uiElement("Wheel", {0, 1}, {200, -200}, {300, 300},
                           {{{"type", "Image"}, {"blocksTouch", true}}});
    json stick = uiElement("Joystick", {0, 1}, {200, -200}, {300, 300},
                           {{{"type", "Image"}, {"blocksTouch", true}}});
    stick["children"] = {uiElement("Knob", {0, 1}, {200, -200}, {100, 100}, {{{"type", "Image"}}})};
    return {{"name", "Controls"},
            {"components",
             {{{"type", "DriveControls"},
               {"left", "Controls/Left"},
               {"right", "Controls/Right"},
               {"accelerate", "Controls/Accelerate"},
               {"brake", "Controls/Brake"},
               {"wheel", "Controls/Wheel"},
               {"joystick", "Controls/Joystick"},
               {"knob", "Controls/Joystick/Knob"}}}},
            {"children",
             {left, right, pedal("Accelerate", {-100, -100}, "SmokeTrue", "SmokeFalse"),
              pedal("Brake", {-260, -100}, "Button1", "Button"), wheel, stick}}};
}

class Controls : public Fixture {
  protected:
    void SetUp() override {
        Fixture::SetUp();
        json t = truck();
        t["components"][0]["driveButtons"] = "Controls";
        load(scene({flatGround(),
                    t,
                    controls(),
                    {{"name", "Level"}, {"components", {{{"type", "Effects"}}}}}}));
        engine->advance(0.5);
        Effects::calls.clear();
    }
    rh::DriveControls& dc() { return *object("Controls").getComponent<rh::DriveControls>(); }
    rh::DriveCommand touch() { return rh::driveCommand(rh::DriveSource::Touch); }
    rh::DigitalDrive buttons() { return rh::digitalDrive(rh::DriveSource::Touch); }
    const rh::DriveCommand& ramped() {
        return truckObject().getComponent<rh::TruckController>()->ramp().current();
    }
    void down(glm::vec2 p, int id = 0) {
        engine->input().touchBegin(id, p);
        frames(1);
    }
    void move(glm::vec2 p, int id = 0) {
        engine->input().touchMove(id, p);
        frames(1);
    }
    void up(glm::vec2 p, int id = 0) {
        engine->input().touchEnd(id, p);
        frames(1);
    }
    static constexpr glm::vec2 kLeft{100, 620}, kAccelerate{1180, 620}, kBrake{1020, 620},
        kCentre{200, 520};
    static constexpr float kRadius = 150.0f;
};

TEST_F(Controls, EachModeShowsItsOwnControls) {
    struct Case {
        int mode;
        std::vector<const char*> shown;
    };
    const char* all[] = {"Left", "Right", "Accelerate", "Brake", "Wheel", "Joystick"};
    for (const Case& c :
         {Case{0, {"Left", "Right", "Accelerate", "Brake"}}, Case{1, {"Accelerate", "Brake"}},
          Case{2, {"Accelerate", "Brake", "Wheel"}}, Case{3, {"Joystick"}}}) {
        rh::setMobileInputMode(c.mode);
        frames(1);
        EXPECT_EQ(dc().shownMode(), c.mode);
        for (const char* name : all) {
            const bool want = std::find_if(c.shown.begin(), c.shown.end(), [&](const char* s) {
                                  return std::string(s) == name;
                              }) != c.shown.end();
            EXPECT_EQ(object(std::string("Controls/") + name).activeSelf(), want)
                << c.mode << " " << name;
        }
    }
}

// The buttons are held controls: the truck ramps them as it ramps the keys.
TEST_F(Controls, ButtonsDriveTheTruckThroughTheHub) {
    down(kAccelerate, 0);
    down(kLeft, 1);
    EXPECT_TRUE(buttons().throttle);
    EXPECT_EQ(buttons().steer, -1);
    EXPECT_EQ(touch().steer, 0.0f);
    frames(1); // the truck steps before the controls publish in a frame
    EXPECT_LT(ramped().steer, 0.0f);
    EXPECT_GT(ramped().steer, -0.2f); // the wheels turn at the ramp's rate, not at once
    frames(60);
    EXPECT_NEAR(ramped().steer, -rh::keyLockAt({}, 2.0f, state().speedKmh), 0.05f);
    frames(120);
    EXPECT_GT(truckObject().position().z, 3.0f);
    EXPECT_LT(heading(truckObject()), -0.05f); // left is counter-clockwise from above
    up(kLeft, 1);
    up(kAccelerate, 0);
    frames(30);
    EXPECT_FALSE(buttons().throttle);
    EXPECT_EQ(buttons().steer, 0);
    EXPECT_EQ(ramped().steer, 0.0f);
    EXPECT_EQ(ramped().throttle, 0.0f);
}

TEST_F(Controls, TheSteeringWheelTurnsWithTheFingerAndSpinsBack) {
    rh::setMobileInputMode(2);
    frames(1);
    const float r = 0.8f * kRadius;
    down(kCentre + glm::vec2(0, -r)); // top of the wheel
    for (int deg = 15; deg <= 90; deg += 15) {
        const float a = glm::radians(float(deg));
        move(kCentre + glm::vec2(std::sin(a), -std::cos(a)) * r); // clockwise on the screen
    }
    EXPECT_NEAR(dc().wheelDegrees(), 90.0f, 0.5f);
    EXPECT_NEAR(touch().steer, rh::shapeAnalog(90.0f / 135.0f, 0.03f, 1.6f), 0.01f);
    EXPECT_LT(touch().steer, 90.0f / 135.0f) << "softer than the wheel's turn short of lock";
    // Round past full lock: the wheel stops there.
    for (int deg = 105; deg <= 240; deg += 15) {
        const float a = glm::radians(float(deg));
        move(kCentre + glm::vec2(std::sin(a), -std::cos(a)) * r);
    }
    EXPECT_EQ(touch().steer, 1.0f);
    // The wheel object turns with it, clockwise on the screen: -Z in the world.
    const glm::vec3 x = object("Controls/Wheel").rotation() * glm::vec3(1.0f, 0.0f, 0.0f);
    EXPECT_NEAR(std::atan2(x.y, x.x), glm::radians(-135.0f), 1e-3f);
    up(kCentre + glm::vec2(0, r));
    frames(3);
    // Caught again on its way back, drawn turned, it still takes the finger.
    down(kCentre + glm::vec2(r, 0));
    const float caught = dc().wheelDegrees();
    EXPECT_GT(caught, 60.0f);
    move(kCentre + glm::vec2(r, -r) * 0.7071f);
    move(kCentre + glm::vec2(0, -r)); // a quarter turn back, counter-clockwise
    EXPECT_NEAR(dc().wheelDegrees(), caught - 90.0f, 0.5f);
    up(kCentre + glm::vec2(0, -r));
    frames(30);
    EXPECT_EQ(touch().steer, 0.0f);
    EXPECT_NEAR(object("Controls/Wheel").local().rotation.w, 1.0f, 1e-6f);
    // A finger that comes down outside the wheel does not turn it.
    down(kCentre + glm::vec2(0, -1.2f * kRadius));
    move(kCentre + glm::vec2(1.2f * kRadius, 0));
    EXPECT_EQ(touch().steer, 0.0f);
}

TEST_F(Controls, TheJoystickSteersDrivesAndBrakesAndTheKnobFollows) {
    rh::setMobileInputMode(3);
    frames(1);
    const glm::vec2 home = object("Controls/Joystick/Knob").getComponent<rh::UiRect>()->offset;
    down(kCentre);
    move(kCentre + glm::vec2(0.5f, -0.8f) * kRadius);
    const float k = 1.0f / (1.0f - 0.08f);
    EXPECT_NEAR(touch().steer, std::pow((0.5f - 0.08f) * k, 1.6f), 0.01f);
    EXPECT_NEAR(touch().throttle, (0.8f - 0.08f) * k, 0.01f);
    EXPECT_EQ(touch().brake, 0.0f);
    EXPECT_NEAR(object("Controls/Joystick/Knob").getComponent<rh::UiRect>()->offset.x,
                home.x + 0.5f * kRadius, 0.5f);
    move(kCentre + glm::vec2(0, 3.0f * kRadius)); // beyond the rim counts as the rim
    EXPECT_EQ(touch().brake, 1.0f);
    EXPECT_EQ(touch().throttle, 0.0f);
    up(kCentre);
    EXPECT_EQ(touch().brake, 0.0f);
    EXPECT_EQ(object("Controls/Joystick/Knob").getComponent<rh::UiRect>()->offset, home);
}

// The way the device is held when tilt steering comes on is level.
TEST_F(Controls, TiltSteersInTiltModeAndTheKeysDoWithoutASensor) {
    rh::setTiltReader([] { return std::optional<float>(5.0f); });
    rh::setMobileInputMode(1);
    frames(1);
    EXPECT_EQ(touch().steer, 0.0f);
    EXPECT_EQ(dc().tiltLevel(), std::optional<float>(5.0f));
    rh::setTiltReader([] { return std::optional<float>(6.0f); });
    frames(1);
    EXPECT_EQ(touch().steer, 0.0f) << "a degree off level is within the dead zone";
    rh::setTiltReader([] { return std::optional<float>(17.5f); });
    frames(1);
    EXPECT_NEAR(touch().steer, rh::shapeAnalog(0.5f, 1.5f / 25.0f, 1.6f), 1e-5f);
    rh::setTiltReader([] { return std::optional<float>(-35.0f); });
    frames(1);
    EXPECT_EQ(touch().steer, -1.0f);
    // Coming on again (the next level) takes the new hold as level.
    object("Controls").setActive(false);
    frames(1);
    object("Controls").setActive(true);
    frames(1);
    EXPECT_EQ(touch().steer, 0.0f);
    EXPECT_EQ(dc().tiltLevel(), std::optional<float>(-35.0f));
    rh::setTiltReader([] { return std::optional<float>(); });
    rh::setDriveCommand(rh::DriveSource::Keyboard, {0, 0, 0.7f});
    frames(1);
    EXPECT_EQ(touch().steer, 0.0f);
    EXPECT_EQ(rh::combinedDriveCommand().steer, 0.7f);
    rh::setTiltReader({});
    EXPECT_FALSE(rh::deviceTiltDegrees()); // headless: no accelerometer
}

TEST_F(Controls, SwitchingTheControlsOffTakesThemAwayAndReleasesThePedals) {
    down(kAccelerate);
    ASSERT_TRUE(buttons().throttle);
    object("Controls").setActive(false); // pause, failure, completion
    frames(1);
    EXPECT_FALSE(buttons().throttle);
    EXPECT_FALSE(rh::combinedDigitalDrive().throttle);
    EXPECT_EQ(ramped().throttle, 0.0f);
    EXPECT_EQ(Effects::calls, (std::vector<std::string>{"SmokeTrue", "SmokeFalse"}));
    up(kAccelerate);
    object("Controls").setActive(true);
    frames(1);
    EXPECT_FALSE(buttons().throttle);
}

TEST_F(Controls, SmokeAndBrakeLightFollowThePedalsFromEverySourceOnce) {
    using Calls = std::vector<std::string>;
    // A finger: the button's own bindings, not run twice.
    down(kAccelerate);
    up(kAccelerate);
    EXPECT_EQ(Effects::calls, (Calls{"SmokeTrue", "SmokeFalse"}));

    // Keys and programs: the controller runs the same bindings.
    Effects::calls.clear();
    rh::setDriveCommand(rh::DriveSource::Keyboard, {1, 0, 0});
    frames(2);
    rh::setDriveCommand(rh::DriveSource::Keyboard, {});
    rh::setDriveCommand(rh::DriveSource::Program, {0, 1, 0});
    frames(2);
    rh::setDriveCommand(rh::DriveSource::Program, {});
    frames(2);
    EXPECT_EQ(Effects::calls, (Calls{"SmokeTrue", "SmokeFalse", "Button1", "Button"}));

    // A finger let go while a key still holds the throttle: the smoke stays on.
    Effects::calls.clear();
    rh::setDriveCommand(rh::DriveSource::Keyboard, {1, 0, 0});
    frames(1);
    down(kAccelerate);
    up(kAccelerate);
    ASSERT_FALSE(Effects::calls.empty());
    EXPECT_EQ(Effects::calls.back(), "SmokeTrue");
    rh::setDriveCommand(rh::DriveSource::Keyboard, {});
    frames(1);
    EXPECT_EQ(Effects::calls.back(), "SmokeFalse");
}

} // namespace
} // namespace vt
