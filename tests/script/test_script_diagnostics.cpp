// Broken scripts: every limit and syntax fault gives its diagnostic, the
// reader goes on where it can, and nothing is written past a table.
#include <gtest/gtest.h>

#include <string>

#include "script_test_util.h"

namespace {

std::string Program3(const std::string &globals, const std::string &open_body) {
    return "{\n" + globals + "void OPEN()\n{\n" + open_body + "}\nvoid LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n";
}

TEST(ScriptDiagnostics, SyntaxFaultsAreReportedWithTheirTexts) {
    struct Case {
        const char *name;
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
        {"two dimensions too large", Program3("int t[4096][4096];\n", ""), "array too large..."},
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
        EXPECT_TRUE(s.HasDiagnostic(c.message)) << (s.diagnostics.empty() ? "" : s.diagnostics[0]);
    }
}

TEST(ScriptDiagnostics, DiagnosticTextNamesLineFunctionAndText) {
    LoadedScript s(Program3("int r;\n", "r = 1;\nr = nothere;\n"));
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
    EXPECT_FALSE(first->ReadProgramFromFile(&text));
    text.Close();
    first->Release();
    delete first;
    LoadedScript s("{\nint r;\nnot a definition\nvoid OPEN()\n{\n}\nvoid LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n");
    ASSERT_TRUE(s.HasDiagnostic("definition syntax error..."));
    for (const std::string &d : s.diagnostics) EXPECT_EQ(d.find("broken"), std::string::npos) << d;
}

TEST(ScriptDiagnostics, MissingEntryFunctions) {
    LoadedScript s("{\nint r;\nvoid OPEN()\n{\n}\n}\n");
    EXPECT_FALSE(s.ok);
    EXPECT_TRUE(s.HasDiagnostic("In line 0,  -> [Missing LOOP() definition.]"));
    EXPECT_TRUE(s.HasDiagnostic("Missing CLOSE() definition."));
    EXPECT_FALSE(s.HasDiagnostic("Missing OPEN() definition."));
}

TEST(ScriptDiagnostics, LimitsAreReportedAndNeverOverrun) {
    std::string globals, locals, statements, nested;
    for (int i = 0; i < 130; i++) globals += "int g" + std::to_string(i) + ";\n";
    for (int i = 0; i < 130; i++) locals += "int l" + std::to_string(i) + ";\n";
    for (int i = 0; i < 4100; i++) statements += "g0 = g0 + 1;\n";
    for (int i = 0; i < 40; i++) nested += "if (g0>-1)\n{\n";
    nested += "g1 = 5;\n";
    for (int i = 0; i < 40; i++) nested += "}\n";
    {
        LoadedScript s(Program3(globals, ""));
        EXPECT_TRUE(s.HasDiagnostic("Maximum number of variables."));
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
        EXPECT_EQ(s.Global("g0")->int_value, 4096);
    }
    {
        LoadedScript s(Program3("int g0;\nint g1;\n", nested));
        EXPECT_TRUE(s.HasDiagnostic("blocks nested too deep..."));
    }
}

TEST(ScriptDiagnostics, TooManyParametersAndLongLines) {
    std::string params;
    for (int i = 0; i < 17; i++) params += std::string(i ? "," : "") + "int p" + std::to_string(i);
    LoadedScript s("{\nint f(" + params + ")\n{\nreturn 1;\n}\n" +
                   "void OPEN()\n{\n}\nvoid LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n");
    EXPECT_TRUE(s.HasDiagnostic("Maximum number of parameters."));
    EXPECT_TRUE(s.HasDiagnostic("error defining function..."));

    std::string long_expr = "r = 1";
    for (int i = 0; i < 200; i++) long_expr += "+1";
    LoadedScript t(Program3("int r;\n", long_expr + ";\n"));
    t.Run();
    EXPECT_FALSE(t.diagnostics.empty());
}

TEST(ScriptDiagnostics, RunawayRecursionStopsWithADiagnostic) {
    const char *text =
        "{\nint r;\nint down(int n)\n{\nreturn down(n+1)+1;\n}\n"
        "int ping(int n)\n{\nreturn pong(n);\n}\nint pong(int n)\n{\nreturn ping(n);\n}\n"
        "void OPEN()\n{\nr = down(0);\nr = ping(1);\n}\nvoid LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n";
    LoadedScript s(text);
    ASSERT_TRUE(s.ok) << (s.diagnostics.empty() ? "" : s.diagnostics[0]);
    s.Run();
    EXPECT_TRUE(s.HasDiagnostic("recursion too deep, call not made..."));
}

TEST(ScriptDiagnostics, LogFileHoldsEveryDiagnostic) {
    LoadedScript s(Program3("int r;\n", "r = nothere;\nr = nofunc(1);\n"));
    std::string path = std::string(ENGINE_BINARY_DIR) + "/script_diag_test.log";
    ASSERT_TRUE(WriteDebugLog(path.c_str()));
    std::string log = ReadTextFile(path);
    EXPECT_EQ(log.find("Starting debug result....\n"), 0u);
    EXPECT_NE(log.find("unknown operand or variable not defined..."), std::string::npos);
    EXPECT_NE(log.find("unknown use of function..."), std::string::npos);
}

}  // namespace

#include "script/builtins/translate.h"

namespace {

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
    EXPECT_NE(p->function_table[TRANSLATE_ROW_COUNT], nullptr);
    EXPECT_EQ(p->function_table[TRANSLATE_ROW_COUNT + 1], nullptr);
    p->open->intExecute(nullptr, nullptr);
    EXPECT_EQ(p->globals[0].int_value, 42);
    p->Release();
    delete p;
    CleanDebug();
}

}  // namespace
