// The scene's particle systems, as the scene run sees them: 128 slots and
// the size scale that scripts set.
#pragma once

#include <cstdint>

struct particules;

enum { PARTICLE_SYSTEMS = 128 };

extern particules *pParticules[PARTICLE_SYSTEMS];
// Frees one particle system (its particles, its vertex buffer, the record);
// set by the module that creates them. Null while none does: nothing can
// then be in pParticules.
extern void (*ParticlesReleaseHook)(particules *system);
// Size scale of the particles (1.0 at every script start).
extern float VALUE_PARTICULES_SCALE;

// Releases particle system i (through the hook) and empties its slot.
void FreeParticleSystem(int i);
