// Step budget of script runs: a bound on how many statements one run may
// execute, for scripts that come from outside (a scene from anywhere, a
// fuzzer). A run is an outermost function call on one thread with every call
// it makes. The default, 0, sets no bound.
#pragma once

#include <atomic>
#include <cstdint>

// Most statements per run, 0 for no limit. A run that reaches it stops with
// the diagnostic "step budget exhausted, run stopped..." and every function
// of it still running returns 0 at once.
extern std::atomic<int64_t> ScriptStepBudget;

// Counts one statement of the current run against `budget` (the setting read
// when the function started); false once the budget is spent.
bool ScriptTakeStep(int64_t budget, const char *function_name);
// Whether the current thread's run has spent its budget.
bool ScriptBudgetSpent();
