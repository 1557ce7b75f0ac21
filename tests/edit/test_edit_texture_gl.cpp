// The scene texture rebuild on a real OpenGL context: the slot's stored
// image decoded with the opacity of the mode byte, renderer texture n made
// from it and the glow copy n + 512 from its reshaped colours, both read
// back with glGetTexImage.
#include "core/png.h"
#include "edit/selection_transforms.h"
#include "render/3d_api_base.h"
#include "render/texture.h"
#include "scene/wox.h"
#include "tests/render/gl_test_window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct EditTextureGL : ::testing::Test {
    static bool ready;
    static void SetUpTestSuite() { ready = OpenTestWindow(64, 64) && Render.InitVideoWindowed(WX, WY, 32) == 1; }
    static void TearDownTestSuite() {
        Render.FreeVideo();
        CloseTestWindow();
    }
    WOX *w = nullptr;
    void SetUp() override {
        ASSERT_TRUE(ready);
        w = new WOX;
        w->API = &Render;
    }
    void TearDown() override {
        for (TextureSlot &t : w->textures) {
            free(t.png);
            free(t.jpeg2000);
            free(t.pixels);
            t.png = t.jpeg2000 = nullptr;
            t.pixels = nullptr;
            t.used = 0;
        }
        w->API = nullptr;
        delete w;
    }
    // Slot n holds the PNG file image of a w x h pattern, RGB (no alpha) or
    // RGBA; returns the pattern.
    std::vector<uint8_t> StorePng(int n, int width, int height, bool alpha) {
        std::vector<uint8_t> px((size_t)width * height * 4);
        for (size_t i = 0; i < px.size() / 4; i++) {
            px[4 * i] = (uint8_t)(i * 37);
            px[4 * i + 1] = (uint8_t)(255 - i * 11);
            px[4 * i + 2] = (uint8_t)(i * 5 + 64);
            px[4 * i + 3] = (uint8_t)(alpha ? i * 13 : 255);
        }
        IMAGE_DATAS img{px.data(), (unsigned)width, (unsigned)height, alpha ? 1 : 0, 0};
        std::vector<uint8_t> out(PNG_BOUND(&img));
        int size = 0;
        const int ok = alpha ? COMPRESS_PNG_ALPHA(&img, 0, (char *)out.data(), out.size(), &size)
                             : COMPRESS_PNG(&img, 0, (char *)out.data(), out.size(), &size);
        EXPECT_EQ(ok, 1);
        TextureSlot &t = w->textures[n];
        t.used = 1;
        t.png = (char *)malloc((size_t)size);
        memcpy(t.png, out.data(), (size_t)size);
        t.pngSize = size;
        return px;
    }
};
bool EditTextureGL::ready = false;

std::vector<uint8_t> ReadTexture(int n, int *w, int *h) {
    CTextureAPI *t = Render.IsActiveTexture(n) ? Render.textureContainer[0]->get(n) : nullptr;
    if (!t) return {};
    *w = t->width;
    *h = t->height;
    std::vector<uint8_t> px((size_t)t->width * t->height * 4);
    glBindTexture(GL_TEXTURE_2D, t->getApiID());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return px;
}

}  // namespace

TEST_F(EditTextureGL, OpaqueModeGivesAlpha255AndTheGlowCopyLandsAt512) {
    const std::vector<uint8_t> px = StorePng(5, 8, 4, false);
    GetTextureScene(w, 5, 100, 2, 1, 2, 3);
    const TextureSlot &t = w->textures[5];
    EXPECT_EQ(t.width, 8);
    EXPECT_EQ(t.height, 4);
    EXPECT_EQ(t.alpha, 0);
    EXPECT_EQ(t.opacity, 100);
    EXPECT_EQ(t.glowMode, 2);
    EXPECT_EQ(t.glowColour, 1 + 16 * 2 + 256 * 3);
    int tw = 0, th = 0;
    std::vector<uint8_t> tex = ReadTexture(5, &tw, &th);
    ASSERT_EQ(tw, 8);
    ASSERT_EQ(th, 4);
    std::vector<uint8_t> glow = ReadTexture(5 + GLOW_COPY_TEXTURE_OFFSET, &tw, &th);
    ASSERT_EQ(glow.size(), tex.size());
    for (size_t i = 0; i < px.size() / 4; i++) {
        EXPECT_EQ(t.pixels[4 * i + 3], 255);
        for (int c = 0; c < 3; c++) {
            EXPECT_EQ(tex[4 * i + c], px[4 * i + c]);
            const float x = px[4 * i + c] / 255.0f;
            EXPECT_EQ(glow[4 * i + c], (uint8_t)(int)(x * x * 255.0f)) << i << " " << c;
        }
        EXPECT_EQ(glow[4 * i + 3], 255);
    }
}

