// The lightmap workers of the scene loader: one pool of threads (one per
// online processor, at most 32) that bake world objects handed to them one
// at a time through one job slot per worker. The hand-over has no lock: the
// main thread writes an object index only into a slot it has read idle
// (-1), the worker writes -1 back only after the bake is complete; slots,
// the run flag and the exit flags are atomics written with release and read
// with acquire order. An idle worker sleeps until the main thread stores
// its next object or clears the run flag, and wakes it; the main thread,
// while every slot is busy, sleeps until a worker frees one (a spinning
// thread takes a processor from the workers). Each slot and exit flag has a
// cache line of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <pthread.h>
#include <vector>

struct WOX;

const int LM_MAX_THREADS = 32;

// An int flag alone on its cache line, so that a worker polling its own
// slot is not disturbed by writes to the others. Constant-initialised: the
// global tables of flags are zero storage that no start-up code writes.
struct alignas(64) LM_Flag : std::atomic<int> {
    constexpr LM_Flag() : std::atomic<int>(0) {}
    using std::atomic<int>::operator=;
};

// Workers of the current run (8 before the first).
extern int LM_NBTH;
// Run flag: 1 while the workers poll their slots.
extern std::atomic<uint8_t> LM_THREADS;
// Job slot of each worker: -1 idle, else the world object to bake.
extern LM_Flag LM_obj_num[LM_MAX_THREADS];
// Exit flag of each worker, 1 once it has left.
extern LM_Flag LM_TH_EXIT[LM_MAX_THREADS];
extern pthread_t LM_th[LM_MAX_THREADS];
extern int LM_indexth[LM_MAX_THREADS];
// The scene being lit.
extern WOX *LM_SC;
// Worker count asked for by tests and benchmarks; 0: the online processors.
// Always bounded to 1 .. 32.
extern int LM_WORKERS_OVERRIDE;
// Set by a test to refuse starting workers from that index on (-1: none).
extern int LM_FAIL_START_AT;

// Body of worker i (arg: &LM_indexth[i]).
void *LM_ThreadObj(void *arg);
// Lowest idle slot of the LM_NBTH workers, waiting until one is.
int LM_THBusy();
// Waits until every slot of the LM_NBTH workers is idle.
void LM_THFinish();
void LM_THWaitThreads();
// The eligible world objects in the order the workers get them: most
// patches first (index order among equals), so that the last bakes of a run
// are the short ones and no worker is left with a long bake at the end.
std::vector<int> LM_HandOutOrder(const WOX *scene);
// Starts the workers, hands them every eligible world object of the scene
// in hand-out order, waits for the last bake, stops and joins them. A worker
// that cannot be started is left out; with none, the objects are baked on
// the calling thread. The objects must have been numbered. Returns the
// number of workers that ran.
int LM_BakeAll(WOX *scene);
// a mod b in 0 .. b - 1, also for negative a.
int modulo(int a, int b);
