// Program headers and the assembly of each pass's GLSL vertex and fragment
// program texts from the translator's line lists.
#include <cstdio>
#include <cstring>

#include "shader/target_text.h"
#include "shader/text_builder.h"
#include "shader/vertex_program.h"


// Opens the headers of vertex and fragment programs and later joins the collected line lists into
// the finished program texts. Opening resets register bookkeeping and records a pass's section
// mask, which the assembly reads again to declare its structures, so headers must be opened before
// those texts are requested. Assembly sends its lines through one helper that indents by braces
// and counts lines, and some of these counts are kept as line numbers of functions. The Direct3D
// forms share one text for all passes, while the GLSL and constant-buffer texts are built per
// pass.
void CVertexProgram::header_open_vsh(int pass, unsigned mode, unsigned sections) {
    // GLSL (OpenGL with the high-level flag) writes nothing here: its
    // declarations are written by the text assembly below.
    registerHighWater = 0;
    header_format = mode;
    bool valid_pass = pass >= 0 && pass < VP_MAX_PROGRAMS;
    if (valid_pass) header_sections[pass] = sections;
    // The order of the tests matters: mode bit 2 without model3 is taken as assembly before metal
    // is considered, and a mode without bit 2 writes a header only when model2x is clear as well.
    if ((mode & 2) && !model3) header_vsh_d3d_asm(mode);
    else if (metal) header_vsh_hlsl(mode, true);
    else if (!(mode & 2)) {
        if (!model2x && valid_pass) header_vsh_arb(pass, mode, sections);
    } else header_vsh_hlsl(mode, false);
}

// The register state is cleared first because each branch then claims "Out" in a fresh set. If no
// branch applies, the reset and the stored mask are the only effects.
void CVertexProgram::header_open_psh(int pass, unsigned mode, unsigned mask) {
    registerHighWater = 0;
    free_register_list();
    allocationCount = 0;
    for (int i = 0; i < 32; i++) registerTemp[i] = registerInUse[i] = 0;
    if (pass >= 0 && pass < VP_MAX_PROGRAMS) header_sections[pass] = mask;
    if (api == 1) {
        var((char *)"Out", 1);
        registerEverUsed[0] = 1;
        phase_emitted = 1;
        return;
    }
    // Tested ahead of the model3 branch because read_shader turns model3 on for metal too, so the
    // order keeps metal out of the structure form.
    if (metal) {
        registerEverUsed[0] = 1;
        // The output variables are bound to fields of the structure o, so writing Out in the
        // script becomes writing o.Out.
        new_output_register((char *)"Out", (char *)"o.Out");
        if (depth_output) new_output_register((char *)"Depth", (char *)"o.Depth");
        phase_emitted = 1;
        header_psh_metal(pass, mask);
    } else if ((mode & 2) && model3) {
        var((char *)"Out", 1);
        registerEverUsed[0] = 1;
        if (depth_output) new_output_register((char *)"Depth", (char *)"o.Depth");
        phase_emitted = 1;
        header_psh_structure(pass, mask);
    } else if (mode & 2) {
        // Unlike the structure forms, this one writes its header before it claims the output
        // registers.
        header_psh_d3d_asm(pass, mask);
        var((char *)"Out", 1);
        if (model2x) new_output_register((char *)"Depth", (char *)"oDepth");
        phase_emitted = model2x ? 1 : 0;
    }
}

// Program lines collected before they are indented and joined.
struct ProgramLines {
    TextBuilder text;
    int depth = 0;
    int lines = 0;

