// Joint chains and the joint solve of the step: the slot and row layout of
// chains and their blocks in the saddle-point system, chains that change
// after their set-up, and jointed bodies stepped by a world: a pendulum
// against its analytic period and Bullet's point-to-point constraint, and a
// chain of ball joints that hangs straight and comes to rest.
#include "physics/physic.h"
#include "tests/physics/bullet_oracle.h"
#include "tests/physics/rigid_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

std::unique_ptr<CPhysicObject> JointBody(CVector p) { return MakeSphereBody(0.2f, 1.0f, p); }

// Element (r, c) of the Jacobian3 block of lever arm q with sign s.
float JointJ3(const CVector &q, float s, int r, int c) {
    const float rows[3][6] = {{0, s * q.z, -s * q.y, s, 0, 0},
                              {-s * q.z, 0, s * q.x, 0, s, 0},
                              {s * q.y, -s * q.x, 0, 0, 0, s}};
    return rows[r][c];
}

// The period of x(t) sampled every dt: mean spacing of its downward zero
// crossings (linear interpolation between samples).
float JointPeriod(const std::vector<float> &x, float dt) {
    std::vector<float> t;
    for (size_t i = 1; i < x.size(); i++)
        if (x[i - 1] > 0.0f && x[i] <= 0.0f) t.push_back(dt * ((float)(i - 1) + x[i - 1] / (x[i - 1] - x[i])));
    if (t.size() < 2) return 0.0f;
    return (t.back() - t.front()) / (float)(t.size() - 1);
}

// The steps run inline: a worker pool per step costs more than these
// worlds of a few bodies.
class JointSolve : public ::testing::Test {
protected:
    void SetUp() override { PhysicMultithreadToggle = false; }
    void TearDown() override { PhysicMultithreadToggle = true; }
};

}  // namespace

TEST(JointLayout, BallChainOfTwoBodiesFillsFifteenUnknowns) {
    auto w = MakeWorld();
    auto A = JointBody(V3(0, 0, 0)), B = JointBody(V3(1, 0, 0));
    const CVector pa = V3(1, 2, 3), pb = V3(-1, 0, 0.5f);
    CPhysicJoint *j = w->AddBaseJointBall(A.get(), B.get(), pa, pb);
    ASSERT_NE(j, nullptr);
    EXPECT_EQ(w->jointCount, 1);
    EXPECT_TRUE(A->jointed && B->jointed);
    EXPECT_EQ(j->angleLimit, -1.0f);
    j->setupJacobian();
    EXPECT_EQ(j->slotCount, 2);
    EXPECT_EQ(j->totalRows, 3);
    EXPECT_EQ(j->chainLength, 1);
    const int n = 6 * j->slotCount + j->totalRows;
    ASSERT_EQ(n, 15);
    CMatrix_MxN M;
    M.Init(n, n);
    j->BigJacobianPatch(&M, 6 * j->slotsUsed, -1);
    // Identity orientations: the lever arms are the anchors.
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 6; c++) {
            EXPECT_FLOAT_EQ(M.at(12 + r, c), JointJ3(pa, 1, r, c)) << r << "," << c;
            EXPECT_FLOAT_EQ(M.at(12 + r, 6 + c), JointJ3(pb, -1, r, c)) << r << "," << c;
            EXPECT_FLOAT_EQ(M.at(c, 12 + r), -JointJ3(pa, 1, r, c));
            EXPECT_FLOAT_EQ(M.at(6 + c, 12 + r), -JointJ3(pb, -1, r, c));
        }
    // Nothing else is written.
    for (int r = 0; r < 12; r++)
        for (int c = 0; c < 12; c++) EXPECT_EQ(M.at(r, c), 0.0f);
    for (int r = 12; r < 15; r++)
        for (int c = 12; c < 15; c++) EXPECT_EQ(M.at(r, c), 0.0f);
    // Set up again: the same tables.
    j->setupJacobian();
    EXPECT_EQ(j->rowStart[0], 0);
    EXPECT_EQ(j->rowCount[0], 3);
    EXPECT_EQ(j->totalRows, 3);
    EXPECT_EQ(j->slots[0], A.get());
    EXPECT_EQ(j->slots[1], B.get());
}

