// The lighting texts of the scene's effect set: every family in its layouts
// (plain, morphing, skinned) and shadow variants, composed from the pieces
// of scene/effect_texts_compose.cpp.
#include "scene/effect_texts.h"
#include "scene/effect_texts_compose.h"

// Each text: its pointer, then the layout, family and variant it is composed
// of.
#define LIGHTING_TEXTS(X) \
    X(script_ambient, EL_PLAIN, EF_AMBIENT, EV_BASIC) \
    X(script_ambient_morph, EL_MORPH, EF_AMBIENT, EV_BASIC) \
    X(script_ambient_morph_sm1, EL_MORPH, EF_AMBIENT, EV_ONE) \
    X(script_ambient_morph_sm4, EL_MORPH, EF_AMBIENT, EV_FOURTY) \
    X(script_ambient_sm1, EL_PLAIN, EF_AMBIENT, EV_ONE) \
    X(script_ambient_sm4, EL_PLAIN, EF_AMBIENT, EV_FOURTY) \
    X(script_bump, EL_PLAIN, EF_BUMP, EV_BASIC) \
    X(script_bump2, EL_TREE, EF_BUMP2, EV_BASIC) \
    X(script_bump2_ambient, EL_TREE, EF_BUMP2_AMB, EV_BASIC) \
    X(script_bump2_sm1, EL_TREE, EF_BUMP2, EV_ONE) \
    X(script_bump2_sm1_soft, EL_TREE, EF_BUMP2, EV_ONE_SOFT) \
    X(script_bump2_sm4, EL_TREE, EF_BUMP2, EV_FOURTY) \
    X(script_bump2_sm4_soft, EL_TREE, EF_BUMP2, EV_FOURTY_SOFT) \
    X(script_bump2_spm, EL_TREE, EF_BUMP2, EV_SPM) \
    X(script_bump2_spot, EL_TREE, EF_BUMP2, EV_SPOT) \
    X(script_bump2_spot_soft, EL_TREE, EF_BUMP2, EV_SPOT_SOFT) \
    X(script_bump2_spotm, EL_TREE, EF_BUMP2, EV_SPOTM) \
    X(script_bump2_spotm_soft, EL_TREE, EF_BUMP2, EV_SPOTM_SOFT) \
    X(script_bump_wo, EL_PLAIN, EF_BUMPWO, EV_BASIC) \
    X(script_bump_wo_added, EL_PLAIN, EF_BUMPWO_A, EV_BASIC) \
    X(script_bump_wo_added_morph, EL_MORPH, EF_BUMPWO_A, EV_BASIC) \
    X(script_bump_wo_added_morph_sm1, EL_MORPH, EF_BUMPWO_A, EV_ONE) \
    X(script_bump_wo_added_morph_sm1_soft, EL_MORPH, EF_BUMPWO_A, EV_ONE_SOFT) \
    X(script_bump_wo_added_morph_sm4, EL_MORPH, EF_BUMPWO_A, EV_FOURTY) \
    X(script_bump_wo_added_morph_sm4_soft, EL_MORPH, EF_BUMPWO_A, EV_FOURTY_SOFT) \
    X(script_bump_wo_added_sm1, EL_PLAIN, EF_BUMPWO_A, EV_ONE) \
    X(script_bump_wo_added_sm1_soft, EL_PLAIN, EF_BUMPWO_A, EV_ONE_SOFT) \
    X(script_bump_wo_added_sm4, EL_PLAIN, EF_BUMPWO_A, EV_FOURTY) \
    X(script_bump_wo_added_sm4_soft, EL_PLAIN, EF_BUMPWO_A, EV_FOURTY_SOFT) \
    X(script_bump_wo_d, EL_PLAIN, EF_BUMPWO_D, EV_BASIC) \
    X(script_bump_wo_d_amb, EL_PLAIN, EF_BUMPWO_D_AMB, EV_BASIC) \
    X(script_bump_wo_d_amb_morph, EL_MORPH, EF_BUMPWO_D_AMB, EV_BASIC) \
    X(script_bump_wo_d_mix_morph_sm1, EL_MORPH, EF_BUMPWO_D_MIX, EV_ONE) \
    X(script_bump_wo_d_mix_morph_sm1_soft, EL_MORPH, EF_BUMPWO_D_MIX, EV_ONE_SOFT) \
    X(script_bump_wo_d_mix_sm1, EL_PLAIN, EF_BUMPWO_D_MIX, EV_ONE) \
    X(script_bump_wo_d_mix_sm1_soft, EL_PLAIN, EF_BUMPWO_D_MIX, EV_ONE_SOFT) \
    X(script_bump_wo_d_morph, EL_MORPH, EF_BUMPWO_D, EV_BASIC) \
    X(script_bump_wo_d_morph_sm1, EL_MORPH, EF_BUMPWO_D, EV_ONE) \
    X(script_bump_wo_d_morph_sm1_soft, EL_MORPH, EF_BUMPWO_D, EV_ONE_SOFT) \
    X(script_bump_wo_d_sm1, EL_PLAIN, EF_BUMPWO_D, EV_ONE) \
    X(script_bump_wo_d_sm1_soft, EL_PLAIN, EF_BUMPWO_D, EV_ONE_SOFT) \
    X(script_bump_wo_morph, EL_MORPH, EF_BUMPWO, EV_BASIC) \
    X(script_bump_wo_morph_sm1, EL_MORPH, EF_BUMPWO, EV_ONE) \
    X(script_bump_wo_morph_sm1_soft, EL_MORPH, EF_BUMPWO, EV_ONE_SOFT) \
    X(script_bump_wo_morph_sm4, EL_MORPH, EF_BUMPWO, EV_FOURTY) \
    X(script_bump_wo_morph_sm4_soft, EL_MORPH, EF_BUMPWO, EV_FOURTY_SOFT) \
    X(script_bump_wo_morph_spm, EL_MORPH, EF_BUMPWO, EV_SPM) \
    X(script_bump_wo_morph_spot, EL_MORPH, EF_BUMPWO, EV_SPOT) \
    X(script_bump_wo_morph_spot_soft, EL_MORPH, EF_BUMPWO, EV_SPOT_SOFT) \
    X(script_bump_wo_morph_spotm, EL_MORPH, EF_BUMPWO, EV_SPOTM) \
    X(script_bump_wo_morph_spotm_soft, EL_MORPH, EF_BUMPWO, EV_SPOTM_SOFT) \
    X(script_bump_wo_sm1, EL_PLAIN, EF_BUMPWO, EV_ONE) \
    X(script_bump_wo_sm1_soft, EL_PLAIN, EF_BUMPWO, EV_ONE_SOFT) \
    X(script_bump_wo_sm4, EL_PLAIN, EF_BUMPWO, EV_FOURTY) \
    X(script_bump_wo_sm4_soft, EL_PLAIN, EF_BUMPWO, EV_FOURTY_SOFT) \
    X(script_bump_wo_spm, EL_PLAIN, EF_BUMPWO, EV_SPM) \
    X(script_bump_wo_spot, EL_PLAIN, EF_BUMPWO, EV_SPOT) \
    X(script_bump_wo_spot_soft, EL_PLAIN, EF_BUMPWO, EV_SPOT_SOFT) \
    X(script_bump_wo_spotm, EL_PLAIN, EF_BUMPWO, EV_SPOTM) \
    X(script_bump_wo_spotm_soft, EL_PLAIN, EF_BUMPWO, EV_SPOTM_SOFT) \
    X(script_envmap_bump, EL_PLAIN, EF_BUMP_ENVMAP, EV_BASIC) \
    X(script_envmap_bump_amb, EL_PLAIN, EF_BUMP_ENVMAP_AMB, EV_BASIC) \
    X(script_envmap_bump_morph, EL_MORPH, EF_BUMP_ENVMAP, EV_BASIC) \
    X(script_envmap_bump_morph_amb, EL_MORPH, EF_BUMP_ENVMAP_AMB, EV_BASIC) \
    X(script_envmap_bump_morph_sm1, EL_MORPH, EF_BUMP_ENVMAP, EV_ONE) \
    X(script_envmap_bump_morph_sm1_soft, EL_MORPH, EF_BUMP_ENVMAP, EV_ONE_SOFT) \
    X(script_envmap_bump_morph_sm4, EL_MORPH, EF_BUMP_ENVMAP, EV_FOURTY) \
    X(script_envmap_bump_morph_sm4_soft, EL_MORPH, EF_BUMP_ENVMAP, EV_FOURTY_SOFT) \
    X(script_envmap_bump_sm1, EL_PLAIN, EF_BUMP_ENVMAP, EV_ONE) \
    X(script_envmap_bump_sm1_soft, EL_PLAIN, EF_BUMP_ENVMAP, EV_ONE_SOFT) \
    X(script_envmap_bump_sm4, EL_PLAIN, EF_BUMP_ENVMAP, EV_FOURTY) \
    X(script_envmap_bump_sm4_soft, EL_PLAIN, EF_BUMP_ENVMAP, EV_FOURTY_SOFT) \
    X(script_morph, EL_MORPH, EF_MORPH_EMPTY, EV_BASIC) \
    X(script_morph_ambient, EL_MORPH, EF_MORPH_AMB, EV_BASIC) \
    X(script_morph_plain, EL_MORPH, EF_MORPH_PLAIN, EV_BASIC) \
    X(script_morph_plain_sm1, EL_MORPH, EF_MORPH_PLAIN, EV_ONE) \
    X(script_morph_plain_sm1_soft, EL_MORPH, EF_MORPH_PLAIN, EV_ONE_SOFT) \
    X(script_morph_plain_sm4, EL_MORPH, EF_MORPH_PLAIN, EV_FOURTY) \
    X(script_morph_plain_sm4_soft, EL_MORPH, EF_MORPH_PLAIN, EV_FOURTY_SOFT) \
    X(script_morph_plain_spm, EL_MORPH, EF_MORPH_PLAIN, EV_SPM) \
    X(script_morph_plain_spot, EL_MORPH, EF_MORPH_PLAIN, EV_SPOT) \
    X(script_morph_plain_spot_soft, EL_MORPH, EF_MORPH_PLAIN, EV_SPOT_SOFT) \
    X(script_morph_plain_spotm, EL_MORPH, EF_MORPH_PLAIN, EV_SPOTM) \
    X(script_morph_plain_spotm_soft, EL_MORPH, EF_MORPH_PLAIN, EV_SPOTM_SOFT) \
    X(script_morph_sm1, EL_MORPH, EF_MORPH_EMPTY, EV_ONE) \
    X(script_morph_sm1_soft, EL_MORPH, EF_MORPH_EMPTY, EV_ONE_SOFT) \
    X(script_morph_sm4, EL_MORPH, EF_MORPH_EMPTY, EV_FOURTY) \
    X(script_morph_sm4_soft, EL_MORPH, EF_MORPH_EMPTY, EV_FOURTY_SOFT) \
    X(script_morph_spm, EL_MORPH, EF_MORPH_EMPTY, EV_SPM) \
    X(script_morph_spot, EL_MORPH, EF_MORPH_EMPTY, EV_SPOT) \
    X(script_morph_spot_soft, EL_MORPH, EF_MORPH_EMPTY, EV_SPOT_SOFT) \
    X(script_morph_spotm, EL_MORPH, EF_MORPH_EMPTY, EV_SPOTM) \
    X(script_morph_spotm_soft, EL_MORPH, EF_MORPH_EMPTY, EV_SPOTM_SOFT) \
    X(script_ref, EL_PLAIN, EF_REF, EV_BASIC) \
    X(script_ref_morph, EL_MORPH, EF_REF, EV_BASIC) \
    X(script_water, EL_PLAIN, EF_WATER, EV_BASIC) \
    X(script_water_amb, EL_PLAIN, EF_WATER_AMB, EV_BASIC) \
    X(script_water_sm1, EL_PLAIN, EF_WATER, EV_ONE) \
    X(script_water_sm1_soft, EL_PLAIN, EF_WATER, EV_ONE_SOFT)

