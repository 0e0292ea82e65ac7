// Private to rh_physics: the constraint solver with its inner loop done
// faster and to the same bits.
#pragma once

#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>
#include <BulletDynamics/ConstraintSolver/btSequentialImpulseConstraintSolver.h>

namespace rh::physics {

// The library's sequential impulse solver, with steadier friction between
// two moving bodies (a load item on its truck's bed, or on the item below).
// The library points a contact's friction along the way it slides, and
// starts every step's friction from nothing. Between a resting item and a
// turning truck that way turns from step to step while the friction never
// settles, and a crate well inside its friction walked across the bed a few
// centimetres a second until it fell off in a long bend. Here such a
// contact's two friction directions come from its normal alone (the world
// sets the solver mode that keeps them), and each step starts from the last
// step's friction along them, as the library starts the push along the
// normal (the same fraction, within the friction that push allows).
// Contacts with the ground and the static world, the truck's frame scraping
// a bank among them, are solved as the library solves them.
//
// Its rows (one contact's push
// or one friction direction, solved seven times a step for every point)
// run through row functions of this world's own: the library's scalar ones
// operation for operation, with the products and the velocity updates four
// lanes at a time. Each lane rounds as the scalar code does and the sums
// keep its order, so the solver's results are the library's to the bit.
// Where the processor has no such lanes the library's rows stay, and so
// does its pass over them.
class StepSolver : public btSequentialImpulseConstraintSolver {
  public:
    btScalar solveGroup(btCollisionObject** bodies, int numBodies, btPersistentManifold** manifolds,
                        int numManifolds, btTypedConstraint** constraints, int numConstraints,
                        const btContactSolverInfo& info, btIDebugDraw* debugDrawer,
                        btDispatcher* dispatcher) override;

  protected:
    btScalar solveGroupCacheFriendlySetup(btCollisionObject** bodies, int numBodies,
                                          btPersistentManifold** manifolds, int numManifolds,
                                          btTypedConstraint** constraints, int numConstraints,
                                          const btContactSolverInfo& info,
                                          btIDebugDraw* debugDrawer) override;
    // One pass over the rows, in the library's order and with its sums, the
    // row functions called directly rather than through their pointers.
    btScalar solveSingleIteration(int iteration, btCollisionObject** bodies, int numBodies,
                                  btPersistentManifold** manifolds, int numManifolds,
                                  btTypedConstraint** constraints, int numConstraints,
                                  const btContactSolverInfo& info,
                                  btIDebugDraw* debugDrawer) override;

  private:
    btScalar solveRowsOnce(int iteration, btTypedConstraint** constraints, int numConstraints,
                           const btContactSolverInfo& info);
};

} // namespace rh::physics
