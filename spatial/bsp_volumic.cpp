// The solid tree: build from a closed mesh's calculated faces, the triangle
// cut of the builder, point and face walks, the plane list, and release.
#include "spatial/bsp_volumic.h"

#include "mesh/object3d.h"

#include <algorithm>
#if defined(__SSE2__)
#include <xmmintrin.h>
#include <emmintrin.h>
#endif
#include <cfloat>
#include <cmath>
#include <memory>
#include <vector>

CBSPVolumic BSP;
CBSPVolumic CP_BSP_SP;

namespace {

// The relative rounding of a plane value worked out in floats, a few units
// of the last place of its largest term.
const float PLANE_VALUE_ROUNDING = 8.0f * FLT_EPSILON;

CBSPNode *NewLeaf(int32_t type) {
    CBSPNode *n = new CBSPNode();
    n->Type = type;
    return n;
}

// A face is degenerate when an edge is not longer than SMALLF2 or two of
// its edge directions are nearly parallel.
bool Degenerate(const CVector &p0, const CVector &p1, const CVector &p2) {
    CVector e1 = p0 - p2, e2 = p1 - p0, e3 = p2 - p1;
    const float l1 = e1.Norme(), l2 = e2.Norme(), l3 = e3.Norme();
    if (l1 <= SMALLF2 || l2 <= SMALLF2 || l3 <= SMALLF2) return true;
    e1 = e1 * (1.0f / l1);
    e2 = e2 * (1.0f / l2);
    e3 = e3 * (1.0f / l3);
    const float lim = 1.0f - SMALLF3;
    return (e3 | e2) >= lim || (e3 | e1) >= lim || (e1 | e2) >= lim;
}





inline float PlaneValue(const CBSPNode *n, const CVector &p) {
    return n->a * p.x + n->b * p.y + n->c * p.z + n->d;
}

// Walks a point from start; false at a missing child.
bool WalkToInside(const CBSPNode *n, const CVector &p, float threshold) {
    while (n) {
        if (n->Type != BSP_SPLIT) return n->Type == BSP_INSIDE;
        n = PlaneValue(n, p) > threshold ? n->Left : n->Right;
    }
    return false;
}

}  // namespace

namespace {

// Where the builder's cut puts a triangle: whole in front (1), whole
// behind (0) or in pieces (2, with the lone corner and the crossings).
struct TriangleCut {
    int where;
    int L, B, C;
    bool loneFront;
    float I, J;
};

TriangleCut ClassifyTriangle(float tolerance, const CVector P[3], float a, float b, float c, float d) {
    const float tau = tolerance * SMALLF;
    float dv[3];
    int k = 0;
    for (int i = 0; i < 3; i++) {
        dv[i] = a * P[i].x + b * P[i].y + c * P[i].z + d;
        if (dv[i] > tau) k++;
    }
    TriangleCut r{};
    if (k == 3 || k == 0) {
        r.where = k == 3 ? 1 : 0;
        return r;
    }
    // The lone corner: alone above tau (k = 1) or alone not above (k = 2).
    int L = 0;
    for (int i = 0; i < 3; i++)
        if ((dv[i] > tau) == (k == 1)) L = i;
    r.L = L;
    r.B = (L + 1) % 3;
    r.C = (L + 2) % 3;
    r.loneFront = k == 1;
    r.I = dv[L] / (dv[L] - dv[r.B]);
    r.J = dv[L] / (dv[L] - dv[r.C]);
    const float lo = SMALLF2, hi = 1.0f - SMALLF2;
    if ((r.I < lo && r.J < lo) || (r.I > hi && r.J < lo) || (r.I < lo && r.J > hi)) {
        r.where = r.loneFront ? 0 : 1;  // the majority side
    } else if (r.I > hi && r.J > hi) {
        r.where = r.loneFront ? 1 : 0;  // the lone corner's side
    } else {
        r.where = 2;
    }
    return r;
}

}  // namespace

namespace {

// The pieces of a triangle that the cut r splits, in their order: the lone
// corner's piece to its side, then the two pieces of the other side.
// emit(front, a, b, c) receives each piece.
template <class Emit>
void EmitPieces(const CVector P[3], const TriangleCut &r, Emit emit) {
    const int L = r.L, B = r.B, C = r.C;
    const float I = r.I, J = r.J;
    const float lo = SMALLF2, hi = 1.0f - SMALLF2;
    const CVector X1 = I < lo ? P[L] : (I > hi ? P[B] : P[L] + (P[B] - P[L]) * I);
    const CVector X2 = J < lo ? P[L] : (J > hi ? P[C] : P[L] + (P[C] - P[L]) * J);
    // A crossing snapped onto a corner leaves a piece with two equal
    // corners: it holds no surface, and as the first piece of a group it
    // would give its plane to a cell where the face is not, which labels
    // that cell wrongly. Such pieces are dropped.
    auto add = [&](bool front, const CVector &a, const CVector &b, const CVector &c) {
        if ((a - b).Norme() <= SMALLF || (b - c).Norme() <= SMALLF || (c - a).Norme() <= SMALLF) return;
        emit(front, a, b, c);
    };
    add(r.loneFront, P[L], X1, X2);
    add(!r.loneFront, X1, P[B], P[C]);
    add(!r.loneFront, X1, P[C], X2);
}

}  // namespace

void DecoupeTRIANGLE(float tolerance, CTriangle *t, float a, float b, float c, float d,
                     CList<CTriangle> *front, CList<CTriangle> *back) {
    const CVector P[3] = {t->P0, t->P1, t->P2};
    const TriangleCut r = ClassifyTriangle(tolerance, P, a, b, c, d);
    if (r.where != 2) {
        (r.where == 1 ? front : back)->Add(*t);
        return;
    }
    EmitPieces(P, r, [&](bool toFront, const CVector &p, const CVector &q, const CVector &w) {
        (toFront ? front : back)->Add(CTriangle{p, q, w});
    });
}

namespace {

// The builder's working form of a list of plane groups: every triangle in
// one pool (pieces appended), with its group, a sphere around it for the
// quick side test, and the groups' normals. A zone of the tree is a list
// of pool numbers in group order, each group's triangles together.
struct FlatGroups {
    struct Tri {
        CVector P[3];
    };
    struct Ball {
        float x, y, z, r;  // centre and a radius that holds the corners
    };
    std::vector<Tri> tris;
    std::vector<Ball> balls;
    std::vector<int> group;
    std::vector<CVector> normals;

