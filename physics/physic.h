// CPhysic: one rigid-body world. It lists the bodies that take part in it
// (never owning them), the scenery they collide with (collision meshes and
// infinite planes), its joint systems, its settings, and the working tables
// of its step: pair tables, per-worker contact and event lists, the height
// order. The record is large (two 1,024 x 1,024 pair tables): allocate it on
// the heap.
//
// Conventions of the narrow-phase tests (methods Is<Shape1>Colliding<Shape2>):
// bodies are named by their slot in `bodies`; the first, i, is the processed
// body, the second, j, the other one; `add` = 1 appends contacts, any other
// value only answers; the last argument t (0 to 31) is the worker index:
// contacts go to contacts[t], marks and scratch records of index t are used.
// Contact normals point from the other object towards the processed body.
//
// Gravity acts along +y: the step adds (0, gravity x mass, 0) to every
// awake body.
#pragma once

#include "core/clist.h"
#include "core/maths.h"
#include "mesh/physic_object.h"
#include "physics/particles.h"
#include "physics/physic_joint.h"
#include "spatial/collision_mesh.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

struct CObject3D;
struct CFace;
struct CPOB;
struct CPhysicJoint;
struct CPhysic;

const int PHYSIC_MAX_BODIES = 1024;     // bodies that may take part in a step
const int PHYSIC_BODY_SLOTS = 2048;
const int PHYSIC_MAX_MESHES = 128;
const int PHYSIC_MAX_PLANES = 128;
const int PHYSIC_MAX_JOINTS = 2048;
const int PHYSIC_MAX_WORKERS = 32;

struct PhysicContact {
    float depth = 0.0f;
    CVector normal{};
    CVector point{};
    int32_t kind = 0;   // 1 plane, 2 another body, 3 a face of a collision mesh
    int32_t other = 0;  // plane index, body index, or face tag (slot x 16384)
};

struct PhysicEvent {
    uint8_t kind = 0;   // 1 body, 2 plane, 3 collision mesh
    CVector point{};
    int32_t body = 0;
    int32_t other = 0;
    float normalSpeed = 0.0f;
};

struct PhysicHitScratch {
    float depth = 0.0f;
    CVector normal{};
    CVector pushB{};
    CVector pushA{};
};

struct PhysicHeight {
    float y;
    int32_t body;
};

// Process-wide settings of the step.
extern float CONSTANT_STATIC_VELOCITY;
extern float CONSTANT_STATIC_TORQUE;
extern float CONSTANT_STATIC_VELOCITY_SQUARE;
extern float CONSTANT_STATIC_TORQUE_SQUARE;
extern float KD;
extern float KDa;
// Contact envelope of the sphere and sphere-tree plane tests; written by the
// step between phases only.
extern float COEF_ENVELOPPE;
// 1: the per-body phases run on a pool of worker threads; 0: inline.
extern bool PhysicMultithreadToggle;
extern CVector DYNAMIC_WIND_FORCE;
void SetPhysicWindForce(CVector wind);

// Online processors.
int getNumThreads();
// Workers of a world's pool by default: min(2 x online processors, 32).
int PhysicDefaultWorkers();
// A monotonic clock in nanoseconds, for the step's cost estimates.
int64_t PhysicClockNs();

// The per-body phases of a sub-step: wake, collision and time, and the
// matrices and integration of the bodies before them.
enum PhysicPhase { PHYSIC_PHASE_WAKE = 0, PHYSIC_PHASE_COLLISION = 1, PHYSIC_PHASE_TIME = 2, PHYSIC_PHASE_MOVE = 3 };
const int PHYSIC_PHASES = 4;

