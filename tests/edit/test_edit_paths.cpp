// The shaping path (its commands, tool, length queries and warps), scene
// displacement and scaling, and the link, sun and ambient colour commands.
#include "tests/edit/edit_fixture.h"

#include "anim/anim.h"
#include "app/main_init.h"
#include "edit/scene_scaling.h"
#include "edit/shaping_tool.h"
#include "platform/input.h"
#include "procedural/plant_entry.h"
#include "procedural/random_manager.h"
#include "render/3d_api_base.h"
#include "render/draw_log.h"
#include "scene/scene_blocks.h"
#include "scene/vegetal.h"
#include "tests/render/gl_test_window.h"

#include <cmath>
#include <cstdlib>
#include "tests/mesh_test_helpers.h"

namespace {

#define EXPECT_VEC_NEAR(v, ex, ey, ez, tol) \
    do {                                    \
        EXPECT_NEAR((v).x, (ex), (tol));    \
        EXPECT_NEAR((v).y, (ey), (tol));    \
        EXPECT_NEAR((v).z, (ez), (tol));    \
    } while (0)

class EditPaths : public EditScene {
protected:
    CMatrix view, projection, screen;
    int lights = 0;
    void SetUp() override {
        EditScene::SetUp();
        ResetShaping();
        nbak = 0;
        memset(tags_shaping, 0, sizeof(tags_shaping));
        TabKeys[32] = 0;
        view = Render.viewMatrix;
        projection = Render.projectionMatrix;
        screen = Render.screenMatrix;
        lights = Render.nLights;
        Render.nLights = 0;
        s->nLinks = 0;
        SCALING_FACTOR = SCALING_FACTORX = SCALING_FACTORY = SCALING_FACTORZ = 1.0f;
        tag_preserve2 = tag_preserve3 = 0;
    }
    void TearDown() override {
        ResetShaping();
        nbak = 0;
        TabKeys[32] = 0;
        Render.viewMatrix = view;
        Render.projectionMatrix = projection;
        Render.screenMatrix = screen;
        Render.nLights = lights;
        s->nLinks = 0;
        for (int i = 0; i < WOX_MAX_OBJECTS; i++)
            for (void *&p : s->AddedPlacements[i]) {
                free(p);
                p = nullptr;
            }
        for (int i = 0; i < s->nVegetals; i++) {
            FreeVegetal(s->Vegetals[i][1]);
            FreeVegetal(s->Vegetals[i][0]);
            s->Vegetals[i][0] = s->Vegetals[i][1] = nullptr;
            free(s->VegetalRecords[i]);
            s->VegetalRecords[i] = nullptr;
        }
        s->nVegetals = 0;
        AnimRelease(&Anim);
        tag_preserve2 = tag_preserve3 = 0;
        SCALING_FACTOR = SCALING_FACTORX = SCALING_FACTORY = SCALING_FACTORZ = 1.0f;
        EditScene::TearDown();
    }
    static CVector Point(int i) { return SHAPING[i]; }
    // Identity view and projection; world (x, y) lands on pixel (100 x, 100 y).
    static void PixelsAreHundredths() {
        Render.viewMatrix.Id();
        Render.projectionMatrix.Id();
        Render.screenMatrix.Id();
        Render.screenMatrix.Scaling(100.0f, 100.0f, 1.0f);
    }
};

// A bar along y from 0 to `length`: a pair of vertices per step, (0, y, 0)
// and (0.3, y, 0.2), joined by two triangles per step.
CObject3D *Bar(float length, int steps) {
    CObject3D *o = new CObject3D;
    o->Init(2 * (steps + 1), 2 * steps);
    for (int i = 0; i <= steps; i++) {
        const float y = length * (float)i / (float)steps;
        o->Vertices[2 * i] = CVertex();
        o->Vertices[2 * i + 1] = CVertex();
        o->Vertices[2 * i].Stok = V(0, y, 0);
        o->Vertices[2 * i + 1].Stok = V(0.3f, y, 0.2f);
    }
    for (int i = 0; i < steps; i++) {
        o->Faces[2 * i] = CFace();
        o->Faces[2 * i + 1] = CFace();
        o->Faces[2 * i].Init(2 * i, 2 * i + 1, 2 * i + 2);
        o->Faces[2 * i + 1].Init(2 * i + 1, 2 * i + 3, 2 * i + 2);
    }
    o->SetFaces();
    snprintf(o->Name, sizeof(o->Name), "BAR");
    return o;
}

// The point at arc length s along the closed polyline of the path.
CVector AlongPath(float s, CVector *direction) {
    const int n = SHAPING.Length;
    for (int i = 0; i < n; i++) {
        const CVector a = SHAPING[i], b = SHAPING[(i + 1) % n];
        const float len = (b - a).Norme();
        if (s < len || i == n - 1) {
            *direction = (b - a) * (1.0f / len);
            return a + *direction * s;
        }
        s -= len;
    }
    *direction = V(0, 0, 0);  // an empty path has no direction
    return V(0, 0, 0);
}

}  // namespace

// --- Shaping path commands ----------------------------------------------------

