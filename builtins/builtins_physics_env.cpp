// Script built-ins of the physics environments: the fixed-scenery
// accumulator, building and destroying worlds, scenery meshes made of world
// objects, added objects and clones, moving that scenery, the settings that
// every new world receives, and the per-frame step with its fixed-time
// accumulator and the write-back of the bodies' matrices into the props.
//
// Numbers from a script are checked: an environment outside 0..8191, a
// world or added object that is not in the scene, a clone that is not in
// use or an environment without its world (or without its mesh) does
// nothing and answers the built-in's failure value (0, or -1 where a create
// built-in reports a failure).
#include "anim/anim.h"
#include "mesh/generator.h"
#include "mesh/object3d.h"
#include "physics/physics_env.h"
#include "scene/scene_passes.h"
#include "scene/wox.h"
#include "builtins/builtins_hosts.h"
#include "script/named_values.h"
#include "script/program_release_watch.h"
#include "script/script_types.h"

#include <cmath>

namespace {

const int FIXED_VERTICES = 150000;
const int FIXED_FACES = 50000;
// The largest float backlog from which counting down by 1 still reaches 1
// (above 2^24 + 2, acc - 1 rounds back to acc).
const float ENV_MAX_BACKLOG = 16777216.0f;

int EnvI(Variable *p, int k) { return p[k].int_value; }
float EnvF(Variable *p, int k) { return p[k].float_value; }

bool EnvInRange(int env) { return env >= 0 && env < PHYSIC_ENV_SLOTS; }
CPhysic *EnvWorld(int env) { return EnvInRange(env) ? EnvPhysic[env] : nullptr; }

CObject3D *EnvWorldObject(WOX *s, int n) {
    const int count = s->nbObjects < WOX_MAX_OBJECTS ? s->nbObjects : WOX_MAX_OBJECTS;
    return n >= 0 && n < count ? s->objects[n] : nullptr;
}

CObject3D *EnvAddedObject(WOX *s, int n) {
    const int count = s->nbAddedObjects < WOX_MAX_OBJECTS ? s->nbAddedObjects : WOX_MAX_OBJECTS;
    return n >= 0 && n < count ? s->addedObjects[n] : nullptr;
}

CObject3D *EnvMesh(int env) { return EnvInRange(env) ? SceneInUse()->EnvObjects[env] : nullptr; }

// A physics copy or environment mesh: geometry, then the embedded body's
// trees and partition (the destructor), then the record.
void EnvFreeMesh(CObject3D *&o) {
    if (!o) return;
    RemoveMeshFromWorlds(o);
    o->Free();
    delete o;
    o = nullptr;
}

// The collision copy of a world object: faces reversed for a non-zero
// status word.
CObject3D *EnvCopyOfWorldObject(CObject3D *o) { return o->Env != 0 ? o->Inverse2() : o->Duplicate2(); }

// A new world in slot wo with the given environment mesh (or none) and the
// settings of the globals.
void EnvBuildWorld(int wo, CObject3D *mesh, float restitution, float friction) {
    TagWOEnv[wo] = -1;
    ACCUMULATION_DT[wo] = 0.0f;
    ANIM_DT_PHYSIC[wo] = 0.0f;
    CPhysic *w = new CPhysic();
    EnvPhysic[wo] = w;
    w->Reset();
    if (mesh) w->AddMesh(mesh, restitution, friction, NITER_ENVPHYSIC);
    w->SetIterations(PHYSIC_ITERATIONS);
    w->SetGravity(9.81f);
    w->SetApproximateTimeCollision(PHYSIC_APPROXIMATION);
    w->setNormalStabilization();
    if (EnabledScaledTime)
        w->enableScaleTime();
    else
        w->disableScaleTime();
    w->setScaleTimeMul((float)SCALE_TIME_MUL);
    w->enableEvents();
    w->setStaticDeterminationMethod(STATIC_METHOD_VALUE);
    w->lod = PHYSIC_LOD;
    w->Init();
}

// The environment mesh made of everything in the fixed-scenery accumulator;
// null when it holds no face.
CObject3D *EnvMergedScenery(WOX *s) {
    CGenerator *g = s->FixedObjects;
    if (!g || g->nFaces <= 0) return nullptr;
    CObject3D *m = g->pResObjet();
    m->CalculateNormals(-1);
    m->CalculateSphereFaceOnCoef1();
    return m;
}

// Puts a new environment mesh in slot wo; the one it replaces (no longer
// used by any world) is freed.
void EnvSetMesh(WOX *s, int wo, CObject3D *m) {
    if (s->EnvObjects[wo] != m) EnvFreeMesh(s->EnvObjects[wo]);
    s->EnvObjects[wo] = m;
}

// Adds a scenery copy (not moving) to world w.
void EnvAddScenery(CPhysic *w, CObject3D *copy) {
    copy->Env = 0;
    copy->CalculateSphereFaceOnCoef1();
    w->AddMesh(copy, ENV_RESPONSE, ENV_FRICTION, copy->nFaces > 3 ? NITER_ENVPHYSIC : 1);
}

float EnvDistance(const CVector &a, const CVector &b) {
    const CVector d = a - b;
    const float l2 = d.x * d.x + d.y * d.y + d.z * d.z;
    return l2 > 0.0f ? std::sqrt(l2) : 0.0f;
}

// Step 4b: world object w takes its key-frame pose at the environment's
// key-frame time, and the environment mesh follows it. Only for a world
// object with position and rotation keys and an environment with a mesh.
void EnvSampleKeys(WOX *s, int env, int wo) {
    CObject3D *o = EnvWorldObject(s, wo);
    CObject3D *m = s->EnvObjects[env];
    AnimContainer *a = s->Animation ? s->Animation : &Anim;
    if (!o || !m || wo >= ANIM_SLOTS || !a->Positions[wo] || !a->Rotations[wo]) return;
    const int n = a->nFrames;
    if (n <= 0 || a->nKeyEntries <= 0) return;
    const float f = ANIM_DT_PHYSIC[env];
    if (!std::isfinite(f)) return;
    const int h = (int)f;
    int k0 = h % n;
    if (k0 < 0) k0 += n;
    const int k1 = (k0 + 1) % n;
    if (k0 >= a->nKeyEntries || k1 >= a->nKeyEntries) return;
    const float u = f - (float)h;
    const CVector *P = a->Positions[wo], *R = a->Rotations[wo];
    o->Dynamic = 1;
    o->Coo = P[k0] + (P[k1] - P[k0]) * u;
    o->Rot = R[k0] + (R[k1] - R[k0]) * u;
    m->Coo = o->Coo;
    m->Rot = o->Rot;
}

// Environments whose step is running: the collision hook may call the step
// of its own environment again, which then does nothing.
bool EnvStepping[PHYSIC_ENV_SLOTS];

}  // namespace

