// The background quad, the grid and the environment maps.
#include "app/main_init.h"
#include "app/prog.h"
#include "core/jpeg2000.h"
#include "core/png.h"
#include "frame/background.h"
#include "mesh/object3d.h"
#include "scene/frame_state.h"
#include "scene/wox.h"
#include "tests/app/player_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

TEST(Background, GlowCopyDarkensMidTones) {
    const uint8_t src[8] = {255, 128, 64, 10, 0, 200, 255, 0};
    uint8_t *g = ENVGlowCopy(src, 2, 1);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g[0], 253);
    EXPECT_EQ(g[1], 32);
    EXPECT_EQ(g[2], 4);
    EXPECT_EQ(g[3], 255);  // alpha always 255
    EXPECT_EQ(g[4], 0);
    EXPECT_EQ(g[5], 122);
    EXPECT_EQ(g[7], 255);
    free(g);
    EXPECT_EQ(ENVGlowCopy(src, 0, 1), nullptr);
}

TEST(Background, PatchCopiesWithMirrors) {
    // A 3 x 2 source of numbered pixels into a 4 x 3 destination at (1, 1).
    uint8_t src[3 * 2 * 4], dst[4 * 3 * 4];
    for (int i = 0; i < 6; i++) memset(src + 4 * i, i + 1, 4);
    struct Case {
        int mx, my;
        uint8_t first, last;
    } cases[] = {{0, 0, 1, 6}, {1, 0, 3, 4}, {0, 1, 4, 3}, {1, 1, 6, 1}};
    for (const Case &c : cases) {
        memset(dst, 0, sizeof(dst));
        ENVPatch(dst, 1, 1, src, 0, 0, 3, 2, 4, 0, 3, 0, c.mx, c.my);
        EXPECT_EQ(dst[(1 * 4 + 1) * 4], c.first) << c.mx << c.my;
        EXPECT_EQ(dst[(2 * 4 + 3) * 4 + 3], c.last) << c.mx << c.my;
        EXPECT_EQ(dst[0], 0);
    }
}

TEST(Background, EnvironmentFromTheProgramFromMemoryAndByExtension) {
    uint8_t *env = nullptr, *glow = nullptr;
    ENVLoadTexture2(0, 0, &env, &glow);
    ASSERT_NE(env, nullptr);
    EXPECT_EQ(probe.width, 256u);
    EXPECT_EQ(probe.height, 128u);
    EXPECT_EQ(probe.data, glow);
    EXPECT_EQ(glow[0], (uint8_t)((env[0] * env[0] * env[0]) >> 16));
    free(env);
    free(glow);

    // A PNG held in memory, named .png; an unknown extension gives nothing.
    uint8_t rgba[2 * 2 * 4];
    for (int i = 0; i < 16; i++) rgba[i] = (uint8_t)(i * 16);
    IMAGE_DATAS img = {rgba, 2, 2, 0, 0};
    std::vector<char> packed(PNG_BOUND(&img));
    int size = 0;
    ASSERT_TRUE(COMPRESS_PNG(&img, 0, packed.data(), packed.size(), &size));
    const int opacity = PNG_Opacity;
    PNG_Opacity = 40;
    ENVLoadTextureMem(0, "sky.png", 0, &env, &glow, packed.data(), size);
    EXPECT_EQ(PNG_Opacity, 40) << "the loader's opacity setting is left alone";
    PNG_Opacity = opacity;
    ASSERT_NE(env, nullptr);
    EXPECT_EQ(probe.width, 2u);
    EXPECT_EQ(probe.data, env);
    EXPECT_EQ(env[4], rgba[4]);
    free(env);
    free(glow);
    ENVLoadTextureMem(0, "sky.bmp", 0, &env, &glow, packed.data(), size);
    EXPECT_EQ(env, nullptr);
    EXPECT_EQ(glow, nullptr);
    EXPECT_EQ(probe.width, 0u);
    // Bytes that are no image under a known name: empty as well.
    ENVLoadTextureMem(0, "sky.jp2", 0, &env, &glow, packed.data(), size);
    EXPECT_EQ(env, nullptr);

    // A JPEG 2000 file's own bytes, as a JP2 file and as the bare codestream
    // inside it: both decode, opaque.
    uint8_t rgb[8 * 8 * 4];
    for (int i = 0; i < 8 * 8 * 4; i++) rgb[i] = (uint8_t)(i * 5);
    IMAGE_DATAS colour = {rgb, 8, 8, 0, 0};
    unsigned char *jp2 = nullptr;
    const int n = SAVETOMEM_JPEG2000(&colour, 100, &jp2);
    ASSERT_GT(n, 0);
    int at = 0;
    while (at + 4 <= n && !(jp2[at] == 0xFF && jp2[at + 1] == 0x4F && jp2[at + 2] == 0xFF && jp2[at + 3] == 0x51)) at++;
    ASSERT_LT(at + 4, n);
    struct Form {
        const char *name;
        const unsigned char *bytes;
        int size;
    } forms[] = {{"sky.jp2", jp2, n}, {"sky.j2k", jp2 + at, n - at}};
    for (const Form &f : forms) {
        ENVLoadTextureMem(0, f.name, 0, &env, &glow, (const char *)f.bytes, f.size);
        ASSERT_NE(env, nullptr) << f.name;
        EXPECT_EQ(probe.width, 8u) << f.name;
        EXPECT_EQ(probe.height, 8u) << f.name;
        EXPECT_EQ(env[3], 255) << f.name;
        free(env);
        free(glow);
    }
    free(jp2);
}

