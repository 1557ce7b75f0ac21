/*
 * Keeps one record per face beside a mesh and fills in each face's world box. Preparing reuses the
 * array while its count equals the face count, and otherwise replaces it with zeroed records,
 * losing what the old ones held. The box refresh prepares first, then reads the vertices' Calc,
 * which must be current by then.
 */
#include "mesh/face_collision.h"

#include "mesh/object3d.h"

#include <algorithm>
#include <cstdlib>

CFaceCollision *PrepareFaceCollision(CObject3D *mesh) {
    if (!mesh) return nullptr;
    const int n = std::max(mesh->nFaces, 0);
    if (mesh->FaceCollision && mesh->nFaceCollision == n) return mesh->FaceCollision;
    free(mesh->FaceCollision);
    // A mesh without faces has nothing to keep.
    mesh->FaceCollision = n > 0 ? (CFaceCollision *)calloc((size_t)n, sizeof(CFaceCollision)) : nullptr;
    mesh->nFaceCollision = mesh->FaceCollision ? n : 0;
    return mesh->FaceCollision;
}

CFaceCollision *FaceCollisionOf(const CObject3D *mesh) {
    if (!mesh || !mesh->FaceCollision || mesh->nFaceCollision != mesh->nFaces) return nullptr;
    return mesh->FaceCollision;
}

void FreeFaceCollision(CObject3D *mesh) {
    if (!mesh) return;
    free(mesh->FaceCollision);
    mesh->FaceCollision = nullptr;
    mesh->nFaceCollision = 0;
}

void RefreshFaceBoxes(CObject3D *m) {
    CFaceCollision *fc = PrepareFaceCollision(m);
    if (!fc) return;
    for (int i = 0; i < m->nFaces; i++) {
        const CFace &f = m->Faces[i];
        const CVector &a = m->Vertices[f.i0].Calc, &b = m->Vertices[f.i1].Calc, &c = m->Vertices[f.i2].Calc;
        const CVector centre = (a + b + c) * (1.0f / 3.0f);
        float half[3];
        for (int k = 0; k < 3; k++) {
            const float va = (&a.x)[k], vb = (&b.x)[k], vc = (&c.x)[k], vm = (&centre.x)[k];
            const float lo = std::min(std::min(va, vb), std::min(vc, vm));
            const float hi = std::max(std::max(va, vb), std::max(vc, vm));
            // The centroid is usually off the middle, so the longer side counts: corners at 0, 0
            // and 3 give centre 1 and half extent 2.
            half[k] = std::max(hi - vm, vm - lo);
        }
        fc[i].Centre = centre;
        fc[i].Half = MakeVector(half[0], half[1], half[2]);
    }
}
