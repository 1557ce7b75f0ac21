// The shadows-method switch with its shadow-edge buffers, and the stencil
// shadow volumes, on a real OpenGL context (SDL's offscreen driver on
// Mesa): which buffers a switch builds, keeps and frees (leaks and double
// releases show under the sanitizers), the parameters the volume draws
// hand to the volume programs, the cone test, and the stencil counts of a
// real volume compared with the shadow computed on the processor.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "render/draw_log.h"
#include "render/vertex_buffer.h"
#include "scene/effect_set.h"
#include "scene/secondary_scene.h"
#include "scene/skeleton.h"
#include "scene/wox.h"
#include "builtins/builtins_hosts.h"
#include "script/script_types.h"
#include "tests/render/gl_test_window.h"
#include "tests/scene/scene_fixtures.h"
#include "tests/scene/shadow_scene_fixtures.h"

namespace {

// The window and one full effect set (method 3: every effect exists), made
// once per suite; each test has a scene of its own sharing the set.
struct VolumeGL : ::testing::Test {
    static bool ready;
    static WOX *set;
    std::unique_ptr<WOX, ResetScene> scene;
    WOX *w = nullptr;

    static void SetUpTestSuite() {
        ready = OpenTestWindow(64, 64) && Render.InitVideoWindowed(WX, WY, 32) == 1;
        if (!ready) return;
        set = new WOX();
        set->API = &Render;
        // The stencil group of effects alone (the volumes, the ambient and
        // the basic lighting effects): the scenes never build more, as
        // their effect set counts as complete.
        set->ShadowsMethod = 0;
        set->shaders_init();
    }
    static void TearDownTestSuite() { CloseShadowEffectWindow(set); }
    void SetUp() override {
        ASSERT_TRUE(ready);
        scene = OwnedScene();
        w = scene.get();
        Share(w);
        w->FullRendering = 1;
        Render.SetParams(RS_TARGET, RENDER_TARGET_WINDOW);
        Render.InitViewport();
        Render.nLights = 0;
        Render.focal = 40.0f;
        CMatrix id;
        id.Id();
        Render.LoadWorldMatrix(id);
        Render.LoadReflectionMatrix(id);
        Camera(MakeVector(0, -10, -8), MakeVector(0, 1, 0));
    }
    void TearDown() override {
        RenderDrawLog = nullptr;
        Render.nLights = 0;
        Render.SetEffect(nullptr);
        Render.SetParams(RS_TARGET, PASS_RENDER);
        Release(w);
        scene.reset();
    }
    // A scene drawing with the suite's effects.
    static void Share(WOX *s) {
        s->API = &Render;
        s->FullEffectSetBuilt = 1;
        MOVWOXSHADERS(s, set);
        s->RegisterShaders();
    }
    // The buffers a test made, then the borrowed effects forgotten.
    static void Release(WOX *s) {
        s->FreeEdgesVertexBuffers(s);
        for (int i = 0; i < WOX_MAX_OBJECTS; i++) {
            CObject3D *o = s->addedObjects[i];
            if (o && o->Shared >= 0) s->AddedVB[i] = s->AddedEdgeVB[i] = nullptr;
            FreeVB(s->AddedVB[i]);
            FreeVB(s->AddedEdgeVB[i]);
            FreeVB(s->WorldEdgeVB[i]);
            s->AddedVB[i] = s->AddedEdgeVB[i] = s->WorldEdgeVB[i] = nullptr;
        }
        s->RestoreShaders();
#define EMPTY_SLOT(name) s->name = nullptr;
        WOX_BUILTIN_EFFECT_SLOTS(EMPTY_SLOT)
        WOX_ROLE_EFFECT_SLOTS(EMPTY_SLOT)
        WOX_SPOT_VARIANT_EFFECT_SLOTS(EMPTY_SLOT)
#undef EMPTY_SLOT
        for (auto &r : s->EffectRegistry) r = nullptr;
    }
    void Camera(CVector eye, CVector target) {
        w->SetCamera(eye, target);
        Render.LoadViewMatrix(w->ViewMatrix);
        Render.SetProjection();
    }