TEST(Background, GridHeightFromTheWorldObjects) {
    CObject3D a, b;
    Scene.objects[0] = &a;
    Scene.objects[1] = &b;
    Scene.nbObjects = 2;
    a.GridHeight = 3.5f;
    b.GridHeight = -2.0f;
    EXPECT_EQ(GridGroundHeight(), 3.5f);
    a.GridHeight = -1.0f;
    EXPECT_EQ(GridGroundHeight(), 0.0f);
    a.GridHeight = 3.5f;
    processing_world_illumination = 1;
    EXPECT_EQ(GridGroundHeight(), 0.0f);
    processing_world_illumination = 0;
    Scene.objects[0] = Scene.objects[1] = nullptr;
    Scene.nbObjects = 0;
}

// One frame of the background and the grid, seen from (0, -3, -20) towards
// the origin unless given another eye and target (y points down), read back
// before it is presented.
class BackgroundDraw : public ::testing::Test {
protected:
    std::vector<unsigned char> px;
    std::vector<float> depth;
    int w = 0, h = 0;
    void Frame(CVector eye = MakeVector(0, -3, -20), CVector at = MakeVector(0, 0, 0)) {
        ASSERT_TRUE(RendererStarted());
        w = RENDERX = Render.GetWidth();
        h = RENDERY = Render.GetHeight();
        ASSERT_TRUE(Render.BEGIN());
        Render.SetParams(RS_TARGET, RENDER_TARGET_WINDOW);
        Render.SetViewport(0, 0, w, h);
        Render.ClearVideoAndZBuffer();
        DrawBack();
        Render.focal = 768.0f;  // the renderer's own, whatever a test before chose
        Render.SetProjection(w, h);
        Camera = eye;
        Target = at;
        MVIEW.Id();
        MVIEW.View(Camera, Target - Camera, 0);
        Render.LoadViewMatrix(MVIEW);
        DrawGrid();
        Render.Flush();
        glFinish();
        px.resize((size_t)w * h * 4);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, PlatformWindowFramebuffer());
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        depth.assign((size_t)w * h, 0.0f);
        glReadPixels(0, 0, w, h, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
        Render.END();
        if (getenv("BACKGROUND_DUMP")) {
            IMAGE_DATAS img = {px.data(), (unsigned)w, (unsigned)h, 1, 0};
            SAVE_PNG(getenv("BACKGROUND_DUMP"), &img, 0);
        }
    }
    const unsigned char *At(int x, int y) { return &px[((size_t)y * w + x) * 4]; }
};

TEST_F(BackgroundDraw, GreyBlueBackgroundAndGrid) {
    TOGGLE_GRID = 1;
    SETBACKGROUND = -1;
    Frame();
    // The ground quad adds 0.2 to the background (0.2, 0.2, 0.25) and the
    // lines draw over it: light grey, and the red and blue axes.
    int ground = 0, grey = 0, red = 0, blue = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const unsigned char *p = At(x, y);
            if (abs(p[0] - 102) <= 2 && abs(p[2] - 115) <= 2) ground++;
            if (p[0] > 190 && p[1] > 190 && p[2] > 190) grey++;
            if (p[0] > 200 && p[1] < 60 && p[2] < 60) red++;
            if (p[2] > 200 && p[0] < 60 && p[1] < 60) blue++;
        }
    EXPECT_GT(ground, w * h / 2);
    EXPECT_GT(grey, 50);
    EXPECT_GT(red, 5);
    EXPECT_GT(blue, 5);
}

