// Rule scripts read from the property texts of added objects: line counts,
// labels, rule and initialisation lines, and a scene script walking them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "mesh/object3d.h"
#include "scene/wox.h"
#include "builtins/builtins_hosts.h"
#include "builtins/services_rules.h"
#include "script/script_diag.h"
#include "script/script_types.h"
#include "tests/script/script_test_util.h"

namespace {

const char *object_texts[4] = {
    "[IDLE]\nSEE RUN:ATTACK now\nINIT:WAIT\n",
    "x",                                       // too short to be selected
    ":ATTACK\nSEE  RUN:ATTACK\nSEE:nothing known\nINIT:nothing\nx [IDLE] y\nJUMP\n",
    "\tSEE\tRUN:WAIT\r\n",
};


// Parameter records of one built-in call: ints and texts in prototype order.
struct Call {
    Variable p[SCRIPT_MAX_PARAMS];
    char text[SCRIPT_MAX_PARAMS][1024];
    Call &Int(int k, int v) { p[k].int_value = v; return *this; }
    Call &Text(int k, const char *v) {
        snprintf(text[k], sizeof text[k], "%s", v);
        p[k].string_value = text[k];
        return *this;
    }
    int operator()(int (*fn)(Variable *)) { return fn(p); }
};

int Select(int add) { return Call().Int(0, add)(script_set_script_added); }
int Lines() { return Call()(script_get_nb_lines); }
int SetLine(int line) { return Call().Int(0, line)(script_set_line); }
int Label(const char *l) { return Call().Text(0, l)(script_goto_label); }
void Condition(const char *c) { Call().Text(0, c)(script_add_condition); }
void Action(int n, const char *a) { Call().Int(0, n).Text(1, a)(script_add_action); }
int TestCase() { return Call()(script_test_case); }
int TestInit() { return Call()(script_test_init); }

class RuleScripts : public ::testing::Test {
protected:
    // A scene of four added objects carrying the texts above, and an empty
    // fifth entry.
    void SetUp() override {
        ResetRuleScripts();
        scene = new WOX;
        scene->nbAddedObjects = 5;
        for (int k = 0; k < 4; k++) {
            objects[k].Text = strdup(object_texts[k]);
            scene->addedObjects[k] = &objects[k];
        }
        saved = ActualScene;
        ActualScene = scene;
    }
    void TearDown() override {
        ActualScene = saved;
        for (CObject3D &o : objects) {
            free(o.Text);
            o.Text = nullptr;
        }
        delete scene;
        ResetRuleScripts();
    }
    WOX *scene = nullptr;
    WOX *saved = nullptr;
    CObject3D objects[4];
    void Register(std::initializer_list<const char *> conditions) {
        Call()(script_reset_conditions);
        for (const char *c : conditions) Condition(c);
        Call()(script_reset_actions);
        Action(5, "ATTACK");
        Action(7, "WAIT");
    }
};

}  // namespace

TEST_F(RuleScripts, WalkingTheLinesOfOneObject) {
    EXPECT_EQ(Lines(), -1);      // nothing selected
    EXPECT_EQ(SetLine(0), 0);
    EXPECT_EQ(Label("IDLE"), 0);
    Select(1);                   // too short: still nothing selected
    EXPECT_EQ(SCRIPT_NWOADD, -1);
    Select(4);                   // an empty entry
    Select(9);                   // past the used entries
    Select(-1);
    EXPECT_EQ(SCRIPT_NWOADD, -1);

    Select(0);
    EXPECT_EQ(Lines(), 3);
    Register({"SEE", "RUN"});
    EXPECT_EQ(Label("IDLE"), 0);
    EXPECT_STREQ(SCRIPT_STRLINE, "[IDLE]");
    EXPECT_EQ(TestCase(), -1);   // a label is no rule line
    EXPECT_EQ(SetLine(1), 2);
    EXPECT_EQ(TestCase(), 5);
    EXPECT_EQ(TestCase(), -1);   // the first test cut the line at its colon
    EXPECT_EQ(SetLine(2), 3);
    EXPECT_EQ(TestInit(), 7);
    EXPECT_EQ(SetLine(3), 0);    // the line count itself: no current line
    EXPECT_EQ(SCRIPT_STRLINE, nullptr);
    EXPECT_EQ(SetLine(-1), 0);
    EXPECT_EQ(TestCase(), -1);
    EXPECT_EQ(Label("NOSUCH"), 3);
    EXPECT_EQ(SCRIPT_STRLINE, nullptr);

    Register({"SEE"});
    SetLine(1);
    EXPECT_EQ(TestCase(), 0);    // RUN does not hold

    // The selection stays when another object cannot be selected.
    Select(1);
    EXPECT_EQ(SCRIPT_NWOADD, 0);
}

