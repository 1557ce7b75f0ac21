// The four shared plant effects, in the engine's shader language: trunk and
// leaves, each plain or with the wind distortion. All light per vertex:
// diffuse = min(max((normalised Light . normalised normal) x Color, 0) +
// Ambient, 1), and take their colour from diffuse x texture; the leaves
// keep the texture's alpha and drop the pixels whose alpha is not above
// 0x80.
#include "scene/vegetal.h"

#include <cstdlib>
#include <initializer_list>

#include "render/3d_api_base.h"
#include "render/vertex_buffer.h"

// Builds four effect texts from shared string macros and turns each into one global effect that
// all plants draw with. CVegetal::draw calls CreateVegetalEffects before every plant, so creation
// fills only the slots that are still null and costs little once they are set. A text that fails
// leaves its slot null, which makes draw skip the levels that need it and makes the next call try
// again. FreeVegetalEffects sets the slots back to null, so the effects can be created anew
// afterwards.
CVertexBuffer *_gen_vegetal_effect_tronc = nullptr;
CVertexBuffer *_gen_vegetal_effect_feuilles = nullptr;
CVertexBuffer *_gen_vegetal_effect_tronc_blend = nullptr;
CVertexBuffer *_gen_vegetal_effect_feuilles_blend = nullptr;

// EXTRA must be a string literal, since the neighbouring literals are joined into one text: the
// plain effects pass an empty one and the blend effects add the DISTORT matrix. The names declared
// here are the ones CVegetal::draw sets by string, so a name changed on one side has to change on
// the other.
#define VEGETAL_DEFINES(EXTRA)                                                                     \
    "[DEFINES]\n"                                                                                  \
    "MATRIX WORLD;\n"                                                                              \
    "MATRIX VIEWPROJ;\n" EXTRA "VECTOR Light;\n"                                                   \
    "VECTOR Camera;\n"                                                                             \
    "VECTOR Ambient;\n"                                                                            \
    "VECTOR Color;\n"                                                                              \
    "CONST zero = 0.0, 0.0, 0.0, 0.0;\n"                                                           \
    "CONST one = 1.0, 1.0, 1.0, 1.0;\n"                                                            \
    "TEXTURE Tex;\n"

// The alpha test is off here because TRUNK_SHADER writes a constant alpha, which leaves nothing to
// cut out.
#define TRUNK_STATES                                                                               \
    "[RENDER_STATE]\n"                                                                             \
    "TEXTURE[0] Tex\n"                                                                             \
    "TEXTURECOORDINATE[0] TEXCOO0\n"                                                               \
    "BLEND FALSE\n"                                                                                \
    "ALPHATEST FALSE\n"                                                                            \
    "CULL CCW\n"                                                                                   \
    "ZBUFFER TRUE\n"                                                                               \
    "ZBUFFERWRITE TRUE\n"                                                                          \
    "MIP[0] LINEAR\n"                                                                              \
    "MIP[1] LINEAR\n"

// GREATER is strict: an alpha of 128 (0x80) is dropped and 129 is kept. Pixels are either kept
// whole or dropped, so blending stays off, depth can be written, and the leaves need no sorting by
// distance.
#define LEAVES_STATES                                                                              \
    "[RENDER_STATE]\n"                                                                             \
    "TEXTURE[0] Tex\n"                                                                             \
    "TEXTURECOORDINATE[0] TEXCOO0\n"                                                               \
    "SHADEMODE SMOOTH\n"                                                                           \
    "BLEND FALSE\n"                                                                                \
    "CULL CCW\n"                                                                                   \
    "ZBUFFER TRUE\n"                                                                               \
    "ZBUFFERWRITE TRUE\n"                                                                          \
    "ALPHATEST TRUE\n"                                                                             \
    "ALPHAREF 0x80\n"                                                                              \
    "ALPHAFUNC GREATER\n"

// The normal goes through the 3 x 3 part of WORLD only, so moving the plant does not bend its
// normals. The stage has to leave the normal in n, because VEGETAL_LIGHTING reads it from there.
#define PLAIN_POSITION                                                                             \
    "[POSITION]\n"                                                                                 \
    "p = iPos *4 WORLD;\n"                                                                         \
    "n = iNorm *3 WORLD;\n"                                                                        \
    "oPos = p *4 VIEWPROJ;\n"

// Weight x follows WORLD, weight y DISTORT.
#define BLEND_POSITION                                                                             \
    "[POSITION]\n"                                                                                 \
    "a = iPos *4 WORLD;\n"                                                                         \
    "b = iPos *4 DISTORT;\n"                                                                       \
    "p = a * iWeights.x + b * iWeights.y;\n"                                                       \
    "p.w = 1.0;\n"                                                                                 \
    "na = iNorm *3 WORLD;\n"                                                                       \
    "nb = iNorm *3 DISTORT;\n"                                                                     \
    "n = na * iWeights.x + nb * iWeights.y;\n"                                                     \
    "oPos = p *4 VIEWPROJ;\n"

