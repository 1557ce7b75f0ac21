// Script threads, the test-and-step loop and the alpha-beta search: script
// functions of the running program handed to the host to run.
#pragma once

#include <atomic>
#include <cstdint>

#include <pthread.h>

struct Fonction;

enum { SCRIPT_THREAD_SLOTS = 128 };

// One thread slot. `busy` is the only hand-off between the launching
// thread and the script thread: 0 when the slot is free, otherwise the
// ticket of the launch that holds it, set before the thread is created and
// polled by the join. The thread clears it as its last act only while it
// still holds its own ticket: a stop frees the slots without stopping their
// threads, and a thread of an earlier script that ends later must not free
// the slot of a newer launch. It is atomic with release stores and acquire
// loads, so what the thread wrote is visible to whoever sees it cleared.
struct ThreadSlot {
    int32_t index;
    Fonction *function;
    std::atomic<uint32_t> busy;
};

extern ThreadSlot THS[SCRIPT_THREAD_SLOTS];
// Script threads ended so far, counted (release) as each one's last act
// after its function: whoever reads the count (acquire) sees all that those
// threads did, even those whose slot a stop freed.
extern std::atomic<int32_t> ScriptThreadsEnded;
// Script threads created so far (counted before each creation, taken back
// when one fails): while it differs from ScriptThreadsEnded a script thread
// may still run a function of the program.
extern std::atomic<int32_t> ScriptThreadsStarted;
extern pthread_t MultiThreadTH[SCRIPT_THREAD_SLOTS];
extern int32_t MultiThreadNBTH;
extern int32_t rec_term_n, rec_function_n;
extern int32_t f_eval_n, f_moves_n, f_domove_n, f_bestmove_n, f_nomove_n;
extern Fonction *f_eval, *f_moves, *f_domove, *f_bestmove, *f_nomove;

// At every script start: decides the slot count once (processors, at most
// 128) and frees every slot.
void INITTHREADSWOX();
// At every script stop: frees every slot; running threads go on, and their
// end no longer touches the slot.
void KILLTHREADSWOX();
// True once every script thread created so far has ended, waiting for them
// at most `seconds`; false when some still run after that.
bool ScriptThreadsIdle(double seconds);
// One node of the alpha-beta search.
int32_t fn_rec_alphabeta(int32_t maxdepth, int32_t depth, int32_t color, int32_t alpha, int32_t beta);
// The step loop from pass `depth`: the test's non-zero result when that
// ended it, otherwise the step position read last.
int32_t fn_rec(int32_t depth);