    int Add(const CVector &a, const CVector &b, const CVector &c, int g) {
        tris.push_back(Tri{{a, b, c}});
        const CVector m = (a + b + c) * (1.0f / 3.0f);
        float r = 0;
        for (const CVector *p : {&a, &b, &c}) r = std::max(r, (*p - m).Norme2());
        // Room for the rounding of the centre, the differences and the root.
        balls.push_back(Ball{m.x, m.y, m.z, std::sqrt(r) * (1.0f + 1e-5f) + 1e-30f});
        group.push_back(g);
        return (int)tris.size() - 1;
    }
};

// The ten low bits of v spread to every third bit (one axis of a Morton key).
uint64_t MortonSpread(uint64_t v) {
    v &= 0x3ff;
    v = (v | (v << 16)) & 0x30000ff;
    v = (v | (v << 8)) & 0x300f00f;
    v = (v | (v << 4)) & 0x30c30c3;
    v = (v | (v << 2)) & 0x9249249;
    return v;
}

// The positions of a zone of the builder grouped by place: clusters of
// kCluster positions whose triangles lie close together (in the order of
// their centres along a space-filling curve), each with a sphere around its
// triangles' spheres. A plane that clears a cluster's sphere clears each of
// its triangles, so a node of a chain need test only the triangles of the
// clusters near its plane. Valid while the zone's positions hold the same
// triangles.
struct PlaceIndex {
    static const size_t kCluster = 4;
    static const size_t kGroup = 8;       // clusters to a group (a multiple of four)
    static const int kRun = 8;            // unchanged nodes in a row before one is made
    static const size_t kMinZone = 256;   // smallest zone worth one
    std::vector<uint32_t> order;          // positions, cluster by cluster
    // The clusters' spheres, four to a block (a padding cluster is never
    // cleared and holds no position).
    std::vector<float> cx, cy, cz, cr;
    // Spheres of the groups of kGroup clusters, four to a block likewise.
    std::vector<float> gx, gy, gz, gr;
    // The triangles' corners in the order's order, corner by corner
    // (corner e of order[i] at e * pad + i, pad a multiple of kCluster;
    // padding not a number).
    std::vector<float> px, py, pz;
    std::vector<size_t> leave;  // scratch of a node: the places whose triangles leave

    void Make(const FlatGroups &flat, const std::vector<int> &ids, size_t begin) {
        const size_t n = ids.size() - begin;
        float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
        for (size_t r = begin; r < ids.size(); r++) {
            const FlatGroups::Ball &s = flat.balls[(size_t)ids[r]];
            const float p[3] = {s.x, s.y, s.z};
            for (int k = 0; k < 3; k++) {
                if (r == begin || p[k] < lo[k]) lo[k] = p[k];
                if (r == begin || p[k] > hi[k]) hi[k] = p[k];
            }
        }
        // Morton keys of the centres on a 1024-cell grid each way.
        std::vector<std::pair<uint64_t, uint32_t>> keyed(n);
        for (size_t r = begin; r < ids.size(); r++) {
            const FlatGroups::Ball &s = flat.balls[(size_t)ids[r]];
            const float p[3] = {s.x, s.y, s.z};
            uint64_t key = 0;
            for (int k = 0; k < 3; k++) {
                const float span = hi[k] - lo[k];
                float q = span > 0 ? (p[k] - lo[k]) / span * 1023.0f : 0.0f;
                if (!(q >= 0)) q = 0;  // not finite
                key |= MortonSpread((uint64_t)std::min(q, 1023.0f)) << k;
            }
            keyed[r - begin] = {key, (uint32_t)r};
        }
        std::sort(keyed.begin(), keyed.end());
        order.resize(n);
        for (size_t i = 0; i < n; i++) order[i] = keyed[i].second;
        // Clusters in whole groups of kGroup, groups in whole blocks of four.
        const size_t clusters = (n + kCluster - 1) / kCluster;
        const size_t groups = (clusters + kGroup - 1) / kGroup, paddedGroups = (groups + 3) / 4 * 4;
        const size_t paddedClusters = groups * kGroup;
        const size_t pad = clusters * kCluster;
        px.assign(3 * pad, NAN);
        py.assign(3 * pad, NAN);
        pz.assign(3 * pad, NAN);
        for (size_t i = 0; i < n; i++)
            for (size_t e = 0; e < 3; e++) {
                const CVector &p = flat.tris[(size_t)ids[order[i]]].P[e];
                px[e * pad + i] = p.x;
                py[e * pad + i] = p.y;
                pz[e * pad + i] = p.z;
            }
        // The sphere round the corners of the triangles order[from .. to)
        // (about the mean of their spheres' centres), into slot k.
        auto cover = [&](size_t from, size_t to, std::vector<float> *S[4], size_t k) {
            to = std::min(to, n);
            if (from >= to) return;  // padding: never cleared
            float x = 0, y = 0, z = 0;
            for (size_t i = from; i < to; i++) {
                const FlatGroups::Ball &s = flat.balls[(size_t)ids[order[i]]];
                x += s.x;
                y += s.y;
                z += s.z;
            }
            const float inv = 1.0f / (float)(to - from);
            x *= inv;
            y *= inv;
            z *= inv;
            float rad2 = 0;
            for (size_t i = from; i < to; i++)
                for (const CVector &p : flat.tris[(size_t)ids[order[i]]].P) {
                    const float dx = p.x - x, dy = p.y - y, dz = p.z - z;
                    rad2 = std::max(rad2, dx * dx + dy * dy + dz * dz);
                }
            const float rad = std::sqrt(rad2);
            (*S[0])[k] = x;
            (*S[1])[k] = y;
            (*S[2])[k] = z;
            // A sphere round a corner that is not finite is never cleared.
            (*S[3])[k] = std::isfinite(rad) && std::isfinite(x + y + z) ? rad * (1.0f + 1e-5f) + 1e-30f : INFINITY;
        };
        std::vector<float> *C[4] = {&cx, &cy, &cz, &cr}, *G[4] = {&gx, &gy, &gz, &gr};
        for (int q = 0; q < 4; q++) {
            C[q]->assign(paddedClusters, q == 3 ? INFINITY : 0.0f);
            G[q]->assign(paddedGroups, q == 3 ? INFINITY : 0.0f);
        }
        for (size_t k = 0; k < clusters; k++) cover(k * kCluster, (k + 1) * kCluster, C, k);
        for (size_t g = 0; g < groups; g++) cover(g * kGroup * kCluster, (g + 1) * kGroup * kCluster, G, g);
    }

    // The plane of a node as the index tests it: a sphere is cleared when
    // it lies wholly on the kept side by the builder's quick test (nn the
    // normal's rounded-up length, ad |d|, tau the threshold), whose room for
    // rounding also covers the corners' plane values: a corner (radius 0)
    // that is cleared is on that side as the cut reckons it.
    struct Plane {
        float a, b, c, d, nn, ad, tau;
        bool keepFront;
    };