TEST_F(BackgroundDraw, GridOffLeavesTheBackground) {
    TOGGLE_GRID = 0;
    SETBACKGROUND = -1;
    Frame();
    for (int y : {2, h / 2}) {
        const unsigned char *p = At(w / 3, y);
        EXPECT_NEAR(p[0], 51, 1);
        EXPECT_NEAR(p[2], 64, 1);
    }
    TOGGLE_GRID = 1;
}

// Each ruler mark of an axis is four flat triangles meeting at the mark,
// 0.14 along the axis and 0.0404 across it to either side: seen from just
// above the mark 4 units along z, the blue reaches half a width across the
// axis beside the mark itself.
TEST_F(BackgroundDraw, RulerMarksAreFourTrianglesAroundTheMark) {
    TOGGLE_GRID = 1;
    SETBACKGROUND = -1;
    // 0.5 above the mark (up is -y), looking down along +y.
    Frame(MakeVector(0, -0.5f, 4), MakeVector(0, 0, 4));
    // From the mark, how far its blue reaches along the screen row, which
    // runs along world x (across the z axis): 0.0404 at 0.5 away with focal
    // 768, about 60 pixels; a mark narrowing to its point would show none
    // beside the axis line there.
    auto blue = [&](int x, int y) {
        const unsigned char *p = At(x, y);
        return p[2] > 200 && p[0] < 60 && p[1] < 60;
    };
    const int cx = w / 2, cy = h / 2;
    int reach[2] = {0, 0};
    for (int k = 0; k < 2; k++)
        for (int step = 3; step < w / 2 && blue(cx + (k ? -step : step), cy); step++) reach[k] = step;
    EXPECT_GT(reach[0], 20);
    EXPECT_GT(reach[1], 20);
}

// The grid ends with the three axis arrows at the editing offset; the
// green one (y) is the only green the grid draws.
TEST_F(BackgroundDraw, GridCarriesTheAxisArrows) {
    ASSERT_TRUE(RendererStarted());
    // The arrow gizmo and its colours, as the start-up makes them.
    CObject3D arrow;
    arrow.Arrow(1.5f, 0.025f, 8);
    for (int i = 0; i < arrow.nVertices; i++) arrow.Vertices[i].SetDiffuse(1, 1, 1, 1);
    vbArrow.Release();
    vbArrow.CreateFrom2(&arrow, 141);
    arrow.Free();
    std::vector<unsigned char> g(16 * 16 * 4);
    for (size_t i = 0; i < g.size(); i += 4) g[i] = 0, g[i + 1] = 255, g[i + 2] = 0, g[i + 3] = 255;
    for (int t : {1090, 1091, 1092}) Render.FreeTexture(t);
    Render.CreateTexture(1091, 16, 16, (char *)g.data(), 16, 16, 1);
    TOGGLE_GRID = 1;
    SETBACKGROUND = -1;
    auto greens = [&]() {
        int n = 0;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                const unsigned char *p = At(x, y);
                if (p[1] > 60 && p[0] + 30 < p[1] && p[2] + 30 < p[1]) n++;
            }
        return n;
    };
    // The offset three units in front of the camera, so that the arrows
    // are wide enough to count.
    Decalage.Init(0, -2.55f, -17.0f);
    Frame();
    EXPECT_GT(greens(), 20) << "the y arrow at the offset";
    // Neither the grid nor the arrows write depth: the scene is drawn over
    // them.
    EXPECT_EQ(std::count_if(depth.begin(), depth.end(), [](float d) { return d < 1.0f; }), 0);
    Decalage.Init(0, 0, 0);
    vbArrow.Release();
    Render.FreeTexture(1091);
}

}  // namespace

namespace {

// A 3 x 2 RGBA image saved as a PNG file; its path.
std::string SavedImage(const char *name, std::vector<uint8_t> &rgba) {
    rgba.resize(3 * 2 * 4);
    for (size_t i = 0; i < rgba.size(); i++) rgba[i] = (uint8_t)(10 + i * 9);
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    IMAGE_DATAS img = {rgba.data(), 3, 2, 1, 0};
    const std::string path = ::testing::TempDir() + name;
    EXPECT_EQ(SAVE_PNG(path.c_str(), &img, 0), 1);
    return path;
}

}  // namespace

