// Copies of part of a mesh (by face tag or texture number), the weld of the
// vertices sharing a grid cell, winding reversal, the double-sided copy, the
// spherified copy and the rebuild of a mesh into two smoothing groups.
#include "mesh/generator.h"
#include "mesh/object3d.h"
#include "mesh/vertex_grid.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

struct SelectionCopy {
    bool settings;   // name, settings, keys and key texts carried
    bool skinning;   // skinning weights and bone indices carried
};

// The faces chosen by pick and the vertices they use, in source order. The
// source's flag words are left marking the used vertices.
template <class Pick>
CObject3D *CopySelection(CObject3D *src, Pick pick, SelectionCopy how) {
    for (int i = 0; i < src->nVertices; i++) src->Vertices[i].Sel = 0;
    int S = 0;
    for (int f = 0; f < src->nFaces; f++) {
        const CFace &F = src->Faces[f];
        if (!pick(F)) continue;
        src->Vertices[F.i0].Sel = src->Vertices[F.i1].Sel = src->Vertices[F.i2].Sel = 1;
        S++;
    }
    std::vector<int> remap((size_t)src->nVertices, -1);
    int M = 0;
    for (int i = 0; i < src->nVertices; i++)
        if (src->Vertices[i].Sel) remap[(size_t)i] = M++;
    CObject3D *o = new CObject3D;
    o->Init(M, S);
    if (how.settings) {
        o->nKeys = src->nKeys;
        for (int k = 0; k < src->nKeys && k < MAX_MORPH_KEYS; k++) {
            o->VerticesKeys[k] = new CShortVertex[M > 0 ? M : 0]();
            const CShortVertex *key = src->VerticesKeys[k];
            if (!key) continue;
            for (int i = 0; i < src->nVertices; i++)
                if (remap[(size_t)i] >= 0) o->VerticesKeys[k][remap[(size_t)i]] = key[i];
        }
        CopyTextBlock(o, src);
    }
    for (int i = 0; i < src->nVertices; i++) {
        if (remap[(size_t)i] < 0) continue;
        const CVertex &s = src->Vertices[i];
        CVertex d = CVertex();
        d.Stok = s.Stok;
        d.Norm = s.Norm;
        d.Map = s.Map;
        d.Map2 = s.Map2;
        d.Diffuse = s.Diffuse;
        if (how.skinning)
            for (int w = 0; w < 4; w++) {
                d.Weights[w] = s.Weights[w];
                d.Bones[w] = s.Bones[w];
            }
        o->Vertices[remap[(size_t)i]] = d;
    }
    int n = 0;
    for (int f = 0; f < src->nFaces; f++) {
        const CFace &s = src->Faces[f];
        if (!pick(s)) continue;
        CFace d = CFace();
        d.f01 = d.f12 = d.f20 = -2;
        d.Init(remap[(size_t)s.i0], remap[(size_t)s.i1], remap[(size_t)s.i2]);
        d.Norm = s.Norm;
        d.Tag = s.Tag;
        d.nT = s.nT;
        d.nT2 = s.nT2;
        d.Ref = s.Ref;
        d.nL = s.nL;
        d.Aux = s.Aux;
        d.Diffuse = s.Diffuse;
        for (int k = 0; k < 3; k++) d.MapCorner[k] = s.MapCorner[k];
        o->Faces[n++] = d;
    }
    o->SetFaces();
    if (how.settings) CopyResultSettings(o, src);
    return o;
}

// Grid cell of one coordinate: trunc(x k), kept as a float so that any
// coordinate has one; -0 is folded onto 0.
inline float Cell(float x, float k) { return std::trunc(x * k) + 0.0f; }

// The cell of a point as a key of the shared vertex grid: the bit patterns
// of the three cell floats, so that cells match exactly when their floats
// are equal.
VertexGrid::Key CellOf(const CVector &p, float k) {
    const float c[3] = {Cell(p.x, k), Cell(p.y, k), Cell(p.z, k)};
    uint32_t b[3];
    memcpy(b, c, sizeof(b));
    return VertexGrid::Key{0, (int64_t)b[0], (int64_t)b[1], (int64_t)b[2]};
}

}  // namespace

CObject3D *CObject3D::DuplicateSelected2(int tag) {
    return CopySelection(this, [tag](const CFace &f) { return f.Tag == tag; }, {true, true});
}

