// One step of a physics world: preparation (broad phase, applied forces,
// height order, worker pool), then the sub-steps (scenery, matrices,
// integration, particles, joints, then the wake, collision and time phases
// per body).
#include "physics/physic.h"

#include "mesh/object3d.h"
#include "mesh/sphere_partition.h"

#include <algorithm>
#include <cstring>
#include <sched.h>

namespace {
enum Phase { PHASE_STATE, PHASE_COLLISION, PHASE_TIME };

std::atomic<int32_t> *Slots(PhysicThread *p, int phase) {
    return phase == PHASE_STATE ? p->stateJob : phase == PHASE_COLLISION ? p->collisionJob : p->timeJob;
}
}  // namespace

void CPhysic::DispatchPhase(int phase, const int *order, int count) {
    if (!pool) {
        for (int k = 0; k < count; k++) {
            const int b = order[k];
            if (phase == PHASE_STATE) ProcessBodyStateUpdate(b, 0);
            else if (phase == PHASE_COLLISION) ProcessBodyCollisions(b, 0);
            else ProcessBodyTime(b, 0);
        }
        return;
    }
    std::atomic<int32_t> *slots = Slots(pool, phase);
    const int n = pool->running;
    int turns = 0;
    for (int k = 0; k < count; k++) {
        int t;
        for (;;) {
            for (t = 0; t < n; t++)
                if (slots[t].load(std::memory_order_acquire) < 0) break;
            if (t < n) break;
            PhysicWaitTurn(turns);
        }
        slots[t].store(order[k], std::memory_order_release);
        turns = 0;
    }
    WaitPhase(phase);
}

void CPhysic::WaitPhase(int phase) {
    if (!pool) return;
    std::atomic<int32_t> *slots = Slots(pool, phase);
    const int n = pool->running;
    int turns = 0;
    for (;;) {
        int t = 0;
        while (t < n && slots[t].load(std::memory_order_acquire) < 0) t++;
        if (t == n) return;
        PhysicWaitTurn(turns);
    }
}

static void ClearCorner(uint8_t *bits, int used) {
    for (int r = 0; r < used; r++) std::memset(bits + (size_t)r * PHYSIC_MAX_BODIES, 0, (size_t)used);
}

static void ClearCorner(std::atomic<uint8_t> *bits, int used) {
    for (int r = 0; r < used; r++) {
        std::atomic<uint8_t> *row = bits + (size_t)r * PHYSIC_MAX_BODIES;
        for (int c = 0; c < used; c++) row[c].store(0, std::memory_order_relaxed);
    }
}

void CPhysic::ClearSettledPairs(int n) {
    pairRowsUsedC = std::max(pairRowsUsedC, n);
    if (pairStampC == 255) {
        ClearCorner(pairBitsC, std::min(pairRowsUsedC, PHYSIC_MAX_BODIES));
        pairRowsUsedC = n;
        pairStampC = 1;
    } else {
        pairStampC++;
    }
}

void CPhysic::BuildCandidates(int n) {
    candStart.assign((size_t)n + 2, 0);
    // Count per column, rows read in order.
    for (int j = 0; j < n; j++) {
        const uint8_t *row = pairBits + (size_t)j * PHYSIC_MAX_BODIES;
        for (int b = 0; b < n; b++) candStart[b + 2] += row[b];
    }
    for (int b = 0; b < n; b++) candStart[b + 2] += candStart[b + 1];
    const size_t total = (size_t)candStart[n + 1];
    candByHeight.resize(total);
    candByIndex.resize(total);
    // Fill: candStart[b + 1] is the next free place of b while filling and
    // ends as the start of b + 1.
    std::vector<int32_t> fill(candStart.begin() + 1, candStart.end());
    for (int j = 0; j < n; j++) {
        const uint8_t *row = pairBits + (size_t)j * PHYSIC_MAX_BODIES;
        for (int b = 0; b < n; b++)
            if (row[b]) candByIndex[(size_t)fill[b]++] = j;
    }
    fill.assign(candStart.begin() + 1, candStart.end());
    for (int k = 0; k < n; k++) {
        const int j = heightOrder[k].body;
        const uint8_t *row = pairBits + (size_t)j * PHYSIC_MAX_BODIES;
        for (int b = 0; b < n; b++)
            if (row[b]) candByHeight[(size_t)fill[b]++] = j;
    }
    candStart.erase(candStart.begin());
    candidatesReady = true;
}

