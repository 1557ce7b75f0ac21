// Vertex buffers of single added objects, for the built-ins that put a new
// mesh into the added-object table.
#include "mesh/object3d.h"
#include "render/vertex_buffer.h"
#include "scene/wox.h"

namespace {
// Positions, normals and texture coordinates, in client memory.
const int ADDED_BUFFER_FLAGS = VB_POSITIONS | VB_TEXCOO0 | VB_NORMALS | VB_TEXCOO_FROM_VERTICES;

void Release(CVertexBuffer *&vb) {
    if (!vb) return;
    vb->Release();
    delete vb;
    vb = nullptr;
}
}  // namespace

void WOX::SRCleanWOAdded(int n) {
    if (n < 0 || n >= WOX_MAX_OBJECTS) return;
    const CObject3D *o = addedObjects[n];
    if (o && o->Shared >= 0) {
        AddedEdgeVB[n] = AddedVB[n] = AddedMorphVB[n] = nullptr;
        return;
    }
    if (AddedEdgeVB[n] == AddedVB[n]) AddedEdgeVB[n] = nullptr;
    if (AddedMorphVB[n] == AddedVB[n] || AddedMorphVB[n] == AddedEdgeVB[n]) AddedMorphVB[n] = nullptr;
    Release(AddedEdgeVB[n]);
    Release(AddedVB[n]);
    Release(AddedMorphVB[n]);
}

void WOX::CreateVertexBufferAdded(int n) {
    if (n < 0 || n >= WOX_MAX_OBJECTS) return;
    CObject3D *o = addedObjects[n];
    if (!o || o->nVertices <= 0 || o->nFaces <= 0 || !o->Vertices || !o->Faces) return;
    if (o->Shared < 0) Release(AddedVB[n]);
    CVertexBuffer *vb = new CVertexBuffer();
    vb->CreateFrom2(o, ADDED_BUFFER_FLAGS);
    AddedVB[n] = vb;
    o->Modified = 0;
}
