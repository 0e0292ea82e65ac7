#include "physics/physics_world.h"

#include "physics_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace rh::physics {
namespace {

using test::run;

int count(const std::vector<PhysicsEvent>& events, PhysicsEventKind kind, uint64_t self,
          uint64_t other) {
    return int(std::count_if(events.begin(), events.end(), [&](const PhysicsEvent& e) {
        return e.kind == kind && e.self == self && e.other == other;
    }));
}

// Heights of a tilted, offset grid: nothing is centred on zero, so a wrong
// vertical or horizontal placement of the terrain shape shows.
TEST(Heightfield, SamplesLandWhereTheGridPutsThem) {
    PhysicsWorld world;
    HeightfieldDesc desc{
        .columns = 5, .rows = 4, .cellSize = 3.0f, .origin = {10.0f, 2.0f, -20.0f}, .userId = 7};
    for (int r = 0; r < desc.rows; ++r)
        for (int c = 0; c < desc.columns; ++c)
            desc.heights.push_back(1.0f + 0.5f * float(c) + 2.0f * float(r));
    const BodyHandle ground = world.createHeightfield(desc);

    struct Case {
        int col, row;
    };
    for (Case k : {Case{0, 0}, Case{4, 0}, Case{1, 2}, Case{4, 3}, Case{2, 1}}) {
        // A hair inside the grid, so rays at its edges still strike it.
        const float x =
            desc.origin.x + float(k.col) * desc.cellSize + (k.col == 0 ? 1e-3f : -1e-3f);
        const float z =
            desc.origin.z + float(k.row) * desc.cellSize + (k.row == 0 ? 1e-3f : -1e-3f);
        const float expected = desc.origin.y + desc.heights[size_t(k.row * desc.columns + k.col)];
        const auto hit = world.rayCast({x, 50.0f, z}, {x, -50.0f, z});
        ASSERT_TRUE(hit) << k.col << "," << k.row;
        EXPECT_NEAR(hit->point.y, expected, 3e-3f) << k.col << "," << k.row;
        EXPECT_EQ(hit->body, ground);
        EXPECT_EQ(hit->userId, 7u);
    }
}

TEST(Heightfield, FlatGroundHoldsABodyAtItsHeight) {
    PhysicsWorld world;
    test::makeGround(world, 3.0f);
    const BodyHandle ball = world.createBody({.shape = Shape::sphere(0.5f), .position = {0, 5, 0}});
    run(world, 180);
    EXPECT_NEAR(world.position(ball).y, 3.5f, 0.02f);
}

// Static bodies settle out of the broadphase's per-step work after their
// first steps; moving, removing, disabling and enabling them afterwards
// must still reach the broadphase.
TEST(Statics, MovedRemovedAndReenabledAfterSettlingStillCollideWhereTheyAre) {
    PhysicsWorld world;
    std::vector<BodyHandle> slabs;
    for (int i = 0; i < 6; ++i)
        slabs.push_back(world.createBody({.type = BodyType::Static,
                                          .shape = Shape::box({1, 0.25f, 1}),
                                          .position = {4.0f * float(i), 0, 0}}));
    run(world, 10);
    world.setTransform(slabs[1], {4, 0, 20}, {1, 0, 0, 0}); // moved away
    world.destroyBody(slabs[2]);
    world.setEnabled(slabs[3], false);
    run(world, 5);
    world.setEnabled(slabs[3], true);
    run(world, 5);

    auto dropOn = [&](float x, float z) {
        const BodyHandle ball =
            world.createBody({.shape = Shape::sphere(0.25f), .position = {x, 2, z}});
        run(world, 120);
        const float y = world.position(ball).y;
        world.destroyBody(ball);
        return y;
    };
    EXPECT_NEAR(dropOn(4, 20), 0.5f, 0.02f); // the moved slab, at its new place
    EXPECT_LT(dropOn(4, 0), -5.0f);          // and nothing where it was
    EXPECT_LT(dropOn(8, 0), -5.0f);          // the removed one
    EXPECT_NEAR(dropOn(12, 0), 0.5f, 0.02f); // the one enabled again
    EXPECT_NEAR(dropOn(20, 0), 0.5f, 0.02f); // one left alone
    EXPECT_TRUE(world.rayCast({0, 5, 0}, {0, -5, 0}).has_value());
    EXPECT_FALSE(world.rayCast({4, 5, 0}, {4, -5, 0}).has_value());
}

struct TriggerFixture : ::testing::Test {
    PhysicsWorld world;
    BodyHandle pad = world.createBody({.type = BodyType::Static,
                                       .role = BodyRole::Trigger,
                                       .shape = Shape::box({2, 0.05f, 2}),
                                       .userId = 1});
    // A two-part sensor: both parts pass through the pad, still one pair.
    BodyHandle sensor = world.createBody(
        {.type = BodyType::Kinematic,
         .role = BodyRole::Sensor,
         .shape = Shape::compound({{Shape::box({0.3f, 0.3f, 0.3f}), {0, 0, -0.5f}},
                                   {Shape::box({0.3f, 0.3f, 0.3f}), {0, 0, 0.5f}}}),
         .position = {0, 0, -6},
         .userId = 2});

