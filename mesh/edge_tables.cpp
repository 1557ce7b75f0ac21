/*
 * Builds and searches flat arrays of vertex-index pairs, from which callers collect the distinct
 * edges of a mesh or the border of a face set. Init must allocate a table before edges are added.
 * Adding goes through a linear search that decides whether the pair is appended, ignored, flagged
 * or cancelled against its reverse. Removal shifts the tail down, so order survives but later
 * indices drop by one. The walking methods pass over entries whose flag is set.
 */
#include "mesh/edge_tables.h"

// The ascending order lets the deletions below move a tail down over itself: each word is read
// before it is overwritten.
void memcopy(void *dst, void *src, int n) {
    int32_t *d = static_cast<int32_t *>(dst);
    const int32_t *s = static_cast<const int32_t *>(src);
    for (int i = 0; i < n / 4; i++) d[i] = s[i];
}

static bool Joins(int ea, int eb, int a, int b) {
    return (ea == a && eb == b) || (ea == b && eb == a);
}

// ---------------------------------------------------------------------------
// EdgeList

EdgeList::~EdgeList() { Free(); }

void EdgeList::Init(int n) {
    List = new EdgeListElement[n > 0 ? n : 1];
    nList = 0;
    Max = n;
}

void EdgeList::Free() {
    delete[] List;
    List = nullptr;
}

int EdgeList::WitchEdge(int a, int b) { return WitchEdge2(0, a, b); }

int EdgeList::WitchEdgeStrict(int a, int b) {
    for (int i = 0; i < nList; i++)
        if (List[i].a == a && List[i].b == b) return i;
    return -1;
}

// The sum only filters: {1, 4} and {2, 3} both give 5, so Joins decides. Passing a hit's index
// plus one as start finds the next copy.
int EdgeList::WitchEdge2(unsigned start, int a, int b) {
    const int key = a + b;
    for (int i = (int)start; i < nList; i++)
        if (List[i].key == key && Joins(List[i].a, List[i].b, a, b)) return i;
    return -1;
}

int EdgeList::Next(int v) {
    for (int i = 0; i < nList; i++)
        if (List[i].flag == 0 && List[i].a == v) return i;
    return -1;
}

// A new edge returns its index; a present one returns -(index + 1), so that index 0 stays
// distinguishable: found at 0 gives -1, at 4 gives -5.
int EdgeList::iAddEdge(int a, int b) {
    int i = WitchEdge(a, b);
    if (i >= 0) return -(i + 1);
    AddEdge2(a, b);
    return nList - 1;
}

void EdgeList::AddEdge(int a, int b) {
    if (WitchEdge(a, b) < 0) AddEdge2(a, b);
}

// A repeated edge is flagged instead of added, so Next then skips it and sees just the edges met
// once.
void EdgeList::AddEdge_(int a, int b) {
    int i = WitchEdge(a, b);
    if (i >= 0) List[i].flag = 1;
    else AddEdge2(a, b);
}

void EdgeList::AddEdge2(int a, int b) {
    EdgeListElement &e = List[nList++];
    e.a = a;
    e.b = b;
    e.flag = 0;
    e.f1 = e.f2 = -1;
    e.key = a + b;
    e.length = 0.0f;
}

void EdgeList::Del(int i) {
    if (i < 0 || i >= nList) return;
    memcopy(&List[i], &List[i + 1], (nList - i - 1) * (int)sizeof(EdgeListElement));
    nList--;
}

void EdgeList::DelDoubleEdges() {
    for (int i = 0; i < nList; i++)
        for (int j = i + 1; j < nList; j++)
            if (Joins(List[j].a, List[j].b, List[i].a, List[i].b)) {
                // j is above i, so removing it first leaves i valid. One call removes one pair,
                // both copies.
                Del(j);
                Del(i);
                return;
            }
}

// ---------------------------------------------------------------------------
// EdgeList2

static uint32_t Key2(unsigned a, unsigned b) {
    // Either order gives one key: (5, 2) and (2, 5) both give 131077. Keys are unique only for
    // indices below 65536.
    return a < b ? a * 65536u + b : b * 65536u + a;
}

void EdgeList2::Init(int n) {
    List = new EdgeList2Element[n > 0 ? n : 1];
    nList = 0;
    Max = n;
}

