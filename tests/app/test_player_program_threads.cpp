// A program released while something still runs its code: a script thread
// of its own when a secondary scene is freed by the main script, at a scene
// switch, a new main scene loaded over one whose secondary scene has a
// thread, and the player's shut-down; a thread of the main program inside a
// secondary scene's function when the scene is freed; a secondary scene's
// LOOP that frees its own slot. Played through the player's start-up, the
// scene script's frame step, the scene switch and the loader, with the
// scripts interpreted and as generated code. The program must stay until the last run inside it has
// ended (under AddressSanitizer a run inside a freed program fails the
// row), the release does not wait for that run, the program is freed at the
// next frame once it has ended, a program kept so takes no registration,
// and a program whose own threads have ended is released at once, whatever
// threads of other programs still run.
#include "app/demo_scenes.h"
#include "app/prog.h"
#include "app/scene_load.h"
#include "gui/windowing.h"
#include "physics/physics_env.h"
#include "scene/secondary_scene.h"
#include "builtins/anim_script.h"
#include "builtins/builtins_interface.h"
#include "builtins/builtins_module.h"
#include "builtins/builtins_scene_control.h"
#include "builtins/builtins_secondary.h"
#include "builtins/retired_programs.h"
#include "builtins/scene_script_state.h"
#include "builtins/services_strokes.h"
#include "builtins/services_threads.h"
#include "script/codegen_compile.h"
#include "script/program_users.h"
#include "tests/app/player_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <unistd.h>

namespace {

// The worker: started on slot 0, it joins its own slot, which only a stop
// or a start of the main scene's script frees, and then makes one more call
// of its program. So it is still inside its program, blocked in a built-in,
// until the test or the player frees the slots.
const char kReleaseWorker[] =
    "int ran;\n"
    "void tick()\n{\n  ran = ran + 1;\n}\n"
    "void work()\n{\n  threadJoin(0);\n  tick();\n}\n";

// The value slot where the secondary scene's OPEN leaves the worker's slot.
const int kWorkerSlotValue = 110;

// A check not made: what the row does after it may or may not have ended
// the worker first.
const int kAnyCount = -1;

struct ReleaseRow {
    const char *what;
    const char *main_open;   // OPEN of a.wox
    const char *main_close;  // CLOSE of a.wox
    bool secondary_worker;   // t.wox's OPEN starts the worker (q.wox has no thread)
    // What the player does next, after its start-up and before its shut-down.
    std::function<void(const std::string &dir)> next;
    int retired_before_shut_down;  // programs kept aside then, or kAnyCount
    int retired_after_shut_down;
    bool worker_waits;  // the worker is still blocked after the shut-down
};

std::string ReleaseScript(const char *open, const char *close) {
    return std::string(kReleaseWorker) + "void OPEN()\n{\n" + open + "}\nvoid LOOP()\n{\n}\nvoid CLOSE()\n{\n" +
           close + "}\n";
}

// The code generator as the row found it, when it ends or fails.
struct CodegenKept {
    ~CodegenKept() { CodegenInstall(true); }
};

const char kFreeOwnSecondary[] =
    "  secondarySceneLoad(1, \"t.wox\");\n  secondarySceneOPEN(1);\n  secondarySceneCLOSE(1);\n"
    "  secondarySceneFree(1);\n";

}  // namespace

