// One pass of edge collapses. A seed face and its partner across an edge are
// removed and the edge's two ends meet at its midpoint, when the six faces
// around (seed, partner and their other neighbours) form an even, nearly
// flat patch whose vertices have not moved yet in this pass; the four
// neighbours are then locked for the rest of the pass. The moved vertices
// are welded at the end.
#include "mesh/optimize.h"

#include "mesh/vertex_grid.h"
#include "mesh/welding.h"

#include <algorithm>
#include <cmath>
#include <vector>

// Reads the corners through p0, p1 and p2, not through the indices, so those pointers must be
// current; Optimize calls SetFaces before its first use.
float MaxFaceLen(CFace *f) {
    const float a = (f->p1->Stok - f->p0->Stok).Norme();
    const float b = (f->p2->Stok - f->p1->Stok).Norme();
    const float c = (f->p0->Stok - f->p2->Stok).Norme();
    return std::max(a, std::max(b, c));
}

// Counts corners, not distinct faces: a face that names v twice adds two. It scans the whole mesh
// for one vertex, where Optimize gets the same counts for all vertices in one sweep.
int CountFacesVertex(CObject3D *obj, int v) {
    int n = 0;
    for (int f = 0; f < obj->nFaces; f++) {
        const CFace &F = obj->Faces[f];
        n += (F.i0 == v) + (F.i1 == v) + (F.i2 == v);
    }
    return n;
}

namespace {

inline float Perimeter(const CFace *f) {
    return (f->p1->Stok - f->p0->Stok).Norme() + (f->p2->Stok - f->p1->Stok).Norme() +
           (f->p0->Stok - f->p2->Stok).Norme();
}

// Edge k starts at corner k and ends at the next one, wrapping from 2 to 0. Slot numbers the
// neighbour links the same way, so an edge number can serve for both.
inline void Edge(const CFace *f, int k, int &a, int &b) {
    a = k == 0 ? f->i0 : k == 1 ? f->i1 : f->i2;
    b = k == 0 ? f->i1 : k == 1 ? f->i2 : f->i0;
}

inline const CVertex *Corner(const CFace *f, int k) { return k == 0 ? f->p0 : k == 1 ? f->p1 : f->p2; }

inline float EdgeSquare(const CFace *f, int k) {
    return (Corner(f, (k + 1) % 3)->Stok - Corner(f, k)->Stok).Norme2();
}

}  // namespace

// Returns the number of A's edge that B shares, or -1 when the pair is unfit, with a and b in A's
// direction. Both may already be written when -1 comes back, so callers must go by the return
// value.
int ArreteCommune(CFace *A, CFace *B, int &a, int &b) {
    const float pA = Perimeter(A), pB = Perimeter(B);
    // The perimeter of A must lie between two thirds and one and a half times that of B: for pB =
    // 12, pA must be above 8 and below 18. Written as a negated condition so that a NaN perimeter
    // or normal also refuses the pair.
    if (!(pA / 3.0f > pB * 0.22222222f && (A->Norm | B->Norm) > 0.9f && pA / 3.0f < pB / 2.0f)) return -1;
    int k = 0;
    for (; k < 3; k++) {
        int s, e;
        Edge(A, k, s, e);
        bool held = false;
        for (int j = 0; j < 3 && !held; j++) {
            int bs, be;
            Edge(B, j, bs, be);
            // The match is by vertex index and needs the two faces to run the edge in opposite
            // directions, as neighbours with the same winding do. Corners that merely coincide in
            // position do not count.
            held = bs == e && be == s;
        }
        if (held) break;
    }
    if (k == 3) return -1;
    Edge(A, k, a, b);
    const float len = EdgeSquare(B, k);
    if (len > EdgeSquare(B, (k + 1) % 3) || len > EdgeSquare(B, (k + 2) % 3)) return -1;
    return k;
}

