// Builders of the box-tree and collision-mesh tests: box-tree bodies, floor
// meshes facing -y (up, gravity acting along +y), mesh bodies, poses for the
// Bullet oracle.
#pragma once

#include "bullet_oracle.h"
#include "mesh/object3d.h"
#include "mesh/pob.h"
#include "mesh/sphere_partition.h"
#include "rigid_fixtures.h"
#include "spatial/collision_mesh.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace collidefix {

// The contacts the world holds for thread slot t, in list order.
inline std::vector<PhysicContact> Contacts(CPhysic &w, int t = 0) {
    std::vector<PhysicContact> out;
    for (CElement<PhysicContact> *e = w.contacts[t].First; e; e = e->next) out.push_back(e->data);
    return out;
}

// Steps run inline (no worker pool is started per step) while it lives.
struct InlineSteps {
    bool saved = PhysicMultithreadToggle;
    InlineSteps() { PhysicMultithreadToggle = false; }
    ~InlineSteps() { PhysicMultithreadToggle = saved; }
};

// Matrices of the body from its position and orientation, as the step
// sets them.
inline void Place(CPhysicObject &b) {
    b.orientationMatrix = b.ActualOrientationMatrix();
    b.worldMatrix = b.ActualMatrix();
}

// A box of full sizes 2 hx, 2 hy, 2 hz centred at c with the given kind.
inline CPOB *Box(float hx, float hy, float hz, CVector c = V3(0, 0, 0), uint8_t kind = 2) {
    CPOB *b = new CPOB;
    b->InitCube(2 * hx, 2 * hy, 2 * hz);
    b->Center = c;
    b->Type = kind;
    return b;
}

// A box-tree body of one closing box.
inline std::unique_ptr<CPhysicObject> MakeBoxTreeBody(float hx, float hy, float hz, float mass, CVector p) {
    auto b = std::make_unique<CPhysicObject>();
    b->IsAPob();
    b->pob = Box(hx, hy, hz);
    b->InitRadius(std::sqrt(hx * hx + hy * hy + hz * hz));
    b->SetMass(mass);
    b->SetRestitution(0.1f);
    b->position = p;
    b->orientation.Id();
    b->Reset();
    b->InertiaTensor();
    b->staticCount = 4;
    Place(*b);
    return b;
}

// A small deterministic generator.
struct Rng {
    uint32_t s;
    explicit Rng(uint32_t seed) : s(seed) {}
    float U() {
        s = s * 1664525u + 1013904223u;
        return (float)(s >> 8) / 16777216.0f;
    }
    float In(float lo, float hi) { return lo + (hi - lo) * U(); }
    CQuaternion Rotation() {
        CVector axis = V3(In(-1, 1), In(-1, 1), In(-1, 1));
        if (axis.Norme2() < 1e-4f) axis = V3(0, 1, 0);
        CQuaternion q;
        q.AxisAngle(axis, In(-3.14159f, 3.14159f));
        return q;
    }
};

inline oracle::Pose PoseOf(const CPhysicObject &b) {
    const CMatrix R = b.ActualOrientationMatrix();
    oracle::Pose p{};
    p.p[0] = b.position.x;
    p.p[1] = b.position.y;
    p.p[2] = b.position.z;
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) p.R[3 * r + c] = R.m[4 * r + c];
    return p;
}

// An n x n grid of squares, two triangles each, over [-size, size] in x and
// z at height y; every face's normal is (0, -1, 0). Normals, world
// positions and the face collision data are computed.
inline void Floor(CObject3D &o, int n, float size, float y) {
    o.Init((n + 1) * (n + 1), 2 * n * n);
    for (int j = 0; j <= n; j++)
        for (int i = 0; i <= n; i++) {
            CVertex &v = o.Vertices[j * (n + 1) + i];
            v = CVertex{};
            v.Stok.Init(-size + 2 * size * i / n, y, -size + 2 * size * j / n);
        }
    int f = 0;
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) {
            const int a = j * (n + 1) + i, b = a + 1, c = a + n + 1, d = c + 1;
            // (c2 - c0) x (c1 - c0) = -y for corners (a, c, b) and (b, c, d).
            o.Faces[f] = CFace{};
            o.Faces[f++].Init(a, c, b);
            o.Faces[f] = CFace{};
            o.Faces[f++].Init(b, c, d);
        }
    o.SetFaces();
    o.Coo.Init(0, 0, 0);
    o.Rot.Init(0, 0, 0);
    o.CalculateNormals(-1);
    o.CalculateSphereFaceOnCoef1();
}

// A closed box mesh body of full sizes sx, sy, sz (shape 6), with its root
// box, face collision data, and a partition of the given level (0: none).
inline std::unique_ptr<CPhysicObject> MakeMeshBody(CObject3D &o, float sx, float sy, float sz, CVector p, bool full,
                                                   int partition) {
    o.Cube2(sx, sy, sz);
    o.Coo.Init(0, 0, 0);
    o.Rot.Init(0, 0, 0);
    o.CalculateNormals(-1);
    o.CalculateSphereFaceOnCoef1();
    auto b = std::make_unique<CPhysicObject>();
    if (full) b->IsAFullMesh();
    else b->IsAMesh();
    b->mesh = &o;
    for (int f = 0; f < o.nFaces; f++) o.Faces[f].Tag = 0;
    b->pob = genPob.POBFrom2(&o, 0, 0);
    b->InitRadius(0.5f * std::sqrt(sx * sx + sy * sy + sz * sz));
    b->SetMass(1);
    b->position = p;
    b->orientation.Id();
    b->Reset();
    b->InertiaTensor();
    if (partition > 0) b->spherePartition = o.CreateSpherePartition(partition);
    Place(*b);
    // World positions, centroids and cells, as the step refreshes them.
    o.Calculate(&b->worldMatrix, &b->orientationMatrix);
    RefreshFaceBoxes(&o);
    if (auto *cells = (CSpherePartition *)b->spherePartition)
        for (int c = 0; c < 64; c++) cells->Cells[c].WorldCentre = cells->Cells[c].Centre * b->worldMatrix;
    return b;
}

}  // namespace collidefix
