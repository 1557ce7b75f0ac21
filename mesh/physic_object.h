// CPhysicObject: the rigid body of the whole system. Every mesh embeds one;
// prop and joint code make free-standing ones. A body is passive data: its
// shape (one of six kinds), state of motion, mass properties, contact
// coefficients and the working fields that a world's step fills. The body
// owns its box tree, its sphere tree and its sphere partition.
//
// Every field starts at zero (or the value noted beside it), so that a body
// that its creator did not fully set up still steps predictably: the joint
// solve and the step read spins, flags and counts of every body they meet.
#pragma once

#include "core/maths.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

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
    int32_t capacity = 0;         // nodes the array holds; 0 when its maker did not say

    // Node count 0 and the node array released; the record stays.
    void Free();
    // The "BALLSv1" file: magic, node count, levels, then 56 bytes per node,
    // all little-endian, the reserved bytes as they stand. Save answers 0
    // when written and closed, -1 when the file cannot be opened or written.
    int Save(const char *path) const;
    std::vector<uint8_t> SaveBytes() const;
    // Reads a tree and scales every centre and radius. A file that cannot be
    // read, holds a count outside [0, 32767], is shorter than 16 + 56 x count
    // bytes, names a child outside [-1, count), gives a node two
    // parents or a centre or radius that is not finite is refused: the tree
    // stays as it was and the answer is false. `levels` is not read.
    bool Load(const char *path, float scale);
    bool LoadBytes(const uint8_t *data, size_t size, float scale);
    // Builds the levels of parent spheres above the nodes [start, count)
    // bottom-up, appending the parents (the array grows as they need) and
    // marking grouped nodes with their level; returns the root's level.
    // Called with (0, 1) once the leaves are placed.
    int Recurs(int start, int depth);
};

// A byte that several worker threads of a step may set at once (always to
// the same value): relaxed atomic loads and stores, copyable like a byte.
struct SharedByte {
    std::atomic<uint8_t> v{0};

    SharedByte() = default;
    SharedByte(uint8_t x) : v(x) {}
    SharedByte(const SharedByte &o) : v(o.v.load(std::memory_order_relaxed)) {}
    SharedByte &operator=(const SharedByte &o) {
        v.store(o.v.load(std::memory_order_relaxed), std::memory_order_relaxed);
        return *this;
    }
    SharedByte &operator=(uint8_t x) {
        v.store(x, std::memory_order_relaxed);
        return *this;
    }
    operator uint8_t() const { return v.load(std::memory_order_relaxed); }
};

struct CPhysicObject {
    int32_t index = 0;
    int32_t jointSlot = 0;
    int32_t group = 0;
    uint8_t jointed = 0;
    uint8_t linkCollision = 0;
    uint8_t isAnchor = 0;
    CVector position{};
    CVector predictedPosition{};
    CVector startPosition{};
    CVector velocity{};
    uint8_t resting = 0;
    CVector force{};
    CQuaternion orientation{1.0f, 0.0f, 0.0f, 0.0f};
    CQuaternion endOrientation{1.0f, 0.0f, 0.0f, 0.0f};
    CQuaternion startOrientation{1.0f, 0.0f, 0.0f, 0.0f};
    float spinDamping = 0.0f;
    CVector torque{};
    CVector appliedForce{};
    CVector forcePoint{};
    CVector angularVelocity{};
    CVector spinAxis{};
    CMatrix inertia;
    CMatrix inverseInertia;
    CMatrix worldInverseInertia;
    CMatrix worldInertia;
    CMatrix worldMatrix;
    CMatrix orientationMatrix;
    CVector stepDisplacement{};
    float broadMargin = 0.0f;
    float restitution = 0.0f;
    float friction = 0.3f;
    int32_t collisionState = 0;
    CPhysicObject *support = nullptr;
    float mass = 0.0f;
    float invMass = 0.0f;
    int16_t shapeType = 0;   // 0 none, 1 cube, 2 sphere, 3 box tree, 4 sphere tree, 5 cylinder, 6 mesh
    int16_t noCollision = 0;
    CVector axisX{}, axisY{}, axisZ{};
    float halfX = 0.0f, halfY = 0.0f, halfZ = 0.0f;
    float radius = 0.0f;
    CVector cylinderAxis{};
    float cylinderLength = 0.0f;
    CPOB *pob = nullptr;                 // owned
    CSphereTree *sphereTree = nullptr;   // owned
    void *spherePartition = nullptr;     // owned, malloc'd block
    CObject3D *mesh = nullptr;           // not owned
    int32_t staticCount = 0;
    SharedByte woken;                    // set by other bodies' wake jobs
    uint8_t fullMesh = 0;
    uint8_t worldCollision = 1;
    uint8_t fluid = 0;
    uint8_t meshBall = 0;
    int32_t moving = 0;
    float fluidViscosity = 0.0f;
    float fluidTemperature = 0.0f;
    // A move that a collision test made during the collision phase, applied
    // by the step once the phase is over (CPhysic::MoveBody).
    CVector pendingPosition{};
    uint8_t pendingMove = 0;
    // 1 when the body's last collision phase found nothing under or around
    // it, and before its first: a body in free flight does not come to rest.
    uint8_t unsupported = 1;
    // The velocity the last step left the body with, and 1 until the first
    // sub-step of a step that found a different one: a velocity set between
    // steps (by a script) has not had a sub-step to move the body yet.
    CVector stepEndVelocity{};
    uint8_t launched = 0;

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

    // Shape set-up.
    void IsACube();
    void IsASphere();
    void IsAPob();
    void IsASphereTree();   // a previous sphere tree is released first
    void IsACylinder();
    void IsAMesh();
    void IsAMeshBall();
    void IsAFullMesh();
    void InitCube_x(float half, CVector axis);
    void InitCube_y(float half, CVector axis);
    void InitCube_z(float half, CVector axis);
    void InitCylinder(float r, float length, CVector axis);
    void InitRadius(float r) { radius = r; }
    void SetMass(float m) {
        mass = m;
        invMass = 1.0f / m;
    }
    void SetRestitution(float r) { restitution = r; }

    // Mass properties and state.
    void InertiaTensor();
    void Reset();
    void ResetWoQ() { Reset(); }
    // Orientation from Euler angles in degrees: qz, then qy, then qx, each
    // a rotation by minus the angle about its axis.
    void SetEulerOrientation(float ax, float ay, float az);
    // Rotation of the orientation, then the move to the position.
    CMatrix ActualMatrix() const;
    // Rotation of the orientation only.
    CMatrix ActualOrientationMatrix() const;
    // orientationMatrix, worldMatrix and the world inertia tensors from the
    // orientation and the position.
    void SetWorldMatrices();
};

// The global anchor body of fixed joints; never added to a world.
extern CPhysicObject FIXED;
