// Text source, coded expressions, trees, calls of built-ins, quick forms
// and per-thread working storage of the script language.
#include "script/codegen_compile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "script/script_internal.h"
#include "script/script_strings.h"
#include "script_test_util.h"

namespace {

std::string Wrap(const std::string &globals, const std::string &functions, const std::string &open_body) {
    return "{\n" + globals + functions + "void OPEN()\n{\n" + open_body +
           "}\nvoid LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n";
}

// Loads and runs the text interpreted, then generated, and checks each run.
void LanguageRunBothForms(const std::string &text, const std::function<void(LoadedScript &s)> &check) {
    for (bool native : {false, true}) {
        SCOPED_TRACE(native ? "generated" : "interpreted");
        CodegenInstall(native);
        LoadedScript s(text);
        CodegenInstall(true);
        ASSERT_TRUE(s.ok) << (s.diagnostics.empty() ? "" : s.diagnostics[0]);
        s.Run();
        check(s);
    }
}

TEST(ScriptTextSource, LinesWordsAndDefines) {
    VirtualTextFile t;
    t.OpenString("a\nbb\n");
    char line[8] = "x";
    t.GetS(line, 8);
    EXPECT_STREQ(line, "a");
    t.GetS(line, 8);
    EXPECT_STREQ(line, "bb");
    t.GetS(line, 2);  // the empty last line
    EXPECT_STREQ(line, "");
    EXPECT_TRUE(t.AtEnd());

    t.OpenString("x$y\nabcdefghij\n");
    t.GetS(line, 8);
    EXPECT_STREQ(line, "x\"y");
    t.GetS(line, 4);  // cut to size - 1
    EXPECT_STREQ(line, "abc");

    // A word is replaced where the run of letters and digits from it is the
    // word itself, also at the end of a longer run (XPI) but not at its
    // start (PIX), and never inside double quotes.
    t.OpenString("a = PI;\nb = XPI + PIX + PI + MY_PI;\nc = \"PI\";\n");
    int old_length = t.length;
    t.Replace("PI", "3.14");
    EXPECT_EQ(t.length, old_length + 4 * 2);
    EXPECT_NE(strstr(t.text, "a = 3.14;"), nullptr);
    EXPECT_NE(strstr(t.text, "b = X3.14 + PIX + 3.14 + MY_3.14;"), nullptr);
    EXPECT_NE(strstr(t.text, "c = \"PI\";"), nullptr);
    t.Close();
}

// A script file's lines end at carriage returns (a lone line feed ends none).
TEST(ScriptTextSource, FilesReadLineByLine) {
    std::string path = std::string(ENGINE_BINARY_DIR) + "/script_lf_test.scr";
    FILE *f = fopen(path.c_str(), "wb");
    fputs("{\r\nint r;\r\nvoid OPEN()\r\n{\r\nr = 3;\r\n}\r\nvoid LOOP()\r\n{\r\n}\r\nvoid CLOSE()\r\n{\r\n}\r\n}\r\n",
          f);
    fclose(f);
    CleanDebug();
    Program *p = new Program();
    ASSERT_TRUE(ScriptLoadFile(p, path.c_str(), TestTable(), nullptr));
    p->open->intExecute(nullptr, nullptr);
    EXPECT_EQ(p->globals[0].int_value, 3);
    p->Release();
    delete p;
    EXPECT_FALSE(ScriptLoadFile(p = new Program(), "/nonexistent/file.scr", TestTable(), nullptr));
    delete p;
    CleanDebug();
}

TEST(ScriptRecords, NewProgramAndFunction) {
    static_assert(sizeof(Variable) == 80, "Variable layout");
    Program p;
    EXPECT_EQ(p.nstructures, 2);
    EXPECT_STREQ(p.structures[0].name, "vector");
    EXPECT_EQ(p.structures[0].nfields, 3);
    EXPECT_EQ(p.structures[0].byte_size, 12);
    EXPECT_STREQ(p.structures[1].name, "matrix");
    EXPECT_EQ(p.structures[1].nfields, 16);
    EXPECT_EQ(p.structures[1].byte_size, 64);
    EXPECT_STREQ(p.structures[1].field_names[1], "a21");
    EXPECT_EQ(p.nglobals, 0);
    Fonction f;
    EXPECT_EQ(f.native_enabled, 1);
    EXPECT_EQ(f.host_kind, 0);
    EXPECT_EQ(f.params[15].kind, 0);
    EXPECT_EQ(f.params[15].size, -1);
}

// A program made with new (in zero storage, whose tables the constructor
// leaves unwritten), one made over storage full of other bytes and a local
// start with the same tables.
TEST(ScriptRecords, ProgramsStartAlikeWhereverTheyAreMade) {
    std::unique_ptr<Program> fresh(new Program());
    alignas(Program) static unsigned char dirty[sizeof(Program)];
    memset(dirty, 0xa5, sizeof dirty);
    Program *over = ::new (dirty) Program();
    Program local;
    for (const Program *p : {over, &local}) {
        EXPECT_EQ(memcmp(p->function_table, fresh->function_table, sizeof p->function_table), 0);
        for (int i = 0; i < SCRIPT_MAX_STRUCTURES; i++) {
            const UDStructure &a = p->structures[i], &b = fresh->structures[i];
            EXPECT_EQ(!a.name, !b.name) << i;
            if (a.name && b.name) {
                EXPECT_STREQ(a.name, b.name) << i;
            }
            EXPECT_EQ(a.nfields, b.nfields) << i;
            EXPECT_EQ(a.byte_size, b.byte_size) << i;
            EXPECT_EQ(memcmp(a.field_types, b.field_types, sizeof a.field_types), 0) << i;
            EXPECT_EQ(memcmp(a.field_offsets, b.field_offsets, sizeof a.field_offsets), 0) << i;
            for (int k = 0; k < SCRIPT_MAX_FIELDS; k++) EXPECT_EQ(!a.field_names[k], !b.field_names[k]) << i;
        }
        EXPECT_EQ(p->nstructures, 2);
    }
    EXPECT_EQ(fresh->function_table[SCRIPT_MAX_FUNCTIONS - 1], nullptr);
    EXPECT_EQ(fresh->structures[SCRIPT_MAX_STRUCTURES - 1].name, nullptr);
    over->~Program();
}

TEST(ScriptCompiler, CodedFormsOfOperands) {
    // The coded form is what the interpreter runs: keep the statement from
    // being merged into generated code.
    CodegenInstall(false);
    LoadedScript s(Wrap("int g;\n", "", "int n;\nint t[4];\nvector v;\nn = 1;\ng = n + t[n+1] - v.y + NB + 5%3;\n"));
    ASSERT_TRUE(s.ok) << (s.diagnostics.empty() ? "" : s.diagnostics[0]);
    Fonction *f = s.program->open;
    OperationScaned *o = &f->ops[1];
    ASSERT_EQ(o->kind, TYPE_OPERATION);
    const char expected[] = {'V', (char)128, '+', 'V', (char)129, ':', '(', 'V', (char)128, '+', '1', ')',
                             '-', 'V', (char)130, '~', (char)129, '+', 'T', 1, '+', '5', '#', '3', 0};
    EXPECT_STREQ(o->expression, expected);
    EXPECT_EQ(o->tree->kind, NODE_SUB);
    CodegenInstall(true);
}

TEST(ScriptTrees, GroupingFoldingAndSigns) {
    LoadedScript s(Wrap("float r1;\nfloat r2;\nint r3;\nfloat r4;\n", "",
                        "int a;\na = 10;\nr1 = 1+2;\nr2 = 8/4*2;\nr3 = 7%3;\nr4 = a-3-2;\n"));
    ASSERT_TRUE(s.ok);
    Fonction *f = s.program->open;
    EXPECT_EQ(f->ops[1].tree->kind, NODE_FLOAT_CONST);
    EXPECT_FLOAT_EQ(f->ops[1].tree->fvalue, 3.0f);
    EXPECT_FLOAT_EQ(f->ops[2].tree->fvalue, 1.0f);
    EXPECT_EQ(f->ops[3].tree->kind, NODE_INT_CONST);
    EXPECT_EQ(f->ops[3].tree->number, 1);
    EXPECT_EQ(f->ops[4].tree->kind, NODE_SUB);  // chains are not folded
    s.Run();
    EXPECT_FLOAT_EQ(s.Global("r4")->float_value, 5.0f);
}

TEST(ScriptCalls, BuiltinsFromStatementsAndExpressions) {
    host_count_calls = 0;
    LoadedScript s(Wrap("int r;\nfloat f;\nvector v;\nint t;\n", "",
                        "hostcount();\nhostcount();\nr = hostadd(NB, 3) + hostcount();\nf = hostscale(2);\n"
                        "hostmark(v);\nt = TAB[2];\nTAB[1] = 5;\n"));
    ASSERT_TRUE(s.ok) << (s.diagnostics.empty() ? "" : s.diagnostics[0]);
    EXPECT_EQ(s.program->open->ops[0].kind, TYPE_ACTIONCODEVOID);
    s.Run();
    EXPECT_EQ(host_count_calls, 3);
    EXPECT_EQ(s.Global("r")->int_value, 7 + 3 + 3);
    EXPECT_FLOAT_EQ(s.Global("f")->float_value, 5.0f);
    EXPECT_FLOAT_EQ(s.Global("v")->float_storage[2], 42.0f);
    EXPECT_EQ(s.Global("t")->int_value, 30);
    Variable p[16];
    EXPECT_EQ(TestTable()[3].int_value[1], 5);
    TestTable()[3].int_value[1] = 20;
    (void)p;
}

TEST(ScriptCalls, StringParametersCopyBackOnlyFromVariables) {
    LoadedScript s(Wrap("char* out;\nint n;\n",
                        "void put(char* t)\n{\nt[0] = 65;\nt[1] = 0;\n}\nint first(char* t)\n{\nreturn t[0];\n}\n",
                        "char buf[8];\nbuf[0] = 66;\nbuf[1] = 0;\nput(buf);\nn = first(buf) + first(\"z\");\nout = malloc(4);\nput(out);\n"));
    ASSERT_TRUE(s.ok) << (s.diagnostics.empty() ? "" : s.diagnostics[0]);
    s.Run();
    EXPECT_EQ(s.Global("n")->int_value, 65 + 'z');
    ASSERT_NE(s.Global("out")->string_value, nullptr);
    EXPECT_STREQ(s.Global("out")->string_value, "A");
}

// Arguments and returns of script calls, interpreted and generated: int
// arguments wrap as int arithmetic, a float cell in an int argument is
// truncated before it is added, chains keep their order, and a function that
// calls itself finds its own local again after each call.
TEST(ScriptCalls, ArgumentsAndReturnsKeepTheEvaluatorsArithmetic) {
    const std::string text =
        Wrap("int r1;\nint r2;\nint r3;\nint r4;\nint r5;\nfloat r6;\nint r7;\nint r8;\nfloat r9;\n",
             "int id(int v)\n{\nreturn v;\n}\nfloat fid(float v)\n{\nreturn v;\n}\n"
             "int sum(int n)\n{\nint k;\nk = n;\nif (n<1) return 0;\nreturn sum(n-1) + k;\n}\n"
             "float half(float x)\n{\nif (x<1) return x;\nreturn half(x*0.5);\n}\n",
             "int m;\nfloat x;\nm = 65536;\nx = 2.75;\nr1 = id(m*m);\nr2 = id(m-3);\nr3 = id(m-1-2+4);\n"
             "r4 = id(x);\nr5 = id(x+x);\nr6 = fid(x*x);\nr7 = sum(4);\nr8 = id(id(m+m)-m);\nr9 = half(x+x+x);\n");
    LanguageRunBothForms(text, [](LoadedScript &s) {
        EXPECT_EQ(s.Global("r1")->int_value, 0);  // 65536 * 65536 wraps
        EXPECT_EQ(s.Global("r2")->int_value, 65533);
        EXPECT_EQ(s.Global("r3")->int_value, 65537);
        EXPECT_EQ(s.Global("r4")->int_value, 2);
        EXPECT_EQ(s.Global("r5")->int_value, 4);  // 2 + 2, not 5.5 truncated
        EXPECT_FLOAT_EQ(s.Global("r6")->float_value, 2.75f * 2.75f);
        EXPECT_EQ(s.Global("r7")->int_value, 4 + 3 + 2 + 1);
        EXPECT_EQ(s.Global("r8")->int_value, 65536);
        EXPECT_FLOAT_EQ(s.Global("r9")->float_value, 8.25f / 16.0f);
    });
}

// A self-call keeps the caller's float parameter and its int and float
// locals: each level reads them back after the deeper call returns.
TEST(ScriptCalls, SelfCallsKeepTheCallersFloatParametersAndLocals) {
    const std::string text = Wrap("float r1;\nint r2;\n",
                                  "float fsum(float v)\n{\nfloat w;\nint c;\nw = v * 2;\nc = 1;\n"
                                  "if (v<1) return 0;\nreturn fsum(v-1) + v + w + c;\n}\n"
                                  "int isum(float v)\n{\nint c;\nc = v;\nif (v<1) return 0;\nreturn isum(v-1) + c;\n}\n",
                                  "r1 = fsum(3.5);\nr2 = isum(4.5);\n");
    LanguageRunBothForms(text, [](LoadedScript &s) {
        // Levels 3.5, 2.5 and 1.5 each add 3v + 1; 0.5 ends the recursion.
        EXPECT_FLOAT_EQ(s.Global("r1")->float_value, 11.5f + 8.5f + 5.5f);
        EXPECT_EQ(s.Global("r2")->int_value, 4 + 3 + 2 + 1);
    });
}

// Loops whose body is one assignment: the body may move the loop's limit
// (read once when the start is a constant, at every turn otherwise) and call
// script functions. A loop of the quick form (variable below an int
// variable, whatever its step) leaves its variable on the last value that
// passed the test; the other loops leave it on the first value that failed.
TEST(ScriptExecution, OneAssignmentLoopBodiesSeeTheirOwnChanges) {
    const std::string text =
        Wrap("int i1;\nint n1;\nint i0;\nint n0;\nint s2;\nint i3;\nint s3;\nint s4;\nint i4;\n",
             "int sq(int v)\n{\nreturn v*v;\n}\n",
             "int i;\nint n;\nint z;\nn = 10;\nfor (i=0;i<n;i++) n = n - 1;\ni0 = i;\nn0 = n;\n"
             "z = 0;\nn = 10;\nfor (i=z;i<n;i++) n = n - 1;\ni1 = i;\nn1 = n;\n"
             "s2 = 0;\nfor (i=0;i<5;i++) s2 = s2 + sq(i);\n"
             "s3 = 0;\nn = 3;\nfor (i=n;i<n;i++) s3 = 1;\nfor (i=1;i<4;i++) s3 = s3 * 10 + i;\ni3 = i;\n"
             "s4 = 0;\nz = 2;\nfor (i=0;i<20;i+=z) s4 = s4 + i;\ni4 = i;\n");
    LanguageRunBothForms(text, [](LoadedScript &s) {
        EXPECT_EQ(s.Global("i0")->int_value, 9);
        EXPECT_EQ(s.Global("n0")->int_value, 0);
        EXPECT_EQ(s.Global("i1")->int_value, 4);
        EXPECT_EQ(s.Global("n1")->int_value, 5);
        EXPECT_EQ(s.Global("s2")->int_value, 0 + 1 + 4 + 9 + 16);
        EXPECT_EQ(s.Global("s3")->int_value, 123);
        EXPECT_EQ(s.Global("i3")->int_value, 3);
        EXPECT_EQ(s.Global("s4")->int_value, 0 + 2 + 4 + 6 + 8 + 10 + 12 + 14 + 16 + 18);
        EXPECT_EQ(s.Global("i4")->int_value, 18);
    });
}

// Every body shape of a quick loop (variable below an int variable): int
// and float bodies, calls, blocks with conditions, nested loops, a limit
// that moves. Each leaves its variable on the last value that passed the
// test; a loop that never runs leaves its start value.
TEST(ScriptExecution, QuickLoopsLeaveTheLastValueThatPassed) {
    const std::string text =
        Wrap("int e1;\nint e2;\nint e3;\nint e4;\nint e5i;\nint e5j;\nint e6;\nint e7;\nint sum;\nfloat fx;\n",
             "int sq(int v)\n{\nreturn v*v;\n}\n",
             "int i;\nint j;\nint n;\nint z;\nint s;\nn = 5;\nz = 0;\ns = 0;\n"
             "for (i=0;i<n;i++) s = s + i;\ne1 = i;\n"
             "fx = 0;\nfor (i=0;i<n;i++) fx = fx + 0.5;\ne2 = i;\n"
             "for (i=z;i<n;i++) s = s + sq(i);\ne3 = i;\n"
             "for (i=0;i<n;i++)\n{\nif (i == 2)\n{\ns = s + 100;\n}\ns = s + 1;\n}\ne4 = i;\n"
             "for (i=0;i<n;i++)\n{\nfor (j=z;j<i;j++)\n{\ns = s + 1;\n}\n}\ne5i = i;\ne5j = j;\n"
             "for (i=n;i<n;i++) s = 0;\ne6 = i;\n"
             "n = 10;\nfor (i=z;i<n;i++) n = n - 1;\ne7 = i;\nsum = s;\n");
    LanguageRunBothForms(text, [](LoadedScript &s) {
        const struct {
            const char *name;
            int want;
        } rows[] = {{"e1", 4}, {"e2", 4}, {"e3", 4}, {"e4", 4}, {"e5i", 4}, {"e5j", 3}, {"e6", 5}, {"e7", 4},
                    {"sum", 10 + 30 + 105 + 10}};
        for (const auto &r : rows) EXPECT_EQ(s.Global(r.name)->int_value, r.want) << r.name;
        EXPECT_FLOAT_EQ(s.Global("fx")->float_value, 2.5f);
    });
}

// A plain for loop tests its condition as the general condition does, as
// floats: past 2^24 two ints can round to one float, and a test of a cell
// that is not the loop's variable then ends at once where an int
// comparison would go on. A loop whose variable stays below an int takes
// the quick form with a step read from its expression too: it compares
// ints and leaves its variable on the last value that passed.
TEST(ScriptExecution, PlainLoopsTestAsTheGeneralCondition) {
    const std::string text = Wrap("int n1;\nint k2;\nint n2;\nint n3;\n", "",
                                  "int j;\nint k;\nint s;\nint lim;\ns = 1;\nlim = 16777220;\nn1 = 0;\n"
                                  "for (k=16777218;k<lim;k+=s) n1 = n1 + 1;\n"
                                  "n3 = 0;\n"
                                  "for (k=16777219;k<lim;k+=s)\n{\nfor (j=0;k<lim;j+=s)\n"
                                  "{\nn3 = n3 + 1;\nif (n3 > 5) lim = 0;\n}\n}\n"
                                  "n2 = 0;\nlim = 7;\ns = 2;\nfor (k=0;k<lim;k+=s)\n{\nn2 = n2 + 1;\n}\nk2 = k;\n");
    LanguageRunBothForms(text, [](LoadedScript &s) {
        // The inner loop starts by its variable's test (0 below the
        // limit); at its end 16777219 rounds to 16777220, not below the
        // limit's 16777220: its body runs once.
        const struct {
            const char *name;
            int want;
        } rows[] = {{"n1", 2}, {"n3", 1}, {"n2", 4}, {"k2", 6}};
        for (const auto &r : rows) EXPECT_EQ(s.Global(r.name)->int_value, r.want) << r.name;
    });
}

TEST(ScriptExecution, QuickFormsAndProgress) {
    LoadedScript s(Wrap("int n;\nint count;\nint after;\n", "",
                        "int i;\nn = 4;\ncount = 0;\nfor (i=0;i<n;i++) count++;\nafter = i;\n"
                        "for (i=n;i<n;i++) count = 100;\nfor (i=0;i<=n;i++) count = count;\n"));
    ASSERT_TRUE(s.ok);
    Fonction *f = s.program->open;
    EXPECT_EQ(f->ops[2].kind, TYPE_FORFASTFIXED);
    EXPECT_EQ(f->ops[4].kind, TYPE_NEXTFASTFIXED);
    EXPECT_EQ(f->ops[6].kind, TYPE_FORFAST);
    EXPECT_EQ(f->ops[9].kind, TYPE_FOR);
    static int progress_calls;
    static float last_fraction;
    progress_calls = 0;
    f->progress = [](float fraction) {
        progress_calls++;
        last_fraction = fraction;
    };
    s.Run();
    EXPECT_EQ(s.Global("count")->int_value, 4);
    // The quick form leaves the variable on the last value that passed.
    EXPECT_EQ(s.Global("after")->int_value, 3);
    EXPECT_GT(progress_calls, 5);
    EXPECT_FLOAT_EQ(last_fraction, 1.0f);
}

// A numeric step of several digits steps by the whole number, up and down,
// in the quick and the plain loop forms. The quick form (below an int
// variable) leaves its variable on the last value that passed: 48.
TEST(ScriptExecution, NumericStepsOfSeveralDigits) {
    const std::string text = Wrap("int up;\nint down;\nint last;\nint plain;\n", "",
                                  "int i;\nint n;\nn = 50;\nup = 0;\nfor (i=0;i<n;i+=12) up = up + 1;\nlast = i;\n"
                                  "down = 0;\nfor (i=50;i>0;i-=12) down = down + 1;\n"
                                  "plain = 0;\nfor (i=0;i<=120;i+=25) plain = plain + 1;\n");
    LanguageRunBothForms(text, [](LoadedScript &s) {
        const struct {
            const char *name;
            int want;
        } rows[] = {{"up", 5}, {"last", 48}, {"down", 5}, {"plain", 5}};
        for (const auto &r : rows) EXPECT_EQ(s.Global(r.name)->int_value, r.want) << r.name;
    });
}

// The steps of for loops as written: a number of any size (here past the
// 16 bits of a short), a step read from a variable, negative steps and a
// loop with no step part. Every loop whose variable stays below an int
// takes the quick form, which leaves the variable on the last value that
// passed: the loop stepping down by 1 from 5 keeps the 20 its body set.
// A step part of another form is reported and steps by 1. A step read
// from a variable is read at every loop end (the body may change it).
TEST(ScriptExecution, ForStepsAsWritten) {
    const std::string text =
        Wrap("int big;\nint lastbig;\nint bystep;\nint lastby;\nint down;\nint lastdown;\nint none;\n"
             "int lastnone;\nint other;\nint lastother;\nint grow;\nint lastgrow;\n",
             "",
             "int i;\nint n;\nint s;\nn = 10;\nbig = 0;\nfor (i=0;i<100000;i+=40000) big = big + 1;\nlastbig = i;\n"
             "bystep = 0;\ns = 7;\nfor (i=0;i<50;i+=s) bystep = bystep + 1;\nlastby = i;\n"
             "down = 0;\nfor (i=5;i<n;i-=1)\n{\ndown = down + 1;\nif (i < 3) i = 20;\n}\nlastdown = i;\n"
             "none = 0;\nfor (i=0;i<3;)\n{\nnone = none + 1;\ni = i + 1;\n}\nlastnone = i;\n"
             "other = 0;\nfor (i=0;i<n;i=i+2) other = other + 1;\nlastother = i;\n"
             "grow = 0;\ns = 3;\nfor (i=n;i<20;i+=s)\n{\ngrow = grow + 1;\ns = s + 1;\n}\nlastgrow = i;\n");
    for (bool native : {false, true}) {
        SCOPED_TRACE(native ? "generated" : "interpreted");
        CodegenInstall(native);
        LoadedScript s(text);
        CodegenInstall(true);
        ASSERT_NE(s.program, nullptr);
        s.Run();
        const struct {
            const char *name;
            int want;
        } rows[] = {{"big", 3},  {"lastbig", 80000}, {"bystep", 8},   {"lastby", 49},  {"down", 4},
                    {"lastdown", 20}, {"none", 3},   {"lastnone", 3}, {"other", 10}, {"lastother", 9},
                    {"grow", 3},      {"lastgrow", 19}};
        for (const auto &r : rows) EXPECT_EQ(s.Global(r.name)->int_value, r.want) << r.name;
        // Generated code runs every one of these quick loops as a loop piece.
        int quick = 0;
        for (int i = 0; i < s.program->open->nops; i++) {
            const OperationScaned &o = s.program->open->ops[i];
            if (o.kind != TYPE_FORFAST && o.kind != TYPE_FORFASTFIXED) continue;
            quick++;
            if (native) {
                EXPECT_NE(o.block_code, nullptr) << "statement " << i;
            }
        }
        EXPECT_EQ(quick, 6);
        ASSERT_EQ(s.diagnostics.size(), 1u);
        EXPECT_TRUE(s.HasDiagnostic("unsupported for step...")) << s.diagnostics[0];
        EXPECT_TRUE(s.HasDiagnostic("i=i+2")) << s.diagnostics[0];
    }
}

// A step part of several clauses steps the loop variable by the header's
// summary: "+=" or "-=" (the first written, its value up to its clause's end)
// over "--" over "++"; the other clauses are not run.
TEST(ScriptExecution, StepPartsOfTwoClausesStepByTheSummary) {
    const struct {
        const char *step;
        int turns;
    } rows[] = {{"i++", 10},     {"i+=2", 5},      {"i+=10", 1},     {"i+=2,j++", 5},
                {"j++,i+=2", 5}, {"i+=2,k-=1", 5}, {"i+=1,j--", 10}, {"i+=(1+2),j++", 4}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.step);
        const std::string text = Wrap("int turns;\nint jk;\n", "",
                                      "int i;\nint j;\nint k;\nturns = 0;\nfor (i=0;i<10;" + std::string(r.step) +
                                          ") turns = turns + 1;\njk = j + k;\n");
        LanguageRunBothForms(text, [&r](LoadedScript &s) {
            EXPECT_TRUE(s.diagnostics.empty()) << s.diagnostics[0];
            EXPECT_EQ(s.Global("turns")->int_value, r.turns);
            EXPECT_EQ(s.Global("jk")->int_value, 0);
        });
    }
}

