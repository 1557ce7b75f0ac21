// The loader's decoding worker pool (protocol in texture_pool.h).
#include "scene/texture_pool.h"

#include "core/thread_start.h"
#include "core/wake_signal.h"
#include "scene/wox.h"

#include <algorithm>

#include <sched.h>

int LOADTEXTURE_NBTH = 1;
// A slot holds -1 while its worker is idle and the job number, 0 or more, while a job is waiting
// or being done.
std::atomic<int32_t> LOADTEXTURE_obj_num[LOADTEXTURE_MAX_WORKERS];
std::atomic<int32_t> LOADTEXTURE_TH_EXIT[LOADTEXTURE_MAX_WORKERS];
std::atomic<uint8_t> LOADTEXTURE_THREADS_LIGHTING{0};
std::thread LOADTEXTURE_th[LOADTEXTURE_MAX_WORKERS];
LoadTextureRecord LOADTEXTURE_datatextures[LOADTEXTURE_MAX_WORKERS];
int LOADTEXTURE_WorkerLimit = 0;

namespace {
// The main thread sleeps on this while it waits for the workers.
WakeSignal LOADTEXTURE_freed;
// Worker k sleeps on its own signal while its slot is idle.
WakeSignal LOADTEXTURE_given[LOADTEXTURE_MAX_WORKERS];
// Main thread only: which workers run, and the job the main thread does for
// those that do not.
bool LOADTEXTURE_running[LOADTEXTURE_MAX_WORKERS];
LoadTextureJob LOADTEXTURE_inlineJob = nullptr;

// The job, or the end of the run, is stored before the worker is woken.
void WakeWorker(int k) { LOADTEXTURE_given[k].Notify(); }
}  // namespace

// Sleeps until slot k holds a job or the run is over; the caller must check which of the two it
// was.
void LOADTEXTURE_WaitForJob(int k) {
    LOADTEXTURE_given[k].SleepUntil([k] {
        return LOADTEXTURE_obj_num[k].load(std::memory_order_acquire) >= 0 ||
               !LOADTEXTURE_THREADS_LIGHTING.load(std::memory_order_acquire);
    });
}

// The release store pairs with the main thread's acquire loads: once it sees -1, it also sees what
// the job wrote.
void LOADTEXTURE_JobDone(int k) {
    LOADTEXTURE_obj_num[k].store(-1, std::memory_order_release);
    LOADTEXTURE_freed.Notify();
}

void LOADTEXTURE_WorkerExit(int k) {
    LOADTEXTURE_TH_EXIT[k].store(1, std::memory_order_release);
    LOADTEXTURE_freed.Notify();
}

// Counts the processors this process may run on, not those of the machine, and asks the standard
// library if that fails. The result is at least 1; a LOADTEXTURE_WorkerLimit of 0 or less sets no
// limit.
int LOADTEXTURE_WorkerCount() {
    int n = 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) n = CPU_COUNT(&set);
    if (n <= 0) n = (int)std::thread::hardware_concurrency();
    if (n > LOADTEXTURE_MAX_WORKERS) n = LOADTEXTURE_MAX_WORKERS;
    if (LOADTEXTURE_WorkerLimit > 0 && n > LOADTEXTURE_WorkerLimit) n = LOADTEXTURE_WorkerLimit;
    return n < 1 ? 1 : n;
}

// Must run before LOADTEXTURE_Start: workers read their records, and would leave at once if the
// running flag were still 0.
void LOADTEXTURE_Prepare(WOX *scene, unsigned flags) {
    LOADTEXTURE_NBTH = LOADTEXTURE_WorkerCount();
    for (int k = 0; k < LOADTEXTURE_MAX_WORKERS; k++) {
        LOADTEXTURE_obj_num[k].store(-1, std::memory_order_relaxed);
        LOADTEXTURE_TH_EXIT[k].store(0, std::memory_order_relaxed);
        LoadTextureRecord &r = LOADTEXTURE_datatextures[k];
        r.number = k;
        r.header = scene ? &scene->Header : nullptr;
        r.scene = scene;
        r.api = scene ? scene->API : nullptr;
        r.flags = (int32_t)flags;
    }
    LOADTEXTURE_THREADS_LIGHTING.store(1, std::memory_order_release);
}

void LOADTEXTURE_Serve(LoadTextureRecord *record, LoadTextureJob job) {
    const int k = record->number;
    // The flag is tested before the slot, so a job still waiting when the flag drops would be
    // lost. LOADTEXTURE_EndRun therefore waits for idle slots first.
    while (LOADTEXTURE_THREADS_LIGHTING.load(std::memory_order_acquire)) {
        const int n = LOADTEXTURE_obj_num[k].load(std::memory_order_acquire);
        if (n < 0) {
            LOADTEXTURE_WaitForJob(k);
            continue;
        }
        job(record, n);
        LOADTEXTURE_JobDone(k);
    }
    LOADTEXTURE_WorkerExit(k);
}

void LOADTEXTURE_Start(void *(*body)(void *), LoadTextureJob job) {
    LOADTEXTURE_inlineJob = job;
    for (int k = 0; k < LOADTEXTURE_NBTH; k++) {
        LoadTextureRecord *record = &LOADTEXTURE_datatextures[k];
        LOADTEXTURE_running[k] = StartThread(LOADTEXTURE_th[k], [body, record]() { body(record); });
        // No thread for this worker: its slot stays idle, it counts as
        // ended, and the main thread takes its share of the jobs.
        if (!LOADTEXTURE_running[k]) LOADTEXTURE_TH_EXIT[k].store(1, std::memory_order_release);
    }
}

bool LOADTEXTURE_Started(int k) { return k >= 0 && k < LOADTEXTURE_NBTH && LOADTEXTURE_running[k]; }

