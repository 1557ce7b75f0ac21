// Hash variables: reads and writes of a scene texture slot's pixels and
// bump map, directly and from a script's hash methods.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "scene/wox.h"
#include "builtins/script_hash.h"
#include "script_test_util.h"

namespace {

struct HashScene : ::testing::Test {
    WOX scene;
    std::vector<uint8_t> pixels[4], bumps[4];
    Variable h;

    void Slot(int n, int w, int hgt) {
        pixels[n].assign((size_t)w * hgt * 4, 0);
        bumps[n].assign((size_t)w * hgt, 0);
        scene.textures[n] = {1, pixels[n].data(), w, hgt};
        scene.bumps[n] = {1, bumps[n].data(), w, hgt};
    }
    void SetUp() override {
        Slot(1, 4, 3);
        Slot(3, 2, 2);
        ActualScene = ActualTextureScene = &scene;
        h.kind = VAR_HASH;
        h.initial_int = 1;
    }
    void TearDown() override {
        ActualScene = ActualTextureScene = nullptr;
        // The pixels belong to the vectors above, not to the scene, which
        // frees what its slots hold.
        for (int n = 0; n < 4; n++) {
            scene.textures[n] = TextureSlot();
            scene.bumps[n] = BumpSlot();
        }
    }
    uint8_t &Texel(int n, int x, int y, int c) { return pixels[n][((size_t)y * scene.textures[n].width + x) * 4 + c]; }
};

TEST_F(HashScene, PeekPokeAndSet) {
    // An empty slot: -1 and no flag.
    h.initial_int = 2;
    EXPECT_EQ(HashMap(&h, 0, 0, 0, 0, 0, 0, 0, 1), -1);
    EXPECT_EQ(scene.changed[2][0], 0);
    h.initial_int = 1;

    EXPECT_EQ(HashMap(&h, 0, 0, 0, 3, 300, 0, 0, 2), -1);
    EXPECT_EQ(Texel(1, 0, 0, 3), 44);
    EXPECT_EQ(HashMap(&h, 0, 0, 0, 3, 0, 0, 0, 1), 44);
    EXPECT_EQ(scene.changed[1][0], 1);
    EXPECT_EQ(scene.changed[1][1], 0);

    // A bump map takes its value from the fourth argument.
    EXPECT_EQ(HashMap(&h, 1, 2, 1, 200, 99, 0, 0, 2), -1);
    EXPECT_EQ(bumps[1][1 * 4 + 2], 200);
    EXPECT_EQ(HashMap(&h, 1, 2, 1, 3, 0, 0, 0, 1), 200);
    EXPECT_EQ(scene.changed[1][1], 1);

    // Set over x from 2 to 2 writes nothing but marks the slot.
    scene.changed[1][0] = 0;
    std::vector<uint8_t> before = pixels[1];
    HashMap(&h, 0, 2, 0, 2, 3, 1, 9, 3);
    EXPECT_EQ(pixels[1], before);
    EXPECT_EQ(scene.changed[1][0], 1);
    // Set of channel 1 over [1,3) x [0,2): four pixels, nothing else.
    HashMap(&h, 0, 1, 0, 3, 2, 1, 7, 3);
    int set = 0;
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 4; x++) {
            bool inside = x >= 1 && x < 3 && y < 2;
            EXPECT_EQ(Texel(1, x, y, 1), inside ? 7 : 0) << x << "," << y;
            set += Texel(1, x, y, 1) == 7;
        }
    EXPECT_EQ(set, 4);
    HashMap(&h, 1, 0, 0, 4, 3, 5, 0, 3);
    for (uint8_t b : bumps[1]) EXPECT_EQ(b, 5);

    // Coordinates, channels and slots out of range change nothing.
    before = pixels[1];
    EXPECT_EQ(HashMap(&h, 0, 4, 0, 0, 1, 0, 0, 2), -1);
    EXPECT_EQ(HashMap(&h, 0, 0, -1, 0, 1, 0, 0, 2), -1);
    EXPECT_EQ(HashMap(&h, 0, 0, 0, 4, 1, 0, 0, 2), -1);
    EXPECT_EQ(HashMap(&h, 0, 0, 0, 9, 0, 0, 0, 1), -1);
    HashMap(&h, 0, -5, -5, 50, 50, 9, 1, 3);
    HashMap(&h, 0, 0, 0, 9, 9, 250, 0, 4);
    EXPECT_EQ(pixels[1], before);
    h.initial_int = 224;
    EXPECT_EQ(HashMap(&h, 0, 0, 0, 0, 0, 0, 0, 1), -1);
    h.initial_int = 1;
    EXPECT_EQ(HashMap(&h, 2, 0, 0, 0, 0, 0, 0, 1), -1);
}

