// Small builders shared by the rigid-body tests: bodies of each simple shape
// and worlds with the settings the environment code gives them.
#pragma once

#include "physics/physic.h"

#include <memory>
#include <vector>

inline CVector V3(float x, float y, float z) { return MakeVector(x, y, z); }

// A body with identity orientation, at rest, mass properties computed.
inline std::unique_ptr<CPhysicObject> MakeSphereBody(float r, float mass, CVector p, float restitution = 0.3f) {
    auto b = std::make_unique<CPhysicObject>();
    b->IsASphere();
    b->InitRadius(r);
    b->SetMass(mass);
    b->SetRestitution(restitution);
    b->position = p;
    b->orientation.Id();
    b->Reset();
    b->InertiaTensor();
    b->staticCount = 4;
    return b;
}

inline std::unique_ptr<CPhysicObject> MakeCubeBody(float hx, float hy, float hz, float mass, CVector p,
                                                   float restitution = 0.3f) {
    auto b = std::make_unique<CPhysicObject>();
    b->IsACube();
    b->InitCube_x(hx, V3(1, 0, 0));
    b->InitCube_y(hy, V3(0, 1, 0));
    b->InitCube_z(hz, V3(0, 0, 1));
    b->InitRadius(std::sqrt(hx * hx + hy * hy + hz * hz));
    b->SetMass(mass);
    b->SetRestitution(restitution);
    b->position = p;
    b->orientation.Id();
    b->Reset();
    b->InertiaTensor();
    b->staticCount = 4;
    return b;
}

// Every phase of the world's steps on a pool of the given workers, one body
// a job (up to 32 jobs): the pool's paths whatever the phases cost.
inline void PoolEveryPhase(CPhysic &w, int workers) {
    w.threadCount = workers;
    w.poolMinPhaseNs = 0;
    w.poolJobNs = 0;
}

// A world as the environment code configures it: 10 sub-steps of a 0.035 s
// step, rest value 1, events on.
inline std::unique_ptr<CPhysic> MakeWorld() {
    auto w = std::make_unique<CPhysic>();
    w->Reset();
    w->SetIterations(10);
    w->SetGravity(9.81f);
    w->setNormalStabilization();
    w->enableEvents();
    w->setStaticDeterminationMethod(1);
    w->SetTimeInterval(0.035f);
    return w;
}

// Six planes facing inwards around [lo, hi] (gravity +y: the floor is at
// y = hi.y).
inline void AddBoxOfPlanes(CPhysic &w, CVector lo, CVector hi, float restitution, float friction) {
    w.AddPlan(1, 0, 0, -lo.x, restitution, friction);
    w.AddPlan(-1, 0, 0, hi.x, restitution, friction);
    w.AddPlan(0, 1, 0, -lo.y, restitution, friction);
    w.AddPlan(0, -1, 0, hi.y, restitution, friction);
    w.AddPlan(0, 0, 1, -lo.z, restitution, friction);
    w.AddPlan(0, 0, -1, hi.z, restitution, friction);
}
