// Bitmap fonts without a renderer: cutting a strip into glyphs by its three
// rules, packing into pages, limits, measures and PNG loading.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/image.h"
#include "core/png.h"
#include "gui/font_strip.h"
#include "gui/fonte.h"
#include "strip_fixtures.h"
#include "tests/filled_storage.h"

namespace {

// The default list: byte 33 + p at position p.
TEST(Fonte, DefaultListCutsOneGlyphPerRunIntoOnePage) {
    Fonte f;
    int w;
    std::vector<StripRun> runs;
    // Each gap and width after the first add up to 40, so run p ends at column 40p + 3. There are
    // as many runs as characters (223), so the double quote at position 1 takes a single run here.
    for (int p = 0; p < 223; p++) runs.push_back({p == 0 ? 0 : 40 - (3 + p % 5), 3 + p % 5});
    char *img = MakeStrip(runs, 14, &w);
    ASSERT_EQ(f.MemLoad(img, w, 14, nullptr, 2013), 1);
    int x = 0;
    for (int p = 0; p < 223; p++) {
        x += runs[p].gapBefore;
        EXPECT_EQ(f.glyphs[p].imageX, x) << p;
        EXPECT_EQ(f.glyphs[p].width, runs[p].width) << p;
        EXPECT_EQ(f.glyphs[p].texture, 2013) << p;
        // Strips of a 14-row image lie 15 rows apart in the page, so each glyph starts on a
        // multiple of 15.
        EXPECT_EQ(f.glyphs[p].pageY % 15, 0) << p;
        x += runs[p].width;
        // From p = 95 on the byte is above 127 and negative where char is signed; the lookup must
        // still find its position.
        EXPECT_EQ(f.RechercheCarac((char)(33 + p)), p);
    }
    EXPECT_EQ(f.lastPage, 0);
    EXPECT_EQ(f.maxGlyphWidth, 7);
    EXPECT_EQ(f.RechercheCarac(' '), 0);  // not in the list: glyph 0
    EXPECT_EQ(f.RechercheCarac('\x01'), 0);
}

TEST(Fonte, DoubleQuoteTakesBothTicksWhenThereIsOneRunMore) {
    Fonte f;
    int w;
    // A, the two ticks of the double quote, B, C.
    char *img = MakeStrip({{0, 5}, {3, 2}, {2, 2}, {3, 6}, {3, 7}}, 10, &w);
    char list[] = "A\"BC";
    ASSERT_EQ(f.MemLoad(img, w, 10, list, 1), 1);
    EXPECT_EQ(f.Glyph('A').width, 5);
    EXPECT_EQ(f.Glyph('"').imageX, 8);
    EXPECT_EQ(f.Glyph('"').width, 6);  // tick, gap, tick
    EXPECT_EQ(f.Glyph('B').width, 6);
    EXPECT_EQ(f.Glyph('C').width, 7);
}

// Positions 128 and 168 of long lists (the default list, bytes 161 and 201).
TEST(Fonte, PositionRulesOfTheMemoryLoads) {
    struct Case {
        int runs;
        int expect128, expect168;  // widths; -1: keeps the earlier record
    };
    // The list has 223 characters. With 222 runs position 128 gets none and 168 takes one plain
    // run of 3. With 225 the two spare runs go to the double quote and to position 168, and 128 is
    // cut like its neighbours.
    for (const Case &c : {Case{222, -1, 3}, Case{225, 3, 9}}) {
        Fonte f;
        f.glyphs[128].width = 99;  // an earlier record
        std::vector<StripRun> runs = EvenRuns(c.runs, 3);
        // The joined width is 4 + 2 + 3 = 9: run 169, the gap of 2, run 170.
        if (c.runs == 225) runs[169].width = 4;  // 168 takes runs 169 and 170 (the quote took two)
        int w;
        char *img = MakeStrip(runs, 8, &w);
        ASSERT_EQ(f.MemLoad(img, w, 8, nullptr, 0), 1);
        EXPECT_EQ(f.glyphs[128].width, c.expect128 < 0 ? 99 : c.expect128) << c.runs;
        EXPECT_EQ(f.glyphs[168].width, c.expect168) << c.runs;
    }
}

TEST(Fonte, GeneratedStripsSkipPosition160) {
    Fonte f;
    int w;
    std::vector<StripRun> runs = EvenRuns(222, 4);
    // One run fewer than characters, as in the 222 case above, but sMemLoad leaves out position
    // 160 instead of 128. The odd width shows which position receives run 160.
    runs[160].width = 9;
    char *img = MakeStrip(runs, 12, &w);
    ASSERT_EQ(f.sMemLoad(img, w, 12, nullptr, 0), 1);
    EXPECT_EQ(f.glyphs[160].width, 0);  // a fresh font's record
    EXPECT_EQ(f.glyphs[161].width, 9);  // the run after position 159's
    EXPECT_EQ(f.glyphs[161].imageX, f.glyphs[159].imageX + 4 + 2);
}

TEST(Fonte, WideGlyphFillsAStripAndTallStripsOpenPages) {
    Fonte f;
    int w;
    // The 1023-column glyph leaves no room beside it, and a second strip of 600 rows does not fit
    // below the first. So b opens page 1, whose texture is 40 + 1, and c follows at 5 + 1 = 6.
    char *img = MakeStrip({{0, 1023}, {1, 5}, {1, 5}}, 600, &w);
    char list[] = "abc";
    ASSERT_EQ(f.MemLoad(img, w, 600, list, 40), 1);
    EXPECT_EQ(f.Glyph('a').texture, 40);
    EXPECT_EQ(f.Glyph('b').texture, 41);  // second strip, second page
    EXPECT_EQ(f.Glyph('b').pageY, 0);
    EXPECT_EQ(f.Glyph('b').pageX, 0);
    EXPECT_EQ(f.Glyph('c').pageX, 6);
    EXPECT_EQ(f.lastPage, 1);
}

TEST(Fonte, LoadsPastTheLimitsAreRefusedAndChangeNothing) {
    Fonte f;
    int w;
    char list[] = "xy";
    char *img = MakeStrip({{0, 3}, {1, 4}}, 5, &w);
    ASSERT_EQ(f.MemLoad(img, w, 5, list, 7), 1);
    int wide, tall;
    // One column more than the widest glyph accepted in the test above. The width is refused
    // through MemLoad and the height through sMemLoad, so both entry points are covered.
    char *tooWide = MakeStrip({{0, 1024}, {1, 2}}, 5, &wide);
    EXPECT_EQ(f.MemLoad(tooWide, wide, 5, list, 9), 0);
    char *tooTall = MakeStrip({{0, 2}, {1, 2}}, 1025, &tall);
    EXPECT_EQ(f.sMemLoad(tooTall, tall, 1025, list, 9), 0);
    // Texture 7, width 4 and height 5 all come from the first load; a refused load that wrote
    // anything before its check would leave 9, 2 or another height here.
    EXPECT_EQ(f.firstTexture, 7);
    EXPECT_EQ(f.Glyph('y').width, 4);
    EXPECT_EQ(f.imageHeight, 5);
}

TEST(Fonte, EmptyImageGivesEmptyGlyphsAndOnePage) {
    Fonte f;
    char list[] = "abc";
    ASSERT_EQ(f.MemLoad(nullptr, 0, 0, list, 3), 1);
    EXPECT_EQ(f.Glyph('b').width, 0);
    EXPECT_EQ(f.lastPage, 0);
    // A glyph of zero width still adds its letter spacing, so three of them measure three
    // spacings.
    EXPECT_FLOAT_EQ(f.LenString("abc"), 3 * f.letterSpacing);
}

TEST(Fonte, Measures) {
    Fonte f;
    int w;
    // The digits come first and in order, so a digit's value is also its index in runs and in
    // glyphs.
    char list[] = "0123456789ab";
    std::vector<StripRun> runs = EvenRuns(12, 5);
    runs[7].width = 8;  // '7' is the widest digit
    runs[10].width = 11;
    char *img = MakeStrip(runs, 10, &w);
    ASSERT_EQ(f.MemLoad(img, w, 10, list, 0), 1);
    f.SetEspace(4);
    f.SetEspacement(1);
    // Each glyph adds its width and one spacing, while a space adds only its own 4: 12 + 4 + 6 =
    // 22. LenStrings multiplies the whole sum by its scale, giving 44.
    EXPECT_FLOAT_EQ(f.LenString("a 1"), 11 + 1 + 4 + 5 + 1);
    EXPECT_FLOAT_EQ(f.LenStrings("a 1", 2), 2 * (11 + 1 + 4 + 5 + 1));
    EXPECT_EQ(f.digitCell, -1);
    // Here each glyph counts as one cell as wide as the widest digit, even the letter a, whose own
    // width is 11: 2 x 9 + 4 = 22. The cell is worked out on the first such call; -1 means not
    // yet.
    EXPECT_FLOAT_EQ(f.LenStringW("a1 "), 2 * (8 + 1) + 4);
    EXPECT_EQ(f.digitCell, 8);
    f.glyphs[7].width = 20;  // later calls keep the cell
    f.LenStringW("7");
    EXPECT_EQ(f.digitCell, 8);
}

std::string TempPath(const char *name) {
    // The process id keeps test processes running at the same time from overwriting each other's
    // files.
    return std::string("/tmp/fonte_") + std::to_string(getpid()) + "_" + name;
}

TEST(Fonte, PngLoadsCutAtAlphaOrAtTheBackgroundColour) {
    // With alpha: a double quote of two ticks among more runs than characters.
    {
        int w;
        // Four runs for three characters: the ticks at columns 5 and 7 join into a quote of 3
        // columns, the gap included.
        unsigned char *img = (unsigned char *)MakeStrip({{0, 3}, {2, 1}, {1, 1}, {2, 4}}, 6, &w);
        IMAGE_DATAS d{img, (unsigned)w, 6, 1, 0};
        std::string path = TempPath("alpha.png");
        ASSERT_EQ(SAVE_PNG(path.c_str(), &d, 0), 1);
        free(img);
        Fonte f;
        char list[] = "a\"b";
        ASSERT_EQ(f.Load((char *)path.c_str(), list, 5), 1);
        EXPECT_EQ(f.Glyph('"').width, 3);
        EXPECT_EQ(f.Glyph('b').width, 4);
        unlink(path.c_str());
    }
    // Without alpha: cut at columns of the background colour (blue here).
    {
        const int w = 12, h = 4;
        std::vector<unsigned char> rgba(w * h * 4);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                unsigned char *p = &rgba[(y * w + x) * 4];
                bool ink = (x >= 2 && x < 5) || (x >= 8 && x < 10);
                // Every pixel is opaque, so transparency could not separate the glyphs; only the
                // blue columns can. Ink at 2-4 and 8-9 gives widths 3 and 2.
                p[0] = ink ? 200 : 0, p[1] = ink ? 200 : 0, p[2] = ink ? 200 : 255, p[3] = 255;
            }
        IMAGE_DATAS d{rgba.data(), w, h, 0, 0};
        std::string path = TempPath("key.png");
        ASSERT_EQ(SAVE_PNG(path.c_str(), &d, 0), 1);
        Fonte f;
        // Set before Load, which cuts the strip by this colour.
        f.SetBackgroundColor(0, 0, 255, 255);
        char list[] = "pq";
        ASSERT_EQ(f.Load((char *)path.c_str(), list, 5), 1);
        EXPECT_EQ(f.Glyph('p').imageX, 2);
        EXPECT_EQ(f.Glyph('p').width, 3);
        EXPECT_EQ(f.Glyph('q').imageX, 8);
        EXPECT_EQ(f.Glyph('q').width, 2);
        unlink(path.c_str());
    }
    // An unreadable file leaves the font as it was.
    Fonte f;
    f.glyphs[0].width = 17;
    char list[] = "z";
    EXPECT_EQ(f.Load((char *)"/nonexistent/none.png", list, 5), 0);
    EXPECT_EQ(f.glyphs[0].width, 17);
}

