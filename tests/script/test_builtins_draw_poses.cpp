// Built-ins without drawing: the water and sun settings, the random table,
// the drawing selection with its matrices and queries, and the poses
// (skeleton palettes from a script function, morph interpolation). Each
// script runs interpreted and with native code.
#include <gtest/gtest.h>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "app/frame.h"
#include "app/main_init.h"
#include "core/random_table.h"
#include "gui/text3d.h"
#include "mesh/object3d.h"
#include "mesh/physic_object.h"
#include "physics/physics_env.h"
#include "procedural/metaballs.h"
#include "render/3d_api_base.h"
#include "render/draw_log.h"
#include "render/vertex_buffer.h"
#include "scene/scene_release.h"
#include "scene/skeleton.h"
#include "scene/wox.h"
#include "builtins/builtins_draw.h"
#include "builtins/builtins_poses.h"
#include "builtins/builtins_volumes.h"
#include "tests/script/fx_script_runner.h"

extern const int perm[256];

namespace {

WOX &FxScene() { return Scene; }

void FxClearObjects() {
    for (int i = 0; i < 8; i++) {
        FreeMesh(Scene.objects[i]);
        FreeMesh(Scene.addedObjects[i]);
        delete Scene.skeletons[i];
        Scene.skeletons[i] = nullptr;
    }
    Scene.nbObjects = Scene.nbAddedObjects = 0;
}

struct FxPoses : ::testing::Test {
    void SetUp() override {
        ActualScene = &Scene;
        FxClearObjects();
    }
    void TearDown() override {
        FxClearObjects();
        executematrixfunc = nullptr;
        DA_TreeWO = 0;
        DA_wo = 0;
        Scene.GpuMorphs = 0;
    }
};

}  // namespace

TEST(FxWater, SettersWriteTheSceneAndTheResetKeepsTheSecondSpeed) {
    ActualScene = &Scene;
    TIME_WATER = 2.5f;
    const char *body =
        "setWaterEffect(1);\nsetWaterEffectAspect(2.0, 3.0);\nsetWaterEffectMove(1.0, 2.0);\n"
        "setWaterEffectWave(3.0, 4.0);\nsetWaterEffectSpeed(5.0, 6.0, 7.0);\nsetWaterEffectHypnosis(8.0);\n"
        "setWaterEffectSpeedSecond(9.0, 10.0, 11.0);\nsetWaterEffectHypnosisSecond(12.0);\n"
        "k[0] = setWaterEffectDetails(1);\nsetDayLightSpot(1);\nsetDayLightScale(0.25);\n";
    FxRunBoth("", body, nullptr, [](const FxRun &run) {
        WOX &w = FxScene();
        EXPECT_EQ(run.k[0], 0);
        EXPECT_EQ(w.WaterEffect, 1);
        EXPECT_EQ(w.WaterAspect.x, 2.0f);
        EXPECT_EQ(w.WaterAspect.y, -3.0f);
        EXPECT_EQ(w.WaterAspect.z, 2.5f);
        const float p1[4] = {1, 2, 3, 4}, p2[4] = {5, 6, 7, 8}, p3[4] = {9, 10, 11, 12};
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(w.WaterParams[i], p1[i]);
            EXPECT_EQ(w.WaterParams2[i], p2[i]);
            EXPECT_EQ(w.WaterParams3[i], p3[i]);
        }
        EXPECT_EQ(w.WaterSurface[0], -6);
        EXPECT_EQ(w.WaterSurface[1], 50043);
        EXPECT_EQ(w.DayLightSpot, 1);
        EXPECT_EQ(w.DayLightScale, 0.25f);
    });
    FxRunBoth("", "setWaterEffectReset();\nsetWaterEffect(0);\nsetWaterEffectDetails(2);\nsetDayLightSpot(0);\n",
              nullptr, [](const FxRun &) {
                  WOX &w = FxScene();
                  const float p1[4] = {0.05f, 0.01f, 0.03f, 0.015f}, p2[4] = {8, 1, 5, 5}, p3[4] = {9, 10, 11, 12};
                  for (int i = 0; i < 4; i++) {
                      EXPECT_EQ(w.WaterParams[i], p1[i]);
                      EXPECT_EQ(w.WaterParams2[i], p2[i]);
                      EXPECT_EQ(w.WaterParams3[i], p3[i]);  // the second speed and hypnosis stay
                  }
                  EXPECT_EQ(w.WaterEffect, 0);
                  EXPECT_EQ(w.WaterSurface[0], -8);
                  EXPECT_EQ(w.WaterSurface[1], 50045);
                  EXPECT_EQ(w.DayLightSpot, 0);
              });
    const float first[4] = {0.05f, 0.01f, 0.03f, 0.015f}, second[4] = {8, 1, 5, 5}, third[4] = {3, 2, 1, 10};
    memcpy(Scene.WaterParams, first, sizeof first);
    memcpy(Scene.WaterParams2, second, sizeof second);
    memcpy(Scene.WaterParams3, third, sizeof third);
}

