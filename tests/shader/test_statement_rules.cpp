// Rules of the statement translation, each row a script read by read_shader
// as the renderer reads it (flags 0x43801): the lines a statement writes,
// or the error mark it sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "shader/diagnostics.h"
#include "shader/vertex_program.h"
#include "shader_test_util.h"

namespace {

using V = std::vector<std::string>;

bool HoldsLine(const V &lines, const std::string &l) { return std::find(lines.begin(), lines.end(), l) != lines.end(); }

TEST(StatementRules, LinesAndMarks) {
    const char *head = "[VERTEXFORMAT]\nXYZ NORMAL\n[DEFINES]\nMATRIX M;\n[TECHNIQUE]\n";
    const struct Row {
        const char *what, *code;
        int mark;  // -1: the script translates
        V lines;   // lines the vertex program holds
    } rows[] = {
        {"a name that begins with a form's name is taken by that form", "[POSITION]\np = iPos;\nq = saturation(p.xyz);\noPos = q;\n",
         -1, {"r1.xyz = clamp( r0.xyz, 0.0, 1.0 )"}},
        {"frc is a copy", "[POSITION]\np = iPos;\nq = frc(p.xy);\noPos = q;\n", -1, {"r1.xy = r0.xy"}},
        {"a one-component function result writes the destination's x",
         "[FUNCTIONS]\nfloat half(vec4 a)\n{\n r0.x = a.x * 0.5;\n r0.x;\n};\n[POSITION]\np = iPos;\np = half(p);\noPos = p;\n",
         -1, {"r0 = VertexPosition", "r0.x = half(r0)"}},
        {"iter names the counter of its number inside a loop or not", "[POSITION]\np = iPos;\np.x = iter(1);\noPos = p;\n", -1,
         {"r0.x = float(b1)"}},
        {"a sum of three components and four sets the width mark", "[POSITION]\np = iPos;\nq = p.xyz + p;\noPos = q;\n",
         VP_ERR_MODIFIERS, {}},
        {"a product of two and three components sets the width mark", "[POSITION]\np = iPos;\nq = p.xy * p.xyz;\noPos = q;\n",
         VP_ERR_MODIFIERS, {}},
        {"a non-simple divisor is computed into the x of a temporary",
         "[POSITION]\np = iPos;\nq = p / (p.x + p.y);\noPos = q;\n", -1, {"r2.x = r0.x + r0.y", "r1 = r0 / r2.x"}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        Translated t((std::string(head) + r.code).c_str());
        if (r.mark >= 0) {
            EXPECT_EQ(t.result, 0);
            EXPECT_EQ(t->error_marks[r.mark], 1);
            continue;
        }
        ASSERT_EQ(t.result, 1) << t->error_text;
        V body = Lines(t->vs_body[0]);
        std::string all;
        for (const std::string &l : body) all += l + "\n";
        for (const std::string &l : r.lines) EXPECT_TRUE(HoldsLine(body, l)) << l << "\n" << all;
    }
}

// An unknown name in a statement is reported by its kind: a variable, or a
// call of a function that does not exist.
TEST(StatementRules, UnknownNamesAreReportedByTheirKind) {
    const struct {
        const char *code, *message;
    } rows[] = {
        {"oPos = newname * 2.0;\n", "Variable undefined in line : 6 : \"oPos=newname*2.0\" unknown \"newname\""},
        {"oPos = foo(newname);\n", "Undefined function in line : 6 : \"oPos=foo(newname)\" unknown \"foo(...)\""},
    };
    for (const auto &r : rows) {
        std::string script = std::string("[VERTEXFORMAT]\nXYZ\n[DEFINES]\nVECTOR v;\n[TECHNIQUE]\n[POSITION]\n") + r.code;
        Translated t(script.c_str());
        EXPECT_EQ(t.result, 0) << r.code;
        EXPECT_EQ(t->error_marks[VP_ERR_SYNTAX], 1) << r.code;
        EXPECT_EQ(t->error_marks[VP_ERR_UNDEFINED], 1) << r.code;
        char message[VP_MESSAGE_SIZE];
        std::string copy = script;
        ErrorManagement(t.vp, &copy[0], message);
        EXPECT_STREQ(message, r.message) << r.code;
    }
}

}  // namespace
