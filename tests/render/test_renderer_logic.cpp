// Renderer record logic that needs no OpenGL: construction values, default
// states, state switches of SetParams that only record, projections, lights,
// picking, CPU projections, the log, the surface size tables and the
// vertex-buffer registry.
#include "render/3d_api_base.h"
#include "render/texture.h"
#include "render/vb_registry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>
#include <unistd.h>
#include "tests/filled_storage.h"
#include "tests/mesh_test_helpers.h"

namespace {

// A light table in zero storage (the global renderer's, which sets its
// flags on first use) reads as one set up in used storage: every slot zero
// but its shadow flag, 1.
TEST(RendererLights, TableStartsAlikeInZeroAndInUsedStorage) {
    // The 0xA5 fill makes a field that setup forgets to write show up as a non-zero byte, while
    // the zero fill stands for the global renderer's storage.
    FilledStorage<CLightTable> zero(0), used(0xA5);
    CLightTable *z = new (zero.get()) CLightTable;
    CLightTable *u = new (used.get()) CLightTable;
    // Only the table in used storage is set up explicitly. The other gets its shadow flags when it
    // is converted to a slot pointer below, so that conversion has to come before the memory is
    // compared.
    u->SetUp();
    const CLightSlot *a = *z, *b = *u;
    // The comparison is by raw bytes, so padding inside a slot would count as well as the named
    // fields.
    EXPECT_EQ(memcmp(a, b, sizeof(CLightSlot) * RENDER_MAX_LIGHTS), 0);
    for (int i : {0, 5, RENDER_MAX_LIGHTS - 1}) {
        EXPECT_EQ(a[i].shadow, 1) << i;
        EXPECT_EQ(a[i].enabled, 0) << i;
        EXPECT_EQ(a[i].range, 0.0f) << i;
    }
    // Objects built with placement new need their destructors called by hand, and before the
    // storage objects go out of scope.
    z->~CLightTable();
    u->~CLightTable();
}

// A renderer made in used storage starts with the zero tables that the
// global one (in zero storage) does not write.
TEST(RendererLights, RendererInUsedStorageClearsItsTables) {
    FilledStorage<C3DAPIBASE> used(0xA5);
    C3DAPIBASE *r = new (used.get()) C3DAPIBASE;
    // One flag gathers the whole scan, so a failure gives one message rather than one for each
    // slot of the light table.
    bool clear = true;
    for (int i = 0; i < RENDER_MAX_LIGHTS; i++)
        clear = clear && r->lightUsed[i] == 0 && r->lights[i].enabled == 0 && r->lights[i].shadow == 1;
    for (void *p : r->lightmapPixels) clear = clear && p == nullptr;
    EXPECT_TRUE(clear);
    r->~C3DAPIBASE();
}

std::unique_ptr<C3DAPIBASE> Fresh() { return std::unique_ptr<C3DAPIBASE>(new C3DAPIBASE); }

// In a 4 x 4 matrix the diagonal elements are 0, 5, 10 and 15, the multiples of 5. The comparison
// is exact, so it suits matrices that were set to identity, not ones that were computed back to
// it.
bool IsIdentity(const CMatrix &m) {
    const float *e = MatrixElements(m);
    for (int i = 0; i < 16; i++)
        if (e[i] != ((i % 5 == 0) ? 1.0f : 0.0f)) return false;
    return true;
}

TEST(RendererRecord, ConstructionValues) {
    auto r = Fresh();
    EXPECT_EQ(r->windowWidth, 1024);
    EXPECT_EQ(r->windowHeight, 768);
    // The focal length equals the window height, which gives the default projection a y scale of 2
    // x 768 / 768 = 2 in FocalLengthPerspective.
    EXPECT_FLOAT_EQ(r->focal, 768.0f);
    EXPECT_FLOAT_EQ(r->nearPlane, 0.1f);
    EXPECT_FLOAT_EQ(r->farPlane, 3000.0f);
    // Slot 0 starts at half the size of the others. SetTileSecondary() with a single size keeps
    // the same relation, as TileSettersAndActiveSurface checks.
    EXPECT_EQ(r->surfaceSize[0], 128);
    for (int k = 1; k < 24; k++) EXPECT_EQ(r->surfaceSize[k], 256);
    EXPECT_EQ(r->defaultSurfaceSize, 256);
    EXPECT_EQ(r->hasStencil, 0);
    EXPECT_EQ(r->useFramebuffers, 0);
    EXPECT_EQ(r->hasMultitexture, 1);
    for (int s = 0; s < 8; s++) EXPECT_EQ(r->stageTexture[s], -555);
    EXPECT_EQ(r->stageEnvMode[0], 8448);
    EXPECT_EQ(r->polygonOffsetLevel, -666);
    EXPECT_EQ(r->projectionSize[0], -1);
    EXPECT_EQ(r->temporarySurface, 666);
    EXPECT_EQ(r->bumpTextureOffset, 1);
    EXPECT_EQ(r->lightmap1, -666);
    EXPECT_TRUE(IsIdentity(r->viewMatrix));
    EXPECT_TRUE(IsIdentity(r->reflectionMatrix));
    EXPECT_TRUE(IsIdentity(r->mainMatrix2D));
    EXPECT_EQ(r->lights[5].enabled, 0);
    EXPECT_EQ(r->lights[5].shadow, 1);
    EXPECT_EQ(sizeof(CLightSlot), 96u);
    // The list pointer refers to a member of the same object, so it is valid only while this
    // renderer exists at this address.
    EXPECT_EQ(r->lightmapList, &r->ownLightmaps);
    // The four slots start out sharing one texture container and one lightmap container, so a
    // change made through one slot is visible through the others until a slot is pointed
    // elsewhere.
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(r->textureContainer[i], r->ownTextureContainer);
        EXPECT_EQ(r->lightmapContainer[i], r->ownLightmapContainer);
    }
    EXPECT_NE(r->ownTextureContainer, r->ownLightmapContainer);
    EXPECT_EQ(r->ownTextureContainer->api, r.get());
}

