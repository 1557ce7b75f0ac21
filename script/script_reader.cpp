// Program reader: the program block, comments, "#define", structure types,
// global declarations and function headers.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "script/script_diag.h"
#include "script/script_internal.h"
#include "script/script_strings.h"
#include "script/script_types.h"

// Reads the program block line by line and sorts each line into a define, a structure, a function
// header or a global declaration, handing the longer constructs to their own readers. The position
// before each line is marked here, so that the declaration reader can go back and read the same
// line again into a larger buffer. Structure and function readers consume their bodies from the
// same source, leaving it behind them for the main loop. Most faults are reported and reading goes
// on; the final result compares the number of diagnostics before and after.
static void SaveMarks(VirtualTextFile *t) {
    t->mark_line = t->line;
    t->mark_position = t->position;
}


// The type word may stand anywhere in the line but must be followed by a blank or tab, except for
// the "char *" form, which may touch the name.
bool Definition(const char *line) {
    static const char *spaced[] = {"float ", "int ", "vector ", "matrix ", "char * ", "char* ", "char *", "char ", "hash "};
    static const char *tabbed[] = {"float\t", "int\t", "vector\t", "matrix\t", "char *\t", "char*\t", "char \t", "hash\t"};
    for (const char *w : spaced)
        if (strstr(line, w)) return true;
    for (const char *w : tabbed)
        if (strstr(line, w)) return true;
    return false;
}

static int LastSemicolon(const char *text) {
    const char *p = strrchr(text, ';');
    return p ? (int)(p - text) : -1;
}

// Name of "... NAME;" or "... NAME[n];": after the last blank, '*' or '='
// before the last ';', up to the first ';'.
static void DeclaredName(const char *text, char *out, int size) {
    // For "float mass[4];" the walk back from the ';' stops at the blank, giving "mass[4]"; the
    // brackets are kept for the caller to interpret. Without a ';' the name is empty, and a name
    // too long for the buffer is cut.
    int last = LastSemicolon(text);
    if (last < 0) {
        out[0] = 0;
        return;
    }
    int start = last - 1;
    while (start >= 0 && text[start] != ' ' && text[start] != '*' && text[start] != '=' && text[start] != '\t') start--;
    start++;
    int end = start;
    while (text[end] && text[end] != ';') end++;
    int n = end - start;
    if (n > size - 1) n = size - 1;
    memcpy(out, text + start, n);
    out[n] = 0;
}

bool UDStructure::ReadStructureFromFile(const char *type_name, VirtualTextFile *text, Program *owner) {
    program = owner;
    free(name);
    name = rs_strdup(type_name);
    char line[256];
    line[0] = 0;
    while (!text->AtEnd() && !strchr(line, '{')) text->GetS(line, 256);
    char previous[256];
    rs_copy(previous, line, 256);
    bool held = true;
    // The test looks at the line already handled, so a field on the same line as the closing '}'
    // is still taken.
    while (!text->AtEnd() && !strchr(previous, '}')) {
        text->GetS(line, 256);
        rs_cut_comment(line, false);
        rs_copy(previous, line, 256);
        // Members of an already defined structure type.
        for (int k = 0; owner && k < owner->nstructures && k < SCRIPT_MAX_STRUCTURES; k++) {
            UDStructure *t = &owner->structures[k];
            // A slot without a name holds no type, and a structure cannot contain itself.
            if (!t->name || t == this) continue;
            char word[80];
            snprintf(word, sizeof(word), "%s ", t->name);
            if (!strstr(line, word)) continue;
            if (!strchr(line, ';')) return false;
            char member[128];
            DeclaredName(line, member, sizeof(member));
            rs_str_clean(member);
            // The member is entered as a structure field of type number k, and then its plain
            // fields follow under dotted names. For a member p whose type has a field x, both p
            // and p.x are recorded.
            NewDataStruct(rs_strdup(member), k, t->nfields);
            for (int f = 0; f < t->nfields; f++) {
                // Nested structure fields are skipped because their own plain fields already stand
                // in this type under dotted names: q.x there becomes p.q.x here.
                if (t->field_types[f] >= FIELD_STRUCT_BASE) continue;
                char full[300];
                snprintf(full, sizeof(full), "%s.%s", member, t->field_names[f]);
                NewData(rs_strdup(full), t->field_types[f], t->field_lengths[f]);
            }
        }
        bool is_float = strstr(line, "float ") != nullptr;
        bool is_int = strstr(line, "int ") != nullptr;
        if (is_float || is_int) {
            if (!strchr(line, ';')) return false;
            char field[128];
            DeclaredName(line, field, sizeof(field));
            long length = 1;
            char *bracket = strchr(field, '[');
            int type = is_float ? FIELD_FLOAT : FIELD_INT;
            if (bracket) {
                // For "float m[3];" the field text is "m[3]": the length is read behind the '[',
                // then the name is cut to "m" and the type becomes the array form. Lengths below 1
                // count as 1.
                length = ScriptFieldLength(bracket + 1);
                if (length < 1) length = 1;
                *bracket = 0;
                type = is_float ? FIELD_FLOAT_ARRAY : FIELD_INT_ARRAY;
            }
            // A field the structure cannot hold fails the definition, whose
            // body is still read to its end.
            if (ScriptArrayTooLarge(length, 1)) {
                AddDebug2("array too large...", line);
                held = false;
                continue;
            }
            NewData(rs_strdup(field), type, (int)length);
        }
    }
    return held;
}

