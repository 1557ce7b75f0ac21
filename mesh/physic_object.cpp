/*
 * Gives a rigid body its collision shape, its mass properties and the matrices that follow from
 * its orientation and position. A shape call sets the kind, the Init calls add dimensions, and
 * InertiaTensor reads both along with the mass, so it has to run after them. SetWorldMatrices then
 * turns the body-frame tensors into the world and goes stale as soon as the orientation, position
 * or tensor changes.
 */
#include "mesh/physic_object.h"

#include "mesh/pob.h"

#include <cstdlib>

CPhysicObject FIXED;

void CSphereTree::Free() {
    count = 0;
    free(nodes);
    nodes = nullptr;
    capacity = 0;
}

CPhysicObject::CPhysicObject() {
    // Identity tensors keep the reciprocals in InertiaTensor finite for a body without a shape,
    // whose tensor is left untouched there.
    inertia.Id();
    inverseInertia.Id();
    worldInverseInertia.Id();
    worldInertia.Id();
    worldMatrix.Id();
    orientationMatrix.Id();
    appliedForce.Init(0.0f, 0.0f, 0.0f);
}

CPhysicObject::~CPhysicObject() {
    Free();
    free(spherePartition);
    spherePartition = nullptr;
}

void CPhysicObject::Free() {
    if (sphereTree) {
        sphereTree->Free();
        delete sphereTree;
        // Nulling both pointers lets the destructor call Free again after an explicit Free without
        // a double release.
        sphereTree = nullptr;
    }
    FreePob(pob);
    pob = nullptr;
}

// Each node must hang from one link only, since a shared node would be deleted twice.
void CPhysicObject::FreePob(CPOB *box) {
    if (!box) return;
    FreePob(box->Extra);
    FreePob(box->Child1);
    FreePob(box->Child2);
    delete box;
}

// --- Shapes -------------------------------------------------------------

void CPhysicObject::IsACube() {
    shapeType = 1;
    fullMesh = 0;
    mesh = nullptr;
}

void CPhysicObject::IsASphere() {
    shapeType = 2;
    fullMesh = 0;
    mesh = nullptr;
}

void CPhysicObject::IsAPob() {
    shapeType = 3;
    fullMesh = 0;
    mesh = nullptr;
}

void CPhysicObject::IsASphereTree() {
    if (sphereTree) {
        sphereTree->Free();
        delete sphereTree;
    }
    sphereTree = new CSphereTree();
    shapeType = 4;
    fullMesh = 0;
    mesh = nullptr;
}

void CPhysicObject::IsACylinder() {
    shapeType = 5;
    fullMesh = 0;
    mesh = nullptr;
}

void CPhysicObject::IsAMesh() {
    // Unlike the primitive shapes, the mesh kinds keep the mesh pointer.
    shapeType = 6;
    fullMesh = 0;
    meshBall = 0;
}

void CPhysicObject::IsAMeshBall() {
    shapeType = 6;
    fullMesh = 0;
    meshBall = 1;
}

void CPhysicObject::IsAFullMesh() {
    shapeType = 6;
    fullMesh = 1;
    meshBall = 0;
}

void CPhysicObject::InitCube_x(float half, CVector axis) {
    axis.Normalise();
    axisX = axis;
    halfX = half;
}

void CPhysicObject::InitCube_y(float half, CVector axis) {
    axis.Normalise();
    axisY = axis;
    halfY = half;
}

void CPhysicObject::InitCube_z(float half, CVector axis) {
    axis.Normalise();
    axisZ = axis;
    halfZ = half;
}

// The length is the full length, whereas the cube calls take half sizes.
void CPhysicObject::InitCylinder(float r, float length, CVector axis) {
    axis.Normalise();
    cylinderAxis = axis;
    cylinderLength = length;
    radius = r;
}

// --- Mass properties ------------------------------------------------------

