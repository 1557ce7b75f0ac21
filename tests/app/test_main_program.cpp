// The player's start-up: folders from the configuration, the random
// texture, the surface sizes, the fonts' dark copy and the built-in
// textures as the renderer holds them after MAIN_INIT.
#include "app/demo_scenes.h"
#include "app/main_init.h"
#include "app/prog.h"
#include "app/shell.h"
#include "core/random_table.h"
#include "frame/texture_slots.h"
#include "gui/font_image_worker.h"
#include "gui/fonte.h"
#include "scene/frame_state.h"
#include "scene/wox.h"
#include "tests/app/player_fixture.h"
#include "tests/refused_threads.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace {

TEST(MainProgram, SceneFolderFromTheFirstLine) {
    struct Case {
        const char *line, *want;
    } cases[] = {
        {"/data/scenes/a.wox", "/data/scenes"},
        {"scenes/level/b.wox", "scenes/level"},
        {"plain.wox", "EXE"},
        {"/root.wox", "EXE"},
        {"", "EXE"},
    };
    for (const Case &c : cases) {
        char out[1024];
        SceneFolderOf(c.line, "EXE", out, sizeof(out));
        EXPECT_STREQ(out, c.want) << c.line;
    }
}

TEST(MainProgram, SecondarySurfaceSides) {
    struct Case {
        int s, side;
    } cases[] = {{1023, 1024}, {1024, 1536}, {1080, 1536}, {1440, 1536}, {1920, 2048},
                 {2560, 3072}, {6143, 6144}, {6144, 1024}, {6200, 1024}, {10, 1024}};
    for (const Case &c : cases) EXPECT_EQ(SecondarySurfaceSide(c.s), c.side) << c.s;
}

TEST(MainProgram, RandomTextureSecondChannelIsShifted) {
    RandomTexture();
    auto R = [](int x, int y) { return ptr_rand[(y * 256 + x) * 4]; };
    auto G = [](int x, int y) { return ptr_rand[(y * 256 + x) * 4 + 1]; };
    EXPECT_EQ(G(41, 19), R(0, 0));
    EXPECT_EQ(G(0, 0), R(215, 237));  // wraps around
    EXPECT_EQ(R(3, 1), (uint8_t)FILE_RAND[256 + 3]);
    EXPECT_EQ(ptr_rand[2], 0);
    EXPECT_EQ(ptr_rand[3], 0);
    EXPECT_EQ(memcmp(ptr_rand, ptr_rand_backup, sizeof(ptr_rand)), 0);
}

TEST(MainProgram, DarkFontCopyBytes) {
    EXPECT_EQ(FontzByte(255), 0);
    EXPECT_EQ(FontzByte(100), 230);
    EXPECT_EQ(FontzByte(0), 255);
    EXPECT_EQ(FontzByte(128), 31);
    EXPECT_EQ(FontzByte(127), 224);
}

TEST(MainProgram, DateTextAndItsHelpers) {
    convertStringDate();
    std::string d = stringDate;
    ASSERT_GE(d.size(), 15u) << d;
    EXPECT_TRUE(isdigit((unsigned char)d[0]) && isdigit((unsigned char)d[1])) << d;
    EXPECT_EQ(d[2], '_');
    EXPECT_EQ(d.find(':'), std::string::npos) << d;
    EXPECT_STREQ(zero(5), "05");
    EXPECT_STREQ(zero(12), "12");
    EXPECT_STREQ(month_number("Mar"), "03");
    EXPECT_STREQ(month_number("Dec"), "12");
    EXPECT_STREQ(month_number("March"), "00");
}

// The empty-scene start: no world or added objects, object 0 current and
// every texture slot's text reference cleared (the slots' images are not
// touched). The player itself never calls it.
TEST(MainProgram, InitProgEmptiesTheScene) {
    ASSERT_EQ(Scene.nbObjects, 0) << "the test runs on an empty scene";
    ASSERT_EQ(Scene.nbAddedObjects, 0);
    static char reference[] = "far.png";
    Scene.nbObjects = 3;
    Scene.nbAddedObjects = 2;
    Scene.firstSelectedWorldObject = 7;
    Scene.textures[0].name = reference;
    Scene.textures[WOX_TEXTURE_SLOTS - 1].name = reference;
    InitProg();
    EXPECT_EQ(Scene.nbObjects, 0);
    EXPECT_EQ(Scene.nbAddedObjects, 0);
    EXPECT_EQ(Scene.firstSelectedWorldObject, 0);
    for (int i = 0; i < WOX_TEXTURE_SLOTS; i++) ASSERT_EQ(Scene.textures[i].name, nullptr) << i;
    // The editor's end hook does nothing to the scene.
    MAIN_KILL();
    EXPECT_EQ(Scene.nbObjects, 0);
    EXPECT_EQ(Scene.firstSelectedWorldObject, 0);
}

