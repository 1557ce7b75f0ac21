// Mesh repair: see repair.h.
//
// The weld gives every vertex a cell key from a 512-cell cube around the
// object's origin and joins a vertex to the first earlier vertex of its
// cell that is still its own representative and passes both tolerances.
// The cells are looked up through a hash (VertexGrid) holding, per key, the
// representatives met so far in index order: the first one that passes is
// the one a scan of every earlier vertex finds. The table and the compared
// data are compact (12-byte slots, 20 bytes per vertex), so that a large
// mesh stays in cache.
#include "mesh/repair.h"

#include "mesh/edge_index.h"
#include "mesh/object3d.h"
#include "mesh/vertex_grid.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

// trunc toward zero of a cell coordinate that can be anything a float
// holds; a value that is not a number or is far out goes to cell 0 (such a
// vertex matches nothing by distance anyway).
int CellCoordinate(double v) {
    if (!(v > -1.0e9 && v < 1.0e9)) return 0;
    return (int)v;
}

bool ValidCorner(const CObject3D *o, int i) { return i >= 0 && i < o->nVertices; }

// What the weld compares of a vertex.
struct WeldPoint {
    float x, y, z, u, v;
};

inline float Dist2(const CVector &a, const CVector &b) {
    const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return x * x + y * y + z * z;
}
inline float Dist2(const CVector2 &a, const CVector2 &b) {
    const float x = a.x - b.x, y = a.y - b.y;
    return x * x + y * y;
}