    static CObject3D *Cube(float side, int keys = 0) {
        CObject3D *o = new CObject3D;
        o->Cube(side, side, side);
        o->CalculateNormals(-1);
        o->Env = 1;
        o->Attribut = 1;
        o->Radius = o->CalculateRadius();
        o->nKeys = keys;
        for (int k = 0; k < keys; k++) {
            o->VerticesKeys[k] = new CShortVertex[o->nVertices];
            for (int i = 0; i < o->nVertices; i++) {
                o->VerticesKeys[k][i].Stok = o->Vertices[i].Stok;
                o->VerticesKeys[k][i].Norm = o->Vertices[i].Norm;
            }
        }
        return o;
    }
    static CObject3D *AddWorld(WOX *s, int n, CObject3D *o) {
        s->objects[n] = o;
        if (s->nbObjects <= n) s->nbObjects = n + 1;
        return o;
    }
    static CObject3D *AddAdded(WOX *s, int n, CObject3D *o, CVector p, int instanceOf = -1) {
        o->Coo = p;
        o->World.Id();
        o->World.Translation(p);
        o->MatrixMode = 512;
        o->Visible = 1;
        o->Shared = instanceOf;
        s->addedObjects[n] = o;
        s->AddedVisible[n] = 1;
        if (instanceOf < 0 && o->nVertices) s->AddedVB[n] = Render.CreateMultiGroupFrom(o, 0x8D);
        if (s->nbAddedObjects <= n) s->nbAddedObjects = n + 1;
        return o;
    }
    static CTree *Skeleton() {
        CTree *t = new CTree;
        t->Root = new CNode(nullptr, 0);
        CNode *arm = new CNode(t->Root, 1);
        t->Root->Add(arm);
        t->AllocMatrices(2);
        t->Active = 1;
        return t;
    }
    // World objects: 0 morphing, 1 skinned, 2 plain. Added objects: 0 an
    // instance of 2 listed before it, 1 casting no shadow, 2 plain, 3
    // morphing, 4 an instance of 1.
    void Objects() {
        AddWorld(w, 0, Cube(1, 2));
        AddWorld(w, 1, Cube(1));
        w->skeletons[1] = Skeleton();
        AddWorld(w, 2, Cube(1));
        AddAdded(w, 0, new CObject3D, MakeVector(3, 0, 0), 2);
        AddAdded(w, 1, Cube(1), MakeVector(0, 0, 0))->Attribut = 8 | 1;
        AddAdded(w, 2, Cube(1), MakeVector(1, 0, 0));
        AddAdded(w, 3, Cube(1, 2), MakeVector(2, 0, 0));
        AddAdded(w, 4, new CObject3D, MakeVector(4, 0, 0), 1);
    }
    struct Buffers {
        CVertexBuffer *world[3], *added[5], *addedVB[5];
        CObject3D *owner[5];
    };
    Buffers Snapshot() const {
        Buffers b;
        for (int i = 0; i < 3; i++) b.world[i] = w->WorldEdgeVB[i];
        for (int i = 0; i < 5; i++) {
            b.added[i] = w->AddedEdgeVB[i];
            b.addedVB[i] = w->AddedVB[i];
            b.owner[i] = w->addedObjects[i]->EdgeOwner;
        }
        return b;
    }
    void ExpectStencilBuffers() {
        SCOPED_TRACE("stencil buffers");
        ASSERT_NE(w->WorldEdgeVB[0], nullptr);
        ASSERT_NE(w->WorldEdgeVB[1], nullptr);
        EXPECT_EQ(w->WorldEdgeVB[2], nullptr);
        EXPECT_TRUE(w->WorldEdgeVB[0]->isClone);  // the shared morph program
        EXPECT_GT(w->WorldEdgeVB[1]->nEdgeTriangles, 0);
        ASSERT_NE(w->AddedEdgeVB[2], nullptr);
        ASSERT_NE(w->AddedEdgeVB[3], nullptr);
        EXPECT_EQ(w->addedObjects[2]->EdgeOwner, w->addedObjects[2]);
        EXPECT_EQ(w->addedObjects[3]->EdgeOwner, w->addedObjects[3]);
        // The instance listed before its source takes the source's entries
        // as they stood when the walk reached it: the drawing buffer, and no
        // edge buffer yet.
        EXPECT_EQ(w->AddedEdgeVB[0], nullptr);
        EXPECT_EQ(w->AddedVB[0], w->AddedVB[2]);
        EXPECT_EQ(w->addedObjects[0]->EdgeOwner, nullptr);
        EXPECT_EQ(w->AddedEdgeVB[1], nullptr);
        EXPECT_EQ(w->addedObjects[1]->EdgeOwner, nullptr);
        EXPECT_EQ(w->AddedEdgeVB[4], nullptr);
    }
};
bool VolumeGL::ready = false;
WOX *VolumeGL::set = nullptr;

using ShadowMethod = VolumeGL;

// 1 to 0 builds the buffers of morphing and skinned world objects and of
// every added object that casts a shadow (an instance takes its source's
// entries as they stand when the walk reaches it, so one listed before its
// source gets the source's edge buffer only from the next build); 0 to 1
// frees them and empties the instances; back to 0 builds them again; 1 to
// 2 touches nothing.
TEST_F(ShadowMethod, SwitchBuildsFreesAndKeepsTheEdgeBuffers) {
    Objects();
    w->ShadowsMethod = 1;
    // A buffer the object kept from earlier although it casts no shadow.
    w->AddedEdgeVB[1] = Render.CreateMultiGroupFrom(w->addedObjects[1], 0x8D);
    w->addedObjects[1]->EdgeOwner = w->addedObjects[1];
    w->UpdateVertexBufferInChangeOfShadowsMethod(0);
    EXPECT_EQ(w->ShadowsMethod, 0);
    EXPECT_EQ(w->ShadowsMethodUsed[0], 1);
    ExpectStencilBuffers();
    w->CreateFullEdgesBuffers();
    EXPECT_EQ(w->AddedEdgeVB[0], w->AddedEdgeVB[2]);
    EXPECT_NE(w->AddedEdgeVB[0], nullptr);

    w->UpdateVertexBufferInChangeOfShadowsMethod(1);
    EXPECT_EQ(w->ShadowsMethodUsed[1], 1);
    for (int i = 0; i < 3; i++) EXPECT_EQ(w->WorldEdgeVB[i], nullptr) << i;
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(w->AddedEdgeVB[i], nullptr) << i;
        EXPECT_EQ(w->addedObjects[i]->EdgeOwner, nullptr) << i;
    }
    EXPECT_NE(w->AddedVB[2], nullptr);  // the drawing buffers stay

