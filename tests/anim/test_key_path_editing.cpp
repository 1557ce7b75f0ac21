// Editing of the key-frame record: the key setters, the two fills with the
// link passes, the rectangle selection and step moves of the key paths, and
// the object-name correction; with a window, the drawing of the selection
// rectangle.
#include "tests/anim/anim_fixture.h"
#include "tests/anim/anim_window.h"

#include "anim/key_editing.h"
#include "anim/name_correct.h"
#include "anim/path_editing.h"
#include "platform/input.h"
#include "render/3d_api_base.h"
#include "render/draw_log.h"
#include "scene/edit_selection.h"

#include <cstring>

namespace {

class KeyEditing : public AnimScene {
protected:
    CMatrix view, projection, screen;
    void SetUp() override {
        AnimScene::SetUp();
        view = Render.viewMatrix;
        projection = Render.projectionMatrix;
        screen = Render.screenMatrix;
        TOGGLE_ADDED = 0;
        TabKeys[32] = 0;
        Scene.nLinks = 0;
        // Makes the first object the current one, so a test that adds a single object can edit it
        // at once; TearDown goes back to -1, no object.
        Scene.firstSelectedWorldObject = 0;
    }
    void TearDown() override {
        // The matrices belong to the global renderer and outlive the test, so the ones saved in
        // SetUp are put back.
        Render.viewMatrix = view;
        Render.projectionMatrix = projection;
        Render.screenMatrix = screen;
        TOGGLE_ADDED = 0;
        TabKeys[32] = 0;
        Scene.nLinks = 0;
        Scene.firstSelectedWorldObject = -1;
        AnimScene::TearDown();
    }
    // Identity view and projection; the viewport scales by 100, so that
    // world (x, y) lands on pixel (100 x, 100 y).
    static void PixelsAreHundredths() {
        // Each matrix is reset before the scaling, so nothing of an earlier view is left in it;
        // the point (0.5, 0.5) then lands on pixel (50, 50).
        Render.viewMatrix.Id();
        Render.projectionMatrix.Id();
        Render.screenMatrix.Id();
        Render.screenMatrix.Scaling(100.0f, 100.0f, 1.0f);
    }
};

}  // namespace

// --- Name correction -------------------------------------------------------

TEST(NameCorrection, TableOfNames) {
    // The rows sit on both sides of each limit. 15 characters are kept and 16 are replaced; 'z' is
    // kept and '{', the next code after it, is not. A tab or a byte above 127 also replaces the
    // whole name, with OBJ for a world object and ADD for an added one. What follows the first
    // zero does not count.
    struct Case {
        const char *name;
        size_t length;  // bytes of name to copy (a zero may sit inside)
        const char *world, *added;
    } cases[] = {
        {"FIFTEEN_CHARS_X", 15, "FIFTEEN_CHARS_X", "FIFTEEN_CHARS_X"},
        {"SIXTEEN_CHARS_XY", 16, "OBJ", "ADD"},
        {"A_NAME_OF_TWENTY_CHR", 20, "OBJ", "ADD"},
        {"brace{", 6, "OBJ", "ADD"},
        {"tilde~", 6, "OBJ", "ADD"},
        {"tab\there", 8, "OBJ", "ADD"},
        {"caf\xe9", 4, "OBJ", "ADD"},
        {"ok\0{~\t", 6, "ok", "ok"},
        {"", 0, "", ""},
        {"lower z", 7, "lower z", "lower z"},
    };
    for (const Case &c : cases) {
        for (int kind = 0; kind < 2; kind++) {
            CObject3D o;
            // The buffer is filled with a non-zero byte, so a zero found at index 16 after a
            // 15-character name was written by the correction and not left from construction.
            memset(o.Name, 'Q', sizeof(o.Name));
            // The length is given per row because strlen would stop at the inner zero of the "ok"
            // row and leave out the bytes behind it.
            memcpy(o.Name, c.name, c.length);
            o.Name[c.length] = 0;
            if (kind == 0) NameCorrect(&o);
            else aNameCorrect(&o);
            EXPECT_STREQ(o.Name, kind == 0 ? c.world : c.added) << c.name;
            EXPECT_EQ(o.Name[16], 0) << c.name;
        }
    }
    // A null object has to be accepted by both functions; returning at all is the whole check.
    NameCorrect(nullptr);
    aNameCorrect(nullptr);
}

