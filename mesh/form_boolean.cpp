#include "mesh/form_boolean.h"

#include <algorithm>
#include <cmath>
#include <cstring>

CForm Result(CForm::ZERO_STORAGE);  // static storage: zero already
int32_t BOOLEAN_ADD = 1;

namespace {

// Tables of the booleans, kept for the life of the process: the merged
// table, the first and the second operand's tables with their split points.
std::vector<CVector2> points, points1, points2;
// The segments being classified, then the chaining list; the survivors of
// each operand.
std::vector<CSegment2D0i> lseg, seg_in1, seg_in2;
// Set by a step that passed a bound; the boolean then leaves Result empty.
bool failed = false;

float Dot(CVector2 a, CVector2 b) { return a.x * b.x + a.y * b.y; }

}  // namespace

// --- Tree --------------------------------------------------------------------

void CBSP2D0::FreeNode(CBSP2D0Node *node) {
    std::vector<CBSP2D0Node *> stack;
    if (node) stack.push_back(node);
    while (!stack.empty()) {
        CBSP2D0Node *n = stack.back();
        stack.pop_back();
        if (n->pos) stack.push_back(n->pos);
        if (n->neg) stack.push_back(n->neg);
        delete n;
    }
}

void CBSP2D0::Build(CForm *form, float scale) {
    FreeNode(root);
    root = nullptr;
    if (!form) return;
    const int n = std::min(std::max(form->nb, 0), (int)FORM_MAX_POINTS);
    std::vector<CSegment2D0> list((size_t)n);
    for (int i = 0; i < n; i++) {
        list[i].a = form->points[i] + form->offset;
        list[i].b = form->points[(i + 1) % n] + form->offset;
    }
    root = BuildNode(list, scale);
}

CBSP2D0Node *CBSP2D0::BuildNode(std::vector<CSegment2D0> &list, float scale) {
    if (list.empty()) return nullptr;
    const float tol = SMALLF3;
    struct Job {
        std::vector<CSegment2D0> segs;
        CBSP2D0Node **slot;
        uint8_t emptyLeaf;  // leaf made when segs is empty
    };
    CBSP2D0Node *top = nullptr;
    std::vector<Job> stack;
    stack.push_back(Job{std::move(list), &top, 3});
    list.clear();
    long long fragments = 0;
    while (!stack.empty()) {
        Job job = std::move(stack.back());
        stack.pop_back();
        CBSP2D0Node *node = new CBSP2D0Node();
        *job.slot = node;
        if (job.segs.empty()) {
            node->type = job.emptyLeaf;
            continue;
        }
        const CSegment2D0 s0 = job.segs[0];
        node->type = 1;
        node->normal.Init((s0.b.y - s0.a.y) * scale, (s0.a.x - s0.b.x) * scale);
        node->normal.Normalise();
        node->d = -Dot(s0.a, node->normal);
        if (job.segs.size() == 1) {
            node->pos = new CBSP2D0Node();
            node->pos->type = 3;
            node->neg = new CBSP2D0Node();
            node->neg->type = 2;
            continue;
        }
        const float base = Dot(s0.a, node->normal);
        // The negative pieces are written over the list itself, in order
        // (each segment read gives at most one of them), the positive ones
        // into a list of their own.
        std::vector<CSegment2D0> pos;
        std::vector<CSegment2D0> &segs = job.segs;
        size_t w = 0;
        auto negPush = [&](const CSegment2D0 &x) { segs[w++] = x; };
        for (size_t k = 1; k < segs.size(); k++) {
            const CSegment2D0 s = segs[k];
            const float da = Dot(s.a, node->normal) - base;
            const float db = Dot(s.b, node->normal) - base;
            int c = (da > tol) + (db > tol);
            if (c == 0) {
                negPush(s);
                continue;
            }
            // An end within the tolerance of the line counts as positive
            // (an end at exactly the tolerance too, so that only a true
            // crossing is split).
            c += (fabsf(da) <= tol) + (fabsf(db) <= tol);
            if (c >= 2) {
                pos.push_back(s);
                continue;
            }
            const float t = da / (da - db);
            CSegment2D0 first, second;
            const CVector2 M = s.a + t * (s.b - s.a);
            first.a = s.a, first.b = M;
            second.a = M, second.b = s.b;
            if (da > tol) {
                pos.push_back(first);
                negPush(second);
            } else {
                negPush(first);
                pos.push_back(second);
            }
            if (++fragments > FORM_BOOLEAN_MAX_FRAGMENTS) overflow = true;
        }
        segs.resize(w);
        std::vector<CSegment2D0> neg = std::move(segs);
        if (overflow) continue;
        // Leaves stand for empty sides: outside on the positive side,
        // inside on the negative side.
        stack.push_back(Job{std::move(neg), &node->neg, 2});
        stack.push_back(Job{std::move(pos), &node->pos, 3});
    }
    if (overflow) {
        FreeNode(top);
        return nullptr;
    }
    return top;
}

