// Uniform splits of a mesh: every face (or every face of one tag) in four
// through its edge midpoints, in three through its centroid, and the split
// of the edges whose two ends are marked. Each returns a new mesh with the
// source's name and settings; the source is left as it was.
#include "mesh/edge_index.h"
#include "mesh/object3d.h"
#include "mesh/subdivision_internal.h"

#include <vector>

using namespace subdiv;

namespace {

// The half-edges of every face (or of the faces for which take is true),
// three per face in corner order, numbered as EdgeIndex would number them.
template <class Take>
void NumberFaceEdges(const CObject3D *m, EdgeNumbering &edges, Take take) {
    std::vector<int> half;
    half.reserve((size_t)(m->nFaces > 0 ? m->nFaces : 0) * 6);
    for (int f = 0; f < m->nFaces; f++) {
        if (!take(m->Faces[f])) continue;
        const int c[3] = {m->Faces[f].i0, m->Faces[f].i1, m->Faces[f].i2};
        for (int j = 0; j < 3; j++) {
            half.push_back(c[j]);
            half.push_back(c[(j + 1) % 3]);
        }
    }
    // Skipped faces leave no gap in the numbering: edgeOf gets three entries per taken face, so a
    // caller that filters must count taken faces rather than use a face's own index.
    edges.Build(half.data(), (int)(half.size() / 2), m->nVertices);
}

}  // namespace

// Old vertices keep their indices, the midpoint of edge e becomes vertex V + e, and the children
// of face f fill slots 4f to 4f + 3, so face 2 yields faces 8 to 11. Faces whose sides got the
// same edge number share one midpoint vertex.
CObject3D *CObject3D::Tesselate2() {
    EdgeNumbering edges;
    NumberFaceEdges(this, edges, [](const CFace &) { return true; });
    const int V = nVertices, E = edges.Count();
    CObject3D *o = NewResult(this, V + E, 4 * nFaces);
    for (int i = 0; i < V; i++) o->Vertices[i] = Vertices[i];
    for (int e = 0; e < E; e++)
        o->Vertices[V + e] = Midpoint(Vertices[edges.First(e)], Vertices[edges.Second(e)]);
    for (int f = 0; f < nFaces; f++) {
        const CFace &p = Faces[f];
        CFace *out = o->Faces + 4 * f;
        for (int k = 0; k < 4; k++) out[k] = p;
        const int *fe = &edges.edgeOf[3 * (size_t)f];
        FourWay(out, p, V + fe[0], V + fe[1], V + fe[2]);
        // Tags cleared and corner pointers set while the faces are in cache.
        for (int k = 0; k < 4; k++) {
            out[k].Tag = out[k].Tag2 = 0;
            // These follow FourWay because they need the children's final indices, and they point
            // into o's own array, since the copies of p came with the source's pointers.
            out[k].p0 = &o->Vertices[out[k].i0];
            out[k].p1 = &o->Vertices[out[k].i1];
            out[k].p2 = &o->Vertices[out[k].i2];
        }
    }
    return o;
}

CObject3D CObject3D::Tesselate() { return TakeResult(Tesselate2()); }

// A tagged face becomes four and the others stay one, so 10 faces with 2 tagged give 10 + 3 * 2 =
// 16. An untagged neighbour keeps its three corners. Tag and Tag2 are carried over and not cleared
// at the end, unlike in the other splits here.
CObject3D *CObject3D::TesselateSelected2(int tag) {
    EdgeNumbering edges;
    NumberFaceEdges(this, edges, [tag](const CFace &f) { return f.Tag == tag; });
    const int selected = (int)(edges.edgeOf.size() / 3);
    const int V = nVertices, E = edges.Count();
    CObject3D *o = NewResult(this, V + E, nFaces + 3 * selected);
    for (int i = 0; i < V; i++) {
        // Starting blank drops what CarryVertexFields leaves out, so marks, bones and weights are
        // cleared here, while Tesselate2 copies the whole vertex.
        CVertex v = BlankVertex();
        CarryVertexFields(v, Vertices[i]);
        o->Vertices[i] = v;
    }
    for (int e = 0; e < E; e++)
        o->Vertices[V + e] = Midpoint(Vertices[edges.First(e)], Vertices[edges.Second(e)]);
    int n = 0, s = 0;
    for (int f = 0; f < nFaces; f++) {
        const CFace &p = Faces[f];
        CFace face = BlankFace();
        CarryFaceFields(face, p, false);
        face.Tag2 = p.Tag2;
        if (p.Tag != tag) {
            SetCorners(face, p.i0, p.i1, p.i2, p.MapCorner[0], p.MapCorner[1], p.MapCorner[2]);
            o->Faces[n++] = face;
            continue;
        }
        CFace *out = o->Faces + n;
        for (int k = 0; k < 4; k++) out[k] = face;
        // s counts tagged faces only, matching the numbering: with face tags 5, 0, 5 and tag 5,
        // the third face reads entries 3 to 5, not 6 to 8.
        const int *fe = &edges.edgeOf[3 * (size_t)s++];
        FourWay(out, p, V + fe[0], V + fe[1], V + fe[2]);
        n += 4;
    }
    o->SetFaces();
    return o;
}

