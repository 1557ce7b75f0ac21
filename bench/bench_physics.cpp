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
// every box stayed finite, in front of the floor and above its area.
#include <benchmark/benchmark.h>

#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <memory>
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

void BM_Engine(benchmark::State &state) {
    const int n = (int)state.range(0);
    const int workers = (int)state.range(1);  // 0 inline, -1 the default pool
    const Scene scene(n);
    const bool saved = PhysicMultithreadToggle;
    PhysicMultithreadToggle = workers != 0;
    std::unique_ptr<CPhysic> w(new CPhysic());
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
    std::vector<std::unique_ptr<CPhysicObject>> bodies;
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
    for (auto _ : state) {
        w->CalculateScene();
        benchmark::ClobberMemory();
    }
    PhysicMultithreadToggle = saved;
    for (auto &b : bodies)
        if (!scene.Inside(b->position.x, b->position.y, b->position.z)) {
            state.SkipWithError("a body left the box");
            return;
        }
    state.counters["bodies"] = (double)n;
}

void BM_Bullet(benchmark::State &state) {
    const int n = (int)state.range(0);
    const Scene scene(n);
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher(&config);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &config);
    world.setGravity(btVector3(0, 9.81f, 0));
    const float h = scene.half;
    // btStaticPlaneShape(n, c): the plane n . x = c, solid behind n.
    btStaticPlaneShape planes[6] = {
        btStaticPlaneShape(btVector3(1, 0, 0), -h),  btStaticPlaneShape(btVector3(-1, 0, 0), -h),
        btStaticPlaneShape(btVector3(0, 0, 1), -h),  btStaticPlaneShape(btVector3(0, 0, -1), -h),
        btStaticPlaneShape(btVector3(0, -1, 0), -5), btStaticPlaneShape(btVector3(0, 1, 0), scene.Top() - 60.0f),
    };
    std::vector<std::unique_ptr<btRigidBody>> statics;
    for (auto &p : planes) {
        statics.push_back(std::make_unique<btRigidBody>(0, nullptr, &p));
        world.addRigidBody(statics.back().get());
    }
    btSphereShape ball(kR);
    btVector3 inertia;
    ball.calculateLocalInertia(1, inertia);
    std::vector<std::unique_ptr<btDefaultMotionState>> motions;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    for (int i = 0; i < n; i++) {
        const CVector p = scene.Place(i);
        motions.push_back(std::make_unique<btDefaultMotionState>(
            btTransform(btQuaternion::getIdentity(), btVector3(p.x, p.y, p.z))));
        btRigidBody::btRigidBodyConstructionInfo info(1, motions.back().get(), &ball, inertia);
        info.m_restitution = 0.3f;
        info.m_friction = 0.5f;
        bodies.push_back(std::make_unique<btRigidBody>(info));
        world.addRigidBody(bodies.back().get());
    }
    for (auto _ : state) {
        world.stepSimulation(kStep, 10, kSub);
        benchmark::ClobberMemory();
    }
    bool inside = true;
    for (auto &b : bodies) {
        const btVector3 &p = b->getCenterOfMassPosition();
        inside = inside && scene.Inside(p.x(), p.y(), p.z());
    }
    for (auto &b : bodies) world.removeRigidBody(b.get());
    for (auto &b : statics) world.removeRigidBody(b.get());
    if (!inside) {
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

void BM_EngineMeshFloor(benchmark::State &state) {
    const int m = (int)state.range(0);
    const int workers = (int)state.range(1);  // 0 inline, -1 the default pool
    const bool saved = PhysicMultithreadToggle;
    PhysicMultithreadToggle = workers != 0;
    const int n = kFloorCells;
    std::vector<int> tris;
    FloorTriangles(tris);
    CObject3D floor;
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
    std::unique_ptr<CPhysic> w(new CPhysic());
    w->Reset();
    w->SetIterations(10);
    w->SetGravity(9.81f);
    w->setStaticDeterminationMethod(1);
    w->SetTimeInterval(kStep);
    if (workers > 0) w->threadCount = workers;
    w->AddMesh(&floor, 0.3f, 0.5f, 12);
    std::vector<std::unique_ptr<CPhysicObject>> bodies;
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
    for (auto _ : state) {
        w->CalculateScene();
        benchmark::ClobberMemory();
    }
    PhysicMultithreadToggle = saved;
    bool ok = true;
    for (auto &b : bodies) ok = ok && BoxOnFloor(b->position.x, b->position.y, b->position.z);
    w->meshes[0].Tree.Free();
    w->Reset();
    floor.Free();
    if (!ok) {
        state.SkipWithError("a box left the floor");
        return;
    }
    state.counters["boxes"] = (double)m;
}

void BM_BulletMeshFloor(benchmark::State &state) {
    const int m = (int)state.range(0);
    const int n = kFloorCells;
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher(&config);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &config);
    world.setGravity(btVector3(0, 9.81f, 0));
    std::vector<int> tris;
    FloorTriangles(tris);
    btTriangleMesh mesh;
    for (size_t f = 0; f < tris.size(); f += 3) {
        btVector3 c[3];
        for (int k = 0; k < 3; k++) {
            const int v = tris[f + k];
            const CVector p = FloorVertex(v % (n + 1), v / (n + 1));
            c[k] = btVector3(p.x, p.y, p.z);
        }
        mesh.addTriangle(c[0], c[1], c[2]);
    }
    btBvhTriangleMeshShape floor(&mesh, true);
    btRigidBody ground(0, nullptr, &floor);
    ground.setRestitution(0.3f);
    ground.setFriction(0.5f);
    world.addRigidBody(&ground);
    btBoxShape box(btVector3(kBoxHalf, kBoxHalf, kBoxHalf));
    btVector3 inertia;
    box.calculateLocalInertia(1, inertia);
    std::vector<std::unique_ptr<btDefaultMotionState>> motions;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    for (int k = 0; k < m; k++) {
        const CVector p = BoxPlace(k, m);
        motions.push_back(std::make_unique<btDefaultMotionState>(
            btTransform(btQuaternion::getIdentity(), btVector3(p.x, p.y, p.z))));
        btRigidBody::btRigidBodyConstructionInfo info(1, motions.back().get(), &box, inertia);
        info.m_restitution = 0.3f;
        info.m_friction = 0.5f;
        bodies.push_back(std::make_unique<btRigidBody>(info));
        world.addRigidBody(bodies.back().get());
    }
    for (auto _ : state) {
        world.stepSimulation(kStep, 10, kSub);
        benchmark::ClobberMemory();
    }
    bool ok = true;
    for (auto &b : bodies) {
        const btVector3 &p = b->getCenterOfMassPosition();
        ok = ok && BoxOnFloor(p.x(), p.y(), p.z());
    }
    for (auto &b : bodies) world.removeRigidBody(b.get());
    world.removeRigidBody(&ground);
    if (!ok) {
        state.SkipWithError("a Bullet box left the floor");
        return;
    }
    state.counters["boxes"] = (double)m;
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
    ->Iterations(60)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bullet)->Arg(16)->Arg(64)->Arg(256)->Arg(1024)->Iterations(60)->Unit(benchmark::kMillisecond);
