// The rigid-body world's step beside Bullet's btDiscreteDynamicsWorld on the
// same scene: N spheres (radius 0.5) in a grid inside a box of six planes,
// gravity +y, one step of 0.035 s in 10 sub-steps per iteration and 60 steps
// (2.1 s of falling and settling) for every engine; the engine inline and
// with its worker pool. Each run checks that every body stayed finite and
// inside the box.
#include <benchmark/benchmark.h>

#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <memory>
#include <vector>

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

}  // namespace

BENCHMARK(BM_Engine)
    ->ArgsProduct({{16, 64, 256, 1024}, {0}})
    ->Args({16, -1})
    ->Args({64, -1})
    ->Args({256, -1})
    ->Args({1024, -1})
    ->Iterations(60)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bullet)->Arg(16)->Arg(64)->Arg(256)->Arg(1024)->Iterations(60)->Unit(benchmark::kMillisecond);
