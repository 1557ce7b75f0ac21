// Formula surfaces: the unit sphere of "x*x+y*y+z*z" at level 1 is closed,
// wound toward the inside and matches the sphere's area and volume within
// the step; the built-in's settings reach the added object (also in a slot
// above the count); a formula that does not compile, or a slot past the
// table, leaves the scene as it was; every cube evaluates its corners; and
// the scene bounds of the surface builders.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "mesh/object3d.h"
#include "procedural/surfaces.h"
#include "scene/wox.h"
#include "builtins/translate.h"
#include "script/script_diag.h"
#include "script/script_load.h"
#include "script/script_types.h"
#include "tests/procedural/iso_checks.h"

namespace {

// Empties the added objects of the main scene.
void ClearAdded() {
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

// Compiles the formula and polygonizes it at the step and level: the
// number of cubes (-1 when it does not compile).
int Polygonize(CSurfaces &s, const char *formula, const char *declarations, float step, float level) {
    if (s.Init(formula, declarations) != 1) return -1;
    s.Step = step;
    s.SetEquipotentielle(level, 1e-4f);
    return s.Calculate();
}

TEST(FormulaSurfaces, UnitSphereAreaAndVolume) {
    CSurfaces s;
    EXPECT_EQ(Polygonize(s, "x*x+y*y+z*z", "", 0.5f, 1.0f), 64 * 64 * 64);
    EXPECT_STREQ(s.Object.Name, "Surfaces");
    // The six poles are lattice points at the level, where the strict
    // crossing test leaves pinholes; area and volume hold. As polygonized,
    // the normals point to the higher values (outward).
    const IsoTriangles u = FromMesh(s.Object);
    EXPECT_LE(OpenEdges(Welded(u)), 24);
    EXPECT_NEAR(SignedVolume(u), 4.0 / 3.0 * M_PI, 4.0 * M_PI * 0.5 * 0.5);
    EXPECT_NEAR(Area(u), 4.0 * M_PI, 4.0 * M_PI * 0.5);
    // Radius sqrt(1.1) meets no lattice point: closed, at both steps.
    const double r = std::sqrt(1.1);
    for (float step : {0.5f, 0.25f}) {
        s.Step = step;
        s.SetEquipotentielle(1.1f, 1e-4f);
        s.Calculate();
        IsoTriangles t = FromMesh(s.Object);
        for (CVector &p : t.v) p += s.Object.Coo;
        const IsoTriangles w = Welded(t);
        EXPECT_EQ(OpenEdges(w), 0) << step;
        EXPECT_NEAR(SignedVolume(w), 4.0 / 3.0 * M_PI * r * r * r, 4.0 * M_PI * step * step) << step;
        for (const CVector &p : w.v) EXPECT_NEAR(std::sqrt(DotProduct(p, p)), r, 1e-3) << step;
        EXPECT_NEAR(s.Object.Coo.x, 0.0f, 1e-3f);
    }
    s.Free();
}

TEST(FormulaSurfaces, FormulaNamesAndDeclarations) {
    struct Case {
        const char *formula, *declarations;
        float x, y, z, want;
    } cases[] = {
        {"PI", "", 0, 0, 0, 3.1415927f},
        {"x*y-z", "", 2, 3, 1, 5},
        {"sup(x,1)+inf(y,1)+interval(z,0,2)", "", 2, 0, 1, 3},
        {"abs(x)+square(0.25)+triangular(0.25)", "", -2, 0, 0, 3.5f},
        {"g(x)", "float g(float a)\n{\nreturn a*a+1;\n}\n", 3, 0, 0, 10},
    };
    for (const Case &c : cases) {
        CSurfaces s;
        ASSERT_EQ(s.Init(c.formula, c.declarations), 1) << c.formula;
        const CVector p = MakeVector(c.x, c.y, c.z);
        EXPECT_NEAR(s.Potentiel(&p), c.want, 1e-5f) << c.formula;
    }
}

// From a script: the surface lands in the added slot on the scene's current
// layer ("setSceneID" numbers layers from 1).
TEST(FormulaSurfaces, BuiltInFromAScriptTakesTheCurrentLayer) {
    ClearAdded();
    const char *text = R"({
int r;
void OPEN()
{
setSceneID(3);
r=createSurfaceAdded(0,-5,110,7,0,"x*x+y*y+z*z","");
setSceneID(1);
r=r+createSurfaceAdded(3,0,100,1,0,"x*x+y*y+z*z","");
}
void LOOP()
{
}
void CLOSE()
{
}
})";
    CleanDebug();
    Program *prog = new Program();
    ASSERT_TRUE(ScriptLoadText(prog, text, Translate, Class));
    prog->open->intExecute(nullptr, nullptr);
    EXPECT_EQ(DebugCount(), 0);
    prog->Release();
    delete prog;
    // Slot 3 above the count of 1: filled, the two slots between empty.
    ASSERT_EQ(Scene.nbAddedObjects, 4);
    EXPECT_EQ(Scene.addedObjects[1], nullptr);
    EXPECT_EQ(Scene.addedObjects[2], nullptr);
    ASSERT_NE(Scene.addedObjects[3], nullptr);
    EXPECT_GT(Scene.addedObjects[3]->nFaces, 0);
    const CObject3D *o = Scene.addedObjects[0];
    ASSERT_NE(o, nullptr);
    EXPECT_GT(o->nFaces, 0);
    EXPECT_EQ(o->Group, 2);
    EXPECT_EQ(o->EnvMapping, 0);  // no environment texture
    EXPECT_EQ(o->Faces[0].nT, 7);
    EXPECT_EQ(Scene.SceneID, 0);
    ClearAdded();
}

