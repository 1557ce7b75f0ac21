// The command frame: cleaning and splitting lines, the keyword dispatch,
// the changed marks every line sets, and the object-state keywords.
#include "edit/command_log.h"
#include "edit/edit_keywords.h"
#include "edit_fixture.h"

#include "app/prog.h"

#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::vector<std::string> Words(const std::string &line) {
    EditLine l(&Scene, line.c_str());
    std::vector<std::string> w;
    for (int k = 0; k < l.count(); k++) w.push_back(l.word(k));
    return w;
}

}  // namespace

TEST(EditWords, SplitTable) {
    struct Case {
        const char *line;
        std::vector<std::string> words;
    } cases[] = {
        {"SETPLAIN", {"SETPLAIN"}},
        {"", {""}},
        {"SET  EMPTY", {"SET", "", "EMPTY"}},
        {"SET EMPTY ", {"SET", "EMPTY"}},
        {" SET", {"", "SET"}},
        {"ROT (1 2) X", {"ROT", "(1 2)", "X"}},
        {"ROT ((1 2) 3)", {"ROT", "((1 2) 3)"}},
        {"A (B C", {"A", "(B C"}},
        {"A\tB", {"A\tB"}},  // only the blank separates
    };
    for (const Case &c : cases) EXPECT_EQ(Words(c.line), c.words) << '"' << c.line << '"';
}

TEST(EditWords, BoundsOfWordsAndLines) {
    // 4,097 words: the first 4,096 are kept.
    std::string many;
    for (int i = 0; i < 4097; i++) many += "W" + std::to_string(i) + " ";
    EditLine l(&Scene, many.c_str());
    EXPECT_EQ(l.count(), 4096);
    EXPECT_STREQ(l.word(4095), "W4095");
    EXPECT_STREQ(l.word(4096), "");
    // A 300-character word is cut to 127, with or without other words.
    const std::string big(300, 'x');
    EXPECT_EQ(Words(big)[0], std::string(127, 'x'));
    EXPECT_EQ(Words("SET " + big)[1], std::string(127, 'x'));
    // Numbers: a missing or malformed number leaves the default.
    EditLine n(&Scene, "K 12 -3.5 abc 99999999999 7x");
    EXPECT_EQ(n.intAt(1), 12);
    EXPECT_FLOAT_EQ(n.floatAt(2), -3.5f);
    EXPECT_EQ(n.intAt(3, 5), 5);
    EXPECT_EQ(n.intAt(4), 2147483647);
    EXPECT_EQ(n.intAt(5), 7);
    EXPECT_EQ(n.intAt(9, -1), -1);
    // The splitter into caller buffers stops at its word count.
    char b[3][128];
    char *w[3] = {b[0], b[1], b[2]};
    EXPECT_EQ(str_parse_space2("A B C D E", w, 3), 3);
    EXPECT_STREQ(b[2], "C");
}

TEST(EditWords, KeywordAndPanelTables) {
    std::set<std::string> words;
    for (int i = 0; i < EDIT_KEYWORDS; i++) words.insert(EditKeywordAt(i));
    EXPECT_EQ(words.size(), 151u);
    EXPECT_STREQ(EditKeywordAt(0), "BEVEL");
    EXPECT_STREQ(EditKeywordAt(EDIT_KEYWORDS - 1), "CREATEFACE");
    EXPECT_EQ(EditUnlistedKeywords(), 0);
    EXPECT_NE(EditBranchOf("SETPLAIN"), nullptr);
    EXPECT_EQ(EditBranchOf("setplain"), nullptr);
    // Every keyword of the order has its branch, the same by number and by
    // word; numbers outside the order have none.
    for (int i = 0; i < EDIT_KEYWORDS; i++) {
        EXPECT_NE(EditKeywordBranch(i), nullptr) << EditKeywordAt(i);
        EXPECT_EQ(EditKeywordBranch(i), EditBranchOf(EditKeywordAt(i))) << EditKeywordAt(i);
    }
    EXPECT_EQ(EditKeywordBranch(-1), nullptr);
    EXPECT_EQ(EditKeywordBranch(EDIT_KEYWORDS), nullptr);
    int n = 0;
    while (script_strings[n]) n++;
    EXPECT_EQ(n, 89);
    EXPECT_EQ(script_getIdstr("UNDO"), 0);
    EXPECT_EQ(script_getIdstr("OPTIMIZE"), 22);
    EXPECT_EQ(script_getIdstr("ATTR"), 88);
    EXPECT_EQ(script_getIdstr("attr"), -666);
}

