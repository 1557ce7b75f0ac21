// Shader texts of the renderer's built-in effects, in the engine's shader
// language. The translator turns each into a GLSL program when the effect
// is first needed (or when video starts, for the effects compiled then).
//
// Every text has one technique without requirement words and one pass.
// Positions are transformed as points ("*4"), normals as directions ("*3").
// The alpha-tested forms carry their threshold ("ALPHA" x) to the fragment
// stage in the third coordinate of set 0.
#include "render/builtin_effects.h"

// ---------------------------------------------------------------------------
// Quad family: 2D quads in the coordinates that "PROJ" maps to clip space.

#define QUAD_VERTEX                                                                                \
    "[POSITION]\n"                                                                                 \
    "oPos = iPos *4 PROJ;\n"                                                                       \
    "[DIFFUSE]\n"                                                                                  \
    "oDiffuse = iDiffuse;\n"

// Builds a complete one-texture text by joining neighbouring string literals. DEFINES adds
// declarations between PROJ and Tex and may be empty, MAP0 must write oTexture0, and SHADER must
// write Out. The pieces are joined with nothing between them, so each non-empty argument has to
// end its last line with a line break, or the next section heading would run into it. The 0 in
// sample(0, ...) is the unit that TEXTURE[0] binds.
#define QUAD1_TEXT(DEFINES, MAP0, SHADER)                                                          \
    "[VERTEXFORMAT]\n"                                                                             \
    "XYZ DIFFUSE TEX0\n"                                                                           \
    "[DEFINES]\n"                                                                                  \
    "MATRIX PROJ;\n" DEFINES "TEXTURE Tex;\n"                                                      \
    "[TECHNIQUE]\n"                                                                                \
    "[PASS0]\n"                                                                                    \
    "[RENDER_STATE]\n"                                                                             \
    "TEXTURE[0] Tex\n"                                                                             \
    "TEXTURECOORDINATE[0] TEXCOO0\n" QUAD_VERTEX "[MAPPING0]\n" MAP0 "[SHADER]\n" SHADER "[END]\n"

// Passes the whole coordinate through, for texts whose fragment stage needs no alpha threshold.
// Those that need one use ALPHA_MAP, which takes over the third component.
#define QUAD_MAP "oTexture0 = iTexture0;\n"
// The product covers alpha as well: a texel alpha of 0.5 under a vertex alpha of 0.5 comes out as
// 0.25. Kept as a macro so that the two pointers below are built from the same words.
#define QUAD_TEXT QUAD1_TEXT("", QUAD_MAP, "c = sample(0, Tex0);\nOut = c * Diffuse;\n")

// Both quad records share one text.
const char *shader_hll_quad = QUAD_TEXT;
// The table gives this text a record and an effect object of its own, so parameters set on
// effect_hll_quads_snd leave effect_hll_quads alone although the programs are alike.
const char *shader_hll_quad_snd = QUAD_TEXT;

// The quad text for a texture known to be plain white: the same vertex
// stage, sampler and render states, the colour alone (a white texel is
// exactly 1, so the product is the colour to the bit).
const char *shader_hll_quad_flat = QUAD1_TEXT("", QUAD_MAP, "Out = Diffuse;\n");

// Multiplies colour only. Neither the texel's alpha nor the vertex's reaches the output, which is
// fixed at 1.0, so a blend that weighs by source alpha sees an opaque quad.
const char *shader_hll_quad_blend = QUAD1_TEXT("", QUAD_MAP,
                                               "c = sample(0, Tex0);\n"
                                               "Out.xyz = c.xyz * Diffuse.xyz;\n"
                                               "Out.w = 1.0;\n");

// The threshold is the same at all vertices of a draw, so interpolation hands every pixel that
// same value in z. Whatever the vertex held in z is lost. A text using this mapping must also
// declare ALPHA, and its draw must set it.
#define ALPHA_MAP                                                                                  \
    "oTexture0.xy = iTexture0.xy;\n"                                                               \
    "oTexture0.z = ALPHA.x;\n"                                                                     \
    "oTexture0.w = 1.0;\n"
// Expects the colour to test in c and the coordinate written by ALPHA_MAP in Tex0. The comparison
// is strict: with a threshold of 0.5, an alpha of 0.5 is kept and 0.49 is discarded.
#define ALPHA_TEST "if (c.w < Tex0.z) discard;\n"

// The vertex colour is multiplied in before the test, so fading a quad can remove its pixels:
// texel alpha 0.8 times vertex alpha 0.5 is 0.4, which fails a threshold of 0.5. Moving the test
// up one line would keep that pixel.
const char *shader_hll_quad_alphatest = QUAD1_TEXT("VECTOR ALPHA;\n", ALPHA_MAP,
                                                   "c = sample(0, Tex0);\n"
                                                   "c = c * Diffuse;\n" ALPHA_TEST "Out = c;\n");

// Two textures, each read at its own coordinate set, multiplied together and then by the vertex
// colour, alpha included. Texels of 0.5 and 0.5 under a vertex colour of 1 give 0.25. The vertex
// buffer must therefore supply two sets, and both "Tex" and "Tex2" have to be set by the draw.
const char *shader_hll_quad2 = "[VERTEXFORMAT]\n"
                               "XYZ DIFFUSE TEX0 TEX1\n"
                               "[DEFINES]\n"
                               "MATRIX PROJ;\n"
                               "TEXTURE Tex;\n"
                               "TEXTURE Tex2;\n"
                               "[TECHNIQUE]\n"
                               "[PASS0]\n"
                               "[RENDER_STATE]\n"
                               "TEXTURE[0] Tex\n"
                               "TEXTURE[1] Tex2\n"
                               "TEXTURECOORDINATE[0] TEXCOO0\n"
                               "TEXTURECOORDINATE[1] TEXCOO1\n" QUAD_VERTEX "[MAPPING0]\n"
                               "oTexture0 = iTexture0;\n"
                               "[MAPPING1]\n"
                               "oTexture1 = iTexture1;\n"
                               "[SHADER]\n"
                               "a = sample(0, Tex0);\n"
                               "b = sample(1, Tex1);\n"
                               "c = a * b;\n"
                               "Out = c * Diffuse;\n"
                               "[END]\n";

// ---------------------------------------------------------------------------
// Screen passes.

#define FOUR_SETS                                                                                  \
    "[MAPPING0]\n"                                                                                 \
    "oTexture0 = iTexture0;\n"                                                                     \
    "[MAPPING1]\n"                                                                                 \
    "oTexture1 = iTexture1;\n"                                                                     \
    "[MAPPING2]\n"                                                                                 \
    "oTexture2 = iTexture2;\n"                                                                     \
    "[MAPPING3]\n"                                                                                 \
    "oTexture3 = iTexture3;\n"

// Adds four samples of one texture. All come from unit 0, hence one TEXTURE line but four
// coordinate sets; the distance between the samples lies wholly in the sets written to the
// vertices. The sum is not divided: four white texels give 4, and the vertex colour has to bring
// it down, 0.25 making a plain average. Alpha is fixed at 1.0, so the vertex alpha has no effect.
const char *shader_hll_quadblur = "[VERTEXFORMAT]\n"
                                  "XYZ DIFFUSE TEX0 TEX1 TEX2 TEX3\n"
                                  "[DEFINES]\n"
                                  "MATRIX PROJ;\n"
                                  "TEXTURE Tex;\n"
                                  "[TECHNIQUE]\n"
                                  "[PASS0]\n"
                                  "[RENDER_STATE]\n"
                                  "TEXTURE[0] Tex\n"
                                  "TEXTURECOORDINATE[0] TEXCOO0\n"
                                  "TEXTURECOORDINATE[1] TEXCOO1\n"
                                  "TEXTURECOORDINATE[2] TEXCOO2\n"
                                  "TEXTURECOORDINATE[3] TEXCOO3\n" QUAD_VERTEX FOUR_SETS "[SHADER]\n"
                                  "a = sample(0, Tex0);\n"
                                  "b = sample(0, Tex1);\n"
                                  "c = sample(0, Tex2);\n"
                                  "d = sample(0, Tex3);\n"
                                  "s = a + b + c + d;\n"
                                  "Out.xyz = s.xyz * Diffuse.xyz;\n"
                                  "Out.w = 1.0;\n"
                                  "[END]\n";

