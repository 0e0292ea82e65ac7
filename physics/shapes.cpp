/*
 * Turns shape descriptions into Bullet collision shapes. The Shape helpers fill in a ShapeDesc;
 * buildShape() hands it to build(), which calls itself for the children of a compound and appends
 * each finished shape to OwnedShape::parts. A child is appended before its parent, so the last
 * part is the shape for the whole description. A btCompoundShape only points at its children, so
 * the parts must be kept together for as long as the shape is in use.
 */
#include "physics/impl/fast_shapes.h"
#include "physics/impl/world_impl.h"

#include <BulletCollision/CollisionShapes/btConvexHullShape.h>

#include <initializer_list>
#include <utility>

namespace rh::physics {

namespace Shape {
ShapeDesc box(const glm::vec3& halfExtents) {
    return {.type = ShapeType::Box, .halfExtents = halfExtents};
}
ShapeDesc sphere(float radius) {
    return {.type = ShapeType::Sphere, .radius = radius};
}
ShapeDesc cylinder(float radius, float halfHeight, Axis axis) {
    return {.type = ShapeType::Cylinder, .radius = radius, .halfHeight = halfHeight, .axis = axis};
}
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

// Hulls carry the usual collision margin, which lies outside their points:
// the points are pulled in by it so the shape keeps its outer size. A thin
// margin would let resting hulls sink into each other's cores and take the
// slow penetration path every step.
constexpr btScalar kHullMargin = 0.04f;
constexpr int kCylinderSides = 12;

// Caps the margin at a quarter of the smallest half size, so a thin shape keeps a core: a half
// size of 0.1 gives 0.025, and from 0.16 up the margin is 0.04.
btScalar hullMargin(btScalar smallestHalfSize) {
    return btMin(kHullMargin, 0.25f * smallestHalfSize);
}

// Needs at least one point, as the centre is the mean of the points. Each point moves towards it
// by the margin: one 1 m away with a margin of 0.04 ends at 0.96 m. Points within two margins of
// the centre stay put, so none is pulled onto or past it.
std::unique_ptr<btConvexHullShape> makeHull(const std::vector<btVector3>& points, btScalar margin) {
    btVector3 centre(0, 0, 0);
    for (const btVector3& p : points)
        centre += p;
    centre /= btScalar(points.size());
    auto hull = std::make_unique<PackedHullShape>();
    for (const btVector3& p : points) {
        const btVector3 d = p - centre;
        const btScalar len = d.length();
        hull->addPoint(len > 2.0f * margin ? centre + d * ((len - margin) / len) : p, false);
    }
    hull->recalcLocalAabb();
    hull->setMargin(margin);
    hull->pack();
    return hull;
}

// The shapes built as a btConvexHullShape.
bool makesHull(const ShapeDesc& d) {
    // build() casts a child's shape to btConvexHullShape on the strength of this answer, so the
    // two must change together.
    return d.type == ShapeType::ConvexHull || (d.type == ShapeType::Cylinder && d.axis != Axis::Y);
}

void build(const ShapeDesc& d, OwnedShape& out) {
    std::unique_ptr<btCollisionShape> shape;
    switch (d.type) {
    case ShapeType::Box:
        shape = std::make_unique<btBoxShape>(toBt(glm::max(d.halfExtents, glm::vec3(0.01f))));
        break;
    case ShapeType::Sphere:
        shape = std::make_unique<btSphereShape>(btMax(d.radius, 0.01f));
        break;
    case ShapeType::Cylinder: {
        const btScalar r = btMax(d.radius, 0.01f);
        const btScalar h = btMax(d.halfHeight, 0.01f);
        if (d.axis == Axis::Y) {
            shape = std::make_unique<btCylinderShape>(btVector3(r, h, r));
            break;
        }
        // Lying cylinders are twelve-sided prisms: on the implicit shape a
        // pile of logs slowly rolls apart.
        const btScalar m = hullMargin(btMin(r, h));
        // The corners lie at r - m and the ends at h - m, and the margin adds m back. For r = 0.15
        // and h = 2, m is 0.0375, so the corners are at 0.1125 and the ends at 1.9625.
        std::vector<btVector3> points;
        for (int i = 0; i < kCylinderSides; ++i) {
            const btScalar a = SIMD_2_PI * btScalar(i) / btScalar(kCylinderSides);
            const btScalar u = (r - m) * btCos(a);
            const btScalar v = (r - m) * btSin(a);
            for (btScalar end : {-(h - m), h - m}) {
                if (d.axis == Axis::X)
                    points.emplace_back(end, u, v);
                else
                    points.emplace_back(u, v, end);
            }
        }
        // Already pulled in by the margin: no further shrinking.
        auto hull = std::make_unique<PackedHullShape>();
        for (const btVector3& p : points)
            hull->addPoint(p, false);
        hull->recalcLocalAabb();
        hull->setMargin(m);
        hull->pack();
        shape = std::move(hull);
        break;
    }
    case ShapeType::Capsule: {
        const btScalar r = btMax(d.radius, 0.01f);
        // Bullet measures a capsule between the centres of its end spheres, so the full length is
        // this plus two radii.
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
        std::vector<btVector3> points;
        btVector3 lo(BT_LARGE_FLOAT, BT_LARGE_FLOAT, BT_LARGE_FLOAT);
        btVector3 hi = -lo;
        for (const glm::vec3& p : d.points) {
            points.push_back(toBt(p));
            lo.setMin(points.back());
            hi.setMax(points.back());
        }
        // An empty list becomes one point at the origin, which keeps makeHull() from dividing by
        // zero.
        if (points.empty()) {
            points.emplace_back(0, 0, 0);
            lo = hi = points.back();
        }
        const btVector3 half = 0.5f * (hi - lo);
        shape = makeHull(points, hullMargin(half[half.minAxis()]));
        break;
    }
    case ShapeType::Compound: {
        if (d.children.size() == 1 && makesHull(d.children.front().shape)) {
            // One hull placed in the body: the placement goes into its points,
            // so the pair tests run on the hull itself, not through a compound
            // (whose pair with another compound, the truck, costs the most).
            const ShapeChild& child = d.children.front();
            // Holds the child only while its points are copied; it is freed at the end of this
            // block.
            OwnedShape inner;
            build(child.shape, inner);
            const auto& src = static_cast<const btConvexHullShape&>(*inner.parts.back());
            const btTransform place = toBt(child.position, glm::normalize(child.rotation));
            auto hull = std::make_unique<PackedHullShape>();
            // These points are already pulled in and a rigid move keeps their distances, so they
            // are taken as they are, with the child's own margin.
            for (int i = 0; i < src.getNumPoints(); ++i)
                hull->addPoint(place * src.getUnscaledPoints()[i], false);
            hull->recalcLocalAabb();
            hull->setMargin(src.getMargin());
            hull->pack();
            shape = std::move(hull);
            break;
        }
        auto compound = std::make_unique<btCompoundShape>(true, int(d.children.size()));
        for (const ShapeChild& child : d.children) {
            // The child goes into out first, so it is owned before the compound takes its address.
            // back() is that child even when it is itself a compound, because a parent is appended
            // last.
            build(child.shape, out);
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

OwnedShape buildShape(const ShapeDesc& desc) {
    OwnedShape out;
    build(desc, out);
    return out;
}

} // namespace rh::physics
