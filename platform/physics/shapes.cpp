/*
 * Turns plain shape descriptions into Bullet collision shapes. The functions in Shape merely fill
 * in a ShapeDesc; Bullet objects come into being when buildShape hands the description to build,
 * which calls itself for the children of a compound. Each shape made is appended to the parts of
 * one OwnedShape, children ahead of the compound that points at them, so the last part is the
 * shape of the whole description.
 */
#include "platform/physics/impl/world_impl.h"

#include <BulletCollision/CollisionShapes/btConvexHullShape.h>

#include <initializer_list>
#include <utility>

namespace rh::physics {

namespace Shape {
ShapeDesc box(const glm::vec3& halfExtents) {
    return {.type = ShapeType::Box, .halfExtents = halfExtents};
}
ShapeDesc sphere(float radius) { return {.type = ShapeType::Sphere, .radius = radius}; }
ShapeDesc cylinder(float radius, float halfHeight, Axis axis) {
    return {.type = ShapeType::Cylinder, .radius = radius, .halfHeight = halfHeight, .axis = axis};
}
// halfHeight covers the straight middle without the round ends: radius 0.5 and halfHeight 1 give a
// capsule 3 long from tip to tip.
ShapeDesc capsule(float radius, float halfHeight, Axis axis) {
    return {.type = ShapeType::Capsule, .radius = radius, .halfHeight = halfHeight, .axis = axis};
}
ShapeDesc convexHull(std::vector<glm::vec3> points) {
    return {.type = ShapeType::ConvexHull, .points = std::move(points)};
}
ShapeDesc compound(std::vector<ShapeChild> children) {
    return {.type = ShapeType::Compound, .children = std::move(children)};
}
} // namespace Shape

namespace {

// Hulls get a thin margin: the margin lies outside the points, so the usual
// 4 cm would leave rocks visibly floating.
constexpr btScalar kHullMargin = 0.01f;
// Corners sit 30 degrees apart on the full radius, so the flats lie at cos(15 degrees), about
// 0.966 of it, before the margin is added.
constexpr int kCylinderSides = 12;

// Appends the shape for `d` last, after whatever its children appended; the compound case counts
// on this when it reads parts.back().
void build(const ShapeDesc& d, OwnedShape& out) {
    std::unique_ptr<btCollisionShape> shape;
    switch (d.type) {
    case ShapeType::Box:
    {
        // Zero or negative half extents become 1 cm, so a flat box keeps some thickness.
        auto box = std::make_unique<btBoxShape>(toBt(glm::max(d.halfExtents, glm::vec3(0.01f))));
        box->initializePolyhedralFeatures();
        shape = std::move(box);
        break;
    }
    case ShapeType::Sphere:
        shape = std::make_unique<btSphereShape>(btMax(d.radius, 0.01f));
        break;
    case ShapeType::Cylinder: {
        // A prism rather than the implicit cylinder: parallel logs and drums
        // standing on each other keep a full contact patch and rest still,
        // where the implicit shape gives one point at a time and creeps.
        const btScalar r = btMax(d.radius, 0.01f);
        const btScalar h = btMax(d.halfHeight, 0.01f);
        auto hull = std::make_unique<btConvexHullShape>();
        for (int i = 0; i < kCylinderSides; ++i) {
            // With 12 sides, i = 3 gives a quarter turn: u is 0 and v is r.
            const btScalar a = SIMD_2_PI * btScalar(i) / btScalar(kCylinderSides);
            const btScalar u = r * btCos(a);
            const btScalar v = r * btSin(a);
            // Two points per angle, one on each end face, 24 in all. Passing false puts off the
            // bounding box update, which recalcLocalAabb then does once for the whole hull.
            for (btScalar end : {-h, h}) {
                if (d.axis == Axis::X)
                    hull->addPoint(btVector3(end, u, v), false);
                else if (d.axis == Axis::Z)
                    hull->addPoint(btVector3(u, v, end), false);
                else
                    hull->addPoint(btVector3(u, end, v), false);
            }
        }
        hull->recalcLocalAabb();
        hull->setMargin(kHullMargin);
        hull->initializePolyhedralFeatures();
        shape = std::move(hull);
        break;
    }
    case ShapeType::Capsule: {
        const btScalar r = btMax(d.radius, 0.01f);
        // Bullet wants the full length of the straight part. A negative halfHeight counts as 0,
        // which leaves a ball of the given radius.
        const btScalar len = 2.0f * btMax(d.halfHeight, 0.0f);
        if (d.axis == Axis::X)
            shape = std::make_unique<btCapsuleShapeX>(r, len);
        else if (d.axis == Axis::Z)
            shape = std::make_unique<btCapsuleShapeZ>(r, len);
        else
            shape = std::make_unique<btCapsuleShape>(r, len);
        break;
    }
    case ShapeType::ConvexHull: {
        auto hull = std::make_unique<btConvexHullShape>();
        for (const glm::vec3& p : d.points) hull->addPoint(toBt(p), false);
        // An empty list still yields a hull with one vertex, at the origin.
        if (d.points.empty()) hull->addPoint(btVector3(0, 0, 0), false);
        hull->recalcLocalAabb();
        hull->setMargin(kHullMargin);
        hull->initializePolyhedralFeatures();
        shape = std::move(hull);
        break;
    }
    case ShapeType::Compound: {
        auto compound = std::make_unique<btCompoundShape>(true, int(d.children.size()));
        for (const ShapeChild& child : d.children) {
            build(child.shape, out);
            // The compound stores a bare pointer while out.parts keeps ownership. Growth of parts
            // moves the owning pointers and not the shapes, so the address stays good as long as
            // the OwnedShape keeps its parts.
            compound->addChildShape(toBt(child.position, glm::normalize(child.rotation)),
                                    out.parts.back().get());
        }
        shape = std::move(compound);
        break;
    }
    }
    out.parts.push_back(std::move(shape));
}

} // namespace

// A lone box gives one part; a compound of two boxes gives three, with the compound at index 2.
OwnedShape buildShape(const ShapeDesc& desc) {
    OwnedShape out;
    build(desc, out);
    return out;
}

} // namespace rh::physics