// "&&" and "||" evaluate both sides: a built-in called in the second operand
// runs although the first operand already decides.
TEST(ScriptExecution, BothSidesOfAndAndOrRun) {
    const std::string text = Wrap("int a;\nint b;\nint calls;\n", "",
                                  "int n;\nn = 0;\na = 0;\nb = 0;\n"
                                  "if ((n > 5) && (hostcount() > 0)) a = 1;\n"
                                  "if ((n < 5) || (hostcount() > 0)) b = 1;\n"
                                  "calls = hostcount();\n");
    host_count_calls = 0;
    LanguageRunBothForms(text, [](LoadedScript &s) {
        EXPECT_EQ(s.Global("a")->int_value, 0);
        EXPECT_EQ(s.Global("b")->int_value, 1);
        EXPECT_EQ(s.Global("calls")->int_value, 3);
        host_count_calls = 0;
    });
}

// A local's initialiser written after a blank, a sign or as an expression
// runs as an assignment where it stands, with the same value as a number
// written directly after the "=".
TEST(ScriptDeclarations, InitialisersAfterABlankRunAsAssignments) {
    LanguageRunBothForms(Wrap("int a;\nint b;\nint c;\nfloat x;\nfloat y;\n", "",
                              "int near=12;\nint far = 12;\nint neg = -7;\nint sum = near + far;\n"
                              "float f = 2.5;\nvector v;\nv.y = 4;\nvector w = v;\n"
                              "a = near - far;\nb = neg;\nc = sum;\nx = f;\ny = w.y;\n"),
                         [](LoadedScript &s) {
                             EXPECT_TRUE(s.diagnostics.empty()) << s.diagnostics[0];
                             EXPECT_EQ(s.Global("a")->int_value, 0);
                             EXPECT_EQ(s.Global("b")->int_value, -7);
                             EXPECT_EQ(s.Global("c")->int_value, 24);
                             EXPECT_EQ(s.Global("x")->float_value, 2.5f);
                             EXPECT_EQ(s.Global("y")->float_value, 4.0f);
                         });
}