static void BodyMatrices(CPhysicObject *b) {
    const CMatrix R = b->ActualOrientationMatrix();
    b->orientationMatrix = R;
    b->worldMatrix = R;
    b->worldMatrix.Translation(b->position);
    CMatrix Rt;
    Rt.Transpose(R);
    b->worldInverseInertia = Rt * b->inverseInertia * R;
    b->worldInertia = Rt * b->inertia * R;
    if (b->shapeType == 6 && !b->resting) {
        if (CObject3D *m = b->mesh) {
            m->Calculate(&b->worldMatrix, &b->orientationMatrix);
            if (CFaceCollision *fc = FaceCollisionOf(m))
                for (int f = 0; f < m->nFaces; f++) {
                    const CFace &face = m->Faces[f];
                    fc[f].Centre = (m->Vertices[face.i0].Calc + m->Vertices[face.i1].Calc +
                                    m->Vertices[face.i2].Calc) * (1.0f / 3.0f);
                }
        }
        if (b->spherePartition) {
            CSpherePartition *p = (CSpherePartition *)b->spherePartition;
            for (int c = 0; c < 64; c++)
                if (p->Cells[c].Used) p->Cells[c].WorldCentre = p->Cells[c].Centre * b->worldMatrix;
        }
    }
}

static void Zero(CVector &v) { v.Init(0.0f, 0.0f, 0.0f); }

// Integration of one free body over a sub-step of h.
static void Integrate(CPhysic *w, CPhysicObject *b, int i, float h) {
    b->startPosition = b->position;
    b->startOrientation = b->orientation;
    if (b->fluid) {
        const float d = w->envFluidTemperature - b->fluidTemperature;
        if (f_abs(d) >= SMALLF2) {
            const float k = std::min(1.0f / b->radius, 0.01f) / (float)w->subSteps;
            b->fluidTemperature = b->fluidTemperature * (1.0f - k) + w->envFluidTemperature * k;
        } else {
            b->fluidTemperature = w->envFluidTemperature;
        }
    }
    // A body falling freely is slow only at the top of its flight: it comes
    // to rest only while something holds it (a contact in its last
    // collision phase) or in a world without gravity.
    const bool held = b->resting || !b->unsupported || w->gravity == 0.0f;
    const bool candidate = held && b->velocity.Norme2() <= CONSTANT_STATIC_VELOCITY_SQUARE &&
                           b->angularVelocity.Norme2() <= CONSTANT_STATIC_TORQUE_SQUARE &&
                           b->appliedForce.Norme2() <= SMALLF;
    bool euler = false;
    if (candidate) {
        if (b->staticCount > 0) {
            b->staticCount--;
            b->resting = 0;
            euler = true;
        } else {
            Zero(b->force);
            Zero(b->torque);
            Zero(b->velocity);
            Zero(b->angularVelocity);
            b->predictedPosition = b->position;
            b->resting = 1;
        }
    } else if (b->resting) {
        Zero(b->force);
        Zero(b->torque);
        Zero(b->velocity);
        Zero(b->angularVelocity);
        b->predictedPosition = b->position;
        b->resting = 0;
    } else {
        b->resting = 0;
        euler = true;
    }
    if (euler) {
        b->position += b->velocity * h;
        b->velocity += b->force * (h * b->invMass);
        b->predictedPosition = b->position;
        const CVector &wv = b->angularVelocity;
        const CQuaternion spin = MakeQuaternion(0.0f, wv.x, wv.y, wv.z) * b->orientation;
        b->orientation = b->orientation + spin * (h * 0.5f);
        b->orientation.Normalise();
        const CVector alpha = b->torque * b->worldInverseInertia;
        b->angularVelocity += alpha * h;
        if (!candidate) b->staticCount = std::max(b->staticCount, w->staticDeterminationMethod);
    }
    b->endOrientation = b->orientation;
    w->velocitySnapshot[i] = b->velocity;
    b->stepDisplacement = b->position - b->startPosition;
}