void CBSP2D0::Apply(CBSP2D0Node *node, std::vector<CSegment2D0i> &list) {
    if (!node) return;
    struct Job {
        CBSP2D0Node *node;
        std::vector<CSegment2D0i> segs;
    };
    // Depth first, the positive side before the negative one, and at each
    // node the whole list in order: split points are numbered and pieces
    // reach the leaves in that order.
    std::vector<Job> stack;
    stack.push_back(Job{node, list});
    while (!stack.empty() && !overflow) {
        Job job = std::move(stack.back());
        stack.pop_back();
        CBSP2D0Node *n = job.node;
        if (n->type == 2 || n->type == 3) {
            std::vector<CSegment2D0i> &out = n->type == 2 ? seg_in : seg_out;
            out.insert(out.end(), job.segs.begin(), job.segs.end());
            continue;
        }
        // As in the build: negative pieces over the list, in order.
        std::vector<CSegment2D0i> pos;
        std::vector<CSegment2D0i> &neg = job.segs;
        size_t w = 0;
        for (size_t r = 0; r < job.segs.size(); r++) {
            const CSegment2D0i s = job.segs[r];
            const CVector2 pa = points[(size_t)s.a], pb = points[(size_t)s.b];
            const float ga = Dot(pa, n->normal) + n->d;
            const float gb = Dot(pb, n->normal) + n->d;
            const int h = (ga > 0) + (gb > 0);
            if (h == 2) {
                pos.push_back(s);
                continue;
            }
            if (h == 0) {
                neg[w++] = s;
                continue;
            }
            // One end on the line and the other on the positive side: the
            // segment lies on that side whole (a split there would leave a
            // piece of no length and a second index for its end).
            if (ga == 0.0f || gb == 0.0f) {
                pos.push_back(s);
                continue;
            }
            if ((int)points.size() >= FORM_BOOLEAN_MAX_POINTS) {
                overflow = true;
                break;
            }
            const float t = ga / (ga - gb);
            const int m = (int)points.size();
            points.push_back(pa + t * (pb - pa));
            const CSegment2D0i first{s.a, m, s.used}, second{m, s.b, s.used};
            if (ga > 0) {
                pos.push_back(first);
                neg[w++] = second;
            } else {
                neg[w++] = first;
                pos.push_back(second);
            }
        }
        neg.resize(w);
        if (!neg.empty() && n->neg) stack.push_back(Job{n->neg, std::move(neg)});
        if (!pos.empty() && n->pos) stack.push_back(Job{n->pos, std::move(pos)});
    }
}

// --- Booleans ------------------------------------------------------------------

int GetNext(int v, std::vector<CSegment2D0i> *list) {
    if (!list) return -1;
    for (CSegment2D0i &s : *list)
        if (s.a == v) {
            s.used = 1;
            return s.b;
        }
    return -1;
}

namespace {

int Count(const CForm *f) { return std::min(std::max(f->nb, 0), (int)FORM_MAX_POINTS); }

// The tree of `treeOf`, the closed chain of `chainOf` classified against it;
// the chain's points (with their split points) go to `table`.
void ClassifyStep(CForm *treeOf, CForm *chainOf, CBSP2D0 &tree, std::vector<CVector2> &table) {
    const int n = Count(chainOf);
    tree.points.clear();
    tree.points.reserve(FORM_BOOLEAN_MAX_POINTS);
    for (int i = 0; i < n; i++) tree.points.push_back(chainOf->points[i] + chainOf->offset);
    lseg.clear();
    for (int i = 0; i < n; i++) lseg.push_back(CSegment2D0i{i, (i + 1) % n, 0});
    tree.Build(treeOf, 1.0f);
    tree.Apply(tree.root, lseg);
    if (tree.overflow) failed = true;
    table = tree.points;
    lseg.clear();
}

// Step shared by the booleans and the concatenation: the outline chained
// (of any length) is simplified, then stored in Result with offset (0, 0)
// and lengths 1, or Result is left empty when it holds more points than an
// outline can.
void Finish(std::vector<CVector2> &chain) {
    FormOptimizePoints(chain);
    if (chain.size() > FORM_MAX_POINTS) chain.clear();
    if (!chain.empty()) memcpy(Result.points, chain.data(), sizeof(CVector2) * chain.size());
    Result.nb = (int)chain.size();
    Result.offset.Init(0.0f, 0.0f);
    for (int i = 0; i < Result.nb; i++) Result.len[i] = 1.0f;
    lseg.clear();
}

void Finish() {
    std::vector<CVector2> none;
    Finish(none);
}

}  // namespace