    // Moves the sensor along z, one step per call, collecting all events.
    std::vector<PhysicsEvent> sweep(float fromZ, float toZ, int steps) {
        std::vector<PhysicsEvent> all;
        for (int i = 1; i <= steps; ++i) {
            const float z = fromZ + (toZ - fromZ) * float(i) / float(steps);
            world.setKinematicTarget(sensor, {0, 0, z}, {1, 0, 0, 0});
            world.step();
            for (const PhysicsEvent& e : world.takeEvents())
                all.push_back(e);
        }
        return all;
    }
};

TEST_F(TriggerFixture, SensorThroughTriggerEntersThenExitsOnceEach) {
    const auto events = sweep(-6, 6, 60);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(count(events, PhysicsEventKind::TriggerEnter, 1, 2), 1);
    EXPECT_EQ(count(events, PhysicsEventKind::TriggerEnter, 2, 1), 1);
    EXPECT_EQ(count(events, PhysicsEventKind::TriggerExit, 1, 2), 1);
    EXPECT_EQ(count(events, PhysicsEventKind::TriggerExit, 2, 1), 1);
    EXPECT_EQ(events[0].kind, PhysicsEventKind::TriggerEnter);
    EXPECT_EQ(events[3].kind, PhysicsEventKind::TriggerExit);
    EXPECT_EQ(events[0].selfBody, pad);
    EXPECT_EQ(events[0].otherBody, sensor);
}

TEST_F(TriggerFixture, EnterAndExitWithinOneBatchAreBothKept) {
    std::vector<PhysicsEvent> events;
    for (int i = 1; i <= 30; ++i) {
        world.setKinematicTarget(sensor, {0, 0, -6.0f + 0.4f * float(i)}, {1, 0, 0, 0});
        world.step();
    }
    events = world.takeEvents();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].kind, PhysicsEventKind::TriggerEnter);
    EXPECT_EQ(events[3].kind, PhysicsEventKind::TriggerExit);
    EXPECT_TRUE(world.takeEvents().empty());
}

TEST_F(TriggerFixture, DestroyingInsideTheTriggerSendsNothingMore) {
    sweep(-6, 0, 30);
    world.destroyBody(sensor);
    run(world, 10);
    EXPECT_TRUE(world.takeEvents().empty());
    EXPECT_FALSE(world.isValid(sensor));

    // The slot is reused; the old handle stays dead and the new body starts afresh.
    const BodyHandle again = world.createBody({.type = BodyType::Kinematic,
                                               .role = BodyRole::Sensor,
                                               .shape = Shape::box({0.3f, 0.3f, 0.3f}),
                                               .userId = 3});
    EXPECT_EQ(again.index, sensor.index);
    EXPECT_FALSE(world.isValid(sensor));
    world.step();
    const auto events = world.takeEvents();
    EXPECT_EQ(count(events, PhysicsEventKind::TriggerEnter, 1, 3), 1);
    EXPECT_EQ(count(events, PhysicsEventKind::TriggerEnter, 1, 2), 0);
}

TEST_F(TriggerFixture, EventsNotYetTakenDieWithTheirBody) {
    sweep(-6, -3, 10);
    world.setKinematicTarget(sensor, {0, 0, 0}, {1, 0, 0, 0});
    world.step(); // the entry is queued, not taken
    world.destroyBody(sensor);
    EXPECT_TRUE(world.takeEvents().empty());
}

TEST_F(TriggerFixture, DisablingLeavesSilentlyAndEnablingEntersAgain) {
    sweep(-6, 0, 30);
    world.setEnabled(sensor, false);
    run(world, 5);
    EXPECT_TRUE(world.takeEvents().empty());
    world.setEnabled(sensor, true);
    run(world, 2);
    const auto events = world.takeEvents();
    EXPECT_EQ(count(events, PhysicsEventKind::TriggerEnter, 2, 1), 1);
    EXPECT_EQ(events.size(), 2u);
}

TEST(Collision, CompoundHitRaisesOneBeginPerBodyPairAndSoloSideCanBeMuted) {
    PhysicsWorld world;
    test::makeGround(world, 0.0f, {}, 100);
    // A slab of three boxes; the falling box lands across two of them.
    world.createBody({.type = BodyType::Static,
                      .shape = Shape::compound({{Shape::box({1, 0.5f, 1}), {-2, 0.5f, 0}},
                                                {Shape::box({1, 0.5f, 1}), {0, 0.5f, 0}},
                                                {Shape::box({1, 0.5f, 1}), {2, 0.5f, 0}}}),
                      .userId = 10,
                      .reportEvents = false});
    world.createBody({.shape = Shape::box({1.5f, 0.2f, 0.5f}),
                      .position = {-1, 3, 0},
                      .mass = 50,
                      .userId = 11});
    run(world, 180);
    const auto events = world.takeEvents();
    EXPECT_EQ(count(events, PhysicsEventKind::CollisionBegin, 11, 10), 1);
    EXPECT_EQ(count(events, PhysicsEventKind::CollisionBegin, 10, 11), 0); // muted side
    EXPECT_EQ(count(events, PhysicsEventKind::CollisionBegin, 11, 100),
              0); // never reached the ground
}

TEST(Collision, TriggersAndSensorsAreNotSolid) {
    PhysicsWorld world;
    test::makeGround(world);
    world.createBody({.type = BodyType::Static,
                      .role = BodyRole::Trigger,
                      .shape = Shape::box({2, 1, 2}),
                      .position = {0, 1, 0},
                      .userId = 1});
    // A sensor body over solid ground meets neither the ground nor the dynamic box.
    world.createBody({.type = BodyType::Kinematic,
                      .role = BodyRole::Sensor,
                      .shape = Shape::box({1, 1, 1}),
                      .position = {5, 0, 0},
                      .userId = 2});
    const BodyHandle box = world.createBody(
        {.shape = Shape::box({0.5f, 0.5f, 0.5f}), .position = {0, 4, 0}, .userId = 3});
    world.createBody({.shape = Shape::box({0.5f, 0.5f, 0.5f}), .position = {5, 4, 0}, .userId = 4});
    run(world, 240);
    EXPECT_NEAR(world.position(box).y, 0.5f, 0.03f);      // fell through the trigger to the ground
    EXPECT_FALSE(world.rayCast({0, 5, 0}, {0, 1.5f, 0})); // rays pass through the trigger
    const auto events = world.takeEvents();
    EXPECT_EQ(count(events, PhysicsEventKind::TriggerEnter, 1, 3), 1);
    for (const PhysicsEvent& e : events) {
        EXPECT_NE(e.self, 2u);
        EXPECT_NE(e.other, 2u);
    }
}

// A sphere swept past a thin pole meets it where a ray along its centre
// line misses; it passes what it is told to skip, triggers, and what it
// already overlaps at its start, and stops at the ground it is swept into.
TEST(SphereCast, MeetsWhatARayMissesAndSkipsWhatItIsTold) {
    PhysicsWorld world;
    test::makeGround(world);
    const BodyHandle pole = world.createBody({.type = BodyType::Static,
                                              .shape = Shape::box({0.05f, 2, 0.05f}),
                                              .position = {0.25f, 2, 5},
                                              .userId = 1});
    world.createBody({.type = BodyType::Static,
                      .role = BodyRole::Trigger,
                      .shape = Shape::box({2, 2, 0.5f}),
                      .position = {0, 2, 2},
                      .userId = 2});
    const BodyHandle start = world.createBody({.type = BodyType::Static,
                                               .shape = Shape::box({0.5f, 0.5f, 0.5f}),
                                               .position = {0, 2, 0},
                                               .userId = 3});
    const glm::vec3 from{0, 2, 0}, to{0, 2, 10};
    EXPECT_FALSE(world.rayCast({0, 2, 0.6f}, to)) << "the ray passes beside the pole";

    const auto hit = world.sphereCast(from, to, 0.3f);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->body, pole);
    // The centre stops 0.3 m short of the pole's near face, beside its axis.
    const glm::vec3 centre = glm::mix(from, to, hit->fraction);
    EXPECT_NEAR(glm::length(glm::vec2(centre.x, centre.z) - glm::vec2(0.25f, 4.95f)), 0.3f, 0.05f);
    EXPECT_NEAR(hit->point.z, 4.95f, 0.06f);

    EXPECT_FALSE(world.sphereCast(from, to, 0.3f, [&](BodyHandle b) { return b == pole; }));
    EXPECT_FALSE(world.sphereCast(from, to, 0.1f)) << "a thinner sphere passes the pole";

    const auto down = world.sphereCast({3, 5, 0}, {3, -5, 0}, 0.5f);
    ASSERT_TRUE(down);
    EXPECT_NEAR(glm::mix(5.0f, -5.0f, down->fraction), 0.5f, 0.05f) << "rests on the ground";
    EXPECT_GT(down->normal.y, 0.99f);
    EXPECT_NE(down->body, start);
    for (float bad : {0.0f, -1.0f, NAN})
        EXPECT_FALSE(world.sphereCast(from, to, bad));
}

