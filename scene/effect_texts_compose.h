// The pieces from which the scene's built-in effect texts are composed: a
// vertex layout (plain, morphing or skinned mesh), a lighting family and a
// shadow variant. Each composed text is a whole text of the shader language
// with one technique ("Model3") and one pass; it declares the parameters of
// its family and variant and every sampler that the effect set binds to it.
//
// Conventions shared by the pieces:
// - The vertex stage leaves the world position in tPos and the world normal
//   in N.
// - Samples: 0 "Tex", 1 "Bump" (or "Phong", "Shadow"), 2 "Env", 3 "Shd" or
//   "Shd1", 4 to 6 "Shd2" to "Shd4", 7 "Spot".
// - Texture coordinate sets: 0 the mesh mapping, 1 to 4 the projections of
//   the shadow maps (1 also the spot map), 5 the fragment's depth from the
//   light (x) and the radius base of the soft tests (y), 6 and 7 free for
//   the family.
// - The fragment stage of a shadowed variant leaves the lit fraction in
//   "lit" (1 lit, 0 shadowed) and the spot colour in "spc".
#pragma once

#include <string>

enum EffectLayout { EL_PLAIN, EL_MORPH, EL_TREE };

enum EffectFamily {
    EF_BUMPWO,       // world objects lit by a point light, added
    EF_BUMPWO_A,     // the same for added objects
    EF_BUMPWO_D,     // daylight, added
    EF_BUMPWO_D_AMB, // daylight over the ambient colour
    EF_BUMPWO_D_MIX, // daylight clamped between the ambient colour and 1
    EF_AMBIENT,      // texture times the ambient colour
    EF_MORPH_EMPTY,  // morphing empty objects lit by a point light, added
    EF_MORPH_PLAIN,  // morphing plain objects lit by a point light, added
    EF_MORPH_AMB,    // morphing objects, ambient
    EF_BUMP2,        // skinned objects lit by a point light, with environment
    EF_BUMP2_AMB,    // skinned objects, ambient
    EF_BUMP_ENVMAP,  // sun and ambient with an environment reflection
    EF_BUMP_ENVMAP_AMB,
    EF_BUMP,         // ambient, point light and highlight
    EF_WATER,        // scrolled texture and distorted reflection
    EF_WATER_AMB,
    EF_REF,          // texture and phong map, alpha-blended
};

enum EffectVariant {
    EV_BASIC,       // no shadow map
    EV_ONE,         // one shadow map "Shd" through "REF"
    EV_ONE_SOFT,
    EV_FOURTY,      // four maps "Shd1" to "Shd4" through "REF1" to "REF4"
    EV_FOURTY_SOFT,
    EV_SPOT,        // the spot light's shadow map
    EV_SPOT_SOFT,
    EV_SPM,         // the spot light's projected texture, no shadow map
    EV_SPOTM,       // both
    EV_SPOTM_SOFT,
};

// The text of a lighting family in a layout and a variant.
std::string ComposeLightingText(EffectLayout layout, EffectFamily family, EffectVariant variant);

// The shadow-map test of a layout: discards lit fragments and those whose
// texture alpha is under 0.1, lets shadowed ones through without changing
// the colour. variant is EV_ONE, EV_FOURTY or EV_SPOT.
std::string ComposeShadowMapTest(EffectLayout layout, EffectVariant variant);

// The depth writer of a layout (the plain one is held verbatim elsewhere).
std::string ComposeDepthWriter(EffectLayout layout);

// The stencil shadow volume of a morphing or skinned mesh.
std::string ComposeShadowVolume(EffectLayout layout);

// A composed text kept for the life of the program.
const char *KeepEffectText(std::string text);

// Set the composed texts of scene/effect_texts_lighting.cpp and
// scene/effect_texts_shadow.cpp into their pointers; run once, by
// ComposeEffectTexts.
void ComposeLightingTexts();
void ComposeShadowTexts();
