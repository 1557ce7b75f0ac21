// The watchers of program releases.
#include "script/program_release_watch.h"

#include <atomic>

namespace {

// The services that keep pointers into programs: a few, each added once.
const int kMaxReleaseWatchers = 16;
std::atomic<ProgramReleaseWatcher> watchers[kMaxReleaseWatchers];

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
    for (int i = 0; i < kMaxReleaseWatchers; i++)
        if (ProgramReleaseWatcher w = watchers[i].load()) w(released);
}
