// A secondary scene: a complete scene of its own drawn inside another, with
// the placement and clones saved between its frames.
//
// Several slots of the script table (builtins/builtins_secondary.h) may show
// one loaded scene: the owner record (source -1) owns the scene object,
// program, containers, animation record and lightmap list; a duplicate
// (source = the slot it was made from) shares them and keeps only its own
// placement and clones.
//
// Other names met for members of this record (same member, one
// definition): saved_translation = position, saved_rotation = rotation,
// saved_matrix = matrix, saved_clone_count = nClones, saved_clones =
// clones, textures = TextureContainer, lightmaps = LightmapContainer, the
// lightmap list in use = Lightmaps (the owner's lightmap_list),
// draw_cache1 / draw_cache2 = the per-object tables below.
#pragma once

#include "core/maths.h"
#include "render/3d_api_base.h"
#include "scene/wox.h"

struct Program;
struct AnimContainer;

struct SecondaryScene {
    int32_t number = -1;           // slot of the record, -1 outside the table
    CVector spare_vector1{}, spare_vector2{};
    CMatrix spare_matrix;
    WOX *scene = nullptr;
    Program *program = nullptr;    // the scene's compiled script, null without one
    AnimContainer *animation = nullptr;  // key frames of the scene (owner only)
    // The owner's own lightmap list; Lightmaps points at it (a duplicate's
    // at its owner's, and this one stays empty).
    CList<CLightmap> lightmap_list;
    int32_t source = -1;           // -1 owner; a duplicate: the slot it came from
    uint8_t shared_containers = 0; // 1: the containers are the renderer's own
    CVector position{}, rotation{};
    CMatrix matrix;
    int32_t nClones = 0;
    // 4096 saved clone records, allocated by the first restore; each record
    // allocated on demand. The palette arrays they point at stay the scene's.
    CloneRecord **clones = nullptr;
    // The scene's texture and lightmap tables and lightmap-atlas list, given
    // to the renderer while the scene is drawn (null: the renderer's own).
    CTextureAPIContainer *TextureContainer = nullptr;
    CTextureAPIContainer *LightmapContainer = nullptr;
    CList<CLightmap> *Lightmaps = nullptr;
    // Per object, rebuilt by every draw of the main scene: the placed world
    // matrices (null or owned), the main-scene world object holding the
    // object (-1 none), the visibility results and the light marks.
    CMatrix *WorldMatrices[WOX_MAX_OBJECTS] = {};
    CMatrix *AddedMatrices[WOX_MAX_OBJECTS] = {};
    int16_t WorldContainer[WOX_MAX_OBJECTS] = {};
    int16_t AddedContainer[WOX_MAX_OBJECTS] = {};
    int8_t AddedShown[WOX_MAX_OBJECTS] = {};
    uint8_t TreeDrawn[WOX_MAX_OBJECTS] = {};
    uint8_t AddedLightDone[WOX_MAX_OBJECTS][3] = {};
    uint8_t AddedLitByLight[WOX_MAX_OBJECTS] = {};  // in reach of the dynamic light being drawn

    SecondaryScene() {
        matrix.Id();
        spare_matrix.Id();
    }
    // Frees the per-object matrices and sets their entries to null.
    void FreeMatrices();
    ~SecondaryScene();
    SecondaryScene(const SecondaryScene &) = delete;
    SecondaryScene &operator=(const SecondaryScene &) = delete;
};

// Whether record R shows a loaded scene other than w (a scene never draws
// itself as its own secondary scene).
inline bool SecondaryUsable(const SecondaryScene *R, const WOX *w) { return R && R->scene && R->scene != w; }

// Saves the placement, clone count and used clones of the secondary scene's
// WOX into the record; restores them. The first pop only makes the table
// (a push before any pop makes it as well).
void pushDataClones(SecondaryScene *s);
void popDataClones(SecondaryScene *s);
// The pair the secondary clone built-ins use, one call after another on a
// slot: the restore keeps the clone table when the last one-clone save was
// this record's and nothing has saved or restored since (only the placement
// is copied in), and the save after a change of clone k copies the
// placement, clone k and the count. Either does the whole work otherwise.
// Code that writes a scene object's clone table in between by other means
// calls ForgetClonesSync (null: whatever record).
void popDataClonesKept(SecondaryScene *s);
void pushDataClone(SecondaryScene *s, int k);
bool ClonesInSync(const SecondaryScene *s);
void MarkClonesSync(const SecondaryScene *s);
void ForgetClonesSync(const SecondaryScene *s);

// Copies the built-in effect slots of source into destination (shared, not
// duplicated), all but the spot-light map slot.
void MOVWOXSHADERS(WOX *destination, WOX *source);
// The slot of the spot-light map pass, which stays the destination's own;
// null (every slot copied) until the effect set names it.
extern CVertexBuffer *WOX::*WOX_SPOT_MAP_EFFECT_SLOT;
