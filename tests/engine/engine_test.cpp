/*
 * Drives a whole engine from small JSON scenes and checks what it did, mostly through one shared
 * list of strings. Recorder components append a labelled entry to calls() for each callback they
 * get, so a test loads a scene, clears the list, steps the engine with frame() or advance(), and
 * compares entries in order. Clearing matters: loading a scene already enables and starts its
 * active components, which would otherwise show up in the comparison. Loading another scene
 * destroys the unmarked objects of the old one, so pointers into it must be looked up again or
 * held as weak handles.
 */
#include "recorder.h"

#include "engine/builtins.h"
#include "engine/engine.h"
#include "engine/log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include <unistd.h>

namespace {

// A new fixture, and so a new engine, is made for each test. The call list, the log and the
// statics of Recorder lie outside the fixture and would carry over from test to test, so the
// constructor clears the first two.
class EngineTest : public ::testing::Test {
  protected:
    EngineTest() {
        // The members are built before this body runs, so the engine already holds the registry
        // when the types go in. They only have to be there before the first scene is loaded.
        rh::registerPlatformTypes(registry);
        registry.add<Recorder>("Recorder");
        calls().clear();
        rh::log().setEcho(false);
        rh::log().clear();
    }
    void load(const std::string& json) {
        std::string error;
        // ASSERT_TRUE returns from this helper only, which is why it must be void. The test that
        // called load() goes on after a failed load.
        ASSERT_TRUE(engine.loadSceneJson(json, "test.json", &error)) << error;
    }
    // Must stay declared before the engine, which is built with it: members are built in this
    // order and destroyed in reverse, so the registry outlives the engine.
    rh::Registry registry;
    rh::Engine engine{registry, {.assetsDir = RH_ASSETS_DIR, .seed = 7}};
};

// Only A is on at load. B is off by its own flag, and C, though not switched off itself, is off
// because it sits under B.
const char* kTwoObjects = R"({"objects": [
  {"name": "A", "components": [{"type": "Recorder", "label": "a"}]},
  {"name": "B", "active": false, "components": [{"type": "Recorder", "label": "b"}],
   "children": [{"name": "C", "components": [{"type": "Recorder", "label": "c"}]}]}
]})";

// Gives null both for a path that leads nowhere and for an object without a Recorder. The result
// is borrowed from the scene and ends with it.
Recorder* recorder(rh::Engine& e, const std::string& path) {
    rh::GameObject* o = e.findPath(path);
    return o ? o->getComponent<Recorder>() : nullptr;
}

TEST_F(EngineTest, SceneStartEnablesThenStartsActiveComponentsOnly) {
    load(kTwoObjects);
    // Both calls happen inside the load, before any frame is run. B and C leave no entry, not even
    // an enable.
    EXPECT_EQ(calls(), (std::vector<std::string>{"a:enable", "a:start"}));
}

TEST_F(EngineTest, SwitchingOnEnablesNowAndStartsBeforeTheNextUpdate) {
    load(kTwoObjects);
    calls().clear();
    // The enable calls run inside setActive(), parent before child, while the starts are held back
    // until the next frame.
    engine.findPath("B")->setActive(true);
    EXPECT_EQ(calls(), (std::vector<std::string>{"b:enable", "c:enable"}));
    calls().clear();
    engine.setFixedDeltaTime(1.0); // no fixed step in this frame
    engine.frame(1.0 / 60);
    // The passes run across all objects one after another: every pending start, then every update,
    // then every late update. No object goes through its whole frame by itself.
    EXPECT_EQ(calls(), (std::vector<std::string>{"b:start", "c:start", "a:update", "b:update",
                                                 "c:update", "a:late", "b:late", "c:late"}));
    calls().clear();
    engine.findPath("B")->setActive(false);
    EXPECT_EQ(calls(), (std::vector<std::string>{"b:disable", "c:disable"}));
}

