// The particle built-ins of scene scripts, the cloud and grass creators and
// the two fire calculators. System numbers outside 0 .. 127 and particle
// indices outside 0 .. count-1 do nothing and return 0.
#include "builtins/builtins_particles.h"

#include "core/image.h"
#include "core/random_table.h"
#include "mesh/object3d.h"
#include "procedural/particles.h"
#include "scene/wox.h"
#include "builtins/builtins_hosts.h"
#include "builtins/builtins_paths.h"
#include "script/program_release_watch.h"
#include "script/script_diag.h"
#include "script/script_types.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Script entry points take an array of script variables, where the first usually names a particle
// system, and pass their arguments to that system's methods. The cloud and grass creators build a
// whole system privately, fill it, prepare it for static drawing and store it in its slot last, so
// a refusal on the way leaves the slot as it was. The fire calculators touch no system: they copy
// vectors out of script storage, advance them one step and copy them back. Ray tests and sunlight
// go through two replaceable hooks, whose defaults are the functions here.
bool MeshIntersect(CObject3D *o, CVector a, CVector b, CVector c) { return o->IntersectObjet(a, b, c); }
// With no scene in use there is no sun to ask about, so the point counts as lit and keeps its full
// colour.
bool SceneSunLights(CVector &p) { return ActualScene ? ActualScene->ExteriorLighted(p) : true; }

}  // namespace

bool (*ParticlesIntersectObjet)(CObject3D *o, CVector a, CVector b, CVector c) = MeshIntersect;
bool (*ParticlesExteriorLighted)(CVector &p) = SceneSunLights;

