// The effect slots of the scene object: the names of the fields through
// which the drawing code reaches the scene's built-in effects. The lists are
// X-macros, so that the scene record declares each slot once and the effect
// set walks them by name.
#pragma once

// One slot per built-in effect, owning its effect (table order of the set).
#define WOX_BUILTIN_EFFECT_SLOTS(X) \
    X(SHADOWMAPPING1) \
    X(SHADOWMAPPING4) \
    X(SHADOWMAPPINGS) \
    X(SHADOWZBUFFER) \
    X(SHADOWMAPPING1_MORPH) \
    X(SHADOWMAPPING4_MORPH) \
    X(SHADOWMAPPINGS_MORPH) \
    X(SHADOWZBUFFER_MORPH) \
    X(SHADOWMAPPING1_TREE) \
    X(SHADOWMAPPING4_TREE) \
    X(SHADOWMAPPINGS_TREE) \
    X(SHADOWZBUFFER_TREE) \
    X(EFFECT_SCRIPT_SHADOWVEGETALS) \
    X(EFFECT_SCRIPT_REF) \
    X(EFFECT_SCRIPT_REF_MORPH) \
    X(EFFECT_SCRIPT_WATER_AMB) \
    X(EFFECT_SCRIPT_WATER_BASIC) \
    X(EFFECT_SCRIPT_BUMP) \
    X(EFFECT_SCRIPT_MORPH_EMPTY_BASIC) \
    X(EFFECT_SCRIPT_MORPH_PLAIN_BASIC) \
    X(EFFECT_SCRIPT_SHADOW_MORPH) \
    X(EFFECT_SCRIPT_MORPH_AMB) \
    X(EFFECT_SCRIPT_BUMP2_BASIC) \
    X(EFFECT_SCRIPT_BUMP2_AMB) \
    X(EFFECT_SCRIPT_BUMP_ENVMAP_BASIC) \
    X(EFFECT_SCRIPT_BUMP_ENVMAP_MORPH_BASIC) \
    X(EFFECT_SCRIPT_BUMPWO_BASIC) \
    X(EFFECT_SCRIPT_BUMPWO_MORPH_BASIC) \
    X(EFFECT_SCRIPT_BUMPWO_A_BASIC) \
    X(EFFECT_SCRIPT_BUMPWO_A_MORPH_BASIC) \
    X(EFFECT_SCRIPT_BUMPWO_D_BASIC) \
    X(EFFECT_SCRIPT_BUMPWO_D_MORPH_BASIC) \
    X(EFFECT_SCRIPT_SHADOWS_INSIDE) \
    X(EFFECT_SCRIPT_LIGHTMAPS) \
    X(EFFECT_SCRIPT_BUMPWO_D_AMB) \
    X(EFFECT_SCRIPT_BUMPWO_D_AMB_MORPH) \
    X(EFFECT_SCRIPT_AMBIENT) \
    X(EFFECT_SCRIPT_AMBIENT_MORPH) \
    X(EFFECT_SCRIPT_SHADOWOBJTREE) \
    X(EFFECT_SCRIPT_SHADOWVOLUM) \
    X(EFFECT_SCRIPT_BUMP_ENVMAP_AMB) \
    X(EFFECT_SCRIPT_BUMP_ENVMAP_MORPH_AMB) \
    X(EFFECT_SCRIPT_MORPH_EMPTY_SPM) \
    X(EFFECT_SCRIPT_MORPH_PLAIN_SPM) \
    X(EFFECT_SCRIPT_BUMP2_SPM) \
    X(EFFECT_SCRIPT_BUMPWO_SPM) \
    X(EFFECT_SCRIPT_BUMPWO_MORPH_SPM) \
    X(EFFECT_SCRIPT_WATER_ONE) \
    X(EFFECT_SCRIPT_MORPH_EMPTY_ONE) \
    X(EFFECT_SCRIPT_MORPH_PLAIN_ONE) \
    X(EFFECT_SCRIPT_MORPH_EMPTY_FOURTY) \
    X(EFFECT_SCRIPT_MORPH_PLAIN_FOURTY) \
    X(EFFECT_SCRIPT_BUMP2_ONE) \
    X(EFFECT_SCRIPT_BUMP2_FOURTY) \
    X(EFFECT_SCRIPT_BUMP_ENVMAP_ONE) \
    X(EFFECT_SCRIPT_BUMP_ENVMAP_MORPH_ONE) \
    X(EFFECT_SCRIPT_BUMP_ENVMAP_FOURTY) \
    X(EFFECT_SCRIPT_BUMP_ENVMAP_MORPH_FOURTY) \
    X(EFFECT_SCRIPT_BUMPWO_ONE) \
    X(EFFECT_SCRIPT_BUMPWO_MORPH_ONE) \
    X(EFFECT_SCRIPT_BUMPWO_FOURTY) \
    X(EFFECT_SCRIPT_BUMPWO_MORPH_FOURTY) \
    X(EFFECT_SCRIPT_BUMPWO_A_ONE) \
    X(EFFECT_SCRIPT_BUMPWO_A_MORPH_ONE) \
    X(EFFECT_SCRIPT_BUMPWO_A_FOURTY) \
    X(EFFECT_SCRIPT_BUMPWO_A_MORPH_FOURTY) \
    X(EFFECT_SCRIPT_BUMPWO_D_ONE) \
    X(EFFECT_SCRIPT_BUMPWO_D_MORPH_ONE) \
    X(EFFECT_SCRIPT_BUMPWO_D_MIX_ONE) \
    X(EFFECT_SCRIPT_BUMPWO_D_MIX_MORPH_ONE) \
    X(EFFECT_SCRIPT_MORPH_EMPTY_SPOT) \
    X(EFFECT_SCRIPT_MORPH_PLAIN_SPOT) \
    X(EFFECT_SCRIPT_BUMP2_SPOT) \
    X(EFFECT_SCRIPT_BUMPWO_SPOT) \
    X(EFFECT_SCRIPT_BUMPWO_MORPH_SPOT) \
    X(EFFECT_SCRIPT_MORPH_EMPTY_SPOTM) \
    X(EFFECT_SCRIPT_MORPH_PLAIN_SPOTM) \
    X(EFFECT_SCRIPT_BUMP2_SPOTM) \
    X(EFFECT_SCRIPT_BUMPWO_SPOTM) \
    X(EFFECT_SCRIPT_BUMPWO_MORPH_SPOTM) \
    X(EFFECT_SCRIPT_WATER_ONE_SOFT) \
    X(EFFECT_SCRIPT_MORPH_EMPTY_ONE_SOFT) \
    X(EFFECT_SCRIPT_MORPH_PLAIN_ONE_SOFT) \
    X(EFFECT_SCRIPT_MORPH_EMPTY_FOURTY_SOFT) \
    X(EFFECT_SCRIPT_MORPH_PLAIN_FOURTY_SOFT) \
    X(EFFECT_SCRIPT_BUMP2_ONE_SOFT) \
    X(EFFECT_SCRIPT_BUMP2_FOURTY_SOFT) \
    X(EFFECT_SCRIPT_BUMP_ENVMAP_ONE_SOFT) \
    X(EFFECT_SCRIPT_BUMP_ENVMAP_MORPH_ONE_SOFT) \
    X(EFFECT_SCRIPT_BUMP_ENVMAP_FOURTY_SOFT) \
    X(EFFECT_SCRIPT_BUMP_ENVMAP_MORPH_FOURTY_SOFT) \
    X(EFFECT_SCRIPT_BUMPWO_ONE_SOFT) \
    X(EFFECT_SCRIPT_BUMPWO_MORPH_ONE_SOFT) \
    X(EFFECT_SCRIPT_BUMPWO_FOURTY_SOFT) \
    X(EFFECT_SCRIPT_BUMPWO_MORPH_FOURTY_SOFT) \
    X(EFFECT_SCRIPT_BUMPWO_A_ONE_SOFT) \
    X(EFFECT_SCRIPT_BUMPWO_A_MORPH_ONE_SOFT) \
    X(EFFECT_SCRIPT_BUMPWO_A_FOURTY_SOFT) \
    X(EFFECT_SCRIPT_BUMPWO_A_MORPH_FOURTY_SOFT) \
    X(EFFECT_SCRIPT_BUMPWO_D_ONE_SOFT) \
    X(EFFECT_SCRIPT_BUMPWO_D_MORPH_ONE_SOFT) \
    X(EFFECT_SCRIPT_BUMPWO_D_MIX_ONE_SOFT) \
    X(EFFECT_SCRIPT_BUMPWO_D_MIX_MORPH_ONE_SOFT) \
    X(EFFECT_SCRIPT_MORPH_EMPTY_SPOT_SOFT) \
    X(EFFECT_SCRIPT_MORPH_PLAIN_SPOT_SOFT) \
    X(EFFECT_SCRIPT_BUMP2_SPOT_SOFT) \
    X(EFFECT_SCRIPT_BUMPWO_SPOT_SOFT) \
    X(EFFECT_SCRIPT_BUMPWO_MORPH_SPOT_SOFT) \
    X(EFFECT_SCRIPT_MORPH_EMPTY_SPOTM_SOFT) \
    X(EFFECT_SCRIPT_MORPH_PLAIN_SPOTM_SOFT) \
    X(EFFECT_SCRIPT_BUMP2_SPOTM_SOFT) \
    X(EFFECT_SCRIPT_BUMPWO_SPOTM_SOFT) \
    X(EFFECT_SCRIPT_BUMPWO_MORPH_SPOTM_SOFT) \
    X(EFFECT_SCRIPT_AMBIENT_ONE) \
    X(EFFECT_SCRIPT_AMBIENT_MORPH_ONE) \
    X(EFFECT_SCRIPT_AMBIENT_FOURTY) \
    X(EFFECT_SCRIPT_AMBIENT_MORPH_FOURTY)

