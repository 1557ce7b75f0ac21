// The particle store of a world and the particle part of its step: the
// prologue of every step (grid centre, pushes and wind) and the phase of
// every sub-step (free move, interaction passes in the grid, the scenery
// check of the interactions' shifts, then the collisions with planes,
// collision meshes and bodies and their impulses).
#include "physics/physic.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

namespace {

const float PARTICLE_SMALLF = 1e-5f;
// The int range of a cell coordinate as floats: -2^31, and 2^31 just beyond.
const float PARTICLE_CELL_LOWEST = -2147483648.0f;
const float PARTICLE_CELL_BEYOND = 2147483648.0f;

void ZeroVector(CVector &v) { v.Init(0.0f, 0.0f, 0.0f); }

// Unit vector of v, or v itself when it has no length.
CVector UnitOrSelf(CVector v) {
    v.Normalise();
    return v;
}

// The friction direction of a contact: the tangential part t of w,
// brought to unit length only when longer than 1, then the impulse
// direction normalise(n - mu t).
CVector ImpulseDirection(const CVector &w, float wn, const CVector &n, float mu) {
    CVector t = w - n * wn;
    if (t.Norme2() > 1.0f) t.Normalise();
    return UnitOrSelf(n - t * mu);
}

}  // namespace

int32_t ParticleCell(float offset, float inverseSize) {
    // Truncation toward zero; a cast of a float beyond the int range (or
    // NaN) is undefined, so those take the range's ends.
    const float q = offset * inverseSize;
    if (!(q > PARTICLE_CELL_LOWEST)) return INT32_MIN;
    if (q >= PARTICLE_CELL_BEYOND) return INT32_MAX;
    return (int32_t)q;
}

uint32_t ParticleCellKey(int32_t x, int32_t y, int32_t z) {
    // 32-bit wrapping arithmetic, done unsigned so that no shift overflows.
    const uint32_t ux = (uint32_t)x, uy = (uint32_t)y, uz = (uint32_t)z;
    return (((uy << 10) + ux) << 10) + uz;
}

// --- Store ------------------------------------------------------------------

void CPhysic::ParticlesInit(int n) {
    ParticlesFree();
    if (n <= 0) return;
    // A store larger than memory is not made.
    particles = new (std::nothrow) CPhysicParticle[(size_t)n];
    particleCount = particles ? n : 0;
}

void CPhysic::ParticlesFree() {
    delete[] particles;
    particles = nullptr;
    particleCount = 0;
}

bool CPhysic::ParticlesAdd(const CVector &pos, const CVector &vel, float mass, bool replace) {
    if (!particles || particleCount <= 0) return false;
    int k = -1;
    for (int i = 0; i < particleCount; i++)
        if (!particles[i].active) {
            k = i;
            break;
        }
    if (k < 0 && replace) {
        float oldest = 0.0f;
        for (int i = 0; i < particleCount; i++)
            if (particles[i].age > oldest) {
                oldest = particles[i].age;
                k = i;
            }
    }
    if (k < 0) return false;
    CPhysicParticle &p = particles[k];
    p.position = p.movedPosition = p.startPosition = pos;
    p.velocity = p.startVelocity = p.addVelocity = vel;
    p.mass = mass;
    p.age = 0.0f;
    p.active = 1;
    return true;
}

// --- Step --------------------------------------------------------------------

void CPhysic::ParticlesPrologue() {
    CVector c;
    ZeroVector(c);
    int active = 0;
    for (int i = 0; i < particleCount; i++)
        if (particles[i].active) {
            c += particles[i].position;
            active++;
        }
    if (active > 0) c = c * (1.0f / (float)active);
    particleCentre = c;
    const float h = subStepTime;
    for (int i = 0; i < particleCount; i++) {
        CPhysicParticle &p = particles[i];
        if (!p.active) continue;
        if (p.windOn) {
            p.force += p.push / h;
        } else {
            p.force = p.push / h;
            ZeroVector(p.push);
        }
    }
}

void CPhysic::ParticlesApplyBodyForces(int n) {
    if (!particleBodyPushed) return;
    for (int i = 0; i < n; i++) {
        bodies[i]->force += particleBodyForce[i];
        bodies[i]->torque += particleBodyTorque[i];
        ZeroVector(particleBodyForce[i]);
        ZeroVector(particleBodyTorque[i]);
    }
    particleBodyPushed = 0;
}

