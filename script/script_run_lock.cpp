// The wait of a thread for a function that another thread runs.
#include <chrono>
#include <cstddef>
#include <vector>

#include "script/script_types.h"

namespace {

// A thread blocked, or about to block, on the mutex of a run lock.
struct RunLockWaiter {
    std::thread::id thread;
    FonctionRunLock *lock;
};

// How long a thread waits for a function that another thread runs before it
// runs the function beside that thread. The holder may be waiting for the
// waiter by means no lock sees (a join of the waiter's thread, a loop on a
// global that the waiter sets, two threads of one function meeting), and
// then a wait without end would hang both; runs that end within the bound
// still run one at a time.
constexpr std::chrono::milliseconds kRunLockWaitBound{200};

// The locks whose functions this thread runs beside their holder: its own
// calls of them inside such a run do not wait again.
thread_local std::vector<FonctionRunLock *> beside_runs;

std::mutex run_lock_waits_mutex;
std::vector<RunLockWaiter> run_lock_waits;  // guarded by run_lock_waits_mutex

// Whether the holder of `lock` waits, itself or through the holders of the
// locks it waits for, for a lock that `me` holds. A chain longer than the
// list of waiters turns in a ring that `me` is not part of.
bool HolderWaitsFor(FonctionRunLock *lock, std::thread::id me) {
    for (size_t steps = 0; lock && steps <= run_lock_waits.size(); steps++) {
        const std::thread::id holder = lock->owner.load(std::memory_order_relaxed);
        if (holder == me) return true;
        FonctionRunLock *next = nullptr;
        for (const RunLockWaiter &w : run_lock_waits)
            if (w.thread == holder) next = w.lock;
        lock = next;
    }
    return false;
}

}  // namespace

void RunBesideBegin(FonctionRunLock *lock) { beside_runs.push_back(lock); }

void RunBesideEnd() {
    if (!beside_runs.empty()) beside_runs.pop_back();
}

bool FonctionRunLock::Wait(std::thread::id me) {
    for (FonctionRunLock *l : beside_runs)
        if (l == this) return false;
    {
        std::lock_guard<std::mutex> hold(run_lock_waits_mutex);
        if (HolderWaitsFor(this, me)) return false;
        run_lock_waits.push_back({me, this});
    }
    // A deadline on the system clock: that wait is pthread_mutex_timedlock,
    // which the thread checkers see as the taking of the lock.
    const bool taken = mutex.try_lock_until(std::chrono::system_clock::now() + kRunLockWaitBound);
    std::lock_guard<std::mutex> hold(run_lock_waits_mutex);
    for (size_t i = 0; i < run_lock_waits.size(); i++) {
        if (run_lock_waits[i].thread == me) {
            run_lock_waits[i] = run_lock_waits.back();
            run_lock_waits.pop_back();
            break;
        }
    }
    return taken;
}
