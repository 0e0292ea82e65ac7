#include "physics/impl/fast_shapes.h"

#include <BulletCollision/BroadphaseCollision/btBroadphaseProxy.h>
#include <BulletCollision/CollisionShapes/btTriangleCallback.h>

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace rh::physics {

PackedHullShape::PackedHullShape() {
    m_shapeType = CUSTOM_CONVEX_SHAPE_TYPE;
}

void PackedHullShape::pack() {
    const int n = getNumPoints();
    const size_t padded = size_t((n + 3) / 4) * 4;
    xs_.assign(padded, 0.0f);
    ys_.assign(padded, 0.0f);
    zs_.assign(padded, 0.0f);
    for (size_t i = 0; i < padded; ++i) {
        // Padding repeats point 0: equal to it, it never wins over it.
        const btVector3& p = getUnscaledPoints()[i < size_t(n) ? int(i) : 0];
        xs_[i] = p.x();
        ys_[i] = p.y();
        zs_[i] = p.z();
    }
    packed_ = n;
}

btVector3 PackedHullShape::localGetSupportingVertexWithoutMargin(const btVector3& dir) const {
    const int n = getNumPoints();
    if (n == 0)
        return btVector3(0, 0, 0);
    const btVector3 v = dir * getLocalScalingNV();
    const btVector3* points = getUnscaledPoints();
    // The library's search: the first point with the largest p.v, taken as
    // (p.x v.x + p.y v.y) + p.z v.z; point 0 when none compares (NaN).
    int index = -1;
    if (packed_ != n) {
        btScalar best = -SIMD_INFINITY;
        for (int i = 0; i < n; ++i) {
            const btScalar d = points[i].dot(v);
            if (d > best) {
                best = d;
                index = i;
            }
        }
    } else {
        // Four lanes, each keeping its first largest; then the largest lane,
        // the lowest index among equals.
        alignas(16) float best[4];
        alignas(16) int at[4];
        const int groups = int(xs_.size()) / 4;
#if defined(__SSE2__)
        const __m128 vx = _mm_set1_ps(v.x());
        const __m128 vy = _mm_set1_ps(v.y());
        const __m128 vz = _mm_set1_ps(v.z());
        __m128 lead = _mm_set1_ps(-SIMD_INFINITY);
        __m128i topAt = _mm_set1_epi32(-1);
        __m128i lane = _mm_setr_epi32(0, 1, 2, 3);
        const __m128i four = _mm_set1_epi32(4);
        for (int g = 0; g < groups; ++g) {
            const __m128 d =
                _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_loadu_ps(&xs_[size_t(g) * 4]), vx),
                                      _mm_mul_ps(_mm_loadu_ps(&ys_[size_t(g) * 4]), vy)),
                           _mm_mul_ps(_mm_loadu_ps(&zs_[size_t(g) * 4]), vz));
            const __m128 gt = _mm_cmpgt_ps(d, lead);
            const __m128i gti = _mm_castps_si128(gt);
            lead = _mm_or_ps(_mm_and_ps(gt, d), _mm_andnot_ps(gt, lead));
            topAt = _mm_or_si128(_mm_and_si128(gti, lane), _mm_andnot_si128(gti, topAt));
            lane = _mm_add_epi32(lane, four);
        }
        _mm_store_ps(best, lead);
        _mm_store_si128(reinterpret_cast<__m128i*>(at), topAt);
#else
        for (int l = 0; l < 4; ++l) {
            best[l] = -SIMD_INFINITY;
            at[l] = -1;
        }
        for (int g = 0; g < groups; ++g)
            for (int l = 0; l < 4; ++l) {
                const size_t i = size_t(g) * 4 + size_t(l);
                const float d = xs_[i] * v.x() + ys_[i] * v.y() + zs_[i] * v.z();
                if (d > best[l]) {
                    best[l] = d;
                    at[l] = int(i);
                }
            }
