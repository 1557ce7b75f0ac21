// The rigid-body world's step beside Bullet's btDiscreteDynamicsWorld on the
// same scene: N spheres (radius 0.5) in a grid inside a box of six planes,
// gravity +y, one step of 0.035 s in 10 sub-steps per iteration and 60 steps
// (2.1 s of falling and settling) for every engine; the engine inline and
// with its worker pool. Each run checks that every body stayed finite and
// inside the box.
//
// The mesh-floor rows: M boxes (half size 0.4) dropped in a grid onto a
// floor of 20,000 triangles (100 x 100 squares over [-10, 10] at y = 0),
// the engine's box-tree bodies on a collision mesh beside Bullet's box
// shapes on a triangle-mesh shape, the same 60 steps; each run checks that
// every box stayed finite, in front of the floor and above its area. The
// floor is not marked at rest: the step may move it, and must not place it
// again while it has not moved.
//
// BM_StepSpheres and BM_StepMeshFloor run the engine inline, the engine on
// its worker pool and Bullet side by side in one run, on every processor or
// held to 4, with and without one busy thread per processor, and print the
// medians and their ratios; see SideBySide below.
#include <benchmark/benchmark.h>

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <pthread.h>
#include <random>
#include <sched.h>
#include <thread>
#include <vector>

#include "mesh/object3d.h"
#include "mesh/pob.h"
#include "physics/physic.h"

namespace {

const float kR = 0.5f, kStep = 0.035f, kSub = 0.0035f;

// The grid: k x k columns, as many layers as needed, 1.1 apart; the box is
// the grid's footprint plus a margin, with its floor at y = 5.
struct Scene {
    int k;
    float half;
    explicit Scene(int n) {
        k = 1;
        while (k * k * k < n) k++;
        half = 0.55f * (float)k + 0.5f;
    }
    CVector Place(int i) const {
        const int x = i % k, z = (i / k) % k, y = i / (k * k);
        return MakeVector(-0.55f * (float)(k - 1) + 1.1f * (float)x, 4.0f - 1.1f * (float)y,
                          -0.55f * (float)(k - 1) + 1.1f * (float)z);
    }
    float Top() const { return 4.0f - 1.1f * (float)k - 2.0f; }
    bool Inside(float x, float y, float z) const {
        return std::isfinite(x) && std::isfinite(y) && std::isfinite(z) && std::fabs(x) < half + 0.1f &&
               std::fabs(z) < half + 0.1f && y < 5.1f && y > Top() - 50.0f;
    }
};

// The engine's world of N spheres; workers 0 inline, -1 the default pool,
// else that many workers.
struct EngineSpheres {
    std::unique_ptr<CPhysic> w{new CPhysic()};
    std::vector<std::unique_ptr<CPhysicObject>> bodies;

    EngineSpheres(const Scene &scene, int n, int workers) {
        w->Reset();
        w->SetIterations(10);
        w->SetGravity(9.81f);
        w->setStaticDeterminationMethod(1);
        w->SetTimeInterval(kStep);
        if (workers > 0) w->threadCount = workers;
        const float h = scene.half;
        w->AddPlan(1, 0, 0, h, 0.3f, 0.5f);
        w->AddPlan(-1, 0, 0, h, 0.3f, 0.5f);
        w->AddPlan(0, 0, 1, h, 0.3f, 0.5f);
        w->AddPlan(0, 0, -1, h, 0.3f, 0.5f);
        w->AddPlan(0, -1, 0, 5, 0.3f, 0.5f);
        w->AddPlan(0, 1, 0, -(scene.Top() - 60.0f), 0.3f, 0.5f);
        for (int i = 0; i < n; i++) {
            auto b = std::make_unique<CPhysicObject>();
            b->IsASphere();
            b->InitRadius(kR);
            b->SetMass(1);
            b->SetRestitution(0.3f);
            b->position = scene.Place(i);
            b->orientation.Id();
            b->Reset();
            b->InertiaTensor();
            b->staticCount = 4;
            w->NewObject(b.get());
            bodies.push_back(std::move(b));
        }
    }
    bool Inside(const Scene &scene) const {
        for (auto &b : bodies)
            if (!scene.Inside(b->position.x, b->position.y, b->position.z)) return false;
        return true;
    }
};

// Bullet's dynamics world with gravity +y, its static bodies and its bodies
// of mass 1 (restitution 0.3, friction 0.5).
struct BulletWorld {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
    std::vector<std::unique_ptr<btRigidBody>> statics;
    std::vector<std::unique_ptr<btDefaultMotionState>> motions;
    std::vector<std::unique_ptr<btRigidBody>> bodies;

