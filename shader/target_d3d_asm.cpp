// The Direct3D shader-assembly effect: one text holding the technique, a
// pass block per pass with its render states, its assembly vertex program
// and, for a pass with [SHADER], its assembly pixel program. User functions
// become subroutines ("label l<m>" ... "ret").
#include <cstdio>
#include <vector>

#include "shader/target_text.h"
#include "shader/vertex_program.h"

// Translates the statements of a program and its user functions, then
// writes its instructions into out.
static void assembly_program(CVertexProgram *vp, CList<Code> *stmts, Macro *functions, int count, bool pixel,
                             const char *main_end, CList<Code> *out) {
    // Subroutines exist in shader model 2 only; the function translation
    // still checks the bodies of the others.
    std::vector<CList<Code>> bodies((size_t)(count > 0 ? count : 0));
    for (int m = 0; m < count; m++) {
        vp->localNames.count = 0;
        vp->compile_function(&functions[m], &bodies[(size_t)m]);
        vp->unused_variables();
    }
    int used = vp->model2x ? count : 0;
    if (!vp_lower_assembly_program(vp, stmts, functions, used, bodies.data(), pixel, main_end, out))
        vp->error_marks[VP_ERR_MODIFIERS] = 1;
    for (CList<Code> &b : bodies) b.Free();
}

void CVertexProgram::translate_asm_pass(int p) {
    char **sec = section_texts[technique][p];
    CList<Code> *out = &output_lines;
    pixel_shader = 0;
    parse_script_vs_functions(sec[VP_SECTION_FUNCTIONS]);
    localNames.count = 0;
    CList<Code> stmts;
    for (int s = 0; s < VP_SECTION_VERTEX_COUNT; s++)
        if (sec[s]) compile_script(sec[s], &stmts);
    unused_variables();
    assembly_program(this, &stmts, vs_functions, sec[VP_SECTION_FUNCTIONS] ? vs_function_count : 0, false, nullptr,
                     out);
    stmts.Free();
    header_close();
    if (sec[VP_SECTION_SHADER]) {
        pixel_programs = (technique_requirements[technique] & 8) ? 1 : 0;
        pixel_shader = 1;
        clear_registers();
        header_open_psh(p, (unsigned)vertex_format | 2, (unsigned)pass_outputs[p]);
        parse_script_ps_functions(sec[VP_SECTION_PSFUNCTIONS]);
        localNames.count = 0;
        compile_script(sec[VP_SECTION_SHADER], &stmts);
        unused_variables();
        int count = sec[VP_SECTION_PSFUNCTIONS] ? ps_function_count : 0;
        // With shader model 2 the colour result is moved to the colour
        // output explicitly, at the end of the main program.
        assembly_program(this, &stmts, ps_functions, count, true, model2x ? "mov oC0,r0" : nullptr, out);
        stmts.Free();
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
