// SDL events, pushed through SDL's own queue, as the engine sees them:
// fingers and the mouse as touches, keys and pad buttons as presses of the
// scene's buttons, driving keys and sticks as drive commands.
#include "bridge/sdl/sdl_input.h"
#include "engine/builtins.h"
#include "engine/engine.h"
#include "engine/reflect.h"
#include "engine/vehicle_input.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

// Stands in for the level's and the menu's components: counts the
// operations the buttons call, by name.
std::map<std::string, int> gCalls;

// Each Type makes a separate C++ type, so one body can be registered under two names. The counts
// sit in a global map because the engine creates these components from the scene and the tests
// hold no pointer to them.
template <const char* Type> struct Recorder : rh::Component {
    // [] adds a missing name with 0 before counting it. Reading a count with [] in a test adds the
    // name too, which matters to a later comparison of the whole map.
    void note(const char* op) { gCalls[std::string(Type) + "." + op]++; }
    void Pause() { note("Pause"); }
    void Resume() { note("Resume"); }
    void Camera() { note("Camera"); }
    void Back() { note("Back"); }
    void No() { note("No"); }
    void Exit() { note("Exit"); }
    void Play() { note("Play"); }
    // These strings are what a button's onClick and the registry's roles refer to, so a renamed
    // operation has to change in all of these places.
    static void bind(rh::TypeBuilder<Recorder>& b) {
        b.op("Pause", &Recorder::Pause)
            .op("Resume", &Recorder::Resume)
            .op("Camera", &Recorder::Camera)
            .op("Back", &Recorder::Back)
            .op("No", &Recorder::No)
            .op("Exit", &Recorder::Exit)
            .op("Play", &Recorder::Play);
    }
};
// A template argument of this kind must be a named array, since a string literal is not allowed
// there. The text becomes the prefix in gCalls, and the tests expect it to equal the name given to
// registry.add.
constexpr char kGamePlay[] = "GamePlay1";
constexpr char kMenu[] = "MainMenu";

// A button at (x, y) on the 1280x720 canvas calling `type.op`.
std::string button(const std::string& name, const std::string& type, const std::string& op, int x,
                   int y, bool active = true, int layer = 0) {
    // With x 1100 and y 20 the button covers (1100, 20) to (1200, 80), so a press at (1150, 50)
    // hits its middle. The click's target is the Logic object that scene() puts into each scene.
    return R"({"name": ")" + name + R"(", "active": )" + (active ? "true" : "false") +
           R"(, "components": [{"type": "UiRect", "anchor": [0, 0], "pivot": [0, 0], "offset": [)" +
           std::to_string(x) + ", " + std::to_string(y) + R"(], "size": [100, 60], "layer": )" +
           std::to_string(layer) +
           R"(}, {"type": "Button", "onClick": [{"target": "Logic", "type": ")" + type +
           R"(", "op": ")" + op + R"("}]}]})";
}

std::string scene(const std::vector<std::string>& objects) {
    // Logic carries both recorders, so a button's click finds its target whichever of the two
    // types it names.
    std::string s =
        R"({"objects": [{"name": "Logic", "components": [{"type": "GamePlay1"}, {"type": "MainMenu"}]})";
    // Logic comes first, so each further object can start with a comma, and an empty list still
    // gives valid JSON.
    for (const auto& o : objects)
        s += ", " + o;
    return s + "]}";
}

class SdlInputTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The driver has to be chosen before SDL_Init reads it; offscreen needs no display. SDL is
        // started once for all tests of the suite, so its event queue is shared between them.
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS), 0) << SDL_GetError();
    }
    static void TearDownTestSuite() { SDL_Quit(); }

    SdlInputTest() {
        rh::registerPlatformTypes(registry);
        registry.add<Recorder<kGamePlay>>("GamePlay1");
        registry.add<Recorder<kMenu>>("MainMenu");
        // The order is a ranking: with Resume and Pause both on screen, Esc presses Resume. An
        // empty type stands for any type, which is how MainMenu's Back is found.
        registry.roles().backOps = {{"GamePlay1", "Resume"},
                                    {"GamePlay1", "Pause"},
                                    {"", "Back"},
                                    {"MainMenu", "No"},
                                    {"MainMenu", "Exit"}};
        registry.roles().cameraOps = {{"GamePlay1", "Camera"}};
        // A shown button with one of these operations marks the level as being driven, and that
        // decides whether the d-pad steers or moves the focus.
        registry.roles().drivingOps = {{"GamePlay1", "Pause"}};
        rh::installUiInput(engine);
        // The counts, the drive commands and SDL's queue all outlive a fixture, so whatever the
        // test before left in them is dropped here.
        gCalls.clear();
        rh::clearDriveCommands();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }

    void load(const std::vector<std::string>& objects) {
        std::string error;
        ASSERT_TRUE(engine.loadSceneJson(scene(objects), "test.json", &error)) << error;
    }
    // SDL_PushEvent copies the event, so callers may change and push the same one again. It
    // returns 1 when queued, 0 when filtered out and a negative number on an error.
    void push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }
    // The event starts zeroed, so repeat is 0 and it counts as a fresh press. The key is given by
    // its scancode; the keycode stays unset.
    void key(SDL_Scancode sc, bool down, Uint16 mod = KMOD_NONE) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.keysym.scancode = sc;
        e.key.keysym.mod = mod;
        push(e);
    }
    // Press and release go into separate frames, so the button is seen held before it is let go.
    // The last step leaves an idle frame before the next tap.
    void tap(SDL_Scancode sc) {
        key(sc, true);
        step();
        key(sc, false);
        step();
        step();
    }
    // Motion and button events are different members of SDL's event union, so the position has to
    // go into the one that matches the type. Here which is the mouse button, while device is the
    // id of the mouse that sent the event.
    void mouse(Uint32 type, int x, int y, Uint8 which = SDL_BUTTON_LEFT, Uint32 device = 0) {
        SDL_Event e{};
        e.type = type;
        if (type == SDL_MOUSEMOTION) {
            e.motion.x = x;
            e.motion.y = y;
            e.motion.which = device;
        } else {
            e.button.x = x;
            e.button.y = y;
            e.button.button = which;
            e.button.which = device;
        }
        push(e);
    }
    // SDL gives finger positions as fractions of the window from 0 to 1, not as pixels.
    void finger(Uint32 type, SDL_FingerID id, float x, float y) {
        SDL_Event e{};
        e.type = type;
        e.tfinger.fingerId = id;
        e.tfinger.x = x;
        e.tfinger.y = y;
        push(e);
    }
    // One frame as the game runs it: the queue drained, then the engine's frame.
    void step() {
        // Pumping first lets events pushed before a step reach the engine in that same frame.
        input.pump();
        engine.frame(1.0 / 60);
    }
    // Keeps the engine's own order of touches, so comparisons with this list check the order as
    // well.
    std::vector<std::pair<int, rh::TouchPhase>> touches() {
        std::vector<std::pair<int, rh::TouchPhase>> v;
        for (const auto& t : engine.input().touches())
            v.push_back({t.id, t.phase});
        return v;
    }

    // Each member is built from the one above it, so this order must stay; destruction runs the
    // other way, input first.
    rh::Registry registry;
    rh::Engine engine{registry, {}};
    rh::SdlInput input{engine};
};

using Phase = rh::TouchPhase;