    // Only the first character steers the indentation, so a brace must open its line to count;
    // "};" closes a level as well. Each level is two spaces.
    void add(const char *s) {
        int indent = 0;
        if (s[0] == '}') {
            // The closing brace is lowered before it is written so that it lines up with its
            // opening one. An unmatched brace gives a negative indent, for which the loop below
            // writes no spaces.
            indent = depth - 1;
            depth--;
        } else {
            indent = depth;
            if (s[0] == '{') depth++;
        }
        for (int i = 0; i < 2 * indent; i++) text.addc(' ');
        text.add(s);
        text.addc('\n');
        // Counts calls, not newline characters, so a string with a newline inside would push later
        // recorded line numbers out of step with the text.
        lines++;
    }
    void add_list(CList<Code> *list, bool semicolons) {
        for (CElement<Code> *e = list->First; e; e = e->next) {
            const char *s = e->data.str;
            // Body lines are stored without their semicolon. Empty lines and those vp_control_line
            // recognises must stay bare, since a semicolon there could change or break the
            // statement.
            if (semicolons && s[0] && !vp_control_line(s)) {
                // Holds 258 characters plus the semicolon and the terminator; a longer line would
                // be cut and lose its semicolon.
                char buf[260];
                snprintf(buf, sizeof buf, "%s;", s);
                add(buf);
            } else {
                add(s);
            }
        }
    }
};

// Lines that contain `word` get their joined line number recorded.
static void add_marked(ProgramLines &p, CList<Code> *list, const char *word, int *line) {
    for (CElement<Code> *e = list->First; e; e = e->next) {
        // The number is taken before the line is added, so it counts from zero. If several lines
        // match, the last one wins, and without a match the old value stays.
        if (word && strstr(e->data.str, word)) *line = p.lines;
        p.add(e->data.str);
    }
}

// Adds `offset` to the first lines of the `count` functions of a pass.
static void shift_lines(int (*first)[VP_MAX_PROGRAMS], int count, int pass, int offset) {
    for (int m = 0; m < count && m < VP_MAX_FUNCTIONS; m++) first[m][pass] += offset;
}

// The text is built anew on each call, from get_string_vsh as well as get_string_psh. The order
// puts declarations and structures ahead of the functions that use them, and the technique block
// last because it names the entry points.
char *CVertexProgram::join_effect_text() {
    ProgramLines p;
    bool mt = metal != 0;
    p.add_list(&hl_declarations, false);
    p.add("");
    p.add_list(&hl_vs_output, false);
    p.add("");
    p.add_list(&hl_vs_input, false);
    p.add("");
    for (int k = 0; k < pass_count && k < VP_MAX_PROGRAMS; k++) {
        // The user functions' first lines were recorded relative to their
        // pass's function block; they become lines of this text, once.
        bool relative = !mt && !function_lines_absolute[k];
        if (!mt) {
            // The shift must come before the block is added, while p.lines is still the block's
            // start.
            if (relative) shift_lines(vs_function_first_line, vs_functions_in_pass[k], k, p.lines);
            p.add_list(&hl_vs_functions[k], false);
            p.add("");
        }
        add_marked(p, &hl_vs_body[k], "RenderPassVS", &vs_effect_line[k]);
        p.add("");
        if (!mt) {
            if (relative) shift_lines(ps_function_first_line, ps_functions_in_pass[k], k, p.lines);
            p.add_list(&hl_ps_functions[k], false);
            p.add("");
        }
        add_marked(p, &hl_ps_body[k], "RenderPassPS", &ps_effect_line[k]);
        p.add("");
        // Set only after both the vertex and fragment functions were shifted. Without it a second
        // call would add the offsets again.
        if (!mt) function_lines_absolute[k] = 1;
    }
    p.add("");
    // The metal text ends with the functions, as it has no technique block.
    if (!mt) {
        char buf[128];
        p.add(dx10 ? "technique10 T0" : "TECHNIQUE T0");
        p.add("{");
        for (int k = 0; k < pass_count && k < VP_MAX_PROGRAMS; k++) {
            p.add("");
            snprintf(buf, sizeof buf, dx10 ? "pass P%d" : "PASS P%d", k);
            p.add(buf);
            p.add("{");
            p.add("");
            if (dx10) {
                snprintf(buf, sizeof buf, "SetVertexShader(CompileShader(vs_4_0, RenderPassVS%d()));", k);
                p.add(buf);
                p.add("");
                // A pass without fragment lines names no pixel shader, because there would be no
                // RenderPassPS function to compile.
                if (hl_ps_body[k].Length) {
                    snprintf(buf, sizeof buf, "SetPixelShader(CompileShader(ps_4_0, RenderPassPS%d()));", k);
                    p.add(buf);
                    p.add("");
                }
                // Clears any geometry shader that an earlier draw left bound.
                p.add("SetGeometryShader(NULL);");
                p.add("");
            } else {
                snprintf(buf, sizeof buf, "VertexShader = compile vs_3_0 RenderPassVS%d();", k);
                p.add(buf);
                p.add("");
                if (hl_ps_body[k].Length) {
                    snprintf(buf, sizeof buf, "PixelShader  = compile ps_3_0 RenderPassPS%d();", k);
                    p.add(buf);
                    p.add("");
                }
            }
            p.add_list(&hl_pass_states[k], false);
            p.add("");
            p.add("}");
        }
        p.add("}");
        p.add("");
    }
    // The caller owns the returned text and releases it with free, as get_string_psh does.
    return p.text.take();
}

