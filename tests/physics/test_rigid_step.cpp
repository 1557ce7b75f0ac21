// The physics step: free fall, bounces, contact impulses, rest and wake,
// piles in a box of planes, against analytic values; the worker pool gives
// the same bodies and events as the inline step.
#include "collide_fixtures.h"
#include "mesh/object3d.h"
#include "rigid_fixtures.h"
#include "step_scene.h"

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

// A box lands on four corners at once. Each corner's impulse, worked out
// with that corner's lever arm and shared among the four, stops only part of
// the approach, so the box keeps a small speed into the floor that the
// push-out cancels: it comes to rest on how little it moves, lying flat at
// its half height over the floor.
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

// A free body given a speed with no rest count left moves from its first
// step on, with or without gravity: it has touched nothing and not yet
// moved, which is no sign of lying still.
TEST(RigidStep, LaunchedBodyWithNoRestCountMoves) {
    InlineStep inl;
    for (float g : {0.0f, 9.81f}) {
        SCOPED_TRACE(g);
        auto w = MakeWorld();
        w->SetGravity(g);
        auto b = MakeSphereBody(0.5f, 1, V3(0, 0, 0));
        b->staticCount = 0;
        b->velocity = V3(1, 0, 0);
        w->NewObject(b.get());
        w->CalculateScene();
        EXPECT_EQ(b->resting, 0);
        EXPECT_NEAR(b->position.x, 0.035f, 1e-5f);
        EXPECT_NEAR(b->velocity.x, 1.0f, 1e-5f);
        if (g > 0.0f) {
            EXPECT_GT(b->position.y, 0.0f);  // y points down
        }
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

    // A body woken with no speed at all (as propDynamicNoGravity leaves it)
    // comes to rest where it is and gets no gravity.
    auto c = MakeSphereBody(0.5f, 1, V3(5, 0, 0));
    c->staticCount = 1;
    w->NewObject(c.get());
    for (int s = 0; s < 10; s++) w->CalculateScene();
    EXPECT_EQ(c->resting, 1);
    EXPECT_EQ(c->position.y, 0.0f);
}

// Two cylinders placed so that the two tests of the pair answer
// differently: the collision phase takes the body with the larger y first;
// its test finds them apart and settles the pair, so the other body does
// not test it again in that sub-step (and has no body contact). The same
// with the worker pool, whichever worker gets there first.
TEST(RigidStepThreads, PairFoundApartIsNotTestedAgain) {
    const bool saved = PhysicMultithreadToggle;
    for (int workers : {0, 2, 8}) {
        SCOPED_TRACE(workers);
        PhysicMultithreadToggle = workers > 0;
        auto w = MakeWorld();
        w->SetGravity(0);
        if (workers > 0) PoolEveryPhase(*w, workers);
        std::vector<std::unique_ptr<CPhysicObject>> c;
        for (int k = 0; k < 2; k++) {
            c.push_back(std::make_unique<CPhysicObject>());
            CPhysicObject &b = *c.back();
            b.IsACylinder();
            b.InitCylinder(0.5f, 2.0f, V3(0, 1, 0));
            b.SetMass(1);
            b.orientation.Id();
            b.Reset();
            b.InertiaTensor();
            b.staticCount = 100;  // awake through the step
            w->NewObject(&b);
        }
        c[1]->position = V3(0.9987f, -0.8373f, -0.1546f);
        c[1]->orientation = MakeQuaternion(0.36237f, -0.04376f, 0.70211f, -0.61140f);
        c[1]->orientation.Normalise();
        for (auto &b : c) b->SetWorldMatrices();
        ASSERT_EQ(w->IsObj1CollidingObj2(0, 1, 1, 0), 0);
        ASSERT_EQ(w->IsObj1CollidingObj2(1, 0, 1, 0), 1);
        w->contacts[0].Free();
        w->CalculateScene();
        EXPECT_EQ(c[0]->collisionState, 0);
        EXPECT_EQ(c[1]->collisionState, 0);
    }
    PhysicMultithreadToggle = saved;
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

// Spheres dropped onto a plane come to rest touching it, at y = 5 - r. On a
// plane of restitution 0 each sub-step's gravity is taken off again by the
// contact, so the sphere's velocity stays at g h, above the rest speed,
// while it no longer moves.
TEST(RigidStep, SpheresComeToRestTouchingThePlane) {
    InlineStep inl;
    for (float e : {0.3f, 0.0f})
        for (float r : {0.5f, 1.0f, 0.25f}) {
            SCOPED_TRACE(testing::Message() << "e " << e << " radius " << r);
            auto w = MakeWorld();
            w->AddPlan(0, -1, 0, 5, e, 0.5f);
            auto b = MakeSphereBody(r, 1, V3(0, 0, 0));
            w->NewObject(b.get());
            for (int s = 0; s < 300; s++) w->CalculateScene();
            EXPECT_EQ(b->resting, 1);
            EXPECT_NEAR(b->position.y, 5.0f - r, 0.02f);
        }
}

// One sub-step of a body landing on planes: every approaching contact gets
// j = (1 + e) vn / D, shared among the body's contacts of its class, as a
// force over the sub-step. The impulse that the step leaves in the force
// (force x h) against the body's speed.
TEST(RigidStep, ContactImpulsesAreSharedWithinTheirClass) {
    InlineStep inl;
    const float h = 0.0035f;
    struct Row {
        const char *what;
        int shape;  // 0 sphere, 1 cube, 2 box tree
        CVector velocity;
        float restitution;
        bool wall;
        CVector impulse;
        int events;
    };
    const Row rows[] = {
        // D = -1: j = 2.6, one contact.
        {"sphere head-on", 0, V3(0, 2, 0), 0.3f, false, V3(0, -2.6f, 0), 1},
        // Four corners, each D = -(1 + 3) and j = 2 / 4, shared by four.
        {"cube flat", 1, V3(0, 2, 0), 0.0f, false, V3(0, -0.5f, 0), 4},
        {"cube flat, e 0.3", 1, V3(0, 2, 0), 0.3f, false, V3(0, -0.65f, 0), 4},
        {"box tree flat", 2, V3(0, 2, 0), 0.0f, false, V3(0, -0.5f, 0), 4},
        // Floor and wall: two plane contacts, each adds j / (2 h).
        {"sphere in a corner", 0, V3(1, 2, 0), 0.3f, true, V3(-0.65f, -1.3f, 0), 2},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        auto w = MakeWorld();
        w->SetGravity(0);
        w->SetIterations(1);
        w->SetTimeInterval(h);
        w->AddPlan(0, -1, 0, 5, row.restitution, 0.0f);
        if (row.wall) w->AddPlan(-1, 0, 0, 1, row.restitution, 0.0f);
        // 0.002 into the planes (a cube meets the plane where the sub-step
        // found it, before its move).
        const CVector p = V3(row.wall ? 0.502f : 0, 4.502f, 0);
        auto b = row.shape == 0 ? MakeSphereBody(0.5f, 1, p)
                 : row.shape == 1 ? MakeCubeBody(0.5f, 0.5f, 0.5f, 1, p)
                                  : collidefix::MakeBoxTreeBody(0.5f, 0.5f, 0.5f, 1, p);
        w->NewObject(b.get());
        b->velocity = row.velocity;
        w->CalculateScene();
        const CVector impulse = b->force * h;
        EXPECT_NEAR(impulse.x, row.impulse.x, 1e-3f);
        EXPECT_NEAR(impulse.y, row.impulse.y, 1e-3f);
        EXPECT_NEAR(impulse.z, row.impulse.z, 1e-3f);
        EXPECT_EQ(w->events[0].Length, row.events);
    }
}

// Scenery that does not move keeps counting for the height above which
// bodies take part in no phase: a floor whose top is above y = 10 still holds
// the bodies on it.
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

// A world without sub-steps still prepares its step: the last step's events
// go, the scenery's moved mark is cleared, a body's applied force becomes its
// force over the sub-step's length dt / N and its predicted place is set;
// nothing moves.
TEST(RigidStep, StepWithoutSubStepsOnlyPrepares) {
    InlineStep inl;
    for (int iterations : {0, -4}) {
        SCOPED_TRACE(iterations);
        auto w = MakeWorld();
        w->SetIterations(iterations);
        CObject3D scenery;
        scenery.Cube(2, 2, 2);
        scenery.Coo = V3(50, 19, 0);
        ASSERT_EQ(w->AddMesh(&scenery, 0.3f, 0.3f, 1), 1);
        scenery.Moving = 1;
        auto b = MakeSphereBody(0.5f, 1, V3(0, 0, 0));
        b->velocity = V3(1, 0, 0);
        b->appliedForce = V3(0, 0.035f, 0);
        w->NewObject(b.get());
        w->events[0].InsertLast()->body = 9;
        w->CalculateScene();
        EXPECT_EQ(b->position.x, 0.0f);
        EXPECT_FLOAT_EQ(b->predictedPosition.x, 0.035f);
        EXPECT_EQ(w->events[0].Length, 0);
        EXPECT_EQ(scenery.Moving, 0);
        // dt / 0 is infinite: no force; dt / -4 gives -4 times it.
        EXPECT_FLOAT_EQ(b->force.y, iterations == 0 ? 0.0f : -4.0f);
        scenery.Free();
    }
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
