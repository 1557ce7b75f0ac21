// The translator's CPU target: statements become emulator instructions on
// the operand texts the forms write, each operand resolved to a register
// when the instruction is added; an operand that names no register leaves
// the instruction without it, and such a program is not run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "shader/emulator.h"
#include "shader/vertex_program.h"
#include "shader_test_util.h"

namespace {

const unsigned kTranslationCpuFlags = 0x47800;

std::string Script(const char *body) {
    return std::string("[VERTEXFORMAT]\nXYZ NORMAL DIFFUSE\n[DEFINES]\nVECTOR light;\nMATRIX WORLD;\n"
                       "[TECHNIQUE]\n[POSITION]\n") +
           body + "\n";
}

TEST(EmulatorTranslation, StatementsBecomeInstructions) {
    Translated t(Script("oPos = iPos *4 WORLD;\noDiffuse = iDiffuse;").c_str(), kTranslationCpuFlags);
    ASSERT_EQ(t.result, 1) << t->error_text;
    ASSERT_EQ(t->get_pass_count(), 1);
    CEmulatedVertexProgram *p = t->cpu_programs[0];
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->instruction_count, 2);
    ASSERT_TRUE(t->is_constant("WORLD"));
    int world = t->found_index;
    // The transform reads the matrix slot of the parameter's constant.
    const CS_Code &a = p->instructions[0], &b = p->instructions[1];
    EXPECT_EQ(a.opcode, EVP_M4X4);
    EXPECT_EQ(a.source1, p->GetPrm(3, 0));
    EXPECT_EQ(a.matrix, p->matrix_slots[world]);
    EXPECT_EQ(a.destination, p->GetPrm(10, 0));
    EXPECT_EQ(b.opcode, EVP_MOV);
    EXPECT_EQ(b.source1, p->GetPrm(5, 0));
    EXPECT_EQ(b.destination, p->GetPrm(12, 0));

    // A row vector times the matrix: the translation in elements 12 to 14.
    CMatrix m;
    for (int i = 0; i < 16; i++) m.m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    m.m[12] = 10;
    m.m[13] = 20;
    m.m[14] = 30;
    p->Set(world, m);
    const float pos[3] = {1, 2, 3}, col[4] = {0.5f, 0.25f, 1, 1};
    ASSERT_EQ(p->Exec(1, pos, nullptr, nullptr, nullptr, col, nullptr, nullptr, nullptr, 4, 0, nullptr, nullptr, 0),
              1);
    EXPECT_EQ(p->output_positions[0], 11.0f);
    EXPECT_EQ(p->output_positions[2], 33.0f);
    EXPECT_EQ(p->output_colours[1], 0.25f);
}

// A number is written as a literal and a parameter as its constant; a
// literal names no register, so the program does not run. A vector
// parameter is set (to zero) when the pass begins and is read as its
// constant register.
TEST(EmulatorTranslation, NumbersAndUnsetConstantsGiveNoRegister) {
    Translated t(Script("a = iPos * 0.5;\noPos = a + light;").c_str(), kTranslationCpuFlags);
    ASSERT_EQ(t.result, 1) << t->error_text;
    CEmulatedVertexProgram *p = t->cpu_programs[0];
    ASSERT_EQ(p->instruction_count, 2);
    ASSERT_TRUE(t->is_constant("light"));
    int light = t->found_index;
    EXPECT_EQ(p->instructions[0].opcode, EVP_MUL);
    EXPECT_EQ(p->instructions[0].source2, nullptr);
    EXPECT_EQ(p->instructions[1].opcode, EVP_ADD);
    EXPECT_EQ(p->instructions[1].source2, p->GetPrm(CSVP_CONSTANT, light));
    EXPECT_EQ(p->instructions[1].matrix, nullptr);
    const float pos[3] = {1, 2, 3};
    EXPECT_EQ(p->Exec(1, pos, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 4, 0, nullptr, nullptr,
                      0),
              -1);
}

