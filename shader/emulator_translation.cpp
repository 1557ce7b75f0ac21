// The translator's CPU pass: creates the emulator program of a pass and
// gives it the constants the pass declares.
#include <cstring>

#include "shader/emulator.h"
#include "shader/vertex_program.h"

CEmulatedVertexProgram *CVertexProgram::new_cpu_program() {
    CEmulatedVertexProgram *p = new CEmulatedVertexProgram();
    for (int n = 0; n < EVP_MAX_CONSTANTS; n++) {
        CMatrix id;
        id.Id();
        p->Set(n, id);
    }
    if (!p->Init()) {
        delete p;
        return nullptr;
    }
    return p;
}

void CVertexProgram::free_cpu_program(CEmulatedVertexProgram *program) {
    if (!program) return;
    program->Free();
    delete program;
}

void CVertexProgram::set_cpu_constant(CEmulatedVertexProgram *program, int m, const float *value) {
    if (!program) return;
    program->Set(m, value[0], value[1], value[2], value[3]);
}
