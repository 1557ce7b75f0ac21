/*
 * Turns a strip of glyphs into square texture pages and draws text from them, one quad per
 * character. The loaders all end in LoadImage, which finds the columns without ink, gives each
 * position of the character list a run of inked columns, packs the runs into pages and uploads
 * them. The drawing and length methods then share the glyph table and the spacing fields. The
 * renderer has to be set before a load, or no texture is made, and LenStringW has to run before
 * the fixed-cell drawing, since it measures digitCell.
 */
#include "gui/fonte.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/image.h"
#include "core/png.h"
#include "render/3d_api_base.h"

// Static storage: zero before construction.
Fonte font(FONTE_ZERO_STORAGE), fontz(FONTE_ZERO_STORAGE), Rfont(FONTE_ZERO_STORAGE),
    Rfont2(FONTE_ZERO_STORAGE);

namespace {

// Turns a texel position within a page into a texture coordinate.
const float kInvPage = 1.0f / FONTE_PAGE_SIZE;

// A horizontal run of non-empty columns, [x, x + width).
struct Run {
    int x, width;
};

// Walks the columns of a strip from left to right, giving the runs of
// columns that hold ink. Once the right edge is reached every further run
// is (imageWidth, 0).
class RunCursor {
public:
    // Holds a reference, so the vector must outlive the cursor.
    RunCursor(const std::vector<char> &empty) : empty_(empty), c_(0) {}
    // Skips empty columns, then inked ones. For columns empty, ink, ink, empty, ink the calls give
    // (1, 2), (4, 1) and then (5, 0).
    Run Next() {
        int w = (int)empty_.size();
        while (c_ < w && empty_[c_]) c_++;
        Run r{c_, 0};
        while (c_ < w && !empty_[c_]) c_++;
        r.width = c_ - r.x;
        return r;
    }
    // Counts the columns where a run begins, over the whole strip and without moving the cursor,
    // so it can be asked before the cutting starts.
    int Count() const {
        int n = 0, w = (int)empty_.size();
        for (int x = 0; x < w; x++)
            if (!empty_[x] && (x == 0 || empty_[x - 1])) n++;
        return n;
    }

private:
    const std::vector<char> &empty_;
    int c_;
};

}  // namespace

// Colour is ignored: a column of coloured pixels with alpha 0 still separates two glyphs.
bool TestColonneVideAlpha(int x, char *rgba, int width, int height) {
    const unsigned char *p = (const unsigned char *)rgba;
    for (int y = 0; y < height; y++)
        if (p[((size_t)y * width + x) * 4 + 3] != 0) return false;
    return true;
}

// All four channels must match, so a pixel of the key colour with another alpha counts as ink.
bool TestColonneVide(int x, char *rgba, int width, int height, int r, int g, int b, int a) {
    const unsigned char *p = (const unsigned char *)rgba;
    for (int y = 0; y < height; y++) {
        const unsigned char *q = p + ((size_t)y * width + x) * 4;
        if (q[0] != r || q[1] != g || q[2] != b || q[3] != a) return false;
    }
    return true;
}

// Leaves the tables untouched and relies on the storage being zero already, which holds for static
// objects; other objects need the default constructor. The -1 in digitCell means that the digits
// have not been measured.
Fonte::Fonte(FonteZeroStorage)
    : renderer(nullptr), pixels(nullptr), imageWidth(0), imageHeight(0), firstTexture(0),
      lastPage(0), letterSpacing(1.0f), spaceWidth(4.0f), alpha(1.0f), widthDivisor(1.0f),
      maxGlyphWidth(0), digitCell(-1) {}

Fonte::Fonte() : Fonte(FONTE_ZERO_STORAGE) { ClearTables(); }

// The background is cleared too, so the key colour is transparent black until SetBackgroundColor
// changes it.
void Fonte::ClearTables() {
    memset(characters, 0, sizeof(characters));
    memset(glyphs, 0, sizeof(glyphs));
    memset(background, 0, sizeof(background));
    memset(glyphOfByte, 0, sizeof(glyphOfByte));
}

Fonte::~Fonte() { free(pixels); }

// Has to come before Load: the key colour is read while the image is cut and copied, not when text
// is drawn.
void Fonte::SetBackgroundColor(int r, int g, int b, int a) {
    background[0] = r, background[1] = g, background[2] = b, background[3] = a;
}