// Top of the collision meshes + 10. During sub-steps the moving meshes are
// refreshed first; the meshes at rest keep the height of their last refresh,
// so bodies above y = 10 still meet fixed scenery.
static float MeshCutoff(CPhysic *w, bool refreshMoving, float f) {
    float top = -10000000.0f;
    for (int j = 0; j < w->meshCount; j++) {
        CCollisionMesh &m = w->meshes[j];
        if (refreshMoving && !m.AtRest && m.Mesh) {
            m.Mesh->Coo = m.PrevCoo * (1.0f - f) + m.NextCoo * f;
            m.Mesh->Rot = m.PrevRot * (1.0f - f) + m.NextRot * f;
            m.Actualise(j + 1);
        }
        if (m.Actualised) top = std::max(top, m.Max.y);
    }
    if (w->meshCount == 0 || top < -10000.0f) top = 0.0f;
    return top + 10.0f;
}

void CPhysic::CalculateSceneNormal() {
    // A world whose sub-step count was never set (or is not positive) has
    // no step to run.
    if (iterations < 1) return;
    const int n = std::min(bodyCount, PHYSIC_MAX_BODIES);

    // Preparation.
    CONSTANT_STATIC_VELOCITY_SQUARE = CONSTANT_STATIC_VELOCITY * CONSTANT_STATIC_VELOCITY;
    CONSTANT_STATIC_TORQUE_SQUARE = CONSTANT_STATIC_TORQUE * CONSTANT_STATIC_TORQUE;
    subSteps = iterations;
    ClearCorner(pairBits, std::min(std::max(pairRowsUsed, n), PHYSIC_MAX_BODIES));
    pairRowsUsed = n;

    for (int j = 0; j < meshCount; j++) {
        CCollisionMesh &m = meshes[j];
        if (!(m.AtRest && m.Actualised && particleCount == 0)) m.Actualise(j + 1);
        if (m.Mesh) {
            m.NextCoo = m.Mesh->Coo;
            m.NextRot = m.Mesh->Rot;
        }
    }
    cutoffY = MeshCutoff(this, false, 0.0f);

    events[0].Free();
    const float dt = timeInterval;
    subStepTime = dt / (float)subSteps;
    const float h = subStepTime;

    for (int i = 0; i < n; i++) {
        CPhysicObject *b = bodies[i];
        b->predictedPosition = b->position + b->velocity * dt;
        b->broadMargin = b->invMass * dt * dt * b->force.Norme();
        pairBits[i * (PHYSIC_MAX_BODIES + 1)] = 1;
    }
    for (int i = 0; i < n; i++) {
        const CPhysicObject *a = bodies[i];
        for (int j = i + 1; j < n; j++) {
            const CPhysicObject *b = bodies[j];
            const float s = a->radius + b->radius + a->broadMargin + b->broadMargin;
            const CVector d = a->predictedPosition - b->predictedPosition;
            if (f_abs(d.x) < s && f_abs(d.y) < s && f_abs(d.z) < s) {
                pairBits[i * PHYSIC_MAX_BODIES + j] = 1;
                pairBits[j * PHYSIC_MAX_BODIES + i] = 1;
            }
        }
    }
    for (int i = 0; i < n; i++) {
        CPhysicObject *b = bodies[i];
        b->force = b->appliedForce / h;
        b->torque = (b->forcePoint - b->position) ^ b->force;
    }
    if (particleCount > 0) ParticlesPrologue();
    for (int i = 0; i < jointCount && i < PHYSIC_MAX_JOINTS; i++)
        if (joints[i]) joints[i]->setupJacobian();
    for (int i = 0; i < n; i++) {
        heightOrder[i].y = bodies[i]->position.y;
        heightOrder[i].body = i;
    }
    for (int i = 0; i < n; i++)
        for (int j = i + 1; j < n; j++)
            if (heightOrder[j].y > heightOrder[i].y) std::swap(heightOrder[i], heightOrder[j]);

    if (useCandidateLists) BuildCandidates(n);

    PhysicThread *made = nullptr;
    if (PhysicMultithreadToggle) {
        made = new PhysicThread();
        made->InitThreads(this);
        if (made->running > 0) pool = made;
    }

    int order[PHYSIC_MAX_BODIES];
    for (int s = 0; s < subSteps; s++) {
        COEF_ENVELOPPE = 0.0f;
        cutoffY = MeshCutoff(this, true, (float)s / (float)subSteps);

        ClearSettledPairs(n);
        TagCollisionLinks();

        for (int i = 0; i < n; i++) BodyMatrices(bodies[i]);
        for (int i = 0; i < n; i++)
            if (!bodies[i]->jointed) Integrate(this, bodies[i], i, h);
        if (particleCount > 0) ParticlesPhase();
        for (int i = 0; i < n; i++) {
            CPhysicObject *b = bodies[i];
            if (!b->jointed) continue;
            b->startPosition = b->position;
            b->startOrientation = b->orientation;
        }
        SolveJoints(h);
        for (int i = 0; i < n; i++) {
            CPhysicObject *b = bodies[i];
            if (!b->jointed) continue;
            b->predictedPosition = b->position;
            b->endOrientation = b->orientation;
            b->stepDisplacement = b->position - b->startPosition;
        }

        if (pool) pool->go.store(1, std::memory_order_release);

        if (staticDeterminationMethod >= 0) {
            for (int i = 0; i < n; i++) bodies[i]->woken = 0;
            COEF_ENVELOPPE = SMALLF2;
            int count = 0;
            for (int i = 0; i < n; i++)
                if (bodies[i]->position.y < cutoffY) order[count++] = i;
            DispatchPhase(PHASE_STATE, order, count);
            COEF_ENVELOPPE = 0.0f;
            for (int i = 0; i < n; i++) {
                CPhysicObject *b = bodies[i];
                if (b->woken) {
                    b->resting = 0;
                    b->staticCount = staticDeterminationMethod + 1;
                }
            }
        }

        const float vMove = CONSTANT_STATIC_VELOCITY_SQUARE * KD;
        const float wMove = CONSTANT_STATIC_TORQUE_SQUARE * KDa;
        for (int i = 0; i < n; i++) {
            CPhysicObject *b = bodies[i];
            velocitySnapshot[i] = b->velocity;
            Zero(b->torque);
            if (b->resting) Zero(b->force);
            else b->force.Init(0.0f, gravity * b->mass, 0.0f);
            Zero(b->appliedForce);
            b->moving = (b->velocity.Norme2() > vMove && b->angularVelocity.Norme2() > wMove) ? 1 : 0;
        }
        ParticlesApplyBodyForces(n);

        int count = 0;
        for (int k = 0; k < n; k++) {
            const int b = heightOrder[k].body;
            if (bodies[b]->position.y < cutoffY) order[count++] = b;
        }
        // Tests that move a body (the swept mesh test) leave the move
        // pending while other workers may read the body's position.
        deferBodyMoves.store(true, std::memory_order_relaxed);
        DispatchPhase(PHASE_COLLISION, order, count);
        deferBodyMoves.store(false, std::memory_order_relaxed);
        ApplyPendingMoves(n);

        count = 0;
        for (int i = 0; i < n; i++)
            if (bodies[i]->position.y < cutoffY) order[count++] = i;
        DispatchPhase(PHASE_TIME, order, count);

        if (pool) pool->go.store(0, std::memory_order_release);
    }

    for (int j = 0; j < meshCount; j++) {
        CCollisionMesh &m = meshes[j];
        m.PrevCoo = m.NextCoo;
        m.PrevRot = m.NextRot;
        if (m.Mesh) m.Mesh->Moving = 0;
    }
    if (made) {
        made->KillThreads();
        delete made;
    }
    pool = nullptr;
    candidatesReady = false;
    for (int t = 1; t <= PHYSIC_MAX_WORKERS; t++) {
        for (PhysicEvent *e = events[t].GetFirst(); e; e = events[t].GetNext()) events[0].Add(*e);
        events[t].Free();
    }
}