CObject3D *WeldLinear(CObject3D *obj, float tolPos, float tolMap, bool scan) {
    if (!obj) return nullptr;
    const int nv = obj->nVertices > 0 && obj->Vertices ? obj->nVertices : 0;
    const int nf = obj->nFaces > 0 && obj->Faces ? obj->nFaces : 0;

    bool restricted = false;
    for (int f = 0; f < nf && !restricted; f++) restricted = obj->Faces[f].Tag2 != 0;

    CObject3D *r = nullptr;
    if (obj->nKeys > 0) {
        for (int i = 0; i < nv; i++) obj->Vertices[i].Map2.Init(0.0f, 0.0f);
        r = obj->ConvertLinearSimple_m(tolPos, tolMap);
    } else {
        // One pass over the vertex records gathers what the weld compares;
        // the flag and key words are worked on in compact arrays and written
        // back in the output pass.
        std::vector<WeldPoint> pts((size_t)nv);
        std::vector<uint8_t> flag((size_t)nv, restricted ? 0 : 1);
        std::vector<int32_t> key((size_t)nv, 0);
        double r2 = 0.0;
        for (int i = 0; i < nv; i++) {
            CVertex &v = obj->Vertices[i];
            v.Map2.Init(0.0f, 0.0f);
            pts[(size_t)i] = WeldPoint{v.Stok.x, v.Stok.y, v.Stok.z, v.Map.x, v.Map.y};
            const double d = (double)v.Stok.x * v.Stok.x + (double)v.Stok.y * v.Stok.y + (double)v.Stok.z * v.Stok.z;
            if (d > r2) r2 = d;
        }
        if (restricted)
            for (int f = 0; f < nf; f++) {
                const CFace &F = obj->Faces[f];
                if (F.Tag2 == 0) continue;
                const int c[3] = {F.i0, F.i1, F.i2};
                for (int k = 0; k < 3; k++)
                    if (ValidCorner(obj, c[k])) flag[(size_t)c[k]] = 1;
            }
        // Cell keys: a 512-cell cube of edge 2R around the origin, R the
        // largest distance of a vertex; one cell when there is no extent
        // (or an infinite one).
        if (r2 > 0.0 && std::isfinite(r2)) {
            const double h = 256.0 / std::sqrt(r2);
            for (int i = 0; i < nv; i++) {
                const WeldPoint &p = pts[(size_t)i];
                const int ix = CellCoordinate(p.x * h + 256.0);
                const int iy = CellCoordinate(p.y * h + 256.0);
                const int iz = CellCoordinate(p.z * h + 256.0);
                key[(size_t)i] = (int32_t)((int64_t)ix + 512 * (int64_t)iy + 262144 * (int64_t)iz);
            }
        }

        const float p2 = tolPos * tolPos, m2 = tolMap * tolMap;
        std::vector<int> remap((size_t)nv, -1);
        auto match = [&](int j, int k) {
            const WeldPoint &a = pts[(size_t)j], &b = pts[(size_t)k];
            const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z, du = a.u - b.u, dv = a.v - b.v;
            return dx * dx + dy * dy + dz * dz < p2 && du * du + dv * dv < m2;
        };
        if (scan) {
            for (int j = 1; j < nv; j++) {
                if (flag[(size_t)j] != 1) continue;
                for (int k = 0; k < j; k++)
                    if (key[(size_t)k] == key[(size_t)j] && flag[(size_t)k] == 1 && match(j, k)) {
                        remap[(size_t)j] = k;
                        flag[(size_t)j] = 0;
                        break;
                    }
            }
        } else {
            // Per cell, the vertices still standing for themselves (flag 1),
            // in index order: exactly the k the scan would accept by key and
            // flag.
            CellChains cells(nv);
            for (int j = 0; j < nv; j++) {
                if (flag[(size_t)j] != 1) continue;
                for (int k = cells.First(key[(size_t)j]); k >= 0; k = cells.Next(k))
                    if (match(j, k)) {
                        remap[(size_t)j] = k;
                        flag[(size_t)j] = 0;
                        break;
                    }
                if (flag[(size_t)j] == 1) cells.Append(key[(size_t)j], j);
            }
        }

        int kept = 0;
        for (int i = 0; i < nv; i++)
            if (remap[(size_t)i] < 0) kept++;
        r = new CObject3D;
        r->Init(kept, nf);
        // Output pass: the kept vertices in order; the input's flag word
        // ends as the flag, its key word as the new index of a kept vertex
        // and the cell key of a merged one. final: the new index of every
        // vertex's representative (always an earlier vertex).
        std::vector<int> &final = remap;
        int n = 0;
        for (int i = 0; i < nv; i++) {
            CVertex &s = obj->Vertices[i];
            s.Sel = flag[(size_t)i];
            const int t = remap[(size_t)i];
            if (t >= 0) {
                s.Index = key[(size_t)i];
                final[(size_t)i] = final[(size_t)t];
                continue;
            }
            CVertex &d = r->Vertices[n];
            memset((void *)&d, 0, sizeof(CVertex));
            d.Stok = s.Stok;
            d.Norm = s.Norm;
            d.Map = s.Map;
            d.Diffuse = s.Diffuse;
            for (int k = 0; k < 4; k++) {
                d.Weights[k] = s.Weights[k];
                d.Bones[k] = s.Bones[k];
            }
            s.Index = n;
            final[(size_t)i] = n++;
        }
        int nKept = 0;
        for (int f = 0; f < nf; f++) {
            const CFace &s = obj->Faces[f];
            // A corner naming no vertex cannot be welded: the face goes.
            if (!ValidCorner(obj, s.i0) || !ValidCorner(obj, s.i1) || !ValidCorner(obj, s.i2)) continue;
            const int a = final[(size_t)s.i0], b = final[(size_t)s.i1], c = final[(size_t)s.i2];
            if (a == b || b == c || a == c) continue;
            CFace &d = r->Faces[nKept++];
            memset((void *)&d, 0, sizeof(CFace));
            d.Init(a, b, c);
            d.Norm = s.Norm;
            d.Tag = s.Tag;
            d.nT = s.nT;
            d.nT2 = s.nT2;
            d.Ref = s.Ref;
            d.nL = s.nL;
            d.Aux = s.Aux;
            memcpy((void *)&d.Diffuse, (const void *)&s.Diffuse, sizeof(d.Diffuse));
            d.Flags8 = s.Flags8;
            d.f01 = d.f12 = d.f20 = -2;
        }
        // The face array keeps its room for every input face.
        r->nFaces = nKept;
    }
    if (!r) return nullptr;
    r->SetFaces();
    r->CalculateNormals(-1);
    CarryOverAttributes(r, obj);
    return r;
}

// Moves the text of src into dst when dst has none (the rebuilt meshes of
// the repair chains pass it along instead of dropping it with the
// intermediate meshes).
void PassText(CObject3D *dst, CObject3D *src) {
    if (!dst || !src || !src->Text || dst->Text) return;
    dst->Text = src->Text;
    dst->TextSize = src->TextSize;
    src->Text = nullptr;
    src->TextSize = 0;
}

