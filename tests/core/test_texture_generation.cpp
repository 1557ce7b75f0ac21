// Texture-generation scripts: planes, gradients and painted regions.
#include "core/png.h"
#include "core/texture_generation.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A new folder holding the mask image "mask.png" and the script file `name`
// with `text`; empty when they cannot be written.
std::string ScriptBesideMask(IMAGE_DATAS &mask, const char *name, const char *text) {
    char dir[] = "/tmp/texgenXXXXXX";
    if (!mkdtemp(dir)) return "";
    const std::string folder = dir;
    if (!SAVE_PNG((folder + "/mask.png").c_str(), &mask, 0)) return "";
    FILE *f = fopen((folder + "/" + name).c_str(), "wb");
    if (!f) return "";
    fputs(text, f);
    fclose(f);
    return folder;
}

TEST(TextureGeneration, SmoothWeightsWrapAround) {
    std::vector<unsigned char> p(8 * 6, 10);
    smooth(p.data(), 8, 6);
    for (unsigned char v : p) EXPECT_EQ(v, 10);
    std::fill(p.begin(), p.end(), 0);
    p[0] = 255;
    smooth(p.data(), 8, 6);
    EXPECT_EQ(p[0], 51);
    EXPECT_EQ(p[1], 34);
    EXPECT_EQ(p[7 + 5 * 8], 17);  // the opposite corner
}

TEST(TextureGeneration, PlaneArithmeticAndPaintedRegion) {
    // Plane 1 is the mask: left half 1, right half 2; plane 2 holds 100.
    const int w = 8, h = 4;
    std::vector<char> p1(w * h), p2(w * h, 100), p3(w * h, 0), p4(w * h, 0);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) p1[x + y * w] = x < w / 2 ? 1 : 2;
    CTextureGeneration t;
    t.readScript("FORMAT (8,4)\n"
                 "IMAGE 3 IMAGE 2 ADD\n"
                 "IMAGE 3 IMAGE 2 ADD\n"
                 "IMAGE 3 IMAGE 2 ADD\n"
                 "GRADIANT 1 DEGRADE (0,0,0) (255,255,255)\n"
                 "MASK _ 1\n"
                 "RESULT _ 2 _ 2 _ 1\n"
                 "END\n"
                 "RESULT _ 1 _ 2 _ 1\n",
                 p1.data(), p2.data(), p3.data(), p4.data());
    ASSERT_NE(t.rgba, nullptr);
    EXPECT_EQ((unsigned char)p3[0], 255);  // three times 100, limited to 255
    // Region 2 takes entry 100 of the ramp: 100/256 of white, times 255.
    int c = (int)((100 / 256.0f) * 255);
    const unsigned char *right = t.rgba + (6 + 1 * w) * 4;
    EXPECT_NEAR(right[0], c, 1);
    EXPECT_EQ(right[3], 255);
    // Region 1 is outside the painted value: colour untouched (after "END"
    // nothing more runs), alpha 255.
    const unsigned char *left = t.rgba + (1 + 1 * w) * 4;
    EXPECT_EQ(left[0], 0);
    EXPECT_EQ(left[3], 255);
}