#endif
        btScalar top = 0;
        for (int l = 0; l < 4; ++l) {
            if (at[l] < 0)
                continue;
            if (index < 0 || best[l] > top || (best[l] == top && at[l] < index)) {
                index = at[l];
                top = best[l];
            }
        }
    }
    if (index < 0)
        index = 0;
    return points[index] * getLocalScalingNV();
}

namespace {

// The library's rounding of a grid coordinate (through double, as there).
int quantized(btScalar x) {
    if (x < 0.0)
        return int(x - 0.5);
    return int(x + 0.5);
}

} // namespace

void GroundShape::processAllTriangles(btTriangleCallback* callback, const btVector3& aabbMin,
                                      const btVector3& aabbMax) const {
    if (m_heightDataType != PHY_FLOAT || m_upAxis != 1 || m_flipQuadEdges ||
        m_useDiamondSubdivision || m_useZigzagSubdivision || m_flipTriangleWinding) {
        btHeightfieldTerrainShape::processAllTriangles(callback, aabbMin, aabbMax);
        return;
    }
    // The query box in the grid's unscaled frame, quantized and widened by
    // one sample, as the library does it.
    const btVector3 inverse(1.f / m_localScaling[0], 1.f / m_localScaling[1],
                            1.f / m_localScaling[2]);
    btVector3 lo = aabbMin * inverse + m_localOrigin;
    btVector3 hi = aabbMax * inverse + m_localOrigin;
    lo.setMax(m_localAabbMin);
    lo.setMin(m_localAabbMax);
    hi.setMax(m_localAabbMin);
    hi.setMin(m_localAabbMax);
    const int startX = btMax(0, quantized(lo.x()) - 1);
    const int endX = btMin(m_heightStickWidth - 1, quantized(hi.x()) + 1);
    const int startJ = btMax(0, quantized(lo.z()) - 1);
    const int endJ = btMin(m_heightStickLength - 1, quantized(hi.z()) + 1);
    if (startX >= endX || startJ >= endJ)
        return;

    const btScalar upMin = aabbMin[1];
    const btScalar upMax = aabbMax[1];
    const btScalar halfWidth = -m_width / btScalar(2.0);
    const btScalar halfLength = -m_length / btScalar(2.0);
    const btScalar originY = m_localOrigin.getY();
    const btVector3& s = m_localScaling;
    const float* samples = m_heightfieldDataFloat;
    const int stride = m_heightStickWidth;
    auto height = [&](int x, int j) { return (samples[j * stride + x] - originY) * s.y(); };
    for (int j = startJ; j < endJ; ++j) {
        const btScalar z0 = (halfLength + btScalar(j)) * s.z();
        const btScalar z1 = (halfLength + btScalar(j + 1)) * s.z();
        // Corners (x, j) and (x, j + 1), carried along the row.
        btScalar x0 = (halfWidth + btScalar(startX)) * s.x();
        btScalar y00 = height(startX, j);
        btScalar y01 = height(startX, j + 1);
        for (int x = startX; x < endX; ++x) {
            const btScalar x1 = (halfWidth + btScalar(x + 1)) * s.x();
            const btScalar y10 = height(x + 1, j);
            const btScalar y11 = height(x + 1, j + 1);
            // Triangle (x, j), (x, j + 1), (x + 1, j); then (x + 1, j),
            // (x, j + 1), (x + 1, j + 1), tested on all four corners' heights.
            btScalar min = btMin(btMin(y00, y01), y10);
            btScalar max = btMax(btMax(y00, y01), y10);
            if (!(min > upMax || max < upMin)) {
                btVector3 v[3] = {{x0, y00, z0}, {x0, y01, z1}, {x1, y10, z0}};
                callback->processTriangle(v, 2 * x, j);
            }
            min = btMin(min, y11);
            max = btMax(max, y11);
            if (!(min > upMax || max < upMin)) {
                btVector3 v[3] = {{x1, y10, z0}, {x0, y01, z1}, {x1, y11, z1}};
                callback->processTriangle(v, 2 * x + 1, j);
            }
            x0 = x1;
            y00 = y10;
            y01 = y11;
        }
    }
}

} // namespace rh::physics