TEST(FxRandom, ShakePermutesRRebuildsGAndResetRestores) {
    std::set<int> values(perm, perm + 256);
    EXPECT_EQ(values.size(), 256u);
    EXPECT_EQ(perm[0], 151);
    EXPECT_EQ(perm[255], 180);
    std::vector<uint8_t> start(ptr_rand, ptr_rand + RANDOM_TEXTURE_BYTES);
    // What N passes make, computed the plain way.
    auto shaken = [&](int n) {
        std::vector<uint8_t> t = start;
        for (int p = 0; p < n; p++)
            for (int i = 0; i < 65536; i++) t[4 * i] = (uint8_t)perm[t[4 * i]];
        for (int y = 0; y < 256; y++)
            for (int x = 0; x < 256; x++) t[4 * (256 * ((y + 19) & 255) + ((x + 41) & 255)) + 1] = t[4 * (256 * y + x)];
        return t;
    };
    const std::vector<uint8_t> three = shaken(3), none = shaken(0);
    pos_RAND = 77;
    FxRunBoth("",
              "randomShake(3);\nk[0] = randomTexture1(5, 7);\nk[1] = randomTexture2(46, 26);\n"
              "k[2] = randomTexture1(261, -249);\nrandomReset();\nk[3] = randomTexture1(5, 7);\n",
              [&] { memcpy(ptr_rand, start.data(), start.size()); },
              [&](const FxRun &run) {
                  EXPECT_EQ(run.k[0], three[4 * (256 * 7 + 5)]);
                  EXPECT_EQ(run.k[1], run.k[0]);  // G at (x + 41, y + 19) is R at (x, y)
                  EXPECT_EQ(run.k[2], run.k[0]);  // coordinates are masked to 0 to 255
                  EXPECT_EQ(run.k[3], start[4 * (256 * 7 + 5)]);
                  EXPECT_TRUE(std::equal(start.begin(), start.end(), ptr_rand));
                  EXPECT_EQ(pos_RAND, 77);  // the reset leaves the read position
              });
    // The passes themselves, and N = 0 rebuilding G only.
    memcpy(ptr_rand, start.data(), start.size());
    FxRunScript("", "randomShake(3);\n", false);
    EXPECT_TRUE(std::equal(three.begin(), three.end(), ptr_rand));
    memcpy(ptr_rand, start.data(), start.size());
    FxRunScript("", "randomShake(0);\nrandomShake(-5);\n", true);
    EXPECT_TRUE(std::equal(none.begin(), none.end(), ptr_rand));
    // A huge count costs one pass: the same as its remainder on each cycle.
    memcpy(ptr_rand, start.data(), start.size());
    FxRunScript("", "randomShake(2000000000);\nrandomRAZ();\n", false);
    EXPECT_EQ(pos_RAND, 0);
    memcpy(ptr_rand, start.data(), start.size());
}

TEST(FxSelection, SelectorsMatricesAndQueries) {
    ActualScene = &Scene;
    FxClearObjects();
    CObject3D *a = new CObject3D;
    a->Cube(1, 1, 1);
    a->nKeys = 2;
    a->EnvMapping = 1;
    a->Env = 12;  // glass: kind 4 in the low three bits
    a->World.Id();
    a->World.Translation(4, 5, 6);
    Scene.addedObjects[0] = a;
    Scene.nbAddedObjects = 1;
    Scene.objects[0] = new CObject3D;
    Scene.objects[0]->Cube(1, 1, 1);
    Scene.skeletons[0] = new CTree;
    Scene.nbObjects = 1;
    Scene.Clones[3].Position = V3(1, 2, 3);
    Scene.Clones[3].Rotation = V3(0, 90, 0);
    Scene.Clones[3].Scale = V3(2, 2, 2);
    Scene.Clones[3].CloneKind = 2;
    const char *body =
        "drawAddedSetPosition(1.0, 2.0, 3.0);\ndrawAddedSetRotation(0.0, 90.0, 0.0);\n"
        "drawAddedSetScale(2.0, 2.0, 2.0);\ndrawAddedCalculateMatrix();\n"
        "v.x = 1.0; v.y = 0.0; v.z = 0.0;\nk[0] = drawAddedIsMorph(0);\nk[1] = drawAddedIsEnvMapping(0);\n"
        "k[2] = drawAddedIsGlass(0);\nk[3] = drawWorldIsTree(0);\nk[4] = drawWorldIsMorph(0);\n"
        "k[5] = drawAddedIsMorph(9);\nk[6] = drawWorldIsTree(-1);\nk[7] = drawCloneGetType();\n"
        "drawCloneSetWO(3);\nk[8] = drawCloneGetType();\nk[9] = drawAddedSetShader(64, \"LOOP\");\n"
        "k[10] = drawAddedSetShader(2, \"LOOP\");\ngetMatrixAnimAdded(0, m);\n";
    FxRunBoth("", body,
              [] {
                  DA_ns = 7;
                  DA_CloneWO = 0;
                  DA_coo = DA_rot = DA_scl = V3(0, 0, 0);
              },
              [](const FxRun &run) {
                  const std::vector<int> want = {1, 1, 1, 1, 0, 0, 0, -1, 2, -1, 0};
                  for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(run.k[i], want[i]) << i;
                  // Scale first, then the turn, the move last.
                  CMatrix S, R, T;
                  S.Id(), R.Id(), T.Id();
                  S.Scaling(2, 2, 2);
                  R.RotationDegre(0, 90, 0);
                  T.Translation(1, 2, 3);
                  const CVector q = MakeVector(1, 0.5f, 0);
                  const CVector p = q * DA_mat, at = ((q * S) * R) * T;
                  EXPECT_NEAR(p.x, at.x, 1e-5f);
                  EXPECT_NEAR(p.y, at.y, 1e-5f);
                  EXPECT_NEAR(p.z, at.z, 1e-5f);
                  EXPECT_NEAR(at.y, 3.0f, 1e-5f);
                  EXPECT_EQ(DA_CloneWO, 1);
                  EXPECT_EQ(DA_wo, 3);
                  EXPECT_EQ(DA_ns, -1);  // the selection dropped the effect; slot 2 is empty
                  EXPECT_EQ(DA_scl.x, 2.0f);
                  // By name: the translation is a41, a42, a43.
                  EXPECT_EQ(run.m[3], 4.0f);
                  EXPECT_EQ(run.m[7], 5.0f);
                  EXPECT_EQ(run.m[11], 6.0f);
              });
    // Every selector writes all six flags.
    FxRunScript("", "drawTreeSetWO(0);\ndrawWorldSetWO(0);\n", false);
    EXPECT_EQ(DA_TreeWO, 0);
    EXPECT_EQ(DA_WorldWO, 1);
    EXPECT_EQ(DA_CloneWO, 0);
    FxRunScript("", "drawAddedSet3DTextEdges(1);\n", true);
    EXPECT_EQ(DA_wo, DA_TEXT3D_FACES);
    EXPECT_EQ(DA_WorldWO, 0);
    a->nKeys = 0;
    Scene.Clones[3] = CloneRecord();
    DA_wo = 0;
    FxClearObjects();
}

