// Script-function surfaces with a real script potential, the relief meshes
// traced from small images, and the metaball built-ins.
#include "mesh/object3d.h"
#include "procedural/metaballs.h"
#include "procedural/surfaces_script.h"
#include "scene/wox.h"
#include "builtins/builtins_hosts.h"
#include "builtins/builtins_selection.h"
#include "builtins/builtins_surfaces.h"
#include "script/codegen_compile.h"
#include "script/named_values.h"
#include "script/script_load.h"
#include "script/script_types.h"
#include "script/translation_vars.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

extern float RadiusENV;
extern int METABALL_ENVMODE;

namespace {

void SurfClearAdded() {
    for (int i = 0; i < Scene.nbAddedObjects; i++) {
        Scene.SRCleanWOAdded(i);
        if (Scene.addedObjects[i]) {
            Scene.addedObjects[i]->Free();
            delete Scene.addedObjects[i];
            Scene.addedObjects[i] = nullptr;
        }
    }
    Scene.nbAddedObjects = 0;
}

// A compiled script whose OPEN runs `open`, with the potentials "sphere"
// (|p|^2), "plane" (x), "slant" and "slant2" (planes of small integer
// coefficients) and "stack" (asks for a surface itself).
struct SurfScript {
    Program *program = new Program();
    explicit SurfScript(const std::string &open) {
        const std::string text =
            "{\n"
            "int res;\n"
            "int res2;\n"
            "void sphere()\n{\n  FXYZ = X*X + Y*Y + Z*Z;\n}\n"
            "void plane()\n{\n  FXYZ = X;\n}\n"
            "void slant()\n{\n  FXYZ = X + 2*Y - Z;\n}\n"
            "void slant2()\n{\n  FXYZ = 2*X - Y + Z;\n}\n"
            // +-0.125 at the corners of 0.1 cells, the sign alternating
            // from each corner to the next: every lattice edge crosses 0.
            "void checker()\n{\n  FXYZ = (modf(X*10+100.5,2)-1)*(modf(Y*10+100.5,2)-1)*(modf(Z*10+100.5,2)-1);\n}\n"
            "void stack()\n{\n  res2 = newNurbs(0.1, 1, \"sphere\");\n  FXYZ = X;\n}\n"
            "void OPEN()\n{\n" +
            open +
            "\n}\n"
            "void LOOP()\n{\n}\n"
            "void CLOSE()\n{\n}\n"
            "}\n";
        EXPECT_TRUE(ScriptLoadText(program, text.c_str(), Translate, Class));
    }
    ~SurfScript() {
        program->Release();
        delete program;
    }
    int Run() {
        program->open->intExecute(nullptr, nullptr);
        return Global("res");
    }
    int Global(const char *name) {
        for (int i = 0; i < program->nglobals; i++)
            if (!strcmp(program->globals[i].name, name)) return program->globals[i].int_value;
        return -12345;
    }
};

struct SurfScene : ::testing::Test {
    void SetUp() override {
        SurfClearAdded();
        CSS.min.Init(-4, -4, -4);
        CSS.max.Init(4, 4, 4);
        added_create = -1;
        object_create = nullptr;
    }
    void TearDown() override { SurfClearAdded(); }
};

// Every directed edge of the mesh once, and its reverse once.
bool SurfClosedOriented(const CObject3D *o) {
    std::map<std::pair<int, int>, int> e;
    for (int f = 0; f < o->nFaces; f++) {
        const int v[3] = {o->Faces[f].i0, o->Faces[f].i1, o->Faces[f].i2};
        for (int k = 0; k < 3; k++) e[{v[k], v[(k + 1) % 3]}]++;
    }
    for (const auto &kv : e) {
        if (kv.second != 1) return false;
        auto r = e.find({kv.first.second, kv.first.first});
        if (r == e.end() || r->second != 1) return false;
    }
    return true;
}

double SurfVolume(const CObject3D *o) {
    double v = 0;
    for (int f = 0; f < o->nFaces; f++) {
        const CVector a = o->Vertices[o->Faces[f].i0].Stok + o->Coo, b = o->Vertices[o->Faces[f].i1].Stok + o->Coo,
                      c = o->Vertices[o->Faces[f].i2].Stok + o->Coo;
        v += DotProduct(a, CrossProduct(b, c));
    }
    return v / 6.0;
}

TEST_F(SurfScene, SphereFromScriptIsClosedNearTheSphereAndConverges) {
    SurfScript s(
        "res = newNurbs(0.1, 4, \"sphere\");\n"
        "res2 = newNurbs(0.05, 4, \"sphere\");");
    ASSERT_EQ(s.Run(), 0);
    ASSERT_EQ(s.Global("res2"), 1);
    ASSERT_EQ(Scene.nbAddedObjects, 2);
    const double exact = 4.0 / 3.0 * M_PI * 8.0;
    double err[2];
    for (int k = 0; k < 2; k++) {
        const CObject3D *o = Scene.addedObjects[k];
        const float step = k == 0 ? 0.7f : 0.35f;
        ASSERT_GT(o->nFaces, 100);
        EXPECT_EQ(o->Modified, 1);
        EXPECT_STREQ(o->Name, "Surfaces");
        for (int i = 0; i < o->nVertices; i++) {
            const CVector p = o->Vertices[i].Stok + o->Coo;
            EXPECT_LT(std::fabs(std::sqrt(DotProduct(p, p)) - 2.0f), step) << i;
        }
        EXPECT_TRUE(SurfClosedOriented(o)) << k;
        const double v = SurfVolume(o);
        err[k] = std::fabs(std::fabs(v) - exact) / exact;
        EXPECT_LT(err[k], 0.15) << v;
        // The copies are turned: one orientation for both steps.
        if (k == 1) {
            EXPECT_EQ(SurfVolume(Scene.addedObjects[0]) > 0, v > 0);
        }
    }
    EXPECT_LT(err[1], err[0]);
    EXPECT_EQ(CSS.calculated, 0);
}

TEST_F(SurfScene, NoCrossingGivesAnEmptySurfaceAndLatticeCornersOnTheLevelDoNotCross) {
    SurfScript s(
        "res = newNurbs(0.1, 100, \"sphere\");\n"
        "res2 = newNurbs(0.1, 0, \"plane\");");
    ASSERT_EQ(s.Run(), 0);
    ASSERT_EQ(Scene.nbAddedObjects, 2);
    EXPECT_EQ(Scene.addedObjects[0]->nVertices, 0);
    EXPECT_EQ(Scene.addedObjects[0]->nFaces, 0);
    // x = 0 runs through lattice corners only: their value equals the
    // level, so no edge crosses.
    EXPECT_EQ(Scene.addedObjects[1]->nFaces, 0);
    // Off the lattice, the plane is there.
    SurfScript t("res = newNurbs(0.1, 0.3, \"plane\");");
    ASSERT_EQ(t.Run(), 2);
    const CObject3D *o = Scene.addedObjects[2];
    ASSERT_GT(o->nFaces, 0);
    for (int i = 0; i < o->nVertices; i++) EXPECT_NEAR(o->Vertices[i].Stok.x + o->Coo.x, 0.3f, 1e-3f);
}

// A plane of small integer coefficients meets the level at lattice
// corners with crossings around them: a tetrahedron whose corner on a's
// side lies on the level still gives its quad, through that corner. The
// interpreted potential rounds each operation to a float, the generated one
// only its result, so each form puts its own corners on the level.
TEST_F(SurfScene, ACornerOnTheLevelStillClosesItsQuad) {
    struct Row {
        const char *call;
        int vertices[2], faces[2];  // interpreted, generated
    } rows[] = {
        {"res = newNurbs(0.1, 0, \"slant\");", {214, 232}, {312, 432}},
        {"res = newNurbs(0.1, 0.7, \"slant2\");", {251, 246}, {710, 618}},
        {"res = newNurbs(0.1, 4, \"sphere\");", {318, 318}, {632, 632}},  // no corner on the level
    };
    for (const Row &row : rows) {
        for (int native = 0; native < 2; native++) {
            SCOPED_TRACE(std::string(row.call) + (native ? ", generated" : ", interpreted"));
            SurfClearAdded();
            CodegenInstall(native != 0);
            SurfScript s(row.call);
            CodegenInstall(true);
            ASSERT_EQ(s.Run(), 0);
            ASSERT_EQ(Scene.nbAddedObjects, 1);
            EXPECT_EQ(Scene.addedObjects[0]->nVertices, row.vertices[native]);
            EXPECT_EQ(Scene.addedObjects[0]->nFaces, row.faces[native]);
        }
    }
}

TEST_F(SurfScene, VerticesAreSharedWithinTheSlabWindow) {
    SurfScript s("res = newNurbs(0.1, 4, \"sphere\");");
    // Through the object itself, to look at the stores.
    ASSERT_EQ(s.Run(), 0);
    CSS.function = s.program->open->function_table[s.program->open->QuelleFonction("sphere")];
    CSS.step = 0.7f;
    CSS.level = 4;
    CSS.precision = 1e-6f;
    CSS.Init();
    const int cells = CSS.Calculate();
    EXPECT_EQ(cells, 10 * 10 * 10);  // trunc(-4 / 0.7) = -5 to 5
    EXPECT_EQ(CSS.dedupWindow, 100);
    int dup = 0;
    for (int i = 0; i < CSS.mesh.nVertices; i++)
        for (int j = i + 1; j < CSS.mesh.nVertices; j++) {
            const CVector d = CSS.mesh.Vertices[i].Stok - CSS.mesh.Vertices[j].Stok;
            if (DotProduct(d, d) < SMALLF) dup++;
        }
    EXPECT_EQ(dup, 0);
    // The window is what shares: without it every cell keeps its own.
    const int shared = CSS.mesh.nVertices;
    CSS.Free();
    CSS.Init();
    CSS.Calculate();
    EXPECT_EQ(CSS.mesh.nVertices, shared);
    CSS.Free();
    CSS.function = nullptr;
}

// A script that counts its potential's runs and keeps the point of the
// first: the counts a box gives, and the corner a mirrored cell runs first.
TEST_F(SurfScene, EdgePointsAreLookedUpInTheWindowAndCornersRunInTheCellsOrder) {
    const std::string text =
        "{\n"
        "int a;\nint nv;\nint nf;\nint calls;\nfloat fx;\n"
        "void SPH()\n{\n  calls = calls + 1;\n  if (calls == 1) fx = X;\n  FXYZ = X*X + Y*Y + Z*Z;\n}\n"
        "void OPEN()\n{\n}\n"
        "void LOOP()\n{\n  calls = 0;\n  a = newNurbs(0.1, 1.0, \"SPH\");\n  selectObject(a);\n"
        "  nv = getnbVertices();\n  nf = getnbFaces();\n}\n"
        "void CLOSE()\n{\n}\n"
        "}\n";
    Program *program = new Program();
    ASSERT_TRUE(ScriptLoadText(program, text.c_str(), Translate, Class));
    auto global = [&](const char *name) -> Variable * {
        for (int i = 0; i < program->nglobals; i++)
            if (!strcmp(program->globals[i].name, name)) return &program->globals[i];
        return nullptr;
    };
    const struct {
        CVector lo, hi;
        int vertices, faces, runs;
        float firstX;
    } rows[] = {
        // One slab of one cell: a window of 1 vertex, so an edge point met
        // again after other vertices is appended anew (28 if each edge kept
        // its first vertex).
        {{-2.5f, 0, 0}, {2.5f, 0.7f, 0.7f}, 50, 20, 484, -1.4f},
        // One cell at i = 1, mirrored in x: its corner 0 lies at x = 1.4.
        {{0.7f, 0, 0}, {1.4f, 0.7f, 0.7f}, -1, -1, -1, 1.4f},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.lo.x);
        CSS.min = r.lo;
        CSS.max = r.hi;
        program->loop->intExecute(nullptr, nullptr);
        if (r.vertices >= 0) {
            EXPECT_EQ(global("nv")->int_value, r.vertices);
            EXPECT_EQ(global("nf")->int_value, r.faces);
            EXPECT_EQ(global("calls")->int_value, r.runs);
        }
        EXPECT_FLOAT_EQ(global("fx")->float_value, r.firstX);
    }
    program->Release();
    delete program;
}

