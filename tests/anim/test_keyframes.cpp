// The key-frame store: sizing and resizing the key arrays, the kills and the
// default camera, filling keys from the scene and applying one key.
#include "tests/anim/anim_fixture.h"

#include <cmath>

namespace {

using KeyFrames = AnimScene;

// Gives key k of every array a value that names it.
void MarkKeys(int last) {
    // The bound is inclusive: a store of n frames holds n + 1 keys, so callers pass the frame
    // count itself. The arrays must already be allocated for at least that many frames.
    for (int k = 0; k <= last; k++) {
        Anim.ZoomKeys[k] = (float)k;
        Anim.CameraKeys[k] = V((float)k, 0, 0);
        Anim.Positions[0][k] = V((float)k, 1, 2);
        Anim.Rotations[0][k] = V(0, (float)k, 0);
        Anim.SkeletonKeys[0][k] = (float)k;
        Anim.AddedPositions[0][k] = V(3, (float)k, 0);
        // The first argument of Init lands in s, the component the resize test reads back.
        Anim.AddedOrientations[0][k].Init((float)k, 0, 0, 0);
        Anim.MorphKeys[0][k] = (float)k;
    }
}

}  // namespace

TEST_F(KeyFrames, FirstAllocationKeysTheStartPlacements) {
    AddWorld("W", V(1, 2, 3), V(10, 20, 30));
    AddAdded("A", V(4, 5, 6), V(0, 90, 0));
    ASSERT_TRUE(ANIM_SetNbFrames(4));
    EXPECT_EQ(Anim.present, 1);
    EXPECT_EQ(Anim.nFrames, 4);
    EXPECT_EQ(Anim.nKeysAllocated, 4);
    // Four frames give five keys, 0 to 4, and the first allocation must fill the last one as well.
    for (int k = 0; k <= 4; k++) {
        EXPECT_VEC_NEAR(Anim.Positions[0][k], 1, 2, 3, 0);
        EXPECT_VEC_NEAR(Anim.Rotations[0][k], 10, 20, 30, 0);
        EXPECT_EQ(Anim.SkeletonKeys[0][k], 0.0f);
        EXPECT_VEC_NEAR(Anim.AddedRotations[0][k], 0, 90, 0, 0);
        // The 90 degree turn stays in the Euler key; the orientation key begins with s = 1.
        EXPECT_EQ(Anim.AddedOrientations[0][k].s, 1.0f);
    }
    // Slots no object uses get their arrays only when first needed.
    EXPECT_EQ(Anim.Positions[1], nullptr);
    EXPECT_EQ(Anim.AddedPositions[1], nullptr);
    // B joins after the keys were allocated, so slot 1 still has no arrays. Ensuring the slot must
    // both allocate them and fill them to the last key with B's placement.
    AddAdded("B", V(7, 8, 9));
    ASSERT_TRUE(AnimEnsureAddedSlot(&Anim, 1, Scene.addedObjects[1]));
    EXPECT_VEC_NEAR(Anim.AddedPositions[1][4], 7, 8, 9, 0);
}

