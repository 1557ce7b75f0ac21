// The demo's walking figure (a skinned world object) and its 3D text (an
// added object the scene script makes) are lit by the room's lights in the
// player, in every shadows method: seen from the lights' side, each is
// brighter than with the lights' colours taken away. The demo's file carries
// its lighting but no light trees: the load builds one for every light,
// held by a world object, which lights the places round the light, and
// releases the accumulator the builds shared.
#include "app/frame.h"
#include "app/prog.h"
#include "frame/frame_lines.h"
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "scene/wox.h"
#include "spatial/bsp_light.h"
#include "builtins/anim_script.h"
#include "builtins/builtins_net.h"
#include "tests/app/player_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DemoSceneLitFigures, TheWalkerAndTheTextAreLitInEveryMethod) {
    ASSERT_TRUE(PlayerTestWindow(320, 240));
    const std::string scene = std::string(ENGINE_SOURCE_DIR) + "/data/demo.wox";
    NetOffline = true;
    ASSERT_TRUE(PlayerStartUp(scene.c_str()));
    for (int f = 0; f < 60; f++) Rendu();
    // After 60 frames the text turns its front to +z. The script held: it
    // no longer moves the camera, the lights, the
    // figures or the text, nor switches the technique.
    init_anim_prog = 0;
    int text = -1, walker = -1;
    for (int j = 0; j < Scene.nbAddedObjects; j++)
        if (Scene.addedObjects[j] && Scene.addedObjects[j]->Attribut == 10) text = j;
    for (int i = 0; i < Scene.nbObjects; i++)
        if (Scene.objects[i] && std::string(Scene.objects[i]->Name) == "LIFE_WALKER") walker = i;
    ASSERT_GE(text, 0);
    ASSERT_GE(walker, 0);
    ASSERT_NE(Scene.skeletons[walker], nullptr);
    const std::string dir = PlayerTestDir("demolitfigures");
    for (int method = 0; method < 4; method++) {
        Scene.UpdateVertexBufferInChangeOfShadowsMethod(method);
        for (int which = 0; which < 2; which++) {
            // The camera on the lights' side (+z) of each, looking at it.
            const CVector X = which == 0 ? Scene.addedObjects[text]->World.getTranslation()
                                         : Scene.objects[walker]->World.getTranslation();
            if (which == 0) {
                Camera = MakeVector(1.0f, -3.2f, 3.8f);
                Target = MakeVector(0.0f, -3.0f, 0.0f);
            } else {
                Camera = X + MakeVector(2.5f, -1.0f, 3.0f);
                Target = X;
            }
            PlayerNextFrame(dir);
            const float lit = PlayerShotPatchLuma(PlayerNextFrame(dir), X);
            CVector colours[RENDER_MAX_LIGHTS];
            const int n = Render.nLights < RENDER_MAX_LIGHTS ? Render.nLights : RENDER_MAX_LIGHTS;
            for (int k = 0; k < n; k++) {
                colours[k] = Render.lights[k].colour;
                Render.lights[k].colour = MakeVector(0, 0, 0);
            }
            PlayerNextFrame(dir);
            const float ambient = PlayerShotPatchLuma(PlayerNextFrame(dir), X);
            for (int k = 0; k < n; k++) Render.lights[k].colour = colours[k];
            const char *what = which == 0 ? "the 3D text" : "the walker";
            EXPECT_GE(lit, 0) << what << " in view";
            EXPECT_GT(lit, ambient + 20) << "method " << method << ": " << what << " is lit";
        }
    }
    PlayerShutDown();
    NetOffline = false;
    CloseTestWindow();
    rmdir(dir.c_str());
}

TEST(DemoSceneLitFigures, TheLoadBuildsTheTreeOfEveryLight) {
    ASSERT_TRUE(PlayerTestWindow(160, 120));
    const std::string scene = std::string(ENGINE_SOURCE_DIR) + "/data/demo.wox";
    NetOffline = true;
    ASSERT_TRUE(PlayerStartUp(scene.c_str()));
    EXPECT_EQ(Scene.FullRendering, 1);
    ASSERT_GT(Render.nLights, 0);
    for (int k = 0; k < Render.nLights && k < WOX_MAX_LIGHT_TREES; k++) {
        SCOPED_TRACE(testing::Message() << "light " << k);
        CBSPLight *tree = Scene.LightBSP[k];
        ASSERT_NE(tree, nullptr);
        EXPECT_GE(tree->LightObject, 0) << "held by a world object";
        EXPECT_LT(tree->LightObject, Scene.nbObjects);
        EXPECT_GT(tree->Trees.Length, 0) << "the room's walls cast shadow volumes";
        // Half a unit round the light (its own place is the apex of every
        // volume; a wall or the crate may stand close by): not all shadowed.
        int lit = 0;
        const CVector L = Scene.LightPosition(k);
        for (int a = 0; a < 3; a++)
            for (float d : {-0.5f, 0.5f}) {
                CVector P = L;
                (a == 0 ? P.x : a == 1 ? P.y : P.z) += d;
                lit += tree->Lighted(P) ? 1 : 0;
            }
        EXPECT_GE(lit, 1) << "of 6 points round the light";
    }
    EXPECT_EQ(Scene.Generator, nullptr) << "the accumulator of the builds is released";
    PlayerShutDown();
    NetOffline = false;
    CloseTestWindow();
}

}  // namespace