// Global initialisers: array brace lists (extra elements dropped, missing
// ones 0), a list spread over lines, a vector, single numbers and a text.
TEST(ScriptDeclarations, GlobalInitialisers) {
    LanguageRunBothForms(Wrap("int t[4] = {3, -1, 7};\nfloat g[3] = {1.5, -2.25, 4};\nint s[2] = {1, 2, 3};\n"
                              "int u[3] = {\n5,\n6,\n7 };\nvector p = {1.0, -2.0, 3.5};\nfloat f = 2.5;\n"
                              "int n = 12;\nchar * name = \"abc\";\nint k;\n",
                              "", "k = t[0] + t[1] + t[2] + t[3] + u[2] + n;\n"),
                         [](LoadedScript &s) {
                             ASSERT_TRUE(s.diagnostics.empty()) << s.diagnostics[0];
                             const int32_t *t = s.Global("t")->int_storage;
                             EXPECT_EQ(std::vector<int>(t, t + 4), (std::vector<int>{3, -1, 7, 0}));
                             const float *g = s.Global("g")->float_storage;
                             EXPECT_EQ(std::vector<float>(g, g + 3), (std::vector<float>{1.5f, -2.25f, 4.0f}));
                             const int32_t *sv = s.Global("s")->int_storage;
                             EXPECT_EQ(std::vector<int>(sv, sv + 2), (std::vector<int>{1, 2}));
                             const int32_t *u = s.Global("u")->int_storage;
                             EXPECT_EQ(std::vector<int>(u, u + 3), (std::vector<int>{5, 6, 7}));
                             const float *p = s.Global("p")->float_storage;
                             EXPECT_EQ(std::vector<float>(p, p + 3), (std::vector<float>{1.0f, -2.0f, 3.5f}));
                             EXPECT_EQ(s.Global("f")->float_value, 2.5f);
                             EXPECT_EQ(s.Global("n")->int_value, 12);
                             EXPECT_STREQ(s.Global("name")->string_value, "abc");
                             EXPECT_EQ(s.Global("k")->int_value, 3 - 1 + 7 + 0 + 7 + 12);
                         });
}

