// STAND-IN for the target forms other than GLSL: the Direct3D pass bodies
// (HLSL, Metal, shader assembly). The CPU form of vertex programs is in
// emulator_translation.cpp.
#include "shader/vertex_program.h"

void CVertexProgram::translate_d3d_pass(int) {}