TEST_F(KeyFrames, ResizeKeepsKeysAndGrowsFromKeyBeforeTheLast) {
    AddWorld("W", V(0, 0, 0));
    AddAdded("A", V(0, 0, 0));
    ASSERT_TRUE(ANIM_SetNbFrames(10));
    MarkKeys(10);
    ASSERT_TRUE(ANIM_SetNbFrames(20));
    EXPECT_EQ(Anim.nFrames, 20);
    for (int k = 0; k <= 20; k++) {
        // Key 10 keeps its 10 while key 11 already holds 9: the source of the growth is the entry
        // at the old frame count minus one, not the last entry.
        const float want = k <= 10 ? (float)k : 9.0f;  // grown keys copy key 9
        EXPECT_EQ(Anim.ZoomKeys[k], want) << k;
        EXPECT_EQ(Anim.CameraKeys[k].x, want) << k;
        EXPECT_EQ(Anim.Positions[0][k].x, want) << k;
        EXPECT_EQ(Anim.Rotations[0][k].y, want) << k;
        EXPECT_EQ(Anim.SkeletonKeys[0][k], want) << k;
        EXPECT_EQ(Anim.AddedPositions[0][k].y, want) << k;
        EXPECT_EQ(Anim.AddedOrientations[0][k].s, want) << k;
        EXPECT_EQ(Anim.MorphKeys[0][k], want) << k;
    }
    ASSERT_TRUE(ANIM_SetNbFrames(5));
    // Shrinking to 5 frames leaves 6 entries, and the surviving keys keep their values.
    EXPECT_EQ(Anim.nKeyEntries, 6);
    for (int k = 0; k <= 5; k++) EXPECT_EQ(Anim.Positions[0][k].x, (float)k);
}

TEST_F(KeyFrames, ZeroFreesAndOutOfRangeCountsAreRefused) {
    AddWorld("W", V(0, 0, 0));
    ASSERT_TRUE(ANIM_SetNbFrames(7));
    ASSERT_TRUE(ANIM_SetNbFrames(0));
    EXPECT_EQ(Anim.nFrames, 7);  // the frame count itself stays
    EXPECT_EQ(Anim.nKeysAllocated, 0);
    EXPECT_EQ(Anim.present, 0);
    EXPECT_EQ(Anim.Positions[0], nullptr);
    EXPECT_EQ(Anim.CameraKeys, nullptr);

    ASSERT_TRUE(ANIM_SetNbFrames(3));
    // A refused count must leave the store as it was, so the 3 frames and their 4 entries are
    // checked after each attempt.
    for (int n : {-1, ANIM_MAX_FRAMES + 1, 100000}) {
        EXPECT_FALSE(ANIM_SetNbFrames(n)) << n;
        EXPECT_EQ(Anim.nFrames, 3);
        EXPECT_EQ(Anim.nKeyEntries, 4);
    }
    // The limit itself is still accepted; only counts above it are refused.
    EXPECT_TRUE(ANIM_SetNbFrames(ANIM_MAX_FRAMES));
    EXPECT_EQ(Anim.nKeyEntries, ANIM_MAX_FRAMES + 1);
}

TEST_F(KeyFrames, KillPutsTheCameraOnTheDefaultSphere) {
    AddAdded("A", V(1, 1, 1));
    ASSERT_TRUE(ANIM_SetNbFrames(3));
    // The object is moved off its start placement so that the kill has something to put back.
    Scene.addedObjects[0]->Coo = V(9, 9, 9);
    ANIM_Kill();
    // Degrees to radians, pi / 180.
    const float d = 0.017453292f;
    // A point at distance 15, yaw 45 and pitch -11.25 degrees: about (10.40, -2.93, 10.40).
    EXPECT_VEC_NEAR(Camera, sinf(45 * d) * cosf(11.25f * d) * 15, sinf(-11.25f * d) * 15,
                    cosf(45 * d) * cosf(11.25f * d) * 15, 1e-4);
    EXPECT_EQ(Scene.CameraZoom, 15.0f);
    EXPECT_EQ(Anim.present, 0);
    EXPECT_EQ(Anim.Speed, 10);
    EXPECT_VEC_NEAR(Scene.addedObjects[0]->Coo, 1, 1, 1, 0);  // start placement back
    EXPECT_VEC_NEAR(Anim.SavedCamera, Camera.x, Camera.y, Camera.z, 0);

    // A zoom of 0.2 is below the smallest distance, so SetCamera raises it to 0.5 and places the
    // camera that far from the origin.
    Scene.CameraZoom = 0.2f;
    SetCamera();
    EXPECT_EQ(Scene.CameraZoom, 0.5f);
    EXPECT_NEAR(Camera.Norme(), 0.5f, 1e-3);
}