// Relies on what Optimize stored beforehand: Index holds the number of face corners at a vertex,
// and Scratch the longest edge of a face. Run after either has been reused, it would judge by
// unrelated values.
bool FaceFeeling(CObject3D *obj, int t, int p, int x, int y, int g, int o) {
    CFace *F = obj->Faces;
    int a = -1, b = -1;
    if (ArreteCommune(&F[t], &F[p], a, b) < 0) return false;
    if (obj->Vertices[a].Index > 6 || obj->Vertices[b].Index > 6) return false;
    // Half the edge is how far each end travels to the midpoint. An edge of length 4 gives m = 2,
    // and each of the four outer faces must then have a longest edge of at least 2.
    const float m = (obj->Vertices[a].Stok - obj->Vertices[b].Stok).Norme() * 0.5f;
    const float L[6] = {F[t].Scratch, F[p].Scratch, F[x].Scratch, F[y].Scratch, F[g].Scratch, F[o].Scratch};
    // The shortest of the six longest edges sets the scale: if it is 2, a face with 6 passes and
    // one with 6.5 refuses the patch. The cap at 10000 also refuses a patch that has a face above
    // 30000.
    float lmin = std::min(L[0], 10000.0f);
    for (int i = 1; i < 6; i++) lmin = std::min(lmin, L[i]);
    for (int i = 0; i < 6; i++)
        if (!(L[i] <= 3.0f * lmin)) return false;
    for (int i = 2; i < 6; i++)
        if (!(m <= L[i])) return false;
    return true;
}

namespace {

inline int Slot(const CFace &f, int e) { return e == 0 ? f.f01 : e == 1 ? f.f12 : f.f20; }

// Weld of the work vertices: each takes the new index of the last earlier
// vertex closer than SMALLF, moved or not, or the next new index. The
// grid gives the same last vertex as trying them all.
int WeldWork(std::vector<CVertex> &work) {
    const int n = (int)work.size();
    const float tol = SMALLF;
    int next = 0;
    // With no usable tolerance each vertex stays separate and is numbered in order.
    if (!(tol > 0.0f)) {
        for (CVertex &v : work) {
            v.Sel = 1;
            v.Index = next++;
        }
        return next;
    }
    const GridScale scale(tol);
    VertexGrid grid(n);
    for (int j = 0; j < n; j++) {
        CVertex &v = work[(size_t)j];
        v.Sel = 1;
        const bool finite = std::isfinite(v.Stok.x) && std::isfinite(v.Stok.y) && std::isfinite(v.Stok.z);
        // A vertex with a non-finite position cannot be placed in a cell, so it keeps an index of
        // its own and stays out of the grid, where no later vertex can find it.
        if (!finite) {
            v.Index = next++;
            continue;
        }
        const GridCell cell(v.Stok.x, v.Stok.y, v.Stok.z, scale);
        int last = -1;
        cell.ForNear(0, [&](const VertexGrid::Key &k) {
            // The highest number wins, so the order in which cells and chains are visited does not
            // matter.
            for (int t = grid.First(k); t >= 0; t = grid.Next(t))
                if (t > last && (v.Stok - work[(size_t)t].Stok).Norme() < tol) last = t;
        });
        if (last >= 0) {
            // From here Sel means "kept as a vertex of the result", no longer "moved". Kept
            // vertices receive rising indices in array order, which the copying loops in Optimize
            // depend on.
            v.Sel = 0;
            v.Index = work[(size_t)last].Index;
        } else {
            v.Index = next++;
        }
        // Welded vertices are entered too, so welds can chain: with points at 0, 0.9 and 1.8 times
        // the tolerance, the third finds the second and takes the index of the first.
        grid.Put(cell.Own(0), j);
    }
    return next;
}

}  // namespace

