// Operand translation: the target text of one operand of the shader
// language, the register list that keeps the text of every name for the rest
// of the pass, and the width helpers that keep GLSL assignments typed.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/strings.h"
#include "shader/emulator.h"
#include "shader/target_forms.h"
#include "shader/target_text.h"
#include "shader/toolkit.h"
#include "shader/vertex_program.h"

bool vp_word_match(const char *s, const char *word) {
    size_t n = strlen(word);
    for (const char *p = strstr(s, word); p; p = strstr(p + 1, word)) {
        bool left = p == s || !(isalnum((unsigned char)p[-1]) || p[-1] == '_');
        bool right = !(isalnum((unsigned char)p[n]) || p[n] == '_');
        if (left && right) return true;
    }
    return false;
}

// A line that takes no ";": one holding for, while, if or else as words, or
// a brace. Found inside longer names ("lightdiff", "transform"), the words
// would leave a statement without its ";" and the text would not compile.
bool vp_control_line(const char *s) {
    return vp_word_match(s, "for") || vp_word_match(s, "while") || vp_word_match(s, "if") ||
           vp_word_match(s, "else") || strchr(s, '{') || strchr(s, '}');
}

int vp_selector_pos(const char *s) {
    if (numb(s)) return -1;
    const char *d = strrchr(s, '.');
    if (!d || d == s) return -1;
    if (strchr(d, ']') || strchr(d, ')')) return -1;
    // Structure members ("o.t0.xy") count as names.
    for (const char *c = s; c < d; c++)
        if (!(isalnum((unsigned char)*c) || *c == '_' || *c == '[' || *c == ']' || *c == '.')) return -1;
    int n = (int)strlen(d + 1);
    if (n < 1 || n > 4) return -1;
    for (const char *c = d + 1; *c; c++)
        if (!strchr("xyzwrgba", *c)) return -1;
    if (isdigit((unsigned char)d[-1]) && !(d - s >= 2 && (isalpha((unsigned char)d[-2]) || d[-2] == '_'))) {
        // "2.x" is no operand; "r2.x" is.
        const char *b = d - 1;
        while (b > s && isdigit((unsigned char)b[-1])) b--;
        if (b == s || !(isalpha((unsigned char)b[-1]) || b[-1] == '_' || b[-1] == ']')) return -1;
    }
    return (int)(d - s);
}

int vp_table_find(const VPNameTable *t, const char *name) {
    for (int i = t->count - 1; i >= 0; i--)
        if (strcmp(t->names[i], name) == 0) return i;
    return -1;
}

bool vp_table_add(VPNameTable *t, const char *name) {
    if (vp_table_find(t, name) >= 0) return true;
    if (t->count >= 2048 || strlen(name) >= sizeof t->names[0]) return false;
    str_copy(t->names[t->count++], name, (int)sizeof t->names[0]);
    return true;
}

static const char *const kUseNames[6] = {"trigo_mod", "trigo_cst", "trigo_cst2", "trigo_cst3", "trigo_cst4",
                                         "zerocinq"};

static void mark_use(CVertexProgram *vp, const char *name) {
    for (int i = 0; i < 6; i++)
        if (strcmp(name, kUseNames[i]) == 0 && vp->current_pass >= 0 && vp->current_pass < VP_MAX_PASSES)
            vp->constant_use[vp->current_pass][i] = 1;
}

static char *pool_copy(const char *s) {
    char *p = newString();
    str_copy(p, s, STR_POOL_TEXT);
    return p;
}

static VPRegister *find_record(VPRegister *list, const char *key) {
    for (VPRegister *r = list; r; r = r->next)
        if (strcmp(r->name, key) == 0) return r;
    return nullptr;
}

static VPRegister *add_record(CVertexProgram *vp, VPRegister **list, int kind, const char *key, const char *text) {
    VPRegister *r = new VPRegister();
    memset(r, 0, sizeof *r);
    r->kind = kind;
    str_copy(r->name, key, (int)sizeof r->name);
    str_copy(r->text, text, (int)sizeof r->text);
    str_copy(r->assignment, vp->assignment_text, (int)sizeof r->assignment);
    // Keep creation order: append at the end.
    VPRegister **end = list;
    while (*end) end = &(*end)->next;
    *end = r;
    if (list == &vp->registers) vp->register_count++;
    return r;
}