// A local's initialiser that runs over several lines is gathered up to its
// ";": array lists of numbers, quoted texts (adjacent ones join); anything
// else after the "=" refuses the declaration with its message.
TEST(ScriptDeclarations, LocalInitialisersOverSeveralLines) {
    const struct {
        const char *declaration, *local;
        std::vector<int> ints;
        const char *text, *message;
    } cases[] = {
        {"int t[3] = {\n4,\n5,\n6 };\n", "t", {4, 5, 6}, nullptr, nullptr},
        {"char * s = \"ab\"\n\"cd\";\n", "s", {}, "abcd", nullptr},
        {"int w[2] = {\n1,\nx };\n", nullptr, {}, nullptr, "missing semi-colon or erronous array content definition"},
        {"float q =\n2.5;\n", nullptr, {}, nullptr, "missing semi-colon or erronous string content definition"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.declaration);
        LoadedScript s(Wrap("", "", c.declaration));
        if (c.message) {
            EXPECT_TRUE(s.HasDiagnostic(c.message));
            continue;
        }
        ASSERT_TRUE(s.ok);
        EXPECT_TRUE(s.diagnostics.empty()) << s.diagnostics[0];
        Fonction *open = s.program->open;
        Variable *v = nullptr;
        for (int i = 0; i < open->nvars; i++)
            if (open->locals[i].name && strcmp(open->locals[i].name, c.local) == 0) v = &open->locals[i];
        ASSERT_NE(v, nullptr);
        if (!c.ints.empty()) {
            const int32_t *data = v->int_storage ? v->int_storage : nullptr;
            ASSERT_NE(data, nullptr);
            EXPECT_EQ(std::vector<int>(data, data + c.ints.size()), c.ints);
        }
        if (c.text) {
            EXPECT_STREQ(v->string_value, c.text);
        }
    }
}