// Role slots: the effect the drawing code uses for a role at the moment; a
// role slot owns nothing.
#define WOX_ROLE_EFFECT_SLOTS(X)                                                                   \
    X(EFFECT_SCRIPT_MORPH_EMPTY)                                                                   \
    X(EFFECT_SCRIPT_MORPH_PLAIN)                                                                   \
    X(EFFECT_SCRIPT_BUMPWO)                                                                        \
    X(EFFECT_SCRIPT_BUMPWO_A)                                                                      \
    X(EFFECT_SCRIPT_BUMPWO_D)                                                                      \
    X(EFFECT_SCRIPT_BUMPWO_D_MIX)                                                                  \
    X(EFFECT_SCRIPT_BUMPWO_MORPH)                                                                  \
    X(EFFECT_SCRIPT_BUMPWO_A_MORPH)                                                                \
    X(EFFECT_SCRIPT_BUMPWO_D_MORPH)                                                                \
    X(EFFECT_SCRIPT_BUMPWO_D_MIX_MORPH)                                                            \
    X(EFFECT_SCRIPT_BUMP2)                                                                         \
    X(EFFECT_SCRIPT_WATER)                                                                         \
    X(EFFECT_SCRIPT_BUMP_ENVMAP)                                                                   \
    X(EFFECT_SCRIPT_BUMP_ENVMAP_MORPH)                                                             \
    X(SHADOWMAPPING)                                                                               \
    X(SHADOWMAPPING_MORPH)                                                                         \
    X(SHADOWMAPPING_TREE)                                                                          \
    X(EFFECT_SCRIPT_MORPH)

