// The 2D world's records and contact tests: segment storage, boxes and
// centring, joints and deletions, and the contacts of balls and segments
// against Box2D's collide functions.
#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <cmath>
#include <random>

#include "core/matrix_mxn.h"
#include "physics/physic2d.h"

namespace {

// A world on the heap (its tables are large), emptied on destruction.
struct World {
    CPhysic2D *w = new CPhysic2D();
    ~World() { delete w; }
    CPhysic2D *operator->() { return w; }
};

}  // namespace

TEST(Physic2D, SegmentsAreStoredReversedWithBoxAndRadius) {
    CPhysicObject2D b;
    b.add(0, 0, 1, 0);
    ASSERT_EQ(b.segments.Length, 1);
    const CSeg2D &s = b.segments[0];
    EXPECT_EQ(s.baseX1, 1.0f);
    EXPECT_EQ(s.baseY1, 0.0f);
    EXPECT_EQ(s.baseX2, 0.0f);
    EXPECT_EQ(s.baseY2, 0.0f);
    EXPECT_EQ(b.radius, 1.0f);  // box 1 x 0

    b.add(1, 0, 1, 3);
    b.add(1, 3, -1, 3);
    EXPECT_EQ(b.minX, -1.0f);
    EXPECT_EQ(b.maxX, 1.0f);
    EXPECT_EQ(b.minY, 0.0f);
    EXPECT_EQ(b.maxY, 3.0f);
    EXPECT_FLOAT_EQ(b.radius, std::sqrt(13.0f));

    // Centring makes the box symmetric, keeps the radius and the position.
    b.x = 4;
    b.center();
    EXPECT_EQ(b.minY, -1.5f);
    EXPECT_EQ(b.maxY, 1.5f);
    EXPECT_EQ(b.minX, -1.0f);
    EXPECT_FLOAT_EQ(b.radius, std::sqrt(13.0f));
    EXPECT_EQ(b.segments[0].baseY1, -1.5f);
    EXPECT_EQ(b.x, 4.0f);

    // The box starts at +-100000: a shape wholly beyond keeps that minimum.
    CPhysicObject2D far;
    far.add(200000, 0, 300000, 1);
    EXPECT_EQ(far.minX, 100000.0f);
    EXPECT_EQ(far.maxX, 300000.0f);

    b.free();
    EXPECT_EQ(b.segments.Length, 0);
}

TEST(Physic2D, RefreshFollowsTheFrameAndSticksStayFinite) {
    CPhysicObject2D b;
    b.add(0, 0, 2, 1);  // stored P1 = (2, 1), P2 = (0, 0)
    b.x = 10;
    b.y = 20;
    b.w = (float)M_PI / 2;
    b.calculate();
    const CSeg2D &s = b.segments[0];
    // (lx, ly) -> (x + lx cos w + ly sin w, y - lx sin w + ly cos w)
    EXPECT_NEAR(s.x1, 11.0f, 1e-5);
    EXPECT_NEAR(s.y1, 18.0f, 1e-5);
    EXPECT_NEAR(s.x2, 10.0f, 1e-5);
    EXPECT_NEAR(s.y2, 20.0f, 1e-5);
    // Box 2 x 1, radius sqrt(5): p = sqrt(5)/2, q = sqrt(5); at w = 90
    // degrees t11 = p, t22 = q.
    EXPECT_NEAR(b.t11, std::sqrt(5.0f) / 2, 1e-5);
    EXPECT_NEAR(b.t22, std::sqrt(5.0f), 1e-5);
    EXPECT_NEAR(b.t12, 0.0f, 1e-5);

    // A horizontal or vertical stick, and a body without segments, take the
    // factors of a ball rather than dividing by zero.
    const float sticks[][4] = {{0, 0, 3, 0}, {1, -2, 1, 2}};
    for (const auto &k : sticks) {
        CPhysicObject2D st;
        st.add(k[0], k[1], k[2], k[3]);
        st.w = 0.3f;
        st.calculate();
        EXPECT_NEAR(st.t11, 1.0f, 1e-6);
        EXPECT_NEAR(st.t22, 1.0f, 1e-6);
        EXPECT_NEAR(st.t12, 0.0f, 1e-6);
    }
    CPhysicObject2D empty;
    empty.calculate();
    EXPECT_TRUE(std::isfinite(empty.t11) && std::isfinite(empty.t12));
}