// Free register by the pair rule; inside a macro both arrays must be free,
// outside one only a register a user function keeps is passed over.
static int choose_register(CVertexProgram *vp) {
    for (int p = 0; p < 32; p += 2)
        for (int k = p; k < p + 2; k++) {
            if (vp->registerInUse[k]) continue;
            if (vp->in_macro ? vp->registerTemp[k] != 0 : vp->registerTemp[k] == 666) continue;
            return k;
        }
    return -1;
}

char *CVertexProgram::var(char *operand, int declare) {
    for (int i = 0; i < 6; i++)
        if (strcmp(operand, kUseNames[i]) == 0) mark_use(this, operand);

    // Pixel vectors pass unchanged.
    if (pixel_shader) {
        char cut[256];
        str_copy(cut, operand, (int)sizeof cut);
        char *d = strchr(cut, '.');
        if (d) *d = 0;
        if (is_psvector(cut) >= 0) return pool_copy(operand);
    }

    const char *unsig = operand[0] == '-' ? operand + 1 : operand;
    if (operand[0] == '1' && operand[1] == '-') unsig = operand + 2;
    // The name is asked without its sign; the report names the operand whole.
    if (check_names && isdefined(unsig) == -1) report_undefined(operand);

    // Names held by the code translation itself.
    {
        char cut[256];
        str_copy(cut, operand, (int)sizeof cut);
        char *b = strchr(cut, '[');
        if (b) *b = 0;
        if (vp_table_find(&matrixLocals, cut) >= 0) return operand;
        if (!strchr(operand, '[') && vp_table_find(&localNames, operand) >= 0) return operand;
    }

    // GLSL cannot subtract a float from the int 1: there one minus an
    // operand is written "(1.0-x)", a compile failure otherwise.
    const bool glsl = api == 1 && model2x;
    int sign = 0;
    const char *base = operand;
    if (base[0] == '-') {
        sign = 1;
        base++;
        if (vp_table_find(&localNames, base) >= 0) return operand;
    } else if (base[0] == '1' && base[1] == '-') {
        sign = 2;
        base += 2;
        // One minus a float local is read under the local's name too.
        if (glsl && vp_table_find(&localNames, base) >= 0) {
            char *r = newString();
            snprintf(r, STR_POOL_TEXT, "(1.0-%s)", base);
            return r;
        }
    }

    if (numb(base)) {
        char *r = newString();
        bool dot = strchr(operand, '.') || strchr(operand, 'e') || strchr(operand, 'E');
        if (sign == 2 && glsl) snprintf(r, STR_POOL_TEXT, "(1.0-%s%s)", base, dot ? "" : ".0");
        else if (api == 0) snprintf(r, STR_POOL_TEXT, dot ? "%sf" : "%s.0f", operand);
        else snprintf(r, STR_POOL_TEXT, dot ? "%s" : "%s.0", operand);
        return r;
    }

    static const struct {
        const char *name, *text, *flag;
    } builtins[] = {{"SCALAR_ZERO", "trigo_cst.x", "trigo_cst"},   {"SCALAR_ONE", "trigo_cst.z", "trigo_cst"},
                    {"SCALAR_PI", "trigo_cst.w", "trigo_cst"},     {"SCALAR_HALF", "trigo_cst2.w", "trigo_cst2"},
                    {"SCALAR_1DIV3", "trigo_cst3.x", "trigo_cst3"}, {"SCALAR_1DIV10", "trigo_cst3.w", "trigo_cst3"},
                    {"SCALAR_1DIV5", "trigo_cst4.y", "trigo_cst4"}, {"SCALAR_1DIV4", "trigo_cst4.w", "trigo_cst4"}};
    char work[256];
    str_copy(work, base, (int)sizeof work);
    for (auto &b : builtins)
        if (strcmp(base, b.name) == 0) {
            mark_use(this, b.flag);
            str_copy(work, b.text, (int)sizeof work);
        }
    if (strcmp(base, "SPRITEZVALUE") == 0 || strcmp(base, "ZSCALE") == 0)
        return pool_copy(api == 1 ? "0.00002" : "0.00002f");

    // Temporary registers.
    if (work[0] == 'r' && isdigit((unsigned char)work[1])) {
        int n = work[1] - '0';
        int len = 2;
        if (isdigit((unsigned char)work[2])) {
            int two = n * 10 + (work[2] - '0');
            if ((two <= 11) || (two <= 16 && model2x) || (two >= 17 && two <= 31 && model3)) {
                n = two;
                len = 3;
            } else {
                len = 3;  // read by the first digit alone
            }
        }
        registerEverUsed[n] = 1;
        if (!(in_macro && n <= 11)) registerInUse[n] = 1;
        char *r = newString();
        const char *rest = work + len;
        if (sign == 1) snprintf(r, STR_POOL_TEXT, "-r%d%s", n, rest);
        else if (sign == 2) snprintf(r, STR_POOL_TEXT, glsl ? "(1.0 - r%d%s)" : "1 - r%d%s", n, rest);
        else snprintf(r, STR_POOL_TEXT, "r%d%s", n, rest);
        return r;
    }

    // Name, index and selector.
    char name[256], swz[64] = "", index[256] = "";
    str_copy(name, work, (int)sizeof name);
    char *br = strchr(name, '[');
    if (br) {
        char *close = strrchr(name, ']');
        if (close) {
            const char *after = strchr(close, '.');
            if (after) str_copy(swz, after, (int)sizeof swz);
            *close = 0;
            str_copy(index, br + 1, (int)sizeof index);
        }
        *br = 0;
    } else {
        char *d = strchr(name, '.');
        if (d) {
            str_copy(swz, d, (int)sizeof swz);
            *d = 0;
        }
    }
    // Where arrays are declared one entry per element (name0, name1 ...), a
    // written index names that element's own entry, and a computed one
    // counts from the first element's.
    if (index[0] && !pixel_shader)
        if (const char *element = split_element(name, index)) {
            if (str_int(index) && strlen(index) <= 5) index[0] = 0;
            str_copy(name, element, (int)sizeof name);
        }
    char idx_text[264] = "";  // "[" index "]", the index text whole
    // The register forms read an element of a computed index relative to
    // the address register, from the array's first element's slot.
    const bool registers_form = api == 2 || (api == 0 && !model3);
    bool relative = false;
    if (index[0]) {
        if (str_int(index)) {
            snprintf(idx_text, sizeof idx_text, "[%s]", index);
        } else {
            int t = statement_register(work);
            char tn[16];
            snprintf(tn, sizeof tn, "r%d.x", t);
            CList<Code> *at = current_list ? current_list : &vs_body[0];
            unsigned char keep_scalar = scalar_mode;
            scalar_mode = 1;
            char *res = compile(index, tn, at);
            scalar_mode = keep_scalar;
            for (int k = 0; k < 32; k++)
                if (registerTemp[k] == 1) registerTemp[k] = 0;
            char line[300];
            if (api == 1 && model2x) {
                // GLSL indexes arrays with integers.
                snprintf(idx_text, sizeof idx_text, "[int(%.60s)]", res);
            } else if (api == 1) {
                snprintf(line, sizeof line, "ARL A0.x,%.60s", res);
                AddLine(at, line);
                snprintf(idx_text, sizeof idx_text, "[A0.x]");
            } else if (api == 0 && model3) {
                snprintf(idx_text, sizeof idx_text, "[%.60s]", res);
            } else if (api == 0) {
                snprintf(line, sizeof line, "%s a0.x,%.60s", model2x ? "mova" : "mov", res);
                AddLine(at, line);
                relative = true;
            } else {
                if (cpu_program) cpu_program->Add(EVP_MOV, "a0.x", res, nullptr);
                relative = true;
            }
        }
    }

    const char *found = nullptr;
    VPRegister *rec = nullptr;
    if (in_macro) rec = find_record(macro_registers, name);
    if (!rec) rec = find_record(registers, name);
    if (rec) {
        if (!in_macro && check_names) rec->uses++;
        found = rec->text;
    } else if (!pixel_shader && is_constant(name)) {
        // The register forms name the parameter's slot. (The CPU programs
        // read their constants by slot too: a name would give their
        // instruction no register.)
        char slot[32];
        snprintf(slot, sizeof slot, "c%d", found_index);
        found = add_record(this, &registers, 1, name, registers_form ? slot : name)->text;
    } else if (pixel_shader && (is_ps_constant(name) || is_ps_matrix(name))) {
        char slot[32];
        snprintf(slot, sizeof slot, "c%d", found_index);
        found = add_record(this, &registers, 1, name, api == 0 && !model3 ? slot : name)->text;
    } else if (VPRegisterPair *o = is_output(name)) {
        found = add_record(this, &registers, 4, name, o->translation)->text;
    } else if (VPRegisterPair *i = is_input(name)) {
        found = add_record(this, &registers, 3, name, i->translation)->text;
    } else {
        int k = choose_register(this);
        char tn[16];
        if (k < 0) {
            // No register left: the name is reported.
            report_undefined(name);
            str_copy(tn, "r0", (int)sizeof tn);
        } else {
            snprintf(tn, sizeof tn, "r%d", k);
            registerEverUsed[k] = 1;
            if (in_macro) registerTemp[k] = 1;
            else {
                registerInUse[k] = 1;
                temp_count++;
                allocationCount++;
            }
        }
        // Under model 3 a name must be declared before it is read.
        if (model3 && !declare && !in_macro) error_marks[VP_ERR_SYNTAX] = 1;
        found = add_record(this, in_macro ? &macro_registers : &registers, 2, name, tn)->text;
    }

    char *r = newString();
    const char *pre = sign == 1 ? "-" : sign == 2 ? (glsl ? "(1.0-" : "1-") : "";
    // Room for the longest parts: a longer operand than the pool's texts is
    // reported below rather than cut silently.
    char full[400];
    if (relative && strncmp(found, "c", 1) == 0 && str_int(found + 1))
        snprintf(full, sizeof full, "%sc[%s+a0.x]%s", pre, found + 1, swz);
    else snprintf(full, sizeof full, "%s%s%s%s%s", pre, found, idx_text, swz, sign == 2 && glsl ? ")" : "");
    if (strlen(full) >= STR_POOL_TEXT) error_marks[VP_ERR_SYNTAX] = 1;
    str_copy(r, full, STR_POOL_TEXT);
    return r;
}

