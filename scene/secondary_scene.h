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

    SecondaryScene() { matrix.Id(); }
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
