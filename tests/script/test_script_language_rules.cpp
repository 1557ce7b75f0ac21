// The language's rules as scripts see them, each row a script loaded and run
// interpreted and with generated code: how the reader splits a text into
// declarations, functions and statements; the values stores, calls and
// quick comparisons give in each form; where each form rounds float
// operations; and where the diagnostics go.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "script/codegen_compile.h"
#include "script/script_diag.h"
#include "script/script_types.h"
#include "tests/script/script_test_util.h"

namespace {

const char kEntryEnd[] = "void LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n";

// A program of these globals and functions whose OPEN runs `open`.
std::string ProgramOf(const std::string &globals, const std::string &open, const std::string &functions = "") {
    return "{\n" + globals + functions + "void OPEN()\n{\n" + open + "}\n" + kEntryEnd;
}

// "name=value" of each int global named, in order ("-" for one that does
// not exist).
std::string Ints(LoadedScript &s, const std::vector<const char *> &names) {
    std::string out;
    for (const char *n : names) {
        Variable *v = s.Global(n);
        out += std::string(out.empty() ? "" : " ") + n + "=" + (v ? std::to_string(v->int_value) : "-");
    }
    return out;
}

bool Reports(const LoadedScript &s, const char *message) { return message && s.HasDiagnostic(message); }

// Texts the reader reads as the language's words say, the same in both
// forms: the ints named afterwards, and a diagnostic that must be there
// (none other may).
TEST(ScriptReaderRules, TextsReadIntoTheirDeclarationsAndStatements) {
    const struct Case {
        const char *what;
        std::string text;
        std::vector<const char *> names;
        const char *ints;
        const char *diagnostic;  // null: none at all
    } cases[] = {
        {"a definition replaces its word also where it ends a longer word",
         "{\n#define K 4\nint XK;\nint KX;\nint r;\nvoid OPEN()\n{\nXK = 1;\nKX = 2;\nr = K;\n}\n" +
             std::string(kEntryEnd),
         {"X4", "KX", "r", "XK"}, "X4=1 KX=2 r=4 XK=-", nullptr},
        {"a declaration without its ';' is joined with the next lines up to one",
         ProgramOf("int x\nint y;\nint z;\n", "y = 3;\nz = 4;\n"), {"x", "y", "z"}, "x=- y=3 z=4", nullptr},
        {"a second OPEN is the program's OPEN", "{\nint r;\nvoid OPEN()\n{\nr = 1;\n}\nvoid OPEN()\n{\nr = r + 2;\n}\n" +
                                                    std::string(kEntryEnd),
         {"r"}, "r=2", nullptr},
        {"statements after a body's brace on its own line are not read",
         "{\nint a;\nint b;\nvoid OPEN()\n{ a = 1;\nb = 2;\n}\n" + std::string(kEntryEnd), {"a", "b"}, "a=0 b=2",
         nullptr},
        {"a brace on the header line opens the next function's body",
         "{\nint a;\nint b;\nvoid OPEN() {\na = 1;\n}\nvoid LOOP()\n{\nb = 2;\n}\nvoid CLOSE()\n{\n}\n}\n",
         {"a", "b"}, "a=0 b=2", "Missing LOOP() definition."},
        {"a statement after a case label's ':' is not read",
         ProgramOf("int c;\nint d;\n", "int k;\nk = 3;\nswitch (k)\n{\ncase 3: c = 5;\nd = 1;\nbreak;\n}\n"),
         {"c", "d"}, "c=0 d=1", nullptr},
        {"an identifier holding a keyword is taken for that statement",
         ProgramOf("int elsewhere;\n", "elsewhere = 1;\n"), {"elsewhere"}, "elsewhere=0", "no if matching else..."},
        {"an if needs a blank before its condition", ProgramOf("int b;\nint k;\n", "k = 2;\nif(k == 2) b = 1;\n"),
         {"b", "k"}, "b=0 k=2", "unknown use of function..."},
        // A statement that begins with if, else, while or for keeps its
        // single body of the same line.
        {"an if whose single body on its line is a break",
         ProgramOf("int n;\nint i;\n", "for (i = 0; i < 5; i++)\n{\nif (i == 3) break;\nn = n + 1;\n}\n"),
         {"n", "i"}, "n=3 i=3", nullptr},
        // An array is refused only past the storage "alloc" gives a text
        // at most (256 MiB).
        {"arrays up to that storage are declared",
         ProgramOf("int t[3000][3000];\nfloat b[8192][8192];\nvector v[3000][3000];\nint r;\nint p;\nint q;\n",
                   "int i;\ni = 8191;\nt[2999][2999] = 5;\nr = t[2999][2999];\nb[i][i] = 6;\nb[i][i - 1] = 1;\n"
                   "p = b[i][i];\nv[2999][2999].y = 7;\nq = v[2999][2999].y;\n"),
         {"r", "p", "q"}, "r=5 p=6 q=7", nullptr},
        {"arrays past it are refused", ProgramOf("int u[8193][8192];\nvector w[8192][8192];\nint r;\n", "r = 1;\n"),
         {"u", "w", "r"}, "u=- w=- r=1", "array too large..."},
        {"an if whose single body on its line is a loop", ProgramOf("int k;\n", "k = 0;\nif (k > 1) while (k < 3) k = k + 1;\n"),
         {"k"}, "k=0", nullptr},
        // A structure's count is the number in its first brackets: q holds
        // elements 0 and 1, z none; an element past the count is not stored,
        // and a field named without an index is element 0's.
        {"a structure local's count is the number in its first brackets",
         ProgramOf("struct Pt\n{\nint a;\nfloat b;\n}\nint g;\nint k;\nint h;\nint e;\n",
                   "struct Pt q[2][3];\nstruct Pt z[0];\nq[1].a = 5;\ng = q[1].a;\nq[5].a = 9;\nk = q[5].a;\n"
                   "z[0].a = 4;\nh = z[0].a;\nz.b = 3;\ne = z.b;\n"),
         {"g", "k", "h", "e"}, "g=5 k=0 h=0 e=3", nullptr},
        {"a structure global's count is the number in its first brackets",
         ProgramOf("struct Pt\n{\nint a;\nfloat b;\n}\nstruct Pt q[2][3];\nstruct Pt z[0];\nint g;\nint k;\nint h;\n"
                   "int e;\n",
                   "q[1].a = 5;\ng = q[1].a;\nq[5].a = 9;\nk = q[5].a;\nz[0].a = 4;\nh = z[0].a;\nz.b = 3;\ne = z.b;\n"),
         {"g", "k", "h", "e"}, "g=5 k=0 h=0 e=3", nullptr},
        // A definition without its blank, or without its value, is
        // reported and applied all the same.
        {"a definition without a blank after its word", "{\n#defineZZ 7\nint r;\nvoid OPEN()\n{\nr = ZZ;\n}\n" +
                                                             std::string(kEntryEnd),
         {"r"}, "r=7", "error in define"},
        {"a definition after a tab", "{\n#define\tZZ 7\nint r;\nvoid OPEN()\n{\nr = ZZ;\n}\n" + std::string(kEntryEnd),
         {"r"}, "r=7", nullptr},
        {"a definition without a value", "{\n#define ZZ\nint r;\nvoid OPEN()\n{\nr = ZZ 3;\n}\n" + std::string(kEntryEnd),
         {"r"}, "r=3", "error in define"},
        // A vector initialiser may run over several lines.
        {"a global vector's initialiser over two lines",
         ProgramOf("vector p = {1.5,\n 2.5, 3.5};\nint x;\nint y;\nint z;\n", "x = p.x * 2;\ny = p.y * 2;\nz = p.z * 2;\n"),
         {"x", "y", "z"}, "x=3 y=5 z=7", nullptr},
        {"one whose braces begin on the next line", ProgramOf("vector p =\n{1, 2};\nint x;\nint y;\nint z;\n",
                                                              "x = p.x;\ny = p.y;\nz = p.z + 4;\n"),
         {"x", "y", "z"}, "x=1 y=2 z=4", nullptr},
        {"one over lines ended by CR LF",
         "{\r\nvector p = {1.5,\r\n 2.5, 3.5};\r\nint y;\r\nvoid OPEN()\r\n{\r\ny = p.y * 2;\r\n}\r\n"
         "void LOOP()\r\n{\r\n}\r\nvoid CLOSE()\r\n{\r\n}\r\n}\r\n",
         {"y"}, "y=5", nullptr},
        {"a local vector's initialiser over two lines", ProgramOf("int y;\n", "vector q = {1.5,\n2.5, 3.5};\ny = q.y * 2;\n"),
         {"y"}, "y=5", nullptr},
        {"a float's initialiser on the next line is refused", ProgramOf("float q =\n2.5;\nint r;\n", "r = 1;\n"),
         {"r"}, "r=1", "missing semi-colon or erronous string content definition"},
        // Brackets past the second are not read.
        {"a global of three bracket pairs is declared by the first two",
         ProgramOf("int g[2][3][4];\nint r;\nint n;\n", "g[1][2] = 5;\nr = g[1][2];\nn = g[0][5];\n"), {"r", "n"},
         "r=5 n=5", nullptr},
        {"a local of three bracket pairs too", ProgramOf("int r;\n", "float a[2][2][2];\na[1][1] = 3;\nr = a[1][1];\n"),
         {"r"}, "r=3", nullptr},
        // A double quote opens a text also between apostrophes.
        {"a double quote between apostrophes in a statement opens a text", ProgramOf("int g;\nint a;\n", "g = '\"';\na = 4;\n"),
         {"g", "a"}, "g=0 a=0", "quote missing ???"},
        {"a double quote between apostrophes in a declaration opens a text", ProgramOf("int c = '\"';\nint d;\n", "d = c + 1;\n"),
         {"c", "d"}, "c=- d=-", "quote missing ???"},
    };
    for (const Case &c : cases) {
        for (bool native : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (native ? ", generated" : ", interpreted"));
            CodegenInstall(native);
            LoadedScript s(c.text);
            CodegenInstall(true);
            if (!c.diagnostic) {
                ASSERT_TRUE(s.ok) << (s.diagnostics.empty() ? "" : s.diagnostics[0]);
            }
            s.Run();
            EXPECT_EQ(Ints(s, c.names), c.ints);
            if (c.diagnostic) EXPECT_TRUE(Reports(s, c.diagnostic));
            else EXPECT_TRUE(s.diagnostics.empty()) << s.diagnostics[0];
        }
    }
    // A structure type's name is its line less "struct", and its body starts
    // at the next line that holds a '{': here OPEN's, whose lines declare no
    // field.
    LoadedScript s("{\nint r;\nstruct Pt {\nint a;\n}\nvoid OPEN()\n{\nr = 1;\n}\n" + std::string(kEntryEnd));
    ASSERT_EQ(s.program->nstructures, 3);
    EXPECT_STREQ(s.program->structures[2].name, "Pt{");
    EXPECT_EQ(s.program->structures[2].nfields, 0);
    EXPECT_TRUE(Reports(s, "Missing OPEN() definition."));
}