namespace {

glm::mat4 FxTranslate(const CVector &v) { return glm::translate(glm::mat4(1.0f), glm::vec3(v.x, v.y, v.z)); }

// A chain root (id 0) -> 1 -> 2 with pivots and offsets, and a second child
// of the root (id 3).
CTree *FxChain() {
    CTree *t = new CTree;
    t->AllocMatrices(4);
    CNode *n[4];
    n[0] = t->Root = new CNode(nullptr, 0);
    n[1] = new CNode(n[0], 1);
    n[2] = new CNode(n[1], 2);
    n[3] = new CNode(n[0], 3);
    n[0]->Add(n[1]);
    n[1]->Add(n[2]);
    n[0]->Add(n[3]);
    for (int i = 0; i < 4; i++) {
        n[i]->Pivot = V3(0.5f * i, -1.0f * i, 2.0f);
        n[i]->Translation = V3(1.0f + i, 0.25f * i, -0.5f * i);
    }
    return t;
}

// World object 0 skinned by a fresh FxChain, nothing selected.
void FxFreshChain() {
    delete Scene.skeletons[0];
    Scene.skeletons[0] = FxChain();
    DA_TreeWO = 0;
    DA_ns = -1;
    DA_mat.Id();
}

}  // namespace

TEST_F(FxPoses, NodeFunctionMatricesAndTheOffsetProducts) {
    Scene.objects[0] = new CObject3D;
    Scene.nbObjects = 1;
    const char *functions =
        "float KEEP(int Iter, int Num, matrix Mat)\n{\n  k[Num] = Iter + 1;\n  return 0.0;\n}\n"
        "float SCALE(int Iter, int Num, matrix Mat)\n{\n  if (Num == 1)\n  {\n    Mat.a11 = 2.0;\n"
        "    Mat.a41 = 3.0;\n  }\n  return 0.0;\n}\n";
    auto setup = FxFreshChain;
    // Offsets alone: each node's matrix is the product of the offset
    // translations from it up to the root (the pivot moves cancel).
    FxRunBoth(functions, "drawTreeSetWO(0);\ndrawTreeOwnerMatrix(\"KEEP\");\n", setup, [](const FxRun &run) {
        CTree *t = Scene.skeletons[0];
        EXPECT_EQ(run.k[0], 1);  // depth + 1 of each node
        EXPECT_EQ(run.k[1], 2);
        EXPECT_EQ(run.k[2], 3);
        EXPECT_EQ(run.k[3], 2);
        CNode *n[4] = {t->Root, t->Root->Children[0], t->Root->Children[0]->Children[0], t->Root->Children[1]};
        const int parent[4] = {-1, 0, 1, 0};
        glm::mat4 g[4];
        for (int i = 0; i < 4; i++) {
            // Column-vector form of the row-vector product: parent on the left.
            const glm::mat4 own = FxTranslate(n[i]->Translation);
            g[i] = parent[i] < 0 ? own : g[parent[i]] * own;
            for (int r = 0; r < 4; r++)
                for (int c = 0; c < 4; c++)
                    EXPECT_NEAR(t->Palette[n[i]->Id].m[4 * r + c], g[i][r][c], 1e-5f) << i << " " << r << c;
        }
    });
    // A function matrix on node 1 (by storage: a11 scales x, a41 is element
    // 3, the x-to-w term), between the pivot moves.
    FxRunBoth(functions, "drawTreeSetWO(0);\ndrawTreeOwnerMatrix(\"SCALE\");\n", setup, [](const FxRun &) {
        CTree *t = Scene.skeletons[0];
        CNode *one = t->Root->Children[0];
        CMatrix block;
        block.Id();
        block.m[0] = 2.0f;
        block.m[3] = 3.0f;
        CMatrix want;
        want.Id();
        want.Translation(-1.0f * one->Pivot);
        want.Multiply(block);
        want.Translation(one->Pivot);
        want.Translation(one->Translation);
        want = want * t->Palette[0];
        for (int e = 0; e < 16; e++) EXPECT_NEAR(t->Palette[1].m[e], want.m[e], 1e-5f) << e;
        EXPECT_EQ(executematrixfunc != nullptr, true);
    });
    // Without the skinned selection nothing is posed.
    FxRunBoth(functions, "drawAddedSetWO(0);\ndrawTreeOwnerMatrix(\"KEEP\");\n", setup, [](const FxRun &run) {
        EXPECT_EQ(run.k[0], 0);
        EXPECT_EQ(Scene.skeletons[0]->Palette[2].m[12], 0.0f);
    });
}

