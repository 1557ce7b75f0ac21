// The step of a 2D world: per sub-step the refresh of world points, free
// integration with the sleep rule, the joint system (a velocity solve and a
// position solve), contact impulses, the motion clamp of touching bodies and
// a small push-out of overlapping ones.
#include <algorithm>
#include <cmath>

#include "core/matrix_mxn.h"
#include "physics/physic2d.h"

namespace {

// Anchor of a body turned into world orientation.
void TurnedAnchor(const CPhysicObject2D *b, float ax, float ay, float *rx, float *ry) {
    const float c = std::cos(b->w), s = std::sin(b->w);
    *rx = ax * c + ay * s;
    *ry = ay * c - ax * s;
}

// The joint's 2 x 3 blocks at the bodies' current angles: columns
// (rotation, x, y) of `a`, then of `b` for a two-body joint.
void JointBlocks(const CPhysicJoint2D &j, float ja[2][3], float jb[2][3]) {
    float rx, ry;
    TurnedAnchor(j.a, j.anchorAX, j.anchorAY, &rx, &ry);
    ja[0][0] = ry;
    ja[0][1] = 1.0f;
    ja[0][2] = 0.0f;
    ja[1][0] = -rx;
    ja[1][1] = 0.0f;
    ja[1][2] = 1.0f;
    if (j.fixed || !j.b) return;
    TurnedAnchor(j.b, j.anchorBX, j.anchorBY, &rx, &ry);
    jb[0][0] = -ry;
    jb[0][1] = -1.0f;
    jb[0][2] = 0.0f;
    jb[1][0] = rx;
    jb[1][1] = 0.0f;
    jb[1][2] = -1.0f;
}

// Writes a 2 x 3 block at (row, col) and its negated transpose at
// (col, row).
void PlaceBlock(CMatrix_MxN *M, int row, int col, const float blk[2][3]) {
    for (int i = 0; i < 2; i++)
        for (int k = 0; k < 3; k++) {
            M->at(row + i, col + k) = blk[i][k];
            M->at(col + k, row + i) = -blk[i][k];
        }
}

float Length(float x, float y) { return std::sqrt(x * x + y * y); }

}  // namespace

CMatrix_MxN *CPhysicJoint2D::BigJacobian() {
    float ja[2][3], jb[2][3];
    JointBlocks(*this, ja, jb);
    const bool two = !fixed && b;
    CMatrix_MxN *m = new CMatrix_MxN();
    m->Init(2, two ? 6 : 3);
    for (int i = 0; i < 2; i++)
        for (int k = 0; k < 3; k++) {
            m->at(i, k) = ja[i][k];
            if (two) m->at(i, 3 + k) = jb[i][k];
        }
    return m;
}

// ---------------------------------------------------------------------------
// Joints

namespace {

// Fills the joint system: diag(d0, d1, d1) per jointed body, each joint's
// blocks and their negated transposes.
void BuildJointSystem(CPhysic2D *w, int n, bool velocity, CMatrix_MxN *M) {
    const int N = 3 * n + 2 * w->jointCount;
    M->Init(N, N);
    for (int i = 0; i < w->dynamicCount; i++) {
        const CPhysicObject2D *b = w->dynamics[i];
        if (!b->jointed) continue;
        const int r = 3 * b->solverIndex;
        const float d0 = velocity ? b->mass / b->momentum : 1.0f / b->momentum;
        const float d1 = velocity ? b->mass : 1.0f;
        M->at(r, r) = d0;
        M->at(r + 1, r + 1) = d1;
        M->at(r + 2, r + 2) = d1;
    }
    for (int k = 0; k < w->jointCount; k++) {
        const CPhysicJoint2D &j = w->joints[k];
        float ja[2][3], jb[2][3];
        JointBlocks(j, ja, jb);
        const int r = 3 * n + 2 * k;
        PlaceBlock(M, r, 3 * j.a->solverIndex, ja);
        if (!j.fixed && j.b) PlaceBlock(M, r, 3 * j.b->solverIndex, jb);
    }
}

}  // namespace