// Values that the forms' stores, calls and quick comparisons give: the
// interpreter computes an assignment in single-precision float and stores
// it truncated, passes an int argument computed as an int, and compares two
// float cells by == and != with the quick rules; generated code moves an
// int literal or cell into an int as it is, computes an int argument in
// float, and compares == and != of floats on both sides truncated.
TEST(ScriptValueRules, EachFormGivesItsStoresCallsAndComparisons) {
    const struct Case {
        const char *what;
        const char *globals, *open;
        std::vector<const char *> names;
        const char *interpreted, *generated;
    } cases[] = {
        {"an int literal into an int", "int r;\n", "r = 16777217;\n", {"r"}, "r=16777216", "r=16777217"},
        {"one whose float is out of the int range", "int r;\n", "r = 2147483647;\n", {"r"}, "r=-2147483648",
         "r=2147483647"},
        {"an int cell into an int", "int r;\n", "int a;\na = 16777217;\nr = a;\n", {"r"}, "r=16777216",
         "r=16777217"},
        {"an int literal into an element at a computed index", "int r;\nint t[5];\n",
         "int i;\ni = 3;\nt[i+1] = 16777217;\nr = t[4] + 0;\n", {"r"}, "r=16777216", "r=16777217"},
        {"an int argument of a call statement, compared by a case", "int r;\n", "setn(16777217);\n", {"r"}, "r=1",
         "r=0"},
        {"quick ==: the second float truncated, interpreted", "int q;\nfloat fa;\nfloat fb;\n",
         "fa = 2.5;\nfb = 2.0;\nif (fa == fb) q = 1;\n", {"q"}, "q=0", "q=1"},
        {"the other way round", "int q;\nfloat fa;\nfloat fb;\n", "fa = 2.5;\nfb = 2.0;\nif (fb == fa) q = 1;\n",
         {"q"}, "q=1", "q=1"},
        {"quick !=: the floats themselves, interpreted", "int q;\nfloat fa;\nfloat fb;\n",
         "fa = 2.5;\nfb = 2.0;\nif (fa != fb) q = 1;\n", {"q"}, "q=1", "q=0"},
        {"a general == truncates both sides", "int q;\nfloat fa;\nfloat fb;\n",
         "fa = 2.5;\nfb = 2.0;\nif (fa + 0 == fb) q = 1;\n", {"q"}, "q=1", "q=1"},
        {"a while's quick ==", "int w;\nfloat fa;\nfloat fb;\n",
         "fa = 2.5;\nfb = 2.0;\nwhile (fa == fb)\n{\nw = w + 1;\nfb = 9;\n}\n", {"w"}, "w=0", "w=0"},
        {"a while's quick != takes the second truncated", "int w;\nfloat fa;\nfloat fb;\n",
         "fa = 2.5;\nfb = 2.0;\nwhile (fa != fb)\n{\nw = w + 1;\nfa = 2.0;\n}\nfa = 2.5;\n"
         "while (fb != fa)\n{\nw = w + 10;\nfa = 9;\n}\n",
         {"w"}, "w=1", "w=1"},
    };
    // The case compares the parameter as an int.
    const std::string functions = "void setn(int n)\n{\nswitch (n)\n{\ncase 16777217:\nr = 1;\nbreak;\n}\n}\n";
    for (const Case &c : cases) {
        for (bool native : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (native ? ", generated" : ", interpreted"));
            CodegenInstall(native);
            const bool calls = strstr(c.open, "setn") != nullptr;
            LoadedScript s(ProgramOf(c.globals, c.open, calls ? functions : ""));
            CodegenInstall(true);
            ASSERT_TRUE(s.ok) << (s.diagnostics.empty() ? "" : s.diagnostics[0]);
            s.Run();
            EXPECT_TRUE(s.diagnostics.empty()) << s.diagnostics[0];
            EXPECT_EQ(Ints(s, c.names), native ? c.generated : c.interpreted);
        }
    }
}

