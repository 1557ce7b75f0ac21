// Carrying the look of one mesh (the source) over to another (the target)
// lying close to it, by projecting along the normals of the source's faces
// (texture_projection.cpp): texture coordinates (ProjectMapping) or texels
// of the textures of Scene (PasteTexture3d). Editing tools, quadratic in
// the face counts; main thread only.
#pragma once

#include "core/clist.h"
#include "core/maths.h"

struct CFace;
struct CObject3D;

// Renderer texture numbers changed by PasteTexture3d, each once, in the
// order of their first change.
extern CList<int> ListUpdateTextures;

// Appends n to ListUpdateTextures unless it is there already.
void AddNT(int n);
// The source texture coordinate at the projection of q onto source face f
// along its normal (within 100 on either side): true and *uv set when the
// projection falls on the face.
bool ProjectOntoSourceFace(CObject3D *source, CFace *f, CVector q, CVector2 *uv);
// The target's selected faces (those of non-zero Tag2, or every face when
// none has one; Tag holds the selection afterwards) take at each vertex the
// source coordinate found along the normal of each source face facing them
// (|dot| of the normals above 0.05).
void ProjectMapping(CObject3D *target, CObject3D *source);
// The texels of the target faces' texture slots are sampled over each face
// (four steps past its edges) and take the RGB of the source texel found
// along the normal of each source face facing them; every texture touched
// is made again on the renderer and recorded with AddNT. Faces whose slot
// holds no image are left alone; source texels are read inside the slot.
void PasteTexture3d(CObject3D *target, CObject3D *source);
