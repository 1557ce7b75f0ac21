/*
 * Tests how the shader translator's errors become messages that point back into the script. The
 * text helpers come first: numbering, compound assignments and the search for a statement.
 * ErrorManagement then builds messages from marks and texts on a CVertexProgram, set by hand
 * through Report or left by a failed read through Translated. Finally, lines of generated code are
 * traced to their script sections. Script lines expected here count from 0, with -1 for not found,
 * whereas the numbers addlineinfo prints begin at 1.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "shader/diagnostics.h"
#include "shader/vertex_program.h"
#include "shader_test_util.h"

// addlineinfo takes writable text and returns a block that the caller must free, so the result is
// copied before it is released.
static std::string Numbered(const char *text, int numbered) {
    std::string copy = text;
    char *r = addlineinfo(&copy[0], numbered);
    std::string s = r;
    free(r);
    return s;
}

TEST(ShaderDiagnostics, LineNumbering) {
    EXPECT_EQ(Numbered("a\nb", 1), "0001\ta\r\n0002\tb\r\n");
    EXPECT_EQ(Numbered("a\nb\n", 0), "a\r\nb\r\n");
    EXPECT_EQ(Numbered("", 1), "");
    std::string many;
    for (int i = 0; i < 12345; i++) many += "x\n";
    std::string out = Numbered(many.c_str(), 1);
    EXPECT_NE(out.find("1234\tx\r\n1234\tx\r\n"), std::string::npos);  // 12345 keeps four characters
    EXPECT_NE(out.find("0999\tx\r\n1000\tx\r\n"), std::string::npos);
    EXPECT_EQ(GetNumberLines("a\nb\n"), 2);
    EXPECT_EQ(GetNumberLines(""), 0);
    // Started at 0, the count includes the line of the closing brace and stops there, leaving b
    // out. Started at 1, it passes the brace that opens the text and runs to the later one, giving
    // 3.
    EXPECT_EQ(GetNumberLinesFrom("a\n}\nb", 0), 2);
    EXPECT_EQ(GetNumberLinesFrom("a\nb", 0), 2);
    EXPECT_EQ(GetNumberLinesFrom("}\na\n}\n", 1), 3);
    EXPECT_EQ(LineBug("ERROR (12,4)"), 12);
    EXPECT_EQ(LineBug("12,(4)"), -1);
    EXPECT_EQ(LineBug("no numbers"), -1);
}

TEST(ShaderDiagnostics, CompoundForms) {
    char out[64];
    // The dash shows whether out was written: a statement without a compound form leaves the
    // buffer alone. It is restored below because the successful calls overwrite it.
    strcpy(out, "-");
    PlusMoinsEgalCase("A=A+B", out);
    EXPECT_STREQ(out, "A+=B");
    PlusMoinsEgalCase("A=A-B*2", out);
    EXPECT_STREQ(out, "A-=B*2");
    strcpy(out, "-");
    PlusMoinsEgalCase("A=C+B", out);
    EXPECT_STREQ(out, "-");
    PlusMoinsEgalCase("=A+B", out);
    EXPECT_STREQ(out, "-");
}

TEST(ShaderDiagnostics, FindingStatements) {
    std::string script;
    for (int i = 0; i < 12; i++) script += "line" + std::to_string(i) + "\n";
    std::string compound = script + "  a += b\n";
    EXPECT_EQ(LineDebugReadShader(&compound[0], "a=a+b"), 12);
    EXPECT_EQ(LineDebugReadShader(&compound[0], "a+=b"), 12);
    std::string longform = script + "a = a + b;\n";
    EXPECT_EQ(LineDebugReadShader(&longform[0], "a=a+b"), 12);
    char split[] = "x\ny\nz\nw\nv\n r0 = mul(\n\n r1, c0);\n";
    EXPECT_EQ(LineDebugReadShader(split, "r0=mul(r1,c0)"), 5);
    char comment[] = "x=1;\n# y=2\n";
    EXPECT_EQ(LineDebugReadShader(comment, "y=2"), -1);
    EXPECT_EQ(LineDebugReadShader(nullptr, "y=2"), -1);
    char twice[] = "a=b\nc\na=b\n";
    EXPECT_EQ(LineDebugReadShaderXX(twice, "a=b", 1), 2);
    EXPECT_EQ(LineDebugReadShaderXX(nullptr, "a=b", 0), -1);
    char passes[] = "[PASS0]\n[POSITION]\nx=1\n[PASS1]\n[POSITION]\nx=1\n";
    EXPECT_EQ(LineDebugReadShader2(passes, "[POSITION]", 1), 4);
    EXPECT_EQ(LineDebugReadShader2(passes, "x", 0), 2);
    EXPECT_EQ(LineDebugReadShader2(passes, "=1", 0), -1);  // lines are cut at "="
}

// The message for a translator whose marks and texts are set by hand.
struct Report {
    // Neither reset nor read_shader runs, so marks and texts a test does not set stay as
    // construction left them.
    CVertexProgram *vp = new CVertexProgram();
    ~Report() { delete vp; }
    std::string Message(const char *script) {
        std::string copy = script;
        char out[VP_MESSAGE_SIZE];
        ErrorManagement(vp, &copy[0], out);
        return out;
    }
};

TEST(ShaderDiagnostics, EveryMessage) {
    const char *script = "[TECHNIQUE]\n[POSITION]\nr0 = f(a, b);\nrep(4)\nx = y;\nz = old;\n";
    struct Case {
        // Indices into error_marks, whose combination picks the wording: 0 with 3 reports an
        // undefined function or variable, 3 alone "Something undefined".
        std::vector<int> marks;
        const char *failing, *params, *obsolete, *loop, *name;
        const char *message;
        int line;
    } cases[] = {
        {{1, 0}, "r0=f(a,b)", "", "", "", "", "Semi colon error in braces in line : 2 : \"r0=f(...)\"", 2},
        {{6}, "", "", "", "rep(4)", "", "Loop rep/endrep error in line : 3 : \"rep(4)\"", 3},
        {{5}, "", "r0=f(a,b)", "", "", "forgetten : \"c\"",
         "Parameters error in line : 2 : \"r0=f(a,b)\" forgetten : \"c\"", 2},
        {{0, 3}, "r0=f(a,b)", "", "", "", "f(a,b)",
         "Undefined function in line : 2 : \"r0=f(a,b)\" unknown \"f(...)\"", 2},
        {{0, 3}, "x=y", "", "", "", "y", "Variable undefined in line : 4 : \"x=y\" unknown \"y\"", 4},
        {{3}, "x=y", "", "", "", "y", "Something undefined in line : 4 : \"x=y\" unknown \"y\"", 4},
        {{4}, "x=y", "", "z=old", "", "old",
         "Deprecated unused variable in line : 5 : \"z=old\" obsolete : \"old\"", 5},
        {{0}, "[PASS4]", "", "", "", "", "Syntax error in line : -1 : \"[PASS4]\"", -1},
        {{2}, "x=y", "", "", "", "", "Syntax error on modifiers in line : 4 : \"x=y\"", 4},
    };
    for (auto &c : cases) {
        Report r;
        for (int m : c.marks) r.vp->error_marks[m] = 1;
        strcpy(r.vp->error_text + VP_ERRTEXT_FAILING, c.failing);
        strcpy(r.vp->error_text + VP_ERRTEXT_PARAMETERS, c.params);
        strcpy(r.vp->error_text + VP_ERRTEXT_OBSOLETE, c.obsolete);
        strcpy(r.vp->loop_text, c.loop);
        // The undefined or faulty name, or the first unread variable.
        strcpy(r.vp->undefined_name, c.name);
        strcpy(r.vp->unused_name, c.name);
        EXPECT_EQ(r.Message(script), c.message);
        EXPECT_EQ(r.vp->report_line, c.line) << c.message;
    }
}

TEST(ShaderDiagnostics, ReportsOfReadingErrors) {
    const char *bad_section = "[TECHNIQUE]\n[PASS0]\n[pass4]\n";
    Translated a(bad_section);
    ASSERT_EQ(a.result, 0);
    char out[VP_MESSAGE_SIZE];
    // Translated read its own copy, so the search for the line gets a fresh one.
    std::string copy = bad_section;
    ErrorManagement(a.vp, &copy[0], out);
    EXPECT_STREQ(out, "Syntax error in line : 2 : \"[PASS4]\"");

    const char *bad_const = "[DEFINES]\nVECTOR v;\n  CONST k = 1.0f, 0, 0, 0;\n";
    Translated b(bad_const);
    copy = bad_const;
    ErrorManagement(b.vp, &copy[0], out);
    EXPECT_STREQ(out, "Syntax error in line : 2 : \"CONSTk=1.0f,0,0,0\"");

    const char *bad_function = "[TECHNIQUE]\n[FUNCTIONS]\nfloat f(float a)\n{\n a;\n}\n";
    Translated c(bad_function);
    copy = bad_function;
    ErrorManagement(c.vp, &copy[0], out);
    EXPECT_STREQ(out, "Semi colon error in braces in line : 2 : \"f(...)\"");
}

TEST(ShaderDiagnostics, MessagesFitTheBuffer) {
    Report r;
    r.vp->error_marks[VP_ERR_PARAMETERS] = 1;
    // The byte after the 511 characters, and after the 127 below, is left alone to end the text.
    memset(r.vp->error_text + VP_ERRTEXT_PARAMETERS, 'p', 511);
    memset(r.vp->undefined_name, 'n', 127);
    char small[64];
    std::string script = "x\n";
    ErrorManagement(r.vp, &script[0], small, (int)sizeof small);
    EXPECT_EQ(strlen(small), 63u);
    // With the full buffer both long texts must come through uncut. The run of p is not in the
    // script, hence line -1.
    EXPECT_EQ(r.Message("x\n").size(), strlen("Parameters error in line : -1 : \"\" ") + 511 + 127);
}

TEST(ShaderDiagnostics, GeneratedLineBackToTheScript) {
    const char *script = "[TECHNIQUE]\n[PASS0]\n[POSITION]\noPos=iPos;\n[MAPPING0]\noTexture0=iTexture0;\n"
                         "[SHADER]\nOut=Diffuse;\n";
    CVertexProgram *vp = new CVertexProgram();
    vp->pass_count = 1;
    // The first index of the line and name tables is the section, the second the pass; counts and
    // end lines are indexed by pass.
    vp->vs_section_count[0] = 2;
    vp->vs_section_line[0][0] = 3;
    vp->vs_section_line[1][0] = 6;
    strcpy(vp->vs_section_name[0][0], "[POSITION]");
    strcpy(vp->vs_section_name[1][0], "[MAPPING0]");
    vp->vs_end_line[0] = 9;
    vp->ps_section_count[0] = 1;
    vp->ps_section_line[0][0] = 12;
    strcpy(vp->ps_section_name[0][0], "[SHADER]");
    vp->ps_end_line[0] = 15;
    std::string generated;
    for (int i = 0; i < 20; i++) generated += (i == 10 ? "}\n" : "line\n");
    std::string s = script;
    EXPECT_EQ(LineDebugCompileVP(&s[0], vp, 4, &generated[0]), 2);
    EXPECT_EQ(LineDebugCompileVP(&s[0], vp, 7, &generated[0]), 4);
    EXPECT_EQ(LineDebugCompileVP(&s[0], vp, 10, &generated[0]), 1);   // between programs: the pass
    EXPECT_EQ(LineDebugCompileVP(&s[0], vp, 13, &generated[0]), 6);   // fragment code
    EXPECT_EQ(LineDebugCompileVP(&s[0], vp, 2, &generated[0]), -1);
    delete vp;
}
