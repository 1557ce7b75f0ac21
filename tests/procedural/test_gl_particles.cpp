// Particles, lightning bolts and quick balls drawn on a real OpenGL context
// (Mesa's llvmpipe when there is no display) and read back from the window.
#include "tests/render/gl_test_window.h"

#include "anim/animation_time.h"
#include "app/prog.h"
#include "core/image.h"
#include "core/png.h"
#include "mesh/object3d.h"
#include "procedural/lightning.h"
#include "procedural/metaballs.h"
#include "procedural/particles.h"
#include "procedural/quickballs.h"
#include "render/3d_api_base.h"
#include "render/builtin_effects.h"
#include "render/draw_log.h"
#include "render/vertex_buffer.h"
#include "scene/frame_state.h"
#include "scene/wox.h"
#include "builtins/builtins_hosts.h"
#include "builtins/builtins_particles.h"
#include "builtins/translate.h"
#include "script/script_load.h"
#include "script/script_types.h"

#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

enum { W = 320, H = 240, WHITE = 5, ORANGE = 6 };

struct ParticleDraw : ::testing::Test {
    static bool ready;
    static void SetUpTestSuite() {
        ready = OpenTestWindow(W, H) && Render.InitVideoWindowed(WX, WY, 32) == 1;
        if (!ready) return;
        TheClass3DAPI = &Render;
        setParticulesEngine();
        GenereThunderBolt();
        // Secondary surfaces drawn through framebuffers, as the player
        // sets them up; the quick balls' density image is surface 6.
        Render.SetParams(RS_SURFACES, RENDER_TARGET_SURFACE0 + 7);
        Render.setupRenderTexture(6, 512, 512);
    }
    static void TearDownTestSuite() {
        for (int i = 0; i < PARTICLE_SYSTEMS; i++) FreeParticleSystem(i);
        killParticulesEngine();
        FreeThunderBolt();
        FREE_QUICKBALLS();
        Render.FreeVideo();
        CloseTestWindow();
    }
    void SetUp() override {
        ASSERT_TRUE(ready);
        ASSERT_TRUE(effect_hll_diffuse.HasGLSLEffect());
        RENDERX = WX, RENDERY = WY;
        secondary_rendertarget = RENDER_TARGET_WINDOW;
        scale_rendertarget = 0;
        Solid(WHITE, 255, 255, 255);
        Solid(ORANGE, 255, 128, 0);
        Render.SetParams(RS_TARGET, RENDER_TARGET_WINDOW);
        Render.InitViewport();
        CMatrix id;
        id.Id();
        Render.LoadWorldMatrix(id);
        Render.LoadViewMatrix(id);
        Render.SetProjection();
        Render.ClearVideoAndZBuffer(0, 0, 0);
        Camera = MakeVector(0, 0, 0);
        Target = MakeVector(0, 0, 10);
        ResetThunder();
        QuickBallsReset(true);
        ANIM = 1;
    }
    void TearDown() override {
        for (int i = 0; i < PARTICLE_SYSTEMS; i++) FreeParticleSystem(i);
        ResetThunder();
        ANIM = 0;
    }
    static void Solid(int n, unsigned char cr, unsigned char cg, unsigned char cb) {
        std::vector<unsigned char> px(16 * 16 * 4);
        for (size_t i = 0; i < px.size(); i += 4) px[i] = cr, px[i + 1] = cg, px[i + 2] = cb, px[i + 3] = 255;
        Render.CreateTexture(n, 16, 16, (char *)px.data(), 16, 16, 1);
    }
    // The window as RGBA rows from the top.
    static std::vector<unsigned char> Window() {
        std::vector<unsigned char> px((size_t)W * H * 4);
        glFinish();
        glBindFramebuffer(GL_FRAMEBUFFER, PlatformWindowFramebuffer());
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        std::vector<unsigned char> top(px.size());
        for (int y = 0; y < H; y++) memcpy(&top[(size_t)y * W * 4], &px[(size_t)(H - 1 - y) * W * 4], (size_t)W * 4);
        return top;
    }
    static const unsigned char *At(const std::vector<unsigned char> &px, int x, int y) {
        return &px[((size_t)y * W + x) * 4];
    }
    // Pixels of the rectangle brighter than `level` in channel c.
    static int Lit(const std::vector<unsigned char> &px, int x0, int y0, int x1, int y1, int c, int level) {
        int n = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) n += At(px, x, y)[c] > level;
        return n;
    }
    static void Save(std::vector<unsigned char> px, const char *name) {
        for (size_t i = 3; i < px.size(); i += 4) px[i] = 255;
        IMAGE_DATAS img;
        img.data = px.data();
        img.width = W;
        img.height = H;
        img.alpha = 1;
        img.grey = 0;
        std::string path = std::string(ENGINE_BINARY_DIR) + "/" + name;
        SAVE_PNG(path.c_str(), &img, 0);
    }
};
bool ParticleDraw::ready = false;