TEST_F(SdlInputTest, MouseIsFingerZeroAndTouchMadeMouseEventsAreIgnored) {
    load({});
    engine.screenSize = {1280, 720};
    mouse(SDL_MOUSEBUTTONDOWN, 200, 100);
    mouse(SDL_MOUSEBUTTONDOWN, 300, 300, SDL_BUTTON_RIGHT);
    // SDL also reports fingers as mouse events under this device id. Taking them would count one
    // finger twice, once as itself and once as the mouse.
    mouse(SDL_MOUSEBUTTONDOWN, 50, 50, SDL_BUTTON_LEFT, SDL_TOUCH_MOUSEID);
    step();
    ASSERT_EQ(engine.input().touchCount(), 1);
    EXPECT_EQ(engine.input().touches()[0].id, 0);
    EXPECT_EQ(engine.input().touches()[0].position, glm::vec2(200, 100));
    mouse(SDL_MOUSEMOTION, 230, 110);
    step();
    EXPECT_EQ(touches(), (std::vector<std::pair<int, Phase>>{{0, Phase::Moved}}));
    // The move from (200, 100) to (230, 110) within one frame.
    EXPECT_EQ(engine.input().touches()[0].delta, glm::vec2(30, 10));
    mouse(SDL_MOUSEBUTTONUP, 230, 110);
    step();
    // A finished touch stays listed for the frame in which it ends, so that the engine can act on
    // it.
    EXPECT_EQ(touches(), (std::vector<std::pair<int, Phase>>{{0, Phase::Ended}}));
    // Motion with no button held is not a touch.
    mouse(SDL_MOUSEMOTION, 400, 400);
    // The ended touch has left the list by this frame, and the motion starts no new one.
    step();
    EXPECT_EQ(engine.input().touchCount(), 0);
}

TEST_F(SdlInputTest, FingersGetTheirOwnIdsInDrawablePixelsAndFreedIdsComeBack) {
    load({});
    engine.screenSize = {1600, 900};
    finger(SDL_FINGERDOWN, 77, 0.5f, 0.25f);
    finger(SDL_FINGERDOWN, 91, 0.1f, 0.9f);
    step();
    ASSERT_EQ(engine.input().touchCount(), 2);
    // Finger ids start at 1 because 0 belongs to the mouse, whatever number SDL gave the finger.
    EXPECT_EQ(engine.input().touches()[0].id, 1);
    // 0.5 of 1600 is 800 and 0.25 of 900 is 225.
    EXPECT_EQ(engine.input().touches()[0].position, glm::vec2(800, 225));
    EXPECT_EQ(engine.input().touches()[1].id, 2);
    EXPECT_EQ(engine.input().touches()[1].position, glm::vec2(160, 810));
    finger(SDL_FINGERUP, 77, 0.5f, 0.25f);
    step();
    finger(SDL_FINGERDOWN, 12, 0.2f, 0.2f);
    step();
    // Finger 77's id is free again; 91 still holds 2.
    auto t = touches();
    // The new finger takes id 1 again but joins at the end of the list, behind the finger that
    // stayed down.
    EXPECT_EQ(t, (std::vector<std::pair<int, Phase>>{{2, Phase::Stationary}, {1, Phase::Began}}));
}

TEST_F(SdlInputTest, EscAndCPressTheShownButtonsOfTheirOperations) {
    struct Case {
        const char* what;
        std::vector<std::string> objects;
        SDL_Scancode key;
        const char* called; // nullptr: nothing
    };
    // The panel fills the canvas on layer 5, above the buttons' layer 0, and takes touches. A key
    // must then fail to press what a finger could not reach.
    const std::string blocker =
        R"({"name": "Panel", "components": [{"type": "UiRect", "anchor": [0, 0], "pivot": [0, 0], "size": [1280, 720], "layer": 5}, {"type": "Image", "blocksTouch": true}]})";
    const std::vector<Case> cases = {
        {"pause while driving",
         {button("Pause", "GamePlay1", "Pause", 1100, 20)},
         SDL_SCANCODE_ESCAPE,
         "GamePlay1.Pause"},
        {"resume on the pause panel",
         {button("Pause", "GamePlay1", "Pause", 1100, 20),
          button("Resume", "GamePlay1", "Resume", 600, 300)},
         SDL_SCANCODE_ESCAPE,
         "GamePlay1.Resume"},
        {"a hidden pause button is not pressed",
         {button("Pause", "GamePlay1", "Pause", 1100, 20, false)},
         SDL_SCANCODE_ESCAPE,
         nullptr},
        {"a covered pause button is not pressed",
         {button("Pause", "GamePlay1", "Pause", 1100, 20), blocker},
         SDL_SCANCODE_ESCAPE,
         nullptr},
        {"back on a menu",
         {button("Back", "MainMenu", "Back", 20, 600),
          button("Play", "MainMenu", "Play", 600, 300)},
         SDL_SCANCODE_ESCAPE,
         "MainMenu.Back"},
        {"exit confirmation answered no",
         {button("No", "MainMenu", "No", 700, 400)},
         SDL_SCANCODE_ESCAPE,
         "MainMenu.No"},
        {"the main menu asks to exit",
         {button("Exit", "MainMenu", "Exit", 600, 500)},
         SDL_SCANCODE_ESCAPE,
         "MainMenu.Exit"},
        {"camera",
         {button("Cam", "GamePlay1", "Camera", 1100, 100),
          button("Pause", "GamePlay1", "Pause", 1100, 20)},
         SDL_SCANCODE_C,
         "GamePlay1.Camera"},
    };
    // All cases go through the same engine and input, so each load must also leave nothing of the
    // case before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gCalls.clear();
        load(c.objects);
        engine.screenSize = {1280, 720};
        step();
        tap(c.key);
        std::map<std::string, int> want;
        if (c.called)
            want[c.called] = 1;
        // Comparing the whole map fails on a second or wrong call as well as on a missing one.
        EXPECT_EQ(gCalls, want);
    }
}

