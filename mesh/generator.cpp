// The appends and results of the mesh accumulator.
#include "mesh/generator.h"

#include "mesh/vertex_grid.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

CGenerator *GT = nullptr;
CGenerator CP_GSP;

CGenerator::~CGenerator() {
    if (OwnsArrays) {
        delete[] Vertices;
        delete[] Faces;
    }
}

// Starts afresh: the old contents are dropped and both counts return to 0, unlike Reserve, which
// keeps them. Negative sizes count as 0.
void CGenerator::Alloc(int nv, int nf) {
    if (OwnsArrays) {
        delete[] Vertices;
        delete[] Faces;
    }
    VerticesMax = nv > 0 ? nv : 0;
    FacesMax = nf > 0 ? nf : 0;
    Vertices = new CVertex[(size_t)VerticesMax]();
    Faces = new CFace[(size_t)FacesMax]();
    OwnsArrays = true;
    nVertices = nFaces = 0;
}

// nv and nf are total capacities, not amounts to add, and the counts stay as they are. When either
// array is too small both are reallocated, so pointers and references into Vertices or Faces,
// including the corner pointers written by SetFaces, must not be kept across a call.
void CGenerator::Reserve(int nv, int nf) {
    if (nv <= VerticesMax && nf <= FacesMax) return;
    // Grow by doubling so that many small appends stay linear.
    auto grown = [](int need, int have) {
        int64_t c = std::max<int64_t>((int64_t)need, (int64_t)have);
        // With 100 slots a need of 101 gives 200 and a need of 250 gives 250; an array that is
        // large enough keeps its size. The sum is done in 64 bits because doubling could overflow
        // an int.
        if (need > have) c = std::max<int64_t>(c, 2 * (int64_t)have);
        return (int)std::min<int64_t>(c, INT32_MAX);
    };
    const int cv = grown(nv, VerticesMax), cf = grown(nf, FacesMax);
    CVertex *v = new CVertex[(size_t)cv]();
    CFace *f = new CFace[(size_t)cf]();
    const int hv = std::min(std::max(nVertices, 0), cv), hf = std::min(std::max(nFaces, 0), cf);
    if (Vertices) std::copy(Vertices, Vertices + hv, v);
    if (Faces) std::copy(Faces, Faces + hf, f);
    if (OwnsArrays) {
        delete[] Vertices;
        delete[] Faces;
    }
    Vertices = v;
    Faces = f;
    VerticesMax = cv;
    FacesMax = cf;
    OwnsArrays = true;
}

namespace {

// Vertex sets: the full one carries the skinning, the basic one not. The
// calculated form takes the world position and normal as its rest ones.
void BasicSet(CVertex &d, const CVertex &s, bool calc) {
    // Fields not listed here keep what the target slot held, which is why pResObjet and ResObjet
    // start from a fresh vertex.
    d.Stok = calc ? s.Calc : s.Stok;
    d.Norm = calc ? s.NormCalc : s.Norm;
    d.Map = s.Map;
    d.Map2 = s.Map2;
    d.Diffuse = s.Diffuse;
}

void FullSet(CVertex &d, const CVertex &s, bool calc) {
    BasicSet(d, s, calc);
    for (int w = 0; w < 4; w++) {
        d.Weights[w] = s.Weights[w];
        d.Bones[w] = s.Bones[w];
    }
}

// Face set of the plain appends; the calculated form (F2) also carries Tag2
// and takes the world normal.
void FaceSetF1(CFace &d, const CFace &s, bool calc) {
    d.Norm = calc ? s.NormCalc : s.Norm;
    d.Tag = s.Tag;
    d.nT = s.nT;
    d.nT2 = s.nT2;
    d.Ref = s.Ref;
    d.nL = s.nL;
    d.Aux = s.Aux;
    d.Diffuse = s.Diffuse;
    for (int k = 0; k < 3; k++) d.MapCorner[k] = s.MapCorner[k];
    d.Flags8b = s.Flags8b;
    if (calc) d.Tag2 = s.Tag2;
}

void FaceSetF3(CFace &d, const CFace &s) {
    d.Norm = s.Norm;
    d.Tag = s.Tag;
    d.nT = s.nT;
    d.Diffuse = s.Diffuse;
    for (int k = 0; k < 3; k++) d.MapCorner[k] = s.MapCorner[k];
}

void FaceSetF4(CFace &d, const CFace &s, const CVector &norm) {
    d.Norm = norm;
    d.Tag = 0;
    d.nT = s.nT;
    d.Diffuse = s.Diffuse;
    // The mapping per corner is cleared, since these faces take their mapping from the Map of
    // their vertices.
    for (int k = 0; k < 3; k++) d.MapCorner[k].Init(0.0f, 0.0f);
}

// Region numbers of Tag2 are 16-bit: a number whose low 16 bits are 0
// would read as "no region", so it is skipped.
inline int NextRegion(int r) {
    r++;
    // After 65535 comes 65536, whose low 16 bits are 0, so 65537 is used; in 16 bits it reads as
    // 1.
    if ((r & 0xFFFF) == 0) r++;
    return r;
}

}  // namespace

