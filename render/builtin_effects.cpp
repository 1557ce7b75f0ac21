// The built-in effect objects, their table, their translation at video
// start or on first use, and the renderer's own pass quads.
#include "render/builtin_effects.h"

#include <cstdio>
#include <cstdlib>

#include "render/3d_api_base.h"
#include "render/vertex_buffer.h"

// Owns the built-in effects and carries them from shader text to usable program.
// SetupBuiltinEffects comes first, since it gives the table's effects their renderer; it
// translates the records marked for start-up, and SetBUILTINVertexBuffer translates the others
// when a draw asks. Both go through TranslateBuiltin and take VB_OWN_EFFECT on an effect as the
// mark that this is done. FlatQuadEffect does the same for one effect outside the table, and
// ReleaseBuiltinEffects undoes both. The pass quads are separate geometry, held by the renderer
// and made and freed by their own pair of functions.
CVertexBuffer effect_hll_diffuse, effect_hll_diffuse_alphatest, effect_hll_diffuse_nomap;
CVertexBuffer effect_hll_quads, effect_hll_quads_blend, effect_hll_quads_snd, effect_hll_quads_alphatest;
CVertexBuffer effect_hll_quad2, effect_hll_quadblur, effect_hll_quadbump, effect_hll_quadspec;
CVertexBuffer effect_hll_quadglow;
CVertexBuffer effect_hll_multi00, effect_hll_multi00_at, effect_hll_multi01, effect_hll_multi01_at;
CVertexBuffer effect_hll_multi10, effect_hll_multi10_at, effect_hll_multi11, effect_hll_multi11_at;
CVertexBuffer effect_hll_TNL_morph, effect_hll_TNL_specular_morph, effect_hll_TNL_morph_alphatest;
CVertexBuffer effect_hll_TNL_specular_morph_alphatest, effect_hll_TNL, effect_hll_TNL_alphatest;
CVertexBuffer effect_hll_TNL_specular, effect_hll_TNL_specular_alphatest;
CVertexBuffer effect_hll_stencil_simple, effect_hll_stencil_alternative;
CVertexBuffer effect_hll_stencil_simple_morph, effect_hll_stencil_alternative_morph;
CVertexBuffer effect_hll_envmap1, effect_hll_envmap1_morph, effect_hll_envmap2, effect_hll_envmap2_morph;
CVertexBuffer effect_hll_bump_mapping, effect_hll_bump_mapping_s, effect_hll_bump_mapping_anim;
CVertexBuffer effect_hll_bump_mapping_displacement, effect_hll_bump_mapping_displacement_s;

