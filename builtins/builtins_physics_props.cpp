// Script built-ins of props: added objects that take part in a physics
// environment as rigid bodies. Making and removing props, their kinds and
// tags, their pose, velocities and forces, static and dynamic, mass and
// materials, and the matrix and Euler conversions of scripts.
//
// Props are named by added-object number. A number outside 0..8191, an
// added object that is not in the scene or a prop slot without a body does
// nothing and answers the built-in's failure value (0, or -1.0 for
// getPropVitesseNorm); vector and matrix arguments without room are left
// alone (builtins/builtins_args.h).
#include "mesh/object3d.h"
#include "mesh/pob.h"
#include "mesh/sphere_partition.h"
#include "physics/physics_env.h"
#include "scene/scene_passes.h"
#include "scene/wox.h"
#include "builtins/builtins_args.h"
#include "builtins/builtins_hosts.h"
#include "script/script_types.h"

#include <cmath>

namespace {

int PropI(Variable *p, int k) { return p[k].int_value; }
float PropF(Variable *p, int k) { return p[k].float_value; }

CPhysicObject *PropBody(int n) { return n >= 0 && n < PHYSIC_PROPS ? Props[n] : nullptr; }
CPhysicObject *PropOf(Variable *p) { return PropBody(PropI(p, 0)); }

CObject3D *PropAdded(WOX *s, int n) {
    const int count = s->nbAddedObjects < WOX_MAX_OBJECTS ? s->nbAddedObjects : WOX_MAX_OBJECTS;
    return n >= 0 && n < count ? s->addedObjects[n] : nullptr;
}

CPhysic *PropWorld(int env) { return env >= 0 && env < PHYSIC_ENV_SLOTS ? EnvPhysic[env] : nullptr; }

// Sphere-partition level of a mesh prop of F faces: the setting when it is
// not negative, else by face count.
int PropPartitionLevel(int faces) {
    if (VALUE_SPHERE_PARTITION >= 0) return VALUE_SPHERE_PARTITION;
    if (faces >= 161) return 4;
    if (faces >= 41) return 3;
    if (faces >= 17) return 2;
    return 0;
}

// What propDynamic gives: the weight applied once at the centre, velocities
// zero, awake with the rest value of the settings.
void PropWake(CPhysicObject *b, int staticCount) {
    b->appliedForce.Init(0.0f, b->mass * 9.81f, 0.0f);
    b->forcePoint = b->position;
    b->velocity.Init(0.0f, 0.0f, 0.0f);
    b->angularVelocity.Init(0.0f, 0.0f, 0.0f);
    b->resting = 0;
    b->staticCount = staticCount;
}

CVector PropZero() { return MakeVector(0.0f, 0.0f, 0.0f); }

}  // namespace

// Makes added object n a prop of environment env (also the routine of the
// link and deformable built-ins). 0 when made; -1 for a number outside the
// tables or an added object of radius 0, which makes nothing.
int PhysicsAddProp(int env, int n) {
    WOX *s = SceneInUse();
    CObject3D *mesh = PropAdded(s, n);
    if (!mesh || env < 0 || env >= PHYSIC_ENV_SLOTS) return -1;
    if ((mesh->nFaces > 0 && !mesh->Faces) || (mesh->nVertices > 0 && !mesh->Vertices)) return -1;
    // A radius of 0 (no vertices, or all at the centre) gives a body of mass
    // 0, whose inverse mass is infinite.
    if (!(mesh->CalculateRadius() > 0.0f)) return -1;
    // The body this object had leaves every world that still lists it.
    FreeProp(n);

    CPhysicObject *b = new CPhysicObject();
    Props[n] = b;
    b->jointed = 0;
    TagAdded[n] = env;
    mesh->LinkJoint = nullptr;

    for (int f = 0; f < mesh->nFaces; f++) mesh->Faces[f].Tag = 0;
    b->pob = genPob.POBFrom2(mesh, 0, 0);

    const int kind = s->AddedTag[n];
    switch (kind) {
    case PROP_KIND_BOX: b->IsAPob(); break;
    case PROP_KIND_CYLINDER_X:
    case PROP_KIND_CYLINDER_Y:
    case PROP_KIND_CYLINDER_Z:
    case PROP_KIND_MESH: b->IsAMesh(); break;
    case PROP_KIND_SPHERE: b->IsASphere(); break;
    case PROP_KIND_FULLMESH: b->IsAFullMesh(); break;
    default: break;  // the constructor's shape
    }
    if (kind != PROP_KIND_BOX && kind != PROP_KIND_SPHERE) {
        mesh->CalculateSphereFaceOnCoef1();
        b->mesh = mesh;
        const int level = PropPartitionLevel(mesh->nFaces);
        b->spherePartition = level > 0 ? mesh->CreateSpherePartition(level) : nullptr;
    }

    const float r = mesh->CalculateRadius();
    mesh->Radius = r;
    const float V = r * r * 4.1887903f * r;
    mesh->Volume = V;
    b->InitRadius(r);
    b->support = nullptr;

    const float mass = MASSADDENV >= 0.0f ? MASSADDENV : (V > 0.0f ? K_MUL_MASS * std::sqrt(V) : 0.0f);
    b->SetMass(mass);
    b->SetRestitution(OBJ_RESPONSE);
    b->Reset();
    b->InertiaTensor();

    b->position = mesh->Coo;
    b->predictedPosition = b->startPosition = mesh->Coo;
    b->velocity = b->angularVelocity = b->appliedForce = b->forcePoint = PropZero();
    b->force = b->torque = b->spinAxis = b->stepDisplacement = PropZero();
    b->orientation.Id();
    b->endOrientation.Id();
    b->startOrientation.Id();
    b->resting = 1;
    b->orientation.SetEuler(mesh->Rot.x, mesh->Rot.y, mesh->Rot.z);
    b->staticCount = 0;
    b->friction = OBJ_FRICTION;

    CPhysic *w = EnvPhysic[env];
    if (w && !w->isTemporary(b)) w->addTemporary(b);
    return 0;
}