void CPhysic2D::solveJoints(float h) {
    int n = 0;
    for (int i = 0; i < dynamicCount; i++) {
        CPhysicObject2D *b = dynamics[i];
        if (b->jointed) b->solverIndex = n++;
    }
    // Every joint's bodies are jointed dynamic bodies of this world (the
    // deletions drop the joints of a body that goes).
    const int N = 3 * n + 2 * jointCount;
    CMatrix_MxN M, rhs;

    // Velocity pass.
    BuildJointSystem(this, n, true, &M);
    rhs.Init(N, 1);
    for (int i = 0; i < dynamicCount; i++) {
        const CPhysicObject2D *b = dynamics[i];
        if (!b->jointed) continue;
        const int r = 3 * b->solverIndex;
        rhs.data[r] = b->torque * h;
        rhs.data[r + 1] = b->fx * h;
        rhs.data[r + 2] = b->fy * h;
    }
    const CMatrix_MxN *z = M.ResolveAXB(&rhs);
    for (int i = 0; i < dynamicCount; i++) {
        CPhysicObject2D *b = dynamics[i];
        if (!b->jointed) continue;
        b->x += b->vx * h;
        b->y += b->vy * h;
        b->w += b->vw * h;
        if (!z) continue;
        const int r = 3 * b->solverIndex;
        b->vw += z->data[r] * b->mass;
        b->vx += z->data[r + 1] * b->mass;
        b->vy += z->data[r + 2] * b->mass;
    }

    // Position pass: the anchor errors at the new angles.
    BuildJointSystem(this, n, false, &M);
    rhs.Init(N, 1);
    for (int k = 0; k < jointCount; k++) {
        const CPhysicJoint2D &j = joints[k];
        float ax, ay;
        j.a->toWorld(j.anchorAX, j.anchorAY, &ax, &ay);
        float tx = j.fixedX, ty = j.fixedY;
        if (!j.fixed && j.b) j.b->toWorld(j.anchorBX, j.anchorBY, &tx, &ty);
        const int r = 3 * n + 2 * k;
        rhs.data[r] = tx - ax;
        rhs.data[r + 1] = ty - ay;
    }
    z = M.ResolveAXB(&rhs);
    if (!z) return;
    for (int i = 0; i < dynamicCount; i++) {
        CPhysicObject2D *b = dynamics[i];
        if (!b->jointed) continue;
        const int r = 3 * b->solverIndex;
        b->w += z->data[r];
        b->x += z->data[r + 1];
        b->y += z->data[r + 2];
    }
}

// ---------------------------------------------------------------------------
// Contacts

namespace {

// The point velocity of the step's model: the spin enters through its
// cosine and sine.
void PointVelocity(const CPhysicObject2D *b, float rx, float ry, float *px, float *py) {
    const float c = std::cos(b->vw), s = std::sin(b->vw);
    *px = b->vx + c * rx + s * ry;
    *py = b->vy - s * rx + c * ry;
}

// Rotation terms u, q of a lever r for normal N.
void RotationTerms(float nx, float ny, float rx, float ry, float *u, float *q) {
    const float th = ny * rx - nx * ry;
    const float c = std::cos(th), s = std::sin(th);
    *u = s * ry + c * rx;
    *q = c * ry - s * rx;
}

// The impulse of one contact on B against O: trims B's step along the
// normal and adds the impulse to B's force and torque. O is left alone (it
// takes its own share in its turn); O's terms join only in the two-body
// case.
void Impulse(CPhysicObject2D *B, const CPhysicObject2D *O, bool twoBody, float nx, float ny, float rx, float ry,
             float orx, float ory, float vx, float vy, float vn, int c, float h) {
    const float e = nx * B->dx + ny * B->dy;
    if (e < 0.0f) {
        B->dx -= e * nx;
        B->dy -= e * ny;
    }
    float tx = vx - vn * nx, ty = vy - vn * ny;
    const float tl = Length(tx, ty);
    if (tl > 1.0f) {
        tx /= tl;
        ty /= tl;
    }
    tx *= O->friction;
    ty *= O->friction;
    float Dx = nx - tx, Dy = ny - ty;
    const float dl = Length(Dx, Dy);
    if (!(dl > 0.0f)) return;
    Dx /= dl;
    Dy /= dl;
    float u, q;
    RotationTerms(nx, ny, rx, ry, &u, &q);
    float k = nx * (B->t11 * u + B->t21 * q + Dx / B->mass) + ny * (B->t12 * u + B->t22 * q + Dy / B->mass);
    if (twoBody) {
        float uo, qo;
        RotationTerms(nx, ny, orx, ory, &uo, &qo);
        k += Dx * (O->t11 * uo + O->t21 * qo + nx / O->mass) + Dy * (O->t12 * uo + O->t22 * qo + ny / O->mass);
    }
    const float j = vn * (-1.0f - O->restitution) / ((float)c * h * k);
    // A vanishing denominator gives no finite impulse: skip it rather than
    // spread an infinity through the world.
    if (!std::isfinite(j)) return;
    B->fx += j * Dx;
    B->fy += j * Dy;
    B->torque += j * Dx * ry - j * Dy * rx;
}

}  // namespace

