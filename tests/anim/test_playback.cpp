// Animation playback: the time step, wrapping and the loop count, the
// one-shot end, cuts, the added-object modes, skeleton and morph blends and
// the camera keys.
#include "tests/anim/anim_fixture.h"

#include "scene/skeleton.h"
#include "builtins/builtins_hosts.h"
#include "builtins/builtins_texts.h"
#include "builtins/playback.h"
#include "builtins/scene_script_state.h"

namespace {

using Playback = AnimScene;

// Keys 0 to `frames`, world object 0 and added object 0 at x = 10 k at key k.
void KeyedScene(int frames) {
    ASSERT_TRUE(ANIM_SetNbFrames(frames));
    for (int k = 0; k <= frames; k++) {
        if (Anim.Positions[0]) Anim.Positions[0][k] = V(10.0f * k, 0, 0);
        if (Anim.AddedPositions[0]) Anim.AddedPositions[0][k] = V(10.0f * k, 0, 0);
        Anim.CameraKeys[k] = V(10.0f * k, 0, 0);
        Anim.ZoomKeys[k] = 10.0f + 1000.0f * k;
    }
}

// The step of one frame starting from time t0.
float Step(float t0) {
    ANIM_DT = t0;
    ANIM_Play();
    return ANIM_DT;
}

}  // namespace

TEST_F(Playback, SpeedTenAdvancesOneKeyPerHundredFrames) {
    AddWorld("W", V(0, 0, 0));
    AddAdded("A", V(0, 0, 0));
    KeyedScene(3);
    ANIM = 1;
    for (int i = 0; i < 50; i++) ANIM_Play();
    EXPECT_NEAR(ANIM_DT, 0.5f, 1e-4);
    EXPECT_NEAR(Scene.objects[0]->Coo.x, 5.0f, 1e-3);
    EXPECT_NEAR(Scene.addedObjects[0]->World.m[12], 5.0f, 1e-3);
    EXPECT_EQ(Scene.addedObjects[0]->MatrixMode, 512);
    for (int i = 0; i < 60; i++) ANIM_Play();
    EXPECT_EQ(Anim.nKey, 1);  // the whole part of the time before the step
    EXPECT_NEAR(ANIM_DT, 1.1f, 1e-4);
    // Speed 20 and a step of 0.5 give the same advance.
    Anim.Speed = 20;
    LEVELEDIT_TIME_DT = 0.5f;
    EXPECT_NEAR(Step(1.0f), 1.01f, 1e-6);
}

TEST_F(Playback, WrapsOnceAFrameAndCountsTheLoops) {
    AddWorld("W", V(0, 0, 0));
    KeyedScene(3);
    TAG_ANIM_SINGLE = 0;
    ANIM = 1;
    EXPECT_NEAR(Step(2.49f), 2.50f, 1e-5);
    EXPECT_NEAR(Scene.objects[0]->Coo.x, 25.0f, 1e-3);
    EXPECT_NEAR(Step(3.49f), 3.50f, 1e-5);
    EXPECT_NEAR(Scene.objects[0]->Coo.x, 15.0f, 1e-3);  // key 3 (30) towards key 0
    EXPECT_EQ(Anim.nLoops, 0);
    EXPECT_NEAR(Step(3.995f), 0.005f, 1e-4);  // above 4.0: drops by 4
    EXPECT_EQ(Anim.nLoops, 1);
    EXPECT_NEAR(Scene.objects[0]->Coo.x, 0.05f, 1e-2);
    EXPECT_NEAR(Step(11.0f), 7.01f, 1e-4);  // at most one wrap per frame
    EXPECT_EQ(Anim.nLoops, 2);
    EXPECT_EQ(ANIM, 1);
}

TEST_F(Playback, OneShotEndStopsAndRestoresTheStartPlacements) {
    AddWorld("W", V(1, 2, 3));
    AddAdded("A", V(4, 5, 6));
    KeyedScene(3);
    ANIM = 1;
    Scene.AnimPlayed = 15;
    Step(2.5f);
    EXPECT_NEAR(Scene.objects[0]->Coo.x, 25.1f, 1e-3);
    Step(2.995f);  // 3.005: past the last key
    EXPECT_EQ(ANIM, 0);
    EXPECT_EQ(ANIM_DT, 0.0f);
    EXPECT_EQ(Scene.AnimPlayed, 0);
    EXPECT_EQ(Anim.nKey, 0);
    EXPECT_VEC_NEAR(Scene.objects[0]->Coo, 1, 2, 3, 0);
    EXPECT_VEC_NEAR(Scene.addedObjects[0]->Coo, 4, 5, 6, 0);
}