// The vertex and triangle lists hold 100,000 entries each: a surface that
// needs more stops there, keeping a mesh that names only stored vertices.
TEST_F(SurfScene, ListsStopAtTheirCapacity) {
    SurfScript s("res = 0;");
    ASSERT_EQ(s.Run(), 0);
    CSS.function = s.program->open->function_table[s.program->open->QuelleFonction("checker")];
    CSS.min.Init(-2, -2, -2);
    CSS.max.Init(2, 2, 2);
    CSS.step = 0.1f;
    CSS.level = 0;
    CSS.precision = 1e-6f;
    CSS.Init();
    EXPECT_EQ(CSS.Calculate(), 40 * 40 * 40);
    EXPECT_EQ(CSS.S.Overflow, 1);
    EXPECT_LE(CSS.mesh.nVertices, 100000);
    EXPECT_LE(CSS.mesh.nFaces, 100000);
    EXPECT_TRUE(CSS.mesh.nVertices == 100000 || CSS.mesh.nFaces == 100000)
        << CSS.mesh.nVertices << " " << CSS.mesh.nFaces;
    for (int f = 0; f < CSS.mesh.nFaces; f++) {
        const CFace &c = CSS.mesh.Faces[f];
        ASSERT_TRUE(c.i0 >= 0 && c.i0 < CSS.mesh.nVertices && c.i1 >= 0 && c.i1 < CSS.mesh.nVertices &&
                    c.i2 >= 0 && c.i2 < CSS.mesh.nVertices)
            << f;
    }
    // A surface within the lists is whole.
    CSS.Free();
    CSS.min.Init(-0.5f, -0.5f, -0.5f);
    CSS.max.Init(0.5f, 0.5f, 0.5f);
    CSS.Init();
    EXPECT_EQ(CSS.Calculate(), 10 * 10 * 10);
    EXPECT_EQ(CSS.S.Overflow, 0);
    EXPECT_GT(CSS.mesh.nFaces, 1000);
    CSS.Free();
    CSS.function = nullptr;
}

