// Releasing a compiled scene program only once nothing runs its code: a
// stop frees the thread slots without stopping the threads, and a script
// may free the secondary scene whose code it runs, so a program released by
// a scene switch, a new main scene, the freeing of a secondary scene or the
// player's shut-down may still have users (script/program_users.h).
#pragma once

struct Program;

// Releases and deletes `program` at once when it has no user; otherwise
// the services that keep its functions forget them now, and the program is
// kept aside, without waiting, until a later call here or of
// ReleaseRetiredPrograms finds its last user gone. Main thread.
void RetireProgram(Program *program);
// Releases and deletes the programs kept aside whose last user has gone.
// Main thread: at every release and at every frame of the scene script
// (PlayScriptAnim), so that a program is freed soon after its last script
// thread ended; never by that thread, which may end while the main thread
// uses what a release changes (the hooks its watchers clear, the script
// diagnostics).
void ReleaseRetiredPrograms();
// Programs kept aside and not yet released.
int RetiredProgramCount();