CObject3D CObject3D::TesselateSelected(int tag) { return TakeResult(TesselateSelected2(tag)); }

// The marks are read by vertex index, so stale face pointers of the source
// do no harm.
CObject3D *CObject3D::SplitEdges2() {
    // The test gives the same answer for a-b and b-a, so the faces on either side of an edge both
    // split it or both leave it.
    auto takes = [&](int a, int b) { return Vertices[a].Sel != 0 && Vertices[b].Sel != 0; };
    EdgeIndex edges(3 * nFaces);
    int nf = 0;
    for (int f = 0; f < nFaces; f++) {
        const CFace &p = Faces[f];
        const int c[3] = {p.i0, p.i1, p.i2};
        int k = 0;
        for (int j = 0; j < 3; j++)
            if (takes(c[j], c[(j + 1) % 3])) {
                edges.Add(c[j], c[(j + 1) % 3]);
                k++;
            }
        // k split sides cut a face into k + 1 pieces: with distinct corners, two marked give 2
        // faces and three give 4. The sum sizes the result, so the second pass must apply the same
        // test to the same marks.
        nf += k + 1;
    }
    const int V = nVertices, E = edges.Count();
    CObject3D *o = NewResult(this, V + E, nf);
    for (int i = 0; i < V; i++) o->Vertices[i] = Vertices[i];
    for (int e = 0; e < E; e++) {
        const CVertex &a = Vertices[edges.First(e)];
        CVertex m = Midpoint(a, Vertices[edges.Second(e)]);
        // Midpoint leaves bones and weights cleared; they are taken whole from the edge's first
        // end, not blended, so each weight stays with its bone.
        for (int w = 0; w < 4; w++) {
            m.Weights[w] = a.Weights[w];
            m.Bones[w] = a.Bones[w];
        }
        o->Vertices[V + e] = m;
    }
    int n = 0;
    for (int f = 0; f < nFaces; f++) {
        const CFace &p = Faces[f];
        const int c[3] = {p.i0, p.i1, p.i2};
        bool split[3];
        int k = 0;
        for (int j = 0; j < 3; j++) k += (split[j] = takes(c[j], c[(j + 1) % 3])) ? 1 : 0;
        CFace *out = o->Faces + n;
        for (int j = 0; j < k + 1; j++) out[j] = p;
        auto mid = [&](int a, int b) { return V + edges.Find(a, b); };
        if (k == 1) {
            // R is the corner opposite the split side P-Q. Reading the corners cyclically from j
            // keeps the parent's winding: if only side 1-2 splits, P, Q, R are corners 1, 2, 0.
            const int j = split[0] ? 0 : split[1] ? 1 : 2;
            const int P = c[j], Q = c[(j + 1) % 3], R = c[(j + 2) % 3], m = mid(P, Q);
            out[0].Init(P, m, R);
            out[1].Init(Q, R, m);
        } else if (k == 2) {
            // The corner between the two split edges: the end of the first
            // split edge that the unsplit one does not hold.
            const int j = !split[0] ? 2 : !split[1] ? 0 : 1;
            const int V0 = c[j], W = c[(j + 1) % 3], U = c[(j + 2) % 3];
            const int mw = mid(V0, W), mu = mid(U, V0);
            out[0].Init(V0, mw, mu);
            out[1].Init(mu, mw, W);
            out[2].Init(mu, W, U);
        } else if (k == 3) {
            out[0].Init(p.i0, mid(p.i0, p.i1), mid(p.i2, p.i0));
            out[1].Init(mid(p.i2, p.i0), mid(p.i0, p.i1), mid(p.i1, p.i2));
            out[2].Init(p.i1, mid(p.i1, p.i2), mid(p.i0, p.i1));
            out[3].Init(p.i2, mid(p.i2, p.i0), mid(p.i1, p.i2));
        }
        n += k + 1;
    }
    ClearTags(o);
    o->SetFaces();
    return o;
}

