// One pass of the Direct3D high-level forms (HLSL for Direct3D 9 and 10,
// and Metal, which wraps the same functions): the vertex function
// "RenderPassVS<p>", the pixel function "RenderPassPS<p>" (from [SHADER] or,
// in Direct3D 10, from the texture-stage states), the pass's user functions
// and the vertex output structure.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "shader/target_text.h"
#include "shader/vertex_program.h"

namespace {

// Order and size both matter here. The bit column is tested against the pass's output mask, while
// the position of an entry is its bit in hl_statics_declared: v0 is 1, t0 (position 2) is 4, t7 is
// 0x200. The next bit, 0x400, is taken by ip0, so an eleventh entry would collide with it.
const struct {
    unsigned bit;
    const char *name;
} kOutputs[10] = {
    {0x10, "v0"},  {0x20, "v1"},  {0x40, "t0"},  {0x80, "t1"},      {0x100, "t2"},
    {0x200, "t3"}, {0x400, "t4"}, {0x100000, "t5"}, {0x200000, "t6"}, {0x400000, "t7"},
};

// Formats without a second %d simply ignore b, since printf drops surplus arguments. Lines longer
// than 255 characters are cut.
void fmt1(CVertexProgram *vp, CList<Code> *list, const char *fmt, int a, int b = 0) {
    char buf[256];
    snprintf(buf, sizeof buf, fmt, a, b);
    vp->AddLine00(list, buf);
}

// The caller passes 32 flags, one per register. They must be complete by then, so this runs after
// the statements have been compiled even though its lines stand before them in the text.
void declare_temporaries(CVertexProgram *vp, CList<Code> *list, const int *used) {
    for (int n = 0; n < 32; n++)
        if (used[n]) fmt1(vp, list, "float4 r%d;", n);
}

// The pixel function's copies of its inputs into the statics that the user
// functions read: the depth input, and the interpolated outputs of the pass
// when a user function read one.
void input_copies(CVertexProgram *vp, CList<Code> *pb, int mask) {
    // The depth copy comes before the early return because it does not depend on what the user
    // functions read.
    if (vp->depth_output) vp->AddLine00(pb, "ip0 = i.p0;");
    if (!vp->second_output_used) return;
    for (auto &o : kOutputs)
        if (mask & o.bit) {
            char buf[64];
            snprintf(buf, sizeof buf, "i%s = i.%s;", o.name, o.name);
            vp->AddLine00(pb, buf);
        }
}

// Their declarations, t7 down to v0 and then ip0, each once per effect
// (a later pass may copy outputs the first one does not write).
void input_statics(CVertexProgram *vp, int mask) {
    if (vp->second_output_used)
        for (int k = 9; k >= 0; k--) {
            unsigned bit = 1u << k;
            // With mask 0x50 the first pass declares it0 and iv0 and leaves the flags at 5. A
            // second pass with mask 0x60 then adds only iv1, giving 7.
            if (!(mask & kOutputs[k].bit) || (vp->hl_statics_declared & bit)) continue;
            char d[64];
            snprintf(d, sizeof d, "static float4 i%s;", kOutputs[k].name);
            vp->AddLine00(&vp->hl_declarations, d);
            vp->hl_statics_declared |= bit;
        }
    if (vp->depth_output && !(vp->hl_statics_declared & 0x400)) {
        vp->AddLine00(&vp->hl_declarations, "static float4 ip0;");
        vp->hl_statics_declared |= 0x400;
    }
}

}  // namespace

// Translates user function m into function_scratch, then moves its text to the pass's function
// list. It clears the register tables first, so a caller that still needs registerEverUsed for its
// own body must use or save it before calling this.
void CVertexProgram::hlsl_function(Macro *function, int m, int pass, bool pixel) {
    memset(registerInUse, 0, sizeof registerInUse);
    memset(registerTemp, 0, sizeof registerTemp);
    memset(registerEverUsed, 0, sizeof registerEverUsed);
    char *header = compile_function(function, &function_scratch);
    char(*headers)[VP_MAX_PROGRAMS][64] = pixel ? ps_function_headers : vs_function_headers;
    int(*first)[VP_MAX_PROGRAMS] = pixel ? ps_function_first_line : vs_function_first_line;
    // A function beyond the table limit loses its header entry, but its text is still appended.
    if (m < VP_MAX_FUNCTIONS) snprintf(headers[m][pass], sizeof headers[m][pass], "%.63s", header);
    unused_variables();
    CList<Code> *dst = pixel ? &hl_ps_functions[pass] : &hl_vs_functions[pass];
    if (m == 0) first[0][pass] = 0;
    function_lines_absolute[pass] = 0;
    // The count is taken now because the scratch list is freed below and the next function's first
    // line depends on it.
    int lines = function_scratch.Length;
    vp_append_list(dst, &function_scratch);
    AddLine00(dst, "");
    if (m + 1 < VP_MAX_FUNCTIONS && m < VP_MAX_FUNCTIONS) first[m + 1][pass] = first[m][pass] + lines + 1;
    function_scratch.Free();
    lineBuffer[0] = 0;
}