// The worker pool of a world, made at the world's first pooled phase and
// kept until the world goes (or its thread count changes); the workers park
// on a condition variable between phases and between steps.
//
// A pooled phase is cut into jobs, contiguous ranges of the phase's bodies
// in the phase's order. The workers and the step's own thread claim the jobs
// in order from one atomic word; job k runs with worker index k, so each
// index's contact list, event list, marks and scratch have one user at a
// time, and appending the jobs' event lists in job order gives the events of
// the inline step in the inline order.
struct PhysicThread {
    // Slot of worker t per phase: -1 idle, else the job it is running.
    std::atomic<int32_t> collisionJob[PHYSIC_MAX_WORKERS];
    std::atomic<int32_t> stateJob[PHYSIC_MAX_WORKERS];
    std::atomic<int32_t> timeJob[PHYSIC_MAX_WORKERS];
    std::atomic<int32_t> alive[PHYSIC_MAX_WORKERS];
    std::atomic<int32_t> exited[PHYSIC_MAX_WORKERS];
    CPhysic *world = nullptr;
    std::thread threads[PHYSIC_MAX_WORKERS];
    int32_t running = 0;   // workers actually started (slots 0 .. running - 1)
    int32_t wanted = 0;    // the world's threadCount when they were started
    int32_t processors = 2;  // that the workers may run on: no more are woken
    uint8_t started = 0;

    // The phase being run. The step writes these before it publishes the
    // phase in `claim`; the others read them only while they hold a job of
    // it, and the step posts no other phase before every job is done.
    int32_t phase = 0;
    const int *order = nullptr;
    int32_t jobStart[PHYSIC_MAX_WORKERS + 1];
    // generation << 32 | next job << 16 | job count; a successful claim
    // (compare-exchange of the next job) is an acquire of the phase.
    std::atomic<uint64_t> claim{0};
    std::atomic<int32_t> finishedJobs{0};
    std::atomic<int32_t> parked{0};    // workers waiting on `wake`
    std::atomic<int32_t> awake{0};     // workers started and not parked
    std::mutex lock;
    std::condition_variable wake;      // a new phase, or the end of the pool
    std::condition_variable finished;  // the last job of the phase is done

    PhysicThread();
    ~PhysicThread();
    PhysicThread(const PhysicThread &) = delete;
    PhysicThread &operator=(const PhysicThread &) = delete;

    // Computes the world's thread count if still negative, empties every
    // slot and starts the workers. A worker that cannot be started is left
    // out: `running` counts those that run (with none the caller steps
    // inline; the jobs never depend on a worker being there).
    void InitThreads(CPhysic *w);
    // alive = 0 for every running worker, woken and joined in index order.
    void KillThreads();
    bool ph_busy() const;
    bool ph2_busy() const;
    bool ph3_busy() const;
    int ph_full() const;
    int ph2_full() const;
    int ph3_full() const;

    // Runs one phase over count bodies of order in jobs jobs (1 to 32),
    // the calling thread taking part, and returns when every job is done.
    void RunPhase(int phase, const int *order, int count, int jobs);

    // The worker loop of worker t.
    void Run(int t);

private:
    // Claims the next job of the published phase: its index and the
    // phase's job count; false, with the claim word seen, when none is left.
    bool Claim(int &job, int &jobs, uint64_t &seen);
    // Runs a claimed job; worker is the worker's index, -1 the step's thread.
    void RunJob(int job, int jobs, int worker);
    void WakeOne();
};

// What a phase has recently cost per body, inline and on the pool (the
// wall time of the step's thread), in nanoseconds, -1 before the first
// measure. Each follows a drop at once and a rise by an eighth, so that a
// pre-empted run weighs little; every 32nd run of a phase goes the other
// way, so that both stay current.
struct PhysicPhaseCost {
    float inlineNs = -1.0f;
    float pooledNs = -1.0f;
    int32_t runs = 0;
};

