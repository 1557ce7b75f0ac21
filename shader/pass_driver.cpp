// Translation of the chosen technique pass by pass, with the GLSL and CPU
// programs of each pass.
#include <cstdio>
#include <cstring>

#include "shader/emulator.h"
#include "shader/target_text.h"
#include "shader/vertex_program.h"

// Section-mask bit of each vertex section, in translation order.
static const int section_bits[VP_SECTION_VERTEX_COUNT] = {
    0x4, 0x10, 0x20, 0x40, 0x80, 0x100, 0x200, 0x400, 0x100000, 0x200000, 0x400000,
};

// The values of api select the form: 0 Direct3D, 1 GLSL, 2 CPU. The metal flag is tested first, so
// it overrides api in the choice of setIO mode.
void CVertexProgram::translate_passes() {
    if (metal == 1) setIO(0x1000000);
    else if (api == 0) setIO(2);
    else if (api == 1) setIO(1);
    else setIO(0x4000);

    int passes = technique_pass_counts[technique];
    if (passes > VP_MAX_PASSES) passes = VP_MAX_PASSES;
    pass_count = passes;
    if (api == 0) {
        AddLine00(&output_lines, "");
        AddLine00(&output_lines, "TECHNIQUE T0");
        AddLine00(&output_lines, "{");
        // Without model3 the Direct3D form reports a single pass, while the loop below still runs
        // over the local count and writes each pass into the same text.
        if (!model3) pass_count = 1;
    }

    for (int pass = 0; pass < passes; pass++) {
        current_pass = pass;
        lineBuffer[0] = 0;
        RS = render_states[technique][pass];
        // Names, registers and function lists belong to one pass. Left uncleared, locals of the
        // previous pass would still be found by name in this one.
        localNames.count = matrixLocals.count = writtenNames.count = 0;
        clear_registers();
        vs_function_count = ps_function_count = 0;

        if (api == 0 && !model3) {
            AddLine00(&output_lines, "");
            header_open_pass(pass);
            compile_render_state(technique, pass, &output_lines);
        }

        // One bit per section that has text: with only the first and third present the mask is 0x4
        // | 0x20 = 0x24. It must be ready before the headers are opened, as they take it.
        int mask = 0;
        for (int s = 0; s < VP_SECTION_VERTEX_COUNT; s++)
            if (section_texts[technique][pass][s]) mask |= section_bits[s];
        pass_outputs[pass] = mask;

        // The low bits carry the form: 2 - api gives 2 for Direct3D, 1 for GLSL and 0 for CPU.
        unsigned mode = header_mode | (unsigned)vertex_format | (unsigned)(2 - api);
        // GLSL and Direct3D without model3 open a vertex header for each pass. With model3 one
        // header, opened on the first pass, serves them all, and the CPU form opens none.
        if (api == 1 || (api == 0 && !model3)) header_open_vsh(pass, mode, (unsigned)mask);
        else if (api == 0 && pass == 0) header_open_vsh(0, mode, (unsigned)mask);

        if (api == 2) translate_cpu_pass(pass);
        else if (api == 1) translate_glsl_pass(pass);
        else translate_d3d_pass(pass);
    }

    if (api == 0) AddLine00(&output_lines, "}");
    AddLine00(api == 0 ? &output_lines : &vs_uniforms, "");
    // Done after the loop, so the constants are written as the last pass left them.
    if (api == 0 && model3)
        write_valued_constants(&hl_declarations, metal ? "constant float4 %s = { %s };" : "float4 %s = { %s };");
}