// A child whose own flag is off stays inactive when its parent comes on.
TEST_F(EngineTest, ActivityFollowsParents) {
    load(R"({"objects": [{"name": "P", "active": false,
      "children": [{"name": "Q", "active": false, "components": [{"type": "Recorder", "label": "q"}]}]}]})");
    rh::GameObject* p = engine.findPath("P");
    rh::GameObject* q = engine.findPath("P/Q");
    // P comes on, but Q's own flag still holds it off, so its Recorder gets no enable call.
    p->setActive(true);
    EXPECT_FALSE(q->activeInHierarchy());
    EXPECT_TRUE(calls().empty());
    // find() passes over inactive objects, while findPath() above reached both P and Q when they
    // were off.
    EXPECT_EQ(engine.find("Q"), nullptr);
    q->setActive(true);
    EXPECT_EQ(engine.find("Q"), q);
    // Switching the parent off changes only whether Q counts as active in the tree. Q's own flag
    // stays on, so Q would come back together with P.
    p->setActive(false);
    EXPECT_TRUE(q->activeSelf());
    EXPECT_FALSE(q->activeInHierarchy());
    EXPECT_EQ(engine.findWithTag(""), nullptr);
}

// The whole order of one frame: fixed steps with their physics events,
// update, due sequences, late update, then the scene change.
TEST_F(EngineTest, FrameOrder) {
    // Stands in for a physics system: it marks its place in the call list and reports two contacts
    // from within each fixed step. At the frame's end it notes the scene name, which is "test" for
    // a scene loaded as "test.json".
    struct FakePhysics : rh::EngineSystem {
        rh::Engine& e;
        explicit FakePhysics(rh::Engine& en) : e(en) {}
        void fixedStep(double) override {
            calls().push_back("physics");
            rh::GameObject* a = e.findPath("A");
            rh::GameObject* body = e.findPath("Body");
            // Contacts are queued here, not delivered on the spot. A hears of them after
            // fixedStep() returns and before its update, in the order they were queued, and notes
            // the tag of the other object, "Rocc".
            e.queueContact({rh::ContactKind::TriggerEnter, a->ref(), body->ref()});
            e.queueContact({rh::ContactKind::CollisionBegin, a->ref(), body->ref()});
        }
        void frameEnd() override { calls().push_back("frame end " + e.sceneName()); }
    } physics(engine);
    load(R"({"objects": [{"name": "A", "components": [{"type": "Recorder", "label": "a"}]},
                         {"name": "Body", "tag": "Rocc"}]})");
    engine.addSystem(&physics);
    auto* a = recorder(engine, "A");
    // The sequence runs up to its first wait inside this call and logs its step 1, so the list is
    // cleared only afterwards. Step 2 is then the only entry from it in the frame.
    a->startSequence(a->Steps()); // waits 0: due next frame
    calls().clear();
    // With a fixed step as long as the frame, exactly one fixed step falls into it.
    engine.setFixedDeltaTime(1.0 / 60);
    engine.frame(1.0 / 60);
    // The system is a local of this test while the engine belongs to the fixture and lives longer,
    // so it has to be taken out before the test returns.
    engine.removeSystem(&physics);
    EXPECT_EQ(calls(),
              (std::vector<std::string>{"a:fixed", "physics", "a:enter Rocc", "a:collide Rocc",
                                        "a:update", "a:seq step 2", "a:late", "frame end test"}));
}

TEST_F(EngineTest, SceneRequestedDuringAFrameLoadsAfterTheFrame) {
    namespace fs = std::filesystem;
    // The process id keeps test processes that run at the same time out of each other's folders.
    // The engine finds a scene asked for as "Next" at scenes/Next.json below its assets folder.
    fs::path dir = fs::temp_directory_path() / ("rh_engine_scene_" + std::to_string(::getpid()));
    fs::create_directories(dir / "scenes");
    std::ofstream(dir / "scenes" / "Next.json")
        << R"({"objects": [{"name": "N", "components": [{"type": "Recorder", "label": "n"}]}]})";
    rh::Engine e(registry, {.assetsDir = dir.string()});
    ASSERT_TRUE(e.loadSceneJson(
        R"({"objects": [{"name": "A", "components": [{"type": "Recorder", "label": "a"}]}]})",
        "First.json"));
    auto* a = recorder(e, "A");
    // The frame below destroys A, so the raw pointer must not be used after it. The weak handle
    // can still be asked.
    rh::ObjRef aRef = a->gameObject().ref();
    calls().clear();
    // Ask from inside an update: the rest of the frame still sees the old scene.
    e.setFixedDeltaTime(1.0);
    // The Recorder is passed as an argument, not captured. A coroutine keeps its parameters in its
    // own frame, but captures live in the lambda object, a temporary that is gone by the time the
    // sequence resumes.
    a->startSequence([](Recorder* r) -> rh::Sequence {
        co_await rh::wait(0);
        r->engine().loadScene("Next");
        r->note("after asking");
    }(a));
    e.frame(1.0 / 60);
    EXPECT_FALSE(aRef.live());
    EXPECT_EQ(e.sceneName(), "Next");
    // The sequence goes on after asking, and A still gets its late update. Only then is the scene
    // changed, and the new scene's enable and start run within the same frame() call.
    EXPECT_EQ(calls(), (std::vector<std::string>{"a:update", "a:after asking", "a:late", "n:enable",
                                                 "n:start"}));
}