TEST_F(ParticleDraw, EffectTextsTranslateAndLink) {
    ASSERT_NE(vb_effect_particules, nullptr);
    EXPECT_TRUE(vb_effect_particules->HasGLSLEffect());
    EXPECT_TRUE(vb_effect_particules2->HasGLSLEffect());
    EXPECT_EQ(getNPEffect(1), vb_effect_particules2);
    EXPECT_EQ(getNPEffect(7), vb_effect_particules);
    INIT_QUICKBALLS();
    for (CVertexBuffer *e : {shaderQZ, shaderQZ2, shaderQZ3, fxblack, fxblackmorph}) {
        ASSERT_NE(e, nullptr);
        EXPECT_TRUE(e->HasGLSLEffect());
    }
    EXPECT_TRUE(Render.IsActiveTexture(QUICKBALLS_TEXTURE));
    EXPECT_EQ(init_quickballs, 0);
}

TEST_F(ParticleDraw, DynamicFireIsDrawnAdditivelyAtItsPoint) {
    particules *s = StoreParticleSystem(0, new particules(4));
    s->addfire(0, 0, 10, 1.0f, 0.5f, 0.0f, WHITE);
    drawParticles(0);
    std::vector<unsigned char> px = Window();
    Save(px, "particles_fire.png");
    // Size factor 240 x 1.5 x 768 / 1080 = 256: a half-size of 41 pixels;
    // colour times alpha 0.3 added to black.
    const unsigned char *c = At(px, W / 2, H / 2);
    EXPECT_NEAR(c[0], 77, 3);
    EXPECT_NEAR(c[1], 38, 3);
    EXPECT_EQ(c[2], 0);
    EXPECT_GT(Lit(px, W / 2 - 38, H / 2 - 38, W / 2 + 38, H / 2 + 38, 0, 60), 70 * 70);
    EXPECT_EQ(Lit(px, 0, 0, W / 2 - 45, H, 0, 5), 0);
    EXPECT_FLOAT_EQ(s->BoundsMin.z, 10.0f);
    // A particle behind the camera or beyond the far value is not drawn but
    // still counts in the bounds.
    Render.ClearVideoAndZBuffer(0, 0, 0);
    s->addfire(0, 0, -5, 1, 1, 1, WHITE);
    s->Particles[0].Position.z = 20000.0f;
    drawParticles(0);
    EXPECT_EQ(Lit(Window(), 0, 0, W, H, 0, 5), 0);
    EXPECT_FLOAT_EQ(s->BoundsMin.z, -5.0f);
    EXPECT_FLOAT_EQ(s->BoundsMax.z, 20000.0f);
    // The same draw asked for by the built-in: the fire back at its point.
    Render.ClearVideoAndZBuffer(0, 0, 0);
    s->Particles[0].Position.Init(0, 0, 10);
    s->Particles[1].Position.Init(0, 0, 10);
    Variable n[1];
    n[0].int_value = 0;
    EXPECT_EQ(script_draw_particles(n), 0);
    EXPECT_GT(Lit(Window(), W / 2 - 20, H / 2 - 20, W / 2 + 20, H / 2 + 20, 0, 60), 30 * 30);
    n[0].int_value = 200;  // no such system: nothing drawn
    Render.ClearVideoAndZBuffer(0, 0, 0);
    EXPECT_EQ(script_draw_particles(n), 0);
    EXPECT_EQ(Lit(Window(), 0, 0, W, H, 0, 5), 0);
}

