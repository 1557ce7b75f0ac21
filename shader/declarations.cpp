// [VERTEXFORMAT] and [DEFINES] sections, the built-in constants and the
// declaration lines that open the programs.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/strings.h"
#include "shader/text_builder.h"
#include "shader/vertex_program.h"

// Returns the next word at *pos, or null at the end of the text. *start gets the word's first
// position past the blanks, so a caller that has read too far can put *pos back there. Carriage
// returns are squeezed out in place, in the buffer str_parse handed over.
char *vp_read_word(char *text, int *pos, int *start, bool upcase) {
    for (;;) {
        int p = *pos;
        while (text[p] == ' ' || text[p] == '\t' || text[p] == '\n') p++;
        *start = p;
        char *w = str_parse(text, pos);
        if (!w) return nullptr;
        char *d = w;
        for (char *s = w; *s; s++)
            if (*s != '\r') *d++ = *s;
        *d = 0;
        // A lone carriage return counts as a blank, as do trailing blanks.
        if (!w[0]) {
            // The word held only carriage returns: go on with the next one while text remains, so
            // callers are not handed an empty word.
            if (text[*pos]) continue;
            return nullptr;
        }
        if (upcase) str_upcase(w);
        return w;
    }
}

// One row of the keyword table. A null word ends the table, which the scan in read_vertex_format
// relies on.
struct FormatWord {
    const char *word;
    int bit;
};

static const FormatWord format_words[] = {
    {"XYZ", 0x4},     {"NORMAL", 0x8},  {"DIFFUSE", 0x10},  {"SPECULAR", 0x20},
    {"TEX0", 0x40},   {"TEX1", 0x80},   {"TEX2", 0x100},    {"TEX3", 0x200},
    {"BLEND", 0x8000}, {"MORPH", 0x20000}, {nullptr, 0},
};

// Collects the format bits until the next "[" or the end of the text. Words are matched exactly
// and unknown ones are skipped without an error. "XYZ NORMAL TEX0" gives 0x4 | 0x8 | 0x40 = 0x4c.
bool CVertexProgram::read_vertex_format(char *text, int *pos) {
    vertex_format = 0;
    int start;
    char *w;
    while ((w = vp_read_word(text, pos, &start)) != nullptr) {
        // The bracket opens the next section, so the position goes back to it for whoever reads
        // that section.
        if (w[0] == '[') {
            *pos = start;
            break;
        }
        for (const FormatWord *f = format_words; f->word; f++)
            if (strcmp(w, f->word) == 0) vertex_format |= f->bit;
        // BLEND and MORPH also raise their own switches besides the format bit. These are only
        // ever set here, while vertex_format is cleared at the start.
        if (strcmp(w, "BLEND") == 0) skinning = 1;
        if (strcmp(w, "MORPH") == 0) morphing = 1;
    }
    return true;
}

// Prints n floats into out with the number format of the target.
static void print_values(CVertexProgram *vp, char *out, int size, const float *v, int n) {
    // Flag 0x2 selects the Direct3D number form with a trailing "f", so 1 prints as 1.00000000f
    // instead of 1.00000000.
    bool d3d = (vp->flags & 0x2) != 0;
    const char *fmt = d3d ? "%3.8ff" : "%3.8f";
    int at = 0;
    for (int i = 0; i < n && at < size; i++) {
        // Metal gets sixteen values as four rows, "float4(a,b,c,d),float4(...)": the opening goes
        // before values 0, 4, 8 and 12 and the bracket closes after 3, 7, 11 and 15.
        bool metal_row = !d3d && vp->metal && n == 16;
        if (metal_row && i % 4 == 0) at += snprintf(out + at, (size_t)(size - at), "%sfloat4(", i ? "," : "");
        else if (i) at += snprintf(out + at, (size_t)(size - at), ",");
        // snprintf returns the length it wanted to write, so `at` can pass `size` on a cut text.
        // Without this test the next size - at would turn into a huge unsigned size.
        if (at >= size) break;
        at += snprintf(out + at, (size_t)(size - at), fmt, (double)v[i]);
        if (metal_row && i % 4 == 3 && at < size) at += snprintf(out + at, (size_t)(size - at), ")");
    }
}

// A value text, owned by the object.
static char *value_text(CVertexProgram *vp, const float *v, int n) {
    // Large enough for a full matrix: the longest finite float prints as 49 characters, so sixteen
    // with suffixes, commas and row brackets stay well under 1 KB.
    char buf[2048];
    buf[0] = 0;
    print_values(vp, buf, (int)sizeof buf, v, n);
    return vp_strdup(buf);
}