// An element of a constant array with a written index is the element's
// constant (the array is declared one register per element); a computed
// index is moved into the address register and read relative to the
// array's first constant. The GLSL form reads its uniform array, the
// assembly form the element's register.
TEST(EmulatorTranslation, ConstantArrayElementsByWrittenIndex) {
    const std::string defines = "[VERTEXFORMAT]\nXYZ NORMAL DIFFUSE\n[DEFINES]\nVECTOR k;\nVECTOR pal[4];\n"
                                "[TECHNIQUE]\n[POSITION]\n";
    Translated t((defines + "oPos = iPos + pal[2];\n").c_str(), kTranslationCpuFlags);
    ASSERT_EQ(t.result, 1) << t->error_text;
    ASSERT_FALSE(t->is_constant("pal"));
    ASSERT_TRUE(t->is_constant("pal0"));
    const int first = t->found_index;
    CEmulatedVertexProgram *p = t->cpu_programs[0];
    ASSERT_EQ(p->instruction_count, 1);
    EXPECT_EQ(p->instructions[0].opcode, EVP_ADD);
    EXPECT_EQ(p->instructions[0].source1, p->GetPrm(3, 0));
    EXPECT_EQ(p->instructions[0].source2, p->GetPrm(CSVP_CONSTANT, first + 2));

    Translated computed((defines + "oPos = iPos + pal[k.x];\n").c_str(), kTranslationCpuFlags);
    ASSERT_EQ(computed.result, 1) << computed->error_text;
    CEmulatedVertexProgram *q = computed->cpu_programs[0];
    ASSERT_EQ(q->instruction_count, 2);
    EXPECT_EQ(q->instructions[0].opcode, EVP_MOV);
    EXPECT_EQ(q->instructions[0].destination, q->GetPrm(CSVP_ADDRESS, 0));
    EXPECT_EQ(q->instructions[1].opcode, EVP_ADD);
    EXPECT_EQ(q->instructions[1].relative, 2);

    const std::string element = defines + "oPos = iPos + pal[2];\n";
    Translated glsl(element.c_str());
    ASSERT_EQ(glsl.result, 1) << glsl->error_text;
    char *vs = glsl->get_string_vsh(0);
    ASSERT_NE(vs, nullptr);
    EXPECT_NE(std::string(vs).find("uniform vec4 pal[4];"), std::string::npos) << vs;
    EXPECT_NE(std::string(vs).find("gl_Position = VertexPosition + pal[2]"), std::string::npos) << vs;
    free(vs);
    // The assembly form reads the element's register: k is c0, pal c1 to c4.
    Translated assembly(element.c_str(), 0x43802);
    ASSERT_EQ(assembly.result, 1) << assembly->error_text;
    const std::vector<std::string> lines = Lines(assembly->output_lines);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "add oPos,v0,c3"), lines.end());
    // Past the last element there is no such constant.
    Translated past((defines + "oPos = iPos + pal[4];\n").c_str(), kTranslationCpuFlags);
    EXPECT_EQ(past.result, 0);
}

// The CPU form takes every statement the other forms take: swizzles are
// component masks, loops and matrix locals write their lines and no
// instruction, and a pass longer than the instruction table keeps the
// table's instructions.
TEST(EmulatorTranslation, StatementsOfEveryFormAreTranslated) {
    struct Case {
        const char *body;
        int instructions;
    } cases[] = {
        {"oPos = iPos.zyxw;", 1},
        {"p = iPos;\noPos = p.yx;", 2},
        {"k = 0.0;\nwhile (k < 3.0);\n k = k + 1.0;\nendwhile;\noPos = iPos * k;", 3},
        {"M = mat4(light, light, light, light);\noPos = iPos *4 M;", 1},
    };
    for (const Case &c : cases) {
        Translated t(Script(c.body).c_str(), kTranslationCpuFlags);
        EXPECT_EQ(t.result, 1) << c.body << ": " << t->error_text;
        EXPECT_EQ(t->cpu_programs[0]->instruction_count, c.instructions) << c.body;
    }
    Translated swizzled(Script("oPos = iPos.zyxw;").c_str(), kTranslationCpuFlags);
    EXPECT_EQ(swizzled->cpu_programs[0]->instructions[0].source1_mask, 15);

    std::string body;
    for (int i = 0; i < 70; i++) body += "p = normalize(iNorm) + light;\n";
    body += "oPos = p;";
    Translated t(Script(body.c_str()).c_str(), kTranslationCpuFlags);
    EXPECT_EQ(t.result, 1) << t->error_text;
    EXPECT_EQ(t->cpu_programs[0]->instruction_count, EVP_MAX_INSTRUCTIONS);
}

}  // namespace
