// The particle engine: slots, systems, adders and the animation step
// (built-in motion, chaos motion and the script step).
#include "procedural/particles.h"

#include "render/3d_api_base.h"
#include "render/vertex_buffer.h"
#include "script/script_types.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

particules *pParticules[PARTICLE_SYSTEMS];
int32_t toggle_draw_particle[PARTICLE_SYSTEMS];
float VALUE_PARTICULES_SCALE = 1.0f;
CVertexBuffer *vb_effect_particules = nullptr;
CVertexBuffer *vb_effect_particules2 = nullptr;

namespace {

// Life over the full life of a lapse kind (200 x lapse); 0 when the lapse
// is 0, so that a zero lapse given by a script never divides by zero.
float LifeFraction(float life, float lapse) {
    // With a lapse of 0.5 the full life is 100, so a remaining life of 25 gives 0.25.
    const float full = 200.0f * lapse;
    return full != 0.0f ? life / full : 0.0f;
}

// Red fades least and blue most, so a white particle (1, 1, 1) darkens to a dull red (0.4, 0.1,
// 0.05).
void Fade(particule &p, float r, float g, float b) {
    p.StartColour[0] = r, p.StartColour[1] = g, p.StartColour[2] = b;
    p.EndColour[0] = 0.4f * r, p.EndColour[1] = 0.1f * g, p.EndColour[2] = 0.05f * b;
}

void Plain(particule &p, float r, float g, float b) {
    p.StartColour[0] = p.EndColour[0] = r;
    p.StartColour[1] = p.EndColour[1] = g;
    p.StartColour[2] = p.EndColour[2] = b;
}

// The fields every adder writes.
void Common(particule &p, int kind, float x, float y, float z, float r, float g, float b, int nt) {
    // Life, Lapse, Blend and LocalCentre are not written here: a reused slot keeps its old values
    // unless the adder sets them.
    p.Kind = kind;
    p.Colour[0] = r, p.Colour[1] = g, p.Colour[2] = b;
    p.Position.Init(x, y, z);
    p.Texture = nt;
    p.FlipU = p.FlipV = (kind == PARTICLE_GRASS || kind == PARTICLE_CLOUD) ? 0 : 1;
}

}  // namespace

bool ParticleCapacityFits(long long capacity) {
    return capacity <= (long long)(SCRIPT_TEXT_MAX_BYTES / sizeof(particule));
}

particules::particules(int capacity) {
    Renderer = &Render;
    Capacity = capacity > 0 && ParticleCapacityFits(capacity) ? capacity : 0;
    // At least one record is allocated, so a null pointer means failure and not an empty system;
    // Capacity then drops to 0 and the adders find no slot. A particule must stay plain data,
    // since it comes from calloc and leaves through free.
    Particles = (particule *)calloc((size_t)(Capacity > 0 ? Capacity : 1), sizeof(particule));
    if (!Particles) Capacity = 0;
    for (int i = 0; i < Capacity; i++) Particles[i].Lapse = 1.0f;
    memset(&Spare, 0, sizeof(Spare));
    Spare.Lapse = 1.0f;
}

particules::~particules() {
    releaseVBoptim();
    free(Particles);
    Particles = nullptr;
    nParticles = Capacity = 0;
}

void particules::releaseVBoptim() {
    if (!SpriteVB) return;
    FreeVB(SpriteVB);
    SpriteVB = nullptr;
}

// A free slot is taken while there is one; a full system gives up the particle with the least
// life. The strict comparison picks the first of equals: lives 50, 20, 20 give slot 1. If no life
// is below 10000 the result is -1.
int particules::slotForAdd() {
    if (nParticles < Capacity) return nParticles++;
    if (nParticles <= 0) return -1;
    float best = 10000.0f;
    int slot = -1;
    for (int i = 0; i < nParticles; i++)
        if (Particles[i].Life < best) {
            best = Particles[i].Life;
            slot = i;
        }
    return slot;
}

int particules::slotForFill() { return nParticles < Capacity ? nParticles++ : -1; }

