// The face tree: builds in 3D and 2D, the sphere queries (shared list and
// per-slot lists), the five-point volume query, and the release of trees,
// nodes and face groups.
#include "spatial/bsp_ortho.h"

#include "mesh/object3d.h"

#include <algorithm>
#include <utility>

float DIM_ORTHOBSP = 0.5f;
int BUILD_ORHOBSP_2D = 0;

// ---------------------------------------------------------------------------
// Face groups

CFaceGROUP::~CFaceGROUP() {
    delete Faces;
    delete Outlines;
    FreeVolumeList(Volumes);
    Faces = nullptr;
    Outlines = nullptr;
    Volumes = nullptr;
}

void CFaceGROUP::clean() {
    FreeVolumeList(Volumes);
    Volumes = nullptr;
}

void CopyGroup(CFaceGROUP *dst, CFaceGROUP *src) {
    dst->Faces = new CList<int>();
    if (src->Faces)
        for (CElement<int> *e = src->Faces->First; e; e = e->next) dst->Faces->Add(e->data);
    dst->Outlines = new CList<CFigure>();
    if (src->Outlines)
        for (CElement<CFigure> *e = src->Outlines->First; e; e = e->next) dst->Outlines->InsertLast()->Copy(&e->data);
    dst->Number = src->Number;
    dst->nT = src->nT;
    dst->Aux = src->Aux;
    dst->Tag = src->Tag;
}

void CBSPOrthoNode::Seal() {
    delete[] FaceArray;
    FaceArray = nullptr;
    nFaceArray = 0;
    if (!FaceList || FaceList->Length <= 0) return;
    FaceArray = new int32_t[(size_t)FaceList->Length];
    for (CElement<int> *e = FaceList->First; e; e = e->next) FaceArray[nFaceArray++] = e->data;
}

void CBSPOrthoNode::clean() {
    if (!GroupList) return;
    for (CElement<CFaceGROUP> *e = GroupList->First; e; e = e->next) e->data.clean();
}

// ---------------------------------------------------------------------------
// Build