TEST_F(SurfScene, RefusalsAddNothing) {
    SurfScript s(
        "res = newNurbs(0.1, 4, \"nothere\");\n"
        "res2 = modifyNurbs(0, 0.1, 4, \"sphere\");");
    EXPECT_EQ(s.Run(), -1);
    EXPECT_EQ(s.Global("res2"), -1);
    EXPECT_EQ(Scene.nbAddedObjects, 0);
    // A potential that asks for a surface while one is built is refused.
    SurfScript t("res = newNurbs(0.2, 0.3, \"stack\");");
    EXPECT_EQ(t.Run(), 0);
    EXPECT_EQ(t.Global("res2"), -1);
    EXPECT_EQ(Scene.nbAddedObjects, 1);
    // A full table.
    Scene.nbAddedObjects = WOX_MAX_OBJECTS;
    SurfScript u("res = newNurbs(0.1, 4, \"sphere\");");
    EXPECT_EQ(u.Run(), -1);
    Scene.nbAddedObjects = 1;
}

TEST_F(SurfScene, ModifyReplacesTheObjectAndBoundsAreClamped) {
    SurfScript s(
        "borneSup(100, 1, 1);\n"
        "borneInf(-100, -1, -1);\n"
        "res = newNurbs(0, 0.25, \"plane\");\n"
        "res2 = modifyNurbs(0, 0.1, 4, \"sphere\");");
    EXPECT_EQ(s.Run(), 0);
    EXPECT_FLOAT_EQ(CSS.max.x, 16.0f);
    EXPECT_FLOAT_EQ(CSS.max.y, 1.0f);
    EXPECT_FLOAT_EQ(CSS.min.x, -16.0f);
    EXPECT_FLOAT_EQ(CSS.min.z, -1.0f);
    // div 0: step 0.1.
    EXPECT_FLOAT_EQ(CSS.step, 0.7f);  // the later modify's step
    EXPECT_EQ(s.Global("res2"), 0);
    ASSERT_EQ(Scene.nbAddedObjects, 1);
    // The sphere of radius 2 in the box |y|, |z| < 1: no vertex outside.
    const CObject3D *o = Scene.addedObjects[0];
    ASSERT_GT(o->nFaces, 0);
    for (int i = 0; i < o->nVertices; i++) EXPECT_LE(std::fabs(o->Vertices[i].Stok.y + o->Coo.y), 1.01f);
}

