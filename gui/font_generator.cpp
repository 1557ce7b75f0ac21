#include "gui/font_generator.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <vector>

#include "core/keyword_reader.h"

char FontFolder[1024] = "/usr/share/fonts/truetype/dejavu";
const char *FontFallbackFace = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

namespace {

bool FileExists(const char *path) {
    struct stat st;
    return path && *path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

FT_Face Face(const CFont2DGenerator *g) { return (FT_Face)g->face; }

int Ceil64(long v) { return (int)((v + 63) & ~63L); }
int FloorDiv64(long v) { return (int)(v >= 0 ? v / 64 : -((-v + 63) / 64)); }
int CeilDiv64(long v) { return (int)(v >= 0 ? (v + 63) / 64 : -((-v) / 64)); }

// Loads the glyph of one byte read as a code point; false when FreeType
// refuses it.
bool LoadGlyph(FT_Face face, unsigned char c) {
    return FT_Load_Glyph(face, FT_Get_Char_Index(face, c), FT_LOAD_DEFAULT) == 0;
}

// Advance of one character in 1/64 pixel.
long Advance(const CFont2DGenerator *g, const FT_Glyph_Metrics &m, unsigned char c) {
    long a = m.width > 0 ? (m.horiAdvance + 2 * Ceil64(m.width) + 128) / 3 : (m.horiAdvance + 384) / 3;
    if (g->bold) a += g->boldExtra;
    if (c == 32) a += 640;
    return a + 320;
}

// The text used by the strip images: every byte 33 to 255 followed by two
// spaces, with `quote` in place of the double quote.
void StripText(char *out, char quote) {
    int n = 0;
    for (int c = 33; c <= 255; c++) {
        out[n++] = c == '"' ? quote : (char)c;
        out[n++] = ' ';
        out[n++] = ' ';
    }
    out[n] = 0;
}

// Channel of a vertical gradient at row y of an image h rows high.
int Gradient(int up, int down, int y, int h) { return up + y * (down - up) / h; }

void Unpack(unsigned int v, int32_t *rgb) {
    rgb[0] = v & 255;
    rgb[1] = (v >> 8) & 255;
    rgb[2] = (v >> 16) & 255;
}

// A character drawn in separate pieces (the two ticks of a double quote,
// the dots of a diaeresis) would leave separate runs, and the bitmap font
// would give its pieces to the following characters. One alpha-1 pixel in
// the top row of each empty column between the pieces makes them one run
// and draws as nothing.
void BridgePieces(const CFont2DGenerator &g, unsigned char *img, int w, int h) {
    const int32_t *inkSpans = g.inkSpans;
    if (!inkSpans || h <= 0) return;
    std::vector<char> inked((size_t)w, 0);
    for (int x = 0; x < w; x++)
        for (int y = 0; y < h && !inked[x]; y++) inked[x] = img[((size_t)y * w + x) * 4 + 3] != 0;
    for (int i = 0; i < g.inkSpanCount; i++) {
        int a = inkSpans[2 * i] / 2, b = inkSpans[2 * i + 1] / 2;
        if (inkSpans[2 * i] < 0 || b >= w) continue;
        while (a < b && !inked[a]) a++;
        while (b > a && !inked[b]) b--;
        for (int x = a; x <= b; x++)
            if (!inked[x]) img[(size_t)x * 4 + 3] = 1;
    }
}

}  // namespace

const char *FontFacePath(const char *name, char *out, int size) {
    if (name && *name) {
        snprintf(out, size, "%s/%s", FontFolder, name);
        if (FileExists(out)) return out;
        if (FileExists(name)) {
            snprintf(out, size, "%s", name);
            return out;
        }
    }
    snprintf(out, size, "%s", FontFallbackFace);
    return out;
}

void CFont2DGenerator::init() {
    if (initFailed || library) return;
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) {
        initFailed = 1;
        return;
    }
    library = lib;
}