    w->UpdateVertexBufferInChangeOfShadowsMethod(0);
    ExpectStencilBuffers();
    w->UpdateVertexBufferInChangeOfShadowsMethod(1);

    // 1 to 2: nothing built, a buffer in place stays.
    CVertexBuffer *kept = Render.CreateMultiGroupFrom(w->addedObjects[2], 0x8D);
    w->AddedEdgeVB[2] = kept;
    w->UpdateVertexBufferInChangeOfShadowsMethod(2);
    EXPECT_EQ(w->ShadowsMethod, 2);
    EXPECT_EQ(w->ShadowsMethodUsed[2], 1);
    EXPECT_EQ(w->ShadowsMethodUsed[3], 0);
    EXPECT_EQ(w->AddedEdgeVB[2], kept);
    EXPECT_EQ(w->AddedEdgeVB[3], nullptr);
    EXPECT_EQ(w->WorldEdgeVB[0], nullptr);

    // The same method again changes nothing.
    w->UpdateVertexBufferInChangeOfShadowsMethod(2);
    EXPECT_EQ(w->AddedEdgeVB[2], kept);
    EXPECT_EQ(w->AddedEdgeVB[3], nullptr);
}

// Without full rendering the method and the effects change, no buffer.
TEST_F(ShadowMethod, UnlitSceneChangesNoBuffer) {
    Objects();
    w->FullRendering = 0;
    w->ShadowsMethod = 1;
    w->UpdateVertexBufferInChangeOfShadowsMethod(0);
    EXPECT_EQ(w->ShadowsMethod, 0);
    for (int i = 0; i < 5; i++) EXPECT_EQ(w->AddedEdgeVB[i], nullptr) << i;
    EXPECT_EQ(w->WorldEdgeVB[0], nullptr);
    w->CreateFullEdgesBuffers();
    EXPECT_EQ(w->AddedEdgeVB[2], nullptr);
}