// Spot-variant slots that no built-in effect fills: the light passes read
// them for spot lights and so leave those roles empty. Destroyed and shared
// like the effect slots.
#define WOX_SPOT_VARIANT_EFFECT_SLOTS(X)                                                           \
    X(EFFECT_SCRIPT_BUMP_ENVMAP_SPOT)                                                              \
    X(EFFECT_SCRIPT_BUMP_ENVMAP_MORPH_SPOT)                                                        \
    X(EFFECT_SCRIPT_BUMPWO_A_SPOT)                                                                 \
    X(EFFECT_SCRIPT_BUMPWO_A_MORPH_SPOT)                                                           \
    X(EFFECT_SCRIPT_BUMP_ENVMAP_SPOT_SOFT)                                                         \
    X(EFFECT_SCRIPT_BUMP_ENVMAP_MORPH_SPOT_SOFT)                                                   \
    X(EFFECT_SCRIPT_BUMPWO_A_SPOT_SOFT)                                                            \
    X(EFFECT_SCRIPT_BUMPWO_A_MORPH_SPOT_SOFT)                                                      \
    X(EFFECT_SCRIPT_BUMP_ENVMAP_SPM)                                                               \
    X(EFFECT_SCRIPT_BUMP_ENVMAP_MORPH_SPM)                                                         \
    X(EFFECT_SCRIPT_BUMPWO_A_SPM)                                                                  \
    X(EFFECT_SCRIPT_BUMPWO_A_MORPH_SPM)                                                            \
    X(EFFECT_SCRIPT_BUMP_ENVMAP_SPOTM)                                                             \
    X(EFFECT_SCRIPT_BUMP_ENVMAP_MORPH_SPOTM)                                                       \
    X(EFFECT_SCRIPT_BUMPWO_A_SPOTM)                                                                \
    X(EFFECT_SCRIPT_BUMPWO_A_MORPH_SPOTM)                                                          \
    X(EFFECT_SCRIPT_BUMP_ENVMAP_SPOTM_SOFT)                                                        \
    X(EFFECT_SCRIPT_BUMP_ENVMAP_MORPH_SPOTM_SOFT)                                                  \
    X(EFFECT_SCRIPT_BUMPWO_A_SPOTM_SOFT)                                                           \
    X(EFFECT_SCRIPT_BUMPWO_A_MORPH_SPOTM_SOFT)