// A name that is no helper constant counts as used in any pass; a helper needs its mark in
// constant_use, and a pass beyond that table has none.
static bool helper_used(CVertexProgram *vp, const char *name, int pass) {
    int h = vp_helper_constant(name);
    return h < 0 || (pass >= 0 && pass < VP_MAX_PASSES && vp->constant_use[pass][h]);
}

char *CVertexProgram::get_string_mega_vs(int pass) {
    ProgramLines p;
    // A pass out of range yields the builder's text with nothing added, whereas get_string_psh
    // answers null.
    if (pass < 0 || pass >= VP_MAX_PROGRAMS) return p.text.take();
    char buf[600];
    int limit = model2x ? VP_MAX_SLOTS : 96;
    p.add("cbuffer vs_constants : register(b0)");
    p.add("{");
    for (int i = 0; i < limit && i < constant_slots; i++) {
        // Constants without a value are set by the application and belong in the buffer; those
        // with a value are left for the static list below.
        if (!constant_names[i] || constant_values[i]) continue;
        // The kind packs two numbers: the low half selects the register count, the high half is
        // the array length. Four registers with a high half of 30 give "float4x4 name[30];". Sizes
        // other than 1 and 4 are left out.
        int regs = LENGTH_VAR[(constant_kinds[i] & 0xffff) & 3];
        int count = constant_kinds[i] >> 16;
        if (regs == 1) snprintf(buf, sizeof buf, "float4 %s;", constant_names[i]);
        else if (regs == 4 && !count) snprintf(buf, sizeof buf, "float4x4 %s;", constant_names[i]);
        else if (regs == 4) snprintf(buf, sizeof buf, "float4x4 %s[%d];", constant_names[i], count);
        else continue;
        p.add(buf);
    }
    p.add("};");
    p.add("");
    int written = 0;
    for (int i = 0; i < limit && i < constant_slots; i++) {
        if (!constant_names[i] || !constant_values[i]) continue;
        // Of the helper constants only the trigonometric ones wait for a use.
        if (vp_helper_constant(constant_names[i]) != 5 && !helper_used(this, constant_names[i], pass)) continue;
        snprintf(buf, sizeof buf, "static const float4 %s = { %s };", constant_names[i], constant_values[i]);
        p.add(buf);
        written++;
    }
    if (written) p.add("");
    if (skinning) {
        // File-scope statics, so that user functions as well as the body can reach them.
        p.add("static int4 WInd;");
        p.add("static float4 Weights;");
        p.add("");
    }
    p.add_list(&hl_vs_input, false);
    p.add("");
    CList<Code> outputs;
    // The fragment text builds its structure from the same mask. The two must agree, or the vertex
    // outputs would not match the fragment inputs.
    vp_structure_outputs(this, &outputs, pass, (unsigned)header_sections[pass] | (unsigned)pass_outputs[pass], false);
    p.add_list(&outputs, false);
    outputs.Free();
    p.add("");
    p.add_list(&hl_vs_functions[pass], false);
    p.add("");
    p.add_list(&hl_vs_body[pass], false);
    p.add("");
    return p.text.take();
}