// Components of a GLSL input attribute.
static int attribute_width(const char *s) {
    if (strncmp(s, "VertexNormal", 12) == 0) return 3;
    if (strncmp(s, "MultiTexCoord", 13) == 0) return 2;
    // Vertex-stream members of the Direct3D and Metal inputs.
    if (!strcmp(s, "i.v3") || !strcmp(s, "i.v4") || !strncmp(s, "float3(", 7)) return 3;
    if (!strcmp(s, "i.v7") || !strcmp(s, "i.v8") || !strcmp(s, "i.v9") || !strcmp(s, "i.v10") ||
        !strncmp(s, "float2(", 7))
        return 2;
    return 0;
}

int CVertexProgram::operand_width(const char *text) {
    const char *t = text;
    // One minus an operand is written in parentheses, so that it stays one
    // operand inside a product or a difference.
    char inner[256];
    size_t n = strlen(t);
    if (n > 0 && t[n - 1] == ')' && (strncmp(t, "(1.0-", 5) == 0 || strncmp(t, "(1.0 - ", 7) == 0)) {
        int skip = t[4] == '-' ? 5 : 7;
        snprintf(inner, sizeof inner, "%.*s", (int)(n - 1 - (size_t)skip), t + skip);
        t = inner;
    }
    if (t[0] == '-') t++;
    else if (strncmp(t, "1.0-", 4) == 0) t += 4;
    else if (strncmp(t, "1.0 - ", 6) == 0) t += 6;
    if (numb(t)) return 1;
    if (strcmp(t, "A0.x") == 0) return 1;
    // The depth output is one float.
    if (VPRegisterPair *depth = is_output("Depth"))
        if (depth->translation && strcmp(t, depth->translation) == 0) return 1;
    int sp = vp_selector_pos(t);
    if (sp >= 0) return (int)strlen(t + sp + 1);
    if (vp_table_find(&localNames, t) >= 0) return 1;
    char cut[256];
    str_copy(cut, t, (int)sizeof cut);
    char *b = strchr(cut, '[');
    bool indexed = b != nullptr;
    if (b) *b = 0;
    if (vp_table_find(&matrixLocals, cut) >= 0) return 16;
    for (int k = 0; k < 4; k++)
        if (function_params[k][0] && strcmp(cut, function_params[k]) == 0) {
            int kind = function_param_kinds[k];
            if (kind >= 5) kind -= 4;
            if (kind >= 1 && kind <= 4) return kind;
        }
    int aw = attribute_width(cut);
    if (aw) return aw;
    if (api == 0 && !model3 && !pixel_shader) {
        // The streams of the assembly vertex program: normals of three
        // components, texture coordinates of two.
        if (!strcmp(cut, "v3") || !strcmp(cut, "v4")) return 3;
        if (!strcmp(cut, "v7") || !strcmp(cut, "v8") || !strcmp(cut, "v9") || !strcmp(cut, "v10")) return 2;
    }
    if (strcmp(cut, "WIndices") == 0 || strcmp(cut, "Weights") == 0) return 4;
    if (!pixel_shader && is_constant(cut)) {
        int k = constant_kinds[found_index] & 0xffff;
        if (k == 1) return 16;
        if (k == 3) return 1;
        return 4;
    }
    if (pixel_shader && is_ps_matrix(cut)) return 16;
    (void)indexed;
    return 4;
}