// --- Fixed scenery --------------------------------------------------------

int script_reset_fixed_objects(Variable *) {
    WOX *s = SceneInUse();
    if (!s->FixedObjects) s->FixedObjects = new CGenerator(FIXED_VERTICES, FIXED_FACES);
    s->FixedObjects->nVertices = 0;
    s->FixedObjects->nFaces = 0;
    return 0;
}

int script_add_fixed_object(Variable *params) {
    WOX *s = SceneInUse();
    CObject3D *o = EnvWorldObject(s, EnvI(params, 0));
    if (!o) return 0;
    if (!s->FixedObjects) script_reset_fixed_objects(params);
    CGenerator *g = s->FixedObjects;
    // The merged scenery keeps within the accumulator's room.
    if ((long)g->nVertices + o->nVertices > FIXED_VERTICES || (long)g->nFaces + o->nFaces > FIXED_FACES) return 0;
    CObject3D *copy = EnvCopyOfWorldObject(o);
    if (!copy) return 0;
    copy->Calculate();
    g->AddCalc(copy);
    copy->Free();
    delete copy;
    return 0;
}

// --- Building and destroying ---------------------------------------------

int script_create_env_physic(Variable *params) {
    const int wo = EnvI(params, 0);
    if (!EnvInRange(wo)) return -1;
    WOX *s = SceneInUse();
    FreeEnvPhysic(wo);
    CObject3D *m = EnvMergedScenery(s);
    if (!m) return -1;
    m->Moving = 1;
    EnvSetMesh(s, wo, m);
    EnvBuildWorld(wo, m, ENV_RESPONSE, ENV_FRICTION);
    return 0;
}

int script_create_env_physic2(Variable *params) {
    const int wo = EnvI(params, 0);
    if (!EnvInRange(wo)) return -1;
    WOX *s = SceneInUse();
    if (!s->FixedObjects || s->FixedObjects->nFaces <= 0) return -1;
    if (EnvPhysic[wo]) return 0;
    CObject3D *m = EnvMergedScenery(s);
    EnvSetMesh(s, wo, m);
    EnvBuildWorld(wo, m, EnvF(params, 1), EnvF(params, 2));
    return 0;
}

