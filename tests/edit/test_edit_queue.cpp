// The edit-command queue and its three built-ins, from code and from a
// scene script.
#include "edit/command_queue.h"
#include "edit_fixture.h"

#include "scene/scene_passes.h"
#include "script/script_diag.h"
#include "script/script_load.h"
#include "script/script_types.h"
#include "script/translation_vars.h"

#include <string>
#include <vector>

namespace {

// The bounds pass over the added objects ran from index `from` on: the
// objects before it keep the marked radius, the ones from it on have their
// own.
void ExpectBoundsFrom(WOX *s, int from, float mark) {
    for (int i = 0; i < s->nbAddedObjects; i++) {
        CObject3D *o = s->addedObjects[i];
        if (i < from)
            EXPECT_EQ(o->Radius, mark) << i;
        else
            EXPECT_FLOAT_EQ(o->Radius, o->CalculateRadius()) << i;
    }
}

// A scene script whose OPEN empties the queue, queues `lines` and runs it.
std::string QueueScript(const std::vector<const char *> &lines) {
    std::string t = "{\nint r;\nvoid OPEN()\n{\n  r = GenScriptClean();\n";
    for (const char *l : lines) t += std::string("  GenScriptAdd(\"") + l + "\");\n";
    return t + "  r = r + GenScriptDo();\n}\nvoid LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n";
}

std::vector<std::string> Queued() {
    std::vector<std::string> r;
    for (int i = 0; i < nscript_panel_commands; i++) r.push_back(script_panel_command[i]);
    return r;
}

}  // namespace

class EditQueue : public EditScene {
protected:
    void SetUp() override {
        EditScene::SetUp();
        EditQueueClean();
    }
    void TearDown() override {
        EditQueueClean();
        CleanDebug();
        EditScene::TearDown();
    }
};

TEST_F(EditQueue, AppendingCutsLines) {
    using V = std::vector<std::string>;
    struct Case {
        const char *text;
        V lines;
    } cases[] = {
        {"SETPLAIN\n\n   TOGGLE ADDED\n", {"SETPLAIN", "TOGGLE ADDED"}},
        {" \t \n \n", {}},
        {"", {""}},
        {"  SETPLAIN", {"  SETPLAIN"}},
        {"A\r\nB\r\n", {"A\r", "B\r"}},
        {"\tX  \nY", {"X  ", "Y"}},
    };
    for (const Case &c : cases) {
        EditQueueClean();
        EditQueueAdd(c.text);
        EXPECT_EQ(Queued(), c.lines) << '"' << c.text << '"';
    }
    // The cutter on its own.
    int offset = 0;
    EXPECT_STREQ(sc_str_parse("\n\t a b\nc", &offset), "a b");
    EXPECT_EQ(offset, 7);
    EXPECT_STREQ(sc_str_parse("\n\t a b\nc", &offset), "c");
    EXPECT_EQ(sc_str_parse("\n\t a b\nc", &offset), nullptr);
}

TEST_F(EditQueue, BoundsOfTheQueue) {
    const int before = DebugCount();
    // A line longer than the slot is cut to 127 characters, whether it
    // comes alone or among other lines; a line longer than the cutter's
    // buffer is cut whole, its rest is not a line of its own.
    const std::string big(300, 'Q');
    EditQueueAdd(big.c_str());
    EditQueueAdd(("A\n" + std::string(3000, 'R') + "\nB").c_str());
    ASSERT_EQ(nscript_panel_commands, 4);
    EXPECT_EQ(std::string(script_panel_command[0]), std::string(127, 'Q'));
    EXPECT_EQ(std::string(script_panel_command[2]), std::string(127, 'R'));
    EXPECT_STREQ(script_panel_command[3], "B");
    // Beyond 512 lines, lines are refused.
    std::string many;
    for (int i = 0; i < 600; i++) many += "L" + std::to_string(i) + "\n";
    EditQueueAdd(many.c_str());
    EXPECT_EQ(nscript_panel_commands, 512);
    EXPECT_STREQ(script_panel_command[511], "L507");
    EditQueueAdd("MORE");
    EXPECT_EQ(nscript_panel_commands, 512);
    EXPECT_GE(DebugCount(), before + 2 + 88 + 1);
    EditQueueAdd(nullptr);
    EXPECT_EQ(nscript_panel_commands, 512);
}