    BulletWorld() { world.setGravity(btVector3(0, 9.81f, 0)); }
    // Before the shapes go (the owners' destructors).
    void Clear() {
        for (auto &b : bodies) world.removeRigidBody(b.get());
        for (auto &b : statics) world.removeRigidBody(b.get());
        bodies.clear();
        statics.clear();
    }
    btRigidBody *AddStatic(btCollisionShape *shape) {
        statics.push_back(std::make_unique<btRigidBody>(0, nullptr, shape));
        world.addRigidBody(statics.back().get());
        return statics.back().get();
    }
    void AddBody(btCollisionShape *shape, const CVector &p) {
        btVector3 inertia;
        shape->calculateLocalInertia(1, inertia);
        motions.push_back(std::make_unique<btDefaultMotionState>(
            btTransform(btQuaternion::getIdentity(), btVector3(p.x, p.y, p.z))));
        btRigidBody::btRigidBodyConstructionInfo info(1, motions.back().get(), shape, inertia);
        info.m_restitution = 0.3f;
        info.m_friction = 0.5f;
        bodies.push_back(std::make_unique<btRigidBody>(info));
        world.addRigidBody(bodies.back().get());
    }
    void Step() { world.stepSimulation(kStep, 10, kSub); }
    template <class Inside>
    bool All(Inside inside) const {
        for (auto &b : bodies) {
            const btVector3 &p = b->getCenterOfMassPosition();
            if (!inside(p.x(), p.y(), p.z())) return false;
        }
        return true;
    }
};

// Bullet's world of the same spheres.
struct BulletSpheres : BulletWorld {
    std::vector<std::unique_ptr<btStaticPlaneShape>> planes;
    btSphereShape ball{kR};

    BulletSpheres(const Scene &scene, int n) {
        const float h = scene.half;
        // btStaticPlaneShape(n, c): the plane n . x = c, solid behind n.
        planes.push_back(std::make_unique<btStaticPlaneShape>(btVector3(1, 0, 0), -h));
        planes.push_back(std::make_unique<btStaticPlaneShape>(btVector3(-1, 0, 0), -h));
        planes.push_back(std::make_unique<btStaticPlaneShape>(btVector3(0, 0, 1), -h));
        planes.push_back(std::make_unique<btStaticPlaneShape>(btVector3(0, 0, -1), -h));
        planes.push_back(std::make_unique<btStaticPlaneShape>(btVector3(0, -1, 0), -5));
        planes.push_back(std::make_unique<btStaticPlaneShape>(btVector3(0, 1, 0), scene.Top() - 60.0f));
        for (auto &p : planes) AddStatic(p.get());
        for (int i = 0; i < n; i++) AddBody(&ball, scene.Place(i));
    }
    ~BulletSpheres() { Clear(); }
    bool Inside(const Scene &scene) const {
        return All([&](float x, float y, float z) { return scene.Inside(x, y, z); });
    }
};

void BM_Engine(benchmark::State &state) {
    const int n = (int)state.range(0);
    const int workers = (int)state.range(1);  // 0 inline, -1 the default pool
    const Scene scene(n);
    const bool saved = PhysicMultithreadToggle;
    PhysicMultithreadToggle = workers != 0;
    EngineSpheres e(scene, n, workers);
    for (auto _ : state) {
        e.w->CalculateScene();
        benchmark::ClobberMemory();
    }
    PhysicMultithreadToggle = saved;
    if (!e.Inside(scene)) {
        state.SkipWithError("a body left the box");
        return;
    }
    state.counters["bodies"] = (double)n;
}

void BM_Bullet(benchmark::State &state) {
    const int n = (int)state.range(0);
    const Scene scene(n);
    BulletSpheres b(scene, n);
    for (auto _ : state) {
        b.Step();
        benchmark::ClobberMemory();
    }
    if (!b.Inside(scene)) {
        state.SkipWithError("a Bullet body left the box");
        return;
    }
    state.counters["bodies"] = (double)n;
}

// --- Boxes on a mesh floor -------------------------------------------------

const int kFloorCells = 100;
const float kFloorHalf = 10.0f, kBoxHalf = 0.4f;

// Box k of M: a grid of columns 1.2 apart, layers 1.2 apart from y = -1.
CVector BoxPlace(int k, int m) {
    int side = 1;
    while (side * side * 4 < m) side++;  // four layers at most per column
    const int x = k % side, z = (k / side) % side, y = k / (side * side);
    return MakeVector(-0.6f * (float)(side - 1) + 1.2f * (float)x, -1.0f - 1.2f * (float)y,
                      -0.6f * (float)(side - 1) + 1.2f * (float)z);
}

bool BoxOnFloor(float x, float y, float z) {
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(z) && y < 0.05f && y > -60.0f &&
           std::fabs(x) < kFloorHalf && std::fabs(z) < kFloorHalf;
}

// Vertex (i, j) of the floor grid and the corners of its triangles; every
// face's normal is -y (towards the falling boxes).
CVector FloorVertex(int i, int j) {
    return MakeVector(-kFloorHalf + 2.0f * kFloorHalf * (float)i / kFloorCells, 0.0f,
                      -kFloorHalf + 2.0f * kFloorHalf * (float)j / kFloorCells);
}

void FloorTriangles(std::vector<int> &tris) {
    const int n = kFloorCells;
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) {
            const int a = j * (n + 1) + i, b = a + 1, c = a + n + 1, d = c + 1;
            tris.insert(tris.end(), {a, c, b, b, c, d});
        }
}

