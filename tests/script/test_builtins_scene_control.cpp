// The scene snapshot, animation clock, player switches, scene chaining and
// stop requests, each group run as one script (interpreted and with native
// code, with the same results) on a scene built in code.
#include "tests/script/builtins_scene_fixture.h"

#include <climits>

#include "anim/anim.h"
#include "anim/animation_time.h"
#include "builtins/builtins_hosts.h"
#include "builtins/builtins_scene_control.h"
#include "builtins/scene_script_state.h"

namespace {

class SceneControl : public SceneBuiltins {
protected:
    void SetUp() override {
        SceneBuiltins::SetUp();
        SceneSnapshotFree();
        load_another_wox = 0;
        executewoxfunc = nullptr;
        base_wox_variable = 1;
        wox_file_to_load[0] = 0;
        strcpy(wox_file_directory, "/scenes");
        strcpy(NameOfWOX, "start.wox");
        strcpy(loadanotherwox, "start.wox");
        strcpy(PreviousNameOfWOX, "");
        SCENEMODULE = nullptr;
    }
    void TearDown() override {
        SceneSnapshotFree();
        executewoxfunc = nullptr;
        load_another_wox = 0;
        Render.nLights = 0;
        SceneBuiltins::TearDown();
    }

    static void Lights(int n) {
        Render.nLights = n;
        for (int i = 0; i < n; i++) {
            Render.lights[i] = CLightSlot();
            Render.lights[i].position = V3((float)i, 0, 0);
            Render.lights[i].range = 10.0f + i;
        }
    }
};

// What a scene holds, for comparing a restore with its backup.
std::vector<float> SceneState() {
    std::vector<float> out = {(float)Scene.nbObjects, (float)Scene.nbAddedObjects, (float)Render.nLights};
    for (int i = 0; i < Scene.nbObjects; i++) {
        const CObject3D *o = Scene.objects[i];
        if (!o || !o->Vertices) {
            out.push_back(-1.0f);
            continue;
        }
        PushVector(out, o->Coo);
        out.push_back((float)o->nVertices);
        PushVector(out, o->Vertices[0].Stok);
    }
    for (int i = 0; i < Scene.nbAddedObjects; i++) {
        if (Scene.addedObjects[i]) PushVector(out, Scene.addedObjects[i]->Coo);
        else out.push_back(-1.0f);
    }
    for (int i = 0; i < Render.nLights; i++) {
        PushVector(out, Render.lights[i].position);
        out.push_back(Render.lights[i].range);
    }
    return out;
}

Variable *NoArgs() {
    static Variable p[16];
    return p;
}

}  // namespace

// Backup, change, restore, change, restore: both restores give the backed-up
// scene, and the objects are copies the scene owns.
TEST_F(SceneControl, BackupChangeRestoreTwice) {
    Build({V3(1, 2, 3), V3(4, 5, 6)}, {V3(7, 8, 9)}, {});
    Lights(3);
    const std::vector<float> before = SceneState();
    ASSERT_EQ(script_save_scene(NoArgs()), 0);
    EXPECT_EQ(savedscene, 1);
    EXPECT_NE(savedWorldObjects[0], Scene.objects[0]);
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        Scene.objects[0]->Coo = V3(-1, -1, -1);
        Scene.objects[1]->Vertices[0].Stok = V3(50, 50, 50);
        FreeMesh(Scene.addedObjects[0]);
        Scene.addedObjects[1] = Cube(V3(0, 0, 0));
        Scene.addedObjects[2] = Cube(V3(0, 0, 0));
        Scene.nbAddedObjects = 3;
        Scene.addedObjects[0] = Cube(V3(3, 3, 3));
        Lights(5);
        ASSERT_EQ(script_load_scene(NoArgs()), 0);
        EXPECT_EQ(SceneState(), before);
        EXPECT_EQ(Scene.addedObjects[1], nullptr);
        EXPECT_NE(Scene.objects[0], savedWorldObjects[0]);
    }
    script_clean_save(NoArgs());
    EXPECT_EQ(savedscene, 0);
    EXPECT_EQ(savednbWorldObjects, 0);
    // Without a snapshot the restore empties the scene: no object, no light.
    EXPECT_EQ(script_load_scene(NoArgs()), 0);
    EXPECT_EQ(Scene.nbObjects, 0);
    EXPECT_EQ(Scene.nbAddedObjects, 0);
    EXPECT_EQ(Render.nLights, 0);
    EXPECT_EQ(Scene.objects[0], nullptr);
    EXPECT_EQ(Scene.addedObjects[0], nullptr);
    Build({V3(1, 2, 3), V3(4, 5, 6)}, {V3(7, 8, 9)}, {});
    Lights(3);
    // A second backup replaces the first.
    ASSERT_EQ(script_save_scene(NoArgs()), 0);
    Scene.objects[0]->Coo = V3(9, 9, 9);
    ASSERT_EQ(script_save_scene(NoArgs()), 0);
    Scene.objects[0]->Coo = V3(0, 0, 0);
    script_load_scene(NoArgs());
    EXPECT_EQ(Scene.objects[0]->Coo.x, 9.0f);
}