// Every maths function of an expression tree, interpreted and generated:
// the exact library ones to the last bits, the fast approximations within
// their error.
struct ScriptTreeMathsRow {
    const char *call;
    float want, tolerance;
};

TEST(ScriptTrees, MathsFunctionsOfTrees) {
    static const ScriptTreeMathsRow rows[] = {
        {"atan(0.5)", std::atan(0.5f), 1e-6f}, {"asin(0.5)", std::asin(0.5f), 1e-6f},
        {"acos(0.5)", std::acos(0.5f), 1e-6f}, {"sinp(0.7)", std::sin(0.7f), 1e-6f},
        {"cosp(0.7)", std::cos(0.7f), 1e-6f},  {"tan(0.7)", std::tan(0.7f), 1e-6f},
        {"sqrt(2.0)", std::sqrt(2.0f), 1e-6f}, {"abs(0.0-2.5)", 2.5f, 0},
        {"sin(0.7)", std::sin(0.7f), 2e-3f},   {"cos(0.7)", std::cos(0.7f), 2e-3f},
        {"sinq(0.7)", std::sin(0.7f), 6e-2f},  {"cosq(0.7)", std::cos(0.7f), 6e-2f},
    };
    std::string body;
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; i++)
        body += "r[" + std::to_string(i) + "] = " + rows[i].call + ";\n";
    LanguageRunBothForms(Wrap("float r[12];\n", "", body), [](LoadedScript &s) {
        ASSERT_TRUE(s.diagnostics.empty()) << s.diagnostics[0];
        const float *r = s.Global("r")->float_storage;
        for (size_t i = 0; i < 12; i++) EXPECT_NEAR(r[i], rows[i].want, rows[i].tolerance) << rows[i].call;
    });
}