// Checks the body of a CONST, PSCONST or PSMATRIX declaration. Only a body
// with "=" and without "[" is checked (a name, "=", the numbers); any other
// is read as it stands, a bare name declaring the zero value.
static bool literal_body_ok(const char *body) {
    const char *eq = strchr(body, '=');
    if (strchr(body, '[') || !eq) return true;
    for (const char *p = body; p < eq; p++) {
        char c = *p;
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    }
    // Only plain decimals pass. "a=1,0,-0.5,1" is accepted, while "a=1e5" and "a=1.0f" are refused
    // for their letters.
    for (const char *p = eq + 1; *p; p++) {
        char c = *p;
        if (!((c >= '0' && c <= '9') || c == ',' || c == '-' || c == '.')) return false;
    }
    return true;
}

// Appends one parameter of kind 2 with a literal value.
bool CVertexProgram::add_literal_constant(const char *name, const float *v) {
    char *n = vp_strdup(name);
    // The name copy is freed only when registering fails; after a success it stays in use as the
    // constant's name.
    if (!new_constant(n, 2)) {
        free(n);
        return false;
    }
    set_translate_constant(n, value_text(this, v, 4));
    // Outside Direct3D the numbers are kept as floats too, next to their text. found_index is
    // shared with the pixel constants, so this copy must come before another constant is
    // registered.
    if (!(flags & 0x2)) memcpy(constant_floats[found_index], v, sizeof(float) * 4);
    return true;
}

// One declaration: kind word and body with its blanks removed.
bool CVertexProgram::read_declaration(const char *kind, char *body) {
    // Registers the declaration according to its kind word and returns false on a bad one, which
    // read_defines turns into a syntax error. The body is cut in place at "[" or "=", so the
    // caller must not expect it whole afterwards.
    if (strcmp(kind, "MATRIX") == 0 || strcmp(kind, "VECTOR") == 0) {
        int k = kind[0] == 'M' ? 1 : 2;
        char *bracket = strchr(body, '[');
        if (!bracket) {
            char *n = vp_strdup(body);
            if (new_constant(n, k)) return true;
            free(n);
            return false;
        }
        // The count is read as a decimal integer: a text that is none reads
        // as 0. A count of 0 takes no slot and names nothing. A negative
        // count, or one the table cannot hold, would corrupt the slot table.
        char *inside = str_return_crochets(body);
        if (!inside) return false;
        long count = strtol(inside, nullptr, 10);
        // The count itself is bounded first, which keeps the product with the slots per item from
        // overflowing.
        if (count < 0 || count > VP_MAX_SLOTS || count * LENGTH_VAR[k] > VP_MAX_SLOTS) return false;
        if (count == 0) return true;
        *bracket = 0;
        // The bracket is cut off only after the count has been read. With arrays_whole the array
        // is one entry carrying its count; otherwise "bones[3]" becomes the separate names bones0,
        // bones1 and bones2.
        if (arrays_whole) {
            char *n = vp_strdup(body);
            if (new_constant(n, k, (int)count)) return true;
            free(n);
            return false;
        }
        for (int i = 0; i < (int)count; i++) {
            char name[1100];
            snprintf(name, sizeof name, "%s%d", body, i);
            char *n = vp_strdup(name);
            if (!new_constant(n, k)) {
                free(n);
                return false;
            }
        }
        return true;
    }
    if (strcmp(kind, "DWORD") == 0) {
        char *n = vp_strdup(body);
        if (new_constant(n, 3)) return true;
        free(n);
        return false;
    }
    if (strcmp(kind, "CONST") == 0 || strcmp(kind, "PSCONST") == 0 || strcmp(kind, "PSMATRIX") == 0) {
        if (!literal_body_ok(body)) return false;
        char *eq = strchr(body, '=');
        const char *value = "";
        if (eq) {
            *eq = 0;
            value = eq + 1;
        }
        if (kind[0] == 'C') {
            float v[4];
            memcpy(v, str_get_vector(value), sizeof v);
            return add_literal_constant(body, v);
        }
        char *n = vp_strdup(body);
        // The third letter tells the two remaining kinds apart: "C" in PSCONST, "M" in PSMATRIX.
        if (kind[2] == 'C') {
            float v[4];
            memcpy(v, str_get_vector(value), sizeof v);
            if (!new_ps_constant(n)) {
                free(n);
                return false;
            }
            set_translate_ps_constant(n, value_text(this, v, 4));
            if (!(flags & 0x2)) memcpy(ps_constant_floats[found_index], v, sizeof v);
            return true;
        }
        // More than 15 commas means more than sixteen numbers. Fewer are let through to
        // str_get_matrix.
        if (str_char_count(value, ',') > 15) {
            free(n);
            return false;
        }
        float m[16];
        memcpy(m, str_get_matrix(value), sizeof m);
        if (!new_ps_matrix(n)) {
            free(n);
            return false;
        }
        set_translate_ps_matrix(n, value_text(this, m, 16));
        if (!(flags & 0x2)) memcpy(ps_constant_floats[found_index], m, sizeof m);
        return true;
    }
    if (strcmp(kind, "PSVECTOR") == 0) {
        // An array form is accepted but registers nothing.
        if (strchr(body, '[')) return true;
        char *n = vp_strdup(body);
        if (new_psvector(n) >= 0) return true;
        free(n);
        return false;
    }
    if (strcmp(kind, "TEXTURE") == 0) {
        if (texture_count >= VP_MAX_TEXTURES) return false;
        texture_names[texture_count++] = vp_strdup(body);
        return true;
    }
    // Any non-empty kind word that gets this far is unknown and fails the declaration.
    return kind[0] == 0;
}