    // Bit q set when sphere q of the four from x, y, z, r (r null: radius
    // 0) is cleared.
    static int Cleared4(const Plane &P, const float *x, const float *y, const float *z, const float *r) {
#if defined(__SSE2__)
        const __m128 X = _mm_loadu_ps(x), Y = _mm_loadu_ps(y), Z = _mm_loadu_ps(z),
                     R = r ? _mm_loadu_ps(r) : _mm_setzero_ps(), sign = _mm_set1_ps(-0.0f), nn = _mm_set1_ps(P.nn);
        const __m128 v = _mm_add_ps(
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(P.a), X), _mm_mul_ps(_mm_set1_ps(P.b), Y)),
                       _mm_mul_ps(_mm_set1_ps(P.c), Z)),
            _mm_set1_ps(P.d));
        const __m128 ext =
            _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_andnot_ps(sign, X), _mm_andnot_ps(sign, Y)), _mm_andnot_ps(sign, Z)), R);
        const __m128 m =
            _mm_add_ps(_mm_mul_ps(nn, R), _mm_mul_ps(_mm_set1_ps(2e-6f), _mm_add_ps(_mm_mul_ps(nn, ext), _mm_set1_ps(P.ad))));
        const __m128 pass = P.keepFront ? _mm_cmpgt_ps(_mm_sub_ps(v, m), _mm_set1_ps(P.tau))
                                        : _mm_cmple_ps(_mm_add_ps(v, m), _mm_set1_ps(P.tau));
        return _mm_movemask_ps(pass);
#else
        int bits = 0;
        for (int q = 0; q < 4; q++) {
            const float rad = r ? r[q] : 0.0f;
            const float v = P.a * x[q] + P.b * y[q] + P.c * z[q] + P.d;
            const float m = P.nn * rad + 2e-6f * (P.nn * (f_abs(x[q]) + f_abs(y[q]) + f_abs(z[q]) + rad) + P.ad);
            if (P.keepFront ? v - m > P.tau : v + m <= P.tau) bits |= 1 << q;
        }
        return bits;
#endif
    }

    // visit(r) for each position from `from` on whose triangle has a
    // corner that is not cleared; visit returns false to stop.
    template <class Visit>
    void Candidates(size_t from, const Plane &P, Visit visit) const {
        const size_t n = order.size(), pad = px.size() / 3;
        for (size_t g = 0; g < gr.size(); g += 4) {
            const int groupsCleared = Cleared4(P, &gx[g], &gy[g], &gz[g], &gr[g]);
            if (groupsCleared == 15) continue;
            for (size_t h = g; h < g + 4 && h * kGroup < cr.size(); h++) {  // (padding groups hold nothing)
                if (groupsCleared & (1 << (h - g))) continue;
                for (size_t k = h * kGroup; k < (h + 1) * kGroup; k += 4) {
                    const int cleared = Cleared4(P, &cx[k], &cy[k], &cz[k], &cr[k]);
                    if (cleared == 15) continue;
                    for (size_t q = 0; q < 4; q++) {
                        if (cleared & (1 << q)) continue;
                        for (size_t i = (k + q) * kCluster; i < (k + q + 1) * kCluster && i < n; i += 4) {
                            int all = 15;
                            for (size_t e = 0; e < 3; e++)
                                all &= Cleared4(P, &px[e * pad + i], &py[e * pad + i], &pz[e * pad + i], nullptr);
                            if (all == 15) continue;
                            for (size_t l = 0; l < 4; l++)
                                if (!(all & (1 << l)) && i + l < n && order[i + l] >= from &&
                                    !visit((size_t)order[i + l]))
                                    return;
                        }
                    }
                }
            }
        }
    }
};

