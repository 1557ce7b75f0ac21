// A script thread still running when its program is released: a secondary
// scene freed by the main script, a scene switch, a new main scene loaded
// over one whose secondary scene has a thread, and the player's shut-down,
// played through the player's start-up, scene switch and loader, with the
// scripts interpreted and as generated code. The program must stay until
// its threads have ended (under AddressSanitizer a thread inside a freed
// program fails the run), and a program whose own threads have ended is
// released at once, whatever threads of other programs still run.
#include "app/demo_scenes.h"
#include "app/prog.h"
#include "app/scene_load.h"
#include "builtins/builtins_module.h"
#include "builtins/builtins_scene_control.h"
#include "builtins/retired_programs.h"
#include "builtins/scene_script_state.h"
#include "builtins/services_threads.h"
#include "script/codegen_compile.h"
#include "tests/app/player_fixture.h"

#include <gtest/gtest.h>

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

// The release wait and the code generator as the row found them, when it
// ends or fails.
struct ReleaseSettingsKept {
    double wait = ProgramReleaseThreadWait;
    ~ReleaseSettingsKept() {
        ProgramReleaseThreadWait = wait;
        CodegenInstall(true);
    }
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
    const ReleaseSettingsKept kept;
    // The worker cannot end before the slots are freed: the release keeps
    // the program aside at once rather than after a wait.
    ProgramReleaseThreadWait = 0.0;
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
