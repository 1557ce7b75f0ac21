// The worker pool of one physics step: job slots that the step fills and the
// workers empty, both sides spinning with pauses and sched_yield.
#include "physics/physic.h"

#include <algorithm>
#include <sched.h>
#include <system_error>

PhysicThread::PhysicThread() {
    for (int t = 0; t < PHYSIC_MAX_WORKERS; t++) {
        collisionJob[t].store(-1, std::memory_order_relaxed);
        stateJob[t].store(-1, std::memory_order_relaxed);
        timeJob[t].store(-1, std::memory_order_relaxed);
        alive[t].store(0, std::memory_order_relaxed);
        exited[t].store(0, std::memory_order_relaxed);
    }
}

PhysicThread::~PhysicThread() {
    if (started) KillThreads();
}

void PhysicThread::InitThreads(CPhysic *w) {
    if (w->threadCount < 0) w->threadCount = std::max(1, std::min(2 * getNumThreads(), PHYSIC_MAX_WORKERS));
    world = w;
    for (int t = 0; t < PHYSIC_MAX_WORKERS; t++) {
        collisionJob[t].store(-1, std::memory_order_relaxed);
        stateJob[t].store(-1, std::memory_order_relaxed);
        timeJob[t].store(-1, std::memory_order_relaxed);
        alive[t].store(1, std::memory_order_relaxed);
        exited[t].store(0, std::memory_order_relaxed);
    }
    go.store(0, std::memory_order_release);
    if (started) return;
    const int wanted = std::min(w->threadCount, PHYSIC_MAX_WORKERS);
    running = 0;
    for (int t = 0; t < wanted; t++) {
        try {
            threads[t] = std::thread(&PhysicThread::Run, this, t);
        } catch (const std::system_error &) {
            break;  // the slots from t on are served by nobody
        }
        running = t + 1;
    }
    started = 1;
}

void PhysicThread::KillThreads() {
    for (int t = 0; t < running; t++) alive[t].store(0, std::memory_order_release);
    for (int t = 0; t < running; t++)
        if (threads[t].joinable()) threads[t].join();
    running = 0;
    started = 0;
}

void PhysicThread::Run(int t) {
    int turns = 0;
    for (;;) {
        if (alive[t].load(std::memory_order_acquire) == 0) {
            exited[t].store(1, std::memory_order_release);
            return;
        }
        if (go.load(std::memory_order_acquire) == 0) {
            sched_yield();
            turns = 0;
            continue;
        }
        int b = collisionJob[t].load(std::memory_order_acquire);
        if (b >= 0) {
            world->ProcessBodyCollisions(b, t);
            collisionJob[t].store(-1, std::memory_order_release);
            turns = 0;
        } else if ((b = stateJob[t].load(std::memory_order_acquire)) >= 0) {
            world->ProcessBodyStateUpdate(b, t);
            stateJob[t].store(-1, std::memory_order_release);
            turns = 0;
        } else if ((b = timeJob[t].load(std::memory_order_acquire)) >= 0) {
            world->ProcessBodyTime(b, t);
            timeJob[t].store(-1, std::memory_order_release);
            turns = 0;
        } else {
            // Nothing to do: pause, then let the step's thread (and the
            // other workers) run. After a body the slots are polled again
            // at once, as the next body is usually already there.
            PhysicWaitTurn(turns);
        }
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