// Builds the tree of the zone `top` (group order) of flat. firstPlane: the
// plane of the top zone's first group when that group has no triangle.
CBSPNode *BuildFlat(FlatGroups &flat, std::vector<int> top, float tolerance, const CBSPNode *firstPlane) {
    if (top.empty() && !firstPlane) return nullptr;
    // What a zone hands on to the child that keeps it in place: spheres
    // around the triangles of each run of kBlock positions of ids (aligned
    // runs), made when first asked for and dropped when a run's contents
    // change, and the index of the zone by place. Records are reused from
    // zone to zone, with the room their arrays have reached.
    struct Carried {
        std::vector<FlatGroups::Ball> cover;
        std::vector<uint8_t> coverOk;
        PlaceIndex index;
    };
    struct Item {
        std::vector<int> ids;  // the zone: ids[begin ..] in group order
        size_t begin;
        CBSPNode **slot;
        const CBSPNode *plane;  // a first group without triangles, or null
        bool keepFront;         // the front zone is the one kept in place
        // Nodes in a row that left the zone kept in place unchanged (the
        // mark of a chain: a convex part of the mesh); the index of that
        // zone by place (in carried) is made once such a run is long enough.
        int unchanged;
        // Places from begin on emptied (-1) by triangles that left for the
        // other side while the index stood: the places of the others stay.
        size_t holes;
        Carried *carried;  // never null
    };
    std::vector<std::unique_ptr<Carried>> carriedRecords;
    std::vector<Carried *> spareCarried;
    auto freshCarried = [&]() {
        if (spareCarried.empty()) {
            carriedRecords.push_back(std::make_unique<Carried>());
            return carriedRecords.back().get();
        }
        Carried *c = spareCarried.back();
        spareCarried.pop_back();
        c->cover.clear();
        c->coverOk.clear();
        c->index.order.clear();
        return c;
    };
    // Zone arrays of finished zones, reused for the zones gathered apart.
    std::vector<std::vector<int>> spareIds;
    auto freshIds = [&]() {
        std::vector<int> v;
        if (!spareIds.empty()) {
            v = std::move(spareIds.back());
            spareIds.pop_back();
            v.clear();
        }
        return v;
    };
    const size_t kBlock = 16;
    const float tau = tolerance * SMALLF;
    CBSPNode *result = nullptr;
    std::vector<Item> stack;
    stack.push_back({std::move(top), 0, &result, firstPlane, false, 0, 0, freshCarried()});
    while (!stack.empty()) {
        Item it = std::move(stack.back());
        stack.pop_back();
        Carried &carried = *it.carried;
        std::vector<int> &ids = it.ids;
        CBSPNode *node = new CBSPNode();
        *it.slot = node;
        node->Type = BSP_SPLIT;
        size_t rest = it.begin;  // the first triangle after the first group
        if (it.plane) {
            node->a = it.plane->a;
            node->b = it.plane->b;
            node->c = it.plane->c;
            node->d = it.plane->d;
        } else {
            while (ids[it.begin] < 0) {
                it.begin++;
                it.holes--;
            }
            rest = it.begin;
            const int first = ids[it.begin];
            const int g = flat.group[(size_t)first];
            const CVector &n = flat.normals[(size_t)g];
            node->a = n.x;
            node->b = n.y;
            node->c = n.z;
            node->d = -(n | flat.tris[(size_t)first].P[0]);
            while (rest < ids.size() && (ids[rest] < 0 || flat.group[(size_t)ids[rest]] == g)) {
                if (ids[rest] < 0) it.holes--;
                rest++;
            }
        }
        // The places emptied while the index stood are closed up before a
        // plain scan (the runs' spheres from the first of them on redone).
        auto closeHoles = [&]() {
            if (it.holes == 0) return;
            size_t to = rest, firstHole = ids.size();
            for (size_t r = rest; r < ids.size(); r++) {
                if (ids[r] < 0) firstHole = std::min(firstHole, r);
                else ids[to++] = ids[r];
            }
            ids.resize(to);
            for (size_t k = firstHole / kBlock; k < carried.coverOk.size(); k++) carried.coverOk[k] = 0;
            it.holes = 0;
        };
        if (carried.index.order.empty()) closeHoles();
        const float a = node->a, b = node->b, c = node->c, d = node->d;
        // The quick test: a triangle whose sphere lies beyond the plane by
        // more than the rounding of the corners' plane values goes whole.
        const float nn = std::sqrt(a * a + b * b + c * c) * (1.0f + 1e-5f);
        const float ad = f_abs(d);
        // One side's zone stays in place in ids (the side that took the
        // most at the parent node), the other is gathered apart.
        const bool keepFront = it.keepFront;
        std::vector<int> moved = freshIds();
        std::vector<int> spill;  // the zone kept in place, once it outgrows its place
        bool spilled = false;
        size_t w = rest;         // next slot in place
        size_t nFront = 0, nBack = 0;
        size_t firstChange = ids.size();  // lowest position kept in place whose contents changed
        auto toSide = [&](bool toFront, int id, size_t r) {
            (toFront ? nFront : nBack)++;
            if (toFront != keepFront) {
                moved.push_back(id);
            } else if (spilled) {
                spill.push_back(id);
            } else if (w <= r) {
                if (ids[w] != id) firstChange = std::min(firstChange, w);
                ids[w++] = id;
            } else {
                spill = freshIds();
                spill.assign(ids.begin() + (long)rest, ids.begin() + (long)w);
                spill.push_back(id);
                spilled = true;
            }
        };
#if defined(__SSE2__)
        const __m128 va = _mm_set1_ps(a), vb = _mm_set1_ps(b), vc = _mm_set1_ps(c), vd = _mm_set1_ps(d),
                     vnn = _mm_set1_ps(nn), vad = _mm_set1_ps(ad), vtau = _mm_set1_ps(tau),
                     vk = _mm_set1_ps(2e-6f), vsign = _mm_set1_ps(-0.0f);
        // Whether the four triangles from r all pass the quick test on the
        // side kept in place (the test of the loop below, four at a time).
        auto fourKept = [&](size_t r) {
            __m128 x = _mm_loadu_ps(&flat.balls[(size_t)ids[r]].x);
            __m128 y = _mm_loadu_ps(&flat.balls[(size_t)ids[r + 1]].x);
            __m128 z = _mm_loadu_ps(&flat.balls[(size_t)ids[r + 2]].x);
            __m128 rad = _mm_loadu_ps(&flat.balls[(size_t)ids[r + 3]].x);
            _MM_TRANSPOSE4_PS(x, y, z, rad);
            const __m128 v = _mm_add_ps(
                _mm_add_ps(_mm_add_ps(_mm_mul_ps(va, x), _mm_mul_ps(vb, y)), _mm_mul_ps(vc, z)), vd);
            const __m128 ext = _mm_add_ps(
                _mm_add_ps(_mm_add_ps(_mm_andnot_ps(vsign, x), _mm_andnot_ps(vsign, y)), _mm_andnot_ps(vsign, z)),
                rad);
            const __m128 m =
                _mm_add_ps(_mm_mul_ps(vnn, rad), _mm_mul_ps(vk, _mm_add_ps(_mm_mul_ps(vnn, ext), vad)));
            const __m128 pass =
                keepFront ? _mm_cmpgt_ps(_mm_sub_ps(v, m), vtau) : _mm_cmple_ps(_mm_add_ps(v, m), vtau);
            return _mm_movemask_ps(pass) == 15;
        };
#endif
        // The sphere around the run of positions from r (a multiple of
        // kBlock, the run within ids).
        auto runCover = [&](size_t r) -> const FlatGroups::Ball & {
            const size_t k = r / kBlock;
            if (k >= carried.coverOk.size()) {
                carried.cover.resize(k + 1);
                carried.coverOk.resize(k + 1, 0);
            }
            FlatGroups::Ball &c = carried.cover[k];
            if (!carried.coverOk[k]) {
                float x = 0, y = 0, z = 0;
                for (size_t q = r; q < r + kBlock; q++) {
                    const FlatGroups::Ball &s = flat.balls[(size_t)ids[q]];
                    x += s.x;
                    y += s.y;
                    z += s.z;
                }
                const float inv = 1.0f / (float)kBlock;
                c.x = x * inv;
                c.y = y * inv;
                c.z = z * inv;
                float rad = 0;
                for (size_t q = r; q < r + kBlock; q++) {
                    const FlatGroups::Ball &s = flat.balls[(size_t)ids[q]];
                    const float dx = s.x - c.x, dy = s.y - c.y, dz = s.z - c.z;
                    rad = std::max(rad, std::sqrt(dx * dx + dy * dy + dz * dz) + s.r);
                }
                c.r = rad * (1.0f + 1e-5f) + 1e-30f;
                carried.coverOk[k] = 1;
            }
            return c;
        };
        // The quick test of a sphere on the side kept in place.
        auto keptWhole = [&](const FlatGroups::Ball &s) {
            const float v = a * s.x + b * s.y + c * s.z + d;
            const float m = nn * s.r + 2e-6f * (nn * (f_abs(s.x) + f_abs(s.y) + f_abs(s.z) + s.r) + ad);
            return keepFront ? v - m > tau : v + m <= tau;
        };
        // One position by the plain tests: the quick ones, then the cut.
        bool cutAny = false;
        auto one = [&](size_t r) {
            const int id = ids[r];
            const FlatGroups::Ball &s = flat.balls[(size_t)id];
            const float v = a * s.x + b * s.y + c * s.z + d;
            const float m = nn * s.r + 2e-6f * (nn * (f_abs(s.x) + f_abs(s.y) + f_abs(s.z) + s.r) + ad);
            if (v + m <= tau) {
                toSide(false, id, r);
                return;
            }
            if (v - m > tau) {
                toSide(true, id, r);
                return;
            }
            const CVector P[3] = {flat.tris[(size_t)id].P[0], flat.tris[(size_t)id].P[1], flat.tris[(size_t)id].P[2]};
            const TriangleCut cut = ClassifyTriangle(tolerance, P, a, b, c, d);
            if (cut.where != 2) {
                toSide(cut.where == 1, id, r);
            } else {
                const int g = flat.group[(size_t)id];
                cutAny = true;
                EmitPieces(P, cut, [&](bool toFront, const CVector &p, const CVector &q, const CVector &x) {
                    toSide(toFront, flat.Add(p, q, x, g), r);
                });
            }
        };
        size_t start = rest;
        bool viaIndex = false;
        if (!carried.index.order.empty()) {
            // The index finds the few triangles near the plane. When each of
            // them goes whole to one side, as every triangle of a cleared
            // cluster goes to the side kept in place, those that leave empty
            // their places and the others stay where they are; a cut hands
            // the node to the plain scan below.
            std::vector<size_t> &leave = carried.index.leave;
            leave.clear();
            bool whole = true;
            const PlaceIndex::Plane plane{a, b, c, d, nn, ad, tau, keepFront};
            carried.index.Candidates(rest, plane, [&](size_t r) {
                const int id = ids[r];
                if (id < 0 || keptWhole(flat.balls[(size_t)id])) return true;
                const int where = ClassifyTriangle(tolerance, flat.tris[(size_t)id].P, a, b, c, d).where;
                if (where == 2) return whole = false;
                if (where != (keepFront ? 1 : 0)) leave.push_back(r);
                return true;
            });
            if (whole) {
                std::sort(leave.begin(), leave.end());
                const size_t live = ids.size() - rest - it.holes;
                for (size_t r : leave) {
                    moved.push_back(ids[r]);
                    ids[r] = -1;
                }
                it.holes += leave.size();
                (keepFront ? nFront : nBack) += live - leave.size();
                (keepFront ? nBack : nFront) += leave.size();
                start = w = ids.size();
                viaIndex = true;
            } else {
                closeHoles();
            }
        }
        for (size_t r = start; r < ids.size(); r++) {
#if defined(__SSE2__)
            // Runs of triangles well on the side kept in place go four at a
            // time.
            // (From positions that are multiples of four, so that the runs
            // meet the aligned ones.)
            if (!spilled && r % 4 == 0) {
                for (;;) {
                    // A whole unchanged run at once.
                    if (w == r && r % kBlock == 0 && r + kBlock <= ids.size() && keptWhole(runCover(r))) {
                        w += kBlock;
                        r += kBlock;
                        (keepFront ? nFront : nBack) += kBlock;
                        continue;
                    }
                    if (!(r + 4 <= ids.size() && fourKept(r))) break;
                    if (w != r) {
                        firstChange = std::min(firstChange, w);
                        for (int k = 0; k < 4; k++) ids[w + (size_t)k] = ids[r + (size_t)k];
                    }
                    w += 4;
                    r += 4;
                    (keepFront ? nFront : nBack) += 4;
                }
                if (r >= ids.size()) break;
            }
#endif
            one(r);
        }
        size_t keptBegin = rest;
        // The zone kept in place came through unchanged: no position moved,
        // none was cut, nothing went to the other side.
        const bool unchanged =
            viaIndex || (!spilled && moved.empty() && w == ids.size() && firstChange == ids.size());
        if (spilled) {
            std::swap(ids, spill);
            if (spareIds.size() < 64) spareIds.push_back(std::move(spill));
            keptBegin = 0;
            carried.cover.clear();
            carried.coverOk.clear();
        } else {
            ids.resize(w);
            // The runs before the first change keep their spheres.
            for (size_t k = firstChange / kBlock; k < carried.coverOk.size(); k++) carried.coverOk[k] = 0;
        }
        std::vector<int> &frontZone = keepFront ? ids : moved, &backZone = keepFront ? moved : ids;
        const size_t frontBegin = keepFront ? keptBegin : 0, backBegin = keepFront ? 0 : keptBegin;
        const bool childrenKeepFront = nFront > nBack;
        // The index lives on while the zone stays as it was; a long enough
        // run of nodes that cut nothing, over a large zone, makes one.
        const int run = unchanged || !cutAny ? it.unchanged + 1 : 0;
        PlaceIndex &index = carried.index;
        if (!unchanged) index.order.clear();
        if (index.order.empty() && run >= PlaceIndex::kRun && !spilled && it.holes == 0 &&
            ids.size() - keptBegin >= PlaceIndex::kMinZone)
            index.Make(flat, ids, keptBegin);
        const size_t holes = it.holes;
        bool handedOn = false;
        auto push = [&](bool front, std::vector<int> &zone, size_t begin, CBSPNode **slot) {
            if (front == keepFront) {
                stack.push_back({std::move(zone), begin, slot, nullptr, childrenKeepFront, run, holes, &carried});
                handedOn = true;
            } else {
                stack.push_back({std::move(zone), begin, slot, nullptr, childrenKeepFront, 0, 0, freshCarried()});
            }
        };
        // Triangles in each zone (the emptied places of the one kept in place
        // left out).
        const size_t inFront = frontZone.size() - frontBegin - (keepFront ? holes : 0),
                     inBack = backZone.size() - backBegin - (keepFront ? 0 : holes);
        if (inBack > 0) push(false, backZone, backBegin, &node->Right);
        else node->Right = NewLeaf(BSP_INSIDE);
        if (inFront > 0) push(true, frontZone, frontBegin, &node->Left);
        else node->Left = NewLeaf(BSP_OUTSIDE);
        if (!handedOn) spareCarried.push_back(&carried);
        for (std::vector<int> *zone : {&ids, &moved})
            if (zone->capacity() > 0 && spareIds.size() < 64) spareIds.push_back(std::move(*zone));
    }
    return result;
}

}  // namespace

