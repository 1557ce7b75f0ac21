// The font image generator: rasterises a TrueType face with FreeType into the
// glyph strip that a bitmap font cuts into glyphs. Every character is drawn
// followed by two spaces, at twice the wanted size; coverage becomes a hard
// mask, outline rings and a drop shadow are added, face and outline are
// coloured with vertical gradients and the result is box-filtered down by two.
#pragma once

#include <cstdint>

// A plain record used as a local object: zero-fill it, set parameters, then
// init, load, generate (the caller owns the returned malloc'd image), clean.
struct CFont2DGenerator {
    void *face;     // FT_Face, null when none is open
    void *library;  // FT_Library
    uint8_t initFailed;
    int32_t ascent;
    int32_t boldExtra;
    int32_t outWidth, outHeight;
    int32_t faceUp[3], faceDown[3];
    int32_t outlineUp[3], outlineDown[3];
    int32_t shadowDx, shadowDy;
    uint8_t shadowOn;
    int32_t size;
    int32_t outlinePasses;
    unsigned char *faceTexture;
    int32_t faceTextureWidth, faceTextureHeight;
    int32_t shadowAlpha;
    int32_t bold;
    // Full-resolution columns [first, last] of each character's ink in the
    // last image `string` made (-1, -1 for a character without ink); malloc'd.
    int32_t *inkSpans;
    int32_t inkSpanCount;

    void init();
    // Opens face 0 of the file; 0 when it cannot be opened as a face.
    int load(const char *path);
    void setParams(unsigned int type, unsigned int value);
    // 8-bit coverage image of the text at full resolution (malloc'd); sets
    // outWidth and outHeight. Null with no open face.
    unsigned char *string(const char *text);
    // One outline ring around a mask; releases the old mask.
    static unsigned char *makeOutline(unsigned char *mask, int width, int height);
    // The strip of the bytes 33 to 255 as RGBA at half resolution.
    unsigned char *generate();
    unsigned char *generate(const char *text);
    // The strip at full resolution with coverage as alpha, no mask or outline.
    unsigned char *generate_simple();
    // Reads a font description script, applies it and opens its face; 1 when
    // the face opened.
    int readScript(const char *path);
    void clean();
    // Releases the FreeType library (the face too).
    void release();
    static int readbit(const unsigned char *bits, int n, int offset);
};

// The folder that TrueType faces are looked up in (default: where Debian's
// DejaVu fonts live) and the face used when a named one is missing.
extern char FontFolder[1024];
extern const char *FontFallbackFace;
// Path of the face `name` in the font folder when that file exists, else the
// fallback face. `out` holds `size` bytes. Names holding ".." or starting at
// the root are looked up by their last path element only.
const char *FontFacePath(const char *name, char *out, int size);