// The image must come from malloc and belongs to the font from here on: LoadImage frees it on
// success and on failure alike.
int Fonte::MemLoad(char *rgba, int width, int height, char *list, int first) {
    return LoadImage((unsigned char *)rgba, width, height, list, first, CUT_MEMLOAD, FONTE_MAX_PAGES);
}

// Same ownership as MemLoad, but the cut never joins two runs and does not compare the number of
// runs with the list.
int Fonte::sMemLoad(char *rgba, int width, int height, char *list, int first) {
    return LoadImage((unsigned char *)rgba, width, height, list, first, CUT_SMEMLOAD, FONTE_MAX_PAGES);
}

int Fonte::Load(char *pngPath, char *list, int first) {
    IMAGE_DATAS img;
    // With the record zeroed, a reader that fills in nothing leaves data null, which the test
    // below turns into a 0.
    memset(&img, 0, sizeof(img));
    READ_PNG(pngPath, &img, 0);
    if (!img.data || img.width == 0 || img.height == 0) {
        free(img.data);
        return 0;
    }
    unsigned char *rgba = img.data;
    if (img.grey) {
        // One byte per pixel: spread it over R, G, B, opaque.
        size_t n = (size_t)img.width * img.height;
        rgba = (unsigned char *)malloc(n * 4);
        if (!rgba) {
            free(img.data);
            return 0;
        }
        for (size_t i = 0; i < n; i++) {
            rgba[i * 4] = rgba[i * 4 + 1] = rgba[i * 4 + 2] = img.data[i];
            rgba[i * 4 + 3] = 255;
        }
        free(img.data);
    }
    // Grey pixels were given alpha 255, so alpha cannot mark their gaps and they are cut by key
    // colour, like images without alpha. For a grey image the background's alpha must therefore be
    // 255 for a column to count as empty.
    CutRule rule = img.alpha && !img.grey ? CUT_PNG_ALPHA : CUT_PNG_KEY;
    return LoadImage(rgba, (int)img.width, (int)img.height, list, first, rule, FONTE_MAX_PAGES_PNG);
}