TEST_F(EditPaths, ShapeCommandsBuildBackUpAndRestore) {
    EXPECT_TRUE(Run("SHAPE 1 2 3"));
    EXPECT_TRUE(Run("RESTORESHAPE"));  // no backup yet: the path empties
    EXPECT_EQ(SHAPING.Length, 0);
    EXPECT_TRUE(Run("BACKUPSHAPE"));
    EXPECT_EQ(nbak, 0);
    EXPECT_TRUE(Run("SHAPE 1 2 3"));
    EXPECT_TRUE(Run("SHAPE 4 5"));  // a missing number appends nothing
    EXPECT_TRUE(Run("SHAPE a b c"));
    EXPECT_EQ(SHAPING.Length, 1);
    EXPECT_TRUE(Run("BACKUPSHAPE"));
    EXPECT_TRUE(Run("RESETSHAPE"));
    EXPECT_EQ(SHAPING.Length, 0);
    EXPECT_EQ(SHAPING.First, nullptr);
    EXPECT_TRUE(Run("RESTORESHAPE"));
    ASSERT_EQ(SHAPING.Length, 1);
    EXPECT_VEC_NEAR(Point(0), 1, 2, 3, 0);
    EXPECT_TRUE(Run("RESTORESHAPE"));  // any number of times from one backup
    EXPECT_EQ(SHAPING.Length, 1);
}

TEST_F(EditPaths, BackupKeepsTheFirst8192Points) {
    for (int i = 0; i < 9000; i++) SHAPING.Add(V((float)i, 0, 0));
    EXPECT_TRUE(Run("BACKUPSHAPE"));
    EXPECT_EQ(nbak, SHAPING_BACKUP);
    EXPECT_EQ(baklist[SHAPING_BACKUP - 1].x, 8191.0f);
    EXPECT_TRUE(Run("RESTORESHAPE"));
    EXPECT_EQ(SHAPING.Length, SHAPING_BACKUP);
    EXPECT_EQ(SHAPING.Last->data.x, 8191.0f);
}

// --- Shaping tool ---------------------------------------------------------------

TEST_F(EditPaths, CircleAndPathLengths) {
    InitShaping();
    EXPECT_EQ(SHAPING.Length, 37);
    EXPECT_VEC_NEAR(Point(0), 8, 0, 0, 1e-6);
    EXPECT_VEC_NEAR(Point(9), 0, 0, 8, 1e-5);  // 90 degrees: towards +Z
    EXPECT_VEC_NEAR(Point(36), 8, 0, 0, 1e-4);
    // 36 chords of 2 x 8 x sin 5 degrees; the closing one is about 0.
    EXPECT_NEAR(getShapinglen(), 36 * 16 * std::sin(5 * M_PI / 180), 1e-2);
    EXPECT_NEAR(getShapinglen(), 50.2f, 0.05f);
    ResetShaping();
    for (int i = 0; i < 5; i++) SHAPING.Add(V((float)i, 1, 0));
    InitShaping();
    EXPECT_EQ(SHAPING.Length, 42);
    EXPECT_VEC_NEAR(Point(4), 4, 1, 0, 0);
    EXPECT_VEC_NEAR(Point(5), 8, 0, 0, 1e-6);

    // Two points: the closing segment counts, so L = 2 |P1 - P0|.
    ResetShaping();
    SHAPING.Add(V(1, 0, 0));
    SHAPING.Add(V(1, 3, 4));
    EXPECT_NEAR(getShapinglen(), 10.0f, 1e-5);
    EXPECT_VEC_NEAR(getMiddle(0.3f), 1, 0, 0, 0);
    EXPECT_VEC_NEAR(getMiddleNext(0.3f), 1, 3, 4, 0);
    EXPECT_EQ(getMiddleWeight(0.3f), 0.0f);
    EXPECT_VEC_NEAR(getMiddle(0.7f), 1, 3, 4, 0);
    EXPECT_VEC_NEAR(getMiddleNext(0.7f), 1, 0, 0, 0);
    EXPECT_NEAR(getMiddleWeight(0.7f), 0.5f, 1e-6);
    // Past the end and on an empty path: the origin and 0.
    EXPECT_VEC_NEAR(getMiddle(1.0f), 0, 0, 0, 0);
    EXPECT_EQ(getMiddleWeight(1.0f), 0.0f);
    ResetShaping();
    EXPECT_EQ(getShapinglen(), 0.0f);
    EXPECT_VEC_NEAR(getMiddleNext(0.5f), 0, 0, 0, 0);
}

