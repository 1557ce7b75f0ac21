// Who runs a program's code. A thread is a user of a program from its
// outermost call into one of the program's functions until that call
// returns (the main thread too), and a script thread from its launch until
// its function has returned. A program released while it has users is kept
// until the last one has gone: nothing may run a freed program.
#pragma once

#include <atomic>

#include "script/script_types.h"

// The program whose code this thread runs now; null outside every script.
// Calls between the functions of one program take no use of their own.
inline thread_local const Program *program_in_execution __attribute__((tls_model("local-exec"))) = nullptr;

// A user more. Ordered after what the thread did before, so that whoever
// sees the use also sees that.
inline void TakeProgramUse(Program *p) { p->users.fetch_add(1, std::memory_order_acq_rel); }
// A user less: the user's last touch of p, which may be freed at once.
inline void DropProgramUse(Program *p) { p->users.fetch_sub(1, std::memory_order_release); }
// Whoever sees false sees all that the program's users did.
inline bool ProgramInUse(const Program *p) { return p->users.load(std::memory_order_acquire) != 0; }