// "setShadersMethod" switches the scene in use to the value given, one that
// names no method (0 to 3) included.
TEST_F(ShadowMethod, ScriptSwitchTakesTheValueGiven) {
    Objects();
    w->ShadowsMethod = 1;
    WOX *was = ActualScene;
    ActualScene = w;
    Variable arg[1];
    for (int value : {-1, 4, 666}) {
        arg[0].int_value = value;
        script_set_method_shaders(arg);
        EXPECT_EQ(w->ShadowsMethod, value);
    }
    EXPECT_EQ(w->AddedEdgeVB[2], nullptr);
    arg[0].int_value = 0;
    script_set_method_shaders(arg);
    ActualScene = was;
    EXPECT_EQ(w->ShadowsMethod, 0);
    EXPECT_NE(w->AddedEdgeVB[2], nullptr);
}

// A second CreateFullEdgesBuffers builds nothing new (the instance listed
// before its source now takes the source's edge buffer);
// DeleteFullEdgesBuffers frees what the first built.
TEST_F(ShadowMethod, CreateFullEdgesBuffersTwiceKeepsTheFirstBuffers) {
    Objects();
    w->CreateFullEdgesBuffers();
    ExpectStencilBuffers();
    const Buffers first = Snapshot();
    w->CreateFullEdgesBuffers();
    const Buffers second = Snapshot();
    for (int i = 0; i < 3; i++) EXPECT_EQ(first.world[i], second.world[i]) << i;
    EXPECT_EQ(second.added[0], first.added[2]);
    for (int i = 0; i < 5; i++) {
        if (i != 0) {
            EXPECT_EQ(first.added[i], second.added[i]) << i;
        }
        EXPECT_EQ(first.addedVB[i], second.addedVB[i]) << i;
        EXPECT_EQ(first.owner[i], second.owner[i]) << i;
    }
    w->DeleteFullEdgesBuffers();
    for (int i = 0; i < 5; i++) EXPECT_EQ(w->AddedEdgeVB[i], nullptr) << i;
    EXPECT_EQ(w->WorldEdgeVB[1], nullptr);
}

// A secondary scene registered with the main scene follows its method,
// buffers and effects; a standalone one keeps its own, and a standalone
// scene carries nothing over to the scenes of its own list.
TEST_F(ShadowMethod, RegisteredSecondarySceneFollowsStandaloneDoesNot) {
    std::unique_ptr<WOX, ResetScene> s1(new WOX), s2(new WOX), s3(new WOX);
    SecondaryScene r1, r2, r3;
    r1.scene = s1.get(), r2.scene = s2.get(), r3.scene = s3.get();
    for (WOX *s : {s1.get(), s2.get(), s3.get()}) {
        s->API = &Render;
        s->FullRendering = 1;
        s->ShadowsMethod = 1;
        AddAdded(s, 0, Cube(1), MakeVector(0, 0, 0));
    }
    s2->IsSecondaryScene = 1;
    s2->SecondaryScenes.Add(&r3);
    w->SecondaryScenes.Add(&r1);
    w->ShadowsMethod = 1;
    w->UpdateVertexBufferInChangeOfShadowsMethod(0);
    EXPECT_EQ(s1->ShadowsMethod, 0);
    EXPECT_NE(s1->AddedEdgeVB[0], nullptr);
    EXPECT_EQ(s1->EFFECT_SCRIPT_SHADOWVOLUM, w->EFFECT_SCRIPT_SHADOWVOLUM);
    EXPECT_EQ(s1->EFFECT_SCRIPT_BUMPWO, w->EFFECT_SCRIPT_BUMPWO);
    EXPECT_EQ(s2->ShadowsMethod, 1);
    EXPECT_EQ(s2->AddedEdgeVB[0], nullptr);
    EXPECT_EQ(s2->EFFECT_SCRIPT_BUMPWO, nullptr);

    // The standalone scene switches alone.
    Share(s2.get());
    s2->UpdateVertexBufferInChangeOfShadowsMethod(0);
    EXPECT_EQ(s2->ShadowsMethod, 0);
    EXPECT_NE(s2->AddedEdgeVB[0], nullptr);
    EXPECT_EQ(s3->ShadowsMethod, 1);
    EXPECT_EQ(s3->AddedEdgeVB[0], nullptr);

    // The script's full build copies the effects but not the spot-light
    // families, the daylight mixes and the ambient environment maps.
    CVertexBuffer *own = s1->AddedVB[0];
    s1->EFFECT_SCRIPT_BUMPWO = nullptr;
    s1->EFFECT_SCRIPT_BUMPWO_SPOT = own;
    s1->EFFECT_SCRIPT_BUMPWO_D_MIX = own;
    s1->EFFECT_SCRIPT_BUMP_ENVMAP_AMB = own;
    s1->SHADOWMAPPINGS = own;
    w->CreateFullEdgesBuffers();
    EXPECT_EQ(s1->EFFECT_SCRIPT_BUMPWO, w->EFFECT_SCRIPT_BUMPWO);
    EXPECT_EQ(s1->EFFECT_SCRIPT_BUMPWO_SPOT, own);
    EXPECT_EQ(s1->EFFECT_SCRIPT_BUMPWO_D_MIX, own);
    EXPECT_EQ(s1->EFFECT_SCRIPT_BUMP_ENVMAP_AMB, own);
    EXPECT_EQ(s1->SHADOWMAPPINGS, own);

    w->SecondaryScenes.Free();
    s2->SecondaryScenes.Free();
    for (WOX *s : {s1.get(), s2.get(), s3.get()}) Release(s);
}

