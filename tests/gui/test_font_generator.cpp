// The font image generator on DejaVu Sans, checked against FreeType's own
// glyph metrics, and the strips it makes cut by the bitmap font.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "gui/font_generator.h"
#include "gui/fonte.h"

namespace {

const char *kFace = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct Generator : ::testing::Test {
    CFont2DGenerator g;
    void SetUp() override {
        memset(&g, 0, sizeof(g));
        g.init();
        ASSERT_FALSE(g.initFailed);
    }
    void TearDown() override { g.release(); }
    void Open(int size, int bold = 0) {
        g.setParams(2, size);
        g.setParams(11, bold);
        ASSERT_EQ(g.load(kFace), 1);
    }
    // Columns of an RGBA image that hold alpha, counted as runs.
    static int Runs(const unsigned char *img, int w, int h) {
        int runs = 0;
        bool prev = false;
        for (int x = 0; x < w; x++) {
            bool ink = false;
            for (int y = 0; y < h && !ink; y++) ink = img[((size_t)y * w + x) * 4 + 3] != 0;
            if (ink && !prev) runs++;
            prev = ink;
        }
        return runs;
    }
};

TEST_F(Generator, LoadReadsTheFaceMetrics) {
    Open(24, 10);
    FT_Face f = (FT_Face)g.face;
    EXPECT_EQ(f->size->metrics.y_ppem, 48);  // twice the size
    EXPECT_EQ(g.ascent, (int)((FT_MulFix(f->bbox.yMax, f->size->metrics.y_scale) + 63) / 64));
    EXPECT_EQ(g.boldExtra, (int)(48 * 0.64 * 10));
    CFont2DGenerator none;
    memset(&none, 0, sizeof(none));
    none.init();
    EXPECT_EQ(none.load("/nonexistent/face.ttf"), 0);
    EXPECT_EQ(none.face, nullptr);
    EXPECT_EQ(none.generate(), nullptr);  // no face, no image
    none.release();
}

// One character: the image size follows the ink box and advance that
// FreeType gives for the glyph.
TEST_F(Generator, StringSizeFollowsFreeTypeMetrics) {
    Open(20);
    FT_Face f = (FT_Face)g.face;
    for (unsigned char c : {'H', 'g', '.'}) {
        ASSERT_EQ(FT_Load_Glyph(f, FT_Get_Char_Index(f, c), FT_LOAD_DEFAULT), 0);
        FT_Glyph_Metrics m = f->glyph->metrics;
        char text[4] = {(char)c, ' ', ' ', 0};
        unsigned char *cov = g.string(text);
        ASSERT_NE(cov, nullptr);
        // Ink rows: from the ascent down to the bearing's bottom.
        int inkTop = -1, inkBottom = -1, inkLeft = 1 << 30, inkRight = -1;
        for (int y = 0; y < g.outHeight; y++)
            for (int x = 0; x < g.outWidth; x++)
                if (cov[(size_t)y * g.outWidth + x]) {
                    if (inkTop < 0) inkTop = y;
                    inkBottom = y;
                    if (x < inkLeft) inkLeft = x;
                    if (x > inkRight) inkRight = x;
                }
        int bmRows = (int)((m.height + 63) / 64), bmCols = (int)((m.width + 63) / 64);
        EXPECT_NEAR(inkBottom - inkTop + 1, bmRows, 1) << c;
        EXPECT_NEAR(inkRight - inkLeft + 1, bmCols, 1) << c;
        EXPECT_EQ(inkTop, g.ascent - (int)(m.horiBearingY / 64)) << c;
        EXPECT_EQ(inkLeft, 21) << c;  // 20 pixels of margin before the pen, plus one
        EXPECT_EQ(g.outWidth % 2, 0);
        EXPECT_EQ(g.outHeight % 2, 0);
        EXPECT_GE(g.outWidth - 1 - inkRight, 2) << c;
        free(cov);
    }
}

TEST_F(Generator, StripHasOneRunPerInkedCharacter) {
    Open(16);
    g.setParams(1, 0xffffff);
    unsigned char *img = g.generate();
    ASSERT_NE(img, nullptr);
    // Characters that leave no ink (the no-break space) leave no run; a
    // character of several pieces (the double quote's ticks) leaves one.
    FT_Face f = (FT_Face)g.face;
    int inked = 0;
    for (int c = 33; c <= 255; c++) {
        ASSERT_EQ(FT_Load_Glyph(f, FT_Get_Char_Index(f, c), FT_LOAD_DEFAULT), 0);
        if (f->glyph->metrics.width > 0) inked++;
    }
    int runs = Runs(img, g.outWidth, g.outHeight);
    EXPECT_EQ(runs, inked);
    Fonte font;
    ASSERT_EQ(font.MemLoad((char *)img, g.outWidth, g.outHeight, nullptr, 0), 1);
    EXPECT_GT(font.Glyph('W').width, font.Glyph('i').width);
    // Each byte has its own glyph: 'A' lies right of '@' and before 'B'.
    EXPECT_GT(font.Glyph('A').imageX, font.Glyph('@').imageX + font.Glyph('@').width);
    EXPECT_LT(font.Glyph('A').imageX + font.Glyph('A').width, font.Glyph('B').imageX);
    EXPECT_EQ(font.imageHeight, g.outHeight);
}

TEST_F(Generator, OutlineRingsShadowAndGradient) {
    Open(20);
    g.setParams(1, 0xffffff);  // white face
    g.setParams(8, 0x0000ff);  // red outline
    auto redPixels = [](const unsigned char *img, int n) {
        int k = 0;
        for (int i = 0; i < n; i++)
            if (img[i * 4] > 100 && img[i * 4 + 1] < 50 && img[i * 4 + 3] > 0) k++;
        return k;
    };
    unsigned char *plain = g.generate("H  ");
    int w0 = g.outWidth, h0 = g.outHeight;
    EXPECT_EQ(redPixels(plain, w0 * h0), 0);
    g.setParams(5, 3);
    unsigned char *ringed = g.generate("H  ");
    EXPECT_GT(redPixels(ringed, g.outWidth * g.outHeight), 20);
    g.setParams(5, 0);
    g.setParams(6, 0);  // shadow under the glyph itself: no growth
    unsigned char *shadowed = g.generate("H  ");
    EXPECT_EQ(g.outWidth, w0);
    EXPECT_EQ(g.outHeight, h0);
    EXPECT_EQ(memcmp(plain, shadowed, (size_t)w0 * h0 * 4), 0);
    g.setParams(6, 4 | 6 << 16);
    unsigned char *offset = g.generate("H  ");
    EXPECT_EQ(g.outWidth, w0 + 2);
    EXPECT_EQ(g.outHeight, h0 + 3);
    free(plain), free(ringed), free(shadowed), free(offset);

    // Face gradient from red at the top to blue at the bottom.
    CFont2DGenerator s;
    memset(&s, 0, sizeof(s));
    s.init();
    s.setParams(2, 20);
    ASSERT_EQ(s.load(kFace), 1);
    s.setParams(3, 0x0000ff);
    s.setParams(4, 0xff0000);
    unsigned char *simple = s.generate_simple();
    ASSERT_NE(simple, nullptr);
    int H = s.outHeight, y = H / 2;
    const unsigned char *p = simple + (size_t)y * s.outWidth * 4;
    EXPECT_EQ(p[0], 255 + y * (0 - 255) / H);
    EXPECT_EQ(p[2], y * 255 / H);
    free(simple);
    s.release();
}

TEST(GeneratorOutline, RingRule) {
    // A single 255 pixel in a 5 x 5 mask: the ring is its four neighbours.
    unsigned char *m = (unsigned char *)calloc(25, 1);
    m[12] = 255;
    m = CFont2DGenerator::makeOutline(m, 5, 5);
    const unsigned char expect[25] = {0, 0, 0,   0, 0, 0, 0,   128, 0, 0, 0, 128, 255,
                                      128, 0, 0, 0, 128, 0, 0, 0, 0,   0, 0, 0};
    EXPECT_EQ(memcmp(m, expect, 25), 0);
    m[0] = 255;  // border pixels always become 0
    m = CFont2DGenerator::makeOutline(m, 5, 5);
    EXPECT_EQ(m[0], 0);
    EXPECT_EQ(m[6], 128);
    free(m);
    const unsigned char bits[2] = {0x05, 0x80};
    EXPECT_EQ(CFont2DGenerator::readbit(bits, 0, 0), 1);
    EXPECT_EQ(CFont2DGenerator::readbit(bits, 1, 0), 0);
    EXPECT_EQ(CFont2DGenerator::readbit(bits, 15, 0), 1);
    EXPECT_EQ(CFont2DGenerator::readbit(bits, 7, 1), 1);
}

TEST_F(Generator, DescriptionScript) {
    std::string path = "/tmp/fontscript_" + std::to_string(getpid()) + ".txt";
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // Description files end their lines with CR LF.
    fputs("DATA\r\n{\r\n  BODY\r\n  {\r\n    COLOR =(10,20,30,0)\r\n    UP =(200,0,0,0)\r\n"
          "    SIZE = 18\r\n    BOLD = 5\r\n    NAME = \"DejaVuSans.ttf\"\r\n"
          "    SHADOW = 4\r\n    SHADOW_Y = 2\r\n    FORCE = 99\r\n  }\r\n"
          "  OUTLINE\r\n  {\r\n    COLOR =(0,255,0,0)\r\n    DOWN =(-1,0,0,0)\r\n    SIZE = 2\r\n  }\r\n}\r\n",
          f);
    fclose(f);
    EXPECT_EQ(g.readScript(path.c_str()), 1);
    unlink(path.c_str());
    EXPECT_EQ(g.size, 18);
    EXPECT_EQ(g.bold, 5);
    EXPECT_EQ(g.outlinePasses, 2);
    EXPECT_EQ(g.faceUp[0], 200);  // UP overrides COLOR
    EXPECT_EQ(g.faceDown[0], 10);
    EXPECT_EQ(g.faceDown[2], 30);
    EXPECT_EQ(g.outlineDown[1], 255);  // a negative first number is not given
    EXPECT_EQ(g.shadowOn, 1);
    EXPECT_EQ(g.shadowDy, 4);
    EXPECT_EQ(g.shadowDx, 2);
    EXPECT_EQ(g.shadowAlpha, 99);
    EXPECT_NE(g.face, nullptr);
}

TEST(FontFolder, MissingFacesFallBackToDejaVu) {
    char out[1200];
    EXPECT_STREQ(FontFacePath("DejaVuSansMono.ttf", out, sizeof(out)),
                 "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");
    EXPECT_STREQ(FontFacePath("tahoma.ttf", out, sizeof(out)), FontFallbackFace);
    EXPECT_STREQ(FontFacePath(nullptr, out, sizeof(out)), FontFallbackFace);
}

}  // namespace
