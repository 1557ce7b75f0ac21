// The three per-body phases of a sub-step: wake, collision (contacts become
// impulse forces for the next sub-step) and time (blocked moves taken back,
// bodies pushed out of planes and meshes). A call for body b writes only b's
// fields, its worker's lists, the `woken` byte of bodies it wakes and the
// settled-pair bytes of b's pairs.
#include "physics/physic.h"

#include "mesh/object3d.h"

#include <cmath>

static const int kRow = PHYSIC_MAX_BODIES;

static bool Moves(const CPhysicObject &b) {
    return b.velocity.Norme2() > CONSTANT_STATIC_VELOCITY_SQUARE ||
           b.angularVelocity.Norme2() > CONSTANT_STATIC_TORQUE_SQUARE || b.appliedForce.Norme2() > SMALLF;
}

// Whether body i's own test of the pair (i, j) touches, as its collision
// call would answer it; the contacts it makes are dropped.
static bool PairTouches(CPhysic &w, int i, int j, int t) {
    CList<PhysicContact> &list = w.contacts[t];
    CElement<PhysicContact> *const last = list.Last;
    const bool touches = w.IsObj1CollidingObj2(i, j, 1, t) != 0;
    while (list.Last != last) list.DelEl(list.Last);
    return touches;
}

void CPhysic::ProcessBodyStateUpdate(int bi, int t) {
    CPhysicObject &b = *bodies[bi];
    if (b.resting) {
        for (int s = 0; s < meshCount; s++) {
            CCollisionMesh &m = meshes[s];
            if (m.Mesh && m.Mesh->Moving && IsObjCollidingMesh(bi, &m, 0, t)) b.woken = 1;
        }
        return;
    }
    if (!Moves(b)) return;
    const bool listed = candidatesReady;
    const int kEnd = listed ? candStart[bi + 1] : bodyCount;
    for (int k = listed ? candStart[bi] : 0; k < kEnd; k++) {
        const int j = listed ? candByIndex[k] : k;
        if (j == bi) continue;
        CPhysicObject &o = *bodies[j];
        if (!pairBits[j * kRow + bi] || !o.resting) continue;
        if (b.jointed && o.jointed && b.group == o.group) continue;
        if (IsObj1CollidingObj2(bi, j, 0, t)) o.woken = 1;
    }
}