// "drawTreeInterpolateKeys" sets each bone of the selected skeleton between
// two of its keys and builds the palette from that pose, as the skeleton's
// own interpolation and palette do; keys outside the table leave the bones
// as they are, and the keys asked for are remembered either way.
TEST_F(FxPoses, KeyInterpolationPosesTheSelectedTree) {
    Scene.objects[0] = new CObject3D;
    Scene.nbObjects = 1;
    auto nodes = [](CTree *t) {
        CNode *one = t->Root->Children[0];
        return std::vector<CNode *>{t->Root, one, one->Children[0], t->Root->Children[1]};
    };
    auto keyed = [&] {
        CTree *t = FxChain();
        int i = 0;
        for (CNode *n : nodes(t)) {
            n->TranslationKeys[2] = V3((float)i, 0, 0);
            n->TranslationKeys[5] = V3((float)i, 4, -8);
            n->ScaleKeys[2] = V3(1, 1, 1);
            n->ScaleKeys[5] = V3(3, 1, 1);
            n->AnglesKeys[2] = V3(0, 0, 0);
            n->AnglesKeys[5] = V3(0, 0, 40);
            n->QuaternionKeys[2].Id();
            n->QuaternionKeys[5].AxisAngle(V3(0, 0, 1), 0.5f * (float)i);
            i++;
        }
        return t;
    };
    auto setup = [&] {
        delete Scene.skeletons[0];
        Scene.skeletons[0] = keyed();
        DA_TreeWO = 0;
        DA_ns = -1;
        DA_mat.Id();
    };
    FxRunBoth("", "drawTreeSetWO(0);\nk[0] = drawTreeInterpolateKeys(2, 5, 0.25);\n", setup, [&](const FxRun &run) {
        EXPECT_EQ(run.k[0], 0);
        CTree *t = Scene.skeletons[0];
        EXPECT_EQ(t->LastKey1, 2);
        EXPECT_EQ(t->LastKey2, 5);
        EXPECT_EQ(t->LastFraction, 0.25f);
        int i = 0;
        for (CNode *n : nodes(t)) {
            SCOPED_TRACE(i);
            EXPECT_NEAR(n->Translation.x, (float)i, 1e-6f);
            EXPECT_NEAR(n->Translation.y, 1.0f, 1e-6f);
            EXPECT_NEAR(n->Translation.z, -2.0f, 1e-6f);
            EXPECT_NEAR(n->Scale.x, 1.5f, 1e-6f);
            EXPECT_NEAR(n->Angles.z, 10.0f, 1e-5f);
            i++;
        }
        CTree *same = keyed();
        same->InterpolateKeys(2, 5, 0.25f);
        same->MatrixPalette();
        for (int b = 0; b < 4; b++)
            for (int e = 0; e < 16; e++) EXPECT_NEAR(t->Palette[b].m[e], same->Palette[b].m[e], 1e-5f) << b << " " << e;
        delete same;
    });
    FxRunBoth("", "drawTreeSetWO(0);\nk[0] = drawTreeInterpolateKeys(2, 400, 0.5);\n", setup, [&](const FxRun &run) {
        EXPECT_EQ(run.k[0], 0);
        CTree *t = Scene.skeletons[0];
        EXPECT_EQ(t->LastKey2, 400);
        EXPECT_EQ(t->LastFraction, 0.5f);
        EXPECT_EQ(t->Root->Children[0]->Translation.x, 2.0f) << "the offset FxChain gave bone 1";
    });
    // Without the skinned selection the skeleton keeps its pose.
    FxRunBoth("", "drawAddedSetWO(0);\nk[0] = drawTreeInterpolateKeys(2, 5, 0.25);\n", setup, [&](const FxRun &run) {
        EXPECT_EQ(run.k[0], 0);
        EXPECT_EQ(Scene.skeletons[0]->LastKey2, 0);
    });
}