// ---------------------------------------------------------------------------
// The volume draws.

using ShadowVolume = VolumeGL;

// The cone test (one process with the volume draws).
TEST_F(ShadowVolume, ConeTestCasesOfTheCamera) {
    struct {
        CVector camera;
        bool answer;
        float axisZ;  // the axis afterwards
    } table[] = {
        {{0, 0, -5}, false, 10},     // behind the light (s < 0): axis unchanged
        {{0, 0, 9.5f}, true, 9.5f},  // on the axis past the sphere's near surface
        {{0, 0, 5}, false, 5},       // on the axis before the sphere
        {{20, 0, 20}, true, 20},     // far off the axis beyond the sphere
        {{5, 0, 5}, false, 5},       // off the axis before it
    };
    for (auto &c : table) {
        CVector L = MakeVector(0, 0, 0), A = MakeVector(0, 0, 10), C = c.camera;
        EXPECT_EQ(Conic(L, A, C, 1.0f), c.answer) << C.x << " " << C.z;
        EXPECT_NEAR(A.z, c.axisZ, 1e-3f) << C.x << " " << C.z;
    }
}

const float *ParameterMatrix(CVertexBuffer *e, const char *name) {
    CNamedParameter *p = e ? e->findParameter(name) : nullptr;
    return p ? p->matrix : nullptr;
}
const float *ParameterVector(CVertexBuffer *e, const char *name) {
    CNamedParameter *p = e ? e->findParameter(name) : nullptr;
    return p ? p->vector : nullptr;
}

// "PROJNEARPLANE" projects from the light onto the plane a near offset in
// front of the eye, turned towards the light; a light on the plane leaves
// it as it is (distance 0 is not negative).
TEST_F(ShadowVolume, NearPlaneTurnsTowardsTheLightExceptOnThePlane) {
    CObject3D *o = AddAdded(w, 0, Cube(1), MakeVector(0, 0, 0));
    w->InitEdgesVertexBuffers(w);
    ASSERT_NE(w->AddedEdgeVB[0], nullptr);
    (void)o;
    const CMatrix inv = Render.viewMatrix.Inverse4x4();
    CVector F = MakeVector(inv.m[8], inv.m[9], inv.m[10]);
    F.Normalise();
    const float d = Render.nearPlane + 0.1f;
    const CVector Q = inv.getTranslation() + F * d;
    CVector side = MakeVector(1, 0, 0);
    side = side - F * (side | F);
    struct {
        CVector light;
        float sign;
    } table[] = {{Q + side * 3.0f, 1.0f}, {Q + F * 2.0f, 1.0f}, {Q - F * 2.0f, -1.0f}};
    for (auto &c : table) {
        w->DrawShadowVolume(0, w->AddedEdgeVB[0], MakeVector(0, 0, 0), c.light, 5.0f);
        CPlane plane;
        plane.Init(c.sign * F.x, c.sign * F.y, c.sign * F.z, -c.sign * (F | Q));
        CVector4 l4;
        l4.Init(c.light);
        CMatrix want;
        want.Id();
        want.ShadowProjection(l4, plane);
        const float *got = ParameterMatrix(w->EFFECT_SCRIPT_SHADOWVOLUM, "PROJNEARPLANE");
        ASSERT_NE(got, nullptr);
        for (int i = 0; i < 16; i++) EXPECT_NEAR(got[i], want.m[i], 1e-3f) << i << " sign " << c.sign;
        const float *var = ParameterVector(w->EFFECT_SCRIPT_SHADOWVOLUM, "VAR");
        ASSERT_NE(var, nullptr);
        EXPECT_FLOAT_EQ(var[0], 5.0f);
        EXPECT_FLOAT_EQ(var[2], d);
    }
}

