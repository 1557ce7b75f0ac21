// The joint solve of one sub-step: every joint chain of the world is one
// dense saddle-point system over its bodies' velocities, solved twice: once
// for the velocities under the joint constraints, once for the position and
// orientation corrections that bring the anchors together again. Runs on
// the step's own thread, chain after chain.
#include "physics/physic.h"

#include <cmath>
#include <vector>

namespace {

// Mass block of slot k: the world inertia tensor and the mass, identity for
// an anchor.
void JointMassBlock(CMatrix_MxN &A, int k, const CPhysicObject *b) {
    const int o = 6 * k;
    if (b->isAnchor) {
        for (int i = 0; i < 6; i++) A.at(o + i, o + i) = 1.0f;
        return;
    }
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) A.at(o + r, o + c) = b->worldInertia.m[4 * c + r];
    for (int i = 0; i < 3; i++) A.at(o + 3 + i, o + 3 + i) = b->mass;
}

void JointTurn(CQuaternion &q, const CVector &w, float k) {
    const CQuaternion spin = MakeQuaternion(0.0f, w.x, w.y, w.z) * q;
    q = q + spin * k;
    q.Normalise();
}

bool JointSolveInto(const CMatrix_MxN &A, const CMatrix_MxN &B, std::vector<float> &x) {
    const CMatrix_MxN *r = A.ResolveAXB(&B);
    if (!r || r->rows != A.rows) return false;
    x.assign(r->data, r->data + r->rows);
    return true;
}

}  // namespace

void CPhysic::SolveJoints(float h) {
    CMatrix_MxN A, B;
    std::vector<float> x;
    for (int c = 0; c < jointCount && c < PHYSIC_MAX_JOINTS; c++) {
        CPhysicJoint *head = joints[c];
        if (!head) continue;
        // A chain changed since the step's set-up gets its tables again.
        if (!head->rowStart || head->Nbre() > head->rowCapacity) head->setupJacobian();
        head->NbreOp();
        const int S = head->slotsUsed;

        bool allAnchors = true;
        for (int k = 0; k < S; k++) {
            CPhysicObject *b = head->slots[k];
            b->spinAxis = b->angularVelocity;
            b->spinAxis.Normalise();
            if (!b->isAnchor) allAnchors = false;
        }

        if (!allAnchors) {
            const int n = 6 * S + head->totalRows;
            A.Init(n, n);
            B.Init(n, 1);
            A.Zero();
            B.Zero();

            // Angle limits: a joint bent past its limit turns bodyA's spin
            // axis back towards the limit.
            for (CPhysicJoint *j = head; j; j = j->next) {
                const float L = j->angleLimit;
                if (!(L > 0.0f) || !j->bodyA || !j->bodyB) continue;
                CVector a = j->anchorA * j->bodyA->orientationMatrix;
                CVector b = j->anchorB * j->bodyB->orientationMatrix;
                const float la = std::sqrt(a.Norme2()), lb = std::sqrt(b.Norme2());
                if (la <= SMALLF || lb <= SMALLF) continue;
                a = a / la;
                b = b / lb;
                float d = -(a | b);
                d = d > 1.0f ? 1.0f : d < -1.0f ? -1.0f : d;
                const float theta = std::acos(d);
                if (theta > L) {
                    CVector k = b ^ a;
                    k.Normalise();
                    j->bodyA->spinAxis += k * (L - theta);
                }
            }

            // Mass blocks and momentum.
            for (int k = 0; k < S; k++) {
                const CPhysicObject *b = head->slots[k];
                JointMassBlock(A, k, b);
                if (b->isAnchor) continue;
                const CVector &s = b->spinAxis;
                const CVector w = b->angularVelocity - s * (b->spinDamping * (b->angularVelocity | s));
                const CVector L = w * b->worldInertia;
                const float lw[3] = {L.x, L.y, L.z};
                const float tq[3] = {b->torque.x, b->torque.y, b->torque.z};
                const float v[3] = {b->velocity.x, b->velocity.y, b->velocity.z};
                const float f[3] = {b->force.x, b->force.y, b->force.z};
                for (int i = 0; i < 3; i++) {
                    B.data[6 * k + i] = lw[i] + tq[i] * h;
                    B.data[6 * k + 3 + i] = b->mass * v[i] + f[i] * h;
                }
            }
            head->BigJacobianPatch(&A, 6 * S, -1);
            const bool solved = JointSolveInto(A, B, x);

            // Positions move with the velocities from before the solve,
            // which then takes over the velocities (kept when it failed).
            for (int k = 0; k < S; k++) {
                CPhysicObject *b = head->slots[k];
                if (b->isAnchor) continue;
                b->resting = 0;
                b->position += b->velocity * h;
                JointTurn(b->orientation, b->angularVelocity, h * 0.5f);
                if (solved) {
                    b->angularVelocity.Init(x[6 * k], x[6 * k + 1], x[6 * k + 2]);
                    b->velocity.Init(x[6 * k + 3], x[6 * k + 4], x[6 * k + 5]);
                }
            }

            // Position correction: the anchors' gaps as the right-hand side.
            B.Zero();
            for (int k = 0; k < S; k++)
                if (!head->slots[k]->isAnchor) head->slots[k]->SetWorldMatrices();
            for (CPhysicJoint *j = head; j; j = j->next) {
                if (j->jointIndex < 0 || j->jointIndex >= head->rowCapacity) continue;
                const int q = 6 * S + head->rowStart[j->jointIndex];
                CVector gap;
                switch (j->jointType) {
                case PHYSIC_JOINT_RIGID:
                case PHYSIC_JOINT_BALL:
                case PHYSIC_JOINT_PIVOT: gap = j->WorldAnchorB() - j->WorldAnchorA(); break;
                case PHYSIC_JOINT_FIXED: gap = j->worldPoint - j->WorldAnchorA(); break;
                default: continue;
                }
                if (q + 3 > n) continue;
                B.data[q] = gap.x;
                B.data[q + 1] = gap.y;
                B.data[q + 2] = gap.z;
            }
            A.Zero();
            for (int k = 0; k < S; k++) JointMassBlock(A, k, head->slots[k]);
            head->BigJacobianPatch(&A, 6 * S, -1);
            if (JointSolveInto(A, B, x)) {
                for (int k = 0; k < S; k++) {
                    CPhysicObject *b = head->slots[k];
                    if (b->isAnchor) continue;
                    b->position += MakeVector(x[6 * k + 3], x[6 * k + 4], x[6 * k + 5]);
                    JointTurn(b->orientation, MakeVector(x[6 * k], x[6 * k + 1], x[6 * k + 2]), 0.5f);
                }
            }
        }

        // Rest test.
        for (int k = 0; k < S; k++) {
            CPhysicObject *b = head->slots[k];
            if (b->isAnchor) continue;
            if (b->velocity.Norme2() <= 0.0001f && b->angularVelocity.Norme2() <= 0.0001f) {
                if (b->staticCount > 0) b->staticCount--;
                else b->resting = 1;
            }
        }
    }
    A.Free();
    B.Free();
}