namespace {

// Below this many dynamic bodies the whole table is cheaper than the grid.
const int kGridFrom = 24;

}  // namespace

void CPhysic2D::contactPass(float h) {
    const float vT = velocityThreshold;
    // Positions stay put during this pass: one grid serves all of it.
    const bool useGrid = !exhaustivePairs && dynamicCount >= kGridFrom && grid.build(dynamics, dynamicCount);
    int near[PH2D_MAX_BODIES];
    for (int bi = 0; bi < dynamicCount; bi++) {
        CPhysicObject2D *B = dynamics[bi];
        if (B->resting) continue;
        B->touched = 0;
        contactCount = 0;
        bool hit = false;
        for (int s = 0; s < staticCount; s++)
            if (collision(B, statics[s])) {
                B->groundHit = 1;
                hit = true;
            }
        const int ns = contactCount;
        const int nn = pairCandidates(bi, useGrid, near);
        for (int k = 0; k < nn; k++)
            if (collision(B, dynamics[near[k]])) {
                B->objectHit = 1;
                hit = true;
            }
        const int n = contactCount;
        if (!hit) continue;
        B->touched = 1;
        for (int i = 0; i < n; i++) {
            const float nx = normalX[i], ny = normalY[i];
            const float rx = contactX[i] - B->x, ry = contactY[i] - B->y;
            float vpx, vpy;
            PointVelocity(B, rx, ry, &vpx, &vpy);
            const int id = contactOther[i];
            CPhysicObject2D *O = id >= 0 ? statics[id] : dynamics[~id];
            if (id >= 0) {
                const float vn = nx * vpx + ny * vpy;
                if (vn >= -tolerance) continue;
                Impulse(B, O, false, nx, ny, rx, ry, 0, 0, vpx, vpy, vn, ns, h);
            } else if (Length(O->vx, O->vy) >= 4.0f * vT && !O->resting) {
                O->wakeCount = 1;
                const float orx = contactX[i] - O->x, ory = contactY[i] - O->y;
                float vox, voy;
                PointVelocity(O, orx, ory, &vox, &voy);
                const float vrx = vpx - vox, vry = vpy - voy;
                const float vn = nx * vrx + ny * vry;
                if (vn >= 0.0f) continue;
                if (vn > -tolerance) {
                    B->fx = B->fy = B->torque = 0.0f;
                    continue;
                }
                Impulse(B, O, true, nx, ny, rx, ry, orx, ory, vrx, vry, vn, n - ns, h);
            } else {
                const float vn = nx * vpx + ny * vpy;
                if (vn >= -tolerance) continue;
                if (Length(B->vx, B->vy) > 4.0f * vT) {
                    O->resting = 0;
                    O->wakeCount = 1;
                }
                Impulse(B, O, false, nx, ny, rx, ry, 0, 0, vpx, vpy, vn, n - ns, h);
            }
        }
    }
}