// Radius 2 and a volume length of 15 extrude by 17, in both added forms;
// the cone form draws only the sides when the camera cannot see the caps
// and gives the buffer its full index count back in every case; a light
// slot outside the renderer's draws nothing.
TEST_F(ShadowVolume, ExtrusionIndicesAndLightSlots) {
    CObject3D *o = AddAdded(w, 0, Cube(1), MakeVector(0, 0, 0));
    w->InitEdgesVertexBuffers(w);
    CVertexBuffer *vb = w->AddedEdgeVB[0];
    ASSERT_NE(vb, nullptr);
    o->Radius = 2.0f;
    o->OptimalRadius = MakeVector(0, 0, 0);
    o->OptimalRadiusValue = 0.9f;
    w->SetShadowVolumeLength(15.0f);
    Render.SetLightPoint(0, MakeVector(0, -5, 0), 1, 1, 1, 100, 50);
    Render.nLights = 1;
    DrawLog log;
    log.recordOnly = true;
    RenderDrawLog = &log;

    w->DrawAddedShadowVolume(0, 0, o->World);
    const float *var = ParameterVector(w->EFFECT_SCRIPT_SHADOWVOLUM, "VAR");
    ASSERT_NE(var, nullptr);
    EXPECT_FLOAT_EQ(var[0], 17.0f);
    ASSERT_EQ(log.Draws().size(), 1u);
    EXPECT_EQ(log.Draws()[0]->effect, w->EFFECT_SCRIPT_SHADOWVOLUM);

    struct {
        CVector eye;
        bool caps;
    } table[] = {{MakeVector(0, 10, 0), true}, {MakeVector(0, -10, -8), false}};
    for (auto &c : table) {
        log.Clear();
        w->CameraEye = c.eye;
        w->DrawAddedShadowVolumeConic(0, 0, o->World, w);
        ASSERT_EQ(log.Draws().size(), 1u);
        EXPECT_EQ(log.Draws()[0]->indices, c.caps ? vb->nIndices : 3 * vb->nEdgeTriangles) << c.caps;
        EXPECT_EQ(vb->nIndicesToDraw, vb->nIndices);
        EXPECT_FLOAT_EQ(vb->extrusion, 17.0f);
        EXPECT_EQ(vb->shadowLight, 0);
    }
    // Without the cone switch the plain form draws the whole buffer.
    w->ConeVolumes = 0;
    log.Clear();
    w->DrawAddedShadowVolumeConic(0, 0, o->World, w);
    ASSERT_EQ(log.Draws().size(), 1u);
    EXPECT_EQ(log.Draws()[0]->indices, vb->nIndices);

    log.Clear();
    for (int k : {-1, RENDER_MAX_LIGHTS, 1 << 20}) {
        w->DrawAddedShadowVolume(0, k, o->World);
        w->DrawAddedShadowVolumeConic(0, k, o->World, w);
    }
    w->DrawAddedShadowVolume(5, 0, o->World);  // no such object
    EXPECT_TRUE(log.Draws().empty());
}