TEST_F(RuleScripts, ConditionWordsActionsAndLabels) {
    Select(2);
    ASSERT_EQ(Lines(), 6);
    struct Case { int line; std::initializer_list<const char *> conditions; int test_case, test_init; };
    const Case cases[] = {
        {0, {}, 5, -1},                 // empty condition part holds whatever is registered
        {1, {"SEE", "RUN"}, 0, -1},     // two blanks give an empty word
        {1, {"SEE", "RUN", ""}, 5, -1},
        {2, {"SEE"}, 1, -1},            // no registered action: 1 from testCase
        {3, {"INIT"}, 1, -1},           // initialisation line without a known action
        {5, {}, -1, -1},                // no colon
    };
    for (const Case &c : cases) {
        Register(c.conditions);
        SetLine(c.line);
        EXPECT_EQ(TestCase(), c.test_case) << "line " << c.line;
        SetLine(c.line);
        EXPECT_EQ(TestInit(), c.test_init) << "line " << c.line;
    }
    EXPECT_EQ(Label("IDLE"), 4);        // found inside a longer line
    EXPECT_STREQ(SCRIPT_STRLINE, "x [IDLE] y");

    // Tabs become blanks and line ends go when a line becomes current.
    Select(3);
    Lines();
    Register({"", "SEE", "RUN"});
    SetLine(0);
    EXPECT_STREQ(SCRIPT_STRLINE, " SEE RUN:WAIT");
    EXPECT_EQ(TestCase(), 7);
}

TEST_F(RuleScripts, StringTestsAndSplitting) {
    Select(2);
    Lines();
    SetLine(5);
    Call both;
    both.Text(0, "").Text(1, "");
    both(script_test_strings_actioncondition);
    EXPECT_STREQ(both.text[0], "JUMP");
    EXPECT_STREQ(both.text[1], "NONE");

    SetLine(2);
    both(script_test_strings_actioncondition);
    EXPECT_STREQ(both.text[0], "SEE");
    EXPECT_STREQ(both.text[1], "nothing known");
    EXPECT_STREQ(SCRIPT_STRLINE, "SEE:nothing known");  // left whole
    EXPECT_EQ(Call().Text(0, "known")(script_test_string), 1);
    EXPECT_EQ(Call().Text(0, "known")(script_test_string_condition), 0);
    EXPECT_EQ(Call().Text(0, "known")(script_test_string_action), 0);  // already cut
    SetLine(2);
    EXPECT_EQ(Call().Text(0, "known")(script_test_string_action), 1);

    EXPECT_EQ(Call().Int(0, 0).Text(1, "ATTACK")(script_test_string_added_script), 1);
    EXPECT_EQ(Call().Int(0, 1).Text(1, "x")(script_test_string_added_script), 0);
    EXPECT_EQ(Call().Int(0, 7).Text(1, "")(script_test_string_added_script), 0);

    Call clean;
    clean.Text(0, " a\tb \r\nc ");
    clean(script_str_clean);
    EXPECT_STREQ(clean.text[0], "abc");

    // The lists hold 32 texts each; further ones are not kept.
    Call()(script_reset_conditions);
    for (int k = 0; k < 40; k++) Condition("C");
    EXPECT_EQ(N_SCRIPT_CONDITIONS, RULE_MAX_CONDITIONS);
}