TEST(Physic2D, SegmentCrossing) {
    // T = add(-1, 0, 1, 0): Q1 = (1, 0), Q2 = (-1, 0), normal (0, -1).
    CSeg2D t;
    t.x1 = 1;
    t.x2 = -1;
    struct Case {
        float x1, y1, x2, y2;
        bool hit;
        float px, py, depth;
    } cases[] = {
        {0.5f, 1, 0.5f, -2, true, 0.5f, 0, 2},     // crossing, deeper end below
        {0, 1, 0, 0, true, 0, 0, 1},               // touching at an end point
        {2, 1, 2, -1, false, 0, 0, 0},             // beyond T's end
        {0, 1, 0, 0.5f, false, 0, 0, 0},           // short of T's line
        {-2, 0, 2, 0, false, 0, 0, 0},             // collinear
        {-2, 1, 2, 1, false, 0, 0, 0},             // parallel
    };
    for (const Case &c : cases) {
        CSeg2D s;
        s.x1 = c.x1;
        s.y1 = c.y1;
        s.x2 = c.x2;
        s.y2 = c.y2;
        float px, py, nx, ny, depth;
        ASSERT_EQ(s.intersection(&t, &px, &py, &nx, &ny, &depth), c.hit) << c.x1 << "," << c.y1;
        if (!c.hit) continue;
        EXPECT_NEAR(px, c.px, 1e-6);
        EXPECT_NEAR(py, c.py, 1e-6);
        EXPECT_NEAR(nx, 0.0f, 1e-6);
        EXPECT_NEAR(ny, -1.0f, 1e-6);
        EXPECT_NEAR(depth, c.depth, 1e-6);
    }
}

TEST(Physic2D, ContactTablesOfTheBasicPairs) {
    World w;
    // A ball of radius 0.5 at (0.5, 0.3) over the segment add(0, 0, 1, 0):
    // two contacts, normals up towards the centre, depth 0.
    CPhysicObject2D *ground = w->addStatic();
    ground->add(0, 0, 1, 0);
    CPhysicObject2D *ball = w->addDynamicBall(0.5f);
    ball->x = 0.5f;
    ball->y = 0.3f;
    w->calculate();
    EXPECT_TRUE(w->collision(ball, ground));
    ASSERT_EQ(w->contactCount, 2);
    for (int i = 0; i < 2; i++) {
        EXPECT_NEAR(w->contactY[i], 0.0f, 1e-6);
        EXPECT_NEAR(std::fabs(w->contactX[i] - 0.5f), 0.4f, 1e-5);
        EXPECT_GT(w->normalY[i], 0.0f);
        EXPECT_NEAR(w->normalX[i] * (0.5f - w->contactX[i]) + w->normalY[i] * 0.3f, 0.5f, 1e-5);
        EXPECT_EQ(w->contactDepth[i], 0.0f);
        EXPECT_EQ(w->contactOther[i], ground->id);
    }
    // The same pair the other way round: normals point away from the ball.
    w->contactCount = 0;
    EXPECT_TRUE(w->collision(ground, ball));
    ASSERT_EQ(w->contactCount, 2);
    EXPECT_LT(w->normalY[0], 0.0f);
    EXPECT_EQ(w->contactOther[0], ball->id);
    EXPECT_EQ(ball->id, -1);  // dynamic slot 0

    // Two balls of radius 1, 1.5 apart: one contact each way, depth 0.5,
    // each normal towards the body resolved.
    CPhysicObject2D *b1 = w->addDynamicBall(1), *b2 = w->addDynamicBall(1);
    b1->x = 10;
    b2->x = 11.5f;
    w->contactCount = 0;
    EXPECT_TRUE(w->collision(b1, b2));
    EXPECT_TRUE(w->collision(b2, b1));
    ASSERT_EQ(w->contactCount, 2);
    EXPECT_FLOAT_EQ(w->contactDepth[0], 0.5f);
    EXPECT_FLOAT_EQ(w->contactDepth[1], 0.5f);
    EXPECT_EQ(w->normalX[0], -1.0f);
    EXPECT_EQ(w->normalX[1], 1.0f);
    EXPECT_EQ(w->contactOther[0], b2->id);
    EXPECT_FLOAT_EQ(w->contactX[0], 11.0f);

    // Concentric balls have no direction: no contact, nothing not finite.
    b2->x = 10;
    w->contactCount = 0;
    EXPECT_FALSE(w->collision(b1, b2));
    // A polygon without segments never touches.
    CPhysicObject2D *bare = w->addDynamic();
    bare->x = 10;
    EXPECT_FALSE(w->collision(b1, bare));
    EXPECT_FALSE(w->collision(bare, ground));
}

