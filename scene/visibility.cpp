// Walks over the graph of world objects (the neighbour lists of the link
// pass) and their world boxes: the visibility walk, the depth-recording walk,
// the step walk of the drawing and shadow passes, containment tests, the
// world object holding a point, path tagging and the descending sort of
// value/index pairs.
//
// Every walk writes working fields of the world objects (Visible, Layer,
// PVSStep, nRef) and leaves them for the caller to read. Neighbour indices
// outside the world-object table, and empty table entries, are skipped.
#include "mesh/object3d.h"
#include "scene/wox.h"

#include <algorithm>
#include <vector>

namespace {

// Count of usable world objects.
inline int WorldCount(const WOX *w) {
    return w->nbObjects < 0 ? 0 : (w->nbObjects > WOX_MAX_OBJECTS ? WOX_MAX_OBJECTS : w->nbObjects);
}

inline int NeighbourCount(const WOX *w, int n) {
    if (n < 0 || n >= WOX_MAX_OBJECTS) return 0;
    const int c = w->nWorldNeighbours[n];
    return c <= 0 ? 0 : (c > WOX_MAX_NEIGHBOURS ? WOX_MAX_NEIGHBOURS : c);
}

// p strictly inside the box widened by m on all three axes.
inline bool InsideWidened(const float *box, const CVector &p, float m) {
    return box[0] - m < p.x && p.x < box[1] + m && box[2] - m < p.y && p.y < box[3] + m && box[4] - m < p.z &&
           p.z < box[5] + m;
}

// Footprint test of the step walk and the occluder gathering: x and z
// within the box widened by 0.3, y not tested.
inline bool InsideFootprint(const float *box, const CVector &p) {
    return box[0] - 0.3f < p.x && p.x < box[1] + 0.3f && box[4] - 0.3f < p.z && p.z < box[5] + 0.3f;
}

// Marks every unmarked exterior object B overlapping exterior object a
// (B's position in a's box widened by 1, or a's position in B's).
void MarkOverlappingExteriors(WOX *w, int a) {
    CObject3D *A = w->objects[a];
    if (!A || A->Env != 2) return;
    const int count = WorldCount(w);
    for (int b = 0; b < count; b++) {
        CObject3D *B = w->objects[b];
        if (!B || B->Visible != 0 || B == A || B->Env != 2) continue;
        if (InsideWidened(A->Box, B->Coo, 1.0f) || InsideWidened(B->Box, A->Coo, 1.0f)) B->Visible = 1;
    }
}

inline bool ValidObject(const WOX *w, int n) {
    return n >= 0 && n < WorldCount(w) && w->objects[n] != nullptr;
}

}  // namespace

void WOX::Recurs_CheckVisibility(int from, int n, int depth, int maxDepth) {
    const int count = WorldCount(this);
    if (count <= 0 || !ValidObject(this, n)) return;
    if (depth == 0) {
        for (int i = 0; i < count; i++)
            if (objects[i]) objects[i]->Visible = 0;
        objects[n]->Visible = 1;
        MarkOverlappingExteriors(this, n);
    }
    if (depth >= maxDepth) return;
    const int nc = NeighbourCount(this, n);
    if (nc <= 0) return;
    int fresh[128];
    int nFresh = 0;
    for (int k = 0; k < nc; k++) {
        const int g = WorldNeighbours[n][k];
        if (g == from || !ValidObject(this, g)) continue;
        if (objects[g]->Visible != 0) continue;
        objects[g]->Visible = 1;
        if (nFresh < 128) fresh[nFresh++] = g;
    }
    if (nFresh == 0) return;
    for (int i = 0; i < nFresh; i++) MarkOverlappingExteriors(this, fresh[i]);
    for (int i = 0; i < nFresh; i++) Recurs_CheckVisibility(n, fresh[i], depth + 1, maxDepth);
}

