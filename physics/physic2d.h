// The 2D rigid-body worlds driven by scripts: ball and polygon bodies (a
// polygon is a list of segments in its own frame), static and dynamic
// tables, joints to a fixed point or between two bodies, the contact tests
// and the sub-stepped step with its joint system.
//
// Frame of a body at (x, y) with angle w: its point (lx, ly) lies in the
// world at (x + lx cos w + ly sin w, y - lx sin w + ly cos w). Gravity pulls
// towards -y; forces are accelerations (never divided by the mass).
#pragma once

#include "mesh/clist.h"

#include <cstdint>

struct CMatrix_MxN;

enum {
    PH2D_WORLDS = 16,
    PH2D_MAX_BODIES = 512,    // per table, static and dynamic
    PH2D_MAX_JOINTS = 512,
    PH2D_MAX_CONTACTS = 1024   // per body and pass; later contacts dropped
};

float _f_abs(float x);

// One segment: end points P1, P2 in the body frame and in the world as of
// the body's last refresh.
struct CSeg2D {
    float baseX1 = 0, baseY1 = 0, baseX2 = 0, baseY2 = 0;
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;

    // This segment S = P1P2 against T = Q1Q2, world points: the crossing
    // point on S, T's normal (its direction turned by +90 degrees) and the
    // larger distance of P1, P2 from T's line. False when they do not cross
    // (parallel segments included).
    bool intersection(CSeg2D *t, float *px, float *py, float *nx, float *ny, float *depth);
};

struct CPhysicObject2D {
    int kind = 2;  // 1 ball, 2 polygon
    CList<CSeg2D> segments;
    float x = 0, y = 0;
    float oldX = 0, oldY = 0;
    float vx = 0, vy = 0;
    float fx = 0, fy = 0;  // accelerations
    float dx = 0, dy = 0;
    float w = 0;
    float vw = 0;
    float oldW = 0;
    float torque = 0;
    float mass = 0;
    float radius = 0;  // ball radius; polygon: diagonal of the segment box
    float friction = 0.2f;
    float restitution = 0.3f;
    int id = 0;  // static: slot; dynamic: ~slot
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    int touched = 0;
    uint8_t resting = 0;
    int wakeCount = 1;
    uint8_t groundHit = 0;
    uint8_t objectHit = 0;
    float t11 = 0, t12 = 0, t21 = 0, t22 = 0;
    uint8_t jointed = 0;
    float momentum = 8.0f;
    int solverIndex = 0;
    // Box of the segments' world points as of the last refresh (empty
    // without segments): a cheap exact rejection before segment pairs.
    float worldMinX = 0, worldMinY = 0, worldMaxX = -1, worldMaxY = -1;

    CPhysicObject2D() = default;
    CPhysicObject2D(const CPhysicObject2D &) = delete;
    CPhysicObject2D &operator=(const CPhysicObject2D &) = delete;

    // Appends the segment stored from (x2, y2) to (x1, y1), then rebuilds
    // the box and the radius.
    void add(float x1, float y1, float x2, float y2);
    // Moves the segments so that their box is centred on the body's origin
    // (the position is kept).
    void center();
    // World end points of every segment and the rotation factors.
    void calculate();
    void free();

    // World point of the frame point (lx, ly).
    void toWorld(float lx, float ly, float *wx, float *wy) const;

private:
    void rebuildBox();
};

// Plain fields: `CPhysicJoint2D()` is an all-zero joint.
struct CPhysicJoint2D {
    CPhysicObject2D *a;  // dynamic
    CPhysicObject2D *b;  // dynamic, null for a fixed-point joint
    float fixedX, fixedY;
    float anchorAX, anchorAY;
    float anchorBX, anchorBY;
    uint8_t fixed;

    // New 2 x 3 (fixed point) or 2 x 6 (two bodies) matrix of the joint at
    // the bodies' current angles; the caller deletes it.
    CMatrix_MxN *BigJacobian();
};

// Uniform grid over the dynamic bodies' centres, rebuilt for each pass of
// the step: a body's candidates are the bodies of the 3 x 3 cells around
// its own, given in slot order, so that the contact tests run in the same
// order as over the whole table and give the same results.
struct CPairGrid2D {
    enum { MAX_SIDE = 64 };
    // The fields with initial values come first, so that a grid in zero
    // storage gets them on its first page.
    float originX = 0, originY = 0, cell = 1, slack = 0;
    int nx = 0, ny = 0;
    bool valid = false;
    int cellOf[PH2D_MAX_BODIES];
    int cellStart[MAX_SIDE * MAX_SIDE + 1];
    int items[PH2D_MAX_BODIES];

