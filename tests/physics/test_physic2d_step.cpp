// The 2D step: a ball coming to rest on the ground and a pendulum, beside
// Box2D worlds with the same gravity and sub-steps; joints holding their
// anchors, sleeping and waking, deletions and degenerate shapes in a running
// world, and two worlds stepped on two threads.
#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <cmath>
#include <thread>
#include <vector>

#include "physics/physic2d.h"

namespace {

const float kG = 9.81f;
const float kFrame = 1.0f / 60.0f;
const int kSub = 10;

struct StepWorld {
    CPhysic2D *w = new CPhysic2D();
    StepWorld() {
        w->gravity = kG;
        w->iterations = kSub;
    }
    ~StepWorld() { delete w; }
    CPhysic2D *operator->() { return w; }
};

void Box2DFrame(b2World *world) {
    for (int i = 0; i < kSub; i++) world->Step(kFrame / kSub, 8, 3);
}

bool Finite(const CPhysic2D *w) {
    for (int i = 0; i < w->dynamicCount; i++) {
        const CPhysicObject2D *b = w->dynamics[i];
        for (float v : {b->x, b->y, b->w, b->vx, b->vy, b->vw, b->fx, b->fy, b->torque})
            if (!std::isfinite(v)) return false;
    }
    return true;
}

// Mean period of the downward zero crossings of x over `frames` frames.
template <class Step, class X>
double Period(int frames, Step step, X x) {
    float prev = x();
    double t = 0, first = -1, last = 0;
    int n = 0;
    for (int f = 0; f < frames; f++) {
        step();
        t += kFrame;
        const float now = x();
        if (prev > 0 && now <= 0) {
            if (first < 0) first = t;
            last = t;
            n++;
        }
        prev = now;
    }
    return n > 1 ? (last - first) / (n - 1) : 0.0;
}

}  // namespace

TEST(Physic2DStep, BallComesToRestOnTheGroundAsInBox2D) {
    const float r = 0.5f, groundY = 1.0f;
    StepWorld w;
    w->addStatic()->add(10, groundY, -10, groundY);
    CPhysicObject2D *ball = w->addDynamicBall(r);
    ball->y = 3;
    bool hitGround = false;
    for (int f = 0; f < 120; f++) {
        w->process(kFrame);
        hitGround |= ball->groundHit != 0;
    }
    EXPECT_TRUE(hitGround);
    // Under the default thresholds a ball of radius 0.5 is never slow (its
    // rim term alone is 0.05): raising them lets it sleep.
    EXPECT_EQ(ball->resting, 0);
    w->velocityThreshold = 0.2f;
    w->torqueThreshold = 0.2f;
    for (int f = 0; f < 60; f++) w->process(kFrame);
    EXPECT_EQ(ball->resting, 1);
    EXPECT_EQ(ball->vy, 0.0f);
    EXPECT_NEAR(ball->y, groundY + r, 0.01f * r);
    EXPECT_NEAR(ball->x, 0.0f, 0.01f * r);

    b2World world(b2Vec2(0, -kG));
    b2BodyDef gd;
    b2Body *ground = world.CreateBody(&gd);
    b2EdgeShape edge;
    edge.SetTwoSided(b2Vec2(-10, groundY), b2Vec2(10, groundY));
    ground->CreateFixture(&edge, 0);
    b2BodyDef bd;
    bd.type = b2_dynamicBody;
    bd.position.Set(0, 3);
    b2Body *b = world.CreateBody(&bd);
    b2CircleShape c;
    c.m_radius = r;
    b->CreateFixture(&c, 1);
    for (int f = 0; f < 180; f++) Box2DFrame(&world);
    EXPECT_NEAR(b->GetPosition().y, groundY + r, 0.01f * r);
    EXPECT_NEAR(ball->y, b->GetPosition().y, 0.01f * r);
}

TEST(Physic2DStep, PendulumPeriodMatchesTheoryAndBox2D) {
    const float L = 5, th = 0.1f, r = 0.1f;
    const double theory = 2 * M_PI * std::sqrt(L / kG);
    StepWorld w;
    CPhysicObject2D *ball = w->addDynamicBall(r);
    ball->mass = 1;
    ball->x = L * std::sin(th);
    ball->y = -L * std::cos(th);
    ASSERT_EQ(w->addJointFixe(ball, 0, 0), 0);
    const double ours = Period(60 * 15, [&] { w->process(kFrame); }, [&] { return ball->x; });
    EXPECT_NEAR(ours, theory, 0.05 * theory);
    // The arm keeps its length.
    EXPECT_NEAR(std::hypot(ball->x, ball->y), L, 1e-3);

    b2World world(b2Vec2(0, -kG));
    b2BodyDef gd;
    b2Body *ground = world.CreateBody(&gd);
    b2BodyDef bd;
    bd.type = b2_dynamicBody;
    bd.position.Set(L * std::sin(th), -L * std::cos(th));
    b2Body *b = world.CreateBody(&bd);
    b2CircleShape c;
    c.m_radius = r;
    b->CreateFixture(&c, 1.0f / (float)(M_PI * r * r));  // mass 1
    b2RevoluteJointDef jd;
    jd.Initialize(ground, b, b2Vec2(0, 0));
    world.CreateJoint(&jd);
    const double box2d = Period(60 * 15, [&] { Box2DFrame(&world); }, [&] { return b->GetPosition().x; });
    EXPECT_NEAR(box2d, theory, 0.05 * theory);
    EXPECT_NEAR(ours, box2d, 0.05 * box2d);
}

