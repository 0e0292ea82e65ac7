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
    const int groups = (n + 3) / 4;
    packed_.assign(size_t(groups) * 12, 0.0f);
    for (int i = 0; i < groups * 4; ++i) {
        // Padding repeats point 0: equal to it, it never wins over it.
        const btVector3& p = getUnscaledPoints()[i < n ? i : 0];
        float* group = &packed_[size_t(i / 4) * 12];
        group[i % 4] = p.x();
        group[4 + i % 4] = p.y();
        group[8 + i % 4] = p.z();
    }
    packedCount_ = n;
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
    if (packedCount_ != n) {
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
        const float* group = packed_.data();
        const float* const end = group + packed_.size();
#if defined(__SSE2__)
        const __m128 vx = _mm_set1_ps(v.x());
        const __m128 vy = _mm_set1_ps(v.y());
        const __m128 vz = _mm_set1_ps(v.z());
        __m128 lead = _mm_set1_ps(-SIMD_INFINITY);
        __m128i leadAt = _mm_set1_epi32(-1);
        __m128i lane = _mm_setr_epi32(0, 1, 2, 3);
        const __m128i four = _mm_set1_epi32(4);
        for (; group != end; group += 12) {
            const __m128 d = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_loadu_ps(group), vx),
                                                   _mm_mul_ps(_mm_loadu_ps(group + 4), vy)),
                                        _mm_mul_ps(_mm_loadu_ps(group + 8), vz));
            const __m128 gt = _mm_cmpgt_ps(d, lead);
            const __m128i gti = _mm_castps_si128(gt);
            lead = _mm_or_ps(_mm_and_ps(gt, d), _mm_andnot_ps(gt, lead));
            leadAt = _mm_or_si128(_mm_and_si128(gti, lane), _mm_andnot_si128(gti, leadAt));
            lane = _mm_add_epi32(lane, four);
        }
        // The largest value in every lane; the lanes that hold it keep their
        // index, the others the largest int; then the smallest index. A lane
        // that never compared holds -inf and -1, which stands only when all do.
        __m128 top = _mm_max_ps(lead, _mm_shuffle_ps(lead, lead, _MM_SHUFFLE(2, 3, 0, 1)));
        top = _mm_max_ps(top, _mm_shuffle_ps(top, top, _MM_SHUFFLE(1, 0, 3, 2)));
        const __m128i holds = _mm_castps_si128(_mm_cmpeq_ps(lead, top));
        __m128i at = _mm_or_si128(_mm_and_si128(holds, leadAt),
                                  _mm_andnot_si128(holds, _mm_set1_epi32(0x7fffffff)));
        __m128i other = _mm_shuffle_epi32(at, _MM_SHUFFLE(2, 3, 0, 1));
        __m128i lower = _mm_cmplt_epi32(other, at);
        at = _mm_or_si128(_mm_and_si128(lower, other), _mm_andnot_si128(lower, at));
        other = _mm_shuffle_epi32(at, _MM_SHUFFLE(1, 0, 3, 2));
        lower = _mm_cmplt_epi32(other, at);
        at = _mm_or_si128(_mm_and_si128(lower, other), _mm_andnot_si128(lower, at));
        index = _mm_cvtsi128_si32(at);
#else
        float best[4];
        int at[4];
        for (int l = 0; l < 4; ++l) {
            best[l] = -SIMD_INFINITY;
            at[l] = -1;
        }
        for (int base = 0; group != end; group += 12, base += 4)
            for (int l = 0; l < 4; ++l) {
                const float d = group[l] * v.x() + group[4 + l] * v.y() + group[8 + l] * v.z();
                if (d > best[l]) {
                    best[l] = d;
                    at[l] = base + l;
                }
            }
        btScalar top = 0;
        for (int l = 0; l < 4; ++l) {
            if (at[l] < 0)
                continue;
            if (index < 0 || best[l] > top || (best[l] == top && at[l] < index)) {
                index = at[l];
                top = best[l];
            }
        }
#endif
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
