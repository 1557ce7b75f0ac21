// Releases of a scene's heap records: each frees what the record holds,
// deletes it and clears the pointer; a null pointer is left as it is (a
// mesh: FreeMesh, mesh/object3d.h).
#pragma once

#include "mesh/object3d.h"
#include "render/vertex_buffer.h"

inline void FreeBuffer(CVertexBuffer *&vb) {
    if (!vb) return;
    vb->Release();
    delete vb;
    vb = nullptr;
}
