// The physics step: free fall, bounces, rest and wake, piles in a box of
// planes, against analytic values and Bullet's dynamics world; the worker
// pool gives the same bodies and events as the inline step.
#include "collide_fixtures.h"
#include "mesh/object3d.h"
#include "rigid_fixtures.h"
#include "step_scene.h"

#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <thread>

namespace {

struct InlineStep {
    bool saved = PhysicMultithreadToggle;
    InlineStep() { PhysicMultithreadToggle = false; }
    ~InlineStep() { PhysicMultithreadToggle = saved; }
};

// Lowest y reached (the top of a bounce, gravity being +y) between steps
// from and to.
float Apex(CPhysic &w, CPhysicObject &b, int steps) {
    float top = 1e9f;
    for (int s = 0; s < steps; s++) {
        w.CalculateScene();
        top = std::min(top, b.position.y);
    }
    return top;
}

}  // namespace

TEST(RigidStep, FreeMotionAndFall) {
    InlineStep inl;
    auto w = MakeWorld();
    w->SetGravity(0);
    auto b = MakeSphereBody(0.5f, 2, V3(0, 0, 0));
    b->velocity = V3(1, 0, 0);
    w->NewObject(b.get());
    w->CalculateScene();
    EXPECT_FLOAT_EQ(w->subStepTime, 0.0035f);
    EXPECT_NEAR(b->position.x, 0.035f, 1e-6);

    // Free fall: over each step the first sub-step has no gravity, so the
    // mean acceleration is g (N - 1) / N; explicit Euler lags by about
    // g t h / 2.
    auto w2 = MakeWorld();
    auto c = MakeSphereBody(0.5f, 2, V3(0, 0, 0));
    w2->NewObject(c.get());
    const float g = 9.81f * 9.0f / 10.0f;
    for (int s = 1; s <= 20; s++) {
        w2->CalculateScene();
        const float t = 0.035f * s;
        EXPECT_NEAR(c->position.y, 0.5f * g * t * t, 9.81f * t * 0.0035f) << s;
    }
    EXPECT_NEAR(c->position.x, 0.0f, 1e-6);
}

TEST(RigidStep, BounceApexFollowsRestitution) {
    InlineStep inl;
    for (float e : {1.0f, 0.7f, 0.5f}) {
        auto w = MakeWorld();
        w->AddPlan(0, -1, 0, 5, e, 0.0f);
        auto b = MakeSphereBody(0.5f, 1, V3(0, 0, 0));
        w->NewObject(b.get());
        // Fall to the floor, then the apex of the first bounce.
        int s = 0;
        while (b->velocity.y >= 0 && s < 200) {
            w->CalculateScene();
            s++;
        }
        ASSERT_LT(s, 200);
        const float h0 = 4.5f;
        const float h1 = 4.5f - Apex(*w, *b, 30);
        EXPECT_NEAR(h1 / h0, e * e, 0.06f) << "e " << e;
    }
}

TEST(RigidStep, SphereRestsOnPlaneAndWakesWhenHit) {
    InlineStep inl;
    auto w = MakeWorld();
    w->AddPlan(0, -1, 0, 5, 0.3f, 0.3f);
    auto b = MakeSphereBody(0.5f, 1, V3(0, 0, 0));
    w->NewObject(b.get());
    for (int s = 0; s < 150; s++) w->CalculateScene();
    EXPECT_EQ(b->resting, 1);
    EXPECT_NEAR(b->position.y, 4.5f, 0.02f);
    const CVector rest = b->position;
    for (int s = 0; s < 20; s++) w->CalculateScene();
    EXPECT_EQ(b->position.y, rest.y);  // no gravity while resting

    // A second sphere dropped onto it wakes it.
    auto c = MakeSphereBody(0.5f, 1, V3(0.3f, 2.0f, 0));
    w->NewObject(c.get());
    bool woke = false;
    for (int s = 0; s < 100 && !woke; s++) {
        w->CalculateScene();
        woke = b->resting == 0;
    }
    EXPECT_TRUE(woke);
    EXPECT_GT(w->events[0].Length, 0);
}