TEST_F(SdlInputTest, AKeyHeldDownPressesOnceAndReleasesWithTheKey) {
    load({button("Pause", "GamePlay1", "Pause", 1100, 20)});
    engine.screenSize = {1280, 720};
    key(SDL_SCANCODE_ESCAPE, true);
    step();
    EXPECT_TRUE(engine.findPath("Pause")->getComponent<rh::Button>()->pressed());
    // The system sends key-downs like this one while a key is held; repeat marks them as no new
    // press.
    SDL_Event repeat{};
    repeat.type = SDL_KEYDOWN;
    repeat.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
    repeat.key.repeat = 1;
    push(repeat);
    step();
    EXPECT_EQ(gCalls["GamePlay1.Pause"], 0)
        << "the click comes with the release, as a finger's does";
    key(SDL_SCANCODE_ESCAPE, false);
    step();
    EXPECT_FALSE(engine.findPath("Pause")->getComponent<rh::Button>()->pressed());
    // Two key-downs and one release give a single click.
    EXPECT_EQ(gCalls["GamePlay1.Pause"], 1);
}

TEST_F(SdlInputTest, TabMovesTheFocusInReadingOrderAndEnterPressesIt) {
    // The scene lists B before A, but A is higher up and so comes first; B and C share a height
    // and go from left to right. Hidden would lead the order if inactive buttons took part.
    load({button("B", "MainMenu", "Exit", 600, 400), button("A", "MainMenu", "Play", 600, 200),
          button("C", "MainMenu", "Back", 900, 400),
          button("Hidden", "MainMenu", "No", 100, 100, false)});
    engine.screenSize = {1280, 720};
    step();
    tap(SDL_SCANCODE_RETURN);
    EXPECT_TRUE(gCalls.empty()) << "the first Enter only shows the focus";
    EXPECT_EQ(input.focused().get()->name(), "A");
    std::vector<std::string> order;
    // Starting from A, four steps go to B and C, wrap round to A and end on B.
    for (int i = 0; i < 4; ++i) {
        tap(SDL_SCANCODE_TAB);
        order.push_back(input.focused().get()->name());
    }
    EXPECT_EQ(order, (std::vector<std::string>{"B", "C", "A", "B"}));
    // The three events are handled in order within one pump: two presses move back from B to A and
    // then, wrapping, to C.
    key(SDL_SCANCODE_TAB, true, KMOD_LSHIFT);
    key(SDL_SCANCODE_TAB, false, KMOD_LSHIFT);
    key(SDL_SCANCODE_TAB, true, KMOD_LSHIFT);
    step();
    EXPECT_EQ(input.focused().get()->name(), "C");
    // The focus is already showing, so this Enter presses C, whose operation is Back.
    tap(SDL_SCANCODE_RETURN);
    EXPECT_EQ(gCalls, (std::map<std::string, int>{{"MainMenu.Back", 1}}));
}

