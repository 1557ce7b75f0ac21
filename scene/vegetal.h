// Procedural plants. A plant (tree or bush) grows from a small parameter
// record, a size and a seed into a recursive branching skeleton; each
// recursion level contributes geometry to its own level mesh (levels 0 ..
// n - 1 trunk and branches or leaf clusters, level n the leaves). The trunk
// and branches are tapered cylinders or, with the metaball-body flag, one
// smooth iso-surface of tubes and balls laid along the same skeleton. Every
// level mesh gets a vertex buffer, drawn each frame with one of four shared
// plant effects. All random numbers come from the parameter record's table
// (hazard), so a plant depends only on its parameters and seed.
//
// Plant entries come from scene files: ReadPlantEntry checks them
// (procedural/plant_entry.h), and generation bounds what an entry can ask
// for (levels, segments, vertices). The record, its drawing and its release
// live with the scene that owns the plants (vegetal_draw.cpp); the growth is
// the procedural generator's (procedural/vegetal_gen.cpp). Main thread only.
#pragma once

#include "core/maths.h"

#include <cstdint>

struct CObject3D;
struct CVertexBuffer;
struct CGenerator;
struct CMetaballs;
struct CRandomManager;
struct C3DAPIBASE;

const int VEGETAL_LEVELS = 10;  // level meshes 0 .. 9, so Levels <= 9
const int VEGETAL_MAX_LEVELS = VEGETAL_LEVELS - 1;
// Generation stops adding segments past this many, and geometry past this
// many vertices in all (the defaults of CVegetal::MaxSegments and
// MaxVertices); the plant is then marked Truncated.
const int VEGETAL_MAX_SEGMENTS = 50000;
const int VEGETAL_MAX_VERTICES = 1000000;

struct CVegetalParams {
    int Levels = 0;
    float Param1 = 0.0f;
    float LengthFactor = 0.0f;
    float RadiusFactor = 0.0f;
    float BranchFactor = 0.0f;
    float LeafSize = 0.0f;
    int Sides = 0;
    int Angle = 0;
    float StartFraction = 0.0f;
    CRandomManager *Random = nullptr;
    int LeafLevel = 0;
    float Twist = 0.0f;
    float Extra[6] = {0, 0, 0, 0, 0, 0};
};

struct CVegetal {
    int Shared = 0;
    C3DAPIBASE *Api = nullptr;
    CObject3D *Meshes[VEGETAL_LEVELS] = {};
    CVertexBuffer *Buffers[VEGETAL_LEVELS] = {};
    CGenerator *Generators[VEGETAL_LEVELS] = {};
    CVegetalParams *Params = nullptr;
    int Textures[VEGETAL_LEVELS] = {};
    int Bumps[VEGETAL_LEVELS] = {};
    int TotalFaces = 0, TotalVertices = 0;
    CVector Position = {0, 0, 0};
    CObject3D *AuxMesh = nullptr;
    int Mode = 0;
    float Distort[3] = {0, 0, 0};
    CVector LeafMin = {100000, 100000, 100000}, LeafMax = {-100000, -100000, -100000};
    CVector PlantMin = {10000, 10000, 10000}, PlantMax = {-10000, -10000, -10000};
    int LeavesOnly = 0;
    CMetaballs *Body = nullptr;
    int UseMetaballs = 1;
    // Set by gen when a bound stopped the growth (see the limits above) or
    // the parameters were refused (Refused; nothing is built then).
    int Truncated = 0;
    int Refused = 0;
    // The first plant of a scene pair owns the pair's parameter record.
    int OwnsParams = 0;
    int MaxSegments = VEGETAL_MAX_SEGMENTS;
    int MaxVertices = VEGETAL_MAX_VERTICES;
    // Axis-aligned box of the plant's level meshes around its position
    // (WOX::BoxVegetal); BoxDone 1 once computed.
    CVector BoxMin = {0, 0, 0}, BoxMax = {0, 0, 0}, BoxCentre = {0, 0, 0};
    uint8_t BoxDone = 0;

    CVegetal() = default;
    ~CVegetal() = default;
    CVegetal(const CVegetal &) = delete;
    CVegetal &operator=(const CVegetal &) = delete;

    // --- Generation (vegetal_gen.cpp) -------------------------------------
    // Builds the level meshes and buffers. Variant 0 grows with recurs, 1
    // with recurs2 (light); with UseMetaballs both grow with recursMeta and
    // the variant chooses the lattice step (0.23 or 0.45).
    void gen(CVegetalParams *params, float size, int seed, int variant);
    void recurs(int level, CVector pos, CVector dir, float length);
    void recurs2(int level, CVector pos, CVector dir, float length);
    void recursMeta(int level, CVector pos, CVector dir, float length);
    static bool isClone(CVegetalParams *a, float sizeA, CVegetalParams *b, float sizeB);
    // This plant, an owner, hands the geometry it built to clone, which
    // already shows it and now owns it; this one then only refers to it.
    void handOver(CVegetal *clone);
    // The highest level index in use: Params->Levels bounded to 9 (-1
    // without parameters or with negative levels).
    int TopLevel() const;

    // --- Drawing, sharing and release (vegetal_draw.cpp) ------------------
    void setTex(int t0, int t1, int t2, int t3, int t4);
    void setBump(int b0, int b1, int b2, int b3, int b4);
    void setMode(int m) { Mode = m; }
    void setDistort(float ax, float ay, float az);
    void draw(CVector camera, CVector light);
    void draw(CVector camera, CVector light, CVector ambient, CVector colour);
    void clone(CVegetalParams *params, CVegetal *other);
    void clean();
    void freeUnusefullStuffs();

  private:
    int Segments = 0;
    int Vertices = 0;
    bool Grow(int level);
    void LeafPair(int level, const CVector &at, const CVector &n);
    void AddPlaced(int level, CObject3D *o, bool alongY, const CVector &at, const CVector &n);
    void Children(int level, const CVector &pos, const CVector &n, float L, int variant);
    void MetaBody(int level, const CVector &pos, const CVector &n, float L);
};

// The four shared plant effects and their texts (vegetal_effects.cpp).
extern CVertexBuffer *_gen_vegetal_effect_tronc;
extern CVertexBuffer *_gen_vegetal_effect_feuilles;
extern CVertexBuffer *_gen_vegetal_effect_tronc_blend;
extern CVertexBuffer *_gen_vegetal_effect_feuilles_blend;
extern const char *script_tronc;
extern const char *script_feuilles;
extern const char *script_tronc_blend;
extern const char *script_feuilles_blend;
// Creates the effects that are missing, when the renderer has a video
// context; true when all four exist afterwards.
bool CreateVegetalEffects(C3DAPIBASE *api);
// Releases the four effects (at the end of the run, or of a test).
void FreeVegetalEffects();

// The scene's plant release hook: cleans the plant and deletes it (and the
// parameter record it owns).
void FreeVegetal(CVegetal *plant);
