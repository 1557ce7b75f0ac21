// Smooth subdivision: split every triangle in nine (levelnurbs: two points
// on each edge at one and two thirds, one at the centroid) or in four
// (levelnurbslow: edge midpoints), then relax the positions twice towards
// the mean of their neighbours and pull coincident vertices together.
// Texture coordinates keep their interpolated values. Each returns a new
// mesh owned by the caller; the input is not changed. nurbs and nurbslow
// are the names the edit commands call.
#pragma once

struct CObject3D;

CObject3D *levelnurbs(CObject3D *M);
CObject3D *levelnurbslow(CObject3D *M);
CObject3D *nurbs(CObject3D *M);
CObject3D *nurbslow(CObject3D *M);
