// Light volumes: the cone that a light position casts through one face,
// through the outlines of a face group or through the outline of a set of
// tagged faces, built as a solid tree whose inside is the cone; the tree of
// a flat triangle array with its zone codes; a solid tree from a mesh's
// rest positions; and the shadow volumes kept with face groups.
#include "spatial/light_volumes.h"

#include "mesh/edge_tables.h"
#include "mesh/object3d.h"

#include <vector>

namespace {

CBSPNode *Leaf(int32_t type) {
    CBSPNode *n = new CBSPNode();
    n->Type = type;
    return n;
}

// The plane value is zero at L and positive on the side n points to. With n = (0, 1, 0) and L =
// (0, 5, 0), d is -5, so a point at y = 7 gives 2 and belongs to Left, the front; Right is the
// back.
CBSPNode *PlaneThrough(const CVector &n, const CVector &L) {
    CBSPNode *node = new CBSPNode();
    node->Type = BSP_SPLIT;
    node->a = n.x;
    node->b = n.y;
    node->c = n.z;
    node->d = -(n | L);
    return node;
}

CVector Unit(CVector v) {
    v.Normalise();
    return v;
}

// The tree over a growable flat array, depth first with the back side
// before the front: a zone's triangles are all used up as splitters before
// the next zone of the same depth is selected, so zone codes never mix.
CBSPNode *BuildFlat(std::vector<CTriangle2> &tris, int depth0, int side0, float factor) {
    struct Task {
        int depth, side;
        // Points at root or at a child field of a heap node, so it stays valid while the stack and
        // the triangle vector grow.
        CBSPNode **slot;
    };
    CBSPNode *root = nullptr;
    std::vector<Task> stack{{depth0, side0, &root}};
    while (!stack.empty()) {
        const Task t = stack.back();
        stack.pop_back();
        const int count = (int)tris.size();
        int splitter = -1, n = 0;
        for (int i = 0; i < count; i++)
            if (maskequiv(t.side, t.depth, tris[i].Mask)) {
                if (splitter < 0) splitter = i;
                n++;
            }
        if (n == 0) {
            *t.slot = nullptr;
            continue;
        }
        // Marked before the sorting loop, so the splitter is neither sorted against its own plane
        // nor chosen again.
        tris[splitter].Mask = -1;
        const CTriangle2 sp = tris[splitter];
        CBSPNode *node = PlaneThrough(sp.Normal, sp.P0);
        *t.slot = node;
        // n counts the splitter too, so 1 means nothing is left to sort and both sides end in
        // leaves.
        if (n == 1) {
            node->Left = Leaf(BSP_OUTSIDE);
            node->Right = Leaf(BSP_INSIDE);
            continue;
        }
        int back = 0, front = 0, grown = count;
        // Runs to the old count only: pieces appended meanwhile already carry a code of the next
        // depth, and with side -1 they would match and be sorted twice.
        for (int i = 0; i < count; i++) {
            if (!maskequiv(t.side, t.depth, tris[i].Mask)) continue;
            // Room for the two pieces a cut may append; the record is
            // passed by index, the vector may move.
            tris.resize((size_t)grown + 2);
            CTriangle2 rec = tris[i];
            DecoupeTRIANGLE_array(&rec, tris.data(), &grown, t.depth, &back, &front, factor, node->a, node->b,
                                  node->c, node->d);
            tris[i] = rec;
        }
        tris.resize((size_t)grown);
        // Pushed front first: the back side is built first.
        if (front > 0) stack.push_back({t.depth + 1, 1, &node->Left});
        else node->Left = Leaf(BSP_OUTSIDE);
        if (back > 0) stack.push_back({t.depth + 1, 0, &node->Right});
        else node->Right = Leaf(BSP_INSIDE);
    }
    return root;
}

}  // namespace

