// The frame set-up on scenes built in code: which added objects are
// visible and lit, their holders and light slots, and the sphere test.
#include <gtest/gtest.h>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <cstring>

#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "scene/wox.h"

namespace {

// One scene for the program (a scene is large); each test sets what it reads.
// The camera stands at (0, 0, -10) looking at the origin; world object 0 is a
// room of half side 5 about the origin.
struct FrameScene {
    WOX *w;
    FrameScene() {
        static WOX *scene = nullptr;
        if (!scene) {
            scene = new WOX;
            scene->objects[0] = new CObject3D;
            for (int i = 0; i < 2; i++) scene->addedObjects[i] = new CObject3D;
        }
        w = scene;
        w->API = &Render;
        w->nbObjects = 1, w->nbAddedObjects = 2;
        w->ZFar = w->ZFarShadows = 10000;
        Render.focal = 32.0f;
        Render.renderScale = 1.0f;
        Render.screenRatio = 1.0f;
        Render.windowWidth = Render.windowHeight = 64;
        Render.projectionSize[0] = Render.projectionSize[1] = 64;
        Render.SetProjection2(64, 64);
        w->SetCamera(MakeVector(0, 0, -10), MakeVector(0, 0, 0));
        Render.LoadViewMatrix(w->ViewMatrix);
        CObject3D *room = w->objects[0];
        const float box[6] = {-5, 5, -5, 5, -5, 5};
        memcpy(room->Box, box, sizeof box);
        room->Env = 0;
        room->Visible = 0;
        for (int k = 0; k < 3; k++) room->Lights[k] = 10 + k;
        w->WorldVisible[0] = 1;
        for (int k = 0; k < 4; k++) w->SceneIDGroups[k] = 15;
        w->SceneID = 0;
        for (int i = 0; i < 2; i++) Place(i, MakeVector(100, 0, 0));  // out of sight
    }
    CObject3D *Place(int i, CVector p) {
        CObject3D *o = w->addedObjects[i];
        strcpy(o->Name, "BOX");
        o->Coo = p;
        o->Rot.Init(0, 0, 0);
        o->MatrixMode = 0;
        o->Radius = 0.5f;
        o->OptimalRadius = MakeVector(0, 0, 0);
        o->OptimalRadiusValue = 0.5f;
        o->Attribut = 0;
        o->Group = 0;
        o->Light[0].attenuation = o->Light[1].attenuation = -1.0f;
        o->Light[0].range = 12.0f;
        o->World.Id();
        o->World.Translation(p);
        w->AddedVisible[i] = 1;
        return o;
    }
};

TEST(SetFrame, SphereTestSeesBehindTheEyeWithinTheRadius) {
    FrameScene s;
    struct { const char *what; CVector p; float r; bool seen; } table[] = {
        {"ahead", MakeVector(0, 0, 0), 0.5f, true},
        {"behind, farther than the radius", MakeVector(0, 0, -13), 1.0f, false},
        {"behind, within the radius", MakeVector(0, 0, -11), 2.0f, true},
        {"far to the side", MakeVector(40, 0, 0), 1.0f, false},
    };
    for (const auto &c : table) EXPECT_EQ(s.w->OcclusionSimple(c.p, c.r), c.seen) << c.what;
}

TEST(SetFrame, LightCarrierNearTheCameraStaysVisibleAndLit) {
    FrameScene s;
    CObject3D *plain = s.Place(0, MakeVector(0, 0, -13));  // behind the camera
    CObject3D *carrier = s.Place(1, MakeVector(0, 0, -13));
    carrier->Light[0].attenuation = 0.0f;  // 0 counts as a carrier here
    s.w->SetFrame();
    EXPECT_EQ(plain->Visible, 0);
    EXPECT_EQ(s.w->AddedLightActive[0], 0);
    EXPECT_EQ(carrier->Visible, 1);
    EXPECT_EQ(s.w->AddedLightActive[1], 1);

    // Out of the first light's reach (1.1 x range), only the second light.
    carrier = s.Place(1, MakeVector(0, 0, -40));
    carrier->Light[1].attenuation = 0.5f;
    carrier->Light[0].range = 12.0f;
    s.w->SetFrame();
    EXPECT_EQ(carrier->Visible, 0);
    EXPECT_EQ(s.w->AddedLightActive[1], 0);
    // Not visible and no first light: its matrix is left as it was.
    EXPECT_FLOAT_EQ(carrier->World.getTranslation().z, -40.0f);

    // A hidden object is neither visible nor lit.
    s.Place(0, MakeVector(0, 0, 0));
    s.w->AddedVisible[0] = 0;
    s.w->SetFrame();
    EXPECT_EQ(plain->Visible, 0);
    EXPECT_EQ(s.w->AddedLightActive[0], 0);
}

TEST(SetFrame, NavObjectsFollowTheGroupMasks) {
    FrameScene s;
    // The set-up only hides a "NAV" object: one that came in hidden (the
    // flag the frame's visibility gave it) stays hidden.
    struct { int group, mask, before, visible; } table[] = {
        {0, 15, 1, 1}, {1, 0xD, 1, 0}, {3, 0x7, 1, 0}, {2, 0x4, 1, 1}, {4, 0, 1, 1}, {7, 0, 1, 1},
        {0, 15, 0, 0}, {4, 0, 0, 0},
    };
    for (const auto &c : table) {
        CObject3D *o = s.Place(0, MakeVector(0, 0, 0));
        strcpy(o->Name, "NAVMESH");
        o->Visible = c.before;
        o->Group = c.group;
        s.w->SceneID = 2;
        s.w->SceneIDGroups[2] = c.mask;
        s.w->SetFrame();
        EXPECT_EQ(o->Visible, c.visible) << "group " << c.group << ", before " << c.before;
        EXPECT_EQ(s.w->AddedLightActive[0], 0) << "group " << c.group;  // never lit
    }
}

TEST(SetFrame, HoldersGiveTheirLightsAndTheSunOutside) {
    FrameScene s;
    CObject3D *in = s.Place(0, MakeVector(0, 0, 0));
    CObject3D *out = s.Place(1, MakeVector(0, 0, 8));
    s.w->SetFrame();
    ASSERT_EQ(in->Visible, 1);
    ASSERT_EQ(out->Visible, 1);
    EXPECT_EQ(in->ContainingWorld, 0);
    EXPECT_EQ(in->Lights[0], 10);
    EXPECT_EQ(in->Lights[1], 11);
    EXPECT_EQ(in->Lights[2], 12);
    EXPECT_EQ(out->ContainingWorld, -1);
    EXPECT_EQ(out->Lights[0], -666);
    EXPECT_EQ(out->Lights[1], -1);
    EXPECT_EQ(out->Lights[2], -1);

    // Without world objects the outside gets no light, unless an added
    // object is exterior.
    s.w->nbObjects = 0;
    s.w->SetFrame();
    EXPECT_EQ(out->Lights[0], -1);
    s.w->addedObjects[0]->Attribut = 2;
    s.w->SetFrame();
    EXPECT_EQ(out->Lights[0], -666);
}

// The placement: object rotation, then position, then the scene's rotation
// and position, checked on a point against the same steps done by hand.
TEST(SetFrame, MatrixComposesObjectThenScenePlacement) {
    FrameScene s;
    CObject3D *o = s.Place(0, MakeVector(1, 2, 3));
    o->Rot.Init(0, 90, 0);
    s.w->SceneRotation.Init(0, 0, 0);
    s.w->ScenePosition.Init(0, 0, 0);
    s.w->SceneMatrix.Id();
    s.w->SetFrame();
    ASSERT_EQ(o->Visible, 1);
    CMatrix r;
    r.Id();
    r.RotationDegre(o->Rot);
    const CVector p = MakeVector(1, 0, 0);
    const CVector rotated = p * r;
    const CVector got = p * o->World;
    EXPECT_NEAR(got.x, rotated.x + 1, 1e-5);
    EXPECT_NEAR(got.y, rotated.y + 2, 1e-5);
    EXPECT_NEAR(got.z, rotated.z + 3, 1e-5);
    // A turned object is still turned: the rotation is not lost.
    EXPECT_GT(std::fabs(rotated.z), 0.5f);

    s.w->ScenePosition.Init(10, 0, 0);
    s.w->SetFrame();
    EXPECT_NEAR((p * o->World).x, rotated.x + 11, 1e-4);
    s.w->ScenePosition.Init(0, 0, 0);
}

}  // namespace