// --- Creation and tags ----------------------------------------------------

int script_add_prop(Variable *params) {
    PhysicsAddProp(PropI(params, 0), PropI(params, 1));
    return 0;
}

int script_set_added_prop(Variable *params) {
    const int n = PropI(params, 0);
    if (n >= 0 && n < WOX_MAX_OBJECTS) SceneInUse()->AddedTag[n] = (uint8_t)(PropI(params, 1) & 0xFF);
    return 0;
}

int script_reset_tags(Variable *) {
    for (int i = 0; i < 8192; i++) TagAdded[i] = -666;
    return 0;
}

int script_set_added_linkcollision(Variable *params) {
    if (CPhysicObject *b = PropOf(params)) b->linkCollision = PropI(params, 1) == 1 ? 1 : 0;
    return 0;
}

int script_del_prop(Variable *params) {
    const int n = PropI(params, 1);
    CPhysic *w = PropWorld(PropI(params, 0));
    CPhysicObject *b = PropBody(n);
    if (!w || !b || !w->isTemporary(b)) return 0;
    const CMatrix M = b->ActualMatrix();
    w->delTemporary(b);
    CObject3D *o = PropAdded(SceneInUse(), n);
    if (o && o->MatrixMode != 0) {
        o->Coo.Init(M.m[12], M.m[13], M.m[14]);
        o->Rot = PhysicEulers(M.m);
        o->MatrixMode = 0;
    }
    return 0;
}

int script_prop_set_K_mass(Variable *params) {
    K_MUL_MASS = PropF(params, 0);
    return 0;
}

int script_set_static_method(Variable *params) {
    STATIC_METHOD_VALUE = PropI(params, 0);
    return 0;
}

int script_env_params_fluid(Variable *params) {
    CPhysic *w = PropWorld(PropI(params, 0));
    if (!w) return 0;
    w->envFluidViscosity = PropF(params, 1);
    w->envFluidTemperature = PropF(params, 2);
    w->envFluidDistance = PropF(params, 3);
    return 0;
}

// --- Pose and motion --------------------------------------------------------

int script_set_prop_position(Variable *params) {
    CPhysicObject *b = PropOf(params);
    CVector v;
    if (b && ArgVector(params[1], &v)) b->position = v;
    return 0;
}

int script_set_prop_orientation(Variable *params) {
    CPhysicObject *b = PropOf(params);
    CVector v;
    if (!b || !ArgVector(params[1], &v)) return 0;
    b->orientation.Id();
    b->orientation.SetEuler(v.x, v.y, v.z);
    return 0;
}

int script_set_prop_vitesse(Variable *params) {
    CPhysicObject *b = PropOf(params);
    CVector v;
    if (b && ArgVector(params[1], &v)) b->velocity = v;
    return 0;
}

int script_set_prop_angularvelocity(Variable *params) {
    CPhysicObject *b = PropOf(params);
    CVector v;
    if (b && ArgVector(params[1], &v)) b->angularVelocity = v;
    return 0;
}

int script_get_prop_position(Variable *params) {
    if (CPhysicObject *b = PropOf(params)) SetArgVector(params[1], b->position);
    return 0;
}

int script_get_prop_orientation(Variable *params) {
    if (CPhysicObject *b = PropOf(params)) SetArgVector(params[1], PhysicEulers(b->ActualOrientationMatrix().m));
    return 0;
}

int script_get_prop_vitesse(Variable *params) {
    if (CPhysicObject *b = PropOf(params)) SetArgVector(params[1], b->velocity);
    return 0;
}

int script_get_prop_force(Variable *params) {
    if (CPhysicObject *b = PropOf(params)) SetArgVector(params[1], b->appliedForce);
    return 0;
}

int script_get_prop_angularvelocity(Variable *params) {
    if (CPhysicObject *b = PropOf(params)) SetArgVector(params[1], b->angularVelocity);
    return 0;
}

