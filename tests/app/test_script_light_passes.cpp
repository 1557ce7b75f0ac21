// The light passes that a scene script asks for from its after-draw
// function, played through the player's own start-up and frames.
// "drawRenderShadowsBuiltIn" for the scene's light under the stencil
// method answers 1 when the box that carries a shadowing light hangs within
// the light's reach (its volume is drawn), and 0 without shadows asked or
// with the box carried far away, frame after frame. "drawLight" and
// "drawLightWithRange" add one pass of a light that the script places over
// a floor: the floor under it rises in the light's colour against the frame
// without the call. Each suite starts the player once, in a process of its
// own.
#include "app/demo_scenes.h"
#include "app/frame.h"
#include "app/prog.h"
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "scene/wox.h"
#include "script/script_types.h"
#include "tests/app/player_fixture.h"
#include "tests/app/scene_script_globals.h"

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
int ScriptInt(const char *name) { return SceneScriptInt(name, -2); }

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

// The script's light hangs over the middle of a lightmapped floor that no
// light of the scene reaches; "which" chooses the call of the frame.
const char kLightScript[] =
    "int which;\n"
    "vector p;\n"
    "vector c;\n"
    "void after()\n{\n"
    "  p.x = 0.0;\n  p.y = -8.0;\n  p.z = 0.0;\n"
    "  if (which == 1)\n  {\n"
    "    c.x = 0.2;\n    c.y = 1.0;\n    c.z = 0.2;\n"
    "    drawLight(p, c, 0.1, 0);\n  }\n"
    "  if (which == 2)\n  {\n"
    "    c.x = 1.0;\n    c.y = 0.2;\n    c.z = 0.2;\n"
    "    drawLightWithRange(p, c, 0.1, 20.0, 0);\n  }\n}\n"
    "void OPEN()\n{\n  which = 0;\n  setPostRenderFunction($after$);\n}\n"
    "void LOOP()\n{\n}\n"
    "void CLOSE()\n{\n}\n";

TEST(ScriptLightPass, TheScriptsLightRaisesTheFloorInItsColour) {
    ASSERT_TRUE(PlayerTestWindow(320, 240));
    const std::string dir = PlayerTestDir("scriptlight"), path = dir + "/light.wox";
    // Up is -y: the floor's top lies at y = 0 (its corners face a light
    // higher than the floor is wide: the pass lights per vertex).
    const PlayerSceneBox floor = {false, "FLOOR", 0, 0.25f, 0, 4, 0.5f, 4};
    ASSERT_TRUE(WritePlayerScene(path.c_str(), &floor, 1, kLightScript, nullptr, 0, true, nullptr, 0, 0));
    ASSERT_TRUE(PlayerStartUpAlone(path));
    Variable *which = SceneScriptGlobal("which");
    ASSERT_NE(which, nullptr);
    const int statics = Render.nLights;
    const CVector under = MakeVector(0.0f, 0.0f, 0.0f);
    auto shot = [&](int call, float rgb[3]) {
        which->int_value = call;
        PlayerNextFrame(dir);
        const PlayerShot s = PlayerNextFrame(dir);
        EXPECT_EQ(Render.nLights, statics) << "the script's light takes no slot for good";
        return PlayerShotPatchColour(s, under, rgb);
    };
    float dark[3];
    ASSERT_TRUE(shot(0, dark)) << "the floor under the light is in view";
    struct Row {
        const char *what;
        int call;
        int strong;  // the channel of the light's colour of 1 (the others 0.2)
    };
    const Row rows[] = {{"drawLight, green", 1, 1}, {"drawLightWithRange, red", 2, 0}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        float lit[3];
        ASSERT_TRUE(shot(r.call, lit));
        for (int k = 0; k < 3; k++) {
            EXPECT_GE(lit[k] - dark[k], -1.0f) << "a light only adds, channel " << k;
            if (k == r.strong) EXPECT_GT(lit[k] - dark[k], 15.0f) << "the light's colour reaches the floor";
            else EXPECT_LT(lit[k] - dark[k], lit[r.strong] - dark[r.strong]) << "channel " << k;
        }
    }
    PlayerShutDownAlone(dir, path);
}

}  // namespace
