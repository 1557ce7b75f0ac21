// Where the engine's worker pools start their threads. The system may refuse
// a thread (std::thread throws std::system_error when it has none to give);
// each pool then does that worker's share on a thread it already has. Every
// pool starts its threads here, so that a test can refuse threads to all of
// them in one place and check that the work still gets done, the same way.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

// How a thread is made: a thread running `run`, or an exception when the
// system refuses one.
using ThreadMaker = std::thread (*)(std::function<void()> run);

// A std::thread running run: the maker of every run but a test's.
std::thread SystemThread(std::function<void()> run);

// The maker StartThread uses; a test puts in one that refuses and restores
// the one it found.
extern std::atomic<ThreadMaker> ThreadMakerInUse;

// Starts `thread` (one not running) running `run` and returns true; false,
// with `thread` left as it was and `run` not run, when no thread can be had.
bool StartThread(std::thread &thread, std::function<void()> run);
