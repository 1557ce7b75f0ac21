/*
 * Reads the render-state section of a shader script into the global record RS and translates
 * between script words, integer codes and effect-file words. Two tables drive this: `vars` maps a
 * key to an int of the record, and `vals` maps a value word to a code. `vars` is filled during
 * static initialization, so a look-up made earlier finds it empty. str_get_RS upcases keys and
 * values before searching, since the look-ups compare case exactly. Results go straight into RS,
 * which the reader does not clear first, so a caller that wants fresh values runs RS_Reset before
 * it.
 */
#include "shader/render_state.h"

#include <cstdio>
#include <cstring>

#include "core/strings.h"
#include "shader/vertex_program.h"

vpRenderState RS;
char s_tmp_error[1024];
// Shared result buffer of str_get_int_value_name: the next call for a byte value overwrites the
// text returned by the previous one.
char shexa[5];

// Field indices inside vpRenderState::values.
enum {
    // These offsets must follow the member order of vpRenderState, where MipFilter comes before
    // MagFilter. Seven arrays of 4 put MIP at 28; the last array, ADDRESSV, covers 92 to 107, so
    // the single fields start at 108.
    I_ALPHAOP = 0, I_ALPHAARG1 = 4, I_ALPHAARG2 = 8, I_COLOROP = 12,
    I_COLORARG1 = 16, I_COLORARG2 = 20, I_TEXCOORD = 24, I_MIP = 28,
    I_MAG = 44, I_MIN = 60, I_ADDRESSU = 76, I_ADDRESSV = 92,
};

// The extra row holds the null key at which the searches stop.
RSVar vars[RS_VALUE_COUNT + 1];

// Key and word texts of the generated rows of `vars`.
static char var_keys[RS_VALUE_COUNT][24];
static char var_words[RS_VALUE_COUNT][24];

// The generated rows' texts, written without the formatter (this runs at
// start): src, then "[i]" when i >= 0, cut to fit cap bytes with its zero.
static void rs_row_text(char *dst, size_t cap, const char *src, int i) {
    size_t n = 0;
    auto put = [&](char c) {
        // One byte is kept back for the closing zero, so a text that is too long is cut and not
        // written past the buffer.
        if (n + 1 < cap) dst[n++] = c;
    };
    for (const char *c = src; *c; c++) put(*c);
    if (i >= 0) {
        char digits[12];
        int nd = 0;
        // Digits come out lowest first and are written back in reverse: 12 is stored as '2', '1'
        // and put as "12". The do loop makes index 0 still yield one digit.
        do {
            digits[nd++] = (char)('0' + i % 10);
            i /= 10;
        } while (i);
        put('[');
        while (nd) put(digits[--nd]);
        put(']');
    }
    dst[n] = 0;
}

// Fills one row and returns the number of the next, which lets build_vars chain its calls through
// r. The row points into the static text arrays, so its key and word stay valid for the whole run.
static int add_indexed(int row, const char *key, const char *word, int i, int index, int flag) {
    rs_row_text(var_keys[row], sizeof var_keys[row], key, i);
    vars[row].key = var_keys[row];
    vars[row].index = index;
    if (word) {
        rs_row_text(var_words[row], sizeof var_words[row], word, i);
        vars[row].word = var_words[row];
    } else {
        vars[row].word = nullptr;
    }
    vars[row].flag = (unsigned char)flag;
    return row + 1;
}

// A row without an index.
static int add_var(int row, const char *key, int index, const char *word, int flag) {
    return add_indexed(row, key, word, -1, index, flag);
}

