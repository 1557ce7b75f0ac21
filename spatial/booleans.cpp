// Mesh booleans: the faces of A, cut along the faces of B where the two
// touch, kept or dropped by where they lie with respect to B's solid. A
// complete boolean of two meshes is two calls, one per operand.
//
// Outline of one call: working copies of both operands; a contact pass
// marks the faces of each that may touch the other; a partial solid tree
// of B's touching faces cuts A's touching faces (the cutting passes); a
// tree of all of B's faces then classifies every piece and every untouched
// face of A by its centroid.
#include "spatial/bsp_volumic.h"

#include "mesh/object3d.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

// How far a face set is from closing: the length of the sum of its faces'
// area vectors (0 for a closed surface), against their summed lengths. Rest
// positions.
double Openness(const CObject3D *m) {
    double sx = 0, sy = 0, sz = 0, total = 0;
    for (int f = 0; f < m->nFaces; f++) {
        const CFace &F = m->Faces[f];
        const CVector &a = m->Vertices[F.i0].Stok, &b = m->Vertices[F.i1].Stok, &c = m->Vertices[F.i2].Stok;
        const double ux = (double)b.x - a.x, uy = (double)b.y - a.y, uz = (double)b.z - a.z;
        const double vx = (double)c.x - a.x, vy = (double)c.y - a.y, vz = (double)c.z - a.z;
        const double cx = uy * vz - uz * vy, cy = uz * vx - ux * vz, cz = ux * vy - uy * vx;
        sx += cx;
        sy += cy;
        sz += cz;
        total += std::sqrt(cx * cx + cy * cy + cz * cz);
    }
    const double open = std::sqrt(sx * sx + sy * sy + sz * sz);
    return total > 0 ? open / total : 0.0;
}

// A working copy the caller's mesh never sees: the welding and re-merge
// use their input's working fields, so they run on a plain copy first. A
// re-merge that opened the surface (which happens on pieces of many nearly
// coplanar slivers) is dropped for the plain copy: its tree would leak. A
// closed one is kept whatever its volume: merging nearly coplanar faces of
// a curved operand moves it a little.
CObject3D *WorkingCopy(CObject3D *m, bool optimize) {
    CObject3D *c = m->Duplicate2();
    if (optimize) {
        CObject3D *o = c->OptimizeMeshBoolean();
        const bool keeps = Openness(o) <= 2.0 * Openness(c) + 1e-6;
        if (keeps) {
            // The re-merge's result has its face pointers set and its
            // normals computed from the positions it keeps.
            FreeMesh(c);
            o->Calculate();
            return o;
        }
        FreeMesh(o);
    }
    c->CalculateNormals(-1);
    c->Calculate();
    c->SetFaces();
    return c;
}

// The settings a result takes from the working copy of A.
void TakeSettings(CObject3D *r, const CObject3D *a) {
    r->Coo = a->Coo;
    r->Rot = a->Rot;
    for (int i = 0; i < 6; i++) r->Planes[i] = a->Planes[i];
    r->nPlanes = a->nPlanes;
    for (int i = 0; i < 16; i++) r->Lights[i] = a->Lights[i];
    r->Env = a->Env;
    r->Reflect = a->Reflect;
    r->EnvMapping = a->EnvMapping;
    r->nRef = a->nRef;
}

// Face slot of a result, cleared, neighbours not computed.
void ClearFace(CFace &f) {
    f = CFace{};
    f.f01 = f.f12 = f.f20 = -2;
}

// --- The contact pass -------------------------------------------------
//
// CalcFacesCollision(F, G) holds in two ways only: the faces' planes are
// parallel, wherever they lie (marked apart, below); or an edge of F
// (stretched by SMALLF at both ends) crosses the plane of G at a point that
// passes the inside test of G's three edges. When G is a well-shaped
// triangle whose normal is its own, that point lies within a small fraction
// of G's size of G, so the two faces' boxes, grown by a margin, overlap. The
// pass therefore tests only the pairs whose grown boxes overlap or that
// hold a face the argument does not cover (thin, tilted normal, not
// finite): the same pairs test true as when every pair is tried.

// A face's share of the pass: its grown box and whether the box argument
// covers it.
struct ContactFace {
    CVector lo, hi;
    bool wild;       // tested against every face of the other mesh
};

