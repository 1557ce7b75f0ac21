// A skinned added object of a played scene, built by its script with
// "vertexBufferBlend" and refreshed with "updateVertexBufferBlend", drawn by
// the script's after-draw function with its own skinned effect: the refresh
// of the unchanged object leaves the buffer's bone bytes and skin values as
// the build wrote them and the frame as it was, interpreted and as
// generated code.
#include "app/demo_scenes.h"
#include "app/frame.h"
#include "app/prog.h"
#include "render/vertex_buffer.h"
#include "scene/wox.h"
#include "script/codegen_compile.h"
#include "tests/app/player_fixture.h"
#include "tests/app/scene_script_globals.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

const int kShotW = 320, kShotH = 240;

// The bone every vertex of the box is given by "setIndex" (the mesh keeps
// it times 4), with weight 1 in slot 0.
const int kBone = 3;
const int kMeshBoneByte = 4 * kBone;
// The buffer keeps twice the byte it is given, and the skin value adds the
// weight.
const int kBufferBoneByte = 2 * kMeshBoneByte;
const float kSkinValue = (float)kBufferBoneByte + 1.0f;

// The skinned effect: every palette element a different place, so that a
// vertex taking another element than the build gave it is drawn elsewhere.
const char kSkinEffect[] =
    "[VERTEXFORMAT]\nXYZ NORMAL BLEND TEX0\n[DEFINES]\nMATRIX VIEWPROJ;\nMATRIX PALETTE[16];\nVECTOR COLOR;\n"
    "[TECHNIQUE]\n[PASS0]\n[RENDER_STATE]\nCULL NONE\n[POSITION]\nb0 = iPos *4 PALETTE[iWIndices.x];\n"
    "sPos = b0 * iWeights.x;\nsPos.w = 1.0;\noPos = sPos *4 VIEWPROJ;\n[DIFFUSE]\noDiffuse = COLOR;\n"
    "[SHADER]\nOut = Diffuse;\n[END]\n";

// OPEN skins the box to bone 3 and builds its skinned buffers; the
// after-draw function refreshes them once when "refresh" is 1, then draws
// the box in green through palette element k placed at x = (k - 9) / 4
// (element 12 at 0.75, element 6 at -0.75), above the hidden box.
const char kSkinScript[] =
    "int refresh;\nint drawn;\nint i;\nint n;\nfloat x;\nmatrix m;\n"
    "void params()\n{\n"
    "  setViewProj(0, $VIEWPROJ$);\n"
    "  setVectorXYZ(0, $COLOR$, 0.0, 1.0, 0.0);\n"
    "  m.a11 = 1.0;\n  m.a22 = 1.0;\n  m.a33 = 1.0;\n  m.a44 = 1.0;\n  m.a24 = -2.5;\n"
    "  for (i = 0; i < 16; i++)\n  {\n"
    "    x = i;\n    m.a14 = x * 0.25 - 2.25;\n"
    "    setArrayMatrix(0, $PALETTE$, i, m);\n  }\n}\n"
    "void after()\n{\n"
    "  if (refresh == 1)\n  {\n    updateVertexBufferBlend(0);\n    refresh = 2;\n  }\n"
    "  drawAddedSetWO(0);\n  drawAddedSetShader(0, $params$);\n  drawAddedDraw();\n"
    "  drawn = drawn + 1;\n}\n"
    "void OPEN()\n{\n"
    "  refresh = 0;\n  selectObject(0);\n  n = getAddednv(0);\n"
    "  for (i = 0; i < n; i++)\n  {\n    setWeight(i, 0, 1.0);\n    setIndex(i, 0, 3);\n  }\n"
    "  vertexBufferBlend(0);\n  toggleAddedVisible(0, 0);\n"
    "  createShader(0, $skin.fx$);\n  setPostRenderFunction($after$);\n}\n"
    "void LOOP()\n{\n}\n"
    "void CLOSE()\n{\n}\n";