// Row order is free, because each row carries its own index into the record. The rows add up to 48
// filters, 32 address modes, 24 stage operations, 4 coordinate indices and 15 single fields, 123
// in all. A new field needs a row here, its place in vpRenderState and a larger RS_VALUE_COUNT.
static bool build_vars() {
    int r = 0;
    for (int i = 0; i < 16; i++) r = add_indexed(r, "MAG", "MagFilter", i, I_MAG + i, 0);
    for (int i = 0; i < 16; i++) r = add_indexed(r, "MIN", "MinFilter", i, I_MIN + i, 0);
    for (int i = 0; i < 16; i++) r = add_indexed(r, "MIP", "MipFilter", i, I_MIP + i, 0);
    for (int i = 0; i < 16; i++) {
        r = add_indexed(r, "ADDRESSU", "AddressU", i, I_ADDRESSU + i, 1);
        r = add_indexed(r, "ADDRESSV", "AddressV", i, I_ADDRESSV + i, 1);
    }
    for (int s = 0; s < 4; s++) {
        r = add_indexed(r, "COLOROP", "ColorOp", s, I_COLOROP + s, 1);
        r = add_indexed(r, "COLORARG1", "ColorArg1", s, I_COLORARG1 + s, 1);
        r = add_indexed(r, "COLORARG2", "ColorArg2", s, I_COLORARG2 + s, 1);
        r = add_indexed(r, "ALPHAOP", "AlphaOp", s, I_ALPHAOP + s, 1);
        r = add_indexed(r, "ALPHAARG1", "AlphaArg1", s, I_ALPHAARG1 + s, 1);
        r = add_indexed(r, "ALPHAARG2", "AlphaArg2", s, I_ALPHAARG2 + s, 1);
    }
    for (int s = 0; s < 4; s++)
        r = add_indexed(r, "TEXTURECOORDINATE", "TexCoordIndex", s, I_TEXCOORD + s, 0);
    r = add_var(r, "BLEND", 108, "AlphaBlendEnable", 1);
    r = add_var(r, "SRCBLEND", 109, "SrcBlend", 1);
    r = add_var(r, "DSTBLEND", 110, "DestBlend", 1);
    r = add_var(r, "RENDERTARGET", 121, nullptr, 1);
    r = add_var(r, "STENCIL", 122, nullptr, 1);
    r = add_var(r, "SHADEMODE", 114, "ShadeMode", 1);
    r = add_var(r, "CULL", 120, "CullMode", 1);
    r = add_var(r, "ZBUFFER", 111, "ZEnable", 1);
    r = add_var(r, "ZBUFFERWRITE", 112, "ZWriteEnable", 1);
    r = add_var(r, "ZBIAS", 113, "Zbias", 1);
    r = add_var(r, "ZFUNC", 115, "ZFunc", 1);
    r = add_var(r, "ALPHATEST", 116, "AlphaTestEnable", 1);
    r = add_var(r, "ALPHAREF", 117, "AlphaRef", 1);
    r = add_var(r, "ALPHAFUNC", 118, "AlphaFunc", 1);
    r = add_var(r, "DITHER", 119, "DitherEnable", 1);
    vars[r] = RSVar{nullptr, 0, nullptr, 0};
    return r == RS_VALUE_COUNT;
}

static const bool vars_built = build_vars();