// Returns 1 once the font has taken the new glyphs. Every refusal comes before the first member is
// assigned, so a 0 leaves the previous glyphs and textures usable.
int Fonte::LoadImage(unsigned char *rgba, int width, int height, const char *list, int first,
                     CutRule rule, int maxPages) {
    // A strip is never split between pages, hence the limit on the height. An image with no area
    // may come with a null pointer.
    if (width < 0 || height < 0 || height > FONTE_PAGE_SIZE || (width > 0 && height > 0 && !rgba)) {
        free(rgba);
        return 0;
    }
    // The character list, at most 256 positions.
    char chars[FONTE_MAX_GLYPHS + 1];
    if (list) {
        strncpy(chars, list, FONTE_MAX_GLYPHS);
        // strncpy writes no terminator when the list fills all the positions.
        chars[FONTE_MAX_GLYPHS] = 0;
    } else {
        // The default list puts byte 33 at position 0 and byte 255 at position 222.
        for (int p = 0; p < 223; p++) chars[p] = (char)(33 + p);
        chars[223] = 0;
    }
    int n = (int)strlen(chars);

    // Which columns hold no ink.
    std::vector<char> empty((size_t)width);
    for (int x = 0; x < width; x++)
        empty[x] = rule == CUT_PNG_KEY
                       ? TestColonneVide(x, (char *)rgba, width, height, background[0],
                                         background[1], background[2], background[3])
                       : TestColonneVideAlpha(x, (char *)rgba, width, height);

    // Cutting: every position takes the next run, a few take two, one may
    // keep the record it had.
    FonteGlyph g[FONTE_MAX_GLYPHS];
    // Starting from the old table is what lets a kept position hold on to its earlier record,
    // texture number included.
    memcpy(g, glyphs, sizeof(g));
    std::vector<char> keep((size_t)n, 0);
    RunCursor cursor(empty);
    int runs = (rule == CUT_MEMLOAD || rule == CUT_PNG_ALPHA) ? cursor.Count() : 0;
    for (int p = 0; p < n; p++) {
        bool two = false;
        if (rule == CUT_MEMLOAD) {
            // With fewer runs than positions, position 128 (byte 161 in the default list) takes
            // none, so the later ones do not shift. With 223 positions, 224 runs mean a double
            // quote made of two runs; 225 mean that position 168 (byte 201) takes two as well.
            if (n > runs) {
                if (p == 128) keep[p] = 1;
            } else {
                int extra = runs - n;
                two = (chars[p] == '"' && extra >= 1) || (p == 168 && extra == 2);
            }
        } else if (rule == CUT_SMEMLOAD) {
            // Position 160 is byte 193 in the default list; it consumes no run, so the next
            // position takes the one that follows.
            if (p == 160) keep[p] = 1;
        } else if (rule == CUT_PNG_ALPHA) {
            two = runs > n && chars[p] == '"';
        }
        if (keep[p]) continue;
        Run r = cursor.Next();
        if (two) {
            Run r2 = cursor.Next();
            // The joined glyph includes the gap: runs (10, 2) and (14, 2) become (10, 6). A width
            // of 0 means that the strip has ended, and the first run stays as it is.
            if (r2.width > 0) r.width = r2.x + r2.width - r.x;
        }
        g[p].imageX = r.x;
        g[p].width = r.width;
    }
    int widest = 0;
    // Kept records were measured on an earlier image, so they do not count towards this one.
    for (int p = 0; p < n; p++)
        if (!keep[p] && g[p].width > widest) widest = g[p].width;
    // The packing below depends on this: a glyph as wide as a page would not fit even at the start
    // of a strip, and the loop would never move past it.
    if (widest >= FONTE_PAGE_SIZE) {
        free(rgba);
        return 0;
    }

    // Packing into strips and pages, positions first, so that a font that
    // would need too many pages is refused before anything is made.
    struct Strip {
        int page, y, x0, x1;
    };
    std::vector<Strip> strips;
    int page = 0, y = 0;
    // Each pass fills one strip, starting at the left edge of its first glyph and taking glyphs
    // while their right edge stays within a page width.
    for (int p = 0; p < n;) {
        if (keep[p]) {
            p++;
            continue;
        }
        int x0 = g[p].imageX, x1 = x0 + g[p].width;
        int k = p;
        for (; k < n; k++) {
            if (keep[k]) continue;
            if (g[k].imageX + g[k].width - x0 >= FONTE_PAGE_SIZE) break;
            // Strips are copied whole, gaps included, so a glyph keeps its distance from the
            // strip's left edge.
            g[k].pageX = g[k].imageX - x0;
            g[k].pageY = y;
            g[k].texture = first + page;
            if (g[k].width > 0 && g[k].imageX + g[k].width > x1) x1 = g[k].imageX + g[k].width;
        }
        strips.push_back({page, y, x0, x1 < x0 ? x0 : x1});
        p = k;
        // One blank row separates strips: at height 14 they start at rows 0, 15, 30 and so on. The
        // test asks whether the next strip would still end inside the page.
        if (y + 2 * height + 1 >= FONTE_PAGE_SIZE) {
            page++;
            y = 0;
        } else {
            y += height + 1;
        }
    }
    // An empty strip list still gives one page, so lastPage never goes below 0.
    int pages = strips.empty() ? 1 : strips.back().page + 1;
    if (pages > maxPages) {
        free(rgba);
        return 0;
    }

    // The font takes the new glyphs.
    free(pixels);
    // Nothing below returns 0, so the members can change now.
    pixels = rgba;
    imageWidth = width;
    imageHeight = height;
    firstTexture = first;
    memcpy(characters, chars, sizeof(chars));
    memcpy(glyphs, g, sizeof(g));
    maxGlyphWidth = widest;

    // Copy of the strips into zeroed pages.
    const size_t pageBytes = (size_t)FONTE_PAGE_SIZE * FONTE_PAGE_SIZE * 4;
    std::vector<unsigned char *> buffers((size_t)pages, nullptr);
    // Unused texels stay transparent. A page that cannot be allocated is skipped by both the copy
    // and the upload.
    for (int k = 0; k < pages; k++) buffers[k] = (unsigned char *)calloc(pageBytes, 1);
    for (const Strip &s : strips) {
        unsigned char *dst = buffers[s.page];
        if (!dst) continue;
        int w = s.x1 - s.x0;
        if (w > FONTE_PAGE_SIZE) w = FONTE_PAGE_SIZE;
        if (s.x0 + w > width) w = width - s.x0;
        for (int row = 0; row < height && s.y + row < FONTE_PAGE_SIZE; row++) {
            const unsigned char *src = pixels + ((size_t)row * width + s.x0) * 4;
            unsigned char *out = dst + ((size_t)(s.y + row) * FONTE_PAGE_SIZE) * 4;
            for (int x = 0; x < w; x++) {
                const unsigned char *q = src + x * 4;
                unsigned char *o = out + x * 4;
                // Only the colour is compared here, so a key-coloured pixel inside a glyph turns
                // transparent whatever its alpha.
                if (rule == CUT_PNG_KEY && q[0] == background[0] && q[1] == background[1] &&
                    q[2] == background[2]) {
                    o[0] = o[1] = o[2] = o[3] = 0;
                    continue;
                }
                o[0] = q[0], o[1] = q[1], o[2] = q[2];
                // Alpha from the in-memory loaders is doubled and capped: 60 becomes 120, 127
                // becomes 254, and 128 or more becomes 255.
                if (rule == CUT_MEMLOAD || rule == CUT_SMEMLOAD)
                    o[3] = q[3] >= 128 ? 255 : (unsigned char)(q[3] * 2);
                else
                    o[3] = q[3];
            }
        }
    }
    if (renderer) {
        // This is renderer state, not a property of one texture, so it is switched back on after
        // the uploads for textures created later.
        renderer->SetParams(RS_TEXTURE_CREATION, TEXTURE_MIPMAPS_OFF);
        for (int k = 0; k < pages; k++)
            if (buffers[k])
                renderer->CreateTexture(first + k, FONTE_PAGE_SIZE, (char *)buffers[k], FONTE_PAGE_SIZE,
                                        1);
        renderer->SetParams(RS_TEXTURE_CREATION, TEXTURE_MIPMAPS_ON);
    }
    for (unsigned char *b : buffers) free(b);
    free(pixels);
    // Null keeps the destructor and the next load from freeing the image again.
    pixels = nullptr;
    lastPage = pages - 1;

    memset(glyphOfByte, 0, sizeof(glyphOfByte));
    // When a byte occurs twice in the list its last position wins; bytes not in the list stay at
    // position 0.
    for (int p = 0; p < n; p++) glyphOfByte[(unsigned char)characters[p]] = p;
    return 1;
}

