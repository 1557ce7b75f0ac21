// The built-in table `Translate`: the placeholder, the named values, their
// end mark, the function rows (prototype text and host function) and their
// end mark; and the class table `Class`, which holds only its end mark.
#pragma once

#include "script/translation_vars.h"

enum {
    TRANSLATE_VALUE_COUNT = 191,       // named values, entries 1 to 191
    TRANSLATE_VALUES_END = 192,        // end mark of the value section
    TRANSLATE_FIRST_ROW = 193,         // first function row
    TRANSLATE_ROW_COUNT = 1733,        // function rows, entries 193 to 1925
    TRANSLATE_ROWS_END = 1925 + 1,     // end mark of the function section
    TRANSLATE_ENTRY_COUNT = 1927,
};

// What the table keeps beside each function row: the name of the row's host
// function, the area of the engine it serves ("script" for the language's own
// services, "scene", "physics", "gui", ...), and for the script services and
// the scene rows the group of the subject it belongs to ("strings", "files",
// "camera", "lights", ...; empty for the other areas).
struct TranslateRowInfo {
    const char *host;
    const char *area;
    const char *group;
};

// One entry per function row, in table order: TranslateRows[i] describes
// Translate[TRANSLATE_FIRST_ROW + i].
extern const TranslateRowInfo TranslateRows[TRANSLATE_ROW_COUNT];

// Index of the value entry of that name (first match, the value section
// only), or -1.
int TranslateFindValue(const char *name);