namespace {

CList<int> *CopyOf(CList<int> *faces) {
    CList<int> *l = new CList<int>();
    for (CElement<int> *e = faces->First; e; e = e->next) l->Add(e->data);
    return l;
}

CBSPOrthoNode *FaceLeaf(CList<int> *faces) {
    CBSPOrthoNode *n = new CBSPOrthoNode();
    n->Type = 2;
    n->FaceList = faces ? CopyOf(faces) : new CList<int>();
    n->Seal();
    return n;
}

inline float Coord(const CVector &v, int k) { return k == 0 ? v.x : (k == 1 ? v.y : v.z); }

// Centroid of the corners of the listed faces (every corner counted once per
// face) and the half-extents about it.
void Measure(CList<int> *faces, CObject3D *mesh, CVector &c, float e[3]) {
    float sx = 0.0f, sy = 0.0f, sz = 0.0f;
    for (CElement<int> *el = faces->First; el; el = el->next) {
        const CFace &f = mesh->Faces[el->data];
        const CVertex *v[3] = {f.p0, f.p1, f.p2};
        for (const CVertex *p : v) {
            sx += p->Stok.x;
            sy += p->Stok.y;
            sz += p->Stok.z;
        }
    }
    const float k = 3.0f * (float)faces->Length;
    c.Init(sx / k, sy / k, sz / k);
    e[0] = e[1] = e[2] = 0.0f;
    for (CElement<int> *el = faces->First; el; el = el->next) {
        const CFace &f = mesh->Faces[el->data];
        const CVertex *v[3] = {f.p0, f.p1, f.p2};
        for (const CVertex *p : v) {
            e[0] = std::max(e[0], f_abs(p->Stok.x - c.x));
            e[1] = std::max(e[1], f_abs(p->Stok.y - c.y));
            e[2] = std::max(e[2], f_abs(p->Stok.z - c.z));
        }
    }
}

inline float Side(const CPlane &p, const CVector &v) { return p.a * v.x + p.b * v.y + p.c * v.z + p.d; }

// Split of a face list by an axis plane: all corners strictly in front go
// to the front, none to the back, the others to both, in list order.
void SplitFaces(CList<int> *faces, CObject3D *mesh, const CPlane &plane, CList<int> &front, CList<int> &back) {
    for (CElement<int> *el = faces->First; el; el = el->next) {
        const CFace &f = mesh->Faces[el->data];
        const int k = (Side(plane, f.p0->Stok) > 0.0f) + (Side(plane, f.p1->Stok) > 0.0f) +
                      (Side(plane, f.p2->Stok) > 0.0f);
        if (k > 0) front.Add(el->data);
        if (k < 3) back.Add(el->data);
    }
}

// The common course of the 3D and 2D builds. axes[] maps the build's axis
// numbers to coordinates (0 x, 1 y, 2 z); next(axis) gives the next one.
template <class Next>
CBSPOrthoNode *BuildFaces(CBSPOrtho *tree, int depth, CList<int> *faces, CObject3D *mesh, int axis,
                          const int *axes, int nAxes, Next next, bool twoD) {
    for (;;) {
        const int n = faces->Length;
        if (n < 1) return nullptr;
        // A depth below 0 (a caller's mistake) counts as 0: the descent must end.
        if (depth <= 0 || n == 1) return FaceLeaf(faces);
        CVector c;
        float e[3];
        Measure(faces, mesh, c, e);
        const int coord = axes[axis];
        const float D = DIM_ORTHOBSP;
        if (e[coord] < D) {
            bool any = false;
            for (int k = 0; k < nAxes; k++) any = any || e[axes[k]] >= D;
            if (!any) return FaceLeaf(faces);
            depth--;
            axis = next(axis);
            continue;
        }
        CBSPOrthoNode *node = new CBSPOrthoNode();
        node->Type = 1;
        node->Plane.Init(coord == 0 ? 1.0f : 0.0f, coord == 1 ? 1.0f : 0.0f, coord == 2 ? 1.0f : 0.0f,
                         -Coord(c, coord));
        CList<int> front, back;
        SplitFaces(faces, mesh, node->Plane, front, back);
        if (front.Length == n && back.Length == n) {
            // Every face crosses the plane: no node here, the next axis one
            // level down.
            delete node;
            depth--;
            axis = next(axis);
            continue;
        }
        const int a = next(axis);
        if (twoD) {
            node->Front = front.Length ? tree->BuildNode2D(depth - 1, &front, mesh, a) : FaceLeaf(nullptr);
            node->Back = back.Length ? tree->BuildNode2D(depth - 1, &back, mesh, a) : FaceLeaf(nullptr);
        } else {
            node->Front = front.Length ? tree->BuildNode(depth - 1, &front, mesh, a) : FaceLeaf(nullptr);
            node->Back = back.Length ? tree->BuildNode(depth - 1, &back, mesh, a) : FaceLeaf(nullptr);
        }
        return node;
    }
}

const int AXES_3D[3] = {0, 1, 2};
const int AXES_2D[2] = {0, 2};

}  // namespace

void CBSPOrtho::Build(int depth, CObject3D *mesh) {
    if (!mesh || mesh->nFaces <= 0 || !mesh->Faces) {
        Root = nullptr;
        return;
    }
    CList<int> all;
    for (int i = 0; i < mesh->nFaces; i++) all.Add(i);
    Root = BUILD_ORHOBSP_2D ? BuildNode2D(depth, &all, mesh, 0) : BuildNode(depth, &all, mesh, 0);
}

CBSPOrthoNode *CBSPOrtho::BuildNode(int depth, CList<int> *faces, CObject3D *mesh, int axis) {
    return BuildFaces(this, depth, faces, mesh, ((axis % 3) + 3) % 3, AXES_3D, 3,
                      [](int a) { return (a + 1) % 3; }, false);
}

CBSPOrthoNode *CBSPOrtho::BuildNode2D(int depth, CList<int> *faces, CObject3D *mesh, int axis) {
    return BuildFaces(this, depth, faces, mesh, ((axis % 2) + 2) % 2, AXES_2D, 2,
                      [](int a) { return (a + 1) % 2; }, true);
}