TEST(Physic2D, PolygonPairsCrossSegmentBySegment) {
    World w;
    // Unit squares added counter-clockwise (outward normals), overlapping at
    // a corner: two crossings, normals from B's sides pointing out of B.
    auto square = [&](float x, float y) {
        CPhysicObject2D *b = w->addDynamic();
        b->add(-0.5f, -0.5f, 0.5f, -0.5f);
        b->add(0.5f, -0.5f, 0.5f, 0.5f);
        b->add(0.5f, 0.5f, -0.5f, 0.5f);
        b->add(-0.5f, 0.5f, -0.5f, -0.5f);
        b->x = x;
        b->y = y;
        return b;
    };
    CPhysicObject2D *a = square(0, 0), *b = square(0.8f, 0.8f);
    w->calculate();
    EXPECT_TRUE(w->collision(a, b));
    ASSERT_EQ(w->contactCount, 2);
    for (int i = 0; i < 2; i++) {
        const float nx = w->normalX[i], ny = w->normalY[i];
        // Left or bottom side of B: normal (-1, 0) or (0, -1); the depth is
        // the farther end of A's side from B's side line.
        EXPECT_TRUE((nx == -1.0f && ny == 0.0f) || (nx == 0.0f && ny == -1.0f)) << nx << "," << ny;
        EXPECT_NEAR(w->contactDepth[i], 0.8f, 1e-5);
    }
}

