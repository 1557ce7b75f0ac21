// Light trees: the build from plane groups, the point, segment, quad and
// edge queries, shells, release and the stored form.
#include "spatial/bsp_light.h"

#include "core/datacontainer.h"
#include "mesh/edge_tables.h"
#include "spatial/triangles.h"

#include <cstring>

namespace {

inline float Distance(const CBSPLightNode *n, const CVector &P) { return n->a * P.x + n->b * P.y + n->c * P.z + n->d; }

// The leaf that P reaches from a split node (or the node itself for a leaf).
// Both children are loaded before the side is known, so the choice compiles
// to a select rather than a branch that random points mispredict.
inline const CBSPLightNode *Descend(const CBSPLightNode *n, const CVector &P, float tol) {
    while (n->Type == 255) {
        const CBSPLightNode *front = n->Front, *back = n->Back;
        n = Distance(n, P) >= tol ? front : back;
    }
    return n;
}

CBSPLightNode *NewLeaf(uint8_t type) {
    CBSPLightNode *n = new CBSPLightNode;
    n->Type = type;
    return n;
}

// A plane group as the build carries it: the group's plane data and its
// pieces.
struct Group {
    CVector Normal;
    CVector Point;
    int32_t Flag;
    std::vector<CTriangle> Tris;
};

// The pieces of one triangle cut by a plane: up to three, each with its side
// (true = front).
struct Pieces {
    CTriangle T[3];
    bool front[3];
    int n = 0;
    void Put(const CTriangle &t, bool f) {
        T[n] = t;
        front[n++] = f;
    }
};

inline float CentroidDistance(const CVector &p0, const CVector &p1, const CVector &p2, float a, float b, float c,
                              float d) {
    const float sx = p0.x + p1.x + p2.x, sy = p0.y + p1.y + p2.y, sz = p0.z + p1.z + p2.z;
    return (a * sx + b * sy + c * sz) * 0.33333334f + d;
}

CTriangle Tri(const CVector &a, const CVector &b, const CVector &c) {
    CTriangle t;
    t.P0 = a;
    t.P1 = b;
    t.P2 = c;
    return t;
}

void SplitTriangle(float f, const CTriangle &T, float a, float b, float c, float d, Pieces &out) {
    const float smallf = SMALLF, smallf2 = SMALLF2;
    const CVector *P[3] = {&T.P0, &T.P1, &T.P2};
    float dist[3];
    for (int i = 0; i < 3; i++) dist[i] = a * P[i]->x + b * P[i]->y + c * P[i]->z + d;
    const float t = f * smallf;
    int k = 0;
    for (int i = 0; i < 3; i++)
        if (dist[i] >= t) k++;
    if (k == 3) return out.Put(T, true);
    if (k == 0) return out.Put(T, false);
    const float s = k == 1 ? 1.0f : -1.0f;
    int A = -1;
    for (int i = 0; i < 3; i++)
        if (s * dist[i] >= -s * smallf && (A < 0 || s * dist[i] > s * dist[A])) A = i;
    float u = 0.0f, w = 0.0f;
    int Ai = A < 0 ? 0 : A, Bi = (Ai + 1) % 3, Ci = (Ai + 2) % 3;
    if (A >= 0) {
        const float dA = dist[Ai], dB = dist[Bi], dC = dist[Ci];
        if (dB - dA != 0.0f) u = -dA / (dB - dA);
        if (dC - dA != 0.0f) w = -dA / (dC - dA);
        u = u < 0.0f ? 0.0f : (u > 1.0f ? 1.0f : u);
        w = w < 0.0f ? 0.0f : (w > 1.0f ? 1.0f : w);
    }
    if ((u < smallf2 && w < smallf2) || (1.0f - u < smallf2 && 1.0f - w < smallf2) ||
        (1.0f - u < smallf2 && w < smallf2) || (u < smallf2 && 1.0f - w < smallf2)) {
        return out.Put(T, CentroidDistance(T.P0, T.P1, T.P2, a, b, c, d) > -smallf);
    }
    const CVector &PA = *P[Ai], &PB = *P[Bi], &PC = *P[Ci];
    const CVector Q1 = PA + u * (PB - PA), Q2 = PA + w * (PC - PA);
    const CTriangle pieces[3] = {Tri(PA, Q1, Q2), Tri(Q1, PB, PC), Tri(Q1, PC, Q2)};
    for (const CTriangle &p : pieces) out.Put(p, CentroidDistance(p.P0, p.P1, p.P2, a, b, c, d) > -smallf);
}

// One pending subtree of the build: its groups and the child slot it fills.
struct BuildItem {
    std::vector<Group> groups;
    CBSPLightNode **slot;
};

// Preorder list of a subtree (explicit stack).
void Preorder(CBSPLightNode *root, std::vector<CBSPLightNode *> &out) {
    out.clear();
    if (!root) return;
    std::vector<CBSPLightNode *> stack{root};
    while (!stack.empty()) {
        CBSPLightNode *n = stack.back();
        stack.pop_back();
        out.push_back(n);
        if (n->Back) stack.push_back(n->Back);
        if (n->Front) stack.push_back(n->Front);
    }
}

// A small stack of pending nodes that lives in the caller's frame and moves
// to the heap only for trees deeper than its room.
class NodeStack {
public:
    void push(const CBSPLightNode *n) {
        if (size_ < kRoom) local_[size_++] = n;
        else {
            spill_.push_back(n);
            size_++;
        }
    }
    bool empty() const { return size_ == 0; }
    const CBSPLightNode *pop() {
        size_--;
        if (size_ >= kRoom) {
            const CBSPLightNode *n = spill_.back();
            spill_.pop_back();
            return n;
        }
        return local_[size_];
    }

private:
    static const size_t kRoom = 128;
    const CBSPLightNode *local_[kRoom];
    std::vector<const CBSPLightNode *> spill_;
    size_t size_ = 0;
};

}  // namespace

