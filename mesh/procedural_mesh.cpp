// The procedural relief. The base's texture coordinates are cut by the
// lines v = i / K (rows) and u = j / K (points along a row), K grid lines
// per texture unit. For each base face, with its corners turned so that the
// lowest v comes first (c0), M the middle and T the top corner:
//
//   1. every side is cut by the v lines (side crossings, shared by the two
//      faces of a side);
//   2. every v line through the face is a row from its point on chain A
//      (c0 .. c2 ..) to its point on chain B (c0 .. c1 ..), cut by the u
//      lines into interior points pushed out along the face normal;
//   3. the face is split at the height of M into a lower and an upper part
//      by the split row through M and X (X on the long side); each part is
//      triangulated row by row: a fan from c0 (lower) or to T (upper), the
//      joins between rows, and the join with the split row.
//
// Vertex order of the result: the base's vertices, the side crossings of
// every side in order, the row points face by face, then the split rows
// and fallback vertices in the order the parts make them.
//
// Points of the open border stay on the base: the side crossings there,
// the split vertex when the long side is open, and every row that runs
// along an open side (a row whose two ends are the corners of that side).
// A split point that falls on c0 or T is that corner itself.
//
// A line walk visits every grid line between its two ends, and gives no
// point where a line passes through an end: the ends are vertices already,
// and their copies would leave the base at its corners and borders.
//
// Single-row parts: a lower part of one row fans c0 to that row and joins
// the row to the split row; an upper part of one row joins the split row to
// that row and fans the row to T. A split row with a single interior point
// is joined to the last lower row as two rows of points are.
#include "mesh/procedural_mesh.h"

#include "mesh/generator.h"
#include "mesh/object3d.h"

#include <cmath>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

int pmesh_var_grid = 150;
int pmesh_var_scale = 2000;
int pmesh_var_decal = 2000;
int pmesh_var_keepmapping = 0;
float procedural_mesh_scaling_z = 1.0f;

int blob(float x) { return x >= 0.0f ? (int)truncf(x - 0.5f) : (int)truncf(x + 0.5f); }

namespace {

// Working limits of one call: the accumulated vertices and faces.
const int kMaxVertices = 400000;
const int kMaxFaces = 800000;

struct PVertex {
    CVector p;
    float u, v;
};

// A run of accumulated points, read in either direction.
struct Run {
    int first = 0;
    int count = 0;
    bool reversed = false;
    int at(int k) const { return reversed ? first + count - 1 - k : first + k; }
};

// One row polyline: its end on chain A, its interior points, its end on
// chain B.
struct Row {
    int a = -1, b = -1;
    int first = 0, count = 0;
    bool valid = false;
};

struct Job {
    CObject3D *base = nullptr;
    CObject3D *bank = nullptr;
    float K = 1.0f;
    CVector lo, hi;      // the bank's rest box
    float scale = 0.0f;  // pm_SCALE
    std::vector<PVertex> V;
    std::vector<int> F;  // three indices per face
    bool refused = false;
    // The open border: directed sides met once.
    std::map<std::pair<int, int>, int> border;

    bool OnBorder(int a, int b) const {
        return border.count(std::make_pair(a, b)) || border.count(std::make_pair(b, a));
    }
    bool Same(int i, int j) const {
        const CVector d = V[(size_t)i].p - V[(size_t)j].p;
        return d.x * d.x + d.y * d.y + d.z * d.z <= SMALLF2 * SMALLF2;
    }
    // Whether points i and j stand on the two corners of an open side
    // among the face corners c[0..2]: a row between them runs along it.
    bool AlongBorder(int i, int j, const int c[3]) const {
        for (int x = 0; x < 3; x++)
            for (int y = 0; y < 3; y++)
                if (x != y && Same(i, c[x]) && Same(j, c[y]) && OnBorder(c[x], c[y])) return true;
        return false;
    }

    float W(int i, int axis) const { return axis ? V[(size_t)i].v : V[(size_t)i].u; }

    int NewVertex(const CVector &p, float u, float v) {
        if ((int)V.size() >= kMaxVertices) {
            refused = true;
            return 0;
        }
        V.push_back(PVertex{p, u, v});
        return (int)V.size() - 1;
    }

