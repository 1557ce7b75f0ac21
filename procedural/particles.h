// The particle engine: up to 128 particle systems, each a fixed-capacity
// array of camera-facing sprites (fire, sparks, falling particles, clouds,
// grass blades). Scripts create, fill and animate the systems through the
// particle built-ins; the frame drawing draws every active system whose
// drawing switch is on. A system is dynamic (animated by a script call and
// drawn one quad per particle) or static (baked once into a vertex buffer
// drawn with one of the two shared particle effects).
//
// There is no time base inside the engine: a system moves only when a script
// calls "petalsCalculate" with its own time step. Main thread only.
#pragma once

#include "core/maths.h"

#include <cstdint>

struct C3DAPIBASE;
struct CVertexBuffer;
struct Fonction;

enum {
    PARTICLE_SYSTEMS = 128,
};

// Kinds of particle, by the adder that makes them.
enum {
    PARTICLE_SPARK = 0,       // addpart: falls under gravity
    PARTICLE_FIRE = 1,        // addfire
    PARTICLE_RISING = 2,      // no adder; animation rule only
    PARTICLE_FIXED = 3,       // addfixed: never ages, moves or dies
    PARTICLE_GRASS = 4,       // addGrass
    PARTICLE_CLOUD = 5,       // addClouds
    PARTICLE_FIRE_LAPSE = 6,  // addfiredt
    PARTICLE_FIRE_CHAOS = 7,  // addfiredt2
    PARTICLE_FIRE_BLEND = 8,  // addfiredtblend: written as 7, animated as 6
    PARTICLE_SPARK_ADD = 9,   // addpart2: as kind 0, drawn additively
    PARTICLE_GROOVY = 10,     // addgroovy: pulses, never ages, moves or dies
};

// One particle.
struct particule {
    float Colour[3];       // drawn now
    float EndColour[3];    // reached at blend factor 1
    float StartColour[3];  // at blend factor 0
    CVector Position;
    CVector Velocity;
    CVector LocalCentre;   // chaos kinds: the system's local centre at birth
    float Size;            // half-size drawn now
    float MaxSize;         // size scale of the kind's formulas
    float Life;            // remaining life, decreased by the time step
    int32_t FlipU, FlipV;  // texture orientation: 1 normal, 0 mirrored
    int32_t Texture;       // scene texture number
    int32_t Kind;
    float Lapse;           // life scale of kinds 6, 7 and 8
    float Blend;           // from 0 at birth towards 1 at death
};

// Whether a system of that many particles fits the storage a script may
// ask for (SCRIPT_TEXT_MAX_BYTES, 256 MiB, some 2.4 million particles); the
// creators refuse a larger one rather than hold less than asked.
bool ParticleCapacityFits(long long capacity);

// One particle system. The slot of pParticules owns it; it owns its
// particle array and its static buffer, not its effects.
struct particules {
    int32_t Additive = 0;      // 0: normal-blend pass; else the additive pass
    int32_t Capacity = 0;
    int32_t nParticles = 0;    // live particles occupy slots 0 .. nParticles-1
    particule *Particles = nullptr;
    C3DAPIBASE *Renderer = nullptr;
    float Floor = -100.0f;     // a particle whose y falls below it is removed
    CVector BoundsMin{}, BoundsMax{};  // of the particles drawn last
    CVector LocalCentre{};     // copied into chaos particles
    CVector Force{};           // added to velocities by the built-in motion
    CVertexBuffer *SpriteVB = nullptr;      // static buffer, null while dynamic
    particule Spare{};         // swap space of the static build
    CVertexBuffer *SpriteEffect = nullptr;  // first shared effect once static
    CVertexBuffer *SpriteEffect2 = nullptr; // second shared effect once static
    int32_t AlphaTested = 0;   // 1 once the static build met a grass particle
    float Radius = 4.0f;       // size of new particles of kinds 0, 6 to 9
    uint8_t Visible = 1;       // only active systems are drawn
    Fonction *AnimFunction = nullptr;  // null: built-in motion
    // Nested anim calls running now; a system released meanwhile (by its
    // own animation function) is deleted when the outermost call ends.
    int32_t Animating = 0;
    uint8_t PendingFree = 0;

    // Fresh system with room for `capacity` particles, each slot
    // zero-filled with lapse 1 (so that no life ratio divides by an unset
    // value). A negative capacity counts as 0.
    explicit particules(int capacity);
    ~particules();
    particules(const particules &) = delete;
    particules &operator=(const particules &) = delete;