TEST_F(KeyFrames, GetKeyAppliesAKeyOnlyWhileStopped) {
    AddWorld("W", V(0, 0, 0));
    AddAdded("A", V(0, 0, 0));
    ASSERT_TRUE(ANIM_SetNbFrames(4));
    Anim.Positions[0][3] = V(1, 2, 3);
    Anim.AddedPositions[0][3] = V(4, 5, 6);
    // The Euler key is left at zero and only the orientation key holds the 30 degrees, so the Rot
    // expected below can come from nowhere but the orientation.
    Anim.AddedRotations[0][3] = V(0, 0, 0);
    Anim.AddedOrientations[0][3].SetEuler(0, 30, 0);
    // With ANIM set the call must leave the objects alone; the same call after clearing it applies
    // the key.
    ANIM = 1;
    ANIM_GetKey(3);
    EXPECT_VEC_NEAR(Scene.objects[0]->Coo, 0, 0, 0, 0);
    ANIM = 0;
    ANIM_GetKey(3);
    EXPECT_VEC_NEAR(Scene.objects[0]->Coo, 1, 2, 3, 0);
    CObject3D *a = Scene.addedObjects[0];
    EXPECT_VEC_NEAR(a->Coo, 4, 5, 6, 0);
    EXPECT_VEC_NEAR(a->Rot, 0, 30, 0, 1e-3);  // Euler angles of the orientation key
    EXPECT_EQ(a->MatrixMode, 512);
    // Element 12 is the x translation, so the world matrix was rebuilt from the key as well, not
    // just Coo.
    EXPECT_NEAR(a->World.m[12], 4, 1e-6);
    // Key -1 stands for the start placements, which are all zero here.
    ANIM_GetKey(-1);
    EXPECT_VEC_NEAR(Scene.objects[0]->Coo, 0, 0, 0, 0);
    EXPECT_VEC_NEAR(a->Rot, 0, 0, 0, 0);
    ANIM_GetKey(99);  // no such key: nothing
}

TEST_F(KeyFrames, ResetWritesThePlacementsIntoEveryKey) {
    AddAdded("A", V(1, 0, 0), V(0, 0, 0));
    ASSERT_TRUE(ANIM_SetNbFrames(2));
    // The cut and the loop count are made nonzero first so that clearing them shows.
    Anim.Cut[1] = 1;
    Anim.nLoops = 4;
    Scene.addedObjects[0]->Coo = V(2, 0, 0);
    Scene.addedObjects[0]->Rot = V(0, 0, 90);
    Camera = V(5, 6, 7);
    ANIM_Reset();
    EXPECT_EQ(Anim.Cut[1], 0);
    EXPECT_EQ(Anim.nLoops, 0);
    // The expected orientation is built from the same Euler angles the object was given; a 90
    // degree turn about z has a z part of magnitude 0.707.
    CQuaternion q;
    q.Id();
    q.SetEuler(0, 0, 90);
    for (int k = 0; k <= 2; k++) {
        EXPECT_VEC_NEAR(Anim.CameraKeys[k], 5, 6, 7, 0);
        EXPECT_VEC_NEAR(Anim.AddedPositions[0][k], 2, 0, 0, 0);
        // The turn moves into the orientation keys and the Euler keys become zero, unlike the
        // first allocation, which keeps it in the Euler keys.
        EXPECT_VEC_NEAR(Anim.AddedRotations[0][k], 0, 0, 0, 0);
        EXPECT_NEAR(Anim.AddedOrientations[0][k].z, q.z, 1e-6);
    }
    // The start placement follows too, from (1, 0, 0) to (2, 0, 0).
    EXPECT_VEC_NEAR(Anim.AddedStartPositions[0], 2, 0, 0, 0);
}

