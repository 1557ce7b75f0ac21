// Tests of bodies against the world's infinite planes.
#include "physics/physic.h"

#include "mesh/pob.h"

#include <algorithm>

namespace {
// Signs of the eight box corners, scaled by the half extents: (-1, 1, 1) with halves 2, 3, 4 gives
// (-2, 3, 4).
const float kCorners[8][3] = {
    {-1, 1, 1}, {1, 1, 1}, {1, -1, 1}, {-1, -1, 1}, {-1, 1, -1}, {1, 1, -1}, {1, -1, -1}, {-1, -1, -1},
};
}

// Returns 1 on a hit. With add 1 it also appends contacts of kind 1 to list t, which the collision
// and time phases then read.
int CPhysic::IsObjCollidingPlane(int i, int k, int add, int t) {
    const CPhysicObject &b = *bodies[i];
    const CPlane &pl = planes[k];
    const CVector n = MakeVector(pl.a, pl.b, pl.c);
    const CVector &p = b.position;
    const float r = b.radius;
    const float dp = pl.Distance(p);
    const float envelope = (add == 1 ? 1.0f : 0.0f) * COEF_ENVELOPPE;
    switch (b.shapeType) {
    case 2:
        if (dp < envelope + r) {
            // The envelope can admit a sphere that does not reach the plane yet; its depth r - dp
            // is then negative.
            if (add == 1) AddContact(t, r - dp, n, p - n * r, 1, k);
            return 1;
        }
        return 0;
    case 4:
        if (dp < envelope + r && b.sphereTree && b.sphereTree->count > 0)
            return IsSphereTreeCollidingPlane(i, b.sphereTree->count - 1, k, add, t);
        return 0;
    case 1: {
        // Quick rejection, which relies on the radius reaching the farthest corner; a smaller
        // radius would hide corners already under the plane.
        if (dp >= r) return 0;
        int answer = 0;
        for (int c = 0; c < 8; c++) {
            // A plain query stops at the first corner found, while add 1 goes on so that every
            // corner under the plane gives its own contact.
            if (add == 0 && answer) break;
            const CVector local = b.axisX * (kCorners[c][0] * b.halfX) + b.axisY * (kCorners[c][1] * b.halfY) +
                                  b.axisZ * (kCorners[c][2] * b.halfZ);
            const CVector W = local * b.worldMatrix;
            const float dw = pl.Distance(W);
            if (dw < 0.0f) {
                answer = 1;
                if (add == 1) AddContact(t, -dw, n, W, 1, k);
            }
        }
        return answer;
    }
    case 3:
        if (dp >= r || !b.pob) return 0;
        return IsPOBCollidingPlane(i, b.pob, k, add, t);
    case 5: return IsCylinderCollidingPlane(i, k, add, t);
    default:
        // Meshes never meet planes.
        return 0;
    }
}

// A centre behind the plane counts too: r = 0.5 and d = -0.25 give depth 0.75. The contact point
// is the ball's deepest point along the normal.
int CPhysic::IsBallCollidingPlane(const CVector &c, float r, int k, int add, int t) {
    const CPlane &pl = planes[k];
    const float d = pl.Distance(c);
    if (d >= r) return 0;
    if (add == 1) {
        const CVector n = MakeVector(pl.a, pl.b, pl.c);
        AddContact(t, r - d, n, c - n * r, 1, k);
    }
    return 1;
}

int CPhysic::IsSphereTreeCollidingPlane(int i, int node, int k, int add, int t) {
    const CPhysicObject &b = *bodies[i];
    const CSphereTree *tree = b.sphereTree;
    if (!tree || !tree->nodes || node < 0 || node >= tree->count) return 0;
    const SphereNode &sn = tree->nodes[node];
    // Only nodes of level 0 or 1 are tested as balls; higher ones just pass the call on to their
    // children, without a test of their own.
    if (sn.level <= 1) {
        const CVector C = MakeVector(sn.centre[0], sn.centre[1], sn.centre[2]) * b.worldMatrix;
        return IsBallCollidingPlane(C, sn.radius, k, add, t);
    }
    int answer = 0;
    const int16_t children[3] = {sn.childA, sn.childB, sn.childC};
    for (int16_t c : children) {
        // Children come before their parent in the node array.
        if (c < 0 || c >= node) continue;
        if (IsSphereTreeCollidingPlane(i, c, k, add, t)) answer = 1;
    }
    return answer;
}

// Gives a ratio of heights: the vertical extent of the root box corners under plane k, over the
// box's mean edge length.
float CPhysic::VolumObjUnderPlane(int i, int k) {
    const CPhysicObject &b = *bodies[i];
    if (!b.pob) return 0.0f;
    const CPOB &root = *b.pob;
    const float hx = root.Max[0], hy = root.Max[1], hz = root.Max[2];
    const CVector X = TransformDirection(root.AxisX, b.orientationMatrix);
    const CVector Y = TransformDirection(root.AxisY, b.orientationMatrix);
    const CVector Z = TransformDirection(root.AxisZ, b.orientationMatrix);
    CVector lo = MakeVector(100000.0f, 100000.0f, 100000.0f);
    CVector hi = MakeVector(-100000.0f, -100000.0f, -100000.0f);
    for (int c = 0; c < 8; c++) {
        const CVector W =
            b.position + X * (kCorners[c][0] * hx) + Y * (kCorners[c][1] * hy) + Z * (kCorners[c][2] * hz);
        if (planes[k].Distance(W) < 0.0f) {
            lo.Init(std::min(lo.x, W.x), std::min(lo.y, W.y), std::min(lo.z, W.z));
            hi.Init(std::max(hi.x, W.x), std::max(hi.y, W.y), std::max(hi.z, W.z));
        }
    }
    // Two thirds of the summed half extents is the mean full edge. An upright box with halves 1,
    // 3, 1 wholly under gives 6 / 3.33 = 1.8, so the result can pass 1.
    return (hi.y - lo.y) / ((hx + hy + hz) * 0.6666667f);
}