TEST_F(EditPaths, StepEditsOfEveryCode) {
    const CVector start[3] = {V(1, 2, 3), V(-1, 0, 2), V(3, 1, -2)};
    const CVector centre = V(1, 1, 1);
    for (int code = -1; code <= 18; code++) {
        ResetShaping();
        for (const CVector &p : start) SHAPING.Add(p);
        DoACTShaping(code);
        for (int i = 0; i < 3; i++) {
            const CVector p = Point(i), o = start[i];
            if (code < 0 || code > 17) {
                EXPECT_VEC_NEAR(p, o.x, o.y, o.z, 0);
            } else if (code < 6) {
                CVector want = o;
                float &c = code < 2 ? want.x : code < 4 ? want.y : want.z;
                c += code % 2 ? 0.05f : -0.05f;
                EXPECT_VEC_NEAR(p, want.x, want.y, want.z, 1e-6);
            } else if (code < 12) {
                // A turn by one degree about the centre, on the code's axis.
                const int k = (code - 6) / 2;
                EXPECT_NEAR((p - centre).Norme(), (o - centre).Norme(), 1e-4) << code;
                const float along[3] = {p.x - o.x, p.y - o.y, p.z - o.z};
                EXPECT_NEAR(along[k], 0.0f, 1e-5) << code;
                EXPECT_GT((p - o).Norme(), 0.01f) << code;
                EXPECT_LT((p - o).Norme(), 0.1f) << code;
            } else {
                const int k = (code - 12) / 2;
                const float f = code % 2 ? 0.95f : 1.05f;
                const float po[3] = {p.x, p.y, p.z}, oo[3] = {o.x, o.y, o.z}, c[3] = {1, 1, 1};
                for (int a = 0; a < 3; a++)
                    EXPECT_NEAR(po[a] - c[a], (oo[a] - c[a]) * (a == k ? f : 1.0f), 1e-5) << code;
            }
        }
        // A turn and the opposite turn give the points back.
        if (code >= 6 && code <= 11 && code % 2 == 0) {
            DoACTShaping(code + 1);
            for (int i = 0; i < 3; i++) EXPECT_VEC_NEAR(Point(i), start[i].x, start[i].y, start[i].z, 1e-5);
        }
    }
    ResetShaping();
    DoACTShaping(1);  // an empty path: nothing
    EXPECT_EQ(SHAPING.Length, 0);
}

TEST_F(EditPaths, MarkedOnlyStepEdits) {
    for (int i = 0; i < 3; i++) SHAPING.Add(V((float)i, 0, 0));
    TOGGLE_SELECTSHAPE = 1;
    TabKeys[32] = 1;
    tags_shaping[1] = 1;
    DoACTShaping(1);
    EXPECT_VEC_NEAR(Point(0), 0, 0, 0, 0);
    EXPECT_VEC_NEAR(Point(1), 1.5f, 0, 0, 1e-6);
    EXPECT_VEC_NEAR(Point(2), 2, 0, 0, 0);
    // The only marked point is the centre: a scaling leaves it in place.
    ResetShaping();
    for (int i = 0; i < 3; i++) SHAPING.Add(V((float)i, (float)i, 0));
    DoACTShaping(12);
    EXPECT_VEC_NEAR(Point(1), 1, 1, 0, 1e-6);
    EXPECT_VEC_NEAR(Point(2), 2, 2, 0, 0);
    // Points past the mark table count as unmarked.
    ResetShaping();
    for (int i = 0; i <= SHAPING_MARKS; i++) SHAPING.Add(V(0, 0, 0));
    DoACTShaping(5);
    EXPECT_EQ(SHAPING.Last->data.z, 0.0f);
    EXPECT_NEAR(Point(1).z, 0.5f, 1e-6);
}

TEST_F(EditPaths, AxisStepsScaleThePathWhileItIsTheirTarget) {
    World(Box("W"));
    s->firstSelectedWorldObject = 0;
    SHAPING.Add(V(0, 0, 0));
    SHAPING.Add(V(2, 2, 2));
    TOGGLE_SELECTSHAPE = 1;  // the marked points only
    tags_shaping[0] = tags_shaping[1] = 1;
    const char *words[] = {"SPOSX", "SNEGX", "SPOSY", "SNEGY", "SPOSZ", "SNEGZ"};
    for (int k = 0; k < 6; k++) {
        SHAPING[0] = V(0, 0, 0);
        SHAPING[1] = V(2, 2, 2);
        EXPECT_TRUE(Run(words[k]));
        const float f = k % 2 ? 0.95f : 1.05f;
        const float p[3] = {Point(1).x, Point(1).y, Point(1).z};
        for (int a = 0; a < 3; a++) EXPECT_NEAR(p[a] - 1.0f, a == k / 2 ? f : 1.0f, 1e-6) << words[k];
    }
    EXPECT_EQ(s->objects[0]->Modified, 1);  // the changed mark of every line
    EXPECT_VEC_NEAR(s->objects[0]->Coo, 0, 0, 0, 0);
    // The paths tool takes precedence: the path stays.
    TOGGLE_SELECTPATHS = 1;
    SHAPING[1] = V(2, 2, 2);
    EXPECT_TRUE(Run("SPOSX"));
    EXPECT_VEC_NEAR(Point(1), 2, 2, 2, 0);
}