TEST_F(EditScene, LinesResultsAndMarks) {
    World(Box("A", 0));
    s->firstSelectedWorldObject = 0;
    struct Case {
        const char *line;
        bool result;
        int kind;  // the object's kind afterwards
    } cases[] = {
        {"setplain", false, 0},     // case-sensitive
        {"SET  EMPTY", false, 0},   // word 1 is empty: SET goes on, unrecognised
        {" SETPLAIN", false, 0},    // empty word 0
        {"", false, 0},
        {"SET PLAIN\r\n", true, 1}, // CR LF removed
        {"SET\tEMPTY", true, 0},    // the tab goes: the line is SETEMPTY
        {"SET OTHER", false, 0},
        {"SETEXTERIOR ", true, 2},  // trailing blank
        {"BEVEL", true, 2},         // a new mesh of the same kind
        {"CENTERED", false, 2},     // panel entry without an operation
        {"SET POS1", false, 2},     // two-word panel entries are not reached by word 0
        {"S(ET EMPTY)", false, 2},
    };
    for (const Case &c : cases) {
        s->objects[0]->Modified = 0;
        EXPECT_EQ(Run(c.line), c.result) << '"' << c.line << '"';
        EXPECT_EQ(s->objects[0]->Env, c.kind) << '"' << c.line << '"';
        EXPECT_EQ(s->objects[0]->Modified, 1) << '"' << c.line << '"';
    }
}

TEST_F(EditScene, MarksFollowTheSwitches) {
    for (int i = 0; i < 5; i++) World(Box("W"));
    for (int i = 0; i < 3; i++) Added(Box("A"));
    // Selection mode over the world objects: exactly the three selected.
    TOGGLE_SELECTION = 1;
    WorldObjectSelected[0] = WorldObjectSelected[2] = WorldObjectSelected[4] = 1;
    EXPECT_FALSE(Run("NOSUCHWORD 1 2"));
    for (int i = 0; i < 5; i++) EXPECT_EQ(s->objects[i]->Modified, i % 2 == 0 ? 1 : 0) << i;
    for (int i = 0; i < 3; i++) EXPECT_EQ(s->addedObjects[i]->Modified, 0);
    // The current added object.
    ClearMarks();
    TOGGLE_SELECTION = 0;
    TOGGLE_ADDED = 1;
    s->firstSelectedWorldObject = 1;
    Run("???");
    EXPECT_EQ(s->addedObjects[1]->Modified, 1);
    EXPECT_EQ(s->addedObjects[0]->Modified + s->addedObjects[2]->Modified + s->objects[1]->Modified, 0);
    // An index outside the table, or an empty entry, marks nothing.
    ClearMarks();
    for (int c : {-1, 3, 8191, 100000}) {
        s->firstSelectedWorldObject = c;
        EXPECT_EQ(EditCurrentObject(s), nullptr);
        Run("???");
    }
    CObject3D *keep = s->addedObjects[2];
    s->addedObjects[2] = nullptr;
    s->firstSelectedWorldObject = 2;
    EXPECT_EQ(EditCurrentObject(s), nullptr);
    Run("SETPLAIN");
    s->addedObjects[2] = keep;
    for (int i = 0; i < 3; i++) EXPECT_EQ(s->addedObjects[i]->Modified, 0);
}