// ---------------------------------------------------------------------------
// Triangle cut and group tests

void DecoupeTRIANGLE3(float f, CTriangles *, CTriangles *, CTriangle *T, float a, float b, float c, float d,
                      CList<CTriangle> *front, CList<CTriangle> *back) {
    Pieces p;
    SplitTriangle(f, *T, a, b, c, d, p);
    for (int i = 0; i < p.n; i++) (p.front[i] ? front : back)->Add(p.T[i]);
}

int CotePlusTriangle(CTriangle *T, float a, float b, float c, float d) {
    return CentroidDistance(T->P0, T->P1, T->P2, a, b, c, d) > -SMALLF ? 1 : 0;
}

int TestSurface(CTriangles *A, CTriangles *B) {
    if (B->Flag != 0) return 2;
    const CVector n = A->Normal;
    const float h = DotProduct(n, A->Point);
    const float tol = -SMALLF;
    int counted = 0, total = 0;
    for (CTriangle *t = B->Triangles.GetFirst2(); t; t = B->Triangles.GetNext2()) {
        for (const CVector *P : {&t->P0, &t->P1, &t->P2}) {
            total++;
            if (DotProduct(n, *P) - h >= tol) counted++;
        }
    }
    B->Triangles.Current2 = nullptr;
    if (counted == 0) return 2;
    return counted == total ? 1 : 3;
}

// ---------------------------------------------------------------------------
// Build

CBSPLightNode *CBSPLight::BuildNode(CList<CTriangles> *groups, CVector) {
    if (!groups || groups->Length == 0) return nullptr;
    CBSPLightNode *root = nullptr;
    std::vector<BuildItem> stack;
    stack.emplace_back();
    stack.back().slot = &root;
    for (CTriangles *g = groups->GetFirst(); g; g = groups->GetNext()) {
        Group G;
        G.Normal = g->Normal;
        G.Point = g->Point;
        G.Flag = g->Flag;
        for (CTriangle *t = g->Triangles.GetFirst(); t; t = g->Triangles.GetNext()) G.Tris.push_back(*t);
        stack.back().groups.push_back(std::move(G));
    }
    Pieces pieces;
    while (!stack.empty()) {
        BuildItem item = std::move(stack.back());
        stack.pop_back();
        const Group &G0 = item.groups[0];
        CBSPLightNode *node = new CBSPLightNode;
        *item.slot = node;
        node->Type = 255;
        const float len = G0.Normal.Norme();
        node->a = G0.Normal.x / len;
        node->b = G0.Normal.y / len;
        node->c = G0.Normal.z / len;
        node->d = -(node->a * G0.Point.x + node->b * G0.Point.y + node->c * G0.Point.z);
        node->Flag = (uint8_t)(G0.Flag & 0xFF);
        if (item.groups.size() == 1) {
            node->Front = NewLeaf(0);
            node->Back = NewLeaf(1);
            continue;
        }
        BuildItem front, back;
        for (size_t i = 1; i < item.groups.size(); i++) {
            const Group &G = item.groups[i];
            Group F{G.Normal, G.Point, G.Flag, {}}, B{G.Normal, G.Point, G.Flag, {}};
            for (const CTriangle &t : G.Tris) {
                pieces.n = 0;
                SplitTriangle(-1.0f, t, node->a, node->b, node->c, node->d, pieces);
                for (int k = 0; k < pieces.n; k++) (pieces.front[k] ? F : B).Tris.push_back(pieces.T[k]);
            }
            if (!F.Tris.empty()) front.groups.push_back(std::move(F));
            if (!B.Tris.empty()) back.groups.push_back(std::move(B));
        }
        if (front.groups.empty()) node->Front = NewLeaf(0);
        if (back.groups.empty()) node->Back = NewLeaf(1);
        // The back subtree waits under the front one, as a recursive build
        // would visit them.
        if (!back.groups.empty()) {
            back.slot = &node->Back;
            stack.push_back(std::move(back));
        }
        if (!front.groups.empty()) {
            front.slot = &node->Front;
            stack.push_back(std::move(front));
        }
    }
    return root;
}