// --- Key setters and fills --------------------------------------------------

TEST_F(KeyEditing, SetKeyStoresPlacementsAndNothingDuringPlayback) {
    AddWorld("W", V(0, 0, 0));
    AddAdded("A", V(0, 0, 0));
    ASSERT_TRUE(ANIM_SetNbFrames(4));
    Scene.objects[0]->Coo = V(1, 2, 3);
    Scene.objects[0]->Rot = V(10, 20, 30);
    Scene.addedObjects[0]->Coo = V(4, 5, 6);
    Scene.addedObjects[0]->Rot = V(0, 90, 0);
    ANIM = 1;
    ANIM_SetKey(2);
    // With ANIM up the call is ignored, so the key still holds its zeros although the object has
    // moved.
    EXPECT_VEC_NEAR(Anim.Positions[0][2], 0, 0, 0, 0);
    ANIM = 0;
    ANIM_SetKey(2);
    EXPECT_VEC_NEAR(Anim.Positions[0][2], 1, 2, 3, 0);
    EXPECT_VEC_NEAR(Anim.Rotations[0][2], 10, 20, 30, 0);
    EXPECT_VEC_NEAR(Anim.AddedPositions[0][2], 4, 5, 6, 0);
    // The two kinds store turns differently: a world object keeps its Euler angles in degrees,
    // while an added object gets a quaternion in AddedOrientations and its angle key stays zero.
    EXPECT_VEC_NEAR(Anim.AddedRotations[0][2], 0, 0, 0, 0);
    CQuaternion q;
    q.Id();
    q.SetEuler(0, 90, 0);
    // A turn about y alone has only s and y set; for 90 degrees both have the size 0.7071, the
    // cosine and sine of 45 degrees.
    EXPECT_NEAR(Anim.AddedOrientations[0][2].s, q.s, 1e-6);
    EXPECT_NEAR(Anim.AddedOrientations[0][2].y, q.y, 1e-6);
    EXPECT_VEC_NEAR(Anim.Positions[0][1], 0, 0, 0, 0);
    // Keys outside the record are not written.
    ANIM_SetKey(5);
    // Four frames have keys 0 to 4, so 5 and -1 are the nearest indices outside on either side.
    ANIM_SetKey(-1);

    Camera = V(1, 1, 1);
    Target = V(2, 2, 2);
    Decalage = V(3, 3, 3);
    Scene.CameraZoom = 7.0f;
    ANIM_SetCameraKey(3);
    EXPECT_VEC_NEAR(Anim.CameraKeys[3], 1, 1, 1, 0);
    EXPECT_VEC_NEAR(Anim.OffsetKeys[3], 3, 3, 3, 0);
    EXPECT_EQ(Anim.ZoomKeys[3], 7.0f);
    Target = V(9, 9, 9);
    ANIM_SetTargetKey(1);
    EXPECT_VEC_NEAR(Anim.TargetKeys[1], 9, 9, 9, 0);
    // The target setter writes no camera key: key 1 stays zero although Camera is (1, 1, 1) by
    // now.
    EXPECT_VEC_NEAR(Anim.CameraKeys[1], 0, 0, 0, 0);

    KEYFRAMER_KEYNUM = 6;
    ANIM_SetKeyKey(4);
    EXPECT_EQ(Anim.SkeletonKeys[0][4], 6.0f);
    // The morph key is read from KeyFrom of the added object at the current index, even with
    // TOGGLE_ADDED at 0.
    Scene.addedObjects[0]->KeyFrom = 3;
    ANIM_SetMorphKey(4);
    EXPECT_EQ(Anim.MorphKeys[0][4], 3.0f);
    Scene.firstSelectedWorldObject = 5;  // no such object: nothing
    ANIM_SetKeyKey(3);
    ANIM_SetMorphKey(3);
    EXPECT_EQ(Anim.SkeletonKeys[0][3], 0.0f);
    EXPECT_EQ(Anim.MorphKeys[0][3], 0.0f);
}

