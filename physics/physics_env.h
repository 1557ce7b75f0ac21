// The scene's physics environments, prop bodies and per-object physics
// tables, with the settings a scene run resets at its start and its stop.
#pragma once

#include <cstdint>

struct CPhysic;
struct CPhysicObject;

enum { PHYSIC_ENV_SLOTS = 8192, PHYSIC_PROPS = 8192 };

// Physics environments by number; null where none is built.
extern CPhysic *EnvPhysic[PHYSIC_ENV_SLOTS];
// Frees one environment and everything it owns (its collision meshes and
// bodies, its array and its chain of nodes); set by the module that builds
// environments. Null while no module builds them: nothing can then be in
// EnvPhysic.
extern void (*EnvPhysicReleaseHook)(CPhysic *env);
// Prop bodies; each owns its box tree, sphere tree and block, and holds one
// pointer it does not own.
extern CPhysicObject *Props[PHYSIC_PROPS];
// Script text attached to each environment; not owned here.
extern char *EnvPhysicFnText[PHYSIC_ENV_SLOTS];
// Per-object physics time and accumulated time step.
extern float ANIM_DT_PHYSIC[PHYSIC_ENV_SLOTS];
extern float ACCUMULATION_DT[PHYSIC_ENV_SLOTS];
// Environment-physics transformation tag of each world object, -1 none.
extern int32_t TagWOEnv[PHYSIC_ENV_SLOTS];
// Sub-steps per frame (10 at every run start).
extern int32_t PHYSIC_ITERATIONS;
// Linear and angular speeds below which a body rests (0.03 at every start).
extern float CONSTANT_STATIC_VELOCITY;
extern float CONSTANT_STATIC_TORQUE;
// 1: environments step on worker threads.
extern int32_t PhysicMultithreadToggle;
// 1 once the scene's environment physics is built.
extern int32_t PHYSIC_TAG;

// Releases environment i (through the hook) and empties its slot.
void FreeEnvPhysic(int i);
// Releases prop i: its box tree, sphere tree and block are freed, the
// borrowed pointer forgotten, the body deleted and the slot emptied.
void FreeProp(int i);
