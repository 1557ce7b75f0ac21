// Threads refused for a test: while one of these is alive, StartThread may
// start `allowed` threads in all, and every later one is refused as
// std::thread refuses when the system has none to give (std::system_error).
// The maker in use before is restored when it goes.
#pragma once

#include "core/thread_start.h"

#include <atomic>
#include <functional>
#include <system_error>
#include <thread>
#include <utility>

class RefusedThreads {
  public:
    explicit RefusedThreads(int allowed) : previous_(ThreadMakerInUse.load()) {
        Left().store(allowed);
        ThreadMakerInUse.store(Make);
    }
    ~RefusedThreads() { ThreadMakerInUse.store(previous_); }
    RefusedThreads(const RefusedThreads &) = delete;
    RefusedThreads &operator=(const RefusedThreads &) = delete;

    // Threads asked for and refused so far, by every helper of the program.
    static int Refused() { return RefusedCount().load(); }

  private:
    // Pools may start threads from threads of their own.
    static std::atomic<int> &Left() {
        static std::atomic<int> n{0};
        return n;
    }
    static std::atomic<int> &RefusedCount() {
        static std::atomic<int> n{0};
        return n;
    }
    static std::thread Make(std::function<void()> run) {
        if (Left().fetch_sub(1) <= 0) {
            RefusedCount().fetch_add(1);
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        }
        return SystemThread(std::move(run));
    }
    ThreadMaker previous_;
};