TEST_F(EngineTest, WeakHandlesReadNotLiveAfterDestroyEvenWhenTheSlotIsReused) {
    rh::GameObject* o = engine.createObject("x");
    rh::ObjRef ref = o->ref();
    // Kept as a plain number, because the object itself is gone by the time it is compared.
    uint32_t slot = o->slot();
    ASSERT_TRUE(ref.live());
    // Outside a frame a destroy takes effect at once, so the handle is dead on the very next line.
    engine.destroyObject(o);
    EXPECT_FALSE(ref.live());
    rh::GameObject* reused = engine.createObject("y");
    EXPECT_EQ(reused->slot(), slot); // the freed slot is handed out again
    // x and y had the same slot number, so a handle that compared slots alone would now wrongly
    // reach y.
    EXPECT_FALSE(ref.live());
    EXPECT_EQ(ref.get(), nullptr);
    EXPECT_TRUE(reused->ref().live());
    EXPECT_FALSE(rh::ObjRef().live());
}

TEST_F(EngineTest, SceneLoadUnloadsTheOldSceneButKeepsMarkedObjects) {
    load(
        R"({"objects": [{"name": "Keeper", "keep": true, "components": [{"type": "Recorder", "label": "k"}]},
                         {"name": "Plain", "components": [{"type": "Recorder", "label": "p"}]}]})");
    rh::ObjRef keeper = engine.findPath("Keeper")->ref();
    // A component handle ends with its component, just as an object handle ends with its object.
    rh::CompRef<Recorder> plain(recorder(engine, "Plain"));
    load(R"({"objects": [{"name": "Other"}]})");
    EXPECT_TRUE(keeper.live());
    EXPECT_FALSE(plain.live());
    EXPECT_EQ(plain.get(), nullptr);
}

TEST_F(EngineTest, ReloadResetsComponentFieldsButKeepsStatics) {
    const char* scene =
        R"({"objects": [{"name": "A", "components": [{"type": "Recorder", "counter": 5}]}]})";
    load(scene);
    // Written into the live component only. The second load builds a new one, which takes 5 from
    // the JSON again, so the Recorder has to be looked up afresh after it.
    recorder(engine, "A")->counter = 99;
    Recorder::shared = 42;
    load(scene);
    EXPECT_EQ(recorder(engine, "A")->counter, 5);
    EXPECT_EQ(Recorder::shared, 42);
    // The static outlives this test and its engine, so it is put back for whatever runs next in
    // the process.
    Recorder::shared = 0;
}

TEST_F(EngineTest, SequenceFirstStepRunsInsideTheStarter) {
    load(kTwoObjects);
    auto* a = recorder(engine, "A");
    calls().clear();
    // A sequence can be started by its name as well as from a coroutine call. Either way it runs
    // to its first wait before startSequence() returns.
    a->startSequence("Steps");
    EXPECT_EQ(calls(), (std::vector<std::string>{"a:seq step 1"}));
}

