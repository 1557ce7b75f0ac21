// Face cutting by light trees: the distinct planes of a tree, the cut of a
// face list by every plane with one cut vertex per edge shared by the faces
// on both sides, the early-stopping walk that asks whether any piece reaches
// a shadowed leaf, and the full walk of the older light pass.
//
// Work faces name their corners twice: by index into WorkVertices and by
// pointer to the same record (list elements never move). The cut of every
// plane (CutFacesFast) works by index; the walks follow the pointers, as the
// pieces they make keep the indices of the face they come from.
#include "spatial/bsp_light.h"

#include <cstdint>
#include <unordered_map>

namespace {

inline float PlaneDistance(const CBSPLightNode *n, const CVector &P) {
    return n->a * P.x + n->b * P.y + n->c * P.z + n->d;
}

inline uint64_t EdgeKey(int a, int b) {
    // The ends are put in order so that two faces running along an edge in opposite directions
    // find the same entry: (7, 3) and (3, 7) both give 3 in the high half and 7 in the low half.
    const uint32_t lo = (uint32_t)(a < b ? a : b), hi = (uint32_t)(a < b ? b : a);
    return (uint64_t)lo << 32 | hi;
}

// The cut vertex recorded for one edge.
struct CutVertex {
    int index;
    CVertex *vertex;
};

// Lone corner of a face that the plane separates: corner count k (corners
// at or above the threshold) 1 or 2. Returns the corner number 0, 1, 2.
inline int LoneCorner(const float dist[3], int k, float smallf) {
    // For k = 2 the lone corner is the one behind, so s turns the signs round and one search for
    // the largest value serves both cases. Distances (1, 2, -3) with k = 2 become (-1, -2, 3) and
    // give corner 2; (0.5, -1, -2) with k = 1 gives corner 0.
    const float s = k == 1 ? 1.0f : -1.0f;
    int A = -1;
    for (int i = 0; i < 3; i++)
        if (s * dist[i] >= -s * smallf && (A < 0 || s * dist[i] > s * dist[A])) A = i;
    return A < 0 ? 0 : A;
}

// G and H say how far along its two edges from the lone corner the plane crosses, 0 at that corner
// and 1 at the far end. When both are near an end the plane passes through corners only, and a cut
// would give the same face again plus empty pieces.
inline bool NoCut(float G, float H, float smallf2) {
    return (G < smallf2 && H < smallf2) || (1.0f - G < smallf2 && 1.0f - H < smallf2) ||
           (1.0f - G < smallf2 && H < smallf2) || (G < smallf2 && 1.0f - H < smallf2);
}

inline int CornerIndex(const CShortFace &f, int i) { return i == 0 ? f.i0 : (i == 1 ? f.i1 : f.i2); }
inline CVertex *CornerVertex(const CShortFace &f, int i) { return i == 0 ? f.p0 : (i == 1 ? f.p1 : f.p2); }

inline void SetCorners(CShortFace &f, int a, CVertex *pa, int b, CVertex *pb, int c, CVertex *pc) {
    f.i0 = a;
    f.i1 = b;
    f.i2 = c;
    f.p0 = pa;
    f.p1 = pb;
    f.p2 = pc;
}

// A work vertex between A and B at parameter t (rest and world positions,
// both mappings), Tag 0.
CVertex Between(const CVertex &A, const CVertex &B, float t) {
    // All the attributes take the same t, so the mappings stay in step with both positions: t =
    // 0.25 lies a quarter of the way from A to B.
    CVertex v{};
    v.Stok = A.Stok + t * (B.Stok - A.Stok);
    v.Calc = A.Calc + t * (B.Calc - A.Calc);
    v.Map = A.Map + t * (B.Map - A.Map);
    v.Map2 = A.Map2 + t * (B.Map2 - A.Map2);
    v.Tag = 0;
    return v;
}

// The vertex that cuts edge (i0, i1) at g, made once and shared by the faces
// on both sides of the plane; an end within smallf2 of the cut stands for it.
// `made` is called for each vertex added to `work`.
template <class Made>
CutVertex SharedCut(std::unordered_map<uint64_t, CutVertex> &cuts, CList<CVertex> &work, float smallf2, int i0,
                    CVertex *p0, int i1, CVertex *p1, float g, Made made) {
    // The first face to reach an edge settles its cut vertex. A later face may name the ends the
    // other way round, but its own g is then ignored. Two vertices computed separately could
    // differ by rounding and open a crack along the edge.
    auto found = cuts.find(EdgeKey(i0, i1));
    if (found != cuts.end()) return found->second;
    CutVertex q;
    // g can fall outside 0 to 1, because corners slightly behind the plane count as in front:
    // distances of -3 and -0.5 times smallf give -3 / -2.5 = 1.2. The end tests catch this as
    // well, so no vertex is made beyond the edge.
    if (g < smallf2) q = {i0, p0};
    else if (g > 1.0f - smallf2) q = {i1, p1};
    else {
        // The length before the addition is the position the new element gets, which holds as long
        // as work vertices are only appended.
        q.index = work.Length;
        q.vertex = work.Add(Between(*p0, *p1, g));
        made();
    }
    cuts.emplace(EdgeKey(i0, i1), q);
    return q;
}

void CopyInto(CList<CShortFace> *dst, CList<CShortFace> *src) {
    for (CElement<CShortFace> *e = src->First; e; e = e->next) dst->Add(e->data);
}

}  // namespace