// One particle of each given kind, all at (x, 0, 10) in view, white, of
// half-size `size` and texture `tex`.
particules *Particles(int slot, const std::vector<int> &kinds, float size, int tex) {
    particules *s = StoreParticleSystem(slot, new particules((int)kinds.size()));
    s->nParticles = (int)kinds.size();
    for (size_t i = 0; i < kinds.size(); i++) {
        particule &p = s->Particles[i];
        p.Colour[0] = p.Colour[1] = p.Colour[2] = 1.0f;
        p.Position = MakeVector(0, 0, 10);
        p.Size = size;
        p.FlipU = p.FlipV = 1;
        p.Texture = tex;
        p.Kind = kinds[i];
    }
    return s;
}

TEST_F(ParticleDraw, WindowQuadsScaleByTheSurfaceHeightOver1080) {
    particules *s = Particles(0, {0}, 1.0f, WHITE);
    Render.SetParams(RS_DEPTH, DEPTH_ON);
    Render.SetParams(RS_DEPTH, DEPTH_WRITEOFF);
    // 240 x 1.5 x 768 / 1080 = 256 per unit of size at depth 1: a quad 51.2
    // pixels wide at depth 10, whatever the window's own height.
    s->draw((float)W, (float)H, 10000.0f);
    std::vector<unsigned char> px = Window();
    const int one = Lit(px, 0, H / 2, W, H / 2 + 1, 0, 40);
    EXPECT_NEAR(one, 51, 2);
    Render.ClearVideoAndZBuffer(0, 0, 0);
    s->draw((float)W, (float)(2 * H), 10000.0f);
    EXPECT_NEAR(Lit(Window(), 0, H / 2, W, H / 2 + 1, 0, 40), 2 * one, 3);
}

TEST_F(ParticleDraw, ParticlesAtNearOrFarAreSkippedButBounded) {
    particules *s = Particles(0, {0, 0, 0}, 1.0f, WHITE);
    s->Particles[0].Position = MakeVector(-2, 0, 10);  // exactly at far
    s->Particles[1].Position = MakeVector(0, 3, Render.nearPlane);
    s->Particles[2].Position = MakeVector(1, -0.5f, 9.99f);
    Render.SetParams(RS_DEPTH, DEPTH_ON);
    Render.SetParams(RS_DEPTH, DEPTH_WRITEOFF);
    s->draw((float)W, (float)H, 10.0f);
    std::vector<unsigned char> px = Window();
    // Only the third is drawn: right of and above the middle.
    EXPECT_GT(Lit(px, W / 2, 0, W, H / 2, 0, 40), 100);
    EXPECT_EQ(Lit(px, 0, 0, W / 2 - 30, H, 0, 5), 0);
    EXPECT_FLOAT_EQ(s->BoundsMin.x, -2.0f);
    EXPECT_FLOAT_EQ(s->BoundsMax.y, 3.0f);
    EXPECT_FLOAT_EQ(s->BoundsMin.y, -0.5f);
    EXPECT_FLOAT_EQ(s->BoundsMin.z, Render.nearPlane);
    EXPECT_FLOAT_EQ(s->BoundsMax.z, 10.0f);
}