namespace {

// A covered grass point is drawn again this many times at most.
const int GRASS_REPLACEMENTS = 5;
const char *const PARTICLE_CAPACITY_REFUSED_MESSAGE = "particle system larger than a script's storage";

// The result may be null, so callers test it before use.
particules *System(Variable *params) { return ParticleSystem(params[0].int_value); }

// A variable without storage reads as the zero vector; callers that must tell the two apart test
// float_storage first.
CVector ReadVector(const Variable &v) {
    const float *s = v.float_storage;
    return s ? MakeVector(s[0], s[1], s[2]) : MakeVector(0, 0, 0);
}

void WriteVector(Variable &v, const CVector &c) {
    float *s = v.float_storage;
    if (!s) return;
    s[0] = c.x;
    s[1] = c.y;
    s[2] = c.z;
}

float F(Variable *params, int k) { return params[k].float_value; }
int I(Variable *params, int k) { return params[k].int_value; }

// Particle n of system cnt, or null.
particule *Particle(Variable *params) {
    particules *s = System(params);
    const int n = params[1].int_value;
    // The bound is the number of particles held, not the capacity, so unfilled entries cannot be
    // reached.
    if (!s || n < 0 || n >= s->nParticles) return nullptr;
    return &s->Particles[n];
}


bool Lit(CVector &p) { return ParticlesExteriorLighted ? ParticlesExteriorLighted(p) : true; }

// A point on the triangle from three table values.
CVector GrassPoint(const CVector &V0, const CVector &V1, const CVector &V2) {
    // Draws that are not negative give weights from 0.10 to 0.89, which keeps the point off the
    // corners and edges. P1 lies on edge V0-V1, P2 on edge V0-V2, and wc mixes them: three weights
    // of 0.5 give 0.5 V0 + 0.25 V1 + 0.25 V2. The separate statements fix the order of the draws,
    // and with it which table value goes to which weight.
    const float wa = (float)((staticrandom() % 80) + 10) * 0.01f;
    const float wb = (float)((staticrandom() % 80) + 10) * 0.01f;
    const float wc = (float)((staticrandom() % 80) + 10) * 0.01f;
    const CVector P1 = V0 * (1.0f - wa) + V1 * wa;
    const CVector P2 = V0 * (1.0f - wb) + V2 * wb;
    return P1 * wc + P2 * (1.0f - wc);
}

// The world box of a mesh (x min, x max, y min, y max, z min, z max): the
// one the scene keeps, or, while that is still empty, the box of the world
// positions.
void WorldBox(const CObject3D *o, float box[6]) {
    bool kept = false;
    for (int k = 0; k < 6; k++) {
        box[k] = o->Box[k];
        // One non-zero bound is enough for the kept box to count; only six zeros mean empty.
        kept = kept || o->Box[k] != 0.0f;
    }
    // A mesh with no vertices keeps its all-zero box, which contains no point under the strict
    // comparisons in Covered and gives CreateFurOrGrass an area of 0.
    if (kept || o->nVertices <= 0 || !o->Vertices) return;
    // The bounds start inverted so that the first vertex replaces both the minimum and the maximum
    // of each axis.
    box[0] = box[2] = box[4] = 1e30f;
    box[1] = box[3] = box[5] = -1e30f;
    for (int i = 0; i < o->nVertices; i++) {
        const CVector &c = o->Vertices[i].Calc;
        const float v[3] = {c.x, c.y, c.z};
        for (int a = 0; a < 3; a++) {
            if (v[a] < box[2 * a]) box[2 * a] = v[a];
            if (v[a] > box[2 * a + 1]) box[2 * a + 1] = v[a];
        }
    }
}

// Looks for another object's face close to P on the vertical line through it. The box test on x
// and z spares most of the costly ray tests; height is left to the segment.
bool Covered(WOX *w, CObject3D *O, const CVector &P, int nt) {
    if (!ParticlesIntersectObjet) return false;
    const int count = w->nbObjects < WOX_MAX_OBJECTS ? w->nbObjects : WOX_MAX_OBJECTS;
    for (int i = 0; i < count; i++) {
        CObject3D *L = w->objects[i];
        if (!L || L == O) continue;
        float box[6];
        WorldBox(L, box);
        if (!(P.x > box[0] && P.x < box[1] && P.z > box[4] && P.z < box[5])) continue;
        // The segment runs from 2 units below P.y to 2 above it, so faces farther away along y do
        // not count. Passing a again as the third point sets the minimum hit distance to zero.
        const CVector a = MakeVector(P.x, P.y - 2.0f, P.z), b = MakeVector(P.x, P.y + 2.0f, P.z);
        if (!ParticlesIntersectObjet(L, a, b, a)) continue;
        // HitFace indexes Faces on the next line, so a number outside the table must be dropped
        // first.
        if (L->HitFace < 0 || L->HitFace >= L->nFaces) continue;
        // Only a hit with a smaller y than P and a texture other than nt covers the point;
        // otherwise the search goes on with the next object.
        if (L->HitPoint.y < P.y && L->Faces[L->HitFace].nT != nt) return true;
    }
    return false;
}

}  // namespace

// --- Creators and calculators ----------------------------------------------

bool TextureObjectForGrass(int n, CVector p, int nt) {
    WOX *w = SceneInUse();
    if (n < 0 || n >= w->nbObjects || n >= WOX_MAX_OBJECTS || !w->objects[n]) return false;
    return Covered(w, w->objects[n], p, nt);
}