// The engine's M box-tree bodies on its collision mesh of the floor. The
// floor is scenery the step may move (not marked at rest), as the scenery
// of an environment with moving objects is.
struct EngineFloor {
    CObject3D floor;
    std::unique_ptr<CPhysic> w{new CPhysic()};
    std::vector<std::unique_ptr<CPhysicObject>> bodies;

    EngineFloor(int m, int workers) {
        const int n = kFloorCells;
        std::vector<int> tris;
        FloorTriangles(tris);
        floor.Init((n + 1) * (n + 1), (int)tris.size() / 3);
        for (int j = 0; j <= n; j++)
            for (int i = 0; i <= n; i++) {
                floor.Vertices[j * (n + 1) + i] = CVertex{};
                floor.Vertices[j * (n + 1) + i].Stok = FloorVertex(i, j);
            }
        for (int f = 0; f < floor.nFaces; f++) {
            floor.Faces[f] = CFace{};
            floor.Faces[f].Init(tris[3 * f], tris[3 * f + 1], tris[3 * f + 2]);
        }
        floor.SetFaces();
        floor.Coo.Init(0, 0, 0);
        floor.Rot.Init(0, 0, 0);
        floor.CalculateNormals(-1);
        floor.CalculateSphereFaceOnCoef1();
        w->Reset();
        w->SetIterations(10);
        w->SetGravity(9.81f);
        w->setStaticDeterminationMethod(1);
        w->SetTimeInterval(kStep);
        if (workers > 0) w->threadCount = workers;
        w->AddMesh(&floor, 0.3f, 0.5f, 12);
        for (int k = 0; k < m; k++) {
            auto b = std::make_unique<CPhysicObject>();
            b->IsAPob();
            b->pob = new CPOB;
            b->pob->InitCube(2 * kBoxHalf, 2 * kBoxHalf, 2 * kBoxHalf);
            b->InitRadius(kBoxHalf * std::sqrt(3.0f));
            b->SetMass(1);
            b->SetRestitution(0.3f);
            b->position = BoxPlace(k, m);
            b->orientation.Id();
            b->Reset();
            b->InertiaTensor();
            b->staticCount = 4;
            w->NewObject(b.get());
            bodies.push_back(std::move(b));
        }
    }
    ~EngineFloor() {
        w->meshes[0].Tree.Free();
        w->Reset();
        floor.Free();
    }
    bool OnFloor() const {
        for (auto &b : bodies)
            if (!BoxOnFloor(b->position.x, b->position.y, b->position.z)) return false;
        return true;
    }
};

// Bullet's boxes on a triangle-mesh shape of the same floor.
struct BulletFloor : BulletWorld {
    btTriangleMesh mesh;
    std::unique_ptr<btBvhTriangleMeshShape> floor;
    btBoxShape box{btVector3(kBoxHalf, kBoxHalf, kBoxHalf)};

    explicit BulletFloor(int m) {
        const int n = kFloorCells;
        std::vector<int> tris;
        FloorTriangles(tris);
        for (size_t f = 0; f < tris.size(); f += 3) {
            btVector3 c[3];
            for (int k = 0; k < 3; k++) {
                const int v = tris[f + k];
                const CVector p = FloorVertex(v % (n + 1), v / (n + 1));
                c[k] = btVector3(p.x, p.y, p.z);
            }
            mesh.addTriangle(c[0], c[1], c[2]);
        }
        floor = std::make_unique<btBvhTriangleMeshShape>(&mesh, true);
        btRigidBody *ground = AddStatic(floor.get());
        ground->setRestitution(0.3f);
        ground->setFriction(0.5f);
        for (int k = 0; k < m; k++) AddBody(&box, BoxPlace(k, m));
    }
    ~BulletFloor() { Clear(); }
    bool OnFloor() const { return All(BoxOnFloor); }
};

