// Register name maps of the target forms, the temporary-register pool and
// the name queries of the statement translator.
#include <cstdio>
#include <cstring>

#include "core/strings.h"
#include "shader/target_text.h"
#include "shader/toolkit.h"
#include "shader/vertex_program.h"

void CVertexProgram::reset_statement_state() {
    check_names = scalar_mode = in_macro = in_function = declare_float = 0;
    out_dest = accumulate_apart = division_mode = second_output_used = 0;
    loop_depth = if_depth = rep_depth = function_loops = 0;
    temp_count = phase_emitted = 0;
    memset(constant_use, 0, sizeof constant_use);
    memset(function_params, 0, sizeof function_params);
    assignment_text[0] = 0;
    free_macro_registers();
}

void vp_free_registers(VPRegister **list) {
    VPRegister *r = *list;
    while (r) {
        VPRegister *n = r->next;
        delete r;
        r = n;
    }
    *list = nullptr;
}

void CVertexProgram::free_macro_registers() { vp_free_registers(&macro_registers); }

// Map 0 input, 1 output, 2 second output.
static void add_pair(CVertexProgram *vp, int map, const char *name, const char *target) {
    if (map == 1) vp->new_output_register((char *)name, (char *)target);
    else if (map == 2) vp->new_output2_register((char *)name, (char *)target);
    else vp->new_input_register((char *)name, (char *)target);
}

static void add_pairs(CVertexProgram *vp, int map, const char *const *names, const char *const *targets, int n) {
    for (int i = 0; i < n; i++) add_pair(vp, map, names[i], targets[i]);
}

// Appends "<prefix><k>" -> "<target prefix><k><suffix>" for k in [0, n).
static void add_numbered(CVertexProgram *vp, int map, const char *prefix, const char *target, const char *suffix,
                         int n) {
    for (int k = 0; k < n; k++) {
        char a[32], b[64];
        snprintf(a, sizeof a, "%s%d", prefix, k);
        snprintf(b, sizeof b, "%s%d%s", target, k, suffix);
        add_pair(vp, map, a, b);
    }
}

// The vertex inputs in the register names of Metal, Direct3D assembly and
// the CPU emulator, in the order they are appended.
static void add_register_inputs(CVertexProgram *vp) {
    static const char *in[] = {"iPos",     "iPos2",     "iWeights",  "iWIndices", "iNorm",     "iNorm2",
                               "iDiffuse", "iSpecular", "iTexture0", "iTexture1", "iTexture2", "Address"};
    static const char *it[] = {"v0", "v1", "v1", "v2", "v3", "v4", "v5", "v6", "v7", "v8", "v9", "a0.x"};
    add_pairs(vp, 0, in, it, 12);
}