void Release(CObject3D *o) {
    if (!o) return;
    o->Free();
    delete o;
}

void ClearMarks(CObject3D *o) {
    for (int i = 0; i < o->nVertices; i++) o->Vertices[i].Sel = o->Vertices[i].Index = 0;
    for (int f = 0; f < o->nFaces; f++) o->Faces[f].Tag = o->Faces[f].Tag2 = 0;
}

inline float Length(const CVector &v) {
    const float n2 = v.x * v.x + v.y * v.y + v.z * v.z;
    return n2 > 0.0f ? std::sqrt(n2) : 0.0f;
}

// Unit vector, or the vector itself when its length is not above SMALLF.
inline CVector UnitOrSelf(const CVector &v, float len) { return len > SMALLF ? v * (1.0f / len) : v; }

inline float Dot(const CVector &a, const CVector &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// P1 lies on the segment from P0 to P2 (the sliver test of Degen): the
// unit P0->P1 and P0->P2 within 1 - SMALLF of each other, and so the unit
// P0->P2 and P1->P2; every edge longer than SMALLF.
bool Between(const CVector &p0, const CVector &p1, const CVector &p2) {
    const CVector e01 = p1 - p0, e02 = p2 - p0, e12 = p2 - p1;
    const float l01 = Length(e01), l02 = Length(e02), l12 = Length(e12);
    if (!(l01 > SMALLF) || !(l02 > SMALLF) || !(l12 > SMALLF)) return false;
    const CVector u01 = UnitOrSelf(e01, l01), u02 = UnitOrSelf(e02, l02), u12 = UnitOrSelf(e12, l12);
    return Dot(u01, u02) > 1.0f - SMALLF && Dot(u02, u12) > 1.0f - SMALLF;
}

// A sliver P0 P1 P2 (P1 between the others) shares P0-P1 and P1-P2 with
// faces on one side and P2-P0 with a face on the other; dropped alone it
// leaves a crack as wide as itself between them. Each tagged face whose
// corners lie so, whichever corner is the middle one (a thin face the fold
// test tags has it anywhere), takes the place of the kept face across
// P2-P0 as the half P1 P2 X of it, that face becoming P0 P1 X, so that the
// surface stays closed. A thin face with no face across either short edge
// lies folded on the face across its long edge: it only goes. Faces meet
// where their corners are at one place: the re-merge gives each coplanar
// region copies of its outline's vertices, and the face across a sliver is
// often of another region. A half is kept and can be split again: thin
// faces side by side along one long edge (the face across one of them
// being the other) close one after the other, until none is left whose
// face across is kept.
void CloseSlivers(CObject3D *m, const std::vector<int> &tagged) {
    struct Sliver {
        int f, p0, p1, p2;  // p0 and p2 by place, p1 the vertex of f
    };
    std::vector<Sliver> open;
    for (int f : tagged) {
        const CFace &F = m->Faces[f];
        const int c[3] = {F.i0, F.i1, F.i2};
        if (!ValidCorner(m, c[0]) || !ValidCorner(m, c[1]) || !ValidCorner(m, c[2])) continue;
        for (int r = 0; r < 3; r++) {
            const int p0 = c[r], p1 = c[(r + 1) % 3], p2 = c[(r + 2) % 3];
            if (Between(m->Vertices[p0].Stok, m->Vertices[p1].Stok, m->Vertices[p2].Stok)) {
                open.push_back(Sliver{f, p0, p1, p2});
                break;
            }
        }
    }
    if (open.empty()) return;
    // The lowest vertex at the place of each vertex (the same bits).
    const int nv = m->nVertices;
    std::vector<std::array<uint32_t, 3>> bits((size_t)nv);
    for (int v = 0; v < nv; v++) memcpy(bits[(size_t)v].data(), &m->Vertices[v].Stok, sizeof(bits[0]));
    std::vector<int> order((size_t)nv), place((size_t)nv);
    for (int v = 0; v < nv; v++) order[(size_t)v] = v;
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        return bits[(size_t)a] != bits[(size_t)b] ? bits[(size_t)a] < bits[(size_t)b] : a < b;
    });
    for (size_t i = 0; i < order.size(); i++)
        place[(size_t)order[i]] =
            i > 0 && bits[(size_t)order[i]] == bits[(size_t)order[i - 1]] ? place[(size_t)order[i - 1]] : order[i];
    for (Sliver &s : open) {
        s.p0 = place[(size_t)s.p0];
        s.p2 = place[(size_t)s.p2];
    }
    auto key = [](int a, int b) { return ((uint64_t)(uint32_t)a << 32) | (uint32_t)b; };
    std::unordered_map<uint64_t, int> holder;  // directed edges by place: the face holding it, -1 none
    for (int f = 0; f < m->nFaces; f++) {
        const CFace &F = m->Faces[f];
        const int c[3] = {F.i0, F.i1, F.i2};
        if (!ValidCorner(m, c[0]) || !ValidCorner(m, c[1]) || !ValidCorner(m, c[2])) continue;
        for (int k = 0; k < 3; k++) holder.emplace(key(place[(size_t)c[k]], place[(size_t)c[(k + 1) % 3]]), f);
    }
    auto held = [&](int a, int b) {
        const auto it = holder.find(key(a, b));
        return it == holder.end() ? -1 : it->second;
    };
    for (bool progress = true; progress;) {
        progress = false;
        for (Sliver &s : open) {
            if (s.f < 0) continue;
            const int f = s.f, p0 = s.p0, p1 = s.p1, p2 = s.p2, q1 = place[(size_t)p1];
            const int g = held(p0, p2);
            if (g < 0 || g == f || m->Faces[g].Tag || (held(q1, p0) < 0 && held(p2, q1) < 0)) continue;
            CFace &S = m->Faces[f];
            CFace &N = m->Faces[g];
            const int c[3] = {N.i0, N.i1, N.i2};
            int k = 0;
            while (k < 3 && !(place[(size_t)c[k]] == p0 && place[(size_t)c[(k + 1) % 3]] == p2)) k++;
            if (k == 3) continue;
            const int a = c[k], b = c[(k + 1) % 3], x = c[(k + 2) % 3], qx = place[(size_t)x];
            if (qx == q1) continue;
            const CVector2 m0 = N.MapCorner[k], m2 = N.MapCorner[(k + 1) % 3], mx = N.MapCorner[(k + 2) % 3];
            const float whole = Length(m->Vertices[b].Stok - m->Vertices[a].Stok);
            const float t = Length(m->Vertices[p1].Stok - m->Vertices[a].Stok) / whole;
            const CVector2 m1 = m0 + (m2 - m0) * t;
            S = N;
            S.Init(p1, b, x);
            S.MapCorner[0] = m1;
            S.MapCorner[1] = m2;
            S.MapCorner[2] = mx;
            N.Init(a, p1, x);
            N.MapCorner[0] = m0;
            N.MapCorner[1] = m1;
            N.MapCorner[2] = mx;
            for (CFace *F : {&S, &N}) {
                F->p0 = &m->Vertices[F->i0];
                F->p1 = &m->Vertices[F->i1];
                F->p2 = &m->Vertices[F->i2];
            }
            holder[key(p0, p2)] = holder[key(p2, p0)] = -1;
            holder[key(p0, q1)] = holder[key(q1, qx)] = g;
            holder[key(q1, p2)] = holder[key(p2, qx)] = holder[key(qx, q1)] = f;
            s.f = -1;
            progress = true;
        }
    }
}

