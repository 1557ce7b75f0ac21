/*
 * Builds solid meshes from flat outlines: a section swept along a path, or outlines raised into
 * prisms. Each builder fills a local Building, the walls as rings whose indexes follow from
 * arithmetic and the ends through the triangulator, and then calls Finish, which passes everything
 * through a CGenerator into a new object. The sweep also samples two global tables through f_mod
 * and Profile, one for the height of the path and one for the size of the section, so tables and
 * scales must be set before it runs.
 */
#include "mesh/form_sweep.h"

#include "mesh/generator.h"
#include "mesh/object3d.h"
#include "mesh/triangulation.h"

#include <cmath>
#include <utility>
#include <vector>

float HEIGHTS[FORM_HEIGHTS];
float HEIGHTS2[FORM_HEIGHTS];
float AMPLITUDE = 1.0f, PERIOD = 1.0f;
float AMPLITUDE2 = 1.0f, PERIOD2 = 1.0f, BASE2 = 1.0f;

void SetAmplitude(float a) { AMPLITUDE = a; }
void SetAmplitude2(float a) { AMPLITUDE2 = a; }
void SetBase2(float b) { BASE2 = b; }
void SetPeriod(float p) { PERIOD = p; }
void SetPeriod2(float p) { PERIOD2 = p; }

void FormsResetHeights() {
    for (int i = 0; i < FORM_HEIGHTS; i++) HEIGHTS[i] = HEIGHTS2[i] = 0.0f;
}

// -1 gives 63, 65 gives 1, 128 gives 64, and 64 itself stays 64, so a caller must cope with the
// upper end as well as with 0.
float f_mod(float x) {
    if (!std::isfinite(x)) return 0.0f;
    if (x < 0.0f) {
        const float r = fmodf(x, 64.0f);
        return r < 0.0f ? r + 64.0f : 0.0f;
    }
    if (x > 64.0f) {
        const float r = fmodf(x, 64.0f);
        return r == 0.0f ? 64.0f : r;
    }
    return x;
}

namespace {

// With period 1 and t = 0.75, u is 47.25 and the result is 0.75 of entry 47 plus 0.25 of entry 48.
// The modulo is needed on both indexes because u can be exactly 64, which reads entry 0.
float Profile(const float *table, float t, float period) {
    const float u = f_mod(t * 63.0f * period);
    const int k = (int)u;
    const float f = u - (float)k;
    return (1.0f - f) * table[k % FORM_HEIGHTS] + f * table[(k + 1) % FORM_HEIGHTS];
}

struct Building {
    std::vector<CVertex> vertices;
    std::vector<CFace> faces;

