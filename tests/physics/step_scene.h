// The scene the worker-pool tests step: spheres and cubes tumbling in a box
// of planes, and what a run of it leaves (the bodies and the events of every
// step), to compare a pooled run with the inline step bit for bit.
#pragma once

#include "rigid_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

struct StepSnapshot {
    std::vector<float> state;
    // The events of every step in the order the step left them.
    std::vector<std::tuple<int, int, int, float, float, float, float>> events;
    // Workers the world's pool had running at the end; -1 without a pool.
    int poolWorkers = -1;
};

// The scene stepped `steps` times: n workers with every phase pooled, 0 for
// the inline step, -1 for the default pool and thresholds.
inline StepSnapshot RunStepScene(int workers, int steps, bool lists = true) {
    const bool saved = PhysicMultithreadToggle;
    PhysicMultithreadToggle = workers != 0;
    auto w = MakeWorld();
    if (workers > 0) PoolEveryPhase(*w, workers);
    w->useCandidateLists = lists;
    AddBoxOfPlanes(*w, V3(-2, -6, -2), V3(2, 5, 2), 0.4f, 0.4f);
    std::vector<std::unique_ptr<CPhysicObject>> bodies;
    for (int i = 0; i < 24; i++) {
        const CVector p = V3(-1.3f + 0.9f * (i % 4), -5.0f + 1.1f * (i / 8), -1.3f + 0.9f * ((i / 4) % 2) + 0.1f * i / 24);
        if (i % 3 == 2) bodies.push_back(MakeCubeBody(0.35f, 0.3f, 0.4f, 1.5f, p));
        else bodies.push_back(MakeSphereBody(0.4f, 1, p, 0.5f));
        bodies.back()->velocity = V3(0.5f * (i % 5) - 1, 0.2f * (i % 3), 0.3f * (i % 4) - 0.5f);
        bodies.back()->angularVelocity = V3(0.1f * (i % 3), 0, 0.1f);
        w->NewObject(bodies.back().get());
    }
    StepSnapshot snap;
    for (int s = 0; s < steps; s++) {
        w->CalculateScene();
        for (PhysicEvent *e = w->events[0].GetFirst(); e; e = w->events[0].GetNext())
            snap.events.emplace_back(s, e->body, e->kind * 10000 + e->other, e->point.x, e->point.y, e->point.z,
                                     e->normalSpeed);
    }
    for (auto &b : bodies)
        for (const float *f : {&b->position.x, &b->velocity.x, &b->angularVelocity.x, &b->orientation.s})
            for (int k = 0; k < 3; k++) snap.state.push_back(f[k]);
    if (w->pool) snap.poolWorkers = w->pool->running;
    PhysicMultithreadToggle = saved;
    return snap;
}

// The same bodies bit for bit, and the same events in the same order.
inline void ExpectSameSteps(const StepSnapshot &got, const StepSnapshot &want, const std::string &label) {
    ASSERT_EQ(got.state.size(), want.state.size()) << label;
    EXPECT_EQ(0, std::memcmp(got.state.data(), want.state.data(), want.state.size() * sizeof(float))) << label;
    EXPECT_TRUE(got.events == want.events) << label;
}