// A compound of one hull is built as the hull with its points placed: the
// child's offset and turn must survive that.
TEST(Shapes, AOneHullCompoundStaysWhereItsChildIsPlaced) {
    PhysicsWorld world;
    const std::vector<glm::vec3> post = {{-0.2f, -1, -0.2f}, {0.2f, -1, -0.2f}, {-0.2f, -1, 0.2f},
                                         {0.2f, -1, 0.2f},   {-0.2f, 1, -0.2f}, {0.2f, 1, -0.2f},
                                         {-0.2f, 1, 0.2f},   {0.2f, 1, 0.2f}};
    const glm::quat laid = glm::angleAxis(1.5707963f, glm::vec3(1, 0, 0)); // its length along z
    world.createBody({.type = BodyType::Static,
                      .shape = Shape::compound({{Shape::convexHull(post), {3, 1, 0}, laid}}),
                      .position = {10, 0, 0}});
    // Lying cylinders take the same path.
    world.createBody({.type = BodyType::Static,
                      .shape = Shape::compound({{Shape::cylinder(0.3f, 1.0f, Axis::Z), {0, 2, 0}}}),
                      .position = {-10, 0, 0}});
    struct Case {
        float x, z, top; // top < 0: the ray misses
    };
    for (Case k : {Case{13, 0, 1.2f}, Case{13, 0.9f, 1.2f}, Case{13, 1.1f, -1}, Case{10, 0, -1},
                   Case{-10, 0, 2.3f}, Case{-10, 0.9f, 2.3f}, Case{-10, 1.1f, -1}}) {
        const auto hit = world.rayCast({k.x, 10, k.z}, {k.x, -10, k.z});
        if (k.top < 0) {
            EXPECT_FALSE(hit) << k.x << "," << k.z;
            continue;
        }
        ASSERT_TRUE(hit) << k.x << "," << k.z;
        EXPECT_NEAR(hit->point.y, k.top, 0.05f) << k.x << "," << k.z; // hull margins round it
    }
}

// Convex pairs whose boxes overlap but that are apart skip the contact search
// until their motion relative to each other could have closed the gap: a
// push and a turn must still bring them together.
TEST(Collision, ApartPairsInOverlappingBoxesMeetWhenMovedOrTurnedTogether) {
    PhysicsWorld world;
    world.setGravity({0, 0, 0});
    // Two long logs turned 45 degrees about y: their world boxes overlap
    // widely, the logs themselves are 0.4 m apart.
    const glm::quat diagonal = glm::angleAxis(0.7853982f, glm::vec3(0, 1, 0));
    const glm::vec3 across = diagonal * glm::vec3(0, 0, 1);
    const BodyHandle a = world.createBody({.shape = Shape::cylinder(0.25f, 1.5f, Axis::X),
                                           .position = -0.45f * across,
                                           .rotation = diagonal,
                                           .mass = 50,
                                           .allowSleep = false,
                                           .userId = 1});
    const BodyHandle b = world.createBody({.shape = Shape::cylinder(0.25f, 1.5f, Axis::X),
                                           .position = 0.45f * across,
                                           .rotation = diagonal,
                                           .mass = 50,
                                           .allowSleep = false,
                                           .userId = 2});
    run(world, 30);
    EXPECT_EQ(count(world.takeEvents(), PhysicsEventKind::CollisionBegin, 1, 2), 0);
    world.setLinearVelocity(a, 4.0f * across);
    run(world, 30);
    EXPECT_EQ(count(world.takeEvents(), PhysicsEventKind::CollisionBegin, 1, 2), 1);
    // Pushed along together, b ahead: a did not pass through it.
    EXPECT_GT(glm::dot(world.position(b) - world.position(a), across), 0.45f);

    // A log spinning on the spot into a post beside its middle, apart along
    // the line between them. In the post's frame (the post made first, the
    // pair's first side) the log's origin does not move: only the turn closes
    // the gap.
    PhysicsWorld spin;
    spin.setGravity({0, 0, 0});
    spin.createBody({.type = BodyType::Static,
                     .shape = Shape::box({0.2f, 0.5f, 0.2f}),
                     .position = 0.8f * across,
                     .rotation = diagonal,
                     .userId = 4});
    const BodyHandle log = spin.createBody({.shape = Shape::cylinder(0.25f, 1.5f, Axis::X),
                                            .rotation = diagonal,
                                            .mass = 50,
                                            .allowSleep = false,
                                            .userId = 3});
    run(spin, 5);
    spin.setAngularVelocity(log, {0, 3, 0});
    run(spin, 40);
    EXPECT_EQ(count(spin.takeEvents(), PhysicsEventKind::CollisionBegin, 3, 4), 1);
    EXPECT_LT(spin.angularVelocity(log).y, 2.0f); // stopped or turned back by the post
}