// Shared course of Add, AddCalc and AddInverse.
static void PlainAppend(CGenerator *g, CObject3D *mesh, bool calc, bool inverse, bool full) {
    // The offsets are taken before anything is appended: with N = 10 source face (0, 1, 2) becomes
    // (10, 11, 12), or (10, 12, 11) when inverse.
    const int N = g->nVertices, F = g->nFaces;
    const int nv = mesh->nVertices > 0 ? mesh->nVertices : 0, nf = mesh->nFaces > 0 ? mesh->nFaces : 0;
    g->Reserve(N + nv, F + nf);
    for (int i = 0; i < nv; i++) {
        if (full)
            FullSet(g->Vertices[N + i], mesh->Vertices[i], calc);
        else
            BasicSet(g->Vertices[N + i], mesh->Vertices[i], calc);
    }
    for (int f = 0; f < nf; f++) {
        const CFace &s = mesh->Faces[f];
        CFace &d = g->Faces[F + f];
        if (inverse)
            d.Init(s.i0 + N, s.i2 + N, s.i1 + N);
        else
            d.Init(s.i0 + N, s.i1 + N, s.i2 + N);
        FaceSetF1(d, s, calc);
    }
    g->nFaces += nf;
    g->nVertices += nv;
}

void CGenerator::Add(CObject3D *mesh) { PlainAppend(this, mesh, false, false, true); }

// Reads Calc and NormCalc, so the source's world values must be up to date before the call.
void CGenerator::AddCalc(CObject3D *mesh) { PlainAppend(this, mesh, true, false, true); }

void CGenerator::AddMatrix(CObject3D *mesh, CMatrix m) {
    for (int i = 0; i < mesh->nVertices; i++) {
        CVertex &v = mesh->Vertices[i];
        // The source's own Calc and NormCalc serve as the buffer and keep the transformed values
        // afterwards.
        v.Calc = v.Stok * m;
        v.NormCalc = TransformDirection(v.Norm, m);
    }
    AddCalc(mesh);
}

void CGenerator::AddInverse(CObject3D *mesh) { PlainAppend(this, mesh, false, true, false); }