TEST_F(EngineTest, WaitZeroResumesOnALaterFrameNeverTheSame) {
    load(kTwoObjects);
    auto* a = recorder(engine, "A");
    engine.frame(1.0 / 60);
    // Started during a frame's update, its wait(0) is not due in that frame's sequence pass.
    struct StartInUpdate : rh::Component {
        // Borrowed, and set only after the component has been added. That is early enough, since
        // the first update comes with the next frame.
        Recorder* r = nullptr;
        bool done = false;
        void update() override {
            if (!done)
                r->startSequence(r->Steps());
            // Without this flag each frame would start another sequence, and the count of first
            // steps would grow past 1.
            done = true;
        }
        static void bind(rh::TypeBuilder<StartInUpdate>&) {}
    };
    // The object takes ownership of the component, and the pointer kept here is borrowed. The cast
    // goes back from the base type that addComponent() returns.
    auto* starter = static_cast<StartInUpdate*>(
        engine.createObject("starter")->addComponent(std::make_unique<StartInUpdate>()));
    starter->r = a;
    calls().clear();
    engine.frame(1.0 / 60); // the starter starts and updates in this frame
    auto count = [](const std::string& s) { return std::count(calls().begin(), calls().end(), s); };
    EXPECT_EQ(count("a:seq step 1"), 1);
    // The sequence pass comes after the update pass in the same frame, so a wait of zero that
    // counted as due at once would already show step 2 here.
    EXPECT_EQ(count("a:seq step 2"), 0);
    engine.frame(1.0 / 60);
    EXPECT_EQ(count("a:seq step 2"), 1);
    engine.destroyObject(&starter->gameObject());
}

// One wait at one time scale. Both frame counts are totals from the start of the sequence, so
// framesAt is one more than framesBefore when the exact frame is pinned down.
struct WaitCase {
    double scale;
    double wait;
    int framesBefore; // frames of 1/60 s at which it has not resumed yet
    int framesAt;     // frame at which it has
};

class WaitUnderScale : public EngineTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(WaitUnderScale, WaitsCountScaledGameTime) {
    const WaitCase c = GetParam();
    load(kTwoObjects);
    auto* a = recorder(engine, "A");
    engine.setTimeScale(c.scale);
    bool resumed = false;
    // The wait and the flag's address are passed as parameters for the coroutine to keep, since
    // captures would be lost with the temporary lambda.
    a->startSequence([](double w, bool* flag) -> rh::Sequence {
        co_await rh::wait(w);
        *flag = true;
    }(c.wait, &resumed));
    for (int i = 0; i < c.framesBefore; ++i)
        engine.frame(1.0 / 60);
    EXPECT_FALSE(resumed);
    // Goes on from where the first loop stopped, so framesAt is a total and not a further count.
    for (int i = c.framesBefore; i < c.framesAt; ++i)
        engine.frame(1.0 / 60);
    EXPECT_TRUE(resumed);
}

INSTANTIATE_TEST_SUITE_P(Scales, WaitUnderScale,
                         ::testing::Values(WaitCase{1.0, 1.0, 59, 60}, WaitCase{1.0, 1.3, 77, 78},
                                           WaitCase{0.5, 1.0, 119, 120},
                                           WaitCase{0.01, 0.01, 59, 60},
                                           WaitCase{0.01, 1.0, 5999, 6000}));

// At the slowed clock a headless run gets through 100 real seconds (one game
// second) by stepping frames, not by sleeping.
TEST_F(EngineTest, AdvanceAtTimeScaleOneHundredthStepsWithoutSleeping) {
    load(kTwoObjects);
    engine.setTimeScale(0.01);
    // advance() counts game seconds: at a hundredth of the speed, one of them is 100 real seconds,
    // or 6000 frames of 1/60 s.
    engine.advance(1.0);
    // The slack is a little over one real frame of about 0.0167 s. The one on game time is far
    // below a slowed frame of 1/6000 s, so a frame too many would fail there.
    EXPECT_NEAR(engine.realTime(), 100.0, 0.02);
    EXPECT_NEAR(engine.gameTime(), 1.0, 1e-6);
}

TEST_F(EngineTest, SequencesDieWithTheirComponent) {
    load(kTwoObjects);
    auto* a = recorder(engine, "A");
    a->startSequence("Steps");
    // Steps is parked at its first wait and so still counts as running.
    EXPECT_EQ(engine.scheduler().running(), 1u);
    load(R"({"objects": []})");
    EXPECT_EQ(engine.scheduler().running(), 0u);
    calls().clear();
    // Gives a sequence that had somehow survived its component time to resume and leave an entry.
    engine.advance(2.0);
    EXPECT_TRUE(calls().empty());
}

