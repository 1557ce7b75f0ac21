// The surface built-ins: script-function surfaces (through CSS), relief
// meshes traced from an image by marching squares, grids and tori, each
// made into an added object of the scene in use; and the helpers they share
// with the metaball built-ins for adding and replacing added objects.
#pragma once

struct CObject3D;
struct WOX;

// Size of the image of the last Marching2D (read by Point).
extern int W_MARCHING, H_MARCHING;

// The relief mesh of a w x h RGBA image (4 bytes a pixel, the first byte
// read; 255 is filled) on a grid of `grid` pixels, with face texture nt and
// height profile xy (1 to 7; another value: flat). The caller owns the new
// mesh; null when it would have no vertex or no face, or for a grid or size
// below 1.
CObject3D *Marching2D(const char *data, int w, int h, int grid, int nt, int xy);
// Weighted 6 x 6 smoothing of a one-byte-per-pixel map into dst.
void tex_smooth(const char *src, char *dst, int w, int h);
// From pixel (x, y) of an RGBA map W_MARCHING pixels wide and H_MARCHING
// high, the first column after x (horizontal not 0) or row after y whose
// first byte differs from that of (x, y); the map's end when none does.
float Point(const char *data, int x, int y, int horizontal, int);

// Appends o as added object n = the added count of w (the count grows, the
// object is marked for a later buffer build); n, or -1 (o untouched) when
// the table is full.
int AppendAddedObject(WOX *w, CObject3D *o);
// Releases added object n of w (buffers, geometry, physics data, the
// object) and stores o there, marked for a buffer build.
void ReplaceAddedObject(WOX *w, int n, CObject3D *o);