// Works on the range of the last load. LoadImage overwrites that range without releasing it, so
// call this first when the next load will use other texture numbers.
void Fonte::Free() {
    if (!renderer) return;
    for (int k = 0; k <= lastPage; k++) renderer->FreeTexture(firstTexture + k);
}

// Half a pixel on an odd window side keeps glyph texels on pixel centres.
float Fonte::AlignX() const { return renderer && (renderer->windowWidth & 1) ? 0.5f : 0.0f; }
float Fonte::AlignY() const { return renderer && (renderer->windowHeight & 1) ? 0.5f : 0.0f; }

// The size on screen (w, h) is separate from the texel width tw, so a caller can scale a glyph or
// show only its left part.
void Fonte::DrawGlyph(const FonteGlyph &gl, float x, float y, float w, float h, float tw, float r,
                      float g, float b, float a) {
    if (!renderer) return;
    renderer->SetTexture(gl.texture);
    float u1 = gl.pageX * kInvPage, v1 = gl.pageY * kInvPage;
    float u2 = (gl.pageX + tw) * kInvPage, v2 = (gl.pageY + imageHeight) * kInvPage;
    renderer->Quad(x + AlignX(), y + AlignY(), w, h, u1, v1, u2, v2, r, g, b, a);
}

// Returns the glyph's width without letterSpacing, which the string methods add themselves.
float Fonte::AffCaractere(float x, float y, char c, float r, float g, float b) {
    const FonteGlyph &gl = Glyph(c);
    DrawGlyph(gl, x, y, (float)gl.width, (float)imageHeight, (float)gl.width, r, g, b, alpha);
    return (float)gl.width;
}

// widthDivisor narrows the width only: a glyph 10 wide and 14 high at scale 2 with divisor 2 is
// drawn 10 by 28.
float Fonte::AffCaractere1(float x, float y, char c, float s, float r, float g, float b) {
    const FonteGlyph &gl = Glyph(c);
    float w = gl.width * s / widthDivisor;
    DrawGlyph(gl, x, y, w, imageHeight * s, (float)gl.width, r, g, b, alpha);
    return w;
}