int Valid(CShortFace *face) {
    if (face->i0 == face->i1) return 0;
    return (face->i1 != face->i2 && face->i0 != face->i2) ? 1 : 0;
}

void CBSPLight::PlaneList(CBSPLightNode *node) {
    if (!node) return;
    const float smallf = SMALLF;
    // TreePlanes is added to, not emptied, so the caller frees it first. The walk keeps its own
    // stack, so a deep tree does not use up the call stack.
    std::vector<CBSPLightNode *> stack{node};
    while (!stack.empty()) {
        CBSPLightNode *n = stack.back();
        stack.pop_back();
        if (n->Type != 255) continue;
        CPlane p;
        p.Init(n->a, n->b, n->c, n->d);
        p.Normalise();
        bool duplicate = false;
        for (CElement<CPlane> *e = TreePlanes.First; e && !duplicate; e = e->next) {
            const CPlane &q = e->data;
            const float dot = p.a * q.a + p.b * q.b + p.c * q.c;
            // A plane turned round cuts faces in the same places, so it counts as a duplicate too:
            // (0, 0, 1, -5) and (0, 0, -1, 5) give a dot of -1 and a sum of d of 0. The thresholds
            // assume unit normals, hence the Normalise above. Each plane kept costs a pass over
            // all the faces.
            duplicate = (dot > 0.999f && f_abs(p.d - q.d) < smallf) || (dot < -0.999f && f_abs(p.d + q.d) < smallf);
        }
        if (!duplicate) TreePlanes.Add(p);
        if (n->Back) stack.push_back(n->Back);
        if (n->Front) stack.push_back(n->Front);
    }
}

