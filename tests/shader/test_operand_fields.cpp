// Operand helpers of the translator: widths, result swizzles, top-level
// splits and name look-ups.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "shader/target_text.h"
#include "shader/toolkit.h"
#include "shader/vertex_program.h"

namespace {

// The kinds pair with the parameter names by index: p3 has kind 3 and measures 3 wide below, f
// kind 1 and 1 wide, io2 kind 6 and 2 wide. The fixture owns vp although it is a reference, and
// deletes it after Free.
struct ShaderOperandFields : ::testing::Test {
    CVertexProgram &vp = *new CVertexProgram();
    void SetUp() override {
        vp.reset();
        vp_table_add(&vp.localNames, "x");
        vp_table_add(&vp.localNames, "y");
        strcpy(vp.function_params[0], "p3");
        vp.function_param_kinds[0] = 3;
        strcpy(vp.function_params[1], "f");
        vp.function_param_kinds[1] = 1;
        strcpy(vp.function_params[2], "io2");
        vp.function_param_kinds[2] = 6;
        nstrings = 0;
    }
    void TearDown() override {
        vp.Free();
        delete &vp;
    }
};

// numberswz is the real width, while nb_modifiers answers 4 for a bare name of any width and 0 for
// a literal. nb_modifiers_syntax gives -1 for a literal and 1 for a local name. A dot inside an
// index does not count, so c[a.x].yz is 2 wide, and in i.p0.xyz the last dot starts the swizzle.
TEST_F(ShaderOperandFields, Widths) {
    struct Case {
        const char *x;
        int numberswz, modifiers, syntax;
        bool floating;
    } cases[] = {
        {"1.5", 1, 0, -1, true},     {"r0", 4, 4, 0, false},  {"r0.xy", 2, 2, 2, false},
        {"x", 1, 4, 1, false},       {"p3", 3, 4, 0, false},  {"f", 1, 4, 0, true},
        {"io2", 2, 4, 0, false},     {"c[a.x].yz", 2, 2, 2, false}, {"t.v", 4, 4, 0, false},
        {"i.p0.xyz", 3, 3, 3, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(vp.numberswz(c.x), c.numberswz);
        EXPECT_EQ(vp.nb_modifiers(c.x), c.modifiers);
        EXPECT_EQ(vp.nb_modifiers_syntax(c.x), c.syntax);
        EXPECT_EQ(vp.floating(c.x), c.floating);
    }
}

// Both helpers fit the destination to the source's width, in place. They differ on one-letter
// destinations, which swizzle repeats and resfield leaves alone, and on a one-wide local source,
// where resfield alone adds .x.
TEST_F(ShaderOperandFields, ResultSwizzles) {
    struct Case {
        const char *src, *dst, *swizzled, *resfielded;
    } cases[] = {
        {"r1.xyz", "r0.x", "r0.xxx", "r0.x"},
        {"r1.xyz", "r0", "r0.xyz", "r0.xyz"},
        {"r1.xy", "t", "t.xy", "t.xy"},
        {"r1.vv", "r0.y", "r0.yyyy", "r0.y"},     // a "v" swizzle counts as full width
        {"r1.xy", "r0.xy", "r0.xy", "r0.xy"},     // same widths: unchanged
        {"r1.xy", "2.0", "2.0", "2.0"},           // literal destination
        {"x", "t", "t", "t.x"},                   // float local source
        {"r1.xyzw", "r0", "r0", "r0"},
        {"r1.xy", "r0.xyz", "r0.xyz", "r0.xyz"},  // only one-letter swizzles widen
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.src) + " -> " + c.dst);
        char d[256];
        strcpy(d, c.dst);
        vp.swizzle(c.src, d);
        EXPECT_STREQ(d, c.swizzled);
        strcpy(d, c.dst);
        vp.resfield(c.src, d);
        EXPECT_STREQ(d, c.resfielded);
    }
}