// First pass over the table: a row becomes a definition of its pointer, and the layout, family and
// variant arguments are dropped because the body does not use them. The row for script_ambient
// thus turns into "const char *script_ambient = nullptr;". The characters are const but the
// pointer is not, which lets ComposeLightingTexts assign it later and gives the name external
// linkage. A null constant is set before any dynamic initialisation runs, so code that reads a
// pointer too early finds null, not an indeterminate value.
#define LIGHTING_TEXT_POINTER(name, layout, family, variant) const char *name = nullptr;
// The table holds no semicolons, since the macro passed as X supplies them. Its rows form one
// logical line joined by backslashes, so a row added at the end needs a backslash put on the row
// before it, and a // comment inside the table would swallow all the rows after it. A name listed
// twice would define the same variable twice and stop the build here. As both passes read the same
// table, a pointer cannot be defined here without also being given a text below.
LIGHTING_TEXTS(LIGHTING_TEXT_POINTER)
#undef LIGHTING_TEXT_POINTER

void ComposeLightingTexts() {
// Second pass: here all four columns count. ComposeLightingText returns a temporary string that
// dies at the end of the statement, so its characters cannot be pointed to directly;
// KeepEffectText takes the string over and hands back a pointer that stays valid for the life of
// the program. The columns must stay in the order layout, family, variant. They are three distinct
// enum types with no implicit conversion between them, so swapping two columns in a row fails to
// compile instead of composing the wrong text.
#define LIGHTING_TEXT_COMPOSE(name, layout, family, variant) \
    name = KeepEffectText(ComposeLightingText(layout, family, variant));
    // Expands to one assignment per row, run in table order, with no test of whether a text will
    // be used. For example, script_bump2_spotm_soft receives the skinned EF_BUMP2 text with both
    // the spot light's projected texture and its soft shadow map. A pointer value copied elsewhere
    // before this point stays null, so users must read the variables after this function has run.
    // The writes are plain and unsynchronised, so they must be finished before another thread
    // reads the pointers. Running it again would compose every text again and assign every pointer
    // anew.
    LIGHTING_TEXTS(LIGHTING_TEXT_COMPOSE)
#undef LIGHTING_TEXT_COMPOSE
}
#undef LIGHTING_TEXTS
