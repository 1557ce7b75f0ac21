// Edit command lines as a scene script runs them: the script queues the
// lines and runs the queue (and may call built-ins after it), read by the
// interpreter and as generated code; each row checks the world the script
// leaves.
#include "edit/command_queue.h"
#include "edit/placement_generators.h"
#include "edit/shatter.h"
#include "edit_fixture.h"

#include "app/prog.h"
#include "core/random_table.h"
#include "mesh/alpha_tess.h"
#include "mesh/basic3d.h"
#include "mesh/form.h"
#include "mesh/forms_file.h"
#include "mesh/procedural_mesh.h"
#include "procedural/metaballs.h"
#include "scene/frame_state.h"
#include "script/codegen_compile.h"
#include "script/script_diag.h"
#include "script/script_load.h"
#include "script/script_types.h"
#include "script/translation_vars.h"
#include "tests/mesh/model_fixtures.h"
#include "tests/mesh/pmesh_triangle_walk.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

struct LineRow {
    const char *what;
    std::vector<std::string> lines;
    std::function<void(WOX *)> check;
    // What the scene holds before the script runs, when not empty.
    std::function<void(WOX *)> prepare = nullptr;
    // Globals of the script, and statements OPEN runs after the queue.
    std::string globals = "";
    std::string after = "";
};

// An object of the world table with that many faces.
bool HasObjectWithFaces(WOX *s, int faces) {
    for (int i = 0; i < s->nbObjects; i++)
        if (s->objects[i] && s->objects[i]->nFaces == faces) return true;
    return false;
}

// Texture slot of the alpha rows: 16 x 8 texels, columns 0-7 opaque and
// 8-15 transparent.
const int HALF_CLEAR_SLOT = 3;
std::vector<uint8_t> HalfClearTexels() {
    std::vector<uint8_t> t(16 * 8 * 4, 255);
    for (int r = 0; r < 8; r++)
        for (int c = 8; c < 16; c++) t[4 * (r * 16 + c) + 3] = 15;
    return t;
}

// Two triangles over 6 vertices, sharing the edge (0, 0, 0) - (1, 0, 1)
// through copies; the copies of the second face lie 5e-5 further along x.
CObject3D *SplitSquareApart() {
    CObject3D *o = new CObject3D;
    o->Init(6, 2);
    const float p[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 6; i++) {
        o->Vertices[i] = CVertex();
        o->Vertices[i].Stok.Init(p[i][0], 0.0f, p[i][1]);
    }
    o->Vertices[3].Stok.x += 5e-5f;
    o->Vertices[4].Stok.x += 5e-5f;
    o->Faces[0] = CFace();
    o->Faces[1] = CFace();
    o->Faces[0].Init(0, 2, 1);
    o->Faces[1].Init(3, 5, 4);
    o->SetFaces();
    o->CalculateNormals(-1);
    snprintf(o->Name, sizeof(o->Name), "SCALED");
    return o;
}

// A 2 x 2 square in the xz plane (two faces) on the half-clear slot, mapped
// across the texture once. As on a mesh loaded from a scene, the mapping is
// in the vertices only: every face's corner fields are (0, 0).
CObject3D *VertexMappedSquare() {
    CObject3D *o = new CObject3D;
    o->Init(4, 2);
    const float p[4][2] = {{0, 0}, {2, 0}, {0, 2}, {2, 2}};
    for (int i = 0; i < 4; i++) {
        o->Vertices[i] = CVertex();
        o->Vertices[i].Stok.Init(p[i][0], 0.0f, p[i][1]);
        o->Vertices[i].Map = MakeVector2(p[i][0] / 2.0f * 0.999f, p[i][1] / 2.0f * 0.999f);
    }
    o->Faces[0] = CFace();
    o->Faces[1] = CFace();
    o->Faces[0].Init(0, 1, 3);
    o->Faces[1].Init(0, 3, 2);
    for (int f = 0; f < 2; f++) {
        o->Faces[f].nT = HALF_CLEAR_SLOT;
        for (CVector2 &c : o->Faces[f].MapCorner) c = MakeVector2(0.0f, 0.0f);
    }
    o->SetFaces();
    o->CalculateNormals(-1);
    snprintf(o->Name, sizeof(o->Name), "LEAVES");
    return o;
}