// A linked skeleton's bones go to the volume unchanged, an unlinked one's
// under the current world matrix.
TEST_F(ShadowVolume, SkinnedBonesUnderTheWorldMatrixUnlessLinked) {
    AddWorld(w, 0, Cube(1));
    CTree *t = Skeleton();
    w->skeletons[0] = t;
    w->InitEdgesVertexBuffers(w);
    CVertexBuffer *vb = w->WorldEdgeVB[0];
    ASSERT_NE(vb, nullptr);
    t->Palette[0].Id();
    t->Palette[1].Id();
    t->Palette[1].Translation(0, 2, 0);
    CMatrix world;
    world.Id();
    world.Translation(5, 0, 0);
    Render.LoadWorldMatrix(world);
    DrawLog log;
    log.recordOnly = true;
    RenderDrawLog = &log;
    for (int link : {0, -1}) {
        t->Link = link;
        w->DrawObjTreeShadowVolume(0, MakeVector(0, 0, 0), MakeVector(0, -5, 0), 4.0f);
        CNamedParameter *p = vb->findParameter("PALETTE");
        ASSERT_NE(p, nullptr);
        const CMatrix want = link >= 0 ? t->Palette[1] : t->Palette[1] * world;
        for (int i = 0; i < 16; i++) EXPECT_NEAR(p->array[1][i], want.m[i], 1e-5f) << link << " " << i;
    }
    EXPECT_EQ(log.Draws().size(), 2u);
}

