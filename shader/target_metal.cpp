// Metal packaging of a pass: Metal has no effect file and no global shader
// parameters, so the vertex and fragment functions receive the vertex
// array, the constant buffers, textures and samplers as arguments. A pass
// with user functions is packed into a structure ("VertexShader<p>",
// "PixelShader<p>") whose members are the inputs and parameters and whose
// main() is the translated program.
#include <cstdio>
#include <cstring>

#include "shader/target_text.h"
#include "shader/vertex_program.h"

namespace {

// The shell lines placed in front of the body list.
void prepend(CList<Code> *body, CList<Code> *shell) {
    // The combined text is built in a third list because the body has to be emptied before it can
    // be refilled. The caller's body list object stays the same, so closing lines can be appended
    // to it afterwards.
    CList<Code> all;
    vp_append_list(&all, shell);
    vp_append_list(&all, body);
    body->Free();
    vp_append_list(body, &all);
    all.Free();
}

// Formats one line and appends it to a fixed list. The wrappers use one instance for the shell,
// which goes before the body, and a second one for the closing lines, which go after it. Every
// text passes through printf, so a literal percent sign would have to be doubled, and a line is
// cut at 599 characters.
struct Lines {
    CVertexProgram *vp;
    CList<Code> *list;
    void operator()(const char *fmt, const char *a = "", const char *b = "") {
        char buf[600];
        snprintf(buf, sizeof buf, fmt, a, b);
        vp->AddLine00(list, buf);
    }
    void n(const char *fmt, int x, int y = 0) {
        char buf[600];
        snprintf(buf, sizeof buf, fmt, x, y);
        vp->AddLine00(list, buf);
    }
    // Takes the name first and the number second, so the format must have %s before %d.
    void named(const char *fmt, const char *name, int x) {
        char buf[600];
        snprintf(buf, sizeof buf, fmt, name, x);
        vp->AddLine00(list, buf);
    }
};

const char *const kEntryPlain[] = {
    "vertex VS_OUTPUT%d RenderPassVS%d(device VS_INPUT *vertex_array[[buffer(0)]],",
    "                                constant constants_t& constants[[ buffer(1) ]],",
    "                                unsigned int vid[[ vertex_id ]])",
};
// The second vertex stream occupies buffer 1, which moves the constants to buffer 2 instead of the
// 1 they have in the plain form.
const char *const kEntryMorph[] = {
    "vertex VS_OUTPUT%d RenderPassVS%d(device VS_INPUT1 *vertex_array[[buffer(0)]],",
    "                                device VS_INPUT2 *vertex_array2[[ buffer(1) ]],",
    "                                constant constants_t& constants[[ buffer(2) ]],",
    "                                unsigned int vid[[ vertex_id ]])",
};

void entry_head(Lines &l, int p, bool morph) {
    const char *const *rows = morph ? kEntryMorph : kEntryPlain;
    // These counts must match the number of rows in the two tables. Only the first row uses the
    // pass number; the others ignore it.
    int n = morph ? 4 : 3;
    for (int i = 0; i < n; i++) l.n(rows[i], p, p);
}

// Fragment matrix constants: named, valued, not vectors.
bool fragment_matrix(CVertexProgram *vp, int i) {
    return vp->ps_constant_names[i] && vp->ps_constant_values[i] && vp->ps_constant_kinds[i] != 1;
}

// The name is supplied five times, for the matrix and its four rows. For a matrix M, the format
// "%s=float4x4(%sA,%sB,%sC,%sD);" gives "M=float4x4(MA,MB,MC,MD);".
void matrix_rows(Lines &l, CVertexProgram *vp, const char *fmt) {
    for (int i = 0; i < vp->ps_constant_count; i++) {
        if (!fragment_matrix(vp, i)) continue;
        const char *m = vp->ps_constant_names[i];
        char buf[600];
        snprintf(buf, sizeof buf, fmt, m, m, m, m, m);
        vp->AddLine00(l.list, buf);
    }
}

// Head of a fragment entry function: result type, stage input, the
// constant buffer, the named textures and the two samplers.
void fragment_head(Lines &l, CVertexProgram *vp, int p, bool structure, const char *input, int indent,
                   const char *sampler) {
    char fmt[160];
    // Formatted in two steps: the result type and input go in now, while the doubled percent signs
    // survive as %d for the pass number on the next line.
    snprintf(fmt, sizeof fmt, "fragment %s RenderPassPS%%d(VS_OUTPUT%%d %s,", structure ? "PS_OUTPUT" : "half4", input);
    l.n(fmt, p, p);
    char pad[40];
    snprintf(pad, sizeof pad, "%*s", indent, "");
    // The constants argument exists only when there are vectors, so the constructor and the call
    // that pass it on test the same condition.
    if (vp->ps_vector_count > 0) l("%sconstant constants_ps& constants[[ buffer(0) ]],", pad);
    // Texture indices count only the named textures. With names in slots 0 and 2, the arguments
    // become texture(0) and texture(1), so the index is not the slot number.
    int n = 0;
    for (int k = 0; k < VP_MAX_TEXTURES; k++)
        if (vp->texture_names[k]) {
            snprintf(fmt, sizeof fmt, "%stexture2d<float> %%s[[texture(%%d)]],", pad);
            l.named(fmt, vp->texture_names[k], n++);
        }
    l("                                sampler %s0[[sampler(0)]],", sampler);
    l("                                sampler %s1[[sampler(1)]])", sampler);
}

}  // namespace

