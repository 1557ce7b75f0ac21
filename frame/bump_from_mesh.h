// The height image of a mesh seen along its y axis, made on the CPU
// rasteriser: a tool for turning modelled relief into a bump map.
#pragma once

struct CObject3D;

// A new width x height byte image (malloc'd, rows from row 0; the caller
// frees it) of the mesh's rest positions seen along y: x across, z down the
// rows, each pixel (2 - depth) x 255 of the surface met first, the depth
// running from 1 at the smallest y to 2 at the largest. The higher a point
// (smaller y), the brighter its pixel; a pixel no face covers reads 14 (the
// clear depth put through the same conversion). A mesh with no extent in x
// or z covers nothing; one with no extent in y lies at depth 1. Null for a
// null mesh, a size of 0 or less, or a failed allocation. The mesh is not
// changed.
unsigned char *CreateBumpMapFromObject(CObject3D *object, int width, int height);
