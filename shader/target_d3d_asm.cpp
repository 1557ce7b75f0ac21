// The Direct3D shader-assembly effect: one text holding the technique, a
// pass block per pass with its render states, its assembly vertex program
// and, for a pass with [SHADER], its assembly pixel program. User functions
// become subroutines ("label l<m>" ... "ret").
#include <cstdio>

#include "shader/target_text.h"
#include "shader/vertex_program.h"

// The subroutines of a program's user functions, with shader model 2 only:
// "ret" ends the main program, then each function is "label l<m>", its
// translation and "ret".
static void subroutines(CVertexProgram *vp, Macro *functions, int count, CList<Code> *out) {
    vp->AddLine00(out, "ret");
    for (int m = 0; m < count; m++) {
        char label[32];
        snprintf(label, sizeof label, "label l%d", m);
        vp->AddLine00(out, label);
        vp->localNames.count = 0;
        vp->compile_function(&functions[m], out);
        vp->unused_variables();
        vp->AddLine00(out, "ret");
    }
}

void CVertexProgram::translate_asm_pass(int p) {
    char **sec = section_texts[technique][p];
    CList<Code> *out = &output_lines;
    pixel_shader = 0;
    parse_script_vs_functions(sec[VP_SECTION_FUNCTIONS]);
    localNames.count = 0;
    for (int s = 0; s < VP_SECTION_VERTEX_COUNT; s++)
        if (sec[s]) compile_script(sec[s], out);
    unused_variables();
    if (sec[VP_SECTION_FUNCTIONS] && model2x) subroutines(this, vs_functions, vs_function_count, out);
    header_close();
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
            // The colour result is moved to the colour output explicitly.
            AddLine00(out, "mov oC0,r0");
            if (sec[VP_SECTION_PSFUNCTIONS]) subroutines(this, ps_functions, ps_function_count, out);
        }
        header_close_psh();
        pixel_shader = 0;
    }
    header_end();
}

void CVertexProgram::header_open_pass(int n) {
    char head[32];
    snprintf(head, sizeof head, "PASS P%d", n);
    AddLine00(&output_lines, head);
    AddLine00(&output_lines, "{");
}

void CVertexProgram::header_close() {
    AddLine00(&output_lines, "};");
    AddLine00(&output_lines, "");
}

void CVertexProgram::header_close_psh() { AddLine00(&output_lines, "};"); }

void CVertexProgram::header_end() {
    AddLine00(&output_lines, "");
    AddLine00(&output_lines, "}");
}
