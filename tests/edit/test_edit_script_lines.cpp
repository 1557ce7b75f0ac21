// Edit command lines as a scene script runs them: the script queues the
// lines and runs the queue, read by the interpreter and as generated code;
// each row checks the world the lines leave.
#include "edit/command_queue.h"
#include "edit/placement_generators.h"
#include "edit/shatter.h"
#include "edit_fixture.h"

#include "app/prog.h"
#include "core/random_table.h"
#include "mesh/basic3d.h"
#include "script/codegen_compile.h"
#include "script/script_diag.h"
#include "script/script_load.h"
#include "script/script_types.h"
#include "script/translation_vars.h"
#include "tests/mesh/model_fixtures.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

struct LineRow {
    const char *what;
    std::vector<std::string> lines;
    std::function<void(WOX *)> check;
};

// An object of the world table with that many faces.
bool HasObjectWithFaces(WOX *s, int faces) {
    for (int i = 0; i < s->nbObjects; i++)
        if (s->objects[i] && s->objects[i]->nFaces == faces) return true;
    return false;
}

class EditScriptLines : public EditScene {
protected:
    ModelTempDir dir;
    char savedFolder[sizeof(str_directory_wox)];
    void SetUp() override {
        EditScene::SetUp();
        SimiliVoronoiPatch = SimiliVoronoiPatchBroke = -1;
        memcpy(savedFolder, str_directory_wox, sizeof(savedFolder));
        snprintf(str_directory_wox, sizeof(str_directory_wox), "%s", dir.path.c_str());
        // a.3d: one box, for the imports.
        BASIC3D m;
        CObject3D box;
        box.Cube2(2, 2, 2);
        CMatrix t;
        t.Id();
        ADD2BASIC3D(&m, 1, "Box", &box, t);
        ASSERT_EQ(m.Save(dir.File("a.3d").c_str()), 1);
        box.Free();
    }
    void TearDown() override {
        for (int i = 0; i < s->nLinks; i++) s->LinkTable[i].count = 0;
        s->nLinks = 0;
        SimiliVoronoiPatch = SimiliVoronoiPatchBroke = -1;
        memcpy(str_directory_wox, savedFolder, sizeof(savedFolder));
        EditQueueClean();
        CodegenInstall(true);
        CleanDebug();
        EditScene::TearDown();
    }
    // OPEN queues the lines and runs the queue.
    void RunScript(const std::vector<std::string> &lines, bool generated) {
        std::string text = "{\nvoid OPEN()\n{\n  GenScriptClean();\n";
        for (const std::string &l : lines) text += "  GenScriptAdd(\"" + l + "\");\n";
        text += "  GenScriptDo();\n}\nvoid LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n";
        CodegenInstall(generated);
        Program *program = new Program();
        ASSERT_TRUE(ScriptLoadText(program, text.c_str(), Translate, Class));
        program->open->intExecute(nullptr, nullptr);
        program->Release();
        delete program;
        CodegenInstall(true);
    }
    void RunRows(const std::vector<LineRow> &rows) {
        for (const LineRow &r : rows)
            for (bool generated : {false, true}) {
                SCOPED_TRACE(std::string(r.what) + (generated ? " (generated)" : " (interpreted)"));
                EmptyScene(s);
                EditStateReset();
                initrandom();
                RunScript(r.lines, generated);
                r.check(s);
            }
    }
};

}  // namespace

