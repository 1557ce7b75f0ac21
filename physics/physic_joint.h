// CPhysicJoint: one joint of a joint chain. A chain is the set of joints a
// world solves together as one dense system over the velocities of its
// bodies (Part of the step: physics/joint_solve.cpp); the world's `joints`
// table holds the first record (the head) of every chain, each record points
// at the next one.
//
// Joint kinds: 1 rigid joint (the two anchor points move together and the
// spins about the lever arms are tied), 2 fixed joint (the anchor of bodyA
// stays at worldPoint; bodyB is an anchor body), 3 pivot joint (anchors
// together, two spin rows perpendicular to the lever arms: a hinge about
// them), 4 ball joint (anchors together).
//
// The chain's system has 6 x slotCount + totalRows unknowns: body slot k owns
// columns 6k .. 6k + 5 (angular x, y, z, then linear x, y, z); the rows of
// joint j start at 6 x slotCount + rowStart[j]. Its matrix is
//   | M  -J^T |
//   | J    0  |
// with M the bodies' mass blocks (the step's) and J the constraint rows
// written here.
//
// The fields are public: the step, the link and ragdoll built-ins and the
// joint-marker drawing read them.
#pragma once

#include "core/maths.h"
#include "core/matrix_mxn.h"

#include <cstdint>

struct CPhysicObject;

enum {
    PHYSIC_JOINT_RIGID = 1,
    PHYSIC_JOINT_FIXED = 2,
    PHYSIC_JOINT_PIVOT = 3,
    PHYSIC_JOINT_BALL = 4,
    PHYSIC_JOINT_SLOTS = 32,   // bodies of one chain
};

// pi / 16: the angle limit the link and ragdoll built-ins give their joints.
const float PHYSIC_JOINT_ANGLE_LIMIT = 0.19634955f;

struct CPhysicJoint {
    int32_t jointType = 0;
    int32_t jointIndex = 0;
    // Head fields (meaningful in the first record of a chain).
    int32_t slotCount = 0;
    int32_t chainLength = 0;
    CPhysicObject *slots[PHYSIC_JOINT_SLOTS] = {};
    int32_t slotsUsed = 0;
    CVector worldPoint{};
    CPhysicObject *bodyA = nullptr;
    CPhysicObject *bodyB = nullptr;
    CVector anchorA{};
    CVector anchorB{};
    CPhysicJoint *next = nullptr;
    int32_t *rowStart = nullptr;   // head: first row of each joint (new[])
    int32_t *rowCount = nullptr;   // head: rows of each joint (new[])
    int32_t totalRows = 0;
    float angleLimit = -1.0f;
    // Head: entries rowStart and rowCount hold; the arrays are made again
    // whenever the chain has more joints than that.
    int32_t rowCapacity = 0;
    // 1 when bodyB is an anchor body this record made (Fixe) and releases
    // with the chain; the chain never reads its other bodies on release,
    // which may be gone by then.
    uint8_t ownsAnchor = 0;

    CPhysicJoint() = default;
    CPhysicJoint(const CPhysicJoint &) = delete;
    CPhysicJoint &operator=(const CPhysicJoint &) = delete;

    // Appending, called on any record of a chain: the new joint goes after
    // the last one. A joint whose bodies would give the chain more than 32
    // body slots is refused (null, nothing changed); so are null bodies.
    CPhysicJoint *AddJoint(CPhysicObject *a, CPhysicObject *b, CVector pa, CVector pb);
    CPhysicJoint *AddJointBall(CPhysicObject *a, CPhysicObject *b, CVector pa, CVector pb);
    CPhysicJoint *AddJointPivot(CPhysicObject *a, CPhysicObject *b, CVector pa, CVector pb);
    // A fixed joint holding a's anchor pa at point, whose bodyB is a new
    // anchor body owned by the chain.
    CPhysicJoint *Fixe(CVector point, CPhysicObject *a, CVector pa);

    // Head only. Number of joints, writing every jointIndex.
    int Nbre();
    // Rebuilds slots / slotsUsed in first-seen order and every body's
    // jointSlot; returns the slot count.
    int NbreOp();
    // Numbers the joints, rebuilds the slots and the row tables, and stores
    // totalRows, slotCount and chainLength.
    void setupJacobian();
    // Writes J and -J^T of the chain into the step's system: the rows of
    // joint j at firstRow + rowStart[j], each body's columns at 6 x its
    // jointSlot. `last` is not read. Blocks that would not fit the system
    // are left out.
    void BigJacobianPatch(CMatrix_MxN *system, int firstRow, int last);
    // Copies block at (row + rowOffset, column) and its negated transpose
    // at (column, row + rowOffset); an empty block, or one that does not
    // fit m, writes nothing.
    static void PatchMatandtMat(CMatrix_MxN *m, int row, int rowOffset, int column, const CMatrix_MxN *block);
    // J alone, totalRows x 6 slotCount, after a set-up; the caller deletes it.
    CMatrix_MxN *BigJacobian();

    // Rows a joint of this kind contributes; -1 for an unknown kind (it
    // takes the count of the joint before it).
    static int RowsOfType(int type);
    // The constraint block of one body side of this joint (s = +1 for
    // bodyA, -1 for bodyB); false when that side has no block.
    bool Block(int side, CMatrix_MxN *out) const;
    // World anchor of one side: the body's position plus its anchor turned
    // by the body's orientation matrix.
    CVector WorldAnchorA() const;
    CVector WorldAnchorB() const;

    // Releases the whole chain that starts at head: every record, its row
    // tables and the anchor bodies its fixed joints made (never FIXED).
    static void FreeChain(CPhysicJoint *head);

private:
    CPhysicJoint *Append(int type, CPhysicObject *a, CPhysicObject *b, CVector pa, CVector pb);
    // Slots the chain from this head would use with one more joint of
    // bodies a and b (b null for a fixed joint's new anchor).
    int SlotsWith(const CPhysicObject *a, const CPhysicObject *b, bool fixed) const;
};

// A new anchor body (isAnchor set) for a fixed joint.
CPhysicObject *NewJointAnchor();