TEST(Physic2DStep, JointsHoldTheirAnchors) {
    StepWorld w;
    // A chain: ball 0 hangs from a fixed point, balls 1 and 2 hang from it.
    CPhysicObject2D *b[3];
    for (int i = 0; i < 3; i++) {
        b[i] = w->addDynamicBall(0.1f);
        b[i]->mass = 1;
        b[i]->x = 1.0f + i;
        b[i]->y = 0;
    }
    w->addJointFixe(b[0], 0, 0);
    w->addJoint(b[0], b[1], 1.5f, 0);
    w->addJoint(b[1], b[2], 2.5f, 0);
    for (int f = 0; f < 90; f++) w->process(kFrame);
    ASSERT_TRUE(Finite(w.w));
    EXPECT_LT(b[2]->y, -1.0f);  // the chain swung down
    for (int k = 0; k < w->jointCount; k++) {
        const CPhysicJoint2D &j = w->joints[k];
        float ax, ay, tx = j.fixedX, ty = j.fixedY;
        j.a->toWorld(j.anchorAX, j.anchorAY, &ax, &ay);
        if (!j.fixed) j.b->toWorld(j.anchorBX, j.anchorBY, &tx, &ty);
        EXPECT_NEAR(ax, tx, 2e-3) << k;
        EXPECT_NEAR(ay, ty, 2e-3) << k;
    }
}

// More unknowns than the old fixed scratch held (3 x 60 + 2 x 60 = 300):
// the system still solves and the chain keeps its links.
TEST(Physic2DStep, LargeJointSystemsSolve) {
    StepWorld w;
    w->iterations = 1;
    const int n = 60;
    std::vector<CPhysicObject2D *> b(n);
    for (int i = 0; i < n; i++) {
        b[i] = w->addDynamicBall(0.05f);
        b[i]->mass = 1;
        b[i]->x = 0.2f * (i + 1);
    }
    w->addJointFixe(b[0], 0.1f, 0);
    for (int i = 1; i < n; i++) w->addJoint(b[i - 1], b[i], 0.2f * i + 0.1f, 0);
    for (int f = 0; f < 3; f++) w->process(kFrame);
    ASSERT_TRUE(Finite(w.w));
    for (int i = 1; i < n; i++) EXPECT_NEAR(std::hypot(b[i]->x - b[i - 1]->x, b[i]->y - b[i - 1]->y), 0.2f, 1e-3);
    EXPECT_LT(b[n - 1]->y, 0.0f);  // it moved under gravity
}

TEST(Physic2DStep, NoIterationsOnlyClearsHitFlags) {
    CPhysic2D *w = new CPhysic2D();
    CPhysicObject2D *b = w->addDynamicBall(1);
    b->vx = 1;
    b->groundHit = b->objectHit = 1;
    w->process(1);
    EXPECT_EQ(b->x, 0.0f);
    EXPECT_EQ(b->groundHit + b->objectHit, 0);
    delete w;
}

TEST(Physic2DStep, SleepingBallIsWokenByAFastOne) {
    StepWorld w;
    w->velocityThreshold = 0.2f;
    w->torqueThreshold = 0.2f;
    w->gravity = 0;
    w->iterations = 1;  // the woken body would fall asleep again within a frame
    CPhysicObject2D *still = w->addDynamicBall(0.5f), *fast = w->addDynamicBall(0.5f);
    still->x = 0;
    fast->x = -1.2f;
    fast->vx = 3;
    w->process(kFrame);  // one slow sub-step integrates, the next one sleeps
    EXPECT_EQ(still->resting, 0);
    w->process(kFrame);
    EXPECT_EQ(still->resting, 1);
    EXPECT_EQ(fast->resting, 0);
    bool woke = false, hit = false;
    for (int f = 0; f < 30 && !woke; f++) {
        w->process(kFrame);
        woke = still->resting == 0;
        hit |= fast->objectHit != 0;
    }
    EXPECT_EQ(still->wakeCount, 1);
    EXPECT_TRUE(hit);
    EXPECT_TRUE(woke);
}