TEST_F(SurfScene, DivZeroTakesTheSmallestStep) {
    CSS.min.Init(-0.5f, -0.5f, -0.5f);
    CSS.max.Init(0.5f, 0.5f, 0.5f);
    SurfScript s("res = newNurbs(0, 0.04, \"plane\");");
    EXPECT_EQ(s.Run(), 0);
    EXPECT_FLOAT_EQ(CSS.step, 0.1f);
    EXPECT_EQ(CSS.bounds[0], -5);
    EXPECT_EQ(CSS.bounds[3], 5);
}

// --- Relief meshes -----------------------------------------------------------

// A w x h RGBA image, all pixels `v`.
std::vector<char> SurfImage(int w, int h, unsigned char v) { return std::vector<char>((size_t)4 * w * h, (char)v); }
void SurfSet(std::vector<char> &img, int w, int x, int y, unsigned char v) { img[4 * ((size_t)y * w + x)] = (char)v; }

// The builder's separate entry points on one cell set by hand: the level
// and precision, an edge point placed once and then found again through the
// cell's edge table and the vertex window, a tetrahedron whose corner a
// alone is above the level, and the exchange of two corners' offsets.
TEST(SurfMarching, EntryPointsOnOneCell) {
    CSurfacesScript b;
    b.SetEquipotentielle(2.0f, 50.0f);
    EXPECT_FLOAT_EQ(b.level, 2.0f);
    EXPECT_FLOAT_EQ(b.precision, 0.5f);
    EXPECT_FLOAT_EQ(b.S.Level, 2.0f);
    EXPECT_FLOAT_EQ(b.S.Precision, 0.5f);
    b.S.ClearStores();
    b.S.ResetEdgeCache();
    const float values[4] = {3, 1, 1, 1};
    const CVector corners[4] = {MakeVector(0, 0, 0), MakeVector(0, 0, 2), MakeVector(0, 2, 0), MakeVector(2, 0, 0)};
    for (int k = 0; k < 4; k++) b.S.CornerPos[k] = corners[k], b.S.CornerVal[k] = values[k];
    // No function: every potential reads VAR_F, here the level itself, so
    // the bisection stops at the first midpoint.
    const float keep = VAR_F;
    VAR_F = 2.0f;
    b.dedupWindow = 8;
    const int v = b.CalculateIntersectionSegment(0, 1);
    ASSERT_EQ(v, 0);
    EXPECT_FLOAT_EQ(b.S.Vertices[0].z, 1.0f);
    EXPECT_EQ(b.CalculateIntersectionSegment(1, 0), 0);
    EXPECT_EQ(b.S.NbVertices, 1);
    b.CalcTetrahedron(0, 1, 2, 3);
    EXPECT_EQ(b.S.NbFaces, 1);
    EXPECT_EQ(b.S.NbVertices, 3);
    // Corner 1 alone below: two edges from corner 0 do not cross.
    b.CalcTetrahedron(1, 2, 3, 0);
    EXPECT_EQ(b.S.NbFaces, 1);
    // With no window the stored point is not searched for: appended anew.
    b.dedupWindow = 0;
    EXPECT_EQ(b.CalculateIntersectionSegment(1, 0), 3);
    EXPECT_EQ(b.S.NbVertices, 4);
    EXPECT_FLOAT_EQ(b.S.Vertices[3].z, 1.0f);
    VAR_F = keep;

    const int x0 = b.S.CornerX[0], y0 = b.S.CornerY[0], z0 = b.S.CornerZ[0];
    const int x5 = b.S.CornerX[5], y5 = b.S.CornerY[5], z5 = b.S.CornerZ[5];
    b.chg(0, 5);
    EXPECT_EQ(b.S.CornerX[0], x5);
    EXPECT_EQ(b.S.CornerY[0], y5);
    EXPECT_EQ(b.S.CornerZ[0], z5);
    EXPECT_EQ(b.S.CornerX[5], x0);
    EXPECT_EQ(b.S.CornerY[5], y0);
    EXPECT_EQ(b.S.CornerZ[5], z0);
    EXPECT_EQ(b.S.RefCornerX[0], 0);  // the reference table stays
}