TEST_F(EngineTest, FixedStepsFollowScaledTime) {
    load(kTwoObjects);
    calls().clear();
    engine.advance(1.0);
    // Sixty steps in one second show that the default fixed step is 1/60 s of game time.
    EXPECT_EQ(std::count(calls().begin(), calls().end(), "a:fixed"), 60);
    calls().clear();
    engine.setTimeScale(0.01);
    // A hundred frames at scale 0.01 add up to 100/6000 s, which is 1/60 s of game time and so one
    // fixed step. The small remainders must be carried from frame to frame for it to come at all.
    for (int i = 0; i < 100; ++i)
        engine.frame(1.0 / 60);
    EXPECT_EQ(std::count(calls().begin(), calls().end(), "a:fixed"), 1);
}

TEST_F(EngineTest, FindByTagAndNameSeeOnlyActiveObjects) {
    // Off comes before On and has the same tag, so a lookup that did not check activity would
    // return Off.
    load(
        R"({"objects": [{"name": "Off", "tag": "Player", "active": false}, {"name": "On", "tag": "Player"},
                         {"name": "Group", "children": [{"name": "Kid", "tag": "Woods"}]}]})");
    EXPECT_EQ(engine.findWithTag("Player")->name(), "On");
    EXPECT_EQ(engine.findWithTag("player"), nullptr); // tags are case-sensitive
    EXPECT_EQ(engine.find("Off"), nullptr);
    EXPECT_EQ(engine.find("Group/Kid")->tag(), "Woods");
    // Kid's own flag stays on. It drops out of the tag lookup because its parent is off, but its
    // path still leads to it.
    engine.findPath("Group")->setActive(false);
    EXPECT_EQ(engine.findWithTag("Woods"), nullptr);
    EXPECT_NE(engine.findPath("Group/Kid"), nullptr);
}

// The tag index follows every change of a tag and every destroy, keeps scene
// order (an older object tagged later comes first), and never reaches into
// another engine's objects.
TEST_F(EngineTest, TagLookUpsFollowRetaggingDestroysAndSceneOrder) {
    load(R"({"objects": [{"name": "First"}, {"name": "Second", "tag": "Rocc"},
                         {"name": "Third", "tag": "Rocc"}]})");
    // Joins the names in the order found, with a space after each one, so the expected strings end
    // in a space. No match gives an empty string.
    auto names = [&](const std::string& tag) {
        std::string all;
        for (rh::GameObject* o : engine.findAllWithTag(tag))
            all += o->name() + " ";
        return all;
    };
    EXPECT_EQ(names("Rocc"), "Second Third ");
    engine.findPath("First")->setTag("Rocc");
    EXPECT_EQ(names("Rocc"), "First Second Third ");
    engine.findPath("Second")->setTag("Parkk");
    EXPECT_EQ(names("Rocc"), "First Third ");
    EXPECT_EQ(engine.findWithTag("Parkk")->name(), "Second");
    engine.destroyObject(engine.findPath("First"));
    // First has been destroyed and Second has moved to another tag, so Third is the only one left.
    EXPECT_EQ(engine.findWithTag("Rocc")->name(), "Third");
    engine.findPath("Third")->setTag("");
    EXPECT_EQ(engine.findWithTag("Rocc"), nullptr);

    // Shares the registry with the fixture's engine but not its objects: the same tag gives Second
    // in one engine and Elsewhere in the other.
    rh::Engine other(registry, {.assetsDir = RH_ASSETS_DIR, .seed = 7});
    other.createObject("Elsewhere")->setTag("Parkk");
    EXPECT_EQ(names("Parkk"), "Second ");
    EXPECT_EQ(engine.find("Elsewhere"), nullptr);
    EXPECT_EQ(other.findWithTag("Parkk")->name(), "Elsewhere");
    // A whole scene's objects go with the next load, and their tags with them.
    load(R"({"objects": [{"name": "New"}]})");
    EXPECT_EQ(engine.findWithTag("Parkk"), nullptr);
    EXPECT_EQ(engine.find("New")->name(), "New");
    EXPECT_EQ(engine.objects().size(), size_t(1));
}

