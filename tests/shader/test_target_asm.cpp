// Exact texts of the Direct3D assembly form for small scripts: subroutines,
// loops and their counters, fragment kills, and the programs of models
// without flow control.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "shader_test_util.h"

using V = std::vector<std::string>;

namespace {

const unsigned kD3D9 = 0x2 | 0x40000 | 0x2000 | 0x800 | 0x1000;

// The lines after the first line `version`, up to and including its "};".
V Program(Translated &t, const char *version) {
    V l = Lines(t->output_lines);
    auto at = std::find(l.begin(), l.end(), version);
    if (at == l.end()) return {};
    auto end = std::find(at, l.end(), "};");
    return V(at + 1, end == l.end() ? end : end + 1);
}

bool Has(const V &lines, const std::string &line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); }

const char *kFunctions =
    "[VERTEXFORMAT]\nXYZ DIFFUSE\n[DEFINES]\nVECTOR tint;\n[TECHNIQUE] MODEL2X\n[FUNCTIONS]\n"
    "vec4 twice(vec4 a)\n{\n r2 = r0 + r0;\n r2;\n};\nfloat half(float b)\n{\n r3.x = r1.x * 0.5;\n r3.x;\n};\n"
    "[POSITION]\noPos = twice(iPos);\n[DIFFUSE]\nk = half(iDiffuse.y);\noDiffuse = tint * k;\n[SHADER]\n"
    "Out = Diffuse;\n";

// User functions are subroutines after the program's "ret": each call moves
// its arguments into fresh registers (a float argument with a swizzle goes
// whole into all four components), calls the function's label and reads
// the result from r11. Each subroutine is its label, its body (the result
// moved into r11) and a "ret". A body reads its parameters in the registers
// the calls moved them into.
TEST(ShaderAssembly, UserFunctionsAreSubroutines) {
    Translated t(kFunctions, kD3D9);
    ASSERT_EQ(t.result, 1) << t->error_text;
    EXPECT_EQ(Program(t, "vs.2.x"),
              (V{"mov r0,v0", "call l0", "mov oPos,r11", "mov r1.xyzw,v5.y", "call l1", "mov r0,r11", "mul oD0,c0,r0",
                 "ret", "label l0", "add r2,r0,r0", "mov r11,r2", "ret", "label l1", "mul r3.x,r1.x,0.5f",
                 "mov r11,r3.x", "ret", "};"}));
    // A pass with [SHADER] but no pixel function ends with the colour move.
    V ps = Program(t, "ps.2.x");
    ASSERT_GE(ps.size(), 3u);
    EXPECT_EQ(V(ps.end() - 3, ps.end()), (V{"mov r0,v0", "mov oC0,r0", "};"}));

    // Without MODEL2X: no subroutines, labels or colour move, even when the
    // pass has functions it does not call.
    std::string plain = kFunctions;
    plain.replace(plain.find(" MODEL2X"), 8, "");
    plain.replace(plain.find("oPos = twice(iPos);"), 19, "oPos = iPos;");
    plain.replace(plain.find("k = half(iDiffuse.y);"), 21, "k = iDiffuse.y;");
    Translated u(plain.c_str(), kD3D9);
    ASSERT_EQ(u.result, 1);
    V all = Lines(u->output_lines);
    for (const char *never : {"ret", "label l0", "label l1", "mov oC0,r0"}) EXPECT_FALSE(Has(all, never)) << never;
}

