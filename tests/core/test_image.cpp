// The image record helpers: alpha modes, file-name utilities, reading by
// name, resampling and channel conversions.
#include "core/image.h"
#include "core/png.h"

#include "tests/core/image_fixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace imgtest;

namespace {

struct AlphaCase {
    int reader;
    int mode;
    unsigned char in[3];
    unsigned char out[4];  // R, G, B after the mode, and alpha
};

class AlphaModes : public ::testing::Test {
protected:
    void SetUp() override
    {
        PNG_Opacity = 200;
        JPEG2000_Opacity = 99;
        JPEG2000_r = 10;
        JPEG2000_g = 20;
        JPEG2000_b = 30;
    }
    void TearDown() override
    {
        PNG_Opacity = 255;
        JPEG2000_Opacity = 255;
        JPEG2000_r = JPEG2000_g = JPEG2000_b = 0;
        PNG_Color = 0;
        PNG_r = PNG_g = PNG_b = 0;
    }
};

TEST_F(AlphaModes, EveryModeOfEveryReader)
{
    const int F = ALPHA_READER_PNG_FILE, M = ALPHA_READER_PNG_MEM, J = ALPHA_READER_JPEG2000;
    // Mode 6 is given opacity 300 here, whose low byte is 44.
    const AlphaCase cases[] = {
        {F, 0, {1, 2, 3}, {1, 2, 3, 255}},
        {M, 0, {1, 2, 3}, {1, 2, 3, 255}},
        {J, 0, {1, 2, 3}, {1, 2, 3, 255}},
        // 1: R + G + B <= 9 is transparent, else the PNG opacity (255 for JPEG 2000).
        {F, 1, {3, 3, 3}, {3, 3, 3, 0}},
        {F, 1, {4, 3, 3}, {4, 3, 3, 200}},
        {M, 1, {3, 3, 3}, {3, 3, 3, 0}},
        {M, 1, {200, 200, 200}, {200, 200, 200, 200}},
        {J, 1, {3, 3, 3}, {3, 3, 3, 0}},
        {J, 1, {200, 200, 200}, {200, 200, 200, 255}},
        // 2: from luminance; the file reader ramps from the threshold 0.2.
        {F, 2, {255, 255, 255}, {255, 255, 255, 255}},
        {F, 2, {52, 101, 10}, {52, 101, 10, 62}},
        {F, 2, {20, 20, 20}, {20, 20, 20, 0}},
        {M, 2, {255, 255, 255}, {255, 255, 255, 255}},
        {M, 2, {52, 101, 10}, {52, 101, 10, 117}},
        {M, 2, {0, 0, 0}, {0, 0, 0, 0}},
        {J, 2, {52, 101, 10}, {52, 101, 10, 255}},
        // 3, 4, 5: fixed.
        {F, 3, {9, 9, 9}, {9, 9, 9, 128}},
        {M, 4, {9, 9, 9}, {9, 9, 9, 70}},
        {J, 5, {9, 9, 9}, {9, 9, 9, 150}},
        {F, 5, {9, 9, 9}, {9, 9, 9, 150}},
        // 6: the opacity the reader passes, low byte.
        {F, 6, {9, 9, 9}, {9, 9, 9, 44}},
        {M, 6, {9, 9, 9}, {9, 9, 9, 44}},
        {J, 6, {9, 9, 9}, {9, 9, 9, 44}},
        // 7: magenta key of the file reader, the JPEG 2000 key colour.
        {F, 7, {255, 0, 255}, {0, 0, 0, 0}},
        {F, 7, {253, 2, 253}, {0, 0, 0, 0}},
        {F, 7, {252, 0, 255}, {252, 0, 255, 200}},
        {M, 7, {255, 0, 255}, {255, 0, 255, 255}},
        {J, 7, {10, 20, 30}, {10, 20, 30, 0}},
        {J, 7, {10, 20, 31}, {10, 20, 31, 255}},
        // Outside 0 to 7: opaque.
        {F, 9, {1, 1, 1}, {1, 1, 1, 255}},
        {J, -3, {1, 1, 1}, {1, 1, 1, 255}},
    };
    for (const AlphaCase& c : cases) {
        unsigned char px[4] = {c.in[0], c.in[1], c.in[2], 17};
        ImageApplyAlphaMode(px, 1, c.mode, c.reader, 300);
        EXPECT_EQ(0, memcmp(px, c.out, 4)) << "reader " << c.reader << " mode " << c.mode << " got "
                                           << (int)px[0] << "," << (int)px[1] << "," << (int)px[2] << ","
                                           << (int)px[3];
    }
}

TEST_F(AlphaModes, FileReaderModeTwoCanRecolour)
{
    PNG_Color = 1;
    PNG_r = 7;
    PNG_g = 8;
    PNG_b = 0x109;  // low byte 9
    unsigned char px[8] = {255, 255, 255, 0, 52, 101, 10, 0};
    ImageApplyAlphaMode(px, 2, 2, ALPHA_READER_PNG_FILE, 0);
    const unsigned char want[8] = {7, 8, 9, 255, 7, 8, 9, 62};
    EXPECT_EQ(0, memcmp(px, want, 8));
    // The memory reader never recolours.
    unsigned char m[4] = {255, 255, 255, 0};
    ImageApplyAlphaMode(m, 1, 2, ALPHA_READER_PNG_MEM, 0);
    EXPECT_EQ(m[0], 255);
}

TEST(ImageNames, PowerOfTwo)
{
    const int cases[][2] = {{-5, -5}, {0, 0}, {1, 1}, {2, 2}, {3, 4}, {5, 8}, {100, 128},
                            {4096, 4096}, {4097, 8192}, {8192, 8192}, {20000, 8192}};
    for (auto& c : cases) EXPECT_EQ(POWof2(c[0]), c[1]) << c[0];
}

TEST(ImageNames, Extensions)
{
    EXPECT_STREQ(getExt("x/photo.png"), "PNG");
    EXPECT_STREQ(getExt("data.v2/readme"), "V2/README");
    EXPECT_STREQ(getExt("noext"), "NOEXT");
    EXPECT_STREQ(getExt("a.b.Jp2"), "JP2");
    EXPECT_STREQ(getExt("dot."), "");

    char p1[] = "tex/wall.png";
    setExt(p1, "jp2");
    EXPECT_STREQ(p1, "tex/wall.jp2");
    char p2[] = "abcdef";
    setExt(p2, "XYZW");
    EXPECT_STREQ(p2, "XYZdef");
    // A short extension is overwritten within the string, never past it.
    char p3[8] = "tex.p";
    setExt(p3, "jp2");
    EXPECT_STREQ(p3, "tex.j");
}

// A 2 x 1 PNG whose width tells which file was read.
void WritePNG(const std::string& path, unsigned w)
{
    Image img;
    Fill(&img.r, w, 1, std::vector<unsigned char>(w * 4, 90), 0, 0);
    ASSERT_EQ(SAVE_PNG(path.c_str(), &img.r, 0), 1);
}

TEST(ImageNames, ReadByBaseNameTriesPngThenJp2ThenJ2k)
{
    std::string dir = Scratch("byname");
    mkdir(dir.c_str(), 0755);
    const std::string base = dir + "/wall";
    Image img;
    EXPECT_FALSE(READ_IMAGE((base + ".jpg").c_str(), &img.r, 0));
    EXPECT_TRUE(img.Untouched());

    WriteBytes(base + ".j2k", ReadBytes(Fixture("j2k_rgb.j2k")));
    EXPECT_TRUE(READ_IMAGE((base + ".jpg").c_str(), &img.r, 0));
    EXPECT_EQ(img.r.width, 13u);  // the codestream fixture
    img.Clear();

    WriteBytes(base + ".jp2", ReadBytes(Fixture("jp2_grey.jp2")));
    EXPECT_TRUE(READ_IMG(base.c_str(), &img.r, 0));
    EXPECT_EQ(img.r.grey, 1);  // the JP2 file comes before the codestream
    img.Clear();

    WritePNG(base + ".png", 2);
    EXPECT_TRUE(READ_IMAGE((base + ".tga").c_str(), &img.r, 0));
    EXPECT_EQ(img.r.width, 2u);
    img.Clear();

    // A name that begins with its only point keeps it; further on in a
    // path, a point is cut wherever it stands.
    WritePNG(dir + "/.hidden.png", 3);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    EXPECT_TRUE(READ_IMAGE(".hidden", &img.r, 0));
    EXPECT_EQ(img.r.width, 3u);
    img.Clear();
    WritePNG(dir + "/.png", 4);
    EXPECT_TRUE(READ_IMAGE("./.hidden", &img.r, 0));
    EXPECT_EQ(img.r.width, 4u);  // "./.hidden" is cut to "./"
    img.Clear();
    remove(".png");
    ASSERT_EQ(chdir(cwd), 0);

    // By its own extension: PNG and JP2 only.
    READ_IMAGESTRICT((base + ".png").c_str(), &img.r, 0);
    EXPECT_EQ(img.r.width, 2u);
    img.Clear();
    READ_IMAGESTRICT((base + ".jp2").c_str(), &img.r, 0);
    EXPECT_EQ(img.r.grey, 1);
    img.Clear();
    READ_IMAGESTRICT((base + ".j2k").c_str(), &img.r, 0);
    EXPECT_TRUE(img.Untouched());

    EXPECT_TRUE(fexist((base + ".png").c_str()));
    EXPECT_FALSE(fexist((base + ".gif").c_str()));
    for (const char* e : {".png", ".jp2", ".j2k"}) remove((base + e).c_str());
    remove((dir + "/.hidden.png").c_str());
    rmdir(dir.c_str());
}

TEST(ImageResample, NearestNeighbour)
{
    // 4 x 2 RGBA image, each pixel a distinct value.
    std::vector<unsigned char> px(4 * 2 * 4);
    for (size_t i = 0; i < px.size(); i++) px[i] = (unsigned char)i;
    Image img;
    Fill(&img.r, 4, 2, px, 1, 0);
    RESAMPLEIMGWH(&img.r, 2, 4);
    ASSERT_EQ(img.r.width, 2u);
    ASSERT_EQ(img.r.height, 4u);
    EXPECT_EQ(img.r.alpha, 1);
    // new (x, y) = old (x * 4 / 2, y * 2 / 4)
    for (unsigned y = 0; y < 4; y++)
        for (unsigned x = 0; x < 2; x++)
            EXPECT_EQ(img.r.data[(y * 2 + x) * 4], px[((y / 2) * 4 + x * 2) * 4]) << x << "," << y;
    img.Clear();

    Fill(&img.r, 100, 60, Pattern(100 * 60 * 4, 1), 0, 0);
    RESAMPLEIMG(&img.r);
    EXPECT_EQ(img.r.width, 128u);
    EXPECT_EQ(img.r.height, 64u);
    img.Clear();

    Fill(&img.r, 64, 64, Pattern(64 * 64 * 4, 2), 0, 0);
    unsigned char* before = img.r.data;
    RESAMPLEIMG(&img.r);
    EXPECT_EQ(img.r.data, before);

    // A grey record stays one byte per pixel.
    img.Clear();
    Fill(&img.r, 3, 1, {10, 20, 30}, 0, 1);
    RESAMPLEIMGWH(&img.r, 6, 2);
    ASSERT_EQ(img.Bytes(), 12u);
    const unsigned char want[12] = {10, 10, 20, 20, 30, 30, 10, 10, 20, 20, 30, 30};
    EXPECT_EQ(0, memcmp(img.r.data, want, 12));
}

TEST(ImageResample, Squared)
{
    Image img;
    Fill(&img.r, 100, 60, Pattern(100 * 60 * 4, 3), 0, 0);
    CNV_SQUARED(&img.r, 1);
    EXPECT_EQ(img.r.width, 100u);
    EXPECT_EQ(img.r.height, 100u);
    img.Clear();
    Fill(&img.r, 100, 60, Pattern(100 * 60 * 4, 3), 0, 0);
    CNV_SQUARED(&img.r, 0);
    EXPECT_EQ(img.r.width, 60u);
    EXPECT_EQ(img.r.height, 60u);
}

TEST(ImageResample, Component)
{
    const unsigned char white[4] = {255, 255, 255, 7}, green[4] = {0, 255, 0, 9};
    std::vector<unsigned char> px(white, white + 4);
    px.insert(px.end(), green, green + 4);
    for (int c = 0; c <= 4; c++) {
        Image img;
        Fill(&img.r, 2, 1, px, 1, 0);
        CNV_COMPONENT(&img.r, c);
        EXPECT_EQ(img.r.grey, 1);
        EXPECT_EQ(img.r.alpha, 0);
        if (c < 4) {
            EXPECT_EQ(img.r.data[0], white[c]);
            EXPECT_EQ(img.r.data[1], green[c]);
        } else {
            EXPECT_EQ(img.r.data[0], 255);
            EXPECT_EQ(img.r.data[1], 150);
        }
    }
}

TEST(ImageLimits, AbsurdSizesRefused)
{
    EXPECT_TRUE(ImageSizeAllowed(8192, 8192));
    EXPECT_FALSE(ImageSizeAllowed(0, 10));
    EXPECT_FALSE(ImageSizeAllowed(10, 0));
    EXPECT_FALSE(ImageSizeAllowed(65536, 65536));
    EXPECT_FALSE(ImageSizeAllowed(0xFFFFFFFFu, 0xFFFFFFFFu));
    EXPECT_FALSE(ImageSizeAllowed(1, (uint64_t)1 << 40));
    // The bound is four bytes a pixel counted in 32 bits.
    EXPECT_TRUE(ImageSizeAllowed(8193, 8192));
    EXPECT_TRUE(ImageSizeAllowed(32768, 32767));
    EXPECT_FALSE(ImageSizeAllowed(32768, 32768));

    // Resampling to such a size is done.
    IMAGE_DATAS img = {(unsigned char*)malloc(1), 1, 1, 0, 1};
    img.data[0] = 7;
    RESAMPLEIMGWH(&img, 8193, 8192);
    EXPECT_EQ(img.width, 8193u);
    EXPECT_EQ(img.height, 8192u);
    EXPECT_EQ(img.data[8193u * 8192u - 1], 7);
    free(img.data);
}

}  // namespace