// The objects' generation, by which systems know when to make their own
// lists of objects again: it moves for every change of what objects there
// are, what they are called or what they carry, including destroys that
// wait for the frame's end and other engines' objects, and for nothing else.
TEST_F(EngineTest, ObjectsGenerationMovesWithWhatTheObjectsAreAndOnlyThat) {
    load(R"({"objects": [{"name": "A"}, {"name": "B", "children": [{"name": "Kid"}]}]})");
    rh::GameObject* a = engine.findPath("A");
    struct Change {
        const char* what;
        std::function<void()> apply;
        bool moves;
    };
    // The cases run from top to bottom on one scene and lean on each other. The first makes the C
    // that the frame's end case destroys, and the rename to A2 is what makes the later
    // setName("A2") no change. A itself must never be destroyed, since its pointer is used
    // throughout.
    const Change changes[] = {
        {"made", [&] { engine.createObject("C"); }, true},
        {"renamed", [&] { a->setName("A2"); }, true},
        {"given a component", [&] { a->addComponent(std::make_unique<Recorder>()); }, true},
        {"destroyed with a child", [&] { engine.destroyObject(engine.findPath("B")); }, true},
        {"destroyed at the frame's end",
         [&] {
             // Inside this call destroys wait as they do in a frame. The generation holds still
             // until the work is over and has moved by the time the call returns, which is when
             // the outer loop compares it.
             engine.runAsFrameWork([&] {
                 const uint64_t before = engine.objectsGeneration();
                 engine.destroyObject(engine.findPath("C"));
                 EXPECT_EQ(engine.objectsGeneration(), before) << "not yet";
             });
         },
         true},
        {"switched off", [&] { a->setActive(false); }, false},
        {"moved",
         [&] {
             a->setPosition({1, 2, 3});
         },
         false},
        {"retagged", [&] { a->setTag("Rocc"); }, false},
        {"given its own name", [&] { a->setName("A2"); }, false},
        {"another engine's object made",
         [&] {
             rh::Engine other(registry, {.assetsDir = RH_ASSETS_DIR, .seed = 7});
             // The two engines must not show the same number, or a list made for one could pass as
             // current for the other.
             EXPECT_NE(other.objectsGeneration(), engine.objectsGeneration());
             other.createObject("Elsewhere");
             EXPECT_NE(other.objectsGeneration(), engine.objectsGeneration());
         },
         false},
    };
    for (const Change& c : changes) {
        // Read anew for each case, since the earlier ones have moved it. Only whether it changed
        // is checked, not by how much.
        const uint64_t before = engine.objectsGeneration();
        c.apply();
        EXPECT_EQ(engine.objectsGeneration() != before, c.moves) << c.what;
    }
    EXPECT_EQ(engine.findPath("Kid"), nullptr);
}

TEST_F(EngineTest, TransformHelpers) {
    rh::GameObject* o = engine.createObject("t");
    o->setPosition({10, 0, 0});
    o->rotateAround({0, 0, 0}, 90.0f); // clockwise from above: +X goes to -Z
    EXPECT_NEAR(o->position().x, 0.0f, 1e-4f);
    EXPECT_NEAR(o->position().z, -10.0f, 1e-4f);
    o->setEulerDegrees({0, -90, 0});
    glm::vec3 f = o->forward();
    EXPECT_NEAR(f.x, -1.0f, 1e-5f);
    // Angles are read back as positive values, so the -90 set above returns as 270.
    EXPECT_NEAR(rh::eulerDegreesFromQuat(o->rotation()).y, 270.0f, 1e-3f);
    o->setPosition({0, 0, 0});
    // The target is 5 away, so a step of 2 stops on the way. The next step of 10 is longer than
    // the 3 that remain and lands exactly on the target without passing it.
    o->moveTowards({3, 4, 0}, 2.0f);
    EXPECT_NEAR(glm::length(o->position()), 2.0f, 1e-5f);
    o->moveTowards({3, 4, 0}, 10.0f);
    EXPECT_EQ(o->position(), glm::vec3(3, 4, 0));
    rh::GameObject* child = engine.createObject("c");
    child->setParent(o);
    // setPosition() takes world coordinates for a child too. The parent stands at (3, 4, 0), which
    // leaves 1 on the local Y axis; the parent's turn about Y does not alter that.
    child->setPosition({3, 5, 0});
    EXPECT_NEAR(child->local().position.y, 1.0f, 1e-5f);
    engine.destroyObject(o);
    EXPECT_EQ(engine.findPath("t"), nullptr);
}

TEST_F(EngineTest, MissingReferenceIsLoggedOncePerField) {
    load(kTwoObjects);
    auto* a = recorder(engine, "A");
    EXPECT_EQ(a->need(a->other, "other"), nullptr);
    // The second call still returns null, but adds no second line to the log.
    EXPECT_EQ(a->need(a->other, "other"), nullptr);
    auto lines = rh::log().all();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "A (Recorder): other is not set"), 1);
}

