// What the clone built-ins keep of a scene program: the effect functions of
// clone records, in the scenes' tables and in the clones the secondary
// scenes save.
#pragma once

struct Program;

// The watcher of program releases that forgets every clone's effect
// function of the released program (the clone's effect slot stays).
void ForgetReleasedCloneShaders(const Program *released);
