#include "physics/physics_env.h"

#include "physics/physic_object.h"

CPhysic *EnvPhysic[PHYSIC_ENV_SLOTS];
void (*EnvPhysicReleaseHook)(CPhysic *env) = nullptr;
CPhysicObject *Props[PHYSIC_PROPS];
char *EnvPhysicFnText[PHYSIC_ENV_SLOTS];
float ANIM_DT_PHYSIC[PHYSIC_ENV_SLOTS];
float ACCUMULATION_DT[PHYSIC_ENV_SLOTS];
int32_t TagWOEnv[PHYSIC_ENV_SLOTS];
int32_t PHYSIC_ITERATIONS = 10;
float CONSTANT_STATIC_VELOCITY = 0.03f;
float CONSTANT_STATIC_TORQUE = 0.03f;
int32_t PhysicMultithreadToggle = 1;
int32_t PHYSIC_TAG = 0;

void FreeEnvPhysic(int i) {
    if (i < 0 || i >= PHYSIC_ENV_SLOTS || !EnvPhysic[i]) return;
    if (EnvPhysicReleaseHook) EnvPhysicReleaseHook(EnvPhysic[i]);
    EnvPhysic[i] = nullptr;
}

void FreeProp(int i) {
    if (i < 0 || i >= PHYSIC_PROPS || !Props[i]) return;
    CPhysicObject *p = Props[i];
    p->support = nullptr;  // borrowed
    delete p;              // frees the box tree, the sphere tree and the block
    Props[i] = nullptr;
}