CObject3D CObject3D::SplitEdges() { return TakeResult(SplitEdges2()); }

// No side is cut, so no edge numbering is needed. The centroid of face f is vertex V + f and its
// children are faces 3f to 3f + 2: with 8 vertices, face 5 gets vertex 13 and faces 15 to 17.
CObject3D *CObject3D::Tesselate3() {
    const int V = nVertices;
    CObject3D *o = NewResult(this, V + nFaces, 3 * nFaces);
    for (int i = 0; i < V; i++) {
        CVertex v = BlankVertex();
        CarryVertexFields(v, Vertices[i]);
        v.Sel = Vertices[i].Sel;
        o->Vertices[i] = v;
    }
    for (int f = 0; f < nFaces; f++) {
        const CFace &p = Faces[f];
        const CVertex &a = Vertices[p.i0], &b = Vertices[p.i1], &c = Vertices[p.i2];
        CVertex g = BlankVertex();
        g.Stok = (a.Stok + b.Stok + c.Stok) * kThird;
        g.Norm = (a.Norm + b.Norm + c.Norm) * kThird;
        g.Map = (a.Map + b.Map + c.Map) * kThird;
        o->Vertices[V + f] = g;
        const CVector2 t0 = p.MapCorner[0], t1 = p.MapCorner[1], t2 = p.MapCorner[2];
        const CVector2 tc = (t0 + t1 + t2) * kThird;
        CFace face = BlankFace();
        CarryFaceFields(face, p, true);
        CFace *out = o->Faces + 3 * f;
        for (int k = 0; k < 3; k++) out[k] = face;
        SetCorners(out[0], p.i0, p.i1, V + f, t0, t1, tc);
        SetCorners(out[1], p.i1, p.i2, V + f, t1, t2, tc);
        SetCorners(out[2], p.i2, p.i0, V + f, t2, t0, tc);
    }
    ClearTags(o);
    o->SetFaces();
    return o;
}

// Untagged faces still fit their split neighbours, because a centroid split leaves the sides
// whole. Each tagged face adds one vertex and two faces: 10 faces with 3 tagged become 16.
CObject3D *CObject3D::TesselateSelected3(int tag) {
    const int V = nVertices;
    int S = 0;
    for (int f = 0; f < nFaces; f++) S += Faces[f].Tag == tag ? 1 : 0;
    CObject3D *o = NewResult(this, V + S, nFaces + 2 * S);
    for (int i = 0; i < V; i++) {
        CVertex v = BlankVertex();
        CarryVertexFields(v, Vertices[i]);
        v.Sel = Vertices[i].Sel;
        o->Vertices[i] = v;
    }
    int nv = V, n = 0;
    for (int f = 0; f < nFaces; f++) {
        const CFace &p = Faces[f];
        CFace face = BlankFace();
        CarryFaceFields(face, p, false);
        // Overrides the lightmap number just carried, for untagged faces as well.
        face.nL = 0;
        const CVector2 t0 = p.MapCorner[0], t1 = p.MapCorner[1], t2 = p.MapCorner[2];
        if (p.Tag != tag) {
            SetCorners(face, p.i0, p.i1, p.i2, t0, t1, t2);
            o->Faces[n++] = face;
            continue;
        }
        ThreeWay(this, p, face, o, nv, o->Faces + n);
        nv++;
        n += 3;
    }
    ClearTags(o);
    o->SetFaces();
    return o;
}

// Scans for the first face that runs the side from q to p, as a neighbour with the same winding
// does. For a face with corners 4, 7, 9, EDGEN(obj, 7, 4) matches it and EDGEN(obj, 4, 7) does
// not. Returns -1 when no face matches.
int EDGEN(CObject3D *obj, int p, int q) {
    for (int f = 0; f < obj->nFaces; f++) {
        const CFace &F = obj->Faces[f];
        if ((F.i0 == q && F.i1 == p) || (F.i1 == q && F.i2 == p) || (F.i2 == q && F.i0 == p)) return f;
    }
    return -1;
}
