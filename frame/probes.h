// Environment probes and reflection textures: the scene as seen from a
// point, rendered through secondary surface 5 into a texture slot of the
// scene. A probe renders the six 90-degree views around the point, lays
// them out as a cube cross (probic) and turns that into a
// latitude-longitude map; a reflection texture is one view.
#pragma once

#include "core/image.h"
#include "core/maths.h"

struct Fonction;

// The probe cross image: 3N x 4N RGBA pixels in 3 x 4 tiles of N x N
// (size_probic = N); tile (x, y) starts at column x N, row y N. Its pixels
// are null when there is no probe image.
extern IMAGE_DATAS probic;
extern int size_probic;

// Render target of the probe work surface (secondary surface 5).
const int PROBE_SURFACE_TARGET = 50043;

// One row of the probe face table.
struct ProbeFaceEntry {
    CVector direction;
    int tileX, tileY;
    int mirrorX, mirrorY;  // 1 = mirrored
};
// Faces 0 to 5: +z, -z, +x, -x, +y, -y.
extern const ProbeFaceEntry ProbeFaces[6];

// Copies the N x N RGBA image face (its first N rows, N = size_probic) into
// tile (x, y) of probic, mirrored as asked, alpha 255, and frees face.
// Nothing is copied outside the image (a tile beyond it is dropped).
void setDataToProbe(unsigned char *face, int x, int y, int mirrorX, int mirrorY);

// The view of one face (0 to 5) from pos: view matrix, tile and mirror
// flags, eye and target; returns the target's z. Out-of-range faces use
// face 0.
float ProbeParams(CVector pos, CMatrix *view, int face, int *x, int *y, int *mirrorX, int *mirrorY,
                  CVector *camera, CVector *target);

// A new n x n RGBA image (malloc) that is image turned by a half turn,
// alpha 255; frees image.
char *flippy(char *image, int n);

// A new n x n RGBA latitude-longitude map (malloc, alpha 255) sampled from
// probic; the caller frees it. Null when n <= 0; black when there is no
// probe image.
unsigned char *CalculateEnvMapFromProbe(int n);

// Renders the six views around pos (fn draws each view when given, else
// the scene) into texture slot nt of ActualTextureScene, or into a new slot
// of Scene when nt is negative. Returns nt, the new slot, or -1 when no
// slot is free or nt is not a slot (nothing is rendered then).
int CreateNewTextureProbe(int nt, CVector pos, Fonction *fn, int mode);
int CreateNewTextureProbe(int nt, CVector pos, Fonction *fn);

// Renders the view from pos along dir into texture slot nt (resampled to
// the slot's size), or into a new slot of Scene. Same results.
int CreateNewTextureReflection(int nt, CVector pos, CVector dir, Fonction *fn, int mode);
