// Bodies against the faces of collision meshes (balls, sphere trees, box
// trees, the edges of mesh bodies, and the swept path of fast bodies), the
// face-pair tests of two full meshes and the full-mesh test itself.
#include "mesh/edge_tables.h"
#include "mesh/object3d.h"
#include "mesh/sphere_partition.h"
#include "physics/collide_internal.h"
#include "spatial/collision_mesh.h"

#include <algorithm>
#include <vector>

using namespace collide;

namespace {

// P inside the face: ((P - Fa) x (Fb - Fa)) . n >= 0 on the three edges.
bool Inside(const CVector &P, const CFace &f) {
    const CVector &n = f.NormCalc;
    const CVector &F0 = f.p0->Calc, &F1 = f.p1->Calc, &F2 = f.p2->Calc;
    return (((P - F0) ^ (F1 - F0)) | n) >= 0.0f && (((P - F1) ^ (F2 - F1)) | n) >= 0.0f &&
           (((P - F2) ^ (F0 - F2)) | n) >= 0.0f;
}

// Boxes lo..hi against centre +- half: overlapping or touching on all axes.
bool BoxesMeet(const CVector &lo, const CVector &hi, const CVector &c, const CVector &h) {
    return lo.x <= c.x + h.x && hi.x >= c.x - h.x && lo.y <= c.y + h.y && hi.y >= c.y - h.y &&
           lo.z <= c.z + h.z && hi.z >= c.z - h.z;
}

// Edge (a, b) of a face and its plane values: the crossing point.
CVector Crossing(const CVector &A, const CVector &B, float sa, float sb) { return A + (B - A) * (sa / (sa - sb)); }

// Mark t of every cell whose sphere reaches the face's plane.
void MarkCellsNearPlane(CSpherePartition &p, const CFace &f, int t) {
    const CVector &n = f.NormCalc;
    const float plane = n | f.p0->Calc;
    for (int c = 0; c < 64; c++) {
        CSpherePartitionCell &cell = p.Cells[c];
        cell.Marks[t] = f_abs((n | cell.WorldCentre) - plane) < cell.Radius ? 1 : 0;
    }
}

}  // namespace

// --- Pending moves -----------------------------------------------------------

void CPhysic::MoveBody(int i, const CVector &p) {
    CPhysicObject &b = *bodies[i];
    if (deferBodyMoves.load(std::memory_order_relaxed)) {
        b.pendingPosition = p;
        b.pendingMove = 1;
    } else {
        b.position = p;
    }
}

void CPhysic::ApplyPendingMoves(int n) {
    for (int i = 0; i < n; i++) {
        CPhysicObject &b = *bodies[i];
        if (!b.pendingMove) continue;
        b.position = b.pendingPosition;
        b.pendingMove = 0;
    }
}

// --- Body against a collision mesh ---------------------------------------------