TEST_F(ParticleDraw, BlendingChangesWithTheKindOfEachDrawnParticle) {
    particules *s = Particles(0, {6, 8, 8, 9}, 1.0f, WHITE);
    DrawLog log;
    log.recordOnly = true;
    RenderDrawLog = &log;
    s->draw((float)W, (float)H, 10000.0f);
    RenderDrawLog = nullptr;
    std::vector<int> blends;
    for (const DrawLogEvent &e : log.events)
        if (e.kind == DrawLogEvent::PARAMS && e.type == 6) blends.push_back(e.value);
    EXPECT_EQ(blends, (std::vector<int>{18, 1, 18}));
    // Mode of the first particle: kinds 0 and 4 blend by alpha once.
    Particles(1, {4, 9, 6}, 1.0f, WHITE);
    log.Clear();
    RenderDrawLog = &log;
    ParticleSystem(1)->draw((float)W, (float)H, 10000.0f);
    RenderDrawLog = nullptr;
    blends.clear();
    for (const DrawLogEvent &e : log.events)
        if (e.kind == DrawLogEvent::PARAMS && e.type == 6) blends.push_back(e.value);
    EXPECT_EQ(blends, (std::vector<int>{1}));
}

TEST_F(ParticleDraw, FlipUZeroMirrorsTheTexture) {
    // Left half red, right half green.
    std::vector<unsigned char> px(16 * 16 * 4, 0);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            unsigned char *c = &px[(size_t)(y * 16 + x) * 4];
            c[x < 8 ? 0 : 1] = 255;
            c[3] = 255;
        }
    const int SPLIT = 7;
    Render.CreateTexture(SPLIT, 16, 16, (char *)px.data(), 16, 16, 1);
    particules *s = Particles(0, {0}, 2.0f, SPLIT);
    Render.SetParams(RS_DEPTH, DEPTH_ON);
    Render.SetParams(RS_DEPTH, DEPTH_WRITEOFF);
    for (int flip : {1, 0}) {
        Render.ClearVideoAndZBuffer(0, 0, 0);
        s->Particles[0].FlipU = flip;
        s->draw((float)W, (float)H, 10000.0f);
        std::vector<unsigned char> out = Window();
        const unsigned char *left = At(out, W / 2 - 25, H / 2), *right = At(out, W / 2 + 25, H / 2);
        const int leftRed = flip ? 0 : 1;  // channel lit on the left
        EXPECT_NEAR(left[leftRed], 77, 4) << flip;
        EXPECT_LT(left[1 - leftRed], 4) << flip;
        EXPECT_NEAR(right[1 - leftRed], 77, 4) << flip;
    }
}

TEST_F(ParticleDraw, StaticCloudLayerIsDrawnFromItsBuffer) {
    particules *s = StoreParticleSystem(1, new particules(16));
    s->Additive = 1;
    s->addClouds(0, 0, 10, 1.0f, 1.0f, 1.0f, 4.0f, ORANGE);
    s->setVBoptim();
    BindStaticParticleEffects(s);
    ASSERT_EQ(s->SpriteEffect, vb_effect_particules);
    ASSERT_NE(s->SpriteVB, nullptr);
    DrawParticlePasses(10000.0f);
    std::vector<unsigned char> px = Window();
    Save(px, "particles_cloud.png");
    // A quad of 2S/3 x 0.625 = 1 unit each side and 2S x 0.625 = 2 units
    // high, standing on its point.
    int lit = Lit(px, 0, 0, W, H, 0, 100);
    EXPECT_GT(lit, 1000);
    EXPECT_GT(At(px, W / 2, H / 2 + 20)[0] + At(px, W / 2, H / 2 - 20)[0], 150);
    // Switched off, or inactive: not drawn.
    Render.ClearVideoAndZBuffer(0, 0, 0);
    toggle_draw_particle[1] = 0;
    DrawParticlePasses(10000.0f);
    toggle_draw_particle[1] = 1;
    s->Visible = 0;
    DrawParticlePasses(10000.0f);
    EXPECT_EQ(Lit(Window(), 0, 0, W, H, 0, 5), 0);

    // Made dynamic again from a script: the buffer goes, the particles are
    // drawn one quad each; an empty slot is passed over.
    s->Visible = 1;
    const char *text = "{\nvoid OPEN()\n{\npetalsUnsetStatic(1);\npetalsUnsetStatic(2);\n}\n"
                       "void LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n";
    Program *prog = new Program();
    ASSERT_TRUE(ScriptLoadText(prog, text, Translate, Class));
    prog->open->intExecute(nullptr, nullptr);
    prog->Release();
    delete prog;
    EXPECT_EQ(s->SpriteVB, nullptr);
    EXPECT_EQ(s->nParticles, 1);
    EXPECT_EQ(ParticleSystem(2), nullptr);
    // The dynamic quad is drawn at a third of its colour.
    Render.ClearVideoAndZBuffer(0, 0, 0);
    DrawParticlePasses(10000.0f);
    EXPECT_GT(Lit(Window(), 0, 0, W, H, 0, 40), 500);
}