TEST(MainProgram, BuiltinTexturesAsTheRendererHoldsThem) {
    ASSERT_TRUE(RendererStarted());
    struct Case {
        int n, side;
    } cases[] = {{1022, 128}, {1026, 256}, {1027, 256}, {998, 256}, {1023, 32}, {999, 256}, {1025, 128}};
    for (const Case &c : cases) {
        EXPECT_EQ(BuiltinTextureSide(c.n), c.side) << c.n;
        int w = 0, h = 0;
        std::vector<unsigned char> px = TexturePixels(c.n, &w, &h);
        ASSERT_EQ(w, c.side) << c.n;
        ASSERT_EQ(h, c.side) << c.n;
        std::vector<uint8_t> want((size_t)c.side * c.side * 4);
        if (c.n == 1023) std::fill(want.begin(), want.end(), 255);
        else if (c.n == 999) memcpy(want.data(), ptr_rand, want.size());
        else BuiltinTexturePixels(c.n, want.data());
        // Only the three discs keep their alpha: the others read as opaque.
        if (c.n != 1022 && c.n != 1026 && c.n != 1027)
            for (size_t i = 3; i < want.size(); i += 4) want[i] = 255;
        EXPECT_EQ(memcmp(px.data(), want.data(), want.size()), 0) << c.n;
    }
    // The plain ones of the group, and a number that is none of them.
    const Case plain[] = {{1024, 32}, {1020, 8}, {1021, 8}, {1000, 0}};
    for (const Case &c : plain) {
        EXPECT_EQ(BuiltinTextureSide(c.n), c.side) << c.n;
        int w = 0, h = 0;
        if (c.side) {
            TexturePixels(c.n, &w, &h);
            EXPECT_EQ(w, c.side) << c.n;
        }
    }
    // The computed ones, spot-checked by their definitions.
    std::vector<uint8_t> px(256 * 256 * 4);
    auto at = [&](int side, int x, int y) { return &px[((size_t)y * side + x) * 4]; };
    BuiltinTexturePixels(1026, px.data());
    EXPECT_EQ(at(256, 128, 128)[3], 255);  // opaque white inside radius 64
    EXPECT_EQ(at(256, 128 + 63, 128)[0], 255);
    EXPECT_EQ(at(256, 128 + 65, 128)[3], 0);  // transparent black outside
    EXPECT_EQ(at(256, 128 + 65, 128)[0], 0);
    BuiltinTexturePixels(1027, px.data());
    EXPECT_EQ(at(256, 128 + 63, 128)[0], 255);
    EXPECT_EQ(at(256, 128 + 96, 128)[0], 0);
    EXPECT_EQ(at(256, 128 + 96, 128)[3], (int)(0.25f * 0.25f * 255.0f));  // smooth fall-off
    BuiltinTexturePixels(1022, px.data());
    EXPECT_EQ(at(128, 64, 64)[0], 255);
    EXPECT_EQ(at(128, 96, 64)[0], 127);
    EXPECT_EQ(at(128, 96, 64)[3], 63);
    EXPECT_EQ(at(128, 0, 0)[3], 0);
    BuiltinTexturePixels(998, px.data());
    EXPECT_EQ(at(256, 128, 128)[0], 128);
    EXPECT_EQ(at(256, 128, 128)[2], 255);
    EXPECT_LT(at(256, 255, 128)[0], 128);  // x past the centre points -x
}

