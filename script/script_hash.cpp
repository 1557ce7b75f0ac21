// Hash variables in the language: the hash method statements and the reads
// of coded hash texts. The pixel access itself is the built-ins' (set at
// start-up through ScriptHashMapHook).
#include "script/script_hooks.h"

#include <cstring>

#include "script/script_internal.h"
#include "script/script_strings.h"

int (*ScriptHashMapHook)(Variable *var, int which, int p2, int p3, int p4, int p5, int p6, int p7,
                         int kind) = nullptr;

namespace {

enum { HASH_ARGS = 7, HASH_TEXT_SIZE = 512 };

int HashMap(Variable *var, int which, int p2, int p3, int p4, int p5, int p6, int p7, int kind) {
    return ScriptHashMapHook ? ScriptHashMapHook(var, which, p2, p3, p4, p5, p6, p7, kind) : -1;
}

// Finds the argument list of a coded method text: the first '(' and its
// matching ')' (a 'T' and its byte are one unit). False when there is none.
bool ArgumentList(const char *t, int *open, int *close) {
    *open = -1;
    int depth = 0;
    for (int i = 0; t[i]; i++) {
        if (t[i] == 'T') {
            if (!t[i + 1]) break;
            i++;
            continue;
        }
        if (t[i] == '(') {
            if (*open < 0) *open = i;
            depth++;
        } else if (t[i] == ')' && *open >= 0 && --depth == 0) {
            *close = i;
            return true;
        }
    }
    return false;
}

// Splits a coded hash text into its variable (a local or global hash) and
// its seven int arguments; null when the text names no hash variable.
Variable *ReadHashText(Fonction *f, const char *text, int values[HASH_ARGS]) {
    char work[HASH_TEXT_SIZE];
    rs_copy(work, text, HASH_TEXT_SIZE);
    for (int i = 0; i < HASH_ARGS; i++) values[i] = 0;
    int open, close;
    if (!ArgumentList(work, &open, &close)) return nullptr;
    work[open] = 0;
    work[close] = 0;
    MethodesParametresFonction2(f, values, HASH_ARGS, work + open + 1);
    const char *colon = strchr(work, ':');
    if (!colon || (colon[1] != 'V' && colon[1] != 'G')) return nullptr;
    Variable *v = CodedVariable(f, colon + 1);
    return v && v->kind == VAR_HASH ? v : nullptr;
}

}  // namespace

int HashReadText(Fonction *f, const char *text) {
    if (!text || (unsigned char)text[0] != 'H' || (unsigned char)text[1] != 0x81) return 0;
    int p[HASH_ARGS];
    Variable *v = ReadHashText(f, text, p);
    if (!v) return 0;
    return HashMap(v, p[0], p[1], p[2], p[3], p[4], p[5], p[6], 1);
}

void RunHashMethod(Fonction *f, const char *text) {
    int code = text[0] ? (unsigned char)text[1] : 0;
    int p[HASH_ARGS];
    Variable *v = ReadHashText(f, text, p);
    if (!v) return;
    if (code == 128) v->initial_int = p[0];
    else if (code >= 129 && code <= 132) HashMap(v, p[0], p[1], p[2], p[3], p[4], p[5], p[6], code - 128);
}
