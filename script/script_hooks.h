// Calls of the language into the built-ins above it, set by the player's
// start-up (InstallEngineHooks, builtins/engine_hooks.h).
#pragma once

struct Variable;

// The one operation behind the hash methods, on the pixels of a scene
// texture slot (builtins/script_hash.h, HashMap). Null: every access
// answers -1 and changes nothing.
extern int (*ScriptHashMapHook)(Variable *var, int which, int p2, int p3, int p4, int p5, int p6, int p7,
                                int kind);