TEST_F(EditScene, KindSwitchesTurnWorldObjectsOnly) {
    World(Box("A", 0));
    s->firstSelectedWorldObject = 0;
    CObject3D *o = s->objects[0];
    const float v0 = SignedVolume(o);
    ASSERT_NE(v0, 0.0f);
    const int i1 = o->Faces[0].i1, i2 = o->Faces[0].i2;
    ASSERT_TRUE(Run("SETPLAIN"));
    EXPECT_LT(SignedVolume(o) * v0, 0.0f);
    EXPECT_EQ(o->Faces[0].i1, i2);
    EXPECT_EQ(o->Faces[0].i2, i1);
    ASSERT_TRUE(Run("SETEXTERIOR"));
    EXPECT_LT(SignedVolume(o) * v0, 0.0f);
    EXPECT_EQ(o->Env, 2);
    ASSERT_TRUE(Run("SET EMPTY"));
    EXPECT_GT(SignedVolume(o) * v0, 0.0f);
    EXPECT_EQ(o->Env, 0);
    // ALLEXTERIOR: every world object, whatever the switches.
    World(Box("B", 1));
    World(Box("C", 2));
    const float vb = SignedVolume(s->objects[1]);
    TOGGLE_ADDED = 1;
    ASSERT_TRUE(Run("ALLEXTERIOR"));
    for (int i = 0; i < 3; i++) EXPECT_EQ(s->objects[i]->Env, 2);
    EXPECT_LT(SignedVolume(o) * v0, 0.0f);
    EXPECT_EQ(SignedVolume(s->objects[1]), vb);
    // Added objects: only the low bits of the flags, bit 3 kept.
    Added(Box("D"));
    CObject3D *d = s->addedObjects[0];
    d->Attribut = 11;
    const float vd = SignedVolume(d);
    ASSERT_TRUE(Run("SETEMPTY"));
    EXPECT_EQ(d->Attribut, 8);
    ASSERT_TRUE(Run("SETEXTERIOR"));
    EXPECT_EQ(d->Attribut, 10);
    EXPECT_EQ(SignedVolume(d), vd);
    EXPECT_EQ(d->Env, 1);
}

TEST_F(EditScene, Switches) {
    for (int start : {0, 1, 2, 3}) {
        TOGGLE_ADDED = start;
        Run("TOGGLE ADDED");
        EXPECT_EQ(TOGGLE_ADDED, start % 2 == 0 ? 1 : 0);
        Run("TOGGLE ADDED");
        EXPECT_EQ(TOGGLE_ADDED, start % 2 == 0 ? 0 : 1);
    }
    WorldObjectSelected[7] = 1;
    TOGGLE_SELECTION = 0;
    EXPECT_TRUE(Run("TOGGLE SELECTION"));
    EXPECT_EQ(TOGGLE_SELECTION, 1);
    EXPECT_EQ(WorldObjectSelected[7], 0);
    EXPECT_TRUE(Run("TOGGLE OTHER"));
    EXPECT_EQ(TOGGLE_SELECTION, 1);
    // SETSEL without a word still clears the selection and both indexes.
    s->FaceSelectMode = s->VertexSelectMode = 1;
    s->firstSelectedWorldObject = s->secondSelectedWorldObject = 5;
    WorldObjectSelected[3] = 1;
    TOGGLE_ADDED = 1;
    EXPECT_TRUE(Run("SETSEL"));
    EXPECT_EQ(s->FaceSelectMode + s->VertexSelectMode + WorldObjectSelected[3], 0);
    EXPECT_EQ(s->firstSelectedWorldObject, 0);
    EXPECT_EQ(s->secondSelectedWorldObject, 0);
    EXPECT_EQ(TOGGLE_ADDED, 1);
    EXPECT_EQ(TOGGLE_SELECTION, 1);
    Run("SETSEL SELECTION");
    EXPECT_EQ(TOGGLE_ADDED, 1);
    EXPECT_EQ(TOGGLE_SELECTION, 1);
    Run("SETSEL WORLD");
    EXPECT_EQ(TOGGLE_ADDED + TOGGLE_SELECTION, 0);
    Run("SETSEL ADDED");
    EXPECT_EQ(TOGGLE_ADDED, 1);
    EXPECT_EQ(TOGGLE_SELECTION, 0);
    // The selected light and the panel settings.
    Run("SELECTLIGHT 3");
    Run("SELECTLIGHT x");
    EXPECT_EQ(SelectedLight, 3);
    Run("STYLE2");
    Run("POS3");
    EXPECT_EQ(PGActif[5], 1);
    EXPECT_EQ(PGActif[6], 2);
    Run("STYLE1");
    Run("POS2");
    EXPECT_EQ(PGActif[5], 0);
    EXPECT_EQ(PGActif[6], 1);
    Run("POS1");
    EXPECT_EQ(PGActif[6], 0);
    EXPECT_EQ(PGActif[5], 0);
}