TEST_F(ShaderOperandFields, OutputFields) {
    char out[256];
    vp.outputfield2(out, "%s*%s", "r1.xyz", "c0");
    EXPECT_STREQ(out, "r1.xyz*c0");
    vp.outputfield2(out, "%s*%s", "2.0", "c0");
    EXPECT_STREQ(out, "2.0*c0");
    // The formatted text has no dot and both locals are one wide, so .x is appended; the dot in
    // 2.0*c0 above suppressed the suffix.
    vp.outputfield2(out, "max(%s,%s)", "x", "y");
    EXPECT_STREQ(out, "max(x,y).x");
    // A "." anywhere outside brackets counts as the result's swizzle.
    vp.outputfield2(out, "f(%s,%s)", "r1.vv", "r2.xy");
    EXPECT_STREQ(out, "f(r1.vv,r2.xy)");
    vp.outputfield1(out, "g(%s)", "3");
    EXPECT_STREQ(out, "g(3).x");
    vp.outputfield3(out, "h(%s,%s,%s)", "r0", "r1", "4");
    EXPECT_STREQ(out, "h(r0,r1,4).x");
    // Formats that leave the operands out show the operand rules alone.
    vp.outputfield1(out, "t", "r1.xy");
    EXPECT_STREQ(out, "t.xy");
    vp.outputfield1(out, "t", "r1.vv");
    EXPECT_STREQ(out, "t");
    vp.outputfield1(out, "t", "r1.xyzw");
    EXPECT_STREQ(out, "t");
    // With two or three operands a v swizzle spells out .xyzw, where the one-operand form adds
    // nothing. The narrowest operand sets the width: r1 with r2.xyz gives .xyz, and a literal or
    // the local x brings it down to .x.
    vp.outputfield2(out, "t", "r1.vv", "c0");
    EXPECT_STREQ(out, "t.xyzw");
    vp.outputfield2(out, "t", "r1", "r2.xyz");
    EXPECT_STREQ(out, "t.xyz");
    vp.outputfield2(out, "t", "r1", "5");
    EXPECT_STREQ(out, "t.x");
    vp.outputfield3(out, "t", "r0", "r1", "r2.vv");
    EXPECT_STREQ(out, "t.xyzw");
    vp.outputfield3(out, "t", "r0", "x", "r2.vv");
    EXPECT_STREQ(out, "t.x");
}

// The result names the operator, 2 for plus and 1 for minus, or is 0 for no split. Signs inside
// parentheses or brackets are passed over, a leading minus belongs to its operand, and a missing
// right side means no split.
TEST_F(ShaderOperandFields, Splitters) {
    struct Case {
        const char *e;
        int result;
        const char *left, *right;
    } cases[] = {
        {"-a+b", 2, "-a", "b"}, {"a-(b+c)", 1, "a", "(b+c)"}, {"f(a+b)", 0, "", ""},
        {"c[i+1]-d", 1, "c[i+1]", "d"}, {"-a", 0, "", ""}, {"a+", 0, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.e);
        char *l = nullptr, *r = nullptr;
        EXPECT_EQ(vp.str_operateur_moins(c.e, &l, &r), c.result);
        if (c.result) {
            EXPECT_STREQ(l, c.left);
            EXPECT_STREQ(r, c.right);
        }
    }
    char *args[4] = {};
    EXPECT_EQ(vp.multiple_argument_parse_virg("a,f(b,c),d", args), 3);
    EXPECT_STREQ(args[0], "a");
    EXPECT_STREQ(args[1], "f(b,c)");
    EXPECT_STREQ(args[2], "d");

    int before = vp.writtenNames.count;
    vp.registerdefine("col.xyz");
    ASSERT_EQ(vp.writtenNames.count, before + 1);
    EXPECT_STREQ(vp.writtenNames.names[before], "col");
}

// With api 0 the number in sample(...) picks the register, also through outer parentheses, and 7
// falls back to r0. Text without a sample call gives null, as does api 1.
TEST_F(ShaderOperandFields, LookUps) {
    vp.api = 0;
    EXPECT_STREQ(vp.test_force_register("sample(3,Tex0)"), "r3");
    EXPECT_STREQ(vp.test_force_register("(sample(2,Tex0))"), "r2");
    EXPECT_STREQ(vp.test_force_register("sample(7,Tex0)"), "r0");
    EXPECT_EQ(vp.test_force_register("r1"), nullptr);
    vp.api = 1;
    EXPECT_EQ(vp.test_force_register("sample(3,Tex0)"), nullptr);

    char base[] = "base", bump[] = "bump";
    // The slots borrow these local arrays, so they are emptied again before the arrays go out of
    // scope and TearDown calls Free.
    vp.texture_names[0] = base;
    vp.texture_names[1] = bump;
    vp.texture_count = 2;
    EXPECT_EQ(vp.getsmp("bump"), 1);
    // A miss gives 0, which is also a valid index, so the result alone does not show that a name
    // is unknown.
    EXPECT_EQ(vp.getsmp("none"), 0);
    vp.texture_names[0] = vp.texture_names[1] = nullptr;
    vp.texture_count = 0;

    strcpy(vp.vs_functions[0].name, "light");
    strcpy(vp.vs_functions[1].name, "fog");
    vp.vs_function_count = 2;
    strcpy(vp.ps_functions[0].name, "tone");
    vp.ps_function_count = 1;
    // The whole name up to the parenthesis must match: fo(a) does not find fog, nor does fog
    // without a call. Vertex and pixel functions have separate tables.
    EXPECT_EQ(vp.vsfnnum("fog(a,b)"), 1);
    EXPECT_EQ(vp.vsfnnum("fo(a)"), -1);
    EXPECT_EQ(vp.vsfnnum("fog"), -1);
    EXPECT_EQ(vp.psfnnum("tone(c)"), 0);
    EXPECT_EQ(vp.psfnnum("light(c)"), -1);
}

}  // namespace
