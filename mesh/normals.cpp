// Face and vertex normals of a mesh: the per-face routines, the whole-mesh
// variants (rest pose, morph keys, smoothing across coincident vertices,
// smoothing groups), reversal of normals and winding, and the table of
// coincident vertices.
#include "mesh/object3d.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

const int MCV_ROW = 32;  // ints per row: 31 indices and the closing -1

// A corner usable for the normal: both edges longer than SMALLF and not
// parallel (|cos| < 1 - SMALLF), by the guarded lengths; n gets
// unit((e2 / l2) x (e1 / l1)).
bool CornerNormal(const CVector &e1, const CVector &e2, CVector &n) {
    const float l1 = e1.Norme(), l2 = e2.Norme();
    if (!(l1 > SMALLF) || !(l2 > SMALLF)) return false;
    const CVector u1 = e1 / l1, u2 = e2 / l2;
    if (!(f_abs(u1 | u2) < 1.0f - SMALLF)) return false;
    n = u2 ^ u1;
    n.Normalise();
    return true;
}

// Unit face normal by the first usable corner P0, P1, P2; zero when none.
CVector RobustFaceNormal(const CVector &p0, const CVector &p1, const CVector &p2) {
    CVector n;
    if (CornerNormal(p1 - p0, p2 - p0, n)) return n;
    if (CornerNormal(p2 - p1, p0 - p1, n)) return n;
    if (CornerNormal(p0 - p2, p1 - p2, n)) return n;
    n.Init(0.0f, 0.0f, 0.0f);
    return n;
}

// The three cross products of one face, each along (P2 - P0) x (P1 - P0).
inline CVector CrossAt0(const CVector &p0, const CVector &p1, const CVector &p2) { return (p2 - p0) ^ (p1 - p0); }
inline CVector CrossAt1(const CVector &p0, const CVector &p1, const CVector &p2) { return (p0 - p1) ^ (p2 - p1); }
inline CVector CrossAt2(const CVector &p0, const CVector &p1, const CVector &p2) { return (p2 - p1) ^ (p2 - p0); }

// Normal by the corner opposite the shortest edge (P0 on ties).
CVector ShortestEdgeNormal(const CVector &p0, const CVector &p1, const CVector &p2) {
    const float l01 = (p1 - p0).Norme(), l02 = (p2 - p0).Norme(), l12 = (p2 - p1).Norme();
    CVector n;
    if (l01 < l02 && l01 < l12)
        n = CrossAt2(p0, p1, p2);
    else if (l02 < l01 && l02 < l12)
        n = CrossAt1(p0, p1, p2);
    else
        n = CrossAt0(p0, p1, p2);
    n.Normalise();
    return n;
}

void ClearVertexNormals(CObject3D *o) {
    for (int i = 0; i < o->nVertices; i++) o->Vertices[i].Norm.Init(0.0f, 0.0f, 0.0f);
}

void NormaliseVertexNormals(CObject3D *o) {
    for (int i = 0; i < o->nVertices; i++) o->Vertices[i].Norm.Normalise();
}

// Sel 0 on the vertices of the faces of the tag (all faces for -1), -1
// elsewhere; the normals of the marked vertices cleared.
void MarkTaggedVertices(CObject3D *o, int tag) {
    for (int i = 0; i < o->nVertices; i++) o->Vertices[i].Sel = (tag == -1) ? 0 : -1;
    if (tag != -1)
        for (int f = 0; f < o->nFaces; f++) {
            const CFace &F = o->Faces[f];
            if (F.Tag != tag) continue;
            o->Vertices[F.i0].Sel = o->Vertices[F.i1].Sel = o->Vertices[F.i2].Sel = 0;
        }
    for (int i = 0; i < o->nVertices; i++)
        if (o->Vertices[i].Sel == 0) o->Vertices[i].Norm.Init(0.0f, 0.0f, 0.0f);
}

// Every face's normal added by `face` to its vertices, all open (Sel 0,
// Index 1), then normalised; with a tag, only the tag's vertices are
// cleared and normalised again, and no face is added.
void SumFaceNormals(CObject3D *o, int tag, void (*face)(CFace *, CObject3D *)) {
    if (tag != -1) {
        MarkTaggedVertices(o, tag);
        NormaliseVertexNormals(o);
        return;
    }
    for (int i = 0; i < o->nVertices; i++) {
        o->Vertices[i].Sel = 0;
        o->Vertices[i].Norm.Init(0.0f, 0.0f, 0.0f);
        o->Vertices[i].Index = 1;
    }
    for (int f = 0; f < o->nFaces; f++) face(&o->Faces[f], o);
    NormaliseVertexNormals(o);
}