struct CPhysic {
    // 1024 x 1024, settled pairs of the sub-step: an entry is set when it
    // holds the sub-step's stamp, so a new sub-step clears the table by
    // taking the next stamp (the table is wiped when the stamps wrap).
    std::atomic<uint8_t> *pairBitsC;
    uint8_t *pairBits;                 // 1024 x 1024, candidate pairs of the step
    uint8_t eventsEnabled = 0;
    int32_t lod = 3;
    CList<PhysicEvent> events[1 + PHYSIC_MAX_WORKERS];
    int32_t stabilisation = 1;
    CPhysicJoint *joints[PHYSIC_MAX_JOINTS];
    int32_t jointCount = 0;
    CCollisionMesh meshes[PHYSIC_MAX_MESHES];
    int32_t meshCount = 0;
    CPhysicObject *bodies[PHYSIC_BODY_SLOTS];
    CVector velocitySnapshot[PHYSIC_MAX_BODIES];
    int32_t bodyCount = 0;
    CPlane planes[PHYSIC_MAX_PLANES];
    int32_t planeCount = 0;
    float planeRestitution[PHYSIC_MAX_PLANES];
    float planeFriction[PHYSIC_MAX_PLANES];
    float gravity = 9.81f;
    float timeInterval = 1.0f;
    int32_t iterations = 0;
    bool approximateTimeCollision = false;
    bool approximateTimeCollisionIterations = false;
    PhysicHitScratch hitScratch[PHYSIC_MAX_WORKERS];
    bool scaleTimeEnabled = true;
    CList<PhysicContact> contacts[PHYSIC_MAX_WORKERS];
    int32_t staticDeterminationMethod = 0;
    bool oldCodeStabilisation = false;
    float scaleTimeMul = 16.0f;
    int32_t threadCount = -1;
    int32_t subSteps = 0;
    float subStepTime = 0.0f;
    CPhysicParticle *particles = nullptr;   // owned, particleCount records
    int32_t particleCount = 0;
    PhysicHeight heightOrder[PHYSIC_MAX_BODIES];
    // Each body's place in heightOrder: which of two bodies the collision
    // phase takes first.
    int32_t heightRank[PHYSIC_MAX_BODIES]{};
    float envFluidViscosity = 0.0f;
    float envFluidTemperature = 25.0f;
    float envFluidDistance = 5.0f;
    float cutoffY = 0.0f;
    float particleStep = -1.0f;
    float particleMul = -1.0f;
    float particleViscosity = 0.999f;
    float particleMulIn = 0.15f;
    float particleMulOut = 0.15f;
    int32_t particleIterations = 4;
    // The centre of the particles' interaction grid for the current step.
    CVector particleCentre{};
    // The particles' reaction on every body during a sub-step's particle
    // phase, added to the body's force and torque with the forces of the
    // coming collision phase, then cleared.
    CVector particleBodyForce[PHYSIC_MAX_BODIES];
    CVector particleBodyTorque[PHYSIC_MAX_BODIES];
    uint8_t particleBodyPushed = 0;
    // Bodies of the last step whose pair-table rows were used, so that the
    // next step clears only that corner.
    int32_t pairRowsUsed = 0;
    int32_t pairRowsUsedC = 0;
    uint8_t pairStampC = 1;
    // Candidate partners of every body for the current step, from pairBits:
    // candidates of b are the j with pairBits[j x 1024 + b] set, listed from
    // candStart[b] in height order (candByHeight) and in index order
    // (candByIndex). The phases use them while candidatesReady is set, and
    // scan the whole table otherwise.
    std::vector<int32_t> candStart, candByHeight, candByIndex;
    bool candidatesReady = false;
    // The broad phase's pairs of the step (i << 16 | j, i < j), and the
    // working tables that make the lists from them.
    std::vector<uint32_t> broadPairs;
    std::vector<PhysicHeight> sweepKeys;
    std::vector<int32_t> adjStart, adjList;
    bool useCandidateLists = true;
    // The world's worker pool (owned), made at its first pooled phase.
    PhysicThread *pool = nullptr;
    // A phase goes to the pool when its inline time, estimated from the
    // recent cost per body of the same phase, reaches poolMinPhaseNs and
    // the pool has recently done it faster (0: every phase goes), in jobs
    // of about poolJobNs each (0: one body a job), at most 32.
    int64_t poolMinPhaseNs = 40000;
    int64_t poolJobNs = 10000;
    PhysicPhaseCost phaseCost[PHYSIC_PHASES];

    CPhysic();
    ~CPhysic();
    CPhysic(const CPhysic &) = delete;
    CPhysic &operator=(const CPhysic &) = delete;

