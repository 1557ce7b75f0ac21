// A scene file whose script drives a 2D world, played by the player in this
// process: the world takes the sub-step count the script asks (1,500), and a
// spinning ball the script gave mass 0 turns by finite steps.
#include "app/frame.h"
#include "app/prog.h"
#include "mesh/object3d.h"
#include "physics/physic2d.h"
#include "scene/wox.h"
#include "builtins/builtins_net.h"
#include "tests/app/player_fixture.h"
#include "tests/scene_file_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// World 6: one ball of mass 0 spinning at 1 rad/s without gravity; every
// LOOP steps it by 0.02 and counts its runs in the x of static body 0.
const char kPlayer2DScript[] =
    "float runs;\n"
    "void OPEN()\n{\n  runs = 0.0;\n  choose2DPhysics(6);\n  init2DPhysics();\n  setGravity(0.0);\n"
    "  setIter(1500);\n  addStatic();\n  addDynamicBall(0.5);\n  setDynamicInstance(0);\n"
    "  setMass(0.0);\n  setPropVel(0.0,0.0,1.0);\n}\n"
    "void LOOP()\n{\n  process(0.02);\n  runs = runs + 1.0;\n  setStaticInstance(0);\n"
    "  setProp(runs,0.0,0.0);\n}\n"
    "void CLOSE()\n{\n}\n";

std::string WritePlayer2DScene() {
    const char *t = getenv("TMPDIR");
    const std::string path = std::string(t ? t : "/tmp") + "/physics2d_player_" + std::to_string(getpid()) + ".wox";
    WOX *w = new WOX;
    CObject3D *o = new CObject3D;
    o->Cube(2, 2, 2);
    snprintf(o->Name, sizeof(o->Name), "%s", "FLOOR");
    o->Coo.Init(0, 0, 10);
    o->Rot.Init(0, 0, 0);
    o->CalculateNormals(-1);
    w->objects[w->nbObjects++] = o;
    SaveTestScene(w, path, kPlayer2DScript);
    delete w;
    return path;
}

}  // namespace

TEST(Physics2DPlayer, SubStepsAsSetAndMassZeroSpin) {
    ASSERT_TRUE(PlayerTestWindow(160, 120));
    const std::string scene = WritePlayer2DScene();
    NetOffline = true;
    ASSERT_TRUE(PlayerStartUp(scene.c_str()));
    for (int f = 0; f < 6; f++) Rendu();
    CPhysic2D *world = PH2Ds[6];
    EXPECT_EQ(world->iterations, 1500);
    ASSERT_EQ(world->dynamicCount, 1);
    ASSERT_EQ(world->staticCount, 1);
    const float runs = world->statics[0]->x;
    EXPECT_GE(runs, 1.0f);
    const CPhysicObject2D *ball = world->dynamics[0];
    EXPECT_EQ(ball->mass, 0.0f);
    ASSERT_TRUE(std::isfinite(ball->w));
    // Undivided angle steps: 1 rad/s for 0.02 s per run.
    EXPECT_NEAR(ball->w, runs * 0.02f, 1e-3f * runs);
    PlayerShutDown();
    NetOffline = false;
    world->free();
    world->iterations = 0;
    unlink(scene.c_str());
}