// Reads the dimensions of a declaration; false (reported) when invalid.
// The word at p up to the first blank or tab, at most size - 1 characters;
// gives its length.
static int ReaderWord(const char *p, char *out, int size) {
    int n = 0;
    // A longer word is cut at size - 1, and the returned length then points into its middle, not
    // behind it.
    while (p[n] && p[n] != ' ' && p[n] != '\t' && n < size - 1) {
        out[n] = p[n];
        n++;
    }
    out[n] = 0;
    return n;
}

static bool ReadDimensions(const char *line, int *dim1, int *dim2, bool *is_array) {
    *dim1 = 1;
    *dim2 = 1;
    *is_array = rs_str_char_gui(line, '[') >= 0;
    // A line without brackets is valid with both dimensions 1; for arrays the answer is that of
    // ScriptArrayDimensions.
    return !*is_array || ScriptArrayDimensions(line, dim1, dim2);
}

static int FindGlobal(Program *p, const char *n) {
    for (int i = 0; i < p->nglobals; i++)
        if (p->globals[i].name && strcmp(p->globals[i].name, n) == 0) return i;
    return -1;
}

// Says how the text behind '=' is to be read for the variable just declared; INIT_NUMBER covers
// integers and floats, told apart by float_kind.
enum InitKind { INIT_NONE, INIT_VECTOR, INIT_NUMBER, INIT_TEXT };