// The angle sine every corner of a well-shaped face reaches, and the share
// of its size by which its box grows.
const float CONTACT_MIN_SINE = 0.02f;
const float CONTACT_MARGIN = 0.1f;
// Room the boxes keep for faces lying in one plane.
const float CONTACT_PLANE_TOLERANCE = 1e-3f;

inline bool ContactFinite(const CVector &v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A unit normal (within 0.1 %): longer ones could pass the parallel test
// at wider angles.
inline bool ContactUnitNormal(const CVector &n) {
    const float l2 = n.Norme2();
    return l2 >= 0.998f && l2 <= 1.002f;
}

ContactFace DescribeContactFace(const CFace &f, float eps, float smallf) {
    ContactFace c{};
    const CVector p[3] = {f.p0->Calc, f.p1->Calc, f.p2->Calc};
    const CVector n = f.NormCalc;
    c.lo = c.hi = p[0];
    for (int k = 1; k < 3; k++) {
        c.lo.x = std::min(c.lo.x, p[k].x);
        c.lo.y = std::min(c.lo.y, p[k].y);
        c.lo.z = std::min(c.lo.z, p[k].z);
        c.hi.x = std::max(c.hi.x, p[k].x);
        c.hi.y = std::max(c.hi.y, p[k].y);
        c.hi.z = std::max(c.hi.z, p[k].z);
    }
    if (!ContactFinite(p[0]) || !ContactFinite(p[1]) || !ContactFinite(p[2]) || !ContactFinite(n)) {
        c.wild = true;
        return c;
    }
    // Well shaped: unit normal, edges long enough, normal across every
    // edge, no corner sharper than the sine bound.
    double diam = 0;
    bool well = ContactUnitNormal(n);
    const float minSine = std::max(CONTACT_MIN_SINE, 2000.0f * smallf);
    for (int k = 0; k < 3 && well; k++) {
        const CVector e = p[(k + 1) % 3] - p[k], g = p[(k + 2) % 3] - p[k];
        const double le = std::sqrt((double)e.x * e.x + (double)e.y * e.y + (double)e.z * e.z);
        const double lg = std::sqrt((double)g.x * g.x + (double)g.y * g.y + (double)g.z * g.z);
        if (!(le > eps && lg > eps)) {
            well = false;
            break;
        }
        diam = std::max(diam, le);
        const double tilt = std::fabs((double)n.x * e.x + (double)n.y * e.y + (double)n.z * e.z) / le;
        const double cx = (double)e.y * g.z - (double)e.z * g.y, cy = (double)e.z * g.x - (double)e.x * g.z,
                     cz = (double)e.x * g.y - (double)e.y * g.x;
        const double sine = std::sqrt(cx * cx + cy * cy + cz * cz) / (le * lg);
        if (!(tilt <= 1e-3 && sine >= minSine)) well = false;
    }
    c.wild = !well;
    // Room for the crossing argument and for faces lying in one plane.
    const float m = std::max((float)(CONTACT_MARGIN * diam), CONTACT_PLANE_TOLERANCE) + eps;
    c.lo = c.lo - MakeVector(m, m, m);
    c.hi = c.hi + MakeVector(m, m, m);
    return c;
}

// Parallel faces touch wherever they lie: every face of B whose calculated
// normal is parallel or opposite to that of a face of A is marked (Tag 0),
// and those faces of A are flagged. Normals of unit length (within 0.1 %)
// are found through a grid of directions, in both senses; the others meet
// every face.
void MarkParallelFaces(CObject3D *A, CObject3D *B, std::vector<uint8_t> &parallelA) {
    const float limit = 1.0f - SMALLF;
    auto parallel = [limit](const CVector &n, const CVector &g) { return f_abs(n | g) > limit; };
    // Two such normals that pass the test lie within this chord of each
    // other (or of the other's opposite).
    const double chord = std::sqrt(std::max(0.0, 2.004 - 2.0 * (double)limit));
    if (!(chord < 0.5)) {
        for (int i = 0; i < A->nFaces; i++)
            for (int j = 0; j < B->nFaces; j++)
                if (parallel(A->Faces[i].NormCalc, B->Faces[j].NormCalc)) {
                    B->Faces[j].Tag = 0;
                    parallelA[(size_t)i] = 1;
                }
        return;
    }
    const double h = chord;
    const int side = (int)std::ceil(2.2 / h) + 2;
    auto cellOf = [&](double v) {
        const int c = (int)std::floor((v + 1.1) / h);
        return c < 0 ? 0 : (c >= side ? side - 1 : c);
    };
    auto index = [&](int x, int y, int z) { return ((size_t)z * side + y) * side + x; };
    std::vector<std::vector<int>> grid((size_t)side * side * side);
    std::vector<int> others;
    for (int j = 0; j < B->nFaces; j++) {
        const CVector &g = B->Faces[j].NormCalc;
        if (!ContactFinite(g)) continue;  // never parallel
        if (!ContactUnitNormal(g)) {
            others.push_back(j);
            continue;
        }
        grid[index(cellOf(g.x), cellOf(g.y), cellOf(g.z))].push_back(j);
    }
    for (int i = 0; i < A->nFaces; i++) {
        const CVector &n = A->Faces[i].NormCalc;
        if (!ContactFinite(n)) continue;
        auto meet = [&](int j) {
            if (parallel(n, B->Faces[j].NormCalc)) {
                B->Faces[j].Tag = 0;
                parallelA[(size_t)i] = 1;
            }
        };
        for (int j : others) meet(j);
        if (!ContactUnitNormal(n)) {
            for (const auto &cell : grid)
                for (int j : cell) meet(j);
            continue;
        }
        for (const float sense : {1.0f, -1.0f}) {
            const int cx = cellOf(sense * n.x), cy = cellOf(sense * n.y), cz = cellOf(sense * n.z);
            for (int z = std::max(cz - 1, 0); z <= std::min(cz + 1, side - 1); z++)
                for (int y = std::max(cy - 1, 0); y <= std::min(cy + 1, side - 1); y++)
                    for (int x = std::max(cx - 1, 0); x <= std::min(cx + 1, side - 1); x++)
                        for (int j : grid[index(x, y, z)]) meet(j);
        }
    }
}

inline bool ContactBoxesMeet(const ContactFace &a, const ContactFace &b) {
    return a.lo.x <= b.hi.x && b.lo.x <= a.hi.x && a.lo.y <= b.hi.y && b.lo.y <= a.hi.y && a.lo.z <= b.hi.z &&
           b.lo.z <= a.hi.z;
}

}  // namespace

