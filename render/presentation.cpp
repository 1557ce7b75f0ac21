// Presentation screens: resampling, tiling and drawing of one still image.
#include "render/presentation.h"

#include "core/image.h"

#include <cstdlib>
#include <cstring>

static const int TILE = 256;

// Nearest-neighbour scaling to packed RGB. Going from 640 columns to 320 gives a step of 2 and
// reads columns 0, 2, 4 and so on. Without usable input rgb is left as it was, which
// PRESENT_Charger relies on for its black screen.
void PresentResample(const IMAGE_DATAS *img, unsigned char *rgb, int width, int height) {
    if (!img || !img->data || img->width == 0 || img->height == 0 || !rgb) return;
    const int w = (int)img->width, h = (int)img->height;
    const int bpp = img->grey ? 1 : 4;
    const float step = (float)w / (float)width;
    for (int y = 0; y < height; y++) {
        int sy = (int)((float)y * (float)h / (float)height);
        if (sy > h - 1) sy = h - 1;
        float acc = 0.0f;
        unsigned char *out = rgb + (size_t)y * width * 3;
        for (int x = 0; x < width; x++, acc += step) {
            int sx = (int)acc;
            // The accumulated step may round past the last column.
            if (sx > w - 1) sx = w - 1;
            // Grey images have one byte per pixel, repeated into the three channels; others have
            // four, of which the last is dropped.
            const unsigned char *s = img->data + ((size_t)sy * w + sx) * bpp;
            out[3 * x + 0] = s[0];
            out[3 * x + 1] = bpp == 1 ? s[0] : s[1];
            out[3 * x + 2] = bpp == 1 ? s[0] : s[2];
        }
    }
}

void PresentTilePixels(int i, int j, const unsigned char *rgb, int width, int height,
                       unsigned char *tile) {
    // Clearing first leaves black beyond the image's right and bottom edges, and 0 in the fourth
    // byte of each pixel.
    memset(tile, 0, (size_t)TILE * TILE * 4);
    if (!rgb) return;
    // Part of the image left for this tile: at width 800, tile 3 gets 800 - 768 = 32 columns and
    // the other 224 stay black.
    int cols = width - TILE * i, rows = height - TILE * j;
    if (cols > TILE) cols = TILE;
    if (rows > TILE) rows = TILE;
    for (int y = 0; y < rows; y++) {
        const unsigned char *s = rgb + ((size_t)(TILE * j + y) * width + TILE * i) * 3;
        unsigned char *d = tile + (size_t)y * TILE * 4;
        for (int x = 0; x < cols; x++) {
            d[4 * x + 0] = s[3 * x + 0];
            d[4 * x + 1] = s[3 * x + 1];
            d[4 * x + 2] = s[3 * x + 2];
        }
    }
}

// p->image must already be null or a malloc block, because PRESENT_Charger frees it before
// loading. Clearing tilesReady makes the next PRESENT_Do upload the new picture.
void GESTION_PRESENTATION::PRESENT_Begin(PRESENT *p, int kind, float value, const char *path,
                                         int source) {
    p->kind = (char)kind;
    p->value = value;
    p->source = (char)source;
    p->value2 = kind == 2 ? 1.9f : 0.0f;
    p->tilesReady = 0;
    PRESENT_Charger(p, path);
}

void GESTION_PRESENTATION::PRESENT_Charger(PRESENT *p, const char *path) {
    free(p->image);
    p->image = nullptr;
    if (!renderer) return;
    int width = renderer->windowWidth, height = renderer->windowHeight;
    if (width <= 0 || height <= 0) return;
    // Zero-filled, so that a file that cannot be read shows a black screen.
    p->image = (unsigned char *)calloc((size_t)width * height, 3);
    if (!p->image || p->source != 0 || !path) return;
    IMAGE_DATAS img;
    // Zeroed so that a read that fills in nothing leaves data null: PresentResample then returns
    // early and free does nothing.
    memset(&img, 0, sizeof(img));
    READ_IMAGESTRICT(path, &img, 0);
    PresentResample(&img, p->image, width, height);
    free(img.data);
}

void GESTION_PRESENTATION::PRESENT_Portion256x256(int i, int j, const unsigned char *rgb,
                                                  int width, int height) {
    if (!renderer) return;
    unsigned char *tile = (unsigned char *)malloc((size_t)TILE * TILE * 4);
    if (!tile) return;
    PresentTilePixels(i, j, rgb, width, height, tile);
    renderer->SetParams(RS_TEXTURE_CREATION, TEXTURE_CLAMP_ON);
    renderer->SetParams(RS_TEXTURE_CREATION, TEXTURE_MIPMAPS_OFF);
    // Sixteen numbers are reserved per tile row, so tile (3, 2) uses textureBase + 35. Numbers
    // stay distinct while i is below 16, a width of 4096 pixels. PRESENT_Do and PRESENT_End repeat
    // this formula and must change with it.
    renderer->CreateTexture(textureBase + i + 16 * j, TILE, (char *)tile, TILE, 0);
    // Clamping and the absence of mipmaps are meant for this texture alone, so both settings are
    // turned back for later ones.
    renderer->SetParams(RS_TEXTURE_CREATION, TEXTURE_CLAMP_OFF);
    renderer->SetParams(RS_TEXTURE_CREATION, TEXTURE_MIPMAPS_ON);
    free(tile);
}

void GESTION_PRESENTATION::PRESENT_Do(PRESENT *p) {
    if (!renderer) return;
    int width = renderer->windowWidth, height = renderer->windowHeight;
    int cols = PresentTileCount(width), rows = PresentTileCount(height);
    // Tiles are uploaded on the first call only; later calls just draw. A null image still
    // uploads, as black tiles.
    if (!p->tilesReady) {
        for (int j = 0; j < rows; j++)
            for (int i = 0; i < cols; i++) PRESENT_Portion256x256(i, j, p->image, width, height);
        p->tilesReady = 1;
    }
    for (int j = 0; j < rows; j++)
        for (int i = 0; i < cols; i++) {
            renderer->SetTexture(textureBase + i + 16 * j);
            // Edge tiles are drawn at full size too, their black filler falling outside the
            // window.
            renderer->Quad((float)(TILE * i), (float)(TILE * j), (float)TILE, (float)TILE, 0.0f,
                           0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f);
            renderer->Flush();
        }
}

// Frees the textures by the same numbering, then the pixels. The image pointer is nulled so that a
// second call, or the next PRESENT_Begin, does not free it twice.
void GESTION_PRESENTATION::PRESENT_End(PRESENT *p) {
    p->tilesReady = 0;
    if (renderer) {
        int cols = PresentTileCount(renderer->windowWidth);
        int rows = PresentTileCount(renderer->windowHeight);
        for (int j = 0; j < rows; j++)
            for (int i = 0; i < cols; i++) renderer->FreeTexture(textureBase + i + 16 * j);
    }
    free(p->image);
    p->image = nullptr;
}