// The shift to the left and the taper are not part of the returned advance, which equals that of
// AffCaractere1.
float Fonte::AffCaractere1i(float x, float y, char c, float s, float r, float g, float b) {
    const FonteGlyph &gl = Glyph(c);
    float w = gl.width * s / widthDivisor;
    if (renderer) {
        renderer->SetTexture(gl.texture);
        float u1 = gl.pageX * kInvPage, v1 = gl.pageY * kInvPage;
        float u2 = (gl.pageX + gl.width) * kInvPage, v2 = (gl.pageY + imageHeight) * kInvPage;
        renderer->QuadTaper(x - 2 * s + AlignX(), y + AlignY(), 5 * s, w, imageHeight * s, u1, v1, u2,
                            v2, r, g, b, alpha);
    }
    return w;
}

// The blend mode stays set after the call, and the advance loses its fraction: 7.9 is returned as
// 7.
int Fonte::AffCaractere1a(float x, float y, char c, float s, float r, float g, float b) {
    if (renderer) renderer->SetParams(RS_BLEND, BLEND_HIGH);
    return (int)AffCaractere1(x, y, c, s, r, g, b);
}

// Here done is the width already passed and limit the width to reveal. With done 20, limit 25 and
// a glyph 8 wide, 5 columns are drawn, yet 8 is returned so that positions do not depend on the
// limit.
float Fonte::AffCaractere2(float x, float y, int done, int limit, char c, float r, float g, float b) {
    const FonteGlyph &gl = Glyph(c);
    if (limit <= done) return (float)gl.width;
    int visible = done + gl.width <= limit ? gl.width : limit - done;
    DrawGlyph(gl, x, y, (float)visible, (float)imageHeight, (float)visible, r, g, b, alpha);
    return (float)gl.width;
}

float Fonte::AffCaractereYY(float x, float y, char c, float r, float g, float b) {
    return AffCaractereYY2(x, y, c, 1.0f, r, g, b);
}

// Draws the glyph turned by 90 degrees, passing a centre and half sizes. It ignores the font's
// alpha and leaves blending on and the depth test off for whatever is drawn next.
float Fonte::AffCaractereYY2(float x, float y, char c, float s, float r, float g, float b) {
    const FonteGlyph &gl = Glyph(c);
    if (renderer) {
        renderer->SetParams(RS_BLEND, BLEND_ON);
        renderer->SetParams(RS_DEPTH, DEPTH_OFF);
        renderer->SetTexture(gl.texture);
        float u1 = gl.pageX * kInvPage, v1 = gl.pageY * kInvPage;
        float u2 = (gl.pageX + gl.width) * kInvPage, v2 = (gl.pageY + imageHeight) * kInvPage;
        renderer->QuadRot(x + imageHeight / 2.0f + AlignX(), y - gl.width / 2.0f + AlignY(),
                          gl.width * s / 2.0f, imageHeight * s / 2.0f, 90.0f, u1, v1, u2, v2, r, g, b,
                          1.0f);
    }
    return gl.width * s;
}

// Aligns the glyph to the right of its cell: in a cell of 10, a glyph 6 wide starts at x + 4.
// digitCell must have been measured by then.
float Fonte::AffCaractereW(float x, float y, char c, float r, float g, float b) {
    const FonteGlyph &gl = Glyph(c);
    DrawGlyph(gl, x + digitCell - gl.width, y, (float)gl.width, (float)imageHeight, (float)gl.width, r,
              g, b, alpha);
    return (float)gl.width;
}

float Fonte::AffCaractereW2(float x, float y, char c, float s, float r, float g, float b) {
    const FonteGlyph &gl = Glyph(c);
    DrawGlyph(gl, x + (digitCell - gl.width) * s, y, gl.width * s, imageHeight * s, (float)gl.width, r,
              g, b, alpha);
    return gl.width * s;
}

// A space draws nothing and moves by spaceWidth alone, without letterSpacing; the length methods
// count it the same way.
void Fonte::AffString(float x, float y, const char *s, float r, float g, float b) {
    for (; *s; s++) {
        if (*s == ' ') {
            x += spaceWidth;
            continue;
        }
        x += AffCaractere(x, y, *s, r, g, b) + letterSpacing;
    }
}

