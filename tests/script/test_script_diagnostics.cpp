// Broken scripts: every limit and syntax fault gives its diagnostic, the
// reader goes on where it can, and nothing is written past a table.
#include <gtest/gtest.h>

#include <string>

#include "script_test_util.h"

namespace {

// Puts the global lines and the body of OPEN into a program that has all three entry functions, so
// that no "Missing ... definition" diagnostic mixes with the fault under test. Nothing is added
// after either argument, so each must end in its own newline or be empty.
std::string Program3(const std::string &globals, const std::string &open_body) {
    return "{\n" + globals + "void OPEN()\n{\n" + open_body + "}\nvoid LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n";
}

// Each case passes when its message is among the diagnostics after load and run. Others may stand
// beside it, since one fault can lead to more, and the result of the load is not checked.
TEST(ScriptDiagnostics, SyntaxFaultsAreReportedWithTheirTexts) {
    struct Case {
        const char *name;
        // The whole program, mostly from Program3. The last case is written out instead, because
        // it must break off inside an open block.
        std::string text;
        const char *message;
    } cases[] = {
        {"unknown variable", Program3("int r;\n", "r = nothere + 1;\n"), "unknown operand or variable not defined..."},
        {"unknown function", Program3("int r;\n", "r = nofunc(2);\n"), "unknown use of function..."},
        {"unbalanced bracket", Program3("int r;\n", "r = (1 + 2;\n"), "bracket missing ???"},
        {"open quote", Program3("int r;\n", "r = \"abc;\n"), "quote missing ???"},
        {"else without if", Program3("int r;\n", "r = 1;\nelse r = 2;\n"), "no if matching else..."},
        {"call without semicolon", Program3("int r;\n", "hostcount()\n"), "missing semicolon..."},
        {"bad array size", Program3("int t[0];\n", ""), "error defining array..."},
        {"array too large", Program3("int t[2000000000];\n", ""), "array too large..."},
        {"local array too large", Program3("", "float t[40000];\n"), "array too large..."},
        {"two dimensions too large", Program3("int t[8193][8192];\n", ""), "array too large..."},
        {"structure array too large", Program3("vector t[40000];\n", ""), "array too large..."},
        {"global twice", Program3("int r;\nint r;\n", ""), "redefinition of global variable"},
        {"local twice", Program3("", "int k;\nint k;\n"), "redefinition of variable"},
        {"name of a constant", Program3("int NB;\n", ""), "redefinition of variable (conflict with constants)"},
        {"argument count", Program3("int r;\n", "r = hostadd(1);\n"),
         "invalid call of function, invalid number of parameters..."},
        {"struct value to int", Program3("int r;\nvector v;\n", "r = hostadd(v, 1);\n"), "Parameters do not match"},
        {"bad define", Program3("#define\nint r;\n", ""), "error in define"},
        {"unknown statement", Program3("int r;\n", "default:\n"), "definition syntax error..."},
        {"condition", "{\nvoid OPEN()\n{\nint r;\nif (r>1)\n{\nr = 2;\n", "syntax error..."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LoadedScript s(c.text);
        s.Run();
        // On failure the first diagnostic is shown, or nothing when the list is empty, which must
        // not be indexed.
        EXPECT_TRUE(s.HasDiagnostic(c.message)) << (s.diagnostics.empty() ? "" : s.diagnostics[0]);
    }
}

// A declaration the reader cannot hold as written is refused whole, never
// taken as a smaller one: no size past the int range
// read as its low bits, no product or sum that wraps into a small size.
TEST(ScriptDiagnostics, DeclarationsTheReaderCannotHoldAreRefused) {
    // One T holds 60000 ints, 240000 bytes at 4 bytes each. An array of 2 is accepted further
    // down, while 30000 of them would take 7.2 billion bytes, more than 32 bits can count.
    const std::string kType = "struct T\n{\nint f[30000];\nint g[30000];\n}\n";
    struct Case {
        const char *what;
        // The global lines and the body of OPEN, as Program3 takes them.
        std::string globals, open;
        // The sizes are chosen so that their low 32 bits look harmless: 4294967297 is 2^32 + 1 and
        // would become 1, 4*1073741849 is 2^32 + 100 and would become 100, and
        // 2147483647+2147483647+4 is 2^32 + 2 and would become 2. Only a check made before
        // narrowing gives the message.
        const char *message;
        const char *name;  // the global that must not exist
    } cases[] = {
        {"a first dimension below 1 before a third pair", "int a[0][3][4];\n", "", "error defining array...", "a"},
        {"one dimension past the int range", "int a[4294967297];\n", "", "array too large...", "a"},
        {"far past the int range", "int a[99999999999999999999];\n", "", "array too large...", "a"},
        {"second dimension past the int range", "int a[3][4294967297];\n", "", "array too large...", "a"},
        {"local past the int range", "int a;\n", "int x[4294967297];\nx[0] = 5;\na = x[0];\n", "array too large...",
         nullptr},
        {"a product that wraps", "int a[4*1073741849];\n", "", "array too large...", "a"},
        {"a square that wraps", "float a[65537*65537];\n", "", "array too large...", "a"},
        {"a sum past the int range", "int a[2147483647+2147483647+4];\n", "", "array too large...", "a"},
        {"a number past the int range in a sum", "int a[4294967295+4];\n", "", "array too large...", "a"},
        {"a text buffer past the int range", "char a[4294967300];\n", "", "array too large...", "a"},
        {"vectors past the int range", "vector a[4294967297];\n", "", "array too large...", "a"},
        {"structures past the int range", kType + "struct T a[4294967297];\n", "", "array too large...", "a"},
        {"structures of a negative count", kType + "struct T a[-2];\n", "", "error defining array...", "a"},
        {"local structures past the int range", kType + "int a;\n", "struct T x[4294967297];\n",
         "array too large...", nullptr},
        {"structures larger than memory", kType + "struct T a[30000];\n", "", "array too large...", "a"},
        {"a field past the int range", "struct U\n{\nint f[4294967297];\n}\n", "", "array too large...", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LoadedScript s(Program3(c.globals, c.open));
        s.Run();
        EXPECT_TRUE(s.HasDiagnostic(c.message)) << (s.diagnostics.empty() ? "" : s.diagnostics[0]);
        // Cases without a name refuse a local or a field, so there is no global to look for. Where
        // they declare an int a, it must still be 0: had x been made with one element, x[0] = 5
        // and a = x[0] would leave 5 there. The field case has no a and rests on its message
        // alone.
        if (c.name) {
            EXPECT_EQ(s.Global(c.name), nullptr);
        } else if (s.Global("a")) {
            // A local that was refused is not there to store into.
            EXPECT_EQ(s.Global("a")->int_value, 0);
        }
    }
    // A field the structure cannot hold fails the structure's definition.
    LoadedScript field(Program3("struct U\n{\nint f[4294967297];\nint g;\n}\nstruct U u;\n", ""));
    EXPECT_TRUE(field.HasDiagnostic("Error in structure definition..."));
    // A structure whose definition failed must not serve as a type for the line after it.
    EXPECT_EQ(field.Global("u"), nullptr);
    EXPECT_EQ(field.Global("g"), nullptr) << "a field line read as a global";
    // What the reader holds is declared as written, by its first two bracket
    // pairs; a structure's count is the number in its first brackets.
    LoadedScript held(Program3("int a[2][3];\nint b[2*3];\nint c[32767];\nvector d[3];\nint t[2000][2000][2000];\n" + kType +
                                   "struct T e[2];\nstruct T m[2][3];\nstruct T n[0];\n",
                               "a[1][2] = 7;\n"));
    // Must be an ASSERT: the lines below use the result of Global without a null test.
    ASSERT_TRUE(held.ok && held.diagnostics.empty()) << (held.diagnostics.empty() ? "" : held.diagnostics[0]);
    held.Run();
    EXPECT_EQ(held.Global("a")->size, 2);
    EXPECT_EQ(held.Global("a")->dim2, 3);
    // Rows lie one after another: a[1][2] with a second dimension of 3 is element 1*3 + 2 = 5.
    EXPECT_EQ(held.Global("a")->int_storage[5], 7);
    EXPECT_EQ(held.Global("b")->bound, 6);
    // The third pair of brackets is accepted but not counted: 2000*2000 is 4 million, whereas all
    // three would give 8 billion, past the int range.
    EXPECT_EQ(held.Global("t")->size, 2000);
    EXPECT_EQ(held.Global("t")->dim2, 2000);
    EXPECT_EQ(held.Global("c")->bound, 32767);
    EXPECT_EQ(held.Global("d")->bound, 3);
    EXPECT_EQ(held.Global("e")->bound, 2);
    // Structures count by the first brackets alone, so this is 2 and not 6.
    EXPECT_EQ(held.Global("m")->bound, 2);
    // A count of 0 is accepted for structures, unlike int t[0], which is an error.
    EXPECT_EQ(held.Global("n")->bound, 0);
}

TEST(ScriptDiagnostics, DiagnosticTextNamesLineFunctionAndText) {
    LoadedScript s(Program3("int r;\n", "r = 1;\nr = nothere;\n"));
    // Exactly one: the valid first statement adds none, and the fault is not reported twice. The
    // script is not run, so the diagnostic comes from the load.
    ASSERT_EQ(s.diagnostics.size(), 1u);
    // The statement stands on script line 6 (counted from 0 at the "{" line
    // of the program): diagnostics name the line before the counter.
    EXPECT_EQ(s.diagnostics[0].find("In line "), 0u);
    EXPECT_NE(s.diagnostics[0].find("In function OPEN, \""), std::string::npos);
    EXPECT_NE(s.diagnostics[0].find("-> [unknown operand or variable not defined...]"), std::string::npos);
}

TEST(ScriptDiagnostics, NoDiagnosticNamesAFunctionOfAReleasedProgram) {
    // A function whose reading fails stops the read; a later program's
    // diagnostics must not name it once its program is gone.
    // Read only, as a keyword file's program is: nothing is prepared.
    CleanDebug();
    Program *first = new Program();
    VirtualTextFile text;
    text.OpenString("{\nvoid broken(nosuchtype a)\n{\n}\n}\n");
    // The unknown parameter type makes the read fail while it is inside the function broken.
    EXPECT_FALSE(first->ReadProgramFromFile(&text));
    text.Close();
    // The first program must be gone before the next load, otherwise a name kept from it would
    // still be valid and the test would prove nothing.
    first->Release();
    delete first;
    LoadedScript s("{\nint r;\nnot a definition\nvoid OPEN()\n{\n}\nvoid LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n");
    // Asserted first, since the loop below would pass on an empty list.
    ASSERT_TRUE(s.HasDiagnostic("definition syntax error..."));
    for (const std::string &d : s.diagnostics) EXPECT_EQ(d.find("broken"), std::string::npos) << d;
}

// Only OPEN is defined, so the load must fail and name the two others, but not OPEN.
TEST(ScriptDiagnostics, MissingEntryFunctions) {
    LoadedScript s("{\nint r;\nvoid OPEN()\n{\n}\n}\n");
    EXPECT_FALSE(s.ok);
    // These faults belong to no statement: the line is 0 and the place of the function name stays
    // empty.
    EXPECT_TRUE(s.HasDiagnostic("In line 0,  -> [Missing LOOP() definition.]"));
    EXPECT_TRUE(s.HasDiagnostic("Missing CLOSE() definition."));
    EXPECT_FALSE(s.HasDiagnostic("Missing OPEN() definition."));
}

// Each text goes a little past one table's limit. Besides the message, the counts are compared, to
// show that what fitted was kept and the rest dropped.
TEST(ScriptDiagnostics, LimitsAreReportedAndNeverOverrun) {
    std::string globals, locals, statements, nested;
    for (int i = 0; i < 130; i++) globals += "int g" + std::to_string(i) + ";\n";
    for (int i = 0; i < 130; i++) locals += "int l" + std::to_string(i) + ";\n";
    for (int i = 0; i < 4100; i++) statements += "g0 = g0 + 1;\n";
    for (int i = 0; i < 40; i++) nested += "if (g0>-1)\n{\n";
    nested += "g1 = 5;\n";
    // Closes all 40 blocks, so that depth is the only fault in the text.
    for (int i = 0; i < 40; i++) nested += "}\n";
    {
        LoadedScript s(Program3(globals, ""));
        EXPECT_TRUE(s.HasDiagnostic("Maximum number of variables."));
        // g0 to g127 are kept; g128 and g129 are refused.
        EXPECT_EQ(s.program->nglobals, 128);
    }
    {
        LoadedScript s(Program3("int g0;\n", locals));
        EXPECT_TRUE(s.HasDiagnostic("Maximum number of variables."));
        EXPECT_EQ(s.program->open->nvars, 128);
    }
    {
        LoadedScript s(Program3("int g0;\n", statements));
        EXPECT_TRUE(s.HasDiagnostic("Maximum number of lines in a function reached."));
        EXPECT_EQ(s.program->open->nops, 4096);
        s.Run();
        // Each kept statement adds 1 to g0, so 4096 shows that all of them ran once and that the
        // last four of the 4100 were left out.
        EXPECT_EQ(s.Global("g0")->int_value, 4096);
    }
    {
        LoadedScript s(Program3("int g0;\nint g1;\n", nested));
        EXPECT_TRUE(s.HasDiagnostic("blocks nested too deep..."));
    }
}

TEST(ScriptDiagnostics, TooManyParametersAndLongLines) {
    std::string params;
    // Builds 17 parameters, p0 to p16, with a comma before each but the first.
    for (int i = 0; i < 17; i++) params += std::string(i ? "," : "") + "int p" + std::to_string(i);
    LoadedScript s("{\nint f(" + params + ")\n{\nreturn 1;\n}\n" +
                   "void OPEN()\n{\n}\nvoid LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n");
    EXPECT_TRUE(s.HasDiagnostic("Maximum number of parameters."));
    // Exceeding the limit also fails the definition of f, hence the second message.
    EXPECT_TRUE(s.HasDiagnostic("error defining function..."));

    std::string long_expr = "r = 1";
    // Makes a statement of just over 400 characters.
    for (int i = 0; i < 200; i++) long_expr += "+1";
    LoadedScript t(Program3("int r;\n", long_expr + ";\n"));
    t.Run();
    // Any diagnostic will do here; the test asks that the line is not accepted silently and that
    // load and run come back.
    EXPECT_FALSE(t.diagnostics.empty());
}

// Covers a function that calls itself and a pair that call each other; none of them has an end
// condition, so only the interpreter's limit stops them.
TEST(ScriptDiagnostics, RunawayRecursionStopsWithADiagnostic) {
    const char *text =
        "{\nint r;\nint down(int n)\n{\nreturn down(n+1)+1;\n}\n"
        "int ping(int n)\n{\nreturn pong(n);\n}\nint pong(int n)\n{\nreturn ping(n);\n}\n"
        "void OPEN()\n{\nr = down(0);\nr = ping(1);\n}\nvoid LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n";
    LoadedScript s(text);
    // The load accepts these programs, including the call of pong ahead of its definition: the
    // fault shows only when they run.
    ASSERT_TRUE(s.ok) << (s.diagnostics.empty() ? "" : s.diagnostics[0]);
    s.Run();
    EXPECT_TRUE(s.HasDiagnostic("recursion too deep, call not made..."));
}

TEST(ScriptDiagnostics, LogFileHoldsEveryDiagnostic) {
    LoadedScript s(Program3("int r;\n", "r = nothere;\nr = nofunc(1);\n"));
    std::string path = std::string(ENGINE_BINARY_DIR) + "/script_diag_test.log";
    // Gets a path but no script: what it writes is the shared diagnostic list filled by the load
    // above, so nothing may clear that list in between.
    ASSERT_TRUE(WriteDebugLog(path.c_str()));
    std::string log = ReadTextFile(path);
    // The heading must be the very start of the file, hence position 0.
    EXPECT_EQ(log.find("Starting debug result....\n"), 0u);
    EXPECT_NE(log.find("unknown operand or variable not defined..."), std::string::npos);
    // The second statement's fault is logged too, so the first did not stop the reading.
    EXPECT_NE(log.find("unknown use of function..."), std::string::npos);
}

}  // namespace

#include "builtins/translate.h"

namespace {

// Loads a script against the real builtin tables and checks the order of function_table: the
// script's functions first, then the builtin rows, then a null entry.
TEST(ScriptBinding, WholeBuiltinTableBindsAndNumbersFunctions) {
    CleanDebug();
    Program *p = new Program();
    const char *text =
        "{\nint r;\nint twice(int v)\n{\nreturn v*2;\n}\nvoid OPEN()\n{\nr = twice(21);\n}\n"
        "void LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n";
    ASSERT_TRUE(ScriptLoadText(p, text, Translate, Class));
    EXPECT_EQ(DebugCount(), 0) << (DebugCount() ? DebugText(0) : "");
    // The script's own function comes first, then one annex per row.
    ASSERT_NE(p->function_table[0], nullptr);
    EXPECT_STREQ(p->function_table[0]->name, "twice");
    ASSERT_NE(p->function_table[1], nullptr);
    EXPECT_STREQ(p->function_table[1]->name, "resetTIMEDT");
    EXPECT_EQ(p->function_table[1]->host_kind, 1);
    // With one script function at index 0, the last row sits at TRANSLATE_ROW_COUNT and the entry
    // after it ends the table. A second function in the script would shift all these indexes by
    // one.
    EXPECT_NE(p->function_table[TRANSLATE_ROW_COUNT], nullptr);
    EXPECT_EQ(p->function_table[TRANSLATE_ROW_COUNT + 1], nullptr);
    p->open->intExecute(nullptr, nullptr);
    // r is the first global declared, so it has index 0; twice(21) gives 42.
    EXPECT_EQ(p->globals[0].int_value, 42);
    p->Release();
    delete p;
    // Leaves the shared diagnostic list empty for the tests that follow.
    CleanDebug();
}

}  // namespace