void CBSPVolumic::Build(CObject3D *mesh, float sign, float tolerance) {
    mesh->Calculate();
    mesh->SetFaces();
    const int nf = mesh->nFaces;
    CFace *F = mesh->Faces;
    auto shortNormal = [&](int i) { return F[i].Norm.Norme2() < 0.25f; };
    if (!Coplanar)
        for (int i = 0; i < nf; i++)
            if (shortNormal(i)) F[i].Tag = -1;

    FlatGroups flat;
    std::vector<int> top;
    int g = 1;
    int seed = 0;
    for (;;) {
        while (seed < nf && (F[seed].Tag != 0 || (Coplanar && shortNormal(seed)))) seed++;
        if (seed >= nf) break;
        CFace &s = F[seed];
        const int group = (int)flat.normals.size();
        bool made = false;
        auto add = [&](const CFace &f) {
            top.push_back(flat.Add(f.p0->Calc, f.p1->Calc, f.p2->Calc, group));
            made = true;
        };
        if (!Coplanar) {
            s.Tag = g;
            if (!Degenerate(s.p0->Calc, s.p1->Calc, s.p2->Calc)) add(s);
        } else {
            mesh->TagHCoplanarFaces(seed, seed, g);
            s.Tag = g;
            for (int i = 0; i < nf; i++) {
                if (F[i].Tag != g || Degenerate(F[i].p0->Calc, F[i].p1->Calc, F[i].p2->Calc)) continue;
                add(F[i]);
            }
        }
        if (made) flat.normals.push_back(s.NormCalc * sign);
        g++;
    }
    Root = BuildFlat(flat, std::move(top), tolerance, nullptr);
}

