// Fuzz target: the shader reader and its translation into one target form
// (byte 0 chooses: GLSL, ARB-header OpenGL, Direct3D 9 assembly or HLSL,
// Direct3D 10, Metal, the CPU emulator's lowering), then every text of every
// pass, or the diagnostic of a script that does not read.
#include "shader/diagnostics.h"
#include "shader/vertex_program.h"

#include <cstdlib>
#include <string>

namespace {

const unsigned kCaps = 0x40000 | 0x2000 | 0x800 | 0x1000;
const unsigned kTargets[] = {
    0x1 | kCaps,             // OpenGL, GLSL
    0x1 | 0x10000 | kCaps,   // OpenGL with the other header form
    0x2 | kCaps,             // Direct3D 9: assembly, HLSL with MODEL3
    0x2 | 0x800000 | kCaps,  // Direct3D 9, model 3 forced
    0x2 | 0x80000 | kCaps,   // Direct3D 10
    0x1000000 | kCaps,       // Metal
    0x4000 | kCaps,          // CPU emulator
    0x2,                     // Direct3D 9 without capabilities
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > 65536) return 0;
    const unsigned flags = kTargets[data[0] % (sizeof kTargets / sizeof kTargets[0])];
    std::string text((const char *)data + 1, size - 1);
    CVertexProgram *vp = new CVertexProgram();
    vp->reset();
    int r = vp->read_shader(&text[0], flags);
    if (!r) {
        char out[VP_MESSAGE_SIZE];
        ErrorManagement(vp, &text[0], out);
        free(vp->get_string_vsh(0));
    } else {
        for (int p = 0; p < vp->get_pass_count(); p++) {
            free(vp->get_string_vsh(p));
            free(vp->get_string_psh(p));
            if (vp->dx10 && !vp->metal) {
                free(vp->get_string_mega_vs(p));
                free(vp->get_string_mega_ps(p));
            }
        }
    }
    vp->Free();
    delete vp;
    return 0;
}