void CGenerator::AddSelected(CObject3D *mesh, int tag) {
    const int nv = mesh->nVertices > 0 ? mesh->nVertices : 0, nf = mesh->nFaces > 0 ? mesh->nFaces : 0;
    // table maps a source vertex to its place among the copied ones. If the chosen faces use
    // vertices 1, 3 and 4 of 5, it holds -1, 0, -1, 1, 2, and with N = 10 face (1, 3, 4) becomes
    // (10, 11, 12). The source's Sel is overwritten to mark the vertices in use.
    std::vector<int> table((size_t)nv, -1);
    for (int i = 0; i < nv; i++) mesh->Vertices[i].Sel = 0;
    int faces = 0;
    for (int f = 0; f < nf; f++) {
        const CFace &F = mesh->Faces[f];
        if (F.Tag != tag) continue;
        mesh->Vertices[F.i0].Sel = mesh->Vertices[F.i1].Sel = mesh->Vertices[F.i2].Sel = 1;
        faces++;
    }
    int marked = 0;
    for (int i = 0; i < nv; i++)
        if (mesh->Vertices[i].Sel == 1) table[(size_t)i] = marked++;
    const int N = nVertices;
    Reserve(N + marked, nFaces + faces);
    for (int i = 0; i < nv; i++)
        if (table[(size_t)i] >= 0) BasicSet(Vertices[N + table[(size_t)i]], mesh->Vertices[i], false);
    int n = nFaces;
    for (int f = 0; f < nf; f++) {
        const CFace &s = mesh->Faces[f];
        if (s.Tag != tag) continue;
        CFace &d = Faces[n++];
        d.Init(table[(size_t)s.i0] + N, table[(size_t)s.i1] + N, table[(size_t)s.i2] + N);
        FaceSetF3(d, s);
    }
    nVertices += marked;
    nFaces += faces;
}

// Region by region: the faces of one region, their vertices appended once
// per region, then the faces as whole records. The region of each face is
// kept aside as well, so that region numbers are never confused, however
// many there are.
static void AppendRegions(CGenerator *g, CObject3D *mesh, bool planes) {
    const int nv = mesh->nVertices > 0 ? mesh->nVertices : 0, nf = mesh->nFaces > 0 ? mesh->nFaces : 0;
    for (int f = 0; f < nf; f++) mesh->Faces[f].Tag2 = 0;
    std::vector<int> region((size_t)nf, 0);
    std::vector<int> members;
    int r = 1;
    for (int seed = 0; seed < nf; seed++) {
        if (region[(size_t)seed] != 0) continue;
        members.clear();
        if (planes) {
            mesh->Tag2CoplanarOnlyFaces(seed, r);
            // Faces before seed have been dealt with, so the scan can start there. A face with
            // Tag2 set but no region yet was tagged by the call just made.
            for (int f = seed; f < nf; f++)
                if (region[(size_t)f] == 0 && mesh->Faces[f].Tag2 != 0) {
                    region[(size_t)f] = r;
                    members.push_back(f);
                }
        } else {
            mesh->Faces[seed].Tag2 = (int16_t)r;
            region[(size_t)seed] = r;
            members.push_back(seed);
        }
        // Marks are cleared for each region, so a vertex used by two regions is appended once for
        // each, and the regions share no vertices in the generator.
        for (int i = 0; i < nv; i++) mesh->Vertices[i].Sel = 0;
        for (int f : members) {
            const CFace &F = mesh->Faces[f];
            mesh->Vertices[F.i0].Sel = mesh->Vertices[F.i1].Sel = mesh->Vertices[F.i2].Sel = 1;
        }
        // The shift of the single-face regions: the smallest u and v, made
        // whole (truncated, plus 1).
        float su = 0.0f, sv = 0.0f;
        if (!planes) {
            float mu = 10000000.0f, mv = 10000000.0f;
            for (int i = 0; i < nv; i++)
                if (mesh->Vertices[i].Sel == 1) {
                    mu = std::min(mu, mesh->Vertices[i].Map.x);
                    mv = std::min(mv, mesh->Vertices[i].Map.y);
                }
            // A smallest u of 2.3 gives a shift of 3, which moves it to -0.7. Since the shift is
            // whole, a repeating texture looks the same.
            su = std::trunc(mu) + 1.0f;
            sv = std::trunc(mv) + 1.0f;
        }
        int count = 0;
        for (int i = 0; i < nv; i++) count += mesh->Vertices[i].Sel == 1;
        g->Reserve(g->nVertices + count, g->nFaces + (int)members.size());
        for (int i = 0; i < nv; i++) {
            CVertex &s = mesh->Vertices[i];
            if (s.Sel != 1) continue;
            CVertex &d = g->Vertices[g->nVertices];
            BasicSet(d, s, false);
            if (!planes) {
                d.Map.x -= su;
                d.Map.y -= sv;
            }
            // Index holds the new position for this region only; the faces below must read it
            // before the next region overwrites it.
            s.Index = g->nVertices++;
        }
        for (int f : members) {
            const CFace &s = mesh->Faces[f];
            CFace &d = g->Faces[g->nFaces++];
            d = s;
            d.Init(mesh->Vertices[s.i0].Index, mesh->Vertices[s.i1].Index, mesh->Vertices[s.i2].Index);
        }
        r = NextRegion(r);
    }
}