TEST_F(EditScene, AddedObjectSettingsAndNames) {
    World(Box("W0"));
    World(Box("W1"));
    Added(Box("A0"));
    Added(Box("TAG"));
    s->firstSelectedWorldObject = 0;
    // World objects as the edit target: the added-object settings do nothing.
    EXPECT_TRUE(Run("SETMESH"));
    EXPECT_EQ(s->AddedTag[0], 0);
    TOGGLE_ADDED = 1;
    struct Case {
        const char *line;
        int code;
    } codes[] = {{"SETMESH", 5}, {"SETFULLMESH", 6}, {"SETSPHERE", 4}, {"SETBOX", 0}};
    for (const Case &c : codes) {
        s->AddedTag[1] = 9;
        EXPECT_TRUE(Run(c.line));
        EXPECT_EQ(s->AddedTag[0], c.code) << c.line;
    }
    TOGGLE_SELECTION = 1;
    WorldObjectSelected[0] = WorldObjectSelected[1] = 1;
    Run("SETMESH");
    EXPECT_EQ(s->AddedTag[1], 9);  // the marker keeps its code
    Run("ENVMAPPING 5");
    EXPECT_EQ(s->addedObjects[0]->EnvMapping, 1);
    EXPECT_EQ(s->addedObjects[1]->EnvMapping, 0);
    Run("ENVMAPPING");
    EXPECT_EQ(s->addedObjects[0]->EnvMapping, 0);
    // Smoothing: world objects only, the low byte.
    Run("SMOOTHING 3");
    EXPECT_EQ(s->WorldSmoothing[0], 0);
    TOGGLE_ADDED = 0;
    Run("SMOOTHING 258");
    EXPECT_EQ(s->WorldSmoothing[0], 2);
    EXPECT_EQ(s->WorldSmoothing[1], 2);
    TOGGLE_SELECTION = 0;
    s->firstSelectedWorldObject = 1;
    Run("SMOOTHING");
    EXPECT_EQ(s->WorldSmoothing[1], 0);
    EXPECT_EQ(s->WorldSmoothing[0], 2);
    // SETNAMES without selection renames every world object, whatever the
    // edit target; the name begins with a blank.
    TOGGLE_ADDED = 1;
    EXPECT_TRUE(Run("SETNAMES door left"));
    EXPECT_STREQ(s->objects[0]->Name, " door left");
    EXPECT_STREQ(s->objects[1]->Name, " door left");
    EXPECT_STREQ(s->addedObjects[0]->Name, "A0");
    TOGGLE_SELECTION = 1;
    WorldObjectSelected[0] = 0;
    Run("SETNAMES");
    EXPECT_STREQ(s->addedObjects[1]->Name, "");
    EXPECT_STREQ(s->addedObjects[0]->Name, "A0");
    Run("SETNAMES " + std::string(200, 'n'));
    EXPECT_EQ(strlen(s->addedObjects[1]->Name), 127u);
}

