#include "core/keyword_reader.h"

#include "core/strings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int32_t REMAPPAGEX = 0, REMAPPAGEY = 0;
float SIZE_TEXTURE = 1.0f;
int32_t LONGUEUR_DE_LISTE_MAX = 32;
char sname[512];
Program *ActualProgram = nullptr;
bool (*KeywordProgramReader)(Program *program, VirtualTextFile *file) = nullptr;

namespace {

const int kLineSize = 512;

// The strings this read stored, by destination: a key given twice frees the
// copy it stored first, while a caller's own value in a destination is only
// ever replaced, never freed. Kept from the outermost read call to its end.
struct StoredString {
    char **dest;
    char *copy;
};
thread_local std::vector<StoredString> stored_strings;
thread_local int read_depth = 0;

struct ReadScope {
    ReadScope() {
        if (read_depth++ == 0) stored_strings.clear();
    }
    ~ReadScope() {
        if (--read_depth == 0) stored_strings.clear();
    }
};

void StoreString(char **dest, char *copy) {
    for (StoredString &s : stored_strings)
        if (s.dest == dest) {
            if (*dest == s.copy) free(*dest);
            *dest = s.copy = copy;
            return;
        }
    stored_strings.push_back({dest, copy});
    *dest = copy;
}

struct Keyword {
    const char *word;
    int element;
};

// Longest keyword first, so that a keyword is preferred to a shorter one it
// contains ("SHADOW_X" before "SHADOW").
void SortLongestFirst(std::vector<Keyword> &k) {
    for (size_t i = 0; i < k.size(); i++)
        for (size_t j = 0; j < k.size(); j++)
            if (strlen(k[j].word) < strlen(k[i].word)) std::swap(k[i], k[j]);
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The next blank-delimited word, cut to the buffer; false at the end.
bool NextWord(VirtualTextFile *f, char *word, int size) {
    while (f->position < f->length && IsBlank(f->text[f->position])) {
        if (f->text[f->position] == 13) f->line++;
        f->position++;
    }
    if (f->position >= f->length) return false;
    int n = 0;
    while (f->position < f->length && !IsBlank(f->text[f->position])) {
        if (n < size - 1) word[n++] = f->text[f->position];
        f->position++;
    }
    word[n] = 0;
    return true;
}

// The next line, or false at the end of the text.
bool NextLine(VirtualTextFile *f, char *line) {
    if (f->AtEnd()) return false;
    line[0] = 0;
    f->GetS(line, kLineSize);
    return true;
}

void CutComment(char *line) {
    char *hash = strchr(line, '#');
    if (hash) *hash = 0;
}

// Reads up to and including the first line that holds "{".
void SkipToOpeningBrace(VirtualTextFile *f, char *line) {
    while (NextLine(f, line))
        if (strchr(line, '{')) return;
}

// Integers separated by commas after the "=", then -1; nothing without a comma.
void StoreIntList(const char *value, int32_t *dest, int capacity) {
    if (!strchr(value, ',') || capacity < 1) return;
    int n = 0;
    const char *p = value;
    while (n < capacity - 1) {
        char *end;
        long v = strtol(p, &end, 10);
        if (end == p) break;
        dest[n++] = (int32_t)v;
        p = end;
        while (*p == ' ' || *p == '\t') p++;
        if (*p != ',') break;
        p++;
    }
    dest[n] = -1;
}

// The scans store what they read: "(1,2,3)" sets three of the four values.
void StoreRect(const char *value, ElsMapping *m) {
    if (sscanf(value, "(%f,%f),(%f,%f)", &m->x0, &m->y0, &m->x1, &m->y1) < 1) return;
    float s = 1.0f / SIZE_TEXTURE;
    m->x0 = m->x0 * s;
    m->y0 = m->y0 * s;
    m->x1 = (m->x1 - REMAPPAGEX) * s;
    m->y1 = (m->y1 - REMAPPAGEY) * s;
    m->flag = 1;
}

void StoreFloat4(const char *value, float *dest) {
    sscanf(value, "(%f,%f,%f,%f)", &dest[0], &dest[1], &dest[2], &dest[3]);
}

// Stores the value of one "key = value" line into slot `slot` of the
// element's destination.
void StoreValue(const els &e, const char *line, int slot) {
    const char *eq = strchr(line, '=');
    if (!eq) return;
    const char *value = eq + 1;
    switch (e.type) {
    case ELS_STRING: {
        if (!e.string_dest) return;
        const char *q1 = strchr(line, '"');
        if (!q1) return;
        const char *q2 = strchr(q1 + 1, '"');
        size_t n = q2 ? (size_t)(q2 - q1 - 1) : strlen(q1 + 1);
        if (n >= sizeof(sname)) n = sizeof(sname) - 1;
        memcpy(sname, q1 + 1, n);
        sname[n] = 0;
        char *copy = (char *)malloc(n + 1);
        if (!copy) return;
        memcpy(copy, sname, n + 1);
        StoreString(&e.string_dest[slot], copy);
        return;
    }
    case ELS_INT:
        if (e.int_dest) sscanf(value, "%d", &e.int_dest[slot]);
        return;
    case ELS_RECT:
        if (e.mapping_dest) StoreRect(value, &e.mapping_dest[slot]);
        return;
    case ELS_FLOAT4:
        if (e.float_dest) StoreFloat4(value, e.float_dest + 4 * slot);
        return;
    case ELS_MAPPING4:
        if (e.mapping_dest) StoreFloat4(value, e.mapping_dest[slot].v);
        return;
    case ELS_INT_LIST:
        if (e.int_dest) StoreIntList(value, e.int_dest + slot * LONGUEUR_DE_LISTE_MAX, LONGUEUR_DE_LISTE_MAX);
        return;
    default:
        return;
    }
}

// The first field keyword that begins the line once its blanks are removed.
const Keyword *FieldOf(const std::vector<Keyword> &fields, const char *line) {
    char bare[kLineSize];
    str_copy(bare, line, sizeof(bare));
    str_clean(bare);
    for (const Keyword &k : fields)
        if (strncmp(bare, k.word, strlen(k.word)) == 0) return &k;
    return nullptr;
}

// Reads the value lines of a group or sub-group: the line that holds "}"
// (even inside a comment) is the last one read.
template <class OnLine>
void ReadBlockLines(VirtualTextFile *f, OnLine on_line) {
    char line[kLineSize];
    bool closed = false;
    while (!closed && NextLine(f, line)) {
        closed = strchr(line, '}') != nullptr;
        CutComment(line);
        on_line(line);
    }
}

} // namespace

void ReadSousGroup(VirtualTextFile *file, els *table, int subgroup, char *, int slot) {
    ReadScope scope;
    std::vector<Keyword> fields;
    for (int i = subgroup + 1; table[i].type != ELS_END && table[i].type != ELS_END_SUBGROUP; i++)
        fields.push_back({table[i].keyword, i});
    int slots = table[subgroup].slots > 0 ? table[subgroup].slots : 1;
    bool store = slot >= 0 && slot < slots;
    char line[kLineSize];
    SkipToOpeningBrace(file, line);
    ReadBlockLines(file, [&](const char *l) {
        if (!store || !strchr(l, '=')) return;
        const Keyword *k = FieldOf(fields, l);
        if (k) StoreValue(table[k->element], l, slot);
    });
}

void ReadGroup(VirtualTextFile *file, els *table, int group, char *) {
    ReadScope scope;
    std::vector<Keyword> fields, subgroups;
    for (int i = group + 1; table[i].type != ELS_END && table[i].type != ELS_END_GROUP; i++) {
        if (table[i].type == ELS_SUBGROUP) {
            subgroups.push_back({table[i].keyword, i});
            while (table[i + 1].type != ELS_END && table[i + 1].type != ELS_END_SUBGROUP) i++;
            if (table[i + 1].type == ELS_END_SUBGROUP) i++;
        } else {
            fields.push_back({table[i].keyword, i});
        }
    }
    SortLongestFirst(fields);
    SortLongestFirst(subgroups);
    char line[kLineSize];
    SkipToOpeningBrace(file, line);
    ReadBlockLines(file, [&](const char *l) {
        for (const Keyword &s : subgroups) {
            if (!strstr(l, s.word)) continue;
            const char *colon = strchr(l, ':');
            int slot = colon ? atoi(colon + 1) : 0;
            ReadSousGroup(file, table, s.element, nullptr, slot);
            return;
        }
        if (!strchr(l, '=')) return;
        const Keyword *k = FieldOf(fields, l);
        if (k) StoreValue(table[k->element], l, 0);
    });
}

void ReadScript(els *table, const char *path) {
    ReadScope scope;
    std::vector<Keyword> keys;
    for (int i = 0; table[i].type != ELS_END; i++)
        if (table[i].type == ELS_GROUP || table[i].type == ELS_PROGRAM) keys.push_back({table[i].keyword, i});
    SortLongestFirst(keys);
    VirtualTextFile file;
    if (!file.Open(path, "r")) return;
    char word[kLineSize];
    while (NextWord(&file, word, sizeof(word))) {
        if (strchr(word, '#')) {
            char rest[kLineSize];
            NextLine(&file, rest);
            continue;
        }
        for (const Keyword &k : keys) {
            if (!strstr(word, k.word)) continue;
            if (table[k.element].type == ELS_PROGRAM) {
                if (ActualProgram && KeywordProgramReader) KeywordProgramReader(ActualProgram, &file);
            } else {
                ReadGroup(&file, table, k.element, nullptr);
            }
            break;
        }
    }
    file.Close();
}