TEST(PlayerProgramReleaseThreads, AProgramStaysUntilItsThreadsHaveEnded) {
    const ReleaseRow rows[] = {
        // The secondary scene's program, freed while its worker waits, is kept
        // aside, also past the shut-down.
        {"a secondary scene freed by the main script", kFreeOwnSecondary, "", true, nullptr, 1, 1, true},
        // The switch OPEN asks for, served as the frame loop serves it: CLOSE
        // starts the worker, the switch releases the program, and the load of
        // the other scene frees the slots.
        {"a scene switch", "  executeWOX(\"b.wox\");\n", "  createThread(\"work\");\n", false,
         [](const std::string &) {
             ASSERT_EQ(load_another_wox, SCENE_SWITCH_LOAD);
             EXPECT_TRUE(ServeSwitchRequest());
         },
         kAnyCount, kAnyCount, false},
        // The loader frees every secondary scene, then stops the script
        // (which frees the slots).
        {"a new main scene loaded", "  secondarySceneLoad(1, \"t.wox\");\n  secondarySceneOPEN(1);\n", "", true,
         [](const std::string &dir) { EXPECT_GE(LOAD_WOX((dir + "/b.wox").c_str(), 0), 0); }, kAnyCount,
         kAnyCount, false},
        // The main program's worker keeps only its own program: the secondary
        // scene's is released at once; the shut-down keeps the main one.
        {"a thread of another program, then the shut-down",
         "  createThread(\"work\");\n  secondarySceneLoad(1, \"q.wox\");\n  secondarySceneOPEN(1);\n"
         "  secondarySceneCLOSE(1);\n  secondarySceneFree(1);\n",
         "", false, nullptr, 0, 1, true},
    };
    const PlayerSceneBox box[1] = {{true, "BOX", 0, -1.0f, 0, 1, 1, 1, 1023}};
    const CodegenKept kept;
    for (const ReleaseRow &row : rows)
        for (bool native : {false, true}) {
            SCOPED_TRACE(std::string(row.what) + (native ? ", generated code" : ", interpreted"));
            ASSERT_TRUE(PlayerTestWindow(160, 120));
            const std::string dir = PlayerTestDir("program_threads");
            const std::string a = dir + "/a.wox", b = dir + "/b.wox", t = dir + "/t.wox", q = dir + "/q.wox";
            ASSERT_TRUE(WritePlayerScene(a.c_str(), box, 1, ReleaseScript(row.main_open, row.main_close).c_str(),
                                         nullptr, 0));
            ASSERT_TRUE(WritePlayerScene(b.c_str(), box, 1, nullptr, nullptr, 0));
            // The secondary scene's OPEN also hooks a function of its program to
            // the scene chaining, which its release must take back at once.
            const std::string worker_open = "  secondarySceneSetInt(" + std::to_string(kWorkerSlotValue) +
                                            ", createThread(\"work\"));\n  setExecuteWOX(\"tick\");\n";
            ASSERT_TRUE(
                WritePlayerScene(t.c_str(), box, 1, ReleaseScript(worker_open.c_str(), "").c_str(), nullptr, 0));
            ASSERT_TRUE(WritePlayerScene(q.c_str(), box, 1, ReleaseScript("", "").c_str(), nullptr, 0));
            SceneStackInts[kWorkerSlotValue] = -2;
            const int32_t started = ScriptThreadsStarted.load();
            CodegenInstall(native);
            ASSERT_TRUE(PlayerStartUpAlone(a));
            if (row.next) row.next(dir);
            EXPECT_EQ(ScriptThreadsStarted.load(), started + 1) << "one worker";
            if (row.secondary_worker) {
                EXPECT_EQ(SceneStackInts[kWorkerSlotValue], 0) << "the worker's slot";
            }
            EXPECT_EQ(executewoxfunc, nullptr) << "a hook into a released program";
            if (row.retired_before_shut_down != kAnyCount) {
                EXPECT_EQ(RetiredProgramCount(), row.retired_before_shut_down);
            }
            PlayerShutDown();
            CodegenInstall(true);
            if (row.retired_after_shut_down != kAnyCount) {
                EXPECT_EQ(RetiredProgramCount(), row.retired_after_shut_down);
            }
            if (row.worker_waits) {
                EXPECT_FALSE(ScriptThreadsIdle(0.0)) << "the worker still waits";
            }
            // The worker goes on inside its program kept aside, and ends.
            KILLTHREADSWOX();
            ASSERT_TRUE(ScriptThreadsIdle(60.0)) << "the worker never ended";
            ReleaseRetiredPrograms();
            EXPECT_EQ(RetiredProgramCount(), 0);
            SceneStackInts[kWorkerSlotValue] = 0;
            NetOffline = false;
            CloseTestWindow();
            for (const std::string &f : {a, b, t, q}) unlink(f.c_str());
            rmdir(dir.c_str());
        }
}