// The skinning streams of the box's buffer.
struct SkinBytes {
    std::vector<int> bones;
    std::vector<float> skin;
};

SkinBytes BufferSkin() {
    SkinBytes s;
    const CVertexBuffer *vb = Scene.AddedVB[0];
    if (!vb || !vb->boneIndicesData || !vb->skinData) return s;
    for (int i = 0; i < 4 * vb->nVertices; i++) {
        s.bones.push_back(vb->boneIndicesData[i]);
        s.skin.push_back(vb->skinData[i]);
    }
    return s;
}

int GreenPixels(const PlayerShot &s) {
    int n = 0;
    for (size_t i = 0; i + 2 < s.rgb.size(); i += 3)
        if (s.rgb[i] < 40 && s.rgb[i + 1] > 200 && s.rgb[i + 2] < 40) n++;
    return n;
}

int DifferingBytes(const PlayerShot &a, const PlayerShot &b) {
    int n = 0;
    for (size_t i = 0; i < a.rgb.size() && i < b.rgb.size(); i++) n += a.rgb[i] != b.rgb[i];
    return n;
}

}  // namespace

TEST(PlayedSkinnedRefresh, TheRefreshKeepsTheBonesTheBuildWroteAndTheFrame) {
    for (bool generated : {false, true}) {
        SCOPED_TRACE(generated ? "generated code" : "interpreted");
        const std::string dir = PlayerTestDir("skinnedrefresh"), path = dir + "/skinned.wox",
                          fx = dir + "/skin.fx";
        FILE *f = fopen(fx.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fputs(kSkinEffect, f);
        fclose(f);
        const PlayerSceneBox boxes[2] = {{false, "FLOOR", 0, 0.25f, 0, 12, 0.5f, 12},
                                         {true, "BOX", 0, -1.0f, 0, 1, 1, 1}};
        ASSERT_TRUE(WritePlayerScene(path.c_str(), boxes, 2, kSkinScript, nullptr, 0, true));
        CodegenInstall(generated);
        ASSERT_TRUE(PlayerTestWindow(kShotW, kShotH));
        ASSERT_TRUE(PlayerStartUpAlone(path));
        Variable *refresh = SceneScriptGlobal("refresh");
        ASSERT_NE(refresh, nullptr);

        PlayerNextFrame(dir);
        const PlayerShot built = PlayerNextFrame(dir);
        const SkinBytes afterBuild = BufferSkin();
        ASSERT_FALSE(afterBuild.bones.empty()) << "the build made the skinning streams";
        for (size_t i = 0; i < afterBuild.bones.size(); i += 4) {
            ASSERT_EQ(afterBuild.bones[i], kBufferBoneByte) << "vertex " << i / 4;
            ASSERT_EQ(afterBuild.skin[i], kSkinValue) << "vertex " << i / 4;
        }
        ASSERT_EQ(built.rgb.size(), (size_t)kShotW * kShotH * 3);
        EXPECT_GT(GreenPixels(built), 100) << "the skinned box is drawn in view";

        // The refresh runs on the effects' side of the morph switch.
        Scene.GpuMorphs = 1;
        refresh->int_value = 1;
        const PlayerShot refreshed = PlayerNextFrame(dir);
        EXPECT_EQ(SceneScriptInt("refresh", -2), 2) << "the after-draw function refreshed the buffer";
        const SkinBytes afterRefresh = BufferSkin();
        EXPECT_EQ(afterRefresh.bones, afterBuild.bones) << "bone bytes";
        EXPECT_EQ(afterRefresh.skin, afterBuild.skin) << "skin values";
        ASSERT_EQ(refreshed.rgb.size(), built.rgb.size());
        EXPECT_EQ(DifferingBytes(built, refreshed), 0) << "the frame after the refresh";
        EXPECT_EQ(GreenPixels(refreshed), GreenPixels(built));

        Scene.GpuMorphs = 0;
        unlink(fx.c_str());
        PlayerShutDownAlone(dir, path);
        CodegenInstall(true);
    }
}