TEST(RendererRecord, DefaultNamedStatesAndMirror) {
    auto r = Fresh();
    const struct {
        const char *n;
        int v;
    } expect[] = {{"i", 0}, {"h", 20}, {"f", 1}, {"B", 1}, {"J", 13}, {"Q", 1}, {"M", 1},
                  {"D", 256}, {"E", 1}, {"d", 1}, {"e", 1}, {"V", 1}, {"X", 0}, {"Y", 0},
                  {"W", 0}, {"Pixel Shaders 2.0", 0}};
    for (auto &e : expect) EXPECT_EQ(r->states.getState(e.n), e.v) << e.n;
    EXPECT_EQ(r->states.count, 34);
    // This name is not among the default states, and looking up a missing name gives -666.
    // SetParams type 30 is what records it, as SwitchTable shows.
    EXPECT_EQ(r->states.getState("g"), -666);

    vpRenderState &m = r->passStateMirror;
    for (int s = 0; s < 4; s++) {
        EXPECT_EQ(m.AlphaOp[s], 500);
        EXPECT_EQ(m.TexCoordIndex[s], 500);
        EXPECT_EQ(m.MipFilter[s], 500);
        EXPECT_EQ(m.AddressV[s], 500);
    }
    // These four fields get values unlike 500 to show which ones Stating() resets. CullMode goes
    // back to 500, while Zbias and the entries of stages 4 and 15 keep what was written, so
    // Stating() is not a full clear of the mirror.
    m.Zbias = 7;
    m.MinFilter[4] = 8;
    m.AddressU[15] = 6;
    m.CullMode = 9;
    r->Stating();
    EXPECT_EQ(m.Zbias, 7);
    EXPECT_EQ(m.MinFilter[4], 8);
    EXPECT_EQ(m.AddressU[15], 6);
    EXPECT_EQ(m.CullMode, 500);
    EXPECT_EQ(m.STENCIL, 500);
    EXPECT_EQ(m.values[122], 500);
}

TEST(RendererRecord, CheckDeviceAndContextCallbacks) {
    auto r = Fresh();
    EXPECT_FALSE(r->CheckDevice(6));
    EXPECT_FALSE(r->CheckDevice(7));
    EXPECT_FALSE(r->CheckDevice(1));
    // CheckDevice(6) follows the recorded state "D" at the time of the call: it refuses at the
    // default 256 and accepts at 8192.
    r->states["D"] = 8192;
    EXPECT_TRUE(r->CheckDevice(6));

    auto fn = [](int, int, int, int, int) { return 1; };
    // The callback index is stored one place up, so -1 goes to entry 0 and 5 to entry 6. The
    // arguments 6 and -2 would land on entries 7 and -1, outside the seven, and must leave the
    // table untouched.
    r->SetFixedContextParameters(6, fn);
    r->SetFixedContextParameters(-2, fn);
    for (int i = 0; i < 7; i++) EXPECT_EQ(r->contextCallbacks[i], nullptr);
    r->SetFixedContextParameters(-1, fn);
    r->SetFixedContextParameters(5, fn);
    EXPECT_NE(r->contextCallbacks[0], nullptr);
    EXPECT_NE(r->contextCallbacks[6], nullptr);
    // Passing null is how a callback is removed again.
    r->SetFixedContextParameters(5, nullptr);
    EXPECT_EQ(r->contextCallbacks[6], nullptr);
}

// SetParams types that only record (no OpenGL call).
TEST(SetParamsRecorded, SwitchTable) {
    // The rows share one renderer and run in order, so a pair such as (7, 8) and (7, 9) shows the
    // state going on and then off. For type 35, 15 is stored as it is, while 16 and 0 both fall
    // back to 1.
    auto r = Fresh();
    const struct {
        int type, value;
        const char *name;
        int expect;
    } rows[] = {
        {7, 8, "Y", 1},   {7, 9, "Y", 0},   {7, 11, "Z", 1},  {7, 15, "X", 1},  {7, 16, "X", 0},
        {7, 80, "W", 1},  {7, 79, "W", 0},  {8, 37, "M", 0},  {8, 36, "M", 1},  {16, 63, "K", 0},
        {16, 64, "K", 1}, {17, 66, "E", 0}, {18, 67, "d", 2}, {18, 66, "d", 0}, {19, 68, "e", 1},
        {19, 3, "e", 0},  {22, 0, "R", 0},  {22, 5, "R", 0},  {24, 76, "F", 1}, {24, 77, "F", 2},
        {24, 105, "F", 0}, {24, 95, "H", 0}, {28, 84, "L", 3}, {28, 82, "L", 0}, {29, 87, "V", 0},
        {30, 1, "g", 1},  {33, 92, "I", 1}, {35, 15, "B", 15}, {35, 16, "B", 1}, {35, 0, "B", 1},
        {36, 265, "f", 0}, {36, 264, "f", 1},
    };
    for (auto &row : rows) {
        r->SetParams(row.type, row.value);
        EXPECT_EQ(r->states.getState(row.name), row.expect) << row.type << " " << row.value;
    }
    // This switch lives in a global, not in the renderer, so it outlasts r. The second call puts
    // it back to 0 for whatever runs next.
    r->SetParams(RS_VOLUME, VOLUME_ALTERNATIVE_PROGRAM);
    EXPECT_EQ(G_VertexProgram_ShadowVolume, 1);
    r->SetParams(RS_VOLUME, VOLUME_ALTERNATIVE);
    EXPECT_EQ(G_VertexProgram_ShadowVolume, 0);
}

