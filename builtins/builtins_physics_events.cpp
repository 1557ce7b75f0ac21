// Script built-ins of collision events: queries over the event list of an
// environment's last step (hard impacts, who touched whom, mean points and
// speeds), contact tests made on demand between two bodies or a body and
// the scenery, the wake of the bodies that touched one, and the two
// thresholds. Bodies are named by their index in the world.
//
// An environment outside 0..8191 or without a world answers as one without
// events (0, -666.0, not-a-number points, 1 for the wake); a body index
// outside the world's bodies makes the on-demand tests answer 0.
#include "mesh/object3d.h"
#include "mesh/sphere_partition.h"
#include "physics/physics_env.h"
#include "builtins/builtins_args.h"
#include "builtins/builtins_hosts.h"
#include "script/script_types.h"
#include "spatial/collision_mesh.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

int EvI(Variable *p, int k) { return p[k].int_value; }

CPhysic *EvWorld(int env) { return env >= 0 && env < PHYSIC_ENV_SLOTS ? EnvPhysic[env] : nullptr; }

// The list of the world's last step, or null when there is no event.
CList<PhysicEvent> *EvList(int env) {
    CPhysic *w = EvWorld(env);
    if (!w || w->events[0].Length <= 0) return nullptr;
    return &w->events[0];
}

bool EvHard(const PhysicEvent &e) { return e.normalSpeed < -(SEUIL_VREL_SOUND * K_SEUIL_VREL); }
bool EvScenery(const PhysicEvent &e) { return e.kind == 2 || e.kind == 3; }
bool EvWith(const PhysicEvent &e, int a) { return e.body == a || e.other == a; }
bool EvJoins(const PhysicEvent &e, int a, int b) {
    return (e.body == a && e.other == b) || (e.body == b && e.other == a);
}

// 1 when an event passes the test (the walk stops there), else 0.
template <class Test>
int EvAny(int env, Test test) {
    CList<PhysicEvent> *L = EvList(env);
    if (!L) return 0;
    for (PhysicEvent *e = L->GetFirst(); e; e = L->GetNext())
        if (test(*e)) return 1;
    return 0;
}

// The mean point of the events that pass: 0 / 0 (not a number) for none.
template <class Test>
CVector EvMeanPoint(int env, Test test) {
    CVector sum = MakeVector(0.0f, 0.0f, 0.0f);
    float count = 0.0f;
    if (CList<PhysicEvent> *L = EvList(env))
        for (PhysicEvent *e = L->GetFirst(); e; e = L->GetNext())
            if (test(*e)) {
                sum = sum + e->point;
                count += 1.0f;
            }
    if (count == 0.0f) {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        return MakeVector(nan, nan, nan);
    }
    return sum * (1.0f / count);
}

// Over the hard impacts that pass: CollisionPoint = their mean point, the
// answer their mean speed; -666.0 when none.
template <class Test>
float EvImpact(int env, Test test) {
    CList<PhysicEvent> *L = EvList(env);
    if (!L) return -666.0f;
    CVector sum = MakeVector(0.0f, 0.0f, 0.0f);
    float speed = 0.0f;
    int count = 0;
    for (PhysicEvent *e = L->GetFirst(); e; e = L->GetNext())
        if (EvHard(*e) && test(*e)) {
            sum = sum + e->point;
            speed += std::fabs(e->normalSpeed);
            count++;
        }
    if (count == 0) return -666.0f;
    CollisionPoint = sum * (1.0f / (float)count);
    return speed / (float)count;
}

// The derived state of body b before an on-demand test: matrices, world
// inertia, and for an awake mesh body its mesh and partition placed.
void CalcProp(CPhysicObject *b) {
    b->SetWorldMatrices();
    if (b->shapeType != 6 || b->resting) return;
    if (CObject3D *m = b->mesh) {
        m->Calculate(&b->worldMatrix, &b->orientationMatrix);
        CFaceCollision *fc = FaceCollisionOf(m);
        if (fc)
            for (int f = 0; f < m->nFaces; f++) {
                const CFace &F = m->Faces[f];
                fc[f].Centre = (F.p0->Calc + F.p1->Calc + F.p2->Calc) * (1.0f / 3.0f);
            }
    }
    if (CSpherePartition *p = (CSpherePartition *)b->spherePartition)
        for (int c = 0; c < 64; c++) p->Cells[c].WorldCentre = p->Cells[c].Centre * b->worldMatrix;
}

bool EvBody(CPhysic *w, int i) { return w && i >= 0 && i < w->bodyCount && i < PHYSIC_BODY_SLOTS && w->bodies[i]; }

}  // namespace

// --- Thresholds -------------------------------------------------------------

int script_set_events_param(Variable *params) {
    K_SEUIL_VREL = params[0].float_value;
    return 0;
}

int script_collision_enveloppe(Variable *params) {
    COEF_ENVELOPPE = params[0].float_value;
    return 0;
}

// --- Event queries ----------------------------------------------------------

int script_get_events_physic_env(Variable *params) {
    return EvAny(EvI(params, 0), [](const PhysicEvent &e) { return EvScenery(e) && EvHard(e); });
}

