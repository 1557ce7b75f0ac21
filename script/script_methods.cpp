// Questions the compiler asks about the types of script values (is an
// expression a structure value, is a variable a string), the coding of
// method calls on matrix, vector and hash variables, and the running of
// coded method and string-function call statements.
#include <cstdio>
#include <cstring>

#include "core/maths.h"
#include "script/script_internal.h"
#include "script/script_strings.h"

// Decides from script text whether an expression is a structure value or a variable a string, and
// codes and runs method calls. Structure questions split an expression at its operators until
// single operands remain, then follow each operand's members through the structure types. Method
// calls are coded as a letter for the family, a byte for the method and the coded object and
// arguments; the statement runner later picks its handler by that letter. The method byte is a
// position in the name tables, so their order is part of the coded form.
const char *matrix_methods[8] = {"Id",         "Rotation",   "Translation", "Scaling",
                                 "DirectionX", "DirectionY", "DirectionZ",  "RotationDegrees"};
const char *vector_methods[2] = {"Zero", "Init"};
// The null entry ends the search in Position before the count of 6 is reached.
const char *hash_methods[6] = {"Load", "Peek", "Poke", "Set", "Blt", nullptr};

namespace {

int Position(const char *const *table, int count, const char *name) {
    for (int i = 0; i < count && table[i]; i++)
        if (strcmp(table[i], name) == 0) return i;
    return -1;
}

// Parentheses and brackets both balance, so that an operator inside an
// index (bodies[n+1].mass) never splits the operand.
bool Balanced(const char *s, int n) {
    int depth = 0, brackets = 0;
    for (int i = 0; i < n; i++) {
        if (s[i] == '(') depth++;
        else if (s[i] == ')') depth--;
        else if (s[i] == '[') brackets++;
        else if (s[i] == ']') brackets--;
    }
    return depth == 0 && brackets == 0;
}

// Position of the ')' closing the '(' at 0, or -1.
int CloseOfFirst(const char *s) {
    int depth = 0;
    for (int i = 0; s[i]; i++) {
        if (s[i] == '(') depth++;
        else if (s[i] == ')' && --depth == 0) return i;
    }
    return -1;
}

// Field number of a member name in a structure type, or -1 (no diagnostic).
int FieldOf(const UDStructure *t, const char *name) {
    for (int i = 0; i < t->nfields && i < SCRIPT_MAX_FIELDS; i++)
        if (t->field_names[i] && strcmp(t->field_names[i], name) == 0) return i;
    return -1;
}

// Structure type of the variable an operand's base name names, or -1; set
// *decided when a table entry settles the answer.
int BaseStructType(Fonction *f, const char *name, bool call) {
    // Names from the host tables win over script variables. A local is tried before a function
    // name, and function names matter only when the operand is followed by '('; parameters and
    // globals come last.
    if (f->QuelleTranslation(name) >= 0 || f->QuelleTranslationClass(name) >= 0) return -1;
    int i = f->QuelleVariable(name);
    if (i >= 0) return f->locals[i].struct_type;
    if (call && f->QuelleFonction(name) >= 0) return -1;
    if ((i = f->QuelParametre(name)) >= 0) return f->params[i].struct_type;
    if ((i = f->QuelleVariableGlobale(name)) >= 0) return f->globals[i].struct_type;
    return -1;
}

bool OperandIsStructure(Fonction *f, const char *text) {
    // The base name ends at the first '[', '.' or '('. For bodies[n+1].mass it is "bodies"; the
    // index is then skipped and "mass" looked up in the structure type of bodies.
    int n = (int)strcspn(text, "[.(");
    char name[256];
    rs_copy(name, text, n + 1 < 256 ? n + 1 : 256);
    int type = BaseStructType(f, name, text[n] == '(');
    if (type < 0) return false;
    // Members: each looked up in the type of the value before it.
    const char *p = text + n;
    bool last_is_structure = true;
    while (*p) {
        if (*p == '[') {
            // Indexes do not change the type, so a whole bracket group is skipped, with nested
            // groups counted by depth.
            int depth = 0;
            for (; *p; p++) {
                if (*p == '[') depth++;
                else if (*p == ']' && --depth == 0) {
                    p++;
                    break;
                }
            }
            continue;
        }
        if (*p != '.') break;
        p++;
        int m = (int)strcspn(p, ".[");
        char member[256];
        rs_copy(member, p, m + 1 < 256 ? m + 1 : 256);
        p += m;
        // The type is -1 after a plain member, so a further member behind it makes the operand no
        // structure.
        if (type < 0 || !f->structures || !f->nstructures || type >= *f->nstructures) return false;
        int field = FieldOf(&f->structures[type], member);
        if (field < 0) return false;
        int ft = f->structures[type].field_types[field];
        // Field types from FIELD_STRUCT_BASE up carry a structure number: FIELD_STRUCT_BASE + 2
        // means structures[2], where the next member is looked up.
        last_is_structure = ft >= FIELD_STRUCT_BASE;
        type = last_is_structure ? ft - FIELD_STRUCT_BASE : -1;
    }
    return last_is_structure;
}

}  // namespace