TEST(SetParamsRecorded, SurfacesLightingMaterialsAlphaTest) {
    auto r = Fresh();
    // Surface codes start at 50038 for the first surface, and the count is the code minus 50038
    // plus 1: code 50061 gives 24, the size of the table. One code further would need 25 and is
    // ignored.
    r->SetParams(RS_SURFACES, 50038 + 23);
    EXPECT_EQ(r->surfaceCount, 24);
    EXPECT_EQ(r->useFramebuffers, 1);
    r->SetParams(RS_SURFACES, 50038 + 24);  // beyond the table
    EXPECT_EQ(r->surfaceCount, 24);
    r->SetParams(8, 5);
    EXPECT_EQ(r->surfaceCount, 24);
    r->SetParams(RS_SURFACES, SURFACES_OFF);
    EXPECT_EQ(r->useFramebuffers, 0);
    r->SetParams(RS_SURFACES, SURFACES_ONE);
    EXPECT_EQ(r->surfaceCount, 1);

    r->SetParams(RS_LIGHTING, LIGHTING_ON);
    EXPECT_EQ(r->lightingOn, 1);
    // A value other than the switch constants turns lighting off here, rather than being ignored.
    r->SetParams(10, 2);
    EXPECT_EQ(r->lightingOn, 0);
    r->SetParams(RS_MATERIALS, MATERIALS_OFF);
    EXPECT_EQ(r->materialsOn, 0);
    // Lighting was just turned off, so the check below shows that this one value raises both
    // flags.
    r->SetParams(RS_MATERIALS, MATERIALS_AND_LIGHTING);
    EXPECT_EQ(r->materialsOn, 1);
    EXPECT_EQ(r->lightingOn, 1);

    r->SetParams(RS_BUMP_OFFSET, -4);
    EXPECT_EQ(r->bumpTextureOffset, -4);
    r->SetParams(RS_ALPHA_TEST, STATE_ENABLE);
    EXPECT_EQ(r->alphaTestOn, 1);
    // A plain number is taken as a byte-sized reference and scaled to 0..1: 51 / 255 = 0.2. At 300
    // the value is past 255, so the old reference stays.
    r->SetParams(RS_ALPHA_TEST, 51);
    EXPECT_FLOAT_EQ(r->alphaRef, 0.2f);
    r->SetParams(21, 300);  // ignored
    EXPECT_FLOAT_EQ(r->alphaRef, 0.2f);
    // Disabling also clears the reference, so enabling the test again does not bring back the
    // earlier 0.2.
    r->SetParams(RS_ALPHA_TEST, STATE_DISABLE);
    EXPECT_EQ(r->alphaTestOn, 0);
    EXPECT_EQ(r->alphaRef, 0.0f);

    // Types that do nothing.
    int before = r->states.count;
    // An unchanged count shows that none of these types added a named state.
    for (int t : {2, 3, 13, 23, 25, 26, 27, 31, 32, 34, 0, 37, -1}) r->SetParams(t, 1);
    EXPECT_EQ(r->states.count, before);
}

TEST(Projections, FocalLengthPerspective) {
    auto r = Fresh();
    r->windowWidth = 1024;
    r->windowHeight = 768;
    r->SetProjection();
    const float *p = MatrixElements(r->projectionMatrix);
    // The y scale is 2 x focal / height = 2 x 768 / 768 = 2, and the x scale shrinks with the
    // aspect ratio: 2 x 768 / 1024 = 1.5.
    EXPECT_NEAR(p[5], 2.0f, 1e-4);
    EXPECT_NEAR(p[0], 2.0f * 768 / 1024, 1e-4);
    EXPECT_FLOAT_EQ(p[11], -1.0f);
    EXPECT_FLOAT_EQ(p[15], 0.0f);
    EXPECT_NEAR(p[10], (-0.1f - 3000.0f) / (3000.0f - 0.1f), 1e-6);
    EXPECT_NEAR(p[14], -2.0f * 0.1f * 3000.0f / (3000.0f - 0.1f), 1e-5);
    const float *g = MatrixElements(r->projectionMatrixGL);
    const float *e = MatrixElements(r->effectProjection);
    // The GL copy negates the y and z scales but keeps the z translation, so it is not simply the
    // other matrix with its sign changed. It belongs with viewMatrixGL, whose y and z are negated
    // as well. The effect projection keeps the unflipped y scale.
    EXPECT_FLOAT_EQ(g[5], -p[5]);
    EXPECT_FLOAT_EQ(g[10], -p[10]);
    EXPECT_FLOAT_EQ(g[14], p[14]);
    EXPECT_FLOAT_EQ(e[5], p[5]);
    EXPECT_EQ(r->projectionSize[0], -1);

    r->renderScale = 2.0f;
    // The render scale multiplies the y scale on the window: 2 x 2 = 4.
    r->SetProjection();
    EXPECT_NEAR(MatrixElements(r->projectionMatrix)[5], 4.0f, 1e-3);

    // An explicit size is recorded, unlike the call without arguments above, which left -1.
    // SetProjection2() also takes a size but leaves the recorded one alone.
    r->SetProjection(640, 480);
    EXPECT_EQ(r->projectionSize[0], 640);
    EXPECT_EQ(r->projectionSize[1], 480);
    r->SetProjection2(100, 100);
    EXPECT_EQ(r->projectionSize[0], 640);
    // Not on the window: the size is not recorded.
    r->states["J"] = 50038;
    r->SetProjection(10, 10);
    EXPECT_EQ(r->projectionSize[0], 640);
}