// Calls nest as deep as the machine stack allows: 1,400 runs of two
// functions calling each other are all made.
TEST(ScriptValueRules, CallsNestWithoutACountOfTheirOwn) {
    const std::string text = ProgramOf("int r;\n", "r = ping(700);\n",
                                       "int ping(int n)\n{\nif (n < 1) return 0;\nreturn pong(n - 1) + 1;\n}\n"
                                       "int pong(int n)\n{\nreturn ping(n);\n}\n");
    for (bool native : {false, true}) {
        SCOPED_TRACE(native ? "generated" : "interpreted");
        CodegenInstall(native);
        LoadedScript s(text);
        CodegenInstall(true);
        ASSERT_TRUE(s.ok);
        s.Run();
        EXPECT_TRUE(s.diagnostics.empty()) << s.diagnostics[0];
        EXPECT_EQ(s.Global("r")->int_value, 700);
    }
}

// Each int global named as "name=value" and each float one with its nine
// digits, in order ("-" for one that does not exist).
std::string Values(LoadedScript &s, const std::vector<const char *> &names) {
    std::string out;
    for (const char *n : names) {
        Variable *v = s.Global(n);
        char value[32] = "-";
        if (v && v->kind == VAR_FLOAT) snprintf(value, sizeof value, "%.9g", v->float_value);
        else if (v) snprintf(value, sizeof value, "%d", v->int_value);
        out += std::string(out.empty() ? "" : " ") + n + "=" + value;
    }
    return out;
}