// Codes start at 500, above the 0 to 255 range of two-digit hexadecimal values, so one int can
// hold either kind and str_get_int_value_name can tell them apart.
const RSVal vals[] = {
    {"UNDEFINED", 500, ""},         {"MODULATE", 501, "Modulate"},
    {"BUMPENVMAPPING", 567, "BumpEnvMap"}, {"ADD", 502, "Add"},
    {"DOT3", 503, "DotProduct3"},   {"DIFFUSE", 511, "Diffuse"},
    {"SPECULAR", 512, "Specular"},  {"TEXTURE", 510, "Texture"},
    {"CURRENT", 513, "Current"},    {"DISABLE", 504, "Disable"},
    {"TRUE", 508, "True"},          {"FALSE", 509, "False"},
    {"ZERO", 517, "Zero"},          {"ONE", 518, "One"},
    {"INVSRCALPHA", 520, "InvSrcAlpha"}, {"SRCALPHA", 519, "SrcAlpha"},
    {"INVDSTALPHA", 524, "InvDestAlpha"}, {"DSTALPHA", 523, "DestAlpha"},
    {"INVSRCCOLOR", 522, "InvSrcColor"}, {"SRCCOLOR", 521, "SrcColor"},
    {"INVDSTCOLOR", 526, "invDestColor"}, {"DSTCOLOR", 525, "DestColor"},
    {"NONE", 514, "None"},          {"CW", 515, "Cw"},
    {"CCW", 516, "Ccw"},            {"ADDSIGNED", 505, "AddSigned"},
    {"ADDSIGNED2X", 570, "AddSigned2x"}, {"MODULATE2X", 506, "Modulate2x"},
    {"SUBTRACT", 507, "Subtract"},  {"SELECTARG1", 564, "SelectArg1"},
    {"SELECTARG2", 565, "SelectArg2"}, {"TEXCOO0", 527, "0"},
    {"TEXCOO1", 528, "1"},          {"TEXCOO2", 529, "2"},
    {"TEXCOO3", 571, "3"},
    {"STENCIL", 530, ""},           {"TWOSIDED", 666, ""},
    {"RENDER", 531, ""},            {"BOTH", 532, ""},
    {"STENCIL_NOZTEST", 533, ""},   {"ZBUFFER", 534, ""},
    {"INCREMENT", 535, ""},         {"DECREMENT", 536, ""},
    {"SET_ONE", 537, ""},           {"EQUAL_ZERO", 538, ""},
    {"EQUAL_ONE", 539, ""},         {"ALWAYS", 540, "Always"},
    {"NOT_ONE", 541, ""},           {"NOT_ZERO", 542, ""},
    {"LEQUAL_ONE", 543, ""},        {"GEQUAL_ONE", 544, ""},
    {"SMOOTH", 547, "Gouraud"},     {"FLAT", 548, "Flat"},
    {"OFFSET_0", 549, "0"},         {"OFFSET_1", 550, "1"},
    {"OFFSET_2", 551, "2"},         {"OFFSET_3", 552, "3"},
    {"OFFSET_4", 553, "4"},         {"OFFSET_5", 554, "5"},
    {"OFFSET_6", 555, "6"},         {"OFFSET_7", 556, "7"},
    {"NEVER", 557, "Never"},        {"LESS", 558, "Less"},
    {"EQUAL", 559, "Equal"},        {"LEQUAL", 560, "LessEqual"},
    {"GREATER", 561, "Greater"},    {"NOTEQUAL", 562, "NotEqual"},
    {"GEQUAL", 563, "GreaterEqual"}, {"CLAMP", 568, "Clamp"},
    {"REPEAT", 569, "Wrap"},        {"LINEAR", 566, "Linear"},
    {"POINT", 572, "Point"},        {nullptr, 0, nullptr},
};

// RS_NOT_SET equals the code of "UNDEFINED", so a cleared field reads back under that name.
// Texture names are only forgotten, not freed, since the record does not own them.
void RS_Reset(vpRenderState *rs) {
    for (int i = 0; i < RS_VALUE_COUNT; i++) rs->values[i] = RS_NOT_SET;
    for (int i = 0; i < RS_TEXTURES; i++) rs->Texture[i] = nullptr;
}

static const RSVar *find_var(const char *key) {
    for (const RSVar *v = vars; v->key; v++)
        if (strcmp(v->key, key) == 0) return v;
    return nullptr;
}

static const RSVal *find_val(const char *key) {
    for (const RSVal *v = vals; v->key; v++)
        if (strcmp(v->key, key) == 0) return v;
    return nullptr;
}

// Table words are tried first, then "0X" with a capital X and two digits: "0X1A" gives 1 * 16 + 10
// = 26. Further characters are ignored, and other text gives -1. The test of s[2] avoids reading
// beyond the end of a bare "0X".
int str_int_value(const char *s) {
    const RSVal *v = find_val(s);
    if (v) return v->code;
    if (s[0] == '0' && s[1] == 'X') {
        int hi = char_hexa(s[2]);
        int lo = s[2] ? char_hexa(s[3]) : 0;
        return hi * 16 + lo;
    }
    return -1;
}

// Values from 256 up are looked up as codes, giving null when there is no such row; 0 to 255
// become hexadecimal text. That text has a small "x", so it must be upcased before str_int_value
// accepts it.
const char *str_get_int_value_name(int v) {
    if (v >= 256) {
        for (const RSVal *r = vals; r->key; r++)
            if (r->code == v) return r->key;
        return nullptr;
    }
    if (v < 0) return nullptr;
    shexa[0] = '0';
    shexa[1] = 'x';
    shexa[2] = hexa_char(v >> 4);
    shexa[3] = hexa_char(v & 15);
    shexa[4] = 0;
    return shexa;
}

// The pointer leads into the global RS, so writing through it changes the current state.
// str_get_ptr_to_var_name goes the other way and recognizes only addresses inside RS.
int *str_ptr_to_var(const char *key) {
    const RSVar *v = find_var(key);
    return v ? &RS.values[v->index] : nullptr;
}