TEST(FormulaSurfaces, BuiltInFillsTheAddedSlot) {
    ClearAdded();
    // coef2 110: level 1.1; coef1 -5: the step's floor, 0.5.
    ASSERT_TRUE(CreateSurfaceAdded(0, -5, 110, 7, 3, "x*x+y*y+z*z", ""));
    ASSERT_EQ(Scene.nbAddedObjects, 1);
    CObject3D *o = Scene.addedObjects[0];
    ASSERT_NE(o, nullptr);
    IsoTriangles t = FromMesh(*o);
    const IsoTriangles w = Welded(t);
    EXPECT_EQ(OpenEdges(w), 0);
    // Reversed: the right-hand normals point inside, where the formula is
    // below the level.
    EXPECT_NEAR(SignedVolume(w), -4.0 / 3.0 * M_PI * std::pow(1.1, 1.5), 4.0 * M_PI * 0.25);
    EXPECT_EQ(o->EnvMapping, 1);
    EXPECT_EQ(o->Env, 0);
    EXPECT_EQ(o->Attribut, 2);
    for (int i = 0; i < o->nFaces; i++) {
        ASSERT_EQ(o->Faces[i].nT, 7);
        ASSERT_EQ(o->Faces[i].nT2, 3);
    }
    EXPECT_NE(Scene.AddedVB[0], nullptr);
    EXPECT_EQ(Scene.AddedVB[0]->nIndices, 3 * o->nFaces);

    // Declarations and '$' reach the program; a second call replaces the
    // object in the slot, and slot 1 (the count) appends.
    ASSERT_TRUE(CreateSurfaceAdded(0, 10, 50, 1, 0, "sq(x)+y*y+z*z", "float sq(float a)\n{\nreturn a*a;\n}\n"));
    EXPECT_EQ(Scene.nbAddedObjects, 1);
    EXPECT_EQ(Scene.addedObjects[0]->EnvMapping, 0);
    ASSERT_TRUE(CreateSurfaceAdded(1, 0, 100, 1, 0, "x*x+y*y+z*z+PI-PI", ""));
    EXPECT_EQ(Scene.nbAddedObjects, 2);
    ClearAdded();
}

