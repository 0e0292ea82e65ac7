// Static bodies follow their objects however the objects move: the bridge
// skips objects nothing has changed since it last looked, and the world only
// recomputes the boxes of static bodies it moved, so every way of moving a
// static object, directly or through an ancestor, must still reach the body
// and the broadphase (a ray from above finds the body where the object is).
#include "vehicle_fixture.h"

namespace vt {
namespace {

class SceneFollow : public Fixture {
  protected:
    void SetUp() override {
        Fixture::SetUp();
        json wall = box("Wall", {0, 1, 0}, {2, 2, 2}, false);
        json shed = {{"name", "Shed"}, {"position", vec(0, 0, 5)}, {"children", {wall}}};
        json yard = {{"name", "Yard"}, {"position", vec(20, 0, 20)}, {"children", {shed}}};
        json post = {{"name", "Post"}, {"position", vec(-30, 0, 60)}};
        json spare = {{"name", "Spare"}};
        load(scene({flatGround(), yard, post, spare}));
        frames(5); // past the first steps, so later ones look only at what changed
    }

    // The wall's body is where its object is, and the broadphase knows it.
    void expectBodyAtWall() {
        rh::GameObject& wall = object("Yard/Shed/Wall");
        const rh::physics::BodyHandle body = physics->bodyOf(wall);
        const glm::vec3 at = wall.position();
        const glm::vec3 p = physics->world().position(body);
        EXPECT_NEAR(p.x, at.x, 1e-4f);
        EXPECT_NEAR(p.y, at.y, 1e-4f);
        EXPECT_NEAR(p.z, at.z, 1e-4f);
        const glm::quat q = physics->world().rotation(body);
        EXPECT_NEAR(std::fabs(glm::dot(q, wall.rotation())), 1.0f, 1e-5f);
        const auto hit = physics->world().rayCast(at + glm::vec3(0, 10, 0), at);
        ASSERT_TRUE(hit.has_value());
        EXPECT_EQ(physics->objectOf(hit->body), &wall);
    }
};

TEST_F(SceneFollow, AStaticBodyFollowsEveryKindOfMoveOfItsObjectOrItsAncestors) {
    struct Case {
        const char* what;
        std::function<void()> move;
    };
    const std::vector<Case> cases = {
        {"its grandparent moved",
         [&] {
             object("Yard").setPosition({25, 0, 30});
         }},
        {"its local transform written", [&] { object("Yard/Shed/Wall").local().position.x = 4; }},
        {"its parent turned",
         [&] { object("Yard/Shed").setRotation(glm::angleAxis(0.7f, glm::vec3(0, 1, 0))); }},
        {"another object destroyed as it moves",
         [&] {
             engine->destroyObject(&object("Spare"));
             object("Yard/Shed/Wall").setPosition({0, 1, -20});
         }},
        {"its grandparent switched off, moved and on again",
         [&] {
             object("Yard").setActive(false);
             frames(1);
             object("Yard").setPosition({-5, 0, 40});
             object("Yard").setActive(true);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const glm::vec3 before = object("Yard/Shed/Wall").position();
        c.move();
        frames(2);
        EXPECT_GT(glm::length(object("Yard/Shed/Wall").position() - before), 1.0f);
        expectBodyAtWall();
    }
}

TEST_F(SceneFollow, AReparentedObjectFollowsItsNewAncestors) {
    rh::GameObject& wall = object("Yard/Shed/Wall");
    wall.setParent(&object("Post"));
    frames(2);
    // Its path has changed: find it under its new parent.
    rh::GameObject& post = object("Post");
    ASSERT_EQ(wall.parent(), &post);
    const glm::vec3 p0 = physics->world().position(physics->bodyOf(wall));
    EXPECT_NEAR(p0.x, wall.position().x, 1e-4f);
    post.setPosition({-30, 0, 80}); // the new root moves; the old one does not
    object("Yard").setPosition({0, 0, 0});
    frames(2);
    const glm::vec3 p = physics->world().position(physics->bodyOf(wall));
    EXPECT_NEAR(p.x, wall.position().x, 1e-4f);
    EXPECT_NEAR(p.z, wall.position().z, 1e-4f);
    const auto hit =
        physics->world().rayCast(wall.position() + glm::vec3(0, 10, 0), wall.position());
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(physics->objectOf(hit->body), &wall);
}

} // namespace
} // namespace vt
