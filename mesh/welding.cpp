// Vertex welding and linear conversion. Every weld walks the vertices in
// index order; a vertex joins the lowest-numbered earlier representative
// that passes the weld's test, or becomes a representative itself. The
// members find that representative through a grid of cells at least as
// large as the position tolerance (so only neighbouring cells can hold a
// match), split further by the weld's integer key (cell code and tag, or
// lightmap signature); the reference form tries every earlier
// representative and gives the same meshes.
#include "mesh/welding.h"

#include "mesh/vertex_grid.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

inline float Square2(const CVector2 &a, const CVector2 &b) {
    const float x = a.x - b.x, y = a.y - b.y;
    return x * x + y * y;
}

// The merge test of one weld, with the tolerances read once per call.
struct WeldTest {
    WeldForm form;
    float pos;    // Linear: squared distance bound; others: distance bound
    float map;    // Map bound (squared for Linear, NTLV, Connerie)
    float map2;   // Map2 squared bound (Linear, NTLV)

    WeldTest(WeldForm f, float a, float b) : form(f), pos(0), map(0), map2(0) {
        switch (f) {
        case WeldForm::Linear:
            pos = SMALLF * a;
            map = map2 = SMALLF2;
            break;
        case WeldForm::LinearNTLV:
            pos = SMALLF * a;
            map = map2 = SMALLF2;
            break;
        case WeldForm::Simple:
            pos = SMALLF * a;
            break;
        case WeldForm::Simple_m:
            pos = a;
            map = b;
            break;
        case WeldForm::Connerie:
            pos = 0.0001f;
            map = 0.0001f;
            break;
        }
    }

    bool Keyed() const { return form == WeldForm::Linear || form == WeldForm::LinearNTLV; }

    // The integer key of a vertex: vertices of different keys never weld.
    int64_t Key(const CVertex &v) const {
        if (form == WeldForm::Linear) return ((int64_t)v.Index << 16) | (uint16_t)v.Tag;
        if (form == WeldForm::LinearNTLV) return (int64_t)(uint32_t)v.Index;
        return 0;
    }

    // Largest distance between positions that can pass; not above 0 (or
    // not a number) when no pair can.
    double Reach() const {
        if (form == WeldForm::Linear) return pos > 0.0f ? std::sqrt((double)pos) : 0.0;
        return pos;
    }

    bool operator()(const CVertex &m, const CVertex &t) const {
        switch (form) {
        case WeldForm::Linear:
            return m.Index == t.Index && m.Tag == t.Tag && (m.Stok - t.Stok).Norme2() < pos &&
                   Square2(m.Map, t.Map) < map && Square2(m.Map2, t.Map2) < map2;
        case WeldForm::LinearNTLV:
            return m.Index == t.Index && (m.Stok - t.Stok).Norme() < pos && Square2(m.Map, t.Map) < map &&
                   Square2(m.Map2, t.Map2) < map2;
        case WeldForm::Simple:
            return (m.Stok - t.Stok).Norme() < pos;
        case WeldForm::Simple_m:
            return (m.Stok - t.Stok).Norme() < pos && (m.Map - t.Map).Norme() < map;
        case WeldForm::Connerie:
            return (m.Stok - t.Stok).Norme() < pos && Square2(m.Map, t.Map) < map;
        }
        return false;
    }
};

// Every vertex against every earlier representative.
void WeldLiteral(CObject3D *o, const WeldTest &test, std::vector<int> &merge) {
    CVertex *V = o->Vertices;
    for (int m = 0; m < o->nVertices; m++) {
        V[m].Sel = 1;
        merge[(size_t)m] = -1;
        for (int t = 0; t < m; t++) {
            if (V[t].Sel != 1) continue;
            if (test(V[m], V[t])) {
                V[m].Sel = 0;
                merge[(size_t)m] = t;
                break;
            }
        }
    }
}

