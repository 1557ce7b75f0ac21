// The step budget: a run that would not end stops after its statements are
// spent, interpreted or in generated code, and the next run starts afresh.
#include <gtest/gtest.h>

#include <string>

#include "script/codegen_compile.h"
#include "script/script_budget.h"
#include "script_test_util.h"

namespace {

// OPEN spins forever inside a called function; LOOP counts its own runs.
const char kEndless[] =
    "{\nint spins;\nint after_call;\nint loops;\n"
    "void spin()\n{\nwhile (1)\n{\nspins = spins + 1;\n}\n}\n"
    "void OPEN()\n{\nspin();\nafter_call = 1;\n}\n"
    "void LOOP()\n{\nint i;\nfor (i=0;i<100;i++) loops = loops + 1;\n}\n"
    "void CLOSE()\n{\n}\n}\n";

struct BudgetScope {
    explicit BudgetScope(int64_t n) { ScriptStepBudget = n; }
    ~BudgetScope() {
        ScriptStepBudget = 0;
        CodegenInstall(true);
    }
};

TEST(ScriptBudget, EndlessRunStopsWithDiagnosticInBothForms) {
    for (bool native : {false, true}) {
        SCOPED_TRACE(native ? "generated code" : "interpreter");
        BudgetScope budget(1000);
        CodegenInstall(native);
        LoadedScript s(kEndless);
        ASSERT_TRUE(s.ok);
        s.Run(2);
        EXPECT_TRUE(s.HasDiagnostic("step budget exhausted, run stopped..."));
        const int spins = s.Global("spins")->int_value;
        EXPECT_GT(spins, 100);
        EXPECT_LT(spins, 1000);
        // The caller stops with its callee; each LOOP is a run of its own
        // that fits the budget.
        EXPECT_EQ(s.Global("after_call")->int_value, 0);
        EXPECT_EQ(s.Global("loops")->int_value, 200);
    }
}

// A loop that never ends inside one function, whose statements are all
// native (and so could run as one native piece): the budget still stops it.
TEST(ScriptBudget, EndlessNativeLoopStopsWithDiagnostic) {
    BudgetScope budget(500);
    CodegenInstall(true);
    LoadedScript s("{\nint turns;\nvoid OPEN()\n{\nint i;\nfor (i=0;i<10;i++)\n{\nturns = turns + 1;\ni = 0;\n}\n}\n"
                   "void LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n");
    ASSERT_TRUE(s.ok);
    s.Run();
    EXPECT_TRUE(s.HasDiagnostic("step budget exhausted, run stopped..."));
    EXPECT_GT(s.Global("turns")->int_value, 50);
    EXPECT_LT(s.Global("turns")->int_value, 500);
}

TEST(ScriptBudget, NoBudgetByDefault) {
    EXPECT_EQ(ScriptStepBudget.load(), 0);
    LoadedScript s("{\nint n;\nvoid OPEN()\n{\nint i;\nfor (i=0;i<5000;i++) n = n + 1;\n}\n"
                   "void LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n");
    ASSERT_TRUE(s.ok);
    s.Run();
    EXPECT_EQ(s.Global("n")->int_value, 5000);
    EXPECT_FALSE(s.HasDiagnostic("step budget"));
}

} // namespace
