#include "platform/physics/physics_world.h"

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