// The player's start-up makes the built-in textures as its table says: only
// 1022, 1026 and 1027 keep their alpha (999's random bytes, 1024's zeros and
// 1020's 128 read as opaque), and of their group only 1023 has mipmaps (the
// plain colours 1090-1095 come after the interface font turned them on). It sets
// the spray tool's defaults and marks its resources made. The renderer's
// buffer flips then present through the shell: a fullscreen fade-in ends
// with the fifth.
TEST(MainProgram, StartUpMakesItsBuiltinsAndFlipsThroughTheShell) {
    const PlayerSceneBox boxes[1] = {{false, "ROOM", 0, 0, 0, 4, 4, 4, 1023}};
    const std::string dir = PlayerTestDir("builtin_textures");
    const std::string path = dir + "/room.wox";
    ASSERT_TRUE(WritePlayerScene(path.c_str(), boxes, 1, "void OPEN()\n{\n}\nvoid LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n",
                                 nullptr, 0, false));
    ASSERT_TRUE(PlayerTestWindow(320, 240));
    CREATED = 0;
    ASSERT_TRUE(PlayerStartUpAlone(path));
    struct Case {
        int n;
        bool alpha, mipmaps;
    } cases[] = {{1023, false, true},  {999, false, false},  {1024, false, false}, {1022, true, false},
                 {1026, true, false},  {1027, true, false},  {1025, false, false}, {1021, false, false},
                 {1020, false, false}, {998, false, false},  {1090, false, true},  {1095, false, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.n);
        CTextureAPI *t = Render.textureContainer[0]->get(c.n);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->mipmap != 0, c.mipmaps);
        int w = 0, h = 0;
        std::vector<unsigned char> px = TexturePixels(c.n, &w, &h);
        ASSERT_FALSE(px.empty());
        std::vector<uint8_t> want((size_t)w * h * 4, 255);
        const uint8_t plain[][4] = {{155, 40, 155, 255}, {128, 128, 128, 128}, {255, 0, 0, 255}};
        const int plainOf = c.n == 1021 ? 0 : c.n == 1020 ? 1 : c.n == 1090 ? 2 : -1;
        if (c.n == 999) memcpy(want.data(), ptr_rand, want.size());
        else if (c.n == 1024) std::fill(want.begin(), want.end(), 0);
        else if (plainOf >= 0)
            for (size_t i = 0; i < want.size(); i++) want[i] = plain[plainOf][i % 4];
        else if (BuiltinTextureSide(c.n) && c.n != 1023) BuiltinTexturePixels(c.n, want.data());
        if (!c.alpha)
            for (size_t i = 3; i < want.size(); i += 4) want[i] = 255;
        EXPECT_TRUE(px == want);
    }
    EXPECT_EQ(CREATED, 1);
    EXPECT_EQ(SPRAY_POS.x, 0.0f);
    EXPECT_FLOAT_EQ(SPRAY_POS.y, SPRAY_POSGRADIANTX * 8.0f);
    EXPECT_EQ(MAPPEREDIT_XY1.x, 0.0f);
    EXPECT_EQ(MAPPEREDIT_XY2.x, 1.0f);
    EXPECT_EQ(MAPPEREDIT_XY2.y, 1.0f);
    EXPECT_EQ(SPRAY_COLOR.r, 1.0f);
    EXPECT_EQ(SPRAY_COLOR.g, 0.0f);
    EXPECT_EQ(SPRAY_COLOR.a, 1.0f);
    EXPECT_EQ(SPRAY_GRADIANT, 0.5f);
    EXPECT_EQ(ReplicateAdded.nVertices, 0);
    fadefullscreen = 0;  // as a fullscreen window's opening leaves it
    for (int i = 0; i < 4; i++) {
        Render.FlipDoubleBuffer();
        EXPECT_GT(fadefullscreen, 0.0) << i;
    }
    Render.FlipDoubleBuffer();
    EXPECT_EQ(fadefullscreen, -1.0);
    PlayerShutDownAlone(dir, path);
}

// The interface font is rasterised on a worker while the video starts. A
// scene whose script writes with it (no font chosen) shows the same frame,
// and the player holds the same font texture and glyph widths, as when the
// worker cannot be started and the start-up makes the image itself.
TEST(MainProgram, InterfaceFontTheSameMadeOnAWorkerOrInline) {
    const PlayerSceneBox boxes[1] = {{false, "ROOM", 0, 0, 0, 4, 4, 4, 1023}};
    const char *script = "float width;\n"
                         "void OPEN()\n{\n}\n"
                         "void LOOP()\n{\n"
                         "  width = lenString($Hello, world$, 1.0);\n"
                         "  drawString(20.0, 40.0, $Hello, world$, 1.0, 1.0, 0.5, 0.25);\n}\n"
                         "void CLOSE()\n{\n}\n";
    struct Run {
        PlayerShot frame;
        std::vector<unsigned char> texture;
        int w = 0, h = 0;
        int widths[FONTE_MAX_GLYPHS] = {};
    } runs[2];
    for (int k = 0; k < 2; k++) {
        const std::string dir = PlayerTestDir("interface_font");
        const std::string path = dir + "/text.wox";
        ASSERT_TRUE(WritePlayerScene(path.c_str(), boxes, 1, script, nullptr, 0, false));
        ASSERT_TRUE(PlayerTestWindow(320, 240));
        // The second start-up has no thread at all, the worker's among them.
        std::unique_ptr<RefusedThreads> refuse;
        if (k == 1) refuse.reset(new RefusedThreads(0));
        const bool started = PlayerStartUpAlone(path);
        refuse.reset();
        ASSERT_TRUE(started);
        runs[k].frame = PlayerNextFrame(dir);
        runs[k].texture = TexturePixels(1014, &runs[k].w, &runs[k].h);
        for (int g = 0; g < FONTE_MAX_GLYPHS; g++) runs[k].widths[g] = Rfont.glyphs[g].width;
        PlayerShutDownAlone(dir, path);
    }
    ASSERT_EQ(runs[0].frame.w, 320);
    ASSERT_EQ(runs[0].frame.h, 240);
    EXPECT_TRUE(runs[0].frame.rgb == runs[1].frame.rgb);
    ASSERT_EQ(runs[0].w, FONTE_PAGE_SIZE);
    EXPECT_TRUE(runs[0].texture == runs[1].texture);
    EXPECT_EQ(memcmp(runs[0].widths, runs[1].widths, sizeof(runs[0].widths)), 0);
    // The text is there: the glyphs have widths and the frame has the
    // text's colour where it was written.
    EXPECT_GT(Rfont.Glyph('H').width, 0);
    // The room is grey; the text alone is orange.
    int inked = 0;
    const std::vector<unsigned char> &f = runs[0].frame.rgb;
    for (size_t i = 0; i + 2 < f.size(); i += 3)
        if (f[i] > f[i + 2] + 40) inked++;
    EXPECT_GT(inked, 50);
}

}  // namespace