// Counts past the store's tables are refused and keep the old snapshot.
TEST_F(SceneControl, SnapshotPastTheTablesIsRefused) {
    Build({V3(1, 2, 3)}, {}, {});
    ASSERT_EQ(script_save_scene(NoArgs()), 0);
    Render.nLights = SNAPSHOT_MAX_LIGHTS + 1;
    EXPECT_EQ(script_save_scene(NoArgs()), -1);
    Render.nLights = 0;
    Scene.nbObjects = SNAPSHOT_MAX_OBJECTS + 1;
    EXPECT_EQ(script_save_scene(NoArgs()), -1);
    Scene.nbObjects = 1;
    EXPECT_EQ(savedscene, 1);
    EXPECT_EQ(savednbWorldObjects, 1);
}

// The clock, the switches, mod and the snapshot through a script.
TEST_F(SceneControl, ClockSwitchesAndModScript) {
    const char *body =
        "  k[0] = mod(-7, 3); k[1] = mod(7, -3); k[2] = mod(7, 0); k[3] = mod(-8, 4);\n"
        "  k[4] = mod(k[10], -1); k[5] = mod(k[10], 7);\n"
        "  setDT(2.5); r[0] = getDT();\n"
        "  k[6] = getAnimNb(); k[7] = getLoop();\n"
        "  restartEnable(0); setTimeMachine(1);\n"
        "  k[8] = restoreSceneData();\n"
        "  k[9] = backupSceneData();\n"
        "  k[11] = restoreSceneData();\n"
        "  k[12] = cleanSceneData();\n"
        "  k[13] = restoreSceneData();\n"
        "  setExecuteWOX(\"HOOK\");\n"
        "  k[14] = StopAnim();\n";
    auto setup = [this] {
        Build({V3(1, 2, 3)}, {V3(4, 5, 6)}, {});
        SceneSnapshotFree();
        Anim.nFrames = 40;
        Anim.nLoops = 3;
        ANIM_DT = 0.0f;
        RESTART_ENABLE = 1;
        TIME_MACHINE = 0;
        load_another_wox = 0;
        executewoxfunc = nullptr;
    };
    auto capture = [](SceneRun &run) {
        run.state = {ANIM_DT, (float)RESTART_ENABLE, (float)TIME_MACHINE, (float)load_another_wox,
                     (float)Scene.nbObjects, (float)savedscene};
        run.s = executewoxfunc && executewoxfunc->name ? executewoxfunc->name : "";
        executewoxfunc = nullptr;
    };
    // k[10] holds INT_MIN for the one quotient that overflows.
    const std::string script = std::string("  k[10] = -2147483647 - 1;\n") + body;
    SceneRun run = RunSceneBothWays(script, setup, capture);
    EXPECT_EQ(run.k[0], -1);
    EXPECT_EQ(run.k[1], 1);
    EXPECT_EQ(run.k[2], 999999);
    EXPECT_EQ(run.k[3], 0);
    EXPECT_EQ(run.k[10], INT_MIN);
    EXPECT_EQ(run.k[4], 0);
    EXPECT_EQ(run.k[5], INT_MIN % 7);
    EXPECT_EQ(run.r[0], 2.5f);
    EXPECT_EQ(run.k[6], 40);
    EXPECT_EQ(run.k[7], 3);
    EXPECT_EQ(run.k[8], 0);  // no snapshot yet: the scene is emptied
    EXPECT_EQ(run.k[9], 0);
    EXPECT_EQ(run.k[11], 0);
    EXPECT_EQ(run.k[12], 0);
    EXPECT_EQ(run.k[13], 0);  // cleaned: emptied again
    EXPECT_EQ(run.k[14], 0);
    EXPECT_EQ(run.state, (std::vector<float>{2.5f, 0.0f, 1.0f, 666.0f, 0.0f, 0.0f}));
    EXPECT_EQ(run.s, "HOOK");
}

