// Linked into every GoogleTest program: the script diagnostics are kept in
// the in-memory list while each test runs.
#include <gtest/gtest.h>

#include "script/script_diag.h"

namespace {

// The tests check the scripts they load as a compiling caller does: with
// the diagnostics in the list (mode 2), which the player leaves at 0 and
// a test of the player's own mode sets itself. Every test starts in it,
// whatever the test before left.
class ScriptDiagnosticsInList : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo &) override { ActiveDebug(2); }
};
struct ScriptDiagnosticsSetup {
    ScriptDiagnosticsSetup() {
        ActiveDebug(2);
        testing::UnitTest::GetInstance()->listeners().Append(new ScriptDiagnosticsInList);
    }
};
ScriptDiagnosticsSetup script_diagnostics_setup;

}  // namespace