TEST_F(Playback, CutsJumpAndRunsOfCutsPlayKeyByKey) {
    AddWorld("W", V(0, 0, 0));
    KeyedScene(6);
    TAG_ANIM_SINGLE = 0;
    ANIM = 1;
    // Single cut at key 2: reached, then left at once for key 3.
    Anim.Cut[2] = 1;
    EXPECT_NEAR(Step(1.995f), 2.005f, 1e-5);
    EXPECT_EQ(Scene.objects[0]->Coo.x, 20.0f);  // at a cut: key 2 itself
    EXPECT_EQ(Step(2.005f), 3.0f);
    EXPECT_EQ(Scene.objects[0]->Coo.x, 30.0f);
    // Run of cuts at keys 4 and 5: key 4 is held at normal speed, key 5 is
    // passed in one frame.
    Anim.Cut[2] = 0;
    Anim.Cut[4] = Anim.Cut[5] = 1;
    EXPECT_NEAR(Step(4.0f), 4.01f, 1e-5);
    EXPECT_EQ(Scene.objects[0]->Coo.x, 40.0f);
    EXPECT_NEAR(Step(4.5f), 4.51f, 1e-5);
    EXPECT_EQ(Scene.objects[0]->Coo.x, 40.0f);
    EXPECT_EQ(Step(5.2f), 6.0f);
    EXPECT_EQ(Scene.objects[0]->Coo.x, 60.0f);
}

TEST_F(Playback, CameraKeysAndTheDistanceAtACut) {
    KeyedScene(4);
    TAG_ANIM_CAMERA = 1;
    ANIM = 1;
    Step(0.49f);
    EXPECT_NEAR(Camera.x, 5.0f, 1e-3);
    EXPECT_NEAR(Scene.CameraZoom, 510.0f, 1e-2);
    Anim.Cut[2] = 1;
    Step(1.995f);  // 2.005: at the cut key 2
    EXPECT_EQ(Camera.x, 20.0f);  // position jumps
    EXPECT_NEAR(Scene.CameraZoom, 2010.0f + 5.0f, 0.1f);  // distance still interpolated
}

TEST_F(Playback, AddedObjectModes) {
    AddAdded("FULL", V(0, 0, 0));
    AddAdded("POS", V(0, 0, 0), V(0, 45, 0));
    AddAdded("OFF", V(7, 0, 0), V(0, 0, 30));
    AddAdded("LINKED", V(9, 0, 0));
    ASSERT_TRUE(ANIM_SetNbFrames(2));
    for (int j = 0; j < 4; j++) {
        Anim.AddedPositions[j][0] = V(0, 0, 0);
        Anim.AddedPositions[j][1] = V(0, 10, 0);
        Anim.AddedRotations[j][0] = V(0, 0, 0);
        Anim.AddedRotations[j][1] = V(0, 0, 0);
        Anim.AddedOrientations[j][0].Id();
        Anim.AddedOrientations[j][1].SetEuler(0, 90, 0);
    }
    Scene.AddedAnimated[1] = 111;
    Scene.AddedAnimated[2] = 0;
    TagAdded[3] = 0;
    ANIM = 1;
    Step(0.49f);
    CObject3D *full = Scene.addedObjects[0], *pos = Scene.addedObjects[1];
    CObject3D *off = Scene.addedObjects[2], *linked = Scene.addedObjects[3];
    // Full keys: halfway along the slerp.
    CQuaternion a = Anim.AddedOrientations[0][0], b = Anim.AddedOrientations[0][1], q;
    q.Slerp(&a, &b, 0.5f);
    CMatrix want;
    want.Id();
    want.Mq(q);
    want.Translation(0, 5, 0);
    for (int i = 0; i < 16; i++) EXPECT_NEAR(full->World.m[i], want.m[i], 1e-4) << i;
    // Mode 111: position keys only; its angles stay, no orientation.
    EXPECT_VEC_NEAR(pos->Rot, 0, 45, 0, 0);
    want.Id();
    want.RotationDegre(0, 45, 0);
    want.Translation(0, 5, 0);
    for (int i = 0; i < 16; i++) EXPECT_NEAR(pos->World.m[i], want.m[i], 1e-4) << i;
    // Mode 0: matrix from its own placement.
    want.Id();
    want.RotationDegre(0, 0, 30);
    want.Translation(7, 0, 0);
    for (int i = 0; i < 16; i++) EXPECT_NEAR(off->World.m[i], want.m[i], 1e-6) << i;
    EXPECT_EQ(off->MatrixMode, 0);
    // Linked under another object: left alone.
    EXPECT_VEC_NEAR(linked->Coo, 9, 0, 0, 0);
    EXPECT_EQ(linked->MatrixMode, 0);
}

