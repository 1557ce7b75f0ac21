// Sphere-tree bodies (shape 4) against spheres, other sphere trees,
// cylinders and box trees. A walk starts at a node, prunes every branch
// whose sphere misses the other shape and tests the spheres at the world's
// depth (`lod`) as balls; only those ball tests append contacts.
#include "physics/collide_internal.h"

using namespace collide;

namespace {

// World centre of a node of body b's tree.
CVector NodeCentre(const CPhysicObject &b, const SphereNode &n) {
    return MakeVector(n.centre[0], n.centre[1], n.centre[2]) * b.worldMatrix;
}

const SphereNode *NodeOf(const CPhysicObject &b, int node) {
    const CSphereTree *tree = b.sphereTree;
    if (!tree || !tree->nodes || node < 0 || node >= tree->count) return nullptr;
    return &tree->nodes[node];
}

// A node is tested as a ball when its level, read as a signed byte, is below
// the depth limit: dropped nodes (255) are balls too.
bool IsBall(const SphereNode &n, int lod) { return (int8_t)n.level < lod; }

// The walk from `node` of body b's tree: ball(c, r) at balls; at other
// nodes bound(c, r) decides whether its children are visited (all of them).
// Children that do not come before their parent in the array are skipped,
// so that no tree read from a file can make the walk loop.
template <class Ball, class Bound>
int Walk(const CPhysicObject &b, int node, int lod, Ball &ball, Bound &bound) {
    const SphereNode *n = NodeOf(b, node);
    if (!n) return 0;
    const CVector c = NodeCentre(b, *n);
    if (IsBall(*n, lod)) return ball(c, n->radius);
    if (!bound(c, n->radius)) return 0;
    int answer = 0;
    for (int16_t k : {n->childA, n->childB, n->childC}) {
        if (k < 0 || k >= node) continue;
        if (Walk(b, k, lod, ball, bound)) answer = 1;
    }
    return answer;
}

}  // namespace

int CPhysic::IsSphereTree1CollidingSphere2(int i, int j, int node, int mode, int t) {
    const CPhysicObject &o = *bodies[j];
    auto ball = [&](const CVector &c, float r) { return IsBall1CollidingSphere2(i, j, c, r, mode, t); };
    auto bound = [&](const CVector &c, float r) { return (c - o.position).Norme() < r + o.radius; };
    return Walk(*bodies[i], node, lod, ball, bound);
}

int CPhysic::IsSphere1CollidingSphereTree2(int i, int j, int node, int mode, int t) {
    const CPhysicObject &s = *bodies[i];
    auto ball = [&](const CVector &c, float r) { return IsSphere1CollidingBall2(i, j, c, r, mode, t); };
    auto bound = [&](const CVector &c, float r) { return (c - s.position).Norme() < r + s.radius; };
    return Walk(*bodies[j], node, lod, ball, bound);
}

int CPhysic::IsCylinder1CollidingSphereTree2(int i, int j, int node, int mode, int t) {
    auto ball = [&](const CVector &c, float r) { return IsCylinder1CollidingBall2(i, j, c, r, mode, t); };
    auto bound = [&](const CVector &c, float r) { return IsCylinder1CollidingBall2(i, j, c, r, 0, t) != 0; };
    return Walk(*bodies[j], node, lod, ball, bound);
}

int CPhysic::IsSphereTree1CollidingCylinder2(int i, int j, int node, int mode, int t) {
    auto ball = [&](const CVector &c, float r) { return IsBall1CollidingCylinder2(i, j, c, r, mode, t); };
    auto bound = [&](const CVector &c, float r) { return IsCylinder1CollidingBall2(j, i, c, r, 0, t) != 0; };
    return Walk(*bodies[i], node, lod, ball, bound);
}