TEST_F(EditPaths, RectangleSelectionAndHover) {
    PixelsAreHundredths();
    SHAPING.Add(V(0.5f, 0.5f, 0));
    SHAPING.Add(V(1.0f, 0.5f, 0));  // on the left edge of the rectangle
    SHAPING.Add(V(1.5f, 1.5f, 0));
    SHAPING.Add(V(2.5f, 0.5f, 0));
    const int want[] = {0, 0, 1, 0};
    for (int order = 0; order < 2; order++) {
        for (int &t : tags_shaping) t = 7;
        if (order == 0) SelectVerticesShaping(100, 0, 200, 200);
        else SelectVerticesShaping(200, 200, 100, 0);
        for (int i = 0; i < 4; i++) EXPECT_EQ(tags_shaping[i], want[i]) << order << " " << i;
        EXPECT_EQ(tags_shaping[4], 7);  // past the path: untouched
    }
    xMouse = 155;
    yMouse = 141;
    EXPECT_TRUE(IfShaping());
    EXPECT_VEC_NEAR(PointerShaping, 1.5f, 1.5f, 0, 0);
    // Two points under the mouse: the last one in path order wins.
    SHAPING.Add(V(1.46f, 1.46f, 0));
    EXPECT_TRUE(IfShaping());
    EXPECT_VEC_NEAR(PointerShaping, 1.46f, 1.46f, 0, 0);
    xMouse = 165;  // 15 pixels from the first, 19 from the second
    EXPECT_FALSE(IfShaping());
    ResetShaping();
    PointerShaping = V(9, 9, 9);
    EXPECT_FALSE(IfShaping());
    EXPECT_VEC_NEAR(PointerShaping, 9, 9, 9, 0);
}

// --- Warps ---------------------------------------------------------------------

TEST_F(EditPaths, BarWarpedAlongTheCircleFollowsIt) {
    InitShaping();
    const float L = getShapinglen();
    CVector G = V(0, 0, 0);
    for (int i = 0; i < SHAPING.Length; i++) G += Point(i);
    G = G * (1.0f / (float)SHAPING.Length);
    // A bar as long as the path once widened by the margin on both ends.
    CObject3D *bar = Bar(L - 2 * SMALLF3, 40);
    s->firstSelectedWorldObject = World(bar);
    bar->UpdateVB = 0;
    TransformWarpObjectY(s);
    EXPECT_EQ(bar->UpdateVB, 1);
    for (int i = 0; i <= 40; i++) {
        const float t = ((L - 2 * SMALLF3) * (float)i / 40.0f + SMALLF3) / L;
        for (int side = 0; side < 2; side++) {
            const CVertex &v = bar->Vertices[2 * i + side];
            EXPECT_NEAR(v.Mass, t, 1e-5);
            CVector d;
            const CVector on = AlongPath(t * L, &d) - G;
            // x along d x (0, -1, 0), z along (0, -1, 0).
            const CVector across = side ? CrossProduct(d, V(0, -1, 0)) * 0.3f + V(0, -0.2f, 0) : V(0, 0, 0);
            const CVector want = on + across;
            EXPECT_NEAR((v.Stok - want).Norme(), 0.0f, 2e-3) << i << " " << side;
        }
    }
}

TEST_F(EditPaths, WarpVariantsAndWhatTheyLeaveAlone) {
    SHAPING.Add(V(0, 0, 0));
    SHAPING.Add(V(10, 0, 0));
    // Every vertex on one coordinate along the axis gets t = 0.5.
    CObject3D *flat = Bar(2.0f, 2);
    for (int i = 0; i < flat->nVertices; i++) flat->Vertices[i].Stok.y = 1.0f;
    s->firstSelectedWorldObject = World(flat);
    TransformWarpObjectY(s);
    for (int i = 0; i < flat->nVertices; i++) EXPECT_NEAR(flat->Vertices[i].Mass, 0.5f, 1e-6);

    // The X variant lays x along the path; y and z go across it in turn.
    CObject3D *bar = Bar(1.0f, 2);
    for (int i = 0; i < bar->nVertices; i++) {
        CVector &p = bar->Vertices[i].Stok;
        p = V(p.y, p.z, p.x);  // now along x, with y 0.2 and z 0.3 on one side
    }
    s->firstSelectedWorldObject = World(bar);
    TransformWarpObjectX(s);
    // Path (0,0,0) -> (10,0,0) -> back; G = (5, 0, 0); segment 0 has
    // d = +x, U0 = (0, -1, 0), U1 = d x U0 = (0, 0, -1).
    const CVertex &v = bar->Vertices[1];  // x 0, y 0.2, z 0.3
    EXPECT_VEC_NEAR(v.Stok, -5 + SMALLF3, -0.2f, -0.3f, 1e-4);

    // An empty path or no current world object: nothing.
    ResetShaping();
    const CVector before = bar->Vertices[3].Stok;
    TransformWarpObjectZ(s);
    SHAPING.Add(V(0, 0, 0));
    s->firstSelectedWorldObject = 7;
    TransformWarpObjectZ(s);
    TransformWarpObjectX(nullptr);
    EXPECT_VEC_NEAR(bar->Vertices[3].Stok, before.x, before.y, before.z, 0);
}

// --- Scene displacement and scaling -------------------------------------------