// Ball against ball and ball against segment, against Box2D's manifolds on
// random placements: the same touching answer, our depth equals Box2D's
// separation negated, and our normals (towards the resolved body) agree
// with Box2D's (from shape A towards shape B, B the ball resolved).
TEST(Physic2D, ContactsMatchBox2D) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> pos(-2.0f, 2.0f), rad(0.2f, 1.2f);
    World w;
    CPhysicObject2D *A = w->addDynamicBall(1), *B = w->addDynamicBall(1);
    CPhysicObject2D *seg = w->addStatic();
    b2Transform id;
    id.SetIdentity();
    int touching = 0, crossings = 0;
    for (int k = 0; k < 400; k++) {
        A->x = pos(rng);
        A->y = pos(rng);
        A->radius = rad(rng);
        B->x = pos(rng);
        B->y = pos(rng);
        B->radius = rad(rng);
        b2CircleShape ca, cb;
        ca.m_p.Set(A->x, A->y);
        ca.m_radius = A->radius;
        cb.m_p.Set(B->x, B->y);
        cb.m_radius = B->radius;
        b2Manifold m;
        b2CollideCircles(&m, &ca, id, &cb, id);
        w->contactCount = 0;
        const bool ours = w->collision(B, A);
        const float d = std::hypot(A->x - B->x, A->y - B->y);
        if (std::fabs(d - A->radius - B->radius) < 1e-4f) continue;  // grazing
        ASSERT_EQ(ours, m.pointCount == 1) << k;
        if (!ours) continue;
        touching++;
        b2WorldManifold wm;
        wm.Initialize(&m, id, ca.m_radius, id, cb.m_radius);
        EXPECT_NEAR(w->contactDepth[0], -wm.separations[0], 1e-4) << k;
        EXPECT_NEAR(w->normalX[0], wm.normal.x, 1e-4) << k;
        EXPECT_NEAR(w->normalY[0], wm.normal.y, 1e-4) << k;
    }
    EXPECT_GT(touching, 50);

    // Ball B against a one-segment polygon. Box2D answers with the closest
    // feature; where both end points lie outside the circle, our two
    // crossings' normals average to Box2D's normal and a miss is a miss.
    for (int k = 0; k < 400; k++) {
        const float x1 = pos(rng), y1 = pos(rng), x2 = pos(rng), y2 = pos(rng);
        seg->free();
        seg->add(x1, y1, x2, y2);
        w->calculate();
        B->x = pos(rng);
        B->y = pos(rng);
        B->radius = rad(rng);
        const float r = B->radius;
        if (std::hypot(x1 - B->x, y1 - B->y) < r + 1e-3f || std::hypot(x2 - B->x, y2 - B->y) < r + 1e-3f) continue;
        b2EdgeShape e;
        e.SetTwoSided(b2Vec2(x1, y1), b2Vec2(x2, y2));
        e.m_radius = 0.0f;  // no skin: touching means closer than r
        b2CircleShape c;
        c.m_p.Set(B->x, B->y);
        c.m_radius = r;
        b2Manifold m;
        b2CollideEdgeAndCircle(&m, &e, id, &c, id);
        b2WorldManifold wm;
        wm.Initialize(&m, id, e.m_radius, id, c.m_radius);
        if (m.pointCount == 1 && std::fabs(wm.separations[0]) < 1e-3f) continue;  // grazing
        w->contactCount = 0;
        const bool ours = w->collisionballa(B, seg);
        ASSERT_EQ(ours, m.pointCount == 1) << k;
        if (!ours) continue;
        crossings++;
        ASSERT_EQ(w->contactCount, 2);
        float nx = w->normalX[0] + w->normalX[1], ny = w->normalY[0] + w->normalY[1];
        const float len = std::hypot(nx, ny);
        EXPECT_NEAR(nx / len, wm.normal.x, 1e-3) << k;
        EXPECT_NEAR(ny / len, wm.normal.y, 1e-3) << k;
        // Both crossings lie on the circle.
        for (int i = 0; i < 2; i++)
            EXPECT_NEAR(std::hypot(w->contactX[i] - B->x, w->contactY[i] - B->y), r, 1e-4);
    }
    EXPECT_GT(crossings, 20);
}

