// The destruction built-ins: the sphere partition switch, the destruction kind
// and the breaking of objects into physics pieces.
#include "core/random_table.h"
#include "mesh/cut_cleanup.h"
#include "mesh/generator.h"
#include "mesh/object3d.h"
#include "physics/destruction.h"
#include "physics/physics_env.h"
#include "scene/scene_passes.h"
#include "scene/scene_release.h"
#include "scene/world_buffers.h"
#include "scene/wox.h"
#include "builtins/builtins_hosts.h"
#include "script/script_types.h"
#include "spatial/bsp_volumic.h"

#include <cmath>

// --- Built-ins ----------------------------------------------------------------

namespace {

// The environment's world, added object n and its prop body, when all three
// exist.
struct DestroyTarget {
    WOX *scene = nullptr;
    CPhysic *world = nullptr;
    CObject3D *object = nullptr;
    CPhysicObject *body = nullptr;
};

bool FindTarget(int env, int n, DestroyTarget *t) {
    t->scene = SceneInUse();
    WOX *s = t->scene;
    if (!s || env < 0 || env >= PHYSIC_ENV_SLOTS || n < 0 || n >= PHYSIC_PROPS) return false;
    if (n >= s->nbAddedObjects || n >= WOX_MAX_OBJECTS) return false;
    t->world = EnvPhysic[env];
    t->object = s->addedObjects[n];
    t->body = Props[n];
    return t->world && t->object && t->body;
}

// The object's rotation as a matrix (its placement without the move).
CMatrix RotationOf(const CObject3D *o) {
    CMatrix R;
    R.Id();
    R.RotationDegre(o->Rot.x, o->Rot.y, o->Rot.z);
    return R;
}

// Steps 1 to 5 of a destruction: the object placed from its matrix, the
// cut normal *N from the random table and the body's motion, the cut.
// False, with nothing kept, unless both parts came out.
bool FirstCut(DestroyTarget &t, CVector *N, CObject3D **behind, CObject3D **front) {
    CObject3D *O = t.object;
    const float *M = O->World.m;
    O->Coo.Init(M[12], M[13], M[14]);
    O->Rot = PhysicEulers(M);
    CVector r;
    r.x = (float)(FILE_RAND[pos_RAND & 65535] % 100);
    r.y = (float)(FILE_RAND[(pos_RAND + 1) & 65535] % 100);
    r.z = (float)(FILE_RAND[(pos_RAND + 2) & 65535] % 100);
    pos_RAND = (pos_RAND + 3) & 65535;
    r.Normalise();
    CVector v = t.body->velocity;
    v.Normalise();
    CVector p;
    p.Base(v, 0);
    *N = p + r;
    N->Normalise();
    *behind = *front = nullptr;
    CuttingPlane(O, N->x, N->y, N->z, 0.0f, behind, front);
    if (*behind && *front) return true;
    FreeMesh(*behind);
    FreeMesh(*front);
    return false;
}

// The pieces become added objects k, k + 1, ... and props of env with the
// destroyed body's motion. The pieces sat where their halves were in the
// object's frame: their centres move with the object's rotation.
void EnterPieces(DestroyTarget &t, int env, CObject3D **pieces, int count) {
    WOX *s = t.scene;
    const CMatrix R = RotationOf(t.object);
    for (int i = 0; i < count; i++) {
        CObject3D *p = pieces[i];
        p->Coo = t.object->Coo + (p->Coo - t.object->Coo) * R;
        p->Group = s->SceneID;
        const int k = s->nbAddedObjects;
        // What an earlier object of this slot left behind goes first.
        PhysicsReleaseAdded(s, k);
        s->SRCleanWOAdded(k);
        RemoveMeshFromWorlds(s->addedObjects[k]);
        FreeMesh(s->addedObjects[k]);
        p->Modified = 1;
        s->addedObjects[k] = p;
        s->AddedVisible[k] = 1;
        s->AddedAnimated[k] = 0;
        s->AddedTag[k] = (uint8_t)(VALUE_MESHOUILLE & 0xFF);
        s->nbAddedObjects = k + 1;
    }
    const int first = s->nbAddedObjects - count;
    for (int i = 0; i < count; i++) {
        const int k = first + i;
        s->CreateVertexBufferAdded(k);
        PhysicsAddProp(env, k);
        if (CPhysicObject *b = Props[k]) {
            b->staticCount = STATIC_METHOD_VALUE;
            b->velocity = t.body->velocity;
            b->angularVelocity = t.body->angularVelocity;
            b->resting = 0;
            b->forcePoint = CollisionPoint;
            b->appliedForce.Init(0.0f, 0.0f, 0.0f);
        }
    }
}

float PieceMass(int k) { return Props[k] ? Props[k]->mass : 0.0f; }

void PushPiece(int k, const CVector &f) {
    if (Props[k]) Props[k]->appliedForce = f;
}

}  // namespace