    // Settings.
    void SetGravity(float g) { gravity = g; }
    void SetTimeInterval(float dt) { timeInterval = dt; }
    void SetIterations(int n) { iterations = n; }
    void setScaleTimeMul(float m) { scaleTimeMul = m; }
    void enableScaleTime() { scaleTimeEnabled = true; }
    void disableScaleTime() { scaleTimeEnabled = false; }
    void SetApproximateTimeCollision(bool b) { approximateTimeCollision = b; }
    void SetApproximateTimeCollisionIterations(bool b) { approximateTimeCollisionIterations = b; }
    void enableEvents() { eventsEnabled = 1; }
    void disableEvents() { eventsEnabled = 0; }
    void setStaticDeterminationMethod(int m) { staticDeterminationMethod = m; }
    void setAverageStabilization() { stabilisation = 0; }
    void setNormalStabilization() {
        stabilisation = 1;
        oldCodeStabilisation = false;
    }
    void setNormalOldCodeStabilization() {
        stabilisation = 1;
        oldCodeStabilisation = true;
    }
    void setLCPStabilization() { stabilisation = 2; }

    // Content. The adders answer 1 when added, 0 when the table is full
    // (1,024 bodies, 128 meshes, 128 planes) or the argument is null.
    int AddMesh(CObject3D *obj, float restitution, float friction, int depth);
    int AddPlan(float a, float b, float c, float d, float restitution, float friction);
    void AddPlanWater(float, float, float, float, float, float) {}
    void ResetScenePlanes() { planeCount = 0; }
    int NewObject(CPhysicObject *body);
    int NewObject(CPhysicObject *body, bool flag);
    int addTemporary(CPhysicObject *body) { return NewObject(body); }
    int addTemporary(CPhysicObject *body, bool flag) { return NewObject(body, flag); }
    void delTemporary(CPhysicObject *body);
    bool isTemporary(CPhysicObject *body) const { return IndexProp(body) >= 0; }
    int IndexProp(const CPhysicObject *body) const;
    int numTemporary(const CPhysicObject *body) const;

    // The setters widen the corner of the table that the next step clears.
    void SetBit(int i) {
        pairBits[i] = 1;
        pairRowsUsed = std::max(pairRowsUsed, 1 + std::max(i / PHYSIC_MAX_BODIES, i % PHYSIC_MAX_BODIES));
    }
    bool TestBit(int i) const { return pairBits[i] != 0; }
    void SetBitC(int i) {
        pairBitsC[i].store(pairStampC, std::memory_order_relaxed);
        pairRowsUsedC = std::max(pairRowsUsedC, 1 + std::max(i / PHYSIC_MAX_BODIES, i % PHYSIC_MAX_BODIES));
    }
    bool TestBitC(int i) const { return pairBitsC[i].load(std::memory_order_relaxed) == pairStampC; }
    // Empties pairBitsC for a new sub-step of n bodies.
    void ClearSettledPairs(int n);
    void TagCollisionLinks();

    // --- Joint chains (physic_joint.cpp, joint_solve.cpp) -----------------
    // Each starts a new chain of one joint in `joints` and returns it; null
    // (nothing made) when the table's 2048 chains are taken or a body is
    // null. Bodies get `jointed`; a fixed joint's second body is FIXED.
    CPhysicJoint *AddBaseJoint(CPhysicObject *a, CPhysicObject *b, CVector pa, CVector pb);
    CPhysicJoint *AddBaseJointBall(CPhysicObject *a, CPhysicObject *b, CVector pa, CVector pb);
    CPhysicJoint *AddBaseJointPivot(CPhysicObject *a, CPhysicObject *b, CVector pa, CVector pb);
    CPhysicJoint *AddBaseJointFixed(CVector point, CPhysicObject *a, CVector pa);
    // Releases every chain (records, row tables, anchor bodies); jointCount 0.
    void FreeJoints();
    // Releases chain j whole and moves the later chains down one place.
    void DeleteJointSystem(int j);
    // The joint solve of one sub-step of h: every chain in table order.
    void SolveJoints(float h);

    void Init();
    void Reset();
    void Free();
    void ResetObjsArray();

    // One step of timeInterval in `iterations` sub-steps.
    void CalculateScene() { CalculateSceneNormal(); }
    void CalculateSceneNormal();

    // Per-body phases of a sub-step (worker index t).
    void ProcessBodyStateUpdate(int b, int t);
    void ProcessBodyCollisions(int b, int t);
    void ProcessBodyTime(int b, int t);

