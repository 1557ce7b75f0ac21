// The physics step when the system refuses some or all of the pool's
// threads: the workers that start share the jobs with the step's own thread
// (which runs them all when none starts), so the bodies and events are those
// of the inline step, and the step throws nothing.
#include "step_scene.h"
#include "tests/refused_threads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

TEST(StepRefusedThreads, TheBodiesAreThoseOfTheInlineStep) {
    const int steps = 30;
    const StepSnapshot ref = RunStepScene(0, steps);
    ASSERT_GT(ref.events.size(), 50u);
    ASSERT_EQ(ref.poolWorkers, -1) << "the inline step makes no pool";
    struct Case {
        int workers, allowed;
    } cases[] = {{4, 4}, {4, 3}, {4, 1}, {4, 0}, {1, 0}, {8, 2}, {32, 5}, {32, 0}};
    for (const Case &c : cases) {
        const std::string label = std::to_string(c.workers) + " workers, " + std::to_string(c.allowed) + " threads";
        RefusedThreads refuse(c.allowed);
        const int before = RefusedThreads::Refused();
        StepSnapshot got;
        EXPECT_NO_THROW(got = RunStepScene(c.workers, steps)) << label;
        // Every worker is tried once, when the pool is made: each refused
        // one is left out, and no later step asks again.
        EXPECT_EQ(got.poolWorkers, std::min(c.workers, c.allowed)) << label;
        EXPECT_EQ(RefusedThreads::Refused() - before, std::max(0, c.workers - c.allowed)) << label;
        ExpectSameSteps(got, ref, label);
    }
}
