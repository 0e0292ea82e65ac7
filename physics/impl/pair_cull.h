// Private to rh_physics: the convex pair test the world uses for hulls,
// upright cylinders and boxes against each other.
#pragma once

#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btConvexConvexAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>

namespace rh::physics {

// The library's convex pair test (the closest-point search and its
// penetration fallback, one new point a step into a persistent manifold),
// with two ways around the search:
// - Pairs whose boxes overlap but that are apart. Long logs turned with the
//   truck have world boxes far wider than the logs, so every log of a load
//   overlaps most others. Such a pair is projected on an axis (the last one
//   that kept it apart, the one between the centres); a gap wider than the
//   contact threshold means the search could not find a point either. The
//   gap is then spent by the pair's motion relative to each other (a bound
//   from the change of one in the other's frame), and only when the motion
//   could have closed it is the pair projected again.
// - Touching pairs that have hardly moved relative to each other since their
//   last search (a load resting in the bed): the manifold's points, carried
//   with the bodies and refreshed, stand for up to twelve steps without a
//   search.
// The first keeps the library's results exactly; the second changes them
// slightly (a step's new point comes a few steps later).
class CulledConvexPair : public btConvexConvexAlgorithm {
  public:
    CulledConvexPair(btPersistentManifold* shared, const btCollisionAlgorithmConstructionInfo& ci,
                     const btCollisionObjectWrapper* a, const btCollisionObjectWrapper* b,
                     btConvexPenetrationDepthSolver* pd);
    ~CulledConvexPair() override;

    void processCollision(const btCollisionObjectWrapper* a, const btCollisionObjectWrapper* b,
                          const btDispatcherInfo& info, btManifoldResult* out) override;
    void getAllContactManifolds(btManifoldArray& out) override;

    struct CreateFunc : btCollisionAlgorithmCreateFunc {
        btGjkEpaPenetrationDepthSolver pd;
        btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& ci,
                                                       const btCollisionObjectWrapper* a,
                                                       const btCollisionObjectWrapper* b) override;
    };

    // Sends the convex pairs this test is for (hulls and upright cylinders
    // against each other and against boxes) to `func`.
    static void install(btCollisionDispatcher& dispatcher, CreateFunc& func);

    // Collision set-up whose pool blocks hold this test. The pools are
    // written through when made, so all of them is resident from the start:
    // the library's 4096 contact manifolds and pair tests are some 4 MiB, a
    // level's bodies touch a few hundred pairs at most, and a pair past the
    // pools is allocated on its own.
    static btDefaultCollisionConstructionInfo poolInfo() {
        btDefaultCollisionConstructionInfo info;
        info.m_customCollisionAlgorithmMaxElementSize = int(sizeof(CulledConvexPair));
        info.m_defaultMaxPersistentManifoldPoolSize = 512;
        info.m_defaultMaxCollisionAlgorithmPoolSize = 1024;
        return info;
    }

  private:
    btScalar gap(const btCollisionObjectWrapper* a, const btCollisionObjectWrapper* b);

    btConvexPenetrationDepthSolver* pd_;
    btPersistentManifold* manifold_; // made on the first test unless handed one
    bool own_;                       // made here, released here
    btVector3 axis_{0, 0, 0};        // the last axis that parted the pair, from b to a
    btScalar reachB_ = -1;           // b's farthest point from its origin; -1 until known
    btScalar slack_ = 0;             // gap beyond the threshold at `parted_`
    btTransform parted_ = btTransform::getIdentity();   // b in a's frame when last found apart
    btTransform searched_ = btTransform::getIdentity(); // b in a's frame at the last search
    int reused_ = 0;                                    // steps since the last search
};

} // namespace rh::physics