int CPhysic::IsSphereTree1CollidingSphereTree2(int i, int j, int a, int b, int mode, int t, int depth) {
    if (depth == 0) hitScratch[t].depth = 0.0f;
    const CPhysicObject &A = *bodies[i], &B = *bodies[j];
    const SphereNode *na = NodeOf(A, a), *nb = NodeOf(B, b);
    if (!na || !nb) return 0;
    const CVector ca = NodeCentre(A, *na), cb = NodeCentre(B, *nb);
    const bool ballA = IsBall(*na, lod), ballB = IsBall(*nb, lod);
    if (ballA && ballB) return IsBall1CollidingBall2(i, j, ca, na->radius, cb, nb->radius, mode, t);
    // The pruning compares with twice the second node's radius.
    if ((ca - cb).Norme() >= 2.0f * nb->radius) return 0;
    const bool splitA = (depth % 2 == 0) ? !ballA : ballB;
    const SphereNode &split = splitA ? *na : *nb;
    const int self = splitA ? a : b;
    int answer = 0;
    for (int16_t k : {split.childA, split.childB, split.childC}) {
        if (k < 0 || k >= self) continue;
        const int r = splitA ? IsSphereTree1CollidingSphereTree2(i, j, k, b, mode, t, depth + 1)
                             : IsSphereTree1CollidingSphereTree2(i, j, a, k, mode, t, depth + 1);
        if (r) answer = 1;
    }
    return answer;
}

int CPhysic::IsPobClosing1CollidingSphereTree2(int i, int j, CPOB *box, int node, int mode, int t) {
    if (!box) return 0;
    // Against a box only the first-level groups count as balls.
    const CPhysicObject &T = *bodies[j];
    const SphereNode *n = NodeOf(T, node);
    if (!n) return 0;
    const CVector c = NodeCentre(T, *n);
    if (n->level == 1) return IsPobClosing1CollidingBall2(i, j, box, c, n->radius, mode, t);
    if (IsPobClosing1CollidingBall2(i, j, box, c, n->radius, 0, t) == 0) return 0;
    int answer = 0;
    for (int16_t k : {n->childA, n->childB, n->childC}) {
        if (k < 0 || k >= node) continue;
        if (IsPobClosing1CollidingSphereTree2(i, j, box, k, mode, t)) answer = 1;
    }
    return answer;
}

int CPhysic::IsPobMulti1CollidingSphereTree2(int i, int j, CPOB *box, int node, int mode, int t) {
    if (!box || box->Type != POB_MULTI) return 0;
    if (IsPobClosing1CollidingSphereTree2(i, j, box, node, 0, t) != 1) return 0;
    int sum = 0;
    // The chain up to and including its first closing box.
    for (CPOB *x = box->Child1; x; x = x->Child1) {
        sum += IsPobClosing1CollidingSphereTree2(i, j, x, node, mode, t);
        if (x->Type == POB_CLOSING) break;
    }
    return sum > 0 ? 1 : 0;
}

int CPhysic::IsPobTree1CollidingSphereTree2(int i, int j, CPOB *box, int node, int mode, int t) {
    if (!box) return 0;
    if (box->Type == POB_CLOSING) return IsPobClosing1CollidingSphereTree2(i, j, box, node, mode, t);
    if (IsPobClosing1CollidingSphereTree2(i, j, box, node, 0, t) != 1) return 0;
    const int a = IsPobTree1CollidingSphereTree2(i, j, box->Child1, node, mode, t);
    const int b = IsPobTree1CollidingSphereTree2(i, j, box->Child2, node, mode, t);
    return a == 1 || b == 1 ? 1 : 0;
}

int CPhysic::IsPob1CollidingSphereTree2(int i, int j, CPOB *box, int node, int mode, int t) {
    if (!box) return 0;
    switch (box->Type) {
    case POB_CLOSING: return IsPobClosing1CollidingSphereTree2(i, j, box, node, mode, t);
    case POB_MULTI: return IsPobMulti1CollidingSphereTree2(i, j, box, node, mode, t);
    case POB_NODE: return IsPobTree1CollidingSphereTree2(i, j, box, node, mode, t);
    default: return 0;
    }
}

int CPhysic::IsSphereTree1CollidingPob2(int i, int j, int node, CPOB *box, int mode, int t) {
    CList<PhysicContact> &list = contacts[t];
    CElement<PhysicContact> *before = list.Last;
    const int answer = IsPob1CollidingSphereTree2(j, i, box, node, mode, t);
    if (mode == 1 && answer == 1)
        for (CElement<PhysicContact> *e = before ? before->next : list.First; e; e = e->next) {
            e->data.normal = -e->data.normal;
            e->data.other = j;
        }
    return answer;
}