int CFont2DGenerator::load(const char *path) {
    clean();
    if (!library || !path) return 0;
    FT_Face f = nullptr;
    if (FT_New_Face((FT_Library)library, path, 0, &f) != 0 || !f) return 0;
    face = f;
    FT_Set_Char_Size(f, (FT_F26Dot6)size * 128, (FT_F26Dot6)size * 128, 0, 0);
    ascent = (int)((FT_MulFix(f->bbox.yMax, f->size->metrics.y_scale) + 63) / 64);
    boldExtra = (int)(f->size->metrics.y_ppem * 0.64 * bold);
    return 1;
}

void CFont2DGenerator::setParams(unsigned int type, unsigned int value) {
    switch (type) {
    case 1: Unpack(value, faceUp), Unpack(value, faceDown); break;
    case 2: size = (int)value; break;
    case 3: Unpack(value, faceUp); break;
    case 4: Unpack(value, faceDown); break;
    case 5: outlinePasses = (int)value; break;
    case 6:
        shadowDx = value & 65535;
        shadowDy = value >> 16;
        shadowOn = 1;
        break;
    case 8: Unpack(value, outlineUp), Unpack(value, outlineDown); break;
    case 9: Unpack(value, outlineUp); break;
    case 10: Unpack(value, outlineDown); break;
    case 11: bold = (int)value; break;
    case 12:
        faceTextureWidth = value & 65535;
        faceTextureHeight = value >> 16;
        break;
    case 13: shadowAlpha = (int)value; break;
    default: break;
    }
}

namespace {

// out[x] = min(255, in[x] + in[x - 1]) for x from 1 to w - 1.
void SmearRight(unsigned char *__restrict out, const unsigned char *__restrict in, int w) {
    for (int x = 1; x < w; x++) {
        const unsigned v = (unsigned)in[x] + in[x - 1];
        out[x] = (unsigned char)(v > 255 ? 255 : v);
    }
}

// Whether the eight mask bytes of a row from x on are all zero (false when
// fewer than eight are left): most of a font image is empty, and the
// per-pixel loops step over such runs at once.
bool ZeroEight(const unsigned char *row, int x, int w) {
    if (x + 8 > w) return false;
    uint64_t v;
    memcpy(&v, row + x, 8);
    return v == 0;
}

}  // namespace

unsigned char *CFont2DGenerator::string(const char *text) {
    FT_Face f = Face(this);
    if (!f || !text) return nullptr;
    const unsigned char *t = (const unsigned char *)text;

    // Measuring pass.
    long pen = 1280;
    int minLeft = 1 << 30, maxRight = -(1 << 30), minBottom = 1 << 30;
    for (const unsigned char *p = t; *p; p++) {
        if (!LoadGlyph(f, *p)) continue;
        const FT_Glyph_Metrics &m = f->glyph->metrics;
        int left = FloorDiv64(m.horiBearingX) + (int)(pen / 64);
        int right = left + CeilDiv64(m.width);
        int bottom = FloorDiv64(m.horiBearingY) - CeilDiv64(m.height);
        if (left < minLeft) minLeft = left;
        if (right > maxRight) maxRight = right;
        if (bottom < minBottom) minBottom = bottom;
        pen += Advance(this, m, *p);
    }
    if (minLeft > maxRight) minLeft = maxRight = minBottom = 0;
    int w = (int)(pen / 64 > maxRight ? pen / 64 : maxRight) - minLeft + 2;
    int h = ascent - minBottom + 1;
    if (shadowOn) w += shadowDx, h += shadowDy;
    if (w < 2) w = 2;
    if (h < 2) h = 2;
    w += w & 1;
    h += h & 1;
    unsigned char *img = (unsigned char *)calloc((size_t)w * h, 1);
    if (!img) return nullptr;
    outWidth = w;
    outHeight = h;

    // Drawing pass: bitmaps land at the pen, clipped to the image.
    int count = (int)strlen(text);
    free(inkSpans);
    inkSpans = (int32_t *)malloc(sizeof(int32_t) * 2 * (count > 0 ? count : 1));
    inkSpanCount = inkSpans ? count : 0;
    pen = 1280 - 64L * minLeft;
    for (const unsigned char *p = t; *p; p++) {
        int32_t *span = inkSpans ? inkSpans + 2 * (p - t) : nullptr;
        if (span) span[0] = span[1] = -1;
        if (!LoadGlyph(f, *p)) continue;
        FT_Glyph_Metrics m = f->glyph->metrics;
        if (FT_Render_Glyph(f->glyph, FT_RENDER_MODE_NORMAL) == 0) {
            const FT_Bitmap &bm = f->glyph->bitmap;
            int x0 = minLeft + (int)(pen / 64) + 1;
            int y0 = ascent - FloorDiv64(m.horiBearingY);
            for (int r = 0; r < (int)bm.rows; r++) {
                int y = y0 + r;
                if (y < 0 || y >= h) continue;
                const unsigned char *src = bm.buffer + (long)r * bm.pitch;
                for (int c = 0; c < (int)bm.width; c++) {
                    int x = x0 + c;
                    if (x < 0 || x >= w) continue;
                    img[(size_t)y * w + x] = src[c];
                    if (src[c] && span) {
                        if (span[0] < 0 || x < span[0]) span[0] = x;
                        if (x > span[1]) span[1] = x;
                    }
                }
            }
        }
        pen += Advance(this, m, *p);
    }

    // Emboldening: each row smeared to the right, every pass adding to each
    // pixel (saturated) its left neighbour as it was before the pass. The
    // pass reads a copy of the row, so that it runs as one wide loop.
    if (bold && boldExtra >= 64) {
        int passes = boldExtra / 64;
        unsigned char *before = (unsigned char *)malloc((size_t)w);
        if (!before) {
            free(img);
            return nullptr;
        }
        for (int y = 0; y < h; y++) {
            unsigned char *row = img + (size_t)y * w;
            for (int k = 0; k < passes; k++) {
                memcpy(before, row, (size_t)w);
                SmearRight(row, before, w);
            }
        }
        free(before);
    }
    return img;
}

