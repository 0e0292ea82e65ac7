// Private to rh_physics: two of the library's shapes with their hottest
// query done faster and to the same bits.
#pragma once

#include <BulletCollision/CollisionShapes/btConvexHullShape.h>
#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>

#include <vector>

namespace rh::physics {

// A convex hull whose support point (the one farthest along a direction,
// asked for dozens of times in every pair search) is found four points at a
// time. Each point's dot product is the library's, term by term, and ties go
// to the first point as there, so the results match the plain hull's
// exactly. The shape takes a type of its own: the library's shape-type
// switches would otherwise call the plain hull's search directly; everything
// else (margin, box, pair tests) answers as for a hull.
class PackedHullShape : public btConvexHullShape {
  public:
    PackedHullShape();
    // Call once the points are in: lays them out for the search.
    void pack();
    btVector3 localGetSupportingVertexWithoutMargin(const btVector3& dir) const override;

  private:
    // Fours of points, each as four x, four y, four z; the last four padded
    // with point 0.
    std::vector<float> packed_;
    int packedCount_ = -1; // the point count when packed
};

// The ground's grid with its triangles listed faster: the library's walk
// builds every corner through two virtual calls and a switch. This one reads
// the samples in place and hands the callback the same triangles, with the
// same corners, numbers and order, and the same height test. Grids other
// than the world's own (float samples, y up, plain quads) take the library's
// walk.
class GroundShape : public btHeightfieldTerrainShape {
  public:
    using btHeightfieldTerrainShape::btHeightfieldTerrainShape;
    void processAllTriangles(btTriangleCallback* callback, const btVector3& aabbMin,
                             const btVector3& aabbMax) const override;
};

} // namespace rh::physics
