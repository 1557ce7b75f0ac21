// A scene whose script builds a physics world of falling crates, played by
// the player in this process with every phase on the world's pool, when the
// system refuses every thread (the start-up's among them): the frames come,
// and the crates and the last frame are those of the inline step.
#include "app/demo_scenes.h"
#include "app/prog.h"
#include "frame/editor_view.h"
#include "physics/physic.h"
#include "physics/physics_env.h"
#include "tests/app/player_fixture.h"
#include "tests/physics/rigid_fixtures.h"
#include "tests/refused_threads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

const int kRefusedCrates = 12;
const int kRefusedFrames = 40;
const int kRefusedPoolWorkers = 4;

// The floor, world object 0 (top at y = 1.5, up being -y), and the crates,
// added objects 0 to 11 in two close layers, so that they land on each other.
std::vector<PlayerSceneBox> RefusedThreadsBoxes() {
    std::vector<PlayerSceneBox> boxes = {{false, "FLOOR", 0, 2, 0, 20, 1, 20, 0}};
    for (int i = 0; i < kRefusedCrates; i++) {
        const float x = -1.5f + 1.05f * (float)(i % 3), z = -0.5f + 1.05f * (float)((i / 3) % 2);
        const float y = -1.0f - 1.2f * (float)(i / 6) - 0.1f * (float)(i % 4);
        boxes.push_back({true, "CRATE", x, y, z, 0.8f, 0.8f, 0.8f, 0});
    }
    return boxes;
}

// The crates are bodies of world 0 and fall onto the floor, one step a frame;
// OPEN has the world step inline, the test changes that for the played run.
std::string RefusedThreadsScript() {
    return "void OPEN()\n{\n  int n;\n  setSingleThreadPhysic(1);\n"
           "  resetFixedObjects();\n  addFixedObject(0);\n  createEnvPhysic(0);\n"
           "  for (n = 0; n < " + std::to_string(kRefusedCrates) + "; n++)\n  {\n    setAddedTag(n, BOX);\n"
           "    addProp(0, n);\n    propDynamic(n);\n  }\n}\n"
           "void LOOP()\n{\n  calculateEnvPhysic(0, 1.0);\n}\n"
           "void CLOSE()\n{\n}\n";
}

struct PlayedCrates {
    std::vector<float> state;  // position, velocity and orientation of each body
    PlayerShot frame;          // the last frame
    int bodies = 0;
    int poolWorkers = -1;  // workers the world's pool had running; -1 without a pool
    float lowest = 0.0f;   // the largest y of a crate's centre (up is -y)
};

// Plays the scene: inline as its script asks, or with every phase pooled
// and the system giving `allowed` threads from the start-up on.
PlayedCrates PlayRefusedThreadsScene(bool pooled, int allowed) {
    PlayedCrates out;
    const std::string dir = PlayerTestDir("refused_threads");
    const std::string path = dir + "/crates.wox";
    const std::vector<PlayerSceneBox> boxes = RefusedThreadsBoxes();
    EXPECT_TRUE(WritePlayerScene(path.c_str(), boxes.data(), (int)boxes.size(), RefusedThreadsScript().c_str(),
                                 nullptr, 0));
    if (!PlayerTestWindow(160, 120)) {
        ADD_FAILURE() << "no window";
        return out;
    }
    std::optional<RefusedThreads> refuse;
    if (pooled) refuse.emplace(allowed);
    // As in a player just started: no editor frame yet (its first frame
    // then prepares the added objects, whichever run came first).
    prevsceneadded = -1;
    if (!PlayerStartUpAlone(path)) {
        ADD_FAILURE() << "the player did not start";
        return out;
    }
    CPhysic *w = EnvPhysic[0];
    if (!w) {
        ADD_FAILURE() << "the script made no world";
        PlayerShutDownAlone(dir, path);
        return out;
    }
    if (pooled) {
        PhysicMultithreadToggle = true;
        PoolEveryPhase(*w, kRefusedPoolWorkers);
    }
    for (int f = 1; f < kRefusedFrames; f++) Rendu();
    out.frame = PlayerNextFrame(dir);
    out.bodies = w->bodyCount;
    out.lowest = -1e9f;
    for (int i = 0; i < w->bodyCount; i++) {
        const CPhysicObject *b = w->bodies[i];
        for (const float *v : {&b->position.x, &b->velocity.x, &b->angularVelocity.x, &b->orientation.s})
            out.state.insert(out.state.end(), v, v + 3);
        out.lowest = std::max(out.lowest, b->position.y);
    }
    if (w->pool) out.poolWorkers = w->pool->running;
    PlayerShutDownAlone(dir, path);
    PhysicMultithreadToggle = true;
    return out;
}

}  // namespace

TEST(PlayerWithThreadsRefused, CratesFallAsInTheInlineStep) {
    const PlayedCrates inlined = PlayRefusedThreadsScene(false, 0);
    ASSERT_EQ(inlined.bodies, kRefusedCrates);
    EXPECT_EQ(inlined.poolWorkers, -1) << "the inline step makes no pool";
    // The crates fell from above y = -3.4 onto the floor's top (1.5).
    EXPECT_GT(inlined.lowest, 0.5f);
    EXPECT_LT(inlined.lowest, 1.5f);

    const int before = RefusedThreads::Refused();
    const PlayedCrates refused = PlayRefusedThreadsScene(true, 0);
    ASSERT_EQ(refused.bodies, kRefusedCrates);
    // The pool was made and every one of its workers refused.
    EXPECT_EQ(refused.poolWorkers, 0);
    EXPECT_GE(RefusedThreads::Refused() - before, kRefusedPoolWorkers);
    ASSERT_EQ(refused.state.size(), inlined.state.size());
    EXPECT_EQ(0, std::memcmp(refused.state.data(), inlined.state.data(), inlined.state.size() * sizeof(float)));
    ASSERT_EQ(refused.frame.w, 160);
    EXPECT_TRUE(refused.frame.rgb == inlined.frame.rgb);
}
