// Lists the rows of the built-in table that are still bound to the shared
// stand-in (their subsystem does not provide the host function yet), one a
// line: row index, subsystem, host function, prototype; then the count.
// "builtins --count" prints only the counts.
#include <cstdio>
#include <cstring>

#include "script/builtins_unbound.h"
#include "script/translate.h"

int main(int argc, char **argv) {
    bool count_only = argc > 1 && strcmp(argv[1], "--count") == 0;
    int unbound = 0;
    for (int i = 0; i < TRANSLATE_ROW_COUNT; i++) {
        const TranslationVars &e = Translate[TRANSLATE_FIRST_ROW + i];
        if (!TranslateRowUnbound(e)) continue;
        unbound++;
        if (!count_only)
            printf("%d\t%d\t%s\t%s\n", TRANSLATE_FIRST_ROW + i, TranslateRows[i].subsystem,
                   TranslateRows[i].host, e.name);
    }
    printf("%d of %d rows bound to the stand-in, %d bound to their host function\n", unbound,
           (int)TRANSLATE_ROW_COUNT, (int)TRANSLATE_ROW_COUNT - unbound);
    return 0;
}
