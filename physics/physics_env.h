// The scene's physics environments, prop bodies and per-object physics
// tables, with the settings a scene run resets at its start and its stop.
#pragma once

#include <cstdint>

#include "physics/physic.h"

struct CPhysic;
struct CPhysicObject;
struct Fonction;
struct WOX;

enum { PHYSIC_ENV_SLOTS = 8192, PHYSIC_PROPS = 8192 };

// Physics environments by number (the numbers of world objects); null where
// none is built. Each world belongs to its slot.
extern CPhysic *EnvPhysic[PHYSIC_ENV_SLOTS];
// Prop bodies by added-object number; each owns its box tree, sphere tree
// and partition, and points at its added object without owning it.
extern CPhysicObject *Props[PHYSIC_PROPS];
// Collision hook of each environment: a script function run after every
// step, or null. Not owned.
extern Fonction *EnvPhysicFnText[PHYSIC_ENV_SLOTS];
// Key-frame time (frames) at which each environment samples the animation
// of its source world object, and the time not yet simulated, in steps of
// 0.035 s.
extern float ANIM_DT_PHYSIC[PHYSIC_ENV_SLOTS];
extern float ACCUMULATION_DT[PHYSIC_ENV_SLOTS];
// Where each environment's moving meshes take their transform: -1 fixed
// scenery, a world-object number, or 666 for added-object copies.
extern int32_t TagWOEnv[PHYSIC_ENV_SLOTS];
// Sub-steps per step given to every new world (10 at every run start).
extern int32_t PHYSIC_ITERATIONS;
// The rest speeds CONSTANT_STATIC_VELOCITY and CONSTANT_STATIC_TORQUE (0.03
// at every start) and PhysicMultithreadToggle (environments step on worker
// threads) belong to the world, physics/physic.h.
// 1 once the scene's environment physics is built.
extern int32_t PHYSIC_TAG;

// Settings every new world receives (the built-ins change the globals only;
// worlds already built keep what they were given).
extern bool PHYSIC_FULL_PROCESSING;    // 1: a time backlog is never compressed
extern bool PHYSIC_APPROXIMATION;      // time-of-impact approximation
extern bool EnabledScaledTime;
extern int32_t SCALE_TIME_MUL;         // 2
extern int32_t STATIC_METHOD_VALUE;    // rest value of worlds and woken props, 1
extern int32_t PHYSIC_LOD;             // sphere-tree depth limit, 0
extern float ENV_RESPONSE, ENV_FRICTION;  // collision meshes the built-ins add, 0.3 and 0.3
extern float OBJ_RESPONSE, OBJ_FRICTION;  // props, 0.5 and 0.3
// Prop making: a fixed mass when not negative (-1: mass from the volume),
// the mass factor (10), and the sphere-partition level of mesh props
// (negative: by face count, 0 none).
extern float MASSADDENV;
extern float K_MUL_MASS;
extern int32_t VALUE_SPHERE_PARTITION;
// Collision events: an impact is hard when its normal speed is below
// -(SEUIL_VREL_SOUND x K_SEUIL_VREL) (3.2 x 1.5); the mean point of the
// last testCollision...Wo query that found one.
extern float SEUIL_VREL_SOUND;
extern float K_SEUIL_VREL;
extern CVector CollisionPoint;
// Extra processing passes the frame loop runs after a large backlog (the
// frame loop owns it).
extern int32_t SKIPFRAMECAUSEPROCESSING;

// The prop-kind constants of the scripts ("BOX" ... "FULLMESH"), the values
// of the scene's per-added-object kind table WOX::AddedTag.
enum {
    PROP_KIND_BOX = 0,
    PROP_KIND_CYLINDER_X = 1,
    PROP_KIND_CYLINDER_Y = 2,
    PROP_KIND_CYLINDER_Z = 3,
    PROP_KIND_SPHERE = 4,
    PROP_KIND_MESH = 5,
    PROP_KIND_FULLMESH = 6,
};

// Releases environment i: its world is reset, freed and destroyed, the
// slot emptied. The bodies and meshes the world pointed at are not its own.
void FreeEnvPhysic(int i);
// Releases prop i: the body is taken out of every world that still lists
// it, its box tree, sphere tree and partition are freed, the body deleted
// and the slot emptied.
void FreeProp(int i);
// Takes body b out of every environment's world that lists it.
void RemoveBodyFromWorlds(CPhysicObject *b);
// Removes from every environment's world the collision-mesh slots bound to
// mesh m (the later slots move down), before m is freed or replaced.
void RemoveMeshFromWorlds(CObject3D *m);

// Joint systems. Removes system j of environment env whole (records, row
// tables, anchor bodies): the later systems move down one place, link
// pointers that named it are cleared and ragdoll joint ranges follow.
void PhysicsDeleteJointSystem(int env, int j);
// Removes every joint system of every world that names body b (before b is
// freed).
void PhysicsDeleteJointsOfBody(const CPhysicObject *b);
// The link lines of added object add's property text into environment wo:
// variant 0 rigid "DLINK" joints, 1 ball joints; damping is the linked
// bodies' spin damping. Returns the joints made.
int PhysicsLinkLines(int wo, int add, int variant, float damping);
// The last added object named "TAG" whose text holds s followed by n in
// decimal; -1 when none (or s and n do not fit 127 characters).
int PhysicsAddedTag(const char *s, int n);

// Makes added object n a prop of environment env (the routine of addProp,
// the link and the deformable built-ins): 0 when made, -1 when n or env
// names nothing or the object has no faces (nothing is made).
int PhysicsAddProp(int env, int n);

// Added object n of the scene is released: its prop body is freed and its
// collision copy too, its environment tag becomes -666.
void PhysicsReleaseAdded(WOX *scene, int n);
// Added object `from` moves to slot `to`: its prop body, environment tag
// and collision copy go with it.
void PhysicsMoveAdded(WOX *scene, int from, int to);

// Euler angles in degrees of a row-major matrix (x = atan2(-M6, M10),
// y = asin(M2), z = atan2(-M1, M0)).
CVector PhysicEulers(const float *M);

// The physics part of the scene-script start: the step settings back to
// their start values, every world object's driven byte 0, the key-frame
// times 0, every added object's environment tag -666, the prop table, the
// collision hooks and the accumulators emptied (the props are not freed:
// the stop of the last run did).
void PhysicsScriptStartResets(WOX *scene);
// The physics part of the scene-script stop: hooks cleared, every prop and
// world freed, every world-object and added-object copy freed, driven bytes
// 0, transformation tags -1, key-frame times 0, environment tags -666 and
// every added object's placement mode 0. The environment meshes and the
// fixed-scenery accumulator stay with the scene.
void PhysicsScriptEndResets(WOX *scene);
// What "int resetSettings()" restores of the physics: sub-steps 10, rest
// thresholds 0.03, worker threads on, key-frame times 0, environment tags
// -666.
void PhysicsResetSettings();