namespace {

// Value slots the rows' scripts and the test pass each other, on the main
// thread or ordered by a thread's start, its join or its end.
const int kFreeValue = 120;  // 1: the scene is to be freed now; 2: it was
const int kRanValue = 121;   // the secondary program's count of runs after the free

// Bound of a wait for what a script thread does; reached only when the row
// fails.
const double kConditionWaitSeconds = 60.0;

bool WaitFor(const std::function<bool()> &condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(kConditionWaitSeconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        sched_yield();
    }
    return true;
}

// What a stop does to one slot: the thread joined on it goes on.
void FreeSlot(int slot) { THS[slot].busy.store(0, std::memory_order_release); }

// A slot the test holds busy, as a thread launched on it would, so that a
// script joined on it waits until FreeSlot. (A second thread that waited
// in "threadJoin" at the same time would share the built-in's parameter
// record with the first.)
const uint32_t kTestTicket = 0xFFFFFFFFu;
void HoldSlot(int slot) { THS[slot].busy.store(kTestTicket, std::memory_order_release); }

// A row that fails while a worker waits lets it end before the next row.
struct WorkersLetGo {
    ~WorkersLetGo() {
        KILLTHREADSWOX();
        ScriptThreadsIdle(kConditionWaitSeconds);
    }
};

std::string Script(const std::string &functions, const std::string &open, const std::string &loop) {
    return functions + "void OPEN()\n{\n" + open + "}\nvoid LOOP()\n{\n" + loop + "}\nvoid CLOSE()\n{\n}\n";
}

std::string Value(int slot) { return std::to_string(slot); }

// The main script's LOOP that frees the secondary scene when the test asks.
std::string FreeWhenAsked() {
    return "  if (secondarySceneGetInt(" + Value(kFreeValue) + ") == 1)\n  {\n    secondarySceneFree(1);\n" +
           "    secondarySceneSetInt(" + Value(kFreeValue) + ", 2);\n  }\n";
}

// The secondary scene's counter, bumped after the free by its code still
// running.
const char kTick[] = "int ran;\nvoid tick()\n{\n  ran = ran + 1;\n}\n";

// A secondary function that waits in the secondary program until the test
// frees slot 1, then runs more of it.
std::string Hold() {
    return std::string(kTick) + "void hold()\n{\n  threadJoin(1);\n  tick();\n  secondarySceneSetInt(" +
           Value(kRanValue) + ", ran);\n}\n";
}

// The main program's worker, on slot 0: it waits on its own slot until the
// test frees it, when the main thread is idle, and then runs `call`, which
// enters the secondary scene's code.
std::string MainWorker(const char *call) {
    return std::string("void work()\n{\n  threadJoin(0);\n  ") + call + ";\n}\n";
}

const char kLoadSecondary[] = "  secondarySceneLoad(1, \"t.wox\");\n  secondarySceneOPEN(1);\n";

struct RunWhileFreedRow {
    const char *what;
    std::string main_script;       // a.wox
    std::string secondary_script;  // t.wox
    bool thread;                   // a main-program thread runs the secondary code
};

}  // namespace

