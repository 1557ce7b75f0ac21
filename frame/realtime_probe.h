// Real-time probes: the scene around a point turned into a
// latitude-longitude panorama in a secondary surface, on the graphics side
// only. The six cube faces are rendered one after the other into a face
// surface, and each is drawn at once into the panorama surface through a
// warp mesh that bends the square face onto its part of the panorama.
#pragma once

#include "core/maths.h"

struct CVertexBuffer;
struct Fonction;

// The warp mesh, made in code at the first use: vertices of four floats
// (x, y, u, v), (x, y) the panorama position (x the longitude fraction, y
// the latitude fraction from the bottom), (u, v) the place of the same
// direction in the face image; triangles of four ints: three vertex indices
// (three vertices of its own each) and the cube face 0 to 5.
struct WarpMesh {
    const float *verts;
    int nVerts;
    const int *faces;
    int nFaces;
};
const WarpMesh &ProbeWarpMesh();

// Faces of the secondary probe: -z, +x, +z, -x, +y, -y; only +y is drawn
// mirrored.
struct SecondaryProbeFace {
    CVector direction;
    int mirrorX, mirrorY;
};
extern const SecondaryProbeFace SecondaryProbeFaces[6];

// The warp buffers of the six faces and the probe effect, built once.
extern CVertexBuffer *vb_rt_probe[6];
extern CVertexBuffer *vb_shader_rt_probe;
// The probe effect in the engine's shader language.
extern const char *shader_hll_quadic_probe;

// A new vertex buffer holding the warp triangles of one face.
CVertexBuffer *ProbeFace(int face);
// Builds the six warp buffers and the effect unless the effect exists.
void InitRealtimeProbe();
// Draws the warp buffer of face, textured with the renderer's current
// texture, into the current target of width x height pixels.
void DrawRealtimeProbeFace(int face, int width, int height, int mirrorX, int mirrorY);
// Renders the panorama around pos into render target surfto, rendering the
// faces into render target surf (both 50038 + k). Returns 0; does nothing
// and returns 0 when either is not a secondary surface.
int DrawSecondaryProbe(int surfto, int surf, CVector pos, Fonction *fn);