double MeshArea(const CObject3D *o) {
    double area = 0;
    for (int f = 0; f < o->nFaces; f++) {
        const CFace &q = o->Faces[f];
        const CVector n = (o->Vertices[q.i2].Stok - o->Vertices[q.i0].Stok) ^
                          (o->Vertices[q.i1].Stok - o->Vertices[q.i0].Stok);
        area += 0.5 * n.Norme();
    }
    return area;
}

// A floor of 200 faces over -0.9 .. 0.9 in x and z.
CObject3D *TwoHundredFaceFloor() {
    CObject3D *o = new CObject3D;
    const int cells = 10;
    o->Init((cells + 1) * (cells + 1), 2 * cells * cells);
    for (int i = 0; i <= cells; i++)
        for (int j = 0; j <= cells; j++) {
            CVertex &v = o->Vertices[i * (cells + 1) + j];
            v = CVertex();
            v.Stok.Init(-0.9f + 1.8f * i / cells, 0, -0.9f + 1.8f * j / cells);
        }
    for (int i = 0; i < cells; i++)
        for (int j = 0; j < cells; j++) {
            const int v = i * (cells + 1) + j;
            o->Faces[2 * (i * cells + j)] = o->Faces[2 * (i * cells + j) + 1] = CFace();
            o->Carre(2 * (i * cells + j), v, v + 1, v + cells + 2, v + cells + 1);
        }
    o->SetFaces();
    o->CalculateNormals(-1);
    snprintf(o->Name, sizeof(o->Name), "FLOOR");
    o->Env = 1;
    return o;
}

// A forms file of one group of `outlines` empty outlines (24 bytes each
// after the image name and the two counts).
std::vector<uint8_t> EmptyOutlinesFile(int32_t outlines) {
    const int32_t groups = 1;
    std::vector<uint8_t> bytes(1024 + 4 + 4 + 24 * (size_t)outlines, 0);
    memcpy(&bytes[1024], &groups, 4);
    memcpy(&bytes[1028], &outlines, 4);
    return bytes;
}

// A mesh in the xz plane: vertex i at (at[i][0], 0, at[i][1]) with texture
// coordinates uv[i].
CObject3D *FlatMappedMesh(int nv, const float (*at)[2], const float (*uv)[2], int nf, const int (*faces)[3]) {
    CObject3D *o = new CObject3D;
    o->Init(nv, nf);
    for (int i = 0; i < nv; i++) {
        o->Vertices[i] = CVertex();
        o->Vertices[i].Stok.Init(at[i][0], 0.0f, at[i][1]);
        o->Vertices[i].Map = MakeVector2(uv[i][0], uv[i][1]);
    }
    for (int f = 0; f < nf; f++) {
        o->Faces[f] = CFace();
        o->Faces[f].Init(faces[f][0], faces[f][1], faces[f][2]);
    }
    o->SetFaces();
    o->CalculateNormals(-1);
    snprintf(o->Name, sizeof(o->Name), "BASE");
    return o;
}

// A bank object: the unit cube.
CObject3D *UnitCubeBank() {
    CObject3D *o = new CObject3D;
    o->Cube2(1.0f, 1.0f, 1.0f);
    return o;
}