// Lights a picture from textures: unit 1 holds normals, unit 2 directions, and dotbx2 widens both
// from 0..1 to -1..1 before their dot product. Texels (0.5, 0.5, 1) in both stand for (0, 0, 1)
// and give k = 1. The result is tex * col * vertex colour * k, doubled, so a col of 0.5 counts as
// full brightness: 1 * 0.5 * 1 * 1 * 2 = 1. Alpha comes from the vertex alone. Unit numbers in the
// shader must follow the TEXTURE lines.
const char *shader_hll_quadbump = "[VERTEXFORMAT]\n"
                                  "XYZ DIFFUSE TEX0 TEX1 TEX2 TEX3\n"
                                  "[DEFINES]\n"
                                  "MATRIX PROJ;\n"
                                  "TEXTURE Colors;\n"
                                  "TEXTURE Bump;\n"
                                  "TEXTURE Vectors;\n"
                                  "TEXTURE Tex;\n"
                                  "[TECHNIQUE]\n"
                                  "[PASS0]\n"
                                  "[RENDER_STATE]\n"
                                  "TEXTURE[0] Colors\n"
                                  "TEXTURE[1] Bump\n"
                                  "TEXTURE[2] Vectors\n"
                                  "TEXTURE[3] Tex\n"
                                  "TEXTURECOORDINATE[0] TEXCOO0\n"
                                  "TEXTURECOORDINATE[1] TEXCOO1\n"
                                  "TEXTURECOORDINATE[2] TEXCOO2\n"
                                  "TEXTURECOORDINATE[3] TEXCOO3\n" QUAD_VERTEX FOUR_SETS "[SHADER]\n"
                                  "col = sample(0, Tex0);\n"
                                  "nrm = sample(1, Tex1);\n"
                                  "vec = sample(2, Tex2);\n"
                                  "tex = sample(3, Tex3);\n"
                                  "k = dotbx2(nrm, vec);\n"
                                  "r = tex * col;\n"
                                  "r = r * Diffuse;\n"
                                  "r = r * k;\n"
                                  "Out.xyz = r.xyz * 2.0;\n"
                                  "Out.w = Diffuse.w;\n"
                                  "[END]\n";

// The first texture bends the lookup into the second. bx2 widens the bump texel to -1..1, and psm
// scales it, so a texel x of 1.0 moves the coordinate by 0.15, 0.5 leaves it and 0.0 moves it by
// -0.15. uv starts as a copy of Tex1 so that its remaining components hold values before x and y
// are replaced. The colour is the looked-up texel as it is; of the vertex colour only alpha is
// used.
const char *shader_hll_quadspec = "[VERTEXFORMAT]\n"
                                  "XYZ DIFFUSE TEX0 TEX1\n"
                                  "[DEFINES]\n"
                                  "MATRIX PROJ;\n"
                                  "PSCONST psm = 0.15, 0.15, 0.0, 0.0;\n"
                                  "TEXTURE Bump;\n"
                                  "TEXTURE Vectors;\n"
                                  "[TECHNIQUE]\n"
                                  "[PASS0]\n"
                                  "[RENDER_STATE]\n"
                                  "TEXTURE[0] Bump\n"
                                  "TEXTURE[1] Vectors\n"
                                  "TEXTURECOORDINATE[0] TEXCOO0\n"
                                  "TEXTURECOORDINATE[1] TEXCOO1\n" QUAD_VERTEX "[MAPPING0]\n"
                                  "oTexture0 = iTexture0;\n"
                                  "[MAPPING1]\n"
                                  "oTexture1 = iTexture1;\n"
                                  "[SHADER]\n"
                                  "b = sample(0, Tex0);\n"
                                  "n = bx2(b);\n"
                                  "uv = Tex1;\n"
                                  "uv.xy = Tex1.xy + psm.xy * n.xy;\n"
                                  "c = sample(1, uv);\n"
                                  "Out.xyz = c.xyz;\n"
                                  "Out.w = Diffuse.w;\n"
                                  "[END]\n";

// A zoom blur: each round samples a window shrunk by PARAM x (across) and
// PARAM x * PARAM w (down), weighted PARAM z * (1 - t); t grows by PARAM y
// up to 1. A zero or negative PARAM y, which would never end the loop, steps
// by 1/64.
const char *shader_hll_quadglow = QUAD1_TEXT("PSVECTOR PARAM;\n"
                                              "PSCONST pszero = 0.0, 0.0, 0.0, 0.0;\n"
                                              "PSCONST psone = 1.0, 1.0, 1.0, 1.0;\n",
                                              QUAD_MAP,
                                              "m = Tex0;\n"
                                              "col = pszero;\n"
                                              "t = 0.0;\n"
                                              "z = 0.0;\n"
                                              "st.x = 0.015625;\n"
                                              "if (PARAM.y > 0.0)\n"
                                              "{\n"
                                              "st.x = PARAM.y;\n"
                                              "}\n"
                                              "while (t < 1.0);\n"
                                              "w.x = z * PARAM.w;\n"
                                              "o.x = m.x - m.x * z;\n"
                                              "o.y = m.y - m.y * w.x;\n"
                                              "k.x = PARAM.z - PARAM.z * t;\n"
                                              "q.x = o.x + z;\n"
                                              "q.y = o.y + w.x;\n"
                                              "s = sample(0, q);\n"
                                              "col.xyz = col.xyz + s.xyz * k.x;\n"
                                              "q.x = o.x;\n"
                                              "s = sample(0, q);\n"
                                              "col.xyz = col.xyz + s.xyz * k.x;\n"
                                              "q.y = o.y;\n"
                                              "s = sample(0, q);\n"
                                              "col.xyz = col.xyz + s.xyz * k.x;\n"
                                              "q.x = o.x + z;\n"
                                              "s = sample(0, q);\n"
                                              "col.xyz = col.xyz + s.xyz * k.x;\n"
                                              "t = t + st.x;\n"
                                              "z = z + PARAM.x;\n"
                                              "endwhile;\n"
                                              "Out.xyz = col.xyz;\n"
                                              "Out.w = psone.w;\n");

// ---------------------------------------------------------------------------
// Diffuse family: meshes and immediate primitives in world coordinates.

#define DIFFUSE_TEXT(SHADER_BODY)                                                                  \
    "[VERTEXFORMAT]\n"                                                                             \
    "XYZ DIFFUSE TEX0\n"                                                                           \
    "[DEFINES]\n"                                                                                  \
    "MATRIX WORLD;\n"                                                                              \
    "MATRIX VIEWPROJ;\n"                                                                           \
    "TEXTURE Tex;\n"                                                                               \
    "[TECHNIQUE]\n"                                                                                \
    "[PASS0]\n"                                                                                    \
    "[RENDER_STATE]\n"                                                                             \
    "TEXTURE[0] Tex\n"                                                                             \
    "TEXTURECOORDINATE[0] TEXCOO0\n"                                                               \
    "[POSITION]\n"                                                                                 \
    "p = iPos *4 WORLD;\n"                                                                         \
    "oPos = p *4 VIEWPROJ;\n"                                                                      \
    "[DIFFUSE]\n"                                                                                  \
    "oDiffuse = iDiffuse;\n"                                                                       \
    "[MAPPING0]\n"                                                                                 \
    "oTexture0 = iTexture0;\n"                                                                     \
    "[SHADER]\n"                                                                                   \
    "c = sample(0, Tex0);\n" SHADER_BODY "Out = c * Diffuse;\n"                                   \
    "[END]\n"

