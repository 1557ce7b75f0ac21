// A pass's render-state record written as target text: the fixed-function
// texture stages as fragment code, or effect-file state assignments.
#include <cstdio>
#include <cstring>

#include "core/strings.h"
#include "shader/vertex_program.h"

// Turns the render-state record of one pass into text lines for a target. One method writes up to
// four fixed-function texture stages as fragment statements: r0 carries the running result, r1 and
// r2 hold the current stage's arguments, r3 and r4 their shifted copies. The other writes the
// record as effect-file state assignments, first the generic value slots, then the lines that the
// STENCIL and RENDERTARGET words expand to from the tables. Both read render_states, so the record
// must be filled before either runs.
static const char *const shift_lines[2] = {
    "r3 = r1 - vec4(0.5,0.5,0.5,0.0)",
    "r4 = r2 - vec4(0.5,0.5,0.5,0.0)",
};

// Each stage loads its arguments and then combines colour and alpha separately. MODULATE over
// TEXTURE and CURRENT at stage 1, for example, gives a texture2D load into r1, then "r2 = r0",
// then "r0.xyz = r1.xyz * r2.xyz".
bool CVertexProgram::compile_render_state_pixelshader(int t, int pass, CList<Code> *list) {
    vpRenderState *R = &render_states[t][pass];
    // Stage 0 decides for the whole pass: without a colour operation there, the later stages are
    // not looked at and the result is opaque white.
    if (R->ColorOp[0] == RS_NOT_SET) {
        AddLine(list, "r0 = vec4(1.0,1.0,1.0,1.0)");
        return true;
    }
    char buf[256];
    for (int s = 0; s < 4; s++) {
        // An unset stage is skipped, not taken as the end: with stage 1 unset, stage 2 still works
        // on the r0 left by stage 0.
        if (s > 0 && R->ColorOp[s] == RS_NOT_SET) continue;
        // Passing null to %s is undefined, hence the empty string. The 200-character cap keeps the
        // longest line at 15 + 200 + 14 + 1 + 5 = 235 characters, within buf.
        const char *tex = R->Texture[s] ? R->Texture[s] : "";
        if (R->ColorArg1[s] == RSV_TEXTURE) {
            snprintf(buf, sizeof buf, "r1 = texture2D(%.200s, gl_TexCoord[%d].xy)", tex, s);
            AddLine(list, buf);
        }
        if (R->ColorArg2[s] == RSV_TEXTURE) {
            snprintf(buf, sizeof buf, "r2 = texture2D(%.200s, gl_TexCoord[%d].xy)", tex, s);
            AddLine(list, buf);
        }
        if (R->ColorArg1[s] == RSV_DIFFUSE) AddLine(list, "r1 = gl_Color");
        if (R->ColorArg2[s] == RSV_DIFFUSE) AddLine(list, "r2 = gl_Color");
        if (R->ColorArg1[s] == RSV_SPECULAR) AddLine(list, "r1 = gl_SecondaryColor");
        if (R->ColorArg2[s] == RSV_SPECULAR) AddLine(list, "r2 = gl_SecondaryColor");
        // CURRENT is the result of the earlier stages, so stage 0 has nothing to load. The copy
        // must precede the operations below, which overwrite r0.
        if (s > 0 && R->ColorArg1[s] == RSV_CURRENT) AddLine(list, "r1 = r0");
        if (s > 0 && R->ColorArg2[s] == RSV_CURRENT) AddLine(list, "r2 = r0");

        switch (R->ColorOp[s]) {
        case RSV_MODULATE: AddLine(list, "r0.xyz = r1.xyz * r2.xyz"); break;
        case RSV_ADD: AddLine(list, "r0.xyz = r1.xyz + r2.xyz"); break;
        case RSV_DOT3:
            AddLine(list, shift_lines[0]);
            AddLine(list, shift_lines[1]);
            // r0.x holds the scalar only until the next line spreads it over the three colour
            // channels; r0.w is left to the alpha switch.
            AddLine(list, "r0.x = 2.0 * dot(r3.xyz,r4.xyz)");
            AddLine(list, "r0.xyz = r0.xxx");
            break;
        case RSV_ADDSIGNED:
            AddLine(list, shift_lines[0]);
            AddLine(list, shift_lines[1]);
            AddLine(list, "r0.xyz = r3.xyz + r4.xyz");
            break;
        case RSV_MODULATE2X: AddLine(list, "r0.xyz = 2.0 * r1.xyz * r2.xyz"); break;
        case RSV_SUBTRACT: AddLine(list, "r0.xyz = r1.xyz - r2.xyz"); break;
        case RSV_SELECTARG1: AddLine(list, "r0.xyz = r1.xyz"); break;
        case RSV_SELECTARG2: AddLine(list, "r0.xyz = r2.xyz"); break;
        case RSV_ADDSIGNED2X:
            AddLine(list, shift_lines[0]);
            AddLine(list, shift_lines[1]);
            AddLine(list, "r0.xyz = 2.0 * (r3.xyz + r4.xyz)");
            break;
        default: break;
        }

        // Alpha has its own operation but no arguments of its own: it uses the r1 and r2 loaded
        // for colour.
        switch (R->AlphaOp[s]) {
        case RSV_MODULATE: AddLine(list, "r0.w = r1.w * r2.w"); break;
        case RSV_ADD: AddLine(list, "r0.w = r1.w + r2.w"); break;
        case RSV_SUBTRACT: AddLine(list, "r0.w = r1.w - r2.w"); break;
        case RSV_SELECTARG1: AddLine(list, "r0.w = r1.w"); break;
        case RSV_SELECTARG2: AddLine(list, "r0.w = r2.w"); break;
        case RSV_DISABLE:
            // Nothing has written r0.w before stage 0, so a disabled alpha needs a value here; at
            // later stages it keeps the alpha reached so far.
            if (s == 0) AddLine(list, "r0.w = 1.0");
            break;
        default: break;
        }
    }
    return true;
}