int CPhysic::IsObjCollidingMesh(int i, CCollisionMesh *mesh, int add, int t) {
    if (!mesh || !mesh->Mesh) return 0;
    CPhysicObject &b = *bodies[i];
    // A swept hit against an earlier mesh in this collision phase has placed
    // the body already for its own later tests.
    const CVector p = b.pendingMove ? b.pendingPosition : b.position;
    const float r = b.radius;
    if (!IsPobSphere(p, r, mesh->Extent, mesh->Owner, mesh->Radius)) return 0;
    // The listed faces are read in place, in the tree's order.
    const std::vector<int> *L = mesh->Tree.SlotFaces(p, r, mesh->Owner, t);
    if (!L) return 0;
    CObject3D *scenery = mesh->Mesh;
    CFace *faces = scenery->Faces;
    const CFaceCollision *sceneryData = FaceCollisionOf(scenery);

    int count = 0;
    CObject3D *m = b.mesh;
    CSpherePartition *partition = (CSpherePartition *)b.spherePartition;
    const CVector lo = p - MakeVector(r, r, r), hi = p + MakeVector(r, r, r);
    // A mesh body tests a face only where the boxes meet: that test reads
    // the packed face records alone, so it goes before the plane test, which
    // reaches into the corners.
    const bool boxesFirst = b.shapeType == 6 && sceneryData;
    for (const int face : *L) {
        if (boxesFirst && !BoxesMeet(lo, hi, sceneryData[face].Centre, sceneryData[face].Half)) continue;
        CFace *f = &faces[face];
        if (!(((p - f->p0->Calc) | f->NormCalc) > 0.0f)) continue;
        switch (b.shapeType) {
        case 2: count += IsBallCollidingFace(p, r, f, add, t); break;
        case 3: count += IsPOBCollidingFace(i, b.pob, f, add, t); break;
        case 4:
            if (b.sphereTree && b.sphereTree->nodes && b.sphereTree->count > 0)
                count += IsSphereTreeCollidingFace(i, b.sphereTree->count - 1, f, add, t);
            break;
        case 6: {
            // Filters in order: the body's box against the face's box (at
            // the top of the loop), the face's plane through the root box,
            // the cells that reach the plane, then each edge's own box.
            if (!sceneryData) break;
            const CFaceCollision &fd = sceneryData[face];
            if (!TrivialTestPobFace(i, b.pob, f)) break;
            if (!m || !m->Edges) break;
            if (partition) MarkCellsNearPlane(*partition, *f, t);
            const EdgeListD &edges = *m->Edges;
            for (int k = 0; k < edges.nList; k++) {
                const int va = edges.List[k].a, vb = edges.List[k].b;
                if (va < 0 || vb < 0 || va >= m->nVertices || vb >= m->nVertices) continue;
                const CVertex &A = m->Vertices[va], &B = m->Vertices[vb];
                if (partition && !partition->Cells[A.Cell & 63].Marks[t] && !partition->Cells[B.Cell & 63].Marks[t])
                    continue;
                const CVector elo = MakeVector(std::min(A.Calc.x, B.Calc.x), std::min(A.Calc.y, B.Calc.y),
                                               std::min(A.Calc.z, B.Calc.z));
                const CVector ehi = MakeVector(std::max(A.Calc.x, B.Calc.x), std::max(A.Calc.y, B.Calc.y),
                                               std::max(A.Calc.z, B.Calc.z));
                if (!BoxesMeet(elo, ehi, fd.Centre, fd.Half)) continue;
                count += EdgeCollisionFace(m, va, vb, f, 3, f->Tag, add, t);
            }
            break;
        }
        case 5: count += IsCylinderCollidingFace(i, f, add, t); break;
        default:
            // Cubes have no face test (only the swept test below).
            break;
        }
    }
    if (count > 0) return 1;

    // A body that moves more than its radius in one step may pass a face
    // between two tests: its swept path is tested against every listed face.
    int answer = 0;
    if (b.velocity.Norme() * timeInterval > r)
        for (const int face : *L) {
            CFace *f = &faces[face];
            if (PropGenEdgeCollisionFace(i, f, 3, f->Tag, add, t)) answer = 1;
        }
    return answer;
}

int CPhysic::IsBallCollidingFace(const CVector &c, float r, CFace *f, int add, int t) {
    const CVector &n = f->NormCalc;
    const CVector A = c + n * 1000.0f, B = c - n * 1000.0f;
    const float den = (n | A) - (n | B);
    // A face without a normal has no plane.
    if (!(den != 0.0f)) return 0;
    const float s = ((n | A) - (n | f->p0->Calc)) / den;
    const CVector P = A + (B - A) * s;
    const float d = (P - c).Norme();
    if (r <= d) return 0;
    if (!InsideOrOnOutline(P, f->p0->Calc, f->p1->Calc, f->p2->Calc, n)) return 0;
    if (add == 1) AddContact(t, r - d, n, P, 3, f->Tag);
    return 1;
}

int CPhysic::IsBallCollidingFace(const CVector &c, float r, CFace *f, int add, int t, float pa, float pb, float pc,
                                 float pd) {
    const CVector &n = f->NormCalc;
    const CVector A = c + n * 1000.0f, B = c - n * 1000.0f;
    const float vA = pa * A.x + pb * A.y + pc * A.z + pd;
    const float vB = pa * B.x + pb * B.y + pc * B.z + pd;
    if (!(vA != vB)) return 0;
    const CVector P = A + (B - A) * (vA / (vA - vB));
    const float d2 = (P - c).Norme2();
    if (d2 >= r * r) return 0;
    if (!InsideOrOnOutline(P, f->p0->Calc, f->p1->Calc, f->p2->Calc, n)) return 0;
    if (add == 1) AddContact(t, r - (P - c).Norme(), n, P, 3, f->Tag);
    return 1;
}

int CPhysic::IsSphereTreeCollidingFace(int i, int node, CFace *f, int add, int t) {
    const CPhysicObject &b = *bodies[i];
    const CSphereTree *tree = b.sphereTree;
    if (!tree || !tree->nodes || node < 0 || node >= tree->count) return 0;
    const SphereNode &sn = tree->nodes[node];
    const CVector C = MakeVector(sn.centre[0], sn.centre[1], sn.centre[2]) * b.worldMatrix;
    if (sn.level <= 1) return IsBallCollidingFace(C, sn.radius, f, add, t);
    if (!IsBallCollidingFace(C, sn.radius, f, 0, t)) return 0;
    int answer = 0;
    const int16_t children[3] = {sn.childA, sn.childB, sn.childC};
    for (int16_t c : children) {
        // Children come before their parent in the node array.
        if (c < 0 || c >= node) continue;
        if (IsSphereTreeCollidingFace(i, c, f, add, t)) answer = 1;
    }
    return answer;
}