// A box lands on four corners at once: their impulses together stop it,
// and it comes to rest lying flat at its half height over the floor.
TEST(RigidStep, BoxesComeToRestFlatOnAPlane) {
    InlineStep inl;
    for (int kind = 0; kind < 2; kind++) {
        auto w = MakeWorld();
        w->AddPlan(0, -1, 0, 5, 0.3f, 0.3f);
        auto b = kind == 0 ? MakeCubeBody(0.5f, 0.4f, 0.3f, 2, V3(0.2f, 3.0f, -0.1f))
                           : collidefix::MakeBoxTreeBody(0.5f, 0.4f, 0.3f, 2, V3(0.2f, 3.0f, -0.1f));
        w->NewObject(b.get());
        int s = 0;
        while (!b->resting && s < 80) {
            w->CalculateScene();
            s++;
        }
        EXPECT_EQ(b->resting, 1) << kind << " speed " << b->velocity.Norme();
        EXPECT_NEAR(b->position.y, 4.6f, 0.02f) << kind;
        EXPECT_NEAR(b->position.x, 0.2f, 0.02f) << kind;
        EXPECT_NEAR(b->position.z, -0.1f, 0.02f) << kind;
        EXPECT_NEAR(f_abs(b->orientation.s), 1.0f, 1e-3f) << kind;
    }
}

// A body thrown up is slow for a moment at the top of its flight, with
// nothing under it: it must not stop there.
TEST(RigidStep, ThrownBodyDoesNotRestAtItsTop) {
    InlineStep inl;
    auto w = MakeWorld();
    auto b = MakeSphereBody(0.5f, 1, V3(0, 0, 0));
    b->staticCount = 1;
    // 0.0172 up: the top falls between two sub-steps, both slower than the
    // rest speed.
    b->velocity = V3(0, -0.0172f, 0);
    w->NewObject(b.get());
    for (int s = 0; s < 10; s++) {
        w->CalculateScene();
        ASSERT_EQ(b->resting, 0) << s;
    }
    EXPECT_GT(b->velocity.y, 3.0f);
}

TEST(RigidStep, RestValueOffNeverWakes) {
    InlineStep inl;
    auto w = MakeWorld();
    w->setStaticDeterminationMethod(-1);
    w->AddPlan(0, -1, 0, 5, 0.3f, 0.3f);
    auto b = MakeSphereBody(0.5f, 1, V3(0, 4.5f, 0));
    b->staticCount = 0;
    auto c = MakeSphereBody(0.5f, 1, V3(0, 3.0f, 0));
    c->velocity = V3(0, 3, 0);
    w->NewObject(b.get());
    w->NewObject(c.get());
    for (int s = 0; s < 30; s++) w->CalculateScene();
    EXPECT_EQ(b->resting, 1);
    EXPECT_EQ(b->position.y, 4.5f);
}

// A layer of spheres dropped from different heights, clear of the walls,
// all comes to rest on the floor.
TEST(RigidStep, LayerInBoxOfPlanesComesToRest) {
    InlineStep inl;
    auto w = MakeWorld();
    AddBoxOfPlanes(*w, V3(-2, -6, -2), V3(2, 5, 2), 0.3f, 0.5f);
    std::vector<std::unique_ptr<CPhysicObject>> balls;
    for (int i = 0; i < 9; i++) {
        const CVector p = V3(-1.2f + 1.2f * (i % 3), 2.0f - 0.7f * (i % 4), -1.2f + 1.2f * (i / 3));
        balls.push_back(MakeSphereBody(0.5f, 1, p));
        w->NewObject(balls.back().get());
    }
    for (int s = 0; s < 250; s++) w->CalculateScene();
    for (auto &b : balls) {
        EXPECT_EQ(b->resting, 1) << b->index;
        // Rest comes at the top of the last small bounce: within 0.03.
        EXPECT_NEAR(b->position.y, 4.5f, 0.03f) << b->index;
    }
}