// --- The command log ----------------------------------------------------------

class EditLog : public ::testing::Test {
protected:
    void SetUp() override { ScriptEditLogClear(); }
    void TearDown() override { ScriptEditLogClear(); }
    std::vector<std::string> Clean(std::vector<const char *> lines) {
        ScriptEditLogClear();
        for (const char *l : lines) ScriptEditLogAdd(l);
        script_clean();
        std::vector<std::string> r;
        for (int i = 0; i < ScriptEdit_Log.count; i++)
            r.push_back(ScriptEdit_Log.lines[i] ? ScriptEdit_Log.lines[i] : "(null)");
        return r;
    }
};

TEST_F(EditLog, UndoneCommandsAreDropped) {
    using V = std::vector<std::string>;
    EXPECT_EQ(Clean({"ROT X 90", "UNDO", "TESSELATE"}), V({"TESSELATE"}));
    EXPECT_EQ(Clean({"TPOSX 1", "UNDO"}), V({"TPOSX 1", "UNDO"}));
    EXPECT_EQ(Clean({"UNDO"}), V({"UNDO"}));
    EXPECT_EQ(Clean({"DELETE", "UNDO", "DELETE", "UNDO"}), V());
    EXPECT_EQ(Clean({"OPTIMIZE"}), V({"OPTIMIZE"}));
    EXPECT_EQ(Clean({"\tBOOLEAN ADD\r", "UNDO", nullptr, "X"}), V({"(null)", "X"}));
    EXPECT_EQ(Clean({}), V());
    int undoable = 0;
    for (int i = 0; i < 100; i++) undoable += test_undo_ok(i);
    EXPECT_EQ(undoable, 8 + 4 + 5 + 1 + 18 + 1);
    EXPECT_EQ(test_undo_ok(57) + test_undo_ok(58) + test_undo_ok(28), 0);
    // The log optimisation leaves the log as it is.
    Clean({"ROT X 90", "UNDO", "TESSELATE"});
    optimize_script_log();
    ASSERT_EQ(ScriptEdit_Log.count, 1);
    EXPECT_STREQ(ScriptEdit_Log.lines[0], "TESSELATE");
}

TEST_F(EditLog, WritesIntoTheExecutableFolder) {
    char dir[] = "/tmp/edit_log_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    char saved[sizeof ExecutablePath];
    memcpy(saved, ExecutablePath, sizeof saved);
    snprintf(ExecutablePath, sizeof ExecutablePath, "%s", dir);
    ScriptEditLogAdd("A");
    ScriptEditLogAdd(nullptr);
    ScriptEditLogAdd("B");
    ScriptEdit_Log.cursor = 5;
    EXPECT_TRUE(script_writetofile("log.txt"));
    EXPECT_EQ(ScriptEdit_Log.cursor, 0);
    // Any name is taken as it is, within the folder: "a..b" is a plain file
    // name, and a name may reach into a folder there.
    const std::string sub = std::string(dir) + "/sub";
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
    EXPECT_TRUE(script_writetofile("a..b"));
    EXPECT_TRUE(script_writetofile("sub/log.txt"));
    for (const std::string &p : {std::string(dir) + "/a..b", sub + "/log.txt"}) {
        EXPECT_EQ(access(p.c_str(), F_OK), 0) << p;
        remove(p.c_str());
    }
    rmdir(sub.c_str());
    const std::string path = std::string(dir) + "/log.txt";
    FILE *f = fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char buf[16];
    const size_t n = fread(buf, 1, sizeof buf, f);
    fclose(f);
    EXPECT_EQ(std::string(buf, n), std::string("A\r\nB\r\n\0", 7));
    remove(path.c_str());
    rmdir(dir);
    memcpy(ExecutablePath, saved, sizeof saved);
}