TEST_F(KeyEditing, FillsWeighTheKeysBetweenMarkedAndCurrentFrames) {
    AddWorld("W", V(0, 0, 0));
    AddAdded("A", V(0, 0, 0));
    ASSERT_TRUE(ANIM_SetNbFrames(8));
    // Every key starts at -1, a value the fill does not produce here, so a key written outside the
    // range would stand out.
    for (int k = 0; k <= 8; k++) {
        Anim.Positions[0][k] = V(-1, -1, -1);
        Anim.SkeletonKeys[0][k] = -1.0f;
    }
    Anim.Positions[0][2] = V(0, 0, 0);
    Anim.Positions[0][6] = V(4, 8, -4);
    Anim.Rotations[0][6] = V(40, 0, 0);
    Anim.SkeletonKeys[0][2] = 1.0f;
    Anim.SkeletonKeys[0][6] = 5.0f;
    // The weight of key k is (k - 2) / (6 - 2). Key 3 gets 0.25, which gives the position (1, 2,
    // -1), the angle 10 and the skeleton key 1 + 4 * 0.25 = 2.
    Anim.nKeyMarked = 2;
    Anim.nKey = 6;
    ANIM_Interpol();
    const float w[] = {0.25f, 0.5f, 0.75f};
    for (int i = 0; i < 3; i++) {
        EXPECT_VEC_NEAR(Anim.Positions[0][3 + i], 4 * w[i], 8 * w[i], -4 * w[i], 1e-5);
        EXPECT_NEAR(Anim.Rotations[0][3 + i].x, 40 * w[i], 1e-4);
        EXPECT_NEAR(Anim.SkeletonKeys[0][3 + i], 1 + 4 * w[i], 1e-5);
    }
    EXPECT_VEC_NEAR(Anim.Positions[0][2], 0, 0, 0, 0);
    EXPECT_VEC_NEAR(Anim.Positions[0][6], 4, 8, -4, 0);
    EXPECT_VEC_NEAR(Anim.Positions[0][7], -1, -1, -1, 0);
    EXPECT_VEC_NEAR(Anim.Positions[0][1], -1, -1, -1, 0);

    // The morph fill of an added object.
    TOGGLE_ADDED = 1;
    Anim.MorphKeys[0][2] = 0.0f;
    Anim.MorphKeys[0][6] = 8.0f;
    ANIM_InterpolKeyMorph();
    // The marked and current keys are still 2 and 6, so key 3 takes a quarter of 8 and key 5 three
    // quarters.
    EXPECT_NEAR(Anim.MorphKeys[0][3], 2.0f, 1e-5);
    EXPECT_NEAR(Anim.MorphKeys[0][5], 6.0f, 1e-5);
}

TEST_F(KeyEditing, FillsNeedAKeyBetweenAndAnExistingObject) {
    AddWorld("W", V(0, 0, 0));
    ASSERT_TRUE(ANIM_SetNbFrames(8));
    for (int k = 0; k <= 8; k++) Anim.SkeletonKeys[0][k] = (float)(100 + k);
    // Each row gives the fills nothing to do: 5 to 6 has no key between, 6 to 2 runs backwards,
    // object 3 does not exist, and -1 and 12 lie outside keys 0 to 8.
    struct Range {
        int b, c, object;
    } ranges[] = {{5, 6, 0}, {6, 2, 0}, {2, 6, 3}, {-1, 4, 0}, {2, 12, 0}};
    for (const Range &r : ranges) {
        Anim.nKeyMarked = r.b;
        Anim.nKey = r.c;
        Scene.firstSelectedWorldObject = r.object;
        ANIM_Interpol();
        ANIM_InterpolKeyMorph();
        for (int k = 0; k <= 8; k++) EXPECT_EQ(Anim.SkeletonKeys[0][k], (float)(100 + k)) << r.b << " " << r.c;
    }
}

