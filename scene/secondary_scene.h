// A secondary scene: a complete scene of its own drawn inside another, with
// the placement and clones saved between its frames.
#pragma once

#include "core/maths.h"
#include "scene/wox.h"

struct SecondaryScene {
    WOX *scene = nullptr;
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

    SecondaryScene() { matrix.Id(); }
    // Frees the per-object matrices and sets their entries to null.
    void FreeMatrices();
    ~SecondaryScene();
    SecondaryScene(const SecondaryScene &) = delete;
    SecondaryScene &operator=(const SecondaryScene &) = delete;
};

// Saves the placement, clone count and used clones of the secondary scene's
// WOX into the record; restores them. The first pop only makes the table
// (a push before any pop makes it as well).
void pushDataClones(SecondaryScene *s);
void popDataClones(SecondaryScene *s);

// Copies the built-in effect slots of source into destination (shared, not
// duplicated), all but the spot-light map slot.
void MOVWOXSHADERS(WOX *destination, WOX *source);
// The slot of the spot-light map pass, which stays the destination's own;
// null (every slot copied) until the effect set names it.
extern CVertexBuffer *WOX::*WOX_SPOT_MAP_EFFECT_SLOT;