// Cuts the list in place by the planes from number k on. n must be the number of faces in the
// list, as faces beyond it are not visited. f scales the threshold for counting a corner as in
// front, and -1 is the value that agrees with LoneCorner.
void CBSPLight::CutFacesFast(int k, CList<CShortFace> *faces, int n, float f) {
    const float smallf = SMALLF, smallf2 = SMALLF2;
    CElement<CPlane> *planeAt = TreePlanes.First;
    for (int i = 0; i < k && planeAt; i++) planeAt = planeAt->next;
    std::unordered_map<uint64_t, CutVertex> cuts;
    for (; planeAt; planeAt = planeAt->next, k++) {
        const CPlane P = planeAt->data;
        // Distances of every work vertex, by index.
        WorkDistance.resize((size_t)WorkVertices.Length);
        size_t vi = 0;
        for (CElement<CVertex> *e = WorkVertices.First; e; e = e->next, vi++) {
            const CVector &c = e->data.Calc;
            WorkDistance[vi] = P.a * c.x + P.b * c.y + P.c * c.z + P.d;
        }
        // The entries hold for one plane only: the next may cross the same edge at another point,
        // and a stale entry would put its cut in the wrong place.
        cuts.clear();
        const float t = f * smallf;
        CElement<CShortFace> *e = faces->First;
        // Pieces made by this plane are appended beyond visit, so only the next plane meets them.
        // With 10 faces of which 3 are cut, n becomes 16.
        const int visit = n;
        for (int i = 0; i < visit && e; i++, e = e->next) {
            CShortFace &F = e->data;
            float dist[3];
            int count = 0;
            for (int c = 0; c < 3; c++) {
                const int idx = CornerIndex(F, c);
                dist[c] = (idx >= 0 && (size_t)idx < WorkDistance.size()) ? WorkDistance[(size_t)idx] : 0.0f;
                if (dist[c] >= t) count++;
            }
            if (count == 0 || count == 3) continue;
            const int a = LoneCorner(dist, count, smallf), b = (a + 1) % 3, c = (a + 2) % 3;
            const float dA = dist[a], dB = dist[b], dC = dist[c];
            // With f = -1 the lone corner lies on the other side of the threshold from the other
            // two, so neither difference can be zero.
            const float G = dA / (dA - dB), H = dA / (dA - dC);
            if (NoCut(G, H, smallf2)) continue;
            const int iA = CornerIndex(F, a), iB = CornerIndex(F, b), iC = CornerIndex(F, c);
            CVertex *pA = CornerVertex(F, a), *pB = CornerVertex(F, b), *pC = CornerVertex(F, c);
            auto cutPoint = [&](int i0, CVertex *p0, int i1, CVertex *p1, float g) {
                // A vertex made on this plane is never visited here.
                return SharedCut(cuts, WorkVertices, smallf2, i0, p0, i1, p1, g, [&] { WorkDistance.push_back(0.0f); });
            };
            const CutVertex Q1 = cutPoint(iA, pA, iB, pB, G);
            const CutVertex Q2 = cutPoint(iA, pA, iC, pC, H);
            // The pieces keep the winding and the other fields of F: (A, Q1, Q2) on the lone
            // corner's side, (Q2, Q1, B) and (Q2, B, C) on the other. The first takes F's own
            // place in the list. When an end stands for one of the cut vertices, one piece has a
            // repeated corner and stays in the list all the same.
            CShortFace piece = F;
            SetCorners(piece, Q2.index, Q2.vertex, Q1.index, Q1.vertex, iB, pB);
            faces->Add(piece);
            SetCorners(piece, Q2.index, Q2.vertex, iB, pB, iC, pC);
            faces->Add(piece);
            SetCorners(F, iA, pA, Q1.index, Q1.vertex, Q2.index, Q2.vertex);
            n += 2;
        }
    }
    // faces must not be CutResult itself, which would be emptied here before it is copied.
    CutResult.Free();
    CopyInto(&CutResult, faces);
}

// Makes the same cut as CutFacesFast, but takes distances through the corner pointers, fixes the
// threshold at -smallf and builds a fresh list for each plane, so the caller's list is unchanged.
// CutResult is not emptied: the pieces are added to what it holds.
void CBSPLight::CutFaces(int k, CList<CShortFace> *faces) {
    const float smallf = SMALLF, smallf2 = SMALLF2;
    CElement<CPlane> *planeAt = TreePlanes.First;
    for (int i = 0; i < k && planeAt; i++) planeAt = planeAt->next;
    CList<CShortFace> current;
    CopyInto(&current, faces);
    std::unordered_map<uint64_t, CutVertex> cuts;
    for (; planeAt; planeAt = planeAt->next) {
        const CPlane P = planeAt->data;
        CList<CShortFace> next;
        cuts.clear();
        for (CElement<CShortFace> *e = current.First; e; e = e->next) {
            CShortFace &F = e->data;
            float dist[3];
            int count = 0;
            for (int c = 0; c < 3; c++) {
                const CVector &q = CornerVertex(F, c)->Calc;
                dist[c] = P.a * q.x + P.b * q.y + P.c * q.z + P.d;
                if (dist[c] >= -smallf) count++;
            }
            if (count == 0 || count == 3) {
                next.Add(F);
                continue;
            }
            const int a = LoneCorner(dist, count, smallf), b = (a + 1) % 3, c = (a + 2) % 3;
            const float G = dist[a] / (dist[a] - dist[b]), H = dist[a] / (dist[a] - dist[c]);
            if (NoCut(G, H, smallf2)) {
                next.Add(F);
                continue;
            }
            const int iA = CornerIndex(F, a), iB = CornerIndex(F, b), iC = CornerIndex(F, c);
            CVertex *pA = CornerVertex(F, a), *pB = CornerVertex(F, b), *pC = CornerVertex(F, c);
            auto cutPoint = [&](int i0, CVertex *p0, int i1, CVertex *p1, float g) {
                return SharedCut(cuts, WorkVertices, smallf2, i0, p0, i1, p1, g, [] {});
            };
            const CutVertex Q1 = cutPoint(iA, pA, iB, pB, G), Q2 = cutPoint(iA, pA, iC, pC, H);
            CShortFace piece = F;
            SetCorners(piece, iA, pA, Q1.index, Q1.vertex, Q2.index, Q2.vertex);
            next.Add(piece);
            SetCorners(piece, Q2.index, Q2.vertex, Q1.index, Q1.vertex, iB, pB);
            next.Add(piece);
            SetCorners(piece, Q2.index, Q2.vertex, iB, pB, iC, pC);
            next.Add(piece);
        }
        current = next;
    }
    CopyInto(&CutResult, &current);
}