    // Height of the bank's relief at texture coordinates (u, v).
    float Decal(float u, float v) {
        auto reduce = [](float x) {
            x = x > 0.0f ? x - truncf(x) : x + 1.0f + truncf(-x);
            return x - truncf(x);
        };
        u = reduce(u);
        v = reduce(v);
        float h = hi.y;
        if (u >= 0.025f && u <= 0.975f && v >= 0.025f && v <= 0.975f) {
            const float x = lo.x + u * (hi.x - lo.x), z = lo.z + v * (hi.z - lo.z);
            const CVector A = MakeVector(x, lo.y - 1.0f, z), B = MakeVector(x, hi.y + 1.0f, z);
            if (bank->IntersectObjetApprox(A, B, A)) h = bank->HitPoint.y;
        }
        const float ey = hi.y - lo.y;
        const float relief = ey > 0.0f ? (hi.y - h) * scale / ey : 0.0f;
        return relief + (float)pmesh_var_decal * 0.002f;
    }

    // The grid lines of one axis between P and Q (positions interpolated
    // from pp, pq): appended, or written over `rewrite` .. when it is not
    // negative; displaced along N when asked. False when the walk spans
    // more than the allowed lines and `limit` is set.
    bool Walk(int P, int Q, const CVector &pp, const CVector &pq, int axis, bool displace, const CVector &N, bool limit,
              Run *out, int rewrite = -1, int rewriteCount = 0) {
        const float wp = W(P, axis), wq = W(Q, axis);
        const float s0 = K * wp, s1 = K * wq;
        if (!(fabsf(s0) < 1e8f) || !(fabsf(s1) < 1e8f)) {
            // Coordinates no grid index can hold (or not numbers).
            if (limit) return false;
            refused = true;
            return false;
        }
        const int step = wq < wp ? -1 : 1;
        const long long n = llabs((long long)blob(s1) - (long long)blob(s0));
        if (n > PMESH_MAX_LINES) {
            if (limit) return false;
            refused = true;
            return false;
        }
        // n + 1 candidate lines from blob(s0) in walk order; a line through
        // an end gives a point of its own there.
        long long c = blob(s0);
        const long long candidates = n;
        const PVertex a = V[(size_t)P], b = V[(size_t)Q];
        out->first = rewrite >= 0 ? rewrite : (int)V.size();
        out->count = 0;
        out->reversed = false;
        for (long long i = 0; i <= candidates; i++, c += step) {
            const float t = ((float)c - s0) / (K * (wq - wp));
            if (!(t >= -SMALLF && t <= 1.0f + SMALLF)) continue;
            const float u = a.u + t * (b.u - a.u), v = a.v + t * (b.v - a.v);
            CVector p = pp + (pq - pp) * t;
            if (displace) p += N * Decal(u, v);
            if (rewrite >= 0) {
                if (out->count < rewriteCount) V[(size_t)(rewrite + out->count)] = PVertex{p, u, v};
            } else {
                NewVertex(p, u, v);
                if (refused) return false;
            }
            out->count++;
        }
        return true;
    }

    bool Walk(int P, int Q, int axis, bool displace, const CVector &N, bool limit, Run *out, int rewrite = -1,
              int rewriteCount = 0) {
        const CVector pp = V[(size_t)P].p, pq = V[(size_t)Q].p;
        return Walk(P, Q, pp, pq, axis, displace, N, limit, out, rewrite, rewriteCount);
    }