// The secondary scene is freed in a frame (the scene script's frame step,
// without the drawing) while its code still runs; the free returns at once,
// the program is kept while the run goes on inside it, and the next frame
// after the run has ended frees it.
TEST(PlayerProgramReleaseThreads, ASecondaryProgramStaysUntilTheRunInsideItEnds) {
    const std::string startWorker = std::string(kLoadSecondary) + "  createThread(\"work\");\n";
    const RunWhileFreedRow rows[] = {
        {"a main-program thread inside secondarySceneExecute",
         Script(MainWorker("secondarySceneExecute(1, \"hold\")"), startWorker, FreeWhenAsked()),
         Script(Hold(), "", ""), true},
        {"a main-program thread inside secondarySceneLOOP",
         Script(MainWorker("secondarySceneLOOP(1)"), startWorker, FreeWhenAsked()),
         Script(Hold(), "", "  hold();\n"), true},
        {"a secondary LOOP that frees its own slot", Script("", kLoadSecondary, "  secondarySceneLOOP(1);\n"),
         Script(kTick, "",
                "  if (secondarySceneGetInt(" + Value(kFreeValue) + ") == 1)\n  {\n    secondarySceneFree(1);\n" +
                    "    tick();\n    secondarySceneSetInt(" + Value(kRanValue) + ", ran);\n" +
                    "    secondarySceneSetInt(" + Value(kFreeValue) + ", 2);\n  }\n"),
         false},
    };
    const PlayerSceneBox box[1] = {{true, "BOX", 0, -1.0f, 0, 1, 1, 1, 1023}};
    const CodegenKept kept;
    for (const RunWhileFreedRow &row : rows)
        for (bool native : {false, true}) {
            SCOPED_TRACE(std::string(row.what) + (native ? ", generated code" : ", interpreted"));
            ASSERT_TRUE(PlayerTestWindow(160, 120));
            const std::string dir = PlayerTestDir("program_runs");
            const std::string a = dir + "/a.wox", t = dir + "/t.wox";
            ASSERT_TRUE(WritePlayerScene(a.c_str(), box, 1, row.main_script.c_str(), nullptr, 0));
            ASSERT_TRUE(WritePlayerScene(t.c_str(), box, 1, row.secondary_script.c_str(), nullptr, 0));
            SceneStackInts[kFreeValue] = SceneStackInts[kRanValue] = 0;
            const int32_t started = ScriptThreadsStarted.load();
            CodegenInstall(native);
            const WorkersLetGo letGo;
            ASSERT_TRUE(PlayerStartUpAlone(a));
            SecondaryScene *r = SecondaryLoaded(1);
            ASSERT_TRUE(r && r->program);
            Program *q = r->program;
            if (row.thread) {
                ASSERT_GE(MultiThreadNBTH, 2) << "the worker's slot and the test's";
                ASSERT_EQ(ScriptThreadsStarted.load(), started + 1);
                HoldSlot(1);
                FreeSlot(0);
                ASSERT_TRUE(WaitFor([q] { return ProgramInUse(q); })) << "the worker never entered the scene";
            }
            SceneStackInts[kFreeValue] = 1;
            PlayScriptAnim();
            EXPECT_EQ(SceneStackInts[kFreeValue], 2) << "freed in this frame";
            EXPECT_EQ(SecondaryLoaded(1), nullptr);
            EXPECT_EQ(RetiredProgramCount(), 1) << "kept for the run inside it";
            if (row.thread) {
                // The free came back while the worker still waits inside.
                EXPECT_FALSE(ScriptThreadsIdle(0.0));
                EXPECT_EQ(SceneStackInts[kRanValue], 0);
                FreeSlot(1);
                ASSERT_TRUE(ScriptThreadsIdle(kConditionWaitSeconds)) << "the worker never ended";
                EXPECT_EQ(RetiredProgramCount(), 1) << "nothing freed it since";
            }
            EXPECT_EQ(SceneStackInts[kRanValue], 1) << "the secondary code ran on after the free";
            PlayScriptAnim();
            EXPECT_EQ(RetiredProgramCount(), 0) << "freed by the next frame";
            PlayerShutDown();
            CodegenInstall(true);
            SceneStackInts[kFreeValue] = SceneStackInts[kRanValue] = 0;
            NetOffline = false;
            CloseTestWindow();
            for (const std::string &f : {a, t}) unlink(f.c_str());
            rmdir(dir.c_str());
        }
}

namespace {

// The registrations that keep a function or variable of the running program
// for the main thread, made by the main script and then by a thread of a
// secondary program whose release was told: that thread's are not taken and
// leave the main script's in place (the event tables, which append, keep
// their counts).
const char kRegistrations[] =
    "  setExecuteWOX(\"tick\");\n"
    "  registerAlphaBeta(\"tick\", \"tick\", \"tick\", \"tick\", \"tick\");\n"
    "  setCollisionFunctionEnvPhysic(0, \"tick\");\n"
    "  patternRegister(\"line\", \"line\");\n"
    "  DrawCustomProgress(\"show\");\n"
    "  setPreRenderFunction(\"tick\");\n"
    "  setPostRenderFunction(\"tick\");\n"
    "  setGlowFunction(\"tick\");\n"
    "  setEvent(0, -1, \"tick\");\n"
    "  setEventMenu(0, 1, \"tick\");\n"
    "  setEventMenuContextual(0, 1, \"tick\");\n"
    "  functionToolbar(\"tick\");\n"
    "  setCloneShader(0, 0, \"tick\");\n";

const char kRegistered[] = "int ran;\nfloat line[9];\nvoid tick()\n{\n  ran = ran + 1;\n}\nvoid show(float f)\n{\n}\n";

// Kept functions, variables and the event tables' counts.
const int kKept = 11;
const int kEventCounts = 3;
struct Registered {
    const void *kept[kKept];
    int32_t events[kEventCounts];
    bool operator==(const Registered &o) const {
        for (int i = 0; i < kKept; i++)
            if (kept[i] != o.kept[i]) return false;
        for (int i = 0; i < kEventCounts; i++)
            if (events[i] != o.events[i]) return false;
        return true;
    }
};

Registered Now() {
    return {{executewoxfunc, f_eval, EnvPhysicFnText[0], customfn, recgstart, function_before_draw,
             function_after_draw, function_glow_draw, toolbarfn, Scene.Clones[0].ShaderFunction,
             nevents > 0 ? events[nevents - 1].handler : nullptr},
            {nevents, neventsmenus, neventsmenusctxt}};
}

}  // namespace