// Tag 1 on every degenerate or folded face of m (Degen's tests), the
// slivers closed over where they can be (CloseSlivers).
void TagDegenerate(CObject3D *m) {
    DirectedEdgeMap edges(m->nFaces * 3);
    for (int f = 0; f < m->nFaces; f++) {
        const CFace &F = m->Faces[f];
        edges.Add(F.i0, F.i1, f);
        edges.Add(F.i1, F.i2, f);
        edges.Add(F.i2, F.i0, f);
    }
    // The lowest face other than f holding b -> a; the faces that hold an
    // edge both ways repeat a vertex and are tagged before this is asked.
    auto across = [&](int f, int a, int b) {
        const int g = edges.Find(b, a);
        return g == f ? -1 : g;
    };
    std::vector<int> tagged;
    for (int f = 0; f < m->nFaces; f++) {
        CFace &F = m->Faces[f];
        if (F.i0 == F.i1 || F.i1 == F.i2 || F.i0 == F.i2 || !ValidCorner(m, F.i0) || !ValidCorner(m, F.i1) ||
            !ValidCorner(m, F.i2)) {
            F.Tag = 1;
            continue;
        }
        const CVector &p0 = m->Vertices[F.i0].Stok, &p1 = m->Vertices[F.i1].Stok, &p2 = m->Vertices[F.i2].Stok;
        const float l01 = Length(p1 - p0), l02 = Length(p2 - p0), l12 = Length(p2 - p1);
        bool bad = (l01 < SMALLF && l02 < SMALLF && l12 < SMALLF) || !(l01 > SMALLF) || !(l02 > SMALLF) ||
                   !(l12 > SMALLF);
        if (!bad) bad = Between(p0, p1, p2);
        if (!bad) bad = Length(F.Norm) < 0.5f;
        if (!bad) {
            const int nb[3] = {across(f, F.i0, F.i1), across(f, F.i1, F.i2), across(f, F.i2, F.i0)};
            for (int k = 0; k < 3 && !bad; k++)
                if (nb[k] >= 0 && Dot(F.Norm, m->Faces[nb[k]].Norm) < 0.0f) bad = true;
        }
        if (bad) {
            F.Tag = 1;
            tagged.push_back(f);
        }
    }
    CloseSlivers(m, tagged);
}

