// The objects' change stamps, which the physics bridge relies on to skip
// objects that cannot have moved: every way of changing a transform must
// stamp the object, reads must not, and a change must be seen from below
// (changedSince) and from above (subtreeChangedSince).
#include "engine/builtins.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/reflect.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Root holds Mid and Other, Mid holds Leaf, and Away stands apart at the top level. Writes go to
// Mid, so Leaf shows the effect below it, Root the effect above it and Other the lack of one
// beside it.
class TransformStamps : public ::testing::Test {
  protected:
    TransformStamps() {
        rh::registerPlatformTypes(registry);
        rh::log().setEcho(false);
        std::string error;
        // The load is checked with EXPECT because the ASSERT macros return from the function,
        // which a constructor does not allow.
        EXPECT_TRUE(engine.loadSceneJson(R"({"objects": [
          {"name": "Root", "children": [
            {"name": "Mid", "position": [1, 2, 3], "children": [{"name": "Leaf"}]},
            {"name": "Other"}]},
          {"name": "Away"}]})",
                                         "stamps.json", &error))
            << error;
        root = engine.findPath("Root");
        mid = engine.findPath("Root/Mid");
        leaf = engine.findPath("Root/Mid/Leaf");
        other = engine.findPath("Root/Other");
        away = engine.findPath("Away");
    }
    rh::Registry registry;
    // Members are built in the order of their declaration, so the engine gets a registry that
    // already exists. The types are registered later, in the constructor body, but still before
    // the scene that uses them is loaded.
    rh::Engine engine{registry, {.assetsDir = RH_ASSETS_DIR, .seed = 3}};
    rh::GameObject *root, *mid, *leaf, *other, *away;
};

TEST_F(TransformStamps, EveryWriteToAnObjectIsSeenBelowAndAboveIt) {
    struct Case {
        const char* what;
        std::function<void(rh::GameObject&)> write;
    };
    // Asking a non-const object for local() must count as a write, because the caller gets a
    // reference it can write through later without another call.
    const std::vector<Case> cases = {
        {"local() written", [](rh::GameObject& o) { o.local().position.x += 1.0f; }},
        {"local() only asked for", [](rh::GameObject& o) { (void)o.local(); }},
        {"setPosition",
         [](rh::GameObject& o) {
             o.setPosition({5, 0, 0});
         }},
        {"setRotation",
         [](rh::GameObject& o) { o.setRotation(glm::angleAxis(0.5f, glm::vec3(0, 1, 0))); }},
        {"setEulerDegrees",
         [](rh::GameObject& o) {
             o.setEulerDegrees({0, 30, 0});
         }},
        {"rotateAround",
         [](rh::GameObject& o) {
             o.rotateAround({0, 0, 0}, 10.0f);
         }},
        {"moveTowards",
         [](rh::GameObject& o) {
             o.moveTowards({9, 9, 9}, 0.5f);
         }},
        {"lookAt",
         [](rh::GameObject& o) {
             o.lookAt({0, 0, 50});
         }},
        {"reparented", [this](rh::GameObject& o) { o.setParent(away); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The reparenting case leaves Mid under Away, so each pass puts it back first. This comes
        // before the stamp is read, or the move itself would pass for the write under test.
        mid->setParent(root);
        const uint64_t s = rh::GameObject::currentStamp();
        c.write(*mid);
        EXPECT_TRUE(mid->changedSince(s));
        EXPECT_TRUE(leaf->changedSince(s)); // through its parent
        EXPECT_TRUE(mid->subtreeChangedSince(s));
        EXPECT_TRUE(mid->parent()->subtreeChangedSince(s)); // Root, or Away once reparented
        EXPECT_FALSE(other->changedSince(s));
        EXPECT_FALSE(leaf->subtreeChangedSince(s)); // nothing below the leaf changed
        EXPECT_LE(mid->changeStamp(), rh::GameObject::currentStamp());
    }
}

TEST_F(TransformStamps, ReadsThroughConstObjectsStampNothing) {
    const uint64_t s = rh::GameObject::currentStamp();
    // The const reference selects the const local(). The same call on the non-const pointer would
    // stamp Mid and fail the checks below.
    const rh::GameObject& m = *mid;
    (void)m.local();
    (void)m.position();
    (void)m.rotation();
    (void)m.worldMatrix();
    (void)m.forward();
    (void)leaf->position();
    // An unchanged counter shows that no object at all was stamped, not just the ones asked about
    // below.
    EXPECT_EQ(rh::GameObject::currentStamp(), s);
    EXPECT_FALSE(leaf->changedSince(s));
    EXPECT_FALSE(root->subtreeChangedSince(s));
}

TEST_F(TransformStamps, TheHierarchyStampMovesWithActivityParentsAndDestroys) {
    struct Case {
        const char* what;
        std::function<void()> change;
        bool moves;
    };
    // The cases run in order, each on the state left by the one before. Leaf is switched off while
    // Mid is already off, so nothing changes its effective activity and the stamp must stay. Away
    // goes last because the case before it needs it as a parent.
    const std::vector<Case> cases = {
        {"a parent switched off", [this] { mid->setActive(false); }, true},
        {"a child switched off below an inactive parent", [this] { leaf->setActive(false); },
         false},
        {"the parent back on, the child still off", [this] { mid->setActive(true); }, true},
        {"a transform changed",
         [this] {
             mid->setPosition({0, 1, 0});
         },
         false},
        {"reparented", [this] { other->setParent(away); }, true},
        {"destroyed", [this] { engine.destroyObject(away); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint64_t h = rh::GameObject::hierarchyStamp();
        c.change();
        EXPECT_EQ(rh::GameObject::hierarchyStamp() != h, c.moves);
    }
}

} // namespace