TEST_F(EditTextureGL, GlowTypesOpacityAndSaturatedGains) {
    const std::vector<uint8_t> px = StorePng(7, 4, 4, false);
    // Half opacity: alpha 127 on an image without alpha; type 3 gains
    // above 1 saturate at 255 instead of wrapping.
    GetTextureScene(w, 7, 50, 3, 4, 1, 0);
    int tw = 0, th = 0;
    std::vector<uint8_t> tex = ReadTexture(7, &tw, &th);
    std::vector<uint8_t> glow = ReadTexture(7 + GLOW_COPY_TEXTURE_OFFSET, &tw, &th);
    ASSERT_EQ(glow.size(), px.size());
    for (size_t i = 0; i < px.size() / 4; i++) {
        EXPECT_EQ(tex[4 * i + 3], 127);
        const int red = (int)(px[4 * i] / 255.0f * 4.0f * 255.0f);
        EXPECT_EQ(glow[4 * i], red > 255 ? 255 : red) << i;
        EXPECT_EQ(glow[4 * i + 1], px[4 * i + 1]);
        EXPECT_EQ(glow[4 * i + 2], 0);
        EXPECT_EQ(glow[4 * i + 3], 127);
    }
    // A mode above 100 gives an opacity past 255, of which the alpha byte
    // keeps the low eight bits: 120 x 255 / 100 = 306, stored as 50.
    GetTextureScene(w, 7, 120, 9, 0, 0, 0);
    tex = ReadTexture(7, &tw, &th);
    glow = ReadTexture(7 + GLOW_COPY_TEXTURE_OFFSET, &tw, &th);
    for (size_t i = 0; i < px.size() / 4; i++) {
        EXPECT_EQ(tex[4 * i + 3], 50) << i;
        EXPECT_EQ(glow[4 * i + 3], 50) << i;
    }
    EXPECT_EQ(w->textures[7].opacity, 120);
    // Types 0, 1 and others: x^4, x^3 and x itself.
    const int types[3] = {0, 1, 9};
    for (int type : types) {
        GetTextureScene(w, 7, 100, type, 0, 0, 0);
        glow = ReadTexture(7 + GLOW_COPY_TEXTURE_OFFSET, &tw, &th);
        for (size_t i = 0; i < px.size() / 4; i++) {
            const float x = px[4 * i + 2] / 255.0f;
            const float y = type == 0 ? x * x * x * x : type == 1 ? x * x * x : x;
            EXPECT_EQ(glow[4 * i + 2], (uint8_t)(int)(y * 255.0f)) << type;
        }
    }
    // An image with its own alpha keeps it.
    const std::vector<uint8_t> pa = StorePng(8, 4, 2, true);
    GetTextureScene(w, 8, 100, 0, 0, 0, 0);
    tex = ReadTexture(8, &tw, &th);
    for (size_t i = 0; i < pa.size() / 4; i++) EXPECT_EQ(tex[4 * i + 3], pa[4 * i + 3]);
    EXPECT_EQ(w->textures[8].alpha, 1);
}

TEST_F(EditTextureGL, SlotsWithoutAReadableCopyStayAsTheyWere) {
    GetTextureScene(w, 3, 100, 0, 0, 0, 0);  // no stored copy
    EXPECT_EQ(w->textures[3].pixels, nullptr);
    EXPECT_FALSE(Render.IsActiveTexture(3 + GLOW_COPY_TEXTURE_OFFSET));
    TextureSlot &t = w->textures[4];
    t.used = 1;
    t.png = (char *)malloc(16);
    memset(t.png, 0x5a, 16);
    t.pngSize = 16;
    t.opacity = 42;
    GetTextureScene(w, 4, 100, 0, 0, 0, 0);
    EXPECT_EQ(t.pixels, nullptr);
    EXPECT_EQ(t.opacity, 42);
    GetTextureScene(w, -1, 100, 0, 0, 0, 0);
    GetTextureScene(w, WOX_TEXTURE_SLOTS, 100, 0, 0, 0, 0);
}
