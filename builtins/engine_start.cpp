// Linked into every program built on the engine: its hooks are set before
// main runs, whatever the program does first.
#include "builtins/engine_hooks.h"

namespace {

struct EngineStart {
    EngineStart() { InstallEngineHooks(); }
};
EngineStart engine_start;

}  // namespace