// Adds n to every vertex of non-zero Index within SMALLF of a corner.
void SpreadByDistance(CObject3D *o, const CFace *f, const CVector &n) {
    const CVector &a = o->Vertices[f->i0].Stok, &b = o->Vertices[f->i1].Stok, &c = o->Vertices[f->i2].Stok;
    for (int i = 0; i < o->nVertices; i++) {
        CVertex &v = o->Vertices[i];
        if (v.Index == 0) continue;
        if ((v.Stok - a).Norme() < SMALLF || (v.Stok - b).Norme() < SMALLF || (v.Stok - c).Norme() < SMALLF) {
            v.Norm += n;
            v.Sel++;
        }
    }
}

// The key loop shared by the routines that compute key normals: the rest
// pose is parked in Calc / NormCalc, each key posed in Stok, its normals
// computed by perKey and copied into the key.
template <class F>
void ForEachKeyPose(CObject3D *o, F perKey) {
    for (int k = 0; k < o->nKeys && k < MAX_MORPH_KEYS; k++) {
        CShortVertex *key = o->VerticesKeys[k];
        if (!key) continue;
        for (int i = 0; i < o->nVertices; i++) o->Vertices[i].Stok = key[i].Stok;
        perKey();
        for (int i = 0; i < o->nVertices; i++) key[i].Norm = o->Vertices[i].Norm;
    }
}

void SaveRestPose(CObject3D *o) {
    for (int i = 0; i < o->nVertices; i++) {
        o->Vertices[i].Calc = o->Vertices[i].Stok;
        o->Vertices[i].NormCalc = o->Vertices[i].Norm;
    }
}

void RestoreRestPose(CObject3D *o) {
    for (int i = 0; i < o->nVertices; i++) {
        o->Vertices[i].Stok = o->Vertices[i].Calc;
        o->Vertices[i].Norm = o->Vertices[i].NormCalc;
    }
}

// Cell of the coincidence grid along one axis, clamped so that far or huge
// coordinates share the end cells (the distance test decides anyway).
inline int64_t GridCell(float x, float cell) {
    double c = std::floor((double)x / (double)cell);
    if (c > 1e15) c = 1e15;
    if (c < -1e15) c = -1e15;
    return (int64_t)c;
}

struct CellKey {
    int64_t x, y, z;
    bool operator==(const CellKey &o) const { return x == o.x && y == o.y && z == o.z; }
};
struct CellHash {
    size_t operator()(const CellKey &k) const {
        uint64_t h = (uint64_t)k.x * 0x9E3779B97F4A7C15ull;
        h ^= (uint64_t)k.y * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
        h ^= (uint64_t)k.z * 0x165667B19E3779F9ull + (h << 6) + (h >> 2);
        return (size_t)h;
    }
};

}  // namespace

// ---------------------------------------------------------------------------
// Per-face routines

void FaceNormalePrecalc(CFace *f, CObject3D *obj) {
    CVertex *v = obj->Vertices;
    const CVector n = RobustFaceNormal(v[f->i0].Stok, v[f->i1].Stok, v[f->i2].Stok);
    f->Norm = n;
    v[f->i0].Norm += n;
    v[f->i1].Norm += n;
    v[f->i2].Norm += n;
}

void FaceNormalePrecalcTag(CFace *f, CObject3D *obj) {
    CVertex *v = obj->Vertices;
    const CVector n = RobustFaceNormal(v[f->i0].Stok, v[f->i1].Stok, v[f->i2].Stok);
    f->Norm = n;
    if (v[f->i0].Sel == 0) v[f->i0].Norm += n;
    if (v[f->i1].Sel == 0) v[f->i1].Norm += n;
    if (v[f->i2].Sel == 0) v[f->i2].Norm += n;
}

void FaceNormalePrecalcBase(CFace *f, CObject3D *obj) {
    const CVertex *v = obj->Vertices;
    CVector n = CrossAt0(v[f->i0].Stok, v[f->i1].Stok, v[f->i2].Stok);
    n.Normalise();
    f->Norm = n;
}

void FaceNormalePrecalcBase2(CFace *f, CObject3D *obj) {
    const CVertex *v = obj->Vertices;
    f->NormCalc = CrossAt0(v[f->i0].Calc, v[f->i1].Calc, v[f->i2].Calc);
}

void FaceNormalePrecalc2(CFace f, CObject3D *obj) {
    CVertex *v = obj->Vertices;
    const CVector n = CrossAt0(v[f.i0].Stok, v[f.i1].Stok, v[f.i2].Stok);
    v[f.i0].NormCalc += n;
    v[f.i1].NormCalc += n;
    v[f.i2].NormCalc += n;
}

