// The solid tree: build from a closed mesh's calculated faces, the triangle
// cut of the builder, point and face walks, the plane list, and release.
#include "spatial/bsp_volumic.h"

#include "mesh/object3d.h"

#include <vector>

CBSPVolumic BSP;
CBSPVolumic CP_BSP_SP;

namespace {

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

void AddTriangle(CTriangles *g, const CFace &f) {
    CTriangle t;
    t.P0 = f.p0->Calc;
    t.P1 = f.p1->Calc;
    t.P2 = f.p2->Calc;
    g->Triangles.Add(t);
}

// Moves the elements of src to the end of the empty list dst.
void TakeElements(CList<CTriangle> &dst, CList<CTriangle> &src) {
    dst.First = src.First;
    dst.Last = src.Last;
    dst.Length = src.Length;
    dst.Current = dst.Current2 = nullptr;
    dst.CachedIndex = -1;
    dst.CachedElement = nullptr;
    src.First = src.Last = src.Current = src.Current2 = src.CachedElement = nullptr;
    src.Length = 0;
    src.CachedIndex = -1;
}

// Empties the list without releasing its elements (the caller took them).
template <class T>
void DetachAll(CList<T> &l) {
    l.First = l.Last = l.Current = l.Current2 = l.CachedElement = nullptr;
    l.Length = 0;
    l.CachedIndex = -1;
}

// Appends an element taken from another list.
template <class T>
void PushElement(CList<T> &l, CElement<T> *e) {
    e->prev = l.Last;
    e->next = nullptr;
    if (l.Last) l.Last->next = e;
    else l.First = e;
    l.Last = e;
    l.Length++;
    l.CachedIndex = -1;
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

void DecoupeTRIANGLE(float tolerance, CTriangle *t, float a, float b, float c, float d,
                     CList<CTriangle> *front, CList<CTriangle> *back) {
    const CVector P[3] = {t->P0, t->P1, t->P2};
    const TriangleCut r = ClassifyTriangle(tolerance, P, a, b, c, d);
    if (r.where != 2) {
        (r.where == 1 ? front : back)->Add(*t);
        return;
    }
    const int L = r.L, B = r.B, C = r.C;
    const float I = r.I, J = r.J;
    const float lo = SMALLF2, hi = 1.0f - SMALLF2;
    CList<CTriangle> *loneSide = r.loneFront ? front : back;
    CList<CTriangle> *otherSide = r.loneFront ? back : front;
    const CVector X1 = I < lo ? P[L] : (I > hi ? P[B] : P[L] + (P[B] - P[L]) * I);
    const CVector X2 = J < lo ? P[L] : (J > hi ? P[C] : P[L] + (P[C] - P[L]) * J);
    // A crossing snapped onto a corner leaves a piece with two equal
    // corners: it holds no surface, and as the first piece of a group it
    // would give its plane to a cell where the face is not, which labels
    // that cell wrongly. Such pieces are dropped.
    auto add = [](CList<CTriangle> *l, const CVector &a, const CVector &b, const CVector &c) {
        if ((a - b).Norme() <= SMALLF || (b - c).Norme() <= SMALLF || (c - a).Norme() <= SMALLF) return;
        l->Add(CTriangle{a, b, c});
    };
    add(loneSide, P[L], X1, X2);
    add(otherSide, X1, P[B], P[C]);
    add(otherSide, X1, P[C], X2);
}

void CBSPVolumic::Build(CObject3D *mesh, float sign, float tolerance) {
    mesh->Calculate();
    mesh->SetFaces();
    const int nf = mesh->nFaces;
    CFace *F = mesh->Faces;
    auto shortNormal = [&](int i) { return F[i].Norm.Norme2() < 0.25f; };
    if (!Coplanar)
        for (int i = 0; i < nf; i++)
            if (shortNormal(i)) F[i].Tag = -1;

    CList<CTriangles> groups;
    int g = 1;
    int seed = 0;
    for (;;) {
        while (seed < nf && (F[seed].Tag != 0 || (Coplanar && shortNormal(seed)))) seed++;
        if (seed >= nf) break;
        CFace &s = F[seed];
        CTriangles *group = nullptr;
        if (!Coplanar) {
            s.Tag = g;
            if (!Degenerate(s.p0->Calc, s.p1->Calc, s.p2->Calc)) {
                group = groups.InsertLast();
                AddTriangle(group, s);
            }
        } else {
            mesh->TagHCoplanarFaces(seed, seed, g);
            s.Tag = g;
            for (int i = 0; i < nf; i++) {
                if (F[i].Tag != g || Degenerate(F[i].p0->Calc, F[i].p1->Calc, F[i].p2->Calc)) continue;
                if (!group) group = groups.InsertLast();
                AddTriangle(group, F[i]);
            }
        }
        if (group) group->Normal = s.NormCalc * sign;
        g++;
    }
    Root = groups.Length > 0 ? BuildNode(&groups, tolerance) : nullptr;
    groups.Free();
}

CBSPNode *CBSPVolumic::BuildNode(CList<CTriangles> *top, float tolerance) {
    if (!top || top->Length == 0) return nullptr;
    struct Item {
        CList<CTriangles> *groups;  // owned by the item unless it is the caller's
        CBSPNode **slot;
    };
    CBSPNode *result = nullptr;
    std::vector<Item> stack;
    stack.push_back({top, &result});
    while (!stack.empty()) {
        Item it = stack.back();
        stack.pop_back();
        CList<CTriangles> *groups = it.groups;
        CBSPNode *node = new CBSPNode();
        *it.slot = node;
        CTriangles *first = &groups->First->data;
        node->Type = BSP_SPLIT;
        node->a = first->Normal.x;
        node->b = first->Normal.y;
        node->c = first->Normal.z;
        const CVector p0 = first->Triangles.First ? first->Triangles.First->data.P0 : MakeVector(0, 0, 0);
        node->d = -(first->Normal | p0);
        CList<CTriangles> *front = nullptr, *back = nullptr;
        if (groups->Length > 1) {
            front = new CList<CTriangles>();
            back = new CList<CTriangles>();
            // The following groups move into the front and back lists. Whole
            // triangles are relinked, not copied, and a group that stays
            // whole on one side moves as it is. The caller's list is copied.
            const bool own = groups != top;
            CElement<CTriangles> *e = groups->First->next;
            while (e) {
                CElement<CTriangles> *nextGroup = e->next;
                CList<CTriangle> fr, bk;
                if (own) {
                    CElement<CTriangle> *t = e->data.Triangles.First;
                    DetachAll(e->data.Triangles);
                    while (t) {
                        CElement<CTriangle> *nt = t->next;
                        const CVector P[3] = {t->data.P0, t->data.P1, t->data.P2};
                        const TriangleCut r = ClassifyTriangle(tolerance, P, node->a, node->b, node->c, node->d);
                        if (r.where == 1) {
                            PushElement(fr, t);
                        } else if (r.where == 0) {
                            PushElement(bk, t);
                        } else {
                            DecoupeTRIANGLE(tolerance, &t->data, node->a, node->b, node->c, node->d, &fr, &bk);
                            delete t;
                        }
                        t = nt;
                    }
                } else {
                    for (CElement<CTriangle> *t = e->data.Triangles.First; t; t = t->next)
                        DecoupeTRIANGLE(tolerance, &t->data, node->a, node->b, node->c, node->d, &fr, &bk);
                }
                if (own && (fr.Length == 0 || bk.Length == 0)) {
                    if (fr.Length == 0 && bk.Length == 0) {
                        delete e;
                    } else {
                        const bool toFront = fr.Length > 0;
                        TakeElements(e->data.Triangles, toFront ? fr : bk);
                        PushElement(toFront ? *front : *back, e);
                    }
                    e = nextGroup;
                    continue;
                }
                if (bk.Length > 0) {
                    CTriangles *ng = back->InsertLast();
                    ng->Normal = e->data.Normal;
                    TakeElements(ng->Triangles, bk);
                }
                if (fr.Length > 0) {
                    CTriangles *ng = front->InsertLast();
                    ng->Normal = e->data.Normal;
                    TakeElements(ng->Triangles, fr);
                }
                if (own) delete e;
                e = nextGroup;
            }
        }
        if (groups != top) {
            // Its following groups were moved or released above.
            CElement<CTriangles> *first = groups->First;
            DetachAll(*groups);
            delete first;
            delete groups;
        }
        if (back && back->Length > 0) {
            stack.push_back({back, &node->Right});
        } else {
            delete back;
            node->Right = NewLeaf(BSP_INSIDE);
        }
        if (front && front->Length > 0) {
            stack.push_back({front, &node->Left});
        } else {
            delete front;
            node->Left = NewLeaf(BSP_OUTSIDE);
        }
    }
    return result;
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
    for (int i = 0; i < 3; i++) {
        const CVector &p = v[i]->Calc;
        if (p.x < min.x) min.x = p.x;
        if (p.y < min.y) min.y = p.y;
        if (p.z < min.z) min.z = p.z;
        if (p.x > max.x) max.x = p.x;
        if (p.y > max.y) max.y = p.y;
        if (p.z > max.z) max.z = p.z;
    }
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