// Keys and the d-pad are held controls (the truck ramps them); the stick and
// triggers are analog, the stick through its dead zone and curve.
TEST_F(SdlInputTest, DrivingKeysAndThePadPublishDriveCommands) {
    engine.screenSize = {1280, 720};
    load({button("Pause", "GamePlay1", "Pause", 1100, 20),
          button("Cam", "GamePlay1", "Camera", 1100, 100)});
    // Neither key is released later on, so they still count when the left arrow and the space bar
    // join them.
    key(SDL_SCANCODE_W, true);
    key(SDL_SCANCODE_D, true);
    step();
    rh::DigitalDrive k = rh::digitalDrive(rh::DriveSource::Keyboard);
    EXPECT_TRUE(k.throttle);
    EXPECT_EQ(k.steer, 1);
    EXPECT_FALSE(k.brake);
    key(SDL_SCANCODE_LEFT, true);
    key(SDL_SCANCODE_SPACE, true);
    step();
    k = rh::digitalDrive(rh::DriveSource::Keyboard);
    EXPECT_EQ(k.steer, 0) << "left and right together cancel";
    EXPECT_TRUE(k.handbrake);
    // No key for braking alone was pressed; the space bar sets the brake together with the
    // handbrake.
    EXPECT_TRUE(k.brake);
    EXPECT_EQ(rh::driveCommand(rh::DriveSource::Keyboard).throttle, 0.0f) << "not analog";

    SDL_Event axis{};
    axis.type = SDL_CONTROLLERAXISMOTION;
    axis.caxis.axis = SDL_CONTROLLER_AXIS_LEFTX;
    // An axis runs from -32768 to 32767, so this is half of the way to the left.
    axis.caxis.value = -16384;
    push(axis);
    axis.caxis.axis = SDL_CONTROLLER_AXIS_TRIGGERRIGHT;
    axis.caxis.value = 32767;
    push(axis);
    step();
    rh::DriveCommand g = rh::driveCommand(rh::DriveSource::Gamepad);
    EXPECT_NEAR(g.steer, -rh::shapeAnalog(0.5f, 0.15f, 1.6f), 0.01f);
    // These two bounds hold the result between -0.3 and -0.2 by plain numbers, without relying on
    // shapeAnalog as the check above does.
    EXPECT_LT(g.steer, -0.2f);
    EXPECT_GT(g.steer, -0.3f) << "half a stick steers less than half";
    EXPECT_EQ(g.throttle, 1.0f);
    // A stick resting near its centre steers nothing.
    axis.caxis.axis = SDL_CONTROLLER_AXIS_LEFTX;
    // About 0.06 of the full travel, which lies inside the dead zone.
    axis.caxis.value = 2000;
    push(axis);
    step();
    EXPECT_EQ(rh::driveCommand(rh::DriveSource::Gamepad).steer, 0.0f);

    // While the level is driven the d-pad steers and drives like the keys.
    SDL_Event pad{};
    pad.type = SDL_CONTROLLERBUTTONDOWN;
    // The Pause button loaded above is on screen, so the level counts as driven and these go to
    // the truck.
    for (Uint8 b : {Uint8(SDL_CONTROLLER_BUTTON_DPAD_LEFT), Uint8(SDL_CONTROLLER_BUTTON_DPAD_UP)}) {
        pad.cbutton.button = b;
        push(pad);
    }
    step();
    rh::DigitalDrive d = rh::digitalDrive(rh::DriveSource::Gamepad);
    EXPECT_EQ(d.steer, -1);
    EXPECT_TRUE(d.throttle);
    EXPECT_FALSE(input.focused().get()) << "driving moves no focus";
    pad.type = SDL_CONTROLLERBUTTONUP;
    pad.cbutton.button = SDL_CONTROLLER_BUTTON_DPAD_LEFT;
    push(pad);
    step();
    EXPECT_EQ(rh::digitalDrive(rh::DriveSource::Gamepad).steer, 0);

    // The window losing focus lets go of everything held.
    SDL_Event focus{};
    // Keys, the right trigger and d-pad up are still held here. Their releases may go to another
    // window, so waiting for them could leave the truck driving by itself.
    focus.type = SDL_WINDOWEVENT;
    focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    push(focus);
    step();
    rh::DriveCommand all = rh::combinedDriveCommand();
    EXPECT_EQ(all.throttle, 0.0f);
    EXPECT_EQ(all.brake, 0.0f);
    EXPECT_FALSE(all.handbrake);
    const rh::DigitalDrive none = rh::combinedDigitalDrive();
    EXPECT_FALSE(none.throttle || none.brake || none.handbrake || none.steer != 0);

    // Without a level being driven the d-pad moves the focus instead.
    load({button("Play", "MainMenu", "Play", 100, 100)});
    // The new scene has no button with a driving operation, so the same d-pad now serves the menu.
    pad.type = SDL_CONTROLLERBUTTONDOWN;
    pad.cbutton.button = SDL_CONTROLLER_BUTTON_DPAD_RIGHT;
    push(pad);
    step();
    EXPECT_EQ(rh::digitalDrive(rh::DriveSource::Gamepad).steer, 0);
    EXPECT_TRUE(input.focused().get());
}