// A float built-in read as an element: element 0 is the value itself, in
// float and int assignments alike; a further element, outside the single
// value, reads 0.
TEST(ScriptTrees, FloatBuiltinReadAsAnElement) {
    LanguageRunBothForms(Wrap("float plain;\nfloat a;\nfloat b;\nint k;\nint i;\n", "",
                              "i = 1;\nplain = SCALE;\na = SCALE[0] + 0.0;\nb = SCALE[i] + 0.0;\nk = SCALE[0] + 0;\n"),
                         [](LoadedScript &s) {
                             ASSERT_TRUE(s.diagnostics.empty()) << s.diagnostics[0];
                             const float plain = s.Global("plain")->float_value;
                             EXPECT_EQ(s.Global("a")->float_value, plain);
                             EXPECT_EQ(s.Global("b")->float_value, 0.0f);
                             EXPECT_EQ(s.Global("k")->int_value, (int)plain);
                         });
}

// Built-ins inside vector expressions: a float built-in and an int
// built-in scale every component.
TEST(ScriptTrees, BuiltinsInVectorExpressions) {
    LanguageRunBothForms(Wrap("vector w;\nvector v;\nvector u;\n", "",
                              "w.x = 1.0;\nw.y = 2.0;\nw.z = -3.0;\nv = w * SCALE;\nu = w * NB;\n"),
                         [](LoadedScript &s) {
                             ASSERT_TRUE(s.diagnostics.empty()) << s.diagnostics[0];
                             const float *v = s.Global("v")->float_storage;
                             EXPECT_EQ(std::vector<float>(v, v + 3), (std::vector<float>{2.5f, 5.0f, -7.5f}));
                             const float *u = s.Global("u")->float_storage;  // NB is 7
                             EXPECT_EQ(std::vector<float>(u, u + 3), (std::vector<float>{7.0f, 14.0f, -21.0f}));
                         });
}