    // Face (a, b, c) unless two indices are equal or a side is not longer
    // than SMALLF2; returns the faces added (0 or 1).
    int AddFace(int a, int b, int c) {
        if (a == b || b == c || a == c) return 0;
        const CVector &A = V[(size_t)a].p, &B = V[(size_t)b].p, &C = V[(size_t)c].p;
        auto len = [](const CVector &x) { return sqrtf(x.x * x.x + x.y * x.y + x.z * x.z); };
        if (len(B - A) <= SMALLF2 || len(C - B) <= SMALLF2 || len(A - C) <= SMALLF2) return 0;
        if ((int)F.size() / 3 >= kMaxFaces) {
            refused = true;
            return 0;
        }
        F.push_back(a);
        F.push_back(b);
        F.push_back(c);
        return 1;
    }
};

// Polyline point j of a row: 0 the chain A end, 1 .. count the interior,
// count + 1 the chain B end.
int Pt(const Row &r, int j) { return j == 0 ? r.a : j <= r.count ? r.first + j - 1 : r.b; }

// The faces of a zipper between the interior points of two rows, from
// (l_1, u_1): `lower` and `upper` steps; `lowerFirst(i, lowerLeft,
// upperLeft)` chooses the step.
template <class Choose>
int Zipper(Job &J, const Row &L, const Row &U, int lower, int upper, Choose lowerStep) {
    int added = 0;
    int l = 1, u = 1, dl = 0, du = 0;
    for (int i = 0; i < lower + upper; i++) {
        if (lowerStep(i, dl < lower, du < upper)) {
            added += J.AddFace(Pt(L, l), Pt(U, u), Pt(L, l + 1));
            l++;
            dl++;
        } else {
            added += J.AddFace(Pt(L, l), Pt(U, u), Pt(U, u + 1));
            u++;
            du++;
        }
    }
    return added;
}

// J1 (two rows) and J2 (the split row below the first upper row).
int JoinRows(Job &J, const Row &L, const Row &U, bool j2, bool upperA, bool upperB) {
    const int p = L.count, q = U.count;
    const int aL = L.a, bL = L.b, aU = U.a, bU = U.b;
    int n = 0;
    if (p > 0 && q > 0) {
        if (upperB) {
            n += J.AddFace(bL, Pt(L, p), Pt(U, q));
            n += J.AddFace(bL, Pt(U, q), bU);
        }
        if (upperA) {
            n += J.AddFace(aU, Pt(L, 1), aL);
            n += J.AddFace(Pt(L, 1), aU, Pt(U, 1));
        }
        if (j2)
            n += Zipper(J, L, U, p - 1, q - 1, [](int i, bool lowerLeft, bool upperLeft) {
                return !(!lowerLeft || (upperLeft && i % 2 == 0));
            });
        else
            n += Zipper(J, L, U, p - 1, q - 1, [](int i, bool lowerLeft, bool upperLeft) {
                return !upperLeft || (lowerLeft && i % 2 == 0);
            });
    } else if (p > 0) {
        n += J.AddFace(aL, aU, Pt(L, 1));
        n += J.AddFace(Pt(L, 1), aU, bU);
        n += J.AddFace(Pt(L, p), bU, bL);
        for (int j = 1; j < p; j++) n += J.AddFace(Pt(L, j), bU, Pt(L, j + 1));
    } else if (q > 0) {
        n += J.AddFace(aL, aU, Pt(U, 1));
        n += J.AddFace(aL, Pt(U, 1), bL);
        n += J.AddFace(bL, Pt(U, q), bU);
        for (int j = 1; j < q; j++) n += J.AddFace(bL, Pt(U, j), Pt(U, j + 1));
    } else {
        n += J.AddFace(aL, aU, bU);
        n += J.AddFace(aL, bU, bL);
    }
    return n;
}

// J3: the last lower row below the split row.
int JoinSplit(Job &J, const Row &L, const Row &U) {
    const int p = L.count, q = U.count;
    if (q == 1) return JoinRows(J, L, U, false, true, true);
    const int aL = L.a, bL = L.b, aU = U.a, bU = U.b;
    int n = 0;
    if (p > 0 && q >= 2) {
        n += J.AddFace(aL, aU, Pt(U, 1));
        n += J.AddFace(aL, Pt(U, 1), Pt(L, 1));
        n += J.AddFace(bL, Pt(U, q), bU);
        n += J.AddFace(bL, Pt(L, p), Pt(U, q));
        n += J.AddFace(Pt(L, p), Pt(U, q - 1), Pt(U, q));
        n += Zipper(J, L, U, p - 1, q - 2, [](int i, bool lowerLeft, bool upperLeft) {
            return !upperLeft || (lowerLeft && i % 2 == 1);
        });
    } else if (p > 0) {
        n += J.AddFace(aU, Pt(L, 1), aL);
        n += J.AddFace(aU, bU, Pt(L, 1));
        n += J.AddFace(bU, bL, Pt(L, p));
        for (int j = 1; j < p; j++) n += J.AddFace(bU, Pt(L, j + 1), Pt(L, j));
    } else if (q >= 2) {
        n += J.AddFace(aL, aU, Pt(U, 1));
        n += J.AddFace(aL, Pt(U, 1), bL);
        n += J.AddFace(bL, Pt(U, q), bU);
        for (int j = 1; j < q; j++) n += J.AddFace(bL, Pt(U, j), Pt(U, j + 1));
    } else {
        n += J.AddFace(aL, aU, bL);
        n += J.AddFace(bL, aU, bU);
    }
    return n;
}

// Fans between a corner and a row polyline.
int FanBelow(Job &J, int c0, const Row &r, bool rowFirst) {
    int n = 0;
    const int m = r.count + 2;
    for (int j = 0; j + 1 < m; j++)
        n += rowFirst ? J.AddFace(Pt(r, j), Pt(r, j + 1), c0) : J.AddFace(c0, Pt(r, j), Pt(r, j + 1));
    return n;
}

int FanAbove(Job &J, int T, const Row &r, bool splitForm) {
    int n = 0;
    const int m = r.count + 2;
    for (int j = 0; j + 1 < m; j++)
        n += splitForm ? J.AddFace(Pt(r, j), T, Pt(r, j + 1)) : J.AddFace(T, Pt(r, j + 1), Pt(r, j));
    return n;
}

struct Corners {
    int c0, c1, c2;
    bool mIsC1;  // M is c1 (else c2)
};

struct RowEntry {
    int first = 0, count = 0;
};

// One part of one face.
struct Part {
    Run A, B;             // the chain A and chain B crossing lists
    int offset = 0;       // added on the long side's list
    bool offsetOnB = false;
    int rows = 0;
    int part = 0;         // 0 lower, 1 upper
};

int ProcessPart(Job &J, int f, const Corners &k, const Part &P, const std::vector<RowEntry> &rowTable,
                const CVector &N, const CVector &splitPos, float su, float sv) {
    int added = 0;
    const int T = k.mIsC1 ? k.c2 : k.c1;
    const int M = k.mIsC1 ? k.c1 : k.c2;
    (void)f;
    auto row = [&](int r) {
        Row out;
        const int ia = r + (P.offsetOnB ? 0 : P.offset), ib = r + (P.offsetOnB ? P.offset : 0);
        if (r < 0 || r >= (int)rowTable.size() || ia < 0 || ia >= P.A.count || ib < 0 || ib >= P.B.count) return out;
        out.a = P.A.at(ia);
        out.b = P.B.at(ib);
        out.first = rowTable[(size_t)r].first;
        out.count = rowTable[(size_t)r].count;
        out.valid = true;
        return out;
    };
    // The split row: the displaced split vertex, then its u-line points.
    // X stays on the base when the long side is open border, and the row
    // when it runs along an open side (X at c0 or at T).
    auto makeSplit = [&]() {
        Row s;
        // X on a corner (M level with c0 or with T) is that corner.
        auto near = [&](int i) {
            const CVector d = J.V[(size_t)i].p - splitPos;
            return d.x * d.x + d.y * d.y + d.z * d.z <= SMALLF2 * SMALLF2;
        };
        int x;
        if (near(k.c0)) {
            x = k.c0;
        } else if (near(T)) {
            x = T;
        } else {
            x = J.NewVertex(splitPos, su, sv);
            if (J.refused) return s;
            const int c[3] = {k.c0, k.c1, k.c2};
            if (!J.OnBorder(k.c0, T) && !J.AlongBorder(x, M, c)) J.V[(size_t)x].p += N * J.Decal(su, sv);
        }
        const int c[3] = {k.c0, k.c1, k.c2};
        const bool along = J.AlongBorder(x, M, c);
        // The walk runs between the split vertex, as displaced, and M.
        const int a = k.mIsC1 ? x : M, b = k.mIsC1 ? M : x;
        Run r;
        J.Walk(a, b, 0, !along, N, false, &r);
        s.a = a;
        s.b = b;
        s.first = r.first;
        s.count = r.count;
        s.valid = !J.refused;
        return s;
    };
    const int rows = P.rows;
    if (P.A.count > 0 && P.B.count > 0 && !J.refused) {
        if (P.part == 0) {
            for (int r = 0; r < rows && !J.refused; r++) {
                const Row cur = row(r);
                if (!cur.valid) continue;
                if (r == 0) added += FanBelow(J, k.c0, cur, true);
                if (r == rows - 1) {
                    const Row s = makeSplit();
                    if (s.valid) added += JoinSplit(J, cur, s);
                } else {
                    const Row next = row(r + 1);
                    if (next.valid) added += JoinRows(J, cur, next, false, true, true);
                }
            }
        } else {
            for (int r = 0; r < rows && !J.refused; r++) {
                const Row cur = row(r);
                if (!cur.valid) continue;
                if (r == 0) {
                    const Row s = makeSplit();
                    if (s.valid) added += JoinRows(J, s, cur, true, true, true);
                }
                if (r == rows - 1) added += FanAbove(J, T, cur, false);
                else {
                    const Row next = row(r + 1);
                    if (next.valid) added += JoinRows(J, cur, next, false, true, true);
                }
            }
        }
    }
    if (added == 0 && !J.refused) {
        const int x = J.NewVertex(splitPos, su, sv);
        if (J.refused) return 0;
        if (P.part == 0) added += k.mIsC1 ? J.AddFace(k.c0, x, k.c1) : J.AddFace(k.c0, k.c2, x);
        else added += J.AddFace(x, k.c2, k.c1);
    }
    return added;
}

}  // namespace