    void Vertex(CVector p) {
        CVertex v = CVertex();
        v.Stok = p;
        v.Calc = p;
        vertices.push_back(v);
    }
    void Face(int a, int b, int c) {
        CFace f = CFace();
        f.Init(a, b, c);
        f.f01 = f.f12 = f.f20 = -2;
        faces.push_back(f);
    }
    // Triangulates the loop of indexes into V as seen along N; the cap's
    // vertex copies are appended, its triangles added as they come or with
    // their last two corners swapped.
    void Cap(CVertex *V, const std::vector<int> &loop, CVector N, bool swap) {
        CList<CFigure> figures;
        CFigure *fig = figures.InsertLast();
        for (int i : loop) fig->Add(i);
        std::vector<CShortFace> tris;
        // V must not point into vertices: the call appends to that vector, and growth can move its
        // buffer while V is still being read.
        Triangularisation0(V, &figures, N, vertices, tris, CTriangulationAttributes{});
        for (const CShortFace &t : tris) {
            if (swap) Face(t.i0, t.i2, t.i1);
            else Face(t.i0, t.i1, t.i2);
        }
    }
    // The side of a prism: a bottom ring at y = -1 and a top ring at y = 1.
    void Side(const std::vector<CVector2> &s) {
        // For n = 4 and base 0 the bottom ring is 0 to 3 and the top ring 4 to 7; the last quad, k
        // = 3, wraps to k1 = 0 and gives (3, 4, 0) and (3, 7, 4).
        const int n = (int)s.size();
        const int base = (int)vertices.size();
        for (int k = 0; k < n; k++) Vertex(MakeVector(s[k].x, -1.0f, s[k].y));
        for (int k = 0; k < n; k++) Vertex(MakeVector(s[k].x, 1.0f, s[k].y));
        for (int k = 0; k < n; k++) {
            const int k1 = (k + 1) % n;
            Face(base + k, base + n + k1, base + k1);
            Face(base + k, base + n + k, base + n + k1);
        }
    }
    // Both caps of a prism of outline s; the bottom first when bottomFirst.
    void Caps(const std::vector<CVector2> &s, bool bottomFirst) {
        const int n = (int)s.size();
        std::vector<CVertex> top((size_t)n), bottom((size_t)n);
        std::vector<int> up((size_t)n), down((size_t)n);
        for (int k = 0; k < n; k++) {
            top[k] = CVertex();
            top[k].Stok = top[k].Calc = MakeVector(s[k].x, 1.0f, s[k].y);
            bottom[k] = CVertex();
            bottom[k].Stok = bottom[k].Calc = MakeVector(s[k].x, -1.0f, s[k].y);
            up[k] = k;
            down[k] = n - 1 - k;
        }
        if (bottomFirst) Cap(bottom.data(), down, MakeVector(0.0f, -1.0f, 0.0f), true);
        Cap(top.data(), up, MakeVector(0.0f, 1.0f, 0.0f), true);
        if (!bottomFirst) Cap(bottom.data(), down, MakeVector(0.0f, -1.0f, 0.0f), true);
    }
    bool TooLarge() const {
        return vertices.size() > FORM_MESH_MAX_VERTICES || faces.size() > FORM_MESH_MAX_FACES;
    }

    // The mesh of everything built, finished for the scene.
    CObject3D *Finish() {
        if (vertices.empty() || faces.empty() || TooLarge()) return nullptr;
        CGenerator gen((int)vertices.size(), (int)faces.size());
        for (size_t i = 0; i < vertices.size(); i++) gen.Vertices[i] = vertices[i];
        for (size_t i = 0; i < faces.size(); i++) gen.Faces[i] = faces[i];
        // The arrays were written directly, so the counts are set by hand; pResObjet copies only
        // that many entries.
        gen.nVertices = (int)vertices.size();
        gen.nFaces = (int)faces.size();
        CObject3D *o = gen.pResObjet();
        o->SetFaces();
        o->CalculateNormals(-1);
        for (int f = 0; f < o->nFaces; f++) {
            CFace &F = o->Faces[f];
            F.nT = 0;
            F.nT2 = 0;
            F.Ref = 0;
            F.Tag = 0;
            F.Tag2 = 0;
        }
        o->PlanarMappingBound();
        o->Coo.Init(0.0f, 0.0f, 0.0f);
        o->Rot.Init(0.0f, 0.0f, 0.0f);
        o->Env = 0;
        o->Attribut = 0;
        o->EnvMapping = 0;
        o->Modified = 1;
        return o;
    }
};

int Points(const CForm *f) {
    if (!f) return 0;
    return f->nb < 0 ? 0 : (f->nb > FORM_MAX_POINTS ? FORM_MAX_POINTS : f->nb);
}

CVector Flat(CVector2 p) { return MakeVector(p.x, 0.0f, p.y); }

}  // namespace

float getHeightValue(float t) { return Profile(HEIGHTS, t, PERIOD) * AMPLITUDE; }

float getHeightValue2(float t) { return Profile(HEIGHTS2, t, PERIOD2) * AMPLITUDE2 + BASE2; }