// Pass this as X to a slot list inside a struct body: X(SHADOWMAPPING1) becomes "CVertexBuffer
// *SHADOWMAPPING1 = nullptr;". The semicolon belongs to the macro because the lists put nothing
// between their entries. The null start matters: a slot whose group the shadows method leaves out,
// or a spot variant that no built-in effect fills, then reads as empty instead of holding a stray
// pointer. The type must stay CVertexBuffer *, since SceneEffectRow reaches the slots through
// CVertexBuffer *WOX::*. A name that stands in two lists expanded in the same struct is a
// duplicate member and does not compile.
#define WOX_DECLARE_EFFECT_SLOT(name) CVertexBuffer *name = nullptr;

// The second value must equal the number of entries in WOX_BUILTIN_EFFECT_SLOTS and the size of
// SceneEffectTable, which is written there as a plain 117; nothing here ties the three together,
// so an added effect means changing each of them. The first value sizes the replacement table
// below and has to stay at least as large as the second. With 128 and 117, the built-in effects
// take numbers 0 to 116 and 117 to 127 are spare, which leaves room for 11 more before the table
// must grow.
enum { WOX_EFFECT_NUMBERS = 128, WOX_BUILTIN_EFFECTS = 117 };

// Effect numbers that scripts replace: the number of the script shader in
// place of each effect, -1 for none (the value of a new scene).
struct WOXEffectReferences {
    // Indexed by effect number, not by script shader number; the shader number is the stored
    // value. The order is that of the built-in slot list counted from 0, so v[16] = 5 puts script
    // shader 5 in place of EFFECT_SCRIPT_WATER_BASIC. Moving a name within that list therefore
    // changes which effect an index means. Clearing this memory to zero is not the same as
    // reset(): a 0 reads as script shader 0, not as "none".
    int v[WOX_EFFECT_NUMBERS];
    // The array has no initializer of its own, so without this call a local or new object would
    // start with indeterminate numbers, and effects would seem to be replaced by arbitrary
    // shaders. Copying an object does not come through here: the implicit copy takes over the 128
    // numbers as they are.
    WOXEffectReferences() { reset(); }
    // Can also be called later to drop the replacements together, which returns the table to the
    // state of a new scene. It changes only the numbers; no effect or shader is destroyed or
    // restored by it.
    void reset() {
        // The loop variable has to be a reference, as a plain int would set copies and leave the
        // array as it was. The loop runs over the whole array, spare numbers 117 to 127 included,
        // and follows the array's size if that changes.
        for (int &x : v) x = -1;
    }
    // Returns the entry itself, so that refs[16] = 5 writes into the table and refs[16] = -1
    // removes that one replacement. The index is not checked: i must be from 0 to 127, and
    // SceneEffectRowOf's null answer for a number out of range has no counterpart here. The
    // reference is good only as long as the object lives.
    int &operator[](int i) { return v[i]; }
    // Chosen for a const table; it returns a copy of the number, so nothing can be changed through
    // it. The index has the same unchecked range. A caller must compare the result with -1 before
    // using it as a shader number, since "none" is the usual answer in a table that has just been
    // reset.
    int operator[](int i) const { return v[i]; }
};