namespace {

// The free move of one particle over dt, then its force for the next one.
void FreeMove(CPhysicParticle &p, float dt, float gravity) {
    p.age += dt;
    p.startPosition = p.position;
    p.startVelocity = p.velocity;
    p.position += p.velocity * dt;
    p.velocity += p.force * (dt / p.mass);
    p.movedPosition = p.position;
    p.displacement = p.position - p.startPosition;
    if (p.velocity.Norme2() < CONSTANT_STATIC_VELOCITY * CONSTANT_STATIC_VELOCITY) {
        ZeroVector(p.velocity);
        p.resting = 1;
    } else if (p.gravityOn) {
        p.force.Init(0.0f, gravity * p.mass, 0.0f);
    } else {
        ZeroVector(p.force);
    }
}

}  // namespace

void CPhysic::ParticlesPhase() {
    const float dt = subStepTime;
    const int n = particleCount;
    // The list of worker 0 may still hold a body's contacts from the last
    // collision phase.
    contacts[0].Free();
    for (int i = 0; i < n; i++)
        if (particles[i].active) FreeMove(particles[i], dt, gravity);

    const float h = particleStep;
    if (h > 0.0f) {
        // Grid: cells of f x h about the step's centre, f the reach factor
        // limited to [1.5, 3].
        float f = std::trunc(particleMul);
        if (f > 3.0f) f = 3.0f;
        if (f < 1.5f) f = 1.5f;
        const float g = 1.0f / (f * h);
        const CVector &c = particleCentre;
        // Only particles that exist take part: free records hold no matter.
        std::vector<std::pair<uint32_t, int>> order;
        order.reserve((size_t)n);
        for (int i = 0; i < n; i++) {
            CPhysicParticle &p = particles[i];
            p.cellX = ParticleCell(p.position.x - c.x, g);
            p.cellY = ParticleCell(p.position.y - c.y, g);
            p.cellZ = ParticleCell(p.position.z - c.z, g);
            p.cellKey = ParticleCellKey(p.cellX, p.cellY, p.cellZ);
            if (p.active) order.emplace_back(p.cellKey, i);
        }
        std::sort(order.begin(), order.end());
        // Each particle's cell: the run of `order` that holds its key, the
        // other particles of the cell in index order.
        std::vector<int> runStart((size_t)n, 0), runEnd((size_t)n, 0);
        for (size_t a = 0; a < order.size();) {
            size_t b = a;
            while (b < order.size() && order[b].first == order[a].first) b++;
            for (size_t k = a; k < b; k++) {
                runStart[(size_t)order[k].second] = (int)a;
                runEnd[(size_t)order[k].second] = (int)b;
            }
            a = b;
        }
        const float m = particleMul;
        const int passes = particleIterations;
        for (int pass = 0; pass < passes; pass++) {
            for (int i = 0; i < n; i++) {
                CPhysicParticle &P = particles[i];
                if (!P.active || P.resting) continue;
                CVector A, B;
                ZeroVector(A);
                ZeroVector(B);
                int k1 = 0, k2 = 0;
                for (int k = runStart[(size_t)i]; k < runEnd[(size_t)i]; k++) {
                    const int j = order[(size_t)k].second;
                    if (j == i) continue;
                    const CVector &pi = P.position, &pj = particles[j].position;
                    // Only toward a particle that lies higher in y (and so
                    // never between equal points).
                    if (!(pi.y < pj.y)) continue;
                    const CVector d = pi - pj;
                    const float L = d.Norme();
                    if (!(L > 0.0f)) continue;
                    const CVector mid = (pi + pj) * 0.5f;
                    if (L < h) {
                        const CVector T = mid + d * ((h * 0.5f) / L);
                        if (T.y < pi.y) {
                            A += T;
                            k1++;
                        }
                    } else if (m > 0.0f && L > m * h) {
                        const CVector T = mid + d * ((m * h * 0.5f) / L);
                        if (T.y > pi.y) {
                            B += T;
                            k2++;
                        }
                    }
                }
                if (k1 > 0) {
                    A = A * (1.0f / (float)k1);
                    if (P.force.y > 0.0f) P.force.y = 0.0f;
                    const CVector D = (A - P.position) * particleMulIn;
                    P.position += D;
                    if (passes > 0) P.force += D / ((float)passes * dt);
                    P.velocity *= particleViscosity;
                }
                if (k2 > 0) {
                    B = B * (1.0f / (float)k2);
                    P.position += (B - P.position) * particleMulOut;
                }
            }
        }

        // The interactions' shifts may not carry a particle into scenery.
        CList<PhysicContact> &list = contacts[0];
        for (int i = 0; i < n; i++) {
            CPhysicParticle &P = particles[i];
            if (!P.active) continue;
            int hit = 0;
            for (int k = 0; k < planeCount; k++)
                if (planeRestitution[k] >= 0.0f) hit |= ParticleCollisionPlane(P.startPosition, P.position, k, 1, 0);
            for (int k = 0; k < meshCount; k++)
                hit |= ParticleCollisionMesh(P.startPosition, P.position, k, &meshes[k], 1, 0);
            if (!hit) {
                list.Free();
                continue;
            }
            CVector e = P.position - P.movedPosition;
            for (PhysicContact *ct = list.GetFirst(); ct; ct = list.GetNext()) {
                const float en = e | ct->normal;
                if (en < 0.0f) e -= ct->normal * en;
            }
            list.Free();
            P.position = P.movedPosition + e;
            P.velocity *= particleViscosity;
        }
    }

    // Collisions.
    CList<PhysicContact> &list = contacts[0];
    const int nb = std::min(bodyCount, PHYSIC_MAX_BODIES);
    for (int i = 0; i < n; i++) {
        CPhysicParticle &P = particles[i];
        if (!P.active || P.resting) continue;
        P.collided = 0;
        const CVector S = P.startPosition, E = P.position;
        int hit = 0;
        for (int k = 0; k < planeCount; k++)
            if (planeRestitution[k] >= 0.0f) hit |= ParticleCollisionPlane(S, E, k, 1, 0);
        for (int k = 0; k < meshCount; k++) hit |= ParticleCollisionMesh(S, E, k, &meshes[k], 1, 0);
        for (int b = 0; b < nb; b++) {
            CPhysicObject *B = bodies[b];
            if (!ParticleCollisionBall(S, E, B->position, B->radius)) continue;
            if (ParticleCollisionProp(S, E, b, 1, 0)) {
                hit = 1;
                B->resting = 0;
                B->staticCount = staticDeterminationMethod;
            }
        }
        if (!hit) {
            list.Free();
            continue;
        }
        P.collided = 1;
        const CVector v = P.velocity;
        for (PhysicContact *ct = list.GetFirst(); ct; ct = list.GetNext()) {
            const CVector &nrm = ct->normal;
            const float dn = P.displacement | nrm;
            if (dn < 0.0f) P.displacement -= nrm * dn;
            if (ct->kind == 2) {
                const int b = ct->other;
                if (b < 0 || b >= nb) continue;
                CPhysicObject *B = bodies[b];
                const CVector r = ct->point - B->position;
                const CVector w = v - (B->velocity + (B->angularVelocity ^ r));
                const float wn = w | nrm;
                if (wn >= -PARTICLE_SMALLF) continue;
                const CVector j = ImpulseDirection(w, wn, nrm, B->friction);
                const CVector q = (r ^ nrm) * B->worldInverseInertia;
                const float jn = j | nrm;
                const float K = ((r ^ q) | j) - jn / P.mass - jn * B->invMass;
                if (K == 0.0f) continue;
                const float lambda = wn * (1.0f + B->restitution) / K;
                const CVector F = j * (lambda / dt);
                P.force += F;
                if (B->jointed) {
                    // The joint solve of this sub-step moves the body with it.
                    B->force -= F;
                    B->torque += F ^ r;
                } else {
                    // A free body has been integrated already: its share
                    // reaches its force with the forces of the coming
                    // collision phase (those of this sub-step are set afresh
                    // before anything reads them).
                    particleBodyForce[b] -= F;
                    particleBodyTorque[b] += F ^ r;
                    particleBodyPushed = 1;
                }
            } else {
                const float vn = v | nrm;
                if (vn >= 0.0f) continue;
                if (vn > -PARTICLE_SMALLF) {
                    ZeroVector(P.force);
                    continue;
                }
                float mu, e;
                if (ct->kind == 1) {
                    const int k = ct->other;
                    if (k < 0 || k >= planeCount) continue;
                    mu = planeFriction[k];
                    e = planeRestitution[k];
                } else {
                    const int k = ct->other;
                    if (k < 0 || k >= meshCount) continue;
                    mu = meshes[k].Friction;
                    e = meshes[k].Response;
                }
                const CVector j = ImpulseDirection(v, vn, nrm, mu);
                const float jn = j | nrm;
                if (jn == 0.0f) continue;
                P.force += j * (-vn * (1.0f + e) / (jn / P.mass * dt));
            }
        }
        P.position = P.startPosition + P.displacement;
        list.Free();
    }
}