TEST_F(EditScriptLines, ObjectsMadeAndMerged) {
    RunRows({
        {"the builder's empty mesh is made for counts it refuses",
         {"ADD SPHERE 1 2", "ADD GRID 10 10 0"},
         [](WOX *s) {
             ASSERT_EQ(s->nbObjects, 2);
             EXPECT_EQ(s->objects[0]->nFaces, 0);
             EXPECT_EQ(s->objects[1]->nFaces, 0);
             EXPECT_EQ(s->firstSelectedWorldObject, 1);
             EXPECT_EQ(s->secondSelectedWorldObject, 0);
         }},
        {"merged into the last object: the indexes are held below the count",
         {"ADD CUBE 1 1 1", "ADD CUBE 1 1 1", "ADD CUBE 1 1 1", "SELECTED 0", "SELECTED 2", "ADDTOSELECTED"},
         [](WOX *s) {
             ASSERT_EQ(s->nbObjects, 2);
             EXPECT_EQ(s->objects[0]->nFaces, 24);  // the merged object moved into entry 0
             EXPECT_EQ(s->objects[1]->nFaces, 12);
             EXPECT_EQ(s->firstSelectedWorldObject, 1);
             EXPECT_EQ(s->secondSelectedWorldObject, 0);
         }},
        {"MERGE with nothing selected makes an empty MERGED object",
         {"ADD CUBE 1 1 1", "SETSEL SELECTION", "MERGE"},
         [](WOX *s) {
             ASSERT_EQ(s->nbObjects, 2);
             EXPECT_EQ(s->objects[0]->nFaces, 12);
             EXPECT_STREQ(s->objects[1]->Name, "MERGED");
             EXPECT_EQ(s->objects[1]->nFaces, 0);
             EXPECT_EQ(s->firstSelectedWorldObject, 1);
         }},
        {"a merged import that fetched nothing makes an empty object",
         {"IMPORT3D OPEN (a.3d)", "IMPORT3D SET MERGE", "IMPORT3D CLOSE"},
         [](WOX *s) {
             ASSERT_EQ(s->nbObjects, 1);
             EXPECT_EQ(s->objects[0]->nFaces, 0);
             EXPECT_EQ(s->firstSelectedWorldObject, 0);
         }},
        {"a bank load that fetched nothing holds the empty mesh, which is copied",
         {"LOADBANK (1) OPEN (a.3d)", "LOADBANK CLOSE", "ADD OBJ2"},
         [](WOX *s) {
             ASSERT_NE(Bank_Object[1], nullptr);
             EXPECT_EQ(Bank_Object[1]->nFaces, 0);
             ASSERT_EQ(s->nbObjects, 1);
             EXPECT_EQ(s->objects[0]->nFaces, 0);
         }},
        // The faces shorter than 1 near the poles merge away; the loop
        // ends at the wider faces of the middle.
        {"a vertex merge keeps the faces left with two equal corners",
         {"ADD SPHERE 3 12", "MERGEVERTICES"},
         [](WOX *s) {
             ASSERT_EQ(s->nbObjects, 1);
             const CObject3D *o = s->objects[0];
             ASSERT_LT(o->nFaces, 264);
             ASSERT_GT(o->nFaces, 0);
             int degenerate = 0;
             for (int f = 0; f < o->nFaces; f++) {
                 const CFace &F = o->Faces[f];
                 degenerate += F.i0 == F.i1 || F.i1 == F.i2 || F.i2 == F.i0;
             }
             EXPECT_GT(degenerate, 0);
         }},
        {"an added object linked to itself",
         {"ADD CUBE 1 1 1", "CONVERT_TO_ADDED", "LINK x 0 0 x 0 1 0"},
         [](WOX *s) {
             ASSERT_EQ(s->nbAddedObjects, 1);
             ASSERT_EQ(s->nLinks, 1);
             EXPECT_EQ(s->LinkTable[0].parent, 0);
             ASSERT_EQ(s->LinkTable[0].count, 1);
             EXPECT_EQ(s->LinkTable[0].children[0], 0);
             s->LinkTable[0].count = 0;
             s->nLinks = 0;
         }},
    });
}

TEST_F(EditScriptLines, GeneratorsAndShattering) {
    RunRows({
        // 12 points a side: T = 1,728, and 10 % of them get a copy.
        {"POPULATED on a lattice of 12 points a side",
         {"ADD CUBE 2 2 2", "GETBANK 0", "POPULATED 66 12 10 0 0"},
         [](WOX *s) {
             ASSERT_EQ(s->nbObjects, 1 + 172);
             EXPECT_STREQ(s->objects[172]->Name, "POPULATED");
             EXPECT_EQ(s->firstSelectedWorldObject, 172);
         }},
        {"CLOUDS wider than 512 cells",
         {"CLOUDS 0 520 3 70 130 0 666 0 0"},
         [](WOX *s) {
             ASSERT_EQ(s->nbObjects, 1);
             const CObject3D *o = s->objects[0];
             ASSERT_GT(o->nVertices, 0);
             float lo = 1e9f, hi = -1e9f;
             for (int v = 0; v < o->nVertices; v++) {
                 lo = std::min(lo, o->Vertices[v].Stok.x);
                 hi = std::max(hi, o->Vertices[v].Stok.x);
             }
             EXPECT_GT(hi - lo, 511.5f);
         }},
        // The refused BROKEPATCH (object 0 is of kind 0) leaves object 0 to
        // shatter with object 1 as the patch: BROKEN on the sphere breaks
        // the cube and leaves the sphere whole.
        {"a refused BROKEPATCH keeps its patch for the next shattering",
         {"ADD CUBE 2 2 2", "ADD SPHERE 1 12", "BROKEPATCH 0 1 2", "BROKEN 2"},
         [](WOX *s) {
             EXPECT_GT(s->nbObjects, 2);
             EXPECT_TRUE(HasObjectWithFaces(s, 264));
             EXPECT_EQ(SimiliVoronoiPatchBroke, -1);
             EXPECT_EQ(SimiliVoronoiPatch, -1);
         }},
    });
}
