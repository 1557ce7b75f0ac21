// One step of a physics world: preparation (broad phase, applied forces,
// height order), then the sub-steps (scenery, matrices and integration,
// particles, joints, then the wake, collision and time phases per body),
// each per-body phase inline or on the world's worker pool.
#include "physics/physic.h"

#include "mesh/object3d.h"
#include "mesh/sphere_partition.h"

#include <algorithm>
#include <cstring>

static void BodyMatrices(CPhysicObject *b);
static void Integrate(CPhysic *w, CPhysicObject *b, int i, float h);

// A body whose matrices place a mesh, which other bodies or scenery may
// share: its matrices are made on the step's thread before the move phase.
static bool PlacesMesh(const CPhysicObject *b) { return b->shapeType == 6 && !b->resting && b->mesh; }

void CPhysic::RunPhaseRange(int phase, const int *order, int count, int t) {
    if (phase == PHYSIC_PHASE_MOVE)
        for (int k = 0; k < count; k++) {
            CPhysicObject *b = bodies[order[k]];
            if (!PlacesMesh(b)) BodyMatrices(b);
            if (!b->jointed) Integrate(this, b, order[k], subStepTime);
        }
    else if (phase == PHYSIC_PHASE_WAKE)
        for (int k = 0; k < count; k++) ProcessBodyStateUpdate(order[k], t);
    else if (phase == PHYSIC_PHASE_COLLISION)
        for (int k = 0; k < count; k++) ProcessBodyCollisions(order[k], t);
    else
        for (int k = 0; k < count; k++) ProcessBodyTime(order[k], t);
}

PhysicThread *CPhysic::Pool() {
    if (pool && pool->wanted != threadCount) {
        delete pool;
        pool = nullptr;
    }
    if (!pool) {
        pool = new PhysicThread();
        pool->InitThreads(this);
    }
    return pool->running > 0 ? pool : nullptr;
}

static void Follow(float &estimate, float sample) {
    if (estimate < 0.0f || sample < estimate) estimate = sample;
    else estimate += (sample - estimate) * 0.125f;
}