    // Narrow phase.
    int IsObj1CollidingObj2(int i, int j, int add, int t);
    int IsObject1CollidingObject2(int i, int j, int add, int t);
    int IsThereCollision(CPhysicObject *a, CPhysicObject *b);
    // True when the pair's answer is the same in both orders, so that a
    // miss found for (i, j) settles (j, i) too.
    bool IsPairTestSymmetric(int i, int j) const;

    int IsSphere1CollidingSphere2(int i, int j, int add, int t);
    int IsBall1CollidingSphere2(int i, int j, const CVector &c, float r, int add, int t);
    int IsSphere1CollidingBall2(int i, int j, const CVector &c, float r, int add, int t);
    int IsBall1CollidingBall2(int i, int j, const CVector &c1, float r1, const CVector &c2, float r2, int add, int t);
    int IsCube1CollidingCube2(int i, int j, int add, int t);
    int IsCube1CollidingSphere2(int i, int j, int add, int t);
    int IsSphere1CollidingCube2(int i, int j, int add, int t);

    int IsObjCollidingPlane(int i, int k, int add, int t);
    int IsBallCollidingPlane(const CVector &c, float r, int k, int add, int t);
    int IsSphereTreeCollidingPlane(int i, int node, int k, int add, int t);
    float VolumObjUnderPlane(int i, int k);

    // --- Collision meshes and face tests (collide_mesh.cpp) -------------
    // Body i against the faces of a collision mesh near its bounding sphere,
    // with the swept test for bodies faster than their radius per step.
    int IsObjCollidingMesh(int i, CCollisionMesh *mesh, int add, int t);
    int IsBallCollidingFace(const CVector &c, float r, CFace *f, int add, int t);
    // The same with the plane pa x + pb y + pc z + pd given by the caller.
    int IsBallCollidingFace(const CVector &c, float r, CFace *f, int add, int t, float pa, float pb, float pc,
                            float pd);
    int IsSphereTreeCollidingFace(int i, int node, CFace *f, int add, int t);
    int EdgeCollisionFace(CObject3D *obj, int a, int b, CFace *f, int kind, int other, int add, int t);
    int SegmentCollisionFace(CObject3D *obj, const CVector &e0, const CVector &e1, CFace *f, int kind, int other,
                             int add, int t);
    int PropGenEdgeCollisionFace(int i, CFace *f, int kind, int other, int add, int t);
    // Face pairs of two full meshes: the edges of the first face that it
    // owns (owned[k] for edge k, from the mesh's face collision records)
    // against the second face. The first form makes contacts with fb's
    // normal, the second (fb's edges against fa) with fa's reversed.
    int ObjectFacesCollisionIntermediate(CFace *fa, CFace *fb, int other, int add, int t, const int32_t *owned);
    int ObjectFacesCollisionIntermediate2(CFace *fb, CFace *fa, int other, int add, int t, const int32_t *owned);
    int FacesCollisionIntermediate(CFace *fa, CFace *fb, bool useSecond, int add, int t);
    int IsFaceCollidingFace(CFace *fa, CFace *fb, int add, int t);

    // --- Oriented box trees (collide_boxes.cpp) -------------------------
    int IsPobClosing1CollidingPobClosing2(int body1, int body2, CPOB *box1, CPOB *box2, int add, int t);
    int IsPob1CollidingPob2(int body1, int body2, CPOB *root1, CPOB *root2, int add, int t, int depth);
    int IsPobTree1CollidingPobTree2(int body1, int body2, CPOB *a, CPOB *b, int add, int t, int depth);
    int IsPobMulti1CollidingPobTree2(int body1, int body2, CPOB *multi, CPOB *b, int add, int t, int unused);
    int IsPobTree1CollidingPobMulti2(int body1, int body2, CPOB *a, CPOB *multi, int add, int t, int unused);
    int IsPobMulti1CollidingPobMulti2(int body1, int body2, CPOB *multi1, CPOB *multi2, int add, int t, int unused);