CObject3D *ProceduralMesh(CObject3D *baseIn, CObject3D *bankIn) {
    if (!baseIn || !bankIn) return nullptr;
    procedural_mesh_scaling_z = (float)(pmesh_var_scale - 500) * 0.02f;
    if (baseIn->nFaces < 0 || baseIn->nFaces > PMESH_MAX_FACES || baseIn->nVertices < 0) return nullptr;
    if (pmesh_var_grid <= 0) return nullptr;
    for (int f = 0; f < baseIn->nFaces; f++) {
        const CFace &F = baseIn->Faces[f];
        if (F.i0 < 0 || F.i1 < 0 || F.i2 < 0 || F.i0 >= baseIn->nVertices || F.i1 >= baseIn->nVertices ||
            F.i2 >= baseIn->nVertices)
            return nullptr;
    }

    Job J;
    CVector blo, bhi;
    bankIn->RestExtent(blo, bhi, 100000.0f);
    const float ex = bhi.x - blo.x, ez = bhi.z - blo.z;
    if (!(ex > 0.0f) || !(ez > 0.0f)) return nullptr;
    J.K = sqrtf(ex * ez) / ((float)pmesh_var_grid * 0.01f);
    if (!std::isfinite(J.K) || !(J.K > 0.0f)) return nullptr;

    // The work is done on copies: a refusal leaves both inputs as they were.
    CObject3D *base = baseIn->Duplicate2();
    CObject3D *bank = bankIn->Duplicate2();
    J.base = base;
    J.bank = bank;
    auto release = [&]() {
        base->Free();
        delete base;
        bank->Free();
        delete bank;
    };

    if (!pmesh_var_keepmapping) base->PlanarMapping();
    // The corner of strictly lowest v first, winding kept.
    for (int f = 0; f < base->nFaces; f++) {
        CFace &F = base->Faces[f];
        int c[3] = {F.i0, F.i1, F.i2};
        for (int r = 0; r < 3; r++) {
            const float v0 = base->Vertices[c[r]].Map.y, v1 = base->Vertices[c[(r + 1) % 3]].Map.y,
                        v2 = base->Vertices[c[(r + 2) % 3]].Map.y;
            if (v0 < v1 && v0 < v2) {
                F.i0 = c[r];
                F.i1 = c[(r + 1) % 3];
                F.i2 = c[(r + 2) % 3];
                break;
            }
        }
    }
    base->SetFaces();
    base->CalculateNormals(-1);

    // The bank is read through its calculated data.
    bank->SetFaces();
    bank->CalculateNormals(-1);
    for (int i = 0; i < bank->nVertices; i++) {
        bank->Vertices[i].Calc = bank->Vertices[i].Stok;
        bank->Vertices[i].NormCalc = bank->Vertices[i].Norm;
    }
    for (int f = 0; f < bank->nFaces; f++) bank->Faces[f].NormCalc = bank->Faces[f].Norm;
    J.lo = blo;
    J.hi = bhi;
    CVector lo, hi;
    base->RestExtent(lo, hi, 100000.0f);
    const double volume = (double)(hi.x - lo.x) * (double)(hi.y - lo.y) * (double)(hi.z - lo.z);
    J.scale = volume > 0.0 ? (float)((double)procedural_mesh_scaling_z * exp(log(volume) / 3.0) * 0.25) : 0.0f;

    const int nf = base->nFaces;
    auto V = [&](int i) { return base->Vertices[i].Map.y; };
    // Edge table A: one entry per face side, lower-v end first; the first
    // entry of each vertex pair serves every face of that side. Table B:
    // the open border (a side met in both directions cancels).
    struct Entry {
        int a, b, f;
    };
    std::vector<Entry> A;
    A.reserve((size_t)nf * 3);
    std::map<std::pair<int, int>, int> firstOf;
    std::map<std::pair<int, int>, int> &border = J.border;
    auto addA = [&](int a, int b, int f) {
        A.push_back(Entry{a, b, f});
        firstOf.emplace(std::make_pair(a < b ? a : b, a < b ? b : a), (int)A.size() - 1);
    };
    auto addB = [&](int a, int b) {
        auto rev = border.find(std::make_pair(b, a));
        if (rev != border.end()) {
            if (--rev->second == 0) border.erase(rev);
        } else {
            border[std::make_pair(a, b)]++;
        }
    };
    for (int f = 0; f < nf; f++) {
        const CFace &F = base->Faces[f];
        addA(F.i0, F.i1, f);
        if (V(F.i2) < V(F.i1)) addA(F.i2, F.i1, f);
        else addA(F.i1, F.i2, f);
        addA(F.i0, F.i2, f);
        addB(F.i0, F.i1);
        addB(F.i1, F.i2);
        addB(F.i2, F.i0);
    }
    auto onBorder = [&](int a, int b) { return J.OnBorder(a, b); };

    for (int i = 0; i < base->nVertices; i++)
        J.V.push_back(PVertex{base->Vertices[i].Stok, base->Vertices[i].Map.x, base->Vertices[i].Map.y});

    const CVector zero = MakeVector(0.0f, 0.0f, 0.0f);
    std::vector<Run> crossings(A.size());
    for (size_t e = 0; e < A.size(); e++)
        if (!J.Walk(A[e].a, A[e].b, 1, false, zero, true, &crossings[e]) || J.refused) {
            release();
            return nullptr;
        }
    // The crossings of side (x, y) of a face, read from x towards y.
    auto side = [&](int x, int y) {
        const int e = firstOf[std::make_pair(x < y ? x : y, x < y ? y : x)];
        Run r = crossings[(size_t)e];
        r.reversed = A[(size_t)e].a != x;
        return r;
    };

    std::vector<Corners> corners((size_t)nf);
    std::vector<std::vector<RowEntry>> rowTables((size_t)nf * 2);
    for (int f = 0; f < nf; f++) {
        const CFace &F = base->Faces[f];
        Corners k{F.i0, F.i1, F.i2, V(F.i1) <= V(F.i2)};
        corners[(size_t)f] = k;
        const CVector N = F.Norm;
        const int c[3] = {k.c0, k.c1, k.c2};
        const Run a0 = side(k.c0, k.c2), b0 = side(k.c0, k.c1);
        // Lower part: rows on the crossings of the lower short side.
        const Run lowerShort = k.mIsC1 ? b0 : a0;
        std::vector<RowEntry> &low = rowTables[(size_t)f * 2];
        if (a0.count > 0 && b0.count > 0)
            for (int r = 0; r < lowerShort.count; r++) {
                RowEntry re;
                re.first = (int)J.V.size();
                if (r < a0.count && r < b0.count) {
                    Run w;
                    const bool along = J.AlongBorder(a0.at(r), b0.at(r), c);
                    if (!J.Walk(a0.at(r), b0.at(r), 0, !along, N, true, &w) || J.refused) {
                        release();
                        return nullptr;
                    }
                    re.first = w.first;
                    re.count = w.count;
                }
                low.push_back(re);
            }
        // Upper part: rows on the crossings of the upper short side, paired
        // with the top crossings of the long side.
        const Run upper = k.mIsC1 ? side(k.c1, k.c2) : side(k.c2, k.c1);
        const Run longSide = k.mIsC1 ? a0 : b0;
        std::vector<RowEntry> &up = rowTables[(size_t)f * 2 + 1];
        if (upper.count > 0 && longSide.count > 0)
            for (int r = 0; r < upper.count; r++) {
                RowEntry re;
                re.first = (int)J.V.size();
                const int li = longSide.count - upper.count + r;
                if (li >= 0 && li < longSide.count) {
                    const int pa = k.mIsC1 ? longSide.at(li) : upper.at(r);
                    const int pb = k.mIsC1 ? upper.at(r) : longSide.at(li);
                    Run w;
                    const bool along = J.AlongBorder(pa, pb, c);
                    if (!J.Walk(pa, pb, 0, !along, N, true, &w) || J.refused) {
                        release();
                        return nullptr;
                    }
                    re.first = w.first;
                    re.count = w.count;
                }
                up.push_back(re);
            }
    }

    // The sides' own points: displaced inside the mesh, left on the base
    // along the open border.
    for (size_t e = 0; e < A.size(); e++) {
        const bool open = onBorder(A[e].a, A[e].b);
        Run w;
        const CVector N = base->Faces[A[e].f].Norm;
        if (!J.Walk(A[e].a, A[e].b, 1, !open, N, true, &w, crossings[e].first, crossings[e].count)) {
            release();
            return nullptr;
        }
    }

    for (int f = 0; f < nf && !J.refused; f++) {
        const Corners &k = corners[(size_t)f];
        const CVector N = base->Faces[f].Norm;
        const int T = k.mIsC1 ? k.c2 : k.c1, M = k.mIsC1 ? k.c1 : k.c2;
        const float dv = V(T) - V(k.c0);
        if (fabsf(dv) <= SMALLF) continue;
        const float t = (V(M) - V(k.c0)) / dv;
        if (!(t >= -SMALLF && t <= 1.0f + SMALLF)) continue;
        const PVertex &p0 = J.V[(size_t)k.c0], &pT = J.V[(size_t)T];
        const CVector X = base->Vertices[k.c0].Stok + (base->Vertices[T].Stok - base->Vertices[k.c0].Stok) * t;
        const float su = p0.u + t * (pT.u - p0.u), sv = p0.v + t * (pT.v - p0.v);
        const Run a0 = side(k.c0, k.c2), b0 = side(k.c0, k.c1);
        Part lower;
        lower.A = a0;
        lower.B = b0;
        lower.rows = (k.mIsC1 ? b0 : a0).count;
        lower.part = 0;
        ProcessPart(J, f, k, lower, rowTables[(size_t)f * 2], N, X, su, sv);
        Part upperPart;
        const Run longSide = k.mIsC1 ? a0 : b0;
        const Run upperShort = k.mIsC1 ? side(k.c1, k.c2) : side(k.c2, k.c1);
        upperPart.A = k.mIsC1 ? longSide : upperShort;
        upperPart.B = k.mIsC1 ? upperShort : longSide;
        upperPart.offset = longSide.count - upperShort.count;
        upperPart.offsetOnB = !k.mIsC1;
        upperPart.rows = upperShort.count;
        upperPart.part = 1;
        ProcessPart(J, f, k, upperPart, rowTables[(size_t)f * 2 + 1], N, X, su, sv);
    }
    if (J.refused) {
        release();
        return nullptr;
    }

    const int nv = (int)J.V.size(), nfaces = (int)J.F.size() / 3;
    CGenerator gen(nv, nfaces);
    for (int i = 0; i < nv; i++) {
        CVertex &v = gen.Vertices[i];
        v.Stok = J.V[(size_t)i].p;
        v.Map.Init(J.V[(size_t)i].u, J.V[(size_t)i].v);
        v.Tag = 0;
    }
    for (int f = 0; f < nfaces; f++) gen.Faces[f].Init(J.F[(size_t)f * 3], J.F[(size_t)f * 3 + 1], J.F[(size_t)f * 3 + 2]);
    gen.nVertices = nv;
    gen.nFaces = nfaces;
    gen.SetFaces();
    CObject3D *r = gen.pResObjet();
    r->CalculateNormals(-1);
    r->SetRefTexture();
    r->InverseOrientation();
    r->Coo = base->Coo;
    r->Rot = base->Rot;
    r->Env = base->Env;
    r->Attribut = base->Attribut;
    r->Modified = 1;
    release();
    return r;
}