inline bool Finite(const CVector &p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// The same representatives through the grid. A match lies closer than the
// reach, so in the vertex's own cell or, along an axis, in the cell before
// or after when the vertex is that close to the border. Each cell's chain
// holds representatives in index order: its first match is its lowest, and
// the lowest over the cells wins. A position that is not finite passes no
// distance test and is left out of the grid.
void WeldGrid(CObject3D *o, const WeldTest &test, std::vector<int> &merge) {
    CVertex *V = o->Vertices;
    const int n = o->nVertices;
    const double reach = test.Reach();
    if (!(reach > 0.0)) {  // a tolerance of 0 (or below) welds nothing
        for (int m = 0; m < n; m++) {
            V[m].Sel = 1;
            merge[(size_t)m] = -1;
        }
        return;
    }
    const GridScale scale(reach);
    VertexGrid grid(n);
    for (int m = 0; m < n; m++) {
        CVertex &v = V[m];
        v.Sel = 1;
        merge[(size_t)m] = -1;
        if (!Finite(v.Stok)) continue;
        const GridCell cell(v.Stok.x, v.Stok.y, v.Stok.z, scale);
        const int64_t g = test.Key(v);
        int best = -1;
        cell.ForNear(g, [&](const VertexGrid::Key &k) {
            for (int t = grid.First(k); t >= 0; t = grid.Next(t)) {
                if (best >= 0 && t > best) break;
                if (test(v, V[t])) {
                    best = t;
                    break;
                }
            }
        });
        if (best >= 0) {
            v.Sel = 0;
            merge[(size_t)m] = best;
        } else {
            grid.Put(cell.Own(g), m);
        }
    }
}

// One coordinate of the cell code: trunc(c s + 256) kept within 0 to 512;
// -1 for a coordinate that is not a number.
inline int CodeAxis(float c, float s) {
    const float t = c * s + 256.0f;
    if (std::isnan(t)) return -1;
    if (t <= 0.0f) return 0;
    if (t >= 512.0f) return 512;
    return (int)t;
}

// Vertex tags from the faces (the last face using a vertex decides), then
// the cell codes of a coarse grid over the object's radius. A mesh whose
// vertices all lie at its origin has the code 0 everywhere.
void PrepareCellCodes(CObject3D *o) {
    for (int f = 0; f < o->nFaces; f++) {
        const CFace &F = o->Faces[f];
        const int16_t tag = (int16_t)(uint16_t)(F.Tag & 0xFFFF);
        o->Vertices[F.i0].Tag = tag;
        o->Vertices[F.i1].Tag = tag;
        o->Vertices[F.i2].Tag = tag;
    }
    const float R = o->CalculateRadius();
    const float s = R > 0.0f ? 256.0f / R : 0.0f;
    for (int i = 0; i < o->nVertices; i++) {
        CVertex &v = o->Vertices[i];
        if (!(R > 0.0f)) {
            v.Index = 0;
            continue;
        }
        const int x = CodeAxis(v.Stok.x, s), y = CodeAxis(v.Stok.y, s), z = CodeAxis(v.Stok.z, s);
        v.Index = (x < 0 || y < 0 || z < 0) ? -1 : x + 512 * y + 262144 * z;
    }
}

// Lightmap signature: the lightmap numbers of the faces around a vertex,
// shifted in one after the other (wrapping 32-bit arithmetic).
void PrepareSignatures(CObject3D *o) {
    for (int i = 0; i < o->nVertices; i++) o->Vertices[i].Index = 0;
    for (int f = 0; f < o->nFaces; f++) {
        const CFace &F = o->Faces[f];
        for (int c : {F.i0, F.i1, F.i2}) {
            CVertex &v = o->Vertices[c];
            v.Index = (int32_t)(((uint32_t)v.Index << 10) + (uint32_t)F.nL);
        }
    }
}

// Settings carried by every weld; the name and EnvMapping only by some,
// Layer by all but ConvertConnerie, Group by none.
void CarrySettings(CObject3D *r, const CObject3D *src, bool name, bool envMapping, bool layer) {
    r->Coo = src->Coo;
    r->Rot = src->Rot;
    for (int i = 0; i < 6; i++) r->Planes[i] = src->Planes[i];
    r->nPlanes = src->nPlanes;
    for (int i = 0; i < 16; i++) r->Lights[i] = src->Lights[i];
    r->Env = src->Env;
    r->Reflect = src->Reflect;
    r->nRef = src->nRef;
    if (envMapping) r->EnvMapping = src->EnvMapping;
    if (layer) r->Layer = src->Layer;
    if (name) naming(r->Name, src->Name);
}

}  // namespace

// The result's key count stays 0 while the normals are computed, so each
// pass is the plain one.
void KeyNormalsFromPositions(CObject3D *r, int keys) {
    for (int k = 0; k < keys; k++) {
        CShortVertex *key = r->VerticesKeys[k];
        for (int i = 0; i < r->nVertices; i++) r->Vertices[i].Stok = key[i].Stok;
        r->CalculateNormals(-1);
        for (int i = 0; i < r->nVertices; i++) key[i].Norm = r->Vertices[i].Norm;
    }
    if (keys > 0) {
        for (int i = 0; i < r->nVertices; i++) r->Vertices[i].Stok = r->VerticesKeys[0][i].Stok;
        r->CalculateNormals(-1);
    }
}

