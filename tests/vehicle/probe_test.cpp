/*
 * Drives a truck with a load of logs in a long curve over rolling ground and prints when the bed
 * count first drops below six. Two runs switch on the scene's cargo group and differ in pedals and
 * steering; the third loads the bodies straight into the physics world. It reports by printing and
 * sets no expectations of its own on the load.
 */
#include "vehicle_fixture.h"
namespace vt { namespace {
class Probe : public Fixture {};
TEST_F(Probe, Circle) {
    writeHeightfield("pg.r16", 257, 512.0f, 10.0f, [](float x, float z) { return 4.0f + 0.6f * std::sin(0.05f * x) * std::cos(0.04f * z) + 0.2f * std::sin(0.3f * z); });
    for (int variant = 0; variant < 3; ++variant) {
        json t = truck({cargoGroup(rh::physics::CargoKind::Logs, false)}, 2, {60, 1, 0});
        load(scene({terrain("pg.r16", 257, 512.0f, 10.0f, {-256, -4, -256}), t}));
        rh::physics::PhysicsWorld& w = physics->world();
        std::vector<rh::physics::BodyHandle> direct;
        engine->advance(0.01);
        if (variant == 2) direct = w.loadCargo(physics->vehicleOf(truckObject()), {.kind = rh::physics::CargoKind::Logs, .firstUserId = 100000});
        else object("Truck/Load").setActive(true);
        engine->advance(2.0);
        int lost = -1;
        for (int i = 0; i < 120 * 60; ++i) {
            const float kmh = state().speedKmh;
            const float e = 30.0f - kmh;
            if (variant == 0) rh::setDriveCommand(rh::DriveSource::Program, {std::clamp(e * 0.08f, 0.0f, 0.8f), std::clamp(-e * 0.05f, 0.0f, 0.4f), -0.12f});
            else rh::setDriveCommand(rh::DriveSource::Program, {std::clamp(e * 0.08f, 0.0f, 0.6f), 0, -0.15f});
            engine->frame(1.0 / 60);
            int on = physics->itemsOnBed(truckObject());
            // Bodies loaded directly are counted here by taking each position into the bed's
            // frame. The bed's halfSize.y runs along z, and 0.3 m of slack is allowed.
            if (variant == 2) { on = 0; const auto bed = w.vehicleBed(physics->vehicleOf(truckObject())); for (auto h : direct) { glm::vec3 p = glm::inverse(bed.rotation) * (w.position(h) - bed.position); on += std::fabs(p.x) <= bed.halfSize.x + 0.3f && std::fabs(p.z) <= bed.halfSize.y + 0.3f && p.y > -0.3f; } }
            if (lost < 0 && on < 6) { lost = i; printf("variant %d: lost an item at %.1f s, pos %.1f %.1f %.1f\n", variant, i / 60.0, truckObject().position().x, truckObject().position().y, truckObject().position().z); }
        }
        printf("variant %d: end on bed %d\n", variant, variant == 2 ? -1 : physics->itemsOnBed(truckObject()));
    }
}
}}
