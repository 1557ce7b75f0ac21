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

// An element of a constant array with a written index reads that element's
// constant register (the array is declared one register per element, as in
// the assembly form), with its selector and sign; the GLSL form reads the
// same element of its uniform array. A computed index has no CPU form.
TEST(EmulatorTranslation, ConstantArrayElementsByWrittenIndex) {
    const std::string defines = "[VERTEXFORMAT]\nXYZ NORMAL DIFFUSE\n[DEFINES]\nVECTOR k;\nVECTOR pal[4];\n"
                                "[TECHNIQUE]\n[POSITION]\n";
    // Element e, component c of the array holds 10 e + c.
    struct Case {
        const char *statement;
        float x, y, z;  // the position of the vertex (1, 2, 3) comes out as
    } cases[] = {
        {"oPos = iPos + pal[2];", 21, 23, 25},
        {"oPos = iPos + pal[0];", 1, 3, 5},
        {"oPos = iPos + pal[3].x;", 31, 32, 33},
        {"oPos = iPos - pal[1];", -9, -9, -9},
        {"oPos = pal[1] * pal[2].y;", 210, 231, 252},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.statement);
        Translated t((defines + c.statement + "\n").c_str(), kTranslationCpuFlags);
        ASSERT_EQ(t.result, 1) << t->error_text;
        ASSERT_FALSE(t->is_constant("pal"));
        ASSERT_TRUE(t->is_constant("pal0"));
        const int first = t->found_index;
        CEmulatedVertexProgram *p = t->cpu_programs[0];
        for (int e = 0; e < 4; e++)
            for (int k = 0; k < 4; k++) p->constants[first + e][k] = (float)(10 * e + k);
        const float pos[3] = {1, 2, 3};
        ASSERT_EQ(p->Exec(1, pos, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 4, 0, nullptr,
                          nullptr, 0),
                  1);
        EXPECT_EQ(p->output_positions[0], c.x);
        EXPECT_EQ(p->output_positions[1], c.y);
        EXPECT_EQ(p->output_positions[2], c.z);
    }

    const std::string element = defines + "oPos = iPos + pal[2];\n";
    Translated glsl(element.c_str());
    ASSERT_EQ(glsl.result, 1) << glsl->error_text;
    char *vs = glsl->get_string_vsh(0);
    ASSERT_NE(vs, nullptr);
    EXPECT_NE(std::string(vs).find("uniform vec4 pal[4];"), std::string::npos) << vs;
    EXPECT_NE(std::string(vs).find("gl_Position = VertexPosition + pal[2]"), std::string::npos) << vs;
    free(vs);
    // The assembly form reads the element's register: k is c0, pal c1 to c4.
    Translated assembly(element.c_str(), 0x43800);
    ASSERT_EQ(assembly.result, 1) << assembly->error_text;
    vs = assembly->get_string_vsh(0);
    ASSERT_NE(vs, nullptr);
    EXPECT_NE(std::string(vs).find("add oPos,v0,c3"), std::string::npos) << vs;
    free(vs);

    Translated computed((defines + "oPos = iPos + pal[k];\n").c_str(), kTranslationCpuFlags);
    EXPECT_EQ(computed.result, 0);
    EXPECT_NE(std::string(computed->error_text).find("computed index"), std::string::npos) << computed->error_text;
    // Past the last element there is no such constant.
    Translated past((defines + "oPos = iPos + pal[4];\n").c_str(), kTranslationCpuFlags);
    EXPECT_EQ(past.result, 0);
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