// The alpha test as code: the comparison under which the pixel is dropped,
// against the reference of the pass (16/255 when none is given).
void CVertexProgram::append_alpha_test(CList<Code> *list, const char *out) {
    // Nothing is added unless the state is set to true; an unset state counts as off.
    if (RS.AlphaTestEnable != RSV_TRUE) return;
    float ref = RS.AlphaRef == RS_NOT_SET ? 16.0f / 255.0f : (float)RS.AlphaRef / 255.0f;
    const char *cmp;
    // Each comparison is the opposite of the one that keeps the pixel: "less" keeps a < ref, so
    // the pixel is dropped at a >= ref. Every function not listed, an unset one included, drops
    // below the reference.
    switch (RS.AlphaFunc) {
    case RSV_LESS: cmp = ">="; break;
    case RSV_LEQUAL: cmp = ">"; break;
    case RSV_GREATER: cmp = "<="; break;
    default: cmp = "<"; break;
    }
    // The Direct3D texts carry float suffixes and their own ";".
    bool hl = vp_high_level_d3d(api, model3);
    char buf[256];
    // For out "r0", a "greater" test and a reference of 128, the line is "if (r0.a<=0.502)", with
    // "0.502f" in the high-level Direct3D text.
    snprintf(buf, sizeof buf, "if (%s.a%s%3.3f%s)", out, cmp, (double)ref, hl ? "f" : "");
    AddLine00(list, buf);
    AddLine00(list, "{");
    snprintf(buf, sizeof buf, "%s%s", discard_statement, hl ? ";" : "");
    AddLine00(list, buf);
    AddLine00(list, "}");
}

// Inserts the lines at the front of the list, in their order.
static void insert_front(CList<Code> *list, const char *const *lines, int n) {
    // Each line goes in ahead of those before it, so walking backwards leaves them in array order.
    for (int i = n - 1; i >= 0; i--) {
        Code c;
        memset(c.str, 0, sizeof c.str);
        snprintf(c.str, sizeof c.str, "%s", lines[i]);
        list->Current = nullptr;
        list->InsertCurrent(c);
    }
}

// Compiles the vertex sections, then the vertex functions, then the fragment program and its
// functions. The stages share the allocation counters, writtenNames and registerEverUsed, which is
// why these are reset between them.
void CVertexProgram::translate_glsl_pass(int pass) {
    char **sec = section_texts[technique][pass];
    allocationCount = 0;
    registerHighWater = 0;
    writtenNames.count = 0;

    parse_script_vs_functions(sec[VP_SECTION_FUNCTIONS]);
    for (int s = 0; s < VP_SECTION_VERTEX_COUNT; s++) {
        // Records where the section starts in the body. It is set for absent sections too, which
        // then share their start with the next one.
        section_lines[technique][pass][s] = vs_body[pass].Length;
        if (sec[s]) compile_script(sec[s], &vs_body[pass]);
    }
    unused_variables();

    // Registers 29 to 31 are declared whether or not the body used them. The others depend on
    // marks left by compile_script, so the declarations can only be built after the sections.
    registerEverUsed[29] = registerEverUsed[30] = registerEverUsed[31] = 1;
    for (int n = 0; n < 32; n++) {
        if (!registerEverUsed[n]) continue;
        char buf[32];
        snprintf(buf, sizeof buf, "vec4 r%d;", n);
        AddLine00(&vs_locals[pass], buf);
    }

    if (sec[VP_SECTION_FUNCTIONS]) {
        AddLine00(&vs_function_lines, "");
        for (int f = 0; f < vs_function_count; f++) {
            // Each function starts with both pools empty, so its register numbers do not depend on
            // the functions compiled before it.
            allocationCount = psAllocationCount = 0;
            writtenNames.count = 0;
            compile_function(&vs_functions[f], &vs_function_lines);
            unused_variables();
            AddLine00(&vs_function_lines, "");
        }
    }
    AddLine00(&vs_gap[pass], "");

    if (sec[VP_SECTION_SHADER]) {
        writtenNames.count = 0;
        // Set when the technique's requirements include bit 8. A pass without a shader section
        // sets it to 1 regardless, in the branch below.
        pixel_programs = (technique_requirements[technique] & 8) ? 1 : 0;
        pixel_shader = 1;
        psAllocationCount = 0;
        // Drops the marks of the vertex stage; otherwise its registers would be declared in the
        // fragment program as well.
        memset(registerEverUsed, 0, sizeof registerEverUsed);
        // The fragment program starts with the pool empty and "Out" in r0.
        header_open_psh(pass, header_format | 2, (unsigned)pass_outputs[pass]);

        parse_script_ps_functions(sec[VP_SECTION_PSFUNCTIONS]);
        compile_script(sec[VP_SECTION_SHADER], &ps_body[pass]);
        unused_variables();
        pixel_shader = 0;

        char out[256];
        // The register that holds "Out" is looked up once the shader is compiled, and both the
        // alpha test and the final gl_FragColor line read it.
        snprintf(out, sizeof out, "%s", var((char *)"Out", 0));
        append_alpha_test(&ps_body[pass], out);
        char buf[300];
        snprintf(buf, sizeof buf, "gl_FragColor = %s", out);
        AddLine(&ps_body[pass], buf);
        // Keeps the larger of the two pools. It has to be read here, because compiling the pixel
        // functions below sets both counters back to zero.
        if (allocationCount > registerHighWater) registerHighWater = allocationCount;
        if (psAllocationCount > registerHighWater) registerHighWater = psAllocationCount;

        char names[32][24];
        // Room for 32 registers plus the blank line at each end. The entries point into names,
        // which must therefore live until insert_front has copied them.
        const char *front[34];
        int n = 0;
        front[n++] = "";
        for (int k = 0; k < 32; k++)
            if (registerEverUsed[k]) {
                // No ";" here, as in the gl_FragColor line of the same list, whereas the vertex
                // declarations above carry their own. With r0 and r2 used, front holds a blank,
                // "vec4 r0", "vec4 r2" and a blank.
                snprintf(names[k], sizeof names[k], "vec4 r%d", k);
                front[n++] = names[k];
            }
        front[n++] = "";
        insert_front(&ps_body[pass], front, n);

        if (sec[VP_SECTION_PSFUNCTIONS]) {
            AddLine00(&ps_function_lines, "");
            // The flag is raised again because it was lowered after the main shader, and the
            // functions must compile as fragment code too.
            pixel_shader = 1;
            for (int f = 0; f < ps_function_count; f++) {
                allocationCount = psAllocationCount = 0;
                writtenNames.count = 0;
                compile_function(&ps_functions[f], &ps_function_lines);
                unused_variables();
                AddLine00(&ps_function_lines, "");
            }
            pixel_shader = 0;
        }
    } else {
        // With no shader section the render states supply the fragment program. Its colour is read
        // from r0, and r0 to r4 are declared whether used or not.
        pixel_programs = 1;
        compile_render_state_pixelshader(technique, pass, &ps_body[pass]);
        append_alpha_test(&ps_body[pass], "r0");
        AddLine(&ps_body[pass], "gl_FragColor = r0");
        const char *front[6] = {"", "vec4 r0", "vec4 r1", "vec4 r2", "vec4 r3", "vec4 r4"};
        insert_front(&ps_body[pass], front, 6);
    }
}