// Three layers of spheres poured into a box: none escapes through a plane
// or gains speed. (Spheres sitting in the pockets of the layer below share
// each contact's impulse with their other contacts and keep a small jitter
// above the rest speed, so not all of them come to rest.)
TEST(RigidStep, PileInBoxOfPlanesStaysInside) {
    InlineStep inl;
    auto w = MakeWorld();
    AddBoxOfPlanes(*w, V3(-2, -6, -2), V3(2, 5, 2), 0.3f, 0.5f);
    std::vector<std::unique_ptr<CPhysicObject>> balls;
    for (int i = 0; i < 27; i++) {
        const CVector p = V3(-1.2f + 1.2f * (i % 3) + 0.05f * (i % 2), -4.0f + 1.3f * (i / 9),
                             -1.2f + 1.2f * ((i / 3) % 3));
        balls.push_back(MakeSphereBody(0.5f, 1, p));
        w->NewObject(balls.back().get());
    }
    for (int s = 0; s < 500; s++) w->CalculateScene();
    for (auto &b : balls) {
        EXPECT_LT(b->velocity.Norme(), 0.3f) << b->index;
        EXPECT_GT(b->position.x, -2.05f);
        EXPECT_LT(b->position.x, 2.05f);
        EXPECT_GT(b->position.z, -2.05f);
        EXPECT_LT(b->position.z, 2.05f);
        EXPECT_LT(b->position.y, 4.52f);
        EXPECT_GT(b->position.y, -6.0f);
    }
}

// The same drop in Bullet: gravity +y, plane y = 5, the same step.
TEST(RigidStep, RestHeightAgreesWithBullet) {
    InlineStep inl;
    for (float r : {0.5f, 1.0f, 0.25f}) {
        auto w = MakeWorld();
        w->AddPlan(0, -1, 0, 5, 0.3f, 0.5f);
        auto b = MakeSphereBody(r, 1, V3(0, 0, 0));
        w->NewObject(b.get());

        btDefaultCollisionConfiguration config;
        btCollisionDispatcher dispatcher(&config);
        btDbvtBroadphase broadphase;
        btSequentialImpulseConstraintSolver solver;
        btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &config);
        world.setGravity(btVector3(0, 9.81f, 0));
        btStaticPlaneShape plane(btVector3(0, -1, 0), -5);
        btRigidBody floor(0, nullptr, &plane);
        world.addRigidBody(&floor);
        btSphereShape ball(r);
        btVector3 inertia;
        ball.calculateLocalInertia(1, inertia);
        btDefaultMotionState motion(btTransform(btQuaternion::getIdentity(), btVector3(0, 0, 0)));
        btRigidBody::btRigidBodyConstructionInfo info(1, &motion, &ball, inertia);
        info.m_restitution = 0.3f;
        info.m_friction = 0.5f;
        btRigidBody body(info);
        world.addRigidBody(&body);

        for (int s = 0; s < 300; s++) {
            w->CalculateScene();
            world.stepSimulation(0.035f, 10, 0.0035f);
        }
        const float ref = body.getCenterOfMassPosition().y();
        EXPECT_NEAR(b->position.y, ref, 0.02f) << "radius " << r;
        EXPECT_NEAR(b->position.y, 5.0f - r, 0.02f);
        world.removeRigidBody(&body);
        world.removeRigidBody(&floor);
    }
}

TEST(RigidStep, FixedMeshesKeepTheirHeightDuringSubSteps) {
    InlineStep inl;
    auto w = MakeWorld();
    CObject3D scenery;
    scenery.Cube(2, 2, 2);
    scenery.Coo = V3(50, 19, 0);  // top at y = 20, far from the ball
    ASSERT_EQ(w->AddMesh(&scenery, 0.3f, 0.3f, 1), 1);
    w->meshes[0].AtRest = 1;
    w->AddPlan(0, -1, 0, 16, 0.3f, 0.3f);  // a floor at y = 16
    auto b = MakeSphereBody(0.5f, 1, V3(0, 13, 0));
    w->NewObject(b.get());
    for (int s = 0; s < 150; s++) w->CalculateScene();
    EXPECT_FLOAT_EQ(w->cutoffY, 30.0f);
    EXPECT_NEAR(b->position.y, 15.5f, 0.02f);  // it did not fall through
    scenery.Free();
}

TEST(RigidStep, NotSteppedWithoutSubSteps) {
    InlineStep inl;
    auto w = std::make_unique<CPhysic>();
    auto b = MakeSphereBody(0.5f, 1, V3(0, 0, 0));
    b->velocity = V3(1, 0, 0);
    w->NewObject(b.get());
    w->CalculateScene();  // iterations never set: nothing runs
    EXPECT_EQ(b->position.x, 0.0f);
}

// --- The worker pool -----------------------------------------------------