TEST(SurfMarching, CellCases) {
    struct Case {
        const char *name;
        unsigned char tl, tr, br, bl;
        int vertices, faces;
    };
    const Case cases[] = {
        {"four filled", 255, 255, 255, 255, 4, 2},
        {"odd corner filled", 255, 0, 0, 0, 6, 1},
        {"odd corner empty", 0, 255, 255, 255, 6, 3},
        {"odd top right filled", 0, 255, 0, 0, 6, 1},
        {"odd bottom right empty", 255, 255, 0, 255, 6, 3},
        {"left half", 255, 0, 0, 255, 6, 2},
        {"top half", 255, 255, 0, 0, 6, 2},
        {"diagonal", 255, 0, 255, 0, 6, 2},
    };
    for (const Case &c : cases) {
        // 4 x 4 pixels on a grid of 2: one cell with corners (0,0) (2,0)
        // (2,2) (0,2); column 0 and row 0 take the left and top corners'
        // values, so every crossing is met at pixel 1.
        std::vector<char> img = SurfImage(4, 4, 0);
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 4; x++) {
                const unsigned char v = y < 1 ? (x < 1 ? c.tl : c.tr) : (x < 1 ? c.bl : c.br);
                SurfSet(img, 4, x, y, v);
            }
        CObject3D *o = Marching2D(img.data(), 4, 4, 2, 7, 0);
        ASSERT_NE(o, nullptr) << c.name;
        EXPECT_EQ(o->nVertices, c.vertices) << c.name;
        EXPECT_EQ(o->nFaces, c.faces) << c.name;
        for (int f = 0; f < o->nFaces; f++) {
            EXPECT_EQ(o->Faces[f].nT, 7);
            // Every face looks up (+y).
            EXPECT_GT(o->Faces[f].Norm.y, 0.99f) << c.name;
        }
        // The crossings lie on the cell's edges, at the walked pixel.
        for (int i = 4; i < o->nVertices; i++) {
            const float x = o->Vertices[i].Map.x * 4, z = o->Vertices[i].Map.y * 4;
            EXPECT_TRUE(x == 0 || x == 2 || z == 0 || z == 2) << c.name;
            EXPECT_TRUE(x == 1 || z == 1) << c.name << " " << x << " " << z;
        }
        EXPECT_EQ(o->Env, 2);
        EXPECT_EQ(o->Modified, 1);
        o->Free();
        delete o;
    }
    std::vector<char> empty = SurfImage(4, 4, 0);
    EXPECT_EQ(Marching2D(empty.data(), 4, 4, 2, 0, 0), nullptr);
    std::vector<char> small = SurfImage(3, 8, 255);
    EXPECT_EQ(Marching2D(small.data(), 3, 8, 2, 0, 0), nullptr);
    EXPECT_EQ(Marching2D(small.data(), 3, 8, 0, 0, 0), nullptr);
}

TEST(SurfMarching, SevenProfiles) {
    std::vector<char> img = SurfImage(9, 9, 255);
    auto tent = [](float f) { return f < 0.5f ? 2 * f : (0.5f - f) * 2 + 1; };
    for (int xy = 0; xy <= 8; xy++) {
        CObject3D *o = Marching2D(img.data(), 9, 9, 1, 0, xy);
        ASSERT_NE(o, nullptr);
        ASSERT_EQ(o->nVertices, 81);
        ASSERT_EQ(o->nFaces, 2 * 8 * 8);
        std::vector<float> expect(81);
        double mean = 0;
        for (int i = 0; i < 81; i++) {
            // Grid vertex i sits at column i % 9, row i / 9; x and z span
            // 0 to 8 x 8 / 9 before centring.
            const float fx = (float)(i % 9) / 8.0f, fz = (float)(i / 9) / 8.0f;
            const float r = std::fmin(std::sqrt((2 * fz - 1) * (2 * fz - 1) + (2 * fx - 1) * (2 * fx - 1)), 1.0f);
            float y = 0;
            switch (xy) {
            case 1: y = (0.5f - r) * 1.5f; break;
            case 2: y = (tent(fx) - 0.5f) * 1.5f; break;
            case 3: y = (tent(fz) - 0.5f) * 1.5f; break;
            case 4: y = (std::sin(r * (float)M_PI / 2 + (float)M_PI / 2) - 0.5f) * 1.5f; break;
            case 5: y = (std::sin(fx * (float)M_PI) - 0.5f) * 1.5f; break;
            case 6: y = (std::sin(fz * (float)M_PI) - 0.5f) * 1.5f; break;
            case 7: y = 255 * 0.0058823535f - 0.75f; break;  // the smoothed map is all 255
            default: break;
            }
            expect[i] = y;
            mean += y;
        }
        mean /= 81;
        for (int i = 0; i < 81; i++) {
            EXPECT_NEAR(o->Vertices[i].Stok.y, expect[i] - mean, 1e-4f) << "profile " << xy << " vertex " << i;
            EXPECT_NEAR(o->Vertices[i].Map.x, (float)(i % 9) / 9.0f, 1e-6f);
        }
        o->Free();
        delete o;
    }
}