    // False (and the grid unusable) when a centre is not finite.
    bool build(CPhysicObject2D *const *bodies, int count);
    // Slots of the bodies that pass the centre-distance test with body
    // `slot` at their current positions, itself excluded, ascending.
    int candidates(CPhysicObject2D *const *bodies, int slot, int *out) const;
};

struct CPhysic2D {
    // The fields with initial values, then the grid (whose own ones lead),
    // ahead of the large tables: a world in zero storage is constructed by
    // writing its first page only.
    float gravity = 0;
    float tolerance = 1e-5f;
    int contactCount = 0;
    int iterations = 0;
    int dynamicCount = 0, staticCount = 0;
    float velocityThreshold = 0.001f;
    float torqueThreshold = 0.001f;
    int jointCount = 0;
    // 1: every dynamic pair is tested, without the grid (the results are the
    // same; the tests compare the two).
    uint8_t exhaustivePairs = 0;
    CPairGrid2D grid;
    float contactX[PH2D_MAX_CONTACTS];
    float contactY[PH2D_MAX_CONTACTS];
    float normalX[PH2D_MAX_CONTACTS];
    float normalY[PH2D_MAX_CONTACTS];
    int contactOther[PH2D_MAX_CONTACTS];
    float contactDepth[PH2D_MAX_CONTACTS];
    CPhysicObject2D *dynamics[PH2D_MAX_BODIES];
    CPhysicObject2D *statics[PH2D_MAX_BODIES];
    CPhysicJoint2D joints[PH2D_MAX_JOINTS];

    // The large tables (contacts, bodies, joints, grid) have no initial
    // values of their own: a world is made value-initialised (`new
    // CPhysic2D()`) or in zero storage, as the 16 worlds of the scripts are
    // (static storage the constructor leaves untouched but for a few fields).
    CPhysic2D() = default;
    ~CPhysic2D() { deleteBodies(); }
    CPhysic2D(const CPhysic2D &) = delete;
    CPhysic2D &operator=(const CPhysic2D &) = delete;

    // New bodies in the next slot; null when the table is full.
    CPhysicObject2D *addStatic();
    CPhysicObject2D *addDynamic();
    CPhysicObject2D *addDynamicBall(float R);
    // Deletes the body in the slot and closes the gap. Bodies behind it get
    // the id of their new slot and the joints of the deleted body go, so no
    // contact id or joint names a body that is gone. Slots outside the
    // table do nothing.
    void delStatic(int slot);
    void delDynamic(int slot);

    // New joint index, or -1 when the joint table is full (or the pair is
    // one body twice).
    int addJointFixe(CPhysicObject2D *a, float x, float y);
    int addJoint(CPhysicObject2D *a, CPhysicObject2D *b, float x, float y);
    void delJoint(CPhysicObject2D *a);
    void delJoint(CPhysicObject2D *a, CPhysicObject2D *b);
    void delJoint(int i);

    void reset();
    // Deletes every body and resets the counts and the joint table.
    void free();
    // Deletes every body and empties its slot (a world that ends needs no
    // more: its joint table is left as it is, so that the end of the
    // program writes none of the worlds' pages it never used). Only the
    // slots under the counts hold bodies, so no others are read.
    void deleteBodies();
    void process(float dt);
    void calculate();

    // Contact tests of A (the body being resolved) against B; each appends
    // its contacts, normals pointing from B towards A, and answers whether
    // it appended any.
    bool collision(CPhysicObject2D *A, CPhysicObject2D *B);
    bool collisionballball(CPhysicObject2D *A, CPhysicObject2D *B);
    bool collisionballa(CPhysicObject2D *A, CPhysicObject2D *B);
    bool collisionballb(CPhysicObject2D *A, CPhysicObject2D *B);

    void getRelativeVector(float x, float y, float ox, float oy, float angle, float *rx, float *ry);

private:
    bool pushContact(float px, float py, float nx, float ny, float depth, int other);
    bool ballAgainstSegments(CPhysicObject2D *ball, CPhysicObject2D *poly, bool normalToBall);
    void dropJointsOf(const CPhysicObject2D *body);
    void solveJoints(float h);
    void contactPass(float h);
    void pushOut();
    // Slots of the dynamic bodies to test against body `slot`, ascending.
    int pairCandidates(int slot, bool useGrid, int *out);
};

// The 16 worlds, made at start-up and deleted at exit.
extern CPhysic2D *PH2Ds[PH2D_WORLDS];
// The scripts' current world (world 0 at start) and current body (none at
// start). Deleting a body, or emptying its world, clears `ph` when it was
// that body.
extern CPhysic2D *PH2D;
extern CPhysicObject2D *ph;