// ---------------------------------------------------------------------------
// Queries

void CBSPOrtho::Work::Begin() {
    found.clear();
    if (++current == 0) {
        std::fill(stamp.begin(), stamp.end(), 0u);
        current = 1;
    }
}

bool CBSPOrtho::Work::Mark(int face) {
    if (face < 0) return false;
    if ((size_t)face >= stamp.size()) stamp.resize((size_t)face + 1 + stamp.size() / 2, 0u);
    if (stamp[face] == current) return false;
    stamp[face] = current;
    return true;
}

void CBSPOrtho::Work::Take(int face) {
    if (Mark(face)) found.push_back(face);
}

// Starts from a list to continue: every entry stays as it is (repeats
// too), and each is marked as held.
void CBSPOrtho::Work::Keep(const CList<int> *list) {
    Begin();
    for (const CElement<int> *e = list->First; e; e = e->next) {
        found.push_back(e->data);
        Mark(e->data);
    }
}

void CBSPOrtho::Work::FreeSpare() {
    while (spare) {
        CElement<int> *n = spare->next;
        delete spare;
        spare = n;
    }
}

// Writes the faces found into the list, reusing its elements and the spare
// ones of earlier queries: the list is the previous query's, now holding
// this query's faces in order, and a query that finds no more faces than
// an earlier one allocates nothing.
CList<int> *CBSPOrtho::Publish(CList<int> *&list, Work &w) {
    if (!list) list = new CList<int>();
    CList<int> *l = list;
    const std::vector<int> &faces = w.found;
    CElement<int> *e = l->First;
    CElement<int> *last = nullptr;
    size_t i = 0;
    for (; i < faces.size() && e; i++) {
        e->data = faces[i];
        last = e;
        e = e->next;
    }
    // Surplus elements go to the spare chain.
    while (e) {
        CElement<int> *n = e->next;
        e->next = w.spare;
        w.spare = e;
        e = n;
    }
    if (last) last->next = nullptr;
    else l->First = nullptr;
    l->Last = last;
    for (; i < faces.size(); i++) {
        CElement<int> *n = w.spare;
        if (n) w.spare = n->next;
        else n = new CElement<int>();
        n->data = faces[i];
        n->next = nullptr;
        n->prev = l->Last;
        if (l->Last) l->Last->next = n;
        else l->First = n;
        l->Last = n;
    }
    l->Length = (int)faces.size();
    l->Current = l->Current2 = nullptr;
    l->CachedIndex = -1;
    l->CachedElement = nullptr;
    return l;
}

void CBSPOrtho::Collect(CBSPOrthoNode *node, const CVector &c, float radius, Work &w) {
    while (node) {
        if (node->Type == 1) {
            const float s = Side(node->Plane, c);
            if (f_abs(s) > radius) {
                node = s > radius ? node->Front : node->Back;
            } else {
                Collect(node->Front, c, radius, w);
                node = node->Back;
            }
            continue;
        }
        // Leaves are only read (several threads walk them): their face
        // block, or the list by its links.
        if (node->FaceArray) {
            for (int i = 0; i < node->nFaceArray; i++) w.Take(node->FaceArray[i]);
        } else if (node->FaceList) {
            for (const CElement<int> *e = node->FaceList->First; e; e = e->next) w.Take(e->data);
        }
        return;
    }
}

CList<int> *CBSPOrtho::GetFaceList(CVector centre, float radius, CMatrix placement) {
    Work &w = work_[BSPORTHO_SLOTS];
    w.Begin();
    if (Root) {
        const CVector local = centre * placement.Inverse4x4();
        Collect(Root, local, radius, w);
    }
    return Publish(Result, w);
}

const std::vector<int> *CBSPOrtho::SlotFaces(CVector centre, float radius, CMatrix placement, int slot) {
    if (slot < 0 || slot >= BSPORTHO_SLOTS) return nullptr;
    Work &w = work_[slot];
    w.Begin();
    if (Root) {
        const CVector local = centre * placement.Inverse4x4();
        Collect(Root, local, radius, w);
    }
    return &w.found;
}