bool CreateCloudLayer(int cnt, const char *file, int nt, float dim, float high) {
    if (cnt < 0 || cnt >= PARTICLE_SYSTEMS || !file) return false;
    // The name is checked before anything is opened, and a refusal is reported under the name the
    // script gave.
    if (!BuiltinSceneFileAllowed(BuiltinScriptRoot(), file, file)) return false;
    IMAGE_DATAS img;
    // Clearing the record keeps free(img.data) valid when the read fails before setting the
    // pointer.
    memset(&img, 0, sizeof(img));
    if (!READ_IMG(file, &img, 0) || !img.data) {
        free(img.data);
        return false;
    }
    const unsigned char *bytes = img.data;
    // The map is addressed as 256 rows of 256 bytes whatever the image's
    // shape; a sample past a smaller image's bytes is dark, so it is rejected.
    const uint64_t size = ImageByteSize(&img);
    // The size is compared in 64 bits before it is narrowed. An image of 49,152 bytes gives held =
    // 49,152, and samples from there on read as 0.
    const int held = size < 65536 ? (int)size : 65536;
    bool usable = false;
    // Without one byte of 231 or more the drawing loop could accept nothing, so such an image is
    // turned down before a system is allocated.
    for (int i = 0; i < held && !usable; i++) usable = bytes[i] >= 231;
    if (!usable) {
        free(img.data);
        return false;
    }
    // This function owns the system until StoreParticleSystem, so a return before that must delete
    // it.
    particules *s = new particules(4096);
    s->Additive = 1;
    // The table's pairs repeat after 32,768 draws: that many rejections in
    // a row mean that no bright sample will ever be met.
    int rejected = 0;
    while (s->nParticles < s->Capacity) {
        const int A = staticrandom() % 10000;
        const int B = staticrandom() % 10000;
        // Draws of 0 to 9999 map to 0 to 255: 5000 gives 128 and 9999 gives 255. The largest index
        // is therefore 255 + 256 * 255 = 65,535.
        const int col = (int)((float)A * 0.0256f), row = (int)((float)B * 0.0256f);
        const int at = col + 256 * row;
        const int sample = at < held ? bytes[at] : 0;
        if (sample < 231) {
            if (++rejected >= 32768) {
                delete s;
                free(img.data);
                return false;
            }
            continue;
        }
        // Only rejections in a row count towards the limit, so an accepted sample starts the count
        // again.
        rejected = 0;
        const float fa = (float)A * 0.0001f, fb = (float)B * 0.0001f;
        // Accepted samples give a grey from 231/256, about 0.90, to 255/256, about 0.996.
        const float g = (float)sample / 256.0f;
        // The draws spread the layer from 8 * dim down to -8 * dim on x and z. With dim = 10, A =
        // 2500 gives 0.75 * 80 - 0.25 * 80 = 40. The same draws picked the sample, so particles
        // gather where the map is bright.
        s->addClouds((1.0f - fa) * 8.0f * dim + fa * (-8.0f * dim), high, (1.0f - fb) * 8.0f * dim + fb * (-8.0f * dim),
                     g, g, g, 35.0f, nt);
    }
    free(img.data);
    // The system is complete before its buffer is made and its effects bound, and only then does
    // it go into the slot.
    s->setVBoptim();
    BindStaticParticleEffects(s);
    StoreParticleSystem(cnt, s);
    return true;
}

bool CreateFurOrGrass(int cnt, int n, int nt, int ntgrass) {
    if (cnt < 0 || cnt >= PARTICLE_SYSTEMS) return false;
    WOX *w = SceneInUse();
    if (n < 0 || n >= w->nbObjects || n >= WOX_MAX_OBJECTS || !w->objects[n]) return false;
    CObject3D *O = w->objects[n];
    O->Calculate();
    // Counted in 64 bits so that the product with k, itself below 1e9, cannot overflow. Inside
    // this function the name hides the helper F.
    long long F = 0;
    for (int f = 0; f < O->nFaces; f++)
        if (O->Faces[f].nT == nt) F++;
    float box[6];
    WorldBox(O, box);
    // Blades per face come from the x and z extents of the whole object, not from the face's size:
    // a 64 by 64 box gives 4096 * 0.048828125 = 200, so three matching faces ask for 600.
    const float area = (box[1] - box[0]) * 0.048828125f * (box[5] - box[4]);
    // A flat, invalid or huge area gives 0, which skips the planting loop; the upper limit also
    // keeps the conversion to an integer defined.
    const long long k = area > 0.0f && area < 1e9f ? (long long)area : 0;
    const long long capacity = F * k;
    // The capacity must pass here before it is narrowed to int for the constructor.
    if (!ParticleCapacityFits(capacity)) {
        AddDebug(PARTICLE_CAPACITY_REFUSED_MESSAGE, O->Name);
        return false;
    }
    particules *s = new particules((int)capacity);
    // A lone object has nothing to cover it, so the search is skipped.
    const bool others = w->nbObjects > 1;
    for (int f = 0; f < O->nFaces && k > 0 && s->nParticles < s->Capacity; f++) {
        const CFace &face = O->Faces[f];
        if (face.nT != nt) continue;
        // Faces with a vertex number outside the table are passed over, though they were counted
        // in the capacity, so the system may end up partly filled.
        if (face.i0 < 0 || face.i1 < 0 || face.i2 < 0 || face.i0 >= O->nVertices || face.i1 >= O->nVertices ||
            face.i2 >= O->nVertices)
            continue;
        const CVector V0 = O->Vertices[face.i0].Calc, V1 = O->Vertices[face.i1].Calc, V2 = O->Vertices[face.i2].Calc;
        for (long long blade = 0; blade < k; blade++) {
            CVector P = GrassPoint(V0, V1, V2);
            bool covered = others && Covered(w, O, P, nt);
            int replaced = 0;
            for (; covered && replaced < GRASS_REPLACEMENTS; replaced++) {
                P = GrassPoint(V0, V1, V2);
                covered = others && Covered(w, O, P, nt);
            }
            // The last replacement ends the face whatever its test gave.
            if (replaced == GRASS_REPLACEMENTS) break;
            float r = w->DaylightColor[0], g = w->DaylightColor[1], b = w->DaylightColor[2];
            // A point out of the sun keeps 15 percent of the daylight colour: 1.0 becomes 0.15.
            if (!Lit(P)) r *= 0.15f, g *= 0.15f, b *= 0.15f;
            s->addGrass(P.x, P.y, P.z, r, g, b, ntgrass);
        }
    }
    s->setVBoptim();
    BindStaticParticleEffects(s);
    StoreParticleSystem(cnt, s);
    return true;
}