// The writer takes exactly three strings from a matching row, so each row with a code must supply
// three.
struct StencilLines {
    int code;
    const char *lines[4];
};

// With reference 1, a Replace stores 1, which is how RSV_SET_ONE gets its value.
static const char *const stencil_write[3] = {"StencilRef = 0x1;", "StencilMask = 0xffffffff;",
                                             "StencilWriteMask = 0xffffffff;"};

// The search stops at the zero code, so no code listed here may be zero and new rows belong above
// the last one.
static const StencilLines stencil_tests[] = {
    {RSV_EQUAL_ZERO, {"StencilRef = 0x0;", "StencilFunc = Equal;", "StencilPass = Replace;"}},
    {RSV_EQUAL_ONE, {"StencilRef = 0x1;", "StencilFunc = Equal;", "StencilPass = Replace;"}},
    {RSV_ALWAYS, {"StencilRef = 0x1;", "StencilFunc = Always;", "StencilPass = Replace;"}},
    {RSV_NOT_ONE, {"StencilRef = 0x1;", "StencilFunc = NotEqual;", "StencilPass = Replace;"}},
    {RSV_NOT_ZERO, {"StencilRef = 0x0;", "StencilFunc = NotEqual;", "StencilPass = Replace;"}},
    {RSV_LEQUAL_ONE, {"StencilRef = 0x1;", "StencilFunc = LessEqual;", "StencilPass = Replace;"}},
    {RSV_GEQUAL_ONE, {"StencilRef = 0x1;", "StencilFunc = GreaterEqual;", "StencilPass = Replace;"}},
    {0, {nullptr}},
};

// These blend factors give 0 * source + 1 * destination, so drawing leaves the colour buffer
// unchanged while the stencil is updated.
static const char *const target_stencil[] = {
    "AlphaBlendEnable = True;", "SrcBlend = Zero;", "DestBlend = One;", "StencilFunc = Always;",
    "StencilZFail = Keep;", "StencilFail = Keep;", "StencilEnable = True;", "ShadeMode = Flat;", nullptr,
};
static const char *const target_render[] = {"StencilEnable = False;", "ShadeMode = Gouraud;", nullptr};
static const char *const target_both[] = {"StencilEnable = True;", "StencilZFail = Keep;", "StencilFail = Keep;",
                                          "ShadeMode = Gouraud;", nullptr};
static const char *const target_zbuffer[] = {"AlphaBlendEnable = True;", "SrcBlend = Zero;", "DestBlend = One;",
                                             "ZWriteEnable = True;", nullptr};