CList<int> *CBSPOrtho::GetFaceList(CVector centre, float radius, CMatrix placement, int slot) {
    if (!SlotFaces(centre, radius, placement, slot)) return nullptr;
    return Publish(Results[slot], work_[slot]);
}

void CBSPOrtho::RecursGetFaceList(CBSPOrthoNode *node, CVector centre, float radius) {
    Work &w = work_[BSPORTHO_SLOTS];
    if (!Result) Result = new CList<int>();
    // Continue the current list: mark what it already holds.
    w.Keep(Result);
    Collect(node, centre, radius, w);
    Publish(Result, w);
}

void CBSPOrtho::RecursGetFaceList(CBSPOrthoNode *node, CVector centre, float radius, int slot) {
    if (slot < 0 || slot >= BSPORTHO_SLOTS) return;
    Work &w = work_[slot];
    if (!Results[slot]) Results[slot] = new CList<int>();
    w.Keep(Results[slot]);
    Collect(node, centre, radius, w);
    Publish(Results[slot], w);
}

// The five-point walk. Where every point lies on the side of point 0 (0
// counting as the same side), one side is entered; otherwise the side of
// point 0 is walked completely and the other entered. When point 0 lies on
// the plane itself, the other points decide: every side one of them
// reaches is visited (the back alone when all lie on the plane).
template <class Visit>
void CBSPOrtho::Frustum(CBSPOrthoNode *node, const CVector *p, Visit &visit) {
    while (node) {
        if (node->Type != 1) {
            visit(node);
            return;
        }
        float s[5];
        for (int i = 0; i < 5; i++) s[i] = Side(node->Plane, p[i]);
        if (s[0] == 0.0f) {
            bool front = false, back = false;
            for (int i = 1; i < 5; i++) {
                front = front || s[i] > 0.0f;
                back = back || s[i] < 0.0f;
            }
            if (!front) back = true;
            if (front && back) {
                Frustum(node->Front, p, visit);
                node = node->Back;
            } else {
                node = front ? node->Front : node->Back;
            }
            continue;
        }
        bool same = true;
        for (int i = 1; i < 5; i++) same = same && s[0] * s[i] >= 0.0f;
        if (same) {
            node = s[0] > 0.0f ? node->Front : node->Back;
        } else if (s[0] >= 0.0f) {
            Frustum(node->Front, p, visit);
            node = node->Back;
        } else {
            Frustum(node->Back, p, visit);
            node = node->Front;
        }
    }
}

CList<int> *CBSPOrtho::FrustumGetFaceList(CVector *points, CMatrix placement) {
    Work &w = work_[BSPORTHO_SLOTS];
    w.Begin();
    if (Root && points) {
        const CMatrix inv = placement.Inverse4x4();
        CVector local[5];
        for (int i = 0; i < 5; i++) local[i] = points[i] * inv;
        auto visit = [&](CBSPOrthoNode *leaf) {
            if (leaf->FaceList)
                for (const CElement<int> *e = leaf->FaceList->First; e; e = e->next) w.Take(e->data);
        };
        Frustum(Root, local, visit);
    }
    return Publish(Result, w);
}

void CBSPOrtho::RecursFrustumGetFaceList(CBSPOrthoNode *node, CVector *points) {
    Work &w = work_[BSPORTHO_SLOTS];
    if (!Result) Result = new CList<int>();
    w.Keep(Result);
    auto visit = [&](CBSPOrthoNode *leaf) {
        if (leaf->FaceList)
            for (const CElement<int> *e = leaf->FaceList->First; e; e = e->next) w.Take(e->data);
    };
    if (points) Frustum(node, points, visit);
    Publish(Result, w);
}

// ---------------------------------------------------------------------------
// Group queries (the walk is the frustum walk above)