// An empty body leaves no test between the sample and the product, so pixels of any alpha are
// written. World and view-projection stay separate matrices here, which is why the chooser sets
// both names.
const char *shader_hll_diffuse = DIFFUSE_TEXT("");
// The threshold is fixed in the text at one sixteenth and does not follow the renderer's alphaRef.
// It is tested on the texel before the vertex colour is multiplied in, so a fading vertex colour
// discards nothing. For 8-bit alpha, 15 / 255 = 0.0588 is discarded and 16 / 255 = 0.0627 is kept.
const char *shader_hll_diffuse_alphatest = DIFFUSE_TEXT("if (c.w < 0.0625) discard;\n");

// For vertices without texture coordinates. One combined matrix takes the position straight to
// clip space, so the draw must set "MODEL"; setting "WORLD" and "VIEWPROJ", as for the textured
// diffuse texts, would not place it.
const char *shader_hll_diffuse_nomap = "[VERTEXFORMAT]\n"
                                       "XYZ DIFFUSE\n"
                                       "[DEFINES]\n"
                                       "MATRIX MODEL;\n"
                                       "[TECHNIQUE]\n"
                                       "[PASS0]\n"
                                       "[POSITION]\n"
                                       "oPos = iPos *4 MODEL;\n"
                                       "[DIFFUSE]\n"
                                       "oDiffuse = iDiffuse;\n"
                                       "[SHADER]\n"
                                       "Out = Diffuse;\n"
                                       "[END]\n";

// ---------------------------------------------------------------------------
// Multitexture family: c1 (stage 0, set 0), c2 (stage 1, set 1) and the
// vertex colour D, combined by multiplication or addition.

#define MULTI_TEXT(DEFINE_ALPHA, MAP_ALPHA, COMBINE, TEST)                                         \
    "[VERTEXFORMAT]\n"                                                                             \
    "XYZ DIFFUSE TEX0 TEX1\n"                                                                      \
    "[DEFINES]\n"                                                                                  \
    "MATRIX MODEL;\n" DEFINE_ALPHA "TEXTURE Tex1;\n"                                               \
    "TEXTURE Tex2;\n"                                                                              \
    "[TECHNIQUE]\n"                                                                                \
    "[PASS0]\n"                                                                                    \
    "[RENDER_STATE]\n"                                                                             \
    "TEXTURE[0] Tex1\n"                                                                            \
    "TEXTURE[1] Tex2\n"                                                                            \
    "TEXTURECOORDINATE[0] TEXCOO0\n"                                                               \
    "TEXTURECOORDINATE[1] TEXCOO1\n"                                                               \
    "[POSITION]\n"                                                                                 \
    "oPos = iPos *4 MODEL;\n"                                                                      \
    "[DIFFUSE]\n"                                                                                  \
    "oDiffuse = iDiffuse;\n"                                                                       \
    "[MAPPING0]\n" MAP_ALPHA "[MAPPING1]\n"                                                        \
    "oTexture1 = iTexture1;\n"                                                                     \
    "[SHADER]\n"                                                                                   \
    "c1 = sample(0, Tex0);\n"                                                                      \
    "c2 = sample(1, Tex1);\n" COMBINE TEST "Out = c;\n"                                           \
    "[END]\n"

// Fills the first two parameters of MULTI_TEXT: no declaration, and the plain mapping of set 0.
// The comma is hidden in the macro, so the text must be built through MULTI; handed straight to
// MULTI_TEXT this would count as one argument and leave the call one short.
#define MULTI_PLAIN "", "oTexture0 = iTexture0;\n"
// Declares ALPHA and maps it in the same stroke, because the mapping refers to a parameter that
// the plain form does not have.
#define MULTI_AT "VECTOR ALPHA;\n", ALPHA_MAP
// Lands after COMBINE in the text, so the test sees the alpha of the combined colour and not that
// of one texture.
#define MULTI_TEST ALPHA_TEST

// The vertex colour multiplies xyz only, so alpha is the product of the two texels' alphas and a
// vertex alpha changes nothing.
#define COMBINE_00                                                                                 \
    "c = c1 * c2;\n"                                                                               \
    "c.xyz = c.xyz * Diffuse.xyz;\n"
// Unlike the plain form, vertex alpha joins the product and so takes part in the test that
// follows: alphas 0.8, 1.0 and 0.5 give 0.4, which a threshold of 0.5 discards.
#define COMBINE_00_AT                                                                              \
    "c = c1 * c2;\n"                                                                               \
    "c = c * Diffuse;\n"
// Only the first texture is shaded by the vertex colour; the second is added at full strength.
// With c1 = 0.5, a vertex colour of 0.5 and c2 = 0.4 the result is 0.25 + 0.4 = 0.65. Alpha is
// summed in the same way.
#define COMBINE_01                                                                                 \
    "c = c1 * Diffuse;\n"                                                                          \
    "c = c + c2;\n"
// The vertex colour is added before the second texture multiplies, so c2 darkens both: (0.25 +
// 0.5) * 0.5 = 0.375. Multiplying first would give 0.625.
#define COMBINE_10                                                                                 \
    "c = c1 + Diffuse;\n"                                                                          \
    "c = c * c2;\n"
// A plain sum of three terms, alpha included. The text does not limit it: 0.5 + 0.5 + 0.5 leaves
// the combination as 1.5.
#define COMBINE_11                                                                                 \
    "c = c1 + Diffuse;\n"                                                                          \
    "c = c + c2;\n"

// The macro arguments above expand to two arguments each.
#define MULTI(...) MULTI_TEXT(__VA_ARGS__)

// Index 0 of the chooser's table. The first word of the name is the mode of stage 0 and the second
// that of stage 1, and the remaining names follow the same order.
const char *shader_hll_multitexture_mod_mod = MULTI(MULTI_PLAIN, COMBINE_00, "");
// Uses the combination of its own that includes vertex alpha; with COMBINE_00 the alpha test would
// ignore a fading vertex colour.
const char *shader_hll_multitexture_mod_mod_at = MULTI(MULTI_AT, COMBINE_00_AT, MULTI_TEST);
// Stage 0 multiplies and stage 1 adds, so the digits 0 and 1 lead here. The empty last argument is
// the place of the alpha test.
const char *shader_hll_multitexture_mod_add = MULTI(MULTI_PLAIN, COMBINE_01, "");
// Shares COMBINE_01 with the untested form, since alpha there already contains the vertex's share.
// The tested alpha is c1.w * vertex alpha + c2.w, so an opaque second texture alone passes a
// threshold of up to 1.
const char *shader_hll_multitexture_mod_add_at = MULTI(MULTI_AT, COMBINE_01, MULTI_TEST);
// Digits 1 and 0, index 2 in the chooser's table. The brackets lie around the sum: the second
// texture scales what the first and the vertex colour add up to.
const char *shader_hll_multitexture_add_mod = MULTI(MULTI_PLAIN, COMBINE_10, "");
// The tested alpha is (c1.w + vertex alpha) * c2.w, so a second texture with zero alpha removes
// the pixel under any positive threshold, whatever the first holds.
const char *shader_hll_multitexture_add_mod_at = MULTI(MULTI_AT, COMBINE_10, MULTI_TEST);
// Digits 1 and 1, index 3. No factor here can darken: the result is at least as bright as the
// brightest of its three inputs.
const char *shader_hll_multitexture_add_add = MULTI(MULTI_PLAIN, COMBINE_11, "");
// The tested alpha is the sum of both texels' and the vertex's alpha, so an opaque vertex colour
// passes any threshold up to 1 and the textures' cut-outs show only when the vertex alpha is low.
const char *shader_hll_multitexture_add_add_at = MULTI(MULTI_AT, COMBINE_11, MULTI_TEST);

