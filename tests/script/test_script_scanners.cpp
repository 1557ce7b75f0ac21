// The character scanners of the script texts and the string pool: positions,
// field readers, pattern and classifying tests, each on the cases where a
// depth, a quote or a coded byte decides the answer.
#include <gtest/gtest.h>

#include <set>

#include "script/script_scanners.h"
#include "script/script_strings.h"

namespace {

TEST(ScriptScanners, PositionsRespectDepthQuotesAndCodedBytes) {
    const char coded[] = {'T', '(', 'x', 0};
    const struct {
        const char *what;
        int got, want;
    } rows[] = {
        {"char of empty", rs_str_char("", 'a'), -1},
        {"char_from 2", rs_str_char_from("abca", 2, 'a'), 0},
        {"char_from -1", rs_str_char_from("abca", -1, 'a'), -1},
        {"char_from past the end", rs_str_char_from("abca", 40, 'a'), 3},
        {"pos_after_char", rs_str_pos_after_char("ab=c", '='), 3},
        {"prths ','", rs_str_char_prths("(a,b),c", ','), 5},
        {"prths ')'", rs_str_char_prths("(a,b),c", ')'), 4},
        {"prths f(a,b),c", rs_str_char_prths("f(a,b),c", ','), 6},
        {"prths_guil ~=", rs_str_char_prths_guil("a~=b=c", '='), 4},
        {"prths_guil quoted", rs_str_char_prths_guil("a\"=\"b", '='), -1},
        {"charprthsgui depth before", rs_str_charprthsgui("(a)", ')'), -1},
        {"charprthsgui_e depth after", rs_str_charprthsgui_e("(a)", ')'), 2},
        {"charprthsgui quoted", rs_str_charprthsgui("\",\",x", ','), 3},
        {"prths_from last comma outside", rs_str_char_prths_from("a,f(b,c)", 7, ','), 1},
        {"prths_from -1", rs_str_char_prths_from("a,b", -1, ','), -1},
        {"prths_from quoted", rs_str_char_prths_from("a,\",\"", 4, ','), 1},
        {"poslen char", poslenrs_str_char("abcabc", 2, 3, 'a'), 3},
        {"poslen char outside span", poslenrs_str_char("abcabc", 4, 2, 'a'), -1},
        {"poslen prths", poslenrs_str_char_prths("f(a(b)c)d", 0, 9), 7},
        {"poslen prths closing first", poslenrs_str_char_prths("a)(b)", 0, 5), -1},
        {"chartutu skips the coded byte", poslenrs_str_chartutu(coded, 0, 3, 'x'), 2},
        {"chartutu inside parentheses", poslenrs_str_chartutu("(x)x", 0, 4, 'x'), 3},
        {"ptr_left_char", rs_str_return_ptr_left_char("int *name[10]", '['), 5},
        {"last_string", rs_str_getpos_last_string("int a b"), 6},
        {"interval end nested", rs_str_interval_get_end_ptr("a[b[1]].c", 1), 6},
    };
    for (const auto &r : rows) EXPECT_EQ(r.got, r.want) << r.what;

    const struct {
        const char *text;
        int bracket, dot;
    } intervals[] = {{"a[b.c].d", 1, 6}, {"a.b", -1, 1}, {"a[1]", 1, -1}, {"a[1].m[2]", 1, 4}, {"a", -1, -1}};
    for (const auto &c : intervals) {
        int bracket = 99, dot = 99;
        rs_str_interval_get(c.text, &bracket, &dot);
        EXPECT_EQ(bracket, c.bracket) << c.text;
        EXPECT_EQ(dot, c.dot) << c.text;
    }
}

TEST(ScriptScanners, FieldReaders) {
    int pos = 0;
    const char *fields[4];
    for (const char *&f : fields) {
        const char *got = rs_str_parse_char("a,,b", &pos, ',');
        f = got ? strdup(got) : nullptr;
    }
    ASSERT_TRUE(fields[0] && fields[1] && fields[2]);
    EXPECT_STREQ(fields[0], "a");
    EXPECT_STREQ(fields[1], "");
    EXPECT_STREQ(fields[2], "b");
    EXPECT_EQ(fields[3], nullptr);
    EXPECT_EQ(pos, 4);
    for (const char *f : fields) free((void *)f);

    const struct {
        const char *text;
        float x, y, z;
    } vectors[] = {{"1,2", 1, 2, 0}, {"", 0, 0, 0}, {"1.5, -2 ,3,9", 1.5f, -2, 3}};
    for (const auto &c : vectors) {
        const CVector *v = rs_str_get_vector(c.text);
        EXPECT_FLOAT_EQ(v->x, c.x) << c.text;
        EXPECT_FLOAT_EQ(v->y, c.y) << c.text;
        EXPECT_FLOAT_EQ(v->z, c.z) << c.text;
    }
}

TEST(ScriptScanners, PatternAndClassifyingTests) {
    const struct {
        const char *what;
        bool got, want;
    } rows[] = {
        {"match empty pattern", rs_str_match("abc", ""), true},
        {"match empty text", rs_str_match("", ""), false},
        {"matchbasic", rs_str_matchbasic("define x", "define"), true},
        {"matchbasic not at start", rs_str_matchbasic("a define", "define"), false},
        {"matchbasic empty text", rs_str_matchbasic("", "x"), false},
        {"matchbasictab", rs_str_matchbasictab("key\tvalue", "key"), true},
        {"matchbasictab blank", rs_str_matchbasictab("key value", "key"), false},
        {"matchbasictab empty pattern", rs_str_matchbasictab("\tx", ""), true},
        {"matchtab", rs_str_matchtab("a key\tvalue", "key"), true},
        {"matchtab blank", rs_str_matchtab("key value", "key"), false},
        {"matchtab second occurrence", rs_str_matchtab("key key\t", "key"), true},
        {"matchtab empty pattern", rs_str_matchtab("a\tb", ""), true},
        {"matchtab empty text", rs_str_matchtab("", ""), false},
        {"matchg outside", rs_str_matchg("x = \"a\" + a", "a"), true},
        {"matchg only inside", rs_str_matchg("x = \"a\"", "a"), false},
        {"matching blanks anywhere", rs_str_matching(" #de fine x", "#define"), true},
        {"matching other", rs_str_matching("#undef x", "#define"), false},
        {"is_begin", rs_str_is_begin("void OPEN() {"), true},
        {"is_end", rs_str_is_end("x = 1;"), false},
        {"valid counts", rs_str_test_if_valid(")a["), false},
        {"valid order not looked at", rs_str_valid(")(]["), true},
        {"englobant side by side", rs_str_is_parentheses_englobant("(a)+(b)"), false},
        {"englobant whole", rs_str_is_parentheses_englobant("((a)+(b))"), true},
        {"englobant never closed", rs_str_is_parentheses_englobant("(a"), true},
        {"englobant lone", rs_str_is_parentheses_englobant("("), true},
        {"englobant empty", rs_str_is_parentheses_englobant(""), false},
        {"englobant quoted paren counted", rs_str_is_parentheses_englobant("(\")\")"), false},
        {"parentheses quoted paren not counted", rs_str_parentheses("(\")\")"), true},
        {"parentheses side by side", rs_str_parentheses("(a)+(b)"), false},
        {"apostrophes", rs_str_return_string_apostrophes("a\"b"), true},
        {"void blank tab feed", rs_str_text_void(" \t\n"), true},
        {"void carriage return", rs_str_text_void("\r"), false},
        {"isnumb", isnumb("1.2.3"), true},
        {"isnumb sign", isnumb("-1"), false},
        {"isentier empty", isentier(""), true},
        {"isentier dot", isentier("1.5"), false},
    };
    for (const auto &r : rows) EXPECT_EQ(r.got, r.want) << r.what;
    const struct {
        const char *text, *pattern;
        int want;
    } positions[] = {{"abc", "", 0}, {"", "", -1}, {"abcbc", "bc", 1}, {"abc", "x", -1}};
    for (const auto &p : positions) EXPECT_EQ(rs_i_str_match(p.text, p.pattern), p.want) << p.text;
}

// The pool hands its buffers out in index order; memstring gives null when
// all are taken, memstring2 starts again from buffer 0.
TEST(ScriptScanners, StringPoolOrderAndExhaustion) {
    RS_FreeAll();
    InitTabStrings();
    char *first = memstring();
    ASSERT_NE(first, nullptr);
    char *second = memstring();
    std::set<char *> seen = {first, second};
    for (int i = 2; i < TABSTRINGS_COUNT; i++) {
        char *b = memstring();
        ASSERT_NE(b, nullptr) << i;
        seen.insert(b);
    }
    EXPECT_EQ((int)seen.size(), TABSTRINGS_COUNT);
    EXPECT_EQ(memstring(), nullptr);
    EXPECT_EQ(memstring2(), first);
    EXPECT_EQ(memstring2(), second);
    ResetTabStrings();
    EXPECT_EQ(memstring(), first);
    RS_FreeAll();
    EXPECT_EQ(TABSTRING_init, 0);
    InitTabStrings();
    EXPECT_EQ(TABSTRING_init, 1);
    EXPECT_NE(memstring(), nullptr);
}

}  // namespace
