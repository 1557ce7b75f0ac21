// The shared stand-in host functions of the built-in rows whose subsystem
// does not provide its host function yet: each records a run-time diagnostic
// naming the built-in called and returns 0.
#pragma once

#include <atomic>
#include <cstdint>

struct Variable;
struct TranslationVars;

int builtin_unbound_int(Variable *params);
float builtin_unbound_float(Variable *params);

// True when the function entry is bound to one of the stand-ins.
bool TranslateRowUnbound(const TranslationVars &entry);
// Rows the generator bound to their own host function.
extern const int TranslateBoundRowCount;

// The diagnostic recorded by a stand-in call.
extern const char *const BUILTIN_UNBOUND_MESSAGE;
// Stand-in calls so far, and the name of the last built-in called; script
// threads call stand-ins too.
extern std::atomic<int32_t> BuiltinUnboundCalls;
extern std::atomic<const char *> BuiltinUnboundLastName;
