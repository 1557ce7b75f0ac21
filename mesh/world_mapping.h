// World mapping: planar texture coordinates without any choice of axes.
// Every face is projected along whichever of 2,048 sampled directions meets
// it most squarely, then faces that look up or down are mapped from above
// in world x and z. And the tools that move objects' texture coordinates
// into the regions of a gathered texture image.
#pragma once

#include <cstdint>

struct CObject3D;

enum WorldMapForm {
    WORLD_MAP_ALL = 0,     // every face; from above past |normal y| 0.7
    WORLD_MAP_SINGLE = 1,  // the faces with a selection mark (all when none
                           // has one); from above past 0.99; marks cleared
    WORLD_MAP_ADDED = 2,   // every face; from above past 0.99
};

// Maps the objects (null entries skipped) with the scale s: per-vertex
// texture coordinates, the last face to write a shared vertex wins. Every
// face's tag ends 0 and its Scratch holds its best score; world positions
// and normals are recomputed. The world up vector ends (0, -1, 0), and the
// whole-world form sets it so before it starts.
void WorldMapObjects(CObject3D *const *objects, int count, float s, int form);

// x wrapped into [-1, 1]: 1 taken off while above 1, or added while below
// -1 (2.0 gives 1.0, -2.0 gives -1.0).
float modulone(float x);

enum { PTTS_TEXTURES = 224 };

// Where texture t lies in the gathered image.
struct PTTS_Region {
    float uOffset, vOffset, uScale, vScale;
};
// 1 for every texture number met by PTTS_tagtex; never cleared here.
extern int PTTS_tex[PTTS_TEXTURES];
// The region of each texture; zeros unless a gathering step fills it.
extern PTTS_Region texcoo[PTTS_TEXTURES];

// Marks the texture numbers of obj's faces in PTTS_tex.
void PTTS_tagtex(CObject3D *obj);
// Every vertex moved once into the region of the texture of the first face
// that uses it (coordinates wrapped by modulone), then every face takes
// texture n; the changed mark is raised. A face whose texture number has no
// region moves no vertex.
void PTTS_remap(CObject3D *obj, int n);
// Copies a W x H RGBA image, resized (nearest pixel, truncating) to w x h,
// into the RGBA image dst at pixel (x, y), stride dst's row length in
// pixels; transposed exchanges the source's rows and columns. Nothing for
// w or h of 0 or less, or an empty source.
void PTTS_PasteImage(const uint8_t *src, int W, int H, char *dst, int x, int y, int w, int h, int stride,
                     bool transposed);