CList<CFaceGROUP *> *CBSPOrtho::FrustumGetGroupList(CVector *points, CMatrix placement) {
    delete GroupResult;
    GroupResult = new CList<CFaceGROUP *>();
    if (Root && points) {
        const CMatrix inv = placement.Inverse4x4();
        CVector local[5];
        for (int i = 0; i < 5; i++) local[i] = points[i] * inv;
        RecursFrustumGetGroupList(Root, local);
    }
    return GroupResult;
}

// Copies of one group share its Number and its faces. Numbers are 16-bit,
// so past 32,767 groups the first face (each group's seed, unique) tells
// apart two groups whose numbers wrapped onto each other.
static bool SameGroup(const CFaceGROUP &a, const CFaceGROUP &b) {
    if (a.Number != b.Number) return false;
    const int fa = a.Faces && a.Faces->First ? a.Faces->First->data : -1;
    const int fb = b.Faces && b.Faces->First ? b.Faces->First->data : -1;
    return fa == fb;
}

void CBSPOrtho::RecursFrustumGetGroupList(CBSPOrthoNode *node, CVector *points) {
    if (!GroupResult) GroupResult = new CList<CFaceGROUP *>();
    CList<CFaceGROUP *> *out = GroupResult;
    auto visit = [&](CBSPOrthoNode *leaf) {
        if (!leaf->GroupList) return;
        for (CElement<CFaceGROUP> *g = leaf->GroupList->First; g; g = g->next) {
            bool held = false;
            for (CElement<CFaceGROUP *> *r = out->First; r && !held; r = r->next)
                held = SameGroup(*r->data, g->data);
            if (!held) out->Add(&g->data);
        }
    };
    if (points) Frustum(node, points, visit);
}

CList<CFaceGROUP *> *CBSPOrtho::GetGroupList() {
    delete GroupResult;
    GroupResult = new CList<CFaceGROUP *>();
    if (Groups)
        for (CElement<CFaceGROUP> *g = Groups->First; g; g = g->next) GroupResult->Add(&g->data);
    return GroupResult;
}

// ---------------------------------------------------------------------------
// clean and Free

void CBSPOrtho::clean() {
    if (Root) cleanNode(Root);
}

void CBSPOrtho::cleanNode(CBSPOrthoNode *node) {
    if (!node) return;
    if (node->Type == 1) {
        if (node->Front) cleanNode(node->Front);
        if (node->Back) cleanNode(node->Back);
    }
    node->clean();
}

void CBSPOrtho::FreeNode(CBSPOrthoNode *node) {
    if (!node) return;
    FreeNode(node->Front);
    FreeNode(node->Back);
    delete node->GroupList;  // destroys every group copy
    delete node->FaceList;
    delete[] node->FaceArray;
    delete node;
}

void CBSPOrtho::Free() {
    delete Groups;
    Groups = nullptr;
    delete GroupResult;
    GroupResult = nullptr;
    FreeNode(Root);
    Root = nullptr;
    delete Result;
    Result = nullptr;
    for (int i = 0; i < BSPORTHO_SLOTS; i++) {
        delete Results[i];
        Results[i] = nullptr;
    }
    for (Work &w : work_) {
        w.FreeSpare();
        std::vector<uint32_t>().swap(w.stamp);
        std::vector<int>().swap(w.found);
        w.current = 0;
    }
}

void CBSPOrtho::Take(CBSPOrtho &o) {
    Root = std::exchange(o.Root, nullptr);
    Result = std::exchange(o.Result, nullptr);
    for (int i = 0; i < BSPORTHO_SLOTS; i++) Results[i] = std::exchange(o.Results[i], nullptr);
    Groups = std::exchange(o.Groups, nullptr);
    GroupResult = std::exchange(o.GroupResult, nullptr);
    for (int i = 0; i <= BSPORTHO_SLOTS; i++) {
        work_[i].stamp = std::move(o.work_[i].stamp);
        work_[i].found = std::move(o.work_[i].found);
        work_[i].current = o.work_[i].current;
        work_[i].spare = std::exchange(o.work_[i].spare, nullptr);
    }
}