TEST_F(EditPaths, SceneDisplaceMovesObjectsRecordsAndLights) {
    World(Box("W", 1, 1.0f));
    Added(Box("A", 1, 2.0f));
    float *rec = (float *)calloc(9, sizeof(float));
    rec[0] = 5;
    rec[3] = 7;
    s->AddedPlacements[0][2] = rec;
    Render.SetLightPoint(0, V(0, 1, 0), 0.5f, 0.25f, 1, 0.3f, 12);
    Render.nLights = 1;
    ClearMarks();

    EXPECT_TRUE(Run("SCENEDISPLACE 1 2 3 1"));  // only the lights
    EXPECT_VEC_NEAR(s->objects[0]->Coo, 1, 0, 0, 0);
    EXPECT_VEC_NEAR(Render.lights[0].position, 1, 3, 3, 0);
    EXPECT_NEAR(Render.lights[0].colour.y, 0.25f, 0);
    EXPECT_NEAR(Render.lights[0].range, 12, 0);
    EXPECT_NEAR(Render.lights[0].attenuation, 0.3f, 0);

    EXPECT_TRUE(Run("SCENEDISPLACE 1 0 0 0 1"));  // the lights stay
    EXPECT_VEC_NEAR(s->objects[0]->Coo, 2, 0, 0, 0);
    EXPECT_VEC_NEAR(s->addedObjects[0]->Coo, 3, 0, 0, 0);
    EXPECT_EQ(rec[0], 6.0f);
    EXPECT_EQ(rec[3], 7.0f);  // only the first vector moves
    EXPECT_VEC_NEAR(Render.lights[0].position, 1, 3, 3, 0);
    EXPECT_EQ(s->objects[0]->Modified, 0);

    EXPECT_TRUE(Run("SCENEDISPLACE 0 0 1 0 0"));  // everything
    EXPECT_VEC_NEAR(s->addedObjects[0]->Coo, 3, 0, 1, 0);
    EXPECT_VEC_NEAR(Render.lights[0].position, 1, 3, 4, 0);

    // A line missing a number it needs moves nothing.
    EXPECT_TRUE(Run("SCENEDISPLACE 1 1 1 0"));
    EXPECT_TRUE(Run("SCENEDISPLACE 1 1"));
    EXPECT_VEC_NEAR(s->objects[0]->Coo, 2, 0, 1, 0);
}

TEST_F(EditPaths, MapperScalingOfEveryOrOfTheSelectedObjects) {
    World(Box("A"));
    World(Box("B"));
    const float u = s->objects[1]->Vertices[3].Map.x, v = s->objects[1]->Vertices[3].Map.y;
    ClearMarks();
    EXPECT_TRUE(Run("MAPPERFULLSCENESCALING 2"));
    EXPECT_EQ(SCALING_FACTOR, 2.0f);
    EXPECT_EQ(s->objects[0]->Modified, 1);
    EXPECT_EQ(s->objects[1]->Modified, 1);
    EXPECT_FLOAT_EQ(s->objects[1]->Vertices[3].Map.x, 2 * u);
    EXPECT_FLOAT_EQ(s->objects[1]->Vertices[3].Map.y, 2 * v);
    TOGGLE_SELECTION = 1;
    WorldObjectSelected[0] = 1;
    EXPECT_TRUE(Run("MAPPERFULLSCENESCALING 3"));
    EXPECT_FLOAT_EQ(s->objects[1]->Vertices[3].Map.x, 2 * u);
    EXPECT_FLOAT_EQ(s->objects[0]->Vertices[3].Map.x, 6 * s->objects[1]->Vertices[3].Map.x / 2);
}