// The texts are constant-initialised pointers, so they are set before this
// table is filled whatever the order of static initialisation.
BuiltinEffect BUILTIN[BUILTIN_COUNT + 1] = {
    {&effect_hll_diffuse, shader_hll_diffuse, "DIFFUSE", 1},
    {&effect_hll_diffuse_alphatest, shader_hll_diffuse_alphatest, "DIFFUSEAT", 1},
    {&effect_hll_diffuse_nomap, shader_hll_diffuse_nomap, "DIFFUSEONLY", 1},
    {&effect_hll_quads, shader_hll_quad, "QUADS", 1},
    {&effect_hll_quads_blend, shader_hll_quad_blend, "QUADSBLEND", 1},
    {&effect_hll_quads_snd, shader_hll_quad_snd, "QUADS", 1},
    {&effect_hll_quads_alphatest, shader_hll_quad_alphatest, "QUADSAT", 1},
    {&effect_hll_quad2, shader_hll_quad2, "QUAD2", 1},
    {&effect_hll_quadblur, shader_hll_quadblur, "QUADBLUR", 1},
    {&effect_hll_quadbump, shader_hll_quadbump, "QUADBUMP", 1},
    {&effect_hll_quadspec, shader_hll_quadspec, "QUADSPEC", 1},
    {&effect_hll_quadglow, shader_hll_quadglow, "QUADGLOW", 1},
    {&effect_hll_multi00, shader_hll_multitexture_mod_mod, "MULTI00", 0},
    {&effect_hll_multi00_at, shader_hll_multitexture_mod_mod_at, "MULTI00AT", 0},
    {&effect_hll_multi01, shader_hll_multitexture_mod_add, "MULTI01", 0},
    {&effect_hll_multi01_at, shader_hll_multitexture_mod_add_at, "MULTI01AT", 0},
    {&effect_hll_multi10, shader_hll_multitexture_add_mod, "MULTI10", 0},
    {&effect_hll_multi10_at, shader_hll_multitexture_add_mod_at, "MULTI10AT", 0},
    {&effect_hll_multi11, shader_hll_multitexture_add_add, "MULTI11", 0},
    {&effect_hll_multi11_at, shader_hll_multitexture_add_add_at, "MULTI11AT", 0},
    {&effect_hll_TNL_morph, shader_hll_lighting_8_morph, "TNL MORPH", 0},
    {&effect_hll_TNL_specular_morph, shader_hll_lighting_8_specular_morph, "TNL SPECULAR MORPH", 0},
    {&effect_hll_TNL_morph_alphatest, shader_hll_lighting_8_morph_at, "TNL MORPH AT", 0},
    {&effect_hll_TNL_specular_morph_alphatest, shader_hll_lighting_8_specular_morph_at, "TNL SPECULAR MORPH AT", 0},
    {&effect_hll_TNL, shader_hll_lighting_8, "TNL", 0},
    {&effect_hll_TNL_alphatest, shader_hll_lighting_8_at, "TNL ALPHA", 0},
    {&effect_hll_TNL_specular, shader_hll_lighting_8_specular, "TNL SPECULAR", 0},
    {&effect_hll_TNL_specular_alphatest, shader_hll_lighting_8_specular_at, "TNL SPECULAR_ALPHA", 0},
    {&effect_hll_stencil_simple, script_hll_stencil_simple, "STENCIL SIMPLE", 0},
    {&effect_hll_stencil_alternative, script_hll_stencil_alternative, "STENCIL ALTERNATIVE", 0},
    {&effect_hll_stencil_simple_morph, script_hll_stencil_simple_morph, "STENCIL SIMPLE MORPH", 0},
    {&effect_hll_stencil_alternative_morph, script_hll_stencil_alternative_morph, "STENCIL ALTERNATIVE MORPH", 0},
    {&effect_hll_envmap1, shader_hll_envmap1, "ENVMAP 1", 0},
    {&effect_hll_envmap1_morph, shader_hll_envmap1_morph, "ENVMAP 1 MORPH", 0},
    {&effect_hll_envmap2, shader_hll_envmap2, "ENVMAP 2", 0},
    {&effect_hll_envmap2_morph, shader_hll_envmap2_morph, "ENVMAP 2 MORPH", 0},
    {&effect_hll_bump_mapping, shader_hll_bump_mapping, "BUMP MAPPING", 0},
    {&effect_hll_bump_mapping_s, shader_hll_bump_mapping_s, "BUMP MAPPING STENCIL", 0},
    {&effect_hll_bump_mapping_anim, shader_hll_bump_mapping_anim, "BUMP MAPPING ANIMATED", 0},
    {&effect_hll_bump_mapping_displacement, shader_hll_bump_mapping_displacement, "BUMP MAPPING DISPLACE", 0},
    {&effect_hll_bump_mapping_displacement_s, shader_hll_bump_mapping_displacement_s,
     "BUMP MAPPING DISPLACE STENCIL", 0},
    {nullptr, nullptr, nullptr, 0},
};

// A linear search by address that stops at the closing record. Null is turned away first, as it
// stands for the end of the table.
BuiltinEffect *FindBuiltinEffect(const CVertexBuffer *effect) {
    if (!effect) return nullptr;
    for (BuiltinEffect *r = BUILTIN; r->effect; r++)
        if (r->effect == effect) return r;
    return nullptr;
}

// Translates one record's text (a failure reaches the renderer log through
// SetVertexProgram when logging is on).
static void TranslateBuiltin(BuiltinEffect *r) {
    // The message belongs to the caller and is freed here; free accepts the null of a translation
    // without one.
    char *error = r->effect->SetVertexProgram(r->text);
    free(error);
}

// The flag decides whether to translate, but the result comes from HasGLSLEffect, so a text that
// failed to translate gives 0.
int SetBUILTINVertexBuffer(CVertexBuffer *effect) {
    BuiltinEffect *r = FindBuiltinEffect(effect);
    if (!r) return 0;
    if (!(effect->flags & VB_OWN_EFFECT)) TranslateBuiltin(r);
    return effect->HasGLSLEffect() ? 1 : 0;
}