TEST(Projections, SquareSurfaceOrthoAndFov) {
    auto r = Fresh();
    r->renderScale = 2.0f;
    r->currentTarget = 2;
    r->states["M"] = 0;
    // On a surface with state "M" at 0 the projection is square, and the render scale of 2 is left
    // out: the y scale is 2, where the window would get 4.
    r->SetProjection();
    const float *p = MatrixElements(r->projectionMatrix);
    EXPECT_FLOAT_EQ(p[0], p[5]);
    EXPECT_NEAR(p[5], 2.0f, 1e-4);  // unit render scale

    r->SetOrthoProjection(2, 2);
    // One orthographic call has to write the same scales to the three matrices, including the GL
    // copy, which gets no y flip here as it does in the perspective case.
    for (const CMatrix *m : {&r->projectionMatrix, &r->projectionMatrixGL, &r->effectProjection}) {
        EXPECT_FLOAT_EQ(MatrixElements(*m)[0], -1.0f);
        EXPECT_FLOAT_EQ(MatrixElements(*m)[5], -1.0f);
    }
    r->currentTarget = -1;
    // The y scale is the cotangent of half the angle: for 90 degrees, 1 / tan(45) = 1.
    r->SetProjectionFov(90.0f);
    EXPECT_NEAR(MatrixElements(r->projectionMatrix)[5], 1.0f, 1e-4);

    float m[16];
    // The arguments are width, height, near and far. Width 4 gives 2 / 4 = 0.5, and depth maps to
    // 0..1: z = 1 gives 0.5 - 0.5 = 0, and z = 3 gives 1.5 - 0.5 = 1.
    myglOrtho(m, 4, 2, 1, 3);
    EXPECT_FLOAT_EQ(m[0], 0.5f);
    EXPECT_FLOAT_EQ(m[10], 0.5f);
    EXPECT_FLOAT_EQ(m[14], -0.5f);
}

// Multiplies a row vector by the matrix, with the translation in elements 12 and 13, then divides
// by W. W must not be 0, and the depth is dropped from the result.
CVector Apply(const CMatrix &M, float x, float y, float z) {
    const float *m = MatrixElements(M);
    float X = x * m[0] + y * m[4] + z * m[8] + m[12];
    float Y = x * m[1] + y * m[5] + z * m[9] + m[13];
    float W = x * m[3] + y * m[7] + z * m[11] + m[15];
    return V(X / W, Y / W, 0);
}

TEST(Projections, PixelRectangles) {
    auto r = Fresh();
    r->SetProjection2D(0, 0, 800, 600, 0, 1, 1);
    // SetProjection2D() puts the origin at the top left with y growing downwards, so (0, 0) lands
    // at (-1, 1). OrthoMatrix() below puts it at the bottom left, so the same point lands at (-1,
    // -1).
    CVector a = Apply(r->projection2D, 0, 0, 0), b = Apply(r->projection2D, 800, 600, 0);
    EXPECT_NEAR(a.x, -1, 1e-6);
    EXPECT_NEAR(a.y, 1, 1e-6);
    EXPECT_NEAR(b.x, 1, 1e-6);
    EXPECT_NEAR(b.y, -1, 1e-6);
    EXPECT_TRUE(IsIdentity(r->viewMatrix));
    CMatrix o;
    OrthoMatrix(&o, 0, 800, 0, 600, 0, 1, 1);
    CVector c = Apply(o, 0, 0, 0);
    EXPECT_NEAR(c.x, -1, 1e-6);
    EXPECT_NEAR(c.y, -1, 1e-6);
}

TEST(Matrices, WorldViewReflection) {
    auto r = Fresh();
    CMatrix view, world, refl;
    view.Id();
    view.Translation(1, 2, 3);
    r->LoadViewMatrix(view);
    // The GL view negates y and z, so the translation (1, 2, 3) becomes (1, -2, -3), while
    // viewMatrix keeps the values as given.
    const float *g = MatrixElements(r->viewMatrixGL);
    EXPECT_FLOAT_EQ(g[12], 1);
    EXPECT_FLOAT_EQ(g[13], -2);
    EXPECT_FLOAT_EQ(g[14], -3);
    EXPECT_FLOAT_EQ(g[5], -1);
    EXPECT_FLOAT_EQ(MatrixElements(r->viewMatrix)[13], 2);

    world.Id();
    world.Translation(5, 0, 0);
    refl.Id();
    refl.Scaling(1, -1, 1);
    r->LoadWorldMatrix(world);
    // The reflection is stored here but enters worldMatrix only in LoadWorldMatrix(). After
    // changing the reflection, the world matrix has to be loaded again; reloading the view is not
    // enough.
    r->LoadReflectionMatrix(refl);
    r->LoadViewMatrix(view);
    EXPECT_FLOAT_EQ(MatrixElements(r->worldMatrix)[5], 1);  // not yet reflected
    r->LoadWorldMatrix(world);
    EXPECT_FLOAT_EQ(MatrixElements(r->worldMatrix)[5], -1);
    // Row vectors make the order world first, then view. Swapping the factors would give a
    // different matrix.
    CMatrix wv = r->worldMatrix * r->viewMatrixGL;
    for (int i = 0; i < 16; i++)
        EXPECT_FLOAT_EQ(MatrixElements(r->worldViewMatrix)[i], MatrixElements(wv)[i]);

    float out[16];
    LoadModelMatrixGL(world, out);
    EXPECT_FLOAT_EQ(out[12], 5);
}