// ---------------------------------------------------------------------------
// Vertex lighting by up to eight lights, without attenuation, floored by
// the ambient colour; the specular forms add a highlight per vertex.

#define LIGHT_DEFINES(n) "VECTOR LIGHT" #n ";\nVECTOR COUL" #n ";\n"
// Adds one light to the running sum in col. It needs p and n, both in world space, from the
// position section. d is the cosine between the normal and the direction to the light; the product
// with the colour is held at zero before it is added, as a light behind the surface would
// otherwise subtract: colour 1 and d = -0.5 adds 0, not -0.5. #n turns the argument into text, so
// it must be the bare digit.
#define LIGHT_TERM(n)                                                                              \
    "l = normalize(LIGHT" #n " - p);\n"                                                            \
    "d = dot(l, n);\n"                                                                             \
    "k = COUL" #n " * d;\n"                                                                        \
    "k = max(k, zero);\n"                                                                          \
    "col = col + k;\n"
// Adds one light's share of the highlight to s, measured against rf instead of the normal.
// Weighting by the colour's w removes unused lights, which SetVertexLightingLights sends with w =
// 0. A negative share is cut to 0 so that it cannot weaken another light's highlight, and so that
// the later pow never gets a negative base.
#define SPECULAR_TERM(n)                                                                           \
    "l = normalize(LIGHT" #n " - p);\n"                                                            \
    "d = dot(rf, l);\n"                                                                            \
    "d = d * COUL" #n ".w;\n"                                                                      \
    "d = max(d, 0.0);\n"                                                                           \
    "s = s + d.x;\n"

// Leaves the position in p and the normal in n, in world space, where the light positions and
// CAMERA are given too. The normal takes the direction form of the product, so an object's
// translation does not bend it.
#define TNL_POSITION_PLAIN                                                                         \
    "p = iPos *4 WORLD;\n"                                                                         \
    "n = iNorm *3 WORLD;\n"
// Gives p and n the same meaning as the plain form, from two sets of positions and normals and the
// blend factor, so that everything after it is shared. It needs the MORPH vertex format for iPos2
// and iNorm2 and a declared Interpolant.
#define TNL_POSITION_MORPH                                                                         \
    "p = interpolate(iPos, iPos2, Interpolant, WORLD);\n"                                        \
    "n = normal_interpolate(iNorm, iNorm2, Interpolant, WORLD);\n"

// The frame shared by the eight lighting texts. POSITION has to leave p and n, which the light
// terms read; SPECULAR is either empty or a whole section of its own; FRAGMENT finds the texel in
// c and must write Out. The ambient colour is a floor and not a term of the sum: with an ambient
// of 0.3, lights adding to 0.1 give 0.3 and lights adding to 0.6 give 0.6. The LIGHT and COUL
// names are those that SetVertexLightingLights writes.
#define TNL_TEXT(FORMAT, DEFINES, POSITION, SPECULAR, MAP0, FRAGMENT)                              \
    "[VERTEXFORMAT]\n" FORMAT "\n"                                                                 \
    "[DEFINES]\n"                                                                                  \
    "MATRIX WORLD;\n"                                                                              \
    "MATRIX VIEWPROJ;\n" LIGHT_DEFINES(1) LIGHT_DEFINES(2) LIGHT_DEFINES(3) LIGHT_DEFINES(4)      \
        LIGHT_DEFINES(5) LIGHT_DEFINES(6) LIGHT_DEFINES(7) LIGHT_DEFINES(8) "VECTOR AMBIENT;\n"   \
    "CONST zero = 0.0, 0.0, 0.0, 0.0;\n"                                                           \
    "CONST one = 1.0, 1.0, 1.0, 1.0;\n" DEFINES "TEXTURE Tex;\n"                                   \
    "[TECHNIQUE]\n"                                                                                \
    "[PASS0]\n"                                                                                    \
    "[RENDER_STATE]\n"                                                                             \
    "TEXTURE[0] Tex\n"                                                                             \
    "TEXTURECOORDINATE[0] TEXCOO0\n"                                                               \
    "[POSITION]\n" POSITION "oPos = p *4 VIEWPROJ;\n"                                              \
    "[DIFFUSE]\n"                                                                                  \
    "col = zero;\n" LIGHT_TERM(1) LIGHT_TERM(2) LIGHT_TERM(3) LIGHT_TERM(4) LIGHT_TERM(5)         \
        LIGHT_TERM(6) LIGHT_TERM(7) LIGHT_TERM(8) "oDiffuse = max(col, AMBIENT);\n" SPECULAR      \
    "[MAPPING0]\n" MAP0 "[SHADER]\n"                                                               \
    "c = sample(0, Tex0);\n" FRAGMENT "[END]\n"

// rf is a direction between the normal and the eye, twice the normal plus v, brought back to unit
// length. The eight shares are summed before the power is taken: one light at 0.9 with power 20
// gives about 0.12, while two at 0.6 sum to 1.2, whose 20th power is about 38 and is cut to 1 by
// saturate. Without that limit the interpolated highlight would spread far over the triangle. It
// relies on p and n from the position section and on CAMERA and POWER being set.
#define TNL_SPECULAR                                                                               \
    "[SPECULAR]\n"                                                                                 \
    "v = normalize(CAMERA - p);\n"                                                                 \
    "rf = n * 2.0;\n"                                                                              \
    "rf = rf + v;\n"                                                                               \
    "rf = normalize(rf);\n"                                                                        \
    "s = 0.0;\n" SPECULAR_TERM(1) SPECULAR_TERM(2) SPECULAR_TERM(3) SPECULAR_TERM(4)              \
        SPECULAR_TERM(5) SPECULAR_TERM(6) SPECULAR_TERM(7) SPECULAR_TERM(8) "s = pow(s, POWER.x);\n" \
    "s = saturate(s);\n"                                                                           \
    "oSpecular = vec4(s, s, s, s);\n"

// Passes set 0 on as it is. Its pair TNL_MAP_AT has to be used wherever TNL_FRAG_TEST is, because
// the test reads the threshold from z.
#define TNL_MAP_PLAIN "oTexture0 = iTexture0;\n"
// The same mapping as the quads use, so ALPHA_TEST finds the threshold in the same component here.
#define TNL_MAP_AT ALPHA_MAP
// Writes colour only; TNL_FRAG_END must follow to give the output its alpha.
#define TNL_FRAG_PLAIN "Out.xyz = c.xyz * Diffuse.xyz;\n"
// The highlight is added after the texture has multiplied the light, so it keeps its strength on
// dark texels: a black texel with a highlight of 0.4 comes out as 0.4. The alpha of r is not used.
#define TNL_FRAG_SPECULAR                                                                          \
    "r = c * Diffuse;\n"                                                                           \
    "Out.xyz = r.xyz + Specular.xyz;\n"
// Alpha is the texel's own. The alpha of the lit vertex colour, which is a product of the light
// sums, is kept out of the picture.
#define TNL_FRAG_END "Out.w = c.w;\n"
// Stands first in the fragment part, where c is still the bare texel. Lighting therefore has no
// say in which pixels are cut out, unlike the quads' test, which comes after the vertex colour.
#define TNL_FRAG_TEST ALPHA_TEST

