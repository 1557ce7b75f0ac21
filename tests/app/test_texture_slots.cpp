// The scene's texture slots decoded into renderer textures n and n + 512.
#include "core/png.h"
#include "frame/texture_slots.h"
#include "scene/wox.h"
#include "tests/app/player_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The wanted values fit 128^4 / 255^3 = 16.2 for kind 0, 128^3 / 255^2 = 32.3 for kind 1 and 128^2
// / 255 = 64.3 for kind 2, cut to whole numbers. Kind 3 multiplies by the factor in eight bits,
// 128 * 3 = 384 giving 128, and kind 7 leaves the channel as it is.
TEST(TextureSlots, EffectKindsOfTheDerivedCopy) {
    struct Case {
        uint8_t c;
        int kind, factor;
        uint8_t want;
    } cases[] = {{128, 0, 0, 16}, {128, 2, 0, 64}, {128, 1, 0, 32}, {255, 0, 0, 255},
                 {128, 3, 3, 128}, {200, 3, 2, 144},  // 400 keeps its low byte
                 {77, 7, 0, 77}};
    for (const Case &c : cases)
        EXPECT_EQ(TextureEffectChannel(c.c, c.kind, c.factor), c.want) << (int)c.c << " kind " << c.kind;
}

TEST(TextureSlots, FirstFreeSlot) {
    for (int i = 0; i < WOX_TEXTURE_SLOTS; i++) Scene.textures[i].used = i < 5;
    EXPECT_EQ(GetNumTexture(), 5);
    // The used flag alone decides; a full table gives -1, so a caller must test the result before
    // indexing with it.
    for (int i = 0; i < WOX_TEXTURE_SLOTS; i++) Scene.textures[i].used = 1;
    EXPECT_EQ(GetNumTexture(), -1);
    for (int i = 0; i < WOX_TEXTURE_SLOTS; i++) Scene.textures[i].used = 0;
    EXPECT_EQ(GetNumTexture(), 0);
}

TEST(TextureSlots, ZeroTextureIsWhite) {
    ASSERT_TRUE(RendererStarted());
    // Cleared first so that the 1 read below can only come from this call.
    texture_zero_init = 0;
    InitTextureZero(0, 128);
    TextureSlot &t = Scene.textures[0];
    EXPECT_EQ(texture_zero_init, 1);
    EXPECT_EQ(t.used, 1);
    EXPECT_EQ(t.spareFlag, 1);
    ASSERT_NE(t.png, nullptr);
    IMAGE_DATAS img = {nullptr, 0, 0, 0, 0};
    READ_PNG_FROM_MEM(t.png, (size_t)t.pngSize, &img, 0);
    ASSERT_EQ(img.width, 128u);
    ASSERT_EQ(img.height, 128u);
    for (size_t i = 0; i < 128 * 128 * 4; i++) ASSERT_EQ(img.data[i], 255) << i;
    free(img.data);
    for (int n : {0, 512}) {
        int w = 0, h = 0;
        std::vector<unsigned char> px = TexturePixels(n, &w, &h);
        ASSERT_EQ(w, 128) << n;
        EXPECT_EQ(px[0], 255);
        EXPECT_EQ(px[px.size() - 1], 255);
    }
}

// Slot 3 holds an RGB PNG of 4 x 4 grey-128 pixels, or a grey PNG.
void PackedSlot(int n, bool grey) {
    std::vector<uint8_t> rgba(4 * 4 * 4, 128);
    IMAGE_DATAS img = {rgba.data(), 4, 4, 0, 0};
    std::vector<char> out(PNG_BOUND(&img) + 64);
    int size = 0;
    if (grey) {
        std::vector<uint8_t> g(16, 128);
        IMAGE_DATAS gi = {g.data(), 4, 4, 0, 1};
        // ASSERT needs a function returning void, and on failure it leaves only this helper, not
        // the calling test.
        ASSERT_TRUE(COMPRESS_PNG_GRAYSCALE(&gi, 0, out.data(), out.size(), &size));
    } else {
        ASSERT_TRUE(COMPRESS_PNG(&img, 0, out.data(), out.size(), &size));
    }
    TextureSlot &t = Scene.textures[n];
    free(t.png);
    // The copy comes from malloc because the slot's image is released with free, here on the next
    // round.
    t.png = (char *)malloc((size_t)size);
    memcpy(t.png, out.data(), (size_t)size);
    t.pngSize = size;
    t.used = 1;
}

