// Preparation of a read program: checks against the built-in names, the
// entry functions, numbering of the script's own functions and the
// built-in annexes, binding to the tables and the globals' start values.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "script/script_internal.h"
#include "script/script_listing.h"
#include "script_test_util.h"

namespace {

std::vector<std::string> prepare_listing;
void CollectPrepareListing(const char *line) { prepare_listing.push_back(line); }

const char kTwoFunctions[] =
    "{\nint n = 5;\nfloat h = 2.5;\n"
    "int second(int a)\n{\nreturn a;\n}\n"
    "void OPEN()\n{\n}\n"
    "int first(int b,float c)\n{\nreturn b;\n}\n"
    "void LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n";

TEST(ScriptPrepare, NumberingBindingAndStartValues) {
    LoadedScript s(kTwoFunctions);
    ASSERT_TRUE(s.ok);
    EXPECT_TRUE(s.diagnostics.empty()) << s.diagnostics[0];
    Program *p = s.program;
    // The script's own functions in the order of their headers, then one
    // annex per built-in prototype in the order of the table.
    const char *want[] = {"second", "first", "hostadd", "hostscale", "hostcount", "hostmark"};
    for (int i = 0; i < 6; i++) {
        ASSERT_NE(p->function_table[i], nullptr) << i;
        EXPECT_STREQ(p->function_table[i]->name, want[i]) << i;
    }
    EXPECT_EQ(p->function_table[6], nullptr);
    EXPECT_EQ(p->LAST_FA(p->first), p->function_table[5]);
    EXPECT_EQ(p->LAST_FA(p->function_table[5]), p->function_table[5]);
    EXPECT_EQ(p->LAST_FA(nullptr), nullptr);
    // Annexes: the prototype's parameters and its host function.
    Fonction *add = p->function_table[2], *scale = p->function_table[3], *count = p->function_table[4];
    EXPECT_EQ(add->host_kind, 1);
    EXPECT_NE(add->host_int, nullptr);
    EXPECT_EQ(add->nparams, 2);
    EXPECT_STREQ(add->params[1].name, "b");
    EXPECT_EQ(scale->host_kind, 2);
    EXPECT_NE(scale->host_float, nullptr);
    EXPECT_EQ(scale->params[0].kind, VAR_FLOAT);
    EXPECT_EQ(count->nparams, 0);
    EXPECT_EQ(p->function_table[5]->params[0].struct_type, 0);
    // Every function is bound to the tables and the globals.
    for (Fonction *f : {p->open, p->loop, p->close, p->function_table[0], p->function_table[5]}) {
        EXPECT_EQ(f->translation, TestTable());
        EXPECT_EQ(f->globals, p->globals);
        EXPECT_EQ(f->nglobals, p->nglobals);
        EXPECT_EQ(f->first, p->first);
        EXPECT_EQ(f->function_table, p->function_table);
    }
    EXPECT_EQ(s.Global("n")->int_value, 5);
    EXPECT_FLOAT_EQ(s.Global("h")->float_value, 2.5f);
}

TEST(ScriptPrepare, RebindingToOtherTables) {
    LoadedScript s(kTwoFunctions);
    ASSERT_TRUE(s.ok);
    Program *p = s.program;
    static TranslationVars other[] = {{TRANSLATION_END, nullptr, nullptr, nullptr, nullptr, nullptr},
                                      {TRANSLATION_END, nullptr, nullptr, nullptr, nullptr, nullptr}};
    static TranslationClass classes[1] = {};
    // From the second function of the list on only.
    p->Affecte(other, classes, p->function_table[1]);
    EXPECT_EQ(p->function_table[0]->translation, TestTable());
    EXPECT_EQ(p->function_table[1]->translation, other);
    EXPECT_EQ(p->function_table[5]->classes, classes);
    EXPECT_EQ(p->open->translation, TestTable());
    p->Affecte(other, classes, nullptr);
    // The whole program, the entry functions too.
    p->SetTranslation(other, classes);
    for (Fonction *f : {p->open, p->loop, p->close, p->function_table[0]}) {
        EXPECT_EQ(f->translation, other);
        EXPECT_EQ(f->classes, classes);
        EXPECT_EQ(f->globals, p->globals);
    }
    EXPECT_EQ(p->translation, other);
    EXPECT_EQ(p->classes, classes);
    p->SetTranslation(TestTable(), nullptr);
}

TEST(ScriptPrepare, NamesOfConstantsAndMissingEntries) {
    EXPECT_TRUE(TRconstants(TestTable(), "NB"));
    EXPECT_TRUE(TRconstants(TestTable(), "TAB"));
    EXPECT_FALSE(TRconstants(TestTable(), "hostadd"));  // a function, after the end mark
    EXPECT_FALSE(TRconstants(TestTable(), "nb"));

    // A local named like a constant is reported with its function; a script
    // function named like a built-in function is not reported.
    LoadedScript s("{\nint hostadd(int a,int b)\n{\nreturn a;\n}\n"
                   "void OPEN()\n{\nint SCALE;\n}\nvoid LOOP()\n{\n}\n}\n");
    EXPECT_TRUE(s.ok);  // prepared without CLOSE
    EXPECT_TRUE(s.HasDiagnostic("Missing CLOSE() definition."));
    EXPECT_TRUE(s.HasDiagnostic("\"variable \"SCALE\" in function \"OPEN\"\" -> "
                                "[redefinition of variable (conflict with constants)]"));
    int reports = 0;
    for (const std::string &d : s.diagnostics) reports += d.find("conflict") != std::string::npos;
    EXPECT_EQ(reports, 1);
}

TEST(ScriptPrepare, ListingsOfTheScriptFunctionsOnly) {
    LoadedScript s(kTwoFunctions);
    ASSERT_TRUE(s.ok);
    prepare_listing.clear();
    script_listing_sink = CollectPrepareListing;
    s.program->LogFonctionsAnnexes(s.program->first, true);
    s.program->LogFonctionsAnnexes(s.program->function_table[2], true);
    script_listing_sink = nullptr;
    std::vector<std::string> heads;
    for (const std::string &l : prepare_listing)
        if (!l.empty() && l[0] == '[') heads.push_back(l);
    EXPECT_EQ(heads, (std::vector<std::string>{"[second]", "[first]"}));
}

}  // namespace