TEST(Lights, SettersAndSpecularOnly) {
    auto r = Fresh();
    // After the colour come the attenuation and the range. This shorter overload sets the specular
    // colour to 1, while the longer one used below takes it as three more arguments.
    r->SetLightPoint(3, V(1, 2, 3), 0.5f, 0.25f, 1, 2.0f, 100.0f);
    CLightSlot &l = r->lights[3];
    EXPECT_EQ(r->lightUsed[3], 1);
    EXPECT_EQ(l.enabled, 0);  // setting does not enable
    EXPECT_FLOAT_EQ(l.diffuse[1], 0.25f);
    EXPECT_FLOAT_EQ(l.specular[0], 1);
    EXPECT_FLOAT_EQ(l.range, 100);
    // Enabling a light as specular only zeroes its diffuse colour. The original is kept, because
    // DisableLight() brings 0.5 back, so a disable is needed before the light can be used
    // normally.
    r->EnableLightSpecular(3);
    EXPECT_EQ(l.enabled, 1);
    EXPECT_FLOAT_EQ(l.diffuse[0], 0);
    r->DisableLight(3);
    EXPECT_EQ(l.enabled, 0);
    EXPECT_FLOAT_EQ(l.diffuse[0], 0.5f);

    // The direction is normalised when stored, so a length of 10 becomes 1. Setting the same slot
    // as a point light afterwards must clear the directional flag.
    r->SetLightDirectionnal(4, V(0, 0, 10), 1, 1, 1);
    EXPECT_EQ(r->lights[4].directional, 1);
    EXPECT_NEAR(r->lights[4].position.z, 1, 1e-3);
    r->SetLightPoint(4, V(0, 0, 0), 1, 1, 1, 0.1f, 0.2f, 0.3f, 1, 1);
    EXPECT_EQ(r->lights[4].directional, 0);
    EXPECT_FLOAT_EQ(r->lights[4].specular[2], 0.3f);
    r->DisableShadowLight(4);
    EXPECT_EQ(r->lights[4].shadow, 0);

    // Slots outside the table are ignored.
    r->SetLightPoint(1024, V(0, 0, 0), 1, 1, 1, 1, 1);
    r->SetLightPoint(-1, V(0, 0, 0), 1, 1, 1, 1, 1);
    r->EnableLight(5000);
    r->DisableLight(-3);
    r->EnableShadowLight(1024);
}

TEST(Lights, NearestLightQueries) {
    auto r = Fresh();
    CVector p = V(0, 0, 0);
    EXPECT_EQ(GetCloserLight(r.get(), p), -1);
    // Slots 7 and 3 are both 5 units away, slot 9 is nearer at 1, and slot 64 is nearest of all.
    // Slot 9 stays disabled until the end, so the first searches pass over it.
    r->SetLightPoint(7, V(5, 0, 0), 1, 1, 1, 1, 10);
    r->SetLightPoint(3, V(0, 5, 0), 1, 1, 1, 1, 10);
    r->SetLightPoint(9, V(1, 0, 0), 1, 1, 1, 1, 10);
    r->SetLightPoint(64, V(0.1f, 0, 0), 1, 1, 1, 1, 10);
    r->EnableLight(7);
    r->EnableLight(3);
    r->EnableLight(64);  // beyond the 64 slots searched
    EXPECT_EQ(GetCloserLight(r.get(), p), 3);  // equal distances keep slot order
    // The first argument after the renderer is the slot to leave out. With 3 excluded the equally
    // distant 7 is next; 999 matches no searched slot, so the plain nearest comes back.
    EXPECT_EQ(GetSecondCloserLight(r.get(), 3, p), 7);
    EXPECT_EQ(GetSecondCloserLight(r.get(), 999, p), 3);
    r->EnableLight(9);
    EXPECT_EQ(GetCloserLight(r.get(), p), 9);
}

TEST(Lights, LightSums) {
    auto r = Fresh();
    r->SetAmbient(0.1f, 0.2f, 0.3f);
    float cr, cg, cb;
    // With no lights set up, the sum is just the ambient colour.
    r->Light(V(0, 0, 0), V(0, 0, 1), &cr, &cg, &cb);
    EXPECT_FLOAT_EQ(cr, 0.1f);
    EXPECT_FLOAT_EQ(cb, 0.3f);
    r->SetLightPoint(0, V(0, 0, 2), 1, 1, 1, 0.5f, 10);  // straight above, d = 2
    r->SetLightPoint(1, V(0, 0, -2), 1, 1, 1, 0.5f, 10); // behind the surface
    r->SetLightPoint(2, V(0, 0, 50), 1, 1, 1, 0.5f, 10); // out of range
    r->SetLightPoint(3, V(0, 0, 0), 1, 1, 1, 0.5f, 10);  // at the point
    for (int i = 0; i < 4; i++) r->EnableLight(i);
    // The light count is set by hand so that the sum covers slots 0 to 3. Of these, slot 0 alone
    // adds light.
    r->nLights = 4;
    // The normal has length 3, yet the result is the same as for a unit normal, so Light()
    // normalises it.
    r->Light(V(0, 0, 0), V(0, 0, 3), &cr, &cg, &cb);
    EXPECT_NEAR(cr, 0.1f + 1.0f, 1e-5);  // 1 / (2 x 0.5), k = 1
    // The overload with a slot number gives that light's share alone, without ambient, so a light
    // behind the surface gives exactly 0.
    r->Light(1, V(0, 0, 0), V(0, 0, 1), &cr, &cg, &cb);
    EXPECT_FLOAT_EQ(cr, 0);
    // The normal is at 45 degrees to the light, so the share is cos(45) = 0.7071 times the falloff
    // of 1.
    r->Light(0, V(0, 0, 0), V(1, 0, 1), &cr, &cg, &cb);
    EXPECT_NEAR(cr, 0.70710678f, 1e-5);
    // f = 1 / (d x attenuation) whatever the attenuation's sign; only an
    // attenuation of 0 (a directional slot), 1 / 0, falls back to 1.
    r->SetLightPoint(4, V(0, 0, 10), 1, 1, 1, -0.05f, 20);
    // Here f = 1 / (10 x -0.05) = -2, and it is not clamped. Slot 4 was never enabled, so the
    // overload with a slot number does not look at that flag.
    r->Light(4, V(0, 0, 0), V(0, 0, 1), &cr, &cg, &cb);
    EXPECT_NEAR(cr, -2.0f, 1e-5);
    r->SetLightPoint(4, V(0, 0, 10), 1, 1, 1, 0.0f, 20);
    r->Light(4, V(0, 0, 0), V(0, 0, 1), &cr, &cg, &cb);
    EXPECT_NEAR(cr, 1.0f, 1e-5);
}

