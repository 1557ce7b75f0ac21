// The physics world's tables: construction, bodies, planes, collision
// meshes, pair bits, Init and Reset.
#include "physics/physic.h"

#include "mesh/object3d.h"
#include "mesh/pob.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

// Rest speeds that PhysicsScriptStartResets and PhysicsResetSettings put back to 0.03, so a value
// set by one run does not carry into the next.
float CONSTANT_STATIC_VELOCITY = 0.03f;
float CONSTANT_STATIC_TORQUE = 0.03f;
float CONSTANT_STATIC_VELOCITY_SQUARE = 0.03f * 0.03f;
float CONSTANT_STATIC_TORQUE_SQUARE = 0.03f * 0.03f;
float KD = 2.0f;
float KDa = 4.0f;
float COEF_ENVELOPPE = 0.0f;
bool PhysicMultithreadToggle = true;
CVector DYNAMIC_WIND_FORCE{};

void SetPhysicWindForce(CVector wind) { DYNAMIC_WIND_FORCE = wind; }

// sysconf gives -1 on failure; that and 0 become 1, so callers can size a thread count from the
// result without a check.
int getNumThreads() {
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? (int)n : 1;
}

// One cell for each ordered pair of bodies: pair (a, b) is at a * PHYSIC_MAX_BODIES + b, so (b, a)
// is a different cell.
static const int PAIR_CELLS = PHYSIC_MAX_BODIES * PHYSIC_MAX_BODIES;

CPhysic::CPhysic() {
    // The trailing parentheses zero the table, so no pair starts out marked; without them the
    // cells would hold whatever the heap had.
    pairBits = new uint8_t[PAIR_CELLS]();
    pairBitsC = new std::atomic<uint8_t>[PAIR_CELLS]();
    for (int i = 0; i < PHYSIC_MAX_JOINTS; i++) joints[i] = nullptr;
    for (int i = 0; i < PHYSIC_BODY_SLOTS; i++) bodies[i] = nullptr;
    for (int i = 0; i < PHYSIC_MAX_BODIES; i++) {
        velocitySnapshot[i].Init(0.0f, 0.0f, 0.0f);
        particleBodyForce[i].Init(0.0f, 0.0f, 0.0f);
        particleBodyTorque[i].Init(0.0f, 0.0f, 0.0f);
        heightOrder[i].y = 0.0f;
        // The order starts as the identity, so each body number is present exactly once before
        // anything is sorted.
        heightOrder[i].body = i;
    }
    for (int i = 0; i < PHYSIC_MAX_PLANES; i++) {
        planes[i].Init(0.0f, 0.0f, 0.0f, 0.0f);
        planeRestitution[i] = 0.0f;
        planeFriction[i] = 0.0f;
    }
}

// The bodies and the objects behind the meshes are borrowed and are not deleted here. The pool
// goes first, while the tables released after it still exist.
CPhysic::~CPhysic() {
    delete pool;
    FreeJoints();
    ParticlesFree();
    delete[] pairBits;
    delete[] pairBitsC;
}

// Returns 0 with nothing changed when obj is null or the table is full. On success obj itself is
// altered too: its face tags are rewritten and its Moving flag is cleared. Calculate has to come
// before the loop that reads the vertices' Calc positions.
int CPhysic::AddMesh(CObject3D *obj, float restitution, float friction, int depth) {
    if (!obj || meshCount >= PHYSIC_MAX_MESHES) return 0;
    const int n = meshCount;
    obj->Calculate();
    CCollisionMesh &slot = meshes[n];
    slot.Init(obj, restitution, friction, depth);
    // The tag holds the slot number in steps of 16384, so the faces of slot 2 carry 32768. It must
    // be rewritten whenever the mesh changes slot, as RemoveMeshFromWorlds does.
    for (int f = 0; f < obj->nFaces; f++) obj->Faces[f].Tag = n * 16384;
    obj->Moving = 0;
    // cutoffY only rises here: a top vertex at 25 lifts it to 35, and a lower mesh added later
    // leaves it there. Reset is what brings it down again.
    for (int v = 0; v < obj->nVertices; v++) cutoffY = std::max(cutoffY, obj->Vertices[v].Calc.y + 10.0f);
    // Both ends of the motion start at the current pose, so a newly added mesh has no movement
    // between them.
    slot.PrevCoo = obj->Coo;
    slot.NextCoo = obj->Coo;
    slot.PrevRot = obj->Rot;
    slot.NextRot = obj->Rot;
    meshCount = n + 1;
    return 1;
}

