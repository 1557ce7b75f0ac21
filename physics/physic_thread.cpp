// The worker pool of a world: workers parked on a condition variable, woken
// for a phase whose jobs they and the step's own thread claim in order from
// one atomic word.
#include "physics/physic.h"

#include "core/thread_start.h"

#include <algorithm>
#include <chrono>
#include <pthread.h>
#include <sched.h>
#include <xmmintrin.h>

namespace {

uint32_t Generation(uint64_t c) { return (uint32_t)(c >> 32); }
int NextJob(uint64_t c) { return (int)((c >> 16) & 0xffff); }
int JobCount(uint64_t c) { return (int)(c & 0xffff); }

// How long the step's thread watches the last jobs of its phase before it
// sleeps: about one job, below what being woken costs on a busy machine.
const int64_t kFinishWatchNs = 10000;

// Watches until done() or for up to ns nanoseconds; true when done.
template <class Done>
bool Watch(int64_t ns, Done done) {
    const int64_t end = PhysicClockNs() + ns;
    for (;;) {
        for (int k = 0; k < 32; k++) {
            if (done()) return true;
            _mm_pause();
        }
        if (PhysicClockNs() >= end) return done();
    }
}

}  // namespace

int64_t PhysicClockNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int PhysicDefaultWorkers() { return std::max(1, std::min(2 * getNumThreads(), PHYSIC_MAX_WORKERS)); }

PhysicThread::PhysicThread() {
    for (int t = 0; t < PHYSIC_MAX_WORKERS; t++) {
        collisionJob[t].store(-1, std::memory_order_relaxed);
        stateJob[t].store(-1, std::memory_order_relaxed);
        timeJob[t].store(-1, std::memory_order_relaxed);
        alive[t].store(0, std::memory_order_relaxed);
        exited[t].store(0, std::memory_order_relaxed);
    }
    for (int k = 0; k <= PHYSIC_MAX_WORKERS; k++) jobStart[k] = 0;
}

PhysicThread::~PhysicThread() {
    if (started) KillThreads();
}

void PhysicThread::InitThreads(CPhysic *w) {
    if (w->threadCount < 0) w->threadCount = PhysicDefaultWorkers();
    world = w;
    if (started) return;
    for (int t = 0; t < PHYSIC_MAX_WORKERS; t++) {
        collisionJob[t].store(-1, std::memory_order_relaxed);
        stateJob[t].store(-1, std::memory_order_relaxed);
        timeJob[t].store(-1, std::memory_order_relaxed);
        alive[t].store(1, std::memory_order_relaxed);
        exited[t].store(0, std::memory_order_relaxed);
    }
    wanted = w->threadCount;
    cpu_set_t cpus;
    processors = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : getNumThreads();
    processors = std::max(processors, 2);
    const int n = std::min(std::max(w->threadCount, 0), PHYSIC_MAX_WORKERS);
    // A worker the system refuses a thread to is left out and the next one
    // takes its slot: the jobs go to whoever claims them, the step's thread
    // among them, so fewer workers change only who runs them.
    running = 0;
    for (int t = 0; t < n; t++) {
        const int slot = running;
        awake.fetch_add(1);
        if (StartThread(threads[slot], [this, slot] { Run(slot); })) running++;
        else awake.fetch_sub(1);
    }
    started = 1;
}

void PhysicThread::KillThreads() {
    {
        std::lock_guard<std::mutex> hold(lock);
        for (int t = 0; t < running; t++) alive[t].store(0, std::memory_order_release);
    }
    wake.notify_all();
    for (int t = 0; t < running; t++)
        if (threads[t].joinable()) threads[t].join();
    running = 0;
    started = 0;
}

bool PhysicThread::Claim(int &job, int &jobs, uint64_t &seen) {
    uint64_t c = claim.load(std::memory_order_acquire);
    for (;;) {
        const int next = NextJob(c), n = JobCount(c);
        if (next >= n) {
            seen = c;
            return false;
        }
        if (claim.compare_exchange_weak(c, c + (1u << 16), std::memory_order_acq_rel, std::memory_order_acquire)) {
            job = next;
            jobs = n;
            return true;
        }
    }
}

