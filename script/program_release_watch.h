// Host services that keep pointers into a compiled program (registered
// callbacks, registered variable storage) are told when a program is
// released or destroyed, before its functions and variables are freed, so
// that they forget what they hold of it.
#pragma once

struct Program;

using ProgramReleaseWatcher = void (*)(const Program *released);

// Adds a watcher; one added again is kept once. Watchers are added by the
// built-ins that keep such pointers, when they first keep one.
void WatchProgramRelease(ProgramReleaseWatcher watcher);
// Runs every watcher for a program about to be released.
void TellProgramRelease(const Program *released);