const char *str_d3d_translate_op(const char *key) {
    const RSVar *v = find_var(key);
    return v ? v->word : nullptr;
}

// Null also comes back for a known key whose flag bit 0 is clear: "MAG[0]" has a word in
// str_d3d_translate_op but none here.
const char *str_d3d_translate_op3(const char *key) {
    const RSVar *v = find_var(key);
    return (v && (v->flag & 1)) ? v->word : nullptr;
}

const char *str_d3d_translate_value(const char *key) {
    const RSVal *v = find_val(key);
    return v ? v->word : nullptr;
}

const char *str_get_ptr_to_var_name(int *slot) {
    for (const RSVar *v = vars; v->key; v++)
        if (&RS.values[v->index] == slot) return v->key;
    return nullptr;
}

// Reads the next word of a render-state section, case kept.
static char *rs_word(char *text, int *pos, int *start) { return vp_read_word(text, pos, start, false); }

static void rs_error(const char *word) {
    // The cut at 1000 characters keeps the closing quote: 11 characters before the word, 1000 of
    // it, the quote and the zero make 1013 of 1024 bytes.
    snprintf(s_tmp_error, sizeof s_tmp_error, "Error: RS:'%.1000s'", word);
}

// An unknown value or texture is reported and reading goes on, so s_tmp_error ends up with the
// last such message. A key whose value is missing ends the section at once with false.
bool str_get_RS(char *text, int *pos, CVertexProgram *program) {
    bool ok = true;
    char key[STR_BUFFER_SIZE];
    int start;
    char *w;
    while ((w = rs_word(text, pos, &start)) != nullptr) {
        if (w[0] == '[') {
            *pos = start;
            return ok;
        }
        str_upcase(w);
        // The key is copied before the value word is read, because the error reports further down
        // still need it.
        str_copy(key, w, (int)sizeof key);
        if (strstr(key, "TEXTURE[")) {
            int stage = -1;
            // The whole key is compared with the 16 accepted spellings, so "TEXTURE[16]" and
            // "TEXTURE[01]" both leave stage at -1.
            for (int k = 0; k < RS_TEXTURES; k++) {
                char name[32];
                snprintf(name, sizeof name, "TEXTURE[%d]", k);
                if (strcmp(name, key) == 0) stage = k;
            }
            if (stage < 0) {
                rs_error(key);
                ok = false;
                continue;
            }
            int save = *pos;
            // The texture name is not upcased, as it must match the declared name exactly, case
            // included.
            char *name = rs_word(text, pos, &start);
            if (!name || name[0] == '[') {
                // A missing texture name: the section ends here.
                *pos = name ? start : save;
                rs_error(key);
                return false;
            }
            char *found = nullptr;
            for (int k = 0; k < program->texture_count && k < VP_MAX_TEXTURES; k++)
                if (program->texture_names[k] && strcmp(program->texture_names[k], name) == 0)
                    found = program->texture_names[k];
            if (found) {
                // RS keeps the program's own pointer, not the word just read, so the entry is
                // valid only as long as the program's texture name is.
                RS.Texture[stage] = found;
            } else {
                rs_error(name);
                ok = false;
            }
            continue;
        }
        const RSVar *var = find_var(key);
        // An unknown key is passed over without an error, and the word after it is then read as a
        // key.
        if (!var) continue;
        int save = *pos;
        char *value = rs_word(text, pos, &start);
        if (!value || value[0] == '[') {
            // A key without its value: report the key and end the section
            // on the next section word.
            *pos = value ? start : save;
            rs_error(key);
            return false;
        }
        str_upcase(value);
        const RSVal *val = find_val(value);
        if (val) {
            RS.values[var->index] = val->code;
        } else if (value[0] == '0' && value[1] == 'X') {
            int hi = char_hexa(value[2]);
            int lo = value[2] ? char_hexa(value[3]) : 0;
            RS.values[var->index] = hi * 16 + lo;
        } else {
            // The field keeps its earlier value when the word is not understood.
            rs_error(value);
            ok = false;
        }
    }
    return ok;
}

// The table must hold one row per int of the record.
bool rs_tables_complete() { return vars_built; }