unsigned char *CFont2DGenerator::makeOutline(unsigned char *mask, int width, int height) {
    unsigned char *out = (unsigned char *)calloc((size_t)width * height, 1);
    if (!out) return mask;
    for (int y = 1; y < height - 1; y++)
        for (int x = 1; x < width - 1; x++) {
            size_t i = (size_t)y * width + x;
            if (mask[i] == 255)
                out[i] = 255;
            else if (mask[i - 1] || mask[i + 1] || mask[i - width] || mask[i + width])
                out[i] = 128;
        }
    free(mask);
    return out;
}

unsigned char *CFont2DGenerator::generate() {
    char text[224 * 3 + 1];
    StripText(text, '"');
    return generate(text);
}

unsigned char *CFont2DGenerator::generate(const char *text) {
    unsigned char *mask = string(text);
    if (!mask) return nullptr;
    int W = outWidth, H = outHeight;
    for (size_t i = 0; i < (size_t)W * H; i++) mask[i] = mask[i] > 120 ? 255 : 0;
    // A pass sets each inner pixel from its four neighbours (255 pixels stay
    // 255): a network of symmetric threshold cells, which settles into one
    // state or two states it alternates between. Once a pass gives the mask
    // of two passes before, the passes left only alternate, so any count of
    // passes ends as soon as that is seen, with the same image.
    const size_t n = (size_t)W * H;
    std::vector<unsigned char> back1, back2;  // the masks one and two passes back
    for (int64_t k = 0; k < outlinePasses; k++) {
        back2.swap(back1);
        back1.assign(mask, mask + n);
        mask = makeOutline(mask, W, H);
        if (back2.size() == n && memcmp(mask, back2.data(), n) == 0) {
            if ((outlinePasses - 1 - k) % 2 == 1) memcpy(mask, back1.data(), n);
            break;
        }
    }

    unsigned char *rgba = (unsigned char *)calloc((size_t)W * H * 4, 1);
    if (!rgba) {
        free(mask);
        return nullptr;
    }
    if (shadowOn)
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                if (ZeroEight(mask + (size_t)y * W, x, W)) {
                    x += 7;
                    continue;
                }
                if (!mask[(size_t)y * W + x]) continue;
                int sx = x + shadowDx, sy = y + shadowDy;
                if (sx >= W || sy >= H) continue;
                unsigned char *o = rgba + ((size_t)sy * W + sx) * 4;
                o[0] = o[1] = o[2] = 0;
                o[3] = (unsigned char)shadowAlpha;
            }
    bool textured = faceTexture && faceTextureWidth > 0 && faceTextureHeight > 0;
    for (int y = 0; y < H; y++) {
        int fc[3], oc[3];
        for (int c = 0; c < 3; c++) {
            fc[c] = Gradient(faceUp[c], faceDown[c], y, H);
            oc[c] = Gradient(outlineUp[c], outlineDown[c], y, H);
        }
        for (int x = 0; x < W; x++) {
            if (ZeroEight(mask + (size_t)y * W, x, W)) {
                x += 7;
                continue;
            }
            unsigned char m = mask[(size_t)y * W + x];
            if (m != 255 && m != 128) continue;
            unsigned char *o = rgba + ((size_t)y * W + x) * 4;
            if (m == 255 && textured) {
                const unsigned char *tp =
                    faceTexture + ((size_t)(y % faceTextureHeight) * faceTextureWidth + x % faceTextureWidth) * 4;
                o[0] = tp[0], o[1] = tp[1], o[2] = tp[2];
            } else {
                const int *c = m == 255 ? fc : oc;
                o[0] = (unsigned char)c[0], o[1] = (unsigned char)c[1], o[2] = (unsigned char)c[2];
            }
            o[3] = 255;
        }
    }
    free(mask);

    // Halving by a 2 x 2 box filter.
    int w2 = W / 2, h2 = H / 2;
    unsigned char *half = (unsigned char *)malloc((size_t)w2 * h2 * 4 + 1);
    if (!half) {
        free(rgba);
        return nullptr;
    }
    for (int j = 0; j < h2; j++)
        for (int i = 0; i < w2; i++)
            for (int c = 0; c < 4; c++) {
                const unsigned char *a = rgba + ((size_t)(2 * j) * W + 2 * i) * 4 + c;
                const unsigned char *b = a + (size_t)W * 4;
                half[((size_t)j * w2 + i) * 4 + c] = (unsigned char)((a[0] + a[4] + b[0] + b[4]) >> 2);
            }
    free(rgba);
    BridgePieces(*this, half, w2, h2);
    outWidth = w2;
    outHeight = h2;
    return half;
}