TEST_F(EditQueue, RunsEveryLineAndResetsThePanel) {
    World(Box("A", 0));
    s->firstSelectedWorldObject = 0;
    EditQueueAdd("SETPLAIN\nSTYLE2\nPOS3\nSETSEL ADDED");
    EditQueueRun();
    EXPECT_EQ(s->objects[0]->Env, 1);
    EXPECT_EQ(TOGGLE_ADDED, 1);
    EXPECT_EQ(PGActif[5] + PGActif[6], 0);
    // The queue stays: a second run runs the same lines again.
    EXPECT_EQ(nscript_panel_commands, 4);
    EditQueueClean();
    EditQueueAdd("TOGGLE ADDED");
    EditQueueRun();
    EditQueueRun();
    EXPECT_EQ(TOGGLE_ADDED, 1);
    // A run that adds added objects asks for their bounds once, from the
    // first new index.
    World(Box("B", 2));
    Added(Box("C"));
    s->addedObjects[0]->Radius = -7.0f;
    EditQueueClean();
    EditQueueAdd("ALLWORLD\nCONVERT_TO_ADDED\n");
    EditQueueRun();
    EXPECT_EQ(s->nbAddedObjects, 3);
    ExpectBoundsFrom(s, 1, -7.0f);
    // The built-ins themselves; GenScriptClean keeps the slot texts.
    PGActif[5] = 1;
    Variable args[16];
    EXPECT_EQ(script_panel_genscriptclean(args), 0);
    EXPECT_EQ(nscript_panel_commands, 0);
    EXPECT_EQ(PGActif[5], 0);
    EXPECT_STREQ(script_panel_command[0], "ALLWORLD");
    args[0].string_value = (char *)"SETSEL WORLD";
    EXPECT_EQ(script_panel_genscriptaddop(args), 0);
    EXPECT_EQ(script_panel_genscriptdo2(args), 0);
    EXPECT_EQ(TOGGLE_ADDED, 0);
}

// A scene script queues selection and conversion lines and runs them.
TEST_F(EditQueue, ScriptDrivesTheQueue) {
    for (int i = 0; i < 4; i++) World(Box(i % 2 ? "pillar" : "wall", 1, (float)i));
    Added(Box("crate"));
    const std::string text =
        QueueScript({"SELECTBYNAMES pillar", "CONVERT_TO_ADDED", "SETSEL ADDED", "SELECTED 0", "CONVERT TO WORLD"});
    Program *program = new Program();
    ASSERT_TRUE(ScriptLoadText(program, text.c_str(), Translate, Class));
    program->open->intExecute(nullptr, nullptr);
    EXPECT_EQ(nscript_panel_commands, 5);
    // The two pillars became added objects 1 and 2; then the crate (added
    // object 0) went back to the world table as "WO 2".
    ASSERT_EQ(s->nbObjects, 3);
    ASSERT_EQ(s->nbAddedObjects, 2);
    EXPECT_STREQ(s->objects[0]->Name, "wall");
    EXPECT_STREQ(s->objects[1]->Name, "wall");
    EXPECT_STREQ(s->objects[2]->Name, "WO 2");
    EXPECT_EQ(s->objects[2]->Env, 2);
    EXPECT_STREQ(s->addedObjects[0]->Name, "WOA 2");
    EXPECT_STREQ(s->addedObjects[1]->Name, "WOA 1");
    EXPECT_EQ(TOGGLE_ADDED, 0);
    EXPECT_EQ(TOGGLE_SELECTION, 0);
    EXPECT_EQ(s->firstSelectedWorldObject, 2);
    // The bounds pass ran over the added objects from the count before the run.
    EXPECT_FLOAT_EQ(s->addedObjects[1]->Radius, s->addedObjects[1]->CalculateRadius());
    program->Release();
    delete program;
}

// The run counts the added objects of the scene in use: the main scene
// when it is in use, else a secondary scene, whose count the commands (on
// the main scene) leave as it was, so no bounds pass runs.
TEST_F(EditQueue, RunBoundsTheSceneInUse) {
    const std::string text = QueueScript({"ALLWORLD", "CONVERT_TO_ADDED"});
    WOX *other = new WOX;
    WOX *const kept = ActualScene;
    for (bool secondary : {false, true}) {
        SCOPED_TRACE(secondary ? "secondary scene in use" : "main scene in use");
        EmptyScene(s);
        World(Box("A", 1));
        s->firstSelectedWorldObject = 0;
        ActualScene = secondary ? other : s;
        Program *program = new Program();
        ASSERT_TRUE(ScriptLoadText(program, text.c_str(), Translate, Class));
        program->open->intExecute(nullptr, nullptr);
        ActualScene = kept;
        ASSERT_EQ(s->nbAddedObjects, 1);
        CObject3D *o = s->addedObjects[0];
        if (secondary)
            EXPECT_EQ(o->Radius, -1.0f);  // as the command left it
        else
            EXPECT_FLOAT_EQ(o->Radius, o->CalculateRadius());
        EXPECT_EQ(other->nbAddedObjects, 0);
        program->Release();
        delete program;
    }
    delete other;
}