TEST_F(SdlInputTest, PadButtonsPressLikeKeys) {
    load({button("Pause", "GamePlay1", "Pause", 1100, 20),
          button("Cam", "GamePlay1", "Camera", 1100, 100)});
    engine.screenSize = {1280, 720};
    step();
    for (Uint8 b : {Uint8(SDL_CONTROLLER_BUTTON_START), Uint8(SDL_CONTROLLER_BUTTON_Y)}) {
        SDL_Event e{};
        e.type = SDL_CONTROLLERBUTTONDOWN;
        e.cbutton.button = b;
        push(e);
        step();
        // The button number is still in the event, so changing its type is enough to make the
        // matching release.
        e.type = SDL_CONTROLLERBUTTONUP;
        push(e);
        step();
        step();
    }
    EXPECT_EQ(gCalls,
              (std::map<std::string, int>{{"GamePlay1.Camera", 1}, {"GamePlay1.Pause", 1}}));
}

TEST_F(SdlInputTest, AnOverlayTakesTouchesAndEscWhileItIsUp) {
    load({button("Pause", "GamePlay1", "Pause", 1100, 20)});
    engine.screenSize = {1280, 720};
    bool up = true;
    std::vector<glm::vec2> taps;
    int backs = 0;
    // The three functions tell whether the overlay is up, take a tap and take a back press. They
    // refer to locals, while input outlives the test body, so no pump may run once the body has
    // ended.
    input.setOverlay(
        {[&] { return up; }, [&](glm::vec2 p) { taps.push_back(p); }, [&] { ++backs; }});
    // This lands on the Pause button, so an event let through to the engine would show up in its
    // touches.
    mouse(SDL_MOUSEBUTTONDOWN, 1150, 50);
    finger(SDL_FINGERDOWN, 5, 0.5f, 0.5f);
    step();
    tap(SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(engine.input().touchCount(), 0);
    // The overlay gets positions in pixels, mouse and finger alike, in the order they came: half
    // of 1280x720 is (640, 360).
    EXPECT_EQ(taps, (std::vector<glm::vec2>{{1150, 50}, {640, 360}}));
    EXPECT_EQ(backs, 1);
    EXPECT_TRUE(gCalls.empty());
    // The overlay stays installed; its first function is asked again, so Esc goes back to the
    // scene's buttons.
    up = false;
    tap(SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(gCalls["GamePlay1.Pause"], 1);
}

TEST_F(SdlInputTest, ClosingTheWindowEndsThePump) {
    load({});
    SDL_Event q{};
    q.type = SDL_QUIT;
    push(q);
    // Calls pump directly because step() drops its result, and false is what tells the caller to
    // stop.
    EXPECT_FALSE(input.pump());
    EXPECT_TRUE(input.quitRequested());
}

TEST_F(SdlInputTest, FullScreenIsAskedByF11AndAltEnter) {
    load({});
    tap(SDL_SCANCODE_F11);
    EXPECT_TRUE(input.takeFullscreenToggle());
    // Taking the request clears it, so one key press toggles the window once.
    EXPECT_FALSE(input.takeFullscreenToggle());
    key(SDL_SCANCODE_RETURN, true, KMOD_LALT);
    step();
    EXPECT_TRUE(input.takeFullscreenToggle());
}

} // namespace