unsigned char *CFont2DGenerator::generate_simple() {
    char text[224 * 3 + 1];
    StripText(text, '\'');
    unsigned char *cov = string(text);
    if (!cov) return nullptr;
    int W = outWidth, H = outHeight;
    unsigned char *rgba = (unsigned char *)malloc((size_t)W * H * 4);
    if (!rgba) {
        free(cov);
        return nullptr;
    }
    bool textured = faceTexture && faceTextureWidth > 0 && faceTextureHeight > 0;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            unsigned char *o = rgba + ((size_t)y * W + x) * 4;
            if (textured) {
                const unsigned char *tp =
                    faceTexture + ((size_t)(y % faceTextureHeight) * faceTextureWidth + x % faceTextureWidth) * 4;
                o[0] = tp[0], o[1] = tp[1], o[2] = tp[2];
            } else {
                for (int c = 0; c < 3; c++) o[c] = (unsigned char)Gradient(faceUp[c], faceDown[c], y, H);
            }
            o[3] = cov[(size_t)y * W + x];
        }
    free(cov);
    return rgba;
}

int CFont2DGenerator::readScript(const char *path) {
    // Colours are four numbers; a first number below zero means not given.
    float bodyColor[4] = {-1, -1, -1, -1}, bodyUp[4] = {-1, -1, -1, -1}, bodyDown[4] = {-1, -1, -1, -1};
    float lineColor[4] = {-1, -1, -1, -1}, lineUp[4] = {-1, -1, -1, -1}, lineDown[4] = {-1, -1, -1, -1};
    int32_t bodySize = size, bodyBold = bold, lineSize = outlinePasses;
    int32_t shadow = -1, shadowY = -1, force = 128;
    char *bitmap = nullptr, *name = nullptr;
    els table[] = {
        {ELS_GROUP, "DATA", nullptr, nullptr, nullptr, nullptr, 0},
        {ELS_SUBGROUP, "BODY", nullptr, nullptr, nullptr, nullptr, 1},
        {ELS_FLOAT4, "COLOR", nullptr, nullptr, nullptr, bodyColor, 0},
        {ELS_FLOAT4, "UP", nullptr, nullptr, nullptr, bodyUp, 0},
        {ELS_FLOAT4, "DOWN", nullptr, nullptr, nullptr, bodyDown, 0},
        {ELS_INT, "SIZE", nullptr, &bodySize, nullptr, nullptr, 0},
        {ELS_INT, "BOLD", nullptr, &bodyBold, nullptr, nullptr, 0},
        {ELS_STRING, "BITMAP", &bitmap, nullptr, nullptr, nullptr, 0},
        {ELS_STRING, "NAME", &name, nullptr, nullptr, nullptr, 0},
        // The longer names first: a line is matched by the first key it starts with.
        {ELS_INT, "SHADOW_X", nullptr, &shadow, nullptr, nullptr, 0},
        {ELS_INT, "SHADOW_Y", nullptr, &shadowY, nullptr, nullptr, 0},
        {ELS_INT, "SHADOW", nullptr, &shadow, nullptr, nullptr, 0},
        {ELS_INT, "FORCE", nullptr, &force, nullptr, nullptr, 0},
        {ELS_END_SUBGROUP, "", nullptr, nullptr, nullptr, nullptr, 0},
        {ELS_SUBGROUP, "OUTLINE", nullptr, nullptr, nullptr, nullptr, 1},
        {ELS_FLOAT4, "COLOR", nullptr, nullptr, nullptr, lineColor, 0},
        {ELS_FLOAT4, "UP", nullptr, nullptr, nullptr, lineUp, 0},
        {ELS_FLOAT4, "DOWN", nullptr, nullptr, nullptr, lineDown, 0},
        {ELS_INT, "SIZE", nullptr, &lineSize, nullptr, nullptr, 0},
        {ELS_END_SUBGROUP, "", nullptr, nullptr, nullptr, nullptr, 0},
        {ELS_END_GROUP, "", nullptr, nullptr, nullptr, nullptr, 0},
        {ELS_END, "", nullptr, nullptr, nullptr, nullptr, 0},
    };
    ReadScript(table, path);

    // A float past the int range (or NaN) converts as the machine converts
    // it, to -2147483648; the sum wraps in unsigned arithmetic.
    auto toInt = [](float v) -> unsigned int {
        return (v > -2147483648.5f && v < 2147483648.0f) ? (unsigned int)(int)v : 0x80000000u;
    };
    auto apply = [this, toInt](const float *c, unsigned int type) {
        if (c[0] < 0) return;
        unsigned int packed = toInt(c[0]) + 256u * toInt(c[1]) + 65536u * toInt(c[2]);
        setParams(type, packed);
    };
    apply(lineColor, 8);
    apply(lineUp, 9);
    apply(lineDown, 10);
    apply(bodyColor, 1);
    apply(bodyUp, 3);
    apply(bodyDown, 4);
    if (shadow >= 0) {
        shadowOn = 1;
        shadowDy = shadow;
        shadowDx = shadowY >= 0 ? shadowY : shadow;
        shadowAlpha = force;
    }
    outlinePasses = lineSize;
    size = bodySize;
    bold = bodyBold;
    int ok = 0;
    if (name) {
        char facePath[1200];
        ok = load(FileExists(name) ? name : FontFacePath(name, facePath, sizeof(facePath)));
    }
    free(bitmap);
    free(name);
    return ok;
}

void CFont2DGenerator::clean() {
    if (face) FT_Done_Face(Face(this));
    face = nullptr;
}

void CFont2DGenerator::release() {
    clean();
    free(inkSpans);
    inkSpans = nullptr;
    inkSpanCount = 0;
    if (library) FT_Done_FreeType((FT_Library)library);
    library = nullptr;
}

int CFont2DGenerator::readbit(const unsigned char *bits, int n, int offset) {
    return (bits[offset + n / 8] >> (n % 8)) & 1;
}