CObject3D CObject3D::DuplicateSelected(int tag) { return TakeResult(DuplicateSelected2(tag)); }

CObject3D *CObject3D::DuplicateSelected_nT2(int n) {
    if (n >= 0) return CopySelection(this, [n](const CFace &f) { return f.nT == n; }, {false, false});
    const int other = -n - 1;
    return CopySelection(this, [other](const CFace &f) { return f.nT != other; }, {false, false});
}

CObject3D CObject3D::DuplicateSelected_nT(int n) { return TakeResult(DuplicateSelected_nT2(n)); }

// Each vertex joins the first earlier vertex of its cell: a hash of the
// cells met so far gives that vertex directly. A cell with a coordinate
// that is not a number matches no other, as in a direct comparison.
CObject3D *CObject3D::Regroupe2(float eps) {
    const float k = std::trunc(1.0f / eps);
    VertexGrid first(nVertices);
    // The new index of every vertex, also kept apart from the vertex
    // records so the face pass reads 4 bytes a corner, not a whole record.
    std::vector<int> index((size_t)(nVertices > 0 ? nVertices : 0));
    int kept = 0;
    for (int i = 0; i < nVertices; i++) {
        CVertex &v = Vertices[i];
        v.Sel = 1;
        if (!std::isnan(Cell(v.Stok.x, k)) && !std::isnan(Cell(v.Stok.y, k)) && !std::isnan(Cell(v.Stok.z, k))) {
            const VertexGrid::Key c = CellOf(v.Stok, k);
            const int earlier = first.First(c);
            if (earlier >= 0) {
                v.Sel = 0;
                v.Index = index[(size_t)i] = index[(size_t)earlier];
                continue;
            }
            first.Put(c, i);
        }
        v.Index = index[(size_t)i] = kept++;
    }
    CObject3D *o = new CObject3D;
    o->Init(kept, nFaces);
    o->nKeys = nKeys;
    for (int key = 0; key < nKeys && key < MAX_MORPH_KEYS; key++)
        o->VerticesKeys[key] = new CShortVertex[kept > 0 ? kept : 0]();
    for (int i = 0; i < nVertices; i++) {
        const CVertex &s = Vertices[i];
        if (!s.Sel) continue;
        CVertex d = CVertex();
        d.Stok = s.Stok;
        d.Norm = s.Norm;
        d.Map = s.Map;
        d.Map2 = s.Map2;
        d.Diffuse = s.Diffuse;
        for (int w = 0; w < 4; w++) {
            d.Bones[w] = s.Bones[w];
            d.Weights[w] = s.Weights[w];
        }
        o->Vertices[s.Index] = d;
        for (int key = 0; key < nKeys && key < MAX_MORPH_KEYS; key++)
            if (VerticesKeys[key]) o->VerticesKeys[key][s.Index] = VerticesKeys[key][i];
    }
    int n = 0;
    for (int f = 0; f < nFaces; f++) {
        const CFace &s = Faces[f];
        const int a = index[(size_t)s.i0], b = index[(size_t)s.i1], c = index[(size_t)s.i2];
        if (a == b && b == c) continue;
        CFace d = CFace();
        d.f01 = d.f12 = d.f20 = -2;
        d.Init(a, b, c);
        d.Norm = s.Norm;
        d.Tag = s.Tag;
        d.nT = s.nT;
        d.nT2 = s.nT2;
        d.Ref = s.Ref;
        d.Diffuse = s.Diffuse;
        for (int j = 0; j < 3; j++) d.MapCorner[j] = s.MapCorner[j];
        d.Tag2 = (int16_t)f;
        o->Faces[n++] = d;
    }
    o->nFaces = n;
    o->SetFaces();
    CopyResultSettings(o, this);
    o->Attribut = CObject3D().Attribut;
    return o;
}

CObject3D *CObject3D::Regroupe2() { return Regroupe2(SMALLF2); }

CObject3D CObject3D::Regroupe() { return TakeResult(Regroupe2(SMALLF2)); }

CObject3D *CObject3D::Inverse2() {
    CObject3D *o = new CObject3D;
    o->Init(nVertices, nFaces);
    for (int i = 0; i < nVertices; i++) {
        o->Vertices[i] = Vertices[i];
        o->Vertices[i].Norm.neg();
    }
    for (int f = 0; f < nFaces; f++) {
        CFace &d = o->Faces[f];
        d = Faces[f];
        d.Init(Faces[f].i0, Faces[f].i2, Faces[f].i1);
        d.Norm.neg();
    }
    o->SetFaces();
    CopyResultSettings(o, this);
    return o;
}

