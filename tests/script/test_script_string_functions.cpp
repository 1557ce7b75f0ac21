// The language's string functions, called as statements and inside
// expressions of a small program.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "script/codegen_compile.h"
#include "script/script_internal.h"
#include "script/script_strings.h"
#include "script_test_util.h"

namespace {

const char kStringsProgram[] =
    "{\n"
    "char s[64];\n"
    "char t[64];\n"
    "char u[8];\n"
    "char w[4];\n"
    "char j[16];\n"
    "char c[16];\n"
    "char p[32];\n"
    "char e[32];\n"
    "char l[16];\n"
    "char m[32];\n"
    "char fl[16];\n"
    "int n1;\n"
    "int n2;\n"
    "int n3;\n"
    "int n4;\n"
    "int n5;\n"
    "int n6;\n"
    "int n7;\n"
    "int n8;\n"
    "void OPEN()\n"
    "{\n"
    "}\n"
    "void LOOP()\n"
    "{\n"
    "  strcpy(s,\"hello\");\n"
    "  n1 = strlen(s);\n"
    "  n2 = strlen(\"\");\n"
    "  n3 = strcmp(s,\"hello\");\n"
    "  n4 = strcmp(\"a\",\"b\") + strcmp(\"b\",\"a\");\n"
    "  n5 = strmatch(s,\"ell\");\n"
    "  n6 = strmatch(s,\"xyz\");\n"
    "  n7 = strlen(\"a,b(c\");\n"
    "  sprintf(t,\"x=%d y=%.2f\",3,1.5);\n"
    "  sprintf(p,\"%c|%s|%s|%ld|%5.1f\",65,s,\"lit\",n1+1,2.25);\n"
    "  memset(u,65,3);\n"
    "  memcpy(u,\"xyz\",2);\n"
    "  strcpy(w,\"abcdefgh\");\n"
    "  strncpy(j,\"abc\",2,\"xyz\",5);\n"
    "  strconcat(c,\"abcdef\",3);\n"
    "  sprint(e,\"a'b %x\");\n"
    "  strcpy(l,\"gone\");\n"
    "  free(l);\n"
    "  alloc(l,10);\n"
    "  strcpy(m,\"old text\");\n"
    "  malloc(m,20);\n"
    "  n8 = strlen(m);\n"
    "  sprintf(fl,\"%n%f\",1.0);\n"
    "}\n"
    "void CLOSE()\n"
    "{\n"
    "}\n"
    "}\n";

TEST(ScriptStringFunctions, EveryFunctionFromAScript) {
    LoadedScript script(kStringsProgram);
    for (auto &d : script.diagnostics) ADD_FAILURE() << d;
    ASSERT_TRUE(script.ok);
    EXPECT_TRUE(script.diagnostics.empty()) << (script.diagnostics.empty() ? "" : script.diagnostics[0]);
    script.Run(1);
    const struct {
        const char *name;
        int value;
    } ints[] = {{"n1", 5}, {"n2", 0}, {"n3", 0}, {"n4", 2}, {"n5", 1}, {"n6", 0}, {"n7", 5}, {"n8", 0}};
    for (auto &c : ints) {
        Variable *v = script.Global(c.name);
        ASSERT_NE(v, nullptr) << c.name;
        EXPECT_EQ(v->int_value, c.value) << c.name;
    }
    const struct {
        const char *name;
        const char *text;
    } texts[] = {
        {"s", "hello"},
        {"t", "x=3 y=1.50"},
        {"p", "65|hello|lit|6d|  2.2"},
        {"u", "xyA"},
        {"w", "abc"},  // cut to the buffer's four bytes
        {"j", "abxyz"},
        {"c", "abc"},
        {"e", "a'b %x"},
        {"m", ""},
        {"fl", "%n%f"},  // a conversion the C library must not see is copied as text
    };
    for (auto &c : texts) {
        Variable *v = script.Global(c.name);
        ASSERT_NE(v, nullptr) << c.name;
        ASSERT_NE(v->string_value, nullptr) << c.name;
        EXPECT_STREQ(v->string_value, c.text) << c.name;
    }
    // free leaves no buffer, and alloc then does nothing.
    EXPECT_EQ(script.Global("l")->string_value, nullptr);
}

TEST(ScriptStringFunctions, ArgumentListsAndDestinations) {
    LoadedScript script(kStringsProgram);
    ASSERT_TRUE(script.ok);
    Fonction *f = script.program->loop;
    // No closing parenthesis, unknown codes and a destination that is no
    // variable: nothing happens.
    EXPECT_EQ(DoXFunction(f, 8, "(\"abc\""), 0);
    EXPECT_EQ(DoXFunction(f, 11, "(\"abc\")"), 0);
    EXPECT_EQ(DoXFunction(f, -1, "(\"abc\")"), 0);
    EXPECT_EQ(DoXFunction(f, 5, "(\"abc\",\"x\")"), 0);
    // Commas inside quotes or parentheses do not split.
    EXPECT_EQ(DoXFunction(f, 8, "(\"a,(b\")"), 4);
    EXPECT_EQ(DoXFunction(f, 4, "(\"a,b\",\"a,b\")"), 0);
    EXPECT_EQ(DoXFunction(f, 4, "(\"a,b\",\"a,c\")"), 1);
}

// sprintf's conversions that take a float, run as a statement and inside
// an expression, interpreted and with generated code. The text from the
// character after "%" up to and including the first "f" (or to the end of
// a format without one) is the format of one value; text after its
// conversion letter is written as it stands; "%%" pairs, before or after
// it, write a percent sign. A conversion the C library would read as
// anything but one double (or "%%" pairs only) is written as text and
// still takes its value, so the next conversion gets the one after.
TEST(ScriptStringFunctions, FloatConversionsRunToTheFirstF) {
    const std::string precise = "1.5" + std::string(252, '0');
    const struct Row {
        const char *format;
        const char *values;  // the call's arguments after the format
        std::string text;
    } rows[] = {
        {"%e of the f", "1.5", "1.500000e+00 of the f"},
        {"%.3g f", "2.25", "2.25 f"},
        {"%E", "1.5", "1.500000E+00"},
        {"%F", "1.5", "1.500000"},
        {"%a f", "1.5", "0x1.8p+0 f"},
        {"%-12.3e|f", "1.5", "1.500e+00   |f"},
        {"%+G then f", "0.00001", "+1E-05 then f"},
        {"%5lf|%.1le f", "1.5,2", "1.500000|2.0e+00 f"},
        // "%l" is an int conversion of its two characters.
        {"%lf|%le f", "1.5,2", "1f|2e f"},
        {"%e 2000000000 f", "1.5", "1.500000e+00 2000000000 f"},
        {"%.2000000000e f", "1.5", precise},
        {"%.2f|%08.3f", "1.5,1.5", "1.50|0001.500"},
        // "%%" is a conversion too: a percent sign, its value unused.
        {"50%%", "", "50%"},
        {"100%% f", "1.5", "100% f"},
        {"%.2f %%", "1.5", "1.50 %"},
        {"%% f %e", "1,2", "% f 2.000000e+00"},
        {"%e 100%% f|%e", "1.5,2", "1.500000e+00 100% f|2.000000e+00"},
        // ... and may come before the conversion of the double.
        {"100%% = %.1f", "2.5", "100% = 2.5"},
        {"%% %.2f", "1.5", "% 1.50"},
        {"%%%.1f", "1.5", "%1.5"},
        {"%%%f|%e", "1,2", "%1.000000|2.000000e+00"},
        {"%%%%f|%e", "1,2", "%%f|2.000000e+00"},
        // The grouping and locale-digit flags (the "C" locale has neither).
        {"%'.2f|%I.1f", "1234.5,2.25", "1234.50|2.2"},
        {"%'+12.3e f|%I08.2f", "1234.5,2.5", "  +1.234e+03 f|00002.50"},
        // Guarded: written as text, its value taken all the same.
        {"%Lf %f", "2,3", "%Lf 3.000000"},
        {"%5llf %f", "2,3", "%5llf 3.000000"},
        {"%hf %f", "2,3", "%hf 3.000000"},
        {"%*f|%f", "1.5,2.5", "%*f|2.500000"},
        {"%5s f %f", "1.5,2.5", "%5s f 2.500000"},
        {"%p f%f", "1.5,2.5", "%p f2.500000"},
        {"%n%f %f", "1,2", "%n%f 2.000000"},
        {"%5d|%f %e", "1.5,2.5", "%5d|%f 2.500000e+00"},
        {"%E and %f|%e", "1.5,2.5", "%E and %f|2.500000e+00"},
        {"%.2e|%d", "7", "%.2e|%d"},
        {"%% %e%%%e f|%e", "1,2", "%% %e%%%e f|2.000000e+00"},
        {"%%%d f|%e", "1,2", "%%%d f|2.000000e+00"},
        {"%e 5%", "1.5", "%e 5%"},
        {"%x", "", "%x"},
        {"a%", "", "a%"},
    };
    for (const Row &row : rows)
        for (bool native : {false, true}) {
            SCOPED_TRACE(std::string(row.format) + (native ? ", generated" : ", interpreted"));
            const std::string args = std::string("\"") + row.format + "\"" + (row.values[0] ? "," : "") + row.values;
            CodegenInstall(native);
            LoadedScript script("{\nchar o[300];\nchar q[300];\nint g;\nvoid OPEN()\n{\n  sprintf(o," + args +
                                ");\n  g = sprintf(q," + args + ") + 1;\n}\nvoid LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n");
            CodegenInstall(true);
            ASSERT_TRUE(script.ok) << (script.diagnostics.empty() ? "" : script.diagnostics[0]);
            script.Run(0);
            EXPECT_TRUE(script.diagnostics.empty()) << script.diagnostics[0];
            EXPECT_EQ(script.Global("g")->int_value, 1);
            EXPECT_STREQ(script.Global("o")->string_value, row.text.c_str());
            EXPECT_STREQ(script.Global("q")->string_value, row.text.c_str());
        }

    // An argument named by its place: the first is the one value, any other
    // is guarded. A script's text turns "$" into a double quote, so the
    // format is put together from the byte 36.
    const struct PlacedRow {
        const char *place, *rest, *values, *text;
    } placed[] = {{"1", "f", "1.5", "1.500000"},
                  {"1", "+.2e f|%e", "1.5,2", "+1.50e+00 f|2.000000e+00"},
                  {"2", "f|%f", "1.5,2.5", "%2$f|2.500000"}};
    for (const PlacedRow &row : placed)
        for (bool native : {false, true}) {
            SCOPED_TRACE(std::string("%") + row.place + "$" + row.rest + (native ? ", generated" : ", interpreted"));
            const std::string rest = row.rest;
            CodegenInstall(native);
            LoadedScript script("{\nchar d[4];\nchar h[8];\nchar fm[64];\nchar o[300];\nvoid OPEN()\n{\n"
                                "  memset(d,36,1);\n  strncpy(h,\"%" + std::string(row.place) + "\",2,d,1);\n"
                                "  strncpy(fm,h,3,\"" + rest + "\"," + std::to_string(rest.size()) +
                                ");\n  sprintf(o,fm," + row.values + ");\n}\nvoid LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n");
            CodegenInstall(true);
            ASSERT_TRUE(script.ok) << (script.diagnostics.empty() ? "" : script.diagnostics[0]);
            script.Run(0);
            EXPECT_TRUE(script.diagnostics.empty()) << script.diagnostics[0];
            EXPECT_STREQ(script.Global("o")->string_value, row.text);
        }

    // A format of 5000 characters held in a variable, its conversions past
    // the first few thousand characters: written whole into a destination
    // that holds it, cut to one that does not.
    const int kFormatLength = 5000, kPlain = 4993, kSmall = 100;
    const std::string whole = std::string(kPlain, 'A') + "3|2.5e+00";
    for (bool native : {false, true}) {
        SCOPED_TRACE(native ? "long format, generated" : "long format, interpreted");
        CodegenInstall(native);
        LoadedScript script(
            "{\nchar fm[5001];\nchar big[9000];\nchar bq[9000];\nchar small[100];\nint n;\nint g;\nvoid OPEN()\n{\n"
            "  memset(fm,65,5000);\n  strncpy(fm,fm," +
            std::to_string(kPlain) +
            ",\"%d|%.1e\",7);\n  n = strlen(fm);\n  sprintf(big,fm,3,2.5);\n  g = sprintf(bq,fm,3,2.5) + 1;\n"
            "  sprintf(small,fm,3,2.5);\n}\nvoid LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n");
        CodegenInstall(true);
        ASSERT_TRUE(script.ok) << (script.diagnostics.empty() ? "" : script.diagnostics[0]);
        script.Run(0);
        EXPECT_TRUE(script.diagnostics.empty()) << script.diagnostics[0];
        EXPECT_EQ(script.Global("n")->int_value, kFormatLength);
        EXPECT_EQ(script.Global("g")->int_value, 1);
        EXPECT_EQ(std::string(script.Global("big")->string_value), whole);
        EXPECT_EQ(std::string(script.Global("bq")->string_value), whole);
        EXPECT_EQ(std::string(script.Global("small")->string_value), whole.substr(0, kSmall - 1));
    }
}

// Every writer into the texts whose buffer holds one byte: an empty
// literal, global and local, and the empty text a call copies back into a
// variable that had none. The output is cut to that byte (its zero, or
// the one byte memset and memcpy fill), interpreted and with generated
// code; the sanitizer build catches a write past it.
TEST(ScriptStringFunctions, WritersStayInsideTheBufferOfAnEmptyText) {
    const struct Row {
        const char *call;  // D stands for the destination
        const char *text;
    } rows[] = {
        {"sprintf(D,fm)", ""},
        {"sprintf(D,\"%% %e of the f and more\",1.5)", ""},
        {"strcpy(D,fm)", ""},
        {"strncpy(D,fm,3000,fm,3000)", ""},
        {"strconcat(D,fm,5000)", ""},
        {"memcpy(D,fm,5000)", "A"},
        {"memset(D,66,5000)", "B"},
    };
    const char *const kDestinations[] = {"ge", "le", "gu", "lu"};
    for (const Row &row : rows)
        for (bool native : {false, true}) {
            SCOPED_TRACE(std::string(row.call) + (native ? ", generated" : ", interpreted"));
            std::string calls;
            for (const char *d : kDestinations) {
                std::string call = row.call;
                call.replace(call.find('D'), 1, d);
                calls += "  " + call + ";\n";
            }
            CodegenInstall(native);
            LoadedScript script(
                "{\nchar fm[6001];\nchar *ge = \"\";\nchar *gu;\nint nle;\nint nlu;\n"
                "void F(char* s)\n{\n}\nvoid OPEN()\n{\n  char *le = \"\";\n  char *lu;\n  F(gu);\n  F(lu);\n"
                "  memset(fm,65,6000);\n" +
                calls + "  nle = strlen(le);\n  nlu = strlen(lu);\n}\nvoid LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n");
            CodegenInstall(true);
            ASSERT_TRUE(script.ok) << (script.diagnostics.empty() ? "" : script.diagnostics[0]);
            script.Run(0);
            EXPECT_TRUE(script.diagnostics.empty()) << script.diagnostics[0];
            for (const char *d : {"ge", "gu"}) {
                ASSERT_NE(script.Global(d)->string_value, nullptr) << d;
                EXPECT_STREQ(script.Global(d)->string_value, row.text) << d;
            }
            EXPECT_EQ(script.Global("nle")->int_value, (int)strlen(row.text));
            EXPECT_EQ(script.Global("nlu")->int_value, (int)strlen(row.text));
        }
}

// A text allocated larger than 32,767 bytes takes as many: strcpy, memset
// and sprintf fill it to its last byte but one, interpreted and with
// generated code.
TEST(ScriptStringFunctions, WritersFillALargeTextWhole) {
    const int kBytes = 40000;
    const std::string n = std::to_string(kBytes);
    for (bool native : {false, true}) {
        SCOPED_TRACE(native ? "generated" : "interpreted");
        CodegenInstall(native);
        LoadedScript script("{\nchar *a;\nchar *b;\nchar *c;\nchar *d;\nint na;\nint nb;\nint nc;\nint nd;\n"
                            "void OPEN()\n{\n  a = malloc(" + n + ");\n  b = malloc(" + n + ");\n  c = malloc(" + n +
                            ");\n  d = malloc(" + n + ");\n  memset(a,65," + n +
                            ");\n  strcpy(b,a);\n  sprintf(c,a);\n  memset(d,66," + n +
                            ");\n  na = strlen(a);\n  nb = strlen(b);\n  nc = strlen(c);\n  nd = strlen(d);\n}\n"
                            "void LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n");
        CodegenInstall(true);
        ASSERT_TRUE(script.ok) << (script.diagnostics.empty() ? "" : script.diagnostics[0]);
        script.Run(0);
        EXPECT_TRUE(script.diagnostics.empty()) << script.diagnostics[0];
        // memset fills every byte; the zero allocated past them ends the text.
        EXPECT_EQ(script.Global("na")->int_value, kBytes);
        EXPECT_EQ(script.Global("nb")->int_value, kBytes - 1);
        EXPECT_EQ(script.Global("nc")->int_value, kBytes - 1);
        EXPECT_EQ(script.Global("nd")->int_value, kBytes);
    }
}

}  // namespace

