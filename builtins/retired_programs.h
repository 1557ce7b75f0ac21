// Releasing a compiled scene program only once no script thread runs its
// functions: a stop frees the thread slots without stopping the threads,
// so a program released by a scene switch, a new main scene, the freeing of
// a secondary scene or the player's shut-down may still have threads inside
// it.
#pragma once

struct Program;

// Seconds a release waits for the script threads that run the program.
extern double ProgramReleaseThreadWait;

// Releases and deletes `program` once none of its script threads runs:
// waits for them at most ProgramReleaseThreadWait seconds, and keeps the
// program aside when some still run after that (the services that keep its
// functions are told of its release all the same). Main thread.
void RetireProgram(Program *program);
// Releases and deletes the programs kept aside whose threads have ended.
void ReleaseRetiredPrograms();
// Programs kept aside and not yet released.
int RetiredProgramCount();
