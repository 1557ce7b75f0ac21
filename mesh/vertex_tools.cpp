#include "mesh/vertex_tools.h"

#include "mesh/object3d.h"
#include "mesh/repair.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

CVector AxisX = {1.0f, 0.0f, 0.0f};
CVector AxisY = {0.0f, 1.0f, 0.0f};
CVector AxisZ = {0.0f, 0.0f, 1.0f};

namespace {

bool Marked(const CVertex &v) { return v.Index != 0; }

// Mean rest position of the marked vertices; false when none is marked.
bool MarkedMean(const CObject3D *o, CVector *mean) {
    CVector s = MakeVector(0.0f, 0.0f, 0.0f);
    int n = 0;
    for (int i = 0; i < o->nVertices; i++)
        if (Marked(o->Vertices[i])) {
            s += o->Vertices[i].Stok;
            n++;
        }
    if (n == 0) return false;
    *mean = s * (1.0f / (float)n);
    return true;
}

// The surface frame of a normal: the two Base vectors and the normal, all
// of unit length (a zero normal gives zero vectors where Base does).
void Frame(CVector n, CVector *b1, CVector *b2, CVector *nn) {
    b1->Base(n, 0);
    b2->Base(n, 1);
    b1->Normalise();
    b2->Normalise();
    *nn = n;
    nn->Normalise();
}

bool CornersValid(const CObject3D *o, const CFace &f) {
    return f.i0 >= 0 && f.i1 >= 0 && f.i2 >= 0 && f.i0 < o->nVertices && f.i1 < o->nVertices &&
           f.i2 < o->nVertices;
}

// Edge neighbours of every face, as Face_01, Face_12 and Face_20 give them
// (the lowest-index face holding the edge the other way, -1 none), and the
// faces around every vertex: what insideobject asks, for a whole mesh at
// once.
struct Neighbours {
    std::vector<int32_t> across;               // 3 per face
    std::vector<std::vector<int32_t>> around;  // faces using each vertex

    explicit Neighbours(const CObject3D *o) {
        std::unordered_map<uint64_t, int32_t> first;
        first.reserve((size_t)o->nFaces * 3);
        auto key = [](int a, int b) { return ((uint64_t)(uint32_t)a << 32) | (uint32_t)b; };
        around.resize((size_t)o->nVertices);
        for (int i = 0; i < o->nFaces; i++) {
            const CFace &f = o->Faces[i];
            if (!CornersValid(o, f)) continue;
            first.emplace(key(f.i0, f.i1), i);
            first.emplace(key(f.i1, f.i2), i);
            first.emplace(key(f.i2, f.i0), i);
            around[(size_t)f.i0].push_back(i);
            if (f.i1 != f.i0) around[(size_t)f.i1].push_back(i);
            if (f.i2 != f.i0 && f.i2 != f.i1) around[(size_t)f.i2].push_back(i);
        }
        across.assign((size_t)o->nFaces * 3, -1);
        auto find = [&](int a, int b) {
            auto it = first.find(key(b, a));
            return it == first.end() ? -1 : it->second;
        };
        for (int i = 0; i < o->nFaces; i++) {
            const CFace &f = o->Faces[i];
            if (!CornersValid(o, f)) continue;
            across[3 * (size_t)i] = find(f.i0, f.i1);
            across[3 * (size_t)i + 1] = find(f.i1, f.i2);
            across[3 * (size_t)i + 2] = find(f.i2, f.i0);
        }
    }

    bool Closed(int f) const {
        return across[3 * (size_t)f] >= 0 && across[3 * (size_t)f + 1] >= 0 && across[3 * (size_t)f + 2] >= 0;
    }

    bool Inside(const CObject3D *o, int n) const {
        if (n < 0 || n >= o->nFaces || !Closed(n)) return false;
        for (int k = 0; k < 3; k++)
            if (!Closed(across[3 * (size_t)n + k])) return false;
        const CFace &f = o->Faces[n];
        for (int c : {f.i0, f.i1, f.i2})
            for (int g : around[(size_t)c])
                if (!Closed(g)) return false;
        return true;
    }
};

// The mesh takes the vertices, faces and keys of m (which is left without
// them); its own settings and text stay.
void TakeGeometry(CObject3D *o, CObject3D *m) {
    char *text = o->Text;
    const int32_t textSize = o->TextSize;
    o->Text = nullptr;
    o->Free();
    o->Text = text;
    o->TextSize = textSize;
    o->Vertices = m->Vertices;
    o->Faces = m->Faces;
    o->nVertices = m->nVertices;
    o->nFaces = m->nFaces;
    o->nKeys = m->nKeys;
    for (int k = 0; k < MAX_MORPH_KEYS; k++) {
        o->VerticesKeys[k] = m->VerticesKeys[k];
        m->VerticesKeys[k] = nullptr;
    }
    m->Vertices = nullptr;
    m->Faces = nullptr;
    m->nVertices = m->nFaces = m->nKeys = 0;
    o->SetFaces();
    o->Modified = 1;
}

void Release(CObject3D *m) {
    if (!m) return;
    m->Free();
    delete m;
}

}  // namespace

void script_MoveVertices(CObject3D *o, CVector d) {
    if (o->nVertices <= 0) return;
    const CVector step = d * 0.25f;
    for (int i = 0; i < o->nVertices; i++) {
        CVertex &v = o->Vertices[i];
        if (!Marked(v)) continue;
        v.Stok += step;
        if (o->nKeys <= 0) continue;
        CVector b1, b2, n;
        Frame(v.Norm, &b1, &b2, &n);
        const float s1 = DotProduct(b1, step), s2 = DotProduct(b2, step), s3 = DotProduct(n, step);
        for (int k = 0; k < o->nKeys && k < MAX_MORPH_KEYS; k++) {
            CShortVertex *key = o->VerticesKeys[k];
            if (!key) continue;
            CVector k1, k2, kn;
            Frame(key[i].Norm, &k1, &k2, &kn);
            key[i].Stok += k1 * s1 + k2 * s2 + kn * s3;
        }
    }
    o->Modified = 1;
}