void ScaleMesh(CObject3D *o, float s) {
    CMatrix m, n;
    m.Id();
    m.Scaling(s, s, s);
    n.Id();
    o->Apply(m, n);
}

}  // namespace

void CarryOverAttributes(CObject3D *dst, CObject3D *src) {
    if (!dst || !src || dst == src) return;
    memcpy(dst->Name, src->Name, sizeof(dst->Name));
    dst->Name[sizeof(dst->Name) - 1] = '\0';
    dst->Coo = src->Coo;
    dst->Rot = src->Rot;
    for (int i = 0; i < 6; i++) dst->Planes[i] = src->Planes[i];
    dst->nPlanes = src->nPlanes;
    for (int i = 0; i < 16; i++) dst->Lights[i] = src->Lights[i];
    dst->Env = src->Env;
    dst->Reflect = src->Reflect;
    dst->nRef = src->nRef;
    dst->EnvMapping = src->EnvMapping;
    dst->SceneWord = src->SceneWord;
    dst->Layer = src->Layer;
    dst->Group = src->Group;
    if (dst->Text) free(dst->Text);
    dst->Text = src->Text;
    dst->TextSize = src->TextSize;
    src->Text = nullptr;
    src->TextSize = 0;
}

CObject3D *ConvertLinear(CObject3D *obj, float tolPos, float tolMap) { return WeldLinear(obj, tolPos, tolMap, false); }

CObject3D *ConvertLinear(CObject3D *obj) { return WeldLinear(obj, SMALLF, 0.001f, false); }

CObject3D *ConvertLinearScan(CObject3D *obj, float tolPos, float tolMap) {
    return WeldLinear(obj, tolPos, tolMap, true);
}

CObject3D *Degen(CObject3D *obj) {
    if (!obj) return nullptr;
    CObject3D *w = ConvertLinear(obj, SMALLF, SMALLF2);
    CObject3D *m = w->OptimizeMeshBoolean();
    PassText(m, w);
    Release(w);
    ClearMarks(m);
    TagDegenerate(m);
    CObject3D *d = m->DuplicateSelected2(0);
    PassText(d, m);
    Release(m);
    CObject3D *w2 = ConvertLinear(d, SMALLF, SMALLF2);
    Release(d);
    CObject3D *r = w2->OptimizeMeshBoolean();
    PassText(r, w2);
    Release(w2);
    ClearMarks(r);
    return r;
}

CObject3D *Optimize(CObject3D *obj) {
    if (!obj) return nullptr;
    CObject3D *w = ConvertLinear(obj, SMALLF, 0.001f);
    for (int f = 0; f < w->nFaces; f++) w->Faces[f].Tag = w->Faces[f].Tag2 = 0;
    for (int i = 0; i < w->nVertices; i++) w->Vertices[i].Map2.Init(0.0f, 0.0f);
    CObject3D *r = w->OptimizeMeshBooleanTag(1);
    if (!r) r = w->Duplicate2();
    PassText(r, w);
    Release(w);
    r->Layer = obj->Layer;
    r->Group = obj->Group;
    r->SceneWord = obj->SceneWord;
    return r;
}

