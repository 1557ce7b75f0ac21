// The point particles of a physics world: small masses that move under
// their own force and gravity, push and pull each other in a coarse grid
// (a crude fluid or sand), and bounce off the world's planes, collision
// meshes and bodies, pushing the bodies back.
//
// The store is an array of records of fixed size that the world owns
// (CPhysic::particles, particleCount); records are reused, never appended.
// The world's step runs the prologue once per step and the particle phase
// once per sub-step (physics/particles.cpp); the segment tests of a
// particle's path against every shape are in physics/particle_collide.cpp.
#pragma once

#include "core/maths.h"

#include <cstdint>

struct CPhysicParticle {
    CVector position{};
    CVector movedPosition{};   // right after the free move of the sub-step
    CVector startPosition{};   // at the start of the sub-step: the path runs from here to position
    CVector velocity{};
    CVector startVelocity{};
    CVector addVelocity{};     // the velocity given when it was added
    CVector force{};           // applied in the next move
    CVector displacement{};    // the free move, less its parts into surfaces
    CVector push{};            // one-shot push, or constant wind with windOn
    int32_t collided = 0;      // 1: met something in the last collision pass
    float mass = 1.0f;
    float age = 0.0f;          // simulated seconds since it was added
    uint8_t active = 0;
    uint8_t windOn = 0;
    uint8_t gravityOn = 1;
    int32_t cellX = 0, cellY = 0, cellZ = 0;
    uint32_t cellKey = 0;      // the grid cell of the interaction passes
    uint8_t resting = 0;       // once slow: no interactions, no collisions
};

// The interaction grid: cell coordinates are clamped to [-512, 511] and
// the key packs them, offset by 512, into 30 bits.
int32_t ParticleCell(float offset, float inverseSize);
uint32_t ParticleCellKey(int32_t x, int32_t y, int32_t z);
