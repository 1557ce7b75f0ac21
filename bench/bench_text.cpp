// Text: building a font image from a TrueType face against a bare FreeType
// load-and-render loop of the same glyphs at the same (doubled) size;
// measuring and word-wrapping 64 KB of text with a bitmap font against a
// layout from FreeType's advances; glyph quads queued per second.
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/main_init.h"
#include "app/shell.h"
#include "gui/font_generator.h"
#include "gui/fonte.h"
#include "platform/platform.h"
#include "render/3d_api_base.h"

namespace {

// The generator and the FreeType loops open this same face, so their times can be compared.
const char *kFace = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

void BM_FontImage(benchmark::State &state) {
    int size = (int)state.range(0);
    for (auto _ : state) {
        CFont2DGenerator g;
        // Fields that init() does not set start at zero. The order matters: a memset after init()
        // or setParams() would wipe the settings.
        memset(&g, 0, sizeof(g));
        g.init();
        g.setParams(2, size);
        g.setParams(1, 0xffffff);
        if (!g.load(kFace)) {
            state.SkipWithError("no face");
            return;
        }
        unsigned char *img = g.generate();
        if (!img || g.outWidth <= 0) state.SkipWithError("no image");
        state.counters["w"] = g.outWidth; state.counters["h"] = g.outHeight;
        benchmark::DoNotOptimize(img);
        // The image is a separate malloc'd block owned by the caller, so it is freed here besides
        // the release() of the generator.
        free(img);
        g.release();
    }
}
BENCHMARK(BM_FontImage)->Arg(15)->Arg(48)->Arg(64)->Unit(benchmark::kMillisecond);

// The interface font as the start-up makes it (size 48, bold 12, a shadow
// of 10 x 10 at alpha 150, no outline), a part of the start-up's time. The
// label is a checksum of the image, the same from build to build.
void BM_InterfaceFontImage(benchmark::State &state) {
    unsigned long long sum = 0;
    for (auto _ : state) {
        CFont2DGenerator g;
        InterfaceFontSettings(g);
        if (!g.load(kFace)) {
            state.SkipWithError("no face");
            return;
        }
        unsigned char *img = g.generate();
        if (!img || g.outWidth <= 0) {
            state.SkipWithError("no image");
            return;
        }
        // Each byte is XORed in and the hash then multiplied, as in FNV-1a, so the order of bytes
        // counts as well as their values. Unsigned overflow wraps by definition. The loop covers
        // four bytes per pixel and is part of the measured time.
        unsigned long long h = 1469598103934665603ull;
        for (size_t i = 0; i < (size_t)g.outWidth * g.outHeight * 4; i++) h = (h ^ img[i]) * 1099511628211ull;
        sum = h;
        state.counters["w"] = g.outWidth;
        state.counters["h"] = g.outHeight;
        free(img);
        g.release();
    }
    char label[32];
    snprintf(label, sizeof(label), "image %016llx", sum);
    state.SetLabel(label);
}
BENCHMARK(BM_InterfaceFontImage)->Unit(benchmark::kMillisecond);

// Opening the library and the face is inside the loop because the generator benchmark also loads
// its face in each iteration.
void BM_FreeTypeRender(benchmark::State &state) {
    int size = (int)state.range(0);
    for (auto _ : state) {
        FT_Library lib;
        FT_Init_FreeType(&lib);
        FT_Face face;
        if (FT_New_Face(lib, kFace, 0, &face)) {
            state.SkipWithError("no face");
            return;
        }
        // The size is in 1/64 point, and a resolution of 0 means 72 dpi, where a point is a pixel.
        // So size * 128 gives twice the size in pixels: 15 becomes 1920 / 64 = 30.
        FT_Set_Char_Size(face, size * 128, size * 128, 0, 0);
        long ink = 0;
        for (int c = 33; c <= 255; c++) {
            FT_Load_Glyph(face, FT_Get_Char_Index(face, c), FT_LOAD_DEFAULT);
            FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
            // Sums the areas of the bitmap boxes, not the covered pixels; it gives the loop a
            // result that depends on each glyph.
            ink += face->glyph->bitmap.rows * face->glyph->bitmap.width;
        }
        benchmark::DoNotOptimize(ink);
        FT_Done_Face(face);
        FT_Done_FreeType(lib);
    }
}
BENCHMARK(BM_FreeTypeRender)->Arg(15)->Arg(48)->Arg(64)->Unit(benchmark::kMillisecond);

std::string Text64k() {
    const char *words[] = {"engine ", "player ", "scene ", "light ", "map ", "a ", "of ", "textures "};
    std::string t;
    // Since 7 is -1 modulo 8, the index runs 0, 7, 6, 5, 4, 3, 2, 1 and repeats, using each word
    // once in eight steps. The resize below cuts the last word so that the text is exactly 65536
    // bytes.
    for (int i = 0; t.size() < 65536; i++) t += words[(i * 7) % 8];
    t.resize(65536);
    return t;
}

// Greedy wrapping at spaces into lines of at most `width` units, the length
// of a word given by `len`; returns the line count.
template <class Len>
int Wrap(const std::string &text, float width, Len len) {
    int lines = 1;
    float x = 0;
    size_t i = 0;
    char word[128];
    while (i < text.size()) {
        size_t j = text.find(' ', i);
        if (j == std::string::npos) j = text.size();
        // A word over 127 bytes is measured by its first 127, leaving room for the terminator; `i`
        // still moves past the whole word.
        size_t n = j - i < sizeof(word) - 1 ? j - i : sizeof(word) - 1;
        memcpy(word, text.data() + i, n);
        word[n] = 0;
        float w = len(word) + len(" ");
        // With width 600, x = 580 and w = 50, the sum 630 opens a new line and x restarts at 50.
        // The x > 0 test keeps a word wider than the line from leaving an empty line before it.
        if (x + w > width && x > 0) lines++, x = 0;
        x += w;
        // Skips the space. After the last word j is text.size(), so i lands one past it and the
        // loop ends.
        i = j + 1;
    }
    return lines;
}

void BM_MeasureAndWrapBitmapFont(benchmark::State &state) {
    CFont2DGenerator g;
    memset(&g, 0, sizeof(g));
    g.init();
    g.setParams(2, 15);
    if (!g.load(kFace)) {
        state.SkipWithError("no face");
        return;
    }
    unsigned char *img = g.generate();
    Fonte font;
    font.sMemLoad((char *)img, g.outWidth, g.outHeight, nullptr, 0);
    g.release();
    std::string text = Text64k();
    // A first count taken outside the timing. The loop compares against it, which checks that the
    // measures repeat, not that they match FreeType's.
    int expect = Wrap(text, 600, [&](const char *w) { return font.LenString(w); });
    for (auto _ : state) {
        // Each iteration goes over the text twice, once as a single string and once word by word.
        // The FreeType benchmark does the same, and both report the bytes once.
        float total = font.LenString(text.c_str());
        int lines = Wrap(text, 600, [&](const char *w) { return font.LenString(w); });
        if (lines != expect || total <= 0) state.SkipWithError("measures differ");
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)text.size());
}
BENCHMARK(BM_MeasureAndWrapBitmapFont)->Unit(benchmark::kMicrosecond);