void CBSPLight::Add(CList<CTriangles> *groups, CVector light) {
    Trees.Add(BuildNode(groups, light));
    Trees.CachedIndex = -1;
}

void CBSPLight::Build(CList<CTriangles> *groups, CVector light) { Root = BuildNode(groups, light); }

// ---------------------------------------------------------------------------
// Queries

int CBSPLight::Lighted(CVector P) {
    if (Trees.Length == 0) return 1;
    const float tol = -SMALLF;
    // The cursor ends where a plain walk with Current would leave it: on the
    // tree that shadows P, or past the last tree.
    int answer = 1;
    CElement<CBSPLightNode *> *e = Trees.First;
    for (; e; e = e->next) {
        const CBSPLightNode *root = e->data;
        if (!root) continue;
        answer = Descend(root, P, tol)->Type == 1 ? 1 : 0;
        if (!answer) break;
    }
    Trees.Current = e;
    return answer;
}

int CBSPLight::RootLight(CBSPLightNode *node, CVector P) {
    if (!node) return 0;
    return Descend(node, P, -SMALLF)->Type == 1 ? 1 : 0;
}

int CBSPLight::RootShadow(CBSPLightNode *node, CVector P) {
    if (!node) return 1;
    return Descend(node, P, -SMALLF)->Type == 0 ? 1 : 0;
}

int CBSPLight::RootExtShadowVolume(CBSPLightNode *node, CVector P) {
    const float tol = -SMALLF;
    // Each pending entry is the Back side of a cap plane whose Front side
    // has not answered 1 yet; a null pending entry answers 0.
    NodeStack pending;
    const CBSPLightNode *n = node;
    for (;;) {
        bool answered = false;
        int answer = 0;
        while (!answered) {
            if (!n) {
                answered = true;
                answer = 0;
            } else if (n->Type != 255) {
                answered = true;
                answer = n->Type == 1 ? 1 : 0;
            } else if (n->Flag == 0) {
                pending.push(n->Back);
                n = n->Front;
            } else if (n->Flag == 1) {
                n = Distance(n, P) >= tol ? n->Front : n->Back;
            } else {
                answered = true;
                answer = 0;
            }
        }
        if (answer) return 1;
        if (pending.empty()) return 0;
        n = pending.pop();
    }
}

int __RootShadow(CBSPLightNode *node, CVector P1, CVector P2) {
    const float tol = -SMALLF;
    NodeStack pending;
    const CBSPLightNode *n = node;
    for (;;) {
        int answer = 0;
        for (;;) {
            if (!n) break;
            if (n->Type != 255) {
                answer = n->Type == 0 ? 1 : 0;
                break;
            }
            const float d1 = Distance(n, P1), d2 = Distance(n, P2);
            if (d1 * d2 >= 0.0f) {
                n = (d1 > tol && d2 > tol) ? n->Front : n->Back;
            } else {
                pending.push(n->Back);
                n = n->Front;
            }
        }
        if (answer) return 1;
        if (pending.empty()) return 0;
        n = pending.pop();
    }
}

int CBSPLight::RootShadowedFace(CBSPLightNode *, CShortFace *) { return 1; }

