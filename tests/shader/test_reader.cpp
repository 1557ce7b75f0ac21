/*
 * Feeds whole effect scripts to read_shader and compares what it leaves behind: declarations,
 * translated lines, render states and error marks. Most tests build a Translated from a script and
 * optional flags; it holds the result of the read, and its arrow reaches the CVertexProgram. The
 * flags choose the output form: GLSL lines go to the uniform lists and the bodies of each pass,
 * the assembly form to one framed text in output_lines. After reset an object can be read into
 * again. RIF, STRICTSHADER and s_tmp_error lie outside the object.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>
#include <string>

#include "shader/emulator.h"
#include "shader/vertex_program.h"
#include "shader_test_util.h"

using V = std::vector<std::string>;

// Built-in constants that follow the script's own in the GLSL uniform lines. Each takes one slot,
// which counts in the slot numbers below.
static const char *kTrigo[5] = {
    "const vec4 trigo_mod = vec4( 3.14159274,0.15915494,6.28318548,4.71238899 );",
    "const vec4 trigo_cst = vec4( 0.00000000,1.57079637,1.00000000,3.14159274 );",
    "const vec4 trigo_cst2 = vec4( 0.16666667,0.00833333,0.00019841,0.50000000 );",
    "const vec4 trigo_cst3 = vec4( 0.33333334,0.13333334,0.05396825,0.10000000 );",
    "const vec4 trigo_cst4 = vec4( -0.33333334,0.20000000,-0.14285715,0.25000000 );",
};

TEST(ShaderReader, FreshAndResetObjects) {
    CVertexProgram *vp = new CVertexProgram();
    EXPECT_EQ(vp->get_pass_count(), 0);
    EXPECT_EQ(vp->get_string_psh(0), nullptr);
    std::string s = "[DEFINES]\nTEXTURE t;\nVECTOR v;\n[TECHNIQUE]\n[RENDER_STATE]\nCULL CW\n[POSITION]\noPos=iPos;\n";
    EXPECT_EQ(vp->read_shader(&s[0], 0x43801), 1);
    EXPECT_EQ(vp->get_pass_count(), 1);
    vp->reset();
    vp->reset();
    EXPECT_EQ(vp->vs_uniforms.Length, 0);
    EXPECT_EQ(vp->vs_body[0].Length, 0);
    EXPECT_EQ(vp->constant_slots + vp->texture_count + vp->ps_constant_count, 0);
    EXPECT_EQ(vp->constant_names[0], nullptr);
    for (int t = 0; t < 4; t++)
        for (int p = 0; p < 4; p++) {
            // 500 stands for a state that no script has set; later tests use it to see that a pass
            // left a state alone.
            for (int i = 0; i < RS_VALUE_COUNT; i++) ASSERT_EQ(vp->render_states[t][p].values[i], 500);
            for (int i = 0; i < RS_TEXTURES; i++) ASSERT_EQ(vp->render_states[t][p].Texture[i], nullptr);
        }
    vp->Free();
    delete vp;
}

// An object made by new lies in zero storage and writes only what does not
// start at zero; one made in other storage writes everything. Both start
// byte for byte alike (but for the address of each one's own shared
// register), translate alike and, reset, translate alike again.
TEST(ShaderReader, ObjectsInZeroStorageStartAndTranslateAsOthers) {
    std::unique_ptr<CVertexProgram> made(new CVertexProgram());
    // Ordinary storage, cleared so that padding compares equal; its
    // constructor cannot know it is zero.
    std::vector<unsigned char> storage(sizeof(CVertexProgram) + alignof(CVertexProgram), 0);
    // Rounds the address up to the alignment: with 16 and an address ending in 8 the shift is (16
    // - 8) % 16 = 8, and an aligned address gives 16 % 16 = 0. The extra alignof bytes in storage
    // make room for the shift.
    void *at = storage.data() + (alignof(CVertexProgram) - (uintptr_t)storage.data() % alignof(CVertexProgram)) %
                                    alignof(CVertexProgram);
    CVertexProgram *placed = ::new (at) CVertexProgram();
    auto bytes = [](CVertexProgram *vp) {
        std::vector<unsigned char> b((const unsigned char *)vp, (const unsigned char *)vp + sizeof(CVertexProgram));
        const size_t own = (size_t)((const unsigned char *)&vp->shared_register - (const unsigned char *)vp);
        // Blanks the pointer's own bytes, which sit at the same offset in both objects; what it
        // points to is compared separately, by kind.
        memset(&b[own], 0, sizeof(vp->shared_register));
        return b;
    };
    EXPECT_TRUE(bytes(made.get()) == bytes(placed));
    EXPECT_EQ(made->shared_register->kind, placed->shared_register->kind);
    EXPECT_STREQ(made->discard_statement, "discard");
    EXPECT_EQ(made->attribute_locations[0][0], VB_ATTR_UNKNOWN);
    const char *effects[2] = {
        "[VERTEXFORMAT]\nXYZ NORMAL TEX0\n[DEFINES]\nMATRIX WORLD;\nVECTOR light;\nTEXTURE t0;\n"
        "[TECHNIQUE]\n[PASS0]\n[RENDER_STATE]\nCULL CW\n[POSITION]\noPos = iPos * WORLD;\n"
        "[DIFFUSE]\noDiffuse = light;\n[SHADER]\nOut = Diffuse * t0;\n[END]\n",
        "[DEFINES]\nVECTOR v;\n[TECHNIQUE]\n[RENDER_STATE]\nCULL NONE\n[POSITION]\noPos=iPos;\n"};
    // Of the four reads only the first meets new objects. The others run on what reset left, so a
    // difference between the two resets would show in the output.
    for (int round = 0; round < 2; round++)
        for (const char *e : effects) {
            std::string a = e, b = e;
            ASSERT_EQ(made->read_shader(&a[0], 0x43801), placed->read_shader(&b[0], 0x43801)) << round;
            ASSERT_EQ(made->get_pass_count(), placed->get_pass_count());
            for (int p = 0; p < made->get_pass_count(); p++) {
                // The caller owns these strings and frees them; a null one is compared as empty.
                char *mv = made->get_string_vsh(p), *pv = placed->get_string_vsh(p);
                char *mp = made->get_string_psh(p), *pp = placed->get_string_psh(p);
                EXPECT_STREQ(mv ? mv : "", pv ? pv : "") << round << " " << p;
                EXPECT_STREQ(mp ? mp : "", pp ? pp : "") << round << " " << p;
                free(mv), free(pv), free(mp), free(pp);
            }
            made->reset();
            placed->reset();
        }
    // Made by placement new, so the destructor is called by hand and storage releases the memory.
    placed->~CVertexProgram();
}

TEST(ShaderReader, GlslDeclarations) {
    Translated t("[VERTEXFORMAT]\nXYZ NORMAL TEX0 BLEND\n[DEFINES]\nMATRIX WORLD;\nMATRIX PALETTE[128];\n"
                 "VECTOR light;\nDWORD count;\nCONST half = 0.5, 0.5, 0.5, 1;\nTEXTURE t0;\nPSVECTOR tint;\n"
                 "PSVECTOR v[4];\nPSCONST grey = 0.5,0.5,0.5,1;\nPSMATRIX id = 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;\n"
                 "[TECHNIQUE]\n[POSITION]\noPos = iPos * WORLD;\n");
    EXPECT_EQ(t.result, 1);
    EXPECT_EQ(t->vertex_format, 0x804C);
    EXPECT_EQ(t->skinning, 1);
    EXPECT_EQ(t->morphing, 0);
    V expect = {"uniform mat4 WORLD;", "uniform mat4 PALETTE[128];", "uniform vec4 light;", "uniform float count;",
                "const vec4 half = vec4( 0.50000000,0.50000000,0.50000000,1.00000000 );"};
    for (auto s : kTrigo) expect.push_back(s);
    expect.push_back("");
    EXPECT_EQ(Lines(t->vs_uniforms), expect);
    // tint comes after the constants although it is declared before them, and the array v adds
    // neither a line here nor a count in ps_vector_count.
    EXPECT_EQ(Lines(t->ps_uniforms),
              (V{"uniform sampler2D t0;", "vec4 grey = vec4 ( 0.50000000,0.50000000,0.50000000,1.00000000 );",
                 "mat4 id = mat4 ( 1.00000000,0.00000000,0.00000000,0.00000000,0.00000000,1.00000000,0.00000000,"
                 "0.00000000,0.00000000,0.00000000,1.00000000,0.00000000,0.00000000,0.00000000,0.00000000,"
                 "1.00000000 );",
                 "uniform vec4 tint;"}));
    // WORLD takes 4 slots, PALETTE 128 * 4 = 512, light, count and half one each, and the built-in
    // constants 5: 524 in all. half therefore sits at 4 + 512 + 1 + 1 = 518, and trigo_cst2 at 519
    // + 2 = 521.
    EXPECT_EQ(t->constant_slots, 4 + 512 + 1 + 1 + 1 + 5);
    // Slot 4 is the first of PALETTE. The array length is kept above the low 16 bits, with 1 below
    // it.
    EXPECT_EQ(t->constant_kinds[4], 128 * 65536 + 1);
    EXPECT_FLOAT_EQ(t->constant_floats[518][3], 1.0f);
    EXPECT_FLOAT_EQ(t->ps_constant_floats[1][15], 1.0f);
    EXPECT_EQ(t->ps_vector_count, 1);
    // is_constant also stores the slot in found_index, so it must run before the next check.
    EXPECT_STREQ(t->is_constant("trigo_cst2"), "trigo_cst2");
    EXPECT_EQ(t->found_index, 521);
}

// With these flags an array is split into single names, PALETTE0 to PALETTE2. Each matrix takes 4
// slots, so they start at 0, 4 and 8; v follows at 12 and k at 13.
TEST(ShaderReader, ArraysSplitOutsideModel3) {
    Translated t("[DEFINES]\nMATRIX PALETTE[3];\nVECTOR v;\nCONST k = 1,2,3,4;\n[TECHNIQUE]\n[PASS0]\n", 0x2);
    EXPECT_EQ(t.result, 1);
    EXPECT_STREQ(t->constant_names[0], "PALETTE0");
    EXPECT_STREQ(t->constant_names[8], "PALETTE2");
    EXPECT_STREQ(t->constant_values[13], "1.00000000f,2.00000000f,3.00000000f,4.00000000f");
    V lines = Lines(t->output_lines);
    ASSERT_GE(lines.size(), 16u);
    EXPECT_EQ(V(lines.begin(), lines.begin() + 16),
              (V{"MATRIX PALETTE0;", "MATRIX PALETTE1;", "MATRIX PALETTE2;", "VECTOR v;", "", "TECHNIQUE T0", "{",
                 "", "PASS P0", "{", "", "", "VertexShaderConstant4[0] = <PALETTE0>;",
                 "VertexShaderConstant4[4] = <PALETTE1>;", "VertexShaderConstant4[8] = <PALETTE2>;",
                 "VertexShaderConstant1[12] = <v>;"}));
    // A constant is written out as numbers, where the parameters above are bound by name.
    EXPECT_EQ(lines[16], "VertexShaderConstant1[13] = { 1.00000000f,2.00000000f,3.00000000f,4.00000000f };");
    EXPECT_EQ(V(lines.end() - 4, lines.end()), (V{"", "}", "}", ""}));
}

TEST(ShaderReader, TechniqueChoice) {
    struct Case {
        const char *script;
        unsigned flags;
        int technique, pixel_programs, model2x, model3;
    } cases[] = {
        // GLSL: every pass gets a fragment program.
        {"[TECHNIQUE] DOT3 MULTITEXTURE\n[PASS0]\n[TECHNIQUE] MODEL3\n[PASS0]\n", 0x43801, 0, 1, 1, 1},
        {"[TECHNIQUE] SHADERS\n[PASS0]\n[TECHNIQUE] MODEL2X\n[PASS0]\n", 0x40002, 1, 0, 1, 0},
        {"[TECHNIQUE] MODEL2X MODEL3\n[PASS0]\n", 0x40002, 0, 0, 1, 1},
        {"[TECHNIQUE] DOT3\n[TECHNIQUE] MULTITEXTURE\n[TECHNIQUE]\n", 0x802, 1, 0, 0, 0},
        {"[TECHNIQUE] SHADERS\n", 0x2002, 0, 1, 0, 0},
        {"[technique] model3\n", 0x2, 0, 0, 0, 0},
    };
    // The flags decide which requirements can be met, and the first technique that passes is
    // taken: under 0x802 DOT3 fails and MULTITEXTURE, index 1, wins before the technique without
    // requirements. Requirement words are matched in capitals, so model3 in the last case leaves
    // the field at 0.
    for (auto &c : cases) {
        Translated t(c.script, c.flags);
        EXPECT_EQ(t.result, 1) << c.script;
        EXPECT_EQ(t->technique, c.technique) << c.script;
        EXPECT_EQ(t->pixel_programs, c.pixel_programs) << c.script;
        EXPECT_EQ(t->model2x, c.model2x) << c.script;
        EXPECT_EQ(t->model3, c.model3) << c.script;
    }
    // MODEL2X then MODEL3 asks for 8 alone: model3 comes from the scan.
    Translated t("[TECHNIQUE] MODEL2X MODEL3\n", 0x40002);
    EXPECT_EQ(t->technique_requirements[0], 8);
    // DEPTH is seen after [TECHNIQUE] in capitals and on the same line; small letters in the
    // section word or a line break between the two leave depth_output at 0.
    EXPECT_EQ(Translated("[TECHNIQUE] DEPTH\n", 0x43801)->depth_output, 1);
    EXPECT_EQ(Translated("[technique] DEPTH\n", 0x43801)->depth_output, 0);
    EXPECT_EQ(Translated("[TECHNIQUE]\r\nDEPTH\r\n", 0x43801)->depth_output, 0);
}

// Finding no usable technique is not an error: the read succeeds, but there are no passes and the
// declarations are not written out.
TEST(ShaderReader, NoTechniqueChosen) {
    Translated none("[DEFINES]\nVECTOR v;\n[PASS0]\n[POSITION]\nx=y;\n");
    EXPECT_EQ(none.result, 1);
    EXPECT_EQ(Lines(none->vs_uniforms), V{""});
    EXPECT_EQ(none->get_pass_count(), 0);
    Translated skipped("[TECHNIQUE] MODEL2X\n", 0x2);
    EXPECT_EQ(Lines(skipped->output_lines), V{""});
}

// [pass1] alone makes the count 2, with no outputs in pass 0. The position sets 0x4 in
// pass_outputs, and the [MAPPING0] of the second technique adds nothing, as the first one is
// translated.
TEST(ShaderReader, SectionWordsAndPasses) {
    Translated t("[technique]\n[pass1]\n[position]\r\noPos=iPos;\r\n[END]\n[TECHNIQUE]\n[MAPPING0]\nx=y;\n");
    EXPECT_EQ(t.result, 1);
    EXPECT_EQ(t->technique_count, 2);
    EXPECT_EQ(t->technique_pass_counts[0], 2);
    EXPECT_EQ(t->technique_pass_counts[1], 2);  // inherits pass 1
    EXPECT_EQ(t->get_pass_count(), 2);
    EXPECT_EQ(Lines(t->vs_body[1]), V{"gl_Position = VertexPosition"});
    EXPECT_EQ(t->pass_outputs[0], 0);
    EXPECT_EQ(t->pass_outputs[1], 0x4);
}

TEST(ShaderReader, SectionLinesAndMask) {
    Translated t("[TECHNIQUE]\n[PASS0]\n[POSITION]\na=b;\nc=d;\n[MAPPING0]\ne=f;\n");
    // 0x4 for the position section plus 0x40 for the mapping section.
    EXPECT_EQ(t->pass_outputs[0], 0x44);
    // The entries are running line counts by section: two position lines bring them to 2, the
    // mapping line to 3, and equal neighbours mark a section without lines.
    EXPECT_EQ(t->section_lines[0][0][0], 0);
    for (int k = 1; k <= 3; k++) EXPECT_EQ(t->section_lines[0][0][k], 2);
    for (int k = 4; k <= 10; k++) EXPECT_EQ(t->section_lines[0][0][k], 3);
    // Every vertex program declares its temporaries and the reserved ones.
    EXPECT_EQ(Lines(t->vs_locals[0]), (V{"vec4 r0;", "vec4 r1;", "vec4 r2;", "vec4 r3;", "vec4 r4;", "vec4 r5;",
                                         "vec4 r29;", "vec4 r30;", "vec4 r31;"}));
}

TEST(ShaderReader, AlphaTestAndStateFragment) {
    Translated t("[DEFINES]\nTEXTURE t0;\n[TECHNIQUE]\n[PASS0]\n[RENDER_STATE]\nALPHATEST TRUE\n"
                 "[PASS1]\n[RENDER_STATE]\nALPHATEST TRUE ALPHAREF 0x80 ALPHAFUNC GREATER\n[SHADER]\nOut=Diffuse;\n"
                 "[PASS2]\n[RENDER_STATE]\nALPHATEST FALSE ALPHAFUNC LESS\n");
    EXPECT_EQ(t.result, 1);
    // Pass 0 has no [SHADER], so its fragment program is made from the states and starts from
    // white. The condition is the opposite of the alpha function because it discards: by default
    // alpha of at least 0.063 is kept.
    EXPECT_EQ(Lines(t->ps_body[0]), (V{"", "vec4 r0", "vec4 r1", "vec4 r2", "vec4 r3", "vec4 r4",
                                       "r0 = vec4(1.0,1.0,1.0,1.0)", "if (r0.a<0.063)", "{", "discard", "}",
                                       "gl_FragColor = r0"}));
    // 0x80 is 128, and 128 / 255 rounds to 0.502. GREATER keeps larger values, so <= discards.
    EXPECT_EQ(Lines(t->ps_body[1]),
              (V{"", "vec4 r0", "", "r0 = gl_Color", "if (r0.a<=0.502)", "{", "discard", "}", "gl_FragColor = r0"}));
    V p2 = Lines(t->ps_body[2]);
    EXPECT_EQ(p2.back(), "gl_FragColor = r0");
    // These are the twelve lines of pass 0 less the four of the test: with ALPHATEST FALSE the
    // ALPHAFUNC has no effect.
    EXPECT_EQ(p2.size(), 8u);
}

TEST(ShaderReader, AlphaFunctions) {
    struct Case {
        const char *func, *line;
    } cases[] = {{"LESS", "if (r0.a>=0.063)"}, {"LEQUAL", "if (r0.a>0.063)"},
                 {"GEQUAL", "if (r0.a<0.063)"}, {"NEVER", "if (r0.a<0.063)"}};
    for (auto &c : cases) {
        std::string s = std::string("[TECHNIQUE]\n[RENDER_STATE]\nALPHATEST TRUE ALPHAFUNC ") + c.func + "\n";
        Translated t(s.c_str());
        V l = Lines(t->ps_body[0]);
        ASSERT_GE(l.size(), 5u);
        // The condition is fifth from the end, before the two braces, the discard between them and
        // the output line.
        EXPECT_EQ(l[l.size() - 5], c.line) << c.func;
    }
}

// The second pass has no functions of its own and adds no second copy of f. The last statement,
// the bare a, becomes the return.
TEST(ShaderReader, FunctionsCompiledOnceForTheirPass) {
    Translated t("[TECHNIQUE]\n[PASS0]\n[FUNCTIONS]\nfloat f(float a)\n{\n a;\n};\n[POSITION]\noPos=f(iPos.x);\n"
                 "[PASS1]\n[POSITION]\noPos=iPos;\n");
    EXPECT_EQ(t.result, 1);
    EXPECT_EQ(Lines(t->vs_function_lines), (V{"", "float f(float a)", "{", "", "return a;", "}", ""}));
}

TEST(ShaderReader, RenderStateRecordsPerPass) {
    Translated t("[DEFINES]\nTEXTURE t0;\n[TECHNIQUE]\n[PASS0]\n[RENDER_STATE]\nCULL CCW\nTEXTURE[1] t0\n"
                 "[PASS1]\n[RENDER_STATE]\nZBUFFER FALSE\n[TECHNIQUE]\n[PASS0]\n[RENDER_STATE]\nBLEND TRUE\n");
    EXPECT_EQ(t.result, 1);
    EXPECT_EQ(t->render_states[0][0].CullMode, 516);
    // Compares addresses: the record points at the very text in texture_names, not at a copy.
    EXPECT_EQ(t->render_states[0][0].Texture[1], t->texture_names[0]);
    EXPECT_EQ(t->render_states[0][1].ZEnable, 509);
    // Pass 1 does not take over CULL CCW from pass 0.
    EXPECT_EQ(t->render_states[0][1].CullMode, 500);
    EXPECT_EQ(t->render_states[1][0].AlphaBlendEnable, 508);
}

// The bad value ends its own section, so the CULL CW after it is not applied, but [POSITION] is
// still translated. The undeclared x and y become r0 and r1.
TEST(ShaderReader, FailedRenderStateFailsButReadsToTheEnd) {
    Translated t("[TECHNIQUE]\n[RENDER_STATE]\nBLEND SOMETIMES\nCULL CW\n[POSITION]\nx=y;\n");
    EXPECT_EQ(t.result, 0);
    EXPECT_STREQ(s_tmp_error, "Error: RS:'SOMETIMES'");
    EXPECT_EQ(t->render_states[0][0].CullMode, 500);
    EXPECT_EQ(Lines(t->vs_body[0]), V{"r0 = r1"});
}

// A CONST with a bare name is the zero vector, as the built-in effect texts
// of the scene declare "CONST zero;".
TEST(ShaderReader, BareConstIsZero) {
    Translated t("[DEFINES]\nCONST zero;\nCONST one=1.0,1.0,1.0,1.0;\n[TECHNIQUE]\n[POSITION]\noPos = iPos + zero;\n");
    ASSERT_EQ(t.result, 1);
    V lines = Lines(t->vs_uniforms);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "const vec4 zero = vec4( 0.00000000,0.00000000,0.00000000,0.00000000 );");
    EXPECT_EQ(lines[1], "const vec4 one = vec4( 1.00000000,1.00000000,1.00000000,1.00000000 );");
    const char *z = t->is_constant("zero");
    ASSERT_NE(z, nullptr);
    for (int i = 0; i < 4; i++) EXPECT_EQ(t->constant_floats[t->found_index][i], 0.0f);
}

// Scripts that fail at once with the syntax mark, and the failing text.
TEST(ShaderReader, ReadingErrors) {
    std::string long_name = "[DEFINES]\nVECTOR " + std::string(300, 'n') + ";\n[TECHNIQUE]\n";
    std::string many_textures = "[DEFINES]\n";
    for (int i = 0; i < 17; i++) many_textures += "TEXTURE t" + std::to_string(i) + ";\n";
    std::string long_statement = "[TECHNIQUE]\n[POSITION]\nx=" + std::string(2000, 'a') + ";\n";
    // Several cases step just past a limit: passes end at 3, there are four techniques, sixteen
    // textures and sixteen values in a PSMATRIX. MATRIX m[600] would need 2400 slots where 2048
    // exist. The recorded text is the statement without spaces and semicolon, cut to 255
    // characters; for the overlong name it is the name alone.
    struct Case {
        std::string script, failing;
    } cases[] = {
        {"[TECHNIQUE]\n[PASS4]\n", "[PASS4]"},
        {"[DEFINES]\nCONST k = 1.0f,0,0,0;\n", "CONSTk=1.0f,0,0,0"},
        {"[DEFINES]\nPSCONST a.b = 1;\n", "PSCONSTa.b=1"},
        {"[DEFINES]\nFLOAT x;\n", "FLOATx"},
        {"[DEFINES]\nMATRIX m[600];\n", "MATRIXm[600]"},
        {"[DEFINES]\nVECTOR v[-2];\n", "VECTORv[-2]"},
        {"[DEFINES]\nVECTOR v[2;\n", "VECTORv[2"},
        {"[DEFINES]\nPSMATRIX m = 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17;\n",
         "PSMATRIXm=1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17"},
        {many_textures, "TEXTUREt16"},
        {long_name, std::string(255, 'n')},
        {"[TECHNIQUE]\n[TECHNIQUE]\n[TECHNIQUE]\n[TECHNIQUE]\n[TECHNIQUE]\n", "[TECHNIQUE]"},
        {long_statement, "x=" + std::string(253, 'a')},
    };
    for (auto &c : cases) {
        Translated t(c.script.c_str());
        EXPECT_EQ(t.result, 0) << c.script;
        EXPECT_EQ(t->error_marks[VP_ERR_SYNTAX], 1) << c.script;
        EXPECT_EQ(std::string(t->error_text), c.failing) << c.script;
    }
}

TEST(ShaderReader, TooManyParameterSlots) {
    std::string s = "[DEFINES]\n";
    // 512 matrices of 4 slots fill the 2048 slots exactly, so m512, the 513th, is the one refused.
    for (int i = 0; i < 600; i++) s += "MATRIX m" + std::to_string(i) + ";\n";
    Translated t(s.c_str());
    EXPECT_EQ(t.result, 0);
    EXPECT_STREQ(t->error_text, "MATRIXm512");
    EXPECT_EQ(t->constant_slots, 2048);
    // 2048 slots leave no room for the built-in constants.
    std::string full = "[DEFINES]\nVECTOR v[2048];\n";
    Translated u(full.c_str());
    EXPECT_EQ(u.result, 0);
    EXPECT_STREQ(u->error_text, "trigo_mod");
}

TEST(ShaderReader, UnclosedFunctionSetsTheBraceMark) {
    // The function ends with } where }; is needed. That sets the mark for braces and not the one
    // for syntax, and error_text gets the header without its return type.
    Translated t("[TECHNIQUE]\n[FUNCTIONS]\nfloat f(float a)\n{\n a;\n}\n[POSITION]\nx=y;\n");
    EXPECT_EQ(t.result, 0);
    EXPECT_EQ(t->error_marks[VP_ERR_BRACES], 1);
    EXPECT_EQ(t->error_marks[VP_ERR_SYNTAX], 0);
    EXPECT_STREQ(t->error_text, "f(floata)");
}

TEST(ShaderReader, MacrosAreRecorded) {
    Translated t("[MACROS]\nm1(a)\n{\nr0=a;\n}\nm2(b,c)\n{\nr1=b;\n}\n[TECHNIQUE]\n");
    EXPECT_EQ(t.result, 1);
    ASSERT_EQ(t->macros.Length, 2);
    EXPECT_STREQ(t->macros[0].name, "m1");
    EXPECT_STREQ(t->macros[1].name, "m2");
}

TEST(ShaderReader, ResultMarks) {
    struct Case {
        int mark, strict, result;
    } cases[] = {{2, 0, 0}, {3, 0, 0}, {4, 0, 1}, {4, 1, 0}, {5, 0, 0}, {6, 0, 0}};
    for (auto &c : cases) {
        // A mark set by the translation of the statements fails the result.
        CVertexProgram *vp = new CVertexProgram();
        std::string s = "[TECHNIQUE]\n[POSITION]\noPos=iPos;\n";
        // read_shader keeps marks that are already set, so one set beforehand acts like one raised
        // on the way. Mark 4 fails the result in strict mode only.
        vp->error_marks[c.mark] = 1;
        STRICTSHADER = (unsigned char)c.strict;
        EXPECT_EQ(vp->read_shader(&s[0], 0x43801), c.result) << c.mark;
        // Lies outside vp, so it would stay set for the next case and for later tests.
        STRICTSHADER = 0;
        delete vp;
    }
}

TEST(ShaderReader, CpuForm) {
    Translated t("[DEFINES]\nVECTOR v;\nCONST k = 1,2,3,4;\n[TECHNIQUE]\n[POSITION]\noPos=iPos;\n", 0x4000);
    EXPECT_EQ(t.result, 1);
    EXPECT_EQ(t->api, 2);
    ASSERT_NE(t->cpu_programs[0], nullptr);
    // The move is the CPU program's instruction: no line is written.
    EXPECT_EQ(Lines(t->output_lines), V{});
    ASSERT_EQ(t->cpu_programs[0]->instruction_count, 1);
    EXPECT_EQ(t->cpu_programs[0]->instructions[0].opcode, 0);
    EXPECT_EQ(t->vs_uniforms.Length, 1);
}

// This flag turns on model3 although the technique does not ask for it, and the reserved register
// in RIF is then r31.
TEST(ShaderReader, MetalForm) {
    Translated t("[DEFINES]\nPSMATRIX m = 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;\n[TECHNIQUE]\n", 0x1000000);
    EXPECT_EQ(t->metal, 1);
    EXPECT_EQ(t->dx10, 1);
    EXPECT_EQ(t->model3, 1);
    EXPECT_STREQ(t->discard_statement, "discard_fragment()");
    EXPECT_STREQ(RIF, "r31");
    // The 52 characters cover the first vector: 7 for the opening, 4 * 10 for the numbers, 3
    // commas between them and 2 to close.
    EXPECT_EQ(std::string(t->ps_constant_values[0]).substr(0, 52),
              "float4(1.00000000,0.00000000,0.00000000,0.00000000),");
}

TEST(ShaderReader, Direct3DFragmentConstants) {
    // The script declares no constants; these come with the model, three for MODEL2X and one for
    // MODEL3.
    Translated t("[TECHNIQUE] MODEL2X\n", 0x40002);
    ASSERT_EQ(t->ps_constant_count, 3);
    EXPECT_STREQ(t->ps_constant_names[0], "sc1");
    EXPECT_STREQ(t->ps_constant_values[2], "0.5f,0.5f,0.5f,0.0f");
    Translated m3("[TECHNIQUE] MODEL3\n", 0x40002);
    ASSERT_EQ(m3->ps_constant_count, 1);
    EXPECT_STREQ(m3->ps_constant_names[0], "zerocinq");
}

// Everything the reading leaves in the object, as text, to compare readings.
static std::string Summary(Translated &t) {
    std::string s = std::to_string(t.result) + "|" + std::to_string(t->technique) + "|" +
                    std::to_string(t->get_pass_count()) + "|" + std::to_string(t->vertex_format) + "|";
    for (auto *l : {&t->vs_uniforms, &t->ps_uniforms, &t->vs_function_lines, &t->ps_function_lines})
        for (auto &x : Lines(*l)) s += x + "\n";
    for (int p = 0; p < 4; p++) {
        for (auto &x : Lines(t->vs_body[p])) s += x + "\n";
        for (auto &x : Lines(t->ps_body[p])) s += x + "\n";
        for (int i = 0; i < RS_VALUE_COUNT; i++) s += std::to_string(t->render_states[0][p].values[i]) + ",";
    }
    return s;
}

TEST(ShaderReader, LineEndsAndLetterCaseDoNotMatter) {
    std::string lf =
        "[VERTEXFORMAT]\nXYZ TEX0\n[DEFINES]\nMATRIX WORLD;\nTEXTURE t0;\n[TECHNIQUE]\n[PASS0]\n"
        "[FUNCTIONS]\nvec4 f(vec4 a)\n{\n a;\n};\n[POSITION]\noPos = iPos * WORLD;\nif (iPos.x > iPos.y) x = 1;\n"
        "[RENDER_STATE]\nCOLOROP[0] MODULATE\nTEXTURE[0] t0\n[PASS1]\n[SHADER]\nOut = Diffuse;\n";
    std::string crlf;
    for (char c : lf) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    std::string lower = lf;
    // Only the section words change case; statements and state words keep theirs. Each word listed
    // must occur in lf, or find would give an index outside the text.
    for (const char *w : {"[VERTEXFORMAT]", "[DEFINES]", "[TECHNIQUE]", "[PASS0]", "[FUNCTIONS]", "[POSITION]",
                          "[RENDER_STATE]", "[PASS1]", "[SHADER]"}) {
        size_t at = lower.find(w);
        for (size_t i = at; i < at + strlen(w); i++) lower[i] = (char)tolower(lower[i]);
    }
    Translated a(lf.c_str()), b(crlf.c_str()), c(lower.c_str());
    EXPECT_EQ(a.result, 1);
    EXPECT_EQ(Summary(a), Summary(b));
    EXPECT_EQ(Summary(a), Summary(c));
    // Pins the text itself, since equal summaries could share a mistake. x is first written inside
    // the block, so it is declared there, and 1 becomes 1.0.
    EXPECT_EQ(Lines(a->vs_body[0]), (V{"gl_Position = VertexPosition * WORLD", "if (VertexPosition.x>VertexPosition.y)",
                                       "{", "float x;", "x = 1.0", "}"}));
}

TEST(ShaderReader, AssemblyFormFramesOnePass) {
    Translated t("[TECHNIQUE]\n[PASS0]\n[RENDER_STATE]\nCULL CW\n[PASS1]\n[RENDER_STATE]\nCULL CCW\n", 0x2);
    EXPECT_EQ(t.result, 1);
    // Both passes are framed in one text, and the count is 1 although the script has two.
    EXPECT_EQ(t->get_pass_count(), 1);
    // Each pass block: render states, the vertex header and an empty vertex
    // program, then the end of the block.
    V pass_tail = {"VertexShaderConstant1[0] = { 3.14159274f,0.15915494f,6.28318548f,4.71238899f };",
                   "VertexShaderConstant1[1] = { 0.00000000f,1.57079637f,1.00000000f,3.14159274f };",
                   "VertexShaderConstant1[2] = { 0.16666667f,0.00833333f,0.00019841f,0.50000000f };",
                   "VertexShaderConstant1[3] = { 0.33333334f,0.13333334f,0.05396825f,0.10000000f };",
                   "VertexShaderConstant1[4] = { -0.33333334f,0.20000000f,-0.14285715f,0.25000000f };",
                   "", "VertexShader =", "decl", "{", "}", "asm", "{", "vs.1.1", "};", "", "", "}"};
    V expected = {"", "TECHNIQUE T0", "{", "", "PASS P0", "{", "CullMode = Cw;", "", ""};
    expected.insert(expected.end(), pass_tail.begin(), pass_tail.end());
    for (const char *l : {"", "PASS P1", "{", "CullMode = Ccw;", "", ""}) expected.push_back(l);
    expected.insert(expected.end(), pass_tail.begin(), pass_tail.end());
    expected.push_back("}");
    expected.push_back("");
    EXPECT_EQ(Lines(t->output_lines), expected);
}
