#include "core/thread_start.h"

#include <exception>
#include <utility>

std::atomic<ThreadMaker> ThreadMakerInUse{SystemThread};

std::thread SystemThread(std::function<void()> run) { return std::thread(std::move(run)); }

bool StartThread(std::thread &thread, std::function<void()> run) {
    try {
        thread = ThreadMakerInUse.load(std::memory_order_acquire)(std::move(run));
        return true;
    } catch (const std::exception &) {
        // std::system_error when the system has no thread to give, or
        // std::bad_alloc for the thread's own record: no thread either way.
        return false;
    }
}