int CBSPLight::RootShadowedQuad(CBSPLightNode *node, CVector A, CVector B, CVector C, CVector D) {
    const float size = 3.0f * (B - A).Norme() * (D - A).Norme();
    const int m = size < 300.0f ? (int)size : 300;  // a non-finite size counts as the largest
    int n = (int)((float)(m * m) * 0.013333334f);
    if (n < 16) n = 16;
    if (!node) return 1;
    const float tol = -SMALLF;
    const float step = 1.0f / (float)n;
    for (int i = 0; i < n; i++) {
        const float u = (float)i / (float)n;
        const CVector S = A + u * (D - A), E = B + u * (C - B), SE = E - S;
        for (int j = 0; j < n; j++) {
            const CVector P = S + ((float)j * step) * SE;
            if (Descend(node, P, tol)->Type != 1) return 1;
        }
    }
    return 0;
}

int CBSPLight::ObjectInShadow(CBSPLightNode *node, CObject3D *mesh) {
    mesh->Calculate();
    const EdgeListD *edges = mesh->Edges;
    if (!edges || !edges->List) return 0;
    const float tol = -SMALLF;
    for (int e = 0; e < edges->nList; e++) {
        const int a = edges->List[e].a, b = edges->List[e].b;
        if (a < 0 || b < 0 || a >= mesh->nVertices || b >= mesh->nVertices) continue;
        if (!node) return 1;
        const CVector Pa = mesh->Vertices[a].Calc, Pb = mesh->Vertices[b].Calc;
        const float len = 8.0f * (Pb - Pa).Norme();
        // An edge whose sample count is not a number or does not fit an int
        // (the conversion would be undefined) is sampled a million times.
        const int k = len < 2147483520.0f ? (int)len : 1000000;
        const CVector AB = Pa - Pb;
        for (int j = 0; j <= k; j++) {
            const CVector P = k == 0 ? Pb : Pb + ((float)j / (float)k) * AB;
            if (Descend(node, P, tol)->Type != 1) return 1;
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Shells and release

void CBSPLight::Duplicate(CBSPLight *source) {
    if (!source || source == this) return;
    // Only the list elements go: the nodes of trees this object held stay
    // with whoever else reads them.
    Trees.Free();
    for (CBSPLightNode **t = source->Trees.GetFirst(); t; t = source->Trees.GetNext()) Trees.Add(*t);
    NotOwner = 1;
}

void CBSPLight::FreeNode(CBSPLightNode *node) {
    if (!node) return;
    std::vector<CBSPLightNode *> stack{node};
    while (!stack.empty()) {
        CBSPLightNode *n = stack.back();
        stack.pop_back();
        if (n->Front) stack.push_back(n->Front);
        if (n->Back) stack.push_back(n->Back);
        delete n;
    }
}

void CBSPLight::Delete(CBSPLight *&tree) {
    if (!tree) return;
    tree->Free();
    delete tree;
    tree = nullptr;
}

void CBSPLight::Free() {
    if (!NotOwner)
        for (CBSPLightNode **t = Trees.GetFirst(); t; t = Trees.GetNext()) FreeNode(*t);
    Trees.Free();
    ToCut.Free();
    WorkVertices.Free();
    LitFaces.Free();
    ShadowFaces.Free();
    CutResult.Free();
    TreePlanes.Free();
    NotOwner = 0;
}

CBSPLight::~CBSPLight() {
    Free();
    FreeNode(Root);
    Root = nullptr;
}

// ---------------------------------------------------------------------------
// Stored form

void CBSPLight::NodeIndice(CBSPLightNode *node) {
    std::vector<CBSPLightNode *> order;
    Preorder(node, order);
    for (CBSPLightNode *n : order) n->Index = (int16_t)NodeCount++;
}

void CBSPLight::getNode(CBSPLightNode *node, int i, CBSPLightNode **out) {
    if (!node) return;
    std::vector<CBSPLightNode *> stack{node};
    while (!stack.empty()) {
        CBSPLightNode *n = stack.back();
        stack.pop_back();
        if (n->Index == i) {
            *out = n;
            return;
        }
        if (n->Back) stack.push_back(n->Back);
        if (n->Front) stack.push_back(n->Front);
    }
}

bool CBSPLight::SaveBsp(CDataContainer *data) {
    if (!data || Trees.Length > 0xFFFF) return false;
    std::vector<std::vector<CBSPLightNode *>> orders;
    orders.reserve((size_t)Trees.Length);
    for (CBSPLightNode **t = Trees.GetFirst(); t; t = Trees.GetNext()) {
        orders.emplace_back();
        Preorder(*t, orders.back());
        if (orders.back().size() > (size_t)BSPLIGHT_MAX_STORED_NODES) return false;
    }
    data->storeWord((unsigned short)Trees.Length);
    for (const std::vector<CBSPLightNode *> &order : orders) {
        // Numbered as NodeIndice does, from the preorder list already made:
        // record i is the node whose Index is i without a search per node.
        NodeCount = 0;
        for (CBSPLightNode *n : order) n->Index = (int16_t)NodeCount++;
        data->storeWord((unsigned short)order.size());
        for (CBSPLightNode *n : order) {
            data->storeChar((char)n->Type);
            data->storeChar((char)n->Flag);
            const unsigned short front = n->Front ? (unsigned short)n->Front->Index : 0xFFFF;
            const unsigned short back = n->Back ? (unsigned short)n->Back->Index : 0xFFFF;
            data->storeWord(front);
            data->storeWord(back);
            if (front != 0xFFFF || back != 0xFFFF) {
                data->storeFloat(n->a);
                data->storeFloat(n->b);
                data->storeFloat(n->c);
                data->storeFloat(n->d);
            }
        }
    }
    return true;
}

bool CBSPLight::LoadBsp(CDataReader *data) {
    if (!data) return false;
    std::vector<CBSPLightNode *> roots;
    auto fail = [&roots]() {
        for (CBSPLightNode *r : roots) FreeNode(r);
        return false;
    };
    if (data->remaining() < 2) return false;
    const int trees = data->readWord();
    std::vector<CBSPLightNode *> nodes;
    std::vector<uint8_t> reached;
    for (int t = 0; t < trees; t++) {
        if (data->remaining() < 2) return fail();
        const int N = data->readWord();
        if (N == 0) continue;
        if (N > BSPLIGHT_MAX_STORED_NODES) return fail();
        // Every record takes at least 6 bytes: a count the data cannot hold
        // is refused before anything is allocated.
        if (data->remaining() < (unsigned)N * 6u) return fail();
        nodes.assign((size_t)N, nullptr);
        reached.assign((size_t)N, 0);
        for (int i = 0; i < N; i++) nodes[(size_t)i] = new CBSPLightNode;
        // Until the tree is whole its nodes are released through this list.
        auto dropTree = [&nodes]() {
            for (CBSPLightNode *n : nodes) delete n;
            nodes.clear();
        };
        for (int i = 0; i < N; i++) {
            CBSPLightNode *n = nodes[(size_t)i];
            if (data->remaining() < 6) {
                dropTree();
                return fail();
            }
            n->Type = data->readChar();
            n->Flag = data->readChar();
            n->Index = (int16_t)i;
            const int front = data->readWord(), back = data->readWord();
            const bool split = front != 0xFFFF || back != 0xFFFF;
            // Refused, as what cannot be walked safely: a child index past
            // the node count, a split node without both children (its walk
            // would read a missing child), and a node that is the root or
            // another node's child already (released twice, or a cycle no
            // walk leaves).
            bool ok = n->Type != 255 || (front != 0xFFFF && back != 0xFFFF);
            if (ok && split) {
                if (data->remaining() < 16) ok = false;
                else {
                    n->a = data->readFloat();
                    n->b = data->readFloat();
                    n->c = data->readFloat();
                    n->d = data->readFloat();
                }
            }
            for (int child : {front, back}) {
                if (!ok || child == 0xFFFF) continue;
                if (child == 0 || child >= N || reached[(size_t)child]) ok = false;
                else reached[(size_t)child] = 1;
            }
            if (!ok) {
                dropTree();
                return fail();
            }
            n->Front = front != 0xFFFF ? nodes[(size_t)front] : nullptr;
            n->Back = back != 0xFFFF ? nodes[(size_t)back] : nullptr;
        }
        // Records the root's tree does not reach are not part of it.
        std::vector<uint8_t> inTree((size_t)N, 0);
        std::vector<CBSPLightNode *> walk{nodes[0]};
        while (!walk.empty()) {
            CBSPLightNode *n = walk.back();
            walk.pop_back();
            inTree[(size_t)n->Index] = 1;
            if (n->Front) walk.push_back(n->Front);
            if (n->Back) walk.push_back(n->Back);
        }
        for (int i = 0; i < N; i++)
            if (!inTree[(size_t)i]) delete nodes[(size_t)i];
        roots.push_back(nodes[0]);
        nodes.clear();
    }
    for (CBSPLightNode *r : roots) Trees.Add(r);
    return true;
}