// A pose started by the node function poses the skeleton with its own
// function, which then gives the rest of the outer walk its matrices too
// (the function chosen last is the one every node runs). A node function
// that starts its own pose again at every bone ends.
TEST_F(FxPoses, APoseFromInsideTheNodeFunctionPoses) {
    Scene.objects[0] = new CObject3D;
    Scene.nbObjects = 1;
    const char *functions =
        "float INNER(int Iter, int Num, matrix Mat)\n{\n  k[21] = k[21] + 1;\n  return 0.0;\n}\n"
        "float OUTER(int Iter, int Num, matrix Mat)\n{\n  k[20] = k[20] + 1;\n"
        "  if (Num == 0)\n  {\n    drawTreeOwnerMatrix(\"INNER\");\n  }\n  return 0.0;\n}\n"
        "float AGAIN(int Iter, int Num, matrix Mat)\n{\n  k[22] = k[22] + 1;\n"
        "  drawTreeOwnerMatrix(\"AGAIN\");\n  return 0.0;\n}\n";
    auto setup = FxFreshChain;
    FxRunBoth(functions, "drawTreeSetWO(0);\ndrawTreeOwnerMatrix(\"OUTER\");\n", setup, [](const FxRun &run) {
        EXPECT_EQ(run.k[20], 1);      // the root, in the outer walk
        EXPECT_EQ(run.k[21], 4 + 3);  // the inner walk, then the root's three descendants
    });
    FxRunBoth(functions, "drawTreeSetWO(0);\ndrawTreeOwnerMatrix(\"AGAIN\");\nk[0] = 1;\n", setup,
              [](const FxRun &run) {
                  EXPECT_EQ(run.k[0], 1);
                  EXPECT_GE(run.k[22], SCRIPT_DRAW_NESTING);
              });
}

TEST_F(FxPoses, ACycleInTheBonesEndsTheWalk) {
    Scene.objects[0] = new CObject3D;
    Scene.nbObjects = 1;
    CTree *t = FxChain();
    Scene.skeletons[0] = t;
    CNode *one = t->Root->Children[0], *two = one->Children[0];
    t->Root->Add(t->Root);  // through the root: skipped
    two->Add(one);          // a loop below it: the walk is bounded
    FxRunScript("float KEEP(int Iter, int Num, matrix Mat)\n{\n  k[Num] = Iter;\n  return 0.0;\n}\n",
                "drawTreeSetWO(0);\ndrawTreeOwnerMatrix(\"KEEP\");\n", false);
    EXPECT_EQ(t->Palette[3].m[12], t->Root->Translation.x + t->Root->Children[1]->Translation.x);
    two->Del(one);
    t->Root->Del(t->Root);
}

TEST_F(FxPoses, MorphKeysAreReproducedAndTheGreyIsClamped) {
    CObject3D *o = new CObject3D;
    o->Cube(1, 1, 1);
    for (int k = 0; k < 2; k++) {
        o->VerticesKeys[k] = new CShortVertex[o->nVertices];
        for (int i = 0; i < o->nVertices; i++) {
            o->VerticesKeys[k][i].Stok = o->Vertices[i].Stok * (1.0f + k);
            o->VerticesKeys[k][i].Norm = k ? V3(0, 3, 0) : V3(2, 0, 0);
        }
    }
    o->nKeys = 2;
    for (int i = 0; i < o->nVertices; i++) o->Vertices[i].NormCalc = i % 2 ? V3(5, 5, 5) : V3(-1, -1, -1);
    Scene.addedObjects[0] = o;
    Scene.nbAddedObjects = 1;
    for (float t : {0.0f, 1.0f}) {
        const std::string body = "drawAddedSetWO(0);\ndrawAddedInterpolateKeys(0, 1, " + std::to_string(t) + ");\n"
                                 "drawAddedInterpolateKeys(0, 5, 0.5);\n";
        FxRunBoth("", body, nullptr, [&](const FxRun &) {
            const int key = t == 0.0f ? 0 : 1;
            for (int i = 0; i < o->nVertices; i++) {
                const CVertex &v = o->Vertices[i];
                EXPECT_EQ(v.Stok.x, o->VerticesKeys[key][i].Stok.x);
                EXPECT_EQ(v.Stok.y, o->VerticesKeys[key][i].Stok.y);
                EXPECT_NEAR(v.Norm.Norme(), 1.0f, 1e-5f);
                EXPECT_EQ(v.Diffuse.r, i % 2 ? 1.0f : 0.3f);
            }
        });
    }
    // The normal is normalised by the refined reciprocal-root estimate, bit
    // for bit.
    for (int k = 0; k < 2; k++)
        for (int i = 0; i < o->nVertices; i++) o->VerticesKeys[k][i].Norm = V3(1, 3, 0);
    FxRunBoth("", "drawAddedSetWO(0);\ndrawAddedInterpolateKeys(0, 1, 0.5);\n", nullptr, [&](const FxRun &) {
        const float r = RefinedInverseRoot(10.0f);
        for (int i = 0; i < o->nVertices; i++) {
            EXPECT_EQ(o->Vertices[i].Norm.x, r) << i;
            EXPECT_EQ(o->Vertices[i].Norm.y, 3.0f * r) << i;
        }
    });
    // On the graphics side the keys go to the main buffer.
    CVertexBuffer vb;
    Scene.AddedVB[0] = &vb;
    Scene.GpuMorphs = 1;
    FxRunScript("", "drawAddedSetWO(0);\ndrawAddedInterpolateKeys(1, 0, 0.25);\n", true);
    EXPECT_EQ(vb.morphKeyA, 1);
    EXPECT_EQ(vb.morphKeyB, 0);
    EXPECT_EQ(vb.morphFactor, 0.25f);
    Scene.AddedVB[0] = nullptr;
}

// ---------------------------------------------------------------------------
// The draw of the selection, traced without drawing: each row selects, sets
// the effect and the function, draws, and names the buffer that must be
// submitted, the indices it must be submitted with and what the draw left.