bool MarkTouchingFaces(CObject3D *A, CObject3D *B) {
    for (int j = 0; j < B->nFaces; j++) B->Faces[j].Tag = -1;
    const float smallf = SMALLF;
    // Rounding room: a millionth of the largest coordinate.
    float extent = 1.0f;
    for (CObject3D *m : {A, B})
        for (int v = 0; v < m->nVertices; v++) {
            const CVector &p = m->Vertices[v].Calc;
            if (ContactFinite(p)) extent = std::max({extent, f_abs(p.x), f_abs(p.y), f_abs(p.z)});
        }
    const float eps = 1e-5f * extent;
    std::vector<ContactFace> fa((size_t)A->nFaces), fb((size_t)B->nFaces);
    for (int i = 0; i < A->nFaces; i++) fa[(size_t)i] = DescribeContactFace(A->Faces[i], eps, smallf);
    for (int j = 0; j < B->nFaces; j++) fb[(size_t)j] = DescribeContactFace(B->Faces[j], eps, smallf);

    // B's faces by box, on a grid of cells about their mean size; faces
    // spanning many cells, and those the argument does not cover, go to
    // the list every face of A meets.
    std::vector<int> always;
    CVector glo = MakeVector(0, 0, 0), ghi = glo;
    double meanSide = 0;
    int boxed = 0;
    for (int j = 0; j < B->nFaces; j++) {
        const ContactFace &c = fb[(size_t)j];
        if (c.wild) continue;
        if (boxed == 0) {
            glo = c.lo;
            ghi = c.hi;
        }
        glo.x = std::min(glo.x, c.lo.x);
        glo.y = std::min(glo.y, c.lo.y);
        glo.z = std::min(glo.z, c.lo.z);
        ghi.x = std::max(ghi.x, c.hi.x);
        ghi.y = std::max(ghi.y, c.hi.y);
        ghi.z = std::max(ghi.z, c.hi.z);
        meanSide += (double)(c.hi.x - c.lo.x) + (c.hi.y - c.lo.y) + (c.hi.z - c.lo.z);
        boxed++;
    }
    float cell = boxed > 0 ? (float)(meanSide / (3.0 * boxed)) : 1.0f;
    int dims[3] = {1, 1, 1};
    const float span[3] = {ghi.x - glo.x, ghi.y - glo.y, ghi.z - glo.z};
    for (;;) {
        if (!(cell > 0.0f)) cell = 1.0f;
        int64_t total = 1;
        for (int k = 0; k < 3; k++) {
            dims[k] = (int)std::min(span[k] / cell, 1024.0f) + 1;
            total *= dims[k];
        }
        if (total <= 8 * (int64_t)boxed + 64) break;
        cell *= 1.5f;
    }
    auto cellOf = [&](float v, int k) {
        const float o = k == 0 ? glo.x : (k == 1 ? glo.y : glo.z);
        int c = (int)((v - o) / cell);
        return c < 0 ? 0 : (c >= dims[k] ? dims[k] - 1 : c);
    };
    auto range = [&](const ContactFace &c, int r[6]) {
        r[0] = cellOf(c.lo.x, 0);
        r[1] = cellOf(c.hi.x, 0);
        r[2] = cellOf(c.lo.y, 1);
        r[3] = cellOf(c.hi.y, 1);
        r[4] = cellOf(c.lo.z, 2);
        r[5] = cellOf(c.hi.z, 2);
    };
    const size_t cells = (size_t)dims[0] * dims[1] * dims[2];
    std::vector<int> start(cells + 1, 0), items;
    for (int pass = 0; pass < 2; pass++) {
        for (int j = 0; j < B->nFaces; j++) {
            const ContactFace &c = fb[(size_t)j];
            if (c.wild) {
                if (pass == 0) always.push_back(j);
                continue;
            }
            int r[6];
            range(c, r);
            if ((int64_t)(r[1] - r[0] + 1) * (r[3] - r[2] + 1) * (r[5] - r[4] + 1) > 64) {
                if (pass == 0) always.push_back(j);
                continue;
            }
            for (int z = r[4]; z <= r[5]; z++)
                for (int y = r[2]; y <= r[3]; y++)
                    for (int x = r[0]; x <= r[1]; x++) {
                        const size_t at = ((size_t)z * dims[1] + y) * dims[0] + x;
                        if (pass == 0) start[at + 1]++;
                        else items[(size_t)start[at]++] = j;
                    }
        }
        if (pass == 0) {
            for (size_t k = 0; k < cells; k++) start[k + 1] += start[k];
            items.resize((size_t)start[cells]);
        } else {
            // The fill moved every start to the next cell's: move them back.
            for (size_t k = cells; k > 0; k--) start[k] = start[k - 1];
            start[0] = 0;
        }
    }
    std::vector<uint8_t> parallelA((size_t)A->nFaces, 0);
    MarkParallelFaces(A, B, parallelA);
    std::vector<int> seen((size_t)B->nFaces, -1);
    bool any = false;
    for (int i = 0; i < A->nFaces; i++) {
        CFace *F = &A->Faces[i];
        const ContactFace &ca = fa[(size_t)i];
        bool touching = parallelA[(size_t)i] != 0;
        auto test = [&](int j) {
            if (seen[(size_t)j] == i) return;
            seen[(size_t)j] = i;
            CFace *G = &B->Faces[j];
            if (touching && G->Tag == 0) return;  // nothing left to learn from the pair
            if (CalcFacesCollision(F, G) || CalcFacesCollision(G, F)) {
                G->Tag = 0;
                touching = true;
            }
        };
        if (ca.wild) {
            for (int j = 0; j < B->nFaces; j++) test(j);
        } else {
            for (int j : always) test(j);
            int r[6];
            range(ca, r);
            for (int z = r[4]; z <= r[5]; z++)
                for (int y = r[2]; y <= r[3]; y++)
                    for (int x = r[0]; x <= r[1]; x++) {
                        const size_t at = ((size_t)z * dims[1] + y) * dims[0] + x;
                        for (int k = start[at]; k < start[at + 1]; k++) {
                            const int j = items[(size_t)k];
                            if (seen[(size_t)j] != i && ContactBoxesMeet(ca, fb[(size_t)j])) test(j);
                        }
                    }
        }
        F->Tag = touching ? 0 : -1;
        any = any || touching;
    }
    return any;
}

