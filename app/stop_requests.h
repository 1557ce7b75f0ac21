// Stopping the player from outside: SIGTERM, SIGINT and a close of the window
// end the frame loop at its next turn, and a watchdog thread ends the process
// itself, with the display's gamma restored and the sound device closed, when
// the main thread has not finished its shut-down soon after (a scene script
// that never returns, a "threadJoin" on a thread that never ends). The
// window's close is the watchdog's to see only while the main thread reads no
// events; otherwise the frame loop reads it as usual.
#pragma once

// Seconds the normal shut-down gets after a stop signal before the watchdog
// ends the process.
constexpr double STOP_GRACE_SECONDS = 1.0;
// The same after a close or Escape that the watchdog read itself: the main
// thread had read no events for a while, so it is held, and the user waits
// for the window to go.
constexpr double STOP_WINDOW_GRACE_SECONDS = 0.5;
// Seconds without an event read by the main thread after which the watchdog
// looks for the window's close itself, and its period of looking.
constexpr double STOP_CLOSE_IDLE_SECONDS = 0.3;
constexpr int STOP_WATCH_PERIOD_MS = 100;
// Seconds the shut-down may take once the frame loop has seen the stop: the
// main thread is then not held by a script, only slow (a loaded machine, an
// unoptimised build), and ends the process itself.
constexpr double STOP_SHUTDOWN_SECONDS = 10.0;
// Seconds the watchdog's own clean-up may take before the process ends
// without it.
constexpr unsigned STOP_CLEANUP_SECONDS = 1;

// Installs the handlers of SIGTERM and SIGINT and starts the watchdog; once
// per process (later calls do nothing).
void InstallStopRequests();
// The signal that asked the player to stop, 0 while none did.
int StopSignalReceived();
// True once a signal or a close of the window seen by the watchdog asked the
// player to stop.
bool StopRequested();
// Called by the frame loop when it sees the stop and begins the shut-down.
void StopRequestSeen();
// Called once the player's shut-down is over: the watchdog stands down.
void StopRequestsShutDownDone();