// Declares one global name by the type words of the line.
static InitKind DeclareGlobal(Program *p, const char *line, const char *n, bool is_array, int dim1, int dim2,
                              bool *float_kind) {
    // The type words are looked for in the whole line, which lets one call serve each name of a
    // list such as "int a, b;", where only the first part carries the type.
    InitKind init = INIT_NONE;
    bool pointer = strstr(line, "char* ") || strstr(line, "char *");
    if (strstr(line, "vector ")) {
        if (is_array) p->NewStruct1(n, "vector", dim1, dim2);
        else p->NewStruct(n, "vector", 1);
        init = INIT_VECTOR;
    }
    if (strstr(line, "matrix ")) {
        if (is_array) p->NewStruct1(n, "matrix", dim1, dim2);
        else p->NewStruct(n, "matrix", 1);
        init = INIT_NONE;
    }
    if (strstr(line, "float ")) {
        if (is_array) p->NewVarGlobale1(rs_strdup(n), VAR_FLOAT_ARRAY, dim1, dim2);
        else p->NewVarGlobale(rs_strdup(n), VAR_FLOAT);
        // Arrays with a second dimension of 2 or more take no initialiser, so their brace list is
        // not read.
        init = dim2 < 2 ? INIT_NUMBER : INIT_NONE;
        *float_kind = true;
    }
    if (strstr(line, "int ")) {
        if (is_array) p->NewVarGlobale1(rs_strdup(n), VAR_INT_ARRAY, dim1, dim2);
        else p->NewVarGlobale(rs_strdup(n), VAR_INT);
        init = dim2 < 2 ? INIT_NUMBER : INIT_NONE;
        *float_kind = false;
    }
    if (pointer) {
        p->NewVarGlobale(rs_strdup(n), VAR_STRING);
        init = INIT_TEXT;
    } else if (strstr(line, "char ") && is_array) {
        int before = p->nglobals;
        p->NewVarGlobale(rs_strdup(n), VAR_STRING);
        // Only a table that grew has the new variable at its end; otherwise the text buffer would
        // be given to some other variable.
        if (p->nglobals > before) {
            Variable *v = &p->globals[p->nglobals - 1];
            MakeTextBuffer(v, dim1);
        }
        init = INIT_NONE;
    }
    return init;
}

// Reads the brace list of an array initialiser into the storage.
static void ReadArrayInitialiser(Variable *v, const char *text, bool is_float) {
    const char *p = strchr(text, '{');
    if (!p) return;
    p++;
    // Elements of both dimensions count together, and a missing or zero size gives capacity 0, so
    // nothing is stored.
    int capacity = (v->size > 0 ? v->size : 0) * (v->dim2 > 0 ? v->dim2 : 1);
    int i = 0;
    while (*p && *p != '}') {
        char item[64];
        int n = 0;
        while (p[n] && p[n] != ',' && p[n] != '}') n++;
        rs_copy(item, p, n + 1 < 64 ? n + 1 : 64);
        // Surplus items are still stepped over but not stored: {1,2,3} into two elements keeps 1
        // and 2. An empty item leaves its element as it was yet uses up a position, so in {1,,3}
        // the 3 goes to element 2.
        if (i < capacity) {
            if (is_float && v->float_storage) sscanf(item, "%f", &v->float_storage[i]);
            else if (!is_float && v->int_storage) sscanf(item, "%d", &v->int_storage[i]);
        }
        i++;
        p += n;
        if (*p == ',') p++;
    }
}

static void ReadVector(float *storage, const char *text) {
    const char *a = strchr(text, '{');
    if (!a || !storage) return;
    // Missing components become 0, so {1,2} gives 1, 2, 0, and values after the third are ignored.
    // Without a '{' the storage keeps its contents.
    float values[3] = {0, 0, 0};
    a++;
    for (int i = 0; i < 3 && *a && *a != '}'; i++) {
        values[i] = (float)atof(a);
        while (*a && *a != ',' && *a != '}') a++;
        if (*a == ',') a++;
    }
    storage[0] = values[0];
    storage[1] = values[1];
    storage[2] = values[2];
}

