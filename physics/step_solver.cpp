/*
 * Extends Bullet's sequential impulse solver so that friction between two moving bodies carries
 * over from step to step, and so that rows are solved by inlined SSE2 code where available.
 * solveGroup() fixes the friction directions and calls the library, which comes back through
 * solveGroupCacheFriendlySetup() to build the rows and through solveSingleIteration() for each
 * pass. Setup starts friction from the last impulses; the passes then refine the velocity changes
 * in the solver body pool, which the rows share. Without SSE2, or in a solver mode solveRowsOnce()
 * does not cover, the library's own pass runs.
 */
#include "physics/impl/step_solver.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace rh::physics {

#if defined(__SSE2__)
namespace {

inline __m128 load(const btVector3& v) {
    return _mm_loadu_ps(v.m_floats);
}

// n1.dLinA + r1.dAngA and n2.dLinB + r2.dAngB, each dot (x + y) + z as the
// scalar code sums it: four products at once, turned so that each dot's
// terms line up in one lane.
inline void relativeSpeeds(const btSolverBody& a, const btSolverBody& b,
                           const btSolverConstraint& c, btScalar& speedA, btScalar& speedB) {
    __m128 p0 = _mm_mul_ps(load(c.m_contactNormal1), load(a.m_deltaLinearVelocity));
    __m128 p1 = _mm_mul_ps(load(c.m_relpos1CrossNormal), load(a.m_deltaAngularVelocity));
    __m128 p2 = _mm_mul_ps(load(c.m_contactNormal2), load(b.m_deltaLinearVelocity));
    __m128 p3 = _mm_mul_ps(load(c.m_relpos2CrossNormal), load(b.m_deltaAngularVelocity));
    // Before the turn each register holds the products of one dot; after it p0 holds the four x
    // terms, p1 the y terms, p2 the z terms and p3 the fourth lanes, which are left out. Summing
    // in another order could change the last bits of the result.
    _MM_TRANSPOSE4_PS(p0, p1, p2, p3);
    alignas(16) float dots[4];
    _mm_store_ps(dots, _mm_add_ps(_mm_add_ps(p0, p1), p2));
    speedA = dots[0] + dots[1];
    speedB = dots[2] + dots[3];
}

// The body's velocity change: += ((linear * invMass) * impulse) * linearFactor
// and += angular * (impulse * angularFactor), lane by lane; the fourth lane
// is left as it was.
inline void applyImpulse(btSolverBody& body, const btVector3& normal, const btVector3& angular,
                         btScalar impulse) {
    // A solver body without an original body stands for something immovable, so its deltas are
    // left alone.
    if (!body.m_originalBody)
        return;
    // Only the fourth lane is all ones: the mask selects the old value there and the new sum in
    // the other three.
    const __m128 keep = _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, -1));
    const __m128 i = _mm_set1_ps(impulse);
    const __m128 lin = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(load(normal), load(body.m_invMass)), i),
                                  load(body.m_linearFactor));
    const __m128 ang = _mm_mul_ps(load(angular), _mm_mul_ps(i, load(body.m_angularFactor)));
    const __m128 dl = load(body.m_deltaLinearVelocity);
    const __m128 da = load(body.m_deltaAngularVelocity);
    _mm_storeu_ps(body.m_deltaLinearVelocity.m_floats,
                  _mm_or_ps(_mm_andnot_ps(keep, _mm_add_ps(dl, lin)), _mm_and_ps(keep, dl)));
    _mm_storeu_ps(body.m_deltaAngularVelocity.m_floats,
                  _mm_or_ps(_mm_andnot_ps(keep, _mm_add_ps(da, ang)), _mm_and_ps(keep, da)));
}

