// Private to rh_physics: the constraint solver with its inner loop done
// faster and to the same bits.
#pragma once

#include <BulletDynamics/ConstraintSolver/btSequentialImpulseConstraintSolver.h>

namespace rh::physics {

// The library's sequential impulse solver, whose rows (one contact's push
// or one friction direction, solved seven times a step for every point)
// run through row functions of this world's own: the library's scalar ones
// operation for operation, with the products and the velocity updates four
// lanes at a time. Each lane rounds as the scalar code does and the sums
// keep its order, so the solver's results are the library's to the bit.
// Where the processor has no such lanes the library's rows stay.
class StepSolver : public btSequentialImpulseConstraintSolver {
  protected:
    btScalar solveGroupCacheFriendlySetup(btCollisionObject** bodies, int numBodies,
                                          btPersistentManifold** manifolds, int numManifolds,
                                          btTypedConstraint** constraints, int numConstraints,
                                          const btContactSolverInfo& info,
                                          btIDebugDraw* debugDrawer) override;
};

} // namespace rh::physics