void CVertexProgram::setIO(unsigned mode) {
    if (mode & 0x1000000) {
        static const char *on[] = {"oPos", "oDiffuse", "oSpecular"};
        static const char *ot[] = {"o.p0", "o.v0", "o.v1"};
        add_pairs(this, 1, on, ot, 3);
        add_numbered(this, 1, "oTexture", "o.t", "", 8);
        static const char *pn[] = {"Position", "Diffuse", "Specular"};
        static const char *pt[] = {"pixel.p0", "pixel.v0", "pixel.v1"};
        add_pairs(this, 1, pn, pt, 3);
        add_numbered(this, 1, "Tex", "pixel.t", "", 8);
        add_pairs(this, 2, pn, pt, 3);
        add_numbered(this, 2, "Tex", "pixel.t", "", 8);
        add_register_inputs(this);
    }
    if (mode & 0x4002) {
        const bool emulator = (mode & 0x4000) != 0;
        // The CPU emulator keeps the assembly output names with a model 3
        // technique too: its operand reader knows no "o.p0", so every
        // output would resolve to no register.
        if (model3 && !emulator) {
            static const char *on[] = {"oPos", "oDiffuse", "oSpecular"};
            static const char *ot[] = {"o.p0", "o.v0", "o.v1"};
            add_pairs(this, 1, on, ot, 3);
            add_numbered(this, 1, "oTexture", "o.t", "", 8);
            static const char *pn[] = {"Position", "Diffuse", "Specular"};
            static const char *pt[] = {"i.p0", "i.v0", "i.v1"};
            add_pairs(this, 1, pn, pt, 3);
            add_numbered(this, 1, "Tex", "i.t", "", 8);
            static const char *qt[] = {"ip0", "iv0", "iv1"};
            add_pairs(this, 2, pn, qt, 3);
            add_numbered(this, 2, "Tex", "it", "", 8);
        } else {
            static const char *on[] = {"oPos", "oDiffuse", "oSpecular"};
            static const char *ot[] = {"oPos", "oD0", "oD1"};
            add_pairs(this, 1, on, ot, 3);
            add_numbered(this, 1, "oTexture", "oT", "", 8);
            static const char *pn[] = {"Diffuse", "Specular"};
            static const char *pt[] = {"v0", "v1"};
            add_pairs(this, 1, pn, pt, 2);
            add_numbered(this, 1, "Tex", "t", "", 8);
        }
        // High-level Direct3D rewrites its inputs in the vertex header; the
        // emulator and the assembly form read them from registers. So does a
        // MODEL2X technique (high-level without model 3): its assembly
        // header rebuilds the map only in the dcl form, and without the
        // register names the effect could name none of its inputs.
        if (model2x && model3 && !emulator) new_input_register((char *)"Address", (char *)"a0.x");
        else add_register_inputs(this);
    }
    if (mode & 1) {
        bool glsl = model2x != 0;
        if (glsl) {
            static const char *on[] = {"oPos", "oDiffuse", "oSpecular"};
            static const char *ot[] = {"gl_Position", "gl_FrontColor", "gl_FrontSecondaryColor"};
            add_pairs(this, 1, on, ot, 3);
            add_numbered(this, 1, "oTexture", "gl_TexCoord[", "]", 8);
            add_numbered(this, 1, "Tex", "gl_TexCoord[", "]", 8);
            static const char *pn[] = {"Diffuse", "Specular", "Position"};
            static const char *pt[] = {"gl_Color", "gl_SecondaryColor", "gl_FragCoord"};
            add_pairs(this, 1, pn, pt, 3);
            if (depth_output) new_output_register((char *)"Depth", (char *)"gl_FragDepth");
            static const char *in[] = {"iPos",      "iNorm",     "iPos2",     "iNorm2",    "iDiffuse",
                                       "iSpecular", "iTexture0", "iTexture1", "iTexture2", "iTexture3",
                                       "iWeights",  "iWIndices", "Address"};
            static const char *it[] = {"VertexPosition",       "VertexNormal",   "VertexPosition2", "VertexNormal2",
                                       "VertexColor",          "VertexSecondaryColor", "MultiTexCoord0",
                                       "MultiTexCoord1",       "MultiTexCoord2", "MultiTexCoord3",  "Weights",
                                       "WIndices",             "A0.x"};
            add_pairs(this, 0, in, it, 13);
        } else {
            static const char *on[] = {"oPos", "oDiffuse", "oSpecular"};
            add_pairs(this, 1, on, on, 3);
            add_numbered(this, 1, "oTexture", "oTexture", "", 5);
            add_numbered(this, 1, "Tex", "fragment.texcoord[", "]", 5);
            static const char *pn[] = {"Diffuse", "Specular"};
            static const char *pt[] = {"fragment.color", "fragment.color.secondary"};
            add_pairs(this, 1, pn, pt, 2);
            static const char *in[] = {"iPos",      "iNorm",     "iPos2",     "iNorm2",   "iDiffuse",  "iSpecular",
                                       "iTexture0", "iTexture1", "iTexture2", "iWeights", "iWIndices", "Address"};
            static const char *it[] = {"iPos",      "iNorm",     "iPos2",     "iNorm2",   "iDiffuse",  "iSpecular",
                                       "iTexture0", "iTexture1", "iTexture2", "iWeights", "iWIndices", "A0.x"};
            add_pairs(this, 0, in, it, 12);
        }
    }
}

static VPRegisterPair *last_pair(VPRegisterPair *table, int count, const char *name) {
    VPRegisterPair *found = nullptr;
    for (int i = 0; i < count; i++)
        if (table[i].name && strcmp(table[i].name, name) == 0) found = &table[i];
    return found;
}

VPRegisterPair *CVertexProgram::is_input(const char *name) {
    return last_pair(input_registers, input_register_count, name);
}

VPRegisterPair *CVertexProgram::is_output(const char *name) {
    if (in_function && model3 && api == 0) return last_pair(output2_registers, output2_register_count, name);
    return last_pair(output_registers, output_register_count, name);
}

int CVertexProgram::new_temp_register() {
    for (int p = 0; p < 32; p += 2)
        for (int k = p; k < p + 2; k++)
            if (!registerInUse[k] && !registerTemp[k]) {
                registerTemp[k] = 1;
                registerEverUsed[k] = 1;
                return k;
            }
    return -1;
}

int CVertexProgram::statement_register(const char *text) {
    int k = new_temp_register();
    if (k >= 0) return k;
    report_undefined(text);
    return 0;
}

void CVertexProgram::report_undefined(const char *text) {
    if (!error_marks[VP_ERR_UNDEFINED]) str_copy(undefined_name, text, (int)sizeof undefined_name);
    error_marks[VP_ERR_UNDEFINED] = 1;
}

