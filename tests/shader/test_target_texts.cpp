// Exact GLSL texts of small scripts, the operand and statement rules, and
// the error marks of statements the language does not have.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "shader/diagnostics.h"
#include "shader/emulator.h"
#include "shader/target_text.h"
#include "shader/toolkit.h"
#include "shader_test_util.h"
#include "tests/glsl_check.h"

using V = std::vector<std::string>;

namespace {

std::string Vsh(Translated &t, int pass = 0) {
    char *s = t->get_string_vsh(pass);
    std::string r = s ? s : "";
    free(s);
    return r;
}

std::string Psh(Translated &t, int pass = 0) {
    char *s = t->get_string_psh(pass);
    std::string r = s ? s : "(null)";
    free(s);
    return r;
}

// The text of main() only.
std::string Main(const std::string &text) {
    size_t p = text.find("void main(void)");
    return p == std::string::npos ? text : text.substr(p);
}

TEST(ShaderTargetTexts, SmallVertexAndFragmentPrograms) {
    Translated t("[VERTEXFORMAT]\nXYZ TEX0\n[DEFINES]\nMATRIX WVP;\nTEXTURE base;\n[TECHNIQUE]\n[RENDER_STATE]\n"
                 "TEXTURE[0] base\n[POSITION]\noPos = iPos * WVP;\n[MAPPING0]\noTexture0 = iTexture0;\n"
                 "[SHADER]\nc = sample(0, Tex0);\nOut = c * 0.5;\n");
    ASSERT_EQ(t.result, 1);
    std::string vs = Vsh(t);
    EXPECT_NE(vs.find("uniform mat4 WVP;\n"), std::string::npos);
    EXPECT_NE(vs.find("attribute vec4 VertexPosition;\nattribute vec2 MultiTexCoord0;\n\n"), std::string::npos);
    EXPECT_EQ(Main(vs), "void main(void)\n{\n  vec4 r29;\n  vec4 r30;\n  vec4 r31;\n  \n"
                        "  gl_Position = VertexPosition * WVP;\n  gl_TexCoord[0].xy = MultiTexCoord0;\n}\n");
    EXPECT_EQ(Psh(t), "uniform sampler2D base;\n\n\nvoid main(void)\n{\n  \n  vec4 r0;\n  vec4 r1;\n  \n"
                      "  r1 = texture2D(base, vec2(gl_TexCoord[0]));\n  r0 = r1 * 0.5;\n  gl_FragColor = r0;\n}\n");
}

TEST(ShaderTargetTexts, BlocksLoopsAndLocals) {
    Translated t("[VERTEXFORMAT]\nXYZ\n[TECHNIQUE]\n[POSITION]\nk = 0.5;\np = iPos;\n"
                 "if (p.x > k)\n{\n p.y = 1.0;\n}\nelse\n{\n p.y = 2.0;\n}\nrep(4);\n rep(2);\n  p.z = p.z * k;\n"
                 " endrep;\nendrep;\noPos = p;\n");
    ASSERT_EQ(t.result, 1);
    EXPECT_EQ(Lines(t->vs_body[0]),
              (V{"float k;", "k = 0.5", "r1 = VertexPosition", "if (r1.x>k)", "{", "r1.y = 1.0", "}", "else", "{",
                 "r1.y = 2.0", "}", "for (int a0=0;a0<4;a0++)", "{", "for (int b1=0;b1<2;b1++)", "{",
                 "r1.z = r1.z * k", "}", "}", "gl_Position = r1"}));
    // The float local's line keeps its ";" and takes the program's one.
    std::string m = Main(Vsh(t));
    EXPECT_NE(m.find("  float k;;\n  k = 0.5;\n"), std::string::npos);
    EXPECT_NE(m.find("  for (int a0=0;a0<4;a0++)\n  {\n    for (int b1=0;b1<2;b1++)\n    {\n"
                     "      r1.z = r1.z * k;\n    }\n  }\n"),
              std::string::npos);
}

// The declaration pass declares the destination of each assignment before
// any line is written, except where the value names a matrix; the
// destination of "+=" and "-=" is the name before the operator.
TEST(ShaderTargetTexts, DeclarationPassDestinations) {
    const struct {
        const char *statement, *declared;  // null: nothing declared
    } cases[] = {
        {"color+=r1", "color"}, {"color-=r1", "color"},       {"y=iPos", "y"},
        {"a==b", "a"},          {"M=mat4(a,b,c,d)", nullptr}, {"x=lerp(a,material,0.5)", nullptr},
        {"z=a*w_mat", nullptr}, {"k=0.5", "k"},               {"iPos", nullptr},
    };
    for (const auto &c : cases) {
        CVertexProgram *vp = new CVertexProgram();
        vp->reset();
        vp->api = 1;
        vp->model3 = vp->model2x = 1;
        char statement[64];
        snprintf(statement, sizeof statement, "%s", c.statement);
        vp->compile_init_variables(statement);
        V declared;
        for (VPRegister *r = vp->registers; r; r = r->next)
            if (r->kind == 2) declared.push_back(r->name);
        EXPECT_EQ(declared, c.declared ? V{c.declared} : V{}) << c.statement;
        if (c.declared) {
            EXPECT_STREQ(vp->assignment_text, c.statement);
        }
        vp->Free();
        delete vp;
    }

    // A destination whose value names a matrix is not declared by that
    // pass: translated, it is a name read before it was declared, which
    // model 3 refuses.
    Translated t("[VERTEXFORMAT]\nXYZ\n[DEFINES]\nMATRIX matA;\n[TECHNIQUE]\n[POSITION]\na = iPos * matA;\nb = iPos;\n"
                 "oPos = a + b;\n");
    EXPECT_EQ(t.result, 0);
    EXPECT_EQ(t->error_marks[VP_ERR_SYNTAX], 1);
    // Declared by an earlier statement, it takes the first register.
    Translated d("[VERTEXFORMAT]\nXYZ\n[DEFINES]\nMATRIX matA;\n[TECHNIQUE]\n[POSITION]\na = iPos;\na = iPos * matA;\n"
                 "b = iPos;\noPos = a + b;\n");
    ASSERT_EQ(d.result, 1);
    EXPECT_EQ(Lines(d->vs_body[0]), (V{"r0 = VertexPosition", "r0 = VertexPosition * matA", "r1 = VertexPosition",
                                       "gl_Position = r0 + r1"}));
}

// The last statement of an OpenGL fragment program carries the last-statement
// flag: the ARB form writes it to the final colour, GLSL is unchanged.
TEST(ShaderTargetTexts, LastFragmentStatement) {
    const struct {
        bool high_level, fragment;
        const char *section;
        V lines;
    } cases[] = {
        {false, true, "r1=r2\nr0=r1", {"MOV r1,r2", "MOV result.color,r1"}},
        {false, true, "r0=r3", {"MOV result.color,r3"}},
        {false, false, "r1=r2\nr0=r1", {"MOV r1,r2", "MOV r0,r1"}},
        {true, true, "r1=r2\nr0=r1", {"r1 = r2", "r0 = r1"}},
    };
    for (const auto &c : cases) {
        CVertexProgram *vp = new CVertexProgram();
        vp->reset();
        vp->api = 1;
        vp->model3 = 1;
        vp->model2x = c.high_level ? 1 : 0;
        vp->pixel_shader = c.fragment ? 1 : 0;
        CList<Code> list;
        std::string section = c.section;
        vp->compile_script(&section[0], &list);
        EXPECT_EQ(Lines(list), c.lines) << c.section << " " << c.high_level << c.fragment;
        list.Free();
        vp->Free();
        delete vp;
    }
}

TEST(ShaderTargetTexts, FunctionsAndMacros) {
    Translated t("[VERTEXFORMAT]\nXYZ NORMAL\n[DEFINES]\nMATRIX WORLD;\n[MACROS]\nxf(v,m)\n{\nt = v * m;\nt\n}\n"
                 "[TECHNIQUE]\n[FUNCTIONS]\nvec3 f(float a, iovec4 b)\n{\n r0 = b * a;\n r0;\n};\n"
                 "[POSITION]\np = xf(iPos, WORLD);\nq = f(0.5, p);\noPos = p + q;\n");
    char message[1024] = "";
    if (t.result != 1) {
        std::string copy = "x";
        ErrorManagement(t.vp, &copy[0], message);
    }
    ASSERT_EQ(t.result, 1) << message;
    EXPECT_EQ(Lines(t->vs_function_lines),
              (V{"", "vec3 f(float a,inout vec4 b)", "{", "vec4 r0;", "", "r0 = b * a;", "return r0.xyz;", "}", ""}));
    V body = Lines(t->vs_body[0]);
    // The macro binds its parameter with a move; the matrix is read by name.
    ASSERT_GE(body.size(), 4u);
    EXPECT_EQ(body[0], "r3 = VertexPosition");
    EXPECT_EQ(body[1], "r2 = r3 * WORLD");
    EXPECT_EQ(body[2], "r0 = r2");
    EXPECT_EQ(body[3], "r1.xyz = f(0.5,r0)");
}

// A macro of several statements: its names keep their registers from one
// statement of its body to the next, so no later statement's temporary
// takes them.
TEST(ShaderTargetTexts, MacroNamesKeepTheirRegistersAcrossItsStatements) {
    Translated t("[VERTEXFORMAT]\nXYZ NORMAL\n[DEFINES]\nVECTOR light;\n[MACROS]\nmix5(a,b)\n{\n"
                 "h = a * 3.0;\nk = (a + b) * (a - b);\nh = h + k;\nh\n}\n"
                 "[TECHNIQUE]\n[POSITION]\noPos = mix5(iPos, light);\n");
    ASSERT_EQ(t.result, 1);
    EXPECT_EQ(Lines(t->vs_body[0]), (V{"r2 = VertexPosition", "r3 = light", "r0 = r2 * 3.0", "r4 = r2 + r3",
                                        "r5 = r2 - r3", "r1 = r4 * r5", "r0 = r0 + r1", "gl_Position = r0"}));
}

// Statements after a function's return are translated like any other and
// written after its "}": one that writes nothing leaves a text the GPU
// compiles, one that writes a line leaves a text the GPU's compiler refuses.
TEST(ShaderTargetTexts, StatementsAfterAReturnAreWrittenAfterIt) {
    const struct {
        const char *after;
        V lines;
    } rows[] = {
        {" r0 = r0;\n", {"", "vec3 f(float a,inout vec4 b)", "{", "vec4 r0;", "", "r0 = b * a;", "return r0.xyz;", "}", ""}},
        {" r0 = b;\n",
         {"", "vec3 f(float a,inout vec4 b)", "{", "vec4 r0;", "", "r0 = b * a;", "return r0.xyz;", "}", "r0 = b", ""}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.after);
        std::string script = "[VERTEXFORMAT]\nXYZ NORMAL\n[TECHNIQUE]\n[FUNCTIONS]\nvec3 f(float a, iovec4 b)\n{\n"
                             " r0 = b * a;\n r0;\n";
        script += r.after;
        script += "};\n[POSITION]\np = iPos;\nq = f(0.5, p);\noPos = p + q;\n";
        Translated t(script.c_str());
        EXPECT_EQ(t.result, 1);
        EXPECT_EQ(t->error_marks[VP_ERR_SYNTAX], 0);
        EXPECT_EQ(Lines(t->vs_function_lines), r.lines);
    }
}

// Keywords count only as whole words. A name that begins with a form's name
// is no form where it is a destination or an operand of an operator.
TEST(ShaderTargetTexts, WholeWordKeywordsAndForms) {
    EXPECT_TRUE(vp_control_line("if (r0.x>0.5)"));
    EXPECT_TRUE(vp_control_line("for (int a0=0;a0<4;a0++)"));
    EXPECT_TRUE(vp_control_line("else"));
    EXPECT_FALSE(vp_control_line("r0 = gl_Color * Diffuse"));
    EXPECT_FALSE(vp_control_line("forward = elsewhere + iffy"));
    Translated t("[VERTEXFORMAT]\nXYZ NORMAL\n[DEFINES]\nVECTOR light;\n[TECHNIQUE]\n[POSITION]\n"
                 "maximum = iPos;\ncosTheta = dot(iNorm, light);\nelsewhere = maximum * cosTheta;\n"
                 "oPos = elsewhere;\n");
    ASSERT_EQ(t.result, 1);
    EXPECT_EQ(Lines(t->vs_body[0]), (V{"r0 = VertexPosition", "r1.x = dot( VertexNormal.xyz , light.xyz )",
                                       "r1 = r1.xxxx", "r2 = r0 * r1", "gl_Position = r2"}));
    // In semicolon mode a line holding "Diffuse" still ends its statement.
    CVertexProgram *vp = new CVertexProgram();
    vp->api = 1;
    vp->semicolons = 1;
    CList<Code> list;
    vp->AddLine(&list, "r0 = gl_Color * Diffuse");
    vp->AddLine(&list, "if (r0.x>0.5)");
    EXPECT_EQ(Lines(list), (V{"r0 = gl_Color * Diffuse;", "if (r0.x>0.5)"}));
    list.Free();
    delete vp;
}

TEST(ShaderTargetTexts, TangentAndLoopCounter) {
    Translated t("[VERTEXFORMAT]\nXYZ NORMAL\n[DEFINES]\nVECTOR v;\n[TECHNIQUE]\n[POSITION]\n"
                 "n = iNorm * 1.0;\nt = tangent(n, v);\nrep(2);\n t.w = iter(0);\nendrep;\nt = tgt(t, n);\n"
                 "oPos = iPos + t;\n");
    ASSERT_EQ(t.result, 1);
    EXPECT_EQ(Lines(t->vs_body[0]),
              (V{"r0.xyz = VertexNormal * 1.0", "r1.xyz = cross( r0.xyz, v.xyz )",
                 "r2.xyz = cross( vec3(0.0,-r0.z,-r0.y), v.xyz )", "if ( length(r1.xyz) < length(r2.xyz) )", "{",
                 "r1.xyz=r2.xyz", "}", "r1.w = 0.0", "for (int a0=0;a0<2;a0++)", "{", "r1.w = float(a0)", "}",
                 // The tangent of t itself is written into t: its second line
                 // reads t as the first line left it.
                 "r1.xyz = cross( r1.xyz, r0.xyz )", "r2.xyz = cross( vec3(0.0,-r1.z,-r1.y), r0.xyz )",
                 "if ( length(r1.xyz) < length(r2.xyz) )", "{", "r1.xyz=r2.xyz", "}", "r1.w = 0.0",
                 "gl_Position = VertexPosition + r1"}));
}

TEST(ShaderTargetTexts, Operands) {
    Translated t("[DEFINES]\nVECTOR v;\nVECTOR arr[4];\n[TECHNIQUE]\n");
    ASSERT_EQ(t.result, 1);
    CVertexProgram *vp = t.vp;
    struct Case {
        const char *in, *out;
    } cases[] = {{"2", "2.0"},           {"0.5", "0.5"},           {"-3", "-3.0"},
                 {"-SCALAR_PI", "-trigo_cst.w"}, {"SPRITEZVALUE", "0.00002"}, {"r3.xyz", "r3.xyz"},
                 {"-r3", "-r3"},         {"1-r3", "(1.0 - r3)"},     {"v.xy", "v.xy"},
                 {"arr[3].x", "arr[3].x"}, {"arr[3]", "arr[3]"},  {"fresh", "r0"},  {"fresh.xy", "r0.xy"},
                 {"oPos", "gl_Position"}, {"iNorm", "VertexNormal"}, {"1-v", "(1.0-v)"}};
    for (auto &c : cases) {
        nstrings = 0;
        EXPECT_STREQ(vp->var((char *)c.in, 0), c.out) << c.in;
    }
    EXPECT_EQ(vp->constant_use[0][1], 1);
    EXPECT_EQ(vp->isdefined("2.5"), 666);
    EXPECT_EQ(vp->isdefined("SCALAR_ONE"), 666);
    EXPECT_EQ(vp->isdefined("r7.x"), 666);
    EXPECT_EQ(vp->isdefined("nothing"), -1);
    for (int i = 0; i < 32; i++) vp->registerInUse[i] = vp->registerTemp[i] = 0;
    vp->registerTemp[0] = vp->registerTemp[1] = 1;
    // A new name passes over only what a user function keeps, not a scratch
    // register; inside a macro it takes a register free in both arrays and
    // marks it as a scratch one.
    nstrings = 0;
    EXPECT_STREQ(vp->var((char *)"newname", 0), "r0");
    vp->registerInUse[0] = 0;
    vp->registerTemp[2] = 666;
    vp->in_macro = 1;
    nstrings = 0;
    EXPECT_STREQ(vp->var((char *)"macroname", 0), "r3");
    EXPECT_EQ(vp->registerTemp[3], 1);
    EXPECT_EQ(vp->registerInUse[3], 0);
    vp->in_macro = 0;
    vp->registerTemp[2] = vp->registerTemp[3] = 0;
    EXPECT_EQ(vp->new_temp_register(), 2);
    for (int i = 0; i < 32; i++) vp->registerTemp[i] = 1;
    int used_before[32];
    memcpy(used_before, vp->registerEverUsed, sizeof used_before);
    EXPECT_EQ(vp->new_temp_register(), -1);
    EXPECT_EQ(memcmp(used_before, vp->registerEverUsed, sizeof used_before), 0);
    for (int i = 0; i < 32; i++) EXPECT_EQ(vp->registerTemp[i], 1) << i;

    // The small operand queries.
    EXPECT_EQ(vp->nametype("vec3 n"), 1);
    EXPECT_EQ(vp->nametype("float4x4"), 1);
    EXPECT_EQ(vp->nametype("vector2"), 1);
    EXPECT_EQ(vp->nametype("mat4 m"), 0);
    EXPECT_EQ(vp->nummodifiers("r0.xyz"), 3);
    EXPECT_EQ(vp->nummodifiers("r0"), 0);
    EXPECT_EQ(vp->nummodifiers("c[a.x].y"), 0);
    nstrings = 0;
    EXPECT_STREQ(vp->signedvar("r1.x", 1), "-r1.x");
    EXPECT_STREQ(vp->signedvar("r1.x", 2), "1-r1.x");
    EXPECT_STREQ(vp->signedvar("r1.x", 0), "r1.x");
    EXPECT_EQ(nstrings, 3);
    EXPECT_NE(vp->is_output("oPos"), nullptr);
    EXPECT_EQ(vp->is_output("iPos"), nullptr);
    EXPECT_TRUE(vp->register_writeonly("-oPos.xy"));
    EXPECT_TRUE(vp->register_writeonly("1-oDiffuse"));
    EXPECT_FALSE(vp->register_writeonly("iPos"));

    // A float scalar name comes back as the very text given.
    ASSERT_TRUE(vp_table_add(&vp->localNames, "k"));
    char k[] = "k";
    nstrings = 0;
    EXPECT_EQ(vp->var(k, 0), k);

    // Number forms of the other targets, and register numbers read by the
    // register model: a two-digit number outside it is read by its first
    // digit alone.
    struct Model {
        int api;
        unsigned char model2x, model3;
        const char *in, *out;
    } models[] = {
        {0, 1, 1, "2", "2.0f"},   {0, 1, 1, "0.5", "0.5f"}, {0, 1, 1, "-3", "-3.0f"}, {1, 0, 0, "r11", "r11"},
        {1, 0, 0, "r12", "r1"},   {1, 1, 0, "r12", "r12"},  {1, 1, 0, "r16", "r16"},  {1, 1, 0, "r17.x", "r1.x"},
        {1, 1, 1, "r31.y", "r31.y"}, {0, 1, 1, "SPRITEZVALUE", "0.00002f"}, {1, 1, 1, "-ZSCALE", "0.00002"},
        {0, 0, 1, "r12.x", "r1.x"},  {0, 0, 1, "r17", "r17"},
    };
    int api = vp->api;
    unsigned char m2 = vp->model2x, m3 = vp->model3;
    for (auto &c : models) {
        vp->api = c.api;
        vp->model2x = c.model2x;
        vp->model3 = c.model3;
        nstrings = 0;
        EXPECT_STREQ(vp->var((char *)c.in, 0), c.out) << c.in << " api " << c.api;
    }
    vp->api = api;
    vp->model2x = m2;
    vp->model3 = m3;
}

// Statements the language does not have, and other faults, set their marks.
TEST(ShaderTargetTexts, ErrorMarks) {
    struct Case {
        const char *code;
        int mark;
    } cases[] = {
        {"bogus;\noPos = iPos;\n", VP_ERR_SYNTAX},
        {"oPos = a == b;\n", VP_ERR_SYNTAX},
        {"x = nothing * 2.0;\noPos = x;\n", VP_ERR_UNDEFINED},
        {"rep(2);\noPos = iPos;\n", VP_ERR_LOOP},
        {"r0.x = iPos;\noPos = r0;\n", VP_ERR_MODIFIERS},
        {"r0.xyzwx = iPos;\noPos = r0;\n", VP_ERR_MODIFIERS},
        {"while (r0.x);\nendwhile;\noPos = iPos;\n", VP_ERR_SYNTAX},
        {"switch(x);\noPos = iPos;\n", VP_ERR_SYNTAX},
        {"p = iPos;\np.x = iter(4);\noPos = p;\n", VP_ERR_SYNTAX},
    };
    for (auto &c : cases) {
        std::string s = std::string("[VERTEXFORMAT]\nXYZ\n[TECHNIQUE]\n[POSITION]\n") + c.code;
        Translated t(s.c_str());
        EXPECT_EQ(t.result, 0) << c.code;
        EXPECT_EQ(t->error_marks[c.mark], 1) << c.code;
    }
    // An unknown operand is reported with its sign.
    for (const char *code : {"x = -foo;\noPos = iPos;\n", "x.y = -bar.x;\noPos = iPos;\n"}) {
        std::string s = std::string("[VERTEXFORMAT]\nXYZ\n[TECHNIQUE]\n[POSITION]\n") + code;
        Translated t(s.c_str());
        EXPECT_EQ(t->error_marks[VP_ERR_UNDEFINED], 1) << code;
        EXPECT_STREQ(t->undefined_name, code[1] == '.' ? "-bar.x" : "-foo") << code;
    }
    // A user-function call with a missing or unknown argument.
    Translated f("[VERTEXFORMAT]\nXYZ\n[TECHNIQUE]\n[FUNCTIONS]\nvec4 g(vec4 a, vec4 b)\n{\n r0 = a + b;\n r0;\n};\n"
                 "[POSITION]\noPos = g(iPos);\n");
    EXPECT_EQ(f.result, 0);
    EXPECT_EQ(f->error_marks[VP_ERR_PARAMETERS], 1);
    EXPECT_STREQ(f->undefined_name, "forgetten : \"b\"");
}

}  // namespace

