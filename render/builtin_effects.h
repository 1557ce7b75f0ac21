// The renderer's 41 built-in effects: vertex buffers used only for their
// shader, each made from a shader text held in the program. They draw the
// quad batch, the screen passes, lines and immediate primitives, and every
// vertex buffer drawn without an effect of its own.
//
// The table BUILTIN lists them in a fixed order and ends with a record of
// zeros. Effects whose record has atSetup = 1 are translated when video
// starts; the others when a draw first needs them (SetBUILTINVertexBuffer).
#pragma once

struct CVertexBuffer;
struct C3DAPIBASE;

struct BuiltinEffect {
    CVertexBuffer *effect;  // the effect object, one of the globals below
    const char *text;       // its shader text
    const char *name;       // the name written to the renderer log
    int atSetup;            // 1 translated at video start, 0 on first use
};

// Records 0 to 40 and the closing record of zeros.
const int BUILTIN_COUNT = 41;
extern BuiltinEffect BUILTIN[BUILTIN_COUNT + 1];

// The record of an effect object, or null when it is not built in.
BuiltinEffect *FindBuiltinEffect(const CVertexBuffer *effect);

// Translates the text of a built-in effect unless it already carries a
// program; nothing for an effect that is not in the table. Returns 1 when
// the effect is ready to draw with.
int SetBUILTINVertexBuffer(CVertexBuffer *effect);

// Video start: attaches every built-in effect to the renderer and translates
// those of records with atSetup = 1. Video shut-down: releases every
// translated built-in effect, so that the next start translates it again.
void SetupBuiltinEffects(C3DAPIBASE *api);
void ReleaseBuiltinEffects();

// The renderer's own quads of the screen passes (spareQuad: positions,
// colours and four texture-coordinate sets, in client memory; quad2Buffer:
// positions, colours and two sets), four vertices and two triangles each.
const unsigned PASS_QUAD_FLAGS = 0x1 | 0x2 | 0x4 | 0x40 | 0x400 | 0x40000 | 0x2000000;
const unsigned SECOND_QUAD_FLAGS = 0x1 | 0x2 | 0x4 | 0x40;
void SetupPassQuads(C3DAPIBASE *api);
void ReleasePassQuads(C3DAPIBASE *api);

// The built-in effect of a draw whose buffer has no effect of its own and
// no effect is selected (the draw's hook): the effect to draw with, or null
// to draw nothing; *rangeTextures when each range sets "Tex" and "POWER"
// itself; *endDraw when the draw ends at once without its restore steps.
CVertexBuffer *ChooseBuiltinEffectFor(C3DAPIBASE *api, CVertexBuffer *vb, bool *rangeTextures, bool *endDraw);

// "LIGHT1" to "LIGHT8" and "COUL1" to "COUL8" of a vertex-lighting effect:
// the eight enabled lights nearest to the object (directional lights at
// the length of their direction), unused ones black at the object.
void SetVertexLightingLights(C3DAPIBASE *api, CVertexBuffer *e);

// The quad effect's colour-only twin, outside the table: drawn by the quad
// batch in place of the "QUADS" effect when the quads' texture is plain
// white (pixels and texture bindings stay the same, no texel is fetched).
// Translated on first use; null when it cannot be. Released with the
// built-in effects.
CVertexBuffer *FlatQuadEffect(C3DAPIBASE *api);

// Quad, screen-pass, diffuse and multitexture effects.
extern CVertexBuffer effect_hll_diffuse, effect_hll_diffuse_alphatest, effect_hll_diffuse_nomap;
extern CVertexBuffer effect_hll_quads, effect_hll_quads_blend, effect_hll_quads_snd, effect_hll_quads_alphatest;
extern CVertexBuffer effect_hll_quad2, effect_hll_quadblur, effect_hll_quadbump, effect_hll_quadspec;
extern CVertexBuffer effect_hll_quadglow;
extern CVertexBuffer effect_hll_multi00, effect_hll_multi00_at, effect_hll_multi01, effect_hll_multi01_at;
extern CVertexBuffer effect_hll_multi10, effect_hll_multi10_at, effect_hll_multi11, effect_hll_multi11_at;
// Vertex lighting.
extern CVertexBuffer effect_hll_TNL_morph, effect_hll_TNL_specular_morph, effect_hll_TNL_morph_alphatest;
extern CVertexBuffer effect_hll_TNL_specular_morph_alphatest, effect_hll_TNL, effect_hll_TNL_alphatest;
extern CVertexBuffer effect_hll_TNL_specular, effect_hll_TNL_specular_alphatest;
// Shadow volumes.
extern CVertexBuffer effect_hll_stencil_simple, effect_hll_stencil_alternative;
extern CVertexBuffer effect_hll_stencil_simple_morph, effect_hll_stencil_alternative_morph;
// Environment maps.
extern CVertexBuffer effect_hll_envmap1, effect_hll_envmap1_morph, effect_hll_envmap2, effect_hll_envmap2_morph;
// Bump maps.
extern CVertexBuffer effect_hll_bump_mapping, effect_hll_bump_mapping_s, effect_hll_bump_mapping_anim;
extern CVertexBuffer effect_hll_bump_mapping_displacement, effect_hll_bump_mapping_displacement_s;

// The shader texts (render/builtin_shaders.cpp).
extern const char *shader_hll_diffuse, *shader_hll_diffuse_alphatest, *shader_hll_diffuse_nomap;
extern const char *shader_hll_quad, *shader_hll_quad_blend, *shader_hll_quad_snd, *shader_hll_quad_alphatest;
extern const char *shader_hll_quad_flat;
extern const char *shader_hll_quad2, *shader_hll_quadblur, *shader_hll_quadbump, *shader_hll_quadspec;
extern const char *shader_hll_quadglow;
extern const char *shader_hll_multitexture_mod_mod, *shader_hll_multitexture_mod_mod_at;
extern const char *shader_hll_multitexture_mod_add, *shader_hll_multitexture_mod_add_at;
extern const char *shader_hll_multitexture_add_mod, *shader_hll_multitexture_add_mod_at;
extern const char *shader_hll_multitexture_add_add, *shader_hll_multitexture_add_add_at;
extern const char *shader_hll_lighting_8_morph, *shader_hll_lighting_8_specular_morph;
extern const char *shader_hll_lighting_8_morph_at, *shader_hll_lighting_8_specular_morph_at;
extern const char *shader_hll_lighting_8, *shader_hll_lighting_8_at;
extern const char *shader_hll_lighting_8_specular, *shader_hll_lighting_8_specular_at;
extern const char *script_hll_stencil_simple, *script_hll_stencil_alternative;
extern const char *script_hll_stencil_simple_morph, *script_hll_stencil_alternative_morph;
extern const char *shader_hll_envmap1, *shader_hll_envmap1_morph, *shader_hll_envmap2, *shader_hll_envmap2_morph;
extern const char *shader_hll_bump_mapping, *shader_hll_bump_mapping_s, *shader_hll_bump_mapping_anim;
extern const char *shader_hll_bump_mapping_displacement, *shader_hll_bump_mapping_displacement_s;
