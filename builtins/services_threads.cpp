// Script threads, the step loop and the alpha-beta search. The script
// functions are found by name in the running function's program and run
// with no arguments; the callbacks read the host's state through named
// values.
#include "builtins/services_threads.h"

#include <sched.h>
#include <unistd.h>

#include <initializer_list>

#include "core/maths.h"
#include "platform/input.h"
#include "scene/frame_state.h"
#include "builtins/builtins_hosts.h"
#include "script/named_values.h"
#include "script/program_release_watch.h"
#include "script/program_users.h"
#include "script/script_types.h"

ThreadSlot THS[SCRIPT_THREAD_SLOTS];
std::atomic<int32_t> ScriptThreadsEnded{0};
std::atomic<int32_t> ScriptThreadsStarted{0};
pthread_t MultiThreadTH[SCRIPT_THREAD_SLOTS];
int32_t MultiThreadNBTH = -1;
int32_t rec_term_n = -1, rec_function_n = -1;
int32_t f_eval_n = 0, f_moves_n = 0, f_domove_n = 0, f_bestmove_n = 0, f_nomove_n = 0;
Fonction *f_eval = nullptr, *f_moves = nullptr, *f_domove = nullptr, *f_bestmove = nullptr,
         *f_nomove = nullptr;

namespace {

// A negative search depth is never reached: its nodes deeper than this
// take the value of nomove, where the search would otherwise recurse until
// moves runs out.
const int32_t kMaxSearchDepth = 1000;

// A function of the running program by position, or null.
Fonction *FunctionAt(int32_t pos) {
    Fonction *f = function_in_execution;
    if (!f || !f->function_table || (uint32_t)pos >= SCRIPT_MAX_FUNCTIONS) return nullptr;
    return f->function_table[pos];
}

int32_t PositionOf(const char *name) {
    if (!function_in_execution || !name || !name[0]) return -1;
    return function_in_execution->QuelleFonction(name);
}

// Position of the named function, or of "fn_void" when there is none.
int32_t PositionOrVoid(const char *name) {
    int32_t pos = PositionOf(name);
    return pos >= 0 ? pos : PositionOf("fn_void");
}

// Runs a callback on the calling thread; the running function is restored
// for the host function that called it.
int32_t RunCallback(Fonction *f) {
    if (!f) return 0;
    Fonction *running = function_in_execution;
    int32_t r = f->intExecute(nullptr, nullptr);
    function_in_execution = running;
    return r;
}

// What a script thread is handed: its slot, its function, the function's
// program (of which the thread is a user from its launch) and the ticket of
// its launch, copied at creation so that the thread never reads slot fields
// a later launch rewrites.
struct Launch {
    ThreadSlot *slot;
    Fonction *function;
    Program *program;
    uint32_t ticket;
};

// Tickets of the launches, never 0 (the free slot); only the launching
// thread takes them.
std::atomic<uint32_t> next_ticket{0};

uint32_t NewTicket() {
    uint32_t t;
    do t = next_ticket.fetch_add(1, std::memory_order_relaxed) + 1;
    while (t == 0);
    return t;
}

void *ThreadWOX(void *arg) {
    Launch *launch = (Launch *)arg;
    if (launch->function) launch->function->intExecute(nullptr, nullptr);
    // Frees the slot only when it still holds this launch.
    uint32_t mine = launch->ticket;
    launch->slot->busy.compare_exchange_strong(mine, 0, std::memory_order_acq_rel, std::memory_order_relaxed);
    Program *program = launch->program;
    delete launch;
    // The thread's last touch of its program, before it counts as ended: who
    // sees it ended may free the program.
    if (program) DropProgramUse(program);
    ScriptThreadsEnded.fetch_add(1, std::memory_order_release);
    return nullptr;
}

// Negation that wraps for the lowest int instead of overflowing.
int32_t Negate(int32_t v) { return (int32_t)(0u - (uint32_t)v); }

void SetNode(int32_t depth, int32_t color, int32_t num) {
    ALPHABETA_COLOR = color;
    ALPHABETA_DEPTH = depth;
    ALPHABETA_NUM = num;
}

}  // namespace

void INITTHREADSWOX() {
    if (MultiThreadNBTH < 0) {
        int n = getNumCores();
        MultiThreadNBTH = n < 1 ? 1 : (n > SCRIPT_THREAD_SLOTS ? SCRIPT_THREAD_SLOTS : n);
    }
    // A thread of a program kept aside may be creating a thread meanwhile.
    const ProgramRegistration registration(nullptr);
    for (int k = 0; k < MultiThreadNBTH; k++) {
        THS[k].index = k;
        THS[k].function = nullptr;
        THS[k].busy.store(0, std::memory_order_release);
    }
}

void KILLTHREADSWOX() {
    for (int k = 0; k < MultiThreadNBTH; k++) THS[k].busy.store(0, std::memory_order_release);
}

bool ScriptThreadsIdle(double seconds) {
    const int kStepUs = 1000;
    long steps = seconds > 0.0 ? (long)(seconds * 1e6 / kStepUs) : 0;
    for (;;) {
        if (ScriptThreadsEnded.load(std::memory_order_acquire) ==
            ScriptThreadsStarted.load(std::memory_order_relaxed))
            return true;
        if (steps-- <= 0) return false;
        usleep(kStepUs);
    }
}