void BM_EngineMeshFloor(benchmark::State &state) {
    const int m = (int)state.range(0);
    const int workers = (int)state.range(1);  // 0 inline, -1 the default pool
    const bool saved = PhysicMultithreadToggle;
    PhysicMultithreadToggle = workers != 0;
    EngineFloor e(m, workers);
    for (auto _ : state) {
        e.w->CalculateScene();
        benchmark::ClobberMemory();
    }
    PhysicMultithreadToggle = saved;
    if (!e.OnFloor()) {
        state.SkipWithError("a box left the floor");
        return;
    }
    state.counters["boxes"] = (double)m;
}

void BM_BulletMeshFloor(benchmark::State &state) {
    const int m = (int)state.range(0);
    BulletFloor b(m);
    for (auto _ : state) {
        b.Step();
        benchmark::ClobberMemory();
    }
    if (!b.OnFloor()) {
        state.SkipWithError("a Bullet box left the floor");
        return;
    }
    state.counters["boxes"] = (double)m;
}

// --- The pooled step beside the inline step and Bullet, in one run ---------
//
// Every iteration steps three worlds of the same scene once each, in an
// order that turns from one iteration to the next: the engine inline, the
// engine on its pool, and Bullet. The iteration's time is the pooled
// step's; the counters give the three medians and their ratios. Arguments:
// bodies, cores (0 every processor and the default pool; c > 0 the process
// held to c processors and a pool of c workers), and load (1: one thread
// per processor in use kept busy for the whole run). The inline and pooled
// worlds must end bit for bit alike.

// One busy thread per processor of the set, each held to its processor.
struct BusyLoad {
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;

    explicit BusyLoad(const cpu_set_t &cpus) {
        for (int c = 0; c < CPU_SETSIZE; c++) {
            if (!CPU_ISSET(c, &cpus)) continue;
            threads.emplace_back([this, c] {
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(c, &one);
                pthread_setaffinity_np(pthread_self(), sizeof one, &one);
                volatile double x = 1.0;
                while (!stop.load(std::memory_order_relaxed))
                    for (int k = 0; k < 1000; k++) x = x * 1.0000001 + 1e-9;
            });
        }
    }
    ~BusyLoad() {
        stop.store(true);
        for (auto &t : threads) t.join();
    }
};

// Holds the calling thread (and the threads it starts) to its first c
// processors while it lives; c <= 0 changes nothing.
struct HeldToProcessors {
    cpu_set_t saved, used;
    explicit HeldToProcessors(int c) {
        sched_getaffinity(0, sizeof saved, &saved);
        used = saved;
        if (c <= 0) return;
        CPU_ZERO(&used);
        for (int k = 0, taken = 0; k < CPU_SETSIZE && taken < c; k++)
            if (CPU_ISSET(k, &saved)) {
                CPU_SET(k, &used);
                taken++;
            }
        sched_setaffinity(0, sizeof used, &used);
    }
    ~HeldToProcessors() { sched_setaffinity(0, sizeof saved, &saved); }
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t k = v.size() / 2;
    return v.size() % 2 ? v[k] : 0.5 * (v[k - 1] + v[k]);
}

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

template <class Engine>
bool SameBodies(const Engine &a, const Engine &b) {
    for (size_t k = 0; k < a.bodies.size(); k++) {
        const CPhysicObject &p = *a.bodies[k], &q = *b.bodies[k];
        if (std::memcmp(&p.position, &q.position, sizeof p.position) ||
            std::memcmp(&p.velocity, &q.velocity, sizeof p.velocity) ||
            std::memcmp(&p.orientation, &q.orientation, sizeof p.orientation))
            return false;
    }
    return true;
}