TEST_F(KeyEditing, LinkedChildKeepsItsDistanceFromTheAttachment) {
    const int parent = AddAdded("P", V(0, 0, 0), V(0, 0, 0), false);
    const int child = AddAdded("C", V(1, 0, 1), V(0, 0, 0), false);
    // The last argument is the attachment point in the parent's own space. At key 0 it lies at (1,
    // 0, 0) and the child at (1, 0, 1), one unit away; that is the distance expected at the keys
    // between.
    Scene.setlink(parent, child, V(1, 0, 0));
    ASSERT_TRUE(ANIM_SetNbFrames(4));
    Anim.AddedPositions[parent][0] = V(0, 0, 0);
    Anim.AddedPositions[parent][4] = V(4, 0, 0);
    Anim.AddedPositions[child][0] = V(1, 0, 1);
    Anim.AddedPositions[child][4] = V(5, 0, 3);
    // The parent turns a quarter about y on the way: the attachment turns
    // with it.
    CQuaternion start, quarter;
    start.Id();
    quarter.Id();
    quarter.SetEuler(0, 90, 0);
    Anim.AddedOrientations[parent][0] = start;
    Anim.AddedOrientations[parent][4] = quarter;
    TOGGLE_ADDED = 1;
    Scene.firstSelectedWorldObject = parent;
    Anim.nKeyMarked = 0;
    Anim.nKey = 4;
    ANIM_Interpol();
    for (int h = 1; h <= 3; h++) {
        EXPECT_VEC_NEAR(Anim.AddedPositions[parent][h], (float)h, 0, 0, 1e-5);
        CQuaternion q;
        // The expected turn is built on its own here: at h = 2 it is 45 degrees, half of the
        // parent's quarter turn.
        q.Slerp(&start, &quarter, h / 4.0f);
        CMatrix turn;
        turn.Id();
        turn.Mq(q);
        const CVector attach = V((float)h, 0, 0) + V(1, 0, 0) * turn;
        // Makes sure that the attachment has really left its unturned place at (h + 1, 0, 0);
        // otherwise a fill that ignored the parent's turn could pass.
        EXPECT_GT((attach - V((float)h + 1, 0, 0)).Norme(), 0.05f);
        EXPECT_NEAR((Anim.AddedPositions[child][h] - attach).Norme(), 1.0f, 1e-3) << h;
        // It lies on the line from its plain interpolation to the point.
        const CVector plain = V(1 + h, 0, 1 + 0.5f * h);  // the plain interpolation
        const CVector a = Anim.AddedPositions[child][h] - attach, b = plain - attach;
        // A zero cross product puts the child on the line, and the positive dot product below puts
        // it on the right side; with the unit distance this leaves one possible point. For h = 2
        // the plain point is (3, 0, 2).
        EXPECT_NEAR(CrossProduct(a, b).Norme(), 0.0f, 1e-3) << h;
        EXPECT_GT(DotProduct(a, b), 0.0f) << h;  // on its side of the point
    }
    // The current key is an end of the range and keeps its value, even though the child is not one
    // unit from the attachment there.
    EXPECT_VEC_NEAR(Anim.AddedPositions[child][4], 5, 0, 3, 0);
}

