// The faster shapes against the library's own: the same support points and
// the same triangles, to the bit.
#include "physics/impl/fast_shapes.h"
#include "physics/impl/world_impl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace rh::physics {
namespace {

// Stricter than ==: 0 and -0 count as different. The fourth float is padding and is left out.
bool sameBits(const btVector3& a, const btVector3& b) {
    return std::memcmp(a.m_floats, b.m_floats, 3 * sizeof(float)) == 0;
}

// A plain hull with the packed one's points, searched the way pair tests do.
btVector3 librarySupport(const btConvexHullShape& packed, const btVector3& dir) {
    // Points go in without updating the bounds each time, so recalcLocalAabb must follow the last
    // one. They are copied unscaled, so the comparison holds for hulls with a scaling of 1.
    btConvexHullShape plain;
    for (int i = 0; i < packed.getNumPoints(); ++i)
        plain.addPoint(packed.getUnscaledPoints()[i], false);
    plain.recalcLocalAabb();
    plain.setMargin(packed.getMargin());
    return plain.localGetSupportVertexWithoutMarginNonVirtual(dir);
}

TEST(PackedHullShape, FindsTheLibrarysSupportPointForEveryDirection) {
    // A lying log (a twelve-sided prism: whole caps and sides tie on the
    // axes), an odd count of points with repeats, and a single point.
    std::vector<const btConvexHullShape*> hulls;
    OwnedShape log = buildShape(Shape::cylinder(0.3f, 1.5f, Axis::X));
    OwnedShape placed = buildShape(Shape::compound(
        {{.shape = Shape::cylinder(0.2f, 0.9f, Axis::Z), .position = {0.1f, 0.4f, -0.2f}}}));
    OwnedShape odd = buildShape(Shape::convexHull(
        {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}, {1, 1, 1}}));
    OwnedShape one = buildShape(Shape::convexHull({{0.5f, -0.25f, 2.0f}}));
    for (const OwnedShape* s : {&log, &placed, &odd, &one}) {
        // The library's NonVirtual search switches on the shape type and reaches the virtual
        // method only for types it does not know. With the ordinary hull type the test would
        // compare the library's search with itself. The check also demands that the one-part
        // compound has become a single hull, which the cast below relies on.
        ASSERT_EQ(s->root()->getShapeType(), CUSTOM_CONVEX_SHAPE_TYPE);
        hulls.push_back(static_cast<const btConvexHullShape*>(s->root()));
    }

    // 1e-30 squared is 0 in a float and 1e30 squared is infinite, so a search that normalised the
    // direction would go astray here.
    std::vector<btVector3> dirs = {{0, 0, 0},  {1, 0, 0},    {-1, 0, 0},     {0, 1, 0},
                                   {0, -1, 0}, {0, 0, 1},    {0, 0, -1},     {1, 1, 0},
                                   {0, 1, 1},  {-1, -1, -1}, {1e-30f, 0, 0}, {1e30f, -1e30f, 1}};
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    // Every fourth direction has z = 0, so points that differ only in z tie, and the choice
    // between them must match too.
    for (int i = 0; i < 4000; ++i)
        dirs.emplace_back(u(rng), u(rng), (i % 4 == 0) ? 0.0f : u(rng));
    for (const btConvexHullShape* hull : hulls)
        for (const btVector3& d : dirs) {
            const btVector3 got = hull->localGetSupportVertexWithoutMarginNonVirtual(d);
            const btVector3 want = librarySupport(*hull, d);
            ASSERT_TRUE(sameBits(got, want))
                << hull->getNumPoints() << " points, direction " << d.x() << " " << d.y() << " "
                << d.z() << ": got " << got.x() << " " << got.y() << " " << got.z();
        }
}

struct Triangle {
    btVector3 v[3];
    int part = 0;
    int index = 0;
};

struct Collect : btTriangleCallback {
    std::vector<Triangle> got;
    // t belongs to the caller and is valid only during the call, so the corners are copied.
    void processTriangle(btVector3* t, int part, int index) override {
        got.push_back({{t[0], t[1], t[2]}, part, index});
    }
};

TEST(GroundShape, ListsTheLibrarysTrianglesInItsOrder) {
    // Unequal sides, so a mix-up of columns and rows shows.
    constexpr int kCols = 23;
    constexpr int kRows = 17;
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> h(-3.0f, 5.0f);
    std::vector<float> heights(kCols * kRows);
    for (float& v : heights)
        v = h(rng);
    heights[5] = heights[6] = heights[5 + kCols] = 1.0f; // a flat cell
    const float lo = *std::min_element(heights.begin(), heights.end());
    const float hi = *std::max_element(heights.begin(), heights.end());
    GroundShape fast(kCols, kRows, heights.data(), lo, hi, 1, false);
    // The library's shape keeps a pointer to the samples, not a copy, so heights must outlive it.
    // It centres the range lo to hi on its origin, so the box heights below count from the middle
    // of that range.
    btHeightfieldTerrainShape plain(kCols, kRows, heights.data(), lo, hi, 1, false);
    // Cells become 1.7 m wide: 22 by 16 of them reach 18.7 m in x and 13.6 m in z from the centre.
    for (btConcaveShape* s :
         {static_cast<btConcaveShape*>(&fast), static_cast<btConcaveShape*>(&plain)})
        s->setLocalScaling(btVector3(1.7f, 1.0f, 1.7f));

    // Boxes inside, across the edges, wholly outside, above and below the
    // samples, thin in height (some triangles of a cell in, others out) and
    // the whole grid.
    std::vector<std::pair<btVector3, btVector3>> boxes = {
        {{-100, -100, -100}, {100, 100, 100}}, {{-1, 0.5f, -1}, {1, 1.5f, 1}},
        {{-30, -1, -30}, {-25, 1, -25}},       {{5, 20, 5}, {9, 30, 9}},
        {{-5, -20, -5}, {5, -10, 5}},          {{-4, 0.9f, -4}, {4, 0.95f, 4}},
        {{17, -2, 11}, {40, 2, 40}},           {{0, 0, 0}, {0, 0, 0}}};
    std::uniform_real_distribution<float> p(-22.0f, 22.0f);
    std::uniform_real_distribution<float> size(0.0f, 6.0f);
    // Corners up to 22 m out put some boxes past the edges. Sizes are not negative, so bmin stays
    // at or below bmax.
    for (int i = 0; i < 300; ++i) {
        const btVector3 a(p(rng), h(rng), p(rng));
        boxes.push_back({a, a + btVector3(size(rng), 0.3f * size(rng), size(rng))});
    }
    for (const auto& [bmin, bmax] : boxes) {
        Collect f, w;
        fast.processAllTriangles(&f, bmin, bmax);
        plain.processAllTriangles(&w, bmin, bmax);
        ASSERT_EQ(f.got.size(), w.got.size()) << bmin.x() << " " << bmin.z();
        // Compared pair by pair, so the same triangles in another order fail.
        for (size_t i = 0; i < f.got.size(); ++i) {
            ASSERT_EQ(f.got[i].part, w.got[i].part);
            ASSERT_EQ(f.got[i].index, w.got[i].index);
            for (int k = 0; k < 3; ++k)
                ASSERT_TRUE(sameBits(f.got[i].v[k], w.got[i].v[k])) << "triangle " << i;
        }
    }
}

} // namespace
} // namespace rh::physics