namespace {

// A finished result: face count, pointers, normals, settings, and the
// Duplicate2 copy handed to the caller (r is released).
CObject3D *Finish(CObject3D *r, int faces, const CObject3D *a) {
    r->nFaces = faces;
    r->SetFaces();
    r->CalculateNormals(-1);
    TakeSettings(r, a);
    CObject3D *out = r->Duplicate2();
    FreeMesh(r);
    return out;
}

// Room of the work arrays, from the face and vertex counts of the two
// operands: t = max(nFA, floor) x max(nFB, floor) pairs.
const int64_t ROOM_PAIR_FLOOR = 32;
const int64_t ROOM_CORNERS_PER_PAIR = 16;
const int64_t ROOM_CORNERS_PER_VERTEX_A = 96;
const int64_t ROOM_CORNERS_PER_VERTEX_B = 64;
const int64_t ROOM_FACES_PER_RECORD = 48;

// The walk of A's touching faces down the partial tree, within the room
// the two operands give. Near-tangent planes can split a face into slivers
// that every later plane splits again, without end; a walk that runs out
// of room is undone and the faces go down the tree as convex pieces
// instead, which make no slivers.
void CutAlongTree(CBSPVolumic &t, const CObject3D *A, const CObject3D *B, float c) {
    const int64_t pairs = std::max<int64_t>(A->nFaces, ROOM_PAIR_FLOOR) * std::max<int64_t>(B->nFaces, ROOM_PAIR_FLOOR);
    const std::vector<CShortFaceMap> sources(t.FacesMap, t.FacesMap + t.nFacesMap);
    const int vertices = t.nVerticesMap;
    t.BoundVerticesMap =
        ROOM_CORNERS_PER_PAIR * pairs + ROOM_CORNERS_PER_VERTEX_A * A->nVertices + ROOM_CORNERS_PER_VERTEX_B * B->nVertices;
    t.BoundFacesMap = ROOM_FACES_PER_RECORD * ((int64_t)A->nFaces + B->nFaces + pairs);
    t.Full = 0;
    t.InOut(0, 0, t.Root, c);
    const bool full = t.Full != 0;
    t.BoundVerticesMap = t.BoundFacesMap = 0;
    t.Full = 0;
    if (!full) return;
    t.nVerticesMap = vertices;
    t.nFacesMap = (int)sources.size();
    for (size_t i = 0; i < sources.size(); i++) {
        CShortFaceMap &f = t.FacesMap[i];
        f = sources[i];
        f.p0 = &t.VerticesMap[f.i0];
        f.p1 = &t.VerticesMap[f.i1];
        f.p2 = &t.VerticesMap[f.i2];
    }
    t.CutConvex(c);
}

// The common body of Boolean and Boolean2Parts on working copies A and B
// (released here). two: keep the other faces in *rest.
void Run(CBSPVolumic &t, CObject3D *A, CObject3D *B, int mode, float sign, float c, bool two, CObject3D **kept,
         CObject3D **rest) {
    *kept = nullptr;
    if (rest) *rest = nullptr;
    CObject3D *R1 = nullptr, *R2 = nullptr;
    auto cleanup = [&]() {
        t.Free();
        t.FreeWorkArrays();
        FreeMesh(A);
        FreeMesh(B);
        FreeMesh(R1);
        FreeMesh(R2);
    };
    if (A->nFaces == 0 || B->nFaces == 0) {
        cleanup();
        return;
    }

    // Contact pass. Without contact the two-part form has no partial tree
    // and returns nothing (below); the kept faces of the plain form are
    // then A's untouched faces that the full tree keeps. The edit commands
    // and the generator script drop an operand whose boolean returns null,
    // so a null here would delete an object wholly on the kept side (each
    // operand of a union of objects apart, the outer one of nested
    // objects).
    MarkTouchingFaces(A, B);

    // Work arrays: A's vertices and touching faces, room to grow.
    int touching = 0;
    for (int i = 0; i < A->nFaces; i++) touching += A->Faces[i].Tag == 0;
    t.AllocWorkArrays(2 * touching + 64, A->nVertices + 2 * touching + 64);
    for (int v = 0; v < A->nVertices; v++) {
        CShortVertexMap &x = t.VerticesMap[v];
        x = CShortVertexMap{};
        x.Stok = A->Vertices[v].Stok;
        x.Calc = A->Vertices[v].Calc;
        x.Map = A->Vertices[v].Map;
    }
    t.nVerticesMap = A->nVertices;
    t.nFacesMap = 0;
    for (int i = 0; i < A->nFaces; i++) {
        const CFace &F = A->Faces[i];
        if (F.Tag != 0) continue;
        CShortFaceMap &s = t.FacesMap[t.nFacesMap++];
        s = CShortFaceMap{};
        s.i0 = F.i0;
        s.i1 = F.i1;
        s.i2 = F.i2;
        s.p0 = &t.VerticesMap[F.i0];
        s.p1 = &t.VerticesMap[F.i1];
        s.p2 = &t.VerticesMap[F.i2];
        s.nT = F.nT;
        s.nT2 = F.nT2;
        s.Aux = F.Aux;
        s.nL = F.nL;
        s.Ref = F.Ref;
        s.Mask = 0;
    }

    // Partial tree of B's touching faces, then the cut of A's.
    t.Build(B, sign, t.Tolerance);
    if (two && !t.Root) {
        cleanup();
        return;
    }
    if (t.AllPlanes) {
        t.ListePlans(t.Root);
        t.nFacesMap = t.CutFacesMap(0, t.FacesMap, t.nFacesMap, c);
    } else {
        CutAlongTree(t, A, B, c);
    }

    const int64_t slots = (int64_t)A->nFaces + t.nFacesMap;
    if (slots > std::numeric_limits<int32_t>::max()) {
        cleanup();
        return;
    }
    auto makeResult = [&]() {
        CObject3D *r = new CObject3D;
        r->Init(t.nVerticesMap, (int)slots);
        for (int v = 0; v < t.nVerticesMap; v++) {
            CVertex &x = r->Vertices[v];
            x = CVertex{};
            x.Stok = t.VerticesMap[v].Stok;
            x.Calc = t.VerticesMap[v].Calc;
            x.Map = t.VerticesMap[v].Map;
        }
        return r;
    };
    R1 = makeResult();
    if (two) R2 = makeResult();
    t.Free();

    // Full tree of B, and the classification of every candidate: the
    // pieces, then A's untouched faces, each by the centroid of its corners
    // as FaceInside takes it (its corners at hand), all walked down the tree
    // at once.
    for (int j = 0; j < B->nFaces; j++) B->Faces[j].Tag = 0;
    t.Build(B, sign, t.Tolerance);
    std::vector<CVector> centroids, corners;
    centroids.reserve((size_t)t.nFacesMap + (size_t)A->nFaces);
    corners.reserve(3 * centroids.capacity());
    auto centroid = [&](int a, int b, int cc) {
        const CShortVertexMap *v = t.VerticesMap;
        centroids.push_back((v[a].Calc + v[b].Calc + v[cc].Calc) * (1.0f / 3.0f));
        for (int k : {a, b, cc}) corners.push_back(v[k].Calc);
    };
    for (int i = 0; i < t.nFacesMap; i++) centroid(t.FacesMap[i].i0, t.FacesMap[i].i1, t.FacesMap[i].i2);
    for (int i = 0; i < A->nFaces; i++)
        if (A->Faces[i].Tag == -1) centroid(A->Faces[i].i0, A->Faces[i].i1, A->Faces[i].i2);
    std::vector<uint8_t> insides(centroids.size());
    // A thin piece cut along a plane of B has its centroid within the
    // threshold of that plane; taken as lying in it, it would go to the
    // other side and leave a gap where the other operand's half meets it.
    t.PointsInside(centroids.data(), (int)centroids.size(), SMALLF * c, insides.data(), corners.data());
    if (!centroids.empty()) t.Center = centroids.back();
    size_t candidate = 0;
    int n1 = 0, n2 = 0;
    auto place = [&](int a, int b, int cc, int16_t nT, int16_t nT2, int32_t aux, int32_t nl, uint8_t ref) {
        CFace &f = R1->Faces[n1];
        ClearFace(f);
        f.i0 = a;
        f.i1 = b;
        f.i2 = cc;
        f.p0 = &R1->Vertices[a];
        f.p1 = &R1->Vertices[b];
        f.p2 = &R1->Vertices[cc];
        f.nT = nT;
        f.nT2 = nT2;
        f.Aux = aux;
        f.nL = nl;
        f.Ref = ref;
        f.Tag = 0;
        const bool inside = insides[candidate++] != 0;
        if ((mode != 1) != inside) {
            n1++;
        } else if (two) {
            CFace &g = R2->Faces[n2++];
            g = f;
            g.p0 = &R2->Vertices[a];
            g.p1 = &R2->Vertices[b];
            g.p2 = &R2->Vertices[cc];
        }
    };
    for (int i = 0; i < t.nFacesMap; i++) {
        const CShortFaceMap &s = t.FacesMap[i];
        place(s.i0, s.i1, s.i2, s.nT, s.nT2, s.Aux, s.nL, s.Ref);
    }
    for (int i = 0; i < A->nFaces; i++) {
        const CFace &F = A->Faces[i];
        if (F.Tag != -1) continue;
        place(F.i0, F.i1, F.i2, F.nT, F.nT2, F.Aux, F.nL, F.Ref);
    }
    t.Free();
    t.FreeWorkArrays();
    if (n1 == 0) {
        cleanup();
        return;
    }
    *kept = Finish(R1, n1, A);
    R1 = nullptr;
    if (two) {
        *rest = Finish(R2, n2, A);
        R2 = nullptr;
    }
    cleanup();
}

}  // namespace