void CGenerator::AddPlanar(CObject3D *mesh) { AppendRegions(this, mesh, true); }

// Each face is a region of its own here, so neighbouring faces no longer share vertices and each
// can have its own mapping shift.
void CGenerator::AddPlanarMod(CObject3D *mesh) { AppendRegions(this, mesh, false); }

// Faces of src (indices through corner) built in the next free slot and
// kept when they have three different corners and a recomputed normal
// that does not turn against their own world normal.
template <class Corner>
static void AppendValidFaces(CGenerator *g, CObject3D *src, Corner corner) {
    const int nf = src->nFaces > 0 ? src->nFaces : 0;
    // Only face slots are reserved: corner returns generator indexes, so the vertices must already
    // have been appended.
    g->Reserve(g->nVertices, g->nFaces + nf);
    for (int f = 0; f < nf; f++) {
        const CFace &s = src->Faces[f];
        // The slot is filled but not yet counted; a rejected face leaves nFaces alone and the next
        // one is built over it.
        CFace &d = g->Faces[g->nFaces];
        d.Init(corner(s.i0), corner(s.i1), corner(s.i2));
        if (d.i0 == d.i1 || d.i1 == d.i2 || d.i0 == d.i2) continue;
        if (!FaceNormal(&d, g->Vertices)) continue;
        // The dot product must be 0 or more; the negated form makes a NaN reject the face as well.
        if (!((s.NormCalc | d.Norm) >= 0.0f)) continue;
        // The recomputed normal served only for the test; the face keeps the source's world
        // normal.
        FaceSetF4(d, s, s.NormCalc);
        g->nFaces++;
    }
}

void CGenerator::AddMinimized(CObject3D *mesh) {
    const int nv = mesh->nVertices > 0 ? mesh->nVertices : 0;
    Reserve(nVertices + nv, nFaces);
    for (int i = 0; i < nv; i++) {
        BasicSet(Vertices[nVertices], mesh->Vertices[i], true);
        // Vertices are appended one for one, also those whose faces are dropped afterwards.
        mesh->Vertices[i].Index = nVertices++;
    }
    AppendValidFaces(this, mesh, [mesh](int v) { return (int)mesh->Vertices[v].Index; });
}

