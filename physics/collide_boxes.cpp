// Oriented box trees against each other: the leaf test of two boxes (face
// planes of each box as separating planes, then the edges and face
// diagonals of each crossing the faces of the other), the dispatch on the
// kinds of two roots, and the walks down trees, chains and multi heads.
#include "physics/collide_internal.h"

namespace collide {

const float kBoxBoxCorners[8][3] = {
    {-1, 1, 1}, {1, 1, 1}, {1, 1, -1}, {-1, 1, -1}, {-1, -1, 1}, {1, -1, 1}, {1, -1, -1}, {-1, -1, -1},
};

const float kCubePoints[14][3] = {
    {-1, 1, 1}, {1, 1, 1}, {1, -1, 1}, {-1, -1, 1}, {-1, 1, -1}, {1, 1, -1}, {1, -1, -1},
    {-1, -1, -1}, {0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0},
};

const int kCubeSegments[15][2] = {
    {0, 1}, {1, 2}, {2, 3}, {3, 0}, {5, 6}, {6, 7}, {7, 4}, {4, 5},
    {6, 2}, {5, 1}, {4, 0}, {7, 3}, {8, 9}, {10, 11}, {12, 13},
};

const CubeFace kCubeFaces[6] = {
    {2, 1.0f, 0, 0, 1, {0, 1, 2, 3}},   // +Z
    {1, -1.0f, 3, 0, 2, {3, 2, 6, 7}},  // -Y
    {0, -1.0f, 0, 1, 2, {0, 3, 7, 4}},  // -X
    {1, 1.0f, 1, 0, 2, {1, 0, 4, 5}},   // +Y
    {0, 1.0f, 2, 2, 1, {2, 1, 5, 6}},   // +X
    {2, -1.0f, 4, 0, 1, {4, 7, 6, 5}},  // -Z
};

void BoxWorld::FromBox(const CPhysicObject &b, const CPOB &box, float E) {
    centre = box.Center * b.worldMatrix;
    const CVector *ax[3] = {&box.AxisX, &box.AxisY, &box.AxisZ};
    for (int k = 0; k < 3; k++) {
        axis[k] = TransformDirection(*ax[k], b.orientationMatrix);
        span[k] = TransformDirection(*ax[k], b.worldMatrix);
        h[k] = box.Max[k];
        e[k] = box.Max[k] + E;
    }
}

void BoxWorld::FromCube(const CPhysicObject &b, float E) {
    centre = b.worldMatrix.getTranslation();
    const CVector *ax[3] = {&b.axisX, &b.axisY, &b.axisZ};
    const float hs[3] = {b.halfX, b.halfY, b.halfZ};
    for (int k = 0; k < 3; k++) {
        axis[k] = TransformDirection(*ax[k], b.orientationMatrix);
        span[k] = TransformDirection(*ax[k], b.worldMatrix);
        h[k] = hs[k];
        e[k] = hs[k] + E;
    }
}

}  // namespace collide

using namespace collide;

namespace {

// Faces of the box-box order: four corners and the outward normal as
// (axis, sign).
const int kLeafFaces[6][4] = {
    {0, 1, 2, 3}, {2, 1, 5, 6}, {6, 5, 4, 7}, {7, 4, 0, 3}, {2, 6, 7, 3}, {5, 1, 0, 4},
};
const int kLeafNormalAxis[6] = {1, 0, 1, 0, 2, 2};
const float kLeafNormalSign[6] = {1, 1, -1, -1, -1, 1};

// The twelve edges, then twelve face diagonals.
const int kLeafSegments[24][2] = {
    {0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 7}, {7, 4}, {4, 0}, {5, 1}, {6, 2}, {7, 3},
    {0, 2}, {2, 5}, {6, 4}, {7, 0}, {2, 7}, {5, 0}, {1, 3}, {1, 6}, {5, 7}, {4, 3}, {6, 3}, {1, 4},
};

struct LeafBox {
    CVector C[8];
    CVector N[6];