// Bodies deleted while the world runs, a vertical stick falling on the
// ground, and a box across a two-sided wall whose contact normals cancel:
// no stale ids (the sanitizers watch the table reads), nothing not finite.
TEST(Physic2DStep, DeletionsSticksAndCancellingNormalsStayFinite) {
    StepWorld w;
    CPhysicObject2D *ground = w->addStatic();
    ground->add(20, 0, -20, 0);
    for (int i = 0; i < 6; i++) {
        CPhysicObject2D *b = w->addDynamicBall(0.4f);
        b->x = -5.0f + 0.7f * i;
        b->y = 0.5f + 0.3f * i;
    }
    CPhysicObject2D *stick = w->addDynamic();
    stick->add(0, -0.5f, 0, 0.5f);
    stick->x = 6;
    stick->y = 1;
    CPhysicObject2D *wall = w->addStatic();
    w->addJointFixe(w->dynamics[2], w->dynamics[2]->x, w->dynamics[2]->y + 1);
    for (int f = 0; f < 120; f++) {
        if (f == 30) w->delDynamic(0);
        if (f == 60) w->delDynamic(1);  // the jointed one: its joint goes
        if (f == 90) w->delStatic(0);
        w->process(kFrame);
        ASSERT_TRUE(Finite(w.w)) << f;
    }
    EXPECT_EQ(w->jointCount, 0);
    for (int i = 0; i < w->dynamicCount; i++) EXPECT_EQ(w->dynamics[i]->id, ~i);
    EXPECT_EQ(w->statics[0], wall);
    EXPECT_EQ(wall->id, 0);

    // A box across a wall with both sides: its contact normals cancel, so
    // the push-out has no direction and leaves it alone.
    StepWorld w2;
    w2->gravity = 0;
    CPhysicObject2D *two = w2->addStatic();
    two->add(-1, 0, 1, 0);
    two->add(1, 0, -1, 0);
    two->y = 5;
    CPhysicObject2D *box = w2->addDynamic();
    box->add(-0.5f, -0.5f, 0.5f, -0.5f);
    box->add(0.5f, -0.5f, 0.5f, 0.5f);
    box->add(0.5f, 0.5f, -0.5f, 0.5f);
    box->add(-0.5f, 0.5f, -0.5f, -0.5f);
    box->y = 5;
    w2->process(kFrame);
    EXPECT_TRUE(box->groundHit);
    ASSERT_TRUE(Finite(w2.w));
    EXPECT_EQ(box->x, 0.0f);
}

// Two worlds with joints stepped at once on two threads give the results of
// stepping each alone: the joint solve's scratch is not shared.
TEST(Physic2DThreads, TwoWorldsStepOnTwoThreads) {
    auto run = [](int seed, std::vector<float> *out) {
        StepWorld w;
        CPhysicObject2D *prev = nullptr;
        for (int i = 0; i < 6; i++) {
            CPhysicObject2D *b = w->addDynamicBall(0.1f);
            b->mass = 1;
            b->x = 0.5f * (i + 1) + 0.01f * seed;
            b->vy = 0.1f * seed;
            if (prev) w->addJoint(prev, b, b->x - 0.25f, 0);
            else w->addJointFixe(b, 0.25f, 0);
            prev = b;
        }
        for (int f = 0; f < 60; f++) w->process(kFrame);
        for (int i = 0; i < w->dynamicCount; i++) {
            out->push_back(w->dynamics[i]->x);
            out->push_back(w->dynamics[i]->y);
        }
    };
    std::vector<float> alone1, alone2, both1, both2;
    run(1, &alone1);
    run(2, &alone2);
    std::thread t1(run, 1, &both1), t2(run, 2, &both2);
    t1.join();
    t2.join();
    ASSERT_EQ(alone1.size(), 12u);
    EXPECT_EQ(both1, alone1);
    EXPECT_EQ(both2, alone2);
    EXPECT_NE(alone1, alone2);
}

// The pair grid of crowded worlds gives exactly the results of testing every
// pair: a pile of balls and boxes in a container, stepped both ways.
TEST(Physic2DStep, PairGridMatchesEveryPair) {
    auto run = [](bool exhaustive, std::vector<float> *out) {
        StepWorld w;
        w->exhaustivePairs = exhaustive;
        CPhysicObject2D *box = w->addStatic();
        box->add(6, 0, -6, 0);
        box->add(-6, 0, -6, 40);
        box->add(6, 40, 6, 0);
        for (int i = 0; i < 90; i++) {
            CPhysicObject2D *b;
            if (i % 3) {
                b = w->addDynamicBall(0.2f + 0.05f * (i % 4));
            } else {
                b = w->addDynamic();
                b->add(-0.3f, -0.3f, 0.3f, -0.3f);
                b->add(0.3f, -0.3f, 0.3f, 0.3f);
                b->add(0.3f, 0.3f, -0.3f, 0.3f);
                b->add(-0.3f, 0.3f, -0.3f, -0.3f);
            }
            b->x = -5.0f + 0.9f * (i % 11) + 0.05f * (i % 3);
            b->y = 0.6f + 0.8f * (i / 11);
        }
        for (int f = 0; f < 45; f++) w->process(kFrame);
        for (int i = 0; i < w->dynamicCount; i++) {
            const CPhysicObject2D *b = w->dynamics[i];
            out->insert(out->end(), {b->x, b->y, b->w, b->vx, b->vy});
        }
        ASSERT_TRUE(Finite(w.w));
    };
    std::vector<float> all, gridded;
    run(true, &all);
    run(false, &gridded);
    ASSERT_EQ(all.size(), gridded.size());
    for (size_t i = 0; i < all.size(); i++) ASSERT_EQ(all[i], gridded[i]) << i;
}