void CGenerator::AddMinimizedVerticesIndexing(CObject3D *mesh, float tolerance) {
    // The source loses its keys (released, so nothing is left unowned).
    for (int k = 0; k < mesh->nKeys && k < MAX_MORPH_KEYS; k++) {
        delete[] mesh->VerticesKeys[k];
        mesh->VerticesKeys[k] = nullptr;
    }
    mesh->nKeys = 0;
    CObject3D *W = mesh->ConvertLinearSimple(tolerance / SMALLF);
    W->Calculate();
    const int wv = W->nVertices;
    // The held vertex closer than the tolerance with the highest index, if
    // any, through a grid over the held vertices.
    std::vector<int> table((size_t)wv, -1);
    // Only vertices held before this call are candidates; new ones are not matched among
    // themselves here. With an empty generator or a tolerance of 0 the table stays at -1 and every
    // vertex of W is appended.
    const int held = nVertices;
    if (held > 0 && tolerance > 0.0f) {
        const GridScale scale(tolerance);
        VertexGrid grid(held);
        for (int i = 0; i < held; i++) {
            const CVector &p = Vertices[i].Stok;
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) continue;
            grid.Put(GridCell(p.x, p.y, p.z, scale).Own(0), i);
        }
        for (int w = 0; w < wv; w++) {
            const CVector &p = W->Vertices[w].Calc;
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) continue;
            int last = -1;
            GridCell(p.x, p.y, p.z, scale).ForNear(0, [&](const VertexGrid::Key &k) {
                // The grid only narrows the candidates; the distance decides. If held vertices 3
                // and 7 are both within the tolerance, 7 is taken.
                for (int t = grid.First(k); t >= 0; t = grid.Next(t))
                    if (t > last && (p - Vertices[t].Stok).Norme() < tolerance) last = t;
            });
            table[(size_t)w] = last;
        }
    }
    int fresh = 0;
    for (int w = 0; w < wv; w++) fresh += table[(size_t)w] < 0;
    Reserve(nVertices + fresh, nFaces);
    for (int w = 0; w < wv; w++) {
        if (table[(size_t)w] >= 0) continue;
        BasicSet(Vertices[nVertices], W->Vertices[w], true);
        W->Vertices[w].Index = nVertices++;
    }
    // A matched corner leads to the held vertex, another one to its fresh copy. Two corners may
    // meet in the same held vertex; AppendValidFaces then drops the face.
    AppendValidFaces(this, W, [W, &table](int v) {
        return table[(size_t)v] >= 0 ? table[(size_t)v] : (int)W->Vertices[v].Index;
    });
    W->Free();
    delete W;
}

void CGenerator::AddConvertingFaceMappingToPerVertexMapping(CObject3D *mesh) {
    const int nv = mesh->nVertices > 0 ? mesh->nVertices : 0, nf = mesh->nFaces > 0 ? mesh->nFaces : 0;
    // The source's Tag is used for the region numbers below, so its former values are lost.
    for (int f = 0; f < nf; f++) mesh->Faces[f].Tag = 0;
    mesh->SetFaces();
    mesh->CalculateNormals(-1);
    int r = 1;
    std::vector<int> members;
    for (int seed = 0; seed < nf; seed++) {
        if (mesh->Faces[seed].Tag != 0) continue;
        TagObjetCoplanarFaces(mesh, seed, seed, r);
        members.clear();
        for (int f = seed; f < nf; f++)
            if (mesh->Faces[f].Tag == r) members.push_back(f);
        for (int i = 0; i < nv; i++) mesh->Vertices[i].Sel = 0;
        for (int f : members) {
            const CFace &F = mesh->Faces[f];
            const int c[3] = {F.i0, F.i1, F.i2};
            for (int k = 0; k < 3; k++) {
                CVertex &v = mesh->Vertices[c[k]];
                // A vertex has room for one mapping per region, and the first face in index order
                // that uses it decides. If faces 4 and 9 of a region share a vertex, it takes the
                // corner of face 4.
                if (v.Sel != 0) continue;
                v.Map = F.MapCorner[k];
                v.Sel = 1;
            }
        }
        int count = 0;
        for (int i = 0; i < nv; i++) count += mesh->Vertices[i].Sel == 1;
        Reserve(nVertices + count, nFaces + (int)members.size());
        for (int i = 0; i < nv; i++) {
            CVertex &s = mesh->Vertices[i];
            if (s.Sel != 1) continue;
            BasicSet(Vertices[nVertices], s, false);
            s.Index = nVertices++;
        }
        for (int f : members) {
            const CFace &s = mesh->Faces[f];
            CFace &d = Faces[nFaces++];
            d.Init(mesh->Vertices[s.i0].Index, mesh->Vertices[s.i1].Index, mesh->Vertices[s.i2].Index);
            // FaceSetF4 writes Tag as 0, so the region numbers stay in the source and do not reach
            // the generator.
            FaceSetF4(d, s, s.Norm);
        }
        r++;
    }
}