TEST_F(Playback, PlacementMatrixIsRotationOrientationTranslation) {
    const CVector rot = V(10, -20, 35), pos = V(1, 2, 3);
    CQuaternion q;
    q.Id();
    q.SetEuler(5, 60, -15);
    CMatrix want, got;
    want.Id();
    want.RotationDegre(rot.x, rot.y, rot.z);
    want.Mq(q);
    want.Translation(pos.x, pos.y, pos.z);
    AnimPlaceMatrix(&got, rot, q, pos);
    for (int i = 0; i < 16; i++) EXPECT_NEAR(got.m[i], want.m[i], 1e-6) << i;
}

TEST_F(Playback, SkeletonBlends) {
    AddWorld("W", V(0, 0, 0));
    CTree tree;
    tree.Biped();
    Scene.skeletons[0] = &tree;
    ASSERT_TRUE(ANIM_SetNbFrames(2));
    ANIM = 1;
    struct Case { float k1, k2; int key1, key2; float w; };
    const Case cases[] = {
        {2.0f, 3.0f, 2, 3, 0.25f},   // neighbours: along the key number
        {3.0f, 2.0f, 2, 3, 0.75f},   // s = 2.75
        {2.0f, 7.0f, 2, 7, 0.25f},   // far apart: by the key fraction
        {4.5f, 5.0f, 4, 5, 0.625f},  // s = 4.625
    };
    for (const Case &c : cases) {
        Anim.SkeletonKeys[0][0] = c.k1;
        Anim.SkeletonKeys[0][1] = c.k2;
        tree.LastKey1 = tree.LastKey2 = -1;
        Step(0.24f);
        EXPECT_EQ(tree.LastKey1, c.key1) << c.k1 << " " << c.k2;
        EXPECT_EQ(tree.LastKey2, c.key2) << c.k1 << " " << c.k2;
        EXPECT_NEAR(tree.LastFraction, c.w, 1e-4) << c.k1 << " " << c.k2;
    }
    // Out of range: the skeleton keeps its pose.
    for (float bad : {-1.0f, 128.0f, 300.0f}) {
        Anim.SkeletonKeys[0][0] = bad;
        Anim.SkeletonKeys[0][1] = 2.0f;
        tree.LastKey1 = -1;
        Step(0.24f);
        EXPECT_EQ(tree.LastKey1, -1) << bad;
    }
    Scene.skeletons[0] = nullptr;
}

namespace {

// A scene script whose LOOP morphs added object 0 fully to key 1.
const char kMorphInLoop[] =
    "{\n"
    "void OPEN()\n{\n}\n"
    "void LOOP()\n{\n  setAddedMorph(0, 1, 1, 1.0);\n}\n"
    "void CLOSE()\n{\n}\n"
    "}\n";

}  // namespace