CObject3D CObject3D::Inverse() { return TakeResult(Inverse2()); }

CObject3D *CObject3D::Dedouble2() {
    const int V = nVertices;
    CObject3D *o = new CObject3D;
    o->Init(2 * V, 2 * nFaces);
    for (int i = 0; i < V; i++) o->Vertices[i] = o->Vertices[V + i] = Vertices[i];
    for (int f = 0; f < nFaces; f++) {
        const CFace &s = Faces[f];
        o->Faces[2 * f] = s;
        CFace &back = o->Faces[2 * f + 1];
        back = s;
        back.Init(s.i0 + V, s.i2 + V, s.i1 + V);
    }
    o->SetFaces();
    CopyResultSettings(o, this);
    o->CalculateNormals(-1);
    return o;
}

CObject3D CObject3D::Dedouble() { return TakeResult(Dedouble2()); }

// A vertex at the origin has no direction and stays where it is.
CObject3D *CObject3D::Normalize2() {
    const float R = CalculateRadius();
    CObject3D *o = new CObject3D;
    o->Init(nVertices, nFaces);
    for (int i = 0; i < nVertices; i++) {
        CVertex &v = o->Vertices[i];
        v = Vertices[i];
        const float l = v.Stok.Norme();
        if (l > 0.0f) v.Stok *= R / l;
    }
    for (int f = 0; f < nFaces; f++) o->Faces[f] = Faces[f];
    o->SetFaces();
    CopyResultSettings(o, this);
    return o;
}

CObject3D CObject3D::Normalize() { return TakeResult(Normalize2()); }

// The morph keys follow the new vertex list: the group copies carry them
// through their own vertex maps, one after the other as the vertices are.
void CObject3D::SmoothingGroupFaces() {
    CObject3D *A = DuplicateSelected2(0);
    CObject3D *B = DuplicateSelected2(1);
    CGenerator gen(A->nVertices + B->nVertices, A->nFaces + B->nFaces);
    delete[] Vertices;
    delete[] Faces;
    Vertices = nullptr;
    Faces = nullptr;
    FreeMCV();
    gen.Add(A);
    gen.Add(B);
    const int keys = nKeys;
    for (int k = 0; k < keys && k < MAX_MORPH_KEYS; k++) {
        delete[] VerticesKeys[k];
        VerticesKeys[k] = nullptr;
        if (!A->VerticesKeys[k] || !B->VerticesKeys[k]) continue;
        CShortVertex *key = new CShortVertex[gen.nVertices > 0 ? gen.nVertices : 0];
        for (int i = 0; i < A->nVertices; i++) key[i] = A->VerticesKeys[k][i];
        for (int i = 0; i < B->nVertices; i++) key[A->nVertices + i] = B->VerticesKeys[k][i];
        VerticesKeys[k] = key;
    }
    Init(gen.nVertices, gen.nFaces);
    for (int i = 0; i < nVertices; i++) {
        const CVertex &s = gen.Vertices[i];
        CVertex d = CVertex();
        d.Stok = s.Stok;
        d.Map = s.Map;
        d.Map2 = s.Map2;
        d.Diffuse = s.Diffuse;
        for (int w = 0; w < 4; w++) {
            d.Bones[w] = s.Bones[w];
            d.Weights[w] = s.Weights[w];
        }
        Vertices[i] = d;
    }
    for (int f = 0; f < nFaces; f++) {
        const CFace &s = gen.Faces[f];
        CFace d = CFace();
        d.f01 = d.f12 = d.f20 = -2;
        d.Init(s.i0, s.i1, s.i2);
        d.Norm = s.Norm;
        d.nT = s.nT;
        d.nT2 = s.nT2;
        d.Ref = s.Ref;
        d.nL = s.nL;
        d.Aux = s.Aux;
        d.Diffuse = s.Diffuse;
        for (int k = 0; k < 3; k++) d.MapCorner[k] = s.MapCorner[k];
        d.Flags8b = s.Flags8b;
        d.Tag = 0;
        d.Tag2 = (int16_t)(f < A->nFaces ? 0 : 1);
        Faces[f] = d;
    }
    SetFaces();
    CalculateNormals(-1);
    Modified = 1;
    A->Free();
    delete A;
    B->Free();
    delete B;
}