TEST(SurfMarching, SmoothingOfOneBrightPixel) {
    std::vector<char> src(49, 0), dst(49, 1);
    src[3 * 7 + 3] = (char)255;
    tex_smooth(src.data(), dst.data(), 7, 7);
    auto at = [&](int x, int y) { return (int)(unsigned char)dst[(size_t)y * 7 + x]; };
    EXPECT_EQ(at(3, 3), 510 / 83);  // weight 2 of a full window of 83
    EXPECT_EQ(at(1, 1), 255 / 50);  // weight 1, window cut at the corner
    EXPECT_EQ(at(5, 5), 255 / 47);
    EXPECT_EQ(at(6, 6), 0);         // weight 0
    EXPECT_EQ(at(0, 3), 0);         // outside the window's reach
    EXPECT_EQ(at(3, 0), 0);
}

// The run scan of an RGBA map W_MARCHING x H_MARCHING pixels:
// the first column (row) after the pixel whose first byte differs from its
// own, the map's end when none does; only the first byte of a pixel counts.
TEST(SurfMarching, RunScanFromAPixel) {
    // 5 x 3: row 1 is 0 0 7 7 7; column 1 is 0 (row 0), 0, 9. The other
    // bytes of each pixel vary and must not count.
    std::vector<char> img(5 * 3 * 4, 0);
    for (size_t i = 0; i < img.size(); i++)
        if (i % 4) img[i] = (char)(i * 37);
    auto first = [&](int x, int y) -> char & { return img[4 * ((size_t)y * 5 + x)]; };
    for (int x = 2; x < 5; x++) first(x, 1) = 7;
    first(1, 2) = 9;
    W_MARCHING = 5;
    H_MARCHING = 3;
    const struct {
        int x, y, horizontal;
        float at;
    } rows[] = {
        {0, 1, 1, 2.0f},  // 0 0 | 7
        {2, 1, 1, 5.0f},  // 7 7 7 to the row's end
        {4, 1, 1, 5.0f},  // the last column
        {1, 0, 0, 2.0f},  // 0 0 | 9 down the column
        {1, 2, 0, 3.0f},  // the last row
        {3, 0, 0, 1.0f},  // 0 | 7
        {-1, 0, 1, 0.0f}, // outside the map
        {5, 0, 1, 0.0f},
        {0, 3, 0, 0.0f},
    };
    for (const auto &r : rows)
        EXPECT_EQ(Point(img.data(), r.x, r.y, r.horizontal, 0), r.at) << r.x << "," << r.y << " " << r.horizontal;
    EXPECT_EQ(Point(nullptr, 0, 0, 1, 0), 0.0f);
}

TEST_F(SurfScene, MarchingBuiltinsCheckTheirVariable) {
    // The image is the string variable "img", filled by the test.
    const std::string open =
        "res = newMarching(\"img\", 4, 4, 2, 3, 0);\n"
        "res2 = updateMarching(\"img\", 4, 4, 2, 3, 0);";
    const std::string text =
        "{\nint res;\nint res2;\nint n;\nchar img[64];\nvoid OPEN()\n{\n" + open + "\n}\nvoid LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n";
    Program *program = new Program();
    ASSERT_TRUE(ScriptLoadText(program, text.c_str(), Translate, Class));
    Variable *img = nullptr;
    for (int i = 0; i < program->nglobals; i++)
        if (!strcmp(program->globals[i].name, "img")) img = &program->globals[i];
    ASSERT_NE(img, nullptr);
    ASSERT_GE(img->bound, 64);
    memset(img->string_value, 255, 64);
    auto global = [&](const char *name) {
        for (int i = 0; i < program->nglobals; i++)
            if (!strcmp(program->globals[i].name, name)) return program->globals[i].int_value;
        return -12345;
    };
    program->open->intExecute(nullptr, nullptr);
    EXPECT_EQ(global("res"), 0);
    EXPECT_EQ(global("res2"), -1);  // nothing selected
    ASSERT_EQ(Scene.nbAddedObjects, 1);
    EXPECT_EQ(Scene.addedObjects[0]->nFaces, 2);
    // Select it, then replace it.
    Variable sel[16];
    sel[0].int_value = 0;
    EXPECT_EQ(script_select_object(sel), 0);
    program->open->intExecute(nullptr, nullptr);
    EXPECT_EQ(global("res"), 1);
    EXPECT_EQ(global("res2"), 0);
    EXPECT_EQ(Scene.nbAddedObjects, 2);
    // An image larger than the variable holds is refused.
    Variable args[16];
    args[0].string_value = (char *)"img";
    args[1].int_value = 8;
    args[2].int_value = 8;
    args[3].int_value = 2;
    function_in_execution = program->open;
    EXPECT_EQ(script_new_marching(args), -1);
    args[0].string_value = (char *)"n";  // not a string
    args[1].int_value = args[2].int_value = 4;
    EXPECT_EQ(script_new_marching(args), -1);
    args[0].string_value = (char *)"img";
    args[1].int_value = 3;  // under two grid steps
    EXPECT_EQ(script_new_marching(args), -1);
    EXPECT_EQ(Scene.nbAddedObjects, 2);
    function_in_execution = nullptr;
    program->Release();
    delete program;
}

