#include "procedural/particles.h"

particules *pParticules[PARTICLE_SYSTEMS];
void (*ParticlesReleaseHook)(particules *system) = nullptr;
float VALUE_PARTICULES_SCALE = 1.0f;

void FreeParticleSystem(int i) {
    if (i < 0 || i >= PARTICLE_SYSTEMS || !pParticules[i]) return;
    if (ParticlesReleaseHook) ParticlesReleaseHook(pParticules[i]);
    pParticules[i] = nullptr;
}
