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
// Runs every watcher for a program whose freeing is put off until the
// threads still running its code have left it: from now on it takes no
// registration.
void TellProgramReleaseDeferred(Program *released);

// Held by a built-in while it keeps a function or variable of `program`.
// Taken() is false once the program's release has been told, and then
// nothing of it may be kept; a release told meanwhile waits for the
// registration to end, so that its watchers see what it kept.
class ProgramRegistration {
  public:
    explicit ProgramRegistration(const Program *program);
    ~ProgramRegistration();
    ProgramRegistration(const ProgramRegistration &) = delete;
    ProgramRegistration &operator=(const ProgramRegistration &) = delete;
    bool Taken() const { return taken_; }

  private:
    bool taken_;
};