// The particle an adder writes, its common fields set, at rest: the slot of
// least life when the system is full, or none when `fill` only fills.
particule *particules::start(bool fill, int kind, float x, float y, float z, float r, float g, float b, int nt,
                             float size, float maxSize) {
    // The pointer returned leads into Particles, where animStep moves particles about on removal,
    // so it is for immediate use only.
    const int i = fill ? slotForFill() : slotForAdd();
    if (i < 0) return nullptr;
    particule &p = Particles[i];
    Common(p, kind, x, y, z, r, g, b, nt);
    p.Size = size;
    p.MaxSize = maxSize;
    // A replaced particle leaves its velocity behind, so it is cleared; the spark adders set
    // theirs after this.
    p.Velocity.Init(0, 0, 0);
    return &p;
}

void particules::addfire(float x, float y, float z, float r, float g, float b, int nt) {
    // The size of 1.6 lasts until the first built-in step, which recomputes it as a quarter of
    // MaxSize times the share of life left, so at most 1.0.
    particule *p = start(false, PARTICLE_FIRE, x, y, z, r, g, b, nt, 1.6f, 4.0f);
    if (!p) return;
    Fade(*p, r, g, b);
    p->Life = 200.0f;
}

// The fires that live 200 x dt; the chaos and blended ones keep the system's
// local centre.
particule *particules::addFireLapse(int kind, float x, float y, float z, float r, float g, float b, float dt,
                                    int nt) {
    particule *p = start(false, kind, x, y, z, r, g, b, nt, 0.4f * Radius, Radius);
    if (!p) return nullptr;
    Fade(*p, r, g, b);
    // Life and Lapse are set as a pair so that LifeFraction starts at 1: a dt of 0.5 gives a life
    // of 100 out of 100.
    p->Life = 200.0f * dt;
    p->Lapse = dt;
    return p;
}

void particules::addfiredt(float x, float y, float z, float r, float g, float b, float dt, int nt) {
    addFireLapse(PARTICLE_FIRE_LAPSE, x, y, z, r, g, b, dt, nt);
}

void particules::addfiredt2(float x, float y, float z, float r, float g, float b, float dt, int nt) {
    // The centre is copied at birth, so a later change of the system's LocalCentre reaches only
    // particles added after it.
    if (particule *p = addFireLapse(PARTICLE_FIRE_CHAOS, x, y, z, r, g, b, dt, nt)) p->LocalCentre = LocalCentre;
}

void particules::addfiredtblend(float x, float y, float z, float r, float g, float b, float dt, int nt) {
    if (particule *p = addFireLapse(PARTICLE_FIRE_BLEND, x, y, z, r, g, b, dt, nt)) p->LocalCentre = LocalCentre;
}

void particules::addfixed(float x, float y, float z, float r, float g, float b, float R, int nt) {
    // animStep skips this kind, so its size stays at 0.4 x R. Its life stays at 200, which counts
    // only when a full system looks for a slot to replace.
    particule *p = start(false, PARTICLE_FIXED, x, y, z, r, g, b, nt, 0.4f * R, R);
    if (!p) return;
    Plain(*p, r, g, b);
    p->Life = 200.0f;
}

void particules::addgroovy(float x, float y, float z, float r, float g, float b, float R, int nt) {
    particule *p = start(false, PARTICLE_GROOVY, x, y, z, r, g, b, nt, 0.4f * R, R);
    if (!p) return;
    Plain(*p, r, g, b);
    p->Life = 200.0f;
}

void particules::addpart(float x, float y, float z, float r, float g, float b, float vx, float vy, float vz,
                         float, int nt) {
    particule *p = start(false, PARTICLE_SPARK, x, y, z, r, g, b, nt, 0.4f * Radius, Radius);
    if (!p) return;
    Fade(*p, r, g, b);
    p->Life = 200.0f;
    p->Velocity.Init(vx, vy, vz);
}