// What operands, indexes, literals and texts give, the same in both forms:
// a remainder evaluates its dividend unless the divisor is 0; a target's
// element is its index's int value; a float element reads as itself in a
// vector expression; a format held in a variable is read whole; the text
// form's square root is the refined reciprocal-root estimate and its
// decimal literals divide in float; "\n" in a declared text is CR LF.
TEST(ScriptValueRules, OperandsIndexesLiteralsAndTextsGiveTheirValues) {
    const std::string counter = "int cnt()\n{\nc = c + 1;\nreturn 7;\n}\n";
    const std::string body = "struct Body\n{\nvector p;\n}\nstruct Body bodies[3];\nvector vs[4];\nfloat fa[3];\n";
    const std::string x100(100, 'x');
    const struct Case {
        const char *what;
        std::string globals, open;
        std::vector<const char *> names;
        const char *values;
    } cases[] = {
        {"a remainder by -1 evaluates its dividend", "int r;\nint c;\n" + counter, "int m;\nm = -1;\nr = cnt() % m;\n",
         {"r", "c"}, "r=0 c=1"},
        {"by 0 it does not", "int r;\nint c;\n" + counter, "int m;\nm = 0;\nr = cnt() % m;\n", {"r", "c"}, "r=0 c=0"},
        {"by 3 it gives the int remainder", "int r;\nint c;\n" + counter, "int m;\nm = 3;\nr = cnt() % m;\n",
         {"r", "c"}, "r=1 c=1"},
        {"a built-in dividend runs by -1", "int r;\nint c;\n", "int m;\nm = -1;\nr = hostcount() % m;\nc = hostcount();\n",
         {"r", "c"}, "r=0 c=2"},
        {"a vector element target takes the int value of its index", "int e2;\nint e3;\n" + body,
         "int n;\nvector a;\nn = 3;\na.Init(1,2,3);\nvs[n/2+n/2] = a;\ne2 = vs[2].y;\ne3 = vs[3].y;\n", {"e2", "e3"},
         "e2=2 e3=0"},
        {"a product of an int quotient as well", "int e2;\nint e3;\n" + body,
         "int n;\nvector a;\nn = 3;\na.Init(1,2,3);\nvs[(n/2)*2] = a;\ne2 = vs[2].z;\ne3 = vs[3].z;\n", {"e2", "e3"},
         "e2=3 e3=0"},
        {"a structure element's vector member too", "int e2;\n" + body,
         "int n;\nvector a;\nn = 3;\na.Init(1,2,3);\nbodies[n/2+n/2].p = a;\ne2 = bodies[2].p.z;\n", {"e2"}, "e2=3"},
        {"a float element in a vector expression", "float wx;\n" + body,
         "vector v;\nvector w;\nfa[1] = 2.5;\nv.Init(2,0,0);\nw = v * fa[1];\nwx = w.x;\n", {"wx"}, "wx=5"},
        // 302 characters: 200 joined, then 100 and "%d".
        {"a format held in a variable is read whole",
         "char a[128];\nchar c[128];\nchar big[400];\nchar fmt[400];\nchar out[400];\nint l;\nint last;\n",
         "strcpy(a,\"" + x100 + "\");\nstrcpy(c,\"" + x100 + "%d\");\nstrncpy(big,a,100,a,100);\n"
         "strncpy(fmt,big,200,c,102);\nsprintf(out,fmt,7);\nl = strlen(out);\nlast = out[300];\n",
         {"l", "last"}, "l=301 last=55"},
        {"the text form's square root of an int", "char b[16];\nint d0;\nint d1;\n",
         "sprintf(b,\"%d\",sqrt(3249));\nd0 = b[0];\nd1 = b[1];\n", {"d0", "d1"}, "d0=53 d1=54"},
        {"of floats, and of 0", "float r10;\nfloat r16;\nfloat r0;\n",
         "vector v;\nv.Init(sqrt(10),sqrt(16),sqrt(0));\nr10 = v.x;\nr16 = v.y;\nr0 = v.z;\n", {"r10", "r16", "r0"},
         "r10=3.16227746 r16=4 r0=0"},
        {"the text form's decimal literals", "float a;\nfloat b;\nfloat p;\n",
         "vector v;\nv.Init(0.33333333,-0.5,3.14159265358979);\na = v.x;\nb = v.y;\np = v.z;\n", {"a", "b", "p"},
         "a=0.333333313 b=-0.5 p=3.14159274"},
        {"a global text's line end", "char* s = \"a\\nb\";\nint b1;\nint b2;\nint l;\n",
         "b1 = s[1];\nb2 = s[2];\nl = strlen(s);\n", {"b1", "b2", "l"}, "b1=13 b2=10 l=4"},
        {"a local text's line end", "int b1;\nint b2;\n", "char* t = \"x\\ny\";\nb1 = t[1];\nb2 = t[2];\n",
         {"b1", "b2"}, "b1=13 b2=10"},
    };
    for (const Case &c : cases) {
        for (bool native : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (native ? ", generated" : ", interpreted"));
            host_count_calls = 0;
            CodegenInstall(native);
            LoadedScript s(ProgramOf(c.globals, c.open));
            CodegenInstall(true);
            ASSERT_TRUE(s.ok) << (s.diagnostics.empty() ? "" : s.diagnostics[0]);
            s.Run();
            EXPECT_TRUE(s.diagnostics.empty()) << s.diagnostics[0];
            EXPECT_EQ(Values(s, c.names), c.values);
        }
    }
}

