// Tools that reshape a mesh by its texture: AlphaTest tells whether a
// triangle placed in a texture by its coordinates covers a transparent
// texel (alpha below 16); AlphaTess and AlphaTess2 cut the transparent
// parts out of the selected faces (face Tag2 non-zero) by subdividing them
// three or four times and dropping the pieces that lie on transparent
// texels only; mappingcoo_tesselate refines by edge length and gives every
// face its own vertices with its coordinates shifted by whole numbers.
#pragma once

#include "core/maths.h"

#include <cstdint>

struct CObject3D;

// Texture slots a face's texture number can name.
const int ALPHA_TEXTURE_SLOTS = 224;

// The RGBA pixels (4 bytes per texel, alpha last, rows of width texels) of
// texture slot nt, or false when the slot holds none: the main scene's
// slots (SceneTexturePixels, set at start-up by InstallEngineHooks); unset,
// every texture counts as opaque.
extern bool (*TextureSlotPixelsHook)(int nt, const uint8_t **rgba, int *width, int *height);

// True when the triangle covers a transparent texel of texture nt. A
// texture number outside the slots or a slot without pixels is opaque.
bool AlphaTest(int nt, CVector2 uv0, CVector2 uv1, CVector2 uv2);

// New meshes owned by the caller; null when no face is selected. The
// source's face tags become its selection (1 selected, 0 not).
CObject3D *AlphaTess(CObject3D *M);   // three subdivision passes
CObject3D *AlphaTess2(CObject3D *M);  // four
CObject3D *mappingcoo_tesselate(CObject3D *M);