namespace {

// Statement forms: the lines each one writes into a GLSL vertex program,
// and the width error of the component-wise functions.
TEST(ShaderTargetTexts, StatementFormLines) {
    struct Case {
        const char *code;
        V lines;  // the lines of the vertex program
        bool widthError;
    } cases[] = {
        // A two-component constructor into a whole register writes xy and
        // answers "r0.xy"; the statement's copy of that answer keeps the
        // width (GLSL cannot assign two components to four).
        {"p = vec2(iPos.x, iPos.y);\noPos = p;\n",
         {"r0.xy = vec2( VertexPosition.x, VertexPosition.y )", "r0.xy = r0.xy", "gl_Position = r0"}, false},
        // Each compiled component keeps its own temporary up to the line.
        {"p = vec3(iPos.x * 2.0, iPos.y * 2.0, iPos.z);\noPos = p;\n",
         {"r1.x = VertexPosition.x * 2.0", "r2.x = VertexPosition.y * 2.0",
          "r0.xyz = vec3( r1.x, r2.x, VertexPosition.z )", "r0.xyz = r0.xyz", "gl_Position = r0"}, false},
        // Missing matrix elements are zeros, up to sixteen.
        {"m = mat4(iPos.x, iPos.y);\noPos = iPos * m;\n",
         {"mat4 m = mat4( VertexPosition.x, VertexPosition.y, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, "
          "0.0, 0.0, 0.0 )",
          "gl_Position = VertexPosition * m"},
         false},
        // A saturated product clamps in its own line; the plain one does not.
        {"p = mul_sat(iPos, iNorm);\np = mul(p, iPos);\noPos = p;\n",
         {"r0.xyz = clamp( VertexPosition.xyz * VertexNormal , 0.0, 1.0)", "r0 = r0 * VertexPosition",
          "gl_Position = r0"},
         false},
        // A dot product into a whole register is written into x and spread
        // over every component; into one component it writes that one.
        {"p = iPos;\np.w = dot(iPos, iNorm);\nq = dot(iPos, iNorm);\noPos = p + q;\n",
         {"r0 = VertexPosition", "r0.w = dot( VertexPosition.xyz , VertexNormal.xyz )",
          "r1.x = dot( VertexPosition.xyz , VertexNormal.xyz )", "r1 = r1.xxxx", "gl_Position = r0 + r1"},
         false},
        // normalize: the normalised xyz and a zero w.
        {"p = normalize(iNorm);\noPos = p;\n", {"r0.xyz = normalize( VertexNormal.xyz )", "r0.w = 0.0", "gl_Position = r0"},
         false},
        // Into fewer components: the normal of the xyz, no w.
        {"p = iPos;\np.xyz = normalize(iPos2);\noPos = p;\n",
         {"r0 = VertexPosition", "r0.xyz = normalize( VertexPosition2.xyz )", "gl_Position = r0"}, false},
        {"p = iPos;\np.xy = normalize(iPos2);\noPos = p;\n",
         {"r0 = VertexPosition", "r0.xy = (normalize( VertexPosition2.xyz )).xy", "gl_Position = r0"}, false},
        {"p = iPos;\np.x = normalize(iPos2);\noPos = p;\n",
         {"r0 = VertexPosition", "r0.x = (normalize( VertexPosition2.xyz )).x", "gl_Position = r0"}, false},
        // One minus an operand is one operand where an argument is simple;
        // in an expression "1-x" is a difference, of one component against
        // the operand's.
        {"p = mul(iPos, 1-iPos2);\noPos = p;\n", {"r0 = VertexPosition * (1.0-VertexPosition2)", "gl_Position = r0"}, false},
        {"p = iPos - (1-iPos2);\noPos = p;\n", {}, true},
        {"k = 0.25;\nk = 1-k;\noPos = iPos * k;\n", {"float k;", "k = 0.25", "k = 1.0 - k", "gl_Position = VertexPosition * k"},
         false},
        // The reciprocal reads w, or a scalar whole.
        {"p = rcp(iPos);\noPos = p;\n", {"r0 = vec4(1.0 / VertexPosition.w)", "gl_Position = r0"}, false},
        {"k = 0.25;\nk = rcp(k);\noPos = iPos * k;\n", {"float k;", "k = 0.25", "k = 1.0 / k", "gl_Position = VertexPosition * k"},
         false},
        // The argument's width chooses the destination's selector; the
        // statement copies that answer into the register.
        {"p = log2(iPos.xy);\noPos = p;\n", {"r0.xy = log2( VertexPosition.xy )", "r0.xy = r0.xy", "gl_Position = r0"}, false},
        {"p = clamp(iPos.xyz, 0.0, 1.0);\noPos = p;\n",
         {"r0.xyz = clamp( VertexPosition.xyz , 0.0 , 1.0 )", "r0.xyz = r0.xyz", "gl_Position = r0"}, false},
        // A wider argument than the destination is an error, in every
        // component-wise function; the same argument narrowed is not.
        {"p = iPos;\np.x = sqrt(iPos);\noPos = p;\n", {}, true},
        {"p = iPos;\np.x = cos(iNorm);\noPos = p;\n", {}, true},
        {"p = iPos;\np.x = sqrt(iPos.x);\noPos = p;\n", {"r0 = VertexPosition", "r0.x = sqrt( VertexPosition.x )",
                                                       "gl_Position = r0"}, false},
        // The loop counter of the second loop.
        {"p = iPos;\nrep(2);\n rep(2);\n  p = iter(1);\n endrep;\nendrep;\noPos = p;\n",
         {"r0 = VertexPosition", "for (int a0=0;a0<2;a0++)", "{", "for (int b1=0;b1<2;b1++)", "{",
          // The counter goes to x; the statement copies that answer into
          // the whole register.
          "r0.x = float(b1)", "r0 = vec4(r0.x)", "}", "}", "gl_Position = r0"}, false},
        // Into a float local, the counter is written whole.
        {"k = 0.5;\nrep(2);\n k = iter(0);\nendrep;\noPos = iPos * k;\n",
         {"float k;", "k = 0.5", "for (int a0=0;a0<2;a0++)", "{", "k = float(a0)", "}", "gl_Position = VertexPosition * k"},
         false},
        // Blended transforms: the blend, t.w (1 for a point, 0 for a normal),
        // then the transform; the five-argument normal has w = 0.
        {"p = interpolate(iPos, iPos2, iNorm.x, M);\noPos = p;\n",
         {"r1.xyz = VertexPosition2.xyz - VertexPosition.xyz", "r1.xyz = r1.xyz * VertexNormal.x + VertexPosition.xyz",
          "r1.w = 1.0", "r0 = M * r1", "gl_Position = r0"}, false},
        {"p = normal_interpolate(iNorm, iNorm2, iPos.x, M);\noPos = p;\n",
         {"r1.xyz = VertexNormal2.xyz - VertexNormal.xyz", "r1.xyz = r1.xyz * VertexPosition.x + VertexNormal.xyz",
          "r1.w = 0.0", "r0 = M * r1", "gl_Position = r0"}, false},
        // The five-argument normal: x, y and z against the matrix's first
        // three columns, and w = 0.
        {"p = normal_interpolation(iNorm, iNorm2, iPos.x, iPos.y, M);\noPos = p;\n",
         {"r1.xyz = VertexNormal.xyz * VertexPosition.x", "r1.xyz = VertexNormal2.xyz * VertexPosition.y + r1.xyz",
          "r0.x = dot( M[0].xyz , r1.xyz )", "r0.y = dot( M[1].xyz , r1.xyz )", "r0.z = dot( M[2].xyz , r1.xyz )",
          "r0.w = 0.0", "gl_Position = r0"}, false},
    };
    for (auto &c : cases) {
        std::string s = std::string("[VERTEXFORMAT]\nXYZ NORMAL MORPH\n[DEFINES]\nMATRIX M;\n[TECHNIQUE]\n[POSITION]\n") +
                        c.code;
        Translated t(s.c_str());
        EXPECT_EQ(t->error_marks[VP_ERR_MODIFIERS], c.widthError ? 1 : 0) << c.code;
        if (c.widthError) continue;
        EXPECT_EQ(t.result, 1) << c.code;
        EXPECT_EQ(Lines(t->vs_body[0]), c.lines) << c.code;
        std::string text = Vsh(t);
        EXPECT_EQ(ValidateGLSL(text, "vert"), "") << text;
    }
}

// Doubled parentheses lose one pair per level: the lines are those of the
// single pair.
TEST(ShaderTargetTexts, DoubledParenthesesReadAsOnePair) {
    const struct {
        const char *doubled, *single;
    } cases[] = {
        {"q = ((p));", "q = (p);"},
        {"q = ((p + a)) * 2.0;", "q = (p + a) * 2.0;"},
        {"q = (((p + a)));", "q = (p + a);"},
        {"q = ((p)) * ((a));", "q = (p) * (a);"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.doubled);
        const std::string head = "[VERTEXFORMAT]\nXYZ NORMAL\n[TECHNIQUE]\n[POSITION]\np = iPos;\na = iNorm;\n";
        const std::string tail = "\noPos = q;\n";
        Translated d((head + c.doubled + tail).c_str()), s((head + c.single + tail).c_str());
        ASSERT_EQ(s.result, 1);
        EXPECT_EQ(d.result, 1);
        EXPECT_EQ(Lines(d->vs_body[0]), Lines(s->vs_body[0]));
        const std::string text = Vsh(d);
        EXPECT_EQ(ValidateGLSL(text, "vert"), "") << text;
    }
}

}  // namespace