TEST_F(KeyEditing, LinksDeeperThanFifteenKeepTheirKeys) {
    // A chain 0 <- 1 <- ... <- 16: object k hangs k links below object 0.
    for (int k = 0; k <= 16; k++) AddAdded("L", V(0, 0, 0), V(0, 0, 0), false);
    for (int k = 0; k < 16; k++) Scene.setlink(k, k + 1, V(0, 0, 0));
    ASSERT_TRUE(ANIM_SetNbFrames(2));
    for (int k = 0; k <= 16; k++) {
        Anim.AddedPositions[k][0] = V(0, 0, 0);
        // The middle key gets a value that no fill gives here, so an object the link pass does not
        // reach can be told apart.
        Anim.AddedPositions[k][1] = V(7, 7, 7);
        Anim.AddedPositions[k][2] = V(2, 0, 0);
    }
    TOGGLE_ADDED = 1;
    Scene.firstSelectedWorldObject = 0;
    Anim.nKeyMarked = 0;
    Anim.nKey = 2;
    ANIM_Interpol();
    // Object 15 is still reached and gets the midpoint of 0 and 2; object 16, one link deeper,
    // keeps its 7s.
    EXPECT_VEC_NEAR(Anim.AddedPositions[15][1], 1, 0, 0, 1e-5);
    EXPECT_VEC_NEAR(Anim.AddedPositions[16][1], 7, 7, 7, 0);
}

// --- Path selection and moves -----------------------------------------------

TEST_F(KeyEditing, RectangleSelectsStrictlyInsideInEitherCornerOrder) {
    AddWorld("W", V(0, 0, 0));
    ASSERT_TRUE(ANIM_SetNbFrames(3));
    PixelsAreHundredths();
    // Camera points (with offsets) at x = 0.5, 1.0 (on the border), 1.5, 3.
    const float xs[] = {0.5f, 1.0f, 1.5f, 3.0f};
    for (int k = 0; k <= 3; k++) {
        // The selected point is camera plus offset: for key 0, 0.25 + 0.25 = 0.5, pixel 50.
        // Splitting it over both arrays shows that both are used.
        Anim.CameraKeys[k] = V(xs[k] - 0.25f, 0.5f, 0);
        Anim.OffsetKeys[k] = V(0.25f, 0, 0);
        // The targets land at y pixels 50, 150, 250 and 350, so only the first two are inside a
        // rectangle that ends at 200.
        Anim.TargetKeys[k] = V(0.5f, 0.5f + k, 0);
        // Object point = position + (0, -0.25, 0) turned: turned by 180
        // degrees about z it is position + (0, 0.25, 0).
        Anim.Positions[0][k] = V(0.5f, 0.25f * k, 0);
        // The half turn matters for key 0: the point is at y = 0.25, pixel 25, but without the
        // turn it would be at -25, outside the rectangle.
        Anim.Rotations[0][k] = V(0, 0, 180);
    }
    const int want_camera[] = {1, 1, 1, 0}, want_target[] = {1, 1, 0, 0};
    for (int order = 0; order < 2; order++) {
        if (order == 0) SelectVerticesPaths(100, 0, 200, 200);
        else SelectVerticesPaths(200, 200, 100, 0);
        for (int k = 0; k <= 3; k++) {
            // Key 1 lies exactly on the edge at pixel 100 and must not be marked; of the others
            // only key 2, at 150, is between 100 and 200. The targets at x pixel 50 are all left
            // of the rectangle.
            EXPECT_EQ(tag_anim_camera[k], k == 1 ? 0 : xs[k] > 1.0f && xs[k] < 2.0f) << k;
            EXPECT_EQ(tag_anim_target[k], 0) << k;
        }
        if (order == 0) SelectVerticesPaths(0, 0, 200, 200);
        else SelectVerticesPaths(200, 0, 0, 200);
        // Every selection replaces the marks of the one before: keys 0 and 1 were clear after the
        // narrow rectangle and are set now.
        for (int k = 0; k <= 3; k++) {
            EXPECT_EQ(tag_anim_camera[k], want_camera[k]) << order << " " << k;
            EXPECT_EQ(tag_anim_target[k], want_target[k]) << order << " " << k;
            EXPECT_EQ(tag_anim_world[k], 1) << k;
            EXPECT_EQ(tag_anim_added[k], 0);
        }
    }
    // The object's own marks stay clear without a current object.
    Scene.firstSelectedWorldObject = 4;
    SelectVerticesPaths(0, 0, 200, 200);
    EXPECT_EQ(tag_anim_world[0], 0);
    EXPECT_EQ(tag_anim_camera[0], 1);
}

