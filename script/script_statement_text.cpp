// Statement text routines of the function reader: cutting statements out of
// the text, single-statement look-ahead, for-header split, header test.
#include <cstdlib>
#include <cstring>

#include "script/script_internal.h"
#include "script/script_strings.h"

bool rs_next(VirtualTextFile *file, char terminator, char *buffer, int size) {
    file->mark_position = file->position;
    file->mark_line = file->line;
    if (file->mode != 2) {
        buffer[0] = 0;
        file->GetS(buffer, size);
        return !file->AtEnd();
    }
    int depth = 0, n = 0, taken = 0;
    bool quote = false, ok = true, ended_on_terminator = false;
    while (true) {
        if (file->position >= file->length) {
            ok = false;
            break;
        }
        char c = file->text[file->position];
        if (c == 0) {
            ok = false;
            file->position++;
            break;
        }
        file->position++;
        if (c == 13) file->line++;
        if (c == '"') quote = !quote;
        if (!quote) {
            if (c == '(') depth++;
            else if (c == ')') depth--;
        }
        if (depth <= 0 && (c == 10 || c == 13)) break;
        if (depth <= 0 && c == terminator) {
            ended_on_terminator = true;
            break;
        }
        if (++taken >= 256) {
            ok = false;
            break;
        }
        if (c == 13 || c == 10) c = ' ';
        if (n < size - 2) buffer[n++] = c;
    }
    if (ended_on_terminator) buffer[n++] = terminator;
    buffer[n] = 0;
    return ok;
}

bool rs_single_op_following(VirtualTextFile *file) {
    int depth = 0;
    for (int i = file->mark_position; i < file->length; i++) {
        char c = file->text[i];
        if (c == '(') depth++;
        else if (c == ')') depth--;
        else if (depth <= 0 && c == ';') return true;
        else if (depth <= 0 && c == '{') return false;
    }
    return false;  // end of the text: treated as braced
}

static void MoveTo(VirtualTextFile *file, int to) {
    file->position = file->mark_position;
    file->line = file->mark_line;
    while (file->position < to && file->position < file->length) {
        if (file->text[file->position] == 13) file->line++;
        file->position++;
    }
}

void rs_seek_end_condition(VirtualTextFile *file) {
    int i = file->mark_position;
    while (i < file->length && file->text[i] != '(') i++;
    int depth = 0;
    for (; i < file->length; i++) {
        if (file->text[i] == '(') depth++;
        else if (file->text[i] == ')' && --depth == 0) {
            i++;
            break;
        }
    }
    MoveTo(file, i);
}

void rs_seek_end_else(VirtualTextFile *file) {
    int i = file->mark_position;
    while (i + 4 <= file->length && memcmp(file->text + i, "else", 4) != 0) i++;
    MoveTo(file, i + 4 <= file->length ? i + 4 : file->length);
}

static thread_local char tempfor[4];

char *getopfor(const char *text) {
    for (int i = 0; text[i]; i++)
        if ((text[i] == '+' || text[i] == '-') && text[i + 1] == '=') {
            tempfor[0] = text[i];
            tempfor[1] = '=';
            tempfor[2] = text[i + 2];
            tempfor[3] = 0;
            return tempfor;
        }
    return nullptr;
}

static char *Heap256(const char *from, int n) {
    char *s = (char *)calloc(256, 1);
    if (n > 255) n = 255;
    if (n > 0) memcpy(s, from, n);
    return s;
}

bool rs_scan_fornext(char *header, char **variable, char **initial, char **condition, char **step) {
    char h[1024];
    rs_copy(h, header, 1024);
    rs_str_clean(h);
    if (!h[0]) return false;
    int eq = rs_str_char(h, '=');
    int s1 = rs_str_char(h, ';');
    if (eq < 0 || s1 < 0 || eq > s1) return false;
    int s2 = rs_str_char(h + s1 + 1, ';');
    if (s2 < 0) return false;
    s2 += s1 + 1;
    *variable = Heap256(h, eq);
    *initial = Heap256(h + eq + 1, s1 - eq - 1);
    *condition = Heap256(h + s1 + 1, s2 - s1 - 1);
    // Over the whole header "+=" or "-=" (the first written) wins over "--",
    // which wins over "++". The step keeps its value text up to the clause's
    // end, so that a step such as i+=10 advances by 10.
    const char *tail = h + s2 + 1;
    char summary[256] = {0};
    const char *pe = strstr(h, "+=");
    const char *me = strstr(h, "-=");
    const char *at = pe && (!me || pe < me) ? pe : me;
    if (at) {
        int n = 0, depth = 0;
        for (; at[n] && n < 255; n++) {
            if (at[n] == '(' || at[n] == '[') depth++;
            else if (at[n] == ')' || at[n] == ']') depth--;
            else if (at[n] == ',' && depth <= 0) break;
        }
        memcpy(summary, at, n);
    } else if (strstr(h, "--")) {
        rs_copy(summary, "--", 256);
    } else if (strstr(h, "++")) {
        rs_copy(summary, "++", 256);
    } else {
        // A step part of another form is kept as it is written, so that
        // the loop compiler tells it from a loop without a step part.
        rs_copy(summary, tail, 256);
    }
    *step = Heap256(summary, (int)strlen(summary));
    return true;
}

static bool WordAlone(const char *s, const char *word) {
    const char *at = strstr(s, word);
    if (!at) return false;
    size_t w = strlen(word);
    bool before = at == s || at[-1] == ' ' || at[-1] == '\t';
    bool after = at[w] == ' ' || at[w] == '\t';
    return before && after;
}

bool IsAFonctionDefined(const char *statement) {
    if (!strstr(statement, "()")) return false;
    return WordAlone(statement, "void") || WordAlone(statement, "int");
}