TEST(ScriptExecution, EmptyFunctionAndResultConversions) {
    LoadedScript s(Wrap("", "float half()\n{\nreturn 7/2;\n}\nvoid nothing()\n{\n}\n", ""));
    ASSERT_TRUE(s.ok);
    Fonction *half = s.program->function_table[0];
    Fonction *nothing = s.program->function_table[1];
    EXPECT_EQ(half->intExecute(nullptr, nullptr), 3);
    EXPECT_FLOAT_EQ(half->floatExecute(nullptr, nullptr), 3.5f);
    function_in_execution = nullptr;
    EXPECT_EQ(nothing->intExecute(nullptr, nullptr), 0);
    EXPECT_EQ(function_in_execution, nullptr);
    EXPECT_EQ(nothing->code_region, nullptr);
    EXPECT_EQ(nothing->code_region_size, 0);
}

TEST(ScriptPool, EachThreadHasItsOwnBuffers) {
    InitTabStrings();
    char *main_buffer = memstring();
    strcpy(main_buffer, "main");
    char *other = nullptr;
    std::thread t([&] {
        other = memstring();
        strcpy(other, "other");
        RS_FreeAll();
    });
    t.join();
    EXPECT_NE(main_buffer, other);
    EXPECT_STREQ(main_buffer, "main");
    ResetTabStrings();
    EXPECT_EQ(memstring(), main_buffer);  // handed out again in index order
}

}  // namespace

