// The built-in table's records: one entry of the table of named values and
// built-in functions that scripts reach by name, and one entry of the class
// table.
#pragma once

#include <cstdint>

struct Variable;

typedef int (*HostIntFunction)(Variable *params);
typedef float (*HostFloatFunction)(Variable *params);

enum TranslationKind {
    TRANSLATION_END = -1,
    TRANSLATION_INT = 1,
    TRANSLATION_FLOAT = 2,
    TRANSLATION_INT_ARRAY = 4,
    TRANSLATION_FUNCTION = 5,
};

// One entry of `Translate`: a named value bound to a host global, a built-in
// function bound to its host function by its prototype text, or an end mark.
struct TranslationVars {
    int32_t type;                      // TranslationKind
    const char *name;                  // value name or prototype text; null in an end mark
    int32_t *int_value;                // type 1 (and 4): the host global
    float *float_value;                // type 2: the host global
    HostIntFunction int_function;      // type 5 with an int result
    HostFloatFunction float_function;  // type 5 with a float result
};
static_assert(sizeof(TranslationVars) == 48, "table entries are 48 bytes");

// One entry of the class table; the table holds only its end mark.
struct TranslationClass {
    int32_t type;  // -1 end mark
    const char *name;
};

extern TranslationVars Translate[];
extern TranslationClass Class[];