void CGenerator::AddWithOptimization(CObject3D *mesh) {
    const int nf = mesh->nFaces > 0 ? mesh->nFaces : 0;
    for (int f = 0; f < nf; f++) mesh->Faces[f].Tag2 = 0;
    int r = 1;
    for (int seed = 0; seed < nf; seed++) {
        if (mesh->Faces[seed].Tag2 != 0) continue;
        mesh->TagCoplanarFaces2(seed, seed, r);
        r = NextRegion(r);
    }
}

// The caller owns the object. The generator keeps its contents, so further appends and further
// results are possible.
CObject3D *CGenerator::pResObjet() {
    CObject3D *o = new CObject3D;
    o->Init(nVertices, nFaces);
    for (int i = 0; i < o->nVertices; i++) {
        CVertex d = CVertex();
        FullSet(d, Vertices[i], false);
        o->Vertices[i] = d;
    }
    for (int f = 0; f < o->nFaces; f++) {
        const CFace &s = Faces[f];
        CFace d = CFace();
        d.f01 = d.f12 = d.f20 = -2;
        d.Init(s.i0, s.i1, s.i2);
        FaceSetF1(d, s, false);
        d.Tag2 = s.Tag2;
        o->Faces[f] = d;
    }
    o->Coo.Init(0.0f, 0.0f, 0.0f);
    o->Rot.Init(0.0f, 0.0f, 0.0f);
    o->SetFaces();
    return o;
}

// The reduced result: weights, bones and the face fields nT2, Ref, nL, Aux, Flags8b and Tag2,
// which pResObjet carries over, are not taken from the generator.
CObject3D CGenerator::ResObjet() {
    CObject3D *o = new CObject3D;
    o->Init(nVertices, nFaces);
    for (int i = 0; i < o->nVertices; i++) {
        CVertex d = CVertex();
        BasicSet(d, Vertices[i], false);
        o->Vertices[i] = d;
    }
    for (int f = 0; f < o->nFaces; f++) {
        const CFace &s = Faces[f];
        CFace d = CFace();
        d.f01 = d.f12 = d.f20 = -2;
        d.Init(s.i0, s.i1, s.i2);
        FaceSetF3(d, s);
        o->Faces[f] = d;
    }
    return TakeResult(o);
}

// The pointers lead into the current Vertices array; repeat the call after Reserve or Alloc has
// replaced it.
void CGenerator::SetFaces() {
    for (int f = 0; f < nFaces; f++) {
        CFace &F = Faces[f];
        F.p0 = &Vertices[F.i0];
        F.p1 = &Vertices[F.i1];
        F.p2 = &Vertices[F.i2];
    }
}

// Works on the rest positions in Stok. On failure face->Norm is left as it was, so the result must
// be checked.
bool FaceNormal(CFace *face, CVertex *vertices) {
    const CVector A = vertices[face->i0].Stok, B = vertices[face->i1].Stok, C = vertices[face->i2].Stok;
    const float e = 0.001f;
    // Apex, and the two corners that follow it; every product keeps the
    // mesh's orientation, (P2 - P0) x (P1 - P0).
    const CVector *apex[3][3] = {{&A, &B, &C}, {&B, &C, &A}, {&C, &A, &B}};
    for (int k = 0; k < 3; k++) {
        const CVector &P = *apex[k][0], &Q = *apex[k][1], &R = *apex[k][2];
        const CVector q = Q - P, r = R - P;
        // An apex with an edge shorter than 0.001 is skipped and the next corner tried; the
        // negated test also skips NaN lengths.
        if (!(q.Norme() >= e && r.Norme() >= e)) continue;
        // With P = (0, 0, 0), Q = (1, 0, 0) and R = (0, 0, 1) this gives (0, 1, 0).
        CVector n = r ^ q;
        n.Normalise();
        if (n.Norme() >= e) {
            face->Norm = n;
            return true;
        }
    }
    return false;
}