// With user functions, the body becomes main() of a structure, so that those functions can reach
// the inputs and constants as members. Without them, the body goes straight into the entry
// function. Both forms define the name "indexed", so the translated text reads its inputs in the
// same way.
void CVertexProgram::metal_vertex_wrapper(int p) {
    CList<Code> *body = &hl_vs_body[p];
    CList<Code> *shell = &metal_vs_shell[p];
    Lines l{this, shell};
    bool morph = morphing != 0;
    int mask = pass_outputs[p];
    if (vs_function_count > 0) {
        l.n("struct VertexShader%d", p);
        l("{");
        l("constant constants_t &cb;");
        l("");
        // Constants that have a value get no macro here; the others are redirected to the buffer
        // under their plain names.
        for (int i = 0; i < constant_slots && i < VP_MAX_SLOTS; i++)
            if (constant_names[i] && !constant_values[i]) l("#define %s cb.%s", constant_names[i], constant_names[i]);
        l("");
        if (skinning) {
            // These are members rather than locals of main(), so the user functions see the values
            // that main() unpacks.
            l("int4 WInd;");
            l("float4 Weights;");
        }
        if (morph) {
            l("thread VS_INPUT1 &indexed;");
            l("thread VS_INPUT2 &indexed2;");
        } else {
            l("thread VS_INPUT &indexed;");
        }
        l("");
        if (morph) l.n("VertexShader%d(thread VS_INPUT1 &v,thread VS_INPUT2 &v2,constant constants_t& c) :", p);
        else l.n("VertexShader%d(thread VS_INPUT &v,constant constants_t& c) :", p);
        // References cannot be assigned later, so the inputs and the constant buffer have to be
        // bound in the initializer list.
        l("indexed(v),");
        if (morph) l("indexed2(v2),");
        l("cb(c)");
        l("{");
        l("};");
        l("");
        vp_append_list(shell, &hl_vs_functions[p]);
        l("");
        // No brace follows, because the body list already starts with one when the pass has vertex
        // functions.
        l.n("VS_OUTPUT%d main()", p);
        prepend(body, shell);
        Lines b{this, body};
        if (mask & 0x10) b("o.v0 = clamp( o.v0, 0.0f, 1.0f);");
        b("return o;");
        b("}");
        // Closes the structure. The entry function has to come after it, since it creates an
        // object of that type.
        b("};");
        b("");
        entry_head(b, p, morph);
        b("{");
        // The vertex is copied into a local first: the structure holds thread references, which
        // cannot bind to the device memory of the vertex array.
        if (morph) {
            b("VS_INPUT1 vert(vertex_array[vid]);");
            b("VS_INPUT2 vert2(vertex_array2[vid]);");
            b.n("VertexShader%d vs(vert,vert2,constants);", p);
        } else {
            b("VS_INPUT vert(vertex_array[vid]);");
            b.n("VertexShader%d vs(vert,constants);", p);
        }
        b("return vs.main();");
        b("}");
        return;
    }
    entry_head(l, p, morph);
    l("{");
    // Stands in for the structure member, so "indexed.v1" in the body becomes
    // "vertex_array[vid].v1".
    l("#define indexed vertex_array[vid]");
    if (morph) l("#define indexed2 vertex_array2[vid]");
    for (int i = 0; i < constant_slots && i < VP_MAX_SLOTS; i++)
        if (constant_names[i] && !constant_values[i]) l("#define %s constants.%s", constant_names[i], constant_names[i]);
    l("");
    if (skinning) {
        l("int4 WInd;");
        l("float4 Weights;");
    }
    prepend(body, shell);
    Lines b{this, body};
    if (mask & 0x10) b("o.v0 = clamp( o.v0, 0.0f, 1.0f);");
    b("return o;");
    b("}");
}

