// The watchers of program releases.
#include "script/program_release_watch.h"

#include <atomic>
#include <mutex>

#include "script/script_types.h"

namespace {

// The services that keep pointers into programs: a few, each added once.
const int kMaxReleaseWatchers = 16;
std::atomic<ProgramReleaseWatcher> watchers[kMaxReleaseWatchers];

// Between a release told and a registration. Never destroyed: a program may
// be destroyed while the process exits.
std::mutex &RegistrationLock() {
    static std::mutex *lock = new std::mutex;
    return *lock;
}

void RunWatchers(const Program *released) {
    for (int i = 0; i < kMaxReleaseWatchers; i++)
        if (ProgramReleaseWatcher w = watchers[i].load()) w(released);
}

}  // namespace

void WatchProgramRelease(ProgramReleaseWatcher watcher) {
    if (!watcher) return;
    for (int i = 0; i < kMaxReleaseWatchers; i++) {
        ProgramReleaseWatcher none = nullptr;
        if (watchers[i].load() == watcher) return;
        if (watchers[i].compare_exchange_strong(none, watcher)) return;
        if (none == watcher) return;
    }
}

void TellProgramRelease(const Program *released) {
    std::lock_guard<std::mutex> hold(RegistrationLock());
    RunWatchers(released);
}

void TellProgramReleaseDeferred(Program *released) {
    std::lock_guard<std::mutex> hold(RegistrationLock());
    released->release_told = true;
    RunWatchers(released);
}

ProgramRegistration::ProgramRegistration(const Program *program) {
    RegistrationLock().lock();
    taken_ = !program || !program->release_told;
}

ProgramRegistration::~ProgramRegistration() { RegistrationLock().unlock(); }