// The negative part is cut before the ambient is added, so a face turned away still gets the full
// ambient. With Color 1 and Ambient 0.2, a dot of 0.5 gives 0.7, a dot of -0.3 gives 0.2, and a
// dot of 1 gives 1.2, which is cut to 1. Light has to point towards the light source, which is why
// draw passes the negated direction.
#define VEGETAL_LIGHTING                                                                           \
    "[DIFFUSE]\n"                                                                                  \
    "l = normalize(Light);\n"                                                                      \
    "m = normalize(n);\n"                                                                          \
    "d = dot(l, m);\n"                                                                             \
    "k = Color * d;\n"                                                                             \
    "k = max(k, zero);\n"                                                                          \
    "k = k + Ambient;\n"                                                                           \
    "oDiffuse = min(k, one);\n"                                                                    \
    "[MAPPING0]\n"                                                                                 \
    "oTexture0 = iTexture0;\n"

// Alpha is fixed at 1.0, so an alpha channel in a bark texture has no effect on the trunk.
#define TRUNK_SHADER                                                                               \
    "[SHADER]\n"                                                                                   \
    "c = sample(0, Tex0);\n"                                                                       \
    "Out.xyz = c.xyz * Diffuse.xyz;\n"                                                             \
    "Out.w = 1.0;\n"                                                                               \
    "[END]\n"

// The texture's alpha goes through unlit, so the cut at 0x80 follows the leaf picture and does not
// change with the light.
#define LEAVES_SHADER                                                                              \
    "[SHADER]\n"                                                                                   \
    "c = sample(0, Tex0);\n"                                                                       \
    "Out.xyz = c.xyz * Diffuse.xyz;\n"                                                             \
    "Out.w = c.w;\n"                                                                               \
    "[END]\n"

// The order of the pieces matters: the defines come before the pass that uses them, and the
// position stage comes before the lighting stage that reads its n. The vertex format has to match
// the layout of the level buffers drawn with it.
const char *script_tronc = "[VERTEXFORMAT]\n"
                           "XYZ NORMAL TEX0\n" VEGETAL_DEFINES("") "[TECHNIQUE]\n"
                           "[PASS0]\n" TRUNK_STATES PLAIN_POSITION VEGETAL_LIGHTING TRUNK_SHADER;

// Differs from the trunk text only in its render states and its pixel stage, so both are placed
// and lit alike and a leaf meets its branch without a gap.
const char *script_feuilles = "[VERTEXFORMAT]\n"
                              "XYZ NORMAL TEX0\n" VEGETAL_DEFINES("") "[TECHNIQUE]\n"
                              "[PASS0]\n" LEAVES_STATES PLAIN_POSITION VEGETAL_LIGHTING LEAVES_SHADER;

const char *script_tronc_blend = "[VERTEXFORMAT]\n"
                                 "XYZ NORMAL BLEND TEX0\n" VEGETAL_DEFINES("MATRIX DISTORT;\n") "[TECHNIQUE]\n"
                                 "[PASS0]\n" TRUNK_STATES BLEND_POSITION VEGETAL_LIGHTING TRUNK_SHADER;

// Uses the same position stage as the blended trunk, so a leaf vertex moves exactly as a branch
// vertex with the same position and weights.
const char *script_feuilles_blend = "[VERTEXFORMAT]\n"
                                    "XYZ NORMAL BLEND TEX0\n" VEGETAL_DEFINES("MATRIX DISTORT;\n") "[TECHNIQUE]\n"
                                    "[PASS0]\n" LEAVES_STATES BLEND_POSITION VEGETAL_LIGHTING LEAVES_SHADER;

namespace {
// Fills one slot, or returns at once when it is already filled. The slot is written only after the
// text has been accepted, so other code never meets a half-built effect. The name serves the log
// alone.
bool Make(CVertexBuffer **slot, C3DAPIBASE *api, const char *name, const char *text) {
    if (*slot) return true;
    if (LOGING) C3DAPIBASE::LIB3DLog(name);
    CVertexBuffer *e = new CVertexBuffer;
    e->SetAPI(api);
    e->BasicEffect();
    // A non-null result is an error text that now belongs to this function: it has to be freed
    // along with the effect that failed.
    char *err = e->SetVertexProgram(text);
    if (err) {
        // The translator has logged the report; a plant level drawn with a
        // missing effect is skipped.
        free(err);
        FreeVB(e);
        return false;
    }
    *slot = e;
    return true;
}
}  // namespace

bool CreateVegetalEffects(C3DAPIBASE *api) {
    // Without a video context nothing is attempted and the slots stay as they are, so a later call
    // can still create the effects.
    if (!api || !api->videoInitialised) return false;
    bool ok = Make(&_gen_vegetal_effect_tronc, api, "_gen_vegetal_effect_tronc", script_tronc);
    // The call stands before && ok so that it runs even after an earlier failure. If the plain
    // trunk fails, the other three are still created and the result is false.
    ok = Make(&_gen_vegetal_effect_feuilles, api, "_gen_vegetal_effect_feuilles", script_feuilles) && ok;
    ok = Make(&_gen_vegetal_effect_tronc_blend, api, "_gen_vegetal_effect_tronc_blend", script_tronc_blend) && ok;
    ok = Make(&_gen_vegetal_effect_feuilles_blend, api, "_gen_vegetal_effect_feuilles_blend", script_feuilles_blend) &&
         ok;
    return ok;
}

void FreeVegetalEffects() {
    // The list holds the addresses of the globals, so the loop can clear the variables themselves
    // and not copies of them.
    for (CVertexBuffer **e : {&_gen_vegetal_effect_tronc, &_gen_vegetal_effect_feuilles,
                              &_gen_vegetal_effect_tronc_blend, &_gen_vegetal_effect_feuilles_blend}) {
        FreeVB(*e);
        *e = nullptr;
    }
}