void CPhysic2D::pushOut() {
    // Bodies move one by one here; the grid is rebuilt once the moves since
    // its build could exceed its slack.
    const bool useGrid = !exhaustivePairs && dynamicCount >= kGridFrom && grid.build(dynamics, dynamicCount);
    float drift = 0.0f;
    int near[PH2D_MAX_BODIES];
    for (int bi = 0; bi < dynamicCount; bi++) {
        CPhysicObject2D *B = dynamics[bi];
        contactCount = 0;
        bool hit = false;
        for (int s = 0; s < staticCount; s++) hit |= collision(B, statics[s]);
        const int nn = pairCandidates(bi, useGrid, near);
        for (int k = 0; k < nn; k++) hit |= collision(B, dynamics[near[k]]);
        if (!hit) continue;
        float S = 0.0f, sx = 0.0f, sy = 0.0f;
        for (int i = 0; i < contactCount; i++) {
            S += contactDepth[i];
            sx += normalX[i];
            sy += normalY[i];
        }
        if (!(S > tolerance)) continue;
        const float len = Length(sx, sy);
        // Normals that cancel give no direction: no push.
        if (!(len > 0.0f)) continue;
        const float k = S / (float)contactCount * 0.00025f / len;
        B->x += sx * k;
        B->y += sy * k;
        if (useGrid) {
            drift = std::max(drift, std::fabs(k) * (std::fabs(sx) + std::fabs(sy)));
            // Two moved bodies close in by twice the largest move.
            if (2.0f * drift > grid.slack) {
                grid.build(dynamics, dynamicCount);
                drift = 0.0f;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// The step

void CPhysic2D::process(float dt) {
    for (int i = 0; i < dynamicCount; i++) dynamics[i]->groundHit = dynamics[i]->objectHit = 0;
    if (iterations <= 0) return;
    const float h = dt / (float)iterations;
    for (int it = 0; it < iterations; it++) {
        calculate();

        // Free integration with the sleep rule.
        for (int i = 0; i < dynamicCount; i++) {
            CPhysicObject2D *b = dynamics[i];
            b->touched = 0;
            b->oldW = b->w;
            b->oldX = b->x;
            b->oldY = b->y;
            if (b->jointed) continue;
            const float L = (b->kind == 1 ? 0.1f : 0.03f) * b->radius;
            const float s = Length(b->vx + L * std::cos(b->vw), b->vy - L * std::sin(b->vw));
            const bool slow = s <= velocityThreshold && std::fabs(b->vw) <= torqueThreshold;
            bool integrate;
            if (!slow) {
                integrate = !b->resting;
            } else if (b->wakeCount <= 0) {
                integrate = false;
            } else {
                integrate = true;
                b->wakeCount--;
            }
            if (integrate) {
                b->vx += b->fx * h;
                b->vy += b->fy * h;
                b->x += b->vx * h;
                b->y += b->vy * h;
                b->vw += b->torque * h;
                // The angle step is divided by the mass; a body a script gave
                // mass 0 turns by its undivided step instead of to infinity.
                b->w = b->oldW + (b->mass != 0.0f ? b->vw * h / b->mass : b->vw * h);
                b->fx = 0.0f;
                b->fy = -gravity;
                b->torque = 0.0f;
            } else {
                b->vx = b->vy = b->vw = 0.0f;
                b->fx = b->fy = b->torque = 0.0f;
                b->resting = 1;
            }
            b->dx = b->x - b->oldX;
            b->dy = b->y - b->oldY;
        }

        if (jointCount > 0) solveJoints(h);

        for (int i = 0; i < dynamicCount; i++) {
            CPhysicObject2D *b = dynamics[i];
            b->torque = 0.0f;
            b->fx = 0.0f;
            b->fy = -gravity;
            b->dx = b->x - b->oldX;
            b->dy = b->y - b->oldY;
        }

        contactPass(h);

        // Motion clamp of the bodies that touched.
        for (int i = 0; i < dynamicCount; i++) {
            CPhysicObject2D *b = dynamics[i];
            if (!b->touched) continue;
            const float m = Length(b->x - b->oldX, b->y - b->oldY);
            float f = m >= tolerance ? Length(b->dx, b->dy) / m : 0.0f;
            if (f > 1.0f) f = 1.0f;
            if (f < 0.09f) {
                b->vx = b->vy = b->vw = 0.0f;
                f = 0.0f;
            }
            b->x = b->oldX + b->dx * f;
            b->y = b->oldY + b->dy * f;
            b->w = b->oldW + (b->w - b->oldW) * f;
        }

        pushOut();
    }
}