    // --- Boxes against single shapes (collide_box_shapes.cpp) -----------
    int IsPobClosing1CollidingCube2(int body1, int body2, CPOB *box, int add, int t);
    int IsPobClosing1CollidingSphere2(int body1, int body2, CPOB *box, int add, int t);
    int IsPobClosing1CollidingBall2(int body1, int body2, CPOB *box, const CVector &centre, float radius, int add,
                                    int t);
    int IsPobClosingCollidingFace(int body, CPOB *box, CFace *face, int add, int t);
    int IsPOBClosingCollidingPlane(int body, CPOB *box, int p, int add, int t);
    bool TrivialTestPobFace(int body, CPOB *box, CFace *face);
    int IsPobSphere(const CVector &centre, float radius, const CVector &half, const CMatrix &m, float boundRadius);
    // Descents of one body's box tree against one shape; the Cube1/Sphere1
    // forms take the cube or sphere as the processed body.
    int IsPob1CollidingCube2(int body1, int body2, CPOB *box, int add, int t);
    int IsCube1CollidingPob2(int body1, int body2, CPOB *box, int add, int t);
    int IsPob1CollidingSphere2(int body1, int body2, CPOB *box, int add, int t);
    int IsSphere1CollidingPob2(int body1, int body2, CPOB *box, int add, int t);
    int IsPOBCollidingFace(int body, CPOB *box, CFace *face, int add, int t);
    int IsPOBCollidingPlane(int body, CPOB *box, int p, int add, int t);

    // --- Cylinders (collide_cylinders.cpp) --------------------------------
    int IsCylinder1CollidingBall2(int cylinder, int ball, const CVector &centre, float ballRadius, int add, int t);
    int IsBall1CollidingCylinder2(int ball, int cylinder, const CVector &centre, float ballRadius, int add, int t);
    int IsCylinderCollidingFace(int cylinder, CFace *face, int add, int t);
    int IsCylinderCollidingPlane(int cylinder, int plane, int add, int t);
    int IsCylinder1CollidingPob2(int cylinder, int boxBody, CPOB *node, int add, int t);
    int IsPob1CollidingCylinder2(int boxBody, int cylinder, CPOB *node, int add, int t);
    int IsCylinder1CollidingPobClosing2(int cylinder, int boxBody, CPOB *node, int add, int t);
    int IsPobClosing1CollidingCylinder2(int boxBody, int cylinder, CPOB *node, int add, int t);
    int IsCylinder1CollidingCylinder2(int c1, int c2, int add, int t);

    // --- Sphere trees (sphere_tree_tests.cpp) -----------------------------
    // node is an index into the tree's nodes (the root is count - 1); mode
    // 1 appends contacts.
    int IsSphereTree1CollidingSphere2(int i, int j, int node, int mode, int t);
    int IsSphere1CollidingSphereTree2(int i, int j, int node, int mode, int t);
    int IsSphereTree1CollidingSphereTree2(int i, int j, int a, int b, int mode, int t, int depth);
    int IsCylinder1CollidingSphereTree2(int i, int j, int node, int mode, int t);
    int IsSphereTree1CollidingCylinder2(int i, int j, int node, int mode, int t);
    int IsPob1CollidingSphereTree2(int i, int j, CPOB *box, int node, int mode, int t);
    int IsSphereTree1CollidingPob2(int i, int j, int node, CPOB *box, int mode, int t);
    int IsPobClosing1CollidingSphereTree2(int i, int j, CPOB *box, int node, int mode, int t);
    int IsPobMulti1CollidingSphereTree2(int i, int j, CPOB *box, int node, int mode, int t);
    int IsPobTree1CollidingSphereTree2(int i, int j, CPOB *box, int node, int mode, int t);

    // --- Time of impact and speed limits (time_of_impact.cpp) ------------
    // Moves two overlapping bodies a small fraction of their overlap apart.
    // Main thread only, while no step runs (it writes hitScratch[0]).
    void ApproximateTimeCollision(int i, int j);
    bool IsObjVelocityTooHigh(int i, float dt, CVector &v, CVector &w);
    bool IsBallVelocityTooHigh(CVector &centre, float r, float dt, CVector &v, CVector &w);
    bool IsPOBClosingVelocityTooHigh(int i, CPOB *box, float dt, CVector &v, CVector &w);
    bool IsPOBVelocityTooHigh(int i, CPOB *box, float dt, CVector &v, CVector &w);
    bool IsSphereTreeVelocityTooHigh(int i, int node, float dt, CVector &v, CVector &w);