// Has no DIFFUSE entry, because the texts compute their colour from the normal. The shadow-volume
// and environment texts use the same format.
#define TNL_PLAIN_FORMAT "XYZ NORMAL TEX0"
// MORPH stands for the second shape, read as iPos2 and iNorm2. Choosing this format without the
// morph position section, or the reverse, would leave the two out of step.
#define TNL_MORPH_FORMAT "XYZ NORMAL TEX0 MORPH"
// What TNL_SPECULAR needs beyond the common declarations. The chooser sets CAMERA for every
// specular draw, and POWER unless the buffer is drawn by ranges, where each range sets it.
#define TNL_SPEC_DEFINES "VECTOR CAMERA;\nVECTOR POWER;\n"

// The base form, chosen when materials, morphing and alpha test are all off. The empty strings
// stand for no extra declarations and no specular section.
const char *shader_hll_lighting_8 = TNL_TEXT(TNL_PLAIN_FORMAT, "", TNL_POSITION_PLAIN, "", TNL_MAP_PLAIN,
                                             TNL_FRAG_PLAIN TNL_FRAG_END);
// Adds the three pieces of the alpha test together: the declaration, the mapping that carries the
// threshold and the comparison. Leaving one out would break the text or test against whatever z
// held.
const char *shader_hll_lighting_8_at =
    TNL_TEXT(TNL_PLAIN_FORMAT, "VECTOR ALPHA;\n", TNL_POSITION_PLAIN, "", TNL_MAP_AT,
             TNL_FRAG_TEST TNL_FRAG_PLAIN TNL_FRAG_END);
// Differs from the base form in three places: the CAMERA and POWER declarations, the specular
// section, and a fragment part that adds Specular. The last would have nothing to read without the
// second.
const char *shader_hll_lighting_8_specular =
    TNL_TEXT(TNL_PLAIN_FORMAT, TNL_SPEC_DEFINES, TNL_POSITION_PLAIN, TNL_SPECULAR, TNL_MAP_PLAIN,
             TNL_FRAG_SPECULAR TNL_FRAG_END);
// The two declaration strings stand side by side without a comma, so they form one argument. The
// test goes before the highlight is added; a pixel cut out by its texel shows no highlight either.
const char *shader_hll_lighting_8_specular_at =
    TNL_TEXT(TNL_PLAIN_FORMAT, TNL_SPEC_DEFINES "VECTOR ALPHA;\n", TNL_POSITION_PLAIN, TNL_SPECULAR, TNL_MAP_AT,
             TNL_FRAG_TEST TNL_FRAG_SPECULAR TNL_FRAG_END);
// Only format, declaration and position section change from the base form; the lighting then works
// on the blended position and normal, so a moving shape is lit as it stands in this frame.
const char *shader_hll_lighting_8_morph =
    TNL_TEXT(TNL_MORPH_FORMAT, "VECTOR Interpolant;\n", TNL_POSITION_MORPH, "", TNL_MAP_PLAIN,
             TNL_FRAG_PLAIN TNL_FRAG_END);
// Morphing and alpha test do not meet: one changes the position section, the other the mapping and
// the fragment part, so this text simply takes both sets of pieces.
const char *shader_hll_lighting_8_morph_at =
    TNL_TEXT(TNL_MORPH_FORMAT, "VECTOR Interpolant;\nVECTOR ALPHA;\n", TNL_POSITION_MORPH, "", TNL_MAP_AT,
             TNL_FRAG_TEST TNL_FRAG_PLAIN TNL_FRAG_END);
// The highlight uses the blended normal and position as well, since TNL_SPECULAR reads the same p
// and n as the diffuse sum.
const char *shader_hll_lighting_8_specular_morph =
    TNL_TEXT(TNL_MORPH_FORMAT, TNL_SPEC_DEFINES "VECTOR Interpolant;\n", TNL_POSITION_MORPH, TNL_SPECULAR,
             TNL_MAP_PLAIN, TNL_FRAG_SPECULAR TNL_FRAG_END);
// The fullest form, with CAMERA, POWER, Interpolant and ALPHA declared. VertexLightingEffect sets
// each of these under the same switch that leads to this text, except POWER for a buffer drawn by
// ranges.
const char *shader_hll_lighting_8_specular_morph_at =
    TNL_TEXT(TNL_MORPH_FORMAT, TNL_SPEC_DEFINES "VECTOR Interpolant;\nVECTOR ALPHA;\n", TNL_POSITION_MORPH,
             TNL_SPECULAR, TNL_MAP_AT, TNL_FRAG_TEST TNL_FRAG_SPECULAR TNL_FRAG_END);

// ---------------------------------------------------------------------------
// Shadow volumes: vertices whose first texture coordinate is 1 and whose
// normal turns from the light are pushed away from it by "VAR" x. No
// colour: the stencil passes set every state.

#define STENCIL_TEXT(FORMAT, DEFINES, POSITION, OUTPUT)                                            \
    "[VERTEXFORMAT]\n" FORMAT "\n"                                                                 \
    "[DEFINES]\n"                                                                                  \
    "MATRIX WORLD;\n"                                                                              \
    "MATRIX VIEWPROJ;\n"                                                                           \
    "VECTOR Light;\n"                                                                              \
    "VECTOR VAR;\n" DEFINES "[TECHNIQUE]\n"                                                        \
    "[PASS0]\n"                                                                                    \
    "[RENDER_STATE]\n"                                                                             \
    "TEXTURECOORDINATE[0] TEXCOO0\n"                                                               \
    "[POSITION]\n" POSITION "u = normalize(p - Light);\n"                                          \
    "d = dot(u, n);\n"                                                                             \
    "e = slt(d, VAR.y);\n"                                                                         \
    "e = e * iTexture0.x;\n"                                                                       \
    "e = e * VAR.x;\n"                                                                             \
    "q = u * e;\n"                                                                                 \
    "q = q + p;\n" OUTPUT "[END]\n"

// q is the vertex after the push, still in world space, so the view-projection matrix is all that
// remains to apply.
#define STENCIL_SIMPLE_OUT "oPos = q *4 VIEWPROJ;\n"
// The extra matrices that STENCIL_ALT_OUT reads. ShadowVolumeEffect sets them only in its
// alternative branch.
#define STENCIL_ALT_DEFINES "MATRIX VIEW;\nMATRIX PROJNEARPLANE;\n"
// Measures the pushed vertex's depth in view space and, if it lies at or before VAR z, first
// flattens it onto the plane at that depth. With the near plane at 1.0, VAR z is 1.1: a vertex at
// depth 0.4 is moved onto the plane, one at depth 5 is left alone. A vertex before the near plane
// would be clipped and leave the volume open there. Both results are made before oPos is written
// once, at the end.
#define STENCIL_ALT_OUT                                                                            \
    "s = q *4 VIEW;\n"                                                                             \
    "o = q *4 VIEWPROJ;\n"                                                                         \
    "if (s.z <= VAR.z)\n"                                                                          \
    "{\n"                                                                                          \
    "np = q *4 PROJNEARPLANE;\n"                                                                   \
    "o = np *4 VIEWPROJ;\n"                                                                        \
    "}\n"                                                                                          \
    "oPos = o;\n"

