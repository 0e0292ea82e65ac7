// Shared set-up of the physics tests: flat or bumpy heightfield ground, a
// truck on it, and a simple cruise control that drives it through its input.
#pragma once

#include "physics/physics_world.h"

#include <glm/glm.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace rh::physics::test {

// Ground 200 m wide and 400 m long (z from -100 to 300), at height `base`;
// `height(x, z)` adds relief.
inline BodyHandle makeGround(PhysicsWorld& world, float base = 0.0f,
                             const std::function<float(float, float)>& height = {},
                             uint64_t id = 9000) {
    HeightfieldDesc desc{.columns = 101,
                         .rows = 201,
                         .cellSize = 2.0f,
                         .origin = {-100.0f, base, -100.0f},
                         .userId = id};
    desc.heights.resize(size_t(desc.columns * desc.rows));
    for (int r = 0; r < desc.rows; ++r)
        for (int c = 0; c < desc.columns; ++c)
            desc.heights[size_t(r * desc.columns + c)] =
                height ? height(desc.origin.x + float(c) * desc.cellSize,
                                desc.origin.z + float(r) * desc.cellSize)
                       : 0.0f;
    return world.createHeightfield(desc);
}

inline void run(PhysicsWorld& world, int steps) {
    for (int i = 0; i < steps; ++i)
        world.step();
}

// Drives at about `kmh` with gentle pedals; `steer` as given.
inline VehicleInput cruise(const VehicleState& s, float kmh, float steer = 0.0f) {
    const float error = kmh - s.speedKmh;
    VehicleInput in;
    in.throttle = std::clamp(error * 0.08f, 0.0f, 0.6f);
    in.brake = std::clamp(-error * 0.05f, 0.0f, 0.3f);
    in.steer = steer;
    return in;
}

inline float heading(const glm::quat& q) {
    const glm::vec3 f = q * glm::vec3(0, 0, 1);
    return std::atan2(f.x, f.z);
}

// Items no longer on the bed: beyond its edges or below its floor.
inline int itemsOffBed(const PhysicsWorld& world, VehicleHandle truck,
                       const std::vector<BodyHandle>& items) {
    const BedFrame bed = world.vehicleBed(truck);
    const glm::quat inv = glm::inverse(bed.rotation);
    int off = 0;
    for (BodyHandle h : items) {
        const glm::vec3 p = inv * (world.position(h) - bed.position);
        if (std::fabs(p.x) > bed.halfSize.x + 0.2f || std::fabs(p.z) > bed.halfSize.y + 0.3f ||
            p.y < -0.2f)
            ++off;
    }
    return off;
}

} // namespace rh::physics::test