// The renderer is attached before anything is translated, and to late effects too, because
// SetBUILTINVertexBuffer does not attach it.
void SetupBuiltinEffects(C3DAPIBASE *api) {
    for (BuiltinEffect *r = BUILTIN; r->effect; r++) {
        r->effect->api = api;
        // A small geometry of its own, so that the effect can be drawn.
        if (!(r->effect->flags & VB_OWN_EFFECT)) r->effect->BasicEffect();
        // Effects that already carry a program are passed over, so a second call without a release
        // between translates nothing twice.
        if (!r->atSetup || (r->effect->flags & VB_OWN_EFFECT)) continue;
        if (LOGING) C3DAPIBASE::LIB3DLog(r->name);
        TranslateBuiltin(r);
    }
}

namespace {
CVertexBuffer flatQuads;
// 1 once a translation failed, so that it is not tried on every flush.
int flatQuadsFailed = 0;
}  // namespace

// Three outcomes, tested in order: a program is ready, an earlier attempt failed, or this is the
// first attempt and the text is translated now. A caller that gets null has to draw with another
// effect.
CVertexBuffer *FlatQuadEffect(C3DAPIBASE *api) {
    // Its setters reach the textures through the renderer that asks.
    flatQuads.api = api;
    if (flatQuads.HasGLSLEffect()) return &flatQuads;
    if (flatQuadsFailed) return nullptr;
    if (!(flatQuads.flags & VB_OWN_EFFECT)) flatQuads.BasicEffect();
    // A record on the stack lets TranslateBuiltin serve an effect that is not in BUILTIN.
    // SetBUILTINVertexBuffer would return 0 for flatQuads.
    BuiltinEffect record = {&flatQuads, shader_hll_quad_flat, "QUADS FLAT", 0};
    TranslateBuiltin(&record);
    if (flatQuads.HasGLSLEffect()) return &flatQuads;
    flatQuadsFailed = 1;
    return nullptr;
}

// Either mark is enough: an effect may have been initialised with its small geometry and never
// translated, and that must be released too.
void ReleaseBuiltinEffects() {
    for (BuiltinEffect *r = BUILTIN; r->effect; r++)
        if (r->effect->flags & VB_OWN_EFFECT || r->effect->initialised) r->effect->Release();
    if (flatQuads.flags & VB_OWN_EFFECT || flatQuads.initialised) flatQuads.Release();
    // Clears the memory of a failure, so that the next video start tries the flat text again.
    flatQuadsFailed = 0;
}

// Four vertices drawn as two triangles: top-left, top-right, bottom-right,
// bottom-left.
static CVertexBuffer *NewPassQuad(C3DAPIBASE *api, unsigned flags) {
    // The caller owns the new buffer and frees it with FreeVB. The renderer and the flags are
    // stored before Init, which is told only the counts, 4 vertices and 6 indices.
    CVertexBuffer *vb = new CVertexBuffer;
    vb->api = api;
    vb->flags = flags;
    vb->Init(4, 6);
    vb->LockIndices();
    // Triangles 0, 1, 2 and 0, 2, 3 share the diagonal from top-left to bottom-right and wind the
    // same way. Whoever fills the vertices must keep the corner order given above.
    vb->SetIndices(0, 0, 1, 2);
    vb->SetIndices(1, 0, 2, 3);
    vb->UnlockIndices();
    return vb;
}

// Makes only the quads that are absent, so repeated calls neither leak nor replace a buffer in
// use.
void SetupPassQuads(C3DAPIBASE *api) {
    if (!api->spareQuad) api->spareQuad = NewPassQuad(api, PASS_QUAD_FLAGS);
    if (!api->quad2Buffer) api->quad2Buffer = NewPassQuad(api, SECOND_QUAD_FLAGS);
}

void ReleasePassQuads(C3DAPIBASE *api) {
    FreeVB(api->spareQuad);
    FreeVB(api->quad2Buffer);
    // The nulls are what lets SetupPassQuads make the quads again after a restart.
    api->spareQuad = api->quad2Buffer = nullptr;
}
