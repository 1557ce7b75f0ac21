// Lookups many scene passes share, defined once: a file-local copy in each
// would clash with the others in the sanitizer build's unity batches.
#pragma once

#include "core/maths.h"
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "scene/wox.h"

// The renderer a scene draws with: its own, else the engine's.
inline C3DAPIBASE *Renderer(WOX *w) { return w->API ? w->API : TheClass3DAPI; }

// An object count as read from a scene, within the object tables.
inline int Count(int n) { return n < 0 ? 0 : (n > WOX_MAX_OBJECTS ? WOX_MAX_OBJECTS : n); }

// World object n of w; null outside the used entries.
inline CObject3D *World(WOX *w, int n) { return n >= 0 && n < Count(w->nbObjects) ? w->objects[n] : nullptr; }

// The clone records of w in use, within the clone table.
inline int CloneCount(const WOX *w) {
    return w->nClones < 0 ? 0 : (w->nClones > WOX_MAX_CLONES ? WOX_MAX_CLONES : w->nClones);
}

// Where a clone stands: the translation of its matrix.
inline CVector Centre(const CloneRecord &c) { return MakeVector(c.Matrix.m[12], c.Matrix.m[13], c.Matrix.m[14]); }
