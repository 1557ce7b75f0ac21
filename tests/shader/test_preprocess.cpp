/*
 * Checks the text steps that turn script sections into plain statement lines and into function or
 * macro records. A section reader starts at a position, strips spaces, rewrites the statements and
 * returns malloc'd text, which the function parsers and Translate_Macros then cut into records.
 * Conditions are flattened with the register names in RIF, RIFTMP and RIFTMP2, which lie outside
 * the object and must be set first. Failures show as a null result or as a mark in error_marks
 * with the failing text in error_text.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "shader/functions.h"
#include "shader/preprocess.h"
#include "shader/vertex_program.h"

// Takes a malloc'd result.
static std::string Take(char *s) {
    // Null becomes a visible text, so a failed call can be compared like any result; free accepts
    // null.
    std::string r = s ? s : "<null>";
    free(s);
    return r;
}

struct Preprocess : ::testing::Test {
    CVertexProgram *vp = nullptr;
    void SetUp() override {
        vp = new CVertexProgram();
        // Refilled for each test because Flatten overwrites the names in model3 mode.
        strcpy(RIF, "r11");
        strcpy(RIFTMP, "r10");
        strcpy(RIFTMP2, "r9");
    }
    void TearDown() override { delete vp; }
    std::string Flatten(const char *text, bool model3) {
        vp->model3 = model3 ? 1 : 0;
        if (model3) {
            strcpy(RIF, "r31");
            strcpy(RIFTMP, "r30");
            strcpy(RIFTMP2, "r29");
        }
        std::string copy = text;
        return Take(vp->str_if_else_virg_treatment(&copy[0]));
    }
    // Reads one section at pos 0 with the given reader; *end receives the
    // position after it.
    template <class F>
    std::string Section(const char *text, F reader, int *end = nullptr) {
        // The reader takes writable text, so it gets a copy; a position in the copy is the same
        // position in text.
        std::string copy = text;
        int pos = 0;
        std::string r = Take((vp->*reader)(&copy[0], &pos));
        if (end) *end = pos;
        return r;
    }
};

TEST_F(Preprocess, Comments) {
    EXPECT_EQ(Take(deleteComments("tmp = iPos *4 WORLD; // transform\nx=a / b;# c\r\ny")),
              "tmp = iPos *4 WORLD; \nx=a / b;\r\ny");
    EXPECT_EQ(Take(deleteComments("a // end")), "a ");
}

// The rewritten statement gets a semicolon besides the one already there; str_get_script, tested
// below, leaves no empty line for the second.
TEST_F(Preprocess, CompoundAssignments) {
    char a[] = "r5.g -= r1.a * r4.g;";
    EXPECT_EQ(Take(vp->str_parse_addsub(a)), "r5.g=r5.g-r1.a*r4.g;;");
    char b[] = "a += b;c=d;";
    EXPECT_EQ(Take(vp->str_parse_addsub(b)), "a=a+b;;c=d;");
}

// Spaces are already gone here, so else runs straight into y=2 and must still be recognised.
TEST_F(Preprocess, BracesForOneStatementBranches) {
    EXPECT_EQ(Take(str_extend_c("if(a>b)x=1;")), "if(a>b){x=1;}");
    EXPECT_EQ(Take(str_extend_c("if(a>b){x=1;}elsey=2;")), "if(a>b){x=1;}else{y=2;}");
    EXPECT_EQ(Take(str_extend_c("if(a>b){x=1;}else{y=2;}")), "if(a>b){x=1;}else{y=2;};");
}

// Both branches are computed and weighted by r11.x and r11.y, one of which is 1 and the other 0,
// so the sum keeps one branch: p is u when s.z is at least VAR.z, else u*4PROJNEARPLANE.
TEST_F(Preprocess, FlatteningWithMasks) {
    EXPECT_EQ(Flatten("if(s.z>VAR.z){p=u;}else{p=u*4PROJNEARPLANE;}", false),
              "r11.x=sge(s.z,VAR.z)\nr11.y=slt(s.z,VAR.z)\nr10=(u)*r11.x\nr9=(u*4PROJNEARPLANE)*r11.y\n"
              "p=r10+r9\n");
    // Without an else the old value takes its place, so x.y survives a false condition. The width
    // decides where the two products go: one component fits into r11.z and r11.w, two into the
    // halves of r10, and three need r10 and r9. For <= the operands of the tests are swapped.
    EXPECT_EQ(Flatten("if(a>b){x.y=v;}", false),
              "r11.x=sge(a,b)\nr11.y=slt(a,b)\nr11.z=(v)*r11.x\nr11.w=(x.y)*r11.y\nx.y=r11.z+r11.w\n");
    EXPECT_EQ(Flatten("if(a<=b){c.xy=v;d.xyz=w;}", false),
              "r11.x=sge(b,a)\nr11.y=slt(b,a)\nr10.xy=(v)*r11.x\nr10.zw=(c.xy)*r11.y\nc.xy=r10.xy+r10.zw\n"
              "r10.xyz=(w)*r11.x\nr9.xyz=(d.xyz)*r11.y\nd.xyz=r10.xyz+r9.xyz\n");
}

// A jump cannot be weighted by a mask, so each one gets its own copy of the condition. The wording
// of discard comes from discard_statement.
TEST_F(Preprocess, FlatteningControlStatements) {
    EXPECT_EQ(Flatten("if(a>b){break;}", false), "if(a>b)break;\n");
    EXPECT_EQ(Flatten("if(a>=b){continue;discard;}", false), "if(a>=b)continue;\nif(a>=b)discard;\n");
    strcpy(vp->discard_statement, "discard_fragment()");
    EXPECT_EQ(Flatten("if(a<b){discard;}", false), "if(a<b)discard_fragment();\n");
}

// With model3 the branches stay, marked by lines that start with #. deleteComments cuts from # to
// the line end, so it would remove these lines if it ran after the flattening.
TEST_F(Preprocess, FlatteningModel3) {
    EXPECT_EQ(Flatten("x=y;if(s.z>VAR.z){p=u;q=v;}else{p=u*4PROJNEARPLANE;}z=w;", true),
              "x=y\n#if(s.z>VAR.z)\np=u\nq=v\n#else\np=u*4PROJNEARPLANE\n#endif\nz=w\n");
    EXPECT_EQ(Flatten("if(a<b)x=1;", true), "#if(a<b)\nx=1\n#endif\n");
}

// Position 30 is the line break before [DIFFUSE], so the next section's header is not consumed. In
// the second text the end, 13, is the whole length: a last statement without a semicolon still
// counts.
TEST_F(Preprocess, StatementSection) {
    int end = 0;
    const char *text = "\n tmp = iPos * WORLD;\n a += b;\n[DIFFUSE]\nx=1;";
    EXPECT_EQ(Section(text, &CVertexProgram::str_get_script, &end), "tmp=iPos*WORLD\na=a+b\n");
    EXPECT_EQ(end, 30);
    EXPECT_EQ(std::string(text + end).substr(0, 10), "\n[DIFFUSE]");
    EXPECT_EQ(Section("x = 1;\r\ny = 2", &CVertexProgram::str_get_script, &end), "x=1\ny=2\n");
    EXPECT_EQ(end, 13);
}

TEST_F(Preprocess, OverlongStatementIsAnError) {
    std::string text = "x=" + std::string(1100, 'a') + ";";
    EXPECT_EQ(Section(text.c_str(), &CVertexProgram::str_get_script), "<null>");
    EXPECT_EQ(vp->error_marks[VP_ERR_SYNTAX], 1);
    EXPECT_EQ(strlen(vp->error_text), 255u);
}

// A function must close with }; and the plain } of the second text gives null. error_text holds
// the name and parameters after a good read too, so a filled error_text does not by itself mean
// failure.
TEST_F(Preprocess, FunctionSections) {
    const char *good = "float calcshadow(vec4 pos, float zval)\n{\n tmp = pos;\n tmp.x;\n};\n[SHADER]\n";
    EXPECT_EQ(Section(good, &CVertexProgram::str_get_scriptfns), "floatcalcshadow(vec4pos,floatzval){tmp=pos\ntmp.x\n}\n");
    EXPECT_STREQ(vp->error_text, "calcshadow(vec4pos,floatzval)");
    const char *bad = "float f(vec4 pos)\n{\n tmp = pos;\n}\n";
    EXPECT_EQ(Section(bad, &CVertexProgram::str_get_scriptfns), "<null>");
}

// The text has no spaces, so the type word parts type from name: float4f2 is float4 and f2. Kinds
// are the width from 1 to 4, and io adds 4: iovec3 is 3 + 4 = 7.
TEST_F(Preprocess, FunctionRecords) {
    char text[] = "floatcalcshadow(vec4pos,floatzval){tmp=pos\ntmp.x\n}\nfloat4f2(iovec3n){n=n\n}\n"
                  "vec3f3(){a=b\n}\nvector4f4(float2u,vector3v,iofloat4w,vec2q){u\n}\n";
    vp->parse_script_ps_functions(text);
    ASSERT_EQ(vp->ps_function_count, 4);
    Macro *m = vp->ps_functions;
    EXPECT_STREQ(m[0].name, "calcshadow");
    EXPECT_STREQ(m[0].parameters, "pos,zval");
    EXPECT_EQ(m[0].parameter_kinds[0], 4);
    EXPECT_EQ(m[0].parameter_kinds[1], 1);
    EXPECT_EQ(m[0].return_kind, 1);
    EXPECT_STREQ(m[0].body, "tmp=pos\ntmp.x\n");
    EXPECT_STREQ(m[0].header, "floatcalcshadow(vec4pos,floatzval)");
    EXPECT_STREQ(m[1].name, "f2");
    EXPECT_EQ(m[1].return_kind, 4);
    EXPECT_EQ(m[1].parameter_kinds[0], 7);
    EXPECT_STREQ(m[1].parameters, "n");
    EXPECT_STREQ(m[2].name, "f3");
    EXPECT_EQ(m[2].return_kind, 3);
    EXPECT_STREQ(m[3].name, "f4");
    EXPECT_EQ(m[3].return_kind, 4);
    EXPECT_STREQ(m[3].parameters, "u,v,w,q");
    EXPECT_EQ(m[3].parameter_kinds[0], 2);
    EXPECT_EQ(m[3].parameter_kinds[1], 3);
    EXPECT_EQ(m[3].parameter_kinds[2], 8);
    EXPECT_EQ(m[3].parameter_kinds[3], 2);
    vp->parse_script_vs_functions(nullptr);
    EXPECT_EQ(vp->vs_function_count, 0);
}

// The table holds 64 functions, so f64, the 65th, is refused with the syntax mark. A fifth
// parameter and a body of 3000 characters are refused too.
TEST_F(Preprocess, FunctionLimits) {
    std::string many;
    for (int i = 0; i < 65; i++) many += "floatf" + std::to_string(i) + "(floata){a\n}\n";
    vp->parse_script_vs_functions(&many[0]);
    EXPECT_EQ(vp->vs_function_count, 64);
    EXPECT_EQ(vp->error_marks[VP_ERR_SYNTAX], 1);
    EXPECT_STREQ(vp->error_text, "floatf64(floata)");

    CVertexProgram *w = new CVertexProgram();
    char five[] = "floatf(floata,floatb,floatc,floatd,floate){a\n}\n";
    w->parse_script_vs_functions(five);
    EXPECT_EQ(w->error_marks[VP_ERR_SYNTAX], 1);
    std::string big = "floatg(floata){" + std::string(3000, 'x') + "\n}\n";
    // Clears the mark of the first failure, which would otherwise satisfy the next check.
    w->reset();
    w->parse_script_vs_functions(&big[0]);
    EXPECT_EQ(w->error_marks[VP_ERR_SYNTAX], 1);
    EXPECT_STREQ(w->error_text, "floatg(floata)");
    delete w;
}

TEST_F(Preprocess, Macros) {
    const char *text = "mac1(a,b)\n{\nr0 = a + b;\n}\nmac2(c)\n{\nr1 = c;\nr2 = c;\n}\n[END]";
    std::string m = Section(text, &CVertexProgram::str_get_scriptm);
    vp->Translate_Macros(&m[0]);
    ASSERT_EQ(vp->macros.Length, 2);
    EXPECT_STREQ(vp->macros[0].name, "mac1");
    EXPECT_STREQ(vp->macros[0].parameters, "a,b");
    EXPECT_STREQ(vp->macros[1].name, "mac2");
    EXPECT_STREQ(vp->macros[1].body, "r1=c\nr2=c\n");
}

// The name is found by looking back from the given position, here the brace at 27, and comes
// without its return type. startname counts the characters of a leading type: io, vector and 3
// make 9.
TEST_F(Preprocess, FunctionNames) {
    EXPECT_STREQ(getfnname("no call here {", 12), "<Unknown space-time>");
    const char *t = "x\nfloat f(vec4 a, float b)\n{";
    EXPECT_STREQ(getfnname(t, 27), "f(vec4a,floatb)");
    EXPECT_EQ(startname("iovector3n"), 9);
    EXPECT_EQ(startname("name"), 0);
}