int CPhysic::EdgeCollisionFace(CObject3D *obj, int a, int b, CFace *f, int kind, int other, int add, int t) {
    return SegmentCollisionFace(obj, obj->Vertices[a].Calc, obj->Vertices[b].Calc, f, kind, other, add, t);
}

int CPhysic::SegmentCollisionFace(CObject3D *obj, const CVector &e0, const CVector &e1, CFace *f, int kind,
                                  int other, int add, int t) {
    (void)obj;
    const CVector &n = f->NormCalc;
    const float F0 = n | f->p0->Calc;
    const float da = (n | e0) - F0, db = (n | e1) - F0;
    if (!(da * db < 0.0f)) return 0;
    const CVector X = Crossing(e0, e1, da, db);
    if (!Inside(X, *f)) return 0;
    if (add == 1) AddContact(t, da >= 0.0f ? -db : -da, n, X, kind, other);
    return 1;
}

int CPhysic::PropGenEdgeCollisionFace(int i, CFace *f, int kind, int other, int add, int t) {
    const CPhysicObject &b = *bodies[i];
    const float r = b.radius;
    const CVector S = b.startPosition, E = b.predictedPosition;
    // A body that did not move has no path (u stays zero, E0 = S, E1 = E).
    const CVector u = Unit(E - S);
    const CVector E0 = S - u * r, E1 = E + u * r;
    const CVector &n = f->NormCalc;
    const float F0 = n | f->p0->Calc;
    const float d0 = (n | E0) - F0;
    if (!(d0 > 0.0f)) return 0;
    const float d1 = (n | E1) - F0;
    if (!(d0 * d1 < 0.0f)) return 0;
    const CVector X = Crossing(E0, E1, d0, d1);
    if (!Inside(X, *f)) return 0;
    if (add == 1) {
        MoveBody(i, X + n * r);
        AddContact(t, -d1, n, X, kind, other);
    }
    return 1;
}

// --- Face pairs ----------------------------------------------------------------

namespace {

// Values of the corners of face a against the plane of face b.
void PlaneValues(const CFace &a, const CFace &b, float s[3], const CVector *c[3]) {
    const CVector &n = b.NormCalc;
    const float F0 = n | b.p0->Calc;
    c[0] = &a.p0->Calc;
    c[1] = &a.p1->Calc;
    c[2] = &a.p2->Calc;
    for (int k = 0; k < 3; k++) s[k] = (n | *c[k]) - F0;
}

bool AllOneSide(const float s[3]) {
    return (s[0] > 0.0f && s[1] > 0.0f && s[2] > 0.0f) || (s[0] < 0.0f && s[1] < 0.0f && s[2] < 0.0f);
}

}  // namespace

// The owned edges of `edges` against the triangle `plane`; contacts carry
// `normal`.
static int OwnedEdgesThroughFace(CPhysic *w, const CFace &edges, const CFace &plane, const int32_t *owned,
                                 const CVector &normal, int other, int add, int t) {
    float s[3];
    const CVector *c[3];
    PlaneValues(edges, plane, s, c);
    if (AllOneSide(s)) return 0;
    w->hitScratch[t].depth = 0.0f;
    int answer = 0;
    for (int k = 0; k < 3; k++) {
        if (!owned || !owned[k]) continue;
        const int k2 = (k + 1) % 3;
        if (!(s[k] * s[k2] < 0.0f)) continue;
        const CVector X = Crossing(*c[k], *c[k2], s[k], s[k2]);
        if (!Inside(X, plane)) continue;
        answer = 1;
        if (add == 1) w->AddContact(t, 0.0f, normal, X, 2, other);
    }
    return answer;
}

int CPhysic::ObjectFacesCollisionIntermediate(CFace *fa, CFace *fb, int other, int add, int t,
                                              const int32_t *owned) {
    return OwnedEdgesThroughFace(this, *fa, *fb, owned, fb->NormCalc, other, add, t);
}

int CPhysic::ObjectFacesCollisionIntermediate2(CFace *fb, CFace *fa, int other, int add, int t,
                                               const int32_t *owned) {
    return OwnedEdgesThroughFace(this, *fb, *fa, owned, -fa->NormCalc, other, add, t);
}

