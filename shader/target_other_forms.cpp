// STAND-IN for the CPU vertex-program emulator. It only keeps the constant
// registers a pass defines; no instruction is recorded and nothing runs.
#include <cstring>

#include "shader/vertex_program.h"

struct CEmulatedVertexProgram {
    float constants[VP_MAX_SLOTS][4];
    unsigned char defined[VP_MAX_SLOTS];
};

CEmulatedVertexProgram *CVertexProgram::new_cpu_program() {
    CEmulatedVertexProgram *p = new CEmulatedVertexProgram();
    memset(p, 0, sizeof *p);
    return p;
}

void CVertexProgram::free_cpu_program(CEmulatedVertexProgram *program) { delete program; }

void CVertexProgram::set_cpu_constant(CEmulatedVertexProgram *program, int m, const float *value) {
    if (m < 0 || m >= VP_MAX_SLOTS) return;
    memcpy(program->constants[m], value, sizeof program->constants[m]);
    program->defined[m] = 1;
}
