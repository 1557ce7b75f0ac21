// The formula language's name table; its rows share the host functions of
// the built-in table.
#include "procedural/formula_names.h"

#include "procedural/formula_interior.h"
#include "script/maths_functions.h"

// Binds the names a formula can use to their targets: one float reached by address, then
// functions, each paired with the prototype text that declares its name and parameters. An end
// mark closes each of the two groups, so a row belongs to the group it stands in.
float TranslateZ_PI = 3.1415927f;

#define FORMULA_ROW(proto, fn) {TRANSLATION_FUNCTION, proto, nullptr, nullptr, nullptr, fn}

// Adding a row means raising TRANSLATEZ_ROW_COUNT too: 1 + 1 + 19 + 1 gives 22 entries, and a 23rd
// initializer does not compile. Parameter order in a prototype matters, since InteriorWorld and
// InteriorAdded read n from params[3], after x, y and z.
TranslationVars TranslateZ[TRANSLATEZ_ENTRY_COUNT] = {
    {TRANSLATION_FLOAT, "PI", nullptr, &TranslateZ_PI, nullptr, nullptr},
    {TRANSLATION_END, nullptr, nullptr, nullptr, nullptr, nullptr},
    FORMULA_ROW("float sup(float f,float s)", script_sup),
    FORMULA_ROW("float inf(float f,float s)", script_inf),
    FORMULA_ROW("float interval(float f,float a,float b)", script_int),
    FORMULA_ROW("float tanh(float f)", script_th),
    FORMULA_ROW("float sinh(float f)", script_sh),
    FORMULA_ROW("float cosh(float f)", script_ch),
    FORMULA_ROW("float mod(float f,float m)", script_mod),
    FORMULA_ROW("float fact(float f)", script_fact),
    FORMULA_ROW("float exp(float f)", script_exp),
    FORMULA_ROW("float log(float f)", script_log),
    FORMULA_ROW("float abs(float f)", script_abs),
    FORMULA_ROW("float pow(float f,float e)", script_pow),
    FORMULA_ROW("float inv(float f)", script_inv),
    FORMULA_ROW("float square(float f)", script_square),
    FORMULA_ROW("float triangular(float f)", script_scie),
    FORMULA_ROW("float Added(float x,float y,float z,int n)", InteriorAdded),
    FORMULA_ROW("float Scene(float x,float y,float z)", InteriorScene),
    FORMULA_ROW("float World(float x,float y,float z,int n)", InteriorWorld),
    FORMULA_ROW("float dirac(float f,float offset,float len)", script_dirac),
    {TRANSLATION_END, nullptr, nullptr, nullptr, nullptr, nullptr},
};