void CPhysic::ProcessBodyCollisions(int bi, int t) {
    CPhysicObject &b = *bodies[bi];
    CList<PhysicContact> &list = contacts[t];
    b.collisionState = 0;
    list.Free();
    const float h = subStepTime;

    if (!b.resting && !b.jointed && b.noCollision == 0) {
        bool touched = false;
        const bool listed = candidatesReady;
        const int kEnd = listed ? candStart[bi + 1] : bodyCount;
        for (int k = listed ? candStart[bi] : 0; k < kEnd; k++) {
            const int j = listed ? candByHeight[k] : heightOrder[k].body;
            if (j == bi) continue;
            if (!pairBits[j * kRow + bi]) continue;
            if (TestBitC(j * kRow + bi)) continue;
            const CPhysicObject &o = *bodies[j];
            if (o.jointed && o.group == b.group) continue;
            // A pair that the body taken first found apart is settled for
            // both. When the two tests of a pair may answer differently, the
            // later body asks the earlier one's test itself, so that the
            // answer does not depend on which worker got there first.
            const bool symmetric = IsPairTestSymmetric(bi, j);
            if (!symmetric && heightRank[j] < heightRank[bi] && !o.resting && !o.jointed && o.noCollision == 0 &&
                o.position.y < cutoffY && !PairTouches(*this, j, bi, t))
                continue;
            if (IsObj1CollidingObj2(bi, j, 1, t)) {
                touched = true;
            } else if (symmetric) {
                pairBitsC[bi * kRow + j].store(pairStampC, std::memory_order_relaxed);
                pairBitsC[j * kRow + bi].store(pairStampC, std::memory_order_relaxed);
            }
        }
        if (touched) b.collisionState += 2;
    }
    const int M = list.Length;

    if (b.worldCollision && !b.resting) {
        bool touched = false;
        for (int k = 0; k < planeCount; k++)
            if (planeRestitution[k] >= 0.0f && IsObjCollidingPlane(bi, k, 1, t)) touched = true;
        for (int s = 0; s < meshCount; s++)
            if (IsObjCollidingMesh(bi, &meshes[s], 1, t)) touched = true;
        if (touched) b.collisionState += 1;
    }

    const int N = list.Length;
    if (!b.resting) b.unsupported = b.collisionState == 0 ? 1 : 0;
    // The body's own position for its contacts: a swept move that a mesh
    // test left pending counts already.
    const CVector self = b.pendingMove ? b.pendingPosition : b.position;
    if (N > 0) {
        b.support = nullptr;
        const CVector v = b.velocity;
        const CVector w = b.angularVelocity;
        for (CElement<PhysicContact> *e = list.First; e; e = e->next) {
            const PhysicContact &c = e->data;
            const CVector &n = c.normal;
            const CVector &p = c.point;
            const CVector r = p - self;
            const float sd = b.stepDisplacement | n;
            if (sd < 0.0f) b.stepDisplacement -= n * sd;

            const CPhysicObject *o = nullptr;
            bool otherMoving = false;
            if (c.kind == 2) {
                o = bodies[c.other];
                if (o->position.y > self.y) b.support = bodies[c.other];
                otherMoving = o->moving == 1;
            }
            CVector u = v + (w ^ r);
            if (otherMoving) u -= velocitySnapshot[c.other] + (o->angularVelocity ^ (p - o->position));
            const float vn = u | n;

            if (otherMoving) {
                if (vn >= -SMALLF) continue;
            } else {
                if (vn > -SMALLF && vn < 0.0f) {
                    b.force.Init(0.0f, 0.0f, 0.0f);
                    b.torque.Init(0.0f, 0.0f, 0.0f);
                    if (c.kind != 2 && eventsEnabled) {
                        PhysicEvent *ev = events[1 + t].InsertLast();
                        ev->kind = c.kind == 1 ? 2 : 3;
                        ev->point = p;
                        ev->body = bi;
                        ev->other = c.kind == 1 ? c.other : c.other / 16384;
                        ev->normalSpeed = vn;
                    }
                    continue;
                }
                if (vn >= -SMALLF) continue;
            }

            float e_, mu;
            if (c.kind == 2) {
                e_ = o->restitution;
                mu = o->friction;
            } else if (c.kind == 1) {
                e_ = planeRestitution[c.other];
                mu = planeFriction[c.other];
            } else {
                const CCollisionMesh &m = meshes[c.other / 16384];
                e_ = m.Response;
                mu = m.Friction;
            }

            CVector wt = u - n * vn;
            const float w2 = wt.Norme2();
            if (w2 > 1.0f) wt = wt / std::sqrt(w2);
            CVector d = n - wt * mu;
            d.Normalise();

            // Effective mass along n for a push along d: the body's own, and
            // that of a moving other body.
            float D = ((r ^ ((r ^ n) * b.worldInverseInertia)) | n) - b.invMass * (d | n);
            if (otherMoving) {
                const CVector ro = p - o->position;
                D += ((ro ^ ((ro ^ n) * o->worldInverseInertia)) | d) - o->invMass * (d | n);
            }
            const float impulse = (1.0f + e_) * vn / D;

            if (eventsEnabled) {
                PhysicEvent *ev = events[1 + t].InsertLast();
                ev->kind = c.kind == 2 ? 1 : (c.kind == 1 ? 2 : 3);
                ev->point = p;
                ev->body = bi;
                ev->other = c.kind == 3 ? c.other / 16384 : c.other;
                ev->normalSpeed = vn;
            }

            // The impulse is shared among the body's contacts of its class;
            // a contact with nothing to push (D = 0) gives none.
            if (!std::isfinite(impulse)) continue;
            const int share = c.kind == 2 ? M : N - M;
            const CVector F = d * (impulse / ((float)share * h));
            b.force += F;
            b.torque += r ^ F;
        }
    }

    if (b.fluid && !b.resting) {
        for (int k = 0; k < bodyCount; k++) {
            const int j = heightOrder[k].body;
            if (j == bi) continue;
            const CPhysicObject &o = *bodies[j];
            if (!o.fluid) continue;
            const CVector delta = o.position - b.position;
            const float l = std::sqrt(delta.Norme2());
            if (b.radius + o.radius < l && l < envFluidDistance * b.radius)
                b.force += (delta / l) * (0.035f * b.fluidViscosity / (l * h));
        }
        b.force -= b.velocity * (envFluidViscosity / h);
        b.force.y += 0.1f * (envFluidTemperature - b.fluidTemperature) / h;
    }
}

void CPhysic::ProcessBodyTime(int bi, int t) {
    CPhysicObject &b = *bodies[bi];
    if ((b.collisionState & 2) && !b.resting && b.support) {
        const float L = std::sqrt((b.predictedPosition - b.startPosition).Norme2());
        float u = L < SMALLF ? 1.0f : std::sqrt(b.stepDisplacement.Norme2()) / L;
        if (u > 1.0f) u = 1.0f;
        if (u < SMALLF) {
            // Stopped dead: the contact impulses that were to stop the old
            // velocity would now throw the body back.
            b.velocity.Init(0.0f, 0.0f, 0.0f);
            b.angularVelocity.Init(0.0f, 0.0f, 0.0f);
            b.force.Init(0.0f, 0.0f, 0.0f);
            b.torque.Init(0.0f, 0.0f, 0.0f);
        } else {
            u = 0.4f + 0.6f * u;
        }
        b.position = b.startPosition + b.stepDisplacement * u;
        CQuaternion a = b.startOrientation, z = b.endOrientation, q;
        q.Slerp(&a, &z, u);
        b.orientation = q;
    }
    if (b.collisionState & 1) {
        CList<PhysicContact> &list = contacts[t];
        for (int k = 0; k < planeCount + meshCount; k++) {
            list.Free();
            const int hit = k < planeCount ? IsObjCollidingPlane(bi, k, 1, t)
                                           : IsObjCollidingMesh(bi, &meshes[k - planeCount], 1, t);
            if (!hit) continue;
            float S = 0.0f;
            CVector V{};
            for (CElement<PhysicContact> *e = list.First; e; e = e->next) {
                S += f_abs(e->data.depth);
                V += e->data.normal * e->data.depth;
            }
            const float lv = std::sqrt(V.Norme2());
            if (S > SMALLF && lv > 0.0f) b.position += V * (0.05f * S / lv);
        }
        list.Free();
    }
}