TEST(TextureGeneration, BadNumbersAndMissingFormatAreIgnored) {
    CTextureGeneration t;
    t.readScript("IMAGE 1 BOIS\nRESULT _ 0 _ 1 _ 1\n", nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(t.rgba, nullptr);
    t.readScript("FORMAT (4,4)\nIMAGE 9 BOIS\nIMAGE 0 RANDOM 5\nGRADIANT 12 DEGRADE (1,1,1) (2,2,2)\n"
                 "MASK _ 7\nRESULT _ 0 _ 1 _ 1\nIMAGE 1 RANDOM 0\nFORMAT (0,99999)\n",
                 nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(t.rgba, nullptr);
    EXPECT_EQ(t.width, 4);
    EXPECT_EQ(t.rgba[3], 0);  // nothing painted
}

// "FORMAT" takes any size whose bytes can be counted: above 8192 on a side
// too; only one whose w x h x 4 leaves 32 bits is ignored.
TEST(TextureGeneration, FormatSizes) {
    CTextureGeneration t;
    t.readScript("FORMAT (9000,2)\nFORMAT (70000,70000)\nIMAGE 2 RANDOM 1\n", nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(t.width, 9000);
    EXPECT_EQ(t.height, 2);
    ASSERT_NE(t.rgba, nullptr);
}

// "RANDOM" is r mod k for a negative k too (C's remainder); "RAIN" draws x,
// y and the value for every one of its c streaks, more streaks than pixels
// included.
TEST(TextureGeneration, RandomAndRainDrawAsManyAsAsked) {
    const int w = 8, h = 8;
    std::vector<char> p2(w * h, 9);
    CTextureGeneration t;
    srand(7);
    t.readScript("FORMAT (8,8)\nIMAGE 2 RANDOM -3\n", nullptr, p2.data(), nullptr, nullptr);
    srand(7);
    for (int i = 0; i < w * h; i++) ASSERT_EQ((unsigned char)p2[i], (unsigned char)(rand() % -3)) << i;

    srand(11);
    t.readScript("FORMAT (8,8)\nIMAGE 2 RAIN 10 100\n", nullptr, p2.data(), nullptr, nullptr);
    const int after = rand();
    srand(11);
    std::vector<unsigned char> want(w * h, 0);
    for (int s = 0; s < 100; s++) {
        int x = rand() % w, y = rand() % h;
        unsigned char v = (unsigned char)(rand() % 10);
        for (int i = 0; i < 40; i++) want[x + ((y + i) % h) * w] = v;
    }
    EXPECT_EQ(rand(), after) << "three draws for each of the 100 streaks";
    for (int i = 0; i < w * h; i++) ASSERT_EQ((unsigned char)p2[i], want[i]) << i;
}

// The mask image's pixel bytes are plane 1 as they lie in memory (four bytes
// a pixel for a colour mask), read and written in place.
TEST(TextureGeneration, ColourMaskBytesArePlaneOne) {
    unsigned char px[4 * 4] = {7, 1, 2, 255, 7, 1, 2, 255, 9, 1, 2, 255, 7, 1, 2, 255};
    IMAGE_DATAS img = {px, 4, 1, 1, 0};
    const std::string folder = ScriptBesideMask(img, "paint.txt",
                                                "TEXTURE mask.png\nFORMAT (4,1)\nGRADIANT 1 DEGRADE (255,0,0) "
                                                "(255,0,0)\nIMAGE 2 RANDOM 1\nMASK _ 1\nRESULT _ 7 _ 2 _ 1\n"
                                                "IMAGE 1 RANDOM 1\nEND\n");
    ASSERT_FALSE(folder.empty());
    CTextureGeneration t;
    char *text = t.loadScript((folder + "/paint.txt").c_str());
    ASSERT_NE(text, nullptr);
    free(text);
    ASSERT_NE(t.rgba, nullptr);
    // Plane 1 holds 7, 1, 2, 255: only the first pixel has the value 7.
    const unsigned char painted[4] = {255, 0, 0, 0};
    for (int i = 0; i < 4; i++) EXPECT_EQ(t.rgba[i * 4], painted[i]) << i;
    // "IMAGE 1" wrote its zeros into the mask's first four bytes.
    ASSERT_NE(t.getMask()->data, nullptr);
    for (int i = 0; i < 4; i++) EXPECT_EQ(t.getMask()->data[i], 0) << i;
    EXPECT_EQ(t.getMask()->data[4], 7);
    std::string cmd = "rm -rf '" + folder + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
}

TEST(TextureGeneration, LoadScriptReadsMaskBesideScript) {
    // A grey mask: value 7 on the top row, 3 elsewhere.
    unsigned char grey[4 * 4];
    for (int i = 0; i < 16; i++) grey[i] = i < 4 ? 7 : 3;
    IMAGE_DATAS img = {grey, 4, 4, 0, 1};
    const std::string folder = ScriptBesideMask(img, "wood.txt",
                                                "TEXTURE mask.png\nFORMAT (4,4)\nGRADIANT 1 DEGRADE (255,0,0) "
                                                "(255,0,0)\nIMAGE 2 RANDOM 1\nMASK _ 1\nRESULT _ 7 _ 2 _ 1\nEND\n");
    ASSERT_FALSE(folder.empty());
    CTextureGeneration t;
    char *text = t.loadScript((folder + "/wood.txt").c_str());
    ASSERT_NE(text, nullptr);
    EXPECT_NE(strstr(text, "FORMAT"), nullptr);
    EXPECT_EQ(std::string(t.getMaskName()), folder + "/mask.png");
    ASSERT_NE(t.rgba, nullptr);
    EXPECT_EQ(t.rgba[0], 255);           // top row painted red
    EXPECT_EQ(t.rgba[(0 + 2 * 4) * 4], 0);  // other rows not
    free(text);
    EXPECT_EQ(t.loadScript((folder + "/missing.txt").c_str()), nullptr);
    std::string cmd = "rm -rf '" + folder + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
}

} // namespace
