// A sleeping wait beside a hand-over made of atomic flags: the flags stay
// the only hand-over, and the lock only orders a notifier's wake-up after
// the waiter's last look at them, so that the waiter can sleep instead of
// spinning while workers are busy. A worker calls Notify() after it has
// stored what the waiter looks for; the waiter calls SleepUntil(ready).
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

class WakeSignal {
  public:
    void Notify() {
        { std::lock_guard<std::mutex> g(lock_); }
        wake_.notify_one();
    }

    // Sleeps until ready() holds. The time-out only bounds a wait whose
    // wake-up was missed; ready() is checked under the lock the notifiers
    // take before they wake the waiter, so none is.
    template <class Ready>
    void SleepUntil(Ready ready) {
        std::unique_lock<std::mutex> g(lock_);
        while (!ready()) wake_.wait_for(g, std::chrono::milliseconds(5));
    }

  private:
    std::mutex lock_;
    std::condition_variable wake_;
};