// Each worker count against the inline step over the same steps, every
// phase on the pool: the same bodies bit for bit, and the same events in the
// same order.
void ExpectSameAsInline(int workers, int steps) {
    const StepSnapshot ref = RunStepScene(0, steps);
    EXPECT_GT(ref.events.size(), 50u);
    ExpectSameSteps(RunStepScene(workers, steps), ref, std::to_string(workers) + " workers");
}

// The per-step candidate lists give the results of the full table scans.
TEST(RigidStep, CandidateListsGiveTheScanResults) {
    ExpectSameSteps(RunStepScene(0, 150, true), RunStepScene(0, 150, false), "candidate lists");
}

TEST(RigidStepThreads, OneWorkerGivesTheInlineResults) { ExpectSameAsInline(1, 40); }
TEST(RigidStepThreads, TwoWorkersGiveTheInlineResults) { ExpectSameAsInline(2, 40); }
TEST(RigidStepThreads, FourWorkersGiveTheInlineResults) { ExpectSameAsInline(4, 40); }
TEST(RigidStepThreads, EightWorkersGiveTheInlineResults) { ExpectSameAsInline(8, 40); }
TEST(RigidStepThreads, ThirtyTwoWorkersGiveTheInlineResults) { ExpectSameAsInline(32, 20); }

// With the default thresholds the step chooses inline or pooled phases by
// what they cost; either way the results are those of the inline step.
TEST(RigidStepThreads, ChosenPhasesGiveTheInlineResults) {
    ExpectSameSteps(RunStepScene(-1, 40), RunStepScene(0, 40), "default pool");
}

// The pool is made by the first pooled phase and kept, its workers parked
// between phases and steps; a new thread count makes a new pool. A step
// with no bodies computes the count but starts no worker.
TEST(RigidStepThreads, PoolKeptBetweenSteps) {
    const bool saved = PhysicMultithreadToggle;
    PhysicMultithreadToggle = true;
    {
        auto w = MakeWorld();
        EXPECT_EQ(w->threadCount, -1);
        w->CalculateScene();
        EXPECT_EQ(w->threadCount, PhysicDefaultWorkers());
        EXPECT_EQ(w->threadCount, std::max(1, std::min(2 * getNumThreads(), 32)));
        EXPECT_EQ(w->pool, nullptr);
    }
    auto w = MakeWorld();
    PoolEveryPhase(*w, 3);
    std::vector<std::unique_ptr<CPhysicObject>> bodies;
    for (int i = 0; i < 6; i++) {
        bodies.push_back(MakeSphereBody(0.4f, 1, V3(1.0f * (float)i, 0, 0)));
        w->NewObject(bodies.back().get());
    }
    w->CalculateScene();
    PhysicThread *first = w->pool;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->running, 3);
    // Every worker goes back to sleep (bounded wait: they park on their own).
    for (int k = 0; k < 2000 && first->parked.load() < 3; k++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(first->parked.load(), 3);
    w->CalculateScene();
    EXPECT_EQ(w->pool, first);
    EXPECT_EQ(w->threadCount, 3);  // computed once only
    w->threadCount = 2;
    w->CalculateScene();
    ASSERT_NE(w->pool, nullptr);
    EXPECT_EQ(w->pool->running, 2);
    PhysicMultithreadToggle = saved;

    PhysicThread p;
    p.running = 3;
    EXPECT_FALSE(p.ph_busy());
    p.collisionJob[0] = 5;
    p.collisionJob[1] = 7;
    EXPECT_TRUE(p.ph_busy());
    EXPECT_EQ(p.ph_full(), 2);
    p.collisionJob[2] = 1;
    EXPECT_EQ(p.ph_full(), -1);
    EXPECT_EQ(p.ph2_full(), 0);
    EXPECT_FALSE(p.ph3_busy());
    // Each phase's slots answer for that phase only; slots past the running
    // workers do not count.
    p.stateJob[1] = 4;
    EXPECT_TRUE(p.ph2_busy());
    EXPECT_EQ(p.ph2_full(), 0);
    p.stateJob[1] = -1;
    p.stateJob[5] = 2;
    EXPECT_FALSE(p.ph2_busy());
    for (int t = 0; t < 3; t++) p.timeJob[t] = t;
    EXPECT_TRUE(p.ph3_busy());
    EXPECT_EQ(p.ph3_full(), -1);
    p.timeJob[1] = -1;
    EXPECT_EQ(p.ph3_full(), 1);
}