// "D = T" with T fitted to D's width: GLSL converts no vector width to
// another by assignment, so a line of two widths would not compile.
void CVertexProgram::emit_assign(CList<Code> *list, const char *dest, const char *rhs, int rhs_width) {
    // The move of the other forms: the text as it stands, the move
    // instruction, or the CPU program's move.
    if (!(api == 1 && model2x)) {
        char buf[600];
        if (api == 2) {
            if (cpu_program) cpu_program->Add(EVP_MOV, dest, rhs, nullptr);
            return;
        }
        if (api == 0 && model3) snprintf(buf, sizeof buf, "%.80s = %.500s", dest, rhs);
        else snprintf(buf, sizeof buf, "%s %.80s,%.500s", api == 0 ? "mov" : "MOV", dest, rhs);
        AddLine(list, buf);
        return;
    }
    char d[256], r[512];
    str_copy(d, dest, (int)sizeof d);
    str_copy(r, rhs, (int)sizeof r);
    int n = operand_width(d);
    if (rhs_width == 16 || n == 16 || rhs_width == n) {
    } else if (rhs_width == 1 && n > 1) {
        char w[512];
        snprintf(w, sizeof w, "vec%d(%.490s)", n, r);
        str_copy(r, w, (int)sizeof r);
    } else if (rhs_width > n) {
        char w[512];
        vp_narrow(r, n, w, (int)sizeof w);
        str_copy(r, w, (int)sizeof r);
    } else if (vp_selector_pos(d) < 0) {
        char w[256];
        vp_narrow(d, rhs_width, w, (int)sizeof w);
        str_copy(d, w, (int)sizeof d);
    } else {
        error_marks[VP_ERR_MODIFIERS] = 1;
    }
    char buf[600];
    snprintf(buf, sizeof buf, "%.80s = %.500s", d, r);
    AddLine(list, buf);
}

char *CVertexProgram::translate_operand(char *argument, const char *selector, CList<Code> *list) {
    if (str_simple(argument)) return var(argument, 0);
    int k = statement_register(argument);
    char *name = newString();
    snprintf(name, STR_POOL_TEXT, "r%d%s", k, selector ? selector : "");
    return compile(argument, name, list);
}
