/*
 * Builds a temporary collision receiver from welded geometry, lets the caller project onto it, and
 * keeps the resulting vertex buffer only if it was filled. The merged mesh, its optimised copy and
 * the tree last no longer than the call, while a returned buffer passes to the caller.
 */
#include "scene/projection_receiver.h"

#include "mesh/generator.h"
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "render/vertex_buffer.h"
#include "scene/world_buffers.h"
#include "spatial/collision_mesh.h"

// Room of a receiver buffer: the projected triangles of every caster.
static const int RECEIVER_VERTICES = 12000, RECEIVER_INDICES = 27000;

CVertexBuffer *ProjectOntoReceiver(C3DAPI *api, CGenerator *g, unsigned flags, int treeMode,
                                   const std::function<void(CGenerator *g)> &weld,
                                   const std::function<void(CCollisionMesh *receiver)> &cast) {
    CVertexBuffer *vb = new CVertexBuffer;
    vb->flags = flags;
    vb->SetAPI(api);
    vb->Init(RECEIVER_VERTICES, RECEIVER_INDICES);
    // The final test reads this count, so it must start at zero even when no cast happens.
    vb->nVertices = vb->nIndices = 0;

    g->nVertices = g->nFaces = 0;
    weld(g);
    CObject3D *merged = g->pResObjet();
    CObject3D *mesh = merged ? _Optimize(merged) : nullptr;
    FreeMesh(merged);
    if (mesh) {
        mesh->CalculateNormals(-1);
        // The vertices are already in world space, so any placement left here would move them
        // twice.
        mesh->Coo.Init(0, 0, 0);
        mesh->Rot.Init(0, 0, 0);
        mesh->MatrixMode = 0;
        CCollisionMesh receiver;
        receiver.Init2(mesh, 0, 0, treeMode);
        CMatrix id;
        id.Id();
        receiver.OwnerMatrix(id);
        api->ProjectionTarget = vb;
        cast(&receiver);
        receiver.Tree.Free();
        FreeMesh(mesh);
    }
    if (vb->nVertices <= 0) {
        FreeVB(vb);
        return nullptr;
    }
    return vb;
}