// Inlined into the solver's own pass; the library calls it through a pointer.
template <bool kUpperLimit>
__attribute__((always_inline)) inline btScalar solveRow(btSolverBody& a, btSolverBody& b,
                                                        const btSolverConstraint& c) {
    // m_appliedImpulse is the row's total over the passes so far and is mutable in Bullet, so it
    // can be updated through a const row. The limits apply to this total, not to the change made
    // by one pass.
    const btScalar applied = c.m_appliedImpulse;
    btScalar delta = c.m_rhs - applied * c.m_cfm;
    btScalar speedA, speedB;
    relativeSpeeds(a, b, c, speedA, speedB);
    // The inverse diagonal turns a speed along the row into the impulse that would cancel it;
    // m_rhs is already in impulse units.
    delta -= speedA * c.m_jacDiagABInv;
    delta -= speedB * c.m_jacDiagABInv;
    const btScalar sum = applied + delta;
    // When the total would pass a limit, the change is cut to what just reaches it. With 2
    // applied, a lower limit of 0 and a change of -3, the change becomes -2 and the total 0.
    if (sum < c.m_lowerLimit) {
        delta = c.m_lowerLimit - applied;
        c.m_appliedImpulse = c.m_lowerLimit;
    } else if (kUpperLimit && sum > c.m_upperLimit) {
        delta = c.m_upperLimit - applied;
        c.m_appliedImpulse = c.m_upperLimit;
    } else {
        c.m_appliedImpulse = sum;
    }
    // The same change serves both bodies, because each side of the row has its own normal and
    // angular part, with the signs already in them.
    applyImpulse(a, c.m_contactNormal1, c.m_angularComponentA, delta);
    applyImpulse(b, c.m_contactNormal2, c.m_angularComponentB, delta);
    // The library's residual, worked in double as there.
    return btScalar(double(delta) * (1. / double(c.m_jacDiagABInv)));
}

} // namespace
#endif

namespace {

// A load item on its bed or on another item: both bodies move.
bool bothMove(const btPersistentManifold& m) {
    return !m.getBody0()->isStaticOrKinematicObject() && !m.getBody1()->isStaticOrKinematicObject();
}

// Each step starts the friction of a contact whose directions were kept
// from the last step's friction along them.
void warmStartKeptFriction(btConstraintArray& contacts, btConstraintArray& friction,
                           btAlignedObjectArray<btSolverBody>& solverBodies,
                           const btContactSolverInfo& info) {
    if (!(info.m_solverMode & SOLVER_USE_WARMSTARTING))
        return;
    const int directions = (info.m_solverMode & SOLVER_USE_2_FRICTION_DIRECTIONS) ? 2 : 1;
    for (int i = 0; i < contacts.size(); ++i) {
        const btSolverConstraint& contact = contacts[i];
        const auto* p = static_cast<const btManifoldPoint*>(contact.m_originalContactPoint);
        // Without the flag the directions may differ from last step's, so the stored impulses do
        // not belong to them.
        if (!p || !(p->m_contactPointFlags & BT_CONTACT_FLAG_LATERAL_FRICTION_INITIALIZED))
            continue;
        // Within the friction the warm-started push allows, as the
        // iterations will keep it.
        const btScalar limit = contact.m_friction * contact.m_appliedImpulse;
        const btScalar last[2] = {p->m_appliedImpulseLateral1, p->m_appliedImpulseLateral2};
        for (int d = 0; d < directions; ++d) {
            btSolverConstraint& f = friction[contact.m_frictionIndex + d];
            f.m_appliedImpulse = btClamped(last[d] * info.m_warmstartingFactor, -limit, limit);
            btSolverBody& a = solverBodies[f.m_solverBodyIdA];
            btSolverBody& b = solverBodies[f.m_solverBodyIdB];
            // The bodies must receive the impulse that the row records as applied; otherwise the
            // passes would correct from a total that never acted.
            a.internalApplyImpulse(f.m_contactNormal1 * a.internalGetInvMass(),
                                   f.m_angularComponentA, f.m_appliedImpulse);
            b.internalApplyImpulse(f.m_contactNormal2 * b.internalGetInvMass(),
                                   f.m_angularComponentB, f.m_appliedImpulse);
        }
    }
}

} // namespace

