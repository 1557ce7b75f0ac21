// The 2D world's step beside Box2D's on the same scene: N balls and boxes
// (half each) dropped into a container of three static segments, one frame
// of 1/60 s in 10 sub-steps per iteration. Each run checks that every body
// stayed finite and inside the container.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "physics/physic2d.h"

#ifdef HAVE_BOX2D
#include <box2d/box2d.h>
#endif

namespace {

const float kG = 9.81f, kFrame = 1.0f / 60.0f;
const int kSub = 10;
const float kHalfWidth = 12.0f, kHeight = 200.0f;
const float kBall = 0.25f, kBox = 0.25f;

// Grid placement of body i: rows of 20 above the floor.
void Place(int i, float *x, float *y) {
    *x = -9.5f + (float)(i % 20);
    *y = 1.0f + 1.1f * (float)(i / 20);
}

bool Inside(float x, float y) {
    return std::isfinite(x) && std::isfinite(y) && std::fabs(x) < kHalfWidth + 1 && y > -1 && y < kHeight;
}

void BM_Engine2D(benchmark::State &state) {
    const int n = (int)state.range(0);
    std::unique_ptr<CPhysic2D> w(new CPhysic2D());
    w->gravity = kG;
    w->iterations = kSub;
    CPhysicObject2D *box = w->addStatic();
    // Normals turn right of each direction: up for the floor, inwards for
    // the walls.
    box->add(kHalfWidth, 0, -kHalfWidth, 0);
    box->add(-kHalfWidth, 0, -kHalfWidth, kHeight);
    box->add(kHalfWidth, kHeight, kHalfWidth, 0);
    for (int i = 0; i < n; i++) {
        CPhysicObject2D *b;
        if (i % 2 == 0) {
            b = w->addDynamicBall(kBall);
        } else {
            b = w->addDynamic();
            b->add(-kBox, -kBox, kBox, -kBox);
            b->add(kBox, -kBox, kBox, kBox);
            b->add(kBox, kBox, -kBox, kBox);
            b->add(-kBox, kBox, -kBox, -kBox);
        }
        Place(i, &b->x, &b->y);
    }
    for (auto _ : state) {
        w->process(kFrame);
        benchmark::ClobberMemory();
    }
    for (int i = 0; i < w->dynamicCount; i++)
        if (!Inside(w->dynamics[i]->x, w->dynamics[i]->y)) {
            state.SkipWithError("a body left the container");
            break;
        }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_Engine2D)->RangeMultiplier(2)->Range(16, 512)->Unit(benchmark::kMicrosecond);

#ifdef HAVE_BOX2D
void BM_Box2D(benchmark::State &state) {
    const int n = (int)state.range(0);
    b2World world(b2Vec2(0, -kG));
    b2BodyDef gd;
    b2Body *ground = world.CreateBody(&gd);
    const b2Vec2 corners[4] = {{-kHalfWidth, kHeight}, {-kHalfWidth, 0}, {kHalfWidth, 0}, {kHalfWidth, kHeight}};
    for (int i = 0; i < 3; i++) {
        b2EdgeShape e;
        e.SetTwoSided(corners[i], corners[i + 1]);
        ground->CreateFixture(&e, 0);
    }
    b2CircleShape circle;
    circle.m_radius = kBall;
    b2PolygonShape square;
    square.SetAsBox(kBox, kBox);
    for (int i = 0; i < n; i++) {
        b2BodyDef bd;
        bd.type = b2_dynamicBody;
        // Under the default thresholds none of the engine's bodies of this
        // size ever sleeps: neither do Box2D's.
        bd.allowSleep = false;
        float x, y;
        Place(i, &x, &y);
        bd.position.Set(x, y);
        b2Body *b = world.CreateBody(&bd);
        if (i % 2 == 0) b->CreateFixture(&circle, 1);
        else b->CreateFixture(&square, 1);
    }
    for (auto _ : state) {
        for (int s = 0; s < kSub; s++) world.Step(kFrame / kSub, 8, 3);
        benchmark::ClobberMemory();
    }
    for (b2Body *b = world.GetBodyList(); b; b = b->GetNext())
        if (b != ground && !Inside(b->GetPosition().x, b->GetPosition().y)) {
            state.SkipWithError("a body left the container");
            break;
        }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_Box2D)->RangeMultiplier(2)->Range(16, 512)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace
