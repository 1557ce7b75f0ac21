// The reset lists of a scene run on a scene built in code: after a load
// (InitScene), at a run start and at its stop.
#include "tests/anim/anim_fixture.h"

#include "mesh/physic_object.h"
#include "physics/physics_env.h"
#include "render/glow_settings.h"
#include "scene/skeleton.h"
#include "builtins/builtins_hooks.h"
#include "builtins/scene_resets.h"
#include "builtins/scene_script_state.h"

namespace {

class SceneResets : public AnimScene {
protected:
    void SetUp() override {
        AnimScene::SetUp();
        Text_script_anim[0] = 0;
        for (int j = 0; j < 5; j++) AddWorld("W", V((float)j, 0, 0));
        AddAdded("SHIP", V(0, 0, 0));          // 0
        AddAdded("NAV4", V(0, 0, 0));          // 1: world object 4's navigation mesh
        AddAdded("TAG", V(0, 0, 0));           // 2
        AddAdded("SHIPNAV2", V(0, 0, 0));      // 3
        AddAdded("TAGGED", V(0, 0, 0));        // 4
        AddAdded("EMPTY", V(1, 2, 3), V(0, 0, 0), false);  // 5: no vertices
        AddAdded("NAV4", V(0, 0, 0));          // 6: a second one
        AddAdded("NAVADD3", V(0, 0, 0));       // 7: added object 3's
        SetAnimUpdate();                        // start placements from the scene
    }
};

}  // namespace

TEST_F(SceneResets, StartHidesMarkersAndLinksNavigationMeshes) {
    for (int i = 0; i < 8; i++) Scene.AddedVisible[i] = 0;
    Scene.WorldVisible[2] = 0;
    SHADOW_LENGTH_VALUE = 3.0f;
    function_glow_draw = reinterpret_cast<Fonction *>(&Scene);
    Scene.objects[1]->Dynamic = 1;
    Scene.addedObjects[0]->Effects[2] = reinterpret_cast<CVertexBuffer *>(&Scene);
    Scene.addedObjects[0]->AmbientShader = 5;
    StartScriptAnim();  // no program: the resets alone
    const int visible[8] = {1, 0, 0, 0, 1, 1, 0, 0};
    for (int i = 0; i < 8; i++) EXPECT_EQ(Scene.AddedVisible[i], visible[i]) << Scene.addedObjects[i]->Name;
    EXPECT_EQ(Scene.WorldVisible[2], 1);
    EXPECT_EQ(Scene.objects[4]->NavPartner, 1);  // the lower of the two "NAV4"
    EXPECT_EQ(Scene.objects[0]->NavPartner, -1);
    EXPECT_EQ(Scene.addedObjects[3]->NavPartner, 7);
    EXPECT_EQ(Scene.addedObjects[0]->NavPartner, -1);
    EXPECT_EQ(SearchNavigationMesh(4), 1);
    EXPECT_EQ(SearchNavigationMesh(2), -1);  // "SHIPNAV2" only contains it
    EXPECT_EQ(SearchNavigationMeshAdded(3), 7);
    // Bounds of an object without vertices: the starting values minus its position.
    const CObject3D *e = Scene.addedObjects[5];
    EXPECT_VEC_NEAR(e->LocalMin, 1000000.0f - 1, 1000000.0f - 2, 1000000.0f - 3, 0.1f);
    EXPECT_VEC_NEAR(e->LocalMax, -1000000.0f - 1, -1000000.0f - 2, -1000000.0f - 3, 0.1f);
    const CObject3D *ship = Scene.addedObjects[0];
    EXPECT_VEC_NEAR(ship->LocalMin, -0.5f, -0.5f, -0.5f, 1e-5);  // a unit cube
    EXPECT_VEC_NEAR(ship->LocalMax, 0.5f, 0.5f, 0.5f, 1e-5);
    EXPECT_EQ(ship->UpdateVB, 1);
    EXPECT_NEAR(ship->Radius, 0.5f * sqrtf(3.0f), 1e-3);
    EXPECT_EQ(SHADOW_LENGTH_VALUE, 25.0f);
    EXPECT_EQ(function_glow_draw, nullptr);
    EXPECT_EQ(Scene.objects[1]->Dynamic, 0);
    EXPECT_EQ(ship->Effects[2], nullptr);
    EXPECT_EQ(ship->AmbientShader, -1);
    EXPECT_EQ(Scene.AddedBaseCount, 8);
    EXPECT_EQ(TagAdded[5], -666);
    EXPECT_EQ(GLOW_PARAM_VALUE_MISC_K, 48);
    EXPECT_EQ(PHYSIC_ITERATIONS, 10);
}

// Whatever a script stored in an object's shadow switch, a run's start (and
// so Tab's restart, which loads nothing) makes it cast shadows again.
TEST_F(SceneResets, StartMakesEveryObjectCastShadowsAgain) {
    struct Row {
        const char *what;
        bool world;
        int index, stored, lightShadows;
    };
    const Row rows[] = {
        {"added object turned off", false, 0, 0, 1},
        {"world object turned off", true, 1, 0, 1},
        {"added object with another value", false, 4, 7, 1},
        {"added object whose light casts no shadow", false, 0, 0, 0},
    };
    for (const Row &r : rows) {
        CObject3D *o = r.world ? Scene.objects[r.index] : Scene.addedObjects[r.index];
        o->ShadowCaster = r.stored;
        o->Light[0].shadows = r.lightShadows;
        StartScriptAnim();
        EXPECT_EQ(o->ShadowCaster, 1) << r.what;
        // The light's own flag is the object's, not the run's.
        EXPECT_EQ(o->Light[0].shadows, r.lightShadows) << r.what;
        o->Light[0].shadows = 1;
        StopScriptAnim();
    }
}

TEST_F(SceneResets, StopPutsObjectsBackAndFreesTheRunsResources) {
    StartScriptAnim();
    CObject3D *a = Scene.addedObjects[0], *w = Scene.objects[3];
    a->Coo = V(5, 5, 5);
    a->Rot = V(0, 90, 0);
    a->MatrixMode = 512;
    w->Coo = V(9, 9, 9);
    w->World.Id();
    w->World.Translation(9, 9, 9);
    Scene.AddedAnimated[2] = 0;
    Scene.WorldAnimated[1] = 0;
    Scene.AddedVisible[0] = 0;
    Props[7] = new CPhysicObject();
    Scene.WOCopies[2] = new CObject3D();
    Scene.WOCopies[2]->Cube(1, 1, 1);
    CTree tree;
    tree.Link = 4;
    Scene.skeletons[0] = &tree;
    ANIM = 1;
    StopScriptAnim();
    EXPECT_VEC_NEAR(a->Coo, 0, 0, 0, 0);
    EXPECT_VEC_NEAR(a->Rot, 0, 0, 0, 0);
    EXPECT_EQ(a->World.m[12], 0.0f);  // matrix rebuilt from the start placement
    EXPECT_EQ(a->MatrixMode, 0);
    EXPECT_VEC_NEAR(w->Coo, 3, 0, 0, 0);
    EXPECT_EQ(w->World.m[12], 9.0f);  // a world object's matrix is left as it was
    EXPECT_EQ(Scene.AddedAnimated[2], 1);
    EXPECT_EQ(Scene.WorldAnimated[1], 1);
    EXPECT_EQ(Scene.AddedVisible[0], 1);
    EXPECT_EQ(Props[7], nullptr);
    EXPECT_EQ(Scene.WOCopies[2], nullptr);
    EXPECT_EQ(tree.Link, -1);
    EXPECT_EQ(TagWOEnv[100], -1);
    EXPECT_EQ(ActualTextureScene, &Scene);
    Scene.skeletons[0] = nullptr;
}

TEST_F(SceneResets, InitSceneBuildsMatricesAndClearsModes) {
    CObject3D *a = Scene.addedObjects[4], *w = Scene.objects[2];
    a->Coo = V(1, 2, 3);
    a->Rot = V(0, 0, 90);
    a->MatrixMode = 512;
    TAG_CAMERA = 3;
    TAG_ATTACH_CAMERA = 2;
    MEGA_GLOW = 8;
    executewoxfunc = reinterpret_cast<Fonction *>(&Scene);
    InitScene();
    CMatrix want;
    want.Id();
    want.RotationDegre(0, 0, 90);
    want.Translation(1, 2, 3);
    for (int i = 0; i < 16; i++) EXPECT_NEAR(a->World.m[i], want.m[i], 1e-6);
    EXPECT_EQ(w->World.m[12], 2.0f);
    EXPECT_EQ(a->MatrixMode, 0);
    EXPECT_EQ(TAG_CAMERA, 0);
    EXPECT_EQ(TAG_ATTACH_CAMERA, -1);
    EXPECT_EQ(MEGA_GLOW, -1);
    EXPECT_EQ(executewoxfunc, nullptr);
    EXPECT_EQ(Scene.DynamicLightsMethod, -1);
}