TEST_F(EditPaths, FullSceneScalingRebuildsObjectsKeysAndLights) {
    CObject3D *w = Box("W", 1, 3.0f);
    w->Rot = V(0, 90, 0);
    World(w);
    w->Calculate();
    CVector before[8];
    for (int i = 0; i < 8; i++) before[i] = w->Vertices[i].Calc;
    Added(Box("TAG", 1, 1.0f));
    CObject3D *a = Box("A", 1, 2.0f);
    Added(a);
    s->addedObjects[0]->Rot = V(0, 0, 45);
    s->Animation = &Anim;
    AnimRelease(&Anim);

    // Factors 1: the look stays, the rotation goes into the mesh.
    EXPECT_TRUE(Run("FULLSCENESCALING x 1 1 1 1 x 1 0"));
    EXPECT_VEC_NEAR(w->Rot, 0, 0, 0, 0);
    w->Calculate();
    for (int i = 0; i < 8; i++) EXPECT_NEAR((w->Vertices[i].Calc - before[i]).Norme(), 0.0f, 1e-4);
    const CVector c = w->Center();
    EXPECT_VEC_NEAR(c, 0, 0, 0, 1e-5);
    EXPECT_VEC_NEAR(w->Coo, 3, 0, 0, 1e-5);
    EXPECT_EQ(w->Modified, 1);

    // Factors (2, 1, 3) with key frames; the added object named TAG only
    // moves, the other one is rebuilt.
    ASSERT_TRUE(ANIM_SetNbFrames(2));
    Anim.CameraKeys[1] = V(1, 1, 1);
    Anim.ZoomKeys[1] = 3.0f;
    Anim.Positions[0][2] = V(1, 1, 1);
    Anim.AddedPositions[1][0] = V(1, 1, 1);
    Anim.AddedStartPositions[1] = V(1, 1, 1);
    Render.SetLightPoint(0, V(1, 1, 1), 1, 1, 1, 0, 5);
    Render.nLights = 1;
    float *rec = (float *)calloc(9, sizeof(float));
    rec[0] = 1, rec[1] = 2, rec[2] = 3, rec[3] = 7;
    s->AddedPlacements[1][0] = rec;
    const float tagSize = s->addedObjects[0]->Bounding(0);
    EXPECT_TRUE(Run("FULLSCENESCALING x 1 2 1 3 x 0 0"));
    // The point record of an added object: its point scaled, the rest kept.
    EXPECT_FLOAT_EQ(rec[0], 2.0f);
    EXPECT_FLOAT_EQ(rec[1], 2.0f);
    EXPECT_FLOAT_EQ(rec[2], 9.0f);
    EXPECT_FLOAT_EQ(rec[3], 7.0f);
    EXPECT_VEC_NEAR(Anim.CameraKeys[1], 2, 1, 3, 0);
    EXPECT_NEAR(Anim.ZoomKeys[1], 6.0f, 1e-5);
    EXPECT_VEC_NEAR(Anim.Positions[0][2], 2, 1, 3, 0);
    EXPECT_VEC_NEAR(Anim.AddedPositions[1][0], 2, 1, 3, 0);
    EXPECT_VEC_NEAR(Anim.AddedStartPositions[1], 2, 1, 3, 0);
    EXPECT_NEAR(w->Bounding(0), 4.0f, 1e-4);
    EXPECT_NEAR(w->Bounding(2), 6.0f, 1e-4);
    EXPECT_VEC_NEAR(w->Coo, 6, 0, 0, 1e-4);
    EXPECT_VEC_NEAR(s->addedObjects[0]->Coo, 2, 0, 0, 0);
    EXPECT_VEC_NEAR(s->addedObjects[0]->Rot, 0, 0, 45, 0);
    EXPECT_NEAR(s->addedObjects[0]->Bounding(0), tagSize, 0);
    EXPECT_NEAR(a->Bounding(2), 6.0f, 1e-4);
    EXPECT_VEC_NEAR(a->Coo, 4, 0, 0, 1e-4);
    EXPECT_VEC_NEAR(Render.lights[0].position, 2, 1, 3, 0);

    // tag_preserve2: the added objects only move.
    EXPECT_TRUE(Run("FULLSCENESCALING x 1 2 2 2 x 1 0"));
    EXPECT_EQ(tag_preserve2, 1);
    EXPECT_NEAR(a->Bounding(2), 6.0f, 1e-4);
    EXPECT_VEC_NEAR(a->Coo, 8, 0, 0, 1e-4);
}

TEST_F(EditPaths, FullSceneScalingWithoutFramesLeavesTheKeys) {
    World(Box("W"));
    s->Animation = &Anim;
    AnimRelease(&Anim);
    ASSERT_TRUE(ANIM_SetNbFrames(1));
    Anim.nFrames = 0;
    Anim.CameraKeys[0] = V(1, 1, 1);
    Anim.StartPositions[0] = V(1, 1, 1);
    EXPECT_TRUE(Run("FULLSCENESCALING x 1 2 2 2"));
    EXPECT_VEC_NEAR(Anim.CameraKeys[0], 1, 1, 1, 0);
    EXPECT_VEC_NEAR(Anim.StartPositions[0], 1, 1, 1, 0);
}

TEST_F(EditPaths, PlantsOfEqualParametersEndAsOneGrownPairAndOneClone) {
    CPlantEntry e;
    e.Params.Levels = 2;
    e.Params.Param1 = 1.0f;
    e.Params.LengthFactor = 0.6f;
    e.Params.RadiusFactor = 0.08f;
    e.Params.BranchFactor = 0.6f;
    e.Params.LeafSize = 0.3f;
    e.Params.Sides = 4;
    e.Params.Angle = 40;
    e.Params.StartFraction = 0.3f;
    e.Params.LeafLevel = 2;
    e.Params.Random = &hazard;
    e.RawSides = 4;
    e.RawAngle = 40;
    e.Size = 2.0f;
    s->RecordForm = 0;  // cylinder bodies: quick to grow
    for (int i = 0; i < 2; i++) {
        VegetalRecord *r = (VegetalRecord *)calloc(1, sizeof(VegetalRecord));
        PlantRecordFromEntry(e, r->words);
        s->VegetalRecords[i] = r;
        for (int k = 0; k < 2; k++) {
            CVegetal *v = new CVegetal;
            v->Params = new CVegetalParams(e.Params);
            v->OwnsParams = 1;
            v->Position = V((float)i, 1, 0);
            v->Mode = 3;
            s->Vegetals[i][k] = v;
        }
    }
    s->nVegetals = 2;
    EXPECT_TRUE(Run("FULLSCENESCALING x 1 2 2 2 x 0 0"));
    CVegetal *a = s->Vegetals[0][0], *b = s->Vegetals[1][0];
    ASSERT_TRUE(a && b && s->Vegetals[0][1] && s->Vegetals[1][1]);
    EXPECT_EQ(a->Shared, 0);
    EXPECT_EQ(b->Shared, 1);
    EXPECT_EQ(b->Meshes[0], a->Meshes[0]);
    EXPECT_EQ(s->Vegetals[1][1]->Meshes[0], s->Vegetals[0][1]->Meshes[0]);
    EXPECT_GT(a->Meshes[0]->nVertices, 0);
    EXPECT_EQ(a->Mode, 3);
    EXPECT_VEC_NEAR(b->Position, 2, 2, 0, 0);
    EXPECT_VEC_NEAR(s->Vegetals[1][1]->Position, 2, 2, 0, 0);
    float size;
    memcpy(&size, &((VegetalRecord *)s->VegetalRecords[0])->words[9], 4);
    EXPECT_NEAR(size, 4.0f, 1e-5);
    EXPECT_NEAR(a->Params->LeafSize, 0.6f, 1e-5);
    EXPECT_EQ(((VegetalRecord *)s->VegetalRecords[1])->position[0], 2.0f);

    // tag_preserve3: the plants only move.
    CObject3D *mesh = a->Meshes[0];
    EXPECT_TRUE(Run("FULLSCENESCALING x 1 0.5 1 1 x 0 1"));
    EXPECT_EQ(s->Vegetals[0][0]->Meshes[0], mesh);
    EXPECT_VEC_NEAR(b->Position, 1, 2, 0, 0);
}

