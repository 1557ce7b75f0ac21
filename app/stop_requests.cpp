#include "app/stop_requests.h"

#include "audio/sound.h"
#include "platform/platform.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace {

std::atomic<int> stop_signal{0};
std::atomic<bool> stop_window_closed{false};
std::atomic<bool> stop_by_escape{false};  // the close was a press of Escape
std::atomic<bool> stop_installed{false};
std::atomic<bool> stop_seen{false};  // the frame loop has begun the shut-down
// The handler's wake-up of the watchdog: a write is all a signal handler
// may do here.
int stop_pipe[2] = {-1, -1};
std::mutex stop_mutex;
std::condition_variable stop_done_cv;
bool stop_done = false;  // under stop_mutex

void OnStopSignal(int sig) {
    const int saved = errno;
    int none = 0;
    stop_signal.compare_exchange_strong(none, sig);
    const char byte = 1;
    if (write(stop_pipe[1], &byte, 1) < 0) {
        // A full pipe already holds a wake-up.
    }
    errno = saved;
}

// Waits for a stop signal, or for a close of the window that the main
// thread cannot see (it has read no events for a while), then gives the main
// thread the grace time to end the frame loop and shut down; past it, unless
// the frame loop has seen the stop, the main thread is held by a script: the display and the sound are put back
// from here and the process ends.
void StopWatchdog() {
    pollfd wake = {stop_pipe[0], POLLIN, 0};
    for (;;) {
        const int n = poll(&wake, 1, STOP_WATCH_PERIOD_MS);
        if (n > 0) {
            char byte;
            if (read(stop_pipe[0], &byte, 1) == 1) break;
            return;
        }
        if (n < 0 && errno != EINTR) return;
        bool escape = false;
        if (n == 0 && PlatformCloseAskedWhileIdle(STOP_CLOSE_IDLE_SECONDS, &escape)) {
            stop_by_escape.store(escape);
            stop_window_closed.store(true);
            break;
        }
    }
    {
        std::unique_lock<std::mutex> lock(stop_mutex);
        const auto grace = std::chrono::duration<double>(stop_window_closed.load() ? STOP_WINDOW_GRACE_SECONDS
                                                                                   : STOP_GRACE_SECONDS);
        if (stop_done_cv.wait_for(lock, grace, [] { return stop_done; })) return;
        // A main thread that reached the frame loop's turn is shutting down,
        // not held by a script: it gets the longer bound.
        const auto shutdown = std::chrono::duration<double>(STOP_SHUTDOWN_SECONDS);
        if (stop_seen.load() && stop_done_cv.wait_for(lock, shutdown, [] { return stop_done; })) return;
    }
    const int sig = stop_signal.load();
    // Should the clean-up itself hang (a driver lock the main thread holds),
    // the alarm's default action ends the process all the same.
    signal(SIGALRM, SIG_DFL);
    alarm(STOP_CLEANUP_SECONDS);
    if (sig != 0)
        fprintf(stderr, "player: stopped by signal %d while the scene script did not return\n", sig);
    else if (stop_by_escape.load())
        fprintf(stderr, "player: stopped by Escape while the scene script did not return\n");
    else
        fprintf(stderr, "player: the window was closed while the scene script did not return\n");
    PlatformRestoreGamma();
    DeInitSound();
    // A closed window is the user's normal way out.
    _exit(sig != 0 ? 128 + sig : 0);
}

}  // namespace

void InstallStopRequests() {
    if (stop_installed.exchange(true)) return;
    if (pipe(stop_pipe) != 0) {
        perror("player: no stop pipe");
        return;
    }
    std::thread(StopWatchdog).detach();
    struct sigaction sa = {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

int StopSignalReceived() { return stop_signal.load(std::memory_order_relaxed); }

bool StopRequested() { return StopSignalReceived() != 0 || stop_window_closed.load(std::memory_order_relaxed); }

void StopRequestSeen() { stop_seen.store(true); }

void StopRequestsShutDownDone() {
    std::lock_guard<std::mutex> lock(stop_mutex);
    stop_done = true;
    stop_done_cv.notify_all();
}