// The whole part k is taken off, the rest becomes an angle x between -pi and pi, and a parabola
// stands in for the sine. Odd k flips the sign: u = 0.5 gives 1, and u = 1.5 has the same
// remainder but k = 1, so it gives -1. The test is against 0 because fmod of a negative odd k is
// -1, not 1.
float FireSine(float u) {
    const double k = std::trunc((double)u);
    const float x = 3.14159265f * (float)((double)u - k);
    float S = (float)((double)x * ((double)1.2732395f - (double)0.4052847f * fabs((double)x)));
    if (std::fmod(k, 2.0) != 0.0) S = -S;
    return S;
}

namespace {

// The order of the three lines matters: x and y use the height from before the step, z the height
// just written. The sideways sway scales with R but not with DT, so it is applied in full at each
// call, even when DT is 0.
void FireSteps(CVector &p, const CVector &v, float R, float t, float DT) {
    const float y0 = p.y;
    p.x = (float)((double)p.x + (double)v.x * DT + (double)FireSine(4.0f * t) * 0.25 * R * FireSine(4.0f * y0));
    p.y = (float)((double)p.y + (0.01 * fabs((double)FireSine(y0)) + (double)v.y) * DT);
    p.z = (float)((double)p.z + (double)v.z * DT + (double)FireSine(4.0f * p.y + 0.5f) * 0.25 * R);
}

}  // namespace

// The returned R shrinks by at most about 0.0025 * DT: R = 1, t = 0.5, DT = 1 gives 0.9975, while
// a whole-number t takes nothing off. The result is not held at zero, so the caller must watch for
// negative values.
float FireCalculate(CVector &p, const CVector &v, float R, float t, float DT) {
    FireSteps(p, v, R, t, DT);
    return (float)((double)R - 0.0025 * DT * fabs((double)FireSine(t)));
}

float FireCalculateBasic(CVector &p, CVector &v, float R, float t, float DT) {
    // The speed changes before the step, so this step already moves with the new v.y.
    v.y = v.y - 0.005f * DT;
    FireSteps(p, v, R, t, DT);
    return (float)((double)R - 0.005 * DT * fabs((double)FireSine(t)));
}

// --- System life and settings ----------------------------------------------

int script_init(Variable *params) {
    const int cnt = I(params, 0);
    if (cnt < 0 || cnt >= PARTICLE_SYSTEMS) return 0;
    // A refused capacity answers -1 and leaves any system already in the slot alone; success
    // answers the slot number.
    if (!ParticleCapacityFits(I(params, 1))) {
        char count[16];
        snprintf(count, sizeof count, "%d", I(params, 1));
        AddDebug(PARTICLE_CAPACITY_REFUSED_MESSAGE, count);
        return -1;
    }
    StoreParticleSystem(cnt, new particules(I(params, 1)));
    return cnt;
}

