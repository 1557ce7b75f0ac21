#include <gtest/gtest.h>

#include <string>

#include "shader/diagnostics.h"
#include "shader/vertex_program.h"

// Scripts made of random pieces of the language: reading and reporting must
// never crash or write outside a buffer, whatever they hold.
TEST(ShaderRobustness, RandomScripts) {
    const char *pieces[] = {
        "[TECHNIQUE]", "[PASS0]", "[PASS3]", "[POSITION]", "[SHADER]", "[FUNCTIONS]", "[PSFUNCTIONS]",
        "[MACROS]", "[RENDER_STATE]", "[DEFINES]", "[VERTEXFORMAT]", "[END]", "MODEL3", "DEPTH", "XYZ",
        "MATRIX m[3];", "VECTOR v;", "CONST c=1,2,3,4;", "TEXTURE t;", "PSMATRIX p=1,2;", "PSVECTOR q;",
        "TEXTURE[0] t", "CULL", "NONE", "0x", "if(a>b){", "}", "else", "{", ";", "x+=y;", "f(a,b)",
        "float f(vec4 a)", "};", "#", "//", "\r\n", "\n", " ", "\t", "=", "(", ")", "[", "]",
    };
    const int n = (int)(sizeof pieces / sizeof pieces[0]);
    unsigned seed = 12345;
    for (int round = 0; round < 60; round++) {
        std::string script;
        int count = 5 + (int)(seed % 60);
        for (int i = 0; i < count; i++) {
            seed = seed * 1103515245u + 12345u;
            script += pieces[(seed >> 16) % n];
            if ((seed >> 8) % 3 == 0) script += " ";
        }
        for (unsigned flags : {0x43801u, 0x2u, 0x40002u, 0x4000u, 0x1000000u}) {
            CVertexProgram *vp = new CVertexProgram();
            vp->reset();
            std::string copy = script;
            int r = vp->read_shader(&copy[0], flags);
            if (!r) {
                char out[VP_MESSAGE_SIZE];
                ErrorManagement(vp, &copy[0], out);
            }
            char *vs = vp->get_string_vsh(0);
            free(vs);
            vp->Free();
            delete vp;
        }
    }
}