TEST(Picking, RayThroughPixel) {
    auto r = Fresh();
    CMatrix view;
    view.Id();
    // The view matrix holds the inverse of the camera's position, hence the negated values.
    view.Translation(-1, -2, -3);  // camera at (1, 2, 3) looking along +z
    r->LoadViewMatrix(view);
    r->windowWidth = 800;
    r->windowHeight = 600;
    r->SetProjection();
    // The centre pixel gives an offset of 2 x 400 / 800 - 1 = 0, so the result is the camera
    // position moved one unit forward, z = 3 + 1 = 4. It is a point in the world, not a direction.
    CVector c = r->PickVecteur(400, 300);
    EXPECT_NEAR(c.x, 1, 1e-5);
    EXPECT_NEAR(c.y, 2, 1e-5);
    EXPECT_NEAR(c.z, 4, 1e-5);
    // Picking divides by the x scale of the effect projection, so SetProjection() has to run after
    // the window size changes. At the left edge the offset is (0 - 1) / e0.
    float e0 = MatrixElements(r->effectProjection)[0];
    CVector l = r->PickVecteur(0, 300);
    EXPECT_NEAR(l.x, 1 - 1 / e0, 1e-4);
    // A negative size enters the formula as it is: (2 x 200 / -800 - 1) / e0.
    CVector n = r->PickVecteur(200, 300, -800, 600);
    EXPECT_NEAR(n.x, 1 - 1.5f / e0, 1e-4);
    // The world matrix plays no part.
    CMatrix w;
    w.Id();
    w.Translation(100, 0, 0);
    r->LoadWorldMatrix(w);
    CVector c2 = r->PickVecteur(400, 300, 800, 600);
    EXPECT_NEAR(c2.x, c.x, 1e-6);
}

TEST(Projections, ProjectPointToScreen) {
    auto r = Fresh();
    r->windowWidth = 800;
    r->windowHeight = 600;
    r->SetProjection2D(0, 0, 800, 600, 0, 1, 1);
    float *s = MatrixElements(r->screenMatrix);
    // The screen matrix scales and shifts the -1..1 range to pixels. For x, 200 becomes -0.5 and
    // then 400 - 200 = 200; for y, 150 becomes 0.5 and then 300 + 150 = 450, so the result counts
    // y from the bottom.
    s[0] = s[12] = 400;
    s[5] = s[13] = 300;
    CVector p = V(200, 150, 0);
    CVector2 q = r->Project2D(p);
    EXPECT_NEAR(q.x, 400 + 400 * (2 * 200.0f / 800 - 1), 1e-3);
    EXPECT_NEAR(q.y, 300 + 300 * (1 - 2 * 150.0f / 600), 1e-3);
}

TEST(SurfaceTables, TileSettersAndActiveSurface) {
    auto r = Fresh();
    // One size fills the whole table, except that slot 0 gets half by integer division: 301 / 2 =
    // 150.
    r->SetTileSecondary(301);
    EXPECT_EQ(r->surfaceSize[0], 150);
    EXPECT_EQ(r->surfaceWidth[0], 150);
    EXPECT_EQ(r->surfaceHeight[5], 301);
    EXPECT_EQ(r->defaultSurfaceSize, 301);
    EXPECT_EQ(r->surfaceSizesSet, 1);
    // With a surface code the setter changes one slot: 50040 - 50038 = 2.
    r->SetTileSecondary(50040, 64, 32);
    EXPECT_EQ(r->surfaceWidth[2], 64);
    EXPECT_EQ(r->surfaceHeight[2], 32);
    // Code 50068 means slot 30 + 2 = 32, past the 24 entries, and 13 is the window's code. Both
    // must leave the table as it was.
    r->SetTileSecondary(50040 + 30, 8);  // outside the table
    r->SetTileSecondary(13, 8);
    EXPECT_EQ(r->surfaceWidth[23], 301);
    EXPECT_EQ(r->GetSurfaceActive(), 13);
    EXPECT_TRUE(r->IsPrimarySurface());
    // The current target holds a slot number, with -1 for the window, whereas GetSurfaceActive()
    // answers with the code, 50038 + 2.
    r->currentTarget = 2;
    EXPECT_EQ(r->GetSurfaceActive(), 50040);
    EXPECT_EQ(r->GetWidth(), 64);
}