TEST_F(KeyEditing, StepMovesOfMarkedKeysWithAndWithoutTheSpaceBar) {
    AddWorld("W", V(0, 0, 0));
    ASSERT_TRUE(ANIM_SetNbFrames(2));
    // The mark arrays are globals that keep the result of an earlier selection, so they are
    // cleared before single keys are marked.
    memset(tag_anim_camera, 0, sizeof(tag_anim_camera));
    memset(tag_anim_target, 0, sizeof(tag_anim_target));
    memset(tag_anim_world, 0, sizeof(tag_anim_world));
    memset(tag_anim_added, 0, sizeof(tag_anim_added));
    tag_anim_camera[1] = 1;
    tag_anim_target[2] = 1;
    tag_anim_world[0] = 1;
    for (int k = 0; k <= 2; k++) Anim.CameraKeys[k] = Anim.TargetKeys[k] = V(0, 0, 0);
    // Operation 1 adds one step of 0.05 to x, for all kinds of marked keys at once; unmarked keys
    // stay.
    DoACTPaths(1);
    EXPECT_NEAR(Anim.CameraKeys[1].x, 0.05f, 1e-7);
    EXPECT_NEAR(Anim.TargetKeys[2].x, 0.05f, 1e-7);
    EXPECT_NEAR(Anim.Positions[0][0].x, 0.05f, 1e-7);
    EXPECT_EQ(Anim.CameraKeys[0].x, 0.0f);
    EXPECT_EQ(Anim.Positions[0][1].x, 0.0f);
    TabKeys[32] = 1;
    DoACTPaths(1);
    // With the space bar down the step is ten times as large, so 0.05 + 0.5 gives 0.55.
    EXPECT_NEAR(Anim.CameraKeys[1].x, 0.55f, 1e-6);
    DoACTPaths(4);
    EXPECT_NEAR(Anim.CameraKeys[1].z, -0.5f, 1e-6);
    DoACTPaths(3);
    EXPECT_NEAR(Anim.TargetKeys[2].y, 0.5f, 1e-6);
    // Turns change object rotation keys only, by hundredths of a radian's
    // worth added to degrees.
    DoACTPaths(11);
    // One step is pi / 180 = 0.017453292, ten times that with the space bar.
    EXPECT_NEAR(Anim.Rotations[0][0].z, 0.17453292f, 1e-7);
    EXPECT_EQ(Anim.CameraKeys[1].z, -0.5f);
    TabKeys[32] = 0;
    DoACTPaths(6);
    EXPECT_NEAR(Anim.Rotations[0][0].x, -0.017453292f, 1e-8);
    // An operation outside 0 to 11 moves nothing and still clears the left
    // button.
    const CVector before = Anim.CameraKeys[1];
    // Set by hand before each call, so that the zero afterwards can only come from the call;
    // operation 0 then shows that a valid operation clears it too.
    Bouton[0] = 1;
    DoACTPaths(12);
    EXPECT_EQ(Bouton[0], 0);
    EXPECT_VEC_NEAR(Anim.CameraKeys[1], before.x, before.y, before.z, 0);
    Bouton[0] = 1;
    DoACTPaths(0);
    EXPECT_EQ(Bouton[0], 0);
}

// --- The selection rectangle on a window ------------------------------------