btScalar StepSolver::solveGroup(btCollisionObject** bodies, int numBodies,
                                btPersistentManifold** manifolds, int numManifolds,
                                btTypedConstraint** constraints, int numConstraints,
                                const btContactSolverInfo& info, btIDebugDraw* debugDrawer,
                                btDispatcher* dispatcher) {
    for (int i = 0; i < numManifolds; ++i) {
        btPersistentManifold& m = *manifolds[i];
        if (!bothMove(m))
            continue;
        for (int k = 0; k < m.getNumContacts(); ++k) {
            btManifoldPoint& p = m.getContactPoint(k);
            // The directions depend on the normal alone, so a steady normal gives the same pair
            // each step and last step's friction impulses still fit them. When the solver mode
            // caches friction directions, the flag makes the library use this pair rather than
            // derive one from the sliding speed.
            btPlaneSpace1(p.m_normalWorldOnB, p.m_lateralFrictionDir1, p.m_lateralFrictionDir2);
            p.m_contactPointFlags |= BT_CONTACT_FLAG_LATERAL_FRICTION_INITIALIZED;
        }
    }
    return btSequentialImpulseConstraintSolver::solveGroup(
        bodies, numBodies, manifolds, numManifolds, constraints, numConstraints, info, debugDrawer,
        dispatcher);
}

btScalar StepSolver::solveGroupCacheFriendlySetup(btCollisionObject** bodies, int numBodies,
                                                  btPersistentManifold** manifolds,
                                                  int numManifolds, btTypedConstraint** constraints,
                                                  int numConstraints,
                                                  const btContactSolverInfo& info,
                                                  btIDebugDraw* debugDrawer) {
    // The library picks its row functions here when the solver mode changes.
    const btScalar r = btSequentialImpulseConstraintSolver::solveGroupCacheFriendlySetup(
        bodies, numBodies, manifolds, numManifolds, constraints, numConstraints, info, debugDrawer);
    // Has to follow the library's setup, which fills the pools and sets each contact's starting
    // push, the limit for the friction here.
    warmStartKeptFriction(m_tmpSolverContactConstraintPool,
                          m_tmpSolverContactFrictionConstraintPool, m_tmpSolverBodyPool, info);
#if defined(__SSE2__)
    // Set after each setup, since the library may just have put its own back. They also serve the
    // library's pass when solveSingleIteration() falls back to it.
    m_resolveSingleConstraintRowGeneric = solveRow<true>;
    m_resolveSingleConstraintRowLowerLimit = solveRow<false>;
#endif
    return r;
}

btScalar StepSolver::solveSingleIteration(int iteration, btCollisionObject** bodies, int numBodies,
                                          btPersistentManifold** manifolds, int numManifolds,
                                          btTypedConstraint** constraints, int numConstraints,
                                          const btContactSolverInfo& info,
                                          btIDebugDraw* debugDrawer) {
#if defined(__SSE2__)
    // The library's pass for this solver mode, with these row functions.
    const int own = SOLVER_RANDMIZE_ORDER | SOLVER_INTERLEAVE_CONTACT_AND_FRICTION_CONSTRAINTS;
    // Random order and interleaved friction need the library's loop. The pointer tests make sure
    // the row functions in force are still the ones solveRowsOnce() has built in.
    if (!(info.m_solverMode & own) && m_resolveSingleConstraintRowGeneric == &solveRow<true> &&
        m_resolveSingleConstraintRowLowerLimit == &solveRow<false>)
        return solveRowsOnce(iteration, constraints, numConstraints, info);
#endif
    return btSequentialImpulseConstraintSolver::solveSingleIteration(
        iteration, bodies, numBodies, manifolds, numManifolds, constraints, numConstraints, info,
        debugDrawer);
}