TEST(JointLayout, RigidThenBallChainSharesTheMiddleBody) {
    auto w = MakeWorld();
    auto A = JointBody(V3(0, 0, 0)), B = JointBody(V3(1, 0, 0)), C = JointBody(V3(2, 0, 0));
    CPhysicJoint *j = w->AddBaseJoint(A.get(), B.get(), V3(0.5f, 0, 0), V3(-0.5f, 0, 0));
    ASSERT_NE(j, nullptr);
    ASSERT_NE(j->AddJointBall(B.get(), C.get(), V3(0.5f, 0, 0), V3(-0.5f, 0, 0)), nullptr);
    j->setupJacobian();
    EXPECT_EQ(A->jointSlot, 0);
    EXPECT_EQ(B->jointSlot, 1);
    EXPECT_EQ(C->jointSlot, 2);
    EXPECT_EQ(j->rowStart[0], 0);
    EXPECT_EQ(j->rowCount[0], 4);
    EXPECT_EQ(j->rowStart[1], 4);
    EXPECT_EQ(j->rowCount[1], 3);
    EXPECT_EQ(j->totalRows, 7);
    EXPECT_EQ(j->chainLength, 2);
    EXPECT_EQ(j->next->jointIndex, 1);
    const int n = 6 * j->slotCount + j->totalRows;
    ASSERT_EQ(n, 25);
    CMatrix_MxN M;
    M.Init(n, n);
    j->BigJacobianPatch(&M, 18, -1);
    // Rigid joint: B's block (s = -1) at rows 18-21, the fourth row the
    // unsigned lever arm; the ball joint's B block (s = +1) at rows 22-24,
    // both in B's columns 6-11.
    EXPECT_FLOAT_EQ(M.at(18, 9), -1.0f);
    EXPECT_FLOAT_EQ(M.at(21, 6), -0.5f);
    EXPECT_FLOAT_EQ(M.at(21, 0), 0.5f);
    EXPECT_FLOAT_EQ(M.at(22, 9), 1.0f);
    EXPECT_FLOAT_EQ(M.at(22, 15), -1.0f);
    EXPECT_FLOAT_EQ(M.at(9, 22), -1.0f);
    CMatrix_MxN *J = j->BigJacobian();
    ASSERT_EQ(J->rows, 7);
    ASSERT_EQ(J->cols, 18);
    for (int r = 0; r < 7; r++)
        for (int c = 0; c < 18; c++) EXPECT_EQ(J->at(r, c), M.at(18 + r, c)) << r << "," << c;
    delete J;
}

