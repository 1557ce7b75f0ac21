// CPhysicObject: the rigid body of the whole system. Every mesh embeds one;
// prop and joint code make free-standing ones. A body is passive data: its
// shape (one of six kinds), state of motion, mass properties, contact
// coefficients and the working fields that a world's step fills. The body
// owns its box tree, its sphere tree and its sphere partition.
#pragma once

#include "core/maths.h"

#include <cstdint>

struct CPOB;
struct CObject3D;

// One node of a sphere tree, 56 bytes, the same in memory and in files.
struct SphereNode {
    float centre[3];
    float radius;
    int16_t childA, childB, childC;  // -1 none
    uint8_t level;                   // 0 free during the build, 255 dropped
    uint8_t reserved[33];
};
static_assert(sizeof(SphereNode) == 56, "sphere nodes are 56 bytes");

struct CSphereTree {
    int32_t count = 0;
    SphereNode *nodes = nullptr;  // malloc'd
    int32_t levels = 0;

    // Node count 0 and the node array released; the record stays.
    void Free();
};

struct CPhysicObject {
    int32_t index = 0;
    int32_t jointSlot;
    int32_t group;
    uint8_t jointed = 0;
    uint8_t linkCollision = 0;
    uint8_t isAnchor = 0;
    CVector position;
    CVector predictedPosition;
    CVector startPosition;
    CVector velocity;
    uint8_t resting;
    CVector force;
    CQuaternion orientation;
    CQuaternion endOrientation;
    CQuaternion startOrientation;
    float spinDamping = 0.0f;
    CVector torque;
    CVector appliedForce;
    CVector forcePoint;
    CVector angularVelocity;
    CVector spinAxis;
    CMatrix inertia;
    CMatrix inverseInertia;
    CMatrix worldInverseInertia;
    CMatrix worldInertia;
    CMatrix worldMatrix;
    CMatrix orientationMatrix;
    CVector stepDisplacement;
    float broadMargin;
    float restitution;
    float friction = 0.3f;
    int32_t collisionState;
    CPhysicObject *support = nullptr;
    float mass;
    float invMass;
    int16_t shapeType = 0;   // 0 none, 1 cube, 2 sphere, 3 box tree, 4 sphere tree, 5 cylinder, 6 mesh
    int16_t noCollision = 0;
    CVector axisX, axisY, axisZ;
    float halfX, halfY, halfZ;
    float radius;
    CVector cylinderAxis;
    float cylinderLength;
    CPOB *pob = nullptr;                 // owned
    CSphereTree *sphereTree = nullptr;   // owned
    void *spherePartition = nullptr;     // owned, malloc'd block
    CObject3D *mesh = nullptr;           // not owned
    int32_t staticCount = 0;
    uint8_t woken;
    uint8_t fullMesh = 0;
    uint8_t worldCollision = 1;
    uint8_t fluid = 0;
    uint8_t meshBall;
    int32_t moving;
    float fluidViscosity;
    float fluidTemperature;

    CPhysicObject();
    ~CPhysicObject();
    // A copy shares the owned trees: copy only bodies whose trees are null,
    // or hand them over (the mesh's by-value Duplicate does the latter).
    CPhysicObject(const CPhysicObject &) = default;
    CPhysicObject &operator=(const CPhysicObject &) = default;

    // Releases the sphere tree (nodes and record) and the box tree; the
    // sphere partition stays.
    void Free();
    // Releases a box tree depth first: Extra, Child1, Child2, then the node.
    static void FreePob(CPOB *box);
};