namespace {

// Face lists waiting at a node of a walk.
struct Pending {
    CBSPLightNode *node;
    std::vector<CShortFace> faces;
};

// Sorting of one face against a split node's plane by its corners' world
// positions, as both walks do it. Returns 3 (all in front), 0 (all behind),
// or 1 / 2 with the lone corner, G and H filled in.
struct Sort {
    // Number of corners in front, counting those up to smallf behind the plane. The fields below
    // stay 0 when it is 0 or 3, so they may be used only for 1 and 2.
    int count;
    int a, b, c;
    float G, H;
};

Sort SortFace(const CBSPLightNode *n, const CShortFace &F, float smallf) {
    Sort s{};
    float dist[3];
    for (int c = 0; c < 3; c++) {
        dist[c] = PlaneDistance(n, CornerVertex(F, c)->Calc);
        if (dist[c] >= -smallf) s.count++;
    }
    if (s.count == 0 || s.count == 3) return s;
    s.a = LoneCorner(dist, s.count, smallf);
    s.b = (s.a + 1) % 3;
    s.c = (s.a + 2) % 3;
    // Distances of 2, -1 and -2 give a count of 1 and lone corner 0, then G = 2 / 3 and H = 2 / 4
    // = 0.5.
    s.G = dist[s.a] / (dist[s.a] - dist[s.b]);
    s.H = dist[s.a] / (dist[s.a] - dist[s.c]);
    return s;
}

inline bool Shadowed(const CBSPLightNode *n) { return n && n->Type == 0; }

}  // namespace

void CBSPLight::ApplyToFacesGruged(CBSPLightNode *node, CList<CShortFace> *faces) {
    // Found is both the answer and the stop flag, so the caller clears it first. Children are
    // checked for shadow before any piece is sent down, which is why a leaf taken off the stack
    // below can be skipped without a look.
    if (Found || !node || node->Type != 255) return;
    const float smallf = SMALLF, smallf2 = SMALLF2;
    std::vector<Pending> stack;
    stack.push_back({node, {}});
    for (CElement<CShortFace> *e = faces->First; e; e = e->next) stack.back().faces.push_back(e->data);
    while (!stack.empty() && !Found) {
        Pending item = std::move(stack.back());
        stack.pop_back();
        CBSPLightNode *n = item.node;
        if (!n || n->Type != 255) continue;
        std::vector<CShortFace> front, back;
        for (const CShortFace &F : item.faces) {
            const Sort s = SortFace(n, F, smallf);
            if (s.count == 3 || s.count == 0) {
                const bool toFront = s.count == 3;
                if (Shadowed(toFront ? n->Front : n->Back)) {
                    Found = 1;
                    return;
                }
                (toFront ? front : back).push_back(F);
                continue;
            }
            const bool loneFront = s.count == 1;
            int whole = -1;  // 1 front, 0 back
            // With both cuts at the lone corner, that corner only touches the plane and the face
            // goes with the other two. With both at the far ends, those two touch it and the face
            // goes with the lone corner.
            if (s.G < smallf2 && s.H < smallf2) whole = loneFront ? 0 : 1;
            else if (1.0f - s.G < smallf2 && 1.0f - s.H < smallf2) whole = loneFront ? 1 : 0;
            if (whole >= 0) {
                if (Shadowed(whole ? n->Front : n->Back)) {
                    Found = 1;
                    return;
                }
                (whole ? front : back).push_back(F);
                continue;
            }
            // A face that is really cut has a piece on each side, so a shadowed leaf on either
            // side settles the answer before any vertex is made.
            if (Shadowed(n->Front) || Shadowed(n->Back)) {
                Found = 1;
                return;
            }
            CVertex *pA = CornerVertex(F, s.a), *pB = CornerVertex(F, s.b), *pC = CornerVertex(F, s.c);
            // Sorting needs only Calc, so the rest stays zero. The pieces share no cut vertices
            // and keep the indices of F, which makes them fit for this test but not for building a
            // mesh.
            CVertex q{};
            q.Calc = pA->Calc + s.G * (pB->Calc - pA->Calc);
            CVertex *Q1 = WorkVertices.Add(q);
            q.Calc = pA->Calc + s.H * (pC->Calc - pA->Calc);
            CVertex *Q2 = WorkVertices.Add(q);
            std::vector<CShortFace> &lone = loneFront ? front : back, &other = loneFront ? back : front;
            CShortFace piece = F;
            piece.p0 = pA;
            piece.p1 = Q1;
            piece.p2 = Q2;
            lone.push_back(piece);
            piece.p0 = Q2;
            piece.p1 = Q1;
            piece.p2 = pB;
            other.push_back(piece);
            piece.p0 = Q2;
            piece.p1 = pB;
            piece.p2 = pC;
            other.push_back(piece);
        }
        if (!back.empty()) stack.push_back({n->Back, std::move(back)});
        if (!front.empty()) stack.push_back({n->Front, std::move(front)});
    }
}