float script_get_prop_vitesse_norm(Variable *params) {
    CPhysicObject *b = PropOf(params);
    if (!b) return -1.0f;
    const CVector &v = b->velocity;
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// The script's matrix is the transpose of the engine's: member a(r)(c)
// holds engine element (c)(r), which is the engine's storage order.
int script_get_prop_matrix(Variable *params) {
    if (CPhysicObject *b = PropOf(params)) SetArgMatrixByStorage(params[1], b->ActualMatrix());
    return 0;
}

int script_get_prop_matrix_orientation(Variable *params) {
    if (CPhysicObject *b = PropOf(params)) SetArgMatrixByStorage(params[1], b->ActualOrientationMatrix());
    return 0;
}

int script_isstaticadd(Variable *params) {
    CPhysicObject *b = PropOf(params);
    return b && b->resting ? 1 : 0;
}

// --- Static and dynamic, mass and forces -----------------------------------

int script_prop_statique(Variable *params) {
    if (CPhysicObject *b = PropOf(params)) {
        b->resting = 1;
        b->velocity = b->angularVelocity = PropZero();
    }
    return 0;
}

int script_prop_dynamic(Variable *params) {
    if (CPhysicObject *b = PropOf(params)) {
        b->resting = 0;
        b->staticCount = STATIC_METHOD_VALUE;
        b->velocity = b->angularVelocity = PropZero();
    }
    return 0;
}

int script_prop_dynamic_gravity(Variable *params) {
    if (CPhysicObject *b = PropOf(params)) PropWake(b, STATIC_METHOD_VALUE);
    return 0;
}

int script_prop_dynamic_gravity_wait(Variable *params) {
    if (CPhysicObject *b = PropOf(params)) PropWake(b, PropI(params, 1));
    return 0;
}

int script_prop_dynamic_push(Variable *params) {
    CPhysicObject *b = PropOf(params);
    if (!b) return 0;
    const CVector v = MakeVector(PropF(params, 1), PropF(params, 2), PropF(params, 3));
    b->appliedForce = v * (b->mass * 9.81f);
    const float l2 = v.x * v.x + v.y * v.y + v.z * v.z;
    b->forcePoint = b->position;
    if (l2 > 0.0f) b->forcePoint = b->position - v * (b->radius / std::sqrt(l2));
    b->resting = 0;
    b->staticCount = STATIC_METHOD_VALUE;
    return 0;
}

int script_prop_set_force(Variable *params) {
    CPhysicObject *b = PropOf(params);
    if (!b) return 0;
    b->resting = 0;
    b->appliedForce = MakeVector(PropF(params, 1), PropF(params, 2), PropF(params, 3)) * b->mass;
    b->forcePoint = b->position;
    b->staticCount = STATIC_METHOD_VALUE;
    return 0;
}

int script_prop_set_mass(Variable *params) {
    CPhysicObject *b = PropOf(params);
    const float m = K_MUL_MASS * PropF(params, 1);
    // A body of no (or no finite) mass would step to infinite speeds.
    if (!b || !std::isfinite(m) || !std::isfinite(1.0f / m)) return 0;
    b->SetMass(m);
    b->SetRestitution(OBJ_RESPONSE);
    b->Reset();
    b->InertiaTensor();
    return 0;
}

int script_prop_set_restitution(Variable *params) {
    CPhysicObject *b = PropOf(params);
    if (!b) return 0;
    b->SetRestitution(PropF(params, 1));
    b->Reset();
    b->InertiaTensor();
    return 0;
}

int script_prop_nocolliding(Variable *params) {
    if (CPhysicObject *b = PropOf(params)) b->noCollision = PropI(params, 1) == 1 ? 0 : 1;
    return 0;
}

int script_prop_fluid(Variable *params) {
    if (CPhysicObject *b = PropOf(params)) {
        b->fluid = 1;
        b->fluidViscosity = PropF(params, 1);
        b->fluidTemperature = PropF(params, 2);
    }
    return 0;
}

// --- Conversions ------------------------------------------------------------

int script_convertmatrix_to_position(Variable *params) {
    const Variable &m = params[0];
    if (!ArgHasFloats(m, 16)) return 0;
    // a41, a42, a43 in the member order a11, a21, a31, a41, a12, ...
    SetArgVector(params[1], MakeVector(m.float_storage[3], m.float_storage[7], m.float_storage[11]));
    return 0;
}

int script_convertmatrix_to_eulers(Variable *params) {
    const Variable &m = params[0];
    if (!ArgHasFloats(m, 16)) return 0;
    SetArgVector(params[1], PhysicEulers(m.float_storage));
    return 0;
}

int script_convertvector_to_eulers(Variable *params) {
    CVector d;
    if (!ArgVector(params[0], &d)) return 0;
    const float l2 = d.x * d.x + d.y * d.y + d.z * d.z;
    if (l2 > 0.0f) d = d * (1.0f / std::sqrt(l2));
    CMatrix R;
    R.Id();
    const CVector origin = PropZero();
    switch (PropI(params, 1)) {
    case 0: R.Orientation_x(origin, d); break;
    case 1: R.Orientation_y(origin, d); break;
    case 2: R.Orientation_z(origin, d); break;
    default: break;
    }
    SetArgVector(params[2], PhysicEulers(R.m));
    return 0;
}