TEST(Kinematic, TargetMovesTheBodyAndPushesDynamicOnes) {
    PhysicsWorld world;
    test::makeGround(world);
    const BodyHandle pusher = world.createBody(
        {.type = BodyType::Kinematic, .shape = Shape::box({0.5f, 1, 2}), .position = {-3, 1, 0}});
    const BodyHandle crate = world.createBody(
        {.shape = Shape::box({0.5f, 0.5f, 0.5f}), .position = {0, 0.5f, 0}, .mass = 20});
    for (int i = 1; i <= 120; ++i) {
        world.setKinematicTarget(pusher, {-3.0f + 0.05f * float(i), 1, 0}, {1, 0, 0, 0});
        world.step();
    }
    EXPECT_NEAR(world.position(pusher).x, 3.0f, 1e-4f);
    EXPECT_GT(world.position(crate).x, 3.4f);
    run(world, 30); // no new target: it stays
    EXPECT_NEAR(world.position(pusher).x, 3.0f, 1e-4f);
}

TEST(Water, DragSlowsBodiesInside) {
    PhysicsWorld world;
    world.setGravity({0, 0, 0});
    world.createBody({.type = BodyType::Static,
                      .role = BodyRole::Trigger,
                      .shape = Shape::box({5, 5, 5}),
                      .position = {10, 0, 0},
                      .linearDrag = 0.8f});
    const BodyHandle wet = world.createBody({.shape = Shape::sphere(0.5f),
                                             .position = {0, 0, 0},
                                             .linearDamping = 0,
                                             .linearVelocity = {10, 0, 0},
                                             .allowSleep = false});
    const BodyHandle dry = world.createBody({.shape = Shape::sphere(0.5f),
                                             .position = {0, 0, 30},
                                             .linearDamping = 0,
                                             .linearVelocity = {10, 0, 0},
                                             .allowSleep = false});
    run(world, 60);
    EXPECT_NEAR(world.linearVelocity(dry).x, 10.0f, 1e-3f);
    EXPECT_LT(world.linearVelocity(wet).x, 6.0f);
    EXPECT_GT(world.position(wet).x, 5.0f); // it got in
}

TEST(Handles, InvalidHandlesReadDefaultsAndChangeNothing) {
    PhysicsWorld world;
    const BodyHandle none;
    EXPECT_FALSE(world.isValid(none));
    EXPECT_EQ(world.position(none), glm::vec3(0.0f));
    EXPECT_EQ(world.userId(none), 0u);
    world.setTransform(none, {1, 2, 3}, {1, 0, 0, 0});
    world.destroyBody(none);
    const VehicleHandle noTruck;
    EXPECT_FALSE(world.isValid(noTruck));
    EXPECT_EQ(world.vehicleState(noTruck).speedKmh, 0.0f);
    EXPECT_TRUE(world.loadCargo(noTruck, {}).empty());
}

TEST(Stepping, AdvanceRunsWholeFixedStepsAndKeepsTheRest) {
    PhysicsWorld world;
    world.setFixedStep(0.01f);
    EXPECT_EQ(world.advance(0.025f), 2);
    EXPECT_EQ(world.advance(0.006f), 1);  // 0.005 carried over
    EXPECT_EQ(world.advance(1.0f, 4), 4); // capped; the excess is dropped
    EXPECT_EQ(world.advance(0.0f), 0);
    EXPECT_NEAR(world.time(), 0.07, 1e-6);
}

} // namespace
} // namespace rh::physics