// --- Links, sun and ambient colours -----------------------------------------------

TEST_F(EditPaths, SunAmbientAndLightColours) {
    s->Ambient.Init(0.1f, 0.2f, 0.3f, 0.9f);
    EXPECT_TRUE(Run("AMBIENT 0.5 0.6"));
    EXPECT_FLOAT_EQ(s->Ambient.r, 0.5f);
    EXPECT_FLOAT_EQ(s->Ambient.g, 0.6f);
    EXPECT_FLOAT_EQ(s->Ambient.b, 0.3f);
    EXPECT_FLOAT_EQ(s->Ambient.a, 0.9f);
    EXPECT_TRUE(Run("AMBIENTINTERIOR 1 0 1"));
    EXPECT_FLOAT_EQ(s->AmbientSecond.g, 0.0f);
    EXPECT_FLOAT_EQ(s->AmbientSecond.b, 1.0f);
    s->DaylightColor[3] = 0.7f;
    EXPECT_TRUE(Run("DAYLIGHT 0.9 0.8 0.7"));
    EXPECT_FLOAT_EQ(s->DaylightColor[1], 0.8f);
    EXPECT_FLOAT_EQ(s->DaylightColor[3], 0.7f);
    EXPECT_TRUE(Run("DAYLIGHTVECTOR 3 -4 0"));
    EXPECT_VEC_NEAR(s->DayLightVector, 3, -4, 0, 0);  // not normalised
    EXPECT_TRUE(Run("DAYLIGHTVECTOR 0 0 0"));
    EXPECT_VEC_NEAR(s->DayLightVector, 0, 0, 0, 0);
    const CVector4 keep = LIGHTCOLOR;
    LIGHTCOLOR.Init(0, 0, 0, 0.5f);
    EXPECT_TRUE(Run("LIGHTCOLOR 1 0.5"));
    EXPECT_FLOAT_EQ(LIGHTCOLOR.x, 1.0f);
    EXPECT_FLOAT_EQ(LIGHTCOLOR.y, 0.5f);
    EXPECT_FLOAT_EQ(LIGHTCOLOR.z, 0.0f);
    EXPECT_FLOAT_EQ(LIGHTCOLOR.w, 0.5f);
    LIGHTCOLOR = keep;
}

TEST_F(EditPaths, LinkAndUnlinkReadTheirNumbers) {
    for (int i = 0; i < 3; i++) Added(Box("A"));
    EXPECT_TRUE(Run("LINK x 0 1 x 0.5 1 2"));
    ASSERT_EQ(s->nLinks, 1);
    EXPECT_EQ(s->LinkTable[0].parent, 0);
    EXPECT_EQ(s->LinkTable[0].count, 1);
    EXPECT_EQ(s->LinkTable[0].children[0], 1);
    EXPECT_VEC_NEAR(s->LinkTable[0].offsets[0], 0.5f, 1, 2, 0);
    EXPECT_TRUE(Run("LINK x 0 2 x 0 0 0"));
    EXPECT_EQ(s->LinkTable[0].count, 2);
    // Missing numbers link nothing; an UNLINK of no entry or no child of it
    // changes nothing.
    const char *idle[] = {"LINK x 2 0 x 0 0", "LINK x 2", "UNLINK x 5 1", "UNLINK x 0 3", "UNLINK x 0"};
    for (const char *line : idle) {
        EXPECT_TRUE(Run(line)) << line;
        EXPECT_EQ(s->nLinks, 1) << line;
        EXPECT_EQ(s->LinkTable[0].count, 2) << line;
    }
    EXPECT_TRUE(Run("UNLINK x 0 1"));
    EXPECT_EQ(s->LinkTable[0].count, 1);
    EXPECT_EQ(s->LinkTable[0].children[0], 2);
    EXPECT_TRUE(Run("UNLINK x 0 -1"));  // a negative child removes the entry
    EXPECT_EQ(s->nLinks, 0);
    // An object linked to itself is linked as given.
    EXPECT_TRUE(Run("LINK x 1 1 x 0 2 0"));
    ASSERT_EQ(s->nLinks, 1);
    EXPECT_EQ(s->LinkTable[0].parent, 1);
    EXPECT_EQ(s->LinkTable[0].count, 1);
    EXPECT_EQ(s->LinkTable[0].children[0], 1);
    EXPECT_TRUE(Run("UNLINK x 1 -1"));
}