int script_create_env_physic3(Variable *params) {
    const int wo = EnvI(params, 0);
    WOX *s = SceneInUse();
    CObject3D *o = EnvWorldObject(s, EnvI(params, 1));
    if (!EnvInRange(wo) || !o) return -1;
    if (EnvPhysic[wo]) return 0;
    CObject3D *m = o->Duplicate2();
    m->CalculateSphereFaceOnCoef1();
    EnvSetMesh(s, wo, m);
    EnvBuildWorld(wo, m, EnvF(params, 2), EnvF(params, 3));
    return 0;
}

int script_create_env_physic_void(Variable *params) {
    const int wo = EnvI(params, 0);
    if (!EnvInRange(wo)) return 0;
    FreeEnvPhysic(wo);
    EnvBuildWorld(wo, nullptr, 0.0f, 0.0f);
    return 0;
}

int script_delete_env_physic(Variable *params) {
    const int env = EnvI(params, 0);
    CPhysic *w = EnvWorld(env);
    if (!w) return 0;
    w->Reset();
    EnvFreeMesh(SceneInUse()->EnvObjects[env]);
    FreeEnvPhysic(env);
    return 0;
}

int script_delete_duplicates(Variable *) {
    WOX *s = SceneInUse();
    const int count = s->nbObjects < WOX_MAX_OBJECTS ? s->nbObjects : WOX_MAX_OBJECTS;
    for (int n = 0; n < count; n++) EnvFreeMesh(s->WOCopies[n]);
    return 0;
}

// --- Scenery meshes -------------------------------------------------------

int script_add_obj_to_env_physic_void(Variable *params) {
    CPhysic *w = EnvWorld(EnvI(params, 0));
    WOX *s = SceneInUse();
    const int n = EnvI(params, 1);
    CObject3D *o = EnvWorldObject(s, n);
    if (!w || !o) return 0;
    CObject3D *copy = EnvCopyOfWorldObject(o);
    if (!copy) return 0;
    EnvFreeMesh(s->WOCopies[n]);
    s->WOCopies[n] = copy;
    EnvAddScenery(w, copy);
    return 0;
}

int script_add_obj_added_to_env_physic_void(Variable *params) {
    CPhysic *w = EnvWorld(EnvI(params, 0));
    WOX *s = SceneInUse();
    const int n = EnvI(params, 1);
    CObject3D *o = EnvAddedObject(s, n);
    if (!w || !o) return 0;
    CObject3D *copy = o->Duplicate2();
    if (o->MatrixMode == 512) {
        copy->Coo = o->World.getTranslation();
        copy->Rot.Init(0.0f, 0.0f, 0.0f);
    } else {
        copy->Coo = o->Coo;
        copy->Rot = o->Rot;
    }
    EnvFreeMesh(s->AddedCopies[n]);
    s->AddedCopies[n] = copy;
    EnvAddScenery(w, copy);
    return 0;
}

int script_clone_obj_added_to_env_physic_void(Variable *params) {
    CPhysic *w = EnvWorld(EnvI(params, 0));
    WOX *s = SceneInUse();
    const int c = EnvI(params, 1);
    if (!w || c < 0 || c >= WOX_MAX_CLONES) return 0;
    CloneRecord &k = s->Clones[c];
    if (k.CloneKind != 2) return 0;
    const int src = k.Object;
    CObject3D *o = EnvAddedObject(s, src);
    if (!o) return 0;
    k.OwnPalette = 1;
    CObject3D *copy = o->Duplicate2();
    copy->Coo = k.Position;
    copy->Rot = k.Rotation;
    EnvFreeMesh(s->AddedCopies[src]);
    s->AddedCopies[src] = copy;
    EnvAddScenery(w, copy);
    return 0;
}

// --- Moving scenery ---------------------------------------------------------

int script_set_env_transformation_wo(Variable *params) {
    const int env = EnvI(params, 0), wo = EnvI(params, 1);
    CObject3D *m = EnvMesh(env);
    CObject3D *o = EnvWorldObject(SceneInUse(), wo);
    if (!m || !o) return 0;
    m->Coo = o->Coo;
    m->Rot = o->Rot;
    m->Env = 1;
    TagWOEnv[env] = wo;
    return 0;
}

int script_set_env_position(Variable *params) {
    CObject3D *m = EnvMesh(EnvI(params, 0));
    if (!m) return 0;
    m->Coo.Init(EnvF(params, 1), EnvF(params, 2), EnvF(params, 3));
    m->Env = 1;
    return 0;
}