TEST(FormulaSurfaces, BrokenFormulasAndSlotsLeaveTheSceneAlone) {
    ClearAdded();
    CObject3D *keep = new CObject3D();
    keep->Init(3, 1);
    keep->Faces[0].Init(0, 1, 2);
    Scene.addedObjects[0] = keep;
    Scene.nbAddedObjects = 1;
    // A statement past the language's length limit is refused as well.
    std::string longf = "x*x+y*y+z*z";
    while (longf.size() < 70000) longf += "+0*x";
    const char *broken[] = {"nosuchfunction(x)", "(x", "sup(x)", longf.c_str()};
    for (const char *f : broken) {
        EXPECT_FALSE(CreateSurfaceAdded(0, 0, 100, 1, 0, f, "")) << f;
        EXPECT_EQ(Scene.addedObjects[0], keep) << f;
        EXPECT_EQ(Scene.nbAddedObjects, 1) << f;
        EXPECT_EQ(DebugCount(), 0) << f;
    }
    EXPECT_FALSE(CreateSurfaceAdded(0, 0, 100, 1, 0, "x", "float g(\n"));
    EXPECT_EQ(Scene.addedObjects[0], keep);
    // Slots negative or past the table.
    for (int add : {-1, 8192, 100000}) {
        EXPECT_FALSE(CreateSurfaceAdded(add, 0, 100, 1, 0, "x*x+y*y+z*z", "")) << add;
        EXPECT_EQ(Scene.nbAddedObjects, 1);
    }
    // A slot above the count is filled; the count becomes add + 1 and the
    // slots between stay empty.
    EXPECT_TRUE(CreateSurfaceAdded(2, 0, 100, 1, 0, "x*x+y*y+z*z", ""));
    EXPECT_EQ(Scene.nbAddedObjects, 3);
    EXPECT_EQ(Scene.addedObjects[0], keep);
    EXPECT_EQ(Scene.addedObjects[1], nullptr);
    ASSERT_NE(Scene.addedObjects[2], nullptr);
    EXPECT_GT(Scene.addedObjects[2]->nFaces, 0);
    ClearAdded();
}

// The corners of every cube are evaluated, eight per cube: a formula that
// counts its evaluations sees 8 x 32^3 of them at step 1 when it never
// meets the level (so no edge is searched).
TEST(FormulaSurfaces, EveryCubeEvaluatesItsEightCorners) {
    CSurfaces s;
    const char *counting = "float c;\nfloat g(float a)\n{\nc=c+1;\nreturn a;\n}\n";
    ASSERT_EQ(Polygonize(s, "g(x)", counting, 1.0f, 1000.0f), 32 * 32 * 32);
    EXPECT_EQ(s.Object.nFaces, 0);
    const int c = s.program.loop->QuelleVariableGlobale("c");
    ASSERT_GE(c, 0);
    EXPECT_EQ(s.program.globals[c].float_value, 8.0f * 32 * 32 * 32);
    s.Free();
}

TEST(FormulaSurfaces, SceneBounds) {
    ClearAdded();
    const int saved = Scene.nbObjects;
    Scene.nbObjects = 0;
    InitSalesCommunautes();
    EXPECT_EQ(SceneBoundsMin.x, 100000.0f);
    EXPECT_EQ(SceneBoundsMax.z, -100000.0f);
    CObject3D *o = new CObject3D();
    o->Init(2, 0);
    o->Vertices[0].Stok.Init(-1, 2, 3);
    o->Vertices[1].Stok.Init(4, -5, 6);
    o->Rot.Init(0, 0, 0);
    o->Coo.Init(10, 0, 0);
    Scene.addedObjects[0] = o;
    Scene.nbAddedObjects = 1;
    InitSalesCommunautes();
    EXPECT_FLOAT_EQ(SceneBoundsMin.x, 9.0f);
    EXPECT_FLOAT_EQ(SceneBoundsMax.x, 14.0f);
    EXPECT_FLOAT_EQ(SceneBoundsMin.y, -5.0f);
    EXPECT_FLOAT_EQ(SceneBoundsMax.z, 6.0f);
    // Moved since: measured where it is now.
    o->Coo.Init(0, 0, -20);
    InitSalesCommunautes();
    EXPECT_FLOAT_EQ(SceneBoundsMin.x, -1.0f);
    EXPECT_FLOAT_EQ(SceneBoundsMax.z, -14.0f);
    ClearAdded();
    Scene.nbObjects = saved;
}

}  // namespace