TEST(Physic2D, JointsAddAndDelete) {
    World w;
    CPhysicObject2D *a = w->addDynamic(), *b = w->addDynamic();
    a->x = 2;
    a->y = 3;
    a->w = 0.5f;
    b->x = -1;
    // At the body's own position the anchor is (0, 0).
    EXPECT_EQ(w->addJointFixe(a, 2, 3), 0);
    EXPECT_NEAR(w->joints[0].anchorAX, 0.0f, 1e-6);
    EXPECT_NEAR(w->joints[0].anchorAY, 0.0f, 1e-6);
    // Anchors round-trip through the frame convention.
    EXPECT_EQ(w->addJoint(a, b, 0, 1), 1);
    float px, py;
    a->toWorld(w->joints[1].anchorAX, w->joints[1].anchorAY, &px, &py);
    EXPECT_NEAR(px, 0.0f, 1e-5);
    EXPECT_NEAR(py, 1.0f, 1e-5);
    b->toWorld(w->joints[1].anchorBX, w->joints[1].anchorBY, &px, &py);
    EXPECT_NEAR(px, 0.0f, 1e-5);
    EXPECT_NEAR(py, 1.0f, 1e-5);
    EXPECT_TRUE(a->jointed && b->jointed);

    // The joints' matrices at the bodies' current angles: [[r.y, 1, 0],
    // [-r.x, 0, 1]] for a, the negated columns [[-r.y, -1, 0], [r.x, 0, -1]]
    // for b, r the anchor turned by the body's angle.
    a->w = 0.7f;
    b->w = -0.4f;
    w->joints[1].anchorAX = 0.3f;
    w->joints[1].anchorAY = -1.2f;
    w->joints[1].anchorBX = 2.0f;
    w->joints[1].anchorBY = 0.5f;
    auto turned = [](float ax, float ay, float angle, float *rx, float *ry) {
        *rx = ax * std::cos(angle) + ay * std::sin(angle);
        *ry = ay * std::cos(angle) - ax * std::sin(angle);
    };
    float rax, ray, rbx, rby;
    turned(0.3f, -1.2f, 0.7f, &rax, &ray);
    turned(2.0f, 0.5f, -0.4f, &rbx, &rby);
    for (int k = 0; k < 2; k++) {
        CMatrix_MxN *J = w->joints[k].BigJacobian();
        const bool two = k == 1;
        ASSERT_EQ(J->rows, 2);
        ASSERT_EQ(J->cols, two ? 6 : 3);
        const float ax = two ? rax : 0.0f, ay = two ? ray : 0.0f;
        const float wantA[2][3] = {{ay, 1, 0}, {-ax, 0, 1}};
        for (int r = 0; r < 2; r++)
            for (int c = 0; c < 3; c++) EXPECT_NEAR(J->at(r, c), wantA[r][c], 1e-5f) << k << " " << r << c;
        if (two) {
            const float wantB[2][3] = {{-rby, -1, 0}, {rbx, 0, -1}};
            for (int r = 0; r < 2; r++)
                for (int c = 0; c < 3; c++) EXPECT_NEAR(J->at(r, 3 + c), wantB[r][c], 1e-5f) << r << c;
        }
        delete J;
    }

    w->delJoint(b, a);  // order matters: nothing
    EXPECT_EQ(w->jointCount, 2);
    w->delJoint(5);
    w->delJoint(-1);
    EXPECT_EQ(w->jointCount, 2);
    w->delJoint(a);  // the fixed one; the later joint moves down
    ASSERT_EQ(w->jointCount, 1);
    EXPECT_EQ(w->joints[0].b, b);
    w->delJoint(a, b);
    EXPECT_EQ(w->jointCount, 0);
    EXPECT_TRUE(a->jointed && b->jointed);

    // One body twice is a joint like any other.
    EXPECT_EQ(w->addJoint(a, a, 0, 0), 0);
    EXPECT_EQ(w->joints[0].b, a);
    w->delJoint(a, a);
    EXPECT_EQ(w->jointCount, 0);

    // The joint table is bounded.
    for (int i = 0; i < PH2D_MAX_JOINTS; i++) ASSERT_EQ(w->addJointFixe(a, 0, 0), i);
    EXPECT_EQ(w->addJointFixe(a, 0, 0), -1);
}