// LINK and UNLINK take any object numbers, in the table or not yet (or no
// longer): the link table keeps them, and its readers check them.
TEST_F(EditPaths, LinkAndUnlinkTakeAnyNumbers) {
    struct Row {
        int added;          // added objects before the line
        int world2;         // 1: entry parent 2 of kind 1 (world) with child 3
        int added4;         // 1: entry parent 4 (kind 0) with child 0
        const char *line;
        int nLinks, entry, parent, mode, count, lastChild;
        float offsetY;
    };
    const Row rows[] = {
        {3, 0, 0, "LINK x 0 3 x 0 0 0", 1, 0, 0, 0, 1, 3, 0.0f},
        {1, 0, 0, "LINK x 7 1 x 0 4 0", 1, 0, 7, 0, 1, 1, 4.0f},
        {1, 0, 0, "LINK x -1 1 x 0 4 0", 1, 0, -1, 0, 1, 1, 4.0f},
        {0, 1, 0, "LINK x 2 1 x 0 5 0", 1, 0, 2, 1, 2, 1, 5.0f},
        {1, 0, 1, "UNLINK x 4 0", 0, -1, 0, 0, 0, 0, 0.0f},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.line);
        EmptyScene(s);
        s->nLinks = 0;
        for (int i = 0; i < r.added; i++) Added(Box("A"));
        if (r.world2) s->setlink(2, 3, MakeVector(0, 0, 0), 1.0f);
        if (r.added4) s->setlink(4, 0, MakeVector(0, 1, 0));
        EXPECT_TRUE(Run(r.line));
        ASSERT_EQ(s->nLinks, r.nLinks);
        if (r.entry < 0) continue;
        const LinkEntry &l = s->LinkTable[r.entry];
        EXPECT_EQ(l.parent, r.parent);
        EXPECT_EQ(l.mode, r.mode);
        ASSERT_EQ(l.count, r.count);
        EXPECT_EQ(l.children[r.count - 1], r.lastChild);
        EXPECT_FLOAT_EQ(l.offsets[r.count - 1].y, r.offsetY);
    }
    s->nLinks = 0;
}

// --- Drawing through the renderer -------------------------------------------------

namespace {

struct EditPathsGL : ::testing::Test {
    static bool ready;
    static void SetUpTestSuite() { ready = OpenTestWindow(64, 64) && Render.InitVideoWindowed(WX, WY, 32) == 1; }
    static void TearDownTestSuite() {
        Render.FreeVideo();
        CloseTestWindow();
    }
    DrawLog log;
    void SetUp() override {
        ASSERT_TRUE(ready);
        Render.InitViewport();
        ResetShaping();
        log.recordOnly = true;
        RenderDrawLog = &log;
    }
    void TearDown() override {
        RenderDrawLog = nullptr;
        ResetShaping();
        TOGGLE_SELECTSHAPE = 0;
        memset(tags_shaping, 0, sizeof(tags_shaping));
    }
};
bool EditPathsGL::ready = false;

}  // namespace

TEST_F(EditPathsGL, PathSegmentsMarkersAndSelectionRectangle) {
    SHAPING.Add(V(0, 0, 0));
    DrawShapingShape();
    EXPECT_TRUE(log.HasParams(11, 4));
    EXPECT_TRUE(log.HasParams(11, 0));
    EXPECT_EQ(log.Draws().size(), 0u);  // one point: the states only

    SHAPING.Add(V(1, 0, 0));
    SHAPING.Add(V(2, 0, 0));
    log.Clear();
    DrawShapingShape();
    // Two segments, each with the diamond of its first point (4 lines).
    EXPECT_EQ(log.Draws().size(), 10u);
    TOGGLE_SELECTSHAPE = 1;
    tags_shaping[1] = 1;
    tags_shaping[2] = 1;  // the last point has no marker of its own
    log.Clear();
    DrawShapingShape();
    EXPECT_EQ(log.Draws().size(), 14u);

    log.Clear();
    SelectVerticesShaping(10, 10, 30, 40);
    EXPECT_TRUE(log.HasParams(1, 0));
    EXPECT_TRUE(log.HasParams(6, 1));
    EXPECT_TRUE(log.HasParams(6, 0));
    EXPECT_EQ(log.Draws().size(), 5u);  // the shaded quad and four edges
    Render.SetParams(RS_DEPTH, DEPTH_ON);
}
