// The scene-script runner with a real scene script: compile, OPEN, LOOP with
// its time steps, CLOSE only at a stop while ANIM is up, the hooks, the test
// compile, and a script thread still running while its program is released.
#include "tests/anim/anim_fixture.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "builtins/builtins_hooks.h"
#include "builtins/builtins_secondary.h"
#include "builtins/builtins_texts.h"
#include "builtins/playback.h"
#include "builtins/retired_programs.h"
#include "builtins/scene_script_state.h"
#include "builtins/services_threads.h"
#include "script/codegen_compile.h"
#include "script/script_diag.h"
#include "script/script_types.h"

namespace {

// As a scene file stores it: no enclosing braces, '$' for '"', LF lines.
const char kSceneScript[] =
    "int nopen;\n"
    "int nloop;\n"
    "int nclose;\n"
    "char trace[256];\n"
    "void GLOW()\n"
    "{\n"
    "}\n"
    "void OPEN()\n"
    "{\n"
    "  nopen = nopen + 1;\n"
    "  sprintfs(trace, $OPEN,$);\n"
    "  setGlowFunction($GLOW$);\n"
    "}\n"
    "void LOOP()\n"
    "{\n"
    "  nloop = nloop + 1;\n"
    "  sprintfs(trace, $LOOP,$);\n"
    "  sprintff(trace, TIME_DT);\n"
    "  sprintfs(trace, $,$);\n"
    "  sprintfd(trace, KEY);\n"
    "  sprintfs(trace, $,$);\n"
    "}\n"
    "void CLOSE()\n"
    "{\n"
    "  nclose = nclose + 1;\n"
    "  sprintfs(trace, $CLOSE,$);\n"
    "  secondarySceneSetInt(1023, secondarySceneGetInt(1023) + 1);\n"
    "}\n";

// What the script's runs wrote into its trace text.
std::string Trace() {
    for (int i = 0; AnimProg && i < AnimProg->nglobals; i++)
        if (AnimProg->globals[i].name && strcmp(AnimProg->globals[i].name, "trace") == 0)
            return AnimProg->globals[i].string_value ? AnimProg->globals[i].string_value : "";
    return "(none)";
}

int Global(const char *name) {
    for (int i = 0; AnimProg && i < AnimProg->nglobals; i++)
        if (AnimProg->globals[i].name && strcmp(AnimProg->globals[i].name, name) == 0)
            return AnimProg->globals[i].int_value;
    return -1;
}

class SceneScript : public AnimScene {
protected:
    void SetUp() override {
        AnimScene::SetUp();
        CleanDebug();
        snprintf(Text_script_anim, sizeof(Text_script_anim), "%s", kSceneScript);
        TAG_ANIM_EXECUTESCRIPT = 1;
    }
    void TearDown() override {
        CodegenInstall(true);
        AnimScene::TearDown();
        CleanDebug();
    }
};

}  // namespace

TEST_F(SceneScript, OpenLoopCloseInOrderInBothRunModes) {
    for (bool generated : {false, true}) {
        CodegenInstall(generated);
        CleanDebug();
        list_text[0].state = 7;
        list_text[TEXT_SLOTS - 1].state = 0;
        ASSERT_EQ(AnimScript(1), 0);
        ASSERT_NE(AnimProg, nullptr);
        EXPECT_EQ(init_anim_prog, 1);
        // A compile sets every animated-text slot's state to 1.
        EXPECT_EQ(list_text[0].state, 1);
        EXPECT_EQ(list_text[TEXT_SLOTS - 1].state, 1);
        ASSERT_EQ(DebugCount(), 0) << DebugText(0);
        Anim.nKey = 7;
        ANIM = 1;
        StartScriptAnim();
        EXPECT_NE(function_glow_draw, nullptr);  // set by OPEN
        EXPECT_EQ(LEVELEDIT_TIME_DT, 1.0f);
        SceneStackInts[1023] = 0;
        PlayScriptAnim();
        StopScriptAnim();
        EXPECT_EQ(function_glow_draw, nullptr);
        EXPECT_EQ(Trace(), "OPEN,LOOP,0.000,7,LOOP,1.000,7,CLOSE,") << (generated ? "generated" : "interpreted");
        // No CLOSE once ANIM is down, nor at the release.
        ANIM = 0;
        StopScriptAnim();
        EXPECT_EQ(Global("nclose"), 1);
        EXPECT_EQ(Global("nopen"), 1);
        AnimScript(0);
        EXPECT_EQ(AnimProg, nullptr);
        EXPECT_EQ(init_anim_prog, 0);
        EXPECT_EQ(SceneStackInts[1023], 1);
        EXPECT_EQ(DebugCount(), 0);
    }
}

TEST_F(SceneScript, OneShotEndRunsCloseOnce) {
    AddWorld("W", V(0, 0, 0));
    ASSERT_TRUE(ANIM_SetNbFrames(1));
    AnimScript(1);
    ANIM = 1;
    StartScriptAnim();
    ANIM_DT = 0.995f;
    ANIM_Play();  // LOOP, then past the last key: CLOSE
    ANIM_Play();  // as the frame loop's next frame would not be run
    EXPECT_EQ(ANIM, 0);
    StopScriptAnim();  // the frame loop's stop after the end
    EXPECT_EQ(Global("nclose"), 1);
    EXPECT_EQ(Global("nloop"), 3);
}