char *CVertexProgram::get_string_mega_ps(int pass) {
    ProgramLines p;
    if (pass < 0 || pass >= VP_MAX_PROGRAMS) return p.text.take();
    char buf[600];
    // The fragment vectors, which the application sets, form the constant
    // buffer; the fragment constants with values (among them the helper
    // constants of the reading, "zerocinq", "sc1", "sc2") are written as
    // static constants below, which keeps their values in the text.
    if (ps_vector_count > 0) {
        p.add("cbuffer ps_constants : register(b0)");
        p.add("{");
        for (int i = 0; i < ps_vector_count; i++) {
            snprintf(buf, sizeof buf, "float4 %s;", ps_vector_names[i]);
            p.add(buf);
        }
        p.add("};");
        p.add("");
    }
    bool textures = false;
    // The register is the slot index, so unused slots leave gaps: names in slots 0 and 2 get t0
    // and t2.
    for (int k = 0; k < VP_MAX_TEXTURES; k++)
        if (texture_names[k]) {
            snprintf(buf, sizeof buf, "Texture2D %s : register(t%d);", texture_names[k], k);
            p.add(buf);
            textures = true;
        }
    // A text without constants and textures begins with its output structure.
    if (textures || ps_vector_count > 0) p.add("");
    p.add("struct PS_OUTPUT");
    p.add("{");
    p.add("float4 Out : SV_Target;");
    if (depth_output) p.add("float Depth : SV_Depth;");
    p.add("};");
    p.add("");
    CList<Code> outputs;
    unsigned mask = (unsigned)header_sections[pass] | (unsigned)pass_outputs[pass];
    vp_structure_outputs(this, &outputs, pass, mask, false);
    p.add_list(&outputs, false);
    outputs.Free();
    p.add("");
    // One sampler serves all textures and is declared only when there is at least one.
    if (textures) {
        p.add("SamplerState smp : register(s0);");
        p.add("");
    }
    int written = 0;
    for (int i = 0; i < ps_constant_count; i++) {
        if (!ps_constant_names[i] || !ps_constant_values[i]) continue;
        // constant_use has VP_MAX_PASSES rows, while pass may run up to VP_MAX_PROGRAMS, so a
        // larger pass falls back on row 0.
        if (vp_helper_constant(ps_constant_names[i]) == 5 && !constant_use[pass < VP_MAX_PASSES ? pass : 0][5]) continue;
        snprintf(buf, sizeof buf,
                 ps_constant_kinds[i] == 4 ? "static const float4x4  %s = { %s };" : "static const float4  %s = { %s };",
                 ps_constant_names[i], ps_constant_values[i]);
        p.add(buf);
        written++;
    }
    if (written) p.add("");
    int statics = 0;
    static const unsigned bits[10] = {0x400000, 0x200000, 0x100000, 0x400, 0x200, 0x100, 0x80, 0x40, 0x20, 0x10};
    static const char *const names[10] = {"it7", "it6", "it5", "it4", "it3", "it2", "it1", "it0", "iv1", "iv0"};
    // hl_statics_declared only opens the list; the pass mask picks the names. A mask of 0x30
    // declares iv1 and then iv0, following the table's order.
    if (hl_statics_declared & 0x3ff)
        for (int k = 0; k < 10; k++)
            if (mask & bits[k]) {
                snprintf(buf, sizeof buf, "static float4 %s;", names[k]);
                p.add(buf);
                statics++;
            }
    if (depth_output) {
        p.add("static float4 ip0;");
        statics++;
    }
    if (statics) p.add("");
    p.add_list(&hl_ps_functions[pass], false);
    p.add("");
    p.add_list(&hl_ps_body[pass], false);
    p.add("");
    return p.text.take();
}