TEST_F(EngineTest, ButtonsReactOnReleaseInsideAndLockCoversTakeTheTouch) {
    rh::installUiInput(engine);
    // Cover lies over the same 100 by 100 square as Btn, one layer higher, and is off at first. A
    // click on Btn calls Poke on Target, which shows as one more on its counter.
    load(R"({"objects": [
      {"name": "Target", "components": [{"type": "Recorder", "label": "t"}]},
      {"name": "Btn", "components": [{"type": "UiRect", "anchor": [0, 0], "pivot": [0, 0], "size": [100, 100]},
        {"type": "Button", "onClick": [{"target": "Target", "type": "Recorder", "op": "Poke"}]}]},
      {"name": "Cover", "active": false, "components": [
        {"type": "UiRect", "anchor": [0, 0], "pivot": [0, 0], "size": [100, 100], "layer": 1},
        {"type": "Image", "blocksTouch": true}]}]})");
    auto* t = recorder(engine, "Target");
    // Presses and releases finger 0 in separate frames, so the press is handled at its own place
    // before the finger moves. The move and the release then reach the engine together.
    auto tap = [&](glm::vec2 down, glm::vec2 up) {
        engine.input().touchBegin(0, down);
        engine.frame(1.0 / 60);
        engine.input().touchMove(0, up);
        engine.input().touchEnd(0, up);
        engine.frame(1.0 / 60);
        engine.frame(1.0 / 60);
    };
    tap({50, 50}, {50, 50});
    EXPECT_EQ(t->counter, 1);
    tap({50, 50}, {500, 500}); // slid off before release: no click
    EXPECT_EQ(t->counter, 1);
    // The cover has no button of its own, yet it keeps the touch from Btn below, so the counter
    // stays at 1.
    engine.findPath("Cover")->setActive(true);
    tap({50, 50}, {50, 50});
    EXPECT_EQ(t->counter, 1);
}

TEST_F(EngineTest, AnimationClipsMoveTheObject) {
    load(R"({"objects": [{"name": "Bar", "components": [{"type": "Animation", "clips": {"DoorOpen":
      {"length": 1.0, "keys": [{"t": 0, "euler": [0, 0, 0]}, {"t": 1, "euler": [0, 0, 80]}]}}}]}]})");
    auto* anim = engine.findPath("Bar")->getComponent<rh::Animation>();
    // An unknown clip name is answered with false and starts nothing.
    EXPECT_FALSE(anim->Play("Nope"));
    EXPECT_TRUE(anim->Play("DoorOpen"));
    engine.advance(0.5);
    // Half of the 1 s clip is half of 80 degrees. The slack of 2 allows for one frame more or
    // less, which is about 1.3 degrees.
    EXPECT_NEAR(rh::eulerDegreesFromQuat(engine.findPath("Bar")->rotation()).z, 40.0f, 2.0f);
    // The clip is now 1.5 s in and past its length, so it stops and leaves the object at its last
    // key.
    engine.advance(1.0);
    EXPECT_FALSE(anim->isPlaying());
    EXPECT_NEAR(rh::eulerDegreesFromQuat(engine.findPath("Bar")->rotation()).z, 80.0f, 0.01f);
}

// Each property takes its own keys: the last at or before the time and the
// first after it.
TEST_F(EngineTest, AnimationKeysAreChosenPerProperty) {
    load(R"({"objects": [{"name": "Bar", "components": [{"type": "Animation", "clips": {
      "Mixed": {"length": 4, "keys": [{"t": 0, "position": [0, 0, 0]}, {"t": 1, "euler": [0, 90, 0]},
                                      {"t": 2, "position": [0, 0, 10]}]}}}]}]})");
    rh::GameObject& bar = *engine.findPath("Bar");
    auto* anim = bar.getComponent<rh::Animation>();
    ASSERT_TRUE(anim->Play("Mixed"));
    engine.advance(0.5);
    // The key at t 1 has no position and is passed over: a quarter of the way from 0 to 10 is 2.5.
    EXPECT_NEAR(bar.position().z, 2.5f, 0.05f);                            // between t 0 and t 2
    EXPECT_NEAR(rh::eulerDegreesFromQuat(bar.rotation()).y, 90.0f, 0.01f); // only a later key
    // At 2.5 s the clip of 4 s is still running, but no position key follows, so the last one is
    // held.
    engine.advance(2.0);
    EXPECT_NEAR(bar.position().z, 10.0f, 1e-4f); // past the last key
}