    void Set(const CPhysicObject &b, const CPOB &box) {
        BoxWorld w;
        w.FromBox(b, box, COEF_ENVELOPPE);
        for (int i = 0; i < 8; i++) C[i] = w.Point(kBoxBoxCorners[i]);
        for (int f = 0; f < 6; f++) N[f] = w.axis[kLeafNormalAxis[f]] * kLeafNormalSign[f];
    }
};

// d[f][i]: corner i of p against the plane of face f of q (through the
// face's fourth corner). True when one face has all eight corners of p
// strictly in front of it.
bool Distances(const LeafBox &p, const LeafBox &q, float d[6][8]) {
    bool separated = false;
    for (int f = 0; f < 6; f++) {
        const CVector &Q = q.C[kLeafFaces[f][3]];
        bool allFront = true;
        for (int i = 0; i < 8; i++) {
            d[f][i] = (p.C[i] - Q) | q.N[f];
            allFront = allFront && d[f][i] > 0.0f;
        }
        separated = separated || allFront;
    }
    return separated;
}

// Segments of p crossing the faces of q; with contacts, one per crossing,
// normal q's face normal times sign. Without, stops at the first crossing.
int Crossings(CPhysic *w, const LeafBox &p, const LeafBox &q, const float d[6][8], float sign, int other,
              bool contacts, int t) {
    int answer = 0;
    for (int f = 0; f < 6; f++) {
        const CVector &n = q.N[f];
        const CVector *Q[4] = {&q.C[kLeafFaces[f][0]], &q.C[kLeafFaces[f][1]], &q.C[kLeafFaces[f][2]],
                               &q.C[kLeafFaces[f][3]]};
        for (int s = 0; s < 24; s++) {
            const int a = kLeafSegments[s][0], b = kLeafSegments[s][1];
            const float da = d[f][a], db = d[f][b];
            if (!(da * db < 0.0f)) continue;
            const CVector X = p.C[a] + (p.C[b] - p.C[a]) * (da / (da - db));
            // Sides (Q3, Q2), (Q2, Q1), (Q1, Q0), (Q0, Q3).
            bool inside = true;
            for (int k = 3; k >= 0 && inside; k--) {
                const CVector &Qi = *Q[k];
                const CVector &Qj = *Q[k == 0 ? 3 : k - 1];
                inside = (((X - Qi) ^ (Qj - Qi)) | n) >= 0.0f;
            }
            if (!inside) continue;
            answer = 1;
            if (!contacts) return 1;
            w->AddContact(t, 0.0f, n * sign, X, 2, other);
        }
    }
    return answer;
}

bool Valid(const CPOB *b) { return b != nullptr; }

}  // namespace

int CPhysic::IsPobClosing1CollidingPobClosing2(int body1, int body2, CPOB *box1, CPOB *box2, int add, int t) {
    hitScratch[t].depth = 0.0f;
    if (!Valid(box1) || !Valid(box2)) return 0;
    LeafBox A, B;
    A.Set(*bodies[body1], *box1);
    B.Set(*bodies[body2], *box2);
    const bool contacts = add == 1;
    float d1[6][8], d2[6][8];
    // Faces of box2 as separating planes, then the segments of box1.
    if (Distances(A, B, d1)) return 0;
    int answer = Crossings(this, A, B, d1, 1.0f, body2, contacts, t);
    // Faces of box1 as separating planes.
    if (Distances(B, A, d2)) return 0;
    if (answer && !contacts) return 1;
    answer |= Crossings(this, B, A, d2, -1.0f, body2, contacts, t);
    return answer;
}

int CPhysic::IsPob1CollidingPob2(int body1, int body2, CPOB *root1, CPOB *root2, int add, int t, int depth) {
    if (!Valid(root1) || !Valid(root2)) return 0;
    const uint8_t k1 = root1->Type, k2 = root2->Type;
    const bool tree1 = k1 == POB_NODE || k1 == POB_CLOSING, tree2 = k2 == POB_NODE || k2 == POB_CLOSING;
    if (tree1 && tree2) {
        if (k1 == POB_CLOSING && k2 == POB_CLOSING)
            return IsPobClosing1CollidingPobClosing2(body1, body2, root1, root2, add, t);
        return IsPobTree1CollidingPobTree2(body1, body2, root1, root2, add, t, depth);
    }
    if (tree1 && k2 == POB_MULTI) return IsPobTree1CollidingPobMulti2(body1, body2, root1, root2, add, t, 0);
    if (k1 == POB_MULTI && tree2) return IsPobMulti1CollidingPobTree2(body1, body2, root1, root2, add, t, 0);
    if (k1 == POB_MULTI && k2 == POB_MULTI) return IsPobMulti1CollidingPobMulti2(body1, body2, root1, root2, add, t, 0);
    return 0;  // chain boxes never start a tree
}

