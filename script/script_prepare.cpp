// Program preparation: built-in name checks, entry functions, one annex per
// built-in prototype, numbering, binding and compilation.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "script/script_diag.h"
#include "script/script_internal.h"
#include "script/script_strings.h"

// Turns a program that has been read into one that can run: it checks names against the host
// table, creates a function for each usable built-in prototype, numbers the functions, binds them
// to the shared tables and compiles them. The host table has two sections, constants and then
// prototypes, each closed by an end mark. Binding has to come before compilation, which works on
// the bound tables. OPEN, LOOP and CLOSE are held apart from the function list, so checking,
// binding and compiling treat them separately.
bool TRconstants(TranslationVars *table, const char *n) {
    if (!table || !n) return false;
    for (int i = 0; table[i].type != TRANSLATION_END; i++)
        if (table[i].name && strcmp(table[i].name, n) == 0) return true;
    return false;
}

static void CheckLocals(TranslationVars *table, Fonction *f) {
    if (!f) return;
    for (int i = 0; i < f->nvars; i++) {
        if (!TRconstants(table, f->locals[i].name)) continue;
        // Points the diagnostic at the declaration, as reading has long passed that line. The
        // clash is only reported; the variable stays.
        position_in_script_debug = f->locals[i].line;
        char context[512];
        snprintf(context, sizeof(context), "variable \"%s\" in function \"%s\"", f->locals[i].name,
                 f->name ? f->name : "");
        AddDebug("redefinition of variable (conflict with constants)", context);
    }
}

static void Bind(Program *p, Fonction *f, TranslationVars *table, TranslationClass *class_table) {
    f->translation = table;
    f->classes = class_table;
    f->globals = p->globals;
    // The number of globals is copied and the number of structures is pointed to, so only the
    // latter follows later changes by itself.
    f->nglobals = p->nglobals;
    f->first = p->first;
    f->program = p;
    f->structures = p->structures;
    f->nstructures = &p->nstructures;
    f->function_table = p->function_table;
}

// A missing entry function is reported, but only a missing LOOP makes the result false.
// Preparation does not stop at the diagnostics it adds.
bool Program::Prepare(TranslationVars *table, TranslationClass *class_table) {
    translation = table;
    classes = class_table;
    int end = 0;
    if (table)
        while (table[end].type != TRANSLATION_END) end++;
    for (int i = 0; i < nglobals; i++) {
        if (!TRconstants(table, globals[i].name)) continue;
        position_in_script_debug = globals[i].line;
        AddDebug("redefinition of variable (conflict with constants)", globals[i].name);
    }
    for (Fonction *f = first; f; f = f->next) CheckLocals(table, f);
    CheckLocals(table, open);
    CheckLocals(table, loop);
    CheckLocals(table, close);
    if (!open) AddDebug00("Missing OPEN() definition.", "");
    if (!loop) AddDebug00("Missing LOOP() definition.", "");
    if (!close) AddDebug00("Missing CLOSE() definition.", "");
    // One annex per built-in prototype.
    if (table) {
        int rows = 0;
        // Starts behind the first end mark, so a non-null table needs a second end mark even when
        // it has no prototypes.
        for (int i = end + 1; table[i].type != TRANSLATION_END; i++) rows++;
        // Counts every row, including those skipped below for lack of a name or a '(', so it is an
        // upper bound.
        ReserveAnnexes(rows);
        for (int i = end + 1; table[i].type != TRANSLATION_END; i++) {
            const char *proto = table[i].name;
            if (!proto) continue;
            const char *last_paren = strrchr(proto, '(');
            if (!last_paren) continue;
            char fname[256];
            rs_name_before(proto, (int)(last_paren - proto), fname, 256);
            // The name's start is its end minus its length: in "int dist(int a)" the '(' is at 8
            // and "dist" has 4 letters, giving 4. This relies on the name touching the
            // parenthesis.
            int start = (int)(last_paren - proto) - (int)strlen(fname);
            int first_paren = rs_str_char(proto, '(');
            rs_copy(fname, proto + start, first_paren - start + 1 > 0 ? first_paren - start + 1 : 1);
            Fonction *f = CreateFAnnexes(fname, 1);
            char *inside = rs_str_parentheses_return_str2(proto);
            char params_text[512];
            rs_copy(params_text, inside ? inside : "", 512);
            if (params_text[0]) {
                if (!TraitementDefinitionDeParametres(f, params_text)) f->nparams = 0;
            } else {
                f->nparams = 0;
            }
            // An integer function takes precedence when a row has both. Kind 0 is left for
            // functions written in script, as LogFonctionsAnnexes expects.
            if (table[i].int_function) {
                f->host_kind = 1;
                f->host_int = table[i].int_function;
            } else {
                f->host_kind = 2;
                f->host_float = table[i].float_function;
            }
        }
    }
    int count = 0;
    for (Fonction *f = first; f; f = f->next) {
        // Functions beyond the limit get no table entry, but the binding and compiling below still
        // go through the whole list.
        if (count >= SCRIPT_MAX_FUNCTIONS) {
            AddDebug00("Maximum number of functions.", f->name);
            break;
        }
        function_table[count++] = f;
    }
    SetTranslation(table, class_table);
    if (open) open->Compile();
    if (loop) loop->Compile();
    if (close) close->Compile();
    for (Fonction *f = first; f; f = f->next) f->Compile();
    // Number globals receive their declared starting values last, after all compilation; arrays
    // and strings are not touched here.
    for (int i = 0; i < nglobals; i++) {
        if (globals[i].kind == VAR_FLOAT) globals[i].float_value = globals[i].initial_float;
        else if (globals[i].kind == VAR_INT) globals[i].int_value = globals[i].initial_int;
    }
    return loop != nullptr;
}

void Program::SetTranslation(TranslationVars *table, TranslationClass *class_table) {
    translation = table;
    classes = class_table;
    Affecte(table, class_table, first);
    for (Fonction *f : {open, loop, close})
        if (f) Bind(this, f, table, class_table);
}

void Program::Affecte(TranslationVars *table, TranslationClass *class_table, Fonction *f) {
    for (; f; f = f->next) Bind(this, f, table, class_table);
}

Fonction *Program::LAST_FA(Fonction *f) {
    while (f && f->next) f = f->next;
    return f;
}

// Stops at the first host function, so only the script functions ahead of it are logged.
void Program::LogFonctionsAnnexes(Fonction *f, bool decode) {
    for (; f && f->host_kind == 0; f = f->next) f->Log_Operations_et_Variables(decode);
}