bool CalcFacesCollision(CFace *F, CFace *G) {
    const CVector nG = G->NormCalc, nF = F->NormCalc;
    const CVector g[3] = {G->p0->Calc, G->p1->Calc, G->p2->Calc};
    const CVector f[3] = {F->p0->Calc, F->p1->Calc, F->p2->Calc};
    float d[3];
    for (int k = 0; k < 3; k++) d[k] = nG | (f[k] - g[0]);
    if (f_abs(nF | nG) > 1.0f - SMALLF) return true;  // parallel planes, coincident or not
    for (int e = 0; e < 3; e++) {
        const int i = e, j = (e + 1) % 3;
        const float t = d[i] / (d[i] - d[j]);
        if (!(t > -SMALLF && t < 1.0f + SMALLF)) continue;
        const CVector P = f[i] + (f[j] - f[i]) * t;
        bool inside = true;
        for (int k = 0; k < 3 && inside; k++) {
            const CVector &a = g[k], &b = g[(k + 1) % 3];
            CVector w = (P - a) ^ (b - a);
            w.Normalise();
            if (!((w | nG) > -SMALLF)) inside = false;
        }
        if (inside) return true;
    }
    return false;
}

CObject3D *CBSPVolumic::BooleanOperand(CObject3D *m) { return m ? WorkingCopy(m, true) : nullptr; }

CObject3D *CBSPVolumic::Boolean(CObject3D *A, CObject3D *B, int mode, float sign, float threshold) {
    if (!A || !B) return nullptr;
    return BooleanOfOperands(BooleanOperand(A), BooleanOperand(B->Ghost ? B->Ghost : B), mode, sign, threshold);
}

CObject3D *CBSPVolumic::BooleanOfOperands(CObject3D *A, CObject3D *B, int mode, float sign, float threshold) {
    CObject3D *kept = nullptr;
    if (!A || !B) {
        FreeMesh(A);
        FreeMesh(B);
        return nullptr;
    }
    Run(*this, A, B, mode, sign, threshold, false, &kept, nullptr);
    return kept;
}

void CBSPVolumic::Boolean2Parts(CObject3D *A, CObject3D *B, int mode, float sign, float threshold,
                                CObject3D **kept, CObject3D **rest) {
    CObject3D *k = nullptr, *r = nullptr;
    if (A && B) Run(*this, WorkingCopy(A, false), WorkingCopy(B->Ghost ? B->Ghost : B, false), mode, sign, threshold,
                    true, &k, &r);
    if (kept) *kept = k;
    else FreeMesh(k);
    if (rest) *rest = r;
    else FreeMesh(r);
}
