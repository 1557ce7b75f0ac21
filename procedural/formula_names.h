// The name table of the implicit-surface formula language, in the layout of
// the built-in table: entry 0 the float value "PI", an end mark, the 19
// function rows, an end mark.
#pragma once

#include "script/translation_vars.h"

enum { TRANSLATEZ_ROW_COUNT = 19, TRANSLATEZ_ENTRY_COUNT = 1 + 1 + TRANSLATEZ_ROW_COUNT + 1 };

extern TranslationVars TranslateZ[TRANSLATEZ_ENTRY_COUNT];
// The float behind its "PI": the float nearest to pi.
extern float TranslateZ_PI;