TEST_F(RuleScripts, SceneScriptChoosesActions) {
    const char script[] =
        "{\n"
        "int first;\n"
        "int second;\n"
        "int init;\n"
        "int n;\n"
        "void OPEN()\n{\n}\n"
        "void LOOP()\n"
        "{\n"
        "  setScriptAdded(0);\n"
        "  n = getNbLine();\n"
        "  resetConditions();\n"
        "  addCondition(\"SEE\");\n"
        "  addCondition(\"RUN\");\n"
        "  resetActions();\n"
        "  addAction(5,\"ATTACK\");\n"
        "  addAction(7,\"WAIT\");\n"
        "  gotoLabel(\"IDLE\");\n"
        "  setLine(1);\n"
        "  first = testCase();\n"
        "  second = testCase();\n"
        "  setLine(2);\n"
        "  init = testInit();\n"
        "}\n"
        "void CLOSE()\n{\n}\n"
        "}\n";
    Program *program = LoadWithTableAndLoop(script);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(ProgramGlobal(program, "n")->int_value, 3);
    EXPECT_EQ(ProgramGlobal(program, "first")->int_value, 5);
    EXPECT_EQ(ProgramGlobal(program, "second")->int_value, -1);
    EXPECT_EQ(ProgramGlobal(program, "init")->int_value, 7);
    program->Release();
    delete program;
    CleanDebug();
}

namespace {

// The string tests and the splitting of the rule line as a scene script
// calls them, on the line "SEE:nothing known" of object 2.
TEST_F(RuleScripts, SceneScriptTestsStrings) {
    const char script[] =
        "{\n"
        "char cond[256];\n"
        "char act[256];\n"
        "char messy[256];\n"
        "int k[8];\n"
        "void OPEN()\n{\n}\n"
        "void LOOP()\n"
        "{\n"
        "  setScriptAdded(2);\n"
        "  getNbLine();\n"
        "  setLine(2);\n"
        "  getStringsActionCondition(cond,act);\n"
        "  k[0] = testString(\"known\");\n"
        "  k[1] = testStringCondition(\"known\");\n"
        "  k[2] = testStringAction(\"known\");\n"
        "  setLine(2);\n"
        "  k[3] = testStringAction(\"known\");\n"
        "  k[4] = testStringScript(0,\"ATTACK\");\n"
        "  k[5] = testStringScript(1,\"x\");\n"
        "  strset(messy,\" a b  c \");\n"
        "  k[6] = strClean(messy);\n"
        "}\n"
        "void CLOSE()\n{\n}\n"
        "}\n";
    Program *program = LoadWithTableAndLoop(script);
    ASSERT_NE(program, nullptr);
    EXPECT_STREQ(ProgramGlobal(program, "cond")->string_value, "SEE");
    EXPECT_STREQ(ProgramGlobal(program, "act")->string_value, "nothing known");
    const int *k = ProgramGlobal(program, "k")->int_storage;
    const struct {
        int at, expected;
        const char *what;
    } rows[] = {
        {0, 1, "testString finds the word in the line"},
        {1, 0, "testStringCondition: the condition is SEE"},
        {2, 0, "testStringAction after the split: the line is already cut"},
        {3, 1, "testStringAction on the whole line"},
        {4, 1, "testStringScript of an object whose text holds the word"},
        {5, 0, "testStringScript of a text too short to be selected"},
        {6, 0, "strClean acts and answers 0"},
    };
    for (const auto &row : rows) EXPECT_EQ(k[row.at], row.expected) << row.what;
    EXPECT_STREQ(ProgramGlobal(program, "messy")->string_value, "abc");
    program->Release();
    delete program;
    CleanDebug();
}

}  // namespace
