// Full-screen still images (title and presentation screens) shown through
// the renderer: the image file is resampled to the window as packed RGB, cut
// into 256 x 256 texture tiles on first display and drawn as screen quads.
//
// Tile (i, j), counted from the top left, is texture number base + i + 16 j,
// for i from 0 to width / 256 and j from 0 to height / 256, both included.
#pragma once

#include "render/3d_api_base.h"

struct IMAGE_DATAS;

// One screen.
struct PRESENT {
    unsigned char *image = nullptr;  // width * height * 3 bytes, R, G, B, rows top down
    float value2 = 0.0f;             // 1.9 for kind 2, else 0
    float value = 0.0f;
    char source = 0;                 // 0 reads the image file; otherwise the image stays black
    char kind = 0;
    int tilesReady = 0;              // 1 once the tiles are made
};

struct GESTION_PRESENTATION {
    C3DAPI *renderer = nullptr;
    int textureBase = 0;

    void SetAPI(C3DAPI *r) { renderer = r; }
    void SetTextureBase(int base) { textureBase = base; }

    void PRESENT_Begin(PRESENT *p, int kind, float value, const char *path, int source);
    // Allocates the image for the current window and, for source 0, reads it.
    void PRESENT_Charger(PRESENT *p, const char *path);
    // Draws the screen, making the tiles first when they are not ready.
    void PRESENT_Do(PRESENT *p);
    // Makes tile (i, j) of a packed RGB image of width x height.
    void PRESENT_Portion256x256(int i, int j, const unsigned char *rgb, int width, int height);
    // Frees the tiles of the window's grid and the image.
    void PRESENT_End(PRESENT *p);
};

// Columns (or rows) of the tile grid for a window side.
inline int PresentTileCount(int side) { return (side > 0 ? side : 0) / 256 + 1; }

// Nearest-sample resampling of a decoded image (RGBA or grey) into width x
// height packed RGB. An empty record leaves rgb untouched.
void PresentResample(const IMAGE_DATAS *img, unsigned char *rgb, int width, int height);

// The 256 x 256 RGBA pixels of tile (i, j): image pixels where the tile
// covers the image, alpha 0, and zero elsewhere. rgb may be null (all zero).
void PresentTilePixels(int i, int j, const unsigned char *rgb, int width, int height,
                       unsigned char *tile);
