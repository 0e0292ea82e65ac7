/*
 * Writes a physics cargo layout out as scene JSON. The layout's bodies are walked in order, and
 * each body's shape decides the collider, the built-in mesh and the scale that stretches the mesh
 * over the same space. A lying cylinder's axis goes into the object's rotation, because its
 * collider is written upright. The name lookup turns a kind's text into the enum that the layout
 * takes.
 */
#include "truck/cargo_items.h"

#include "engine/object.h"

#include <algorithm>
#include <cmath>

namespace rh {

namespace {

// Rounds each component to four decimals, so 1.23456 becomes about 1.2346.
nlohmann::json vec(const glm::vec3& v) {
    auto r = [](float f) { return std::round(f * 10000.0f) / 10000.0f; };
    return nlohmann::json::array({r(v.x), r(v.y), r(v.z)});
}

} // namespace

// The match is exact, case included: "logs" gives nullopt.
std::optional<physics::CargoKind> cargoKindNamed(std::string_view name) {
    using physics::CargoKind;
    static const std::pair<const char*, CargoKind> kinds[] = {
        {"Logs", CargoKind::Logs},       {"Drums", CargoKind::Drums},
        {"Rocks", CargoKind::Rocks},     {"Bales", CargoKind::Bales},
        {"Crates", CargoKind::Crates},   {"Barrels", CargoKind::Barrels},
        {"CutWood", CargoKind::CutWood},
    };
    for (const auto& [n, k] : kinds)
        if (name == n)
            return k;
    return std::nullopt;
}

nlohmann::json cargoItemsJson(const CargoItemsDesc& desc) {
    using namespace physics;
    const std::vector<BodyDesc> items = cargoLayout(
        {.kind = desc.kind, .count = desc.count, .seed = desc.seed, .massScale = desc.massScale},
        desc.bedHalfSize);
    nlohmann::json out = nlohmann::json::array();
    const nlohmann::json color = {desc.color.r, desc.color.g, desc.color.b, desc.color.a};
    for (size_t i = 0; i < items.size(); ++i) {
        const BodyDesc& item = items[i];
        const ShapeDesc& s = item.shape;
        nlohmann::json o = {{"name", desc.name + std::to_string(i + 1)},
                            {"tag", desc.tag},
                            {"position", vec(item.position)}};
        nlohmann::json collider = {{"type", "Collider"}, {"friction", item.friction}};
        nlohmann::json mesh = {{"type", "MeshRenderer"}, {"color", color}};
        glm::vec3 scale(1.0f);
        glm::quat turn(1.0f, 0.0f, 0.0f, 0.0f);
        switch (s.type) {
        case ShapeType::Box:
            collider["shape"] = "box";
            collider["size"] = vec(2.0f * s.halfExtents);
            mesh["mesh"] = "box";
            scale = 2.0f * s.halfExtents;
            break;
        case ShapeType::Cylinder:
            collider["shape"] = "cylinder";
            // The collider takes a radius where the mesh scale takes a diameter: radius 0.3 and
            // half height 1 give size (0.3, 2, 0.3) but scale (0.6, 2, 0.6).
            collider["size"] = vec({s.radius, 2.0f * s.halfHeight, s.radius});
            mesh["mesh"] = "cylinder";
            scale = {2.0f * s.radius, 2.0f * s.halfHeight, 2.0f * s.radius};
            // Colliders stand upright; logs lie along the bed.
            if (s.axis == Axis::Z)
                turn = quatFromEulerDegrees({90.0f, 0.0f, 0.0f});
            if (s.axis == Axis::X)
                turn = quatFromEulerDegrees({0.0f, 0.0f, 90.0f});
            break;
        case ShapeType::ConvexHull: {
            collider["shape"] = "hull";
            glm::vec3 extent(0.0f);
            nlohmann::json points = nlohmann::json::array();
            for (const glm::vec3& p : s.points) {
                points.push_back(vec(p));
                // Keeps the farthest reach from the origin on each axis, so points from -0.2 to
                // 0.5 in x give a sphere 1.0 wide, centred on the object.
                extent = glm::max(extent, glm::abs(p));
            }
            collider["points"] = points;
            mesh["mesh"] = "sphere";
            scale = 2.0f * extent;
            break;
        }
        default:
            collider["shape"] = "sphere";
            collider["size"] = vec(glm::vec3(s.radius));
            mesh["mesh"] = "sphere";
            scale = glm::vec3(2.0f * s.radius);
            break;
        }
        // The turn applies first, in the shape's own frame, then the layout's rotation; swapped, a
        // rotated log would lie along the wrong axis.
        const glm::quat rotation = item.rotation * turn;
        // q and -q are the same rotation, hence the absolute value. Turns under about half a
        // degree are left out.
        if (std::fabs(rotation.w) < 0.99999f)
            o["euler"] = vec(eulerDegreesFromQuat(rotation));
        o["scale"] = vec(scale);
        o["components"] = {mesh,
                           collider,
                           {{"type", "Rigidbody"},
                            {"mass", item.mass},
                            {"linearDamping", item.linearDamping},
                            {"angularDamping", item.angularDamping}}};
        out.push_back(std::move(o));
    }
    return out;
}

} // namespace rh
