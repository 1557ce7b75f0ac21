// The scene's built-in effect set: 117 effects made from the shader texts of
// scene/effect_texts.h into the effect slots of the scene, numbered 0 to 116
// (the effect's EffectId and its index in the scene's EffectRegistry).
// Separate from the renderer's own 41 built-in effects (render/).
#pragma once

#include "core/maths.h"

struct WOX;
struct CVertexBuffer;
struct SecondaryScene;

// One effect of the set: number, slot and log name, slot, shader text,
// creation group and sampler bindings ("name stage" pairs, empty when the
// effect's bindings are left alone).
//
// Groups: 1 created when the shadows method is 1 or more (shadow-map depth
// and test effects), 2 for every method, 3 from method 2 (shadowed variants),
// 4 at method 3 (soft variants), 5 from method 2 after group 4 (shadowed
// ambient).
struct SceneEffectRow {
    int number;
    const char *name;
    CVertexBuffer *WOX::*slot;
    const char *const *text;
    int group;
    const char *samplers;
};
extern const SceneEffectRow SceneEffectTable[117];

// The row of an effect number, null outside 0 to 116.
const SceneEffectRow *SceneEffectRowOf(int number);

// The shadow-depth vector given to the effects as "MULTI": x the depth
// scale, y the penumbra of the soft tests, z the depth bias. Initially
// (0, 20, 0); each build of the set puts VAL_MULTI in x and 0.00025 in z.
extern CVector VECTOR_MULTI;
extern const float VAL_MULTI;

// Count of effect texts that failed to translate since start; each failure
// is also written to the standard error with the effect's name.
extern int SceneEffectTranslationErrors;

// Writes name to the renderer log while logging is on (LOGING), nothing
// otherwise; the set writes each effect's name so before creating it. In a
// namespace of its own: the script's named value "SET" is a global too.
namespace effect_set {
void SET(const char *name);
}