namespace {

// Buffers of the scene in use and of the special targets; the draw log
// records the draws without calling OpenGL.
struct FxDrawScene {
    CVertexBuffer fx, added, edges, world, plain, text, textEdges, volume;
    CVertexBuffer *keptText = nullptr, *keptTextEdges = nullptr, *keptVolume = nullptr;
    CPhysicObject prop;
    DrawLog log;
    FxDrawScene() {
        ActualScene = &Scene;
        FxClearObjects();
        Scene.API = &Render;
        Scene.addedObjects[0] = new CObject3D;
        Scene.addedObjects[0]->Cube(1, 1, 1);
        Scene.addedObjects[0]->World.Id();
        Scene.addedObjects[0]->World.Translation(7, 8, 9);
        Scene.nbAddedObjects = 1;
        for (int i = 0; i < 2; i++) {
            Scene.objects[i] = new CObject3D;
            Scene.objects[i]->Cube(1, 1, 1);
        }
        Scene.objects[1]->World.Id();
        Scene.objects[1]->World.Translation(-1, -2, -3);
        Scene.nbObjects = 2;
        Scene.ScriptShaders[2] = &fx;
        Scene.AddedVB[0] = &added;
        Scene.AddedEdgeVB[0] = &edges;
        Scene.WorldBuffers[1] = &world;
        Scene.WorldDynamicVB[1] = &plain;
        Scene.WorldSmoothing[1] = 0;
        edges.nIndices = edges.nIndicesToDraw = 30;
        edges.nEdgeTriangles = 4;
        textEdges.nIndices = textEdges.nIndicesToDraw = 24;
        textEdges.nEdgeTriangles = 2;
        keptText = VB_3DTEXT, keptTextEdges = VB_3DTEXTEDGES, keptVolume = VB_VOLUM;
        VB_3DTEXT = &text, VB_3DTEXTEDGES = &textEdges, VB_VOLUM = &volume;
        META.VBBuilt = 1;
        // Clone 6 shows added object 0 as a morph with keys 3 and 4.
        Scene.Clones[6].Object = 0;
        Scene.Clones[6].CloneKind = 3;
        Scene.Clones[6].Key1 = 3;
        Scene.Clones[6].Key2 = 4;
        Scene.Clones[6].Interpolant = 0.25f;
        Scene.Clones[6].Position = V3(1, 2, 3);
        Scene.Clones[6].Scale = V3(1, 1, 1);
        prop.position = V3(4, -5, 6);
        prop.orientation = MakeQuaternion(1, 0, 0, 0);
        Props[9] = &prop;
        log.recordOnly = true;
        RenderDrawLog = &log;
    }
    ~FxDrawScene() {
        RenderDrawLog = nullptr;
        Props[9] = nullptr;
        META.VBBuilt = 0;
        VB_3DTEXT = keptText, VB_3DTEXTEDGES = keptTextEdges, VB_VOLUM = keptVolume;
        Scene.ScriptShaders[2] = nullptr;
        Scene.AddedVB[0] = Scene.AddedEdgeVB[0] = Scene.WorldBuffers[1] = Scene.WorldDynamicVB[1] = nullptr;
        Scene.Clones[6] = CloneRecord();
        Scene.API = nullptr;
        FxClearObjects();
        DA_wo = 0;
        DA_ns = -1;
        DA_shader = nullptr;
        DA_CloneSecondary = -1;
        DA_EdgesWO = DA_EdgesWOnos = DA_CloneWO = DA_CloneEdgesWO = DA_WorldWO = DA_TreeWO = 0;
        DA_mat.Id();
    }
    void Reset() {
        log.Clear();
        DA_coo = DA_rot = DA_scl = V3(0, 0, 0);
        DA_mat.Id();
        edges.morphKeyA = -1, edges.morphKeyB = 0, edges.morphFactor = 0.0f;
    }
};

}  // namespace