// Declares the globals of one line and reads a starting value if there is one. The marks must have
// been set just before that line was first read, since reading restarts from them. Names are
// declared before the bracket and semicolon checks, so a line that fails those leaves its
// variables in place without the starting value.
void rs_program_get_def(VirtualTextFile *text, Program *program) {
    text->position = text->mark_position;
    text->line = text->mark_line;
    char line[512];
    line[0] = 0;
    text->GetS(line, 512);
    char probe[512];
    rs_copy(probe, line, 512);
    rs_str_clean(probe);
    if (!probe[0]) return;
    rs_cut_comment(line, false);
    // A tab after the type word reads as a blank: the line is taken for a
    // declaration with a tab too, and would otherwise declare nothing and
    // report nothing.
    for (char *c = line; *c; c++)
        if (*c == '\t') *c = ' ';
    bool has_equal = strchr(line, '=') != nullptr;
    // A list of names without '=' is not joined with later lines; if its ';' is missing, that is
    // reported further down.
    if (!(!has_equal && rs_str_char_gui(line, ',') >= 0) && !strchr(line, ';')) {
        // One name whose declaration runs over several lines: joined up to
        // its ';', and the rest of the last of those lines passed over.
        char *joined = regetaffectation(text, rs_str_char_gui(line, '[') >= 0);
        if (!joined) return;
        // The joined text is a heap block owned here, so it is copied into the line buffer and
        // freed.
        rs_copy(line, joined, 512);
        free(joined);
        char rest[512];
        text->GetS(rest, 512);
        // The joined text replaces the line, so its tabs need the same treatment, and the '=' is
        // searched again because it may have stood on a later line.
        for (char *c = line; *c; c++)
            if (*c == '\t') *c = ' ';
        has_equal = strchr(line, '=') != nullptr;
    }
    int dim1, dim2;
    bool is_array;
    if (!ReadDimensions(line, &dim1, &dim2, &is_array)) return;
    bool float_kind = false;
    InitKind init = INIT_NONE;
    Variable *last = nullptr;
    if (!has_equal && rs_str_char_gui(line, ',') >= 0) {
        // Several names.
        const char *p = line;
        int semi = rs_str_char(line, ';');
        const char *stop = semi >= 0 ? line + semi : line + strlen(line);
        while (p < stop) {
            const char *q = p;
            while (q < stop && *q != ',') q++;
            // In "int a, b;" the parts are "int a" and " b"; the name is the word at the end of
            // each, cut at a '[' if it has one.
            char part[256];
            int n = (int)(q - p);
            rs_copy(part, p, n + 1 < 256 ? n + 1 : 256);
            char nm[256];
            rs_name_before(part, (int)strlen(part), nm, 256);
            char *br = strchr(nm, '[');
            if (br) *br = 0;
            if (!nm[0]) {
                AddDebug("snew = \"\"", "");
            } else if (FindGlobal(program, nm) >= 0) {
                AddDebug("redefinition of global variable", nm);
                // A repeated name ends the list: the names before it stay declared and those after
                // it are not.
                break;
            } else {
                DeclareGlobal(program, line, nm, is_array, dim1, dim2, &float_kind);
            }
            p = q < stop ? q + 1 : stop;
        }
    } else {
        // The name ends at the first mark that follows it: '[' for arrays, then '=', then ';'. In
        // "int n = 5;" the '=' is at 6, the blank before it is dropped to give 5, and the word
        // ending there is "n".
        int cut = -1;
        if (is_array) cut = rs_str_char(line, '[');
        else if (has_equal) cut = rs_str_char(line, '=');
        else cut = rs_str_char_gui(line, ';');
        if (cut < 0) cut = (int)strlen(line);
        while (cut > 0 && (line[cut - 1] == ' ' || line[cut - 1] == '\t')) cut--;
        char nm[256];
        rs_name_before(line, cut, nm, 256);
        if (!nm[0]) {
            AddDebug("snew = \"\"", "");
        } else {
            if (FindGlobal(program, nm) >= 0) AddDebug("redefinition of global variable", nm);
            int before = program->nglobals;
            init = DeclareGlobal(program, line, nm, is_array, dim1, dim2, &float_kind);
            // The variable is remembered only if the table grew, so the starting value cannot land
            // in a variable declared earlier.
            if (program->nglobals > before) last = &program->globals[program->nglobals - 1];
        }
    }
    if (rs_str_char_count(line, '[') != rs_str_char_count(line, ']')) {
        AddDebug2("missing or failed hooks...", line);
        return;
    }
    if (!strchr(line, ';')) {
        AddDebug2("missing semicolon...", line);
        return;
    }
    // A list of names never sets last, and a declaration that added nothing leaves it null;
    // neither has a value to read.
    if (!has_equal || !last) return;
    const char *value = strchr(line, '=') + 1;
    switch (init) {
    case INIT_VECTOR:
        if (!is_array) ReadVector(last->float_storage, value);
        break;
    case INIT_NUMBER:
        if (is_array) {
            ReadArrayInitialiser(last, value, float_kind);
        } else if (float_kind) {
            // The number goes into the initial value, which Program::Prepare copies to the running
            // value after compiling. If the text is not a number, sscanf leaves the initial value
            // unchanged.
            sscanf(value, "%f", &last->initial_float);
        } else {
            sscanf(value, "%d", &last->initial_int);
        }
        break;
    case INIT_TEXT: {
        char *q = rs_str_return_guillemet(line);
        if (q) {
            last->string_value = NewTextCopy(q);
            // Size and bound include the terminating zero: "abc" gives 4. Without a quoted text
            // the string stays as it was declared.
            last->size = (int16_t)(strlen(q) + 1);
            last->bound = (int32_t)strlen(q) + 1;
        }
        break;
    }
    default:
        break;
    }
}