void script_ScaleVertices(CObject3D *o, CVector u, float g) {
    const float r = o->CalculateRadius();
    o->Radius = r;
    CalculateAxisVertexCloud(o);
    CVector c;
    if (!MarkedMean(o, &c)) return;
    // A mesh of no extent has nothing to widen against.
    const float f = r > SMALLF2 ? (g + r) / r : 1.0f;
    for (int i = 0; i < o->nVertices; i++) {
        CVertex &v = o->Vertices[i];
        if (!Marked(v)) continue;
        const CVector d = v.Stok - c;
        const float t = DotProduct(d, u);
        v.Stok = c + u * t + (d - u * t) * f;
    }
    o->Modified = 1;
}

void CalculateAxisVertexCloud(CObject3D *o) {
    CVector m;
    if (!MarkedMean(o, &m)) return;
    CMatrix cov;
    cov.Id();
    double a[3][3] = {};
    int n = 0;
    for (int i = 0; i < o->nVertices; i++) {
        if (!Marked(o->Vertices[i])) continue;
        const CVector d = o->Vertices[i].Stok - m;
        const double p[3] = {d.x, d.y, d.z};
        for (int j = 0; j < 3; j++)
            for (int k = 0; k < 3; k++) a[j][k] += p[k] * p[j];
        n++;
    }
    for (int j = 0; j < 3; j++)
        for (int k = 0; k < 3; k++) cov.m[4 * j + k] = (float)(a[j][k] / n);
    CMatrix axes;
    axes.Id();
    axes.Jacobi(cov);
    AxisX = MakeVector(axes.m[0], axes.m[1], axes.m[2]);
    AxisY = MakeVector(axes.m[4], axes.m[5], axes.m[6]);
    AxisZ = MakeVector(axes.m[8], axes.m[9], axes.m[10]);
    AxisX.Normalise();
    AxisY.Normalise();
    AxisZ.Normalise();
}

bool insideobject(CObject3D *o, int n) {
    if (n < 0 || n >= o->nFaces) return false;
    auto closed = [o](int f) { return f >= 0 && o->Face_01(f) >= 0 && o->Face_12(f) >= 0 && o->Face_20(f) >= 0; };
    if (!closed(n)) return false;
    if (!closed(o->Face_01(n)) || !closed(o->Face_12(n)) || !closed(o->Face_20(n))) return false;
    const CFace &f = o->Faces[n];
    for (int g = 0; g < o->nFaces; g++) {
        const CFace &h = o->Faces[g];
        const bool uses = h.i0 == f.i0 || h.i0 == f.i1 || h.i0 == f.i2 || h.i1 == f.i0 || h.i1 == f.i1 ||
                          h.i1 == f.i2 || h.i2 == f.i0 || h.i2 == f.i1 || h.i2 == f.i2;
        if (uses && !closed(g)) return false;
    }
    return true;
}

int MergeSingle(CObject3D *o, float L) {
    // The weld works on its input (it overwrites the vertex words and takes
    // the property text), so it is given a copy: a mesh with nothing to
    // merge stays exactly as it was.
    CObject3D *copy = o->Duplicate2();
    CObject3D *m = ConvertLinear(copy);
    Release(copy);
    if (!m) return -1;
    for (int i = 0; i < m->nVertices; i++) m->Vertices[i].Index = 0;
    if (m->nFaces <= 0) {
        Release(m);
        return -1;
    }
    const Neighbours nb(m);
    int found = -1;
    for (int i = 0; i < m->nFaces && found < 0; i++) {
        const CFace &f = m->Faces[i];
        if (!CornersValid(m, f) || !nb.Inside(m, i)) continue;
        const CVector &p0 = m->Vertices[f.i0].Stok, &p1 = m->Vertices[f.i1].Stok, &p2 = m->Vertices[f.i2].Stok;
        const int shorter = ((p1 - p0).Norme() < L) + ((p2 - p1).Norme() < L) + ((p0 - p2).Norme() < L);
        if (shorter < 2) continue;
        m->Vertices[f.i0].Index = m->Vertices[f.i1].Index = m->Vertices[f.i2].Index = 1;
        found = i;
    }
    if (found < 0) {
        Release(m);
        return -1;
    }
    CVector c;
    MarkedMean(m, &c);
    for (int i = 0; i < m->nVertices; i++)
        if (Marked(m->Vertices[i])) m->Vertices[i].Stok = c;
    CObject3D *m2 = m->Regroupe2();
    Release(m);
    if (!m2) return -1;
    // The weld drops the collapsed face and keeps the faces left with two
    // equal corners. It numbers the faces in their second tag, which is no
    // selection of the user's: it is cleared.
    for (int i = 0; i < m2->nFaces; i++) m2->Faces[i].Tag2 = 0;
    TakeGeometry(o, m2);
    Release(m2);
    return found;
}

int setTagsBeforeApply(CObject3D *o) {
    int n = 0;
    for (int i = 0; i < o->nFaces; i++) {
        o->Faces[i].Tag = (int32_t)(int16_t)o->Faces[i].Tag2;
        if (o->Faces[i].Tag2 != 0) n++;
    }
    return n;
}