// For api 0 the pass only has to be in range, since the text is the same for each. Otherwise a
// GLSL vertex program is built from globals, attributes, user functions and main, in that order,
// because GLSL needs names declared before use.
char *CVertexProgram::get_string_vsh(int pass) {
    ProgramLines p;
    if (pass < 0 || pass >= VP_MAX_PROGRAMS) return p.text.take();
    if (api == 0) {
        // The Direct3D forms are one effect text for all passes.
        if (model3) return join_effect_text();
        p.add_list(&output_lines, false);
        return p.text.take();
    }
    p.add_list(&vs_uniforms, false);
    unsigned f = (unsigned)vertex_format;
    p.add("attribute vec4 VertexPosition;");
    // Morphing needs normals and the first texture coordinate even when the vertex format does not
    // list them.
    if ((f & 0x8) || morphing) p.add("attribute vec3 VertexNormal;");
    if (morphing) {
        p.add("attribute vec4 VertexPosition2;");
        p.add("attribute vec3 VertexNormal2;");
    }
    if (f & 0x10) p.add("attribute vec4 VertexColor;");
    if (f & 0x20) p.add("attribute vec4 VertexSecondaryColor;");
    if ((f & 0x40) || morphing) p.add("attribute vec2 MultiTexCoord0;");
    if (f & 0x80) p.add("attribute vec2 MultiTexCoord1;");
    if (f & 0x100) p.add("attribute vec2 MultiTexCoord2;");
    if (f & 0x200) p.add("attribute vec2 MultiTexCoord3;");
    if (skinning) p.add("attribute vec4 IWeights;");
    p.add("");
    if (skinning) {
        p.add("vec4 Weights;");
        p.add("ivec4 WIndices;");
        p.add("");
    }
    p.add_list(&vs_function_lines, false);
    p.add("void main(void)");
    p.add("{");
    // The locals are already complete statements, so they are added as they are, ahead of the code
    // that uses them.
    p.add_list(&vs_locals[pass], false);
    if (skinning) {
        // Each IWeights component packs a bone index and its weight as 2 * index + weight. For
        // 10.75 the index is int(5.375) = 5 and the weight 10.75 - 10.0 = 0.75. This works for
        // weights from 0 to below 2, and the index line must come first because the weight line
        // reads it.
        const char c[4] = {'x', 'y', 'z', 'w'};
        for (char k : c) {
            char a[128], b[128];
            snprintf(a, sizeof a, "WIndices.%c  = int(IWeights.%c/2.0);", k, k);
            snprintf(b, sizeof b, "Weights.%c = IWeights.%c - (float(WIndices.%c)*2.0);", k, k, k);
            p.add(a);
            p.add(b);
        }
        p.add("");
    }
    p.add("");
    // The unpacked weights and indices must stand before this body, which may read them.
    p.add_list(&vs_body[pass], true);
    p.add("}");
    return p.text.take();
}

// Null tells the caller that there is no fragment program, either because the chosen technique
// asked for none or because the pass is out of range.
char *CVertexProgram::get_string_psh(int pass) {
    if (!pixel_programs || pass < 0 || pass >= VP_MAX_PROGRAMS) return nullptr;
    if (api == 0) {
        // The effect text already holds both stages, so the caller gets a second copy of it,
        // separately owned.
        char *t = get_string_vsh(pass);
        int lines = 0;
        for (const char *c = t; *c; c++) lines += *c == '\n';
        // Two lines or fewer count as an empty result, such as the single blank line read_shader
        // leaves when no technique fits; that copy is freed here.
        if (lines > 2) return t;
        free(t);
        return nullptr;
    }
    ProgramLines p;
    p.add_list(&ps_uniforms, false);
    p.add_list(&ps_function_lines, false);
    p.add("");
    p.add("");
    p.add("void main(void)");
    p.add("{");
    // Semicolons are added here as for the vertex body, while the uniform and function lists above
    // are written unchanged.
    p.add_list(&ps_body[pass], true);
    p.add("}");
    if (p.lines <= 2) return nullptr;
    return p.text.take();
}
