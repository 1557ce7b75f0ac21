// The shared stand-in of rows whose host function is not provided yet: it
// names the called built-in and answers 0.
#include <gtest/gtest.h>

#include <cstring>

#include "builtins/builtins_unbound.h"
#include "builtins/translate.h"
#include "script/script_diag.h"
#include "script/script_types.h"

TEST(BuiltinUnbound, NamesTheCalledAnnexAndAnswersZero) {
    Fonction annex;
    annex.name = (char *)"someBuiltin";
    annex.params[0].int_value = 5;
    int calls = BuiltinUnboundCalls;
    CleanDebug();
    EXPECT_EQ(builtin_unbound_int(annex.params), 0);
    EXPECT_EQ(BuiltinUnboundCalls, calls + 1);
    EXPECT_STREQ(BuiltinUnboundLastName.load(), "someBuiltin");
    ASSERT_EQ(DebugCount(), 1);
    EXPECT_NE(strstr(DebugText(0), "someBuiltin"), nullptr) << DebugText(0);
    EXPECT_NE(strstr(DebugText(0), BUILTIN_UNBOUND_MESSAGE), nullptr) << DebugText(0);

    Fonction other;
    other.name = (char *)"otherBuiltin";
    EXPECT_EQ(builtin_unbound_float(other.params), 0.0f);
    EXPECT_STREQ(BuiltinUnboundLastName.load(), "otherBuiltin");
    EXPECT_EQ(DebugCount(), 2);
    CleanDebug();
    annex.name = other.name = nullptr;
}

TEST(BuiltinUnbound, BoundRowsAreNotStandIns) {
    int bound = 0;
    for (int i = TRANSLATE_FIRST_ROW; i < TRANSLATE_ROWS_END; i++)
        if (!TranslateRowUnbound(Translate[i])) bound++;
    // Every row the generator found a host function for is bound to it.
    EXPECT_EQ(bound, TranslateBoundRowCount);
    EXPECT_GE(bound, 171);
    EXPECT_FALSE(TranslateRowUnbound(Translate[198]));  // "int isMacOSX()"
    EXPECT_FALSE(TranslateRowUnbound(Translate[0]));
}

#include <cmath>

#include "builtins/builtins_module.h"

namespace {

// The module's objects as they stand when the program starts, taken before
// the first test runs: the scripts of the other tests change them for the
// rest of the process (they live for the whole run), so whatever order the
// tests run in, this copy is the start state.
struct ModuleAtStart {
    CMatrix identities[9];
    CMatrix stackMatrices[SCENE_STACK_SLOTS];
    int32_t stackInts[SCENE_STACK_SLOTS];
    CVector centreEnv;
    float fastTrigoB, fastTrigoC;
};

ModuleAtStart g_moduleAtStart;

class ModuleAtStartCopy : public ::testing::Environment {
public:
    void SetUp() override {
        const CMatrix *identities[] = {&WORLD_VIEW_PROJ_VIEWPORT, &WORLD_VIEW_PROJ, &WORLD_VIEW,
                                       &VIEW_PROJ_VIEWPORT,       &VIEW_PROJ,       &saREFLECTION,
                                       &DA_mat,                   &SceneStackMatrices[0],
                                       &SceneStackMatrices[SCENE_STACK_SLOTS - 1]};
        for (int i = 0; i < 9; i++) g_moduleAtStart.identities[i] = *identities[i];
        for (int k = 0; k < SCENE_STACK_SLOTS; k++) {
            g_moduleAtStart.stackMatrices[k] = SceneStackMatrices[k];
            g_moduleAtStart.stackInts[k] = SceneStackInts[k];
        }
        g_moduleAtStart.centreEnv = CentreENV;
        g_moduleAtStart.fastTrigoB = qFASTTRIGO_B;
        g_moduleAtStart.fastTrigoC = qFASTTRIGO_C;
    }
};

::testing::Environment *const g_moduleAtStartCopy = ::testing::AddGlobalTestEnvironment(new ModuleAtStartCopy);

}  // namespace

TEST(ScriptModule, ObjectsAtStart) {
    const ModuleAtStart &at = g_moduleAtStart;
    for (int n = 0; n < 9; n++)
        for (int i = 0; i < 16; i++)
            ASSERT_EQ(at.identities[n].m[i], (i % 5 == 0) ? 1.0f : 0.0f) << "matrix " << n << ", element " << i;
    for (int k = 0; k < SCENE_STACK_SLOTS; k++) {
        ASSERT_EQ(at.stackInts[k], 0);
        ASSERT_EQ(at.stackMatrices[k].m[5], 1.0f);
    }
    EXPECT_EQ(at.centreEnv.x, 0.0f);
    EXPECT_EQ(at.fastTrigoB, (float)(4.0 / M_PI));
    // One unit in the last place smaller in magnitude than the float nearest
    // to -4/pi^2.
    EXPECT_EQ(at.fastTrigoC, std::nextafter((float)(-4.0 / (M_PI * M_PI)), 0.0f));
}