void EdgeList2::Free() {
    delete[] List;
    List = nullptr;
}

int EdgeList2::WitchEdge(unsigned a, unsigned b) {
    const uint32_t k = Key2(a, b);
    for (int i = 0; i < nList; i++)
        if (List[i].key == k) return i;
    return -1;
}

void EdgeList2::AddEdge(unsigned a, unsigned b) {
    if (WitchEdge(a, b) >= 0) return;
    EdgeList2Element &e = List[nList++];
    e.a = a;
    e.b = b;
    e.key = Key2(a, b);
}

// ---------------------------------------------------------------------------
// EdgeListD

void EdgeListD::Init(int n) {
    List = new EdgeListDElement[n > 0 ? n : 1];
    Deleted = new EdgeListDElement[n > 0 ? n : 1];
    nList = nDeleted = 0;
    Max = n;
}

void EdgeListD::Free() {
    delete[] List;
    delete[] Deleted;
    List = Deleted = nullptr;
    nList = nDeleted = 0;
}

void EdgeListD::AddEdge0(int a, int b, int f) {
    EdgeListDElement &e = List[nList++];
    e.a = a;
    e.b = b;
    e.flag = f;
}

void EdgeListD::Elimine(int i) {
    if (nList <= 0 || i < 0 || i >= nList) return;
    Deleted[nDeleted++] = List[i];
    memcopy(&List[i], &List[i + 1], (nList - i - 1) * (int)sizeof(EdgeListDElement));
    nList--;
}

// Faces 0 1 2 and 2 1 3 share an edge: 2->1 finds 1->2 and moves it to Deleted, leaving the four
// outer edges. A repeat in the same direction is appended again.
void EdgeListD::AddEdge(int a, int b) {
    int i = QuelEdge(a, b);
    if (i >= 0) Elimine(i);
    else AddEdge0(a, b, 0);
}

// Here a present reverse stays and the new edge is ignored.
void EdgeListD::AddEdge2(int a, int b) {
    if (QuelEdge(a, b) < 0) AddEdge0(a, b, 0);
}

void EdgeListD::AddEdge3(int a, int b) {
    if (QuelEdge2(a, b) < 0) AddEdge0(a, b, 0);
}

int EdgeListD::QuelEdge0(int a, int b) {
    for (int i = 0; i < nList; i++)
        if (List[i].a == a && List[i].b == b) return i;
    return -1;
}

int EdgeListD::QuelEdge(int a, int b) { return QuelEdge0(b, a); }

int EdgeListD::QuelEdge2(int a, int b) {
    for (int i = 0; i < nList; i++)
        if (Joins(List[i].a, List[i].b, a, b)) return i;
    return -1;
}

int EdgeListD::QuelEdgeD(int a, int b) {
    for (int i = 0; i < nDeleted; i++)
        if (Joins(Deleted[i].a, Deleted[i].b, a, b)) return i;
    return -1;
}

int EdgeListD::Next(int v) {
    for (int i = 0; i < nList; i++)
        if (List[i].flag == 0 && List[i].a == v) return i;
    return -1;
}

// Uses up the edge and returns the vertex at its other end, not an index as Next does, so repeated
// calls trace a path until -1.
int EdgeListD::Next2(int v) {
    for (int i = 0; i < nList; i++) {
        EdgeListDElement &e = List[i];
        if (e.flag != 0) continue;
        if (e.a == v) { e.flag = 1; return e.b; }
        if (e.b == v) { e.flag = 1; return e.a; }
    }
    return -1;
}

// Ends match by class, so a walk can cross between different vertices of equal class. Edges
// starting in v's class are preferred; the second loop takes one backwards.
int EdgeListD::Next2(int v, int *cls) {
    for (int i = 0; i < nList; i++) {
        EdgeListDElement &e = List[i];
        if (e.flag == 0 && cls[e.a] == cls[v]) { e.flag = 1; return e.b; }
    }
    for (int i = 0; i < nList; i++) {
        EdgeListDElement &e = List[i];
        if (e.flag == 0 && cls[e.b] == cls[v]) { e.flag = 1; return e.a; }
    }
    return -1;
}
