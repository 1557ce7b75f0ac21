// A secondary scene whose script installs the draw hooks (before and after
// the scene, the glow), interface events (a dialog's, a menu's, a context
// menu's, a message box's), the toolbar function and, from its pre-render
// hook, a clone's effect function on the main scene, freed by the main
// script's LOOP: the frames before the free run its hooks and events, and
// the frames from the free on draw without running any of them, with every
// one of these registrations gone. Played through the player's start-up and
// its frame, with the scripts interpreted and as generated code; under
// AddressSanitizer a run of the freed program fails the row.
#include "app/demo_scenes.h"
#include "app/frame.h"
#include "app/prog.h"
#include "gui/windowing.h"
#include "scene/secondary_scene.h"
#include "scene/wox.h"
#include "builtins/builtins_module.h"
#include "builtins/builtins_secondary.h"
#include "builtins/retired_programs.h"
#include "script/codegen_compile.h"
#include "script/script_types.h"
#include "tests/app/player_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

namespace {

// Value slots: the main script frees the secondary scene when the test sets
// kFreeHooksValue to 1 (and sets it to 2); the secondary program counts the runs
// of each of its hooks in the next ones.
const int kFreeHooksValue = 130;
enum ReleasedHook { kHookPre, kHookPost, kHookGlow, kHookEvent, kHooks };
const int kFirstHookCount = 131;
const char *const kHookNames[kHooks] = {"pre-render", "post-render", "glow", "dialog event"};

// Frames that run the hooks before the free, and that follow it.
const int kHookFramesBefore = 3;
const int kHookFramesAfter = 3;

std::string CountRun(int hook) {
    const std::string n = std::to_string(kFirstHookCount + hook);
    return "  int v;\n  v = secondarySceneGetInt(" + n + ");\n  secondarySceneSetInt(" + n + ", v + 1);\n";
}

std::string HookingSecondaryScript() {
    return "void hookpre()\n{\n" + CountRun(kHookPre) + "  setCloneShader(0, 0, \"hookevent\");\n}\n" +
           "void hookpost()\n{\n" + CountRun(kHookPost) + "}\n" + "void hookglow()\n{\n" + CountRun(kHookGlow) + "}\n" +
           "void hookevent()\n{\n" + CountRun(kHookEvent) + "}\n" +
           "void OPEN()\n{\n  int dlg;\n  int menu;\n"
           "  setPreRenderFunction(\"hookpre\");\n  setPostRenderFunction(\"hookpost\");\n"
           "  setGlowFunction(\"hookglow\");\n"
           "  dlg = newDialog(\"d\", 0, 0, 40, 40);\n  setEvent(dlg, -1, \"hookevent\");\n"
           "  menu = newMenu();\n  setEventMenu(menu, 1, \"hookevent\");\n"
           "  setEventMenuContextual(menu, 1, \"hookevent\");\n  functionToolbar(\"hookevent\");\n"
           "  newMessageBox(\"m\", \"kept\");\n}\n"
           "void LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n";
}

// The post-render hook runs with the full rendering, the glow hook with a
// glow.
std::string FreeingMainScript() {
    const std::string v = std::to_string(kFreeHooksValue);
    return "void OPEN()\n{\n  secondarySceneLoad(1, \"t.wox\");\n  secondarySceneOPEN(1);\n"
           "  ToggleSuperRendu(1);\n  setGlow(2, 4);\n}\n"
           "void LOOP()\n{\n  if (secondarySceneGetInt(" +
           v + ") == 1)\n  {\n    secondarySceneFree(1);\n    secondarySceneSetInt(" + v +
           ", 2);\n  }\n  drawAndManageWindowing();\n}\nvoid CLOSE()\n{\n}\n";
}

int HookRuns(int hook) { return SceneStackInts[kFirstHookCount + hook]; }

// A value slot the main script's handler after the freeing one counts its
// runs in.
const int kNextHandlerRuns = 140;

void ClearHookValues() {
    SceneStackInts[kFreeHooksValue] = 0;
    SceneStackInts[kNextHandlerRuns] = 0;
    for (int h = 0; h < kHooks; h++) SceneStackInts[kFirstHookCount + h] = 0;
}

// The code generator as the row found it, when it ends or fails.
struct HooksCodegenKept {
    ~HooksCodegenKept() { CodegenInstall(true); }
};

// A main scene with the given script and the hooking secondary scene,
// written to a folder of their own, and the player started on the main one
// with its scripts run as generated code or interpreted.
struct HookingScenes {
    std::string dir, a, t;
    bool Start(const char *folder, const std::string &mainScript, bool native) {
        const PlayerSceneBox box[1] = {{true, "BOX", 0, -1.0f, 0, 1, 1, 1, 1023}};
        if (!PlayerTestWindow(160, 120)) return false;
        dir = PlayerTestDir(folder);
        a = dir + "/a.wox";
        t = dir + "/t.wox";
        if (!WritePlayerScene(a.c_str(), box, 1, mainScript.c_str(), nullptr, 0) ||
            !WritePlayerScene(t.c_str(), box, 1, HookingSecondaryScript().c_str(), nullptr, 0))
            return false;
        ClearHookValues();
        CodegenInstall(native);
        return PlayerStartUpAlone(a);
    }
    void End() {
        PlayerShutDown();
        CodegenInstall(true);
        ClearHookValues();
        NetOffline = false;
        CloseTestWindow();
        for (const std::string &f : {a, t}) unlink(f.c_str());
        rmdir(dir.c_str());
    }
};

}  // namespace