// Where each form rounds a float expression: the interpreter rounds every
// operation to single precision; generated code keeps the register form's
// values on the x87 stack at full precision (an int operand entering
// exactly) and rounds once, at the store or not at all before a compare,
// while the memory form (a tree holding tan or nested six deep, a call's
// argument) stores every operation into a float cell and gives an int
// target the nearest int. 0.1 + 2 * 0.2 is 0.5 in floats, 2^-27 above it
// in full precision. A return runs interpreted in both forms.
TEST(ScriptValueRules, EachFormRoundsFloatOperationsWhereItStoresThem) {
    const std::string globals =
        "float fa;\nfloat fb;\nfloat fc;\nfloat fd;\nfloat fz;\nfloat fone;\nfloat fthird;\nfloat fs;\n"
        "float f15;\nfloat f17;\nfloat f25;\nfloat fm15;\nfloat r;\nfloat targ;\nfloat tt[3];\nint n;\nint q;\nint ii;\n";
    const std::string set = "fa = 0.1;\nfb = 0.2;\nfc = 0.5;\nfd = 3;\nfz = 0;\nfone = 1;\nf15 = 1.5;\nf17 = 1.7;\nf25 = 2.5;\nfm15 = -1.5;\n"
                            "ii = 16777217;\nfthird = fone/fd;\nfs = fa*fa;\n";
    const std::string functions = "void slant()\n{\nSCALE = SCALE + 2*fb - fc;\n}\n"
                                  "float back()\n{\nreturn fa + 2*fb - fc;\n}\n"
                                  "void keep(float v)\n{\ntarg = v;\n}\n";
    const struct Case {
        const char *what;
        const char *open;
        const char *name;
        const char *interpreted, *generated;
    } cases[] = {
        {"a built-in float computed by a function", "SCALE = 0.1;\nslant();\nr = SCALE;\nSCALE = 2.5;\n", "r", "r=0",
         "r=7.4505806e-09"},
        {"a sum of script floats", "r = fa + 2*fb - fc;\n", "r", "r=0", "r=7.4505806e-09"},
        {"a quotient", "r = (fa + 2*fb)/fc - 1;\n", "r", "r=0", "r=1.49011612e-08"},
        {"a unary minus first", "r = -fc + fa + 2*fb;\n", "r", "r=0", "r=7.4505806e-09"},
        {"a -= of a sum", "r = fc;\nr -= fa + 2*fb;\n", "r", "r=0", "r=-7.4505806e-09"},
        {"a += of a sum", "r = -fc;\nr += fa + 2*fb;\n", "r", "r=0", "r=7.4505806e-09"},
        {"a product kept whole", "r = fa*fa - fs;\n", "r", "r=0", "r=-4.09781931e-10"},
        {"a quotient kept whole", "r = fone/fd - fthird;\n", "r", "r=0", "r=-9.93410776e-09"},
        {"an int times a float", "r = ii*fone - 16777216;\n", "r", "r=0", "r=1"},
        {"an int plus a float", "r = ii + fz - 16777216;\n", "r", "r=0", "r=1"},
        {"a maths function's argument", "r = abs(fa + 2*fb - fc);\n", "r", "r=0", "r=7.4505806e-09"},
        {"an element store", "tt[1] = fa + 2*fb - fc;\nr = tt[1];\n", "r", "r=0", "r=7.4505806e-09"},
        {"an int target, truncated", "n = (fa + 2*fb - fc)*1000000000;\n", "n", "n=0", "n=7"},
        {"a greater-than of a sum and a cell", "if (fa + 2*fb > fc) q = 1;\n", "q", "q=0", "q=1"},
        {"a greater-than of a difference and 0", "if (fa + 2*fb - fc > 0) q = 1;\n", "q", "q=0", "q=1"},
        {"a condition holding tan", "if (fa + 2*fb - fc + tan(fz) > 0) q = 1;\n", "q", "q=0", "q=0"},
        {"the memory form: a tree holding tan", "r = fa + 2*fb - fc + tan(fz);\n", "r", "r=0", "r=0"},
        {"a tree nested six deep", "r = fa + 2*fb - fc + fz*(fz*(fz*(fz*(fz*fz))));\n", "r", "r=0", "r=0"},
        {"a call's argument", "keep(fa + 2*fb - fc);\nr = targ;\n", "r", "r=0", "r=0"},
        {"a return", "r = back();\n", "r", "r=0", "r=0"},
        {"the memory form's int target: the nearest int", "n = f17 + tan(fz);\n", "n", "n=1", "n=2"},
        {"a tie to even", "n = f15 + tan(fz);\n", "n", "n=1", "n=2"},
        {"a tie to even, down", "n = f25 + tan(fz);\n", "n", "n=2", "n=2"},
        {"a negative tie to even", "n = fm15 + tan(fz);\n", "n", "n=-1", "n=-2"},
    };
    for (const Case &c : cases) {
        for (bool native : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (native ? ", generated" : ", interpreted"));
            CodegenInstall(native);
            LoadedScript s(ProgramOf(globals, set + c.open, functions));
            CodegenInstall(true);
            ASSERT_TRUE(s.ok) << (s.diagnostics.empty() ? "" : s.diagnostics[0]);
            s.Run();
            EXPECT_TRUE(s.diagnostics.empty()) << s.diagnostics[0];
            EXPECT_EQ(Values(s, {c.name}), native ? c.generated : c.interpreted);
        }
    }
}