// A body names its parameters: each reads the register its call filled. The
// vertex and the pixel subroutines come after their program's "ret", the
// pixel ones after the colour move, both numbered from 0.
TEST(ShaderAssembly, SubroutineBodiesNameTheirParameters) {
    const char *head = "[VERTEXFORMAT]\nXYZ DIFFUSE\n[DEFINES]\nVECTOR tint;\n[TECHNIQUE] MODEL2X\n";
    const struct {
        const char *what, *script, *version;
        V lines;
    } rows[] = {
        {"two vertex functions",
         "[FUNCTIONS]\nvec4 twice(vec4 a)\n{\n q = a + a;\n q;\n};\nvec4 half(vec4 b)\n{\n q = b * 0.5;\n q;\n};\n"
         "[POSITION]\noPos = twice(iPos);\n[DIFFUSE]\noDiffuse = half(tint);\n",
         "vs.2.x",
         {"mov r0,v0", "call l0", "mov oPos,r11", "mov r0,c0", "call l1", "mov oD0,r11", "ret", "label l0",
          "add r1,r0,r0", "mov r11,r1", "ret", "label l1", "mul r1,r0,0.5f", "mov r11,r1", "ret", "};"}},
        {"a pixel function",
         "[POSITION]\noPos = iPos;\n[DIFFUSE]\noDiffuse = iDiffuse;\n[PSFUNCTIONS]\nvec4 look(vec4 c)\n{\n d = c * 0.5;\n"
         " d;\n};\n[SHADER]\nOut = look(Diffuse);\n",
         "ps.2.x",
         {"mov r1,v0", "call l0", "mov r0,r11", "mov oC0,r0", "ret", "label l0", "mul r0,r1,0.5f", "mov r11,r0", "ret",
          "};"}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        Translated t((std::string(head) + r.script).c_str(), 0x40002);
        EXPECT_EQ(t.result, 1) << t->error_text;
        EXPECT_EQ(t->error_marks[VP_ERR_UNDEFINED], 0);
        V prog = Program(t, r.version);
        // The pixel program's constants and declarations come first.
        auto at = std::find(prog.begin(), prog.end(), r.lines.front());
        EXPECT_EQ(V(at, prog.end()), r.lines);
    }
}

// A function body is translated only for its subroutine: a loop left open
// in a body fails the effect with MODEL2X and is never read without it.
TEST(ShaderAssembly, FunctionBodiesAreTranslatedOnlyForSubroutines) {
    std::string script = "[VERTEXFORMAT]\nXYZ DIFFUSE\n[TECHNIQUE] MODEL2X\n[FUNCTIONS]\nvec4 twice(vec4 a)\n{\n"
                         " rep(2);\n r0 = a + a;\n r0;\n};\n[POSITION]\noPos = iPos;\n[DIFFUSE]\noDiffuse = iDiffuse;\n";
    Translated t(script.c_str(), kD3D9);
    EXPECT_EQ(t.result, 0);
    EXPECT_EQ(t->error_marks[VP_ERR_LOOP], 1);
    script.replace(script.find(" MODEL2X"), 8, "");
    Translated u(script.c_str(), kD3D9);
    EXPECT_EQ(u.result, 1) << u->error_text;
    EXPECT_EQ(Program(u, "vs.1.1"), (V{"mov oPos,v0", "mov oD0,v5", "};"}));
}

// Loops are written as the statement loop writes them for the Direct3D
// forms, in every model: counted loops name their counter, conditional
// loops their condition, and a loop counter read by iter writes nothing.
TEST(ShaderAssembly, LoopsAndCounters) {
    const char *script = "[VERTEXFORMAT]\nXYZ DIFFUSE\n[DEFINES]\nVECTOR tint;\n[TECHNIQUE] MODEL2X\n[POSITION]\n"
                         "p = iPos;\nrep(4);\n p = p + iter(0);\n if (p.x > 2.0) break;\nendrep;\nk = 0.0;\n"
                         "while (k < 3.0);\n k = k + 1.0;\nendwhile;\noPos = p * k;\n[DIFFUSE]\noDiffuse = iDiffuse;\n";
    const V lines{"mov r0,v0",     "[loop] for (int a0=0;a0<4;a0++)",
                  "{",             "mov r3,r0",
                  "add r0,r3,r2",  "if (r0.x>2.0f) break",
                  "}",             "float k;",
                  "mov k,0.0f",    "[loop] while (k<3.0f)",
                  "{",             "add k,k,1.0f",
                  "}",             "mul oPos,r0,k",
                  "mov oD0,v5",    "};"};
    Translated t(script, kD3D9);
    ASSERT_EQ(t.result, 1) << t->error_text;
    EXPECT_EQ(Program(t, "vs.2.x"), lines);

    // vs.1.1 writes the same lines.
    std::string plain = script;
    plain.replace(plain.find(" MODEL2X"), 8, "");
    Translated u(plain.c_str(), kD3D9);
    ASSERT_EQ(u.result, 1) << u->error_text;
    EXPECT_EQ(Program(u, "vs.1.1"), lines);
}

// A fragment is dropped by the statement loop's discard line; comparisons
// in pixel programs are sge and slt instructions like in vertex programs.
TEST(ShaderAssembly, PixelKillsAndComparisons) {
    const char *script = "[VERTEXFORMAT]\nXYZ DIFFUSE\n[TECHNIQUE] MODEL2X\n[POSITION]\noPos = iPos;\n[DIFFUSE]\n"
                         "oDiffuse = iDiffuse;\n[SHADER]\nc = Diffuse;\nif (c.a < 0.25) discard;\n"
                         "s = sge(c, Diffuse);\nOut = c * s;\n";
    Translated t(script, kD3D9);
    ASSERT_EQ(t.result, 1);
    V ps = Program(t, "ps.2.x");
    ASSERT_GE(ps.size(), 6u);
    EXPECT_EQ(V(ps.end() - 6, ps.end()),
              (V{"mov r1,v0", "if (r1.a<0.25f) discard", "sge r2,r1,v0", "mul r0,r1,r2", "mov oC0,r0", "};"}));
    // Constants are defined with plain numbers (no float suffix).
    V all = Lines(t->output_lines);
    for (const std::string &l : all) {
        if (l.rfind("def ", 0) == 0) {
            EXPECT_EQ(l.find('f', 3), std::string::npos) << l;
        }
    }
    EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const std::string &l) { return l.rfind("def  c", 0) == 0; }));
}