// A phase inline, or on the pool when that has been faster for phases
// worth waking workers for. The bodies' results do not depend on the
// worker index, and the jobs' events are appended to those of index 0 in
// job order, so both ways leave the same state and the same events in the
// same order.
void CPhysic::DispatchPhase(int phase, const int *order, int count) {
    if (count <= 0) return;
    PhysicPhaseCost &cost = phaseCost[phase];
    const double estimate = cost.inlineNs > 0.0f ? (double)cost.inlineNs * count : 0.0;
    bool pooled = false;
    if (PhysicMultithreadToggle && count > 1) {
        if (poolMinPhaseNs <= 0) {
            pooled = true;
        } else if (estimate >= (double)poolMinPhaseNs) {
            const bool faster = cost.pooledNs < 0.0f || cost.pooledNs < 0.9f * cost.inlineNs;
            pooled = faster != (++cost.runs % 32 == 0);
        }
    }
    PhysicThread *p = pooled ? Pool() : nullptr;
    const int64_t t0 = PhysicClockNs();
    if (!p) {
        RunPhaseRange(phase, order, count, 0);
        Follow(cost.inlineNs, (float)(PhysicClockNs() - t0) / (float)count);
        return;
    }
    int64_t jobs = poolJobNs > 0 ? (int64_t)(estimate / (double)poolJobNs) : count;
    jobs = std::max<int64_t>(2, std::min<int64_t>(jobs, std::min(count, PHYSIC_MAX_WORKERS)));
    p->RunPhase(phase, order, count, (int)jobs);
    Follow(cost.pooledNs, (float)(PhysicClockNs() - t0) / (float)count);
    for (int k = 1; k < jobs; k++) events[1].TakeAll(events[1 + k]);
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

static void BodyMatrices(CPhysicObject *b) {
    b->SetWorldMatrices();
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
    const CVector lastMove = b->position - b->startPosition;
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
    // collision phase), when it has no speed at all, or in a world without
    // gravity.
    const bool still = b->velocity.Norme2() == 0.0f && b->angularVelocity.Norme2() == 0.0f;
    const bool held = b->resting || !b->unsupported || still || w->gravity == 0.0f;
    // A body lying on something keeps a velocity into it that its contacts
    // and the push-out cancel again every sub-step (each corner's impulse
    // shared among the corners stops only part of it): its speed is the
    // smaller of that velocity and how far it actually moved. Only a body
    // that touched something, and not one launched since its last sub-step:
    // it has not moved yet.
    const float limit = CONSTANT_STATIC_VELOCITY_SQUARE;
    const bool lying = !b->unsupported && !b->launched && h > 0.0f && lastMove.Norme2() <= limit * h * h;
    b->launched = 0;
    const bool slow = b->velocity.Norme2() <= limit || lying;
    const bool candidate = held && slow && b->angularVelocity.Norme2() <= CONSTANT_STATIC_TORQUE_SQUARE &&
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

// The pose of each collision mesh at its last refresh in this step. A
// moving slot whose interpolated pose comes out bit for bit the same is not
// transformed again: its world data would come out the same. Not for a mesh
// that another slot or a mesh body also transforms.
struct MeshPoses {
    CVector coo[PHYSIC_MAX_MESHES];
    CVector rot[PHYSIC_MAX_MESHES];
    bool known[PHYSIC_MAX_MESHES];
    bool shared[PHYSIC_MAX_MESHES];

    MeshPoses(const CPhysic *w, int n) {
        for (int j = 0; j < w->meshCount; j++) {
            known[j] = false;
            shared[j] = false;
            for (int k = 0; k < w->meshCount; k++)
                if (k != j && w->meshes[k].Mesh == w->meshes[j].Mesh) shared[j] = true;
        }
        for (int i = 0; i < n; i++) {
            const CPhysicObject *b = w->bodies[i];
            if (b->shapeType != 6 || !b->mesh) continue;
            for (int j = 0; j < w->meshCount; j++)
                if (w->meshes[j].Mesh == b->mesh) shared[j] = true;
        }
    }
    static bool Same(const CVector &a, const CVector &b) { return std::memcmp(&a, &b, sizeof(CVector)) == 0; }
    void Refresh(CCollisionMesh &m, int j) {
        const CObject3D *o = m.Mesh;
        if (known[j] && Same(coo[j], o->Coo) && Same(rot[j], o->Rot)) return;
        m.Actualise(j + 1);
        coo[j] = o->Coo;
        rot[j] = o->Rot;
        known[j] = !shared[j];
    }
};

// Top of the collision meshes + 10. During sub-steps the moving meshes are
// refreshed first; the meshes at rest keep the height of their last refresh,
// so bodies above y = 10 still meet fixed scenery.
static float MeshCutoff(CPhysic *w, MeshPoses *poses, float f) {
    float top = -10000000.0f;
    for (int j = 0; j < w->meshCount; j++) {
        CCollisionMesh &m = w->meshes[j];
        if (poses && !m.AtRest && m.Mesh) {
            m.Mesh->Coo = m.PrevCoo * (1.0f - f) + m.NextCoo * f;
            m.Mesh->Rot = m.PrevRot * (1.0f - f) + m.NextRot * f;
            poses->Refresh(m, j);
        }
        if (m.Actualised) top = std::max(top, m.Max.y);
    }
    if (w->meshCount == 0 || top < -10000.0f) top = 0.0f;
    return top + 10.0f;
}

void CPhysic::CalculateSceneNormal() {
    const int n = std::min(bodyCount, PHYSIC_MAX_BODIES);

    // Preparation.
    CONSTANT_STATIC_VELOCITY_SQUARE = CONSTANT_STATIC_VELOCITY * CONSTANT_STATIC_VELOCITY;
    CONSTANT_STATIC_TORQUE_SQUARE = CONSTANT_STATIC_TORQUE * CONSTANT_STATIC_TORQUE;
    subSteps = iterations;
    ClearCorner(pairBits, std::min(std::max(pairRowsUsed, n), PHYSIC_MAX_BODIES));
    pairRowsUsed = n;

    MeshPoses poses(this, n);
    for (int j = 0; j < meshCount; j++) {
        CCollisionMesh &m = meshes[j];
        if (!(m.AtRest && m.Actualised && particleCount == 0)) {
            if (m.Mesh) poses.Refresh(m, j);
            else m.Actualise(j + 1);
        }
        if (m.Mesh) {
            m.NextCoo = m.Mesh->Coo;
            m.NextRot = m.Mesh->Rot;
        }
    }
    cutoffY = MeshCutoff(this, nullptr, 0.0f);

    events[0].Free();
    const float dt = timeInterval;
    subStepTime = dt / (float)subSteps;
    const float h = subStepTime;

    for (int i = 0; i < n; i++) {
        CPhysicObject *b = bodies[i];
        const CVector &v = b->velocity, &e = b->stepEndVelocity;
        b->launched = v.x != e.x || v.y != e.y || v.z != e.z ? 1 : 0;
        b->predictedPosition = b->position + b->velocity * dt;
        b->broadMargin = b->invMass * dt * dt * b->force.Norme();
    }
    FindCandidatePairs(n);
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
    SortHeightOrder(heightOrder, n);
    for (int k = 0; k < n; k++) heightRank[heightOrder[k].body] = k;

    if (useCandidateLists) BuildCandidates(n);

    // The pool itself is made by the first phase that is worth it.
    if (PhysicMultithreadToggle && threadCount < 0) threadCount = PhysicDefaultWorkers();

    int order[PHYSIC_MAX_BODIES], everyBody[PHYSIC_MAX_BODIES];
    for (int i = 0; i < n; i++) everyBody[i] = i;
    for (int s = 0; s < subSteps; s++) {
        COEF_ENVELOPPE = 0.0f;
        cutoffY = MeshCutoff(this, &poses, (float)s / (float)subSteps);

        ClearSettledPairs(n);
        TagCollisionLinks();

        // Matrices, then integration of the free bodies: each body's own,
        // so one phase does both, body by body.
        for (int i = 0; i < n; i++)
            if (PlacesMesh(bodies[i])) BodyMatrices(bodies[i]);
        DispatchPhase(PHYSIC_PHASE_MOVE, everyBody, n);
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

        if (staticDeterminationMethod >= 0) {
            for (int i = 0; i < n; i++) bodies[i]->woken = 0;
            COEF_ENVELOPPE = SMALLF2;
            int count = 0;
            for (int i = 0; i < n; i++)
                if (bodies[i]->position.y < cutoffY) order[count++] = i;
            DispatchPhase(PHYSIC_PHASE_WAKE, order, count);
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
        DispatchPhase(PHYSIC_PHASE_COLLISION, order, count);
        deferBodyMoves.store(false, std::memory_order_relaxed);
        ApplyPendingMoves(n);

        count = 0;
        for (int i = 0; i < n; i++)
            if (bodies[i]->position.y < cutoffY) order[count++] = i;
        DispatchPhase(PHYSIC_PHASE_TIME, order, count);
    }

    for (int i = 0; i < n; i++) bodies[i]->stepEndVelocity = bodies[i]->velocity;
    for (int j = 0; j < meshCount; j++) {
        CCollisionMesh &m = meshes[j];
        m.PrevCoo = m.NextCoo;
        m.PrevRot = m.NextRot;
        if (m.Mesh) m.Mesh->Moving = 0;
    }
    candidatesReady = false;
    for (int t = 1; t <= PHYSIC_MAX_WORKERS; t++) events[0].TakeAll(events[t]);
}
