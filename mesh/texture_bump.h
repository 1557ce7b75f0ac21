// Relief from bump maps: the tagged faces of a mesh are subdivided and their
// new vertices pushed along the normals by the grey level of the bump map
// of their texture; and the neighbour search that the relief uses to find
// the open edges of the mesh.
#pragma once

#include <cstdint>

struct CObject3D;

// One bump map as the relief reads it: one grey byte per pixel, rows of
// `width` pixels, top row first. A map with used != 1, no pixels or a side
// of 0 or less is no map.
struct BumpMapView {
    const uint8_t *pixels = nullptr;
    int width = 0;
    int height = 0;
    int used = 0;
};

// Fills the three neighbour face numbers of every face of the mesh (-1 where
// no face runs the shared edge the other way). A null mesh does nothing.
void TAG_FacesObject(CObject3D *mesh);

// A new mesh (the caller owns it; source is not changed): the faces of
// source whose tag is 1 split in four levels + 1 times (once for levels 0 or
// less; the further levels stop before the mesh would pass 4,194,304
// faces), smooth normals, then every vertex used by a tagged face moved along
// its normal by radius x 0.2 x amount x grey / 255 (against the normal when
// source's kind is above 0), grey read from maps[t] at the vertex's texture
// coordinates (wrapping), t the texture number of the last tagged face that
// uses the vertex. A t outside 0 .. count - 1 or with no map leaves the
// vertex in place; with keepBorders non-zero so do the vertices on open
// edges, so that pieces meeting there stay closed. Null for a null source.
CObject3D *TextureBump(int levels, float amount, CObject3D *source, int keepBorders, const BumpMapView *maps,
                       int count);