class EditScriptLines : public EditScene {
protected:
    ModelTempDir dir;
    char savedFolder[sizeof(str_directory_wox)];
    char savedExecutable[sizeof(ExecutablePath)];
    bool (*savedPixels)(int, const uint8_t **, int *, int *) = nullptr;
    std::vector<uint8_t> texels = HalfClearTexels();
    int savedRelief[4] = {};
    void SetUp() override {
        EditScene::SetUp();
        const int relief[4] = {pmesh_var_keepmapping, pmesh_var_scale, pmesh_var_grid, pmesh_var_decal};
        memcpy(savedRelief, relief, sizeof(savedRelief));
        SimiliVoronoiPatch = SimiliVoronoiPatchBroke = -1;
        savedPixels = TextureSlotPixelsHook;
        memcpy(savedExecutable, ExecutablePath, sizeof(savedExecutable));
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
        memcpy(ExecutablePath, savedExecutable, sizeof(savedExecutable));
        TextureSlotPixelsHook = savedPixels;
        pmesh_var_keepmapping = savedRelief[0];
        pmesh_var_scale = savedRelief[1];
        pmesh_var_grid = savedRelief[2];
        pmesh_var_decal = savedRelief[3];
        TextureSlot &t = Scene.textures[HALF_CLEAR_SLOT];
        if (t.pixels == texels.data()) {
            t.pixels = nullptr;
            t.used = 0;
            t.width = t.height = 0;
        }
        FormsDeleteAll();
        Scene.textures[0].width = Scene.textures[0].height = 0;
        META.Free();
        META.ResetCharges();
        EditQueueClean();
        CodegenInstall(true);
        CleanDebug();
        EditScene::TearDown();
    }
    // The half-clear texels in their slot, read through the scene.
    void UseHalfClearSlot() {
        TextureSlot &t = Scene.textures[HALF_CLEAR_SLOT];
        t.used = 1;
        t.pixels = texels.data();
        t.width = 16;
        t.height = 8;
        TextureSlotPixelsHook = SceneTexturePixels;
    }
    // The forms file of the executable folder, with no forms held.
    void PutFormsFile(const std::vector<uint8_t> &bytes) {
        FILE *f = fopen(dir.File("forms.dat").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
        snprintf(ExecutablePath, sizeof(ExecutablePath), "%s", dir.path.c_str());
        FormsDeleteAll();
    }
    // OPEN queues the lines and runs the queue.
    void RunScript(const LineRow &r, bool generated) {
        std::string text = "{\n" + r.globals + "void OPEN()\n{\n  GenScriptClean();\n";
        for (const std::string &l : r.lines) text += "  GenScriptAdd(\"" + l + "\");\n";
        text += "  GenScriptDo();\n" + r.after + "}\nvoid LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n";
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
                if (r.prepare) r.prepare(s);
                RunScript(r, generated);
                r.check(s);
            }
    }
};

}  // namespace