static void BoxDiagonal(float hx, float hy, float hz, float m, float *d) {
    // Half sizes become full sizes for the solid box formula: halves 1, 2, 3 with mass 12 give 2,
    // 4, 6 and the diagonal 52, 40, 20.
    const float a = 2.0f * hx, b = 2.0f * hy, c = 2.0f * hz;
    const float k = m * (1.0f / 12.0f);
    d[0] = (b * b + c * c) * k;
    d[1] = (a * a + c * c) * k;
    d[2] = (a * a + b * b) * k;
}

void CPhysicObject::InertiaTensor() {
    float d[3];
    bool set = true;
    switch (shapeType) {
    case 1:
        BoxDiagonal(halfX, halfY, halfZ, mass, d);
        break;
    case 2:
        d[0] = d[1] = d[2] = 0.4f * mass * radius * radius;
        break;
    case 5:
        // Solid cylinder with its own axis as z: mass 12, radius 1 and length 2 give about 7
        // across the axis and 6 around it.
        d[0] = d[1] = 0.25f * mass * (radius * radius + cylinderLength * cylinderLength * 0.3333333f);
        d[2] = 0.5f * mass * radius * radius;
        break;
    case 6:
        if (meshBall) {
            d[0] = d[1] = d[2] = 0.4f * mass * radius * radius;
            break;
        }
        [[fallthrough]];  // otherwise the mesh's root box
    case 3:
    case 4:
        if (pob) {
            // Max serves as the half size, which holds for boxes re-centred so that Min is -Max.
            BoxDiagonal(pob->Max[0], pob->Max[1], pob->Max[2], mass, d);
        } else {
            // A tree-shaped body without its tree: keep the tensor.
            set = false;
        }
        break;
    default:
        set = false;
        break;
    }
    if (set) {
        inertia.Id();
        inertia.m[0] = d[0];
        inertia.m[5] = d[1];
        inertia.m[10] = d[2];
    }
    // Inverting entry by entry works because the tensor is diagonal; it needs non-zero entries, so
    // mass and dimensions come first.
    inverseInertia.Id();
    inverseInertia.m[0] = 1.0f / inertia.m[0];
    inverseInertia.m[5] = 1.0f / inertia.m[5];
    inverseInertia.m[10] = 1.0f / inertia.m[10];
}

// Stops the motion but keeps position, orientation and appliedForce.
void CPhysicObject::Reset() {
    velocity.Init(0.0f, 0.0f, 0.0f);
    force.Init(0.0f, 0.0f, 0.0f);
    angularVelocity.Init(0.0f, 0.0f, 0.0f);
    torque.Init(0.0f, 0.0f, 0.0f);
    spinAxis.Init(0.0f, 0.0f, 0.0f);
    endOrientation = orientation;
    startOrientation = orientation;
}

void CPhysicObject::SetEulerOrientation(float ax, float ay, float az) {
    // Minus pi / 180, so 90 degrees becomes about -1.5708 radians.
    const float k = -0.017453292f;
    CQuaternion qx, qy, qz;
    qx.AxisAngle(MakeVector(1.0f, 0.0f, 0.0f), ax * k);
    qy.AxisAngle(MakeVector(0.0f, 1.0f, 0.0f), ay * k);
    qz.AxisAngle(MakeVector(0.0f, 0.0f, 1.0f), az * k);
    orientation.Id();
    orientation = ((orientation * qz) * qy) * qx;
}

CMatrix CPhysicObject::ActualMatrix() const {
    CMatrix m;
    m.Id();
    m.OrientationQuaternion(orientation);
    m.Translation(position);
    return m;
}

CMatrix CPhysicObject::ActualOrientationMatrix() const {
    CMatrix m;
    m.Id();
    m.OrientationQuaternion(orientation);
    return m;
}

void CPhysicObject::SetWorldMatrices() {
    const CMatrix R = ActualOrientationMatrix();
    orientationMatrix = R;
    worldMatrix = R;
    worldMatrix.Translation(position);
    CMatrix Rt;
    Rt.Transpose(R);
    // The transpose serves as the inverse of a pure rotation, so R must come from a unit
    // quaternion and carry no translation.
    worldInverseInertia = Rt * inverseInertia * R;
    worldInertia = Rt * inertia * R;
}