void Boolean1on2(CForm *A, CForm *B) {
    CBSP2D0 tree;
    ClassifyStep(A, B, tree, points2);
    if (BOOLEAN_ADD) {
        for (const CSegment2D0i &s : tree.seg_out) seg_in2.push_back(CSegment2D0i{s.a, s.b, 0});
    } else {
        for (const CSegment2D0i &s : tree.seg_in) seg_in2.push_back(CSegment2D0i{s.b, s.a, 0});
    }
}

void Boolean2on1(CForm *A, CForm *B) {
    CBSP2D0 tree;
    ClassifyStep(B, A, tree, points1);
    for (const CSegment2D0i &s : tree.seg_out) seg_in1.push_back(CSegment2D0i{s.a, s.b, 0});
}

void Boolean(CForm *A, CForm *B) {
    seg_in1.clear();
    seg_in2.clear();
    lseg.clear();
    failed = false;
    if (!A || !B || Count(A) == 0 || Count(B) == 0) {
        Finish();
        return;
    }
    Boolean1on2(A, B);
    Boolean2on1(A, B);
    if (failed) {
        Finish();
        return;
    }

    // Merged table: the first operand's points, then those of the second
    // that match none of them (the last match within SMALLF wins).
    points = points1;
    const int n1 = (int)points1.size();
    std::vector<int> byX((size_t)n1);
    for (int j = 0; j < n1; j++) byX[j] = j;
    std::sort(byX.begin(), byX.end(), [](int a, int b) { return points1[a].x < points1[b].x; });
    const float tol = SMALLF;
    std::vector<int> remap(points2.size());
    for (size_t i = 0; i < points2.size(); i++) {
        const CVector2 q = points2[i];
        int match = -1;
        // Candidates whose x lies near q's (twice the tolerance, so that
        // no rounding of the distance can hide one).
        auto lo = std::lower_bound(byX.begin(), byX.end(), q,
                                   [tol](int j, CVector2 v) { return points1[j].x - v.x < -2.0f * tol; });
        for (auto it = lo; it != byX.end() && points1[*it].x - q.x <= 2.0f * tol; ++it)
            if ((points1[*it] - q).Norme() < tol && *it > match) match = *it;
        if (match < 0) {
            match = (int)points.size();
            points.push_back(q);
        }
        remap[i] = match;
    }
    for (CSegment2D0i &s : seg_in2) {
        s.a = remap[(size_t)s.a];
        s.b = remap[(size_t)s.b];
    }

    lseg = seg_in1;
    lseg.insert(lseg.end(), seg_in2.begin(), seg_in2.end());
    if (lseg.empty()) {
        Finish();
        return;
    }
    // The segment that leaves each point first in the list (the search of
    // the chaining always takes the first whose start matches).
    std::vector<int> first(points.size(), -1);
    for (size_t k = lseg.size(); k-- > 0;) first[(size_t)lseg[k].a] = (int)k;
    const int start = lseg[0].a;
    std::vector<CVector2> chain;
    chain.push_back(points[(size_t)start]);
    int k = first[(size_t)start];
    size_t steps = 0;
    while (k >= 0 && steps < lseg.size()) {
        lseg[(size_t)k].used = 1;
        const int next = lseg[(size_t)k].b;
        if (next == start) break;
        chain.push_back(points[(size_t)next]);
        k = first[(size_t)next];
        steps++;
    }
    Finish(chain);
}

void Add(CForm *A, CForm *B) {
    lseg.clear();
    if (!A || !B) {
        Finish();
        return;
    }
    std::vector<CVector2> all(A->points, A->points + Count(A));
    all.insert(all.end(), B->points, B->points + Count(B));
    Finish(all);
}