void particules::addpart2(float x, float y, float z, float r, float g, float b, float vx, float vy, float vz,
                          float, int nt) {
    particule *p = start(false, PARTICLE_SPARK_ADD, x, y, z, r, g, b, nt, 0.4f * Radius, Radius);
    if (!p) return;
    Fade(*p, r, g, b);
    p->Life = 200.0f;
    p->Velocity.Init(vx, vy, vz);
}

void particules::addClouds(float x, float y, float z, float r, float g, float b, float RR, int nt) {
    // No Life is set and a fresh slot holds 0, so an animation step with a positive dt removes the
    // cloud at once; the same goes for grass.
    if (particule *p = start(true, PARTICLE_CLOUD, x, y, z, r, g, b, nt, 0.4f * RR, RR)) Plain(*p, 1, 1, 1);
}

void particules::addGrass(float x, float y, float z, float r, float g, float b, int nt) {
    if (particule *p = start(true, PARTICLE_GRASS, x, y, z, r, g, b, nt, 0.68f, 1.7f)) Plain(*p, 1, 1, 1);
}

// Tries twelve directions around the point, probes a field 0.1 away along each, and sets the
// velocity to -0.15 times the best. As weights is about 0, 1, 0, the rings at z -1 and 1 shrink to
// the two poles, and the middle one gives four directions a quarter turn apart.
void particules::derivate(float, float x, float y, float z, float *vx, float *vy, float *vz) {
    const float theta = (float)(rand() & 511) * (2.0f * 3.14159265f / 512.0f);
    const float weights[3] = {-4.371139e-8f, 1.0f, -4.371139e-8f};
    float best = 0.0f;
    CVector chosen = MakeVector(0, 0, 0);
    bool any = false;
    for (int ei = 0; ei < 3; ei++) {
        const float e = (float)(ei - 1), f = weights[ei];
        for (int k = 0; k < 4; k++) {
            const float a = theta + (float)k * 1.5707964f;
            const CVector D = MakeVector(cosf(a) * f, sinf(a) * f, e);
            const float X = x + 0.1f * D.x, Y = y + 0.1f * D.y, Z = z + 0.1f * D.z;
            const float hx = X * 0.5f, hy = Y * 0.5f, hz = Z * 0.5f;
            const float u = hx * hy * hz;
            const float ca = 0.05f * cosf(cosf(2.3561945f * X) + hy * hy + hz * hz + u);
            const float cb = 0.05f * cosf(cosf(2.3561945f * Y) + hx * hx + hz * hz + u);
            const float cc = 0.05f * cosf(cosf(2.3561945f * Z) + hx * hx + hy * hy + u);
            // The exponent is never positive, so the greatest w belongs to the probe with the
            // smallest sum of squared cosine terms. Ties keep the earlier direction.
            const float w = expf(-0.2f * (ca * ca + cb * cb + cc * cc));
            if (!any || w > best) {
                best = w;
                chosen = D;
                any = true;
            }
        }
    }
    *vx = -0.15f * chosen.x;
    *vy = -0.15f * chosen.y;
    *vz = -0.15f * chosen.z;
}