// The push is worked out without branches. slt gives 1 where d is below VAR y, which the chooser
// sets to 0, and 0 elsewhere; the first texture coordinate then switches single vertices off, and
// VAR x gives the length. With an extrusion of 50 and a coordinate of 1, d = -0.3 moves the vertex
// by 50 along u, while d = 0.3, or a coordinate of 0, leaves it in place.
const char *script_hll_stencil_simple = STENCIL_TEXT(TNL_PLAIN_FORMAT, "", TNL_POSITION_PLAIN, STENCIL_SIMPLE_OUT);
// The same push as the simple form, followed by the near-plane step. It costs up to three more
// matrix products a vertex, and its draw must supply "VIEW" and "PROJNEARPLANE", computed from
// this frame's camera and light.
const char *script_hll_stencil_alternative =
    STENCIL_TEXT(TNL_PLAIN_FORMAT, STENCIL_ALT_DEFINES, TNL_POSITION_PLAIN, STENCIL_ALT_OUT);
// The facing test and the push use the blended position and normal, so the volume belongs to the
// shape as it is drawn. The draw of the shape itself has to use the same morph factor, or the two
// would drift apart.
const char *script_hll_stencil_simple_morph =
    STENCIL_TEXT(TNL_MORPH_FORMAT, "VECTOR Interpolant;\n", TNL_POSITION_MORPH, STENCIL_SIMPLE_OUT);
// Two strings side by side make up the DEFINES argument. Both the near-plane matrices and the
// morph factor are required here.
const char *script_hll_stencil_alternative_morph = STENCIL_TEXT(
    TNL_MORPH_FORMAT, STENCIL_ALT_DEFINES "VECTOR Interpolant;\n", TNL_POSITION_MORPH, STENCIL_ALT_OUT);

// ---------------------------------------------------------------------------
// Environment maps, oriented by "MATLIGHT".

#define ENV_POSITION_PLAIN                                                                         \
    "p = iPos *4 WORLD;\n"                                                                         \
    "m = iNorm *3 WORLD;\n"
// Leaves the blended normal in m and not in n, because the environment texts define n as its
// negative straight afterwards.
#define ENV_POSITION_MORPH                                                                         \
    "p = interpolate(iPos, iPos2, Interpolant, WORLD);\n"                                        \
    "m = normal_interpolate(iNorm, iNorm2, Interpolant, WORLD);\n"

// The declarations that both kinds of environment text share. It stops before the textures, as the
// two kinds bind them in opposite order, and before the technique heading. DEFINES comes last and
// may be empty; a text that morphs must pass Interpolant through it.
#define ENV_HEAD(FORMAT, DEFINES)                                                                  \
    "[VERTEXFORMAT]\n" FORMAT "\n"                                                                 \
    "[DEFINES]\n"                                                                                  \
    "MATRIX WORLD;\n"                                                                              \
    "MATRIX VIEWPROJ;\n"                                                                           \
    "MATRIX MATLIGHT;\n"                                                                           \
    "VECTOR VECLIGHT;\n"                                                                           \
    "CONST val = 0.5, 0.75, 0.0, 0.5;\n"                                                           \
    "CONST zero = 0.0, 0.0, 0.0, 0.0;\n"                                                           \
    "CONST one = 1.0, 1.0, 1.0, 1.0;\n" DEFINES

// Looks the map up by the surface normal alone. n is turned by MATLIGHT and brought from -1..1 to
// 0..1: a turned normal of (1, 0) reads the map at (1.0, 0.5). The surface texture sits on unit 1
// but is read at set 0 of the vertex, the only set in the formats used here. Its texel decides the
// discard, before the map is sampled: 8-bit alpha 7 is cut and 8 is kept. The light scales only
// the map; the surface texel is added unlit.
#define ENV1_TEXT(FORMAT, DEFINES, POSITION)                                                       \
    ENV_HEAD(FORMAT, DEFINES)                                                                      \
    "TEXTURE Env;\n"                                                                               \
    "TEXTURE Tex;\n"                                                                               \
    "[TECHNIQUE]\n"                                                                                \
    "[PASS0]\n"                                                                                    \
    "[RENDER_STATE]\n"                                                                             \
    "TEXTURE[0] Env\n"                                                                             \
    "TEXTURE[1] Tex\n"                                                                             \
    "TEXTURECOORDINATE[0] TEXCOO0\n"                                                               \
    "TEXTURECOORDINATE[1] TEXCOO1\n"                                                               \
    "[POSITION]\n" POSITION "n = -m;\n"                                                            \
    "oPos = p *4 VIEWPROJ;\n"                                                                      \
    "[DIFFUSE]\n"                                                                                  \
    "a = dot(n, VECLIGHT);\n"                                                                      \
    "oDiffuse = vec4(a.x, a.x, a.x, 1.0);\n"                                                             \
    "[MAPPING0]\n"                                                                                 \
    "t = n *3 MATLIGHT;\n"                                                                         \
    "t = t * 0.5;\n"                                                                               \
    "oTexture0 = vec4(0.5 + t.x, 0.5 + t.y, 0.0, 0.0);\n"                                                      \
    "[MAPPING1]\n"                                                                                 \
    "oTexture1 = iTexture0;\n"                                                                     \
    "[SHADER]\n"                                                                                   \
    "c2 = sample(1, Tex1);\n"                                                                      \
    "if (c2.w < 0.0313) discard;\n"                                                                \
    "c1 = sample(0, Tex0);\n"                                                                      \
    "c1 = c1 * Diffuse;\n"                                                                         \
    "Out.xyz = c1.xyz + c2.xyz;\n"                                                                 \
    "Out.w = c2.w;\n"                                                                              \
    "[END]\n"

// The additions of the two-light text. EnvironmentEffect sets AMBIENT and VECLIGHT2 only when it
// has picked that text.
#define ENV2_DEFINES "VECTOR VECLIGHT2;\nVECTOR CAMERA;\nVECTOR AMBIENT;\n"
// Here the surface texture is unit 0 and the map unit 1, the reverse of the one-light text. Each
// light is floored by AMBIENT before the two are added, so an ambient of 0.2 with no light gives
// 0.4; the sum is limited to 1. The map is looked up by a direction made from the normal and the
// line from the camera, so it slides as the camera moves. The clamp holds rounding within -1..1,
// and x is mirrored: a turned x of 0.6 reads at 0.5 - 0.3 = 0.2.
#define ENV2_TEXT(FORMAT, DEFINES, POSITION)                                                       \
    ENV_HEAD(FORMAT, ENV2_DEFINES DEFINES)                                                         \
    "TEXTURE Tex;\n"                                                                               \
    "TEXTURE Env;\n"                                                                               \
    "[TECHNIQUE]\n"                                                                                \
    "[PASS0]\n"                                                                                    \
    "[RENDER_STATE]\n"                                                                             \
    "TEXTURE[0] Tex\n"                                                                             \
    "TEXTURE[1] Env\n"                                                                             \
    "TEXTURECOORDINATE[0] TEXCOO0\n"                                                               \
    "TEXTURECOORDINATE[1] TEXCOO1\n"                                                               \
    "[POSITION]\n" POSITION "n = -m;\n"                                                            \
    "oPos = p *4 VIEWPROJ;\n"                                                                      \
    "[DIFFUSE]\n"                                                                                  \
    "a = dot(n, VECLIGHT);\n"                                                                      \
    "b = dot(n, VECLIGHT2);\n"                                                                     \
    "la = max(AMBIENT, a);\n"                                                                      \
    "lb = max(AMBIENT, b);\n"                                                                      \
    "l = la + lb;\n"                                                                               \
    "l = min(l, one);\n"                                                                           \
    "oDiffuse = vec4(l.x, l.y, l.z, 1.0);\n"                                                       \
    "[MAPPING0]\n"                                                                                 \
    "oTexture0 = iTexture0;\n"                                                                     \
    "[MAPPING1]\n"                                                                                 \
    "e = normalize(p - CAMERA);\n"                                                                 \
    "v = n * 2.0;\n"                                                                               \
    "v = v + e;\n"                                                                                 \
    "v = normalize(v);\n"                                                                          \
    "v = -v;\n"                                                                                    \
    "t = v *3 MATLIGHT;\n"                                                                         \
    "t = clamp(t, -1.0, 1.0);\n"                                                                   \
    "t = t * 0.5;\n"                                                                               \
    "oTexture1 = vec4(0.5 - t.x, 0.5 + t.y, 0.0, 0.0);\n"                                          \
    "[SHADER]\n"                                                                                   \
    "c1 = sample(0, Tex0);\n"                                                                      \
    "if (c1.w < 0.0313) discard;\n"                                                                \
    "c2 = sample(1, Tex1);\n"                                                                      \
    "c2 = c2 * Diffuse;\n"                                                                         \
    "Out.xyz = c1.xyz + c2.xyz;\n"                                                                 \
    "Out.w = c1.w;\n"                                                                              \
    "[END]\n"

