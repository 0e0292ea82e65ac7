#include "physics/impl/pair_cull.h"

#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>
#include <BulletCollision/CollisionShapes/btConvexShape.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkPairDetector.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>

#include <new>

namespace rh::physics {

namespace {

// A gap this much wider than the contact threshold: the search measures
// distances, and the motion bound turns, to well under it.
constexpr btScalar kSafety = 0.002f;

// A touching pair whose relative pose moved less than this since its last
// search keeps its manifold without a search, for twelve steps at most (a
// fifth of a second).
constexpr btScalar kStillMove = 0.003f; // metres
constexpr btScalar kStillTurn = 0.004f; // radians
constexpr int kMaxReuse = 12;
constexpr int kReuseContacts = 1;

// The gap between a and b along the unit axis n (pointing from b to a),
// margins included; negative when the projections overlap.
btScalar gapAlong(const btCollisionObjectWrapper* a, const btCollisionObjectWrapper* b,
                  const btVector3& n) {
    const auto* sa = static_cast<const btConvexShape*>(a->getCollisionShape());
    const auto* sb = static_cast<const btConvexShape*>(b->getCollisionShape());
    const btTransform& ta = a->getWorldTransform();
    const btTransform& tb = b->getWorldTransform();
    const btVector3 pa = ta(sa->localGetSupportingVertex((-n) * ta.getBasis()));
    const btVector3 pb = tb(sb->localGetSupportingVertex(n * tb.getBasis()));
    return n.dot(pa - pb);
}

// 3 - trace(r * s^T): 2 (1 - cos) of the angle between the two rotations.
btScalar turnMeasure(const btMatrix3x3& r, const btMatrix3x3& s) {
    return btMax(btScalar(0), 3.0f - (r[0].dot(s[0]) + r[1].dot(s[1]) + r[2].dot(s[2])));
}

} // namespace

CulledConvexPair::CulledConvexPair(btPersistentManifold* shared,
                                   const btCollisionAlgorithmConstructionInfo& ci,
                                   const btCollisionObjectWrapper* a,
                                   const btCollisionObjectWrapper* b,
                                   btConvexPenetrationDepthSolver* pd)
    : btConvexConvexAlgorithm(nullptr, ci, a, b, pd, 0, 3), pd_(pd), manifold_(shared),
      own_(false) {}

CulledConvexPair::~CulledConvexPair() {
    if (own_ && manifold_)
        m_dispatcher->releaseManifold(manifold_);
}

void CulledConvexPair::getAllContactManifolds(btManifoldArray& out) {
    if (own_ && manifold_)
        out.push_back(manifold_);
}

btScalar CulledConvexPair::gap(const btCollisionObjectWrapper* a,
                               const btCollisionObjectWrapper* b) {
    btScalar best = -BT_LARGE_FLOAT;
    if (axis_.length2() > SIMD_EPSILON)
        best = gapAlong(a, b, axis_);
    btVector3 centres = a->getWorldTransform().getOrigin() - b->getWorldTransform().getOrigin();
    if (best <= 0 && centres.length2() > SIMD_EPSILON) {
        centres.normalize();
        const btScalar g = gapAlong(a, b, centres);
        if (g > best) {
            best = g;
            axis_ = centres;
        }
    }
    return best;
}

void CulledConvexPair::processCollision(const btCollisionObjectWrapper* a,
                                        const btCollisionObjectWrapper* b,
                                        const btDispatcherInfo& info, btManifoldResult* out) {
    if (!manifold_) {
        manifold_ = m_dispatcher->getNewManifold(a->getCollisionObject(), b->getCollisionObject());
        own_ = true;
    }
    out->setPersistentManifold(manifold_);
    const btScalar threshold =
        manifold_->getContactBreakingThreshold() + out->m_closestPointDistanceThreshold;
    const btTransform relative = a->getWorldTransform().inverseTimes(b->getWorldTransform());
    const bool touching = manifold_->getNumContacts() > 0;

    // Apart when last looked at, and not moved enough since to close the gap:
    // in a's frame no point of b moved farther than the shift of its origin
    // plus the turn times its reach (the angle bounded from above by
    // pi/2 * sqrt(2 (1 - cos))).
    if (slack_ > 0) {
        if (reachB_ < 0) {
            btVector3 centre;
            btScalar radius;
            b->getCollisionShape()->getBoundingSphere(centre, radius);
            reachB_ = centre.length() + radius;
        }
        const btScalar turn =
            SIMD_HALF_PI * btSqrt(turnMeasure(relative.getBasis(), parted_.getBasis()));
        const btScalar moved =
            (relative.getOrigin() - parted_.getOrigin()).length() + turn * reachB_;
        if (moved < slack_) {
            if (own_ && touching)
                out->refreshContactPoints();
            return;
        }
        slack_ = 0;
    }
    if (!touching) {
        const btScalar g = gap(a, b) - threshold - kSafety;
        if (g > 0) {
            slack_ = g;
            parted_ = relative;
            return;
        }
    }

    // Touching and still in the same place relative to each other as at the
    // last search: the manifold's points, moved with the bodies, still hold.
    if (own_ && manifold_->getNumContacts() >= kReuseContacts && reused_ < kMaxReuse &&
        (relative.getOrigin() - searched_.getOrigin()).length2() < kStillMove * kStillMove &&
        turnMeasure(relative.getBasis(), searched_.getBasis()) < kStillTurn * kStillTurn) {
        ++reused_;
        out->refreshContactPoints();
        return;
    }
    searched_ = relative;
    reused_ = 0;

    const auto* sa = static_cast<const btConvexShape*>(a->getCollisionShape());
    const auto* sb = static_cast<const btConvexShape*>(b->getCollisionShape());
    btVoronoiSimplexSolver simplex;
    btGjkPairDetector search(sa, sb, &simplex, pd_);
    btGjkPairDetector::ClosestPointInput input;
    const btScalar reach = sa->getMargin() + sb->getMargin() + threshold;
    input.m_maximumDistanceSquared = reach * reach;
    input.m_transformA = a->getWorldTransform();
    input.m_transformB = b->getWorldTransform();
    search.getClosestPoints(input, *out, info.m_debugDraw);
    if (own_)
        out->refreshContactPoints();

    // The deepest contact's normal parts the pair best once it comes apart.
    if (manifold_->getNumContacts() > 0) {
        int deepest = 0;
        for (int i = 1; i < manifold_->getNumContacts(); ++i)
            if (manifold_->getContactPoint(i).getDistance() <
                manifold_->getContactPoint(deepest).getDistance())
                deepest = i;
        const btVector3& normalOnB = manifold_->getContactPoint(deepest).m_normalWorldOnB;
        axis_ = manifold_->getBody0() == a->getCollisionObject() ? normalOnB : -normalOnB;
    }
}

btCollisionAlgorithm*
CulledConvexPair::CreateFunc::CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& ci,
                                                       const btCollisionObjectWrapper* a,
                                                       const btCollisionObjectWrapper* b) {
    void* mem = ci.m_dispatcher1->allocateCollisionAlgorithm(sizeof(CulledConvexPair));
    return new (mem) CulledConvexPair(ci.m_manifold, ci, a, b, &pd);
}

void CulledConvexPair::install(btCollisionDispatcher& dispatcher, CreateFunc& func) {
    const int types[] = {CONVEX_HULL_SHAPE_PROXYTYPE, CUSTOM_CONVEX_SHAPE_TYPE,
                         CYLINDER_SHAPE_PROXYTYPE, BOX_SHAPE_PROXYTYPE};
    for (int t0 : types)
        for (int t1 : types)
            if (!(t0 == BOX_SHAPE_PROXYTYPE && t1 == BOX_SHAPE_PROXYTYPE))
                dispatcher.registerCollisionCreateFunc(t0, t1, &func);
}

} // namespace rh::physics