TEST_F(EditScriptLines, ObjectsMadeAndMerged) {
    RunRows({
        {"two sides build the round shapes' formulas; counts with no room for their faces give the empty mesh",
         {"ADD SPHERE 1 2", "ADD SPHERETRI 1 2", "ADD CYLINDER 1 1 2", "ADD CONE 1 1 1", "ADD TORUS 1 0.5 2",
          "ADD SPHERE 1 1", "ADD GRID 10 10 0"},
         [](WOX *s) {
             ASSERT_EQ(s->nbObjects, 7);
             const int counts[7][2] = {{5, 4}, {5, 4}, {14, 8}, {6, 4}, {6, 12}, {0, 0}, {0, 0}};
             for (int i = 0; i < 7; i++) {
                 EXPECT_EQ(s->objects[i]->nVertices, counts[i][0]) << i;
                 EXPECT_EQ(s->objects[i]->nFaces, counts[i][1]) << i;
             }
             EXPECT_EQ(s->firstSelectedWorldObject, 6);
             EXPECT_EQ(s->secondSelectedWorldObject, 5);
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
        // A strip 3,000 wide and 2 deep: every column's cell, the strip
        // 2,999 long (the map's heights there all lie in the band).
        {"CLOUDS strip 3,000 cells wide",
         {"CLOUDS 0 3000 2 70 130 0 666 0 0"},
         [](WOX *s) {
             ASSERT_EQ(s->nbObjects, 1);
             const CObject3D *o = s->objects[0];
             EXPECT_EQ(o->nVertices, 4 * 2999);
             EXPECT_EQ(o->nFaces, 2 * 2999);
             float lo = 1e9f, hi = -1e9f;
             for (int v = 0; v < o->nVertices; v++) {
                 lo = std::min(lo, o->Vertices[v].Stok.x);
                 hi = std::max(hi, o->Vertices[v].Stok.x);
             }
             EXPECT_FLOAT_EQ(hi - lo, 2999.0f);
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

// The mesh tools behind edit commands and the script built-ins that build
// meshes, each reached from a scene script.
TEST_F(EditScriptLines, MeshToolsAndBuildersFromAScript) {
    RunRows({
        // At -10 the copy that is welded is mirrored: the pair at x = 1
        // welds, the pair at x = 0 (-5e-6 and 0 once mirrored) falls into
        // two cells of the weld's key and stays apart.
        {"OEF at a negative scale welds the mirrored copy",
         {"OEF -10"},
         [](WOX *s) {
             ASSERT_EQ(s->nbObjects, 1);
             EXPECT_EQ(s->objects[0]->nVertices, 5);
             EXPECT_STREQ(s->objects[0]->Name, "SCALED");
         },
         [](WOX *s) { s->firstSelectedWorldObject = EditAppendWorld(s, SplitSquareApart()); }},
        // Face 0 covers transparent texels 70 repeats out; face 1 covers
        // only opaque ones 100 repeats out.
        {"SETTAGALPHA reads texels however far the coordinates reach",
         {"SETTAGALPHA"},
         [](WOX *s) {
             ASSERT_EQ(s->nbObjects, 1);
             EXPECT_EQ(s->objects[0]->Faces[0].Tag2, 1);
             EXPECT_EQ(s->objects[0]->Faces[1].Tag2, 0);
         },
         [this](WOX *s) {
             UseHalfClearSlot();
             CObject3D *o = Strip(2);
             const float uv[6][2] = {{70.6f, 0.1f}, {70.9f, 0.1f}, {70.7f, 0.8f},
                                     {100.0f, 0.0f}, {100.4f, 0.0f}, {100.0f, 0.9f}};
             for (int i = 0; i < 6; i++) o->Vertices[i].Map = MakeVector2(uv[i][0], uv[i][1]);
             o->Faces[0].nT = o->Faces[1].nT = HALF_CLEAR_SLOT;
             s->firstSelectedWorldObject = EditAppendWorld(s, o);
         }},
        // The bank holds points and no face: the relief is still read from
        // them, and the result takes the base's placement, not its name.
        {"PROCEDURALBANK1 over a bank of points without faces",
         {"PROCEDURALBANK1 1 2000 25 1"},
         [](WOX *s) {
             ASSERT_EQ(s->nbObjects, 1);
             const CObject3D *o = s->objects[0];
             EXPECT_GT(o->nFaces, 12);
             EXPECT_STRNE(o->Name, "BASE");
             EXPECT_FLOAT_EQ(o->Coo.z, 3.0f);
         },
         [](WOX *s) {
             CObject3D *base = Box("BASE");
             base->Coo.Init(1, 2, 3);
             s->firstSelectedWorldObject = EditAppendWorld(s, base);
             CObject3D cube;
             cube.Cube2(2, 2, 2);
             CObject3D *points = new CObject3D;
             points->Init(cube.nVertices, 0);
             for (int i = 0; i < cube.nVertices; i++) {
                 points->Vertices[i] = CVertex();
                 points->Vertices[i].Stok = cube.Vertices[i].Stok;
             }
             cube.Free();
             Bank_Object[0] = points;
         }},
        {"DOUBLE keeps the corner coordinates of the doubled face",
         {"DOUBLE"},
         [](WOX *s) {
             ASSERT_EQ(s->nbObjects, 1);
             const CObject3D *o = s->objects[0];
             ASSERT_EQ(o->nFaces, 3);
             for (int k = 0; k < 3; k++) EXPECT_FLOAT_EQ(o->Faces[2].MapCorner[k].x, 0.1f * (k + 1)) << k;
         },
         [](WOX *s) {
             CObject3D *o = Strip(2);
             o->Faces[1].Tag2 = 1;
             for (int k = 0; k < 3; k++) o->Faces[1].MapCorner[k] = MakeVector2(0.1f * (k + 1), 0.5f);
             s->firstSelectedWorldObject = EditAppendWorld(s, o);
             s->VertexSelectMode = 1;
         }},
        // 4,097 empty outlines in one group.
        {"formsRestore reads a group of more than 4,096 outlines",
         {},
         [](WOX *) {
             ASSERT_EQ(Formes.Length, 1);
             EXPECT_EQ(Formes.First->data.forms.Length, 4097);
         },
         [this](WOX *) { PutFormsFile(EmptyOutlinesFile(4097)); },
         "", "  formsRestore();\n"},
        // Nine tubes of radius 1 and length 28 at step 0.1 make about
        // 400,000 faces: the stores stop at 262,144 and the march says so.
        {"metaballs store at most 262,144 vertices and faces",
         {},
         [](WOX *s) {
             EXPECT_EQ(META.Failure, 1);
             EXPECT_LE(META.Object.nFaces, 262144);
             EXPECT_LE(META.Object.nVertices, 262144);
             EXPECT_GT(META.Object.nFaces, 200000);
             ASSERT_EQ(s->nbAddedObjects, 1);
             EXPECT_EQ(s->addedObjects[0]->nFaces, META.Object.nFaces);
         },
         [](WOX *) {
             META.Free();
             META.ResetCharges();
         },
         "vector a;\nvector b;\nint i;\nint j;\nfloat x;\nfloat z;\n",
         "  metaballReset(2.5, 14, 2.5, 1000);\n"
         "  x = 0;\n"
         "  for (i = 0; i < 3; i++)\n  {\n"
         "    z = 0;\n"
         "    for (j = 0; j < 3; j++)\n    {\n"
         "      a.x = x; a.y = 0; a.z = z;\n"
         "      b.x = x; b.y = 28; b.z = z;\n"
         "      metaballAddTube(a, b, 0.001, 0.001);\n"
         "      z = z + 2.5;\n"
         "    }\n"
         "    x = x + 2.5;\n"
         "  }\n"
         "  metaballCalculate(0.001, 1, 0);\n"
         "  metaballUploadAdded(0, 0);\n"},
        // At the default 150 grid lines a face of the unit cube is crossed
        // only by lines through its corners: each gives its points.
        {"PROCEDURALBANK1 at the default grid cuts the unit cube's faces",
         {"ADD CUBE 1 1 1", "GETBANK 0", "PROCEDURALBANK1 0 2000 150 2000"},
         [](WOX *s) {
             ASSERT_EQ(s->nbObjects, 1);
             EXPECT_GT(s->objects[0]->nFaces, 12);
         }},
        // Bank words: mapping kept, scale 2000, 25 grid lines, lift 500.
        {"PROCEDURALBANK1 walks each side's n + 1 candidate lines from blob of its start",
         {"PROCEDURALBANK1 1 2000 25 500"},
         [](WOX *s) {
             ASSERT_EQ(s->nbObjects, 1);
             ExpectPmeshTriangleCrossings(s->objects[0]);
         },
         [](WOX *s) {
             const float(*uv)[2] = PMESH_TRIANGLE_UV;
             const float at[3][2] = {{4 * uv[0][0], 4 * uv[0][1]}, {4 * uv[1][0], 4 * uv[1][1]}, {4 * uv[2][0], 4 * uv[2][1]}};
             const int faces[1][3] = {{0, 2, 1}};
             s->firstSelectedWorldObject = EditAppendWorld(s, FlatMappedMesh(3, at, uv, 1, faces));
             Bank_Object[0] = UnitCubeBank();
         }},
        // No relief, lift 1, 10 grid lines, mapping kept, on a closed flat
        // base (a square seen from both sides): the split vertex stands 1
        // off the base, so its row's points, lifted again on their way to a
        // point on the base, stand strictly between 1 and 2 off it.
        {"PROCEDURALBANK1 walks the split row from the displaced split vertex",
         {"PROCEDURALBANK1 1 0 10 500"},
         [](WOX *s) {
             ASSERT_EQ(s->nbObjects, 1);
             const CObject3D *r = s->objects[0];
             int between = 0;
             for (int i = 0; i < r->nVertices; i++) {
                 const long h = lroundf(fabsf(r->Vertices[i].Stok.y) * 100);  // hundredths
                 EXPECT_LE(h, 200) << i;
                 between += h > 100 && h < 200;
             }
             EXPECT_GT(between, 0);
         },
         [](WOX *s) {
             const float at[4][2] = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
             float uv[4][2];
             for (int i = 0; i < 4; i++) {
                 uv[i][0] = at[i][0] * 0.4f + 0.05f;
                 uv[i][1] = at[i][0] * 0.15f + at[i][1] * 0.25f + 0.05f;
             }
             const int faces[4][3] = {{0, 2, 1}, {0, 3, 2}, {0, 1, 2}, {0, 2, 3}};
             s->firstSelectedWorldObject = EditAppendWorld(s, FlatMappedMesh(4, at, uv, 4, faces));
             Bank_Object[0] = UnitCubeBank();
         }},
        // Texture columns 0-7 of 16 are opaque: the pieces of three
        // four-way splits with a corner or their centre there are kept.
        {"ALPHATESS on a square whose mapping is in its vertices only, as a loaded mesh's is",
         {"SETTAGALPHA", "ALPHATESS"},
         [](WOX *s) {
             ASSERT_EQ(s->nbObjects, 1);
             EXPECT_NEAR(MeshArea(s->objects[0]), 2.25, 1e-3);
         },
         [this](WOX *s) {
             UseHalfClearSlot();
             s->firstSelectedWorldObject = EditAppendWorld(s, VertexMappedSquare());
         }},
        // Every spot of the floor lies under the rock: a cover per-mille of
        // 20 still takes a covered spot at last, one blade (4 faces) a face.
        {"IMPOSTORS over a wholly covered floor with a cover per-mille of 20",
         {"IMPOSTORS 0 10 20 0 0 1 0 20"},
         [](WOX *s) {
             ASSERT_EQ(s->nbAddedObjects, 2);
             EXPECT_STREQ(s->addedObjects[1]->Name, "GRASS");
             EXPECT_EQ(s->addedObjects[1]->nFaces, 800);
         },
         [](WOX *s) {
             s->textures[0].width = 64;
             s->textures[0].height = 128;
             EditAppendAdded(s, Box("ROCK"));
             s->firstSelectedWorldObject = EditAppendWorld(s, TwoHundredFaceFloor());
         }},
        // Five rounds of cuts (32 fragments) on a ball of 264 faces: each
        // round chooses the faces it cuts by the normals the pieces kept
        // from their parent's unit box (normals computed again once a piece
        // is placed turn the choice: fragments 2 and 3 get 30 faces each,
        // 10 and 11 get 42 and 54). Eight fragments (11 to 15 and 19 to 21)
        // are closed where their caps left thin gaps beside the poles, each
        // with two faces more than it had left open.
        {"BROKEN 4 on a ball: the fragments' faces",
         {"ADD SPHERE 1 12", "BROKEN 4"},
         [](WOX *s) {
             std::string counts;
             for (int i = 0; i < s->nbObjects; i++) counts += std::to_string(s->objects[i]->nFaces) + " ";
             EXPECT_EQ(counts, "36 56 44 36 36 26 8 4 36 24 56 54 67 90 42 65 "
                               "12 10 22 56 62 42 34 30 32 42 48 4 90 66 66 48 ");
         }},
        // More outlines than 32,768: the file is read whole and written
        // back the same (without the bytes after its last group, which the
        // reader ignores: so the file checked is the backup's).
        {"formsRestore then formsBackup of a group of 32,769 outlines",
         {},
         [this](WOX *) {
             ASSERT_EQ(Formes.Length, 1);
             EXPECT_EQ(Formes.First->data.forms.Length, 32769);
             FILE *f = fopen(dir.File("forms.dat").c_str(), "rb");
             ASSERT_NE(f, nullptr);
             std::vector<uint8_t> back(EmptyOutlinesFile(32769).size() + 1);
             back.resize(fread(back.data(), 1, back.size(), f));
             fclose(f);
             EXPECT_TRUE(back == EmptyOutlinesFile(32769));
         },
         [this](WOX *) {
             std::vector<uint8_t> file = EmptyOutlinesFile(32769);
             file.insert(file.end(), 16, 0xAB);
             PutFormsFile(file);
         },
         "", "  formsRestore();\n  formsBackup();\n"},
    });
}