int script_set_env_rotation(Variable *params) {
    CObject3D *m = EnvMesh(EnvI(params, 0));
    if (!m) return 0;
    m->Rot.Init(EnvF(params, 1), EnvF(params, 2), EnvF(params, 3));
    m->Env = 1;
    return 0;
}

namespace {

// The four moves of a scene object with its collision copy: the given half
// of the transform goes to both, the other half from the object to the copy.
int EnvMoveObject(Variable *params, bool added, bool rotation) {
    const int env = EnvI(params, 0), n = EnvI(params, 1);
    WOX *s = SceneInUse();
    CObject3D *o = added ? EnvAddedObject(s, n) : EnvWorldObject(s, n);
    if (!EnvInRange(env) || !o) return 0;
    CVector v;
    v.Init(EnvF(params, 2), EnvF(params, 3), EnvF(params, 4));
    (rotation ? o->Rot : o->Coo) = v;
    CObject3D *copy = added ? s->AddedCopies[n] : s->WOCopies[n];
    if (copy) {
        copy->Coo = o->Coo;
        copy->Rot = o->Rot;
        copy->Env = 1;
    }
    TagWOEnv[env] = added ? 666 : n;
    return 0;
}

}  // namespace

int script_set_env_position_void(Variable *params) { return EnvMoveObject(params, false, false); }
int script_set_env_rotation_void(Variable *params) { return EnvMoveObject(params, false, true); }
int script_set_env_position_void2(Variable *params) { return EnvMoveObject(params, true, false); }
int script_set_env_rotation_void2(Variable *params) { return EnvMoveObject(params, true, true); }

// --- Settings -------------------------------------------------------------

int script_set_scale_time_params(Variable *params) {
    SCALE_TIME_MUL = EnvI(params, 0);
    return 0;
}

int script_set_scale_time(Variable *params) {
    EnabledScaledTime = EnvI(params, 0) == 1;
    return 0;
}

int script_set_env_params(Variable *params) {
    ENV_RESPONSE = EnvF(params, 0);
    ENV_FRICTION = EnvF(params, 1);
    return 0;
}

int script_set_obj_params(Variable *params) {
    OBJ_RESPONSE = EnvF(params, 0);
    OBJ_FRICTION = EnvF(params, 1);
    return 0;
}

int script_set_approximation(Variable *params) {
    PHYSIC_APPROXIMATION = EnvI(params, 0) != 0;
    return 0;
}

// An environment's collision function goes with its program.
static void ForgetReleasedCollisionFunctions(const Program *released) {
    for (int env = 0; env < PHYSIC_ENV_SLOTS; env++)
        if (EnvPhysicFnText[env] && EnvPhysicFnText[env]->program == released) EnvPhysicFnText[env] = nullptr;
}

int script_calculate_env_physic_setfn(Variable *params) {
    const int env = EnvI(params, 0);
    if (!EnvInRange(env)) return 0;
    Fonction *fn = nullptr;
    const char *name = params[1].string_value;
    Fonction *caller = function_in_execution;
    // A program whose release was told changes nothing.
    const ProgramRegistration registration(caller ? caller->program : nullptr);
    if (!registration.Taken()) return 0;
    if (name && caller && caller->function_table) {
        const int k = caller->QuelleFonction(name);
        if (k >= 0 && k < SCRIPT_MAX_FUNCTIONS) fn = caller->function_table[k];
    }
    WatchProgramRelease(ForgetReleasedCollisionFunctions);
    EnvPhysicFnText[env] = fn;
    return 0;
}

int script_calculate_env_physic_unsetfn(Variable *params) {
    const int env = EnvI(params, 0);
    if (EnvInRange(env)) EnvPhysicFnText[env] = nullptr;
    return 0;
}

int script_singlethread_physic(Variable *params) {
    PhysicMultithreadToggle = EnvI(params, 0) != 1;
    return 0;
}

int script_fullprocessing_physic(Variable *params) {
    PHYSIC_FULL_PROCESSING = EnvI(params, 0) == 1;
    return 0;
}

// --- The per-frame step ---------------------------------------------------