TEST(PlayerReleasedRegistrations, AFreedSecondaryScenesHooksAndEventsRunNoMore) {
    const HooksCodegenKept kept;
    for (bool native : {false, true}) {
        SCOPED_TRACE(native ? "generated code" : "interpreted");
        HookingScenes scenes;
        ASSERT_TRUE(scenes.Start("released_registrations", FreeingMainScript(), native));
        SecondaryScene *r = SecondaryLoaded(1);
        ASSERT_TRUE(r && r->program);
        const Program *q = r->program;
        for (const Fonction *f : {function_before_draw, function_after_draw, function_glow_draw, toolbarfn}) {
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(f->program, q);
        }
        EXPECT_EQ(nevents, 2) << "the dialog's event and the message box's";
        EXPECT_EQ(neventsmenus, 1);
        EXPECT_EQ(neventsmenusctxt, 1);

        for (int f = 0; f < kHookFramesBefore; f++) Rendu();
        for (int h = 0; h < kHooks; h++) EXPECT_GE(HookRuns(h), 1) << kHookNames[h] << " never ran before the free";
        const Fonction *shader = Scene.Clones[0].ShaderFunction;
        ASSERT_NE(shader, nullptr) << "the pre-render hook set no clone effect";
        EXPECT_EQ(shader->program, q);

        SceneStackInts[kFreeHooksValue] = 1;
        Rendu();
        EXPECT_EQ(SceneStackInts[kFreeHooksValue], 2) << "freed in this frame";
        EXPECT_EQ(SecondaryLoaded(1), nullptr);
        EXPECT_EQ(RetiredProgramCount(), 0) << "nothing ran it: freed at once";
        EXPECT_EQ(function_before_draw, nullptr);
        EXPECT_EQ(function_after_draw, nullptr);
        EXPECT_EQ(function_glow_draw, nullptr);
        EXPECT_EQ(toolbarfn, nullptr);
        EXPECT_EQ(Scene.Clones[0].ShaderFunction, nullptr);
        EXPECT_EQ(nevents, 0);
        EXPECT_EQ(neventsmenus, 0);
        EXPECT_EQ(neventsmenusctxt, 0);

        int runs[kHooks];
        for (int h = 0; h < kHooks; h++) runs[h] = HookRuns(h);
        for (int f = 0; f < kHookFramesAfter; f++) Rendu();
        for (int h = 0; h < kHooks; h++) EXPECT_EQ(HookRuns(h), runs[h]) << kHookNames[h] << " ran after the free";
        scenes.End();
    }
}

namespace {

// The main script's dialog has two handlers after the secondary scene's
// own events: the first frees the secondary scene when the test sets
// kFreeHooksValue to 1, the second counts its runs.
std::string FreeingHandlerScript() {
    const std::string v = std::to_string(kFreeHooksValue), n = std::to_string(kNextHandlerRuns);
    return "void freeing()\n{\n  if (secondarySceneGetInt(" + v + ") == 1)\n  {\n    secondarySceneFree(1);\n" +
           "    secondarySceneSetInt(" + v + ", 2);\n  }\n}\n" + "void next()\n{\n  int c;\n  c = secondarySceneGetInt(" +
           n + ");\n  secondarySceneSetInt(" + n + ", c + 1);\n}\n" +
           "void OPEN()\n{\n  int dlg;\n  secondarySceneLoad(1, \"t.wox\");\n  secondarySceneOPEN(1);\n"
           "  dlg = newDialog(\"m\", 50, 50, 40, 40);\n  setEvent(dlg, -1, \"freeing\");\n  setEvent(dlg, -1, \"next\");\n}\n"
           "void LOOP()\n{\n  drawAndManageWindowing();\n}\nvoid CLOSE()\n{\n}\n";
}

}  // namespace

// A handler of the main script that frees the secondary scene, whose events
// stand before it in the table: the handler after it runs in that frame as
// in every other, and the secondary scene's events are gone.
TEST(PlayerReleasedRegistrations, AHandlerThatFreesASceneLetsTheNextHandlerRun) {
    const HooksCodegenKept kept;
    for (bool native : {false, true}) {
        SCOPED_TRACE(native ? "generated code" : "interpreted");
        HookingScenes scenes;
        ASSERT_TRUE(scenes.Start("released_handlers", FreeingHandlerScript(), native));
        const Program *q = SecondaryLoaded(1) ? SecondaryLoaded(1)->program : nullptr;
        ASSERT_NE(q, nullptr);
        ASSERT_EQ(nevents, 4) << "the secondary scene's dialog and message box, then the main script's two";

        for (int f = 0; f < kHookFramesBefore; f++) Rendu();
        const int before = SceneStackInts[kNextHandlerRuns];
        EXPECT_GE(before, kHookFramesBefore) << "the second handler runs every frame";
        SceneStackInts[kFreeHooksValue] = 1;
        Rendu();
        EXPECT_EQ(SceneStackInts[kFreeHooksValue], 2) << "freed in this frame";
        EXPECT_EQ(SceneStackInts[kNextHandlerRuns], before + 1) << "the handler after the freeing one did not run";
        EXPECT_EQ(nevents, 2) << "the secondary scene's events are gone";
        for (int i = 0; i < nevents; i++) {
            ASSERT_NE(events[i].handler, nullptr);
            EXPECT_NE(events[i].handler->program, q);
        }
        for (int f = 0; f < kHookFramesAfter; f++) Rendu();
        EXPECT_EQ(SceneStackInts[kNextHandlerRuns], before + 1 + kHookFramesAfter);
        scenes.End();
    }
}
