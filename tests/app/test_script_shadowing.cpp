// The shadowing pass that a scene script asks for before drawing its own
// objects, played through the player's own start-up and frames: the script
// of a scene file installs an after-draw function that calls
// "drawRenderShadowsBuiltIn" for the scene's light under the stencil
// method. It answers 1 when the box that carries a shadowing light hangs
// within the light's reach (its volume is drawn), and 0 without shadows
// asked or with the box carried far away, frame after frame.
#include "app/demo_scenes.h"
#include "app/frame.h"
#include "app/prog.h"
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "scene/wox.h"
#include "script/script_types.h"
#include "tests/app/player_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

const char kShadowingScript[] =
    "int off;\n"
    "int on;\n"
    "int runs;\n"
    "void after()\n{\n"
    "  off = drawRenderShadowsBuiltIn(0, 0, 1);\n"
    "  on = drawRenderShadowsBuiltIn(0, 1, 1);\n"
    "  runs = runs + 1;\n}\n"
    "void OPEN()\n{\n  off = -1;\n  on = -1;\n  setPostRenderFunction($after$);\n}\n"
    "void LOOP()\n{\n}\n"
    "void CLOSE()\n{\n}\n";

// An int global of the scene script, -2 when none.
int ScriptInt(const char *name) {
    for (int i = 0; AnimProg && i < AnimProg->nglobals; i++)
        if (AnimProg->globals[i].name && strcmp(AnimProg->globals[i].name, name) == 0)
            return AnimProg->globals[i].int_value;
    return -2;
}

TEST(ScriptShadowing, TheAfterDrawFunctionShadowsWhatTheLightReaches) {
    ASSERT_TRUE(PlayerTestWindow(320, 240));
    const std::string dir = PlayerTestDir("scriptshadowing"), path = dir + "/shadowing.wox";
    // Up is -y: a room round everything, a floor whose top lies at y = 0,
    // and a unit box above it whose property text gives it a (black) light
    // that casts shadows; the scene's light 0 stands beside the box.
    PlayerSceneBox boxes[3] = {{false, "ROOM", 0, -5, 0, 40, 40, 40},
                               {false, "FLOOR", 0, 0.25f, 0, 12, 0.5f, 12},
                               {true, "BOX", 0, -1.5f, 0, 1, 1, 1}};
    boxes[2].text = "INIT:LIGHT 0 0 0 RANGE 0.5 ATT 0.1";
    const PlayerSceneLight light = {3.0f, -4.0f, 0.0f, 1, 1, 1, 0.5f, 16.0f};
    ASSERT_TRUE(WritePlayerScene(path.c_str(), boxes, 3, kShadowingScript, nullptr, 0, true, &light, 1, 0));
    ASSERT_TRUE(PlayerStartUpAlone(path));
    ASSERT_NE(AnimProg, nullptr);
    ASSERT_EQ(Scene.nbAddedObjects, 1);
    CObject3D *box = Scene.addedObjects[0];
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->Light[0].shadows, 1) << "the box's light casts shadows";
    Scene.UpdateVertexBufferInChangeOfShadowsMethod(0);
    struct Row {
        const char *what;
        CVector at;  // where the box hangs
        int on;      // what the call with shadows asked answers
    };
    const Row rows[] = {{"box within reach", MakeVector(0.0f, -1.5f, 0.0f), 1},
                        {"box carried far away", MakeVector(60.0f, -1.5f, 60.0f), 0},
                        {"box back within reach", MakeVector(0.0f, -1.5f, 0.0f), 1}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        box->Coo = r.at;
        const int before = ScriptInt("runs");
        PlayerNextFrame(dir);
        PlayerNextFrame(dir);
        EXPECT_GE(ScriptInt("runs"), before + 2) << "the after-draw function runs every frame";
        EXPECT_EQ(ScriptInt("off"), 0) << "no shadows asked: nothing drawn";
        EXPECT_EQ(ScriptInt("on"), r.on);
    }
    PlayerShutDownAlone(dir, path);
}

}  // namespace