TEST(JointLayout, FixedJointsAnchorsAndUnknownKinds) {
    auto w = MakeWorld();
    auto A = JointBody(V3(0, 1, 0)), B = JointBody(V3(0, 2, 0));
    CPhysicJoint *j = w->AddBaseJointFixed(V3(0, 0, 0), A.get(), V3(0, -1, 0));
    ASSERT_NE(j, nullptr);
    EXPECT_EQ(j->bodyB, &FIXED);
    EXPECT_TRUE(FIXED.isAnchor);
    j->setupJacobian();
    EXPECT_EQ(j->slotCount, 2);
    EXPECT_EQ(j->totalRows, 3);
    // Only the body's block; the anchor's columns keep what was there.
    CMatrix_MxN M;
    M.Init(15, 15);
    for (int r = 0; r < 15; r++)
        for (int c = 6; c < 12; c++) M.at(r, c) = 7.0f;
    j->BigJacobianPatch(&M, 12, -1);
    EXPECT_FLOAT_EQ(M.at(12, 3), 1.0f);
    for (int r = 0; r < 15; r++)
        for (int c = 6; c < 12; c++) EXPECT_EQ(M.at(r, c), 7.0f);

    // Two anchors made by Fixe take a slot each.
    CPhysicJoint *k = w->AddBaseJoint(A.get(), B.get(), V3(0, 0.5f, 0), V3(0, -0.5f, 0));
    ASSERT_NE(k->Fixe(V3(5, 0, 0), A.get(), V3(1, 0, 0)), nullptr);
    ASSERT_NE(k->Fixe(V3(6, 0, 0), B.get(), V3(1, 0, 0)), nullptr);
    k->setupJacobian();
    EXPECT_EQ(k->slotCount, 4);
    EXPECT_NE(k->slots[2], k->slots[3]);
    EXPECT_TRUE(k->slots[2]->isAnchor && k->slots[3]->isAnchor);
    EXPECT_EQ(k->totalRows, 10);

    // An unknown kind after a pivot takes its 5 rows and writes no block.
    CPhysicJoint *p = w->AddBaseJointPivot(A.get(), B.get(), V3(0, 0.5f, 0), V3(0, -0.5f, 0));
    CPhysicJoint *u = p->AddJoint(A.get(), B.get(), V3(0, 0, 0), V3(0, 0, 0));
    u->jointType = 9;
    p->setupJacobian();
    EXPECT_EQ(p->rowCount[0], 5);
    EXPECT_EQ(p->rowCount[1], 5);
    EXPECT_EQ(p->totalRows, 10);
    CMatrix_MxN P;
    P.Init(22, 22);
    p->BigJacobianPatch(&P, 12, -1);
    for (int r = 17; r < 22; r++)
        for (int c = 0; c < 22; c++) EXPECT_EQ(P.at(r, c), 0.0f);
    // An unknown kind as the first joint of a chain has no rows.
    CPhysicJoint *q = w->AddBaseJoint(A.get(), B.get(), V3(0, 0, 0), V3(0, 0, 0));
    q->jointType = 0;
    q->setupJacobian();
    EXPECT_EQ(q->totalRows, 0);
    EXPECT_EQ(w->jointCount, 4);
    // A pivot appended to a chain: its bodies and anchors, five rows of its
    // own, no new system.
    CPhysicJoint *v = k->AddJointPivot(B.get(), A.get(), V3(0, 1, 0), V3(0, -1, 0));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->jointType, PHYSIC_JOINT_PIVOT);
    EXPECT_EQ(v->bodyA, B.get());
    EXPECT_EQ(v->bodyB, A.get());
    EXPECT_FLOAT_EQ(v->anchorA.y, 1.0f);
    EXPECT_FLOAT_EQ(v->anchorB.y, -1.0f);
    k->setupJacobian();
    EXPECT_EQ(k->rowCount[3], 5);
    EXPECT_EQ(k->totalRows, 15);
    EXPECT_EQ(w->jointCount, 4);
    // An empty block writes nothing.
    CMatrix_MxN empty;
    CPhysicJoint::PatchMatandtMat(&P, 0, 0, 0, &empty);
    EXPECT_EQ(P.at(0, 0), 0.0f);
}

// Joints appended after a set-up get room in the row tables; a joint that
// needs a 33rd body slot is refused; the world frees chains and anchors.
TEST(JointLayout, GrowingChainsAndTheSlotLimit) {
    auto w = MakeWorld();
    std::vector<std::unique_ptr<CPhysicObject>> b;
    for (int i = 0; i < 33; i++) b.push_back(JointBody(V3((float)i, 0, 0)));
    CPhysicJoint *j = w->AddBaseJointBall(b[0].get(), b[1].get(), V3(0, 0, 0), V3(0, 0, 0));
    j->setupJacobian();
    for (int i = 1; i < 31; i++) ASSERT_NE(j->AddJointBall(b[i].get(), b[i + 1].get(), V3(0, 0, 0), V3(0, 0, 0)), nullptr);
    j->setupJacobian();
    EXPECT_EQ(j->chainLength, 31);
    EXPECT_EQ(j->slotCount, 32);
    EXPECT_EQ(j->rowStart[30], 90);
    EXPECT_EQ(j->AddJointBall(b[31].get(), b[32].get(), V3(0, 0, 0), V3(0, 0, 0)), nullptr);
    EXPECT_EQ(j->Fixe(V3(0, 0, 0), b[3].get(), V3(0, 0, 0)), nullptr);
    // Bodies already in the chain still take more joints.
    ASSERT_NE(j->AddJoint(b[0].get(), b[31].get(), V3(0, 0, 0), V3(0, 0, 0)), nullptr);
    j->setupJacobian();
    EXPECT_EQ(j->totalRows, 97);
    // The chain's whole system solves (32 slots: 192 + 97 unknowns).
    w->bodyCount = 0;
    for (int i = 0; i < 32; i++) w->NewObject(b[(size_t)i].get(), true);
    PhysicMultithreadToggle = false;
    w->CalculateScene();
    PhysicMultithreadToggle = true;
    for (int i = 0; i < 32; i++) EXPECT_TRUE(std::isfinite(b[(size_t)i]->position.y));
    w->Reset();
    EXPECT_EQ(w->jointCount, 0);
    EXPECT_EQ(w->joints[0], nullptr);
}