namespace {

// The bracket group rules written out one character at a time: the text
// inside the first "(" and its matching ")", parentheses inside double
// quotes not counting; with stop_at_braces a "{", "}" or ";" met inside the
// group gives none.
std::string GroupModel(const std::string &text, bool stop_at_braces, bool *found) {
    int open = -1, depth = 0;
    bool quote = false;
    *found = false;
    for (size_t i = 0; i < text.size(); i++) {
        const char c = text[i];
        if (!quote) {
            if (c == '(') {
                if (open < 0) open = (int)i;
                depth++;
            } else if (c == ')' && open >= 0 && --depth == 0) {
                *found = true;
                return text.substr(open + 1, i - open - 1).substr(0, 511);
            }
        }
        if (stop_at_braces && depth > 0 && (c == '{' || c == '}' || c == ';')) return "";
        if (c == '"') quote = !quote;
    }
    return "";
}

}  // namespace

TEST(ScriptStringFunctions, BracketGroupsSkipQuotedParenthesesAndStopAtBraces) {
    struct {
        const char *text;
        const char *str2, *str3;  // null: no group
    } cases[] = {
        {"f(a, b)", "a, b", "a, b"},
        {"f(g(x), y) + h(z)", "g(x), y", "g(x), y"},
        {"p(\"a)b\", c)", "\"a)b\", c", "\"a)b\", c"},
        {"x = \"(\" + f(y)", "y", "y"},
        {"f(a { b)", "a { b", nullptr},
        {"{ f(a) }", "a", "a"},
        {"f(\"{;}\")", "\"{;}\"", nullptr},
        {")(a", nullptr, nullptr},
        {"f()", "", ""},
        {"no brackets", nullptr, nullptr},
    };
    // Both functions return the same buffer: each result is checked before
    // the next call.
    const auto check = [](const char *text, const char *got, const char *expected) {
        EXPECT_EQ(got != nullptr, expected != nullptr) << text;
        if (got && expected) {
            EXPECT_STREQ(got, expected) << text;
        }
    };
    for (const auto &c : cases) {
        check(c.text, rs_str_parentheses_return_str2(c.text), c.str2);
        check(c.text, rs_str_parentheses_return_str3(c.text), c.str3);
    }
    // Random texts of the characters that matter and some that do not,
    // against the rules above; some longer than the 511 bytes kept.
    const char alphabet[] = "()\"{};a ,";
    uint32_t seed = 12345;
    for (int n = 0; n < 4000; n++) {
        std::string text;
        const int length = n % 50 == 0 ? 700 : (int)(n % 23);
        for (int i = 0; i < length; i++) {
            seed = seed * 1664525u + 1013904223u;
            text += alphabet[(seed >> 16) % (sizeof alphabet - 1)];
        }
        for (bool braces : {false, true}) {
            bool found = false;
            const std::string expected = GroupModel(text, braces, &found);
            const char *got = braces ? rs_str_parentheses_return_str3(text.c_str())
                                     : rs_str_parentheses_return_str2(text.c_str());
            ASSERT_EQ(got != nullptr, found) << text << " braces " << braces;
            if (got) {
                ASSERT_EQ(std::string(got), expected) << text << " braces " << braces;
            }
        }
    }
}
