// Local declarations, initialisers and parameter lists.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "script/script_diag.h"
#include "script/script_internal.h"
#include "script/script_strings.h"
#include "script/script_text_rewrite.h"

// Accepts digits, parentheses and the four operators, without blanks or names. An operator inside
// the text needs a digit or a parenthesis on both sides, so "4*3" passes and "2+-3" does not. A
// leading sign passes here, and the caller then refuses the negative size.
bool validdefarray(const char *text) {
    int n = (int)strlen(text);
    if (n == 0) return false;
    for (int i = 0; i < n; i++) {
        char c = text[i];
        if (!strchr("0123456789-+/*()", c)) return false;
        if ((c == '-' || c == '+' || c == '/' || c == '*') && i > 0 && i < n - 1) {
            if (!strchr("0123456789()", text[i - 1]) || !strchr("0123456789()", text[i + 1])) return false;
        }
    }
    return true;
}

// A dimension text's leading integer. An integer past the int range reads
// as past every limit instead of wrapping into a size that looks valid.
static long LeadingInteger(const char *text) { return strtol(text, nullptr, 10); }

bool ScriptArrayDimensions(const char *line, int *dim1, int *dim2) {
    char first[1024];
    char *a = rs_str_return_crochets(line);
    rs_copy(first, a ? a : "", 1024);
    char *b = rs_str_return_crochets_dim2(line);
    // A first size with invalid characters becomes 0, and an invalid second one becomes -1, so
    // both end in the same diagnostic below. Without a second bracket the second size is 1.
    long d1 = validdefarray(first) ? LeadingInteger(first) : 0, d2 = 1;
    if (b) {
        d2 = validdefarray(b) ? LeadingInteger(b) : -1;
    } else if (validdefarray(first) && strpbrk(first, "+-*/")) {
        bool overflow = false;
        // Arithmetic is worked out only when there is no second bracket: "[4*3]" gives 12. An
        // overflow is turned into LONG_MAX so that the size limit below refuses it.
        d1 = evalueexpressionsimple(first, 0, (int)strlen(first), &overflow);
        if (overflow) d1 = LONG_MAX;
    }
    // Brackets past the second are not read.
    if (d1 < 1 || d2 < 1) {
        AddDebug2("error defining array...", line);
        return false;
    }
    // Checked while the sizes are still long, before they are narrowed to int. On either failure
    // dim1 and dim2 are left as the caller set them.
    if (ScriptArrayTooLarge(d1, d2)) {
        AddDebug2("array too large...", line);
        return false;
    }
    *dim1 = (int)d1;
    *dim2 = (int)d2;
    return true;
}

bool ScriptStructureCount(char *name, const char *line, int *count) {
    long n = 1;
    // The name is cut in place at its bracket: "p[5]" leaves "p" in name and gives a count of 5.
    // The cut happens even when the count is refused afterwards, and a name without a bracket
    // counts as 1.
    char *bracket = strchr(name, '[');
    if (bracket) {
        // The number after the first "[" is the count; later brackets are
        // not read, and brackets without a number leave the count at 1.
        char *end = nullptr;
        long written = strtol(bracket + 1, &end, 10);
        if (end != bracket + 1) n = written;
        *bracket = 0;
    }
    // A negative count would reach the allocation as a size.
    if (n < 0) {
        AddDebug2("error defining array...", line);
        return false;
    }
    if (ScriptArrayTooLarge(n, 1)) {
        AddDebug2("array too large...", line);
        return false;
    }
    *count = (int)n;
    return true;
}

// No range is checked here: a zero, negative or huge number is returned as read, and the caller
// has to judge it.
long ScriptFieldLength(const char *text) { return LeadingInteger(text); }

