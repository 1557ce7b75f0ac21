#include "gui/font_strip.h"

#include <ft2build.h>
#include FT_FREETYPE_H

const char *FontStripFace = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

namespace {
const int kWidth = FONT_STRIP_WIDTH, kHeight = FONT_STRIP_HEIGHT, kPitch = FONT_STRIP_PITCH;
}  // namespace

bool RenderFontStrip(const char *facePath, std::vector<unsigned char> &img) {
    FT_Library lib;
    FT_Face face;
    if (FT_Init_FreeType(&lib)) return false;
    if (FT_New_Face(lib, facePath, 0, &face)) {
        FT_Done_FreeType(lib);
        return false;
    }
    FT_Set_Pixel_Sizes(face, 0, 12);
    // The baseline leaves room for the descenders in the last rows.
    int descent = (int)((-face->size->metrics.descender + 63) / 64);
    int ascent = kHeight - descent;
    img.assign((size_t)kWidth * kHeight * 4, 0);
    for (int c = 33; c <= 255; c++) {
        if (FT_Load_Char(face, (FT_ULong)c, FT_LOAD_RENDER)) continue;
        const FT_Bitmap &bm = face->glyph->bitmap;
        int cell = (c - 33) * kPitch;
        int x0 = cell + 1 + face->glyph->bitmap_left;
        if (x0 < cell + 1) x0 = cell + 1;
        int y0 = ascent - face->glyph->bitmap_top;
        for (int r = 0; r < (int)bm.rows; r++)
            for (int k = 0; k < (int)bm.width; k++) {
                int x = x0 + k, y = y0 + r;
                // The cell's last two columns stay empty.
                if (x < cell || x >= cell + kPitch - 2 || y < 0 || y >= kHeight) continue;
                unsigned char a = bm.buffer[(long)r * bm.pitch + k];
                unsigned char *p = &img[((size_t)y * kWidth + x) * 4];
                p[0] = p[1] = p[2] = 255;
                if (a > p[3]) p[3] = a;
            }
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    // A character without ink (the no-break space) still needs a run of its
    // own, or the glyphs after it would shift by one: one pixel of alpha 1,
    // which draws as nothing.
    for (int c = 33; c <= 255; c++) {
        int cell = (c - 33) * kPitch;
        bool ink = false;
        for (int y = 0; y < kHeight && !ink; y++)
            for (int x = cell; x < cell + kPitch && !ink; x++) ink = img[((size_t)y * kWidth + x) * 4 + 3] != 0;
        if (!ink) img[((size_t)(ascent - 1) * kWidth + cell + 1) * 4 + 3] = 1;
    }

    return true;
}