int script_calculate_env_physic(Variable *params) {
    const int env = EnvI(params, 0);
    CPhysic *W = EnvWorld(env);
    if (!W || EnvStepping[env]) return 0;
    WOX *s = SceneInUse();
    const float DT = EnvF(params, 1);
    // A time that is not a number would never leave the accumulator.
    float acc = ACCUMULATION_DT[env] + (std::isfinite(DT) ? DT : 0.0f);
    if (!std::isfinite(acc)) acc = 0.0f;
    // Full processing runs every step of the backlog; only a backlog that
    // could never count down is cut, so that one call always ends.
    if (PHYSIC_FULL_PROCESSING && acc > ENV_MAX_BACKLOG) acc = ENV_MAX_BACKLOG;
    ACCUMULATION_DT[env] = acc;

    // 2. Where each scenery mesh starts and ends over this frame's steps.
    CVector startPos[PHYSIC_MAX_MESHES], startRot[PHYSIC_MAX_MESHES];
    CVector targetPos[PHYSIC_MAX_MESHES], targetRot[PHYSIC_MAX_MESHES];
    const int slots = W->meshCount < PHYSIC_MAX_MESHES ? W->meshCount : PHYSIC_MAX_MESHES;
    for (int i = 0; i < slots; i++) {
        CCollisionMesh &slot = W->meshes[i];
        CObject3D *m = slot.Mesh;
        startPos[i] = targetPos[i] = m ? m->Coo : CVector{};
        startRot[i] = targetRot[i] = m ? m->Rot : CVector{};
        if (!m) continue;
        if (TagWOEnv[env] < 0) {
            slot.AtRest = 1;
            m->Moving = 0;
        } else if (m->Env != 0) {
            slot.AtRest = 0;
            startPos[i] = slot.PrevCoo;
            startRot[i] = slot.PrevRot;
            if (EnvDistance(startPos[i], targetPos[i]) > SMALLF3 || EnvDistance(startRot[i], targetRot[i]) > SMALLF3)
                m->Moving = 1;
        }
    }

    // 3. The step time.
    float dt = 0.0f;
    bool step = true;
    if (acc > 4.0f && !PHYSIC_FULL_PROCESSING) {
        if (acc > 8.0f && SKIPFRAMECAUSEPROCESSING < 1) SKIPFRAMECAUSEPROCESSING = 1;
        if (acc > 12.0f && SKIPFRAMECAUSEPROCESSING < 2) SKIPFRAMECAUSEPROCESSING = 2;
        ACCUMULATION_DT[env] = 2.4f;
        dt = acc * 0.014583333f;
    } else if (acc > 1.0f) {
        dt = 0.035f;
    } else {
        step = false;
    }
    const float N = (float)(long long)acc;

    // 4. The steps.
    EnvStepping[env] = true;
    for (int k = 1; step; k++) {
        if (W->meshCount > 0) {
            const float t = (float)k / N;
            // Slots a collision hook added since are not interpolated.
            for (int i = 0; i < W->meshCount && i < slots; i++) {
                CObject3D *m = W->meshes[i].Mesh;
                if (!m || m->Env == 0 || TagWOEnv[env] < 0) continue;
                m->Coo = targetPos[i] * t + startPos[i] * (1.0f - t);
                m->Rot = targetRot[i] * t + startRot[i] * (1.0f - t);
            }
        }
        const int wo = TagWOEnv[env];
        if (wo >= 0 && s->WorldAnimated[env]) EnvSampleKeys(s, env, wo);
        W->SetTimeInterval(dt);
        W->CalculateScene();
        if (Fonction *fn = EnvPhysicFnText[env]) {
            Fonction *running = function_in_execution;
            fn->floatExecute(nullptr, nullptr);
            function_in_execution = running;
            // The hook may have destroyed or replaced this world.
            if (EnvPhysic[env] != W) break;
        }
        if (TagWOEnv[env] >= 0) {
            AnimContainer *a = s->Animation ? s->Animation : &Anim;
            const float n = (float)a->nFrames;
            ANIM_DT_PHYSIC[env] += (float)a->Speed * 0.001f;
            if (ANIM_DT_PHYSIC[env] > n) ANIM_DT_PHYSIC[env] -= n;
        }
        ACCUMULATION_DT[env] -= 1.0f;
        if (!(ACCUMULATION_DT[env] > 1.0f)) break;
    }
    EnvStepping[env] = false;

    // 5. The bodies' matrices into their added objects.
    const int count = s->nbAddedObjects < WOX_MAX_OBJECTS ? s->nbAddedObjects : WOX_MAX_OBJECTS;
    for (int i = 0; i < count; i++) {
        CObject3D *o = s->addedObjects[i];
        if (TagAdded[i] != env || !o || !Props[i]) continue;
        o->MatrixMode = 512;
        o->World = Props[i]->ActualMatrix();
        o->WorldRotation = Props[i]->ActualOrientationMatrix();
    }
    return 0;
}