// Collects one declaration from the marked place up to its semicolon, as a single line without
// comments. The caller must free the result. Null means the wrong file mode or a misplaced
// character; the second has already been reported.
char *regetaffectation(VirtualTextFile *file, bool array) {
    if (file->mode != 2) return nullptr;
    int i = file->mark_position;
    int line = file->mark_line;
    char *out = (char *)malloc(32768);
    int o = 0;
    bool quote = false, after_equal = false, comment = false;
    int braces = 0;
    for (; i < file->length; i++) {
        char c = file->text[i];
        // Lines are counted on the carriage return alone and line feeds are dropped, so a CR LF
        // pair counts once. Neither reaches the output, which is what puts the declaration on one
        // line. A line's end also ends its comment.
        if (c == 13) {
            line++;
            comment = false;
            continue;
        }
        if (c == 10) continue;
        if (comment) continue;
        // A comment starts only outside quotes, so a "#" or "//" within a quoted text is kept.
        if (!quote && (c == '#' || (c == '/' && file->text[i + 1] == '/'))) {
            comment = true;
            continue;
        }
        if (c == '"') quote = !quote;
        // The checks start after the first "=", to notice a missing semicolon before the next
        // statement is swallowed. For an array, only number characters may stand inside the
        // braces. Otherwise, only blanks, quotes, "=" and ";" may stand outside braces, so a
        // letter there ends the reading.
        if (after_equal && !quote) {
            const int open_braces = braces;  // before this character: a closing brace is inside
            if (c == '{') braces++;
            else if (c == '}') braces--;
            bool accepted;
            if (array) accepted = braces <= 0 || strchr("0123456789\t ,.;={}", c) != nullptr;
            else accepted = braces > 0 || open_braces > 0 || strchr("\t \";=", c) != nullptr;
            if (!accepted) {
                out[o] = 0;
                // The text is cut at its "=" so that the message shows only the declared part. The
                // file is left at the refused character, not after it.
                char *eq = strchr(out, '=');
                if (eq) *eq = 0;
                rs_str_clean21(out);
                AddDebug(array ? "missing semi-colon or erronous array content definition"
                               : "missing semi-colon or erronous string content definition",
                         out);
                free(out);
                file->position = i;
                file->line = line;
                return nullptr;
            }
        }
        if (c == '=') after_equal = true;
        // Characters past the buffer's limit are dropped, but the scan goes on to the semicolon,
        // so the file position is still right afterwards.
        if (o < 32766) out[o++] = c;
        if (c == ';' && !quote) break;
    }
    out[o] = 0;
    // Reading continues after the semicolon, or at the end of the file when none was found.
    file->position = i < file->length ? i + 1 : file->length;
    file->line = line;
    // Blanks after the '=' go (outside strings), so that quoted texts on
    // lines of their own meet; then two quoted texts written one after the
    // other join into one.
    rs_str_clean00(out);
    // Joins the texts in place by dropping each pair of adjoining quotes, so "ab""cd" becomes
    // "abcd". The write pointer never passes the read pointer.
    char *w = out;
    for (char *p = out; *p; p++) {
        if (p[0] == '"' && p[1] == '"') {
            p++;
            continue;
        }
        *w++ = *p;
    }
    *w = 0;
    return out;
}

static bool LocalExists(Fonction *f, const char *n) { return f->QuelleVariable(n) >= 0; }

// Declares one local name by the type words of the line; returns the kind
// of initialiser it takes (0 none, 1 number, 2 vector, 3 text).
static int DeclareLocal(Fonction *f, const char *line, const char *n, bool is_array, int dim1, int dim2) {
    int init = 0;
    // A name already used by a local or a global is refused with -1, which tells the caller to
    // skip the initialiser too.
    if (LocalExists(f, n)) {
        AddDebug("redefinition of variable", n);
        return -1;
    }
    if (f->QuelleVariableGlobale(n) >= 0) {
        AddDebug("redefinition of variable (conflict)", n);
        return -1;
    }
    // The type words are looked for in the whole line and not beside the name. In "int a, b;" the
    // part holding b has no type of its own and finds "int " this way.
    if (strstr(line, "hash ")) {
        int before = f->nvars;
        // The name is duplicated because n is a buffer on the caller's stack. The count is
        // compared before and after, so the start value is set only if a variable was really
        // added.
        f->NewVar(rs_strdup(n), VAR_HASH);
        if (f->nvars > before) f->locals[f->nvars - 1].initial_int = -1;
    }
    if (strstr(line, "vector ")) {
        if (is_array) f->NewStruct1(rs_strdup(n), "vector", dim1, dim2);
        else f->NewStruct(rs_strdup(n), "vector", 1);
        // Only a single vector takes an initialiser; arrays of vectors and matrices take none.
        init = is_array ? 0 : 2;
    }
    if (strstr(line, "matrix ")) {
        if (is_array) f->NewStruct1(rs_strdup(n), "matrix", dim1, dim2);
        else f->NewStruct(rs_strdup(n), "matrix", 1);
        init = 0;
    }
    if (strstr(line, "float ")) {
        if (is_array) f->NewVar1(rs_strdup(n), VAR_FLOAT_ARRAY, dim1, dim2);
        else f->NewVar(rs_strdup(n), VAR_FLOAT);
        // A second dimension of 2 or more rules out an initialiser. Single variables arrive with
        // dim2 at 1 and so accept one.
        init = dim2 < 2 ? 1 : 0;
    }
    if (strstr(line, "int ")) {
        if (is_array) f->NewVar1(rs_strdup(n), VAR_INT_ARRAY, dim1, dim2);
        else f->NewVar(rs_strdup(n), VAR_INT);
        init = dim2 < 2 ? 1 : 0;
    }
    // The pointer form is tested first, since "char *" also contains "char " and would otherwise
    // be tried as a fixed buffer. A fixed buffer gets dim1 bytes and takes no initialiser.
    if (strstr(line, "char* ") || strstr(line, "char *")) {
        f->NewVar(rs_strdup(n), VAR_STRING);
        init = 3;
    } else if (strstr(line, "char ") && is_array) {
        int before = f->nvars;
        f->NewVar(rs_strdup(n), VAR_STRING);
        if (f->nvars > before) {
            Variable *v = &f->locals[f->nvars - 1];
            MakeTextBuffer(v, dim1);
        }
        init = 0;
    }
    return init;
}