TEST(TextureSlots, OpacityAndKindsReachTheRenderer) {
    ASSERT_TRUE(RendererStarted());
    // Opacity 50 gives alpha 255 * 50 / 100 = 127; the 128 in the source's alpha bytes plays no
    // part, as opacity 100 gives 255. The derived colours are those TextureEffectChannel gives for
    // 128 with kinds 0 and 2.
    struct Case {
        int opacity, kind;
        bool grey;
        uint8_t alpha, colour, derived;
    } cases[] = {{50, 0, false, 127, 128, 16}, {100, 2, false, 255, 128, 64}, {100, 0, true, 255, 128, 16}};
    for (const Case &c : cases) {
        PackedSlot(3, c.grey);
        GetTexture(3, c.opacity, c.kind, 1, 2, 3);
        TextureSlot &t = Scene.textures[3];
        ASSERT_NE(t.pixels, nullptr);
        EXPECT_EQ(t.width, 4);
        EXPECT_EQ(t.opacity, c.opacity);
        EXPECT_EQ(t.glowMode, c.kind);
        EXPECT_EQ(t.glowColour, 1 + 16 * 2 + 256 * 3);
        EXPECT_EQ(t.pixels[3], c.alpha);
        EXPECT_EQ(t.pixels[0], c.colour);
        int w = 0, h = 0;
        std::vector<unsigned char> px = TexturePixels(3, &w, &h);
        ASSERT_EQ(w, 4);
        EXPECT_EQ(px[3], c.alpha);  // created with alpha when not opaque
        px = TexturePixels(3 + 512, &w, &h);
        ASSERT_EQ(w, 4);
        EXPECT_EQ(px[0], c.derived);
        // The effect works on colour only: in the first case 128 becomes 16 while alpha 127 passes
        // unchanged.
        EXPECT_EQ(px[3], c.alpha);
    }
    Scene.FreeTextureSlot(3, 1);
}

TEST(TextureSlots, SlotWithoutImageLeavesNoTexture) {
    ASSERT_TRUE(RendererStarted());
    // Drops any PNG left by an earlier test, so the slot is marked used yet has nothing to decode.
    Scene.FreeTextureSlot(5, 1);
    Scene.textures[5].used = 1;
    GetTexture(5, 100, 0, 0, 0, 0);
    EXPECT_EQ(Scene.textures[5].pixels, nullptr);
    EXPECT_FALSE(Render.IsActiveTexture(5));
    EXPECT_FALSE(Render.IsActiveTexture(517));
    // One below and one past the valid range: with no result to check, returning without a crash
    // is the test.
    GetTexture(-1, 100, 0, 0, 0, 0);
    GetTexture(WOX_TEXTURE_SLOTS, 100, 0, 0, 0, 0);
}

// The frame's flat bump map for slot n: the scene's void bump map, a 16 x 16
// height map of zeros and its normal map texture; a used bump slot is kept.
TEST(TextureSlots, BumpMapZeroGivesAnEmptySlotAFlatMap) {
    ASSERT_TRUE(RendererStarted());
    C3DAPIBASE *api = Scene.API;
    const int bumping = Scene.BumpMapping;
    // The normal map is looked for in Render below, so the scene must create it there; the old API
    // and BumpMapping are put back at the end for the tests that follow.
    Scene.API = &Render;
    Scene.BumpMapping = 1;
    // BumpMapZero fills only an unused bump slot; freeing texture slot 6 clears its bump slot too,
    // as the last check shows.
    Scene.FreeTextureSlot(6, 1);
    BumpMapZero(6);
    const BumpSlot &b = Scene.bumps[6];
    ASSERT_EQ(b.used, 1);
    EXPECT_EQ(b.width, 16);
    EXPECT_EQ(b.height, 16);
    ASSERT_NE(b.pixels, nullptr);
    EXPECT_EQ(std::count(b.pixels, b.pixels + 256, 0), 256);
    EXPECT_TRUE(Render.IsActiveTexture(6 + 224)) << "the normal map of the flat map";
    uint8_t *kept = b.pixels;
    BumpMapZero(6);
    EXPECT_EQ(Scene.bumps[6].pixels, kept);
    Scene.FreeTextureSlot(6, 1);
    EXPECT_EQ(Scene.bumps[6].used, 0);
    Scene.API = api;
    Scene.BumpMapping = bumping;
}

}  // namespace