void WOX::Recurs_CheckVisibilityPVS(int from, int n, int depth, int maxDepth) {
    if (depth >= maxDepth || WorldCount(this) <= 0 || !ValidObject(this, n)) return;
    const int nc = NeighbourCount(this, n);
    if (nc <= 0) return;
    int fresh[128];
    int nFresh = 0;
    for (int k = 0; k < nc; k++) {
        const int g = WorldNeighbours[n][k];
        if (g == from || !ValidObject(this, g)) continue;
        if (objects[g]->Visible != 0) continue;
        objects[g]->Visible = 1;
        objects[g]->Layer = depth;
        if (nFresh < 128) fresh[nFresh++] = g;
    }
    CObject3D *N = objects[n];
    for (int i = 0; i < nFresh; i++) {
        CObject3D *C = objects[fresh[i]];
        // An object standing inside n's box is walked without using up depth.
        if (C != N && InsideWidened(N->Box, C->Coo, 0.1f))
            Recurs_CheckVisibilityPVS(n, fresh[i], depth, maxDepth);
        else
            Recurs_CheckVisibilityPVS(n, fresh[i], depth + 1, maxDepth);
    }
}

void WOX::Recurs_pPVS(int from, int n, int step, int maxStep) {
    if (step > maxStep || WorldCount(this) <= 0 || !ValidObject(this, n)) return;
    CObject3D *N = objects[n];
    if (N->PVSStep != 0) return;
    N->PVSStep = step + 1;
    auto large = [](const CObject3D *o) { return (o->Box[1] - o->Box[0]) * (o->Box[5] - o->Box[4]) >= 18.0f; };
    const bool nLarge = large(N);
    // The neighbour count and the object count are read again after every
    // call, as the walk allows the tables to change under it.
    for (int k = 0; k < NeighbourCount(this, n); k++) {
        const int g = WorldNeighbours[n][k];
        if (g == from || !ValidObject(this, g)) continue;
        if (nLarge || large(objects[g]))
            Recurs_pPVS(n, g, step + 1, maxStep);
        else
            Recurs_pPVS(n, g, step, maxStep);
    }
    for (int b = 0; b < WorldCount(this); b++) {
        CObject3D *B = objects[b];
        if (!B || b == n) continue;
        if (InsideFootprint(N->Box, B->Coo)) Recurs_pPVS(n, b, step, maxStep);
    }
}

bool WOX::ObjectInclusion(CObject3D *a, CObject3D *b, float margin) {
    if (!a || !b || a == b) return false;
    return InsideWidened(b->Box, a->Coo, margin);
}

bool WOX::Inclusion(CObject3D *a, CObject3D *b) {
    if (!a || !b || a == b) return false;
    return InsideFootprint(b->Box, a->Coo);
}