TEST_F(ParticleDraw, BoltIsDrawnAndItsShapeRepeatsAfter512Frames) {
    ASSERT_EQ(AddThunder(MakeVector(-3, 0, 10), MakeVector(3, 0, 10), WHITE), 0);
    AffThunderBolts();
    std::vector<unsigned char> px = Window();
    Save(px, "particles_bolt.png");
    CVector first[THUNDER_POINTS];
    for (int k = 0; k < THUNDER_POINTS; k++) first[k] = TB[k];
    EXPECT_EQ(ThunderBolts[0].randomPosition, 50);
    // The ribbon crosses the middle column somewhere.
    EXPECT_GT(Lit(px, W / 2 - 1, 0, W / 2 + 1, H, 0, 200), 0);
    EXPECT_GT(Lit(px, 0, 0, W, H, 1, 200), 150);
    for (int f = 0; f < 511; f++) AffThunderBolts();
    EXPECT_EQ(ThunderBolts[0].randomPosition, 0);
    AffThunderBolts();
    for (int k = 0; k < THUNDER_POINTS; k++) {
        EXPECT_FLOAT_EQ(TB[k].y, first[k].y) << k;
        EXPECT_FLOAT_EQ(TB[k].z, first[k].z) << k;
    }
}

TEST_F(ParticleDraw, QuickBallBatchesAndTextureCoordinates) {
    INIT_QUICKBALLS();
    QUICKBALLS_DrawSilhouette = 0;
    for (int i = 0; i < 65; i++) QuickBallsAdd(0.2f * (float)(i % 13) - 1.2f, 0.2f * (float)(i / 13) - 0.4f, 20.0f, 0.3f);
    const int before = Render.frameCounters[3];
    shaderQZ_value = 0;
    DRAW_QUICKBALLS(WHITE, 1.0f, MakeVector(0, 0, -1));
    EXPECT_EQ(Render.frameCounters[3] - before, 2) << "64 + 1";
    // A ball exactly on the near plane is skipped.
    QuickBallsReset(true);
    QuickBallsAdd(0, 0, Render.nearPlane, 1.0f);
    const int again = Render.frameCounters[3];
    DRAW_QUICKBALLS(WHITE, 1.0f, MakeVector(0, 0, -1));
    EXPECT_EQ(Render.frameCounters[3] - again, 0);
    QUICKBALLS_DrawSilhouette = 1;

    // One quad: corners at depth 0.5 - 0.5 z, texture coordinates in the
    // density surface.
    shaderQZ_pos = 0;
    CST_QUICKBALLS.x = 0.0075f;
    QZ(MakeVector(0, 0, 1), 320, 240, 0, 0, 512, 512, 0.0f, 0, 32, 24, 16, 12);
    ASSERT_EQ(shaderQZ_pos, 1);
    const float *t = vbQZ->texCoo0Data;
    EXPECT_NEAR(t[0], 32.0f / 320.0f * 320.0f / 512.0f + 0.0075f, 1e-6f);
    EXPECT_NEAR(t[1], 1.0f - 0.0075f - 24.0f / 240.0f * 240.0f / 512.0f, 1e-6f);
    EXPECT_NEAR(t[4], 48.0f / 512.0f + 0.0075f, 1e-6f);
    EXPECT_NEAR(t[5], 1.0f - 0.0075f - 36.0f / 512.0f, 1e-6f);
    EXPECT_FLOAT_EQ(vbQZ->positionsData[2], 0.5f);
    QZ(MakeVector(0, 0, 1), 320, 240, 0, 0, 512, 512, 1.5f, 0, 32, 24, 16, 12);  // behind
    QZ(MakeVector(0, 0, 1), 320, 240, 0, 0, 512, 512, 0.0f, 0, 400, 24, 16, 12);  // off screen
    EXPECT_EQ(shaderQZ_pos, 1);
    shaderQZ_pos = 0;
    shaderQZ_locked = 0;
}