int script_sphere_partition(Variable *params) {
    VALUE_SPHERE_PARTITION = params[0].int_value;
    return 0;
}

int script_destroy_type(Variable *params) {
    VALUE_MESHOUILLE = params[0].int_value;
    return 0;
}

int script_destroy_simple_added(Variable *params) {
    const int env = params[0].int_value, n = params[1].int_value;
    DestroyTarget t;
    if (!FindTarget(env, n, &t) || t.scene->nbAddedObjects + 2 > WOX_MAX_OBJECTS) return -1;
    CObject3D *A = nullptr, *F = nullptr;
    CVector N;
    if (!FirstCut(t, &N, &A, &F)) return -1;
    t.scene->AddedVisible[n] = 0;
    if (t.world->isTemporary(t.body)) t.world->delTemporary(t.body);
    t.object->MatrixMode = 0;
    const int old = t.scene->nbAddedObjects;
    CObject3D *pieces[2] = {F, A};
    EnterPieces(t, env, pieces, 2);
    // Pushed apart along the cut normal, each with the other's mass.
    const CVector Nw = N * RotationOf(t.object);
    PushPiece(old, Nw * PieceMass(old + 1));
    PushPiece(old + 1, Nw * -PieceMass(old));
    t.scene->BoxesAdded(old);
    return 0;
}

int script_destroy_added(Variable *params) {
    const int env = params[0].int_value, n = params[1].int_value;
    DestroyTarget t;
    if (!FindTarget(env, n, &t) || t.scene->nbAddedObjects + 3 > WOX_MAX_OBJECTS) return -1;
    CObject3D *A = nullptr, *F = nullptr;
    CVector N;
    if (!FirstCut(t, &N, &A, &F)) return -1;
    const float theta = (float)(FILE_RAND[pos_RAND & 65535] % 70 + 20);
    pos_RAND = (pos_RAND + 1) & 65535;
    CMatrix Ry;
    Ry.Id();
    Ry.RotationDegre(0.0f, theta, 0.0f);
    const CVector N3 = (N * -1.0f) * Ry;
    CObject3D *F1 = nullptr, *F2 = nullptr;
    CuttingPlane(F, N3.x, N3.y, N3.z, 0.0f, &F1, &F2);
    FreeMesh(F);
    if (!F1 || !F2) {
        FreeMesh(A);
        FreeMesh(F1);
        FreeMesh(F2);
        return -1;
    }
    t.scene->AddedVisible[n] = 0;
    // A prop that the world does not hold gets no pieces; it stays hidden.
    if (!t.world->isTemporary(t.body)) {
        FreeMesh(A);
        FreeMesh(F1);
        FreeMesh(F2);
        return -1;
    }
    t.world->delTemporary(t.body);
    t.object->MatrixMode = 0;
    const int old = t.scene->nbAddedObjects;
    CObject3D *pieces[3] = {A, F1, F2};
    EnterPieces(t, env, pieces, 3);
    // The two halves of the second cut are pushed towards each other along
    // its normal: the one behind the plane by its own mass, the one in front
    // by the first piece's mass; the first piece gets no push.
    const CVector Nw = N3 * RotationOf(t.object);
    PushPiece(old + 2, Nw * -PieceMass(old));
    PushPiece(old + 1, Nw * PieceMass(old + 1));
    t.scene->BoxesAdded(old);
    return 0;
}

void RestoreBaseAdded(WOX *s) {
    if (!s) return;
    const int base = std::max(0, s->AddedBaseCount);
    const int count = std::min(s->nbAddedObjects, (int)WOX_MAX_OBJECTS);
    if (base >= count) return;
    for (int i = base; i < count; i++) {
        s->SRCleanWOAdded(i);
        // The body leaves every world (and joint) before it is destroyed.
        PhysicsReleaseAdded(s, i);
        RemoveMeshFromWorlds(s->addedObjects[i]);
        FreeMesh(s->addedObjects[i]);
    }
    s->nbAddedObjects = base;
}

int script_restore_objects_added(Variable *) {
    RestoreBaseAdded(SceneInUse());
    return 0;
}
