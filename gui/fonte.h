// Bitmap fonts: one horizontal strip image of glyphs, cut at the columns
// that hold no ink, packed into 1024 x 1024 RGBA texture pages and drawn as
// one textured quad per glyph through the renderer's 2D quad batch.
#pragma once

#include <cstdint>

struct C3DAPIBASE;

// One glyph: where it lies in the source strip and in its page.
struct FonteGlyph {
    int32_t imageX;   // first column in the source image
    int32_t width;    // columns
    int32_t pageX;    // top-left pixel in its page
    int32_t pageY;
    int32_t texture;  // renderer texture number of its page
};

// Limits every load respects; a load past them is refused and leaves the
// font as it was.
enum {
    FONTE_PAGE_SIZE = 1024,
    FONTE_MAX_GLYPHS = 256,   // positions of a character list
    FONTE_MAX_PAGES = 64,
    FONTE_MAX_PAGES_PNG = 16,
};

// Tells the constructor that the font's storage is zero already (static
// storage), so that only the fields with other starting values are written.
enum FonteZeroStorage { FONTE_ZERO_STORAGE };

class Fonte {
public:
    // The scalar fields lead, so that the ones with starting values other
    // than zero share the font's first page.
    C3DAPIBASE *renderer;
    unsigned char *pixels;  // RGBA source image during a load
    int32_t imageWidth, imageHeight;
    int32_t firstTexture;
    int32_t lastPage;
    float letterSpacing;
    float spaceWidth;
    float alpha;
    float widthDivisor;
    int32_t maxGlyphWidth;
    int32_t digitCell;
    char characters[FONTE_MAX_GLYPHS + 1];
    FonteGlyph glyphs[FONTE_MAX_GLYPHS];
    int32_t background[4];
    int32_t glyphOfByte[256];

    Fonte();
    // The same starting values, for a font in zero storage: the tables are
    // not written.
    explicit Fonte(FonteZeroStorage);
    // Zeroes the character list and the glyph, background and byte tables
    // (what Fonte() adds to the zero-storage constructor).
    void ClearTables();
    ~Fonte();
    Fonte(const Fonte &) = delete;
    Fonte &operator=(const Fonte &) = delete;

    void SetAPI(C3DAPIBASE *r) { renderer = r; }
    // Loads from an RGBA image (rows top to bottom); takes ownership of rgba.
    // characters NULL selects the bytes 33 to 255. Returns 1, or 0 when the
    // image breaks the limits (the font is then unchanged).
    int MemLoad(char *rgba, int width, int height, char *characters, int firstTexture);
    // The same for strips made by the font image generator.
    int sMemLoad(char *rgba, int width, int height, char *characters, int firstTexture);
    // Loads a PNG file: cut at transparent columns when the image has an
    // alpha channel, at columns of the background colour otherwise. An
    // unreadable file leaves the font unchanged and returns 0.
    int Load(char *pngPath, char *characters, int firstTexture);

    void SetBackgroundColor(int r, int g, int b, int a);
    void SetEspace(float s) { spaceWidth = s; }
    void SetEspacement(float s) { letterSpacing = s; }
    void SetAlpha(float a) { alpha = a; }
    // Releases the page textures; the glyph records stay.
    void Free();
    int RechercheCarac(char c) const { return glyphOfByte[(unsigned char)c]; }
    const FonteGlyph &Glyph(char c) const { return glyphs[RechercheCarac(c)]; }

    // Glyphs; each returns its advance.
    float AffCaractere(float x, float y, char c, float r, float g, float b);
    float AffCaractere1(float x, float y, char c, float s, float r, float g, float b);
    float AffCaractere1i(float x, float y, char c, float s, float r, float g, float b);
    int AffCaractere1a(float x, float y, char c, float s, float r, float g, float b);
    float AffCaractere2(float x, float y, int done, int limit, char c, float r, float g, float b);
    float AffCaractereYY(float x, float y, char c, float r, float g, float b);
    float AffCaractereYY2(float x, float y, char c, float s, float r, float g, float b);
    float AffCaractereW(float x, float y, char c, float r, float g, float b);
    float AffCaractereW2(float x, float y, char c, float s, float r, float g, float b);

    // Strings.
    void AffString(float x, float y, const char *s, float r, float g, float b);
    void AffString2(float x, float y, const char *s, float scale, float r, float g, float b);
    void AffStringW(float x, float y, const char *s, float r, float g, float b);
    void AffStringW2(float x, float y, const char *s, float scale, float r, float g, float b);
    void AffStringYY(float x, float y, const char *s, float r, float g, float b);
    void AffStringYY2(float x, float y, const char *s, float scale, float r, float g, float b);
    void AffString_c(float x, float y, const char *s, float r, float g, float b);
    void AffString_c2(float x, float y, const char *s, float scale, float r, float g, float b);
    void AffString_portion(float x, float y, float fraction, const char *s, float r, float g, float b);
    void AffString_c_portion(float x, float y, float fraction, const char *s, float r, float g,
                             float b);

    // Measures.
    float LenString(const char *s) const;
    float LenStrings(const char *s, float scale) const;
    float LenStringW(const char *s);

private:
    enum CutRule { CUT_MEMLOAD, CUT_SMEMLOAD, CUT_PNG_ALPHA, CUT_PNG_KEY };
    int LoadImage(unsigned char *rgba, int width, int height, const char *list, int first,
                  CutRule rule, int maxPages);
    void DrawGlyph(const FonteGlyph &g, float x, float y, float w, float h, float tw, float r,
                   float gr, float b, float a);
    float AlignX() const;
    float AlignY() const;
};

// Column tests of the cutting.
bool TestColonneVideAlpha(int x, char *rgba, int width, int height);
bool TestColonneVide(int x, char *rgba, int width, int height, int r, int g, int b, int a);

// The fonts of the whole program: `font` and `fontz` (the main program's
// strip), the interface font `Rfont` and `Rfont2`, which only gets the
// renderer.
extern Fonte font, fontz, Rfont, Rfont2;