// Reads "KIND body;" declarations until a "[" or the end of the text, and stops at the first one
// that fails. Blanks inside the body are dropped, so "a = 1, 0" reaches read_declaration as
// "a=1,0". A last declaration without ";" runs to the end of the text.
bool CVertexProgram::read_defines(char *text, int *pos) {
    int start;
    char *w;
    char kind[STR_BUFFER_SIZE];
    while ((w = vp_read_word(text, pos, &start)) != nullptr) {
        if (w[0] == '[') {
            *pos = start;
            return true;
        }
        str_copy(kind, w, (int)sizeof kind);
        // The body runs up to the next ";", which is consumed.
        int p = *pos;
        int e = p;
        while (text[e] && text[e] != ';') e++;
        TextBuilder body;
        for (int i = p; i < e; i++)
            if (text[i] != ' ' && text[i] != '\t' && text[i] != '\r' && text[i] != '\n') body.addc(text[i]);
        *pos = text[e] ? e + 1 : e;
        if (!kind[0] && !body.n) continue;
        // The error text is put together beforehand because read_declaration cuts the body up.
        TextBuilder failing;
        failing.add(kind);
        failing.add(body.s);
        bool ok = body.n < STR_BUFFER_SIZE && read_declaration(kind, body.s);
        if (!ok) {
            set_error(VP_ERR_SYNTAX, failing.s);
            return false;
        }
    }
    return true;
}

// Registers the constants as if each had been declared with CONST, so they take slots and carry a
// value text. The second to fourth rows hold series coefficients: 1/6, 1/120 and 1/5040 are 1/3!,
// 1/5! and 1/7!.
bool CVertexProgram::add_builtin_constants() {
    const float pi = 3.14159265358979f;
    const float values[5][4] = {
        {pi, 1.0f / (2.0f * pi), 2.0f * pi, 3.0f * pi / 2.0f},
        {0.0f, pi / 2.0f, 1.0f, pi},
        {1.0f / 6.0f, 1.0f / 120.0f, 1.0f / 5040.0f, 0.5f},
        {1.0f / 3.0f, 2.0f / 15.0f, 17.0f / 315.0f, 0.1f},
        {-1.0f / 3.0f, 1.0f / 5.0f, -1.0f / 7.0f, 0.25f},
    };
    const char *names[5] = {"trigo_mod", "trigo_cst", "trigo_cst2", "trigo_cst3", "trigo_cst4"};
    for (int i = 0; i < 5; i++)
        if (!add_literal_constant(names[i], values[i])) {
            set_error(VP_ERR_SYNTAX, names[i]);
            return false;
        }
    return true;
}

// Appends a declaration line; a line that does not fit a code line is an
// error of the declaration named `name`.
bool CVertexProgram::declaration_line(CList<Code> *list, const char *name, const char *fmt, const char *a,
                                      const char *b, int n) {
    char buf[4096];
    // The format's second argument is a string when b is set and an integer otherwise, so a "%d"
    // format needs a null b. Formats with a single "%s" ignore the extra argument.
    int len = b ? snprintf(buf, sizeof buf, fmt, a, b) : snprintf(buf, sizeof buf, fmt, a, n);
    // Sixteen values like 1.00000000 take 175 characters with commas and the mat4 wording 18 more,
    // which leaves 62 for the name.
    if (len < 0 || len > 255) {
        set_error(VP_ERR_SYNTAX, name);
        return false;
    }
    AddLine00(list, buf);
    return true;
}