TEST(Utilities, CheckExtensionWholeWords) {
    const char *list = "GL_ARB_one GL_ARB_two GL_EXT_last";
    EXPECT_EQ(C3DAPIBASE::CheckExtension((char *)"GL_EXT_last", list), 1);
    EXPECT_EQ(C3DAPIBASE::CheckExtension((char *)"GL_ARB_one", list), 1);
    // A shorter name that is the start of a listed one must not match, and neither must a name
    // containing a space, although both occur in the list as plain substrings.
    EXPECT_EQ(C3DAPIBASE::CheckExtension((char *)"GL_ARB_tw", list), 0);
    EXPECT_EQ(C3DAPIBASE::CheckExtension((char *)"GL_ARB_one GL", list), 0);
    EXPECT_EQ(C3DAPIBASE::CheckExtension((char *)"GL_ARB_one", ""), 0);
    // Gives the smallest power of two that is not below the argument, with 0 treated as 1.
    EXPECT_EQ(Exposantde2(0), 1);
    EXPECT_EQ(Exposantde2(1), 1);
    EXPECT_EQ(Exposantde2(3), 4);
    EXPECT_EQ(Exposantde2(256), 256);
    EXPECT_EQ(Exposantde2(257), 512);
}

TEST(Utilities, LogFileEmptiedByFirstLineThenAppended) {
    // mkdtemp() replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/lib3dlogXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/lib3d_log.txt";
    FILE *f = fopen(path.c_str(), "w");
    fputs("old contents\n", f);
    fclose(f);
    const char *saved = logfilelib3D;
    logfilelib3D = path.c_str();
    // This global flag makes the next log line empty the file; the lines after it append. Setting
    // it here keeps the test independent of earlier logging.
    LIB3Dfirst = 1;
    C3DAPIBASE::LIB3DLog("first");
    C3DAPIBASE::LIB3DLog("count", 12);
    C3DAPIBASE::LIB3DLog("v", V(1, 2.5f, -3));
    // The global pointer is restored because it points into path, which is gone once the test
    // ends.
    logfilelib3D = saved;
    f = fopen(path.c_str(), "r");
    char buf[256] = {0};
    size_t n = fread(buf, 1, sizeof(buf) - 1, f);
    fclose(f);
    EXPECT_EQ(std::string(buf, n), "first\ncount:12\nv:1.000000,2.500000,-3.000000\n");
    unlink(path.c_str());
    rmdir(dir);
}

TEST(VertexBufferRegistry, NewDelReleaseRestore) {
    VBContainer reg;
    // No objects exist at these addresses, so the registry may store and compare them but must not
    // read through them, even in Release() and Restore().
    CVertexBuffer *a = reinterpret_cast<CVertexBuffer *>(0x10);
    CVertexBuffer *b = reinterpret_cast<CVertexBuffer *>(0x20);
    reg.Release();
    reg.Restore();
    EXPECT_EQ(reg.Length, 0);
    reg.New(a);
    reg.New(b);
    reg.New(a);
    reg.Del(reinterpret_cast<CVertexBuffer *>(0x30));
    EXPECT_EQ(reg.Length, 3);
    // The same buffer may be registered twice, and Del() removes one entry, the first match: a, b,
    // a becomes b, a.
    reg.Del(a);
    ASSERT_EQ(reg.Length, 2);
    EXPECT_EQ(reg.First->data.vb, b);
    EXPECT_EQ(reg.Last->data.vb, a);
    reg.Release();
    reg.Restore();
    EXPECT_EQ(reg.Length, 2);
    EXPECT_EQ(reg.Current, nullptr);
    reg.Free();
    EXPECT_EQ(reg.Length, 0);
}

TEST(TextureLogic, MaxLevelRuleEndsForEverySize) {
    // These values follow log2(size) - 4 with a floor of 2: 256 gives 8 - 4 = 4, and 8192 gives 13
    // - 4 = 9. Sizes between powers of two must give a result as well.
    EXPECT_EQ(TextureMaxLevel(256, true), 4);
    EXPECT_EQ(TextureMaxLevel(128, true), 3);
    EXPECT_EQ(TextureMaxLevel(64, true), 2);
    EXPECT_EQ(TextureMaxLevel(32, true), 2);
    EXPECT_EQ(TextureMaxLevel(1, true), 2);
    EXPECT_EQ(TextureMaxLevel(8192, true), 9);
    for (int m = 33; m < 64; m++) EXPECT_EQ(TextureMaxLevel(m, true), 2) << m;
    for (int m = 1; m < 5000; m++) EXPECT_GE(TextureMaxLevel(m, true), 2);
    EXPECT_EQ(TextureMaxLevel(256, false), 1);
}

TEST(TextureLogic, HalfSizeImageWeights) {
    // 4 x 2 source, one channel varying: centre weights 6/5/4 with edge
    // neighbours folded into the centre.
    unsigned char src[4 * 2 * 4];
    for (int i = 0; i < 8; i++)
        for (int c = 0; c < 4; c++) src[i * 4 + c] = (unsigned char)(i * 10 + c);
    unsigned char *out = CreateMipMap(src, 4, 2, 4);
    ASSERT_NE(out, nullptr);
    auto s = [&](int x, int y) { return src[(y * 4 + x) * 4]; };
    // The weights add up to 8, so the shift by 3 is the division. In this corner two neighbours
    // are missing and the centre gets 6: (0 + 10 + 40) >> 3 = 6.
    EXPECT_EQ(out[0], (6 * s(0, 0) + s(1, 0) + s(0, 1)) >> 3);
    // The second output pixel samples source column 2, where just the row above is missing: (5 x
    // 20 + 10 + 30 + 60) >> 3 = 25.
    EXPECT_EQ(out[4], (5 * s(2, 0) + s(1, 0) + s(3, 0) + s(2, 1)) >> 3);
    EXPECT_EQ(out[5], (5 * (src[9] ) + src[5] + src[13] + src[25]) >> 3);
    free(out);
    // The last argument is the number of bytes per output pixel, so with 8 the second pixel starts
    // at byte 8. The caller releases the result with free().
    unsigned char *wide = CreateMipMap(src, 4, 2, 8);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide[8], (5 * s(2, 0) + s(1, 0) + s(3, 0) + s(2, 1)) >> 3);
    free(wide);
    // A 1 x 1 image has no smaller level, so null is returned and nothing has to be freed.
    EXPECT_EQ(CreateMipMap(src, 1, 1, 4), nullptr);
}