int WOX::WO_w(CVector p) {
    const int count = WorldCount(this);
    if (count <= 0) return -1;
    for (int i = 0; i < count; i++) {
        const CObject3D *o = objects[i];
        if (o && o->Env != 2 && InsideWidened(o->Box, p, 0.0f)) return i;
    }
    for (int i = 0; i < count; i++) {
        const CObject3D *o = objects[i];
        if (!o || o->Env != 2) continue;
        const float *b = o->Box;
        if (b[0] < p.x && p.x < b[1] && b[2] - 4.0f < p.y && p.y < b[3] && b[4] < p.z && p.z < b[5]) return i;
    }
    for (int i = 0; i < count; i++) {
        const CObject3D *o = objects[i];
        if (!o || o->Env == 2) continue;
        const float *b = o->Box;
        if (b[0] < p.x && p.x < b[1] && b[2] < p.y && b[4] < p.z && p.z < b[5]) return i;
    }
    int best = -1;
    float bestDistance = 10000000.0f;
    for (int i = 0; i < count; i++) {
        const CObject3D *o = objects[i];
        if (!o) continue;
        const float d = (o->Coo - p).Norme();
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

int WOX::TagWorldObjects(int from, int n, int target, int bit, int depth) {
    if (depth > 7) return 0;
    if (n == target) {
        if (depth <= 0) return 1;
        for (int k = 0; k < depth; k++) {
            const int o = TagPath[k];
            if (!ValidObject(this, o)) continue;
            if ((objects[o]->nRef & bit) == 0) objects[o]->nRef += bit;
        }
        return 1;
    }
    if (depth < 0) return 0;
    TagPath[depth] = n;
    int result = 0;
    const int nc = NeighbourCount(this, n);
    for (int k = 0; k < nc && result == 0; k++) {
        const int g = WorldNeighbours[n][k];
        if (g == from || g < 0 || g >= WorldCount(this)) continue;
        result = TagWorldObjects(n, g, target, bit, depth + 1);
    }
    return result;
}

// The order the exchanges leave, ties included, found without making them.
//
// In the exchanges at place i, the entries after it that move are those
// above everything before them from i on: each takes the place of the next
// one above it, and the last (the first largest) comes to i. Three facts
// follow. A NaN never moves and nothing moves across it into its place, so
// the other entries are ordered among their own places as if alone. The
// entries of value v and above, taken alone, move among themselves as they
// would if they were the whole list. And among those, while larger ones
// remain, the entries equal to v move only in one case: when the first of
// them leads, it goes to the place of the first larger entry after it,
// behind the others of v before that entry. So walking the list once, the
// entries of v met so far form a queue that turns by one place at each
// larger entry met after them, a new one joining at its end; once no larger
// entry is left they come out in the queue's order.
//
// The sort takes values largest first; the larger entries between those of
// the value at hand are counted in a tree of counts over the places.
namespace {

struct SortScratch {
    std::vector<int> places, order, tree, queue, result;
    std::vector<sort_value> copy;
};

// Count of marked places 0 to k - 1 (tree of partial sums over m places).
int MarkedBefore(const std::vector<int> &tree, int k) {
    int c = 0;
    for (; k > 0; k -= k & -k) c += tree[(size_t)k];
    return c;
}

void Mark(std::vector<int> &tree, int k, int m) {
    for (k++; k <= m; k += k & -k) tree[(size_t)k]++;
}

}  // namespace

void WOX::QuickSort(sort_value *entries, int, int last) {
    if (!entries || last < 0) return;
    static thread_local SortScratch s;
    const int n = last + 1;
    s.places.clear();
    for (int k = 0; k < n; k++)
        if (entries[k].value == entries[k].value) s.places.push_back(k);
    const int m = (int)s.places.size();
    if (m < 2) return;
    s.copy.assign(entries, entries + n);
    // Values of the entries that are numbers, by their rank among them.
    auto value = [](int r) { return s.copy[(size_t)s.places[(size_t)r]].value; };
    s.order.resize((size_t)m);
    for (int r = 0; r < m; r++) s.order[(size_t)r] = r;
    std::sort(s.order.begin(), s.order.end(), [&](int a, int b) {
        const float va = value(a), vb = value(b);
        return va > vb || (!(vb > va) && a < b);
    });
    s.tree.assign((size_t)m + 1, 0);
    s.result.clear();
    for (int g = 0; g < m;) {
        int e = g + 1;
        while (e < m && value(s.order[(size_t)e]) == value(s.order[(size_t)g])) e++;
        s.queue.clear();
        for (int k = g; k < e; k++) {
            s.queue.push_back(s.order[(size_t)k]);
            const int from = s.order[(size_t)k] + 1, to = k + 1 < e ? s.order[(size_t)k + 1] : m;
            const int larger = MarkedBefore(s.tree, to) - MarkedBefore(s.tree, from);
            const int turn = larger % (int)s.queue.size();
            if (turn) std::rotate(s.queue.begin(), s.queue.begin() + turn, s.queue.end());
        }
        s.result.insert(s.result.end(), s.queue.begin(), s.queue.end());
        for (int k = g; k < e; k++) Mark(s.tree, s.order[(size_t)k], m);
        g = e;
    }
    for (int r = 0; r < m; r++) entries[s.places[(size_t)r]] = s.copy[(size_t)s.places[(size_t)s.result[(size_t)r]]];
}
