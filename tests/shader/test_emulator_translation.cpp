// The translator's CPU target: statements become emulator instructions on
// the registers of the pass, and statements without a CPU form fail the
// translation with the reason and the line.
#include <gtest/gtest.h>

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
    Translated t(Script("oPos = iPos *4 WORLD;\noDiffuse = iDiffuse * WORLD;").c_str(), kTranslationCpuFlags);
    ASSERT_EQ(t.result, 1) << t->error_text;
    ASSERT_EQ(t->get_pass_count(), 1);
    CEmulatedVertexProgram *p = t->cpu_programs[0];
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->instruction_count, 2);
    ASSERT_TRUE(t->is_constant("WORLD"));
    int world = t->found_index;
    ASSERT_TRUE(t->is_constant("light"));
    EXPECT_EQ(p->constant_set[t->found_index], 1);  // vectors are vector constants
    // A matrix on the right reads the vector as a column, on the left as a row.
    const CS_Code &a = p->instructions[0], &b = p->instructions[1];
    EXPECT_EQ(a.opcode, EVP_M4X4);
    EXPECT_EQ(a.source1, p->GetPrm(3, 0));
    EXPECT_EQ(a.matrix, p->matrix_slots[world]);
    EXPECT_EQ(a.destination, p->GetPrm(10, 0));
    EXPECT_EQ(a.transpose, 0);
    EXPECT_EQ(b.opcode, EVP_M4X4);
    EXPECT_EQ(b.transpose, 1);
    EXPECT_EQ(b.destination, p->GetPrm(12, 0));

    // Matrix slots start as the identity: the position passes through.
    const float pos[3] = {1, 2, 3}, col[4] = {0.5f, 0.25f, 1, 1};
    ASSERT_EQ(p->Exec(1, pos, nullptr, nullptr, nullptr, col, nullptr, nullptr, nullptr, 4, 0, nullptr, nullptr, 0),
              1);
    EXPECT_EQ(p->output_positions[2], 3.0f);
    EXPECT_EQ(p->output_colours[1], 0.25f);
}

TEST(EmulatorTranslation, NumbersShareConstantsAtTheTopOfTheFile) {
    Translated t(Script("a = iPos * 0.5;\nb = a + 0.5;\noPos = b * 2.0;").c_str(), kTranslationCpuFlags);
    ASSERT_EQ(t.result, 1) << t->error_text;
    CEmulatedVertexProgram *p = t->cpu_programs[0];
    EXPECT_EQ(p->constants[EVP_MAX_CONSTANTS - 1][3], 0.5f);
    EXPECT_EQ(p->constants[EVP_MAX_CONSTANTS - 2][0], 2.0f);
    EXPECT_EQ(p->constant_set[EVP_MAX_CONSTANTS - 3], 0);
    const float pos[3] = {1, 2, 3};
    ASSERT_EQ(p->Exec(1, pos, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 4, 0, nullptr, nullptr,
                      0),
              1);
    EXPECT_EQ(p->output_positions[0], 2.0f);  // (1 * 0.5 + 0.5) * 2
    EXPECT_EQ(p->output_positions[2], 4.0f);
}

TEST(EmulatorTranslation, StatementsWithoutCpuFormAreRefused) {
    struct Case {
        const char *body, *reason;
    } cases[] = {
        {"oPos = iPos.zyxw;", "component order has no CPU form"},
        {"p = iPos;\noPos = p.yx;", "component order has no CPU form"},
        {"k = 0.0;\nwhile (k < 3.0);\n k = k + 1.0;\nendwhile;\noPos = iPos * k;", "loops and branches"},
        {"M = mat4(light, light, light, light);\noPos = iPos * M;", "matrix locals"},
        {"oPos = WORLD * WORLD;", "matrix product of two matrices"},
    };
    for (const Case &c : cases) {
        Translated t(Script(c.body).c_str(), kTranslationCpuFlags);
        EXPECT_EQ(t.result, 0) << c.body;
        EXPECT_NE(std::string(t->error_text).find(c.reason), std::string::npos) << c.body << ": " << t->error_text;
    }
    // A long pass stops at the instruction table's size.
    std::string body;
    for (int i = 0; i < 70; i++) body += "p = normalize(iNorm) + light;\n";
    body += "oPos = p;";
    Translated t(Script(body.c_str()).c_str(), kTranslationCpuFlags);
    EXPECT_EQ(t.result, 0);
    EXPECT_NE(std::string(t->error_text).find("longer than 128 instructions"), std::string::npos) << t->error_text;
    EXPECT_LE(t->cpu_programs[0]->instruction_count, EVP_MAX_INSTRUCTIONS);
}

}  // namespace
