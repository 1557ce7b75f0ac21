// Releases of a scene's heap records: each frees what the record holds,
// deletes it and clears the pointer; a null pointer is left as it is.
#pragma once

#include "mesh/object3d.h"
#include "render/vertex_buffer.h"

inline void FreeMesh(CObject3D *&o) {
    if (!o) return;
    o->Free();
    delete o;
    o = nullptr;
}

inline void FreeBuffer(CVertexBuffer *&vb) {
    if (!vb) return;
    vb->Release();
    delete vb;
    vb = nullptr;
}
