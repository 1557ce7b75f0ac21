// Rules of the statement translation, each row a script read by read_shader
// as the renderer reads it (flags 0x43801): the lines a statement writes,
// or the error mark it sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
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

// Names that hold every temporary register the statement does not need
// for itself: a statement that needs one more for its own work cannot be
// translated and fails the effect, naming what needed the register; with
// one register left over the same statement reads.
TEST(StatementRules, AStatementWithNoFreeRegisterIsRefused) {
    const struct {
        const char *what, *statement, *name;
        int needs;  // registers the statement takes
    } rows[] = {
        {"a computed index", "oDiffuse = arr[n1.x];", "arr[n1.x]", 1},
        {"an expression argument of a user function", "oDiffuse = f(n0 + n1);", "n0+n1", 1},
        {"an expression argument of a macro, after its parameter", "oDiffuse = same(n0 + n1);", "n0+n1", 2},
        {"the temporary of a form", "oDiffuse = normalize(n0 + n1);", "n0+n1", 1},
        {"a sum into an output: the sum apart, after the scratch", "oDiffuse = n0 + n1 + n2;", "n0+n1+n2", 2},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        for (int names : {33 - r.needs, 32 - r.needs}) {
            std::string script = "[VERTEXFORMAT]\nXYZ DIFFUSE\n[DEFINES]\nVECTOR a;\nVECTOR arr[4];\n[TECHNIQUE]\n"
                                 "[MACROS]\nsame(x)\n{\n x;\n}\n"
                                 "[FUNCTIONS]\nvec4 f(vec4 p)\n{\n q = p * 0.5;\n q;\n};\n[POSITION]\n";
            for (int k = 0; k < names; k++) script += "n" + std::to_string(k) + " = a * " + std::to_string(k) + ".0;\n";
            script += "oPos = iPos;\n[DIFFUSE]\n";
            const int line = 20 + names;  // counted from 0
            script += r.statement;
            script += "\n";
            for (int k = 0; k < names; k++) script += "oDiffuse = oDiffuse + n" + std::to_string(k) + ";\n";
            Translated t(script.c_str());
            std::string all;
            for (const std::string &l : Lines(t->vs_body[0])) all += l + "\n";
            if (names == 32 - r.needs) {
                EXPECT_EQ(t.result, 1) << t->error_text << "\n" << all;
                // Each name keeps its register: only its own line writes it.
                std::vector<int> writes(32, 0);
                for (const std::string &l : Lines(t->vs_body[0])) {
                    int n = -1, end = 0;
                    if (sscanf(l.c_str(), "r%d%n", &n, &end) == 1 && n >= 0 && n < 32 && (l[end] == ' ' || l[end] == '.'))
                        writes[n]++;
                }
                for (int k = 0; k < names; k++) EXPECT_EQ(writes[k], 1) << "r" << k << "\n" << all;
                continue;
            }
            EXPECT_EQ(t.result, 0) << all;
            EXPECT_EQ(t->error_marks[VP_ERR_UNDEFINED], 1) << all;
            char message[VP_MESSAGE_SIZE];
            std::string copy = script;
            ErrorManagement(t.vp, &copy[0], message);
            std::string stmt = r.statement;
            stmt.erase(std::remove(stmt.begin(), stmt.end(), ' '), stmt.end());
            stmt.pop_back();
            EXPECT_EQ(std::string(message), "Something undefined in line : " + std::to_string(line) + " : \"" + stmt +
                                                "\" unknown \"" + r.name + "\"")
                << all;
        }
    }
}

}  // namespace