// Chaining with a hook runs the hook at once and posts no switch; without
// one the switch is posted; the names, the stop requests and the base test.
TEST_F(SceneControl, ChainingScript) {
    const char *body =
        "  k[0] = cmpExecuteWOX(\"start.wox\");\n"
        "  setExecuteWOX(\"HOOK\");\n"
        "  executeWOX(\"next.wox\");\n"
        "  k[1] = k[60];\n"
        "  k[2] = cmpExecuteWOX(\"next.wox\");\n"
        "  k[3] = cmpExecuteWOX(\"start.wox\");\n"
        "  getNamePreviousWOX(s);\n"
        "  k[5] = isBaseWOX();\n"
        "  setExecuteWOX(\"nothing\");\n"
        "  k[6] = executeWOX(\"b.wox\");\n"
        "  k[7] = isBaseWOX();\n"
        "  k[8] = k[60];\n";
    auto setup = [] {
        load_another_wox = 0;
        executewoxfunc = nullptr;
        base_wox_variable = 1;
        strcpy(loadanotherwox, "start.wox");
        strcpy(PreviousNameOfWOX, "");
    };
    auto capture = [](SceneRun &run) {
        run.state = {(float)load_another_wox, (float)base_wox_variable, executewoxfunc ? 1.0f : 0.0f};
        run.s += std::string("|") + wox_file_to_load + "|" + loadanotherwox;
    };
    SceneRun run = RunSceneBothWays(body, setup, capture);
    EXPECT_EQ(run.k[0], 1);  // right after the start: the scene's own name
    EXPECT_EQ(run.k[1], 1);  // the hook ran before executeWOX returned
    EXPECT_EQ(run.k[2], 1);
    EXPECT_EQ(run.k[3], 0);
    EXPECT_EQ(run.k[5], 1);
    EXPECT_EQ(run.k[6], 0);
    EXPECT_EQ(run.k[7], 0);  // posting a switch clears the base flag
    EXPECT_EQ(run.k[8], 1);  // no hook: nothing ran
    EXPECT_EQ(run.s, "start.wox|/scenes/b.wox|next.wox");
    EXPECT_EQ(run.state, (std::vector<float>{1.0f, 0.0f, 0.0f}));
}

// The stop requests and the names, called directly.
TEST_F(SceneControl, StopRequestsAndNames) {
    struct Case {
        int (*host)(Variable *);
        const char *name;
        bool module;
        int request;
    } cases[] = {
        {script_stop_wox, "stopWOX", false, 666},         {script_debug_wox, "debugWOX", false, 666},
        {script_stop_anim, "StopAnim", false, 666},       {script_stop_module, "stopModule", false, 666},
        {script_stop_module, "stopModule with a module", true, 777},
    };
    for (const Case &c : cases) {
        load_another_wox = 0;
        SCENEMODULE = c.module ? reinterpret_cast<SecondaryScene *>(&Scene) : nullptr;
        c.host(NoArgs());
        EXPECT_EQ(load_another_wox, c.request) << c.name;
    }
    SCENEMODULE = nullptr;

    // The name getters copy at most the string's capacity.
    char small[8];
    memset(small, 'x', sizeof small);
    Variable p[16];
    p[0].kind = VAR_STRING;
    p[0].string_value = small;
    p[0].bound = 5;
    strcpy(NameOfWOX, "a-long-scene-name.wox");
    script_getname_wox(p);
    EXPECT_STREQ(small, "a-lo");
    EXPECT_EQ(small[5], 'x');
    p[0].string_value = nullptr;
    script_getname_wox(p);  // no buffer: nothing

    // A name too long for its buffer, or a joined path past 1,023 bytes,
    // changes nothing and fails.
    std::string longName(1100, 'n');
    p[0].string_value = &longName[0];
    p[0].bound = (int)longName.size() + 1;
    load_another_wox = 0;
    strcpy(wox_file_to_load, "kept");
    EXPECT_EQ(script_execute_wox(p), -1);
    EXPECT_EQ(load_another_wox, 0);
    EXPECT_STREQ(wox_file_to_load, "kept");
    std::string edge(1023 - strlen("/scenes/"), 'e');
    p[0].string_value = &edge[0];
    EXPECT_EQ(script_execute_wox(p), 0);
    EXPECT_EQ(strlen(wox_file_to_load), 1023u);
    edge += "e";
    load_another_wox = 0;
    p[0].string_value = &edge[0];
    EXPECT_EQ(script_execute_wox(p), -1);
    EXPECT_EQ(load_another_wox, 0);

    // isBaseWOX in a secondary scene in use is 0.
    WOX *other = new WOX;
    ActualScene = other;
    base_wox_variable = 1;
    EXPECT_EQ(script_base_wox(NoArgs()), 0);
    ActualScene = &Scene;
    EXPECT_EQ(script_base_wox(NoArgs()), 1);
    delete other;
}