// An expression counts as a structure as soon as either side of one of its operators does. Each
// recursive call gets a shorter text, so the splitting ends.
bool Fonction::TypeVariableStructure(const char *expression) {
    if (!expression || !expression[0]) return false;
    char work[1024];
    rs_copy(work, expression, sizeof(work));
    int n = (int)strlen(work);
    // One outer pair is dropped only when the first '(' closes at the very end: (a+b) becomes a+b,
    // while (a)+(b) keeps its parentheses.
    if (work[0] == '(' && CloseOfFirst(work) == n - 1) {
        memmove(work, work + 1, (size_t)(n - 2));
        work[n - 2] = 0;
        n -= 2;
        if (n == 0) return false;
    }
    if (strpbrk(work, "^|+-*/%")) {
        // The first '+' or '-' outside all groups is preferred, and the other operators are tried
        // only without one: a*b+c splits into a*b and c. A leading minus leaves an empty left
        // side, which answers false, and the right side decides.
        int at = -1;
        for (int i = 0; i < n && at < 0; i++)
            if ((work[i] == '+' || work[i] == '-') && Balanced(work, i) && Balanced(work + i + 1, n - i - 1)) at = i;
        for (int i = 0; i < n && at < 0; i++)
            if (strchr("%*/^|", work[i]) && Balanced(work, i) && Balanced(work + i + 1, n - i - 1)) at = i;
        if (at >= 0) {
            char left[1024];
            rs_copy(left, work, at + 1);
            if (TypeVariableStructure(left)) return true;
            return TypeVariableStructure(work + at + 1);
        }
    }
    rs_str_clean(work);
    return OperandIsStructure(this, work);
}

bool Fonction::TypeVariableChar(const char *coded) {
    if (!coded || (coded[0] != 'V' && coded[0] != 'G') || !coded[1]) return false;
    Variable *v = CodedVariable(this, coded);
    return v && v->kind == VAR_STRING;
}

// Looks at locals and globals only; a local that is not a string does not stop the global of the
// same name from being checked.
bool Fonction::TypeVariableChar2(const char *name) {
    int i = QuelleVariable(name);
    if (i >= 0 && locals[i].kind == VAR_STRING) return true;
    i = QuelleVariableGlobale(name);
    return i >= 0 && globals[i].kind == VAR_STRING;
}

// Codes a call such as m.Rotation(a): the '(' is found first, then the last '.' before it
// separates object m from method Rotation. Returns null when the text has no such form, the name
// is in none of the tables or the result does not fit. The result lives in one buffer per thread
// and is overwritten by the next successful coding.
char *Fonction::GetOOMethod(const char *call) {
    static thread_local char oo_method_str_tmp[512];
    if (!call) return nullptr;
    char text[1024];
    rs_copy(text, call, sizeof(text));
    int paren = rs_str_char(text, '(');
    if (paren < 0) return nullptr;
    int dot = paren;
    while (dot >= 0 && text[dot] != '.') dot--;
    if (dot < 0) return nullptr;
    char method[256];
    rs_copy(method, text + dot + 1, paren - dot < 256 ? paren - dot : 256);
    char object[1024];
    rs_copy(object, text, dot + 1);
    rs_str_clean(object);
    char letter;
    int position;
    if ((position = Position(matrix_methods, 8, method)) >= 0) letter = 'M';
    else if ((position = Position(vector_methods, 2, method)) >= 0) letter = 'N';
    else if ((position = Position(hash_methods, 6, method)) >= 0) letter = 'H';
    else return nullptr;
    char coded_object[1024];
    rs_copy(coded_object, RecursCompileSymbolicExpression(object), sizeof(coded_object));
    char *inside = rs_str_parentheses_return_str2(text + paren);
    char args[1024];
    rs_copy(args, inside ? inside : "", sizeof(args));
    char *coded_args = CompileParametres(-1, args);
    // Rotation is at position 1 of the matrix table, so its call starts with 'M' and byte 129.
    // Adding 128 keeps position 0 from becoming a zero byte that would end the string.
    int n = snprintf(oo_method_str_tmp, sizeof(oo_method_str_tmp), "%c%c:%s(%s)", letter,
                     (unsigned char)(128 + position), coded_object, coded_args);
    if (n >= (int)sizeof(oo_method_str_tmp)) return nullptr;
    return oo_method_str_tmp;
}


// Returns true when the letter names a kind of call handled here, even if a hash call was passed
// over; false leaves the statement to the caller. The handlers work on a local copy of the text.
bool RunCodedCallStatement(Fonction *f, const char *op, bool in_int_run) {
    if (!op || !op[0] || !op[1]) return false;
    char text[512];
    rs_copy(text, op, sizeof(text));
    switch (text[0]) {
    case 'H':
        // Hash methods run in int runs only; float runs pass over them.
        if (in_int_run) RunHashMethod(f, text);
        return true;
    // The cast matters where char is signed: byte 131 would read as -125, but as unsigned it gives
    // function number 3.
    case 'X': DoXFunction(f, (unsigned char)text[1] - 128, text + 2); return true;
    case 'M':
    case 'N': RunVectorMatrixMethod(f, text); return true;
    default: return false;
    }
}