CBSPNode *CBSPVolumic::BuildNode(CList<CTriangles> *groups, float tolerance) {
    if (!groups || groups->Length == 0) return nullptr;
    FlatGroups flat;
    std::vector<int> top;
    CBSPNode firstPlane;
    bool emptyFirst = false;
    for (CElement<CTriangles> *e = groups->First; e; e = e->next) {
        const int group = (int)flat.normals.size();
        flat.normals.push_back(e->data.Normal);
        if (e == groups->First && !e->data.Triangles.First) {
            // A first group without triangles still gives the first plane.
            emptyFirst = true;
            firstPlane.a = e->data.Normal.x;
            firstPlane.b = e->data.Normal.y;
            firstPlane.c = e->data.Normal.z;
            firstPlane.d = -(e->data.Normal | MakeVector(0, 0, 0));
        }
        for (CElement<CTriangle> *t = e->data.Triangles.First; t; t = t->next)
            top.push_back(flat.Add(t->data.P0, t->data.P1, t->data.P2, group));
    }
    return BuildFlat(flat, std::move(top), tolerance, emptyFirst ? &firstPlane : nullptr);
}

bool CBSPVolumic::Inside(CVector p) { return WalkToInside(Root, p, -SMALLF); }

bool CBSPVolumic::Outside(CVector p) {
    const CBSPNode *n = Root;
    while (n) {
        if (n->Type != BSP_SPLIT) return n->Type != BSP_INSIDE;
        n = PlaneValue(n, p) > -SMALLF ? n->Left : n->Right;
    }
    return false;
}

bool CBSPVolumic::FaceInside(CBSPNode *start, CFace *face, float tolerance) {
    if (!start) return false;
    if (start == Root) Center = (face->p0->Calc + face->p1->Calc + face->p2->Calc) * (1.0f / 3.0f);
    return WalkToInside(start, Center, SMALLF * tolerance);
}

bool CBSPVolumic::ShortFaceInside(CBSPNode *start, CShortFaceMap *face) {
    const CVector g = (face->p0->Calc + face->p1->Calc + face->p2->Calc) * (1.0f / 3.0f);
    return WalkToInside(start, g, 0.0f);
}