TEST_F(HashScene, BltModes) {
    const struct {
        int mode, d, s, texture, bump;
    } cases[] = {
        {0, 10, 200, 200, 200}, {1, 200, 100, 44, 44}, {2, 200, 100, 255, 255}, {3, 255, 255, 254, 254},
        {4, 100, 200, 0, 0},    {5, 100, 200, 156, 255}, {6, 100, 200, 100, 100},
    };
    for (auto &c : cases) {
        for (int ch = 0; ch < 4; ch++) {
            Texel(1, 1, 1, ch) = (uint8_t)c.d;
            Texel(3, 1, 1, ch) = (uint8_t)c.s;
        }
        bumps[1][1 * 4 + 1] = (uint8_t)c.d;
        bumps[3][1 * 2 + 1] = (uint8_t)c.s;
        Texel(1, 0, 0, 0) = 1;
        // The rectangle [1,2) x [1,2) from slot 3 (rows of 2 pixels) into
        // slot 1 (rows of 4 pixels).
        HashMap(&h, 0, 1, 1, 2, 2, 3, c.mode, 4);
        HashMap(&h, 1, 1, 1, 2, 2, 3, c.mode, 4);
        for (int ch = 0; ch < 4; ch++) EXPECT_EQ(Texel(1, 1, 1, ch), c.texture) << "mode " << c.mode;
        EXPECT_EQ(bumps[1][1 * 4 + 1], c.bump) << "mode " << c.mode;
        EXPECT_EQ(Texel(1, 0, 0, 0), 1);
    }
    // Pixels beyond the smaller source are left alone; a missing source
    // changes nothing.
    Texel(1, 3, 2, 0) = 77;
    HashMap(&h, 0, 0, 0, 4, 3, 3, 0, 4);
    EXPECT_EQ(Texel(1, 3, 2, 0), 77);
    HashMap(&h, 0, 0, 0, 4, 3, 2, 0, 4);
    EXPECT_EQ(Texel(1, 3, 2, 0), 77);
}

TEST_F(HashScene, MethodsAndReadsFromAScript) {
    LoadedScript script(
        "{\n"
        "int r;\n"
        "int rb;\n"
        "int sum;\n"
        "int none;\n"
        "void OPEN()\n"
        "{\n"
        "}\n"
        "void LOOP()\n"
        "{\n"
        "  hash h;\n"
        "  hash e;\n"
        "  int k;\n"
        "  int v;\n"
        "  h.Load(1);\n"
        "  h.Poke(0,1,1,2,300);\n"
        "  r = h.Peek(0,1,1,2);\n"
        "  h.Set(1,0,0,4,3,9);\n"
        "  rb = h.Peek(1,3,2,0);\n"
        "  sum = 0;\n"
        "  for (k = 0; k < 4; k++) h.Poke(0,k,0,0,k+1);\n"
        "  for (k = 0; k < 4; k++)\n"
        "  {\n"
        "    v = h.Peek(0,k,0,0);\n"
        "    sum = sum + v;\n"
        "  }\n"
        "  e.Load(2);\n"
        "  none = e.Peek(0,0,0,0);\n"
        "}\n"
        "void CLOSE()\n"
        "{\n"
        "}\n"
        "}\n");
    ASSERT_TRUE(script.ok);
    for (auto &d : script.diagnostics) ADD_FAILURE() << d;
    script.Run(1);
    EXPECT_EQ(script.Global("r")->int_value, 44);
    EXPECT_EQ(Texel(1, 1, 1, 2), 44);
    EXPECT_EQ(script.Global("rb")->int_value, 9);
    EXPECT_EQ(script.Global("sum")->int_value, 10);
    EXPECT_EQ(script.Global("none")->int_value, -1);
    EXPECT_EQ(scene.changed[1][0], 1);
    EXPECT_EQ(scene.changed[1][1], 1);
    EXPECT_EQ(scene.changed[2][0], 0);
}

}  // namespace
