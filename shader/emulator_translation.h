// The CPU target of the shader translator: the statement lines of a pass
// turned into emulator instructions.
#pragma once

#include "core/clist.h"

struct CVertexProgram;
struct CEmulatedVertexProgram;
struct Code;

// Appends the instructions of the translated statement lines of one pass
// ("dest = expr" and "float name"), from `first` to the end of its list, to
// the program. False, with the reason and the line in `why`, at the first
// line without a CPU form (loops, component reorders, matrix locals, forms
// without an emulator equivalent, more than 128 instructions).
bool vp_cpu_lower_lines(CVertexProgram *vp, CEmulatedVertexProgram *p, CElement<Code> *first, char *why, int size);
