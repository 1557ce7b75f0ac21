/*
 * Binds a mesh to its face tree and, after each move, recomputes the positions and bounds that go
 * with it. The Init variants share one routine and differ only in the tree build they select;
 * Actualise does the later refreshes. The tree stays in rest coordinates, so a move changes Owner
 * and the vertex positions without a rebuild. OwnerSet decides whether Actualise places the mesh
 * by the stored Owner or derives Owner from Rot and Coo, and Init leaves that flag as it was.
 */
#include "spatial/collision_mesh.h"

#include "mesh/object3d.h"

#include <algorithm>
#include <cstdlib>

static void OwnPlacement(CObject3D *mesh, CMatrix &m) {
    m.Id();
    m.RotationDegre(mesh->Rot);
    m.Translation(mesh->Coo);
}

namespace {
enum class TreeKind { Faces, Groups, TaggedGroups };
}

static void InitWith(CCollisionMesh *cm, CObject3D *mesh, float response, float friction, int depth,
                     TreeKind kind) {
    cm->Ready = 1;
    cm->Response = response;
    cm->Friction = friction;
    cm->Mesh = mesh;
    // A null mesh still stores the surface values and Ready, but gets no tree and leaves Owner
    // alone.
    if (!mesh) return;
    switch (kind) {
    case TreeKind::Faces: cm->Tree.Build(depth, mesh); break;
    case TreeKind::Groups: cm->Tree.BuildWithFigures(depth, mesh); break;
    case TreeKind::TaggedGroups: cm->Tree.BuildWithFigures2(depth, mesh); break;
    }
    mesh->Calculate();
    OwnPlacement(mesh, cm->Owner);
}

void CCollisionMesh::Init(CObject3D *mesh, float response, float friction, int depth) {
    InitWith(this, mesh, response, friction, depth, TreeKind::Faces);
}

void CCollisionMesh::Init2(CObject3D *mesh, float response, float friction, int depth) {
    InitWith(this, mesh, response, friction, depth, TreeKind::Groups);
}

void CCollisionMesh::Init3(CObject3D *mesh, float response, float friction, int depth) {
    InitWith(this, mesh, response, friction, depth, TreeKind::TaggedGroups);
}

void CCollisionMesh::Actualise(int tag) {
    (void)tag;
    if (!Mesh) return;
    CObject3D *m = Mesh;
    if (OwnerSet) {
        CMatrix r = Owner;
        r.m[12] = r.m[13] = r.m[14] = 0.0f;
        m->Calculate(&Owner, &r);
    } else {
        m->Calculate();
        OwnPlacement(m, Owner);
    }
    Extent.Init(-10000.0f, -10000.0f, -10000.0f);
    for (int i = 0; i < m->nVertices; i++) {
        const CVector &s = m->Vertices[i].Stok;
        Extent.x = std::max(Extent.x, f_abs(s.x));
        Extent.y = std::max(Extent.y, f_abs(s.y));
        Extent.z = std::max(Extent.z, f_abs(s.z));
    }
    // Taken before the floors below, so a flat mesh keeps its true radius: extents 3, 4, 0 give 5,
    // and only then does z rise to SMALLF2.
    Radius = Extent.Norme();
    if (Extent.x < SMALLF2) Extent.x = SMALLF2;
    if (Extent.y < SMALLF2) Extent.y = SMALLF2;
    if (Extent.z < SMALLF2) Extent.z = SMALLF2;
    Actualised = 1;
    RefreshFaceBoxes(m);
    bool any = false;
    for (int i = 0; i < m->nFaces; i++) {
        const CFace &f = m->Faces[i];
        const CVector &a = m->Vertices[f.i0].Calc;
        const CVector &b = m->Vertices[f.i1].Calc;
        const CVector &c = m->Vertices[f.i2].Calc;
        const CVector lo = MakeVector(std::min(std::min(a.x, b.x), c.x), std::min(std::min(a.y, b.y), c.y),
                                      std::min(std::min(a.z, b.z), c.z));
        const CVector hi = MakeVector(std::max(std::max(a.x, b.x), c.x), std::max(std::max(a.y, b.y), c.y),
                                      std::max(std::max(a.z, b.z), c.z));
        // The first face seeds the bounds, so no start value can distort them. Vertices that no
        // face uses widen Extent but not Min and Max.
        if (!any) {
            Min = lo;
            Max = hi;
            any = true;
        } else {
            Min.Init(std::min(Min.x, lo.x), std::min(Min.y, lo.y), std::min(Min.z, lo.z));
            Max.Init(std::max(Max.x, hi.x), std::max(Max.y, hi.y), std::max(Max.z, hi.z));
        }
    }
    if (!any) {
        // No faces: the bounds collapse onto the placement's origin.
        Min = Owner.getTranslation();
        Max = Min;
    }
}