int CPhysic::FacesCollisionIntermediate(CFace *fa, CFace *fb, bool useSecond, int add, int t) {
    float s[3];
    const CVector *c[3];
    PlaneValues(*fa, *fb, s, c);
    int answer = 0;
    for (int k = 0; k < 3; k++) {
        const int k2 = (k + 1) % 3;
        if (!(s[k] * s[k2] < 0.0f)) continue;
        const CVector X = Crossing(*c[k], *c[k2], s[k], s[k2]);
        if (!Inside(X, *fb)) continue;
        answer = 1;
        if (add == 1)
            AddContact(t, -std::min(s[k], s[k2]), useSecond ? fb->NormCalc : fa->NormCalc, X, 3,
                       useSecond ? fb->Tag : fa->Tag);
    }
    return answer;
}

int CPhysic::IsFaceCollidingFace(CFace *fa, CFace *fb, int add, int t) {
    return FacesCollisionIntermediate(fa, fb, true, add, t);
}

// --- Two full meshes, face against face ---------------------------------------

namespace {

// Mark t of the faces of mesh m near the other body's sphere (pOther,
// rOther), among those with a corner in a marked cell when m has cells.
void MarkFaces(CObject3D &m, CFaceCollision *fd, const CSpherePartition *cells, const CVector &pOther,
               float rOther, int t) {
    for (int k = 0; k < m.nFaces; k++) {
        CFaceCollision &d = fd[k];
        d.Marks[t] = 0;
        const CFace &f = m.Faces[k];
        if (cells && !cells->Cells[f.p0->Cell & 63].Marks[t] && !cells->Cells[f.p1->Cell & 63].Marks[t] &&
            !cells->Cells[f.p2->Cell & 63].Marks[t])
            continue;
        if ((d.Centre - pOther).Norme() < d.Radius + rOther) d.Marks[t] = 1;
    }
}

void MarkCellsNear(CSpherePartition &p, const CVector &c, float r, int t) {
    const float limit = (2.0f * r) * (2.0f * r);
    for (int x = 0; x < p.nx; x++)
        for (int y = 0; y < p.ny; y++)
            for (int z = 0; z < p.nz; z++) {
                CSpherePartitionCell &cell = p.Cells[x + 4 * y + 16 * z];
                cell.Marks[t] = (c - cell.WorldCentre).Norme2() < limit ? 1 : 0;
            }
}

}  // namespace

int CPhysic::IsObject1CollidingObject2(int i, int j, int add, int t) {
    hitScratch[t].depth = 0.0f;
    hitScratch[t].normal.Init(0.0f, 0.0f, 0.0f);
    const CPhysicObject &A = *bodies[i], &B = *bodies[j];
    CObject3D *mA = A.mesh, *mB = B.mesh;
    if (!mA || !mB) return 0;
    CFaceCollision *dA = FaceCollisionOf(mA), *dB = FaceCollisionOf(mB);
    // Meshes not prepared for collisions have no face data to test.
    if (!dA || !dB) return 0;
    CSpherePartition *pA = (CSpherePartition *)A.spherePartition, *pB = (CSpherePartition *)B.spherePartition;
    if (pA && pB) {
        for (int c = 0; c < 64; c++) pA->Cells[c].Marks[t] = pB->Cells[c].Marks[t] = 0;
        for (int ax = 0; ax < pA->nx; ax++)
            for (int ay = 0; ay < pA->ny; ay++)
                for (int az = 0; az < pA->nz; az++) {
                    CSpherePartitionCell &a = pA->Cells[ax + 4 * ay + 16 * az];
                    for (int bx = 0; bx < pB->nx; bx++)
                        for (int by = 0; by < pB->ny; by++)
                            for (int bz = 0; bz < pB->nz; bz++) {
                                CSpherePartitionCell &c = pB->Cells[bx + 4 * by + 16 * bz];
                                const float rr = 2.0f * c.Radius;
                                if ((c.WorldCentre - a.WorldCentre).Norme2() < rr * rr) a.Marks[t] = c.Marks[t] = 1;
                            }
                }
    } else if (pA) {
        MarkCellsNear(*pA, B.position, B.radius, t);
    } else if (pB) {
        MarkCellsNear(*pB, A.position, A.radius, t);
    }
    MarkFaces(*mA, dA, pA, B.position, B.radius, t);
    MarkFaces(*mB, dB, pB, A.position, A.radius, t);
    int answer = 0;
    for (int a = 0; a < mA->nFaces; a++) {
        if (!dA[a].Marks[t]) continue;
        CFace *fa = &mA->Faces[a];
        for (int b = 0; b < mB->nFaces; b++) {
            if (!dB[b].Marks[t]) continue;
            CFace *fb = &mB->Faces[b];
            answer |= ObjectFacesCollisionIntermediate(fa, fb, j, add, t, dA[a].Owned);
            answer |= ObjectFacesCollisionIntermediate2(fb, fa, j, add, t, dB[b].Owned);
        }
    }
    return answer;
}