// The placement of an object in a placed scene against GLM: the object's
// rotation, its position, the scene's rotation, its position and its
// matrix, applied to row vectors in that order. Each rotation turns by the
// negated angles about x, then y, then z in GLM's column form.
namespace {

glm::mat4 Euler(const CVector &d) {
    const float k = 3.14159265f / 180.0f;
    glm::mat4 I(1.0f);
    return glm::rotate(I, -d.z * k, glm::vec3(0, 0, 1)) * glm::rotate(I, -d.y * k, glm::vec3(0, 1, 0)) *
           glm::rotate(I, -d.x * k, glm::vec3(1, 0, 0));
}

TEST(SetFrame, OwnMatrixIsTheProductOfRotationsAndTranslations) {
    FrameScene s;
    CObject3D *o = s.Place(0, MakeVector(1, 2, 3));
    o->Rot.Init(30, 45, 60);
    s.w->SceneRotation.Init(10, -20, 35);
    s.w->ScenePosition.Init(4, -5, 6);
    s.w->SceneMatrix.Id();
    s.w->SceneMatrix.Scaling(2, 1, 0.5f);
    s.w->SceneMatrix.Translation(0.5f, 0, -1);
    s.w->SetFrame();
    glm::mat4 place(1.0f);
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) place[r][c] = s.w->SceneMatrix.m[4 * r + c];  // the transpose
    const glm::mat4 g = place * glm::translate(glm::mat4(1.0f), glm::vec3(4, -5, 6)) * Euler(s.w->SceneRotation) *
                        glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3)) * Euler(o->Rot);
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) EXPECT_NEAR(o->World.m[4 * r + c], g[r][c], 1e-4f) << r << "," << c;
    // The world objects drawn get the same composition.
    CObject3D *room = s.w->objects[0];
    room->Coo.Init(1, 2, 3);
    room->Rot.Init(30, 45, 60);
    room->Visible = 1;
    s.w->SetFrame();
    ASSERT_EQ(room->Visible, 1);
    for (int k = 0; k < 16; k++) EXPECT_NEAR(room->World.m[k], o->World.m[k], 1e-4f) << k;
    s.w->SceneRotation.Init(0, 0, 0);
    s.w->ScenePosition.Init(0, 0, 0);
    s.w->SceneMatrix.Id();
    room->Coo.Init(0, 0, 0);
    room->Rot.Init(0, 0, 0);
}

}  // namespace