void rs_function_get_def(VirtualTextFile *file, Fonction *f) {
    file->position = file->mark_position;
    file->line = file->mark_line;
    char line[512] = {0};
    file->GetS(line, 512);
    char probe[512];
    // The blank test runs on a copy, because cleaning changes the text and the original is still
    // needed.
    rs_copy(probe, line, 512);
    rs_str_clean(probe);
    if (!probe[0]) return;
    // Tabs become blanks because the type tests look for a word followed by a blank, such as "int
    // ".
    for (char *c = line; *c; c++)
        if (*c == '\t') *c = ' ';
    rs_cut_comment(line, false);
    // Only the first declaration of the line.
    int semi = rs_str_char_gui(line, ';');
    // The semicolon itself is kept, since the checks below use it to tell a finished declaration
    // from one that runs on.
    if (semi >= 0) line[semi + 1] = 0;
    bool has_equal = strchr(line, '=') != nullptr;
    int dim1 = 1, dim2 = 1;
    bool is_array = rs_str_char_gui(line, '[') >= 0;
    // A list of names is read from its first line alone.
    const bool list = !has_equal && rs_str_char_gui(line, ',') >= 0;
    if (!list && !strchr(line, ';')) {
        // The declaration runs over several lines; what follows its ';' on
        // the last of them is passed over, as after a one-line declaration.
        file->position = file->mark_position;
        // GetS has already consumed the first line, so position and line go back to the mark and
        // the declaration is read again from its start.
        file->line = file->mark_line;
        char *joined = regetaffectation(file, is_array);
        if (!joined) return;
        rs_copy(line, joined, 512);
        free(joined);
        char rest[512];
        file->GetS(rest, 512);
        // Looked up again, because the "=" may stand on a line that was not read the first time.
        has_equal = strchr(line, '=') != nullptr;
    }
    if (is_array && !ScriptArrayDimensions(line, &dim1, &dim2)) return;
    if (list) {
        // Each part between commas gives one name: "int a, b;" is split into "int a" and " b", and
        // the name is taken from the end of each. A part without a name is skipped. Lists never
        // carry initialisers, as they are recognised by having no "=".
        int end = rs_str_char(line, ';');
        if (end < 0) end = (int)strlen(line);
        int p = 0;
        while (p < end) {
            int q = p;
            while (q < end && line[q] != ',') q++;
            char part[256];
            rs_copy(part, line + p, q - p + 1 < 256 ? q - p + 1 : 256);
            char n[256];
            rs_name_before(part, (int)strlen(part), n, 256);
            rs_str_clean(n);
            if (n[0]) DeclareLocal(f, line, n, is_array, dim1, dim2);
            p = q + 1;
        }
        // These checks come after the names were declared, so the variables exist even when a
        // diagnostic follows.
        if (rs_str_char_count(line, '[') != rs_str_char_count(line, ']')) AddDebug2("missing or failed hooks...", line);
        else if (!strchr(line, ';')) AddDebug2("missing semicolon...", line);
        return;
    }
    // Finds where the name ends: at the bracket, the "=" or the semicolon. In "int k = 5;" the "="
    // is at 6, the blank before it moves the cut to 5, and the name read backwards from there is
    // "k".
    int cut;
    if (is_array) cut = rs_str_char(line, '[');
    else if (has_equal) cut = rs_str_char(line, '=');
    else cut = rs_str_char_gui(line, ';');
    if (cut < 0) cut = (int)strlen(line);
    while (cut > 0 && (line[cut - 1] == ' ' || line[cut - 1] == '\t')) cut--;
    char n[256];
    rs_name_before(line, cut, n, 256);
    rs_str_clean(n);
    if (!n[0]) return;
    int before = f->nvars;
    int init = DeclareLocal(f, line, n, is_array, dim1, dim2);
    if (init < 0) return;
    if (rs_str_char_count(line, '[') != rs_str_char_count(line, ']')) {
        AddDebug2("missing or failed hooks...", line);
        return;
    }
    if (!strchr(line, ';')) {
        AddDebug2("missing semicolon...", line);
        return;
    }
    // If no variable was added, the last local would be some other variable, and the initialiser
    // would overwrite it.
    if (!has_equal || f->nvars == before) return;
    Variable *v = &f->locals[f->nvars - 1];
    const char *value = strchr(line, '=') + 1;
    char expr[512];
    int k = 0;
    while (value[k] && value[k] != ';' && k < 511) {
        expr[k] = value[k];
        k++;
    }
    expr[k] = 0;
    if (init == 1 && !is_array) {
        char trimmed[512];
        rs_copy(trimmed, expr, 512);
        rs_str_clean(trimmed);
        if (!trimmed[0]) {
            AddDebug("error in definition...", line);
            return;
        }
        // The test uses the text with its blanks. "int k=5;" is plain and sets the start value
        // directly, while "int k = 5;" has a leading blank and becomes an assignment statement, as
        // "-5" or "a+1" would.
        bool plain = expr[0] != 0 && strspn(expr, "0123456789.") == strlen(expr);
        if (plain) {
            if (v->kind == VAR_FLOAT) sscanf(expr, "%f", &v->initial_float);
            else sscanf(expr, "%d", &v->initial_int);
        } else {
            // Without its blanks, as the function reader gives every
            // statement to the compiler.
            f->AddOperation(TYPE_OPERATION, n, "=", trimmed);
        }
    } else if (init == 1 && is_array && dim2 < 2) {
        const char *brace = strchr(value, '{');
        if (!brace) return;
        int count = 0;
        int capacity = dim1;
        bool is_float = v->kind == VAR_FLOAT_ARRAY;
        const char *p = brace + 1;
        // Every item is counted, but only the first dim1 are stored, so a list that is too long
        // cannot write past the array. A comma before the closing brace adds no item.
        while (*p && *p != '}') {
            char item[64];
            int m = 0;
            while (p[m] && p[m] != ',' && p[m] != '}') m++;
            rs_copy(item, p, m + 1 < 64 ? m + 1 : 64);
            if (count < capacity) {
                if (is_float) sscanf(item, "%f", &v->float_storage[count]);
                else sscanf(item, "%d", &v->int_storage[count]);
            }
            count++;
            p += m;
            if (*p == ',') p++;
        }
        int declared = 0;
        char *a = rs_str_return_crochets(line);
        if (a) sscanf(a, "%d", &declared);
        // The number of items must equal the written size. "int a[3]={1,2};" counts 2 against 3
        // and is reported; the two values are already in the storage, but no initial data is
        // recorded.
        if (count != declared) {
            AddDebug("number of data do not match definition...", line);
            return;
        }
        int bytes = count * 4;
        // A separate copy of the filled storage is kept, so the start values survive later changes
        // to the array. Ints and floats both take 4 bytes, so three elements make 12.
        v->initial_data = malloc(bytes);
        memcpy(v->initial_data, is_float ? (void *)v->float_storage : (void *)v->int_storage, bytes);
        v->initial_bytes = (int16_t)bytes;
    } else if (init == 2) {
        const char *brace = strchr(value, '{');
        if (brace) {
            // Missing components stay 0 and those past the third are ignored: "{1,2}" gives 1, 2,
            // 0.
            float xyz[3] = {0, 0, 0};
            const char *p = brace + 1;
            for (int c = 0; c < 3 && *p && *p != '}'; c++) {
                xyz[c] = (float)atof(p);
                while (*p && *p != ',' && *p != '}') p++;
                if (*p == ',') p++;
            }
            memcpy(v->float_storage, xyz, sizeof(xyz));
        } else {
            // Without braces the value is an expression, so it becomes an assignment statement to
            // be run instead of a start value.
            rs_str_clean(expr);
            f->AddOperation(TYPE_OPERATION, n, "=", expr);
        }
    } else if (init == 3) {
        char *q = rs_str_return_guillemet(line);
        if (q) {
            // size and bound both count the terminator: "abc" gives 4. Without a quoted text the
            // variable stays as it was declared.
            v->string_value = NewTextCopy(q);
            v->size = (int16_t)(strlen(q) + 1);
            v->bound = (int32_t)strlen(q) + 1;
        }
    }
}