// Function header: the name, the result kind and the parameter text.
static void ReadHeader(Program *p, VirtualTextFile *text, const char *line, bool *stop) {
    // The line must contain a '(', which the caller has checked; the pointer arithmetic below
    // depends on it.
    const char *lastp = strrchr(line, '(');
    int open = rs_str_char(line, '(');
    char nm[256];
    rs_name_before(line, (int)(lastp - line), nm, 256);
    // The name runs to the first '('.
    int start = (int)(lastp - line) - (int)strlen(nm);
    int n = open - start;
    if (n < 0) n = 0;
    rs_copy(nm, line + start, n + 1 < 256 ? n + 1 : 256);
    rs_str_clean(nm);
    char before[256];
    rs_copy(before, line, start + 1 < 256 ? start + 1 : 256);
    int kind;
    // Looks only at the text before the name, so parameter types cannot influence the result kind.
    // Kind 0 returns nothing and kind 1 returns a value.
    if (strstr(before, "void")) kind = 0;
    else if (strstr(before, "int") || strstr(before, "float")) kind = 1;
    else {
        AddDebug("error definition function...", line);
        return;
    }
    Fonction *f = nullptr;
    char *parameters = nullptr;
    if (strcmp(nm, "LOOP") == 0 || strcmp(nm, "OPEN") == 0 || strcmp(nm, "CLOSE") == 0) {
        // The first letter is enough to choose the slot, since the three names begin with
        // different letters. These functions live in their slots and not in the function list, and
        // their parameter text is not passed on.
        Fonction **slot = nm[0] == 'L' ? &p->loop : nm[0] == 'O' ? &p->open : &p->close;
        // A second definition becomes the function; the first is let go.
        if (*slot) {
            (*slot)->FreeOperationTrees();
            (*slot)->Release();
            // The trees and the contents are released before the object itself, and the slot is
            // cleared until the new function takes it.
            delete *slot;
            *slot = nullptr;
        }
        f = new Fonction();
        f->name = rs_strdup(nm);
        f->return_kind = kind;
        f->program = p;
        *slot = f;
    } else {
        char *ptext = rs_str_parentheses_return_str3(line);
        if (!ptext) AddDebug("error function definition...", line);
        else parameters = rs_strdup(ptext);
        f = p->CreateFAnnexes(nm, kind);
    }
    // Gives the function the program's tables before its body is read, so names in the body can be
    // looked up; the host tables follow when Program::Prepare binds it.
    f->structures = p->structures;
    f->nstructures = &p->nstructures;
    f->globals = p->globals;
    f->nglobals = p->nglobals;
    f->program = p;
    bool ok = f->ReadFonctionFromFile(text, parameters);
    free(parameters);
    // Reading the body may have named the function for diagnostics, so the label is set back for
    // the lines that follow.
    function_in_script_debug = "main code";
    if (!ok) *stop = true;
}