TEST_F(Playback, MorphSetInLoopWinsOverTheMorphKeys) {
    const int n = AddAdded("M", V(0, 0, 0));
    CObject3D *o = Scene.addedObjects[n];
    o->nKeys = 2;
    for (int k = 0; k < 2; k++) {
        o->VerticesKeys[k] = new CShortVertex[o->nVertices];
        for (int v = 0; v < o->nVertices; v++) {
            o->VerticesKeys[k][v].Stok = V((float)k, 0, 0);
            o->VerticesKeys[k][v].Norm = V(0, 1, 0);
        }
    }
    ActualScene = &Scene;
    ASSERT_TRUE(ANIM_SetNbFrames(2));
    Anim.MorphKeys[0][0] = 0.0f;
    Anim.MorphKeys[0][1] = 1.0f;
    ANIM = 1;
    Step(0.24f);  // the keys morph by 0.25
    EXPECT_NEAR(o->Vertices[0].Stok.x, 0.25f, 1e-5);
    TAG_ANIM_EXECUTESCRIPT = 1;
    snprintf(Text_script_anim, sizeof(Text_script_anim), "%s", kMorphInLoop);
    ASSERT_EQ(AnimScript(1), 0);
    Step(0.24f);
    AnimScript(0);
    Text_script_anim[0] = 0;
    EXPECT_NEAR(o->Vertices[0].Stok.x, 1.0f, 1e-6);
    // The next frame without a script morph: the keys again.
    Step(0.24f);
    EXPECT_NEAR(o->Vertices[0].Stok.x, 0.25f, 1e-5);
}

TEST_F(Playback, PlayActualOnlyReportsTheEnd) {
    AddWorld("W", V(1, 0, 0));
    KeyedScene(2);
    ActualScene = &Scene;
    ANIM = 1;
    ANIM_DT = 2.0f;
    EXPECT_EQ(ANIM_PlayActual(), 1);
    EXPECT_NEAR(ANIM_DT, 2.01f, 1e-5);  // advanced, nothing applied
    EXPECT_EQ(ANIM, 1);
    EXPECT_VEC_NEAR(Scene.objects[0]->Coo, 1, 0, 0, 0);
    ANIM_DT = 0.49f;
    EXPECT_EQ(ANIM_PlayActual(), 0);
    EXPECT_NEAR(Scene.objects[0]->Coo.x, 5.0f, 1e-3);
}

TEST_F(Playback, WithoutKeysOnlyTheScriptRuns) {
    AddWorld("W", V(1, 0, 0));
    ANIM = 1;
    EXPECT_EQ(Step(0.5f), 0.5f);
    EXPECT_VEC_NEAR(Scene.objects[0]->Coo, 1, 0, 0, 0);
}

// "playAnim" on pose slots: a bone slot sets the key number, a morph slot
// blends the added object's rest positions by the interval fraction.
TEST_F(Playback, PoseSlotsFollowTheSlotClock) {
    const int n = AddAdded("M", V(0, 0, 0));
    CObject3D *o = Scene.addedObjects[n];
    o->nKeys = 2;
    for (int k = 0; k < 2; k++) {
        o->VerticesKeys[k] = new CShortVertex[o->nVertices];
        for (int v = 0; v < o->nVertices; v++) o->VerticesKeys[k][v].Stok = V(4.0f * (float)k, 0, 0);
    }
    ActualScene = &Scene;
    Anim.nFrames = 100;
    ANIM_DT = 15;
    struct Case {
        int kind;
        float zoom1, zoom2;
        int keynum;
        float x;
    } cases[] = {
        // Keys 4 to 8 over frames 10 to 20: halfway at frame 15, key 6.
        {TEXTANIM_BONES, 4, 8, 6, 0.0f},
        // Keys 0 to 1: key 0, and the positions halfway to key 1.
        {TEXTANIM_MORPH, 0, 1, 0, 2.0f},
    };
    for (const Case &c : cases) {
        for (int v = 0; v < o->nVertices; v++) o->Vertices[v].Stok = V(0, 0, 0);
        KEYFRAMER_KEYNUM = -1;
        TextAnimSlot &s = list_text[9];
        s.flags = c.kind;
        s.object = n;
        s.speed = 1;
        s.tabKey1[0] = 10, s.tabKey2[0] = 20, s.tabZoomKey1[0] = c.zoom1, s.tabZoomKey2[0] = c.zoom2;
        s.tabKey1[1] = -1;
        Variable args[2];
        args[0].int_value = 9;
        args[1].int_value = 1;
        script_play_text_anim(args);
        EXPECT_EQ(KEYFRAMER_KEYNUM, c.kind == TEXTANIM_BONES ? c.keynum : -1) << c.kind;
        EXPECT_FLOAT_EQ(o->Vertices[0].Stok.x, c.x) << c.kind;
        s.flags = 0;
        s.object = -1;
    }
    ANIM_DT = 0;
}
