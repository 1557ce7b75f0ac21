/*
 * Holds the tables and settings that a scene run shares between its physics worlds, props and
 * collision copies, and releases them in an order that leaves no world pointing at freed memory.
 * Removing a single prop or mesh first takes it out of every world and then deletes it. The stop
 * of a run destroys all worlds first, so it can skip those searches. The start of a run only
 * forgets the prop pointers, which relies on a stop having freed them. Props, TagAdded and
 * AddedCopies share the added-object number as index and have to change together.
 */
#include "physics/physics_env.h"

#include "mesh/object3d.h"
#include "mesh/physic_object.h"
#include "physics/physic.h"
#include "scene/scene_passes.h"
#include "scene/wox.h"

#include <cmath>

CPhysic *EnvPhysic[PHYSIC_ENV_SLOTS];
CPhysicObject *Props[PHYSIC_PROPS];
Fonction *EnvPhysicFnText[PHYSIC_ENV_SLOTS];
float ANIM_DT_PHYSIC[PHYSIC_ENV_SLOTS];
float ACCUMULATION_DT[PHYSIC_ENV_SLOTS];
int32_t TagWOEnv[PHYSIC_ENV_SLOTS];
int32_t PHYSIC_ITERATIONS = 10;
int32_t PHYSIC_TAG = 0;

bool PHYSIC_FULL_PROCESSING = false;
bool PHYSIC_APPROXIMATION = false;
bool EnabledScaledTime = false;
int32_t SCALE_TIME_MUL = 2;
int32_t STATIC_METHOD_VALUE = 1;
int32_t PHYSIC_LOD = 0;
float ENV_RESPONSE = 0.3f, ENV_FRICTION = 0.3f;
float OBJ_RESPONSE = 0.5f, OBJ_FRICTION = 0.3f;
float MASSADDENV = -1.0f;
float K_MUL_MASS = 10.0f;
int32_t VALUE_SPHERE_PARTITION = -1;
float SEUIL_VREL_SOUND = 3.2f;
float K_SEUIL_VREL = 1.5f;
CVector CollisionPoint{0.0f, 0.0f, 0.0f};

namespace {

// The scene's count may exceed the table, so loops stop at whichever is smaller; a negative count
// gives no passes.
int WorldObjects(const WOX *s) { return s->nbObjects < WOX_MAX_OBJECTS ? s->nbObjects : WOX_MAX_OBJECTS; }
int AddedObjects(const WOX *s) {
    return s->nbAddedObjects < WOX_MAX_OBJECTS ? s->nbAddedObjects : WOX_MAX_OBJECTS;
}

void FillTags() {
    // -666 stands for no environment, because 0 is a valid environment number.
    for (int i = 0; i < 8192; i++) TagAdded[i] = -666;
}

void ClearDriven(WOX *s) {
    for (int i = 0; i < WorldObjects(s); i++)
        if (s->objects[i]) s->objects[i]->Dynamic = 0;
}

// A physics copy: geometry, then the body's trees and partition (the
// destructor), then the record; the worlds that use it forget it first
// (when some may still exist).
void FreeCopy(CObject3D *&o, bool worlds) {
    if (!o) return;
    if (worlds) RemoveMeshFromWorlds(o);
    o->Free();
    delete o;
    // o is a reference to the table slot, so the slot is emptied and a second call does nothing.
    o = nullptr;
}

}  // namespace

// The slot is emptied before the world is torn down, so a scan of EnvPhysic never meets a
// half-destroyed world. Bad numbers and empty slots are ignored, which lets the stop call this for
// the whole table.
void FreeEnvPhysic(int i) {
    if (i < 0 || i >= PHYSIC_ENV_SLOTS || !EnvPhysic[i]) return;
    CPhysic *w = EnvPhysic[i];
    EnvPhysic[i] = nullptr;
    w->Reset();
    w->Free();
    delete w;
}

// delTemporary takes out one listing at a time, so each world is asked again until the body is
// gone, even if it was added twice.
void RemoveBodyFromWorlds(CPhysicObject *b) {
    if (!b) return;
    for (int e = 0; e < PHYSIC_ENV_SLOTS; e++) {
        CPhysic *w = EnvPhysic[e];
        if (!w) continue;
        while (w->isTemporary(b)) w->delTemporary(b);
    }
}

// Closes the gaps in one pass, with i reading and kept writing, and keeps the order. For slots A,
// m, B: A stays, m is cleared, B moves from 2 to 1 and its faces are retagged 16384, and the count
// becomes 2.
void RemoveMeshFromWorlds(CObject3D *m) {
    if (!m) return;
    for (int e = 0; e < PHYSIC_ENV_SLOTS; e++) {
        CPhysic *w = EnvPhysic[e];
        if (!w) continue;
        int kept = 0;
        for (int i = 0; i < w->meshCount; i++) {
            if (w->meshes[i].Mesh == m) {
                w->meshes[i] = CCollisionMesh();
                continue;
            }
            // A mesh already in place must skip this block: it would be moved onto itself and then
            // wiped by the clearing line.
            if (kept != i) {
                w->meshes[kept] = std::move(w->meshes[i]);
                w->meshes[i] = CCollisionMesh();
                // Faces of a collision mesh carry their slot.
                CObject3D *o = w->meshes[kept].Mesh;
                if (o)
                    for (int f = 0; f < o->nFaces; f++) o->Faces[f].Tag = kept * 16384;
            }
            kept++;
        }
        w->meshCount = kept;
    }
}