// Cuts and sorts in one walk, so a face meets only the planes on its own way down. Pieces are
// added to LitFaces and ShadowFaces without emptying either or changing a tag; Apply relies on
// this to gather ShadowFaces over several trees.
void CBSPLight::ApplyToFaces(CBSPLightNode *node, CList<CShortFace> *faces) {
    const float smallf = SMALLF, smallf2 = SMALLF2;
    std::vector<Pending> stack;
    stack.push_back({node, {}});
    for (CElement<CShortFace> *e = faces->First; e; e = e->next) stack.back().faces.push_back(e->data);
    std::unordered_map<uint64_t, CutVertex> cuts;
    while (!stack.empty()) {
        Pending item = std::move(stack.back());
        stack.pop_back();
        CBSPLightNode *n = item.node;
        if (!n || n->Type != 255) {
            // A null tree shadows nothing.
            CList<CShortFace> &to = (n && n->Type == 0) ? ShadowFaces : LitFaces;
            for (const CShortFace &F : item.faces) to.Add(F);
            continue;
        }
        std::vector<CShortFace> front, back;
        // Cut vertices are shared among the faces waiting at this node, and the entries are valid
        // for its plane alone, so each node starts with an empty map.
        cuts.clear();
        for (const CShortFace &F : item.faces) {
            const Sort s = SortFace(n, F, smallf);
            if (s.count == 3 || s.count == 0) {
                (s.count == 3 ? front : back).push_back(F);
                continue;
            }
            const bool loneFront = s.count == 1;
            if (s.G < smallf2 && s.H < smallf2) {
                (loneFront ? back : front).push_back(F);
                continue;
            }
            if (1.0f - s.G < smallf2 && 1.0f - s.H < smallf2) {
                (loneFront ? front : back).push_back(F);
                continue;
            }
            const int iA = CornerIndex(F, s.a), iB = CornerIndex(F, s.b), iC = CornerIndex(F, s.c);
            CVertex *pA = CornerVertex(F, s.a), *pB = CornerVertex(F, s.b), *pC = CornerVertex(F, s.c);
            auto cutPoint = [&](int i0, CVertex *p0, int i1, CVertex *p1, float g) {
                return SharedCut(cuts, WorkVertices, smallf2, i0, p0, i1, p1, g, [] {});
            };
            // These vertices get real indices in WorkVertices and carry both mappings, so the
            // pieces can go into a rebuilt mesh, unlike those of ApplyToFacesGruged.
            const CutVertex Q1 = cutPoint(iA, pA, iB, pB, s.G), Q2 = cutPoint(iA, pA, iC, pC, s.H);
            std::vector<CShortFace> &lone = loneFront ? front : back, &other = loneFront ? back : front;
            CShortFace piece = F;
            SetCorners(piece, iA, pA, Q1.index, Q1.vertex, Q2.index, Q2.vertex);
            lone.push_back(piece);
            SetCorners(piece, Q2.index, Q2.vertex, Q1.index, Q1.vertex, iB, pB);
            other.push_back(piece);
            SetCorners(piece, Q2.index, Q2.vertex, iB, pB, iC, pC);
            other.push_back(piece);
        }
        // The front list is sorted first, as a recursive walk would.
        stack.push_back({n->Back, std::move(back)});
        stack.push_back({n->Front, std::move(front)});
    }
}