int CPhysic::AddPlan(float a, float b, float c, float d, float restitution, float friction) {
    if (planeCount >= PHYSIC_MAX_PLANES) return 0;
    planes[planeCount].Init(a, b, c, d);
    planes[planeCount].Normalise();
    planeRestitution[planeCount] = restitution;
    planeFriction[planeCount] = friction;
    planeCount++;
    return 1;
}

int CPhysic::NewObject(CPhysicObject *body) { return NewObject(body, false); }

// Appends the body and picks what it rests on: of the earlier bodies that are not jointed and that
// it touches, the one with the largest radius. With touching radii 1, 3 and 2 the support is the
// 3; on a tie the earlier body stays, and with none it is null. The body is stored and counted
// before the search because the collision test takes table indices.
int CPhysic::NewObject(CPhysicObject *body, bool flag) {
    if (!body || bodyCount >= PHYSIC_MAX_BODIES) return 0;
    const int n = bodyCount;
    bodies[n] = body;
    body->index = n;
    body->jointed = flag ? 1 : 0;
    body->support = nullptr;
    bodyCount = n + 1;
    float best = 0.0f;
    for (int j = 0; j < n; j++) {
        CPhysicObject *o = bodies[j];
        if (o->jointed) continue;
        if (IsObj1CollidingObj2(n, j, 0, 0) && o->radius > best) {
            body->support = o;
            best = o->radius;
        }
    }
    cutoffY = std::max(cutoffY, body->position.y + 10.0f);
    return 1;
}

// Removes one listing by moving the last body into its place, so the order is not kept: A B C D
// without B becomes A D C. An index held from before the call may therefore name another body. An
// unlisted body changes nothing.
void CPhysic::delTemporary(CPhysicObject *body) {
    const int k = IndexProp(body);
    if (k < 0) return;
    bodies[k] = bodies[bodyCount - 1];
    bodies[bodyCount - 1] = nullptr;
    bodyCount--;
    // The caller may delete the body next, so no remaining body may keep it as its support.
    for (int i = 0; i < bodyCount; i++)
        if (bodies[i]->support == body) bodies[i]->support = nullptr;
}

int CPhysic::IndexProp(const CPhysicObject *body) const {
    for (int i = 0; i < bodyCount; i++)
        if (bodies[i] == body) return i;
    return -1;
}

int CPhysic::numTemporary(const CPhysicObject *body) const {
    if (bodyCount < 1) return -1;
    return IndexProp(body);
}

// Marks each jointed pair in both orders, so a lookup finds it whichever body comes first: bodies
// 2 and 5 set row 2, column 5 and row 5, column 2. Each joints entry heads a linked list.
void CPhysic::TagCollisionLinks() {
    for (int i = 0; i < jointCount && i < PHYSIC_MAX_JOINTS; i++)
        for (const CPhysicJoint *j = joints[i]; j; j = j->next) {
            const int a = IndexProp(j->bodyA), b = IndexProp(j->bodyB);
            // IndexProp gives -1 for a body this world does not list; such a joint is skipped,
            // since a negative index would fall outside the table.
            if (a < 0 || b < 0 || a >= PHYSIC_MAX_BODIES || b >= PHYSIC_MAX_BODIES) continue;
            SetBitC(a * PHYSIC_MAX_BODIES + b);
            SetBitC(b * PHYSIC_MAX_BODIES + a);
        }
}

