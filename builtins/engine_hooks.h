// The calls that code low in the engine makes into code above it go through
// function pointers; this sets every one of them to the code that serves
// it. The player's start-up, the script runner and the test programs call
// it once before anything else runs.
#pragma once

// Sets every hook below.
void InstallEngineHooks();

// One hook the start-up sets: its name, whether it is set now, and a reset
// to null (for a test that checks that a start-up sets it).
struct EngineHook {
    const char *name;
    bool (*isSet)();
    void (*clear)();
};
// The hooks InstallEngineHooks sets, ending with a null name.
extern const EngineHook kEngineHooks[];
