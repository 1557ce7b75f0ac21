// Rules of the translator's reading side, each row a script read by
// read_shader as the renderer reads it (flags 0x43801) and what the reading
// must give: declarations and their lines, and where a report places its
// statement.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shader/diagnostics.h"
#include "shader/vertex_program.h"
#include "shader_test_util.h"

namespace {

using V = std::vector<std::string>;

// A [DEFINES] body is read into the parameter table; the declaration lines
// of the script's own parameters come before the five built-in constants.
TEST(ReadingRules, Declarations) {
    struct Row {
        const char *defines;
        int result;
        V lines;  // the script's own vertex declaration lines
    } rows[] = {
        // A CONST body is checked only when it holds "=" and no "[".
        {"CONST zero;", 1, {"const vec4 zero = vec4( 0.00000000,0.00000000,0.00000000,0.00000000 );"}},
        {"CONST k.x;", 1, {"const vec4 k.x = vec4( 0.00000000,0.00000000,0.00000000,0.00000000 );"}},
        {"CONST =1,2;", 1, {"const vec4  = vec4( 1.00000000,2.00000000,0.00000000,0.00000000 );"}},
        {"CONST k = 1.0f,0,0,0;", 0, {}},
        // An array count is read as a decimal integer: 0, or a text that is
        // no number, takes no slot and declares nothing.
        {"MATRIX Z[0]; VECTOR w;", 1, {"uniform vec4 w;"}},
        {"VECTOR v[abc]; VECTOR w;", 1, {"uniform vec4 w;"}},
        {"MATRIX P[2]; VECTOR w;", 1, {"uniform mat4 P[2];", "uniform vec4 w;"}},
    };
    for (const Row &r : rows) {
        std::string script = std::string("[DEFINES]\n") + r.defines + "\n[TECHNIQUE]\n[POSITION]\noPos = iPos;\n";
        Translated t(script.c_str());
        EXPECT_EQ(t.result, r.result) << r.defines;
        if (!r.result) {
            EXPECT_EQ(t->error_marks[VP_ERR_SYNTAX], 1) << r.defines;
            continue;
        }
        V lines = Lines(t->vs_uniforms);
        V own;
        for (const std::string &l : lines)
            if (l.find("trigo_") == std::string::npos && !l.empty()) own.push_back(l);
        EXPECT_EQ(own, r.lines) << r.defines;
    }
}

// The obsolete statement of a "Deprecated unused variable" report is looked
// for from the failing statement's line on: here it stands before that
// line in the translated technique and again after it in the next one.
TEST(ReadingRules, ObsoleteStatementIsFoundAfterTheFailingStatement) {
    const char *script =
        "[TECHNIQUE]\n"        // 0
        "[PASS0]\n"            // 1
        "[POSITION]\n"         // 2
        "u = iPos;\n"          // 3
        "oPos = iNorm;\n"      // 4: the last statement translated
        "[TECHNIQUE] MODEL3\n" // 5
        "[PASS0]\n"            // 6
        "[POSITION]\n"         // 7
        "u = iPos;\n"          // 8
        "oPos = u;\n";
    const unsigned char strict = STRICTSHADER;
    STRICTSHADER = 1;
    Translated t(script);
    STRICTSHADER = strict;
    EXPECT_EQ(t.result, 0);
    ASSERT_EQ(t->error_marks[VP_ERR_UNUSED], 1);
    char message[VP_MESSAGE_SIZE];
    std::string copy = script;
    ErrorManagement(t.vp, &copy[0], message);
    EXPECT_STREQ(message, "Deprecated unused variable in line : 8 : \"u=iPos\" obsolete : \"u\"");
}

}  // namespace