TEST_F(SurfScene, GridAndTorusAreAddedTurned) {
    Variable a[16];
    a[0].float_value = 2;
    a[1].float_value = 4;
    a[2].int_value = 3;
    EXPECT_EQ(script_new_grid(a), 0);
    a[0].float_value = 2;
    a[1].float_value = 0.5f;
    a[2].int_value = 8;
    EXPECT_EQ(script_new_tore(a), 1);
    const CObject3D *g = Scene.addedObjects[0];
    ASSERT_EQ(g->nFaces, 18);
    EXPECT_EQ(g->nVertices, 16);
    // The grid faces +y; turned, it faces -y.
    EXPECT_LT(CrossProduct(g->Vertices[g->Faces[0].i2].Stok - g->Vertices[g->Faces[0].i0].Stok,
                           g->Vertices[g->Faces[0].i1].Stok - g->Vertices[g->Faces[0].i0].Stok)
                  .y,
              0.0f);
    EXPECT_EQ(Scene.addedObjects[1]->nFaces, 2 * 8 * 12);
    EXPECT_EQ(Scene.nbAddedObjects, 2);
}

// --- Metaball built-ins ----------------------------------------------------

struct SurfMeta : SurfScene {
    Variable v[16];
    float a[3], b[3];
    void SetUp() override {
        SurfScene::SetUp();
        META.Free();
        METABALL_ENVMODE = -1;
        Reset(0, 0, 0, 10);
    }
    void TearDown() override {
        META.Free();
        META.ResetCharges();
        SurfScene::TearDown();
    }
    void Reset(float x, float y, float z, float r) {
        Set(x, y, z, r);
        script_reset_metaball(v);
    }
    Variable *Set(float x, float y, float z, float r) {
        for (auto &e : v) e = Variable();
        v[0].float_value = x, v[1].float_value = y, v[2].float_value = z, v[3].float_value = r;
        return v;
    }
    Variable *Tube(CVector A, CVector B, float ra, float rb) {
        for (auto &e : v) e = Variable();
        a[0] = A.x, a[1] = A.y, a[2] = A.z, b[0] = B.x, b[1] = B.y, b[2] = B.z;
        v[0].float_storage = a, v[0].struct_type = -1;
        v[1].float_storage = b, v[1].struct_type = -1;
        v[2].float_value = ra, v[3].float_value = rb;
        return v;
    }
    void Calc(float pot, float percent, int env) {
        for (auto &e : v) e = Variable();
        v[0].float_value = pot, v[1].float_value = percent, v[2].int_value = env;
        script_calculate_metaball(v);
    }
};

TEST_F(SurfMeta, RegionTubesAndCapacity) {
    script_add_metaball(Set(10, 0, 0, 1));
    EXPECT_EQ(META.NbBalls, 0);  // 100 is not below 100
    script_add_metaball(Set(9.9f, 0, 0, 1));
    ASSERT_EQ(META.NbBalls, 1);
    EXPECT_FLOAT_EQ(META.Balls[0].w, 1000.0f);
    script_sub_metaball(Set(1, 0, 0, 0.5f));
    ASSERT_EQ(META.NbBalls, 2);
    EXPECT_EQ(META.Balls[1].sub, 1);
    script_add_metaball_tube(Tube(MakeVector(0, 0, 0), MakeVector(100, 0, 0), 1, 2));
    ASSERT_EQ(META.NbTubes, 1);
    EXPECT_FLOAT_EQ(META.Tubes[0].wB, 2000.0f);
    script_sub_metaball_tube(Tube(MakeVector(50, 0, 0), MakeVector(100, 0, 0), 1, 2));
    EXPECT_EQ(META.NbTubes, 1);  // both ends outside
    script_sub_metaball_tube(Tube(MakeVector(50, 0, 0), MakeVector(5, 0, 0), 0.5f, 0.25f));
    ASSERT_EQ(META.NbTubes, 2);  // one end inside: a subtracted tube
    EXPECT_EQ(META.Tubes[1].sub, 1);
    EXPECT_EQ(META.Tubes[0].sub, 0);
    EXPECT_FLOAT_EQ(META.Tubes[1].wA, 500.0f);
    EXPECT_FLOAT_EQ(META.Tubes[1].wB, 250.0f);
    for (int i = 0; i < 600; i++) script_add_metaball(Set(0, 0, 0, 1));
    EXPECT_EQ(META.NbBalls, 512);
    Reset(0, 0, 0, 1);
    EXPECT_EQ(META.NbBalls, 0);
    EXPECT_EQ(META.NbTubes, 0);
    EXPECT_FLOAT_EQ(RadiusENV, 1.0f);
}