// A function's return statement is a move of its operand into r11, where
// the call reads the result, and nothing else: an operand of any form, a
// statement after it or no return at all leaves the effect readable, and
// the call is written as for any function.
TEST(ShaderAssembly, AReturnIsAMoveIntoR11) {
    const struct {
        const char *what, *body;
    } rows[] = {
        {"an expression", " q = tint * 0.5;\n q+tint;\n"},
        {"a name the body does not give", " q = tint * 0.5;\n z;\n"},
        {"a statement after the return", " q = tint * 0.5;\n q;\n q = tint;\n"},
        {"no return", " q = tint * 0.5;\n"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        std::string script = std::string("[VERTEXFORMAT]\nXYZ DIFFUSE\n[DEFINES]\nVECTOR tint;\n[TECHNIQUE] MODEL2X\n"
                                         "[FUNCTIONS]\nvec4 f(vec4 a)\n{\n") +
                             r.body + "};\n[POSITION]\noPos = iPos;\n[DIFFUSE]\noDiffuse = f(tint);\n";
        Translated t(script.c_str(), 0x40002);
        EXPECT_EQ(t.result, 1) << t->error_text;
        const V head{"mov oPos,v0", "mov r0,c0", "call l0", "mov oD0,r11", "ret", "label l0", "mul r1,c0,0.5f"};
        V prog = Program(t, "vs.2.x");
        ASSERT_GE(prog.size(), head.size() + 2);
        EXPECT_EQ(V(prog.begin(), prog.begin() + (long)head.size()), head);
        EXPECT_EQ(V(prog.end() - 2, prog.end()), (V{"ret", "};"}));
    }
}

// A call whose argument needs a register when the program's names hold all
// 32 cannot be translated: the effect fails, naming the argument.
TEST(ShaderAssembly, ACallWithNoFreeRegisterIsRefused) {
    for (int names : {32, 31}) {
        std::string script = "[VERTEXFORMAT]\nXYZ DIFFUSE\n[DEFINES]\nVECTOR tint;\n[TECHNIQUE] MODEL2X\n[FUNCTIONS]\n"
                             "vec4 f(vec4 a)\n{\n r11 = tint;\n r11;\n};\n[POSITION]\n";
        for (int k = 0; k < names; k++) script += "n" + std::to_string(k) + " = tint * " + std::to_string(k) + ".0;\n";
        script += "oPos = iPos;\n[DIFFUSE]\noDiffuse = f(n1);\n";
        for (int k = 0; k < names; k++) script += "oDiffuse = oDiffuse + n" + std::to_string(k) + ";\n";
        Translated t(script.c_str(), 0x40002);
        V vs = Program(t, "vs.2.x");
        std::string all;
        for (const std::string &l : vs) all += l + "\n";
        if (names == 31) {
            ASSERT_EQ(t.result, 1) << t->error_text;
            EXPECT_TRUE(Has(vs, "mov r31,r1")) << all;
            continue;
        }
        EXPECT_EQ(t.result, 0) << all;
        EXPECT_EQ(t->error_marks[VP_ERR_UNDEFINED], 1);
        EXPECT_STREQ(t->undefined_name, "n1");
    }
}

}  // namespace
