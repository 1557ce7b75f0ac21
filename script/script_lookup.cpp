// Name resolution: locals, parameters, globals, built-ins, classes,
// functions, string functions; two-dimensional element accesses.
#include <cstdio>
#include <cstring>

#include "script/script_internal.h"
#include "script/script_strings.h"

// Turns names in script text into positions in the tables a function is bound to, and rewrites
// double-indexed array accesses as single-indexed ones. The lookups compare whole names, take the
// first match and answer -1 or null when there is none. Variable tables share one search, and the
// combined lookups built on it try globals, then locals, then parameters, so a global hides a
// local of the same name. A table that is not bound yet simply yields no match.
static int FindIn(Variable *table, int count, const char *name) {
    if (!table) return -1;
    for (int i = 0; i < count; i++)
        if (table[i].name && strcmp(table[i].name, name) == 0) return i;
    return -1;
}

int Fonction::QuelleVariableGlobale(const char *n) {
    // The program's own count is preferred because the function's copy dates from its last binding
    // and misses globals added since.
    int count = program ? program->nglobals : nglobals;
    return FindIn(globals, count, n);
}

int Fonction::QuelleVariable(const char *n) { return FindIn(locals, nvars, n); }
int Fonction::QuelParametre(const char *n) { return FindIn(params, nparams, n); }

Variable *Fonction::QuelleVar(const char *n) {
    int i = QuelleVariableGlobale(n);
    if (i >= 0) return &globals[i];
    i = QuelleVariable(n);
    if (i >= 0) return &locals[i];
    i = QuelParametre(n);
    if (i >= 0) return &params[i];
    return nullptr;
}

// Gives the bare position without telling which of the three tables it belongs to; the search
// order is that of QuelleVar.
int Fonction::QuelleVarIndex(const char *n) {
    int i = QuelleVariableGlobale(n);
    if (i >= 0) return i;
    i = QuelleVariable(n);
    if (i >= 0) return i;
    return QuelParametre(n);
}

// Stops at the first end mark, so the built-in prototypes that Program::Prepare reads behind it
// are not found here.
int Fonction::QuelleTranslation(const char *n) {
    if (!translation) return -1;
    for (int i = 0; translation[i].type != TRANSLATION_END; i++)
        if (translation[i].name && strcmp(translation[i].name, n) == 0) return i;
    return -1;
}

int Fonction::QuelleTranslationClass(const char *n) {
    if (!classes) return -1;
    for (int i = 0; classes[i].type != -1; i++)
        if (classes[i].name && strcmp(classes[i].name, n) == 0) return i;
    return -1;
}

// The position in the list matches the index Program::Prepare gives the function in
// function_table.
int Fonction::QuelleFonction(const char *n) {
    int i = 0;
    for (Fonction *f = first; f; f = f->next, i++)
        if (f->name && strcmp(f->name, n) == 0) return i;
    return -1;
}

int Fonction::QuelleCharPtrFonction(const char *n) {
    static const struct {
        const char *name;
        int code;
    } table[] = {{"memset", 0}, {"memcpy", 1}, {"free", 2},     {"alloc", 3},   {"malloc", 3},
                 {"strcmp", 4}, {"strcpy", 5}, {"strmatch", 6}, {"sprintf", 7}, {"sprint", 7},
                 {"strlen", 8}, {"strncpy", 9}, {"strconcat", 10}};
    char buffer[512];
    rs_copy(buffer, n, 512);
    rs_str_clean(buffer);
    for (auto &e : table)
        if (strcmp(buffer, e.name) == 0) return e.code;
    return -1;
}

// Rewrites the text in place: with dim2 equal to 4, t[i][j] becomes t[(j)+4*(i)], since row i
// starts 4*i elements in. The parentheses keep an index such as i+1 whole under the
// multiplication. Text that does not fit the pattern, or whose name is neither a global nor a
// local, stays as it was. The result is longer than the input, so the caller's buffer needs the
// room.
void Fonction::IndexageTableauDim2(char *text) {
    int depth = 0, closes = 0;
    const char *first_close = nullptr;
    for (const char *p = text; *p; p++) {
        // Only outermost groups are counted: in t[k[i]][j] the inner ']' leaves the depth at 1, so
        // two closings are still found.
        if (*p == '[') depth++;
        else if (*p == ']' && --depth == 0 && ++closes == 1) first_close = p;
    }
    if (closes != 2) return;
    // Only two groups side by side index one array: in a[i].m[j] the second
    // group indexes a member array of the element.
    if (first_close[1] != '[') return;
    char *a = rs_str_return_crochets(text);
    if (!a) return;
    char first[1024];
    rs_copy(first, a, 1024);
    char *b = rs_str_return_crochets_dim2(text);
    if (!b) return;
    char array_name[1024];
    int open = rs_str_char(text, '[');
    rs_copy(array_name, text, open + 1);
    Variable *v = nullptr;
    int g = QuelleVariableGlobale(array_name);
    if (g >= 0) v = &globals[g];
    else {
        int l = QuelleVariable(array_name);
        if (l >= 0) v = &locals[l];
    }
    if (!v) return;
    char out[1024];
    int n = snprintf(out, sizeof(out), "%s[(%s)+%d*(%s)]", array_name, b, v->dim2, first);
    if (n >= (int)sizeof(out)) return;
    strcpy(text, out);
}