    // Adders (kinds in the enum above). All but addClouds and addGrass
    // overwrite the particle with the least life when the system is full.
    void addfire(float x, float y, float z, float r, float g, float b, int nt);
    void addfiredt(float x, float y, float z, float r, float g, float b, float dt, int nt);
    void addfiredt2(float x, float y, float z, float r, float g, float b, float dt, int nt);
    void addfiredtblend(float x, float y, float z, float r, float g, float b, float dt, int nt);
    void addfixed(float x, float y, float z, float r, float g, float b, float R, int nt);
    void addgroovy(float x, float y, float z, float r, float g, float b, float R, int nt);
    void addpart(float x, float y, float z, float r, float g, float b, float vx, float vy, float vz, float R,
                 int nt);
    void addpart2(float x, float y, float z, float r, float g, float b, float vx, float vy, float vz, float R,
                  int nt);
    void addClouds(float x, float y, float z, float r, float g, float b, float RR, int nt);
    void addGrass(float x, float y, float z, float r, float g, float b, int nt);

    // One animation step of every particle. A system whose animation
    // function releases it is deleted before anim returns: the caller must
    // not touch it afterwards (look the slot up again).
    void anim(float dt);
    // The chaos direction at (x, y, z): writes a new velocity.
    void derivate(float life, float x, float y, float z, float *vx, float *vy, float *vz);
    // Builds the static buffer (particle_static.cpp); a system without
    // particles is left unchanged. A previous static buffer is released.
    void setVBoptim();
    // Releases and deletes the static buffer; the system is dynamic again.
    void releaseVBoptim();
    // Draws the system (particle_draw.cpp).
    void draw(float width, float height, float far);

private:
    // The slot a replacing adder writes, or -1 when nothing may be added.
    int slotForAdd();
    // Slot for clouds and grass: the next free one, or -1 when full.
    int slotForFill();
    particule *start(bool fill, int kind, float x, float y, float z, float r, float g, float b, int nt,
                     float size, float maxSize);
    particule *addFireLapse(int kind, float x, float y, float z, float r, float g, float b, float dt, int nt);
    void scriptStep(particule &p, float dt);
    void animStep(float dt);
};

extern particules *pParticules[PARTICLE_SYSTEMS];
// Drawing switch of each slot (non-zero: drawn); all 1 after engine start.
extern int32_t toggle_draw_particle[PARTICLE_SYSTEMS];
// Size scale of the particles drawn one quad each (1.0 at every script
// start).
extern float VALUE_PARTICULES_SCALE;
// The two shared effects of static systems; null until created.
extern CVertexBuffer *vb_effect_particules;
extern CVertexBuffer *vb_effect_particules2;

// The system in slot i, or null for an empty slot or a number outside
// 0 .. 127.
particules *ParticleSystem(int i);
// Puts a system into slot i, releasing the one it held; a number outside
// 0 .. 127 releases the new system instead. Returns the system stored (null
// when refused).
particules *StoreParticleSystem(int i, particules *system);
// Releases particle system i (its particles, its static buffer, the record)
// and empties its slot.
void FreeParticleSystem(int i);
// Releases every system and empties all the slots.
void FreeParticleSystems();

// Engine start: empties the slots (without freeing what they held), turns
// every drawing switch on and creates the shared effects.
void setParticulesEngine();
// Creates each shared effect that is still null (particle_static.cpp).
void SetEffectForParticules();
// Releases and deletes the shared effects (killParticulesEngine does the
// same at exit).
void FreeEffectForParticules();
void killParticulesEngine();
// The second shared effect for n = 1, the first otherwise.
CVertexBuffer *getNPEffect(int n);
// After a static build: the system's effect fields take the shared effects,
// and each effect's sampler "tex" is fed the texture of each draw group.
void BindStaticParticleEffects(particules *system);

// Draws one system now ("petalsDraw"), particle_draw.cpp.
void drawParticles(int n);
// The particle passes of the frame draw, for a surface of width x height
// pixels: world matrix identity, blending source alpha / one minus source
// alpha, depth test on and writes off; while ANIM is 1 the switched-on,
// visible normal-blend systems, a flush, then (depth on, additive
// blending) the additive ones and a flush; then the lightning bolts
// whatever ANIM. The one-argument form takes the renderer's current size.
void DrawParticlePasses(float width, float height, float far);
void DrawParticlePasses(float far);