namespace {

// A float value assigned to a register, an output or "Out" goes into it; only
// a plain new name becomes a float local. Every text is valid GLSL.
TEST(ShaderTargetTexts, FloatValuesIntoRegistersAndOutputs) {
    struct Case {
        const char *script;
        bool fragment;
        V lines;
    } cases[] = {
        {"[VERTEXFORMAT]\nXYZ DIFFUSE\n[TECHNIQUE]\n[POSITION]\noPos = iPos;\n[DIFFUSE]\noDiffuse = 0.5;\n", false,
         {"gl_Position = VertexPosition", "gl_FrontColor = vec4(0.5)"}},
        {"[VERTEXFORMAT]\nXYZ\n[TECHNIQUE]\n[POSITION]\nr0 = 1.0;\noPos = iPos * r0;\n", false,
         {"r0 = vec4(1.0)", "gl_Position = VertexPosition * r0"}},
        {"[VERTEXFORMAT]\nXYZ\n[TECHNIQUE]\n[POSITION]\nk = 0.5;\noPos = iPos * k;\n", false,
         {"float k;", "k = 0.5", "gl_Position = VertexPosition * k"}},
        {"[VERTEXFORMAT]\nXYZ\n[TECHNIQUE]\n[POSITION]\noPos = iPos;\n[SHADER]\nOut = 0.5;\n", true,
         {"", "vec4 r0", "", "r0 = vec4(0.5)", "gl_FragColor = r0"}},
        // The depth output is one float.
        {"[VERTEXFORMAT]\nXYZ\n[TECHNIQUE] DEPTH\n[POSITION]\noPos = iPos;\n[SHADER]\nOut = 1.0;\nDepth = 0.5;\n", true,
         {"", "vec4 r0", "", "r0 = vec4(1.0)", "gl_FragDepth = 0.5", "gl_FragColor = r0"}},
        {"[VERTEXFORMAT]\nXYZ\n[TECHNIQUE] DEPTH\n[POSITION]\noPos = iPos;\n[SHADER]\nc = Position;\nDepth = c.z;\n"
         "Out = c;\n",
         true, {"", "vec4 r0", "vec4 r1", "", "r1 = gl_FragCoord", "gl_FragDepth = r1.z", "r0 = r1", "gl_FragColor = r0"}},
    };
    for (auto &c : cases) {
        Translated t(c.script);
        ASSERT_EQ(t.result, 1) << c.script;
        EXPECT_EQ(Lines(c.fragment ? t->ps_body[0] : t->vs_body[0]), c.lines) << c.script;
        std::string text = c.fragment ? Psh(t) : Vsh(t);
        EXPECT_EQ(ValidateGLSL(text, c.fragment ? "frag" : "vert"), "") << text;
    }
}

// The target-code rules as the translator's own path gives them: the name
// maps of each form, the fragment colour's register, the declaration pass,
// the names the checks know, float locals and the statements that write no
// line, and the CPU emulator's bracketed operands.
TEST(ShaderTargetRules, NameMapsOfEachForm) {
    const struct {
        const char *form;
        unsigned io;
        unsigned char model2x, model3;
        const char *ipos, *address, *opos;  // null: no pair
    } cases[] = {
        {"Metal", 0x1000000, 1, 1, "v0", "a0.x", "o.p0"},
        {"Direct3D assembly", 2, 0, 0, "v0", "a0.x", "oPos"},
        {"Direct3D MODEL2X keeps the register inputs", 2, 1, 0, "v0", "a0.x", "oPos"},
        {"HLSL", 2, 1, 1, nullptr, "a0.x", "o.p0"},
        // The emulator keeps the assembly output names its reader knows.
        {"CPU emulator with a model 3 technique", 0x4000, 1, 1, "v0", "a0.x", "oPos"},
        {"GLSL", 1, 1, 1, "VertexPosition", "A0.x", "gl_Position"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.form);
        CVertexProgram *vp = new CVertexProgram();
        vp->reset();
        vp->model2x = c.model2x;
        vp->model3 = c.model3;
        vp->setIO(c.io);
        VPRegisterPair *ipos = vp->is_input("iPos"), *address = vp->is_input("Address");
        EXPECT_STREQ(ipos ? ipos->translation : nullptr, c.ipos);
        EXPECT_STREQ(address ? address->translation : nullptr, c.address);
        const VPRegisterPair *opos = nullptr;
        for (int i = 0; i < vp->output_register_count; i++)
            if (strcmp(vp->output_registers[i].name, "oPos") == 0) opos = &vp->output_registers[i];
        EXPECT_STREQ(opos ? opos->translation : nullptr, c.opos);
        vp->Free();
        delete vp;
    }
}

TEST(ShaderTargetRules, StatementsAndChecksOfTheGlslRoad) {
    const char *head = "[VERTEXFORMAT]\nXYZ\n[DEFINES]\nVECTOR k;\n[TECHNIQUE]\n[POSITION]\n";
    const struct {
        const char *what, *code;
        int result;
        V lines;  // the vertex program's lines, when it translates
    } cases[] = {
        {"a value that holds float anywhere makes a float local",
         "p = iPos;\nt = 1.0 - float(k.x);\noPos = p;\noPos.x = t;\n", 1,
         // The chain: the first term copied into the sum, the rest added to it.
         {"r0 = VertexPosition", "float t;", "t = 1.0", "r2.x = float( k.x )", "t = t - r2.x", "gl_Position = r0",
          "gl_Position.x = t"}},
        {"the declaration pass gives a float local a register too", "x = 0.5;\np = iPos * x;\noPos = p;\n", 1,
         {"float x;", "x = 0.5", "r1 = VertexPosition * x", "gl_Position = r1"}},
        {"a condition's operands are translated as they stand, with no temporary",
         "p = iPos;\nif (p.x*2.0 > k.x)\n{\np.y = 1.0;\n}\noPos = p;\n", 1,
         {"r0 = VertexPosition", "if (r0.x*2.0>k.x)", "{", "r0.y = 1.0", "}", "gl_Position = r0"}},
        {"a loop word without its parentheses writes nothing", "p = iPos;\nrep;\noPos = p;\n", 1,
         {"r0 = VertexPosition", "gl_Position = r0"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Translated t((std::string(head) + c.code).c_str());
        ASSERT_EQ(t.result, c.result);
        if (!c.result) continue;
        EXPECT_EQ(Lines(t->vs_body[0]), c.lines);
        std::string text = Vsh(t);
        EXPECT_EQ(ValidateGLSL(text, "vert"), "") << text;
    }

    // Texts written as their statements say, which GLSL then refuses: the
    // effect fails when the renderer compiles it.
    const struct {
        const char *what;
        std::string script;
        const char *line;
    } refused[] = {
        {"a numeric literal destination", std::string(head) + "p = iPos;\n1.0 = p.x;\noPos = p;\n", "1.0 = r0.x;"},
        {"a return narrower than its function's type",
         "[VERTEXFORMAT]\nXYZ\n[TECHNIQUE]\n[FUNCTIONS]\nvec4 g(vec4 a)\n{\n r0 = a;\n r0.xy;\n};\n"
         "[POSITION]\noPos = g(iPos);\n",
         "return r0.xy;"},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.what);
        Translated t(c.script.c_str());
        ASSERT_EQ(t.result, 1);
        std::string text = Vsh(t);
        EXPECT_NE(text.find(c.line), std::string::npos) << text;
        EXPECT_NE(ValidateGLSL(text, "vert"), "") << text;
    }

    // A [DEFINES] parameter is a known name in the fragment program too:
    // written there, it is no unread variable.
    Translated p("[VERTEXFORMAT]\nXYZ\n[DEFINES]\nVECTOR tint;\n[TECHNIQUE]\n[POSITION]\noPos = iPos;\n[SHADER]\n"
                 "c = Diffuse;\ntint = c;\nOut = c;\n");
    ASSERT_EQ(p.result, 1);
    EXPECT_EQ(p->error_marks[VP_ERR_UNUSED], 0);

    // The fragment colour "Out" holds r0 from the program's start.
    Translated f("[VERTEXFORMAT]\nXYZ\n[TECHNIQUE]\n[POSITION]\noPos = iPos;\n[SHADER]\nc = Diffuse;\nOut = c * 0.5;\n");
    ASSERT_EQ(f.result, 1);
    EXPECT_EQ(Lines(f->ps_body[0]), (V{"", "vec4 r0", "vec4 r1", "", "r1 = gl_Color", "r0 = r1 * 0.5", "gl_FragColor = r0"}));

    // A one-line condition without break, continue or discard writes no
    // line and is no error; a texture is not among the names the checks
    // know.
    CVertexProgram *vp = new CVertexProgram();
    vp->reset();
    vp->api = 1;
    vp->model3 = vp->model2x = 1;
    vp->setIO(1);
    CList<Code> list;
    char condition[] = "if(r0.x>r1.x)r2=r3";
    vp->compile_code(condition, &list, 0);
    EXPECT_EQ(Lines(list), V{});
    EXPECT_EQ(vp->error_marks[VP_ERR_SYNTAX], 0);
    vp->texture_names[0] = strdup("base");
    vp->texture_count = 1;
    EXPECT_EQ(vp->isbasicdefined("base"), -1);
    EXPECT_EQ(vp->isbasicdefined("oPos.xyz"), 666);
    EXPECT_EQ(vp->isbasicdefined("r12"), 666);
    list.Free();
    vp->Free();
    delete vp;
}

// Bracketed sources of the CPU emulator are read relative to the address
// register, whatever the brackets hold.
TEST(ShaderTargetRules, EmulatorBracketedSourcesAreRelative) {
    std::unique_ptr<CEmulatedVertexProgram> p{new CEmulatedVertexProgram()};
    ASSERT_TRUE(p->Init());
    p->Set(2, 1, 2, 3, 4);
    ASSERT_TRUE(p->Add(EVP_MOV, "r0", "c[5]", nullptr));
    EXPECT_EQ(p->instructions[0].relative, 1);
    ASSERT_TRUE(p->Add(EVP_ADD, "r1", "r0", "c[2+a0.x]"));
    EXPECT_EQ(p->instructions[1].relative, 2);
    ASSERT_TRUE(p->Add(EVP_ADD, "r1", "r0", "c2"));
    EXPECT_EQ(p->instructions[2].relative, 0);
    p->Free();
}

}  // namespace
