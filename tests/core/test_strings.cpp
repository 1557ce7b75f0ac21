/*
 * Checks the string helpers of core/strings.h: tokenizers, predicates, searches, extractors and
 * hexadecimal conversion. The tokenizers share one calling pattern: each call returns the next
 * token and moves a position cursor, until null ends the walk, which is the loop Tokens runs. Two
 * globals carry state between calls: VPLINEINSCRIPT, which grows as lines are read, and
 * str_token_truncated, which the tests that cut a token reset before and after use.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/strings.h"

// All tokens a tokenizer gives from position 0.
template <class F>
static std::vector<std::string> Tokens(const char *text, F next) {
    // The tokenizers take a writable pointer, so they run on a copy and not on the literal.
    std::string copy = text;
    // Each token is copied into a string at once, because the next call may reuse the buffer that
    // t points to.
    std::vector<std::string> r;
    int pos = 0;
    char *t;
    while ((t = next(&copy[0], &pos)) != nullptr) r.push_back(t);
    return r;
}

using V = std::vector<std::string>;

TEST(Strings, Tokenizers) {
    // The counter is global, so only its growth is compared: two lines read, two added.
    int before = VPLINEINSCRIPT;
    EXPECT_EQ(Tokens("a\r\nb\n", str_parse_rl), (V{"a\r", "b"}));
    EXPECT_EQ(VPLINEINSCRIPT, before + 2);
    EXPECT_EQ(Tokens("", str_parse_rl), V{});
    // The semicolon stays at the end of its token, while line ends are dropped.
    EXPECT_EQ(Tokens("x=1;y=2", str_parse_virgkeep), (V{"x=1;", "y=2"}));
    EXPECT_EQ(Tokens("a\nb\rc", str_parse_virgkeep), (V{"a", "b", "c"}));
    EXPECT_EQ(Tokens("   mov  r0", str_parse), (V{"mov", "r0"}));
    EXPECT_EQ(Tokens("a ", str_parse), (V{"a"}));
    // An empty field between two separators counts, but a final separator does not open another
    // token.
    EXPECT_EQ(Tokens("a;;b;", str_parse_virg), (V{"a", "", "b"}));
    EXPECT_EQ(Tokens("a;b", str_parse_virg2), (V{"a", "b"}));
    EXPECT_EQ(Tokens("l1\nl2", str_vb_parse), (V{"l1", "l2"}));
    // Commas inside parentheses do not split; with the parenthesis left open, the token runs to
    // the end of the text.
    auto prt = [](char *t, int *p) { return str_parse_char_prt(t, p, ','); };
    EXPECT_EQ(Tokens("f(a,b),c", prt), (V{"f(a,b)", "c"}));
    EXPECT_EQ(Tokens(",a", prt), (V{"", "a"}));
    EXPECT_EQ(Tokens("g(a,b", prt), (V{"g(a,b"}));
    auto semi = [](char *t, int *p) { return str_parse_char(t, p, '|'); };
    EXPECT_EQ(Tokens("p|q", semi), (V{"p", "q"}));
    // The second separator tokenizer has its own buffer: a token of the
    // first one stays as it was.
    auto second = [](char *t, int *p) { return str_parse_char2(t, p, ':'); };
    EXPECT_EQ(Tokens("k:v::w:", second), (V{"k", "v", "", "w"}));
    char one[] = "left|right", two[] = "up:down";
    int p1 = 0, p2 = 0;
    char *a = str_parse_char(one, &p1, '|');
    char *b = str_parse_char2(two, &p2, ':');
    EXPECT_STREQ(a, "left");
    EXPECT_STREQ(b, "up");
    // This compares addresses, not text.
    EXPECT_NE(a, b);
}

// A loop that runs until null therefore sees one empty word in a text of blanks.
TEST(Strings, BlanksOnlyGiveOneEmptyWord) {
    char text[] = "   ";
    int pos = 0;
    char *t = str_parse(text, &pos);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t, "");
    EXPECT_EQ(str_parse(text, &pos), nullptr);
}

TEST(Strings, OverlongTokenIsCutAndFlagged) {
    // The 3000 letters are cut to 1023, yet the cursor passes the whole token, so the next call
    // gives "b".
    std::string text(3000, 'a');
    text += ";b";
    int pos = 0;
    str_token_truncated = 0;
    char *t = str_parse_virg(&text[0], &pos);
    EXPECT_EQ(strlen(t), 1023u);
    EXPECT_EQ(str_token_truncated, 1);
    EXPECT_STREQ(str_parse_virg(&text[0], &pos), "b");
    str_token_truncated = 0;
}

TEST(Strings, SpaceSplitRespectsRowCount) {
    char rows[2][64];
    char text[] = "a b c";
    str_token_truncated = 0;
    EXPECT_EQ(str_parse_space(text, rows, 2), 2);
    EXPECT_STREQ(rows[1], "b");
    EXPECT_EQ(str_token_truncated, 1);
    str_token_truncated = 0;
}

TEST(Strings, Tests) {
    EXPECT_TRUE(str_int(""));
    EXPECT_TRUE(str_int("0123"));
    EXPECT_FALSE(str_int("1a"));
    // The suffix f needs a number before it and nothing after it.
    EXPECT_FALSE(numb("f"));
    EXPECT_TRUE(numb("2f"));
    EXPECT_FALSE(numb("2f1"));
    EXPECT_TRUE(numb(""));
    EXPECT_TRUE(numb("-1.5"));
    EXPECT_TRUE(chiffre('.'));
    EXPECT_FALSE(chiffre('a'));
    EXPECT_FALSE(str_valid(""));
    // Order does not matter here: ")a(" passes, while the unpaired "(" in the next text fails.
    EXPECT_TRUE(str_valid(")a("));
    EXPECT_FALSE(str_valid("a[(]"));
    EXPECT_TRUE(str_parentheses("(a+b)"));
    EXPECT_TRUE(str_parentheses("("));
    EXPECT_FALSE(str_parentheses("(a)+(b)"));
    EXPECT_FALSE(str_parentheses("a"));
    char s[] = " a\tb\r\nc d";
    str_clean(s);
    EXPECT_STREQ(s, "abcd");
    char s2[] = " a\tb\r\nc";
    str_clean2(s2);
    EXPECT_STREQ(s2, " abc");
    char u[] = "aZ_9x";
    str_upcase(u);
    EXPECT_STREQ(u, "AZ_9X");
}

TEST(Strings, Searches) {
    EXPECT_EQ(str_char("abc", 'c'), 2);
    EXPECT_EQ(str_char("abc", 'd'), -1);
    EXPECT_EQ(str_char_count("a,b,c", ','), 2);
    // The comma at index 3 lies inside the parentheses and is skipped.
    EXPECT_EQ(str_char_prt("f(a,b),c", ','), 6);
    EXPECT_EQ(str_char_prt("(a)", ')'), 2);
    EXPECT_TRUE(str_match("abc", ""));
    EXPECT_FALSE(str_match("", ""));
    EXPECT_FALSE(str_match("ab", "abc"));
    EXPECT_TRUE(str_cmp_match("", ""));
    EXPECT_TRUE(str_cmp_match("xabcx", "abc"));
    EXPECT_TRUE(str_fixed_match("abc", ""));
    EXPECT_TRUE(str_match0("abc", "ab"));
    EXPECT_FALSE(str_strcmp_match("ab", "abc"));
    EXPECT_TRUE(str_strcmp_match("abc", "ab"));
}

TEST(Strings, Extractors) {
    EXPECT_STREQ(str_return_parentheses("max(a,(b))"), "a,(b)");
    EXPECT_EQ(str_return_parentheses("max(a"), nullptr);
    EXPECT_STREQ(str_return_parentheses("()"), "");
    EXPECT_STREQ(str_return_crochets("c[a[1]]"), "a[1]");
    EXPECT_STREQ(str_apostrophes("x'abc"), "abc");
    EXPECT_STREQ(str_apostrophes("x'ab'c"), "ab");
    EXPECT_EQ(str_apostrophes("abc"), nullptr);
    char d[16];
    str_cut("abcdef", 2, 3, d);
    EXPECT_STREQ(d, "cde");
    str_cut("abc", 0, 0, d);
    EXPECT_STREQ(d, "");
    int a = -1, b = -1, c = -1;
    EXPECT_EQ(str_parse_couplet("p(3,4)", &a, &b), 2);
    EXPECT_EQ(a * 10 + b, 34);
    // Without the closing parenthesis nothing counts as read, although both numbers are there.
    EXPECT_EQ(str_parse_couplet("p(3,4", &a, &b), 0);
    EXPECT_EQ(str_parse_triplet("(1,2,3)", &a, &b, &c), 3);
    EXPECT_EQ(c, 3);
    float r, g, bl;
    EXPECT_EQ(str_get_color("col -0.5 1 2", &r, &g, &bl), 3);
    EXPECT_FLOAT_EQ(r, 0.5f);
    EXPECT_EQ(str_get_color("none", &r, &g, &bl), 0);
    float *v = str_get_vector("1,2");
    EXPECT_FLOAT_EQ(v[0], 1.0f);
    EXPECT_FLOAT_EQ(v[1], 2.0f);
    EXPECT_FLOAT_EQ(v[2], 0.0f);
    EXPECT_FLOAT_EQ(v[3], 0.0f);
    // Seventeen numbers are given for sixteen places; the last is left out.
    float *m = str_get_matrix("1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17");
    EXPECT_FLOAT_EQ(m[15], 16.0f);
}

TEST(Strings, Hexadecimal) {
    EXPECT_EQ(hexa_char(11), 'B');
    EXPECT_EQ(char_hexa('F'), 15);
    EXPECT_EQ(char_hexa('f'), 0);
    EXPECT_STREQ(str_convert_dec_to_hex(0x1AB), "0xAB");
}