TEST_F(KeyFrames, StartAndResetWithNoMarkedObjectStartsAtTheFirst) {
    AddAdded("A", V(0, 0, 0));
    ASSERT_TRUE(ANIM_SetNbFrames(3));
    // Writing starts at the current key: keys 2 and 3 take the new placement, key 1 keeps the old
    // one.
    Anim.nKey = 2;
    Scene.addedObjects[0]->Coo = V(8, 0, 0);
    INDEX_ADDED_FLAG_OBJECT = -1;
    ANIM_StartAndReset();
    EXPECT_VEC_NEAR(Anim.AddedPositions[0][1], 0, 0, 0, 0);  // before the current key
    EXPECT_VEC_NEAR(Anim.AddedPositions[0][2], 8, 0, 0, 0);
    EXPECT_VEC_NEAR(Anim.AddedPositions[0][3], 8, 0, 0, 0);
}

// The camera reset writes the saved camera into every camera key (nothing
// without keys); the start captures where every object stands (not before
// there are frames); the precalculation changes nothing.
TEST_F(KeyFrames, ResetCameraStartAndPrecalc) {
    AddWorld("W", V(0, 0, 0));
    AddAdded("A", V(1, 0, 0));
    ANIM_ResetCamera();  // no keys yet: nothing to write
    ASSERT_TRUE(ANIM_SetNbFrames(3));
    // Numbered object keys make it visible if the camera reset writes outside the camera arrays.
    MarkKeys(3);
    Anim.nLoops = 5;
    Anim.SavedZoom = 12.0f;
    Anim.SavedCamera = V(1, 2, 3);
    Anim.SavedTarget = V(4, 5, 6);
    Anim.SavedOffset = V(7, 8, 9);
    ANIM_ResetCamera();
    EXPECT_EQ(Anim.nLoops, 0);
    for (int k = 0; k <= 3; k++) {
        EXPECT_EQ(Anim.ZoomKeys[k], 12.0f) << k;
        EXPECT_VEC_NEAR(Anim.CameraKeys[k], 1, 2, 3, 0);
        EXPECT_VEC_NEAR(Anim.TargetKeys[k], 4, 5, 6, 0);
        EXPECT_VEC_NEAR(Anim.OffsetKeys[k], 7, 8, 9, 0);
        EXPECT_VEC_NEAR(Anim.Positions[0][k], (float)k, 1, 2, 0);  // object keys untouched
    }

    Scene.objects[0]->Coo = V(0, 4, 0);
    Scene.objects[0]->Rot = V(0, 0, 30);
    Scene.addedObjects[0]->Coo = V(2, 2, 2);
    FLAG_NEWOBJECT = 1;
    ANIM_Start();
    EXPECT_EQ(FLAG_NEWOBJECT, 0);
    EXPECT_VEC_NEAR(Anim.StartPositions[0], 0, 4, 0, 0);
    EXPECT_VEC_NEAR(Anim.StartRotations[0], 0, 0, 30, 0);
    EXPECT_VEC_NEAR(Anim.AddedStartPositions[0], 2, 2, 2, 0);
    // MarkKeys gave key 2 the value (3, 2, 0); the start changes the start placement and not the
    // keys.
    EXPECT_VEC_NEAR(Anim.AddedPositions[0][2], 3, 2, 0, 0);  // keys untouched

    ANIM_Precalc();
    EXPECT_VEC_NEAR(Anim.AddedPositions[0][2], 3, 2, 0, 0);
    EXPECT_VEC_NEAR(Anim.CameraKeys[1], 1, 2, 3, 0);

    // A frame count of 0: the start captures nothing.
    Anim.nFrames = 0;
    Scene.addedObjects[0]->Coo = V(9, 9, 9);
    FLAG_NEWOBJECT = 1;
    ANIM_Start();
    // The new-object flag is cleared even when nothing is captured.
    EXPECT_EQ(FLAG_NEWOBJECT, 0);
    EXPECT_VEC_NEAR(Anim.AddedStartPositions[0], 2, 2, 2, 0);
    // The count is put back to match the arrays, which are still allocated for 3 frames.
    Anim.nFrames = 3;
}
