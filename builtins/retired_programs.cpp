// The programs kept aside while something still runs their code.
#include "builtins/retired_programs.h"

#include <vector>

#include "script/program_release_watch.h"
#include "script/program_users.h"
#include "script/script_types.h"

namespace {

// Programs whose release found a user still inside them.
std::vector<Program *> retired_programs;

void DestroyProgram(Program *p) {
    p->Release();
    delete p;
}

}  // namespace

void ReleaseRetiredPrograms() {
    if (retired_programs.empty()) return;
    std::vector<Program *> kept;
    for (Program *p : retired_programs) {
        if (ProgramInUse(p)) kept.push_back(p);
        else DestroyProgram(p);
    }
    retired_programs.swap(kept);
}

void RetireProgram(Program *program) {
    ReleaseRetiredPrograms();
    if (!program) return;
    if (!ProgramInUse(program)) {
        DestroyProgram(program);
        return;
    }
    TellProgramReleaseDeferred(program);
    retired_programs.push_back(program);
}

int RetiredProgramCount() { return (int)retired_programs.size(); }