TEST(FxDraw, EachSelectionSubmitsItsBufferWithTheEffectAndTheFunction) {
    FxDrawScene d;
    enum Target { NONE, ADDED, EDGES, TEXT, TEXT_EDGES, VOLUME, METABALLS };
    struct Row {
        const char *select;
        Target target;
        int indices;  // submitted; -1: the buffer's own count
        int result;
    } rows[] = {
        {"drawAddedSetWOEdges(0);", EDGES, 30, 0},
        {"drawAddedSetWOEdgesSimple(0);", EDGES, 12, 0},  // the faces part: 3 x 4 triangles
        {"drawAddedSet3DText();", TEXT, -1, 0},
        {"drawAddedSet3DTextEdges(0);", TEXT_EDGES, 24, 0},
        {"drawAddedSetVolum();", VOLUME, -1, 0},
        {"drawAddedSetMetaball();", METABALLS, -1, 0},
        {"drawCloneEdgesSetWO(6);", EDGES, 30, 0},  // clone 6: added object 0 as a morph
        {"drawSecondaryAddedSetWO(1, 0);", ADDED, -1, 0},  // no secondary scene 1: the buffer stays ours
        {"drawSecondaryAddedEdgesSetWO(1, 0);", EDGES, 30, 0},
        {"drawSecondaryCloneEdgesSetWO(1, 6);", NONE, 0, -1},  // a clone of a missing scene
    };
    const char *functions = "int HOOK()\n{\n  k[63] = k[63] + 1;\n  return 0;\n}\n";
    for (const Row &row : rows) {
        SCOPED_TRACE(row.select);
        const std::string body = std::string(row.select) +
                                 "\nk[1] = drawAddedSetShader(2, \"HOOK\");\nk[0] = drawAddedDraw();\n";
        FxRunBoth(functions, body, [&] { d.Reset(); }, [&](const FxRun &run) {
            EXPECT_EQ(run.k[0], row.result);
            EXPECT_EQ(run.k[1], 0);
            const auto draws = d.log.Draws();
            if (row.target == NONE) {
                EXPECT_TRUE(draws.empty());
                EXPECT_EQ(run.k[63], 0);
                return;
            }
            ASSERT_EQ(draws.size(), 1u);
            CVertexBuffer *want[] = {nullptr, &d.added, &d.edges, &d.text, &d.textEdges, &d.volume, &META.VB};
            EXPECT_EQ(draws[0]->buffer, want[row.target]);
            EXPECT_EQ(draws[0]->effect, &d.fx);
            if (row.indices >= 0) {
                EXPECT_EQ(draws[0]->indices, row.indices);
            }
            EXPECT_EQ(run.k[63], 1);  // the function ran once, before the submission
            // A faces-only draw gives the buffer its whole index count back.
            EXPECT_EQ(d.edges.nIndicesToDraw, d.edges.nIndices);
            EXPECT_EQ(d.textEdges.nIndicesToDraw, d.textEdges.nIndices);
            EXPECT_EQ(Render.currentEffect, nullptr);
        });
    }
    // The clone selector took the clone's placement, and the morph clone's
    // keys went onto the shadow-volume buffer it drew.
    FxRunBoth("", "drawCloneEdgesSetWO(6);\ndrawAddedSetShader(2, \"\");\ndrawAddedDraw();\n", [&] { d.Reset(); },
              [&](const FxRun &) {
                  EXPECT_EQ(DA_CloneEdgesWO, 1);
                  EXPECT_EQ(DA_coo.y, 2.0f);
                  EXPECT_EQ(DA_scl.x, 1.0f);
                  EXPECT_EQ(d.edges.morphKeyA, 3);
                  EXPECT_EQ(d.edges.morphKeyB, 4);
                  EXPECT_EQ(d.edges.morphFactor, 0.25f);
              });
    // The secondary selectors keep the scene number; the missing scene
    // leaves the placement as it was.
    FxRunBoth("", "drawSecondaryCloneEdgesSetWO(1, 6);\nk[0] = drawCloneGetType();\n", [&] { d.Reset(); },
              [&](const FxRun &run) {
                  EXPECT_EQ(DA_CloneSecondary, 1);
                  EXPECT_EQ(DA_CloneEdgesWO, 1);
                  EXPECT_EQ(DA_coo.y, 0.0f);
                  EXPECT_EQ(run.k[0], -1);
              });
    // The shadow volume of the selected added object for light 0, under the
    // draw's matrix, whatever the effect.
    FxRunBoth("", "drawAddedSetWO(0);\ndrawAddedSetPosition(0.0, 3.0, 0.0);\ndrawAddedSetScale(1.0, 1.0, 1.0);\n"
                  "drawAddedCalculateMatrix();\nk[0] = drawAddedDrawShadows(0);\n",
              [&] {
                  d.Reset();
                  d.edges.shadowLight = -1;
              },
              [&](const FxRun &run) {
                  EXPECT_EQ(run.k[0], 0);
                  EXPECT_EQ(d.edges.shadowLight, 0);
                  ASSERT_EQ(d.log.Draws().size(), 1u);
                  EXPECT_EQ(d.log.Draws()[0]->buffer, &d.edges);
                  EXPECT_EQ(Render.worldMatrix.m[13], 3.0f);
              });
}

// A draw started by the function of another draw draws: the inner one
// first, under its own matrix, then the outer submission, which finds the
// renderer's world matrix as the inner one left it. A function that starts
// its own draw again nests only so deep.
TEST(FxDraw, ADrawFromInsideTheDrawFunctionDraws) {
    FxDrawScene d;
    const char *functions =
        "int FB()\n{\n  k[62] = k[62] + 1;\n  return 0;\n}\n"
        "int FA()\n{\n  drawAddedSetWO(0);\n  drawAddedSetPosition(0.0, 5.0, 0.0);\n  drawAddedSetScale(1.0, 1.0, 1.0);\n"
        "  drawAddedCalculateMatrix();\n  drawAddedSetShader(2, \"FB\");\n  k[0] = drawAddedDraw();\n  return 0;\n}\n"
        "int SELF()\n{\n  k[61] = k[61] + 1;\n  drawAddedDraw();\n  return 0;\n}\n";
    FxRunBoth(functions,
              "drawAddedSetWOEdges(0);\ndrawAddedSetPosition(0.0, -5.0, 0.0);\ndrawAddedSetScale(1.0, 1.0, 1.0);\n"
              "drawAddedCalculateMatrix();\ndrawAddedSetShader(2, \"FA\");\nk[1] = drawAddedDraw();\n",
              [&] { d.Reset(); },
              [&](const FxRun &run) {
                  EXPECT_EQ(run.k[0], 0);
                  EXPECT_EQ(run.k[1], 0);
                  EXPECT_EQ(run.k[62], 1);
                  const auto draws = d.log.Draws();
                  ASSERT_EQ(draws.size(), 2u);
                  EXPECT_EQ(draws[0]->buffer, &d.added);  // the inner draw
                  EXPECT_EQ(draws[1]->buffer, &d.edges);
                  EXPECT_EQ(draws[1]->effect, &d.fx);
                  EXPECT_EQ(Render.worldMatrix.m[13], 5.0f);
              });
    FxRunBoth(functions, "drawAddedSetWO(0);\ndrawAddedSetShader(2, \"SELF\");\nk[1] = drawAddedDraw();\n",
              [&] { d.Reset(); },
              [&](const FxRun &run) {
                  EXPECT_EQ(run.k[1], 0);
                  EXPECT_EQ(run.k[61], SCRIPT_DRAW_NESTING);
                  EXPECT_EQ(d.log.Draws().size(), (size_t)SCRIPT_DRAW_NESTING);
              });
}