void CVertexProgram::close_temp_register() {
    for (int i = 0; i < 32; i++)
        if (registerTemp[i] == 1) registerTemp[i] = 0;
}

// The operand without a leading "-" or "1-".
static const char *unsigned_part(const char *s) {
    if (s[0] == '-') return s + 1;
    if (s[0] == '1' && s[1] == '-') return s + 2;
    return s;
}

bool CVertexProgram::register_writeonly(const char *operand) {
    char base[256];
    str_copy(base, unsigned_part(operand), (int)sizeof base);
    if (!strchr(base, '[')) {
        char *dot = strchr(base, '.');
        if (dot) *dot = 0;
    }
    if (in_function && model3 && api == 0) {
        if (last_pair(output2_registers, output2_register_count, base)) {
            second_output_used = 1;
            return true;
        }
        return false;
    }
    return last_pair(output_registers, output_register_count, base) != nullptr;
}

bool vp_builtin_constant_name(const char *s) {
    static const char *names[] = {"SCALAR_1DIV3", "SCALAR_1DIV5", "SCALAR_1DIV10", "SCALAR_1DIV4", "SCALAR_HALF",
                                  "SCALAR_ZERO",  "SCALAR_ONE",   "SCALAR_PI",     "SPRITEZVALUE", "ZSCALE"};
    for (const char *n : names)
        if (strcmp(s, n) == 0) return true;
    return false;
}

static bool temp_register_name(const char *s) { return s[0] == 'r' && s[1] >= '0' && s[1] <= '9'; }

static bool in_table(const VPNameTable &t, const char *name) {
    for (int i = 0; i < t.count; i++)
        if (strcmp(t.names[i], name) == 0) return true;
    return false;
}

int CVertexProgram::isbasicdefined(const char *name) {
    if (numb(name)) return 666;
    char cut[256];
    str_copy(cut, name, (int)sizeof cut);
    char *d = strchr(cut, '.');
    if (d) *d = 0;
    d = strchr(cut, '[');
    if (d) {
        *d = 0;
        char index[256];
        str_copy(index, d + 1, (int)sizeof index);
        char *close = strchr(index, ']');
        if (close) *close = 0;
        if (!pixel_shader && split_element(cut, index)) return 666;
    }
    for (int k = 0; k < 4; k++)
        if (function_params[k][0] && strcmp(cut, function_params[k]) == 0) return 666;
    if (is_constant(cut)) return 666;
    if (is_ps_constant(cut) || is_ps_matrix(cut) || is_psvector(cut) >= 0) return 666;
    // A high-level Direct3D function body reads the fragment inputs, the
    // other programs the output map.
    if (in_function && model3 && api == 0) {
        if (last_pair(output2_registers, output2_register_count, cut)) {
            second_output_used = 1;
            return 666;
        }
    } else if (last_pair(output_registers, output_register_count, cut)) {
        return 666;
    }
    if (is_input(cut)) return 666;
    if (strcmp(cut, "Out") == 0) return 666;
    if (vp_builtin_constant_name(name) || temp_register_name(name)) return 666;
    return -1;
}

int CVertexProgram::isdefined(const char *operand) {
    if (isbasicdefined(operand) >= 0) return 666;
    char cut[256];
    str_copy(cut, operand, (int)sizeof cut);
    char *d = strchr(cut, '.');
    if (d) *d = 0;
    d = strchr(cut, '[');
    if (d) *d = 0;
    int i = 0;
    for (VPRegister *r = registers; r; r = r->next, i++)
        if (strcmp(r->name, cut) == 0) return i;
    for (VPRegister *r = macro_registers; r; r = r->next, i++)
        if (strcmp(r->name, cut) == 0) return i;
    if (in_table(localNames, cut) || in_table(matrixLocals, cut) || in_table(writtenNames, cut)) return 1000;
    return -1;
}

int CVertexProgram::isfloat(const char *operand) { return in_table(localNames, operand) ? 1 : 0; }

int CVertexProgram::nametype(const char *text) {
    static const char *const words[] = {"float",   "float2", "float3", "float4", "vector2",
                                        "vector3", "vector4", "vec2",  "vec3",   "vec4"};
    for (const char *w : words)
        if (strstr(text, w)) return 1;
    return 0;
}

int CVertexProgram::nummodifiers(const char *operand) {
    if (strchr(operand, '[')) return 0;
    const char *d = strchr(operand, '.');
    return d ? (int)strlen(d + 1) : 0;
}

char *CVertexProgram::signedvar(const char *text, int sign) {
    char *r = newString();
    const char *prefix = sign == 1 ? "-" : sign == 2 ? "1-" : "";
    snprintf(r, STR_POOL_TEXT, "%s%s", prefix, text);
    return r;
}