// Used when state "K" is not 1. VECLIGHT is then the direction from the buffer's centre to the
// object and not that of a light, while MATLIGHT looks the opposite way.
const char *shader_hll_envmap1 = ENV1_TEXT(TNL_PLAIN_FORMAT, "", ENV_POSITION_PLAIN);
// Needs both the MORPH format and the blend factor; the lookup follows the blended normal, so
// reflections move with the changing shape.
const char *shader_hll_envmap1_morph = ENV1_TEXT(TNL_MORPH_FORMAT, "VECTOR Interpolant;\n", ENV_POSITION_MORPH);
// Used when state "K" is 1. VECLIGHT and VECLIGHT2 are directions from the two nearest lights to
// the object, or zero where there is no such light.
const char *shader_hll_envmap2 = ENV2_TEXT(TNL_PLAIN_FORMAT, "", ENV_POSITION_PLAIN);
// The morph factor is joined to ENV2_DEFINES inside ENV2_TEXT, so only the part that differs is
// passed here.
const char *shader_hll_envmap2_morph = ENV2_TEXT(TNL_MORPH_FORMAT, "VECTOR Interpolant;\n", ENV_POSITION_MORPH);

// ---------------------------------------------------------------------------
// Bump maps: a tiled surface texture and its bump map (at the fractional
// part of set 0), a lightmap (set 1) and a light-direction texture (set 2).

// Darkening of the three lights: 1 - sum of strength / distance. Its names
// meet no other: "r1" to "r3" would be the temporary registers themselves,
// one of which holds the displacement text's "h".
#define BUMP_DARKEN                                                                                \
    "i1 = inv(vecLight1 - p);\n"                                                                   \
    "i2 = inv(vecLight2 - p);\n"                                                                   \
    "i3 = inv(vecLight3 - p);\n"                                                                   \
    "g = vecVar1 * i1;\n"                                                                          \
    "j = vecVar2 * i2;\n"                                                                          \
    "g = g + j;\n"                                                                                 \
    "j = vecVar3 * i3;\n"                                                                          \
    "g = g + j;\n"                                                                                 \
    "g = one - g;\n"                                                                               \
    "oDiffuse = vec4(g.x, g.x, g.x, 1.0);\n"
// The names must match the arrays in SetBumpLights letter for letter, since parameters are found
// by name. Positions are in world space, like the p they are compared with. A light that is not in
// use has zero strength.
#define BUMP_LIGHT_DEFINES                                                                         \
    "VECTOR vecLight1;\nVECTOR vecLight2;\nVECTOR vecLight3;\n"                                    \
    "VECTOR vecVar1;\nVECTOR vecVar2;\nVECTOR vecVar3;\n"

// DIFFUSE must write oDiffuse; FACTOR is empty or scales r. The surface and its bump map are read
// at the same wrapped coordinate f, so 3.25 and 0.25 hit the same texel and bumps stay in line
// with the picture. The lightmap and the direction texture have sets of their own and point mip
// selection. The result is surface * lightmap * k, doubled: 0.8 * 0.5 * 1 * 2 = 0.8, so a lightmap
// value of 0.5 means full light. Alpha is the surface texel's and is not doubled.
#define BUMP_TEXT(DEFINES, DIFFUSE, FACTOR)                                                        \
    "[VERTEXFORMAT]\n"                                                                             \
    "XYZ DIFFUSE TEX0 TEX1 TEX2\n"                                                                 \
    "[DEFINES]\n"                                                                                  \
    "MATRIX WORLD;\n"                                                                              \
    "MATRIX VIEWPROJ;\n"                                                                           \
    "CONST one = 1.0, 1.0, 1.0, 1.0;\n" DEFINES "TEXTURE tex;\n"                                   \
    "TEXTURE lightmap;\n"                                                                          \
    "TEXTURE vectors;\n"                                                                           \
    "TEXTURE bump;\n"                                                                              \
    "[TECHNIQUE]\n"                                                                                \
    "[PASS0]\n"                                                                                    \
    "[RENDER_STATE]\n"                                                                             \
    "TEXTURE[0] tex\n"                                                                             \
    "TEXTURE[1] lightmap\n"                                                                        \
    "TEXTURE[2] vectors\n"                                                                         \
    "TEXTURE[3] bump\n"                                                                            \
    "TEXTURECOORDINATE[0] TEXCOO0\n"                                                               \
    "TEXTURECOORDINATE[1] TEXCOO1\n"                                                               \
    "TEXTURECOORDINATE[2] TEXCOO2\n"                                                               \
    "MIP[0] LINEAR\n"                                                                              \
    "MIP[1] POINT\n"                                                                               \
    "MIP[2] POINT\n"                                                                               \
    "MIP[3] LINEAR\n"                                                                              \
    "[POSITION]\n"                                                                                 \
    "p = iPos *4 WORLD;\n"                                                                         \
    "oPos = p *4 VIEWPROJ;\n"                                                                      \
    "[DIFFUSE]\n" DIFFUSE "[MAPPING0]\n"                                                           \
    "oTexture0 = iTexture0;\n"                                                                     \
    "[MAPPING1]\n"                                                                                 \
    "oTexture1 = iTexture1;\n"                                                                     \
    "[MAPPING2]\n"                                                                                 \
    "oTexture2 = iTexture2;\n"                                                                     \
    "[SHADER]\n"                                                                                   \
    "f = fractionnal(Tex0);\n"                                                                     \
    "t = sample(0, f);\n"                                                                          \
    "l = sample(1, Tex1);\n"                                                                       \
    "d = sample(2, Tex2);\n"                                                                       \
    "n = sample(3, f);\n"                                                                          \
    "k = dotbx2(n, d);\n"                                                                          \
    "r = t * l;\n" FACTOR "r = r * k;\n"                                                           \
    "Out.xyz = r.xyz * 2.0;\n"                                                                     \
    "Out.w = t.w;\n"                                                                               \
    "[END]\n"

// The vertex colour is handed on but, with FACTOR empty, does not enter the result: light comes
// from the lightmap and the bump product alone. It is chosen when state "b" is 0.
const char *shader_hll_bump_mapping = BUMP_TEXT("", "oDiffuse = iDiffuse;\n", "");
// Replaces the vertex colour by the darkening factor and multiplies it into r ahead of the bump
// product. A strength of 2 at distance 10 takes away 0.2 and leaves 0.8 of the light. The three
// lights add up, so the draw must set all three strengths, zero included.
const char *shader_hll_bump_mapping_anim = BUMP_TEXT(BUMP_LIGHT_DEFINES, BUMP_DARKEN, "r = r * Diffuse;\n");