template <class Engine, class Peer>
void SideBySide(benchmark::State &state, Engine &inl, Engine &pooled, Peer &peer) {
    std::vector<double> tInline, tPool, tPeer;
    auto inlineStep = [&] {
        PhysicMultithreadToggle = false;
        const auto a = std::chrono::steady_clock::now();
        inl.w->CalculateScene();
        tInline.push_back(Seconds(a, std::chrono::steady_clock::now()));
    };
    auto poolStep = [&] {
        PhysicMultithreadToggle = true;
        const auto a = std::chrono::steady_clock::now();
        pooled.w->CalculateScene();
        tPool.push_back(Seconds(a, std::chrono::steady_clock::now()));
    };
    auto peerStep = [&] {
        const auto a = std::chrono::steady_clock::now();
        peer.Step();
        tPeer.push_back(Seconds(a, std::chrono::steady_clock::now()));
    };
    // The order is drawn anew each time: a fixed turn would meet the
    // scheduler's time slices in a pattern of its own on a loaded machine.
    std::mt19937 draw(20260116);
    int turns[3] = {0, 1, 2};
    for (auto _ : state) {
        std::shuffle(turns, turns + 3, draw);
        for (int k : turns) {
            if (k == 0) inlineStep();
            else if (k == 1) poolStep();
            else peerStep();
        }
        state.SetIterationTime(tPool.back());
    }
    std::vector<double> ratio;
    for (size_t k = 0; k < tPool.size(); k++) ratio.push_back(tPool[k] / tInline[k]);
    const double i = Median(tInline), p = Median(tPool), b = Median(tPeer);
    state.counters["inline_ms"] = 1e3 * i;
    state.counters["pool_ms"] = 1e3 * p;
    state.counters["bullet_ms"] = 1e3 * b;
    state.counters["pool/inline"] = p / i;
    state.counters["step_pool/inline"] = Median(ratio);
    state.counters["inline/bullet"] = i / b;
    state.counters["pool/bullet"] = p / b;
}

void BM_StepSpheres(benchmark::State &state) {
    const int n = (int)state.range(0), cores = (int)state.range(1);
    const bool saved = PhysicMultithreadToggle;
    HeldToProcessors held(cores);
    std::unique_ptr<BusyLoad> load(state.range(2) ? new BusyLoad(held.used) : nullptr);
    const Scene scene(n);
    EngineSpheres inl(scene, n, 0), pooled(scene, n, cores > 0 ? cores : -1);
    BulletSpheres peer(scene, n);
    SideBySide(state, inl, pooled, peer);
    PhysicMultithreadToggle = saved;
    if (!inl.Inside(scene) || !peer.Inside(scene)) state.SkipWithError("a body left the box");
    else if (!SameBodies(inl, pooled)) state.SkipWithError("the pooled step differs from the inline step");
}

void BM_StepMeshFloor(benchmark::State &state) {
    const int m = (int)state.range(0), cores = (int)state.range(1);
    const bool saved = PhysicMultithreadToggle;
    HeldToProcessors held(cores);
    std::unique_ptr<BusyLoad> load(state.range(2) ? new BusyLoad(held.used) : nullptr);
    EngineFloor inl(m, 0), pooled(m, cores > 0 ? cores : -1);
    BulletFloor peer(m);
    SideBySide(state, inl, pooled, peer);
    PhysicMultithreadToggle = saved;
    if (!inl.OnFloor() || !peer.OnFloor()) state.SkipWithError("a box left the floor");
    else if (!SameBodies(inl, pooled)) state.SkipWithError("the pooled step differs from the inline step");
}

}  // namespace

BENCHMARK(BM_EngineMeshFloor)
    ->ArgsProduct({{16, 64, 256}, {0}})
    ->Args({16, -1})
    ->Args({64, -1})
    ->Args({256, -1})
    ->Iterations(60)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BulletMeshFloor)->Arg(16)->Arg(64)->Arg(256)->Iterations(60)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Engine)
    ->ArgsProduct({{16, 64, 256, 1024}, {0}})
    ->Args({16, -1})
    ->Args({64, -1})
    ->Args({256, -1})
    ->Args({1024, -1})
    ->Args({1024, 1})
    ->Args({1024, 2})
    ->Args({1024, 4})
    ->Iterations(60)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bullet)->Arg(16)->Arg(64)->Arg(256)->Arg(1024)->Iterations(60)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StepSpheres)
    ->ArgsProduct({{16, 64, 256, 1024}, {0, 4}, {0, 1}})
    ->ArgNames({"bodies", "cores", "load"})
    ->UseManualTime()
    ->Iterations(60)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StepMeshFloor)
    ->ArgsProduct({{16, 64, 256}, {0, 4}, {0, 1}})
    ->ArgNames({"boxes", "cores", "load"})
    ->UseManualTime()
    ->Iterations(60)
    ->Unit(benchmark::kMillisecond);
