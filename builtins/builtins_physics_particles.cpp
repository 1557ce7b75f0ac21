// Script built-ins of the particles of a physics environment: making and
// releasing the store, adding particles, the interaction, viscosity, wind,
// gravity and push settings, and the reads and writes of single particles.
//
// An environment number outside 0..8191 or without a world, a particle
// number outside the store, a count that is not positive and a mass that is
// not positive and finite do nothing (reads answer 0 and leave their
// vector alone). Every built-in answers 0 unless said otherwise.
#include "physics/physics_env.h"
#include "builtins/builtins_args.h"
#include "builtins/builtins_hosts.h"
#include "script/script_types.h"

#include <cmath>

namespace {

CPhysic *ParticleWorld(Variable *p) {
    const int env = p[0].int_value;
    return env >= 0 && env < PHYSIC_ENV_SLOTS ? EnvPhysic[env] : nullptr;
}

// Particle n of the environment's store, or null.
CPhysicParticle *ParticleOf(Variable *p, int k) {
    CPhysic *w = ParticleWorld(p);
    const int n = p[k].int_value;
    if (!w || !w->particles || n < 0 || n >= w->particleCount) return nullptr;
    return &w->particles[n];
}

template <class F>
void ForActiveParticles(CPhysic *w, F fn) {
    if (!w || !w->particles) return;
    for (int i = 0; i < w->particleCount; i++)
        if (w->particles[i].active) fn(w->particles[i], i);
}

}  // namespace

int script_init_particles(Variable *params) {
    CPhysic *w = ParticleWorld(params);
    const int n = params[1].int_value;
    if (w && w->particleCount < 1 && n > 0) w->ParticlesInit(n);
    return 0;
}

int script_free_particles(Variable *params) {
    if (CPhysic *w = ParticleWorld(params)) w->ParticlesFree();
    return 0;
}

int script_reset_particles(Variable *params) {
    CPhysic *w = ParticleWorld(params);
    if (!w || !w->particles) return 0;
    for (int i = 0; i < w->particleCount; i++) {
        CPhysicParticle &p = w->particles[i];
        p.active = 0;
        p.position.Init(0.0f, 0.0f, 0.0f);
        p.velocity.Init(0.0f, 0.0f, 0.0f);
    }
    return 0;
}

int script_add_particle(Variable *params) {
    CPhysic *w = ParticleWorld(params);
    CVector pos, vel;
    const float mass = params[3].float_value;
    if (!w || !ArgVector(params[1], &pos) || !ArgVector(params[2], &vel)) return 0;
    // A particle of no (or no finite) mass would move to infinity.
    if (!std::isfinite(mass) || !std::isfinite(1.0f / mass)) return 0;
    w->ParticlesAdd(pos, vel, mass, params[4].int_value == 1);
    return 0;
}

int script_set_particle_inter(Variable *params) {
    if (CPhysic *w = ParticleWorld(params)) {
        w->particleStep = params[1].float_value;
        w->particleIterations = params[2].int_value;
    }
    return 0;
}

int script_set_particle_mul(Variable *params) {
    if (CPhysic *w = ParticleWorld(params)) w->particleMul = params[1].float_value;
    return 0;
}

int script_viscosity_particles(Variable *params) {
    if (CPhysic *w = ParticleWorld(params)) {
        w->particleViscosity = params[1].float_value;
        w->particleMulIn = params[2].float_value;
        w->particleMulOut = params[3].float_value;
    }
    return 0;
}

int script_set_particle_wind(Variable *params) {
    CPhysic *w = ParticleWorld(params);
    if (params[1].int_value == 1) {
        CVector wind;
        if (!ArgVector(params[2], &wind)) return 0;
        ForActiveParticles(w, [&](CPhysicParticle &p, int) {
            p.windOn = 1;
            p.push = wind;
        });
    } else {
        ForActiveParticles(w, [](CPhysicParticle &p, int) { p.windOn = 0; });
    }
    return 0;
}

int script_set_particle_gravity(Variable *params) {
    const uint8_t on = params[1].int_value == 1 ? 1 : 0;
    ForActiveParticles(ParticleWorld(params), [on](CPhysicParticle &p, int) { p.gravityOn = on; });
    return 0;
}

int script_set_particle_push(Variable *params) {
    CVector push;
    if (!ArgVector(params[3], &push)) return 0;
    const int a = params[1].int_value, b = params[2].int_value;
    ForActiveParticles(ParticleWorld(params), [&](CPhysicParticle &p, int i) {
        if (i >= a && i < b) p.push = push;
    });
    return 0;
}

int script_set_particle_pushall(Variable *params) {
    CVector push;
    if (!ArgVector(params[1], &push)) return 0;
    ForActiveParticles(ParticleWorld(params), [&](CPhysicParticle &p, int) { p.push = push; });
    return 0;
}

int script_get_particles_pos(Variable *params) {
    if (CPhysicParticle *p = ParticleOf(params, 1)) SetArgVector(params[2], p->position);
    return 0;
}

int script_get_particles_vit(Variable *params) {
    if (CPhysicParticle *p = ParticleOf(params, 1)) SetArgVector(params[2], p->velocity);
    return 0;
}

int script_set_particles_pos(Variable *params) {
    CPhysicParticle *p = ParticleOf(params, 1);
    CVector v;
    if (p && ArgVector(params[2], &v)) p->position = v;
    return 0;
}

int script_set_particles_vit(Variable *params) {
    CPhysicParticle *p = ParticleOf(params, 1);
    CVector v;
    if (p && ArgVector(params[2], &v)) p->velocity = v;
    return 0;
}

int script_get_particles_active(Variable *params) {
    const CPhysicParticle *p = ParticleOf(params, 1);
    return p && p->active ? 1 : 0;
}

int script_set_particles_active(Variable *params) {
    if (CPhysicParticle *p = ParticleOf(params, 1)) p->active = params[2].int_value == 1 ? 1 : 0;
    return 0;
}
