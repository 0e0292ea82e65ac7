// The solver's own row functions against the library's: the same impulses
// and velocity changes, to the bit.
#include "physics/impl/step_solver.h"

#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace rh::physics {
namespace {

// Comparing bytes is stricter than ==: 0.0f and -0.0f count as different, while a NaN matches a
// NaN with the same bits.
bool sameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Takes in the fourth float as well, so a row function that disturbs the unused lane of a velocity
// fails even when x, y and z agree.
bool sameBits(const btVector3& a, const btVector3& b) {
    return std::memcmp(a.m_floats, b.m_floats, 4 * sizeof(float)) == 0;
}

TEST(StepSolver, RowsMatchTheLibrarysBitForBit) {
    StepSolver solver;
    btContactSolverInfo info;
    // An empty group: the set-up picks the row functions.
    solver.solveGroup(nullptr, 0, nullptr, 0, nullptr, 0, info, nullptr, nullptr);
    // Column 0 holds the function the solver will use, column 1 the scalar reference. The
    // inequality checks below matter because, if both columns held the same function, the loop
    // would compare it with itself and pass whatever it did.
    const btSingleConstraintRowSolver rows[][2] = {
        {solver.getActiveConstraintRowSolverGeneric(),
         solver.getScalarConstraintRowSolverGeneric()},
        {solver.getActiveConstraintRowSolverLowerLimit(),
         solver.getScalarConstraintRowSolverLowerLimit()}};
#if defined(__SSE2__)
    // The solver's own rows are in place of the library's.
    ASSERT_NE(rows[0][0], rows[0][1]);
    ASSERT_NE(rows[1][0], rows[1][1]);
#endif

    // The fixed seed makes the inputs repeat from run to run, so the row number in a failure
    // message leads back to the same case.
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-3.0f, 3.0f);
    std::uniform_real_distribution<float> positive(0.01f, 4.0f);
    auto vec = [&] { return btVector3(u(rng), u(rng), u(rng)); };
    btRigidBody* someBody = reinterpret_cast<btRigidBody*>(&solver); // only tested for null
    for (int i = 0; i < 20000; ++i) {
        btSolverBody a{}, b{};
        for (btSolverBody* s : {&a, &b}) {
            s->m_deltaLinearVelocity = vec();
            s->m_deltaAngularVelocity = vec();
            s->m_deltaLinearVelocity[3] = u(rng); // the unused lane stays as it was
            s->m_angularFactor = i % 3 == 0 ? btVector3(1, 1, 1) : vec();
            s->m_linearFactor = i % 5 == 0 ? btVector3(1, 1, 1) : vec();
            s->m_invMass = btVector3(1, 1, 1) * positive(rng);
            s->m_originalBody = someBody;
        }
        // These rows have an odd i, so they also get opposite normals and a zero m_cfm below. Row
        // 5, for example, has a fixed second body and, as a multiple of 5, unit linear factors.
        if (i % 4 == 1)
            b.m_originalBody = nullptr; // the fixed body
        btSolverConstraint c{};
        c.m_contactNormal1 = vec();
        c.m_contactNormal2 = i % 2 ? -c.m_contactNormal1 : vec();
        c.m_relpos1CrossNormal = vec();
        c.m_relpos2CrossNormal = vec();
        c.m_angularComponentA = vec();
        c.m_angularComponentB = vec();
        c.m_jacDiagABInv = positive(rng);
        c.m_rhs = 4.0f * u(rng);
        c.m_cfm = i % 2 ? 0.0f : 0.1f * positive(rng);
        c.m_appliedImpulse = u(rng);
        // Limits below, around and above the new impulse.
        c.m_lowerLimit = i % 7 == 0 ? -SIMD_INFINITY : u(rng) - 2.0f;
        c.m_upperLimit = c.m_lowerLimit + 3.0f * positive(rng);
        for (const auto& pair : rows) {
            // Row functions write to the bodies and the constraint they are given. Without
            // separate copies the second function would start from the first one's result, and the
            // next pair from both.
            btSolverBody fa = a, fb = b, wa = a, wb = b;
            btSolverConstraint fc = c, wc = c;
            const btScalar fr = pair[0](fa, fb, fc);
            const btScalar wr = pair[1](wa, wb, wc);
            ASSERT_TRUE(sameBits(fr, wr)) << "row " << i << ": " << fr << " against " << wr;
            ASSERT_TRUE(sameBits(float(fc.m_appliedImpulse), float(wc.m_appliedImpulse))) << i;
            // Both bodies are compared even when b has no original body, so a wrong write to the
            // fixed side shows too.
            for (auto [f, w] : {std::pair{&fa, &wa}, std::pair{&fb, &wb}}) {
                ASSERT_TRUE(sameBits(f->m_deltaLinearVelocity, w->m_deltaLinearVelocity)) << i;
                ASSERT_TRUE(sameBits(f->m_deltaAngularVelocity, w->m_deltaAngularVelocity)) << i;
            }
        }
    }
}

} // namespace
} // namespace rh::physics