namespace {

// The renderer on a small window, its calls recorded and not drawn.
class KeyEditingGL : public KeyEditing {
protected:
    // Holds the result of opening the window for the whole suite; SetUp asserts on it, and a fatal
    // failure there keeps the test body from running.
    static bool video;
    static void SetUpTestSuite() { video = OpenAnimWindow(); }
    static void TearDownTestSuite() { CloseAnimWindow(); }
    DrawLog log;
    void SetUp() override {
        KeyEditing::SetUp();
        ASSERT_TRUE(video);
        Render.InitViewport();
        // Set before the log is installed, so that the first call it receives is already recorded
        // without being drawn.
        log.recordOnly = true;
        RenderDrawLog = &log;
    }
    void TearDown() override {
        // The rectangle is drawn with the depth test off, so it is switched on again for whatever
        // draws next.
        Render.SetParams(RS_DEPTH, DEPTH_ON);
        // The log is a member of the fixture and dies with it, so the global pointer must not
        // outlive the test.
        RenderDrawLog = nullptr;
        KeyEditing::TearDown();
    }
};
bool KeyEditingGL::video = false;

}  // namespace

TEST_F(KeyEditingGL, RectangleIsDrawnAsAShadedQuadAndFourWhiteEdges) {
    AddWorld("W", V(0, 0, 0));
    ASSERT_TRUE(ANIM_SetNbFrames(1));
    PixelsAreHundredths();  // the viewport has no offset: line ends are pixels
    Anim.CameraKeys[0] = V(0.5f, 0.5f, 0);
    Anim.OffsetKeys[0] = V(0, 0, 0);
    // Drops what was logged before this point, so the count of five draws below covers the
    // selection alone.
    log.Clear();
    SelectVerticesPaths(10, 20, 110, 220);
    // The camera point lands on pixel (50, 50), inside the rectangle: drawing and marking happen
    // in the same call.
    EXPECT_EQ(tag_anim_camera[0], 1);
    EXPECT_TRUE(log.HasParams(RS_DEPTH, DEPTH_OFF));
    EXPECT_TRUE(log.HasParams(RS_BLEND, BLEND_ON));
    EXPECT_TRUE(log.HasParams(RS_BLEND, BLEND_OFF));
    const std::vector<const DrawLogEvent *> draws = log.Draws();
    // Fatal, because the checks below index draws 0 to 4.
    ASSERT_EQ(draws.size(), 5u);
    EXPECT_FALSE(draws[0]->line);  // the quad
    // Start and end of each line in drawing order: the side at y = 20, the one at x = 110, then y
    // = 220 and x = 10, each running towards the larger coordinate.
    const float edges[4][4] = {{10, 20, 110, 20}, {110, 20, 110, 220}, {10, 220, 110, 220}, {10, 20, 10, 220}};
    for (int e = 0; e < 4; e++) {
        const DrawLogEvent &d = *draws[1 + e];
        ASSERT_TRUE(d.line) << e;
        EXPECT_NEAR(d.ends[0][0], edges[e][0], 1e-4f) << e;
        EXPECT_NEAR(d.ends[0][1], edges[e][1], 1e-4f) << e;
        EXPECT_NEAR(d.ends[1][0], edges[e][2], 1e-4f) << e;
        EXPECT_NEAR(d.ends[1][1], edges[e][3], 1e-4f) << e;
        for (int c = 0; c < 3; c++) EXPECT_EQ(d.colours[0][c], 1.0f) << e;
    }
    // The blend goes off between the quad and the edges.
    int blendOff = -1, firstLine = -1;
    for (size_t i = 0; i < log.events.size(); i++) {
        const DrawLogEvent &ev = log.events[i];
        // Only the first switch-off counts, hence the test for a negative index; a later one must
        // not replace it.
        if (ev.kind == DrawLogEvent::PARAMS && ev.type == RS_BLEND && ev.value == BLEND_OFF && blendOff < 0)
            blendOff = (int)i;
        if (ev.kind == DrawLogEvent::DRAW && ev.line && firstLine < 0) firstLine = (int)i;
    }
    // A missing switch-off would leave -1 and pass here, but the HasParams check above reports
    // that case.
    EXPECT_LT(blendOff, firstLine);
}