TEST(Background, EnvironmentFromAFileAndTheIdleMenuHelpers) {
    std::vector<uint8_t> rgba;
    const std::string path = SavedImage("env_file.png", rgba);
    uint8_t *env = nullptr, *glow = nullptr;
    ENVLoadTexture(0, path.c_str(), 0, &env, &glow);
    ASSERT_NE(env, nullptr);
    ASSERT_NE(glow, nullptr);
    EXPECT_EQ(probe.width, 3u);
    EXPECT_EQ(probe.height, 2u);
    EXPECT_EQ(probe.data, env);  // the file form probes the image itself
    EXPECT_EQ(0, memcmp(env, rgba.data(), rgba.size()));
    EXPECT_EQ(glow[4], (uint8_t)((rgba[4] * rgba[4] * rgba[4]) >> 16));
    free(env);
    free(glow);
    // A missing file or no name: no image, an empty probe.
    for (const char *name : {"/nonexistent/env.png", (const char *)nullptr}) {
        env = glow = (uint8_t *)1;
        ENVLoadTexture(0, name, 0, &env, &glow);
        EXPECT_EQ(env, nullptr);
        EXPECT_EQ(glow, nullptr);
        EXPECT_EQ(probe.width, 0u);
    }
    remove(path.c_str());
    // The texture-panel helpers of the editor do nothing in the player.
    EXPECT_EQ(GetTextureNumPanel(3), -1);
    MargeTexturePanel(3);
    RenderTextureMenu();
    color_window.Init(0, 0.5f, 0, 0);
    getColorWindow();
    EXPECT_EQ(color_window.r, 1.0f);
    EXPECT_EQ(color_window.g, 1.0f);
    EXPECT_EQ(color_window.b, 1.0f);
}

// LoadBack reads the named background image into texture 900 whatever was
// loaded before, and FreeBack releases it while the background is on.
TEST(Background, LoadAndFreeTheBackgroundImage) {
    ASSERT_TRUE(RendererStarted());
    std::vector<uint8_t> rgba;
    const std::string path = SavedImage("back_file.png", rgba);
    const int saved = BACKGROUND;
    Render.FreeTexture(900);
    snprintf(NameOfBackGroundImage, sizeof(NameOfBackGroundImage), "%s", path.c_str());
    snprintf(NameOfBackGroundImagePrev, sizeof(NameOfBackGroundImagePrev), "%s", path.c_str());
    LoadBack();
    EXPECT_TRUE(Render.IsActiveTexture(900));
    EXPECT_EQ(Render.GetWidthTexture(900), 3);
    EXPECT_EQ(Render.GetHeightTexture(900), 2);
    EXPECT_EQ(BACKGROUND, 1);
    EXPECT_STREQ(NameOfBackGroundImagePrev, path.c_str());
    FreeBack();
    EXPECT_FALSE(Render.IsActiveTexture(900));
    // A name that opens nothing loads nothing.
    snprintf(NameOfBackGroundImage, sizeof(NameOfBackGroundImage), "%s", "/nonexistent/back.png");
    LoadBack();
    EXPECT_FALSE(Render.IsActiveTexture(900));
    // A new name of no file, though the same name with another extension
    // exists: nothing is loaded and the previous name is put back.
    std::string other = path.substr(0, path.size() - 4) + ".jpg";
    NameOfBackGroundImagePrev[0] = 0;
    snprintf(NameOfBackGroundImage, sizeof(NameOfBackGroundImage), "%s", other.c_str());
    init_back = 0;
    BACKsx = BACKsy = 0;
    InitBack();
    EXPECT_FALSE(Render.IsActiveTexture(900));
    EXPECT_STREQ(NameOfBackGroundImage, "");
    // The name put back, a file never loaded, is loaded by the size test.
    snprintf(NameOfBackGroundImagePrev, sizeof(NameOfBackGroundImagePrev), "%s", path.c_str());
    snprintf(NameOfBackGroundImage, sizeof(NameOfBackGroundImage), "%s", other.c_str());
    InitBack();
    EXPECT_STREQ(NameOfBackGroundImage, path.c_str());
    EXPECT_TRUE(Render.IsActiveTexture(900));
    FreeBack();
    NameOfBackGroundImage[0] = NameOfBackGroundImagePrev[0] = 0;
    BACKGROUND = saved;
    remove(path.c_str());
}