TEST(PlayerProgramReleaseThreads, AProgramKeptForItsThreadTakesNoRegistration) {
    const std::string main_script =
        Script(kRegistered,
               std::string(kLoadSecondary) + "  secondarySceneCLOSE(1);\n  secondarySceneFree(1);\n" + kRegistrations,
               "");
    // The worker, on slot 0, waits until the test frees its slot.
    const std::string secondary_script =
        Script(std::string(kRegistered) + "void work()\n{\n  threadJoin(0);\n" + kRegistrations +
                   "  secondarySceneSetInt(" + Value(kRanValue) + ", 1);\n}\n",
               "  createThread(\"work\");\n", "");
    const PlayerSceneBox box[1] = {{true, "BOX", 0, -1.0f, 0, 1, 1, 1, 1023}};
    const CodegenKept kept;
    for (bool native : {false, true}) {
        SCOPED_TRACE(native ? "generated code" : "interpreted");
        ASSERT_TRUE(PlayerTestWindow(160, 120));
        const std::string dir = PlayerTestDir("program_registrations");
        const std::string a = dir + "/a.wox", t = dir + "/t.wox";
        ASSERT_TRUE(WritePlayerScene(a.c_str(), box, 1, main_script.c_str(), nullptr, 0));
        ASSERT_TRUE(WritePlayerScene(t.c_str(), box, 1, secondary_script.c_str(), nullptr, 0));
        SceneStackInts[kRanValue] = 0;
        CodegenInstall(native);
        const WorkersLetGo letGo;
        ASSERT_TRUE(PlayerStartUpAlone(a));
        EXPECT_EQ(RetiredProgramCount(), 1) << "kept for its worker";
        const Registered main_ones = Now();
        ASSERT_NE(executewoxfunc, nullptr);
        EXPECT_EQ(executewoxfunc->program, AnimProg);
        ASSERT_NE(f_eval, nullptr);
        EXPECT_EQ(f_eval->program, AnimProg);
        ASSERT_NE(EnvPhysicFnText[0], nullptr);
        EXPECT_EQ(EnvPhysicFnText[0]->program, AnimProg);
        ASSERT_NE(customfn, nullptr);
        EXPECT_EQ(customfn->program, AnimProg);
        EXPECT_NE(recgstart, nullptr);
        const Fonction *hooks[] = {function_before_draw, function_after_draw, function_glow_draw, toolbarfn,
                                   Scene.Clones[0].ShaderFunction};
        for (const Fonction *f : hooks) {
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(f->program, AnimProg);
        }
        for (int32_t n : {nevents, neventsmenus, neventsmenusctxt}) EXPECT_EQ(n, 1);
        FreeSlot(0);
        ASSERT_TRUE(ScriptThreadsIdle(kConditionWaitSeconds)) << "the worker never ended";
        EXPECT_EQ(SceneStackInts[kRanValue], 1) << "the worker made its calls";
        EXPECT_TRUE(Now() == main_ones) << "a registration of the kept program was taken";
        PlayScriptAnim();
        EXPECT_EQ(RetiredProgramCount(), 0) << "freed by the next frame";
        PlayerShutDown();
        CodegenInstall(true);
        SceneStackInts[kRanValue] = 0;
        NetOffline = false;
        CloseTestWindow();
        for (const std::string &f : {a, t}) unlink(f.c_str());
        rmdir(dir.c_str());
    }
}