TEST(Physic2D, DeletionsRenumberIdsDropJointsAndClearTheCurrentBody) {
    World w;
    CPhysicObject2D *d[4], *s[3];
    for (auto &b : d) b = w->addDynamicBall(1);
    for (auto &b : s) b = w->addStatic();
    w->addJointFixe(d[1], 0, 0);
    w->addJoint(d[2], d[1], 0, 0);
    w->addJoint(d[2], d[3], 0, 0);
    ph = d[1];
    w->delDynamic(1);
    EXPECT_EQ(ph, nullptr);
    ASSERT_EQ(w->dynamicCount, 3);
    for (int i = 0; i < 3; i++) EXPECT_EQ(w->dynamics[i]->id, ~i);
    EXPECT_EQ(w->dynamics[1], d[2]);
    EXPECT_EQ(w->dynamics[3], nullptr);
    ASSERT_EQ(w->jointCount, 1);  // only the joint between d2 and d3 is left
    EXPECT_EQ(w->joints[0].a, d[2]);
    EXPECT_EQ(w->joints[0].b, d[3]);

    ph = s[2];
    w->delStatic(0);
    EXPECT_EQ(ph, s[2]);  // another body: kept
    ASSERT_EQ(w->staticCount, 2);
    EXPECT_EQ(w->statics[0]->id, 0);
    EXPECT_EQ(w->statics[1]->id, 1);
    EXPECT_EQ(w->statics[1], s[2]);
    w->delStatic(2);  // past the count: nothing
    w->delDynamic(-1);
    EXPECT_EQ(w->staticCount, 2);
    EXPECT_EQ(w->dynamicCount, 3);

    // A contact found after the deletion names the moved body by its slot.
    w->dynamics[2]->x = 0.5f;  // d3, now slot 2, touches d0
    w->contactCount = 0;
    ASSERT_TRUE(w->collision(d[0], w->dynamics[2]));
    EXPECT_EQ(w->dynamics[~w->contactOther[0]], d[3]);

    // Emptying the world clears the current body; settings stay.
    w->gravity = 3;
    w->iterations = 4;
    w->velocityThreshold = 0.5f;
    w->free();
    EXPECT_EQ(ph, nullptr);
    EXPECT_EQ(w->dynamicCount + w->staticCount + w->jointCount, 0);
    EXPECT_EQ(w->gravity, 3.0f);
    EXPECT_EQ(w->iterations, 4);
    EXPECT_EQ(w->velocityThreshold, 0.5f);

    // The body tables are bounded.
    for (int i = 0; i < PH2D_MAX_BODIES; i++) ASSERT_NE(w->addStatic(), nullptr);
    EXPECT_EQ(w->addStatic(), nullptr);
    EXPECT_EQ(w->staticCount, PH2D_MAX_BODIES);
}

TEST(Physic2D, NewBodiesAndReset) {
    World w;
    w->gravity = 9.81f;
    CPhysicObject2D *s = w->addStatic(), *d = w->addDynamic(), *ball = w->addDynamicBall(0.25f);
    EXPECT_EQ(s->id, 0);
    EXPECT_EQ(s->mass, 0.0f);
    EXPECT_EQ(s->fy, 0.0f);
    EXPECT_EQ(d->id, -1);
    EXPECT_EQ(ball->id, -2);
    EXPECT_EQ(d->kind, 2);
    EXPECT_EQ(ball->kind, 1);
    EXPECT_EQ(ball->radius, 0.25f);
    for (CPhysicObject2D *b : {d, ball}) {
        EXPECT_EQ(b->mass, 0.1f);
        EXPECT_EQ(b->fy, -9.81f);
        EXPECT_EQ(b->friction, 0.2f);
        EXPECT_EQ(b->restitution, 0.3f);
        EXPECT_EQ(b->momentum, 8.0f);
        EXPECT_EQ(b->wakeCount, 1);
        EXPECT_EQ(b->resting, 0);
    }
    d->vx = 2;
    d->vw = 3;
    d->torque = 1;
    d->fx = 4;
    w->reset();
    EXPECT_EQ(d->vx, 2.0f);
    EXPECT_EQ(d->vw, 0.0f);
    EXPECT_EQ(d->torque, 0.0f);
    EXPECT_EQ(d->fx, 0.0f);
    EXPECT_EQ(d->fy, 0.0f);
}