// Everything up to the first line with a '{' is skipped, and reading ends after a line with a '}'
// that belongs to the program block itself. An unbalanced line or a function whose body fails to
// read ends it at once with false.
bool Program::ReadProgramFromFile(VirtualTextFile *text) {
    InitTabStrings();
    // Diagnostics already in the list from an earlier load must not make this one fail, so only
    // the difference counts.
    int errors_before = DebugCount();
    char line[256];
    line[0] = 0;
    while (!text->AtEnd() && !strchr(line, '{')) text->GetS(line, 256);
    char previous[256];
    rs_copy(previous, line, 256);
    while (!text->AtEnd() && !strchr(previous, '}')) {
        // The marks have to be taken before the line is read, or going back to them would lead to
        // the next line.
        SaveMarks(text);
        line[0] = 0;
        text->GetS(line, 256);
        rs_cut_comment(line, true);
        rs_copy(previous, line, 256);
        position_in_script_debug = text->line - 1;
        const char *fault = rs_line_balance(line);
        if (fault) {
            AddDebug(fault, "");
            return false;
        }
        char *define = strstr(line, "#define");
        if (define) {
            // Steps over the 7 characters of "#define". In "#define N 10" the word is "N" and the
            // remaining text "10" replaces it; an empty replacement is reported but still applied.
            char *p = define + 7;
            // A definition without its blank is reported and still applied.
            if (*p != ' ' && *p != '\t') AddDebug("error in define", line);
            while (*p == ' ' || *p == '\t') p++;
            char word[256];
            p += ReaderWord(p, word, (int)sizeof word);
            while (*p == ' ' || *p == '\t') p++;
            if (!*p) AddDebug("error in define", line);
            if (word[0]) text->Replace(word, p);
            continue;
        }
        if (strstr(line, "struct")) {
            // With a ';' the line declares a variable of a structure type; without one it opens
            // the definition of a new type.
            if (rs_str_char_gui(line, ';') >= 0) {
                char var[256];
                DeclaredName(line, var, 256);
                int count;
                if (!ScriptStructureCount(var, line, &count)) continue;
                // The type is the word after "struct".
                const char *t = strstr(line, "struct") + 6;
                while (*t == ' ' || *t == '\t') t++;
                char type[128];
                ReaderWord(t, type, (int)sizeof type);
                NewStruct(var, type, count);
            } else {
                char type[256];
                rs_copy(type, line, 256);
                rs_str_clean(type);
                // Once cleaned, "struct point" is "structpoint", so the type name starts after the
                // 6 letters of "struct".
                const char *tn = strlen(type) > 6 ? type + 6 : "";
                if (nstructures >= SCRIPT_MAX_STRUCTURES) {
                    AddDebug("Maximum number of structures.", tn);
                    continue;
                }
                // The slot starts empty: the fields a failed definition
                // left in it would otherwise stand before the next type's
                // own, at the wrong offsets.
                UDStructure *s = &structures[nstructures];
                s->nfields = 0;
                s->byte_size = 0;
                // The count grows only after a successful definition, so a failed one is invisible
                // to lookups and its slot is used again by the next type.
                if (s->ReadStructureFromFile(tn, text, this)) nstructures++;
                else {
                    AddDebug("Error in structure definition...", "");
                    s->Free();
                }
                previous[0] = 0;
            }
            continue;
        }
        // Headers must be tested before declarations: "int f(int a)" also contains "int " and
        // would otherwise be taken for a variable.
        if (rs_str_char_gui(line, '(') >= 0) {
            bool stop = false;
            ReadHeader(this, text, line, &stop);
            if (stop) return false;
            // The function's body has been consumed, so a '}' on the header line must not be taken
            // for the end of the program.
            previous[0] = 0;
            continue;
        }
        if (Definition(line)) {
            rs_program_get_def(text, this);
            // A declaration such as "int a[2] = {1, 2};" contains a '}' that would otherwise end
            // the program block at the loop test.
            previous[0] = 0;
            continue;
        }
        // Brace lines and blank lines pass without a message; a '}' here stays in previous and
        // ends the loop. Other lines are reported, and reading continues with the next one.
        if (strchr(line, '{') || strchr(line, '}') || rs_str_text_void(line)) continue;
        AddDebug("definition syntax error...", line);
    }
    return DebugCount() == errors_before;
}
