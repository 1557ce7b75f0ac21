// What the demo scene's builders share: a texture slot filled from RGBA
// pixels, and a world or added object made by a mesh builder and placed.
#pragma once

#include "mesh/object3d.h"
#include "scene/wox.h"

#include <cstdio>

// Texture slot n of w given an owned copy of the size x size RGBA pixels and
// the PNG file image the scene file stores (as a loaded texture keeps it, so
// that a loaded demo saves to the same bytes). False when memory runs out.
bool DemoTexture(WOX *w, int n, const unsigned char *rgba, int size);

// A world (added false) or added object built by `build`, placed at
// (x, y, z) turned by (rx, ry, rz) degrees, every face given texture tex,
// appended to its table; false when the table is full.
template <class Build>
bool DemoObject(WOX *w, bool added, const char *name, float x, float y, float z, float rx, float ry, float rz,
                int tex, Build build) {
    int &n = added ? w->nbAddedObjects : w->nbObjects;
    if (n >= WOX_MAX_OBJECTS) return false;
    CObject3D *o = new CObject3D;
    build(o);
    snprintf(o->Name, sizeof(o->Name), "%s", name);
    o->Coo.Init(x, y, z);
    o->Rot.Init(rx, ry, rz);
    for (int f = 0; f < o->nFaces; f++) o->Faces[f].nT = (int16_t)tex;
    o->CalculateNormals(-1);
    (added ? w->addedObjects : w->objects)[n++] = o;
    return true;
}

// A plant record of w's vegetation: `levels` levels of branches (texture
// slot bark) under the leaves (slot leaves), grown to `size` at (x, y, z);
// false when the table is full or memory runs out.
bool DemoPlant(WOX *w, int levels, float branch, float leaf, float size, int angle, float x, float y, float z,
               int bark, int leaves);