// The points travel down the tree together, in clusters of points close
// together (the order of their positions along a space-filling curve),
// each with a sphere around its points. A node whose plane clears a
// cluster's sphere, by more than the rounding of the points' plane values,
// sends the whole cluster one way; only the clusters it crosses have their
// points' values worked out, and split by side. A point's path and answer
// are those of its own walk (the same plane value, compared alike), so
// neither the order of the points nor the clusters change them.
void CBSPVolumic::PointsInside(const CVector *points, int n, float threshold, uint8_t *inside,
                               const CVector *corners) const {
    for (int i = 0; i < n; i++) inside[i] = 0;
    if (!Root || n <= 0) return;
    const size_t count = (size_t)n;
    // The points in curve order: X, Y, Z and their numbers.
    std::vector<float> X(count), Y(count), Z(count);
    std::vector<int> ID(count);
    {
        float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
        bool any = false;
        for (size_t i = 0; i < count; i++) {
            const float p[3] = {points[i].x, points[i].y, points[i].z};
            if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) continue;
            for (int k = 0; k < 3; k++) {
                if (!any || p[k] < lo[k]) lo[k] = p[k];
                if (!any || p[k] > hi[k]) hi[k] = p[k];
            }
            any = true;
        }
        std::vector<std::pair<uint64_t, int>> keyed(count);
        for (size_t i = 0; i < count; i++) {
            const float p[3] = {points[i].x, points[i].y, points[i].z};
            uint64_t key = 0;
            for (int k = 0; k < 3; k++) {
                const float span = hi[k] - lo[k];
                float q = span > 0 ? (p[k] - lo[k]) / span * 1023.0f : 0.0f;
                if (!(q >= 0)) q = 0;  // below the box or not a number
                key |= MortonSpread((uint64_t)std::min(q, 1023.0f)) << k;
            }
            keyed[i] = {key, (int)i};
        }
        std::sort(keyed.begin(), keyed.end());
        for (size_t i = 0; i < count; i++) {
            const CVector &p = points[keyed[i].second];
            X[i] = p.x;
            Y[i] = p.y;
            Z[i] = p.z;
            ID[i] = keyed[i].second;
        }
    }
    // A zone: its node and its clusters (spheres and point ranges). A
    // cluster whose points have all left is dead (a bit of its block of
    // four) until the zone is closed up.
    struct Zone {
        const CBSPNode *node = nullptr;
        std::vector<float> cx, cy, cz, cr;
        std::vector<uint32_t> begin, size;
        std::vector<uint8_t> dead;  // per block of four
        size_t nDead = 0;
        // Spheres round groups of eight clusters (two blocks), made for the
        // cluster count groupsOf: clusters that shrink or die stay inside.
        std::vector<float> gx, gy, gz, gr;
        size_t groupsOf = 0;
        void MakeGroups() {
            const size_t m = cr.size(), groups = (m + 7) / 8, padded = (groups + 3) / 4 * 4;
            gx.assign(padded, 0.0f);
            gy.assign(padded, 0.0f);
            gz.assign(padded, 0.0f);
            gr.assign(padded, INFINITY);
            for (size_t g = 0; g < groups; g++) {
                const size_t from = 8 * g, to = std::min(m, from + 8);
                float x = 0, y = 0, z = 0;
                for (size_t k = from; k < to; k++) {
                    x += cx[k];
                    y += cy[k];
                    z += cz[k];
                }
                const float inv = 1.0f / (float)(to - from);
                x *= inv;
                y *= inv;
                z *= inv;
                float r = 0;
                for (size_t k = from; k < to; k++) {
                    const float dx = cx[k] - x, dy = cy[k] - y, dz = cz[k] - z;
                    r = std::max(r, std::sqrt(dx * dx + dy * dy + dz * dz) + cr[k]);
                }
                gx[g] = x;
                gy[g] = y;
                gz[g] = z;
                gr[g] = std::isfinite(r) && std::isfinite(x + y + z) ? r * (1.0f + 1e-5f) + 1e-30f : INFINITY;
            }
            groupsOf = m;
        }
        size_t Count() const { return cr.size(); }
        // The sphere of the points from..from + n at slot k.
        void Set(size_t k, const float *X, const float *Y, const float *Z, uint32_t from, uint32_t n) {
            float x = 0, y = 0, z = 0;
            for (uint32_t i = from; i < from + n; i++) {
                x += X[i];
                y += Y[i];
                z += Z[i];
            }
            const float inv = 1.0f / (float)n;
            x *= inv;
            y *= inv;
            z *= inv;
            float r2 = 0;
            for (uint32_t i = from; i < from + n; i++) {
                const float dx = X[i] - x, dy = Y[i] - y, dz = Z[i] - z;
                r2 = std::max(r2, dx * dx + dy * dy + dz * dz);
            }
            const float r = std::sqrt(r2);
            cx[k] = x;
            cy[k] = y;
            cz[k] = z;
            // A cluster with a point that is not finite is never cleared.
            cr[k] = std::isfinite(r) && std::isfinite(x + y + z) ? r * (1.0f + 1e-5f) + 1e-30f : INFINITY;
            begin[k] = from;
            size[k] = n;
        }
        size_t Grow() {
            const size_t k = cr.size();
            cx.push_back(0);
            cy.push_back(0);
            cz.push_back(0);
            cr.push_back(0);
            begin.push_back(0);
            size.push_back(0);
            if (k % 4 == 0) dead.push_back(0);
            return k;
        }
        void Add(const float *X, const float *Y, const float *Z, uint32_t from, uint32_t n) {
            Set(Grow(), X, Y, Z, from, n);
        }
        void Take(const Zone &o, size_t k) {
            const size_t q = Grow();
            cx[q] = o.cx[k];
            cy[q] = o.cy[k];
            cz[q] = o.cz[k];
            cr[q] = o.cr[k];
            begin[q] = o.begin[k];
            size[q] = o.size[k];
        }
        bool Dead(size_t k) const { return (dead[k / 4] >> (k % 4)) & 1; }
        void Kill(size_t k) {
            dead[k / 4] |= (uint8_t)(1 << (k % 4));
            nDead++;
        }
        // Empty, with the room of its arrays kept.
        void Clear() {
            for (auto *v : {&cx, &cy, &cz, &cr, &gx, &gy, &gz, &gr}) v->clear();
            begin.clear();
            size.clear();
            dead.clear();
            nDead = 0;
            groupsOf = 0;
        }
        // Closes up the dead clusters.
        void Close() {
            size_t to = 0;
            const size_t m = cr.size();
            for (size_t k = 0; k < m; k++) {
                if (Dead(k)) continue;
                cx[to] = cx[k];
                cy[to] = cy[k];
                cz[to] = cz[k];
                cr[to] = cr[k];
                begin[to] = begin[k];
                size[to] = size[k];
                to++;
            }
            for (auto *v : {&cx, &cy, &cz, &cr}) v->resize(to);
            begin.resize(to);
            size.resize(to);
            dead.assign((to + 3) / 4, 0);
            nDead = 0;
            groupsOf = 0;
        }
    };
    const uint32_t kCluster = 16;
    // Zones done with, reused with the room of their arrays.
    std::vector<Zone> spareZones;
    auto freshZone = [&](const CBSPNode *node) {
        Zone z;
        if (!spareZones.empty()) {
            z = std::move(spareZones.back());
            spareZones.pop_back();
            z.Clear();
        }
        z.node = node;
        return z;
    };
    auto retire = [&](Zone &z) {
        if (spareZones.size() < 64) spareZones.push_back(std::move(z));
    };
    std::vector<Zone> stack(1);
    stack[0].node = Root;
    for (uint32_t from = 0; from < (uint32_t)count; from += kCluster)
        stack[0].Add(X.data(), Y.data(), Z.data(), from, std::min<uint32_t>(kCluster, (uint32_t)count - from));
    // Per block of four clusters of a node: those cleared ahead, behind.
    std::vector<uint8_t> aheadBits, behindBits;
    std::vector<uint8_t> groupWay;  // per group: 1 cleared ahead, 2 behind, 0 neither
    auto popcount4 = [](int v) { return (v & 1) + ((v >> 1) & 1) + ((v >> 2) & 1) + ((v >> 3) & 1); };
    while (!stack.empty()) {
        Zone zone = std::move(stack.back());
        stack.pop_back();
        // A missing child ends the walk outside.
        while (zone.node && zone.node->Type == BSP_SPLIT) {
            const CBSPNode *node = zone.node;
            const float a = node->a, b = node->b, c = node->c, d = node->d;
            const float nn = std::sqrt(a * a + b * b + c * c) * (1.0f + 1e-5f), ad = f_abs(d);
            const float reach = f_abs(threshold);
            auto ahead = [&](uint32_t i) {
                const float v = a * X[i] + b * Y[i] + c * Z[i] + d;
                if (corners && f_abs(v) <= reach) {
                    const CVector *q = corners + 3 * (size_t)ID[i];
                    // A corner counts as beyond the reach only past the
                    // rounding of its own plane value: far from the origin
                    // the corners of a face lying in the plane round off it.
                    for (int k = 0; k < 3; k++) {
                        const float ax = a * q[k].x, by = b * q[k].y, cz = c * q[k].z;
                        const float rounding = PLANE_VALUE_ROUNDING * (f_abs(ax) + f_abs(by) + f_abs(cz) + ad);
                        if (f_abs(ax + by + cz + d) > reach + rounding) return v > 0.0f;
                    }
                }
                return v > threshold;
            };
            // Clusters cleared beyond both the threshold and the plane go
            // whole, whichever of the two their points compare with.
            const float aheadOf = corners ? std::max(threshold, 0.0f) : threshold,
                        behindOf = corners ? std::min(threshold, 0.0f) : threshold;
            const size_t m = zone.Count(), blocks = (m + 3) / 4;
            aheadBits.resize(blocks);
            behindBits.resize(blocks);
            // The spheres of four clusters (or groups) from k, lanes of them:
            // bits of those cleared ahead (fa) and behind (fb).
            auto test4 = [&](const float *X4, const float *Y4, const float *Z4, const float *R4, size_t lanes, int &fa,
                             int &fb) {
                fa = fb = 0;
#if defined(__SSE2__)
                if (lanes == 4) {
                    const __m128 x = _mm_loadu_ps(X4), y = _mm_loadu_ps(Y4), z = _mm_loadu_ps(Z4), r = _mm_loadu_ps(R4),
                                 sign = _mm_set1_ps(-0.0f), vnn = _mm_set1_ps(nn);
                    const __m128 v = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(a), x),
                                                                      _mm_mul_ps(_mm_set1_ps(b), y)),
                                                           _mm_mul_ps(_mm_set1_ps(c), z)),
                                                _mm_set1_ps(d));
                    const __m128 ext = _mm_add_ps(
                        _mm_add_ps(_mm_add_ps(_mm_andnot_ps(sign, x), _mm_andnot_ps(sign, y)), _mm_andnot_ps(sign, z)), r);
                    const __m128 mm = _mm_add_ps(
                        _mm_mul_ps(vnn, r), _mm_mul_ps(_mm_set1_ps(2e-6f), _mm_add_ps(_mm_mul_ps(vnn, ext), _mm_set1_ps(ad))));
                    fa = _mm_movemask_ps(_mm_cmpgt_ps(_mm_sub_ps(v, mm), _mm_set1_ps(aheadOf)));
                    fb = _mm_movemask_ps(_mm_cmple_ps(_mm_add_ps(v, mm), _mm_set1_ps(behindOf)));
                    return;
                }
