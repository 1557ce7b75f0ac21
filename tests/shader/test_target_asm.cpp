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
    "vec4 twice(vec4 a)\n{\n r0 = a + a;\n r0;\n};\nfloat half(float b)\n{\n r0.x = b * 0.5;\n r0.x;\n};\n"
    "[POSITION]\noPos = twice(iPos);\n[DIFFUSE]\nk = half(iDiffuse.y);\noDiffuse = tint * k;\n[SHADER]\n"
    "Out = Diffuse;\n";

// User functions are subroutines after the program's "ret": arguments are
// moved into the parameter registers, the result comes back in r11, and the
// bodies keep off the registers of the caller.
TEST(ShaderAssembly, UserFunctionsAreSubroutines) {
    Translated t(kFunctions, kD3D9);
    ASSERT_EQ(t.result, 1);
    int half = t->is_constant("trigo_cst2") ? t->found_index : -1;
    ASSERT_GE(half, 0);
    EXPECT_EQ(Program(t, "vs.2.x"),
              (V{"mov r1,v0", "call l0", "mov oPos,r11", "mov r2,v5.y", "call l1", "mov r0,r11", "mul oD0,c0,r0", "ret",
                 "label l0", "add r3,r1,r1", "mov r11,r3", "ret", "label l1",
                 "mul r4.x,r2,c" + std::to_string(half) + ".w", "mov r11,r4.x", "ret", "};"}));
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

// Counted loops use an integer register defined at the top; a counter read
// by the loop lives in a register of its own; a conditional loop runs at
// most 255 rounds and leaves at the first round its condition fails.
TEST(ShaderAssembly, LoopsAndCounters) {
    const char *script = "[VERTEXFORMAT]\nXYZ DIFFUSE\n[DEFINES]\nVECTOR tint;\n[TECHNIQUE] MODEL2X\n[POSITION]\n"
                         "p = iPos;\nrep(4);\n p = p + iter(0);\n if (p.x > 2.0) break;\nendrep;\nk = 0.0;\n"
                         "while (k < 3.0);\n k = k + 1.0;\nendwhile;\noPos = p * k;\n[DIFFUSE]\noDiffuse = iDiffuse;\n";
    Translated t(script, kD3D9);
    ASSERT_EQ(t.result, 1);
    int h = t->is_constant("trigo_cst") ? t->found_index : -1;
    ASSERT_GE(h, 0);
    std::string zero = "c" + std::to_string(h) + ".x", one = "c" + std::to_string(h) + ".z";
    std::string k = "c" + std::to_string(t->constant_slots);
    EXPECT_EQ(Program(t, "vs.2.x"),
              (V{"defi i0, 4, 0, 0, 0", "defi i1, 255, 0, 0, 0", "def " + k + ", 2, 3, 0, 0", "mov r0,v0",
                 "mov r2.x," + zero, "rep i0", "mov r1.x,r2.x", "add r0,r0,r1.x", "break_gt r0.x," + k + ".x",
                 "add r2.x,r2.x," + one, "endrep", "mov r1.x," + zero, "rep i1", "break_ge r1.x," + k + ".y",
                 "add r1.x,r1.x," + one, "endrep", "mul oPos,r0,r1.x", "mov oD0,v5", "};"}));

    // vs.1.1 has no flow control: the lines stay as comments and the
    // translation fails.
    std::string plain = script;
    plain.replace(plain.find(" MODEL2X"), 8, "");
    Translated u(plain.c_str(), kD3D9);
    EXPECT_EQ(u.result, 0);
    EXPECT_EQ(u->error_marks[VP_ERR_MODIFIERS], 1);
    EXPECT_TRUE(Has(Program(u, "vs.1.1"),
                    "; [loop] for (int a0=0;a0<4;a0++) (loops and branches need shader model 2)"));
}

// A fragment is dropped by texkill on a register that is negative where the
// condition holds; comparisons in pixel programs go through cmp.
TEST(ShaderAssembly, PixelKillsAndComparisons) {
    const char *script = "[VERTEXFORMAT]\nXYZ DIFFUSE\n[TECHNIQUE] MODEL2X\n[POSITION]\noPos = iPos;\n[DIFFUSE]\n"
                         "oDiffuse = iDiffuse;\n[SHADER]\nc = Diffuse;\nif (c.a < 0.25) discard;\n"
                         "s = sge(c, Diffuse);\nOut = c * s;\n";
    Translated t(script, kD3D9);
    ASSERT_EQ(t.result, 1);
    V ps = Program(t, "ps.2.x");
    auto kill = std::find(ps.begin(), ps.end(), "texkill r0");
    ASSERT_NE(kill, ps.end());
    ASSERT_GE(kill - ps.begin(), 2);
    EXPECT_EQ(kill[-2].rfind("sub r0,r1.w,", 0), 0u) << kill[-2];  // alpha - 0.25
    EXPECT_EQ(kill[-1].rfind("cmp r0,r0,", 0), 0u) << kill[-1];
    EXPECT_TRUE(std::none_of(ps.begin(), ps.end(), [](const std::string &l) { return l.rfind("sge", 0) == 0; }));
    EXPECT_TRUE(std::any_of(kill, ps.end(), [](const std::string &l) { return l.rfind("cmp r", 0) == 0; }));
    // Constants are defined with plain numbers (no float suffix).
    V all = Lines(t->output_lines);
    for (const std::string &l : all) {
        if (l.rfind("def ", 0) == 0) {
            EXPECT_EQ(l.find('f', 3), std::string::npos) << l;
        }
    }
    EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const std::string &l) { return l.rfind("def  c", 0) == 0; }));
}

}  // namespace
