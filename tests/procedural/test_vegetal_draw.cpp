// The plant effects and plant drawing on a real OpenGL context (SDL's
// offscreen driver on Mesa when there is no display): the four effect
// texts translate, validate and link; a plant drawn from the side shows its
// trunk, drawn from above its alpha-tested leaves (holes where the texture
// is transparent, never the transparent texels' colour); a clone draws the
// owner's buffers to the same pixels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "procedural/random_manager.h"
#include "render/3d_api_base.h"
#include "render/vertex_buffer.h"
#include "scene/vegetal.h"
#include "shader/vertex_program.h"
#include "tests/glsl_check.h"
#include "tests/render/gl_test_window.h"

namespace {

const int W = 64;

struct VegetalGL : ::testing::Test {
    static bool ready;
    static void SetUpTestSuite() { ready = OpenTestWindow(W, W) && Render.InitVideoWindowed(WX, WY, 32) == 1; }
    static void TearDownTestSuite() {
        FreeVegetalEffects();
        Render.FreeVideo();
        CloseTestWindow();
    }
    void SetUp() override {
        ASSERT_TRUE(ready);
        Render.SetParams(RS_TARGET, RENDER_TARGET_WINDOW);
        Render.InitViewport();
        CMatrix id;
        id.Id();
        Render.LoadWorldMatrix(id);
        Render.viewMatrixGL = id;
    }
};
bool VegetalGL::ready = false;

TEST_F(VegetalGL, EffectsTranslateValidateAndLink) {
    ASSERT_TRUE(CreateVegetalEffects(&Render));
    CVertexBuffer *effects[4] = {_gen_vegetal_effect_tronc, _gen_vegetal_effect_feuilles,
                                 _gen_vegetal_effect_tronc_blend, _gen_vegetal_effect_feuilles_blend};
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        ASSERT_NE(effects[i], nullptr);
        EXPECT_TRUE(effects[i]->HasGLSLEffect());
        EXPECT_EQ(effects[i]->PassCount(), 1);
        ASSERT_NE(effects[i]->vertexTexts[0], nullptr);
        ASSERT_NE(effects[i]->fragmentTexts[0], nullptr);
        EXPECT_EQ(ValidateGLSL(effects[i]->vertexTexts[0], "vert"), "");
        EXPECT_EQ(ValidateGLSL(effects[i]->fragmentTexts[0], "frag"), "");
        const bool leaves = i == 1 || i == 3;
        EXPECT_EQ(std::string(effects[i]->fragmentTexts[0]).find("discard") != std::string::npos, leaves);
    }
    // Created once: a second call keeps them.
    ASSERT_TRUE(CreateVegetalEffects(&Render));
    EXPECT_EQ(effects[0], _gen_vegetal_effect_tronc);
}

// Row-vector orthographic projections into clip space.
CMatrix SideView() {  // x right, y up, z depth
    CMatrix m;
    m.Id();
    m.m[0] = 0.8f, m.m[5] = 0.8f, m.m[10] = 0.1f;
    m.m[13] = 0.8f;
    return m;
}
CMatrix TopView() {  // x right, z up, y depth
    CMatrix m;
    m.Id();
    m.m[0] = 1.0f;
    m.m[5] = 0.0f, m.m[6] = 0.3f;
    m.m[9] = 1.0f, m.m[10] = 0.0f;
    return m;
}

