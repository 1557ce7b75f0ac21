// The per-face collision records of a mesh (CObject3D::FaceCollision) that
// the physics and the collision meshes share.
#pragma once

#include "core/maths.h"

#include <cstdint>

struct CObject3D;

// Collision data of one face, kept beside the faces of a mesh
// (CObject3D::FaceCollision): CalculateSphereFaceOnCoef1 fills it, a
// collision mesh's Actualise and the physics step refresh the world box.
// The marks are one byte per physics worker, so workers testing one mesh
// at the same time never write the same byte.
struct CFaceCollision {
    CVector Centre;       // world centroid of the three corners
    CVector Half;         // half extents of the face's world box about Centre
    float Radius;         // largest distance of a rest corner from the rest centroid
    int32_t Owned[3];     // 1: the face answers for its edge 0-1, 1-2, 2-0
    uint8_t Marks[32];    // per-worker marks of the mesh-against-mesh test
};

// The mesh's records, made (zeroed) when missing or not of one per face;
// null for a mesh without faces or when the allocation fails. Not for the
// physics workers.
CFaceCollision *PrepareFaceCollision(CObject3D *mesh);
// The mesh's records when there is one per face, else null.
CFaceCollision *FaceCollisionOf(const CObject3D *mesh);
// Releases the records (CObject3D::Free does it too).
void FreeFaceCollision(CObject3D *mesh);
// Centre and Half of every face from the corners' world positions.
void RefreshFaceBoxes(CObject3D *mesh);