// Clips the loader refuses may still be put in by code: such a clip is
// logged and not played, and the frames after go on. A playing clip keeps
// the keys it started with when its data is changed under it.
TEST_F(EngineTest, AClipThatCannotBePlayedIsRefusedNotStepped) {
    load(R"({"objects": [{"name": "Bar", "components": [{"type": "Animation", "clips": {
      "Slide": {"length": 1, "keys": [{"t": 0, "position": [0, 0, 0]}, {"t": 1, "position": [0, 0, 4]}]}}}]}]})");
    rh::GameObject& bar = *engine.findPath("Bar");
    auto* anim = bar.getComponent<rh::Animation>();
    ASSERT_TRUE(anim->Play("Slide"));
    engine.advance(0.25);
    // Each entry is valid JSON with a wrong type in another place: a position, the length, a key's
    // time, and the clip as a whole.
    const nlohmann::json bad[] = {
        R"({"Slide": {"length": 1, "keys": [{"t": 0, "position": [0, 0, 0]}, {"t": 1, "position": "far"}]}})"_json,
        R"({"Slide": {"length": "long", "keys": []}})"_json,
        R"({"Slide": {"keys": [{"t": "soon", "position": [0, 0, 0]}]}})"_json,
        R"({"Slide": [1, 2]})"_json,
    };
    for (const auto& clips : bad) {
        SCOPED_TRACE(clips.dump());
        anim->clips = clips;
        EXPECT_NO_THROW(engine.advance(0.25)); // the clip already playing goes on
        // Emptied right before Play(), so the single line counted below can only come from this
        // refusal.
        rh::log().clear();
        EXPECT_FALSE(anim->Play("Slide"));
        ASSERT_EQ(rh::log().all().size(), 1u);
        // rfind() with position 0 matches only at the start of the line, so this checks the prefix
        // and leaves the reason after it open.
        EXPECT_EQ(rh::log().all()[0].rfind("Bar (Animation): clip not played: Slide: ", 0), 0u)
            << rh::log().all()[0];
        EXPECT_NO_THROW(engine.advance(0.5));
    }
}

TEST_F(EngineTest, RandomRangeIsSeededAndInRange) {
    rh::Engine a(registry, {.seed = 3}), b(registry, {.seed = 3});
    for (int i = 0; i < 50; ++i) {
        int x = a.randomRange(0, 4);
        // Each engine draws once per round, so the two stay in step. The upper bound is exclusive,
        // and an empty range such as 5 to 5 gives its lower bound.
        EXPECT_EQ(x, b.randomRange(0, 4));
        EXPECT_GE(x, 0);
        EXPECT_LT(x, 4);
    }
    EXPECT_EQ(a.randomRange(5, 5), 5);
}

} // namespace

namespace {

TEST(FillOverTime, FillsTheBarOverItsSecondsFromWhenItComesOn) {
    rh::Registry registry;
    rh::registerPlatformTypes(registry);
    rh::Engine engine(registry, {});
    std::string error;
    ASSERT_TRUE(
        engine.loadSceneJson(R"({"objects": [{"name": "Bar", "active": false, "components": [
      {"type": "Image", "fill": 0}, {"type": "FillOverTime", "seconds": 6}]}]})",
                             "bar.json", &error))
        << error;
    auto* image = engine.findPath("Bar")->getComponent<rh::Image>();
    // Were these 2 s counted, the bar would stand at 5/6 after the next 3 s and not at one half.
    engine.advance(2.0); // off: nothing moves
    EXPECT_EQ(image->fill(), 0.0f);
    engine.findPath("Bar")->setActive(true);
    engine.advance(3.0);
    EXPECT_NEAR(image->fill(), 0.5f, 0.01f);
    // Seven seconds on in total is more than the 6 the bar needs, and the fill stops at exactly 1.
    engine.advance(4.0);
    EXPECT_EQ(image->fill(), 1.0f);
}

} // namespace