// A character literal is echoed on standard output as it is compiled.
TEST(ScriptValueRules, CharacterLiteralsAreEchoedWhenCompiled) {
    testing::internal::CaptureStdout();
    LoadedScript s(ProgramOf("int a;\nint z;\n", "a = 'A';\nz = '\\0';\n"));
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(s.ok);
    s.Run();
    EXPECT_EQ(s.Global("a")->int_value, 65);
    EXPECT_EQ(s.Global("z")->int_value, 0);
    EXPECT_NE(out.find(">>>A<<<\n"), std::string::npos) << out;
    EXPECT_NE(out.find(">>>\\0<<<\n"), std::string::npos) << out;
}

// Mode 0 (the player's) drops every diagnostic: the list stays empty, and a
// program whose errors do not stop the reading (a line the reader does not
// know, a name the compiler does not know) reads as a success; mode 2 keeps
// them, and the same reading fails.
TEST(ScriptValueRules, DiagnosticsAreDroppedInModeZeroAndKeptInModeTwo) {
    const std::string text = ProgramOf("int r;\nnot a declaration\n", "r = nothere + 1;\n");
    for (int mode : {0, 2}) {
        SCOPED_TRACE(mode);
        ActiveDebug(mode);
        CleanDebug();
        Program *p = new Program();
        const bool ok = ScriptLoadText(p, text.c_str(), TestTable(), nullptr);
        EXPECT_EQ(ok, mode == 0);
        EXPECT_EQ(DebugCount(), mode == 0 ? 0 : 2);
        p->Release();
        delete p;
        CleanDebug();
    }
    ActiveDebug(2);
}

}  // namespace