// The script function gets copies of the particle's position, velocity and
// colours, t and the step s; it returns the new size when above 0.
void particules::scriptStep(particule &p, float dt) {
    Fonction *fn = AnimFunction;
    const float frac = LifeFraction(p.Life, p.Lapse);
    const float t = 1.0f - frac;
    p.Blend = t;
    float pos[3] = {p.Position.x, p.Position.y, p.Position.z};
    float vel[3] = {p.Velocity.x, p.Velocity.y, p.Velocity.z};
    float start[3] = {p.StartColour[0], p.StartColour[1], p.StartColour[2]};
    float end[3] = {p.EndColour[0], p.EndColour[1], p.EndColour[2]};
    float colour[3];
    for (int c = 0; c < 3; c++) colour[c] = start[c] + (end[c] - start[c]) * t;
    // This size stands unless the function returns one above 0. With fewer than seven parameters
    // the function is not run, and only Blend and Size change.
    p.Size = frac * 0.25f * p.MaxSize;
    if (fn->nparams < 7) return;
    Variable *prm = fn->params;
    float *vectors[5] = {pos, vel, colour, start, end};
    // The copies go through the parameters' own storage when they have
    // room for a vector (generated code may hold its address); otherwise
    // the storage points at the copy for the run.
    float *borrowed[5] = {};
    int32_t borrowedBound[5] = {};
    bool swapped[5] = {};
    for (int k = 0; k < 5; k++) {
        float *st = prm[k].float_storage;
        if (st && prm[k].bound >= 3) {
            for (int c = 0; c < 3; c++) st[c] = vectors[k][c];
        } else {
            swapped[k] = true;
            borrowed[k] = st;
            borrowedBound[k] = prm[k].bound;
            prm[k].float_storage = vectors[k];
            prm[k].int_storage = (int32_t *)vectors[k];
            prm[k].bound = 3;
        }
    }
    prm[5].float_value = t;
    prm[6].float_value = 0.035f * dt;
    // The step may itself be called from a running script, so the function in execution is kept
    // across the nested run.
    Fonction *running = function_in_execution;
    const float r = fn->floatExecute(nullptr, nullptr);
    function_in_execution = running;
    for (int k = 0; k < 5; k++) {
        // Borrowed pointers have to go back before returning, since the vectors that stood in for
        // them are locals of this call.
        if (swapped[k]) {
            prm[k].float_storage = borrowed[k];
            prm[k].int_storage = (int32_t *)borrowed[k];
            prm[k].bound = borrowedBound[k];
        } else if (prm[k].float_storage) {
            for (int c = 0; c < 3; c++) vectors[k][c] = prm[k].float_storage[c];
        }
    }
    if (r > 0.0f) p.Size = r;
    // p still refers to live memory after the script: the array is never reallocated, and a system
    // released meanwhile only gets PendingFree. Changes the script made to the start and end
    // colours are dropped.
    p.Position.Init(pos[0], pos[1], pos[2]);
    p.Velocity.Init(vel[0], vel[1], vel[2]);
    for (int c = 0; c < 3; c++) p.Colour[c] = colour[c];
}

// The count covers a script that animates this same system again, so that only the outermost call
// deletes it. No member may be touched after that delete.
void particules::anim(float dt) {
    Animating++;
    animStep(dt);
    if (--Animating == 0 && PendingFree) delete this;
}