TEST(ScreenCapture, ThumbnailSamplesEveryFourthColumnAndThirdRow) {
    const int w = 1024, h = 768;
    std::vector<unsigned char> img((size_t)w * h * 4);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // Each pixel stores its own column and row, split into low and high bytes, so a
            // thumbnail pixel tells which source pixel it came from.
            unsigned char *p = &img[((size_t)y * w + x) * 4];
            p[0] = (unsigned char)(x & 255);
            p[1] = (unsigned char)(x >> 8);
            p[2] = (unsigned char)(y & 255);
            p[3] = (unsigned char)(y >> 8);
        }
    std::vector<unsigned char> t(256 * 256 * 4);
    BuildThumbnail(img.data(), w, h, t.data());
    for (int y : {0, 1, 100, 255})
        for (int x : {0, 1, 77, 255}) {
            const unsigned char *p = &t[((size_t)y * 256 + x) * 4];
            // Column 255 comes from 4 x 255 = 1020. Row 255 comes from 3 x 255 = 765, whose low
            // byte is 253, and the fourth byte is overwritten with 255 instead of being copied.
            EXPECT_EQ(p[0] | (p[1] << 8), 4 * x);
            EXPECT_EQ(p[2], (3 * y) & 255);
            EXPECT_EQ(p[3], 255);
        }
}

} // namespace

// The small renderer operations on records and matrices: named states,
// material colours, the 2D matrix load, the view-projection product, the
// projection that leaves the projection size alone, and the frame timer.
TEST(RendererRecord, SmallOperationsOnRecordsAndMatrices) {
    CState s("Zb");
    EXPECT_STREQ(s.name, "Zb");
    EXPECT_EQ(s.value, 0);
    EXPECT_EQ(s.saved, 0);
    // The id is the sum of the character codes, 90 + 98 = 188, so "bZ" would have the same id.
    // Equal ids do not prove equal names.
    EXPECT_EQ(s.id, 'Z' + 'b');
    EXPECT_EQ(s.valid, 1);

    CMaterial m;
    m.setAmbient(0.1f, 0.2f, 0.3f, 0.4f);
    m.setDiffuse(0.5f, 0.6f, 0.7f, 0.8f);
    m.setSpecular(0.9f, 1.0f, 0.0f, 0.25f);
    EXPECT_EQ(std::vector<float>(m.ambient, m.ambient + 4), (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f}));
    EXPECT_EQ(std::vector<float>(m.diffuse, m.diffuse + 4), (std::vector<float>{0.5f, 0.6f, 0.7f, 0.8f}));
    EXPECT_EQ(std::vector<float>(m.specular, m.specular + 4), (std::vector<float>{0.9f, 1.0f, 0.0f, 0.25f}));

    auto r = Fresh();
    CMatrix a, main2d;
    a.Id();
    main2d.Id();
    // The values are chosen so that the product depends on the order: element 3 is 2 one way round
    // and 6 the other.
    a.m[3] = 2;
    main2d.m[0] = 3;
    main2d.m[7] = -1;
    // The main matrix has to be loaded first, because LoadMatrix2D() multiplies by the one held at
    // that moment and writes the product to three matrices.
    r->LoadMainMatrix2D(main2d);
    r->LoadMatrix2D(a);
    const CMatrix want = a * main2d;
    for (const CMatrix *got : {&r->worldViewMatrix, &r->viewMatrix, &r->viewMatrixGL})
        EXPECT_EQ(memcmp(got->m, want.m, sizeof want.m), 0);

    r->projectionMatrixGL.Id();
    r->projectionMatrixGL.m[5] = 4;
    CMatrix vp;
    r->CalcViewProj(&vp);
    const CMatrix vp_want = r->viewMatrixGL * r->projectionMatrixGL;
    EXPECT_EQ(memcmp(vp.m, vp_want.m, sizeof vp.m), 0);

    // SetProjection2() builds the window's projection and keeps the size.
    r->SetProjection();
    const CMatrix window_projection = r->projectionMatrixGL;
    r->projectionSize[0] = 7;
    r->projectionSize[1] = 9;
    // Overwriting the matrix makes sure the comparison below sees what SetProjection2() builds,
    // not what SetProjection() left behind.
    r->projectionMatrixGL.Id();
    r->SetProjection2();
    EXPECT_EQ(memcmp(r->projectionMatrixGL.m, window_projection.m, sizeof window_projection.m), 0);
    EXPECT_EQ(r->projectionSize[0], 7);
    EXPECT_EQ(r->projectionSize[1], 9);

    // The timer gives the milliseconds since its last reading and restarts.
    r->TimeInitFPS();
    const double start = lib3d_prevdt;
    // The sleep is 20 ms. TimeGetFPS() answers in milliseconds while lib3d_prevdt is in seconds,
    // hence 19.9 and 0.0199 with a little room for rounding. There is no upper limit, since a
    // sleep may run long.
    usleep(20000);
    EXPECT_GE(r->TimeGetFPS(), 19.9f);
    EXPECT_GT(lib3d_prevdt, start + 0.0199);
    const double restarted = lib3d_prevdt;
    EXPECT_GE(r->TimeGetFPS(), 0.0f);
    EXPECT_GE(lib3d_prevdt, restarted);
}