namespace {

TEST(ScriptDiagnosticsState, CallTextCheckAndRecordingFormats) {
    EXPECT_EQ(BadUseFunction("f(a[1)"), -1);
    EXPECT_EQ(BadUseFunction("f(\"a)"), -2);
    EXPECT_EQ(BadUseFunction("f('a)"), -3);
    EXPECT_EQ(BadUseFunction("f((a)"), -4);
    EXPECT_EQ(BadUseFunction("f(\")\")"), 0);
    EXPECT_EQ(BadUseFunction("f(a])"), 0);
    CleanDebug();
    SetFnDebug("OPEN");
    SetLineDebug(13);
    AddDebug("error in define", "x");
    AddDebug2("error in define", "x\ty");
    AddDebug00("Missing LOOP() definition.", "");
    SetFnDebug(nullptr);
    ASSERT_EQ(DebugCount(), 3);
    EXPECT_STREQ(DebugText(0), "In line 12, In function OPEN, \"x\" -> [error in define]");
    EXPECT_STREQ(DebugText(1), "In line 12, \"x y\" -> [error in define]");
    EXPECT_STREQ(DebugText(2), "In line 0,  -> [Missing LOOP() definition.]");
    CleanDebug();
    EXPECT_EQ(DebugCount(), 0);
}

}  // namespace

// Parameter lists as the function reader and the built-in prototypes give
// them: the records made, where a list stops, and its diagnostics.
TEST(ScriptRecords, ParameterListsGiveTheirRecords) {
    struct {
        const char *list;
        bool ok;
        const char *expected;  // kind:struct type:size:name of each record
        int diagnostics;
    } cases[] = {
        {"int a, float b", true, "1:-1:-1:a 2:-1:-1:b", 0},
        {"char* s, char * t, char *u, char*v", true, "3:-1:-1:s 3:-1:-1:t 3:-1:-1:u 3:-1:-1:v", 0},
        {"vector p, matrix m", true, "7:0:12:p 7:1:64:m", 0},
        {"   int a,\tfloat  b", true, "1:-1:-1:a 2:-1:-1:b", 0},
        {"int *p", true, "1:-1:-1:p", 0},
        {"integer x", false, "", 0},
        {"int a, floaty b", false, "1:-1:-1:a", 0},
        {"float", false, "", 0},
        {"chars x", false, "", 0},
        {"vectors v", false, "", 0},
        {"int a0, int a1, int a2, int a3, int a4, int a5, int a6, int a7, int a8, int a9, int b0, int b1, int b2, "
         "int b3, int b4, int b5, int b6",
         false, "", 1},
    };
    for (const auto &c : cases) {
        CleanDebug();
        Fonction f;
        char list[1024];
        snprintf(list, sizeof list, "%s", c.list);
        EXPECT_EQ(TraitementDefinitionDeParametres(&f, list), c.ok) << c.list;
        std::string got;
        for (int i = 0; i < f.nparams; i++) {
            const Variable &v = f.params[i];
            got += (i ? " " : "") + std::to_string(v.kind) + ":" + std::to_string(v.struct_type) + ":" +
                   std::to_string(v.size) + ":" + v.name;
        }
        if (c.diagnostics == 0) {
            EXPECT_EQ(got, c.expected) << c.list;
        }
        EXPECT_EQ(DebugCount(), c.diagnostics) << c.list;
        if (c.diagnostics) {
            EXPECT_EQ(f.nparams, SCRIPT_MAX_PARAMS) << c.list;
            EXPECT_NE(strstr(DebugText(0), "[Maximum number of parameters.]"), nullptr) << DebugText(0);
        }
        f.Release();
    }
    CleanDebug();
}