CObject3D *OEF_Function(CObject3D *obj, float scale) {
    if (!obj) return nullptr;
    // A scale of 0 (or one without a finite inverse) would put 1/0 into
    // every position: it welds at the object's own scale.
    float s = scale;
    if (s == 0.0f || !std::isfinite(s) || !std::isfinite(1.0f / s)) s = 1.0f;
    CObject3D *d = obj->Duplicate2();
    char name[sizeof(d->Name)];
    memcpy(name, d->Name, sizeof(name));
    ScaleMesh(d, 1.0f / s);
    CObject3D *w = ConvertLinear(d, SMALLF, SMALLF2 * 0.1f);
    CObject3D *o = w->OptimizeMeshBoolean_simple();
    PassText(o, w);
    Release(w);
    Release(d);
    ScaleMesh(o, s);
    CObject3D *c = ConvertLinear(o, SMALLF, SMALLF2 * 0.1f);
    Release(o);
    ResetWO(c);
    c->Layer = obj->Layer;
    c->Group = obj->Group;
    memcpy(c->Name, name, sizeof(name));
    return c;
}

void ResetWO(CObject3D *obj) {
    if (!obj) return;
    obj->Modified = 1;
    for (int f = 0; f < obj->nFaces; f++) obj->Faces[f].Tag = obj->Faces[f].Tag2 = 0;
    CVector lo, hi;
    obj->RestExtent(lo, hi, 10000.0f);
    obj->Bounds[0] = lo.x;
    obj->Bounds[1] = lo.y;
    obj->Bounds[2] = lo.z;
    obj->Bounds[3] = hi.x;
    obj->Bounds[4] = hi.y;
    obj->Bounds[5] = hi.z;
}

namespace {

// The neighbour mean of medium and medium2: is_v tells which corners stand
// for the vertex asked.
template <class IsV>
CVector NeighbourMean(CObject3D *obj, int v, IsV is_v) {
    CVector zero;
    zero.Init(0.0f, 0.0f, 0.0f);
    if (!obj || v < 0 || v >= obj->nVertices) return zero;
    for (int i = 0; i < obj->nVertices; i++) obj->Vertices[i].Sel = 0;
    for (int f = 0; f < obj->nFaces; f++) {
        const CFace &F = obj->Faces[f];
        const int c[3] = {F.i0, F.i1, F.i2};
        if (!ValidCorner(obj, c[0]) || !ValidCorner(obj, c[1]) || !ValidCorner(obj, c[2])) continue;
        for (int k = 0; k < 3; k++) {
            if (!is_v(c[k])) continue;
            obj->Vertices[c[(k + 1) % 3]].Sel = 1;
            obj->Vertices[c[(k + 2) % 3]].Sel = 1;
        }
    }
    double x = 0, y = 0, z = 0;
    int n = 0;
    for (int i = 0; i < obj->nVertices; i++) {
        if (obj->Vertices[i].Sel == 0) continue;
        x += obj->Vertices[i].Stok.x;
        y += obj->Vertices[i].Stok.y;
        z += obj->Vertices[i].Stok.z;
        n++;
    }
    if (n == 0) return obj->Vertices[v].Stok;
    CVector r;
    r.Init((float)(x / n), (float)(y / n), (float)(z / n));
    return r;
}

}  // namespace

CVector medium(CObject3D *obj, int v) {
    return NeighbourMean(obj, v, [v](int c) { return c == v; });
}

CVector medium2(CObject3D *obj, int v) {
    if (!obj || v < 0 || v >= obj->nVertices) return NeighbourMean(obj, v, [](int) { return false; });
    const CVector ref = obj->Vertices[v].Placed;
    return NeighbourMean(obj, v, [obj, ref](int c) { return Length(obj->Vertices[c].Placed - ref) < SMALLF; });
}

bool closie(CObject3D *obj, int a, int b) {
    if (!obj || !ValidCorner(obj, a) || !ValidCorner(obj, b)) return false;
    return Length(obj->Vertices[a].Placed - obj->Vertices[b].Placed) < SMALLF;
}

bool closy(CObject3D *obj, int a, int b) {
    if (!obj || !ValidCorner(obj, a) || !ValidCorner(obj, b)) return false;
    const CVertex &p = obj->Vertices[a], &q = obj->Vertices[b];
    return Dist2(p.Stok, q.Stok) < SMALLF * SMALLF && Dist2(p.Map, q.Map) < SMALLF;
}