// Balls of radius 0.5 in a ring of 1 at depth 20. The density discs are
// 7 R F / depth = 134 pixels in half-size, the sprites 7 R F / depth x
// 320 / 1920 = 22.
void Blob() {
    QuickBallsReset(true);
    for (int k = 0; k < 8; k++) {
        const float a = (float)k * 0.785398f;
        QuickBallsAdd(cosf(a), sinf(a), 20.0f, 0.5f);
    }
    QuickBallsAdd(0, 0, 20.0f, 0.5f);
}

TEST_F(ParticleDraw, QuickBallBlobIsLitWithAndWithoutTheDensityPass) {
    INIT_QUICKBALLS();
    Blob();
    Variable p[16];
    float light[3] = {0, 0, 1};
    p[0].int_value = WHITE;
    p[1].float_storage = light;
    p[2].float_value = 1.0f;
    script_draw_quickball(p);
    // The density pass leaves its alpha test (greater than 16) on.
    EXPECT_EQ(Render.alphaTestOn, 1);
    std::vector<unsigned char> px = Window();
    Save(px, "quickballs_blob.png");
    const int solid = Lit(px, 0, 0, W, H, 0, 40);
    EXPECT_GT(solid, 2000);
    EXPECT_EQ(Lit(px, 0, 0, 30, 30, 0, 5), 0);
    EXPECT_GT(At(px, W / 2, H / 2)[0], 40);

    // Without the density pass the sprites read what surface 6 holds.
    Render.ClearVideoAndZBuffer(0, 0, 0);
    Variable off[16];
    off[0].int_value = 0;
    script_draw_quickball_set_param(off);
    script_draw_quickball(p);
    const int reused = Lit(Window(), 0, 0, W, H, 0, 40);
    EXPECT_NEAR(reused, solid, solid / 10);
    off[0].int_value = 1;
    script_draw_quickball_set_param(off);

    // The smoke look lights the same blob.
    Render.ClearVideoAndZBuffer(0, 0, 0);
    script_draw_quickball_smoke(p);
    EXPECT_EQ(shaderQZ_value, 1);
    EXPECT_GT(Lit(Window(), 0, 0, W, H, 0, 20), 500);

    // The z-fight form of the density pass with no added object to cut.
    Render.ClearVideoAndZBuffer(0, 0, 0);
    Variable z[16];
    z[0].int_value = 1;
    script_draw_quickball_zfight(z);
    script_draw_quickball_smoke2(p);
    z[0].int_value = 0;
    script_draw_quickball_zfight(z);
    EXPECT_GT(Lit(Window(), 0, 0, W, H, 0, 20), 500);
}