// The vector forms of the ball built-ins from a script: each row a charge
// the set holds afterwards, or one the region refused.
TEST_F(SurfMeta, VectorChargesFromAScript) {
    const char *text = R"({
int r;
vector p;
void OPEN()
{
r=metaballReset(1,0,0,4);
p.x=2; p.y=0; p.z=0;
r=r+metaballAddV(p,1.5);
p.x=1; p.y=1.5;
r=r+metaballSubV(p,0.25);
p.x=3.5; p.y=0;
r=r+metaballAddV(p,1);
p.x=-2;
r=r+metaballSubV(p,1);
p.x=6;
r=r+metaballAddV(p,1);
r=r+metaballSubV(p,1);
r=r+metaballAdd(1,-1,0,2);
}
void LOOP()
{
}
void CLOSE()
{
}
})";
    Program *prog = new Program();
    ASSERT_TRUE(ScriptLoadText(prog, text, Translate, Class));
    prog->open->intExecute(nullptr, nullptr);
    int r = -1;
    for (int i = 0; i < prog->nglobals; i++)
        if (!strcmp(prog->globals[i].name, "r")) r = prog->globals[i].int_value;
    EXPECT_EQ(r, 0);
    EXPECT_FLOAT_EQ(RadiusENV, 16.0f);  // the region's radius, squared
    struct ChargeRow {
        float x, y, w;
        int sub;
    };
    // (3.5, 0, 0) and (-2, 0, 0) lie 2.5 and 3 from (1, 0, 0): inside a
    // region of radius 4, so kept; (6, 0, 0) lies 5 from it and is refused
    // by both forms; sizes times 1000.
    const ChargeRow want[] = {{2, 0, 1500, 0}, {1, 1.5f, 250, 1}, {3.5f, 0, 1000, 0}, {-2, 0, 1000, 1}, {1, -1, 2000, 0}};
    ASSERT_EQ(META.NbBalls, 5);
    for (int i = 0; i < 5; i++) {
        EXPECT_FLOAT_EQ(META.Balls[i].centre.x, want[i].x) << i;
        EXPECT_FLOAT_EQ(META.Balls[i].centre.y, want[i].y) << i;
        EXPECT_FLOAT_EQ(META.Balls[i].w, want[i].w) << i;
        EXPECT_EQ(META.Balls[i].sub, want[i].sub) << i;
    }
    prog->Release();
    delete prog;
}

TEST_F(SurfMeta, EnvMapChangesFreeThePreviousResult) {
    script_add_metaball(Set(0, 0, 0, 1));
    Calc(1.0f, 1, 0);  // level 1000: the sphere of radius 1, step 0.1
    ASSERT_GT(META.Object.nFaces, 0);
    EXPECT_EQ(META.EnvMap, 0);
    // Without charges the calculation leaves the result alone; a change
    // of mode has freed it first.
    ASSERT_EQ(META.Built, 1);
    Reset(0, 0, 0, 10);
    Calc(1.0f, 1, 1);
    EXPECT_EQ(META.Built, 0);
    EXPECT_EQ(META.VBBuilt, 0);
    script_add_metaball(Set(0, 0, 0, 1));
    Calc(1.0f, 1, 1);
    ASSERT_GT(META.Object.nFaces, 0);
    EXPECT_EQ(META.EnvMap, 1);
    Reset(0, 0, 0, 10);
    Calc(1.0f, 1, 2);  // after an env-map call: nothing freed
    EXPECT_EQ(META.Built, 1);
    EXPECT_EQ(META.VBBuilt, 1);
    EXPECT_EQ(METABALL_ENVMODE, 0);
}

TEST_F(SurfMeta, UploadsQueriesAndFree) {
    script_add_metaball(Set(0, 0, 0, 1));
    Calc(1.0f, 1, 0);
    ASSERT_GT(META.Object.nFaces, 0);
    for (auto &e : v) e = Variable();
    v[0].int_value = 5, v[1].int_value = 6;
    EXPECT_EQ(script_upload_metaball(v), 0);
    EXPECT_EQ(script_upload_metaball(v), 1);
    ASSERT_EQ(Scene.nbAddedObjects, 2);
    const CObject3D *o = Scene.addedObjects[1];
    EXPECT_NE(o, Scene.addedObjects[0]);
    EXPECT_EQ(o->nFaces, META.Object.nFaces);
    EXPECT_EQ(o->Faces[0].nT, 5);
    EXPECT_EQ(o->Faces[0].nT2, 6);
    EXPECT_EQ(o->Modified, 1);
    // The field and its gradient at (5, 0, 0): 1000 / 25; pointing out.
    float p[3] = {5, 0, 0}, g[3] = {0, 0, 0};
    Variable q[16];
    q[0].float_storage = p, q[0].struct_type = -1;
    q[1].float_storage = g, q[1].struct_type = -1;
    EXPECT_NEAR(script_potentiel_metaball(q), 40.0f, 1e-3f);
    script_gradiant_metaball(q);
    EXPECT_NEAR(g[0], 1.0f, 1e-4f);
    EXPECT_NEAR(g[1], 0.0f, 1e-4f);
    script_free_metaball(q);
    EXPECT_EQ(META.Object.nFaces, 0);
}

}  // namespace
