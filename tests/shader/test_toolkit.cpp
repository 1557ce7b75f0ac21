/*
 * Pins the return values of the shader toolkit's text helpers, string pools and lookup tables by
 * calling them directly. Most cases pass a short literal and compare the exact result, including
 * the answers for unknown or malformed text. The pool counters, the render state RS and the tables
 * are globals shared by the whole test program, so the pool test sets its counters to zero before
 * and after use. Only the float scalar test translates a script first and then queries the result.
 */
#include <gtest/gtest.h>

#include "shader/render_state.h"
#include "shader/toolkit.h"
#include "shader_test_util.h"

TEST(ShaderToolkit, OperandSearch) {
    EXPECT_EQ(str_last_char("o.xyz", '.'), 1);
    // The dot at 3 belongs to the index inside the brackets; the one at 6 starts the component
    // suffix.
    EXPECT_EQ(str_last_char("c[a.x].y", '.'), 6);
    EXPECT_EQ(str_last_char("i.p0.x", '.'), 4);
    EXPECT_EQ(str_last_char("indexed.v.x", '.'), 9);
    EXPECT_EQ(str_last_char("pixel.t0.xy", '.'), 8);
    EXPECT_EQ(str_last_char("float4(a.x,b).y", '.'), 13);
    EXPECT_EQ(str_last_char("float4(a.x,b)", '.'), 8);  // a ")" met first: plain search
    EXPECT_EQ(str_last_char("abc", '.'), -1);
}

// A leading minus or a "1-" prefix keeps an operand simple, but an operator after it does not:
// "-a" passes, "-a*b" fails.
TEST(ShaderToolkit, SimpleOperands) {
    struct Case {
        const char *text;
        bool simple;
    } cases[] = {
        {"-a", true}, {"1-a", true}, {"1-r0", true}, {"a.xyz", true}, {"c[3]", true}, {"2.5f", true},
        {"-1.5f", true}, {"a+b", false}, {"-a*b", false}, {"f(x)", false}, {"a^b", false}, {"r0*2", false},
    };
    for (auto &c : cases) EXPECT_EQ(str_simple(c.text), c.simple) << c.text;
}

TEST(ShaderToolkit, IndexedFormat) {
    struct Case {
        const char *operand, *prefix;
        int index;
    } cases[] = {
        {"c[12]", "c[", 12},    {"c[a0]", "c[A0.x+", 0}, {"c[1x]", "c[A0.x+", 0}, {"WORLD", "WORLD[", 0},
        {"c[]", "c[", 0},       // no non-digit inside: a constant index
        {"c[1", "c[A0.x+", 0},  // not closed
    };
    for (auto &c : cases) {
        char out[1024];
        // Starts at -1, which no row expects, so a call that leaves the index unwritten fails.
        int index = -1;
        str_translate_format(c.operand, out, &index);
        EXPECT_STREQ(out, c.prefix) << c.operand;
        EXPECT_EQ(index, c.index) << c.operand;
    }
}

TEST(ShaderToolkit, PoolsNeverRunPastTheirEntries) {
    nstrings = 0;
    strings_overflow = 0;
    for (int i = 0; i < STR_POOL_SIZE; i++) newString();
    char *extra = newString();
    ASSERT_NE(extra, nullptr);
    // The entry handed out beyond the pool's size must still be writable memory.
    extra[0] = 'x';
    EXPECT_EQ(strings_overflow, 1);
    nstrings = 0;
    strings_overflow = 0;
    EXPECT_EQ(newString(), strings[0]);
    nstrings = 0;

    // The second pool counts on its own.
    nstrings2 = 0;
    char *a = newString2(), *b = newString2();
    EXPECT_NE(a, b);
    EXPECT_EQ(nstrings2, 2);
    EXPECT_EQ(nstrings, 0);
    EXPECT_EQ(a[0], 0);
    nstrings2 = 0;
}

TEST(ShaderToolkit, EveryProgramTextCountsAsNative) {
    EXPECT_TRUE(ProgramStringIsNative(0, 0, 0, nullptr));
    EXPECT_TRUE(ProgramStringIsNative(0x8620, 0x8875, 12, (void *)"!!ARBvp1.0"));
}

// Float scalars of the code are told from numbers and other names.
TEST(ShaderToolkit, FloatScalarNames) {
    Translated t("[VERTEXFORMAT]\nXYZ\n[TECHNIQUE]\n[POSITION]\nk = 0.5;\np = iPos * k;\noPos = p;\n");
    // Stops here on a failed translation, because the lookups below read its results.
    ASSERT_EQ(t.result, 1);
    EXPECT_EQ(t->isfloat("k"), 1);
    EXPECT_EQ(t->isfloat("p"), 0);
    EXPECT_EQ(t->isfloat("0.5"), 0);
    EXPECT_EQ(t->isfloat("oPos"), 0);
}

TEST(ShaderToolkit, CallForm) {
    EXPECT_STREQ(suppressparameters("f(a,b)"), "f(...)");
    EXPECT_STREQ(suppressparameters("x=a"), "x=a");
}

TEST(ShaderToolkit, RenderStateLookups) {
    EXPECT_EQ(str_int_value("MODULATE"), 501);
    // Only the capital-X prefix is read as hexadecimal: 1 * 16 + 15 = 31.
    EXPECT_EQ(str_int_value("0X1F"), 31);
    EXPECT_EQ(str_int_value("0x1F"), -1);
    EXPECT_STREQ(str_get_int_value_name(10), "0x0A");
    EXPECT_STREQ(str_get_int_value_name(501), "MODULATE");
    EXPECT_EQ(str_get_int_value_name(545), nullptr);
    // Compares addresses: the lookup must return the field of RS itself, not a copy.
    EXPECT_EQ(str_ptr_to_var("CULL"), &RS.CullMode);
    EXPECT_EQ(str_ptr_to_var("NOPE"), nullptr);
    EXPECT_STREQ(str_d3d_translate_op("MAG[3]"), "MagFilter[3]");
    EXPECT_EQ(str_d3d_translate_op3("MAG[3]"), nullptr);
    EXPECT_STREQ(str_d3d_translate_op3("COLOROP[1]"), "ColorOp[1]");
    EXPECT_EQ(str_d3d_translate_op("STENCIL"), nullptr);
    EXPECT_STREQ(str_d3d_translate_value("INVDSTCOLOR"), "invDestColor");
    EXPECT_STREQ(str_d3d_translate_value("UNDEFINED"), "");
    EXPECT_STREQ(str_get_ptr_to_var_name(&RS.AddressV[15]), "ADDRESSV[15]");
    EXPECT_STREQ(str_get_ptr_to_var_name(&RS.TexCoordIndex[2]), "TEXTURECOORDINATE[2]");
    EXPECT_TRUE(rs_tables_complete());
}

TEST(ShaderToolkit, KeyTableCoversEveryValueOnce) {
    int seen[RS_VALUE_COUNT] = {0};
    int rows = 0;
    // A null key ends the table; every index must be below RS_VALUE_COUNT, the size of seen.
    for (const RSVar *v = vars; v->key; v++, rows++) seen[v->index]++;
    EXPECT_EQ(rows, RS_VALUE_COUNT);
    for (int i = 0; i < RS_VALUE_COUNT; i++) EXPECT_EQ(seen[i], 1) << i;
    int vrows = 0;
    for (const RSVal *v = vals; v->key; v++) vrows++;
    // Adding or removing a row of vals means changing this count too.
    EXPECT_EQ(vrows, 72);
}