void FaceNormalePrecalcXX(CFace &f, CObject3D *obj) {
    CVertex *v = obj->Vertices;
    const CVector &p0 = v[f.i0].Stok, &p1 = v[f.i1].Stok, &p2 = v[f.i2].Stok;
    const CVector c1 = CrossAt1(p0, p1, p2), c0 = CrossAt0(p0, p1, p2);
    const float l1 = c1.Norme(), l0 = c0.Norme();
    if (l1 >= l0)
        f.Norm = l1 > 0.0f ? c1 / l1 : c1;
    else
        f.Norm = c0 / l0;
    v[f.i0].Norm += c0;
    v[f.i1].Norm += c0;
    v[f.i2].Norm += c0;
}

void FaceNormalePrecalc_allsmoothing(CFace *f, CObject3D *obj) {
    CVertex *v = obj->Vertices;
    CVector n = CrossAt0(v[f->i0].Stok, v[f->i1].Stok, v[f->i2].Stok);
    n.Normalise();
    f->Norm = n;
    if (!obj->MCV) {
        SpreadByDistance(obj, f, n);
        return;
    }
    for (int corner : {f->i0, f->i1, f->i2}) {
        const int32_t *row = obj->MCV + (size_t)corner * MCV_ROW;
        for (int j = 0; j < MCV_ROW && row[j] >= 0; j++) {
            CVertex &w = v[row[j]];
            if (w.Index == 0) continue;
            w.Norm += n;
            w.Sel++;
        }
    }
}

void FaceNormalePrecalc_allsmoothing_a(CFace *f, CObject3D *obj) {
    CVertex *v = obj->Vertices;
    CVector n = CrossAt0(v[f->i0].Stok, v[f->i1].Stok, v[f->i2].Stok);
    n.Normalise();
    f->Norm = n;
    SpreadByDistance(obj, f, n);
}

// ---------------------------------------------------------------------------
// Whole-mesh variants

void CObject3D::CalculateNormals(int tag) {
    if (nKeys > 0) {
        // Face normals are left as the last key made them: the passes below
        // recompute all of them (-1) or only the tagged ones.
        SaveRestPose(this);
        if (tag == -2) CreateMCV();
        ForEachKeyPose(this, [&] {
            if (tag == -2)
                CalculateNormalsBasic(-1);
            else
                CalculateNormalsSimple(-1);
        });
        if (tag == -2) FreeMCV();
        RestoreRestPose(this);
    }
    if (tag == -1) {
        ClearVertexNormals(this);
        for (int f = 0; f < nFaces; f++) FaceNormalePrecalc(&Faces[f], this);
        NormaliseVertexNormals(this);
        return;
    }
    MarkTaggedVertices(this, tag);
    for (int f = 0; f < nFaces; f++)
        if (Faces[f].Tag == tag) FaceNormalePrecalcTag(&Faces[f], this);
    for (int i = 0; i < nVertices; i++)
        if (Vertices[i].Sel == 0) Vertices[i].Norm.Normalise();
}

void CObject3D::CalculateNormalsQuick() {
    ClearVertexNormals(this);
    for (int f = 0; f < nFaces; f++) FaceNormalePrecalcXX(Faces[f], this);
    NormaliseVertexNormals(this);
}

void CObject3D::CalculateNormalsSimple(int tag) { SumFaceNormals(this, tag, FaceNormalePrecalc); }

void CObject3D::CalculateNormalsBasic(int tag) { SumFaceNormals(this, tag, FaceNormalePrecalc_allsmoothing); }

void CObject3D::CalculateNormals2a(int tag) {
    MarkTaggedVertices(this, tag);
    for (int i = 0; i < nVertices; i++) Vertices[i].Index = (tag == -1) ? 1 : 0;
    if (tag != -1)
        for (int f = 0; f < nFaces; f++) {
            const CFace &F = Faces[f];
            if (F.Tag != tag) continue;
            Vertices[F.i0].Index = Vertices[F.i1].Index = Vertices[F.i2].Index = 1;
        }
    for (int f = 0; f < nFaces; f++)
        if (tag == -1 || Faces[f].Tag == tag) FaceNormalePrecalc_allsmoothing_a(&Faces[f], this);
    NormaliseVertexNormals(this);
}