std::vector<unsigned char> Frame() {
    glFinish();
    std::vector<unsigned char> px(4 * W * W);
    glReadPixels(0, 0, W, W, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return px;
}

void DrawPlant(CVegetal &v, const CMatrix &projection) {
    Render.effectProjection = projection;
    Render.ClearVideoAndZBuffer(0.0f, 0.0f, 1.0f);
    v.draw(MakeVector(0, 0, -10), MakeVector(0, -1, 0), MakeVector(1, 1, 1), MakeVector(1, 1, 1));
}

TEST_F(VegetalGL, TrunkAndAlphaTestedLeavesReadBackAndTheCloneDrawsTheSame) {
    // Trunk texture 5: solid (200, 60, 20). Leaf texture 6: opaque green
    // columns on the left half, transparent red ones on the right.
    std::vector<unsigned char> trunk(4 * 8 * 8), leaf(4 * 8 * 8);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
            unsigned char *t = &trunk[4 * (y * 8 + x)], *l = &leaf[4 * (y * 8 + x)];
            t[0] = 200, t[1] = 60, t[2] = 20, t[3] = 255;
            if (x < 4) l[0] = 0, l[1] = 255, l[2] = 0, l[3] = 255;
            else l[0] = 255, l[1] = 0, l[2] = 0, l[3] = 0;
        }
    Render.CreateTexture(5, 8, 8, (char *)trunk.data(), 8, 8, 1);
    Render.CreateTexture(6, 8, 8, (char *)leaf.data(), 8, 8, 1);

    CVegetalParams p;
    p.Levels = 1;
    p.LeafLevel = 1;
    p.LengthFactor = 0.5f;
    p.RadiusFactor = 0.06f;
    p.BranchFactor = 1.5f;
    p.LeafSize = 0.8f;
    p.Sides = 16;
    p.Angle = 0;  // straight: leaves lie flat on the axis
    p.StartFraction = 0.3f;
    p.Random = &hazard;
    CVegetal v;
    v.Api = &Render;
    v.UseMetaballs = 0;
    v.setTex(5, 6, 0, 0, 0);
    v.gen(&p, 2.0f, 0, 0);
    ASSERT_NE(v.Buffers[0], nullptr);
    ASSERT_NE(v.Buffers[1], nullptr);

    // From the side the leaves are edge-on: the trunk's texture shows down
    // the middle column.
    DrawPlant(v, SideView());
    std::vector<unsigned char> side = Frame();
    int trunkPixels = 0;
    for (int y = 16; y < 48; y++) {
        const unsigned char *c = &side[4 * (y * W + W / 2)];
        if (std::abs(c[0] - 200) <= 4 && std::abs(c[1] - 60) <= 4 && std::abs(c[2] - 20) <= 4) trunkPixels++;
    }
    EXPECT_GT(trunkPixels, 24);
    const unsigned char *corner = &side[0];
    EXPECT_EQ(corner[2], 255);

    // From above: within a ring around the trunk, leaf pixels are green or
    // the background, never the transparent red.
    DrawPlant(v, TopView());
    std::vector<unsigned char> top = Frame();
    int green = 0, background = 0, red = 0;
    for (int y = 0; y < W; y++)
        for (int x = 0; x < W; x++) {
            const float dx = (x + 0.5f - W / 2) / (W / 2), dy = (y + 0.5f - W / 2) / (W / 2);
            const float d2 = dx * dx + dy * dy;
            if (d2 < 0.3f * 0.3f || d2 > 0.55f * 0.55f) continue;
            const unsigned char *c = &top[4 * (y * W + x)];
            if (c[1] > 200 && c[0] < 60 && c[2] < 60) green++;
            else if (c[2] > 200 && c[0] < 60 && c[1] < 60) background++;
            else if (c[0] > 200 && c[1] < 30 && c[2] < 10) red++;
        }
    EXPECT_GT(green, 40);
    EXPECT_GT(background, 40);
    EXPECT_EQ(red, 0);

    // The clone draws the owner's buffers with the owner's textures.
    CVegetalParams q = p;
    CVegetal copy;
    copy.Api = &Render;
    copy.setTex(1, 1, 1, 1, 1);
    copy.clone(&q, &v);
    DrawPlant(copy, TopView());
    EXPECT_EQ(Frame(), top);
    copy.clean();

    // Leaves only: the trunk is gone from the side view.
    v.LeavesOnly = 1;
    DrawPlant(v, SideView());
    std::vector<unsigned char> leavesOnly = Frame();
    const unsigned char *mid = &leavesOnly[4 * (32 * W + W / 2)];
    EXPECT_EQ(mid[2], 255);
    v.LeavesOnly = 0;

    // Wind: the blend effects draw too, and with no distortion the same
    // trunk pixels.
    CVegetal wind;
    wind.Api = &Render;
    wind.UseMetaballs = 0;
    wind.setMode(1);
    wind.setTex(5, 6, 0, 0, 0);
    CVegetalParams r = p;
    wind.gen(&r, 2.0f, 0, 0);
    DrawPlant(wind, SideView());
    std::vector<unsigned char> still = Frame();
    int same = 0;
    for (int y = 16; y < 48; y++) same += memcmp(&still[4 * (y * W + W / 2)], &side[4 * (y * W + W / 2)], 3) == 0;
    EXPECT_GT(same, 24);
    wind.clean();
    v.clean();
}

}  // namespace
