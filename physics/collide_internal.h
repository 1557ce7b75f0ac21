// Working forms shared by the box tests: one box of a body's box tree, or a
// cube body, placed in the world, with its corners and face points.
#pragma once

#include "mesh/pob.h"
#include "physics/physic.h"

namespace collide {

// Corner signs of the box-box leaf test.
extern const float kBoxBoxCorners[8][3];
// Corner signs of the cube order, then the six face-centre directions.
extern const float kCubePoints[14][3];
// The twelve edges of the cube order, then the three lines through opposite
// face centres.
extern const int kCubeSegments[15][2];
// Per face of the cube order: outward normal as (axis, sign), reference
// corner, the two in-face axes, and the four corners clockwise from outside.
struct CubeFace {
    int axis;
    float sign;
    int corner;
    int u, v;
    int corners[4];
};
extern const CubeFace kCubeFaces[6];

// A box in world space. Points go through the body's world matrix, axes
// through its orientation matrix (both agree for the rigid matrices of the
// step; the tests follow the matrices they are given).
struct BoxWorld {
    CVector centre;      // the box centre through the world matrix
    CVector axis[3];     // unit world axes (orientation matrix)
    CVector span[3];     // body-frame unit axes through the world matrix
    float e[3];          // extents, enlarged when asked
    float h[3];          // the box's own half sizes

    // A box of a body's tree; E is added to every half size for e.
    void FromBox(const CPhysicObject &b, const CPOB &box, float E);
    // A cube body: centred on the body's origin, its cube axes and sizes.
    void FromCube(const CPhysicObject &b, float E);
    CVector Point(const float s[3]) const {
        return centre + span[0] * (s[0] * e[0]) + span[1] * (s[1] * e[1]) + span[2] * (s[2] * e[2]);
    }
    // The world axes scaled by the extents (the separating-axis spans).
    CVector Half(int k) const { return axis[k] * e[k]; }
};

// The unit vector along d by the fast reciprocal square root; zero stays zero.
inline CVector Unit(CVector d) {
    d.Normalise();
    return d;
}

// A point of a face's plane on the face, its outline included: for each
// edge (Fa, Fb), ((P - Fa) x (Fb - Fa)) . n, the in-plane distance from the
// edge times |Fb - Fa| |n|, is at least -kOnEdge |Fb - Fa| |n|. A crossing
// exactly on an edge shared by two faces thus counts for both (a strict
// rule would drop it for both, and a body landing on the edges of a grid
// floor would fall through it).
const float kOnEdge = 1e-5f;
inline bool InsideOrOnOutline(const CVector &P, const CVector &F0, const CVector &F1, const CVector &F2,
                              const CVector &n) {
    const float nl = n.Norme();
    const CVector *c[3] = {&F0, &F1, &F2};
    for (int k = 0; k < 3; k++) {
        const CVector &a = *c[k], &b = *c[(k + 1) % 3];
        const CVector e = b - a;
        if ((((P - a) ^ e) | n) < -kOnEdge * e.Norme() * nl) return false;
    }
    return true;
}

// Box kinds.
const uint8_t POB_NODE = 1, POB_CLOSING = 2, POB_CHAIN = 3, POB_MULTI = 4;

}  // namespace collide
