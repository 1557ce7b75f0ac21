// Look-ups in the built-in table.
#include "builtins/translate.h"

#include <cstring>

int TranslateFindValue(const char *name) {
    if (!name) return -1;
    // The first end mark stops the scan; unnamed entries are skipped before strcmp sees null.
    for (int i = 0; Translate[i].type != TRANSLATION_END; i++)
        if (Translate[i].name && strcmp(Translate[i].name, name) == 0) return i;
    return -1;
}