void particules::animStep(float dt) {
    const float s = 0.035f * dt;
    int i = 0;
    // nParticles is read afresh each round because the script may add particles, and PendingFree
    // stops the loop once the script has released the system.
    while (i < nParticles && !PendingFree) {
        particule &p = Particles[i];
        if (p.Kind == PARTICLE_FIXED) {
            i++;
            continue;
        }
        if (p.Kind == PARTICLE_GROOVY) {
            p.Blend += 0.01f * dt;
            // Size swings between 0.6 and 1.0 of MaxSize. One cycle takes 8 units of Blend, or 800
            // of dt, and the slot number shifts the phase so that neighbours do not pulse
            // together.
            p.Size = (float)((0.2 * sin((double)p.Blend * 0.7853982 + 0.77 * (double)i) + 0.8) * (double)p.MaxSize);
            i++;
            continue;
        }
        if (AnimFunction) {
            scriptStep(p, dt);
        } else {
            p.Velocity += Force * s;
            float t = 0.0f;  // kinds 4, 5 and above 10 keep blend factor 0
            bool moved = false;
            switch (p.Kind) {
            case PARTICLE_SPARK:
            case PARTICLE_SPARK_ADD:
                p.Velocity.y += 0.34335f * dt;
                // 0.005 is one over the starting life of 200: with 50 left, t is 0.75.
                t = 1.0f - 0.005f * p.Life;
                break;
            case PARTICLE_FIRE:
                p.Velocity.y -= 0.0035f * dt;
                t = 1.0f - 0.005f * p.Life;
                break;
            case PARTICLE_RISING:
                p.Velocity.y -= 0.0035f * dt;
                t = 1.0f - p.Life * 0.004347826f;
                break;
            case PARTICLE_FIRE_LAPSE:
            case PARTICLE_FIRE_BLEND:
                p.Velocity.y -= 0.0035f * dt;
                t = 1.0f - LifeFraction(p.Life, p.Lapse);
                break;
            case PARTICLE_FIRE_CHAOS: {
                // derivate replaces the whole velocity, so neither the force added above nor the
                // last step's speed carries over for this kind.
                derivate(p.Life, p.Position.x, p.Position.y, p.Position.z, &p.Velocity.x, &p.Velocity.y,
                         &p.Velocity.z);
                const CVector d = p.Position - p.LocalCentre;
                const float len = sqrtf(d.x * d.x + d.y * d.y + d.z * d.z);
                // A particle exactly at its centre has no push direction.
                if (len > 0.0f) {
                    // The push acts on x and z only: an offset of (3, 4, 0) has length 5 and adds
                    // 0.06 to x.
                    p.Velocity.x += 0.1f * d.x / len;
                    p.Velocity.z += 0.1f * d.z / len;
                }
                const float T = 200.0f * p.Lapse;
                t = 1.0f - LifeFraction(p.Life, p.Lapse);
                p.Velocity.y -= T * 0.0035f * dt * t;
                // This kind moves by 0.5 x dt instead of s, and moved keeps the common step below
                // from shifting it a second time.
                p.Position += p.Velocity * (0.5f * dt);
                moved = true;
                break;
            }
            default:
                break;
            }
            if (!moved) p.Position += p.Velocity * s;
            for (int c = 0; c < 3; c++) p.Colour[c] = p.StartColour[c] + (p.EndColour[c] - p.StartColour[c]) * t;
            p.Size = (1.0f - t) * 0.25f * p.MaxSize;
            p.Blend = t;
        }
        p.Life -= dt;
        if (p.Life > 0.0f && p.Position.y >= Floor) {
            i++;
        } else {
            // The last particle fills the gap and i stays put, because the one moved in has not
            // had its step yet. Order is not kept, so a slot number does not name a particle for
            // long.
            nParticles--;
            if (i != nParticles) Particles[i] = Particles[nParticles];
        }
    }
}

particules *ParticleSystem(int i) {
    if (i < 0 || i >= PARTICLE_SYSTEMS) return nullptr;
    return pParticules[i];
}

particules *StoreParticleSystem(int i, particules *system) {
    if (i < 0 || i >= PARTICLE_SYSTEMS) {
        // The system is taken over even when refused, so the caller must not use its pointer after
        // a null result.
        delete system;
        return nullptr;
    }
    if (pParticules[i] && pParticules[i] != system) FreeParticleSystem(i);
    pParticules[i] = system;
    return system;
}

void FreeParticleSystem(int i) {
    if (i < 0 || i >= PARTICLE_SYSTEMS || !pParticules[i]) return;
    particules *p = pParticules[i];
    // The slot is emptied before anything else, so lookups stop finding the system even while its
    // animation step still runs and the deletion waits.
    pParticules[i] = nullptr;
    if (p->Animating > 0) {
        p->PendingFree = 1;  // deleted when its animation step returns
        return;
    }
    delete p;
}

void FreeParticleSystems() {
    for (int i = 0; i < PARTICLE_SYSTEMS; i++) FreeParticleSystem(i);
}

void setParticulesEngine() {
    for (int i = 0; i < PARTICLE_SYSTEMS; i++) {
        pParticules[i] = nullptr;
        toggle_draw_particle[i] = 1;
    }
    SetEffectForParticules();
}

// Static systems hold borrowed copies of these pointers, so they need BindStaticParticleEffects
// again once the effects have been recreated.
void FreeEffectForParticules() {
    if (vb_effect_particules) FreeVB(vb_effect_particules);
    if (vb_effect_particules2) FreeVB(vb_effect_particules2);
    vb_effect_particules = vb_effect_particules2 = nullptr;
}

// The systems themselves are not released here; that takes FreeParticleSystems.
void killParticulesEngine() { FreeEffectForParticules(); }

CVertexBuffer *getNPEffect(int n) { return n == 1 ? vb_effect_particules2 : vb_effect_particules; }
