// The loader's workers when the system refuses threads: while one of these
// is alive, the pool may make `allowed` threads in all, and every later one throws
// as std::thread does when no thread can be had; the way threads are made
// is restored when it goes.
#pragma once

#include "scene/texture_pool.h"

#include <functional>
#include <system_error>
#include <thread>
#include <utility>

class RefusedLoaderThreads {
  public:
    explicit RefusedLoaderThreads(int allowed) : previous_(LOADTEXTURE_MakeThread) {
        Left() = allowed;
        LOADTEXTURE_MakeThread = Make;
    }
    ~RefusedLoaderThreads() { LOADTEXTURE_MakeThread = previous_; }
    RefusedLoaderThreads(const RefusedLoaderThreads &) = delete;
    RefusedLoaderThreads &operator=(const RefusedLoaderThreads &) = delete;

    // Threads asked for and refused so far.
    static int &Refused() {
        static int n = 0;
        return n;
    }

  private:
    static int &Left() {
        static int n = 0;
        return n;
    }
    static std::thread Make(std::function<void()> run) {
        if (Left() <= 0) {
            Refused()++;
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        }
        Left()--;
        return LOADTEXTURE_DefaultThread(std::move(run));
    }
    LoadThreadMaker previous_;
};