void Fonte::AffString2(float x, float y, const char *s, float scale, float r, float g, float b) {
    for (; *s; s++) {
        if (*s == ' ') {
            x += spaceWidth * scale;
            continue;
        }
        AffCaractere1(x, y, *s, scale, r, g, b);
        // The same step as in LenStrings, which lets AffString_c2 centre this text.
        x += (letterSpacing + Glyph(*s).width / widthDivisor) * scale;
    }
}

void Fonte::AffStringW(float x, float y, const char *s, float r, float g, float b) {
    for (; *s; s++) {
        if (*s == ' ') {
            x += spaceWidth;
            continue;
        }
        AffCaractereW(x, y, *s, r, g, b);
        // The step does not depend on the glyph, so a changing number keeps its digits in place.
        x += digitCell + 1;
    }
}

void Fonte::AffStringW2(float x, float y, const char *s, float scale, float r, float g, float b) {
    for (; *s; s++) {
        if (*s == ' ') {
            x += spaceWidth * scale;
            continue;
        }
        AffCaractereW2(x, y, *s, scale, r, g, b);
        x += (digitCell + 1) * scale;
    }
}

// Text runs upwards, so y decreases, and a space takes 2 more than in horizontal text.
void Fonte::AffStringYY(float x, float y, const char *s, float r, float g, float b) {
    for (; *s; s++) {
        if (*s == ' ') {
            y -= spaceWidth + 2;
            continue;
        }
        y -= AffCaractereYY(x, y, *s, r, g, b) + letterSpacing;
    }
}

void Fonte::AffStringYY2(float x, float y, const char *s, float scale, float r, float g, float b) {
    for (; *s; s++) {
        if (*s == ' ') {
            y -= (spaceWidth + 2) * scale;
            continue;
        }
        y -= AffCaractereYY2(x, y, *s, scale, r, g, b) + letterSpacing * scale;
    }
}

void Fonte::AffString_c(float x, float y, const char *s, float r, float g, float b) {
    AffString(x - LenString(s) / 2, y, s, r, g, b);
}

void Fonte::AffString_c2(float x, float y, const char *s, float scale, float r, float g, float b) {
    // The cast puts the left edge on a whole pixel: x 100 and length 33 give 83.5, hence 83.
    AffString2((float)(int)(x - LenStrings(s, scale) / 2), y, s, scale, r, g, b);
}

void Fonte::AffString_portion(float x, float y, float fraction, const char *s, float r, float g,
                              float b) {
    x = (float)(int)x;
    // Both the limit and the running position are whole pixels, so a glyph is cut between texel
    // columns. A length of 50 at fraction 0.5 reveals 25 pixels.
    int limit = (int)(LenString(s) * fraction);
    int done = 0;
    for (; *s; s++) {
        if (*s == ' ') {
            done += (int)spaceWidth;
            continue;
        }
        AffCaractere2(x + done, y, done, limit, *s, r, g, b);
        done += (int)(Glyph(*s).width + letterSpacing);
    }
}

void Fonte::AffString_c_portion(float x, float y, float fraction, const char *s, float r, float g,
                                float b) {
    // Centring uses the full length, so the text stays put while the fraction grows.
    AffString_portion(x - LenString(s) / 2, y, fraction, s, r, g, b);
}

// The letterSpacing after the last character is included: widths 6 and 5 with spacing 1 and
// divisor 1 give 13.
float Fonte::LenString(const char *s) const {
    float len = 0;
    for (; *s; s++) len += *s == ' ' ? spaceWidth : Glyph(*s).width / widthDivisor + letterSpacing;
    return len;
}

float Fonte::LenStrings(const char *s, float scale) const {
    float len = 0;
    for (; *s; s++)
        len += *s == ' ' ? spaceWidth * scale
                         : letterSpacing * scale + Glyph(*s).width * scale / widthDivisor;
    return len;
}

float Fonte::LenStringW(const char *s) {
    // Measures the widest digit on the first call and keeps it for the fixed-cell drawing, so the
    // font has to be loaded before that call.
    if (digitCell < 0)
        for (char c = '0'; c <= '9'; c++)
            if (Glyph(c).width > digitCell) digitCell = Glyph(c).width;
    float len = 0;
    for (; *s; s++) len += *s == ' ' ? spaceWidth : digitCell / widthDivisor + 1;
    return len;
}