// Sorts one triangle against the plane, cutting it only where the plane really crosses it. An
// uncut triangle just gets a new code; a cut one shrinks to its lone-corner piece in *t, and the
// other two pieces go to array[*count] onwards, where the caller must have room for two records.
// Corners at or below tau count as back, so with a positive tau a coplanar triangle goes to the
// back whole.
void DecoupeTRIANGLE_array(CTriangle2 *t, CTriangle2 *array, int *count, int depth, int *back, int *front,
                           float factor, float a, float b, float c, float d) {
    const float tau = SMALLF * factor;
    const CVector P[3] = {t->P0, t->P1, t->P2};
    float v[3];
    int k = 0;
    for (int i = 0; i < 3; i++) {
        v[i] = a * P[i].x + b * P[i].y + c * P[i].z + d;
        if (v[i] > tau) k++;
    }
    // These equal side + 2 * (depth + 1), the codes that the next level looks for: depth 0 gives 3
    // in front and 2 behind.
    const int frontCode = 2 * depth + 3, backCode = 2 * depth + 2;
    if (k == 3) {
        t->Mask = frontCode;
        (*front)++;
        return;
    }
    if (k == 0) {
        t->Mask = backCode;
        (*back)++;
        return;
    }
    // The lone corner: the one above tau (k = 1) or below it (k = 2).
    int lone = -1;
    for (int i = 0; i < 3 && lone < 0; i++)
        if (k == 1 ? v[i] > tau : v[i] < tau) lone = i;
    const bool loneFront = k == 1;
    const int loneCode = loneFront ? frontCode : backCode, otherCode = loneFront ? backCode : frontCode;
    int *loneCount = loneFront ? front : back, *otherCount = loneFront ? back : front;
    // The value -1 stands for no crossing. It remains when two corners are above tau and the third
    // equals it exactly: no lone corner is found, and the triangle goes whole to the front.
    float R = -1.0f, S = -1.0f;
    int ib = 0, ic = 0;
    if (lone >= 0) {
        ib = (lone + 1) % 3;
        ic = (lone + 2) % 3;
        const float dl = v[lone];
        // The fraction of the way from the lone corner to corner ib at which the plane value
        // reaches 0: values 3 and -1 give 3 / 4.
        R = dl - v[ib] != 0.0f ? dl / (dl - v[ib]) : -1.0f;
        S = dl - v[ic] != 0.0f ? dl / (dl - v[ic]) : -1.0f;
    }
    // The lone corner is practically on the plane or not across it. With a positive tau, values of
    // 0.5, 3 and 3 times tau give R = S = -0.2, so no sliver is cut off.
    if (R < SMALLF3 && S < SMALLF3) {
        t->Mask = otherCode;
        (*otherCount)++;
        return;
    }
    // Both crossings fall at the far corners, as with values 1, 0, 0, so nothing worth cutting
    // lies on the other side.
    if (R > 1.0f - SMALLF3 && S > 1.0f - SMALLF3) {
        t->Mask = loneCode;
        (*loneCount)++;
        return;
    }
    const CVector L = P[lone], B = P[ib], C = P[ic];
    const CVector X1 = L + (B - L) * R, X2 = L + (C - L) * S;
    const CVector normal = t->Normal;
    t->P0 = L;
    t->P1 = X1;
    t->P2 = X2;
    t->Mask = loneCode;
    (*loneCount)++;
    // The rest is the quad X1, B, C, X2, split along X1 to C with the winding kept. Both pieces
    // copy the normal, so they later split by the same plane direction as the whole triangle.
    CTriangle2 &p = array[*count], &q = array[*count + 1];
    p.P0 = X1;
    p.P1 = B;
    p.P2 = C;
    p.Normal = normal;
    p.Mask = otherCode;
    q.P0 = X1;
    q.P1 = C;
    q.P2 = X2;
    q.Normal = normal;
    q.Mask = otherCode;
    *count += 2;
    *otherCount += 2;
}

// Works on a copy, so cut pieces never reach the caller. The vector only grows at its end, hence
// record i is still the caller's record i when the codes are copied back.
CBSPNode *CBSPVolumic::BuildNode2(CTriangle2 *array, int count, int depth, int side, float factor) {
    if (!array || count <= 0) return nullptr;
    std::vector<CTriangle2> tris(array, array + count);
    CBSPNode *root = BuildFlat(tris, depth, side, factor);
    // The caller sees the zone codes of its own records.
    for (int i = 0; i < count; i++) array[i].Mask = tris[i].Mask;
    return root;
}

// Chains three planes through L and the face's edges along their back sides, so a point is inside
// only when it is behind all three. With L at the origin and corners (1, 0, 0), (0, 1, 0), (0, 0,
// 1), the first normal is (0, 0, -1) and the third corner gives -1, behind it. No plane caps the
// cone at the face.
void CBSPVolumic::BuildVolumeFace(CObject3D *mesh, int face, float, float, CVector L) {
    if (!mesh || face < 0 || face >= mesh->nFaces) {
        Root = nullptr;
        return;
    }
    const CFace &f = mesh->Faces[face];
    const CVector c0 = mesh->Vertices[f.i0].Calc, c1 = mesh->Vertices[f.i1].Calc, c2 = mesh->Vertices[f.i2].Calc;
    CBSPNode *n0 = PlaneThrough(Unit((c1 - L) ^ (c0 - L)), L);
    CBSPNode *n1 = PlaneThrough(Unit((c2 - L) ^ (c1 - L)), L);
    CBSPNode *n2 = PlaneThrough(Unit((c0 - L) ^ (c2 - L)), L);
    n0->Right = n1;
    n1->Right = n2;
    n2->Right = Leaf(BSP_INSIDE);
    n0->Left = Leaf(BSP_OUTSIDE);
    n1->Left = Leaf(BSP_OUTSIDE);
    n2->Left = Leaf(BSP_OUTSIDE);
    Root = n0;
}