// The five callbacks of the search, and the thread slots' functions, are
// forgotten with their program: a search before the next registration runs
// no callback (as with "fn_void").
static void ForgetReleasedFunctions(const Program *released) {
    for (Fonction **fn : {&f_eval, &f_moves, &f_domove, &f_bestmove, &f_nomove})
        if (*fn && (*fn)->program == released) *fn = nullptr;
    for (ThreadSlot &slot : THS)
        if (slot.function && slot.function->program == released) slot.function = nullptr;
}

// Threads are detached: the host never joins them, so their resources go
// back when they end. A failed creation frees the slot again.
int script_create_thread(Variable *params) {
    int32_t pos = PositionOf(params[0].string_value);
    if (pos < 0) return -1;
    Fonction *f = FunctionAt(pos);
    if (!f) return -1;
    for (int k = 0; k < MultiThreadNBTH; k++) {
        ThreadSlot &slot = THS[k];
        if (slot.busy.load(std::memory_order_acquire)) continue;
        WatchProgramRelease(ForgetReleasedFunctions);
        {
            // The watcher reads the slot's function on the main thread; a
            // program whose release was told leaves it unset.
            const ProgramRegistration registration(f->program);
            slot.function = registration.Taken() ? f : nullptr;
        }
        Launch *launch = new Launch{&slot, f, f->program, NewTicket()};
        slot.busy.store(launch->ticket, std::memory_order_release);
        ScriptThreadsStarted.fetch_add(1, std::memory_order_relaxed);
        if (launch->program) TakeProgramUse(launch->program);
        pthread_t th;
        if (pthread_create(&th, nullptr, ThreadWOX, launch) != 0) {
            if (launch->program) DropProgramUse(launch->program);
            ScriptThreadsStarted.fetch_sub(1, std::memory_order_relaxed);
            slot.busy.store(0, std::memory_order_release);
            delete launch;
            return -1;
        }
        pthread_detach(th);
        MultiThreadTH[slot.index] = th;
        return slot.index;
    }
    return -1;
}

// A number outside the table names no slot and returns at once. The
// running function is per thread: the joined thread's function never
// replaced the caller's, which is kept as it was all the same.
int script_thread_join(Variable *params) {
    int32_t n = params[0].int_value;
    if (n < 0 || n >= SCRIPT_THREAD_SLOTS) return 0;
    Fonction *running = function_in_execution;
    while (THS[n].busy.load(std::memory_order_acquire)) {
        sched_yield();
        usleep(1);
    }
    function_in_execution = running;
    return 0;
}

int script_nb_thread(Variable *params) {
    (void)params;
    return MultiThreadNBTH;
}

int script_fn_void_rec(Variable *params) {
    (void)params;
    return 0;
}

int script_register_rec_function(Variable *params) {
    rec_term_n = PositionOrVoid(params[0].string_value);
    rec_function_n = PositionOrVoid(params[1].string_value);
    return 0;
}

int32_t fn_rec(int32_t depth) {
    int32_t pass = depth;
    for (;;) {
        int32_t step_n = rec_function_n, term_n = rec_term_n;
        if ((uint32_t)step_n > 2047 || (uint32_t)term_n > 2047) return step_n;
        Fonction *term = FunctionAt(term_n), *step = FunctionAt(step_n);
        RECURSIVE_DEPTH = pass;
        if (!term) return step_n;
        int32_t r = RunCallback(term);
        if (r != 0) return r;
        if (step) RunCallback(step);
        // A loop that runs past 2^31 passes counts on from the most negative.
        pass = (int32_t)((uint32_t)pass + 1u);
    }
}

int script_rec_call(Variable *params) {
    (void)params;
    fn_rec(0);
    return 0;
}

// A program whose release was told registers nothing.
int script_register_alphabeta_functions(Variable *params) {
    int32_t *pos[5] = {&f_eval_n, &f_moves_n, &f_domove_n, &f_bestmove_n, &f_nomove_n};
    Fonction **fn[5] = {&f_eval, &f_moves, &f_domove, &f_bestmove, &f_nomove};
    const ProgramRegistration registration(function_in_execution ? function_in_execution->program : nullptr);
    if (!registration.Taken()) return 0;
    WatchProgramRelease(ForgetReleasedFunctions);
    for (int i = 0; i < 5; i++) *pos[i] = PositionOrVoid(params[i].string_value);
    for (int i = 0; i < 5; i++) *fn[i] = FunctionAt(*pos[i]);
    return 0;
}

int32_t fn_rec_alphabeta(int32_t maxdepth, int32_t depth, int32_t color, int32_t alpha, int32_t beta) {
    ALPHABETA_COLOR = color;
    ALPHABETA_DEPTH = depth;
    if (depth == maxdepth) {
        int32_t e = RunCallback(f_eval);
        return color == 1 ? Negate(e) : e;
    }
    int32_t n = RunCallback(f_moves);
    if (!(alpha < beta) || n <= 0 || (maxdepth < 0 && depth >= kMaxSearchDepth)) return RunCallback(f_nomove);
    int32_t other = (~color) & 1;
    for (int32_t k = 0; k < n; k++) {
        SetNode(depth, color, k);
        RunCallback(f_domove);
        int32_t v = Negate(fn_rec_alphabeta(maxdepth, depth + 1, other, Negate(beta), Negate(alpha)));
        if (v > alpha) {
            SetNode(depth, color, k);
            RunCallback(f_bestmove);
            alpha = v;
        }
        if (!(alpha < beta)) break;
    }
    return alpha;
}

int script_alphabeta_call(Variable *params) {
    int32_t v = fn_rec_alphabeta(params[1].int_value, 0, params[0].int_value, -100000, 100000);
    TimeInit();
    LEVELEDIT_TIME_DT = 1.0f;
    return v;
}