// The stencil that a real volume leaves on a floor (drawn into the depth
// buffer alone) is non-zero exactly inside the cube's shadow computed on
// the processor, from the camera above and from a camera inside the
// volume. Pixels along the shadow's edges decide nothing.
TEST_F(ShadowVolume, StencilCountsMatchTheProjectedShadow) {
    ASSERT_TRUE(Render.hasStencil);
    const float floorY = 1.0f;
    CObject3D *floor = new CObject3D;
    floor->Cube(20, 0.01f, 20);
    floor->CalculateNormals(-1);
    AddAdded(w, 1, floor, MakeVector(0, floorY + 0.005f, 0));
    const CVector L = MakeVector(0.3f, -3, 0.2f), centre = MakeVector(0, -1, 0);
    CObject3D *cube = AddAdded(w, 0, Cube(1), centre);
    w->InitEdgesVertexBuffers(w);
    // The floor casts no volume of its own.
    FreeVB(w->AddedEdgeVB[1]);
    w->AddedEdgeVB[1] = nullptr;
    ASSERT_NE(w->AddedEdgeVB[0], nullptr);
    w->SetShadowVolumeLength(15.0f);
    Render.SetLightPoint(0, L, 1, 1, 1, 100, 50);
    Render.nLights = 1;

    // The shadow on the floor: the convex hull of the cube's corners
    // projected from the light onto the floor plane.
    CPlane plane;
    plane.Init(0, 1, 0, -floorY);
    CVector4 l4;
    l4.Init(L);
    CMatrix P;
    P.Id();
    P.ShadowProjection(l4, plane);
    std::vector<std::pair<float, float>> pts;
    for (int i = 0; i < 8; i++) {
        CVector4 c{centre.x + ((i & 1) ? 0.5f : -0.5f), centre.y + ((i & 2) ? 0.5f : -0.5f),
                   centre.z + ((i & 4) ? 0.5f : -0.5f), 1.0f};
        CVector4 q = c * P;
        pts.push_back({q.x / q.w, q.z / q.w});
    }
    std::sort(pts.begin(), pts.end());
    auto cross = [](std::pair<float, float> o, std::pair<float, float> a, std::pair<float, float> b) {
        return (a.first - o.first) * (b.second - o.second) - (a.second - o.second) * (b.first - o.first);
    };
    std::vector<std::pair<float, float>> hull;
    for (int pass = 0; pass < 2; pass++) {
        const size_t start = hull.size();
        for (size_t k = 0; k < pts.size(); k++) {
            const auto p = pass == 0 ? pts[k] : pts[pts.size() - 1 - k];
            while (hull.size() >= start + 2 && cross(hull[hull.size() - 2], hull.back(), p) <= 0) hull.pop_back();
            hull.push_back(p);
        }
        hull.pop_back();
    }
    auto inside = [&](float x, float z) {
        for (size_t k = 0; k < hull.size(); k++)
            if (cross(hull[k], hull[(k + 1) % hull.size()], {x, z}) < 0) return false;
        return true;
    };

    struct {
        CVector eye, target;
    } cameras[] = {{MakeVector(0, -5, -3), MakeVector(0, 1, 0)},
                   // Below the cube, inside its shadow volume.
                   {MakeVector(-0.15f, 0.0f, -0.1f), MakeVector(-0.6f, floorY, -0.5f)}};
    for (auto &cam : cameras) {
        SCOPED_TRACE(cam.eye.y);
        Camera(cam.eye, cam.target);
        CVector F = cam.target - cam.eye;
        F.Normalise();
        // The camera inside the volume is the one the near-plane projection
        // exists for.
        Render.SetParams(RS_TARGET, PASS_RENDER);
        Render.ClearVideoAndZBuffer(0, 0, 0);
        CVertexBuffer *A = w->EFFECT_SCRIPT_AMBIENT;
        A->setRGB("Ambient", 0.2f, 0.2f, 0.2f);
        A->setMatrixViewProj("VIEWPROJ");
        A->setMatrix("WORLD", floor->World);
        Render.SetParams(RS_DEPTH, DEPTH_ON);
        Render.SetParams(RS_CULL, CULL_OFF);
        Render.SetEffect(A);
        Render.SetVertexBuffer(w->AddedVB[1]);
        Render.DrawVertexBuffer();
        Render.SetEffect(nullptr);
        w->DrawAddedShadowVolume(0, 0, cube->World);
        glFinish();
        std::vector<unsigned char> st(WX * WY);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, WX, WY, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, st.data());
        Render.SetParams(RS_TARGET, PASS_RENDER);

        // Per pixel: the floor point its centre shows, and whether it is in
        // the shadow (-1 off the floor).
        const CMatrix vp = Render.viewMatrixGL * Render.effectProjection;
        const CMatrix ivp = vp.Inverse4x4();
        auto classify = [&](float X, float Y) {
            const float nx = X / WX * 2 - 1, ny = Y / WY * 2 - 1;
            CVector4 a{nx, ny, -1, 1}, b{nx, ny, 1, 1};
            a = a * ivp, b = b * ivp;
            const CVector pa = MakeVector(a.x / a.w, a.y / a.w, a.z / a.w), pb = MakeVector(b.x / b.w, b.y / b.w, b.z / b.w);
            if (std::fabs(pb.y - pa.y) < 1e-6f) return -1;
            const float t = (floorY - pa.y) / (pb.y - pa.y);
            if (t <= 0) return -1;
            const CVector q = pa + (pb - pa) * t;
            if (std::fabs(q.x) > 9 || std::fabs(q.z) > 9) return -1;
            return inside(q.x, q.z) ? 1 : 0;
        };
        int shadowed = 0, lit = 0, wrong = 0;
        for (int Y = 0; Y < WY; Y++)
            for (int X = 0; X < WX; X++) {
                const int c = classify(X + 0.5f, Y + 0.5f);
                if (c < 0) continue;
                bool edge = false;
                for (int dy = -1; dy <= 1 && !edge; dy++)
                    for (int dx = -1; dx <= 1 && !edge; dx++) edge = classify(X + 0.5f + dx, Y + 0.5f + dy) != c;
                if (edge) continue;
                const bool counted = st[Y * WX + X] != 0;
                (c ? shadowed : lit)++;
                if (counted != (c == 1)) wrong++;
            }
        EXPECT_GT(shadowed, 20);
        EXPECT_GT(lit, 20);
        EXPECT_EQ(wrong, 0);
    }
}

// The window has 8 stencil bits headless; the secondary surfaces have a
// depth buffer and no stencil. The device query answers for the context,
// whatever the target.
TEST_F(ShadowVolume, WindowHasEightStencilBitsAndSurfacesNone) {
    GLint bits = 0;
    Render.SetParams(RS_TARGET, RENDER_TARGET_WINDOW);
    glGetIntegerv(GL_STENCIL_BITS, &bits);
    EXPECT_EQ(bits, 8);
    EXPECT_TRUE(Render.CheckDevice(1));
    const int k = 2;
    if (!Render.surfaceFramebuffer[k]) Render.setupRenderTexture(k, 32, 32);
    Render.SetParams(RS_TARGET, 50038 + k);
    bits = -1;
    glGetIntegerv(GL_STENCIL_BITS, &bits);
    EXPECT_EQ(bits, 0);
    GLint depth = 0;
    glGetIntegerv(GL_DEPTH_BITS, &depth);
    EXPECT_GT(depth, 0);
    EXPECT_TRUE(Render.CheckDevice(1));
    Render.SetParams(RS_TARGET, RENDER_TARGET_WINDOW);
}

}  // namespace
