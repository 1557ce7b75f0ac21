// Lists the rows of the built-in table that are still bound to the shared
// stand-in (their area does not provide the host function yet), one a line:
// row index, area, host function, prototype; then the count.
// "unbound --count" prints only the counts; "--group NAME" keeps only the
// rows of that group (a group of the script services such as "files", or of
// the scene rows such as "camera"); both may be given.
#include <cstdio>
#include <cstring>

#include "builtins/builtins_unbound.h"
#include "builtins/translate.h"

int main(int argc, char **argv) {
    bool count_only = false;
    const char *group = nullptr;
    for (int a = 1; a < argc; a++) {
        if (strcmp(argv[a], "--count") == 0) {
            count_only = true;
        } else if (strcmp(argv[a], "--group") == 0 && a + 1 < argc) {
            group = argv[++a];
        } else {
            fprintf(stderr, "usage: builtins [--count] [--group NAME]\n");
            return 2;
        }
    }
    int unbound = 0, rows = 0;
    for (int i = 0; i < TRANSLATE_ROW_COUNT; i++) {
        if (group && strcmp(TranslateRows[i].group, group) != 0) continue;
        rows++;
        const TranslationVars &e = Translate[TRANSLATE_FIRST_ROW + i];
        if (!TranslateRowUnbound(e)) continue;
        unbound++;
        if (!count_only)
            printf("%d\t%s\t%s\t%s\n", TRANSLATE_FIRST_ROW + i, TranslateRows[i].area,
                   TranslateRows[i].host, e.name);
    }
    printf("%d of %d rows bound to the stand-in, %d bound to their host function\n", unbound, rows,
           rows - unbound);
    return 0;
}