namespace {

CObject3D *Weld(CObject3D *o, WeldForm form, float a, float b, bool literal) {
    const WeldTest test(form, a, b);
    const int nv = o->nVertices > 0 ? o->nVertices : 0;
    const int nf = o->nFaces > 0 ? o->nFaces : 0;
    const bool connerie = form == WeldForm::Connerie;
    const bool simple = form == WeldForm::Simple || form == WeldForm::Simple_m;

    // 1. The merge keys.
    if (form == WeldForm::Linear) PrepareCellCodes(o);
    if (form == WeldForm::LinearNTLV) PrepareSignatures(o);

    // 2. The weld.
    std::vector<int> merge((size_t)nv, -1);
    if (literal)
        WeldLiteral(o, test, merge);
    else
        WeldGrid(o, test, merge);

    // 3. The result, with room for the representatives and every face (as
    // much as the weld can write), counts 0.
    int reps = 0;
    for (int i = 0; i < nv; i++) reps += merge[(size_t)i] < 0;
    CObject3D *r = new CObject3D;
    r->Vertices = new CVertex[(size_t)reps];
    r->Faces = new CFace[(size_t)nf];
    r->nVertices = r->nFaces = 0;
    r->Env = 0;

    // 4. Representatives in index order; their Index becomes the new one.
    for (int i = 0; i < nv; i++) {
        CVertex &s = o->Vertices[i];
        if (merge[(size_t)i] >= 0) continue;
        CVertex &d = r->Vertices[r->nVertices];
        if (connerie) {
            d = CVertex();
            d.Stok = s.Stok;
            d.Norm = s.Norm;
            d.Map = s.Map;
            d.Map2 = s.Map2;
            d.Diffuse = s.Diffuse;
        } else {
            d = s;
        }
        s.Index = r->nVertices++;
    }

    // Morph keys of the simple forms, one entry per representative.
    const int keys = simple ? std::min(std::max(o->nKeys, 0), MAX_MORPH_KEYS) : 0;
    for (int k = 0; k < keys; k++) {
        CShortVertex *key = new CShortVertex[(size_t)(r->nVertices > 0 ? r->nVertices : 0)]();
        const CShortVertex *src = o->VerticesKeys[k];
        if (src)
            for (int i = 0, j = 0; i < nv; i++)
                if (merge[(size_t)i] < 0) key[j++] = src[i];
        r->VerticesKeys[k] = key;
    }

    // 5. Faces re-indexed; those whose corners weld together dropped
    // (kept by the fixed-tolerance weld).
    auto corner = [&](int v) {
        const int rep = merge[(size_t)v] >= 0 ? merge[(size_t)v] : v;
        return (int)o->Vertices[rep].Index;
    };
    for (int f = 0; f < nf; f++) {
        const CFace &s = o->Faces[f];
        const int c0 = corner(s.i0), c1 = corner(s.i1), c2 = corner(s.i2);
        if (!connerie && (c0 == c1 || c1 == c2 || c0 == c2)) continue;
        CFace &d = r->Faces[r->nFaces++];
        if (connerie) {
            d = CFace();
            d.Norm = s.Norm;
            d.nT = s.nT;
            d.Ref = s.Ref;
            d.Diffuse = s.Diffuse;
            d.Tag = 0;
            d.nL = 0;
        } else {
            d = s;
        }
        d.Init(c0, c1, c2);
        d.f01 = d.f12 = d.f20 = -2;
        if (form != WeldForm::Linear)
            for (int k = 0; k < 3; k++) d.MapCorner[k].Init(0.0f, 0.0f);
    }

    // 6. Pointers and normals; 7. key normals.
    r->SetFaces();
    r->CalculateNormals(-1);
    if (keys > 0) {
        KeyNormalsFromPositions(r, keys);
        r->nKeys = keys;
        CopyTextBlock(r, o);
    }

    // 8. Settings.
    const bool named = form == WeldForm::Linear || simple;
    CarrySettings(r, o, named, named, form != WeldForm::Connerie);
    return r;
}

}  // namespace

CObject3D *CObject3D::ConvertLinear(float factor) { return Weld(this, WeldForm::Linear, factor, 0.0f, false); }

CObject3D *CObject3D::ConvertLinearNTLV(float factor) {
    return Weld(this, WeldForm::LinearNTLV, factor, 0.0f, false);
}

CObject3D *CObject3D::ConvertLinearSimple(float factor) {
    return Weld(this, WeldForm::Simple, factor, 0.0f, false);
}

CObject3D *CObject3D::ConvertLinearSimple_m(float dpos, float dmap) {
    return Weld(this, WeldForm::Simple_m, dpos, dmap, false);
}

CObject3D *ConvertConnerie(CObject3D *obj) { return Weld(obj, WeldForm::Connerie, 0.0f, 0.0f, false); }

CObject3D *ConvertLinearReference(CObject3D *obj, WeldForm form, float a, float b) {
    return Weld(obj, form, a, b, true);
}