// Returns the highest idle slot, sleeping only if none is idle. The slot stays idle until the main
// thread stores a job in it.
int LOADTEXTURE_THBusy() {
    int idle = -1;
    auto found = [&] {
        for (int k = 0; k < LOADTEXTURE_NBTH; k++)
            if (LOADTEXTURE_obj_num[k].load(std::memory_order_acquire) < 0) idle = k;
        return idle >= 0;
    };
    if (!found()) LOADTEXTURE_freed.SleepUntil(found);
    return idle;
}

void LOADTEXTURE_THFinish() {
    LOADTEXTURE_freed.SleepUntil([] {
        for (int k = 0; k < LOADTEXTURE_NBTH; k++)
            if (LOADTEXTURE_obj_num[k].load(std::memory_order_acquire) >= 0) return false;
        return true;
    });
}

// Workers that never started were marked as ended by LOADTEXTURE_Start, so they don't block this
// wait.
void LOADTEXTURE_THWaitThreads() {
    LOADTEXTURE_freed.SleepUntil([] {
        for (int k = 0; k < LOADTEXTURE_NBTH; k++)
            if (LOADTEXTURE_TH_EXIT[k].load(std::memory_order_acquire) == 0) return false;
        return true;
    });
    for (int k = 0; k < LOADTEXTURE_NBTH; k++)
        if (LOADTEXTURE_th[k].joinable()) LOADTEXTURE_th[k].join();
}

// Prefers an idle running worker. If all are busy and some slot has no thread, the main thread
// does the job itself with that slot's record; otherwise it waits for a worker.
void LOADTEXTURE_Give(int job) {
    int k = -1, spare = -1;
    for (int i = 0; i < LOADTEXTURE_NBTH; i++) {
        if (!LOADTEXTURE_running[i]) spare = i;
        else if (LOADTEXTURE_obj_num[i].load(std::memory_order_acquire) < 0) k = i;
    }
    if (k < 0 && spare >= 0) {
        LOADTEXTURE_inlineJob(&LOADTEXTURE_datatextures[spare], job);
        return;
    }
    if (k < 0) k = LOADTEXTURE_THBusy();
    // The job must be stored before the wake, or the worker could find its slot empty and sleep
    // again.
    LOADTEXTURE_obj_num[k].store(job, std::memory_order_release);
    WakeWorker(k);
}

// The order matters: finish the jobs, clear the flag, wake the sleepers so they see it, then join.
void LOADTEXTURE_EndRun() {
    LOADTEXTURE_THFinish();
    LOADTEXTURE_THREADS_LIGHTING.store(0, std::memory_order_release);
    for (int k = 0; k < LOADTEXTURE_NBTH; k++) WakeWorker(k);
    LOADTEXTURE_THWaitThreads();
}

namespace {
// The run of index ranges the started workers serve (set before they start).
struct RangeRun {
    void (*work)(void *, int, int) = nullptr;
    void *context = nullptr;
    int count = 0;
    int perJob = 1;
};
RangeRun TheRangeRun;

// Job n of the run: its run of indices.
void RangeJob(LoadTextureRecord *, int n) {
    // The last job is cut at count: with 1000 indices and 31 per job, job 32 covers 992 to 999.
    const RangeRun &run = TheRangeRun;
    const int first = n * run.perJob;
    run.work(run.context, first, std::min(first + run.perJob, run.count));
}

void *RangeWorker(void *record) {
    LOADTEXTURE_Serve((LoadTextureRecord *)record, RangeJob);
    return nullptr;
}
}  // namespace

// Never more workers than indices, and at least 1: 8 available workers and 3 indices give 3, and a
// count of 0 gives 1.
int LOADTEXTURE_RangeWorkers(int count) {
    const int k = LOADTEXTURE_WorkerCount();
    return k < count ? k : (count > 1 ? count : 1);
}

int LOADTEXTURE_StartRanges(WOX *scene, int count, void (*work)(void *, int, int), void *context) {
    const int workers = LOADTEXTURE_RangeWorkers(count);
    TheRangeRun.work = work;
    TheRangeRun.context = context;
    TheRangeRun.count = count;
    // Aims at about eight jobs per worker, so uneven ranges even out: 1000 indices and 4 workers
    // give 1000 / 32 = 31 per job. Small counts give 1.
    TheRangeRun.perJob = std::max(1, count / (workers * 8));
    LOADTEXTURE_Prepare(scene, 0);
    // Set after LOADTEXTURE_Prepare, which puts the full worker count there.
    LOADTEXTURE_NBTH = workers;
    LOADTEXTURE_Start(RangeWorker, RangeJob);
    return TheRangeRun.perJob;
}

// Returns when all ranges are done. Ranges don't overlap but may run at the same time, so work
// must allow concurrent calls on one context.
void LOADTEXTURE_ForRanges(WOX *scene, int count, void (*work)(void *, int, int), void *context) {
    if (LOADTEXTURE_RangeWorkers(count) <= 1) {
        if (count > 0) work(context, 0, count);
        return;
    }
    const int perJob = LOADTEXTURE_StartRanges(scene, count, work, context);
    for (int j = 0; j * perJob < count; j++) LOADTEXTURE_Give(j);
    LOADTEXTURE_EndRun();
}

// Needs workers already set up by LOADTEXTURE_Prepare and LOADTEXTURE_Start. want runs on the
// calling thread, in index order, possibly while earlier jobs are still being done.
void LOADTEXTURE_RunJobs(int count, bool (*want)(WOX *, int), WOX *scene) {
    for (int n = 0; n < count; n++)
        if (want(scene, n)) LOADTEXTURE_Give(n);
    LOADTEXTURE_EndRun();
}