bool CVertexProgram::write_declaration_lines_d3d() {
    if (!model3)
        for (int i = 0; i < texture_count; i++)
            if (!declaration_line(&output_lines, texture_names[i], "TEXTURE %s;", texture_names[i], nullptr, 0))
                return false;
    for (int i = 0; i < constant_slots; i++) {
        // Slots without a name, and constants that carry a literal value, get no line here.
        if (!constant_names[i] || constant_values[i]) continue;
        int k = constant_kinds[i] & 0xffff;
        const char *fmt = k == 3 ? "DWORD %s;" : k == 2 ? "VECTOR %s;" : k == 1 ? "MATRIX %s;" : nullptr;
        if (fmt && !declaration_line(&output_lines, constant_names[i], fmt, constant_names[i], nullptr, 0))
            return false;
    }
    return true;
}

bool CVertexProgram::write_declaration_lines_glsl() {
    for (int i = 0; i < constant_slots; i++) {
        char *n = constant_names[i];
        if (!n) continue;
        // The low 16 bits hold the kind and the high 16 the array count, 0 for a single item:
        // 0x00080001 gives "uniform mat4 name[8];".
        int k = constant_kinds[i] & 0xffff;
        int count = constant_kinds[i] >> 16;
        bool ok = true;
        if (constant_values[i])
            ok = declaration_line(&vs_uniforms, n, "const vec4 %s = vec4( %s );", n, constant_values[i], 0);
        else if (k == 3)
            // GLSL 1.10 has no uint: a dword is read as a float scalar.
            ok = declaration_line(&vs_uniforms, n, "uniform float %s;", n, nullptr, 0);
        else if (k == 2 && count)
            ok = declaration_line(&vs_uniforms, n, "uniform vec4 %s[%d];", n, nullptr, count);
        else if (k == 2)
            ok = declaration_line(&vs_uniforms, n, "uniform vec4 %s;", n, nullptr, 0);
        else if (k == 1 && count)
            ok = declaration_line(&vs_uniforms, n, "uniform mat4 %s[%d];", n, nullptr, count);
        else if (k == 1)
            ok = declaration_line(&vs_uniforms, n, "uniform mat4 %s;", n, nullptr, 0);
        if (!ok) return false;
    }
    for (int i = 0; i < texture_count; i++)
        if (!declaration_line(&ps_uniforms, texture_names[i], "uniform sampler2D %s;", texture_names[i], nullptr, 0))
            return false;
    for (int i = 0; i < ps_constant_count; i++) {
        char *n = ps_constant_names[i];
        // The fallback must be a string and not null, or declaration_line would pass an integer to
        // the second "%s".
        const char *v = ps_constant_values[i] ? ps_constant_values[i] : "";
        const char *fmt = ps_constant_kinds[i] == 4 ? "mat4 %s = mat4 ( %s );" : "vec4 %s = vec4 ( %s );";
        if (!declaration_line(&ps_uniforms, n, fmt, n, v, 0)) return false;
    }
    for (int i = 0; i < ps_vector_count; i++)
        if (!declaration_line(&ps_uniforms, ps_vector_names[i], "uniform vec4 %s;", ps_vector_names[i], nullptr, 0))
            return false;
    return true;
}

// Adds fixed pixel constants as ready-made Direct3D text: sc1 and sc2 only when model3 is off,
// zerocinq in both cases.
bool CVertexProgram::add_d3d_fragment_constants() {
    struct Named {
        const char *name, *value;
    };
    const Named sc[2] = {
        {"sc1", "-1.5500992e-006f, -2.1701389e-005f,  0.0026041667f, 0.00026041668f"},
        {"sc2", "-0.020833334f, -0.12500000f, 1.0f, 0.50000000f"},
    };
    const Named zero = {"zerocinq", "0.5f,0.5f,0.5f,0.0f"};
    for (int i = 0; i < 3; i++) {
        const Named *c = i < 2 ? &sc[i] : &zero;
        if (i < 2 && model3) continue;
        char *n = vp_strdup(c->name);
        if (!new_ps_constant(n)) {
            free(n);
            set_error(VP_ERR_SYNTAX, c->name);
            return false;
        }
        // A heap copy is passed, as with the texts from value_text, rather than the literal
        // itself.
        set_translate_ps_constant(n, vp_strdup(c->value));
    }
    return true;
}