#endif
                for (size_t q = 0; q < lanes; q++) {
                    const float v = a * X4[q] + b * Y4[q] + c * Z4[q] + d;
                    const float mm = nn * R4[q] + 2e-6f * (nn * (f_abs(X4[q]) + f_abs(Y4[q]) + f_abs(Z4[q]) + R4[q]) + ad);
                    if (v - mm > aheadOf) fa |= 1 << q;
                    if (v + mm <= behindOf) fb |= 1 << q;
                }
            };
            // Large zones test groups of eight clusters first.
            const bool grouped = m >= 64;
            if (grouped && zone.groupsOf != m) zone.MakeGroups();
            if (grouped) {
                groupWay.resize(zone.gr.size());
                for (size_t g = 0; g < zone.gr.size(); g += 4) {
                    int ga, gb;
                    test4(&zone.gx[g], &zone.gy[g], &zone.gz[g], &zone.gr[g], 4, ga, gb);
                    for (size_t q = 0; q < 4; q++)
                        groupWay[g + q] = (uint8_t)((ga >> q) & 1 ? 1 : ((gb >> q) & 1 ? 2 : 0));
                }
            }
            // Dead clusters and the lanes past the last count as cleared
            // both ways.
            bool allAhead = true, allBehind = true;
            size_t nAhead = 0, nBehind = 0;
            for (size_t blk = 0; blk < blocks; blk++) {
                const size_t k = 4 * blk, lanes = std::min<size_t>(4, m - k);
                int fa = 0, fb = 0;
                const uint8_t way = grouped ? groupWay[blk / 2] : 0;
                if (way == 1) fa = 15;
                else if (way == 2) fb = 15;
                else test4(&zone.cx[k], &zone.cy[k], &zone.cz[k], &zone.cr[k], lanes, fa, fb);
                const int skip = zone.dead[blk] | (15 << lanes & 15);
                nAhead += (size_t)popcount4(fa & ~skip);
                nBehind += (size_t)popcount4(fb & ~skip);
                fa |= skip;
                fb |= skip;
                aheadBits[blk] = (uint8_t)fa;
                behindBits[blk] = (uint8_t)fb;
                allAhead = allAhead && fa == 15;
                allBehind = allBehind && fb == 15;
            }
            if (allAhead || allBehind) {
                zone.node = allBehind ? node->Right : node->Left;
                continue;
            }
            // The side that cleared more clusters stays in the zone; the
            // clusters (and parts of crossed clusters) for the other leave.
            const bool stayFront = nAhead > nBehind;
            const std::vector<uint8_t> &stayBits = stayFront ? aheadBits : behindBits,
                                       &leaveBits = stayFront ? behindBits : aheadBits;
            Zone out = freshZone(stayFront ? node->Right : node->Left);
            for (size_t blk = 0; blk < blocks; blk++) {
                if (stayBits[blk] == 15) continue;
                for (size_t q = 0; q < 4; q++) {
                    if ((stayBits[blk] >> q) & 1) continue;
                    const size_t k = 4 * blk + q;
                    if ((leaveBits[blk] >> q) & 1) {
                        out.Take(zone, k);
                        zone.Kill(k);
                        continue;
                    }
                    // Crossed: the points for the leaving side to the front
                    // of the cluster's range.
                    const uint32_t from = zone.begin[k], to = from + zone.size[k];
                    uint32_t split = from;
                    for (uint32_t i = from; i < to; i++)
                        if (ahead(i) != stayFront) {
                            std::swap(X[i], X[split]);
                            std::swap(Y[i], Y[split]);
                            std::swap(Z[i], Z[split]);
                            std::swap(ID[i], ID[split]);
                            split++;
                        }
                    if (split == from) continue;  // all stay
                    out.Add(X.data(), Y.data(), Z.data(), from, split - from);
                    if (split == to) zone.Kill(k);
                    else zone.Set(k, X.data(), Y.data(), Z.data(), split, to - split);
                }
            }
            if (out.Count() > 0) stack.push_back(std::move(out));
            else retire(out);
            if (zone.nDead == zone.Count()) break;  // every point has left
            if (zone.nDead > 32 && 2 * zone.nDead > zone.Count()) zone.Close();
            zone.node = stayFront ? node->Left : node->Right;
        }
        if (zone.node && zone.node->Type == BSP_INSIDE)
            for (size_t k = 0; k < zone.Count(); k++)
                if (!zone.Dead(k))  // (a zone left empty ends at a split node)
                    for (uint32_t i = zone.begin[k]; i < zone.begin[k] + zone.size[k]; i++) inside[ID[i]] = 1;
        retire(zone);
    }
}

void CBSPVolumic::ListePlans(CBSPNode *start) {
    std::vector<CBSPNode *> stack;
    if (start) stack.push_back(start);
    while (!stack.empty()) {
        CBSPNode *n = stack.back();
        stack.pop_back();
        if (n->Type != BSP_SPLIT) continue;
        CPlane p;
        p.Init(n->a, n->b, n->c, n->d);
        p.Normalise();
        bool dup = false;
        for (CElement<CPlane> *e = Plans.First; e && !dup; e = e->next) {
            const CPlane &q = e->data;
            const float dot = n->a * q.a + n->b * q.b + n->c * q.c;
            if ((dot > 1.0f - SMALLF && f_abs(n->d - q.d) < SMALLF) ||
                (dot < SMALLF - 1.0f && f_abs(q.d + n->d) < SMALLF))
                dup = true;
        }
        if (!dup) Plans.Add(p);
        // Pre-order, Left before Right.
        if (n->Right) stack.push_back(n->Right);
        if (n->Left) stack.push_back(n->Left);
    }
}

void CBSPVolumic::Free() {
    Plans.Free();
    FreeNode(Root);
    Root = nullptr;
}

void CBSPVolumic::FreeNode(CBSPNode *node) {
    std::vector<CBSPNode *> stack;
    if (node) stack.push_back(node);
    while (!stack.empty()) {
        CBSPNode *n = stack.back();
        stack.pop_back();
        if (n->Type == BSP_SPLIT) {
            if (n->Left) stack.push_back(n->Left);
            if (n->Right) stack.push_back(n->Right);
        }
        delete n;
    }
}

void _Box(CShortFaceMap *face, CVector &min, CVector &max) {
    min.Init(10000, 10000, 10000);
    max.Init(-10000, -10000, -10000);
    const CShortVertexMap *v[3] = {face->p0, face->p1, face->p2};
    for (int i = 0; i < 3; i++) WidenBox(min, max, v[i]->Calc);
}

bool _BoxBox(CVector min, CVector max, CVector p, CVector q) {
    if (p.x > max.x && q.x > max.x) return false;
    if (p.y > max.y && q.y > max.y) return false;
    if (p.z > max.z && q.z > max.z) return false;
    if (p.x < min.x && q.x < min.x) return false;
    if (p.y < min.y && q.y < min.y) return false;
    if (p.z < min.z && q.z < min.z) return false;
    return true;
}