// Stops all bodies without moving them: positions and orientations stay, and both ends of the
// rotation are set to the current orientation before the inertia tensor is computed.
void CPhysic::Init() {
    for (int i = 0; i < bodyCount; i++) {
        CPhysicObject *b = bodies[i];
        b->velocity.Init(0.0f, 0.0f, 0.0f);
        b->force.Init(0.0f, 0.0f, 0.0f);
        b->torque.Init(0.0f, 0.0f, 0.0f);
        b->angularVelocity.Init(0.0f, 0.0f, 0.0f);
        b->spinAxis.Init(0.0f, 0.0f, 0.0f);
        b->endOrientation = b->orientation;
        b->startOrientation = b->orientation;
        b->InertiaTensor();
    }
}

void CPhysic::Reset() {
    // Far below any usual height, so the first mesh or body added afterwards sets the level
    // through its max.
    cutoffY = -100000.0f;
    for (int i = 0; i < meshCount; i++) meshes[i] = CCollisionMesh();
    meshCount = 0;
    // Only the count is cleared. The pointers stay in the array, so entries at or past bodyCount
    // must not be read.
    bodyCount = 0;
    planeCount = 0;
    ResetObjsArray();
}

void CPhysic::Free() {
    Reset();
    ParticlesFree();
}

void CPhysic::ResetObjsArray() {
    bodyCount = 0;
    FreeJoints();
}

// --- Box-tree volume and inertia ----------------------------------------

float CPhysic::CalculateVolumePOB(const CPOB *node) {
    float v = 0.0f;
    // Chains are walked in a loop, trees recursively.
    while (node) {
        // Max holds half extents, hence the factor 8: halves of 1, 2 and 3 make a box of 2 x 4 x 6
        // = 48. Overlapping boxes are each counted in full.
        const float box = 8.0f * node->Max[0] * node->Max[1] * node->Max[2];
        switch (node->Type) {
        case 2:
            return v + box;
        case 3:
            v += box;
            node = node->Child1;
            break;
        // A type 4 node adds no volume of its own; only the chain below it counts.
        case 4:
            node = node->Child1;
            break;
        default:
            v += CalculateVolumePOB(node->Child1);
            node = node->Child2;
            break;
        }
    }
    return v;
}

// Adds to the three diagonal elements and leaves the rest of the matrix alone, so the caller must
// clear it before the first box.
static void BoxInertia(const CPOB *n, CMatrix *out, float density) {
    const float hx = n->Max[0], hy = n->Max[1], hz = n->Max[2];
    // The mass of one sample: the box volume 8 * hx * hy * hz shared among 64^3 = 262144 points,
    // and 8 / 262144 is 3.051758e-05.
    const float dm = density * hx * hy * hz * 3.051758e-05f;
    // Sums of 64^3 samples in double: a float sum drifts by ~1e-3.
    double sx = 0.0, sy = 0.0, sz = 0.0;
    for (int i = 0; i < 64; i++) {
        // Samples run from -hx in steps of hx / 32, the last one at 31/32 of hx.
        const float x = i * hx / 32.0f - hx;
        for (int j = 0; j < 64; j++) {
            const float y = j * hy / 32.0f - hy;
            for (int k = 0; k < 64; k++) {
                const float z = k * hz / 32.0f - hz;
                // The point is taken through the box's centre and axes, so the moments are about
                // the origin of the tree's coordinates and a box placed off centre adds its
                // offset.
                const CVector p = n->Center + n->AxisX * x + n->AxisY * y + n->AxisZ * z;
                sx += (p.y * p.y + p.z * p.z) * dm;
                sy += (p.z * p.z + p.x * p.x) * dm;
                sz += (p.x * p.x + p.y * p.y) * dm;
            }
        }
    }
    out->m[0] += (float)sx;
    out->m[5] += (float)sy;
    out->m[10] += (float)sz;
}

void CPhysic::CalculateMatriceInertiePOB(const CPOB *node, CMatrix *out, float density) {
    while (node) {
        switch (node->Type) {
        case 2:
            BoxInertia(node, out, density);
            return;
        case 3:
            BoxInertia(node, out, density);
            node = node->Child1;
            break;
        default:
            CalculateMatriceInertiePOB(node->Child1, out, density);
            node = node->Child2;
            break;
        }
    }
}