// The type word must open the part, unlike in DeclareLocal. A type of -1 marks a kind that is no
// structure; 0 is a vector and 1 a matrix. When no word fits, null is returned and kind and type
// are not written.
static const char *ParamType(const char *part, int *kind, int *type) {
    static const struct {
        const char *word;
        size_t length;
        int kind, type;
    } words[] = {{"int ", 4, VAR_INT, -1},       {"char* ", 6, VAR_STRING, -1}, {"char * ", 7, VAR_STRING, -1},
                 {"char *", 6, VAR_STRING, -1},  {"char*", 5, VAR_STRING, -1},  {"float ", 6, VAR_FLOAT, -1},
                 {"vector ", 7, VAR_STRUCT, 0}, {"matrix ", 7, VAR_STRUCT, 1}};
    for (auto &w : words)
        if (w.word[0] == part[0] && strncmp(part, w.word, w.length) == 0) {
            *kind = w.kind;
            *type = w.type;
            return w.word;
        }
    return nullptr;
}

// Replaces the function's parameters with those of the list. The result is true only if every part
// names a type. An empty list counts as one empty part, so it gives false and leaves no
// parameters.
bool TraitementDefinitionDeParametres(Fonction *f, char *list) {
    // Split at commas; a part may start with blanks.
    char copy[1024];
    rs_copy(copy, list, 1024);
    char *parts[64];
    int nparts = 0;
    char *p = copy;
    while (nparts < 64) {
        while (*p == ' ' || *p == '\t') p++;
        parts[nparts++] = p;
        char *c = strchr(p, ',');
        if (!c) break;
        *c = 0;
        p = c + 1;
    }
    // Each part's type and name, up to the first part that names no type.
    struct Typed {
        int kind, type;
        const char *name;
    } typed[64];
    int ntyped = 0;
    int total = 0;
    for (; ntyped < nparts; ntyped++) {
        Typed &t = typed[ntyped];
        const char *part = parts[ntyped];
        if (!ParamType(part, &t.kind, &t.type)) break;
        // The name starts after the last blank or the last star, whichever comes later, so "int k"
        // gives "k" and "char *s" gives "s".
        const char *blank = strrchr(part, ' ');
        const char *star = strrchr(part, '*');
        const char *at = blank > star ? blank : star;
        t.name = at ? at + 1 : part;
        total += (int)strlen(t.name) + 1;
    }
    // The lengths are added up before allocating, so one block has room for all names with their
    // terminators. "int a, float bc" needs 2 + 3 = 5 bytes and gets 6.
    free(f->param_text);
    f->param_text = (char *)malloc(total + 1);
    f->param_text_used = 0;
    f->nparams = 0;
    for (int i = 0; i < ntyped; i++) {
        // Past the limit the list is refused, but the parameters accepted so far stay in place.
        if (f->nparams >= SCRIPT_MAX_PARAMS) {
            AddDebug("Maximum number of parameters.", f->name);
            return false;
        }
        char pname[256];
        rs_copy(pname, typed[i].name, 256);
        // The slot is reset to a default Variable first, so nothing from an earlier use remains in
        // the fields that are not set below.
        Variable *v = &f->params[f->nparams];
        *v = Variable();
        v->kind = typed[i].kind;
        if (typed[i].type >= 0) {
            v->struct_type = typed[i].type;
            // A vector takes 12 bytes, three floats of 4 bytes each.
            v->size = typed[i].type == 0 ? 12 : 64;
        }
        v->owns_storage = 0;
        v->name = f->NewStringP(pname);
        f->nparams++;
        // A clash with a local name is only reported; the parameter is kept and the list goes on.
        if (f->QuelleVariable(pname) >= 0) AddDebug("redefinition of variable in parameters", pname);
    }
    // A part that names no type ends the list there.
    return ntyped == nparts;
}