int script_get_events_physic_obj(Variable *params) {
    return EvAny(EvI(params, 0), [](const PhysicEvent &e) { return e.kind == 1 && EvHard(e); });
}

int script_iscollisionaddenv(Variable *params) {
    const int a = EvI(params, 1);
    return EvAny(EvI(params, 0), [a](const PhysicEvent &e) { return EvScenery(e) && e.body == a; });
}

int script_iscollisionaddobjs(Variable *params) {
    const int a = EvI(params, 1);
    return EvAny(EvI(params, 0), [a](const PhysicEvent &e) { return e.kind == 1 && EvWith(e, a); });
}

int script_iscollisionaddadd(Variable *params) {
    const int a = EvI(params, 1), b = EvI(params, 2);
    return EvAny(EvI(params, 0), [a, b](const PhysicEvent &e) { return e.kind == 1 && EvJoins(e, a, b); });
}

int script_getcollisionaddenv(Variable *params) {
    const int a = EvI(params, 1);
    SetArgVector(params[2],
                 EvMeanPoint(EvI(params, 0), [a](const PhysicEvent &e) { return EvScenery(e) && e.body == a; }));
    return 0;
}

int script_getcollisionaddaddenv(Variable *params) {
    const int a = EvI(params, 1);
    SetArgVector(params[2],
                 EvMeanPoint(EvI(params, 0), [a](const PhysicEvent &e) { return e.kind == 1 && EvWith(e, a); }));
    return 0;
}

int script_getcollisionaddadd(Variable *params) {
    const int a = EvI(params, 1), b = EvI(params, 2);
    SetArgVector(params[3], EvMeanPoint(EvI(params, 0),
                                        [a, b](const PhysicEvent &e) { return e.kind == 1 && EvJoins(e, a, b); }));
    return 0;
}

float script_get_events_physic_casewo(Variable *params) {
    const int wo = EvI(params, 1);
    return EvImpact(EvI(params, 0), [wo](const PhysicEvent &e) { return EvScenery(e) && e.body == wo; });
}

float script_get_events_physic_casewo_objs(Variable *params) {
    const int wo = EvI(params, 1);
    return EvImpact(EvI(params, 0), [wo](const PhysicEvent &e) { return e.kind == 1 && e.body == wo; });
}

float script_get_events_physic_casewoall(Variable *params) {
    const int wo = EvI(params, 1);
    return EvImpact(EvI(params, 0), [wo](const PhysicEvent &e) { return e.body == wo; });
}

// --- Contact tests on demand -------------------------------------------------

int script_prop_colliding_prop(Variable *params) {
    CPhysic *w = EvWorld(EvI(params, 0));
    const int a = EvI(params, 1), b = EvI(params, 2);
    if (!EvBody(w, a) || !EvBody(w, b)) return 0;
    CalcProp(w->bodies[a]);
    CalcProp(w->bodies[b]);
    return w->IsObj1CollidingObj2(a, b, 0, 0) ? 1 : 0;
}

int script_prop_colliding_objs(Variable *params) {
    CPhysic *w = EvWorld(EvI(params, 0));
    const int a = EvI(params, 1);
    if (!EvBody(w, a)) return 0;
    CalcProp(w->bodies[a]);
    for (int i = 0; i < w->bodyCount && i < PHYSIC_BODY_SLOTS; i++) {
        if (i == a || !w->bodies[i]) continue;
        CalcProp(w->bodies[i]);
        if (w->IsObj1CollidingObj2(a, i, 0, 0)) return 1;
    }
    return 0;
}

int script_prop_colliding_env(Variable *params) {
    CPhysic *w = EvWorld(EvI(params, 0));
    const int a = EvI(params, 1);
    if (!EvBody(w, a)) return 0;
    CalcProp(w->bodies[a]);
    for (int k = 0; k < w->meshCount && k < PHYSIC_MAX_MESHES; k++)
        if (w->IsObjCollidingMesh(a, &w->meshes[k], 0, 0) == 1) return 1;
    return 0;
}

int script_prop_dynamic_gravity_objs(Variable *params) {
    const int env = EvI(params, 0), n = EvI(params, 1);
    CList<PhysicEvent> *L = EvList(env);
    if (!L) return 1;
    CPhysic *w = EnvPhysic[env];
    static uint8_t marks[4096];
    const int count = w->bodyCount < 4096 ? w->bodyCount : 4096;
    std::memset(marks, 0, sizeof marks);
    for (PhysicEvent *e = L->GetFirst(); e; e = L->GetNext()) {
        if (e->kind != 1) continue;
        int other = -1;
        if (e->body == n) other = e->other;
        else if (e->other == n) other = e->body;
        if (other >= 0 && other < count) marks[other] = 1;
    }
    for (int i = 0; i < count; i++) {
        CPhysicObject *b = w->bodies[i];
        if (!marks[i] || i == n || !b) continue;
        b->appliedForce.Init(0.0f, b->mass * 9.81f, 0.0f);
        b->forcePoint = b->position;
        b->velocity.Init(0.0f, 0.0f, 0.0f);
        b->angularVelocity.Init(0.0f, 0.0f, 0.0f);
        b->resting = 0;
        b->staticCount = STATIC_METHOD_VALUE;
    }
    return 1;
}
