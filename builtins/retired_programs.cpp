// The programs kept aside while script threads still run them.
#include "builtins/retired_programs.h"

#include <vector>

#include "builtins/services_threads.h"
#include "script/program_release_watch.h"
#include "script/script_types.h"

double ProgramReleaseThreadWait = 2.0;

namespace {

// Programs whose release found a thread still inside them.
std::vector<Program *> retired_programs;

void DestroyProgram(Program *p) {
    p->Release();
    delete p;
}

}  // namespace

void ReleaseRetiredPrograms() {
    std::vector<Program *> kept;
    for (Program *p : retired_programs) {
        if (ScriptThreadsLeftProgram(p, 0.0))
            DestroyProgram(p);
        else
            kept.push_back(p);
    }
    retired_programs.swap(kept);
}

void RetireProgram(Program *program) {
    ReleaseRetiredPrograms();
    if (!program) return;
    if (ScriptThreadsLeftProgram(program, ProgramReleaseThreadWait)) {
        DestroyProgram(program);
        return;
    }
    // Released for everyone but its threads: the services that keep its
    // functions (hooks, callbacks) forget them now, as they would at once.
    TellProgramRelease(program);
    retired_programs.push_back(program);
}

int RetiredProgramCount() { return (int)retired_programs.size(); }