void CBSPVolumic::BuildGroupVolume(CObject3D *mesh, CFaceGROUP *group, float sign, float factor, CVector L) {
    Root = nullptr;
    if (!mesh || !group || !group->Outlines) return;
    std::vector<CTriangle2> tris;
    std::vector<int> corners;
    for (CElement<CFigure> *o = group->Outlines->First; o; o = o->next) {
        corners.clear();
        for (CElement<int> *p = o->data.First; p; p = p->next) corners.push_back(p->data);
        const int n = (int)corners.size();
        for (int i = 0; i < n; i++) {
            const int a = corners[i], b = corners[(i + 1) % n];
            if (a < 0 || a >= mesh->nVertices || b < 0 || b >= mesh->nVertices) continue;
            const CVector cur = mesh->Vertices[a].Calc, next = mesh->Vertices[b].Calc;
            CTriangle2 t;
            // Moving next slightly towards L keeps P0 in the plane through L and the edge, so the
            // triangle is a thin sliver along the edge. The splitting plane is taken from Normal
            // and P0, not from the winding, which lets sign swap inside and outside without
            // reordering corners.
            t.P0 = next * (1.0f - SMALLF) + L * SMALLF;
            t.P1 = cur;
            t.P2 = next;
            t.Normal = Unit((cur - L) ^ (next - L)) * sign;
            t.Mask = 0;
            tris.push_back(t);
        }
    }
    if (tris.empty()) return;
    Root = BuildFlat(tris, 0, -1, factor);
}

void CBSPVolumic::BuildVolume(CObject3D *mesh, float sign, float factor, CVector L, int tag) {
    Root = nullptr;
    if (!mesh) return;
    int tagged = 0;
    for (int i = 0; i < mesh->nFaces; i++)
        if (mesh->Faces[i].Tag == tag) tagged++;
    EdgeListD edges;
    edges.Init(3 * tagged);
    for (int i = 0; i < mesh->nFaces; i++) {
        const CFace &f = mesh->Faces[i];
        if (f.Tag != tag) continue;
        edges.AddEdge(f.i0, f.i1);
        edges.AddEdge(f.i1, f.i2);
        edges.AddEdge(f.i2, f.i0);
    }
    CList<CTriangles> groups;
    for (int i = 0; i < edges.nList; i++) {
        const CVector A = mesh->Vertices[edges.List[i].a].Calc, B = mesh->Vertices[edges.List[i].b].Calc;
        // Each edge becomes a quad reaching halfway to the light, stored as two triangles of one
        // plane group. An edge end at height 0 under a light at height 10 has its midpoint at 5.
        const CVector MA = (A + L) * 0.5f, MB = (B + L) * 0.5f;
        CTriangles *g = groups.InsertLast();
        g->Normal = Unit((A - L) ^ (B - L)) * sign;
        CTriangle t1, t2;
        t1.P0 = MA;
        t1.P1 = MB;
        t1.P2 = B;
        t2.P0 = MA;
        t2.P1 = B;
        t2.P2 = A;
        g->Triangles.Add(t1);
        g->Triangles.Add(t2);
    }
    Root = groups.Length > 0 ? BuildNode(&groups, factor) : nullptr;
    edges.Free();
}

// Overwrites the Tag of every face: 0 means not yet grouped, and groups are numbered from 1.
// Callers that need their own tags must save them first.
void CBSPVolumic::BuildObjectVolume(CObject3D *mesh, float sign, float factor) {
    Root = nullptr;
    if (!mesh) return;
    for (int i = 0; i < mesh->nFaces; i++) mesh->Faces[i].Tag = 0;
    CList<CTriangles> groups;
    int g = 1, seed = 0;
    for (;;) {
        while (seed < mesh->nFaces && mesh->Faces[seed].Tag != 0) seed++;
        if (seed >= mesh->nFaces) break;
        mesh->TagCoplanarOnlyFaces(seed, g);
        // Tagging the seed here guarantees that the search moves on and that each group holds at
        // least one triangle.
        mesh->Faces[seed].Tag = g;
        CTriangles *group = groups.InsertLast();
        group->Normal = mesh->Faces[seed].Norm * sign;
        for (int i = seed; i < mesh->nFaces; i++) {
            const CFace &f = mesh->Faces[i];
            if (f.Tag != g) continue;
            CTriangle t;
            t.P0 = mesh->Vertices[f.i0].Stok;
            t.P1 = mesh->Vertices[f.i1].Stok;
            t.P2 = mesh->Vertices[f.i2].Stok;
            group->Triangles.Add(t);
        }
        g++;
    }
    Root = groups.Length > 0 ? BuildNode(&groups, factor) : nullptr;
}

// The returned tree lives inside its own heap element, so the pointer survives later appends and
// ends with the list.
CBSPVolumic *AddGroupVolume(CFaceGROUP *group) {
    if (!group) return nullptr;
    if (!group->Volumes) group->Volumes = new CVolumeList();
    CVolumeElement *e = new CVolumeElement();
    CVolumeList *l = group->Volumes;
    if (l->Last) l->Last->Next = e;
    else l->First = e;
    l->Last = e;
    l->Count++;
    return &e->Volume;
}

// Frees each tree and its work arrays before the element. The caller's pointer is not reset, so a
// group must clear its Volumes itself.
void FreeVolumeList(CVolumeList *list) {
    if (!list) return;
    for (CVolumeElement *e = list->First; e;) {
        CVolumeElement *next = e->Next;
        e->Volume.Free();
        e->Volume.FreeWorkArrays();
        delete e;
        e = next;
    }
    delete list;
}