TEST(FxDraw, PlacementFromVectorsMatricesPropsAndObjects) {
    FxDrawScene d;
    // Vector forms, then the matrix from them: scale, turn, move. The three
    // families share the placement; each run takes each setter from another.
    const char *family[3] = {"Added", "Tree", "World"};
    for (int i = 0; i < 3; i++) {
        const std::string body = std::string("v.x = 1.0; v.y = 2.0; v.z = 3.0;\ndraw") + family[i] +
                                 "SetPositionV(v);\nw.x = 2.0; w.y = 2.0; w.z = 2.0;\ndraw" + family[(i + 1) % 3] +
                                 "SetScaleV(w);\nv.x = 0.0; v.y = 90.0; v.z = 0.0;\ndraw" + family[(i + 2) % 3] +
                                 "SetRotationV(v);\ndrawAddedCalculateMatrix();\n";
        SCOPED_TRACE(body);
        FxRunBoth("", body, [&] { d.Reset(); }, [&](const FxRun &) {
            EXPECT_EQ(DA_coo.z, 3.0f);
            EXPECT_EQ(DA_scl.y, 2.0f);
            EXPECT_EQ(DA_rot.y, 90.0f);
            CMatrix want;
            want.Id();
            want.Scaling(2, 2, 2);
            want.RotationDegre(0, 90, 0);
            want.Translation(1, 2, 3);
            for (int e = 0; e < 16; e++) EXPECT_NEAR(DA_mat.m[e], want.m[e], 1e-6f) << e;
        });
    }
    // A script matrix by name (a41, a42, a43 the translation), alone and
    // after the placement.
    const char *matrix = "m.a11 = 1.0; m.a22 = 1.0; m.a33 = 1.0; m.a44 = 1.0; m.a41 = 5.0; m.a42 = 6.0; m.a43 = 7.0;\n";
    for (const char *f : family) {
        SCOPED_TRACE(f);
        FxRunBoth("", std::string(matrix) + "draw" + f + "SetMatrix(m);\n", [&] { d.Reset(); }, [&](const FxRun &) {
            EXPECT_EQ(DA_mat.m[12], 5.0f);
            EXPECT_EQ(DA_mat.m[13], 6.0f);
            EXPECT_EQ(DA_mat.m[14], 7.0f);
            EXPECT_EQ(DA_mat.m[0], 1.0f);
        });
    }
    FxRunBoth("", std::string(matrix) + "drawAddedSetPosition(1.0, 1.0, 1.0);\ndrawAddedSetScale(3.0, 3.0, 3.0);\n"
                                        "drawAddedCalculateMatrixSecondary(m);\n",
              [&] { d.Reset(); },
              [&](const FxRun &) {
                  // A point at the origin: moved to (1, 1, 1), then by m.
                  const CVector p = V3(0, 0, 0) * DA_mat, q = V3(1, 0, 0) * DA_mat;
                  EXPECT_NEAR(p.x, 6.0f, 1e-6f);
                  EXPECT_NEAR(p.y, 7.0f, 1e-6f);
                  EXPECT_NEAR(p.z, 8.0f, 1e-6f);
                  EXPECT_NEAR(q.x - p.x, 3.0f, 1e-6f);  // the placement's scale first
              });
    // A prop body's matrix; the own matrices of an added and a world object.
    struct {
        const char *call;
        CVector translation;
    } rows[] = {{"drawAddedPropMatrix(9);", V3(4, -5, 6)},
                {"drawWorldPropMatrix(9);", V3(4, -5, 6)},
                {"drawTreePropMatrix(9);", V3(4, -5, 6)},
                {"drawAddedAnimMatrix(0);", V3(7, 8, 9)},
                {"drawTreeAnimMatrix(1);", V3(-1, -2, -3)},
                {"drawWorldAnimMatrix(1);", V3(-1, -2, -3)},
                {"drawAddedPropMatrix(10);", V3(0, 0, 0)}};  // no prop 10: the matrix stays
    for (const auto &row : rows) {
        SCOPED_TRACE(row.call);
        FxRunBoth("", row.call, [&] { d.Reset(); }, [&](const FxRun &) {
            EXPECT_EQ(DA_mat.m[12], row.translation.x);
            EXPECT_EQ(DA_mat.m[13], row.translation.y);
            EXPECT_EQ(DA_mat.m[14], row.translation.z);
        });
    }
}