void PhysicThread::RunJob(int job, int jobs, int worker) {
    std::atomic<int32_t> *slot = nullptr;
    if (worker >= 0 && phase == PHYSIC_PHASE_WAKE) slot = stateJob + worker;
    else if (worker >= 0 && phase == PHYSIC_PHASE_COLLISION) slot = collisionJob + worker;
    else if (worker >= 0 && phase == PHYSIC_PHASE_TIME) slot = timeJob + worker;
    if (slot) slot->store(job, std::memory_order_relaxed);
    world->RunPhaseRange(phase, order + jobStart[job], jobStart[job + 1] - jobStart[job], job);
    if (slot) slot->store(-1, std::memory_order_release);
    if (finishedJobs.fetch_add(1, std::memory_order_acq_rel) + 1 == jobs) {
        // The lock orders this against the step's check before it sleeps.
        std::lock_guard<std::mutex> hold(lock);
        finished.notify_one();
    }
}

void PhysicThread::WakeOne() {
    { std::lock_guard<std::mutex> hold(lock); }
    wake.notify_one();
}

void PhysicThread::Run(int t) {
    // A woken worker waits for a free processor instead of taking the one
    // of the thread that woke it (the step's thread, or a worker busy with
    // a job): batch threads do not pre-empt on wake-up.
    sched_param batch{};
    pthread_setschedparam(pthread_self(), SCHED_BATCH, &batch);
    for (;;) {
        int job, jobs;
        uint64_t seen;
        bool first = true;
        while (Claim(job, jobs, seen)) {
            // The wake-ups spread: each worker that finds work left wakes
            // up to two more, while processors are left for them.
            if (first && NextJob(claim.load(std::memory_order_relaxed)) < jobs)
                for (int k = 0; k < 2 && parked.load() > 0 && awake.load() < processors - 1; k++) WakeOne();
            first = false;
            RunJob(job, jobs, t);
        }
        // Nothing left of the phase seen: sleep until the next one. A phase
        // published before this worker counts itself parked is seen by the
        // predicate; one published after finds it counted and wakes it.
        std::unique_lock<std::mutex> hold(lock);
        awake.fetch_sub(1);
        parked.fetch_add(1);
        wake.wait(hold, [&] {
            return alive[t].load(std::memory_order_acquire) == 0 || Generation(claim.load()) != Generation(seen);
        });
        parked.fetch_sub(1);
        awake.fetch_add(1);
        if (alive[t].load(std::memory_order_acquire) == 0) {
            exited[t].store(1, std::memory_order_release);
            return;
        }
    }
}

void PhysicThread::RunPhase(int ph, const int *ord, int count, int jobs) {
    jobs = std::max(1, std::min(jobs, PHYSIC_MAX_WORKERS));
    phase = ph;
    order = ord;
    for (int k = 0; k <= jobs; k++) jobStart[k] = (int)((int64_t)count * k / jobs);
    finishedJobs.store(0, std::memory_order_relaxed);
    const uint64_t c = claim.load(std::memory_order_relaxed);
    claim.store(((uint64_t)(Generation(c) + 1) << 32) | (uint64_t)jobs);
    // One wake-up from here; the workers pass it on (Run).
    if (parked.load() > 0) WakeOne();
    int job, n;
    uint64_t seen;
    while (Claim(job, n, seen)) RunJob(job, n, -1);
    // Every job is taken; wait for those still running elsewhere.
    if (!Watch(kFinishWatchNs, [&] { return finishedJobs.load(std::memory_order_acquire) >= jobs; })) {
        std::unique_lock<std::mutex> hold(lock);
        finished.wait(hold, [&] { return finishedJobs.load(std::memory_order_acquire) >= jobs; });
    }
}

static bool AnyBusy(const std::atomic<int32_t> *slots, int n) {
    for (int t = 0; t < n; t++)
        if (slots[t].load(std::memory_order_acquire) >= 0) return true;
    return false;
}

static int FirstIdle(const std::atomic<int32_t> *slots, int n) {
    for (int t = 0; t < n; t++)
        if (slots[t].load(std::memory_order_acquire) < 0) return t;
    return -1;
}

bool PhysicThread::ph_busy() const { return AnyBusy(collisionJob, running); }
bool PhysicThread::ph2_busy() const { return AnyBusy(stateJob, running); }
bool PhysicThread::ph3_busy() const { return AnyBusy(timeJob, running); }
int PhysicThread::ph_full() const { return FirstIdle(collisionJob, running); }
int PhysicThread::ph2_full() const { return FirstIdle(stateJob, running); }
int PhysicThread::ph3_full() const { return FirstIdle(timeJob, running); }
