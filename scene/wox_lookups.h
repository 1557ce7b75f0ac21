// Lookups and small drawing helpers many sources share, defined once: a
// file-local copy in each would clash with the others in the sanitizer
// build's unity batches.
#pragma once

#include "core/maths.h"
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "render/vertex_buffer.h"
#include "scene/identity_matrix.h"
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

// The key count of added object n: that of the object whose keys it shares,
// else its own; 0 outside the used entries.
inline int AddedKeyCount(WOX *w, int n) {
    CObject3D *o = n >= 0 && n < Count(w->nbAddedObjects) ? w->addedObjects[n] : nullptr;
    if (!o) return 0;
    CObject3D *s = o->Shared >= 0 && o->Shared < Count(w->nbAddedObjects) ? w->addedObjects[o->Shared] : nullptr;
    return s ? s->nKeys : o->nKeys;
}

// Draws vb with the effect set; an absent buffer draws nothing.
inline void DrawBuffer(C3DAPIBASE *api, CVertexBuffer *vb) {
    if (!vb) return;
    api->SetVertexBuffer(vb);
    api->DrawVertexBuffer();
}

// Leaves no effect nor effect context set behind a pass.
inline void EndEffect(C3DAPIBASE *api) {
    api->SetEffect(nullptr);
    api->SetEffectContext(nullptr);
}

// Sets a parameter on an effect, skipping an absent one.
inline void Vector(CVertexBuffer *e, const char *name, const CVector &v) {
    if (e) e->setVector(name, v);
}

// Every vertex of o white, of opacity a.
inline void Colours(CObject3D *o, float a) {
    for (int v = 0; v < o->nVertices; v++) o->Vertices[v].Diffuse.Init(1, 1, 1, a);
}