// Movement is confined to the work copies, but the Index of the source's vertices and the Scratch,
// Tag and Tag2 of its faces are overwritten as scratch space.
CObject3D *CObject3D::Optimize() {
    const int nv = nVertices > 0 ? nVertices : 0, nf = nFaces > 0 ? nFaces : 0;
    const int keys = std::min(std::max(nKeys, 0), MAX_MORPH_KEYS);
    SetFaces();

    // 1, 2. Valences and longest edges.
    for (int i = 0; i < nv; i++) Vertices[i].Index = 0;
    for (int f = 0; f < nf; f++) {
        Vertices[Faces[f].i0].Index++;
        Vertices[Faces[f].i1].Index++;
        Vertices[Faces[f].i2].Index++;
    }
    for (int f = 0; f < nf; f++) Faces[f].Scratch = MaxFaceLen(&Faces[f]);

    // 3. Work copies of the vertices and keys.
    std::vector<CVertex> work(Vertices, Vertices + nv);
    for (CVertex &v : work) {
        v.Tag = 0;
        v.Sel = 0;
    }
    // Each key gets nv entries, a missing one being filled with default vertices, so the collapse
    // and copy loops can index every key without a check.
    std::vector<std::vector<CShortVertex>> workKeys((size_t)keys);
    for (int k = 0; k < keys; k++)
        if (VerticesKeys[k]) workKeys[(size_t)k].assign(VerticesKeys[k], VerticesKeys[k] + nv);
        else workKeys[(size_t)k].assign((size_t)nv, CShortVertex());

    // 4. Neighbours; every face free.
    SetF012();
    // Tag becomes -1 for a removed face and 1 for a neighbour of a collapse. Tag2 becomes 1 for
    // those neighbours and for seeds that found no partner.
    for (int f = 0; f < nf; f++) Faces[f].Tag = Faces[f].Tag2 = 0;

    // 5. The collapses. A face never becomes free again, so the seed scan
    // resumes where the last one stopped.
    auto moved = [&](int f) {
        const CFace &F = Faces[f];
        return work[(size_t)F.i0].Sel == 1 || work[(size_t)F.i1].Sel == 1 || work[(size_t)F.i2].Sel == 1;
    };
    for (int t = 0; t < nf; t++) {
        CFace &T = Faces[t];
        if (T.Tag != 0 || T.Tag2 != 0) continue;
        const int nb[3] = {T.f01, T.f12, T.f20};
        bool done = false;
        if (nb[0] >= 0 && nb[1] >= 0 && nb[2] >= 0)
            for (int e = 0; e < 3 && !done; e++) {
                // For e = 1 the partner is across f12, and x and y are the faces across f20 and
                // f01.
                const int p = nb[e], x = nb[(e + 1) % 3], y = nb[(e + 2) % 3];
                const CFace &P = Faces[p];
                int back = -1;
                for (int s = 0; s < 3 && back < 0; s++)
                    if (Slot(P, s) == t) back = s;
                // The partner must link back to the seed, since its other two neighbours are found
                // by counting on from that slot.
                if (back < 0) continue;
                const int g = Slot(P, (back + 1) % 3), o = Slot(P, (back + 2) % 3);
                if (g < 0 || o < 0) continue;
                // FaceFeeling measures the source's original positions. They hold for this patch
                // only because none of its corners has moved in the work copies.
                if (moved(t) || moved(p) || moved(x) || moved(y) || moved(g) || moved(o)) continue;
                if (!FaceFeeling(this, t, p, x, y, g, o)) continue;
                int a = -1, b = -1;
                // FaceFeeling does not hand out the edge it found, so it is looked up again here;
                // nothing has changed in between.
                if (ArreteCommune(&Faces[t], &Faces[p], a, b) < 0) continue;
                Faces[t].Tag = Faces[p].Tag = -1;
                for (int q : {x, y, g, o}) {
                    Faces[q].Tag = 1;
                    Faces[q].Tag2 = 1;
                }
                CVertex &A = work[(size_t)a], &B = work[(size_t)b];
                const CVector mid = (A.Stok + B.Stok) * 0.5f;
                // Both ends get the identical point, which lets the weld join them: ends at x = 0
                // and x = 4 both go to 2. Map and Map2 are not averaged.
                A.Stok = B.Stok = mid;
                A.Sel = B.Sel = 1;
                // The same two vertices meet at their own midpoint in each key, so whichever of
                // them the weld keeps, its key positions fit the collapse.
                for (auto &key : workKeys) {
                    const CVector km = (key[(size_t)a].Stok + key[(size_t)b].Stok) * 0.5f;
                    key[(size_t)a].Stok = key[(size_t)b].Stok = km;
                }
                done = true;
            }
        if (!done) T.Tag2 = 1;
    }

    // 6, 7. Kept faces; the weld of the work vertices.
    const int count = WeldWork(work);
    int kept = 0;
    for (int f = 0; f < nf; f++) kept += Faces[f].Tag >= 0;

    // 8. The result.
    CObject3D *r = new CObject3D;
    // Both counts must agree with the filters of the loops below: Sel equal to 1 for vertices, Tag
    // not negative for faces.
    r->Init(count, kept);
    for (int i = 0, j = 0; i < nv; i++) {
        const CVertex &s = work[(size_t)i];
        // Skipping the welded vertices makes j run in step with the indices given by WeldWork, so
        // the faces can use those directly. The first vertex of a weld supplies position, Map and
        // Map2.
        if (s.Sel != 1) continue;
        CVertex d = CVertex();
        d.Stok = s.Stok;
        d.Map = s.Map;
        d.Map2 = s.Map2;
        r->Vertices[j++] = d;
    }
    for (int k = 0; k < keys; k++) {
        CShortVertex *key = new CShortVertex[(size_t)count]();
        // The same filter and order as for the vertices, so entry j of each key belongs to vertex
        // j of the result.
        for (int i = 0, j = 0; i < nv; i++)
            if (work[(size_t)i].Sel == 1) key[j++].Stok = workKeys[(size_t)k][(size_t)i].Stok;
        r->VerticesKeys[k] = key;
    }
    for (int f = 0, n = 0; f < nf; f++) {
        const CFace &s = Faces[f];
        if (s.Tag < 0) continue;
        CFace d = CFace();
        // The source's neighbour links name faces by their old numbers, which shift once faces are
        // dropped, so they are not carried over.
        d.f01 = d.f12 = d.f20 = -2;
        d.Init(work[(size_t)s.i0].Index, work[(size_t)s.i1].Index, work[(size_t)s.i2].Index);
        d.nT = s.nT;
        d.nT2 = s.nT2;
        d.Ref = s.Ref;
        d.Tag = s.Tag;
        d.Tag2 = s.Tag2;
        d.nL = s.nL;
        d.Aux = s.Aux;
        r->Faces[n++] = d;
    }

    // 9, 10. Normals, then the keys' own.
    r->SetFaces();
    r->CalculateNormals(-1);
    if (keys > 0) {
        KeyNormalsFromPositions(r, keys);
        r->nKeys = keys;
        CopyTextBlock(r, this);
    }

    // 11. Settings; no name.
    r->Coo = Coo;
    r->Rot = Rot;
    r->Group = Group;
    r->EnvMapping = EnvMapping;
    for (int i = 0; i < 6; i++) r->Planes[i] = Planes[i];
    r->nPlanes = nPlanes;
    for (int i = 0; i < 16; i++) r->Lights[i] = Lights[i];
    r->Env = Env;
    r->Layer = Layer;
    r->Group = Group;
    r->Reflect = Reflect;
    r->nRef = nRef;

    // 12. Nothing collapsed or welded: a plain copy instead.
    if (r->nVertices == nVertices && r->nFaces == nFaces) {
        // Equal counts show that nothing happened, since a collapse drops two faces and a weld at
        // least one vertex.
        r->Free();
        delete r;
        return Duplicate2();
    }
    return r;
}