void CVertexProgram::translate_cpu_pass(int pass) {
    CEmulatedVertexProgram *p = new_cpu_program();
    // When the program could not be set up, the null is stored as the result of the pass, and
    // set_cpu_constant ignores it.
    cpu_programs[pass] = p;
    cpu_program = p;
    static const float zero[4] = {0, 0, 0, 0};
    // Slots with a value get it, and slots of kind 2 without one are zeroed. The rest keep what
    // new_cpu_program loaded. This comes before the sections are compiled.
    for (int m = 0; m < constant_slots; m++) {
        if (constant_values[m]) set_cpu_constant(p, m, constant_floats[m]);
        else if (constant_kinds[m] == 2) set_cpu_constant(p, m, zero);
    }
    writtenNames.count = 0;
    localNames.count = 0;
    // The statement forms append their instructions to the program.
    char **sec = section_texts[technique][pass];
    for (int s = 0; s < VP_SECTION_VERTEX_COUNT; s++)
        if (sec[s]) compile_script(sec[s], &output_lines);
    unused_variables();
}

// Loads identity matrices into the constants before Init, so slots that get no value later still
// hold defined numbers. Returns null when Init fails; otherwise the caller owns the program and
// releases it with free_cpu_program.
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

// Accepts null, so a pass whose program failed to start needs no special case. Free has to come
// before the delete, as it works on the object.
void CVertexProgram::free_cpu_program(CEmulatedVertexProgram *program) {
    if (!program) return;
    program->Free();
    delete program;
}

// The value must point to four floats, which become x, y, z and w of slot m.
void CVertexProgram::set_cpu_constant(CEmulatedVertexProgram *program, int m, const float *value) {
    if (!program) return;
    program->Set(m, value[0], value[1], value[2], value[3]);
}
