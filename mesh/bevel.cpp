// Bevel: every selected triangle becomes thirteen: a copy scaled by 0.85
// about its centroid and sunk 0.1 under the surface, a strip along each
// edge (from 5 % to 95 % of it) and two fan faces at each corner. The
// distances are absolute, in object units.
//
// Each directed face edge (three per face, at place 3 f + k) owns five new
// vertices: the two strip points, the inner point opposite it and copies
// of its two ends. The look-ups of a place, of the face holding a
// directed edge and of the border edges are hashed, and give what a scan
// of the faces in order gives.
#include "mesh/edge_index.h"
#include "mesh/object3d.h"
#include "mesh/subdivision_internal.h"

#include <vector>

using namespace subdiv;

namespace {

const float kInset = 0.05f;   // strip points from each end, along the edge
const float kDepth = 0.1f;    // how far the bevel sinks
const float kCorner = 0.9f;   // weight of the opposite corner in an inner point

}  // namespace

CObject3D *CObject3D::ApplyBevel2() {
    const int V = nVertices, F = nFaces;
    // Directed edges: the first place of each, which is also the first face
    // holding it. A mesh where a directed edge belongs to several faces
    // (duplicated faces, mixed winding) gives every one of them the first
    // face's five vertices, so no face reaches outside its block.
    DirectedEdgeMap place(3 * F);
    for (int f = 0; f < F; f++) {
        const CFace &q = Faces[f];
        place.Add(q.i0, q.i1, 3 * f);
        place.Add(q.i1, q.i2, 3 * f + 1);
        place.Add(q.i2, q.i0, 3 * f + 2);
    }
    // Border edges: the directed edges left unpaired when each edge, in
    // order, cancels one earlier copy of its reverse. Of n(a, b) copies of
    // a -> b and n(b, a) of b -> a, max(0, n(a, b) - n(b, a)) copies of
    // a -> b are left, so a -> b is an inner edge when n(a, b) <= n(b, a).
    std::vector<int> copies((size_t)(F > 0 ? 3 * F : 0), 0);  // by first place
    for (int f = 0; f < F; f++) {
        const CFace &q = Faces[f];
        copies[(size_t)place.Find(q.i0, q.i1)]++;
        copies[(size_t)place.Find(q.i1, q.i2)]++;
        copies[(size_t)place.Find(q.i2, q.i0)]++;
    }
    auto inner = [&](int a, int b) {
        const int back = place.Find(b, a);
        return back >= 0 && copies[(size_t)place.Find(a, b)] <= copies[(size_t)back];
    };

    bool any = false;
    for (int f = 0; f < F && !any; f++) any = Faces[f].Tag == 1;
    if (!any)
        for (int f = 0; f < F; f++) Faces[f].Tag = 1;
    int bevelled = 0;
    for (int f = 0; f < F; f++) bevelled += Faces[f].Tag == 1;

    CObject3D *o = NewResult(this, V + 15 * F, (F - bevelled) + 13 * bevelled);
    for (int i = 0; i < V; i++) o->Vertices[i] = Vertices[i];
    for (int f = 0; f < F; f++) {
        const int c[3] = {Faces[f].i0, Faces[f].i1, Faces[f].i2};
        for (int j = 0; j < 3; j++) {
            const int a = c[j], b = c[(j + 1) % 3];
            const int e = 3 * f + j;
            // The first face holding a -> b gives the inner point.
            const int first = place.Find(a, b);
            const CFace &h = Faces[first / 3];
            const int hc[3] = {h.i0, h.i1, h.i2};
            const int third = hc[(first % 3 + 2) % 3];
            const CVector &A = Vertices[a].Stok, &B = Vertices[b].Stok, &C = Vertices[third].Stok;
            CVector p1 = A + (B - A) * kInset, p2 = B - (B - A) * kInset;
            if (inner(a, b)) {
                p1 -= Vertices[a].Norm * kDepth;
                p2 -= Vertices[b].Norm * kDepth;
            }
            CVertex *out = o->Vertices + V + 5 * e;
            for (int k = 0; k < 5; k++) out[k] = BlankVertex();
            out[0].Stok = p1;
            out[1].Stok = p2;
            out[2].Stok = A * kInset + B * kInset + C * kCorner - h.Norm * kDepth;
            out[3].Stok = A;
            out[4].Stok = B;
        }
    }
    int n = 0;
    for (int f = 0; f < F; f++) {
        const CFace &q = Faces[f];
        if (q.Tag != 1) {
            CFace t = BlankFace();
            t.Init(q.i0, q.i1, q.i2);
            o->Faces[n++] = t;
            continue;
        }
        const int c[3] = {q.i0, q.i1, q.i2};
        int P1[3], P2[3], Q[3], A[3], B[3];
        for (int k = 0; k < 3; k++) {
            const int e = place.Find(c[k], c[(k + 1) % 3]);
            P1[k] = V + 5 * e;
            P2[k] = P1[k] + 1;
            Q[k] = P1[k] + 2;
            A[k] = P1[k] + 3;
            B[k] = P1[k] + 4;
        }
        const int tri[13][3] = {
            {Q[0], Q[1], Q[2]},                                // inner triangle
            {P1[0], P2[0], Q[1]}, {P2[0], Q[2], Q[1]},         // strip c0-c1
            {P1[1], P2[1], Q[2]}, {P2[1], Q[0], Q[2]},         // strip c1-c2
            {P1[2], P2[2], Q[0]}, {P2[2], Q[1], Q[0]},         // strip c2-c0
            {A[1], P1[1], Q[2]},  {P2[0], B[0], Q[2]},         // fan at c1
            {A[0], P1[0], Q[1]},  {P2[2], B[2], Q[1]},         // fan at c0
            {A[2], P1[2], Q[0]},  {P2[1], B[1], Q[0]},         // fan at c2
        };
        for (const auto &t : tri) {
            CFace face = BlankFace();
            face.Init(t[0], t[1], t[2]);
            o->Faces[n++] = face;
        }
    }
    o->SetFaces();
    o->CalculateNormals(-1);
    for (int i = 0; i < o->nVertices; i++) o->Vertices[i].Sel = 0;
    for (int f = 0; f < o->nFaces; f++) {
        CFace &t = o->Faces[f];
        t.Tag = 0;
        t.nT = t.nT2 = 0;
        t.Ref = 0;
        t.nL = t.Aux = 0;
        t.Tag2 = 0;
    }
    o->PlanarMapping();
    return o;
}

CObject3D CObject3D::ApplyBevel() { return TakeResult(ApplyBevel2()); }