// Both forms compute the key normals once through the coincidence table,
// then every group by its own tag. The key loop does not put the rest pose
// back: the groups are computed on the positions of the last key, which
// stay in Stok.
static void NormalsByGroups(CObject3D *o, bool direct) {
    if (o->nKeys > 0) {
        o->CreateMCV();
        ForEachKeyPose(o, [&] { o->CalculateNormalsBasic(-1); });
        o->FreeMCV();
    }
    std::vector<int> groups;
    std::unordered_set<int> seen;
    for (int f = 0; f < o->nFaces; f++)
        if (seen.insert(o->Faces[f].Tag).second) groups.push_back(o->Faces[f].Tag);
    for (int t : groups) {
        if (direct)
            o->CalculateNormals2a(t);
        else
            o->CalculateNormals(t);
    }
}

void CObject3D::CalculateNormalsSmoothingGroups() { NormalsByGroups(this, false); }

void CObject3D::CalculateNormalsSmoothingGroups2() { NormalsByGroups(this, true); }

void CObject3D::CalculateFaceNormals() {
    for (int f = 0; f < nFaces; f++) {
        const CFace &F = Faces[f];
        Faces[f].Norm = ShortestEdgeNormal(Vertices[F.i0].Stok, Vertices[F.i1].Stok, Vertices[F.i2].Stok);
    }
}

void CObject3D::CalculateFaceNormalsCalc() {
    for (int f = 0; f < nFaces; f++) {
        const CFace &F = Faces[f];
        Faces[f].NormCalc = ShortestEdgeNormal(Vertices[F.i0].Calc, Vertices[F.i1].Calc, Vertices[F.i2].Calc);
    }
}

void CObject3D::InvertNormals() {
    for (int f = 0; f < nFaces; f++) Faces[f].Norm = -Faces[f].Norm;
    for (int i = 0; i < nVertices; i++) Vertices[i].Norm = -Vertices[i].Norm;
}

void CObject3D::InverseOrientation(int withNormals) {
    for (int f = 0; f < nFaces; f++) std::swap(Faces[f].i1, Faces[f].i2);
    SetFaces();
    if (withNormals) InvertNormals();
}

// ---------------------------------------------------------------------------
// Coincident-vertex table

void CObject3D::MCVSet(int v, int w) {
    int32_t *row = MCV + (size_t)v * MCV_ROW;
    int j = 0;
    while (j < MCV_ROW - 1 && row[j] >= 0) j++;
    if (j >= MCV_ROW - 1) return;  // row full: 31 indices
    row[j] = w;
    row[j + 1] = -1;
}

// Every pair closer than SMALLF2 lies in the same or an adjacent cell of a
// grid of SMALLF2 cells, so each vertex is compared with the vertices of 27
// cells only; the rows are the ones of the all-pairs test.
void CObject3D::CreateMCV() {
    FreeMCV();
    MCV = (int32_t *)calloc((size_t)(nVertices > 0 ? nVertices : 1) * MCV_ROW, sizeof(int32_t));
    for (int v = 0; v < nVertices; v++) MCV[(size_t)v * MCV_ROW] = -1;
    const float tol = SMALLF2;
    // Cells a little wider than the tolerance: a pair that passes the
    // distance test is never more than one cell apart on an axis.
    const float cell = tol > 0.0f ? tol * 1.01f : 1e-30f;
    std::unordered_map<CellKey, std::vector<int>, CellHash> grid;
    grid.reserve((size_t)nVertices);
    std::vector<CellKey> keys((size_t)nVertices);
    std::vector<char> finite((size_t)nVertices);
    for (int v = 0; v < nVertices; v++) {
        const CVector &p = Vertices[v].Stok;
        finite[v] = std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
        if (!finite[v]) continue;  // no distance to such a point is below the tolerance
        keys[v] = CellKey{GridCell(p.x, cell), GridCell(p.y, cell), GridCell(p.z, cell)};
        grid[keys[v]].push_back(v);
    }
    std::vector<int> near;
    for (int v = 0; v < nVertices; v++) {
        if (!finite[v]) continue;
        near.clear();
        const CellKey &k = keys[v];
        for (int dx = -1; dx <= 1; dx++)
            for (int dy = -1; dy <= 1; dy++)
                for (int dz = -1; dz <= 1; dz++) {
                    auto it = grid.find(CellKey{k.x + dx, k.y + dy, k.z + dz});
                    if (it == grid.end()) continue;
                    for (int w : it->second)
                        if ((Vertices[v].Stok - Vertices[w].Stok).Norme() < tol) near.push_back(w);
                }
        std::sort(near.begin(), near.end());
        near.erase(std::unique(near.begin(), near.end()), near.end());
        for (int w : near) MCVSet(v, w);
    }
}

void CObject3D::FreeMCV() {
    free(MCV);
    MCV = nullptr;
}