// A sphere pinned by a fixed joint swings with the period of a physical
// pendulum, 2 pi sqrt(I / (m g d)), and with Bullet's; its anchor stays on
// the pivot. Over each step the first sub-step has no gravity: with 50
// sub-steps the pendulum feels 0.98 g.
TEST_F(JointSolve, PendulumPeriodAgreesWithTheoryAndBullet) {
    const float r = 0.2f, m = 1.0f, d = 1.0f, a0 = 0.1f;
    const int subSteps = 50, steps = 260;
    auto w = MakeWorld();
    w->SetIterations(subSteps);
    auto B = MakeSphereBody(r, m, V3(d * std::sin(a0), d * std::cos(a0), 0));
    B->staticCount = 1000000;
    ASSERT_TRUE(w->NewObject(B.get()));
    const CVector anchor = V3(0, 0, 0) - B->position;
    ASSERT_NE(w->AddBaseJointFixed(V3(0, 0, 0), B.get(), anchor), nullptr);
    std::vector<float> x;
    float worst = 0.0f;
    for (int s = 0; s < steps; s++) {
        w->CalculateScene();
        const CVector at = B->position + TransformDirection(anchor, B->ActualOrientationMatrix());
        worst = std::max(worst, std::sqrt(at.Norme2()));
        x.push_back(B->position.x);
    }
    EXPECT_LT(worst, 1e-3f);
    const float I = 0.4f * m * r * r + m * d * d;
    const float theory = 6.2831853f * std::sqrt(I / (m * 9.81f * d));
    const float ours = JointPeriod(x, 0.035f);
    EXPECT_NEAR(ours / theory, 1.0f, 0.03f) << ours << " vs " << theory;
    const float bullet = JointPeriod(oracle::PendulumX(r, m, d, a0, subSteps, steps), 0.035f);
    EXPECT_NEAR(ours / bullet, 1.0f, 0.03f) << ours << " vs Bullet " << bullet;
    // Small swings keep their amplitude within a few percent.
    float amp = 0.0f;
    for (size_t i = x.size() - 60; i < x.size(); i++) amp = std::max(amp, std::fabs(x[i]));
    EXPECT_NEAR(amp, d * std::sin(a0), 0.1f * d * std::sin(a0));
}

// Five spheres on a fixed joint and four ball joints, let go straight below
// the pivot, hang there and come to rest (a swinging chain would rest at the
// end of a swing, where its speed stays below the rest speed long enough).
TEST_F(JointSolve, BallChainHangsStraightAndRests) {
    auto w = MakeWorld();
    std::vector<std::unique_ptr<CPhysicObject>> b;
    for (int i = 0; i < 5; i++) {
        b.push_back(MakeSphereBody(0.1f, 1.0f, V3(0, 0.5f * (float)(i + 1), 0)));
        b.back()->spinDamping = 0.5f;
        ASSERT_TRUE(w->NewObject(b.back().get()));
    }
    CPhysicJoint *head = w->AddBaseJointFixed(V3(0, 0, 0), b[0].get(), V3(0, 0, 0) - b[0]->position);
    ASSERT_NE(head, nullptr);
    for (int i = 0; i < 4; i++) {
        const CVector p = (b[(size_t)i]->position + b[(size_t)i + 1]->position) * 0.5f;
        ASSERT_NE(head->AddJointBall(b[(size_t)i].get(), b[(size_t)i + 1].get(), p - b[(size_t)i]->position,
                                     p - b[(size_t)i + 1]->position),
                  nullptr);
    }
    for (int s = 0; s < 60; s++) w->CalculateScene();
    for (int i = 0; i < 5; i++) {
        const CPhysicObject &o = *b[(size_t)i];
        EXPECT_NEAR(o.position.x, 0.0f, 0.02f) << i;
        EXPECT_NEAR(o.position.z, 0.0f, 0.02f) << i;
        EXPECT_NEAR(o.position.y, 0.5f * (float)(i + 1), 0.02f) << i;
        EXPECT_TRUE(o.resting) << i;
    }
}