void CVertexProgram::translate_d3d_pass(int pass) {
    if (model3) translate_hlsl_pass(pass);
    else translate_asm_pass(pass);
}

// The statements are compiled into a separate list first, because the temporaries that must be
// declared ahead of them are known only afterwards. For Metal the body stays partly unframed, and
// the wrapper functions supply the signature, inputs and return.
void CVertexProgram::translate_hlsl_pass(int p) {
    char **sec = section_texts[technique][p];
    int mask = pass_outputs[p];
    bool mt = metal != 0;

    compile_render_state(technique, p, &hl_pass_states[p]);
    second_output_used = 0;
    pixel_shader = 0;
    semicolons = 1;
    parse_script_vs_functions(sec[VP_SECTION_FUNCTIONS]);
    memset(registerEverUsed, 0, sizeof registerEverUsed);
    localNames.count = 0;
    writtenNames.count = 0;

    // Vertex function.
    CList<Code> stmts;
    for (int s = 0; s < VP_SECTION_VERTEX_COUNT; s++) {
        // Records where each section starts within the statements, not within the finished
        // function. If section 0 yields 4 lines, section 1 starts at 4; an absent section shares
        // its start with the next one.
        section_lines[technique][p][s] = stmts.Length;
        if (sec[s]) compile_script(sec[s], &stmts);
    }
    unused_variables();
    CList<Code> *vb = &hl_vs_body[p];
    if (!mt) fmt1(this, vb, "VS_OUTPUT%d RenderPassVS%d(VS_INPUT i)", p, p);
    // With user functions, the Metal wrapper ends its shell at the main() signature and relies on
    // this brace. Without them it writes the brace itself, so a second one here would unbalance
    // the text.
    if (!mt || vs_function_count > 0) AddLine00(vb, "{");
    fmt1(this, vb, "VS_OUTPUT%d o;", p);
    AddLine00(vb, "");
    declare_temporaries(this, vb, registerEverUsed);
    if (!mt)
        for (auto &o : kOutputs)
            if (mask & o.bit) {
                char buf[96];
                snprintf(buf, sizeof buf, "o.%s = float4(0.0f,0.0f,0.0f,0.0f);", o.name);
                AddLine00(vb, buf);
            }
    AddLine00(vb, "");
    if (skinning) {
        if (!dx10) {
            // The four bone indices are packed in one 32-bit integer, and the multiplications rely
            // on wraparound to push the higher bytes out. For 0x04030201, x keeps 1, y keeps 2, z
            // keeps 3 and w, by division alone, gets 4.
            static const char *const k[] = {"", "uint twi = i.v2;", "WInd.x  = ((twi*16777216)/16777216);",
                                            "WInd.y  = ((twi*65536)/16777216);", "WInd.z  = ((twi*256)/16777216);",
                                            "WInd.w  = ((twi/16777216));"};
            for (const char *l : k) AddLine00(vb, l);
            // The static belongs to the whole effect, so only pass 0 declares it and other passes
            // add an empty line. Metal gets its WInd from the wrapper instead.
            AddLine00(&hl_declarations, p == 0 && !mt ? "static int4 WInd;" : "");
        } else {
            AddLine00(vb, "");
            AddLine00(vb, "");
            AddLine00(vb, mt ? "float4 IWeights = indexed.v1;" : "float4 IWeights = i.v1;");
            // Each component carries an index and a weight as index * 2 + weight. A value of 6.25
            // gives index 3 and weight 0.25; 7.0 gives index 3 and weight 1, which is why the step
            // is 2 rather than 1.
            for (const char c : {'w', 'z', 'y', 'x'}) {
                char a[96], b[96];
                snprintf(a, sizeof a, "WInd.%c  = int(IWeights.%c/2.0);", c, c);
                snprintf(b, sizeof b, "Weights.%c = IWeights.%c - (float(WInd.%c)*2.0);", c, c, c);
                AddLine00(vb, a);
                AddLine00(vb, b);
            }
            AddLine00(&hl_declarations, p == 0 && !mt ? "static int4 WInd;" : "");
            AddLine00(&hl_declarations, p == 0 && !mt ? "static float4 Weights;" : "");
        }
    }
    AddLine00(vb, "");
    vp_append_list(vb, &stmts);
    stmts.Free();
    AddLine00(vb, "");
    if (!mt) {
        if (mask & 0x10) AddLine00(vb, "o.v0 = clamp( o.v0, 0.0f, 1.0f);");
        AddLine00(vb, "return o;");
        AddLine00(vb, "}");
    }

    vs_functions_in_pass[p] = vs_function_count;
    if (sec[VP_SECTION_FUNCTIONS])
        for (int m = 0; m < vs_function_count; m++) hlsl_function(&vs_functions[m], m, p, false);
    // Must follow the loop above, since the wrapper places the translated functions inside its
    // structure.
    if (mt) metal_vertex_wrapper(p);

    unsigned vf = (unsigned)vertex_format | 2;
    CList<Code> *pb = &hl_ps_body[p];
    if (sec[VP_SECTION_SHADER]) {
        pixel_programs = (technique_requirements[technique] & 8) ? 1 : 0;
        pixel_shader = 1;
        clear_registers();
        memset(registerEverUsed, 0, sizeof registerEverUsed);
        header_open_psh(p, vf, (unsigned)mask);
        char out[64];
        // The text for Out is kept in a local buffer until the closing assignment, after the whole
        // shader has been compiled.
        snprintf(out, sizeof out, "%s", var((char *)"Out", 0));
        // Drops what the vertex functions recorded, so that the input copies of this pass follow
        // the pixel functions alone.
        second_output_used = 0;
        parse_script_ps_functions(sec[VP_SECTION_PSFUNCTIONS]);
        // Statements end with ";" here too, after the vertex functions
        // switched the mode off.
        semicolons = 1;
        compile_script(sec[VP_SECTION_SHADER], &stmts);
        unused_variables();
        if (dx10) append_alpha_test(&stmts, mt ? "o.Out" : "r0");
        int used[32];
        // Saved because each hlsl_function call below wipes registerEverUsed, and the main body's
        // declarations are written only after those calls.
        memcpy(used, registerEverUsed, sizeof used);
        // The pixel user functions are translated before the framing, so
        // that the input copies cover what they read too.
        ps_functions_in_pass[p] = ps_function_count;
        if (sec[VP_SECTION_PSFUNCTIONS])
            for (int m = 0; m < ps_function_count; m++) hlsl_function(&ps_functions[m], m, p, true);
        if (!mt) {
            fmt1(this, pb, "PS_OUTPUT RenderPassPS%d(VS_OUTPUT%d i)", p, p);
            AddLine00(pb, "{");
            AddLine00(pb, "PS_OUTPUT o;");
            input_copies(this, pb, mask);
        }
        AddLine00(pb, "");
        declare_temporaries(this, pb, used);
        AddLine00(pb, "");
        vp_append_list(pb, &stmts);
        stmts.Free();
        if (!mt) {
            char buf[96];
            snprintf(buf, sizeof buf, "o.Out = %s;", out);
            AddLine00(pb, buf);
            AddLine00(pb, "return o;");
            AddLine00(pb, "}");
            input_statics(this, mask);
        }
        if (mt) metal_pixel_wrapper(p, false);
        pixel_shader = 0;
    } else if (dx10) {
        pixel_programs = (technique_requirements[technique] & 8) ? 1 : 0;
        pixel_shader = 1;
        clear_registers();
        semicolons = 1;
        compile_render_state_pixelshader(technique, p, &stmts);
        header_open_psh(p, vf, (unsigned)mask);
        if (!mt) {
            fmt1(this, pb, "PS_OUTPUT RenderPassPS%d(VS_OUTPUT%d i)", p, p);
            AddLine00(pb, "{");
            AddLine00(pb, "PS_OUTPUT o;");
            // The byte still tells what the pass's vertex functions read.
            input_copies(this, pb, mask);
        }
        AddLine00(pb, "");
        // These five are declared whether or not the statements use them; registerEverUsed is not
        // consulted.
        for (int n = 0; n < 5; n++) fmt1(this, pb, "float4 r%d;", n);
        AddLine00(pb, "");
        vp_append_list(pb, &stmts);
        stmts.Free();
        append_alpha_test(pb, mt ? "o.Out" : "r0");
        AddLine00(pb, "o.Out = r0;");
        if (!mt) {
            AddLine00(pb, "return o;");
            AddLine00(pb, "}");
            input_statics(this, mask);
        } else {
            metal_pixel_wrapper(p, true);
        }
    } else {
        // No pixel function is written in this case, only the structure that the vertex function
        // returns.
        vp_structure_outputs(this, &hl_vs_output, p, (unsigned)mask, mt);
        AddLine00(&hl_vs_output, "");
    }
    semicolons = 0;
}