TEST_F(SceneScript, EmptyTextKeepsTheProgramAndClearsTheHooks) {
    AnimScript(1);
    Program *p = AnimProg;
    ASSERT_NE(p, nullptr);
    function_glow_draw = p->loop;
    function_before_draw = p->loop;
    function_after_draw = p->loop;
    executewoxfunc = p->loop;
    str_objects[3] = strdup("text");
    list_text[5].state = 7;
    Text_script_anim[0] = 0;
    EXPECT_EQ(AnimScript(1), 0);
    EXPECT_EQ(AnimProg, p);
    EXPECT_EQ(list_text[5].state, 7);  // nothing compiled
    list_text[5].state = 1;
    EXPECT_EQ(init_anim_prog, 1);
    EXPECT_EQ(function_glow_draw, nullptr);
    EXPECT_EQ(function_before_draw, nullptr);
    EXPECT_EQ(function_after_draw, nullptr);
    EXPECT_EQ(executewoxfunc, nullptr);
    EXPECT_NE(str_objects[3], nullptr);
    // A release with the text empty changes nothing more either.
    function_glow_draw = p->loop;
    AnimScript(0);
    EXPECT_EQ(AnimProg, p);
    EXPECT_EQ(init_anim_prog, 1);
    EXPECT_NE(str_objects[3], nullptr);
    EXPECT_EQ(function_glow_draw, nullptr);
    // With the text back the release frees the texts and the program.
    snprintf(Text_script_anim, sizeof(Text_script_anim), "%s", kSceneScript);
    AnimScript(0);
    EXPECT_EQ(AnimProg, nullptr);
    EXPECT_EQ(init_anim_prog, 0);
    EXPECT_EQ(str_objects[3], nullptr);
}

TEST_F(SceneScript, DiagnosticsStillGiveAProgram) {
    snprintf(Text_script_anim, sizeof(Text_script_anim), "%s",
             "int n;\nvoid LOOP()\n{\n  n = n + 1;\n}\n");
    AnimScript(1);
    EXPECT_EQ(init_anim_prog, 1);
    EXPECT_GT(DebugCount(), 0);  // no OPEN, no CLOSE
    ANIM = 1;
    StartScriptAnim();  // the missing OPEN is skipped
    StopScriptAnim();   // and the missing CLOSE
    EXPECT_EQ(Global("n"), 1);
}

TEST_F(SceneScript, TestCompileReportsDiagnosticsOnly) {
    char empty[] = "";
    EXPECT_EQ(VerifyErrorsScript(empty), 0);
    std::string good = kSceneScript;
    EXPECT_EQ(VerifyErrorsScript(&good[0]), 0);
    std::string bad = "void OPEN()\n{\n}\nvoid LOOP()\n{\n  x = 1;\n}\n";
    EXPECT_EQ(VerifyErrorsScript(&bad[0]), 1);
    EXPECT_GT(DebugCount(), 0);
    EXPECT_EQ(AnimProg, nullptr);
    EXPECT_EQ(TAG_RES_LOG, 0);
    // A text longer than the scene script buffer is still wrapped whole.
    std::string big;
    for (int i = 0; i < 20000; i++) big += "          \n";
    big += kSceneScript;
    EXPECT_EQ(VerifyErrorsScript(&big[0]), 0) << DebugText(0);
}

TEST_F(SceneScript, PlayClockFollowsThePlatformClock) {
    static double now = 100.0;
    PlatformSetClock([] { return now; });
    TimeInitPLAY();
    now = 100.25;
    EXPECT_NEAR(TimeGetPLAY(), 250.0f, 1e-3);
    EXPECT_EQ(getPLAYTime(), 100.25);
    PlatformSetClock(nullptr);
}

namespace {

// The worker, on slot 0, joins its own slot, which only a stop or a start
// of the script frees, and then calls a function of its program: it is
// still inside the program, blocked, until the slots are freed.
const char kThreadScript[] =
    "int ran;\n"
    "void tick()\n"
    "{\n"
    "  ran = ran + 1;\n"
    "}\n"
    "void work()\n"
    "{\n"
    "  threadJoin(0);\n"
    "  tick();\n"
    "}\n"
    "void OPEN()\n"
    "{\n"
    "  createThread($work$);\n"
    "}\n"
    "void LOOP()\n"
    "{\n"
    "}\n"
    "void CLOSE()\n"
    "{\n"
    "}\n";

class AnimScriptThreads : public SceneScript {};

}  // namespace

// The release (the player's exit releases the program without a stop) does
// not wait for the thread: it keeps the program aside while the thread runs
// on inside it, and a later release frees it once the thread has ended.
TEST_F(AnimScriptThreads, ReleaseKeepsTheProgramForTheThread) {
    snprintf(Text_script_anim, sizeof(Text_script_anim), "%s", kThreadScript);
    for (bool generated : {false, true}) {
        SCOPED_TRACE(generated ? "generated code" : "interpreted");
        CodegenInstall(generated);
        AnimScript(1);
        ANIM = 1;
        StartScriptAnim();
        AnimScript(0);
        EXPECT_EQ(AnimProg, nullptr);
        EXPECT_EQ(RetiredProgramCount(), 1) << "kept for the thread";
        EXPECT_FALSE(ScriptThreadsIdle(0.0)) << "the worker waits for its slot";
        // What the next stop does: the worker goes on inside the program.
        KILLTHREADSWOX();
        ASSERT_TRUE(ScriptThreadsIdle(60.0)) << "the worker never ended";
        EXPECT_EQ(RetiredProgramCount(), 1) << "nothing released it since";
        AnimScript(0);
        EXPECT_EQ(RetiredProgramCount(), 0);
    }
}