// One pass: joint rows, constraints that solve themselves, contacts, friction, then rolling
// friction. Each row works on the velocities left by the rows before it, so the order affects the
// result. Returns the largest squared residual.
btScalar StepSolver::solveRowsOnce(int iteration, btTypedConstraint** constraints,
                                   int numConstraints, const btContactSolverInfo& info) {
#if defined(__SSE2__)
    btScalar residual = 0.f;
    for (int j = 0; j < m_tmpSolverNonContactConstraintPool.size(); j++) {
        const btSolverConstraint& c =
            m_tmpSolverNonContactConstraintPool[m_orderNonContactConstraintPool[j]];
        // A joint row can ask for its own number of passes. Passes beyond m_numIterations run only
        // for such rows, hence the return below before any contact is touched.
        if (iteration < c.m_overrideNumSolverIterations) {
            const btScalar r = solveRow<true>(m_tmpSolverBodyPool[c.m_solverBodyIdA],
                                              m_tmpSolverBodyPool[c.m_solverBodyIdB], c);
            residual = btMax(residual, r * r);
        }
    }
    if (iteration >= info.m_numIterations)
        return residual;
    for (int j = 0; j < numConstraints; j++) {
        if (!constraints[j]->isEnabled())
            continue;
        // This may add a body to the pool and move its storage, so both indices are fetched before
        // either body is referenced.
        const int a = getOrInitSolverBody(constraints[j]->getRigidBodyA(), info.m_timeStep);
        const int b = getOrInitSolverBody(constraints[j]->getRigidBodyB(), info.m_timeStep);
        constraints[j]->solveConstraintObsolete(m_tmpSolverBodyPool[a], m_tmpSolverBodyPool[b],
                                                info.m_timeStep);
    }
    // The pools stay where they are from here on: their storage is read
    // through plain pointers, which the rows' stores cannot move.
    auto base = [](auto& pool) { return pool.size() ? &pool[0] : nullptr; };
    btSolverBody* const bodies = base(m_tmpSolverBodyPool);
    btSolverConstraint* const contacts = base(m_tmpSolverContactConstraintPool);
    // Every contact's push, then every friction direction within the
    // friction its contact's push allows, then rolling friction.
    const int numContacts = m_tmpSolverContactConstraintPool.size();
    const int* const contactOrder = base(m_orderTmpConstraintPool);
    for (int j = 0; j < numContacts; j++) {
        const btSolverConstraint& c = contacts[contactOrder[j]];
        const btScalar r = solveRow<false>(bodies[c.m_solverBodyIdA], bodies[c.m_solverBodyIdB], c);
        residual = btMax(residual, r * r);
    }
    btSolverConstraint* const frictions = base(m_tmpSolverContactFrictionConstraintPool);
    const int numFrictions = m_tmpSolverContactFrictionConstraintPool.size();
    const int* const frictionOrder = base(m_orderFrictionConstraintPool);
    for (int j = 0; j < numFrictions; j++) {
        btSolverConstraint& f = frictions[frictionOrder[j]];
        // In a friction row m_frictionIndex is the index of its contact; in a contact row it is
        // that of its first friction row. The push is read after the contact loop, so the limits
        // follow this pass's value.
        const btScalar total = contacts[f.m_frictionIndex].m_appliedImpulse;
        if (total > btScalar(0)) {
            f.m_lowerLimit = -(f.m_friction * total);
            f.m_upperLimit = f.m_friction * total;
            const btScalar r =
                solveRow<true>(bodies[f.m_solverBodyIdA], bodies[f.m_solverBodyIdB], f);
            residual = btMax(residual, r * r);
        }
    }
    const int rolling = m_tmpSolverContactRollingFrictionConstraintPool.size();
    for (int j = 0; j < rolling; j++) {
        btSolverConstraint& f = m_tmpSolverContactRollingFrictionConstraintPool[j];
        const btScalar total = contacts[f.m_frictionIndex].m_appliedImpulse;
        if (total > btScalar(0)) {
            // Friction times push, but at most the coefficient itself: with 0.1, a push of 0.5
            // gives 0.05 and a push of 40 gives 0.1, not 4.
            btScalar magnitude = f.m_friction * total;
            if (magnitude > f.m_friction)
                magnitude = f.m_friction;
            f.m_lowerLimit = -magnitude;
            f.m_upperLimit = magnitude;
            const btScalar r =
                solveRow<true>(bodies[f.m_solverBodyIdA], bodies[f.m_solverBodyIdB], f);
            residual = btMax(residual, r * r);
        }
    }
    return residual;
#else
    (void)iteration;
    (void)constraints;
    (void)numConstraints;
    (void)info;
    return 0.f;
#endif
}

} // namespace rh::physics
