// The Direct3D shader-assembly effect: one text holding the technique, a
// pass block per pass with its render states, its assembly vertex program
// and, for a pass with [SHADER], its assembly pixel program. User functions
// become subroutines ("label l<m>" ... "ret").
#include <cstdio>
#include <cstring>

#include "shader/vertex_program.h"

void CVertexProgram::translate_asm_pass(int p) {
    char **sec = section_texts[technique][p];
    CList<Code> *out = &output_lines;
    pixel_shader = 0;
    parse_script_vs_functions(sec[VP_SECTION_FUNCTIONS]);
    localNames.count = 0;
    for (int s = 0; s < VP_SECTION_VERTEX_COUNT; s++)
        if (sec[s]) compile_script(sec[s], out);
    unused_variables();
    if (sec[VP_SECTION_FUNCTIONS] && model2x) {
        AddLine00(out, "ret");
        for (int m = 0; m < vs_function_count; m++) {
            char buf[32];
            snprintf(buf, sizeof buf, "label l%d", m);
            AddLine00(out, buf);
            localNames.count = 0;
            compile_function(&vs_functions[m], out);
            unused_variables();
            AddLine00(out, "ret");
        }
    }
    AddLine00(out, "};");
    AddLine00(out, "");
    if (sec[VP_SECTION_SHADER]) {
        pixel_programs = (technique_requirements[technique] & 8) ? 1 : 0;
        pixel_shader = 1;
        clear_registers();
        header_open_psh(p, (unsigned)vertex_format | 2, (unsigned)pass_outputs[p]);
        parse_script_ps_functions(sec[VP_SECTION_PSFUNCTIONS]);
        localNames.count = 0;
        compile_script(sec[VP_SECTION_SHADER], out);
        unused_variables();
        if (model2x) {
            AddLine00(out, "mov oC0,r0");
            if (sec[VP_SECTION_PSFUNCTIONS]) {
                AddLine00(out, "ret");
                for (int m = 0; m < ps_function_count; m++) {
                    char buf[32];
                    snprintf(buf, sizeof buf, "label l%d", m);
                    AddLine00(out, buf);
                    compile_function(&ps_functions[m], out);
                    unused_variables();
                    AddLine00(out, "ret");
                }
            }
        }
        AddLine00(out, "};");
        pixel_shader = 0;
    }
    AddLine00(out, "");
    AddLine00(out, "}");
}