// An added object nearer than the left half of the blob cuts that half
// away when the density pass is depth-aware.
TEST_F(ParticleDraw, ZFightPassCutsBallsHiddenByAddedObjects) {
    INIT_QUICKBALLS();
    CObject3D *wall = new CObject3D;
    wall->Init(4, 2);
    wall->Visible = 1;
    wall->Radius = 100.0f;
    wall->World.Id();
    CVertexBuffer *vb = new CVertexBuffer;
    vb->flags = VB_POSITIONS | VB_NORMALS | VB_TEXCOO0;
    vb->Init(4, 6);
    const float c[4][2] = {{-6, -5}, {0, -5}, {0, 5}, {-6, 5}};
    for (int i = 0; i < 4; i++) {
        vb->SetVertex(i, c[i][0], c[i][1], 15.0f);
        vb->SetNormal(i, 0, 0, -1);
        vb->SetTexCoo(i, 0.5f, 0.5f);
    }
    vb->SetIndices(0, 0, 1, 2);
    vb->SetIndices(1, 0, 2, 3);
    vb->UnlockVertices();
    vb->UnlockIndices();
    CIndicesSE range;
    range.first = 0, range.end = 6, range.minVertex = 0, range.maxVertex = 3, range.texture = WHITE;
    vb->ranges.Add(range);
    vb->drawByRanges = 1;
    Scene.addedObjects[0] = wall;
    Scene.AddedVB[0] = vb;
    Scene.nbAddedObjects = 1;
    ActualScene = &Scene;

    auto draw = [&](int zfight) {
        Render.SetParams(RS_TARGET, RENDER_TARGET_WINDOW);
        Render.InitViewport();
        Render.ClearVideoAndZBuffer(0, 0, 0);
        CMatrix id;
        id.Id();
        Render.LoadViewMatrix(id);
        Render.SetProjection();
        Blob();
        ENVIRONMENT_QUICKBALLS = (uint8_t)zfight;
        shaderQZ_value = 0;
        DRAW_QUICKBALLS(WHITE, 1.0f, MakeVector(0, 0, 1));
        ENVIRONMENT_QUICKBALLS = 0;
        return Window();
    };
    std::vector<unsigned char> plain = draw(0), cut = draw(1);
    Save(cut, "quickballs_zfight.png");
    const int leftPlain = Lit(plain, 90, 60, 150, 180, 0, 40), rightPlain = Lit(plain, 170, 60, 230, 180, 0, 40);
    const int leftCut = Lit(cut, 90, 60, 150, 180, 0, 40), rightCut = Lit(cut, 170, 60, 230, 180, 0, 40);
    EXPECT_GT(leftPlain, 1000);
    EXPECT_GT(rightPlain, 1000);
    EXPECT_LT(leftCut, leftPlain / 10);
    EXPECT_GT(rightCut, rightPlain / 2);

    Scene.addedObjects[0] = nullptr;
    Scene.AddedVB[0] = nullptr;
    Scene.nbAddedObjects = 0;
    FreeVB(vb);
    wall->Free();
    delete wall;
}