    // Moves body i to p: at once, or, while the collision phase runs (other
    // workers read the body's position), into its pending move, which the
    // step applies after the phase.
    void MoveBody(int i, const CVector &p);
    // Applies and clears the pending moves of bodies [0, n).
    void ApplyPendingMoves(int n);
    std::atomic<bool> deferBodyMoves{false};

    // Box-tree volume and inertia about the tree's own origin.
    float CalculateVolumePOB(const CPOB *node);
    void CalculateMatriceInertiePOB(const CPOB *node, CMatrix *out, float density);

    // --- Particles (particles.cpp, particle_collide.cpp) --------------------
    // A store of n fresh records (any store before is released).
    void ParticlesInit(int n);
    void ParticlesFree();
    // The first free record, else with replace the oldest one, becomes a
    // particle at pos with velocity vel; false when none is taken.
    bool ParticlesAdd(const CVector &pos, const CVector &vel, float mass, bool replace);
    // Once per step, before the sub-steps: the grid centre, then pushes and
    // wind into the particles' forces.
    void ParticlesPrologue();
    // Once per sub-step, after the integration of the bodies: free move,
    // interactions, then collisions with planes, meshes and bodies.
    void ParticlesPhase();
    // Adds the particles' reaction of the sub-step to the bodies' forces and
    // torques, and clears it.
    void ParticlesApplyBodyForces(int n);

    // Segment tests of one particle's path from s to e; 1 on a hit, which
    // appends a contact to contacts[list] when record is 1.
    int ParticleCollisionPlane(const CVector &s, const CVector &e, int plane, int record, int list);
    int ParticleCollisionMesh(const CVector &s, const CVector &e, int slot, CCollisionMesh *mesh, int record,
                              int list);
    int ParticleCollisionBall(const CVector &s, const CVector &e, const CVector &centre, float radius);
    int ParticleCollisionProp(const CVector &s, const CVector &e, int body, int record, int list);
    int ParticleCollisionSphere(const CVector &s, const CVector &e, int body, int record, int list);
    int ParticleCollisionPob(const CVector &s, const CVector &e, int body, CPOB *box, int record, int list);
    int ParticleCollisionCylinder(const CVector &s, const CVector &e, int body, int record, int list);
    int ParticleCollisionObject(const CVector &s, const CVector &e, int body, int record, int list);
    int ParticleCollisionFace(const CVector &s, const CVector &e, CFace *f, int kind, int index, int record,
                              int list);
    int ParticleCollisionQuad(const CVector &s, const CVector &e, const CVector &A, const CVector &B,
                              const CVector &C, const CVector &D, const CVector &n, int kind, int index,
                              int record, int list);

    // The per-body operation of one phase (PhysicPhase) for count bodies
    // of order, with worker index t.
    void RunPhaseRange(int phase, const int *order, int count, int t);

    // Appends a contact to contacts[t].
    void AddContact(int t, float depth, const CVector &normal, const CVector &point, int kind, int other);

    // Tables of the step's preparation, for bodies [0, n). The broad phase:
    // its pairs into broadPairs and pairBits (whose corner the step clears
    // before), the diagonal set. The candidate lists from broadPairs and
    // heightOrder.
    void FindCandidatePairs(int n);
    void BuildCandidates(int n);

private:
    void DispatchPhase(int phase, const int *order, int count);
    // The pool for the current thread count, made or remade when needed;
    // null when no worker could be started.
    PhysicThread *Pool();
};

// Sorts by height, largest first, exactly as the exchange sort does: for
// each i, for each j > i, entries i and j swap when y[j] > y[i] (strictly).
void SortHeightOrder(PhysicHeight *order, int n);

// Foot of p on the line through a along u (u need not be of unit length).
CVector ProjectionPointSurAxe(const CVector &p, const CVector &a, const CVector &u);
// Roots of a x^2 + b x + c = 0: *disc = b^2 - 4ac; the roots are written
// only when *disc >= 0.
void ResoudAttBtC(float a, float b, float c, float *x1, float *x2, float *disc);