// One draw counts both facings, which needs culling off. A pixel covered by two incrementing faces
// and one decrementing face ends one above its starting value.
static const char *const target_twosided[] = {
    "AlphaBlendEnable = True;", "SrcBlend = Zero;", "DestBlend = One;", "StencilEnable = True;",
    "ShadeMode = Flat;", "StencilRef = 0x1;", "StencilMask = 0xffffffff;", "StencilWriteMask = 0xffffffff;",
    "TwoSidedStencilMode = True;", "StencilPass = Incr;", "StencilZFail = Keep;", "StencilFunc = Always;",
    "StencilFail = Keep;", "Ccw_StencilPass = Decr;", "Ccw_StencilZFail = Keep;", "Ccw_StencilFunc = Always;",
    "Ccw_StencilFail = Keep;", "CullMode = None;\n", nullptr,
};

void CVertexProgram::compile_render_state(int t, int pass, CList<Code> *list) {
    // The copy comes before the dx10 exit, so the member RS holds this pass's record even when no
    // text is written.
    RS = render_states[t][pass];
    if (dx10) return;
    char buf[256];
    if (!model3)
        for (int k = 0; k < RS_TEXTURES; k++)
            if (RS.Texture[k]) {
                snprintf(buf, sizeof buf, "Texture[%d] = <%.200s>;", k, RS.Texture[k]);
                AddLine00(list, buf);
            }
    for (int i = 0; i < RS_VALUE_COUNT; i++) {
        int v = RS.values[i];
        if (v == RS_NOT_SET) continue;
        // The name is found from the slot's address inside RS, not from its index. A slot without
        // a name or a target word leaves no line.
        const char *key = str_get_ptr_to_var_name(&RS.values[i]);
        if (!key) continue;
        const char *word = model3 ? str_d3d_translate_op3(key) : str_d3d_translate_op(key);
        if (!word) continue;
        const char *value;
        // Numbers from 0 to 255 go through the hex conversion, so a value code must lie outside
        // that range to be looked up by name. A nameless 300 ends up as "word = 300;".
        if (v >= 0 && v <= 255) {
            value = str_convert_dec_to_hex((unsigned)v);
        } else {
            const char *name = str_get_int_value_name(v);
            value = name ? str_d3d_translate_value(name) : nullptr;
            // A number that is no value code is written as it stands.
            char number[16];
            if (!value) {
                snprintf(number, sizeof number, "%d", v);
                snprintf(buf, sizeof buf, "%s = %s;", word, number);
                AddLine00(list, buf);
                continue;
            }
        }
        snprintf(buf, sizeof buf, "%s = %s;", word, value);
        AddLine00(list, buf);
    }

    switch (RS.STENCIL) {
    case RSV_INCREMENT:
    case RSV_DECREMENT:
    case RSV_SET_ONE:
        for (int i = 0; i < 3; i++) AddLine00(list, stencil_write[i]);
        AddLine00(list, RS.STENCIL == RSV_INCREMENT   ? "StencilPass = Incr;"
                        : RS.STENCIL == RSV_DECREMENT ? "StencilPass = Decr;"
                                                      : "StencilPass = Replace;");
        break;
    default:
        // A STENCIL value that matches no row, such as an unset one, adds nothing.
        for (const StencilLines *s = stencil_tests; s->code; s++)
            if (s->code == RS.STENCIL)
                for (int i = 0; i < 3; i++) AddLine00(list, s->lines[i]);
        break;
    }

    const char *const *lines = nullptr;
    switch (RS.RENDERTARGET) {
    case RSV_STENCIL: lines = target_stencil; break;
    case RSV_RENDER: lines = target_render; break;
    case RSV_BOTH: lines = target_both; break;
    case RSV_ZBUFFER: lines = target_zbuffer; break;
    case RSV_TWOSIDED: lines = target_twosided; break;
    case RSV_STENCIL_NOZTEST:
        // Reuses the stencil table with one line exchanged. The match is on the exact text, so
        // editing that string in the table alone would silently turn this case into plain
        // RSV_STENCIL. lines stays null, which keeps the table from being written twice.
        for (int i = 0; target_stencil[i]; i++)
            AddLine00(list, strcmp(target_stencil[i], "StencilZFail = Keep;") == 0 ? "StencilZFail = Replace;"
                                                                                  : target_stencil[i]);
        break;
    default: break;
    }
    if (lines)
        for (int i = 0; lines[i]; i++) AddLine00(list, lines[i]);
    AddLine00(list, "");
}