// Three forms are produced. A body generated from render states gets a plain entry function that
// returns PS_OUTPUT, a pass with user functions gets a structure plus an entry that calls it, and
// any other pass gets a single entry function.
void CVertexProgram::metal_pixel_wrapper(int p, bool generated) {
    CList<Code> *body = &hl_ps_body[p];
    CList<Code> *shell = &metal_ps_shell[p];
    Lines l{this, shell};
    bool params = ps_vector_count > 0;
    if (generated) {
        fragment_head(l, this, p, true, "pixel [[stage_in]]", 32, "texsampler");
        l("{");
        // This format includes the type because the matrix is a local here, whereas in the
        // structure it is a member declared earlier.
        matrix_rows(l, this, "float4x4 %s=float4x4(%sA,%sB,%sC,%sD);");
        l("PS_OUTPUT o;");
        prepend(body, shell);
        Lines b{this, body};
        b("return o;");
        b("}");
        b("");
        return;
    }
    if (ps_function_count > 0) {
        l.n("struct PixelShader%d", p);
        l("{");
        l.n("thread VS_OUTPUT%d &pixel;", p);
        if (params) l("constant constants_ps& ps;");
        for (int k = 0; k < VP_MAX_TEXTURES; k++)
            if (texture_names[k]) l("texture2d<float> %s;", texture_names[k]);
        for (int i = 0; i < ps_vector_count; i++) l("#define %s ps.%s", ps_vector_names[i], ps_vector_names[i]);
        l("sampler s0;");
        l("sampler s1;");
        for (int i = 0; i < ps_constant_count; i++)
            if (fragment_matrix(this, i)) l("float4x4  %s;", ps_constant_names[i]);
        l("");
        l.n("PixelShader%d(thread VS_OUTPUT%d& in,", p, p);
        if (params) l("constant constants_ps& c,");
        // Parameters are named by slot, so slots 0 and 2 give tex0 and tex2. The initializer list
        // below repeats the same loop and test, which keeps the two in step.
        for (int k = 0; k < VP_MAX_TEXTURES; k++)
            if (texture_names[k]) l.n("thread texture2d<float>& tex%d,", k);
        l("thread sampler& smp0,");
        l("thread sampler& smp1) :");
        l("pixel(in),");
        if (params) l("ps(c),");
        for (int k = 0; k < VP_MAX_TEXTURES; k++)
            if (texture_names[k]) l.named("%s(tex%d),", texture_names[k], k);
        l("s0(smp0),");
        l("s1(smp1)");
        l("{");
        // The matrix members are filled in the constructor body, after the constant reference that
        // their rows may be read through has been bound.
        matrix_rows(l, this, "%s=float4x4(%sA,%sB,%sC,%sD);");
        l("};");
        l("");
        vp_append_list(shell, &hl_ps_functions[p]);
        l("");
        l("PS_OUTPUT main()");
        // Unlike the vertex body, the pixel body for Metal carries no opening brace or output
        // variable, so both are written here.
        l("{");
        l("PS_OUTPUT o;");
        l("");
        prepend(body, shell);
        Lines b{this, body};
        b("return o;");
        b("}");
        b("};");
        b("");
        // The result is the full structure when depth is written and half4 otherwise; the return
        // lines below make the same choice.
        fragment_head(b, this, p, depth_output != 0, "in [[stage_in]]", 29, "texsampler");
        b("{");
        char call[300];
        int len = snprintf(call, sizeof call, "PixelShader%d ps(in,%s", p, params ? "constants," : "");
        // snprintf returns the length it needed, not the length it wrote, so len can pass the
        // buffer size. Testing it before each append keeps the remaining size from wrapping to a
        // huge unsigned number. The names must follow the constructor's order, as in "PixelShader0
        // ps(in,constants,A,B,texsampler0,texsampler1);" for two textures A and B.
        for (int k = 0; k < VP_MAX_TEXTURES && len < (int)sizeof call; k++)
            if (texture_names[k]) len += snprintf(call + len, sizeof call - (size_t)len, "%s,", texture_names[k]);
        if (len < (int)sizeof call) snprintf(call + len, sizeof call - (size_t)len, "texsampler0,texsampler1);");
        b("%s", call);
        if (depth_output) b("return ps.main();");
        else {
            b("PS_OUTPUT o=ps.main();");
            b("return half4(o.Out);");
        }
        b("}");
        return;
    }
    // The prefix "s" makes the arguments s0 and s1, the names that the structure form gives its
    // sampler members, so the body needs no renaming.
    fragment_head(l, this, p, depth_output != 0, "pixel[[stage_in]]", 29, "s");
    for (int i = 0; i < ps_vector_count; i++) l("#define %s constants.%s", ps_vector_names[i], ps_vector_names[i]);
    l("{");
    l("PS_OUTPUT o;");
    matrix_rows(l, this, "%s=float4x4(%sA,%sB,%sC,%sD);");
    prepend(body, shell);
    Lines b{this, body};
    // The returned expression has to match the result type chosen in fragment_head from the same
    // depth flag.
    b(depth_output ? "return o;" : "return half4(o.Out);");
    b("}");
}