// Fire, a cloud layer, a bolt and a blob in one frame, at depth 20 where a
// unit is 38 pixels: fire low on the left, clouds high in the middle, the
// bolt right of the middle and the blob on the right.
// The metaball drawing rows from a script: before any calculation nothing
// is drawn; then the result with one texture, and with the second texture
// on stage 0 and the first on stage 1; depth test on after each call.
TEST_F(ParticleDraw, MetaballDrawRowsFromAScript) {
    const char *text = R"({
void OPEN()
{
metaballFree();
metaballDraw(5);
}
void LOOP()
{
metaballReset(0,0,10,5);
metaballAdd(0,0,10,1);
metaballCalculate(1,1,0);
metaballDraw(5);
}
void CLOSE()
{
metaballReset(0,0,10,5);
metaballAdd(0,0,10,1);
metaballCalculate(1,1,1);
metaballDrawEnvmap(5,6);
metaballFree();
}
})";
    Program *prog = new Program();
    ASSERT_TRUE(ScriptLoadText(prog, text, Translate, Class));
    META.Free();
    DrawLog log;
    // One phase of the script on a cleared window, its renderer calls logged.
    auto phase = [&](Fonction *f) {
        Render.ClearVideoAndZBuffer(0, 0, 0);
        Render.stageTexture[0] = Render.stageTexture[1] = -1;
        log.Clear();
        RenderDrawLog = &log;
        f->intExecute(nullptr, nullptr);
        RenderDrawLog = nullptr;
        Render.Flush();
        return Window();
    };
    std::vector<unsigned char> px = phase(prog->open);
    EXPECT_EQ(Lit(px, 0, 0, W, H, 0, 5), 0);
    EXPECT_TRUE(log.Draws().empty());
    EXPECT_TRUE(log.HasParams(RS_DEPTH, DEPTH_ON));

    px = phase(prog->loop);
    ASSERT_GT(META.Object.nFaces, 0);
    EXPECT_GT(At(px, W / 2, H / 2)[0], 20);
    EXPECT_EQ(Lit(px, 0, 0, 20, 20, 0, 5), 0);
    EXPECT_EQ(Render.stageTexture[0], WHITE);
    EXPECT_EQ(log.Draws().size(), 1u);
    EXPECT_TRUE(log.HasParams(RS_DEPTH, DEPTH_ON));

    px = phase(prog->close);
    EXPECT_GT(At(px, W / 2, H / 2)[0], 20);
    EXPECT_EQ(Render.stageTexture[0], ORANGE);
    EXPECT_EQ(Render.stageTexture[1], WHITE);
    EXPECT_EQ(log.Draws().size(), 1u);
    EXPECT_TRUE(log.HasParams(RS_DEPTH, DEPTH_ON));
    EXPECT_EQ(META.Object.nFaces, 0);
    prog->Release();
    delete prog;
    META.ResetCharges();
    Render.SetParams(RS_DEPTH, DEPTH_OFF);
}

TEST_F(ParticleDraw, ScreenshotShowsFireCloudsBoltAndBlob) {
    particules *fire = StoreParticleSystem(0, new particules(64));
    fire->Radius = 8.0f;
    for (int k = 0; k < 40; k++)
        fire->addfiredt(-3.5f + 0.04f * (float)k, 1.5f - 0.2f * (float)(k % 5), 20, 1, 0.6f, 0.2f, 1, WHITE);
    for (int k = 0; k < 10; k++) fire->anim(1.0f);
    particules *cloud = StoreParticleSystem(1, new particules(16));
    cloud->Additive = 1;
    for (int k = 0; k < 5; k++) cloud->addClouds(-1.0f + 0.5f * (float)k, -1.5f, 20, 0.6f, 0.7f, 1.0f, 4.0f, WHITE);
    cloud->setVBoptim();
    BindStaticParticleEffects(cloud);
    AddThunder(MakeVector(1.0f, -2.8f, 20), MakeVector(1.6f, 2.8f, 20), WHITE);
    DrawParticlePasses(10000.0f);
    INIT_QUICKBALLS();
    QuickBallsReset(true);
    for (int k = 0; k < 5; k++) QuickBallsAdd(3.0f + 0.2f * (float)k, 0.8f + 0.1f * (float)(k % 2), 20.0f, 0.35f);
    shaderQZ_value = 0;
    DRAW_QUICKBALLS(ORANGE, 1.0f, MakeVector(0.3f, -0.3f, 1));
    std::vector<unsigned char> px = Window();
    Save(px, "particles_scene.png");
    // Fire: red over green, lower left.
    EXPECT_GT(Lit(px, 10, 130, 110, 200, 0, 60), 200);
    // Clouds: blue, above the middle.
    EXPECT_GT(Lit(px, 110, 0, 210, 70, 2, 60), 200);
    // The bolt: white, right of the middle.
    EXPECT_GT(Lit(px, 190, 0, 230, H, 1, 200), 100);
    // The blob: orange, on the right.
    EXPECT_GT(Lit(px, 260, 100, 320, 180, 0, 100), 200);
    EXPECT_EQ(Lit(px, 260, 100, 320, 180, 2, 100), 0);
}

}  // namespace