void BM_MeasureAndWrapFreeType(benchmark::State &state) {
    FT_Library lib;
    FT_Init_FreeType(&lib);
    FT_Face face;
    if (FT_New_Face(lib, kFace, 0, &face)) {
        state.SkipWithError("no face");
        return;
    }
    // Not doubled here: 15 * 64 is 15 pixels.
    FT_Set_Char_Size(face, 15 * 64, 15 * 64, 0, 0);
    // Loads each glyph anew for its advance, with no cache and no kerning. advance.x is in 1/64
    // pixel, so 640 adds 10. The cast to unsigned char keeps bytes above 127 from becoming
    // negative character codes.
    auto advance = [&](const char *w) {
        float x = 0;
        for (; *w; w++) {
            FT_Load_Glyph(face, FT_Get_Char_Index(face, (unsigned char)*w), FT_LOAD_DEFAULT);
            x += face->glyph->advance.x / 64.0f;
        }
        return x;
    };
    std::string text = Text64k();
    for (auto _ : state) {
        float total = advance(text.c_str());
        int lines = Wrap(text, 600, advance);
        benchmark::DoNotOptimize(total);
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)text.size());
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
}
BENCHMARK(BM_MeasureAndWrapFreeType)->Unit(benchmark::kMicrosecond);

// Glyph quads through the renderer's batch on a real context.
void BM_GlyphQuads(benchmark::State &state) {
    // The last argument 0 keeps a driver already set in the environment. This must come before the
    // window is opened to have an effect.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    windowed = 1;
    LOWRESOLUTION = 0;
    int w = 320, h = 200;
    OpenWindowC(0, 0, &w, &h, 1);
    if (!PlatformWindowIsOpen()) {
        state.SkipWithError("no window");
        return;
    }
    C3DAPI *r = new C3DAPI;
    TheClass3DAPI = r;
    if (r->InitVideoWindowed(w, h, 32) != 1) {
        state.SkipWithError("no video");
        return;
    }
    CFont2DGenerator g;
    memset(&g, 0, sizeof(g));
    g.init();
    g.setParams(2, 15);
    g.setParams(1, 0xffffff);
    g.load(kFace);
    unsigned char *img = g.generate();
    Fonte font;
    font.SetAPI(r);
    font.sMemLoad((char *)img, g.outWidth, g.outHeight, nullptr, 1500);
    g.release();
    const char *line = "The quick brown fox jumps over the lazy dog 0123456789";
    int glyphs = 0;
    // Spaces are not counted as quads. The line has 45 other characters, so its ten copies make
    // 450 items per iteration.
    for (const char *p = line; *p; p++) glyphs += *p != ' ';
    // Taken before the loop, so that an unchanged counter afterwards shows that nothing reached
    // the renderer.
    int before = r->frameCounters[3];
    for (auto _ : state) {
        for (int y = 0; y < 10; y++) font.AffString(0, (float)(y * 16), line, 1, 1, 1);
        // Flushing in each iteration puts the submission of the queued quads inside the timing and
        // keeps them from piling up across iterations.
        r->Flush();
    }
    if (r->frameCounters[3] == before) state.SkipWithError("nothing was drawn");
    state.SetItemsProcessed(state.iterations() * glyphs * 10);
    // Taken down in reverse order: the font, which was given the renderer, goes first, then the
    // video and the renderer, and the window last. The global pointer is cleared so that it does
    // not dangle.
    font.Free();
    r->FreeVideo();
    delete r;
    TheClass3DAPI = nullptr;
    PlatformCloseWindow();
}
BENCHMARK(BM_GlyphQuads)->Unit(benchmark::kMicrosecond);

}  // namespace
