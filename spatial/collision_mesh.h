// CCollisionMesh: the collision form of a static or slowly moving mesh, as a
// physics world keeps it: the bound mesh, the placement through which it is
// queried, its surface response and friction, and the bounds a broad phase
// needs. Actualise brings world positions, placement, bounds and the
// per-face boxes up to date after the mesh moved.
//
// The face tree (Tree) is built once in the mesh's rest coordinates and
// queried through Owner; physics workers query it together, each through
// its own result slot. Init, OwnerMatrix, Actualise and the tree's release
// run on one thread, never while workers query.
#pragma once

#include "core/maths.h"
#include "mesh/face_collision.h"
#include "spatial/bsp_ortho.h"

#include <cstdint>
#include <cstring>

struct CObject3D;
struct CFace;

struct CCollisionMesh {
    CObject3D *Mesh = nullptr;  // not owned
    CVector PrevCoo{};
    CVector PrevRot{};
    CVector NextCoo{};
    CVector NextRot{};
    CBSPOrtho Tree;             // face tree, in the mesh's rest coordinates
    CMatrix Owner;
    float Response = 0.0f;
    float Friction = 0.0f;
    uint8_t Ready = 0;
    uint8_t OwnerSet = 0;
    uint8_t AtRest = 0;
    CVector Min{};
    CVector Max{};
    CVector Extent{};
    float Radius = 0.0f;
    uint8_t Actualised = 0;

    CCollisionMesh() { Owner.Id(); }

    // Binds the mesh with its response and friction, builds the face tree
    // to the depth, computes its world positions and sets Owner to its own
    // placement. A tree built before is not freed here (Tree.Free first).
    void Init(CObject3D *mesh, float response, float friction, int depth);
    // The same with a face-group tree of every face ...
    void Init2(CObject3D *mesh, float response, float friction, int depth);
    // ... or of the tagged faces only (the depth is then the build's own).
    void Init3(CObject3D *mesh, float response, float friction, int depth);
    void OwnerMatrix(const CMatrix &placement) {
        Owner = placement;
        OwnerSet = 1;
    }
    // World positions, Owner (unless set explicitly), Extent, Radius, the
    // per-face centres and half-sizes, Min and Max. The argument is unused.
    // Extent starts from the first vertex (a mesh without vertices keeps
    // the lower bound SMALLF2 on every axis, Radius 0); a mesh without
    // faces has Min = Max = its placed origin.
    void Actualise(int tag);
};