int CPhysic::IsPobTree1CollidingPobTree2(int body1, int body2, CPOB *a, CPOB *b, int add, int t, int depth) {
    if (!Valid(a) || !Valid(b)) return 0;
    const bool closingA = a->Type == POB_CLOSING, closingB = b->Type == POB_CLOSING;
    if (closingA && closingB) return IsPobClosing1CollidingPobClosing2(body1, body2, a, b, add, t);
    if (IsPobClosing1CollidingPobClosing2(body1, body2, a, b, 0, t) != 1) return 0;
    // Even depths split a, odd depths b; a closing box is never split.
    const bool splitA = (depth % 2 == 0) ? !closingA : closingB;
    int r1, r2;
    if (splitA) {
        r1 = IsPobTree1CollidingPobTree2(body1, body2, a->Child1, b, add, t, depth + 1);
        r2 = IsPobTree1CollidingPobTree2(body1, body2, a->Child2, b, add, t, depth + 1);
    } else {
        r1 = IsPobTree1CollidingPobTree2(body1, body2, a, b->Child1, add, t, depth + 1);
        r2 = IsPobTree1CollidingPobTree2(body1, body2, a, b->Child2, add, t, depth + 1);
    }
    if (r1 != 0) return r1;
    return r2 == 1 ? 1 : 0;
}

int CPhysic::IsPobMulti1CollidingPobTree2(int body1, int body2, CPOB *m, CPOB *b, int add, int t, int unused) {
    if (!Valid(m) || !Valid(b) || m->Type != POB_MULTI) return 0;
    int r = 0;
    if (b->Type == POB_NODE) {
        if (IsPobClosing1CollidingPobClosing2(body1, body2, m, b, 0, t) == 1) {
            const int r1 = IsPobMulti1CollidingPobTree2(body1, body2, m, b->Child1, add, t, unused);
            const int r2 = IsPobMulti1CollidingPobTree2(body1, body2, m, b->Child2, add, t, unused);
            r = r1 != 0 ? r1 : (r2 == 1 ? 1 : 0);
        }
    } else if (b->Type == POB_CLOSING) {
        // The chain stops at its first box that touches b.
        for (CPOB *x = m->Child1; x; x = x->Child1) {
            r = IsPobClosing1CollidingPobClosing2(body1, body2, x, b, add, t);
            if (r != 0 || x->Type == POB_CLOSING) break;
        }
    }
    return r;
}

int CPhysic::IsPobTree1CollidingPobMulti2(int body1, int body2, CPOB *a, CPOB *m, int add, int t, int unused) {
    if (!Valid(a) || !Valid(m) || m->Type != POB_MULTI) return 0;
    int r = 0;
    if (a->Type == POB_NODE) {
        if (IsPobClosing1CollidingPobClosing2(body1, body2, a, m, 0, t) == 1) {
            const int r1 = IsPobTree1CollidingPobMulti2(body1, body2, a->Child1, m, add, t, unused);
            const int r2 = IsPobTree1CollidingPobMulti2(body1, body2, a->Child2, m, add, t, unused);
            r = r1 != 0 ? r1 : (r2 == 1 ? 1 : 0);
        }
    } else if (a->Type == POB_CLOSING) {
        for (CPOB *y = m->Child1; y; y = y->Child1) {
            r = IsPobClosing1CollidingPobClosing2(body1, body2, a, y, add, t);
            if (r != 0 || y->Type == POB_CLOSING) break;
        }
    }
    return r;
}

int CPhysic::IsPobMulti1CollidingPobMulti2(int body1, int body2, CPOB *m1, CPOB *m2, int add, int t, int unused) {
    (void)unused;
    if (!Valid(m1) || !Valid(m2) || m1->Type != POB_MULTI || m2->Type != POB_MULTI) return 0;
    if (IsPobClosing1CollidingPobClosing2(body1, body2, m1, m2, 0, t) != 1) return 0;
    for (CPOB *x = m1->Child1; x; x = x->Type == POB_CLOSING ? nullptr : x->Child1)
        for (CPOB *y = m2->Child1; y; y = y->Type == POB_CLOSING ? nullptr : y->Child1) {
            const int r = IsPobClosing1CollidingPobClosing2(body1, body2, x, y, add, t);
            if (r != 0) return r;
        }
    return 0;
}