// Pass worlds as false only once all worlds are destroyed; otherwise they would keep joints and
// list entries naming the deleted body.
static void DestroyProp(int i, bool worlds) {
    if (i < 0 || i >= PHYSIC_PROPS || !Props[i]) return;
    CPhysicObject *p = Props[i];
    Props[i] = nullptr;
    if (worlds) {
        PhysicsDeleteJointsOfBody(p);
        RemoveBodyFromWorlds(p);
    }
    p->support = nullptr;  // borrowed
    p->mesh = nullptr;     // the added object, not the body's
    delete p;              // frees the box tree, the sphere tree and the partition
}

void FreeProp(int i) { DestroyProp(i, true); }

// The prop tables belong to the scene in use; another scene's objects have
// none.
void PhysicsReleaseAdded(WOX *s, int n) {
    // For a scene that is not in use nothing is released, its collision copy included.
    if (n < 0 || n >= WOX_MAX_OBJECTS || s != SceneInUse()) return;
    FreeProp(n);
    TagAdded[n] = -666;
    FreeCopy(s->AddedCopies[n], true);
}

void PhysicsMoveAdded(WOX *s, int from, int to) {
    // Equal slots must stop here: releasing the target would free the very object about to be
    // moved.
    if (from < 0 || from >= WOX_MAX_OBJECTS || to < 0 || to >= WOX_MAX_OBJECTS || from == to) return;
    if (s != SceneInUse()) return;
    // Whatever the target slot held is freed first, since the assignments below would overwrite
    // the only pointers to it. Each source entry is then emptied, so one slot alone owns the prop
    // and the copy.
    PhysicsReleaseAdded(s, to);
    Props[to] = Props[from];
    Props[from] = nullptr;
    TagAdded[to] = TagAdded[from];
    TagAdded[from] = -666;
    s->AddedCopies[to] = s->AddedCopies[from];
    s->AddedCopies[from] = nullptr;
}

CVector PhysicEulers(const float *M) {
    // Degrees per radian, 180 / pi: an M[2] of 0.5 gives a y angle of 30.
    const float k = 57.295776f;
    float s = M[2];
    // Rounding may carry a unit matrix's element just past 1.
    if (s > 1.0f) s = 1.0f;
    // asinf returns NaN outside -1 to 1, which would then spread to whatever uses the angles.
    if (s < -1.0f) s = -1.0f;
    CVector e;
    e.Init(atan2f(-M[6], M[10]) * k, asinf(s) * k, atan2f(-M[1], M[0]) * k);
    return e;
}

void PhysicsScriptStartResets(WOX *s) {
    PHYSIC_ITERATIONS = 10;
    CONSTANT_STATIC_VELOCITY = 0.03f;
    CONSTANT_STATIC_TORQUE = 0.03f;
    PhysicMultithreadToggle = true;
    // Without a scene the driven bytes are skipped, but the global tables are still reset.
    if (s) ClearDriven(s);
    FillTags();
    // Pointers forgotten: what they held was freed by the last stop.
    for (int i = 0; i < PHYSIC_PROPS; i++) Props[i] = nullptr;
    for (int i = 0; i < PHYSIC_ENV_SLOTS; i++) {
        ANIM_DT_PHYSIC[i] = 0.0f;
        EnvPhysicFnText[i] = nullptr;
        ACCUMULATION_DT[i] = 0.0f;
    }
}

void PhysicsScriptEndResets(WOX *s) {
    for (int i = 0; i < PHYSIC_ENV_SLOTS; i++) EnvPhysicFnText[i] = nullptr;
    // The worlds go first: no world then lists a prop or a copy.
    for (int i = 0; i < PHYSIC_ENV_SLOTS; i++) FreeEnvPhysic(i);
    // No world is left to search at this point, hence false here and for the copies below.
    for (int i = 0; i < PHYSIC_PROPS; i++) DestroyProp(i, false);
    if (s) {
        // Runs over the whole table rather than the scene's current counts, so a copy in a slot
        // past the count is freed as well.
        for (int i = 0; i < WOX_MAX_OBJECTS; i++) {
            FreeCopy(s->WOCopies[i], false);
            FreeCopy(s->AddedCopies[i], false);
        }
        ClearDriven(s);
        for (int i = 0; i < AddedObjects(s); i++)
            if (s->addedObjects[i]) s->addedObjects[i]->MatrixMode = 0;
    }
    for (int i = 0; i < PHYSIC_ENV_SLOTS; i++) {
        TagWOEnv[i] = -1;
        ANIM_DT_PHYSIC[i] = 0.0f;
    }
    FillTags();
}

// Frees nothing and leaves props, hooks, driven bytes and ACCUMULATION_DT as they are, unlike the
// resets at script start.
void PhysicsResetSettings() {
    PHYSIC_ITERATIONS = 10;
    CONSTANT_STATIC_VELOCITY = 0.03f;
    CONSTANT_STATIC_TORQUE = 0.03f;
    PhysicMultithreadToggle = true;
    for (int i = 0; i < PHYSIC_ENV_SLOTS; i++) ANIM_DT_PHYSIC[i] = 0.0f;
    FillTags();
}

// A scene member that feeds a physics environment, so it is defined with
// the physics.
bool WOX::SetEnvPhysicWater(CPhysic *environment) {
    const int count = nbObjects < 0 ? 0 : (nbObjects > WOX_MAX_OBJECTS ? WOX_MAX_OBJECTS : nbObjects);
    for (int i = 0; i < count; i++) {
        CObject3D *o = objects[i];
        if (!o || o->Env != 2 || o->nPlanes <= 0) continue;
        const CPlane &p = o->Planes[0];
        // A null environment turns the call into a query: the result still tells whether the scene
        // has such a plane.
        if (environment) environment->AddPlanWater(p.a, p.b, p.c, p.d, 1.0f, 0.5f);
        return true;
    }
    return false;
}