CObject3D *FormSweepObject(CForm *path, CForm *section) {
    const int n = Points(path), m = Points(section);
    if (n < 2 || m < 3) return nullptr;
    // Only the wall is counted here, one vertex and at most two faces per pair of path and section
    // point; Finish checks the total with the caps.
    if ((long long)n * m > FORM_MESH_MAX_VERTICES || 2LL * n * m > FORM_MESH_MAX_FACES) return nullptr;
    const bool open = path->tag != 0;
    const CVector2 *P = path->points;
    const CVector2 *S = section->points;
    Building b;
    b.vertices.reserve((size_t)n * m + (open ? 2 * m : 0));
    for (int i = 0; i < n; i++) {
        CVector T;
        if (open) {
            if (i == 0) T = Flat(P[1]) - Flat(P[0]);
            else if (i == n - 1) T = Flat(P[n - 1]) - Flat(P[n - 2]);
            else T = (Flat(P[i + 1]) - Flat(P[i - 1])) * 0.5f;
        } else {
            T = (Flat(P[(i + 1) % n]) - Flat(P[(i - 1 + n) % n])) * 0.5f;
        }
        // N is the path direction turned a quarter in the horizontal plane: T = (1, 0, 0) gives N
        // = (0, 0, 1). Section x runs along N and section y upwards along U.
        CVector N = MakeVector(-T.z, 0.0f, T.x);
        N.Normalise();
        const CVector U = MakeVector(0.0f, 1.0f, 0.0f);
        // t stays below 1: the last of 5 points is at 0.8, so a closed path does not sample its
        // start twice.
        const float t = (float)i / (float)n;
        const float h = getHeightValue(t), s = getHeightValue2(t);
        const CVector C = MakeVector(P[i].x, h, P[i].y);
        const float q = path->len[i] * s;
        for (int j = 0; j < m; j++) b.Vertex(C + (S[j].x * q) * N + (S[j].y * q) * U);
    }
    const int pairs = open ? n - 1 : n;
    for (int d = 0; d < pairs; d++) {
        const int d1 = (d + 1) % n;
        for (int k = 0; k < m; k++) {
            const int k1 = (k + 1) % m;
            // Ring d starts at d * m. For a closed path with n = 4 and m = 3, d = 3 and k = 2 wrap
            // to d1 = 0 and k1 = 0 and give (11, 0, 9) and (11, 2, 0).
            b.Face(d * m + k, d1 * m + k1, d * m + k1);
            b.Face(d * m + k, d1 * m + k, d1 * m + k1);
        }
    }
    if (open) {
        // The caps triangulate copies of the ring vertices made so far.
        std::vector<CVertex> rings(b.vertices);
        std::vector<int> first((size_t)m), last((size_t)m);
        for (int k = 0; k < m; k++) {
            first[k] = k;
            // The last ring is listed backwards, 11, 10, 9 for n = 4 and m = 3, because its cap is
            // viewed back along the path.
            last[k] = n * m - 1 - k;
        }
        CVector n0 = Flat(P[n - 1]) - Flat(P[0]);
        n0.Normalise();
        CVector n1 = Flat(P[n - 2]) - Flat(P[n - 1]);
        n1.Normalise();
        b.Cap(rings.data(), first, n0, false);
        b.Cap(rings.data(), last, n1, false);
    }
    return b.Finish();
}

CObject3D *FormExtrudeObject(CForm *section) {
    const int n = Points(section);
    if (n < 3) return nullptr;
    std::vector<CVector2> s(section->points, section->points + n);
    Building b;
    b.Caps(s, false);
    b.Side(s);
    return b.Finish();
}

CObject3D *FormExtrudeAllObject(CList<CLForm> *groups) {
    if (!groups) return nullptr;
    Building b;
    for (CElement<CLForm> *g = groups->First; g; g = g->next)
        for (CElement<CForm> *e = g->data.forms.First; e; e = e->next) {
            const CForm &f = e->data;
            const int n = Points(&f);
            if (n < 3) continue;
            std::vector<CVector2> s((size_t)n);
            for (int k = 0; k < n; k++) s[k] = f.points[k] + f.offset;
            b.Caps(s, true);
            b.Side(s);
            // Tested after each outline so that an oversized set stops early instead of growing
            // until Finish refuses it.
            if (b.TooLarge()) return nullptr;
        }
    return b.Finish();
}