int script_kill(Variable *params) {
    FreeParticleSystem(I(params, 0));
    return 0;
}

int script_draw_particles(Variable *params) {
    drawParticles(I(params, 0));
    return 0;
}

int script_toggle_particles(Variable *params) {
    const int n = I(params, 0);
    // The flag table is indexed directly, so the range is checked here.
    if (n >= 0 && n < PARTICLE_SYSTEMS) toggle_draw_particle[n] = I(params, 1);
    return 0;
}

int script_petals_scale(Variable *params) {
    VALUE_PARTICULES_SCALE = F(params, 0);
    return 0;
}

int script_petals_activity(Variable *params) {
    // Only the value 1 shows the system; 2 or -1 hides it just as 0 does.
    if (particules *s = System(params)) s->Visible = I(params, 1) == 1 ? 1 : 0;
    return 0;
}

int script_set_force(Variable *params) {
    if (particules *s = System(params)) s->Force.Init(F(params, 1), F(params, 2), F(params, 3));
    return 0;
}

int script_set_start(Variable *params) {
    if (particules *s = System(params)) s->LocalCentre.Init(F(params, 1), F(params, 2), F(params, 3));
    return 0;
}

int script_set_radius(Variable *params) {
    if (particules *s = System(params)) s->Radius = F(params, 1);
    return 0;
}

// A system's motion function goes with its program.
static void ForgetReleasedAnimFunctions(const Program *released) {
    for (int n = 0; n < PARTICLE_SYSTEMS; n++) {
        particules *s = ParticleSystem(n);
        // Without this the system would keep a pointer into a program that is going away.
        if (s && s->AnimFunction && s->AnimFunction->program == released) s->AnimFunction = nullptr;
    }
}

// A program whose release was told changes nothing.
int script_set_anim_func(Variable *params) {
    // Stays null unless the look-up succeeds, so an unknown name removes the system's motion
    // function.
    Fonction *fn = nullptr;
    Fonction *running = function_in_execution;
    // The registration is a local object, so it lasts until the function returns and covers the
    // look-up and the store below.
    const ProgramRegistration registration(running ? running->program : nullptr);
    if (!registration.Taken()) return 0;
    const char *name = params[1].string_value;
    if (running && name && running->function_table) {
        const int k = running->QuelleFonction(name);
        if (k >= 0 && k < SCRIPT_MAX_FUNCTIONS) fn = running->function_table[k];
        // Only a function of the script itself, not a built-in's entry.
        if (fn && fn->host_kind != 0) fn = nullptr;
    }
    // The watcher is set before the pointer is stored, so a stored function has a release watch
    // from the start.
    WatchProgramRelease(ForgetReleasedAnimFunctions);
    if (particules *s = System(params)) s->AnimFunction = fn;
    return 0;
}

int script_set_static(Variable *params) {
    if (particules *s = System(params)) {
        // Same order as in the creators: buffer first, then effects.
        s->setVBoptim();
        BindStaticParticleEffects(s);
    }
    return 0;
}

int script_unset_static(Variable *params) {
    if (particules *s = System(params)) s->releaseVBoptim();
    return 0;
}

int script_calulate(Variable *params) {
    if (particules *s = System(params)) s->anim(F(params, 1));
    return 0;
}

// --- Adders --------------------------------------------------------------

// The adders that take a position, a colour, one value (a lapse or a size)
// and a texture.
using PositionColourValueAdder = void (particules::*)(float, float, float, float, float, float, float, int);
static int AddPositionColourValue(Variable *p, PositionColourValueAdder add) {
    if (particules *s = System(p)) (s->*add)(F(p, 1), F(p, 2), F(p, 3), F(p, 4), F(p, 5), F(p, 6), F(p, 7), I(p, 8));
    return 0;
}

// Unlike the shared adder's layout there is no value after the colour, so the texture is argument
// 7, not 8.
int script_add_fire(Variable *p) {
    if (particules *s = System(p)) s->addfire(F(p, 1), F(p, 2), F(p, 3), F(p, 4), F(p, 5), F(p, 6), I(p, 7));
    return 0;
}

