/*
 * Checks render-state sections from their text to the lines generated from them. The fixture's
 * tests parse a section with str_get_RS into the global RS and look at its fields, at the text
 * left in s_tmp_error and at the position where reading stopped. The later tests read a whole
 * script and compile its first pass, either into pixel shader statements or into effect-file
 * settings. RS and s_tmp_error are shared by all the fixture's tests, so both are reset before
 * each section is read.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "shader/render_state.h"
#include "shader/vertex_program.h"
#include "shader_test_util.h"

// Reads one render-state section text into RS for a translator that
// declares the textures t0 and t1.
struct RSFixture : ::testing::Test {
    CVertexProgram *vp = nullptr;
    void SetUp() override {
        vp = new CVertexProgram();
        // Heap copies, because the teardown deletes the program without clearing its names first.
        vp->texture_names[0] = vp_strdup("t0");
        vp->texture_names[1] = vp_strdup("t1");
        vp->texture_count = 2;
    }
    void TearDown() override { delete vp; }
    bool Read(const char *section, int *end = nullptr) {
        std::string copy = section;
        // Several tests read more than once, so without these two resets a field or message from
        // an earlier section could satisfy a later check.
        RS_Reset(&RS);
        s_tmp_error[0] = 0;
        int pos = 0;
        bool ok = str_get_RS(&copy[0], &pos, vp);
        if (end) *end = pos;
        return ok;
    }
};

TEST_F(RSFixture, KeysAndValues) {
    struct Case {
        const char *text;
        // The pointer stays valid across reads because RS is one global object that is reset in
        // place.
        int *field;
        int value;
    } cases[] = {
        {"cull none", &RS.CullMode, 514},
        {"ALPHAREF 0x80", &RS.AlphaRef, 128},
        {"ALPHAREF 0X8", &RS.AlphaRef, 128},
        {"ALPHAREF 0xff", &RS.AlphaRef, 255},  // values are upper-cased first
        {"RENDERTARGET TWOSIDED", &RS.RENDERTARGET, 666},
        {"COLOROP[3] ADDSIGNED2X", &RS.ColorOp[3], 570},
        {"ADDRESSV[15] CLAMP", &RS.AddressV[15], 568},
        {"MIP[0] LINEAR\r\nMAG[0] POINT \r\n", &RS.MipFilter[0], 566},
        {"MIP[0] LINEAR \r\nMAG[0] POINT \r\n", &RS.MagFilter[0], 572},
        {"TEXTURECOORDINATE[1] TEXCOO3", &RS.TexCoordIndex[1], 571},
    };
    // A single hexadecimal digit counts as the high one, so 0X8 gives 0x80, which is 128. The two
    // MIP and MAG rows differ in the space before the line break: a carriage return must end the
    // first value, and the key on the next line must still be read.
    for (auto &c : cases) {
        EXPECT_TRUE(Read(c.text)) << c.text;
        EXPECT_EQ(*c.field, c.value) << c.text;
    }
}

TEST_F(RSFixture, UnknownValueIsReportedAndLeavesTheField) {
    EXPECT_FALSE(Read("BLEND maybe"));
    // The message quotes the word after upper-casing, and the field keeps 500, the value RS_Reset
    // gives it.
    EXPECT_STREQ(s_tmp_error, "Error: RS:'MAYBE'");
    EXPECT_EQ(RS.AlphaBlendEnable, 500);
}

TEST_F(RSFixture, UnknownKeyIsSkippedSilently) {
    // Neither FOO nor the TRUE behind it is reported, and reading goes on to the known key.
    EXPECT_TRUE(Read("FOO TRUE BLEND TRUE"));
    EXPECT_EQ(RS.AlphaBlendEnable, RSV_TRUE);
    EXPECT_STREQ(s_tmp_error, "");
}

TEST_F(RSFixture, Textures) {
    EXPECT_TRUE(Read("TEXTURE[2] t1"));
    // The pointers themselves are compared: RS refers to the program's own name, not to the
    // section text, which is gone once Read returns.
    EXPECT_EQ(RS.Texture[2], vp->texture_names[1]);
    // Index 16 is one past the last stage, 15. The error makes the result false but does not stop
    // the reading, so CULL is still set.
    EXPECT_FALSE(Read("texture[16] t0 CULL CW"));
    EXPECT_STREQ(s_tmp_error, "Error: RS:'TEXTURE[16]'");
    EXPECT_EQ(RS.CullMode, 515);
    EXPECT_FALSE(Read("TEXTURE[0] T0"));  // names keep their case
    EXPECT_STREQ(s_tmp_error, "Error: RS:'T0'");
    EXPECT_EQ(RS.Texture[0], nullptr);
}

TEST_F(RSFixture, SectionEndsOnTheNextSectionWord) {
    const char *text = "CULL CW\n[PASS1]\n";
    int end = 0;
    EXPECT_TRUE(Read(text, &end));
    // Offset 8 is the bracket of [PASS1], after seven characters and a line break. The section
    // word is left for the caller to read.
    EXPECT_EQ(end, 8);
    EXPECT_TRUE(Read("", &end));
    EXPECT_EQ(RS.CullMode, 500);
}

TEST_F(RSFixture, KeyWithoutValueDoesNotSwallowTheNextSection) {
    const char *text = "CULL\n[PASS1]\n";
    int end = 0;
    EXPECT_FALSE(Read(text, &end));
    EXPECT_STREQ(s_tmp_error, "Error: RS:'CULL'");
    // Reading stops on the bracket at offset 5, so the section word is not taken as the value of
    // CULL. The end of the text and a lone carriage return count as a missing value too.
    EXPECT_EQ(end, 5);
    EXPECT_FALSE(Read("TEXTURE[1]", &end));
    EXPECT_FALSE(Read("CULL \r", &end));
    EXPECT_STREQ(s_tmp_error, "Error: RS:'CULL'");
}

TEST_F(RSFixture, OverlongWordIsCutNotOverrun) {
    std::string text = "BLEND " + std::string(5000, 'Q');
    EXPECT_FALSE(Read(text.c_str()));
    // The text around the word takes 12 characters, which leaves 1000 of the 5000 letters.
    EXPECT_EQ(strlen(s_tmp_error), 1012u);
}

static std::vector<std::string> PixelLines(const char *states) {
    std::string script = std::string("[DEFINES]\nTEXTURE t0;\nTEXTURE t1;\n[TECHNIQUE]\n[RENDER_STATE]\n") + states +
                         "\n[POSITION]\noPos=iPos;\n";
    Translated t(script.c_str());
    // An ASSERT macro would not compile here, since it returns without a value and this function
    // returns a vector.
    EXPECT_EQ(t.result, 1);
    CList<Code> list;
    t->compile_render_state_pixelshader(0, 0, &list);
    return Lines(list);
}

using V = std::vector<std::string>;

// In the expected lines r1 and r2 hold a stage's two arguments and r0 its result; r3 and r4 are
// the arguments shifted for the signed operations. The parentheses around each V{...} keep the
// macro from splitting it at its commas.
TEST(RenderStatePixelShader, Stages) {
    EXPECT_EQ(PixelLines("COLOROP[0] MODULATE COLORARG1[0] TEXTURE COLORARG2[0] DIFFUSE ALPHAOP[0] SELECTARG1 "
                         "TEXTURE[0] t0"),
              (V{"r1 = texture2D(t0, gl_TexCoord[0].xy)", "r2 = gl_Color", "r0.xyz = r1.xyz * r2.xyz",
                 "r0.w = r1.w"}));
    // With no operation in stage 0 the later stage is ignored and the result is plain white.
    EXPECT_EQ(PixelLines("COLOROP[1] MODULATE CULL CW"), (V{"r0 = vec4(1.0,1.0,1.0,1.0)"}));
    // CURRENT loads nothing in stage 0, as no earlier result exists; in stage 2 of the next case
    // it copies r0 into r1. A disabled alpha operation writes 1.0 in stage 0 and nothing in later
    // stages.
    EXPECT_EQ(PixelLines("COLOROP[0] ADD COLORARG1[0] CURRENT COLORARG2[0] SPECULAR ALPHAOP[0] DISABLE"),
              (V{"r2 = gl_SecondaryColor", "r0.xyz = r1.xyz + r2.xyz", "r0.w = 1.0"}));
    EXPECT_EQ(PixelLines("COLOROP[0] SELECTARG2 COLOROP[2] DOT3 COLORARG1[2] CURRENT COLORARG2[2] TEXTURE "
                         "TEXTURE[2] t1 ALPHAOP[2] DISABLE"),
              (V{"r0.xyz = r2.xyz", "r2 = texture2D(t1, gl_TexCoord[2].xy)", "r1 = r0",
                 "r3 = r1 - vec4(0.5,0.5,0.5,0.0)", "r4 = r2 - vec4(0.5,0.5,0.5,0.0)",
                 "r0.x = 2.0 * dot(r3.xyz,r4.xyz)", "r0.xyz = r0.xxx"}));
    // Stage 2 is unset and skipped without ending the chain. The shift has 0.0 in its last
    // component, so it leaves alpha alone, and the alpha lines read r1 and r2 directly.
    EXPECT_EQ(PixelLines("COLOROP[0] ADDSIGNED ALPHAOP[0] SUBTRACT COLOROP[1] MODULATE2X ALPHAOP[1] ADD "
                         "COLOROP[3] SUBTRACT ALPHAOP[3] MODULATE"),
              (V{"r3 = r1 - vec4(0.5,0.5,0.5,0.0)", "r4 = r2 - vec4(0.5,0.5,0.5,0.0)", "r0.xyz = r3.xyz + r4.xyz",
                 "r0.w = r1.w - r2.w", "r0.xyz = 2.0 * r1.xyz * r2.xyz", "r0.w = r1.w + r2.w",
                 "r0.xyz = r1.xyz - r2.xyz", "r0.w = r1.w * r2.w"}));
    EXPECT_EQ(PixelLines("COLOROP[0] ADDSIGNED2X ALPHAOP[0] SELECTARG2"),
              (V{"r3 = r1 - vec4(0.5,0.5,0.5,0.0)", "r4 = r2 - vec4(0.5,0.5,0.5,0.0)",
                 "r0.xyz = 2.0 * (r3.xyz + r4.xyz)", "r0.w = r2.w"}));
    EXPECT_EQ(PixelLines("COLOROP[0] SELECTARG1 COLOROP[1] DISABLE ALPHAOP[1] DISABLE"), (V{"r0.xyz = r1.xyz"}));
}

enum Form { ASSEMBLY, HIGH_LEVEL };

// The effect-file lines of a one-pass Direct3D script in the given form.
static std::vector<std::string> EffectLines(const char *states, Form form, bool dx10 = false) {
    std::string script = std::string("[DEFINES]\nTEXTURE t0;\n[TECHNIQUE]\n[RENDER_STATE]\n") + states + "\n";
    Translated t(script.c_str(), 0x2);
    CList<Code> list;
    // Both switches are set after the script is read and before it is compiled, so they change the
    // writing and not the parsing.
    t->model3 = form == HIGH_LEVEL ? 1 : 0;
    t->dx10 = dx10 ? 1 : 0;
    t->compile_render_state(0, 0, &list);
    return Lines(list);
}

TEST(RenderStateEffect, AssemblyAndHighLevelForms) {
    const Form d3d = ASSEMBLY, hl = HIGH_LEVEL;
    EXPECT_EQ(EffectLines("MAG[0] LINEAR", d3d), (V{"MagFilter[0] = Linear;", ""}));
    // Filter settings are left out of the high-level form, while blending, in the next check, is
    // kept.
    EXPECT_EQ(EffectLines("MAG[0] LINEAR", hl), (V{""}));
    EXPECT_EQ(EffectLines("BLEND TRUE", hl), (V{"AlphaBlendEnable = True;", ""}));
    // The lines come in the writer's own order: the texture is first although the section names it
    // last.
    EXPECT_EQ(EffectLines("COLOROP[0] MODULATE ALPHAREF 0x80 TEXTURE[0] t0", d3d),
              (V{"Texture[0] = <t0>;", "ColorOp[0] = Modulate;", "AlphaRef = 0x80;", ""}));
    EXPECT_EQ(EffectLines("RENDERTARGET RENDER", d3d), (V{"StencilEnable = False;", "ShadeMode = Gouraud;", ""}));
    // Source times zero plus destination times one leaves the colour as it was, so this pass
    // changes only depth and stencil.
    EXPECT_EQ(EffectLines("STENCIL DECREMENT RENDERTARGET ZBUFFER", d3d),
              (V{"StencilRef = 0x1;", "StencilMask = 0xffffffff;", "StencilWriteMask = 0xffffffff;",
                 "StencilPass = Decr;", "AlphaBlendEnable = True;", "SrcBlend = Zero;", "DestBlend = One;",
                 "ZWriteEnable = True;", ""}));
    EXPECT_EQ(EffectLines("STENCIL NOT_ZERO", d3d),
              (V{"StencilRef = 0x0;", "StencilFunc = NotEqual;", "StencilPass = Replace;", ""}));
    V nozt = EffectLines("RENDERTARGET STENCIL_NOZTEST", d3d);
    // The size is asserted before indexing, because a shorter list would be read past its end.
    ASSERT_EQ(nozt.size(), 9u);
    EXPECT_EQ(nozt[4], "StencilZFail = Replace;");
    V two = EffectLines("RENDERTARGET TWOSIDED", d3d);
    ASSERT_EQ(two.size(), 19u);
    EXPECT_EQ(two[17], "CullMode = None;\n");
    // For dx10 the list is wholly empty, without even the closing empty line of the other cases.
    EXPECT_EQ(EffectLines("BLEND TRUE", d3d, true), V{});
}