// Draws the surface in one colour, black with alpha 1, and samples no texture. The position goes
// through the same two products, in the same order, as in the full bump texts; a combined matrix
// could round differently and put the two passes at slightly different depths. STATES fills the
// state section and must end its lines like the other arguments.
#define BUMP_STENCIL_TEXT(FORMAT, STATES)                                                          \
    "[VERTEXFORMAT]\n" FORMAT "\n"                                                                 \
    "[DEFINES]\n"                                                                                  \
    "MATRIX WORLD;\n"                                                                              \
    "MATRIX VIEWPROJ;\n"                                                                           \
    "PSCONST pscolor = 0.0, 0.0, 0.0, 1.0;\n"                                                      \
    "[TECHNIQUE]\n"                                                                                \
    "[PASS0]\n"                                                                                    \
    "[RENDER_STATE]\n" STATES "[POSITION]\n"                                                       \
    "p = iPos *4 WORLD;\n"                                                                         \
    "oPos = p *4 VIEWPROJ;\n"                                                                      \
    "[SHADER]\n"                                                                                   \
    "Out = pscolor;\n"                                                                             \
    "[END]\n"

// Shared by the full displacement text and its stencil form, so that both can read the same vertex
// buffer. NORMAL is there for the surface frame: the full text crosses it with a fixed axis to get
// two tangents. TEX3 holds the factors that scale the eye direction along those tangents.
#define DISPLACE_FORMAT "XYZ NORMAL DIFFUSE TEX0 TEX1 TEX2 TEX3"

// Lists the same format as BUMP_TEXT although only the position is read, because the buffer it
// draws is laid out for that text.
const char *shader_hll_bump_mapping_s = BUMP_STENCIL_TEXT("XYZ DIFFUSE TEX0 TEX1 TEX2", "TEXTURECOORDINATE[0] TEXCOO0\n");
// Turns blending off, as the full displacement text does. The format has four coordinate sets, and
// all four are named in the states, although the constant colour reads none of them.
const char *shader_hll_bump_mapping_displacement_s =
    BUMP_STENCIL_TEXT(DISPLACE_FORMAT, "BLEND FALSE\n"
                                       "TEXTURECOORDINATE[0] TEXCOO0\n"
                                       "TEXTURECOORDINATE[1] TEXCOO1\n"
                                       "TEXTURECOORDINATE[2] TEXCOO2\n"
                                       "TEXTURECOORDINATE[3] TEXCOO3\n");

// Parallax-shifted bump mapping with a highlight and a horizon test: the
// height (alpha of "displace") shifts set 0 along the eye direction in the
// surface frame (set 3), and the horizon map hides the light below it.
const char *shader_hll_bump_mapping_displacement =
    "[VERTEXFORMAT]\n" DISPLACE_FORMAT "\n"
    "[DEFINES]\n"
    "MATRIX WORLD;\n"
    "MATRIX VIEWPROJ;\n"
    "VECTOR Eye;\n"
    "CONST up = 0.0, -1.0, 0.0, 0.0;\n"
    "CONST up2 = 0.0, 0.0, -1.0, 0.0;\n"
    "CONST one = 1.0, 1.0, 1.0, 1.0;\n" BUMP_LIGHT_DEFINES "PSCONST c0 = 0.04, 0.04, 0.04, 0.04;\n"
    "PSCONST c1 = 0.5, 0.5, 0.5, 0.5;\n"
    "PSCONST cc0 = 0.04, 0.04, 0.04, 0.04;\n"
    "PSCONST cc1 = 0.5, 0.5, 0.5, 0.5;\n"
    "PSCONST cc2 = 0.0, 0.0, 0.0, 0.0;\n"
    "PSCONST cc3 = 1.0, 1.0, 1.0, 1.0;\n"
    "PSCONST cc4 = 0.5, 0.5, 0.5, 0.5;\n"
    "TEXTURE tex;\n"
    "TEXTURE lightmap;\n"
    "TEXTURE vectors;\n"
    "TEXTURE displace;\n"
    "TEXTURE bump;\n"
    "TEXTURE horizon;\n"
    "[TECHNIQUE]\n"
    "[PASS0]\n"
    "[RENDER_STATE]\n"
    "TEXTURE[0] tex\n"
    "TEXTURE[1] lightmap\n"
    "TEXTURE[2] vectors\n"
    "TEXTURE[3] displace\n"
    "TEXTURE[4] bump\n"
    "TEXTURE[5] horizon\n"
    "TEXTURECOORDINATE[0] TEXCOO0\n"
    "TEXTURECOORDINATE[1] TEXCOO1\n"
    "TEXTURECOORDINATE[2] TEXCOO2\n"
    "TEXTURECOORDINATE[3] TEXCOO3\n"
    "BLEND FALSE\n"
    "[POSITION]\n"
    "p = iPos *4 WORLD;\n"
    "oPos = p *4 VIEWPROJ;\n"
    "n = iNorm *3 WORLD;\n"
    "e = normalize(Eye - p);\n"
    "h = dot(n, up);\n"
    "h = abs(h);\n"
    "h.x = 1.0 - h.x;\n"
    "tg = up2 ^ n;\n"
    "if (h.x >= 0.025)\n"
    "{\n"
    "tg = up ^ n;\n"
    "}\n"
    "bt = n ^ tg;\n"
    "ex = dot(e, n);\n"
    "ey = dot(e, tg);\n"
    "ez = dot(e, bt);\n"
    "[DIFFUSE]\n" BUMP_DARKEN "[MAPPING0]\n"
    "oTexture0 = iTexture0;\n"
    "[MAPPING1]\n"
    "oTexture1 = iTexture1;\n"
    "[MAPPING2]\n"
    "oTexture2 = iTexture2;\n"
    "[MAPPING3]\n"
    "s3 = iTexture3;\n"
    "oTexture3 = vec4(ey.x * s3.x, ez.x * s3.y, 0.0, ex.x);\n"
    "[MAPPING4]\n"
    "oTexture4 = iTexture3;\n"
    "[SHADER]\n"
    "hd = sample(3, Tex0);\n"
    "o = bx2(hd.w);\n"
    "o = o * c0.x;\n"
    "f = Tex0;\n"
    "f.x = Tex0.x + o.x * Tex3.x;\n"
    "f.y = Tex0.y - o.x * Tex3.y;\n"
    "f = fractionnal(f);\n"
    "t = sample(0, f);\n"
    "lm = sample(1, Tex1);\n"
    "t = t * lm;\n"
    "t = t * Diffuse;\n"
    "d = sample(2, Tex2);\n"
    "n = sample(4, f);\n"
    "nb = bx2(n);\n"
    "db = bx2(d);\n"
    "db = db * c1;\n"
    "hv = nb - db;\n"
    "g = dot(Tex4, hv);\n"
    "g = saturate(g);\n"
    "g = g * g;\n"
    "k = dotbx2(n, d);\n"
    "col = t * k;\n"
    "col.xyz = col.xyz * 2.0;\n"
    "col.w = cc3.w - t.w;\n"
    "col.w = col.w * k.x;\n"
    "hl = col * g;\n"
    "col.xyz = col.xyz + hl.xyz;\n"
    "rv = sample(2, Tex1);\n"
    "r = bx2(rv);\n"
    "r.z = -r.x;\n"
    "r.w = -r.y;\n"
    "q = sample(5, f);\n"
    "dq = r - q;\n"
    "cv = compare(dq, cc3, cc2);\n"
    "m = dot4(cc1, cv);\n"
    "Out.xyz = mix(col.xyz, cc2.xyz, m.x);\n"
    "Out.w = col.w;\n"
    "[END]\n";
