// The character scanners of the script texts and the string pool: positions,
// field readers, pattern and classifying tests, each on the cases where a
// depth, a quote or a coded byte decides the answer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "script/script_internal.h"
#include "script/script_scanners.h"
#include "script/script_span_tools.h"
#include "script/script_strings.h"
#include "script/script_text_rewrite.h"

namespace {

// The tests pin the exact answers of the character scanners, text cleaners, extractors, span tools
// and string pool on small inputs. Most are tables whose calls run while the table is being built;
// a loop then compares each result with the wanted value and prints the row's label or text on a
// mismatch. The span functions take a start and a length but answer with positions in the whole
// text. The pool is shared state, so its test empties and initialises it first, and there the
// order of calls matters.
TEST(ScriptScanners, PositionsRespectDepthQuotesAndCodedBytes) {
    // The byte after 'T' is data, although it looks like an opening parenthesis. Were it counted
    // as depth, the x at position 2 would seem enclosed and would not be found.
    const char coded[] = {'T', '(', 'x', 0};
    const struct {
        const char *what;
        // The _from searches run backwards from the given position: from 2 in "abca" the answer is
        // 0, and a start past the end is brought back to the last character. The depth can be
        // tested before or after the character itself is counted, which is why charprthsgui misses
        // the ')' of "(a)" while charprthsgui_e finds it at 2.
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
        // A dot inside brackets does not count: in "a[b.c].d" the dot at 3 is passed over and the
        // one at 6 reported.
        int bracket, dot;
    } intervals[] = {{"a[b.c].d", 1, 6}, {"a.b", -1, 1}, {"a[1]", 1, -1}, {"a[1].m[2]", 1, 4}, {"a", -1, -1}};
    for (const auto &c : intervals) {
        // The start value 99 is no possible answer here, so the check shows that both outputs are
        // written, with -1 for what is absent.
        int bracket = 99, dot = 99;
        rs_str_interval_get(c.text, &bracket, &dot);
        EXPECT_EQ(bracket, c.bracket) << c.text;
        EXPECT_EQ(dot, c.dot) << c.text;
    }
}

TEST(ScriptScanners, FieldReaders) {
    // pos carries the reading position from call to call and must start at 0. An empty field gives
    // "", the end of the text gives null, so the two have to be told apart by the pointer.
    int pos = 0;
    const char *fields[4];
    for (const char *&f : fields) {
        const char *got = rs_str_parse_char("a,,b", &pos, ',');
        // Each field is copied before the next call, so the checks below hold even if the reader
        // uses one buffer again.
        f = got ? strdup(got) : nullptr;
    }
    ASSERT_TRUE(fields[0] && fields[1] && fields[2]);
    EXPECT_STREQ(fields[0], "a");
    EXPECT_STREQ(fields[1], "");
    EXPECT_STREQ(fields[2], "b");
    EXPECT_EQ(fields[3], nullptr);
    EXPECT_EQ(pos, 4);
    for (const char *f : fields) free((void *)f);

    // Missing components become 0, blanks around a number are accepted and a fourth value is
    // ignored.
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
        // Empty text never matches here, even with an empty pattern, whereas an empty pattern
        // matches text that is not empty. The tab variants want the tab right after the pattern,
        // and matchtab goes on to later occurrences. For "(\")\")" the englobant test counts the
        // quoted parenthesis and sees the group closed early; rs_str_parentheses skips it and
        // answers true. isnumb and isentier do not check the form of a number: "1.2.3" and ""
        // pass.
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
    // Position 0 is a match, so callers must compare with -1 and not test for zero.
    const struct {
        const char *text, *pattern;
        int want;
    } positions[] = {{"abc", "", 0}, {"", "", -1}, {"abcbc", "bc", 1}, {"abc", "x", -1}};
    for (const auto &p : positions) EXPECT_EQ(rs_i_str_match(p.text, p.pattern), p.want) << p.text;
}

// The cleaners, the extraction between delimiters and the operator split,
// each on the case where strings, escapes, nesting or the test order
// decide the answer.
TEST(ScriptTextRewriting, CleanersExtractorsAndOperatorSplit) {
    // The cleaners change the text in place, so each gets a writable copy with room to grow, as
    // add_parentheses needs two more characters. Only lambdas without captures convert to this
    // pointer type.
    auto cleaned = [](void (*cleaner)(char *), const char *text) {
        char buffer[256];
        strcpy(buffer, text);
        cleaner(buffer);
        return std::string(buffer);
    };
    const struct {
        const char *what;
        // A backslash followed by n becomes carriage return and line feed, two characters for two,
        // so the length stays the same. An escaped quote does not end a string: the blank after it
        // is kept, while the blank after the real closing quote is dropped.
        std::string got, want;
    } texts[] = {
        {"clean", cleaned(rs_str_clean, "a = \"b c\" ;"), "a=\"b c\";"},
        {"clean drops a quoted line feed", cleaned(rs_str_clean, "a=\"b\nc\";"), "a=\"bc\";"},
        {"clean_gui keeps it", cleaned(rs_str_clean_gui, "a=\"b\nc\";"), "a=\"b\nc\";"},
        {"clean21", cleaned(rs_str_clean21, "\t\tx\ty"), "x y"},
        {"clean21 keeps blanks", cleaned(rs_str_clean21, " a\r\n b"), " a b"},
        {"clean00", cleaned(rs_str_clean00, "int a = 1 ;"), "int a =1;"},
        {"clean00 strings", cleaned(rs_str_clean00, "s = \"a b\" ;"), "s =\"a b\";"},
        {"escape n", cleaned(rs_str_clean, "a\\nb"), "a\r\nb"},
        {"escape n in clean21", cleaned(rs_str_clean21, "a\\nb"), "a\r\nb"},
        {"escaped quote keeps the string open", cleaned(rs_str_clean, "s=\"a\\\" b\" c"), "s=\"a\\\" b\"c"},
        {"clean2", cleaned(rs_str_clean2, "a\tb\r\nc d"), "a bc d"},
        {"cleat_char10", cleaned(rs_str_cleat_char10, "a\nb\rc\n"), "ab\rc"},
        {"add_parentheses", cleaned([](char *t) { rs_str_add_parentheses(t); }, "x+1"), "(x+1)"},
    };
    for (const auto &t : texts) EXPECT_EQ(t.got, t.want) << t.what;

    // Building a std::string from null is undefined, so null gets a visible text. This also keeps
    // "nothing found" distinct from an empty result.
    auto text = [](const char *s) { return std::string(s ? s : "(null)"); };
    const struct {
        const char *what;
        // The variants differ in which closing mark ends the text: for "f(a(b)c)"
        // parentheses_return_str stops at the first one and gives "a(b", while
        // parentheses_return_str2 follows the nesting and gives "a(b)c". Some return null when the
        // closing mark is absent, others the rest of the text.
        std::string got, want;
    } extracted[] = {
        {"parentheses", text(rs_str_return_parentheses("f(a,(b))")), "a,(b)"},
        {"parentheses open", text(rs_str_return_parentheses("f(")), "(null)"},
        {"parentheses quoted", text(rs_str_return_parentheses("f(\")\",x)")), "\")\",x"},
        {"crochets", text(rs_str_return_crochets("m[i][j]")), "i"},
        {"crochets_dim2", text(rs_str_return_crochets_dim2("m[i][j]")), "j"},
        {"crochets_dim2 one group", text(rs_str_return_crochets_dim2("m[i]")), "(null)"},
        {"parentheses_return_str", text(rs_str_parentheses_return_str("f(a(b)c)")), "a(b"},
        {"parentheses_return_str to the end", text(rs_str_parentheses_return_str("f(ab")), "ab"},
        {"parentheses_return_str2", text(rs_str_parentheses_return_str2("f(a(b)c)")), "a(b)c"},
        {"parentheses_return_str3", text(rs_str_parentheses_return_str3("f(a;b)")), "(null)"},
        {"intervals", text(rs_str_intervals_return_str("[a,b}")), "a,b"},
        {"intervals bracket", text(rs_str_intervals_return_str("[a,b]")), "(null)"},
        {"apostrophes open", text(rs_str_apostrophes_return_str("x \"abc")), "abc"},
        {"apostrophes_return_string", text(rs_str_apostrophes_return_string("a\"b\\\"c")), "b\\"},
        {"add", text(rs_str_add("ab", "cd")), "abcd"},
    };
    for (const auto &t : extracted) EXPECT_EQ(t.got, t.want) << t.what;
    EXPECT_EQ(rs_str_parentheses_end_return_ptr("f(a(b))c"), 6);
    EXPECT_EQ(rs_str_parentheses_end_return_ptr("f(a"), -1);
    char cut[16] = "x";
    rs_str_cut("abcdef", 2, 3, cut);
    EXPECT_STREQ(cut, "cde");
    // A length of zero must still write the terminator, otherwise "cde" from the cut before would
    // remain.
    rs_str_cut("abcdef", 2, 0, cut);
    EXPECT_STREQ(cut, "");
    char out[32];
    // The quotes stay and only their content goes; the result 5 is the length of the shortened
    // text.
    EXPECT_EQ(rs_str_remove_apostrophs("s=\"xy\";", out), 5);
    EXPECT_STREQ(out, "s=\"\";");

    const struct {
        const char *what;
        // The two code tables are separate, and 0 is a real answer of rs_str_return_operator_if,
        // for "!=", so only -1 means none. rs_str_return_operator needs the ';' and also looks
        // inside strings; rs_str_test_operateur leaves strings out.
        int got, want;
    } numbers[] = {
        {"+=", rs_str_return_operator("a+=1;"), 8},
        {"no ';'", rs_str_return_operator("a+=1"), -1},
        {"= before ==", rs_str_return_operator("x=y==z;"), 10},
        {"++ in a string", rs_str_return_operator("f(\"a++\");"), 6},
        {"++ in a string, outside test", rs_str_test_operateur("f(\"a++\");"), -1},
        {"<=", rs_str_return_operator_if("a<=b"), 2},
        {"!=", rs_str_return_operator_if("a!=b"), 0},
        {"=<", rs_str_return_operator_if("a=<b"), 4},
        {"none", rs_str_return_operator_if("a"), -1},
    };
    for (const auto &n : numbers) EXPECT_EQ(n.got, n.want) << n.what;

    // The right side ends at ';' or at the end of the text. Without an operator, left2 gives an
    // empty string and not null.
    const struct {
        char *(*side)(const char *);
        const char *text, *want;
    } sides[] = {
        {rs_str_return_operator_left, "\t\ta+=1;", "a"},  {rs_str_return_operator_left, "v++;", "v"},
        {rs_str_return_operator_left, "x=1;", "x"},        {rs_str_return_operator_right, "a+=b;", "b"},
        {rs_str_return_operator_right, "a==b;", "b"},      {rs_str_return_operator_right, "a=b;c", "b"},
        {rs_str_return_operator_left2, "x+1!=y", "x+1"},  {rs_str_return_operator_left2, "x", ""},
        {rs_str_return_operator_right2, "a<=b+1;", "b+1"}, {rs_str_return_operator_right2, "a!=b", "b"},
        {rs_str_return_operator_right2, "a<b", "b"},
    };
    for (const auto &c : sides) {
        char *got = c.side(c.text);
        ASSERT_NE(got, nullptr);
        EXPECT_STREQ(got, c.want) << c.text;
        // Each side is returned in memory that the caller owns and has to free.
        free(got);
    }
}

// Spans: stripping enclosing parentheses, operator masks, the comparison
// code search, the constant size expressions and the number readers.
TEST(ScriptSpans, StrippingMasksSearchesAndNumbers) {
    struct Span {
        int start, length;
    };
    // The tools narrow start and length in place, so the span is set back to the whole text before
    // each call.
    auto strip = [](bool (*f)(const char *, int *, int *), const char *t, Span *sp) {
        sp->start = 0;
        sp->length = (int)strlen(t);
        return f(t, &sp->start, &sp->length);
    };
    Span sp;
    EXPECT_TRUE(strip(Evictprth, "((a))", &sp));
    // Evictprth removes every enclosing pair, so "((a))" goes from start 0, length 5 to start 2,
    // length 1. Parenth below removes one pair only and leaves start 1, length 3.
    EXPECT_EQ(sp.start, 2);
    EXPECT_EQ(sp.length, 1);
    EXPECT_FALSE(strip(Evictprth, "(a)+(b)", &sp));
    // In "(a)+(b)" the first parenthesis closes before the end, so nothing is stripped and the
    // length stays 7.
    EXPECT_EQ(sp.length, 7);
    EXPECT_TRUE(strip(Parenth, "((a))", &sp));
    EXPECT_EQ(sp.start, 1);
    EXPECT_EQ(sp.length, 3);

    // The result is a set of bits for the operators outside inner parentheses, after an enclosing
    // pair is dropped: "a-(b/c)" gives 4 alone because the division is nested.
    auto mask = [](int (*f)(const char *, int *, int *), const char *t) {
        int start = 0, length = (int)strlen(t);
        return f(t, &start, &length);
    };
    const struct {
        const char *what;
        // Subtraction groups from the left, 10-2-3 = 5, but 8/4/2 gives 4, as 8/(4/2). A division
        // by zero gives 99999999 and a name gives 0. scanint lets a minus anywhere in the span
        // negate the number, so "12-3" reads as -123.
        int got, want;
    } rows[] = {
        {"size 2*(3+4)", evalueexpressionsimple("2*(3+4)", 0, 7), 14},
        {"size 8/4/2", evalueexpressionsimple("8/4/2", 0, 5), 4},
        {"size 10-2-3", evalueexpressionsimple("10-2-3", 0, 6), 5},
        {"size 4/0", evalueexpressionsimple("4/0", 0, 3), 99999999},
        {"size n+1", evalueexpressionsimple("n+1", 0, 3), 0},
        {"mask (a+b*c)", mask(TraitementParenthesesOperations2, "(a+b*c)"), 1 | 2 | 8},
        {"mask a-(b/c)", mask(TraitementParenthesesOperations2, "a-(b/c)"), 4},
        {"mask a#b", mask(TraitementParenthesesOperations2, "a#b"), 0},
        {"booleans (a|(b&c))", mask(TraitementParenthesesOperationsBooleenes, "(a|(b&c))"), 2 | 4},
        {"booleans a", mask(TraitementParenthesesOperationsBooleenes, "a"), 0},
        {"posopif", POSOPIF("x(yaz)\"b\"[c]d", 0, 13), 12},
        {"posopif none outside", POSOPIF("(a)[b]\"c\"", 0, 9), -1},
        {"posopif span", POSOPIF("xaxb", 2, 2), 3},
        {"scanint", scanint("12-3", 0, 4), -123},
        {"scanint span", scanint("9876", 1, 2), 87},
    };
    for (const auto &r : rows) EXPECT_EQ(r.got, r.want) << r.what;
    // The span of 6 from position 1 is "(a(b))", which balances; one character less leaves the
    // first parenthesis open.
    EXPECT_TRUE(rs_str_test_if_validPosLen("f(a(b))", 1, 6));
    EXPECT_FALSE(rs_str_test_if_validPosLen("f(a(b))", 1, 5));
    // Match2 compares at the start position only and does not search; the pattern also has to fit
    // in the span, so a length of 2 refuses "sin".
    EXPECT_TRUE(Match2("x=sin(a)", 2, 6, "sin"));
    EXPECT_FALSE(Match2("x=sin(a)", 2, 2, "sin"));
    EXPECT_FALSE(Match2("x=sin(a)", 1, 6, "sin"));
    EXPECT_FLOAT_EQ(scanfloat("-12.25", 0, 6), -12.25f);
    EXPECT_FLOAT_EQ(scanfloat("0.5", 0, 3), 0.5f);
    EXPECT_STREQ(actual("abcdef", 2, 3), "cde");
    // The lowest bit comes first: 5 is 1 + 4, so the digits begin with 101 and the rest are zeros.
    EXPECT_STREQ(binary(5), "10100000000000000000000000000000");
}

// The pool hands its buffers out in index order; memstring gives null when
// all are taken, memstring2 starts again from buffer 0.
TEST(ScriptScanners, StringPoolOrderAndExhaustion) {
    // Other code may have taken buffers already, so the pool is released and set up anew to make
    // the first buffer handed out known.
    RS_FreeAll();
    InitTabStrings();
    char *first = memstring();
    ASSERT_NE(first, nullptr);
    char *second = memstring();
    // The set drops duplicates, so its size equals TABSTRINGS_COUNT only if no buffer was handed
    // out twice.
    std::set<char *> seen = {first, second};
    for (int i = 2; i < TABSTRINGS_COUNT; i++) {
        char *b = memstring();
        ASSERT_NE(b, nullptr) << i;
        seen.insert(b);
    }
    EXPECT_EQ((int)seen.size(), TABSTRINGS_COUNT);
    EXPECT_EQ(memstring(), nullptr);
    // memstring2 wraps round on a full pool, so it returns buffers whose earlier holders may still
    // be using them.
    EXPECT_EQ(memstring2(), first);
    EXPECT_EQ(memstring2(), second);
    // A reset restarts the order but keeps the allocations, hence the same address as before.
    ResetTabStrings();
    EXPECT_EQ(memstring(), first);
    RS_FreeAll();
    EXPECT_EQ(TABSTRING_init, 0);
    InitTabStrings();
    EXPECT_EQ(TABSTRING_init, 1);
    // After RS_FreeAll the old pointers are dead and the new addresses unknown, so only a non-null
    // result is asked for.
    EXPECT_NE(memstring(), nullptr);
}

}  // namespace