int script_add_fire2(Variable *p) { return AddPositionColourValue(p, &particules::addfiredt); }

int script_add_fire3(Variable *p) { return AddPositionColourValue(p, &particules::addfiredt2); }

int script_add_fire4(Variable *p) { return AddPositionColourValue(p, &particules::addfiredtblend); }

int script_add_fixed(Variable *p) { return AddPositionColourValue(p, &particules::addfixed); }

int script_add_groovy(Variable *p) { return AddPositionColourValue(p, &particules::addgroovy); }

int script_add_particule(Variable *p) {
    // Scripts give arguments 4 to 6 before 7 to 9, but the method takes the two groups the other
    // way round, so the order here must not be straightened.
    if (particules *s = System(p))
        s->addpart(F(p, 1), F(p, 2), F(p, 3), F(p, 7), F(p, 8), F(p, 9), F(p, 4), F(p, 5), F(p, 6), F(p, 10),
                   I(p, 11));
    return 0;
}

int script_add_particule2(Variable *p) {
    if (particules *s = System(p))
        s->addpart2(F(p, 1), F(p, 2), F(p, 3), F(p, 7), F(p, 8), F(p, 9), F(p, 4), F(p, 5), F(p, 6), F(p, 10),
                    I(p, 11));
    return 0;
}

int script_add_clouds(Variable *p) {
    if (particules *s = System(p))
        s->addClouds(F(p, 1), F(p, 2), F(p, 3), F(p, 4), F(p, 5), F(p, 6), F(p, 7), I(p, 8));
    return 0;
}

int script_add_impostors(Variable *p) {
    if (particules *s = System(p)) s->addGrass(F(p, 1), F(p, 2), F(p, 3), F(p, 4), F(p, 5), F(p, 6), I(p, 7));
    return 0;
}

// --- Queries -------------------------------------------------------------

int script_petals_nbparts(Variable *params) {
    particules *s = System(params);
    return s ? s->nParticles : 0;
}

int script_petals_xyzpart(Variable *params) {
    // When there is no such particle the script's vector keeps its old contents.
    if (particule *p = Particle(params)) WriteVector(params[2], p->Position);
    return 0;
}

int script_petals_ntpart(Variable *params) {
    particule *p = Particle(params);
    return p ? p->Texture : 0;
}

float script_petals_rpart(Variable *params) {
    particule *p = Particle(params);
    return p ? p->Size : 0.0f;
}

float script_petals_tpart(Variable *params) {
    particule *p = Particle(params);
    return p ? p->Blend : 0.0f;
}

// --- Creators and fire calculators -----------------------------------------

int script_create_clouds(Variable *p) {
    // The outcome is dropped: the script gets 0 whether or not a layer was made.
    CreateCloudLayer(I(p, 0), p[1].string_value, I(p, 2), F(p, 3), F(p, 4));
    return 0;
}

int script_create_fur_or_grass(Variable *p) {
    CreateFurOrGrass(I(p, 0), I(p, 1), I(p, 2), I(p, 3));
    return 0;
}

float script_calc_fire(Variable *params) {
    // If either vector lacks storage no step is taken and R comes back unchanged.
    if (!params[0].float_storage || !params[1].float_storage) return params[2].float_value;
    CVector p = ReadVector(params[0]);
    const CVector v = ReadVector(params[1]);
    const float r = FireCalculate(p, v, F(params, 2), F(params, 3), F(params, 4));
    // Only the position is written back; this form leaves the speed as it was.
    WriteVector(params[0], p);
    return r;
}

float script_calc_fire_basic(Variable *params) {
    if (!params[0].float_storage || !params[1].float_storage) return params[2].float_value;
    CVector p = ReadVector(params[0]);
    CVector v = ReadVector(params[1]);
    const float r = FireCalculateBasic(p, v, F(params, 2), F(params, 3), F(params, 4));
    WriteVector(params[0], p);
    // The speed goes back too, so that the fall builds up from one call to the next.
    WriteVector(params[1], v);
    return r;
}