namespace {

// The one-object step: the occlusion test takes the translation of the
// object's own matrix, the holder gives the light slots, and outside every
// world object the sun marker follows the object's own status alone.
TEST(SetFrame, OneAddedObjectStep) {
    FrameScene s;
    // A "NAV" object (group 1) takes the group masks of the current scene
    // and never takes part in the light passes.
    struct Case {
        CVector coo, placed;  // position, and the translation its matrix holds
        int status, shown;
        int visible, lit, holder, light0;
        const char *what;
        const char *name = "BOX";
        int mask = 15;
    } table[] = {
        {MakeVector(0, 0, 0), MakeVector(0, 0, 0), 0, 1, 1, 1, 0, 10, "in the room"},
        {MakeVector(0, 0, 0), MakeVector(40, 0, 0), 0, 1, 0, 0, -1, -99, "matrix out of sight"},
        {MakeVector(0, 8, 0), MakeVector(0, 8, 0), 2, 1, 1, 1, -1, -666, "outside, exterior status"},
        {MakeVector(0, 8, 0), MakeVector(0, 8, 0), 1, 1, 1, 1, -1, -1, "outside, plain status"},
        {MakeVector(0, 0, 0), MakeVector(0, 0, 0), 0, 0, 0, 0, -1, -99, "hidden"},
        {MakeVector(0, 0, 0), MakeVector(0, 0, 0), 0, 1, 1, 0, 0, 10, "NAV, its group shown", "NAV1", 15},
        {MakeVector(0, 0, 0), MakeVector(0, 0, 0), 0, 1, 0, 0, -1, -99, "NAV, its group masked", "NAV1", 0xD},
    };
    for (const Case &c : table) {
        CObject3D *o = s.Place(0, c.coo);
        strcpy(o->Name, c.name);
        o->Group = 1;
        o->Visible = 1;
        s.w->SceneID = 0;
        s.w->SceneIDGroups[0] = c.mask;
        o->World.Id();
        o->World.Translation(c.placed);
        o->Attribut = c.status;
        o->ContainingWorld = -1;
        o->Lights[0] = -99;
        s.w->AddedVisible[0] = (uint8_t)c.shown;
        s.w->SetFrame(0);
        EXPECT_EQ(o->Visible, c.visible) << c.what;
        EXPECT_EQ(s.w->AddedLightActive[0], c.lit) << c.what;
        EXPECT_EQ(o->ContainingWorld, c.holder) << c.what;
        EXPECT_EQ(o->Lights[0], c.light0) << c.what;
        if (c.visible) {
            EXPECT_FLOAT_EQ(o->World.getTranslation().y, c.coo.y) << c.what << ": matrix recomputed";
        }
    }
    s.w->SceneIDGroups[0] = 15;
    s.w->SetFrame(-1);
    s.w->SetFrame(2);
}

}  // namespace