TEST(Fonte, BuiltInStripGivesEveryByteItsOwnCell) {
    std::vector<unsigned char> strip;
    ASSERT_TRUE(RenderFontStrip(FontStripFace, strip));
    // MemLoad is given a malloc'd copy that the test does not free itself; the vector keeps its
    // own storage.
    char *rgba = (char *)malloc(strip.size());
    memcpy(rgba, strip.data(), strip.size());
    Fonte f;
    ASSERT_EQ(f.MemLoad(rgba, FONT_STRIP_WIDTH, FONT_STRIP_HEIGHT, nullptr, 2013), 1);
    for (int c = 33; c <= 255; c++) {
        const FonteGlyph &g = f.Glyph((char)c);
        // The ink may start anywhere inside its cell, so the division gives the cell's index. A
        // cell without ink, or a quote tick cut as a glyph of its own, would shift the bytes after
        // it and fail here.
        EXPECT_EQ(g.imageX / FONT_STRIP_PITCH, c - 33) << c;
        EXPECT_GT(g.width, 0) << c;
        EXPECT_EQ(g.texture, 2013) << c;
    }
    EXPECT_GE(f.Glyph('"').width, 4);  // both ticks
    EXPECT_EQ(f.lastPage, 0);
}

// A font made in used storage starts with the values of one made in zero
// storage (the static fonts), whose constructor writes no table.
TEST(Fonte, StartsAlikeInUsedAndInZeroStorage) {
    FilledStorage<Fonte> zero(0), used(0xA5);
    // This constructor relies on memory that is already zero, so it is used only on the
    // zero-filled block. The 0xA5 block shows up any member the ordinary constructor forgets to
    // set.
    Fonte *z = new (zero.get()) Fonte(FONTE_ZERO_STORAGE);
    Fonte *u = new (used.get()) Fonte();
    for (const Fonte *f : {z, u}) {
        EXPECT_EQ(f->renderer, nullptr);
        EXPECT_EQ(f->pixels, nullptr);
        EXPECT_EQ(f->imageWidth, 0);
        EXPECT_EQ(f->imageHeight, 0);
        EXPECT_EQ(f->firstTexture, 0);
        EXPECT_EQ(f->lastPage, 0);
        EXPECT_EQ(f->letterSpacing, 1.0f);
        EXPECT_EQ(f->spaceWidth, 4.0f);
        EXPECT_EQ(f->alpha, 1.0f);
        EXPECT_EQ(f->widthDivisor, 1.0f);
        EXPECT_EQ(f->maxGlyphWidth, 0);
        EXPECT_EQ(f->digitCell, -1);
    }
    EXPECT_EQ(memcmp(z->characters, u->characters, sizeof(z->characters)), 0);
    EXPECT_EQ(memcmp(z->glyphs, u->glyphs, sizeof(z->glyphs)), 0);
    EXPECT_EQ(memcmp(z->background, u->background, sizeof(z->background)), 0);
    EXPECT_EQ(memcmp(z->glyphOfByte, u->glyphOfByte, sizeof(z->glyphOfByte)), 0);
    // The comparisons above only show that the two fonts agree; the last entry of each table is
    // also checked to be zero.
    EXPECT_EQ(z->glyphs[FONTE_MAX_GLYPHS - 1].texture, 0);
    EXPECT_EQ(z->glyphOfByte[255], 0);
    // Placement new needs explicit destructor calls, made while the storage objects still exist.
    z->~Fonte();
    u->~Fonte();
}

TEST(Fonte, ColumnTests) {
    int w;
    // Column 0 is empty and columns 1 and 2 hold ink.
    char *img = MakeStrip({{1, 2}}, 3, &w);
    EXPECT_TRUE(TestColonneVideAlpha(0, img, w, 3));
    EXPECT_FALSE(TestColonneVideAlpha(1, img, w, 3));
    EXPECT_TRUE(TestColonneVide(0, img, w, 3, 0, 0, 0, 0));
    EXPECT_FALSE(TestColonneVide(2, img, w, 3, 0, 0, 0, 0));
    // A column counts as empty when it matches the given colour, alpha included, so passing the
    // ink's own colour makes an inked column empty.
    EXPECT_TRUE(TestColonneVide(2, img, w, 3, 255, 255, 255, 200));
    free(img);
}

}  // namespace
