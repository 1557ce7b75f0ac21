// The editor's drag selection: the screen projection against gluProject,
// strict rectangle and ellipse borders, culling by object kind, object
// toggling, the nearest-vertex order rule and its limit, the ellipse's
// clipped rows, the drawing variants, and the tool entries with the
// mapping-panel margin.
#include "tests/app/editor_tools_fixture.h"

#include "app/frame.h"
#include "frame/selection.h"
#include "frame/view_interaction.h"

#include <GL/glu.h>

#include <cmath>

namespace {

// A mesh of points only (no faces), at the given world positions.
CObject3D *SelPoints(const std::vector<CVector> &at) {
    CObject3D *o = new CObject3D;
    o->Init((int)at.size(), 0);
    for (size_t i = 0; i < at.size(); i++) o->Vertices[i].Stok = at[i];
    return o;
}

// The world point that projects to pixel (x, y) at depth z ahead of the
// camera at (0, 0, -10) looking along +z.
CVector SelAtPixel(float x, float y, float z) {
    const CVector q = Render.PickVecteur(x, y, RENDERX, RENDERY) - Camera;
    return Camera + q * ((z - Camera.z) / q.z);
}

}  // namespace

struct Selection : EditorToolsGL {};

TEST_F(Selection, ProjectionMatchesGluProject) {
    double mv[16], pr[16];
    for (int i = 0; i < 16; i++) mv[i] = Render.viewMatrixGL.m[i], pr[i] = Render.effectProjection.m[i];
    const GLint vp[4] = {0, 0, W, H};
    const CVector pts[] = {{0, 0, 0}, {1, 2, 3}, {-2.5f, 0.7f, -4}, {3, -3, 8}, {0.1f, -0.2f, 40}};
    for (const CVector &p : pts) {
        double wx, wy, wz;
        ASSERT_EQ(gluProject(p.x, p.y, p.z, mv, pr, vp, &wx, &wy, &wz), GL_TRUE);
        const CVector s = SelectionProject(p);
        EXPECT_NEAR(s.x, wx, 1e-3) << p.x << " " << p.y << " " << p.z;
        EXPECT_NEAR(s.y, H - wy, 1e-3) << p.x << " " << p.y << " " << p.z;
    }
}

TEST_F(Selection, RectangleAndEllipseBordersAreStrict) {
    // One vertex exactly on the screen centre.
    CObject3D *o = SelPoints({MakeVector(0, 0, 0), SelAtPixel(40.5f, 12.0f, 0)});
    ToolsAddWorld(o);
    Scene.firstSelectedWorldObject = 0;
    const CVector c = SelectionProject(o->Vertices[0].Stok);
    ASSERT_EQ(c.x, W / 2.0f);
    ASSERT_EQ(c.y, H / 2.0f);
    const int cx = W / 2, cy = H / 2;
    struct Case {
        int x1, y1, x2, y2;
        int tag0, tag1;
    } cases[] = {
        {cx - 5, cy - 5, cx + 5, cy + 5, 1, 0},
        {cx + 5, cy + 5, cx - 5, cy - 5, 1, 0},  // corners in any order
        {cx, cy - 5, cx + 10, cy + 5, 0, 0},     // on the left border
        {cx - 5, cy, cx + 5, cy + 10, 0, 0},     // on the top border
        {cx - 5, cy - 5, cx - 5, cy + 5, 0, 0},  // no width
        {0, 0, W, H, 1, 1},
    };
    for (const Case &k : cases) {
        SelectVertices(k.x1, k.y1, k.x2, k.y2);
        EXPECT_EQ(o->Vertices[0].Tag, k.tag0) << k.x1 << "," << k.y1 << " " << k.x2 << "," << k.y2;
        EXPECT_EQ(o->Vertices[1].Tag, k.tag1) << k.x1 << "," << k.y1 << " " << k.x2 << "," << k.y2;
    }
    // The ellipse inscribed in the square about the centre holds the
    // centre but not the point (40.5, 12) near the corner of its box.
    SelectVerticesCircle(20, 8, 44, 56);
    EXPECT_EQ(o->Vertices[0].Tag, 1);
    EXPECT_EQ(o->Vertices[1].Tag, 0);
    SelectVerticesCircle(20, 8, 60, 56);
    EXPECT_EQ(o->Vertices[1].Tag, 1);
    // An ellipse of no height selects nothing.
    SelectVerticesCircle(0, cy, W, cy);
    EXPECT_EQ(o->Vertices[0].Tag, 0);
    EXPECT_FALSE(InsideEllipse(32, 32, 0, 32, 64, 32));
    EXPECT_FALSE(InsideEllipse(32, 32, 32, 0, 32, 64));
    // No current object: nothing changes.
    o->Vertices[0].Tag = 7;
    Scene.firstSelectedWorldObject = 1;
    SelectVertices(0, 0, W, H);
    EXPECT_EQ(o->Vertices[0].Tag, 7);
}

TEST_F(Selection, CullingFollowsTheObjectKind) {
    // A box seen from the front: with culling, kind 0 marks the faces whose
    // normals point at the camera, kinds 1 and 2 the others.
    CObject3D *o = ToolsCube(MakeVector(0, 0, 0), 2.0f, 0);
    ToolsAddWorld(o);
    Scene.firstSelectedWorldObject = 0;
    auto tagged = [&](int env) {
        o->Env = env;
        SelectVertices(-1000, -1000, 1000, 1000);
        std::vector<int> t;
        for (int i = 0; i < o->nVertices; i++) t.push_back(o->Vertices[i].Tag);
        return t;
    };
    FILTER_CULLING = 0;
    for (int t : tagged(1)) EXPECT_EQ(t, 1);  // the far side too
    FILTER_CULLING = 1;
    const std::vector<int> empty = tagged(0), plain = tagged(1), exterior = tagged(2);
    EXPECT_EQ(plain, exterior);
    // The box's normals point out: kind 0 takes the faces whose normal
    // points at the camera (its near side, z < 0), kinds 1 and 2 the
    // others (the far side); the side faces, seen edge-on, neither.
    for (int i = 0; i < o->nVertices; i++) {
        const bool nearSide = o->Vertices[i].Stok.z < 0;
        EXPECT_EQ(empty[i], nearSide ? 1 : 0) << i;
        EXPECT_EQ(plain[i], nearSide ? 0 : 1) << i;
    }
    // Faces: the same rule on the faces themselves, by centroid.
    o->Env = 1;
    SelectVerticesSelectingFaces(-1000, -1000, 1000, 1000);
    int facing = 0;
    for (int f = 0; f < o->nFaces; f++) {
        facing += o->Faces[f].Tag;
        if (o->Faces[f].Tag) {
            EXPECT_GT(o->Faces[f].p0->Calc.z + o->Faces[f].p1->Calc.z + o->Faces[f].p2->Calc.z, 0.0f);
        }
    }
    EXPECT_EQ(facing, 2);
    SelectVerticesSelectingFacesCircle(-1000, -1000, 1000, 1000);
    int inCircle = 0;
    for (int f = 0; f < o->nFaces; f++) inCircle += o->Faces[f].Tag;
    EXPECT_EQ(inCircle, 2);
    FILTER_CULLING = 0;
    SelectVerticesSelectingFaces(-1000, -1000, 1000, 1000);
    for (int f = 0; f < o->nFaces; f++) EXPECT_EQ(o->Faces[f].Tag, 1);
}

TEST_F(Selection, SelectObjectsTogglesAndTwiceRestores) {
    ToolsAddWorld(ToolsCube(MakeVector(0, 0, 0), 1.0f, 1));
    ToolsAddWorld(ToolsCube(MakeVector(40, 0, 0), 1.0f, 1));  // off the rectangle
    ToolsAddAdded(ToolsCube(MakeVector(0, 0, 0), 1.0f, 1));
    for (int i = 0; i < 2; i++) Scene.objects[i]->Modified = 0;
    const int cx = W / 2, cy = H / 2;
    SelectObjects(cx - 2, cy - 2, cx + 2, cy + 2);
    EXPECT_EQ(WorldObjectSelected[0], 1);
    EXPECT_EQ(WorldObjectSelected[1], 0);
    EXPECT_EQ(Scene.objects[0]->Modified, 1);
    EXPECT_EQ(Scene.objects[1]->Modified, 0);
    SelectObjects(cx - 2, cy - 2, cx + 2, cy + 2);
    EXPECT_EQ(WorldObjectSelected[0], 0);
    // The added table by its own indices; another table value does nothing.
    TOGGLE_ADDED = 1;
    SelectObjects(0, 0, W, H);
    EXPECT_EQ(WorldObjectSelected[0], 1);
    TOGGLE_ADDED = 2;
    SelectObjects(0, 0, W, H);
    EXPECT_EQ(WorldObjectSelected[0], 1);
    TOGGLE_ADDED = 0;
}

TEST_F(Selection, NearestVertexOrderAndLimit) {
    const float cx = W / 2.0f, cy = H / 2.0f;
    // Vertices 2, 4, 6, 8 pixels right of the rectangle centre.
    std::vector<CVector> rising, falling;
    for (int k = 1; k <= 4; k++) rising.push_back(SelAtPixel(cx + 2.0f * k, cy, 0));
    falling.assign(rising.rbegin(), rising.rend());
    ToolsAddWorld(SelPoints(rising));
    ToolsAddWorld(SelPoints(falling));
    CObject3D *a = Scene.objects[0], *b = Scene.objects[1];
    Scene.firstSelectedWorldObject = 0;
    Scene.secondSelectedWorldObject = -1;
    for (int i = 0; i < 4; i++) a->Vertices[i].Tag = b->Vertices[i].Tag = 0;
    a->Vertices[3].Tag = 5;  // kept: inside but not nearer
    EXPECT_EQ(SelectVertices2(0, 0, W, H), 1);
    const int wantRising[4] = {1, 0, 0, 5};
    for (int i = 0; i < 4; i++) EXPECT_EQ(a->Vertices[i].Tag, wantRising[i]) << i;
    Scene.firstSelectedWorldObject = 1;
    EXPECT_EQ(SelectVertices2(0, 0, W, H), 1);
    for (int i = 0; i < 4; i++) EXPECT_EQ(b->Vertices[i].Tag, 1) << i;
    // The previous object shares the best distance: the nearest of a,
    // met after b's, is 2 pixels away against b's last at 2: not nearer.
    for (int i = 0; i < 4; i++) a->Vertices[i].Tag = 0;
    Scene.secondSelectedWorldObject = 0;
    SelectVertices2(0, 0, W, H);
    EXPECT_EQ(a->Vertices[0].Tag, 0);
    // Outside the rectangle: untagged.
    SelectVertices2(0, 0, (int)cx + 3, H);
    EXPECT_EQ(b->Vertices[0].Tag, 0);
    // 400 pixels away (off screen) inside a huge rectangle: beyond the
    // 100000 limit, never tagged.
    ToolsClearScene();
    ToolsAddWorld(SelPoints({SelAtPixel(cx + 400, cy, 0), SelAtPixel(cx + 300, cy, 0)}));
    Scene.firstSelectedWorldObject = 0;
    Scene.secondSelectedWorldObject = -1;
    EXPECT_EQ(SelectVertices2((int)cx - 2000, (int)cy - 2000, (int)cx + 2000, (int)cy + 2000), 1);
    EXPECT_EQ(Scene.objects[0]->Vertices[0].Tag, 0);
    EXPECT_EQ(Scene.objects[0]->Vertices[1].Tag, 1);
    Scene.objects[0]->Vertices[1].Stok = SelAtPixel(cx + 320, cy, 0);
    Scene.objects[0]->Vertices[1].Tag = 0;
    EXPECT_EQ(SelectVertices2((int)cx - 2000, (int)cy - 2000, (int)cx + 2000, (int)cy + 2000), 0);
}

TEST_F(Selection, EllipseRowsAreClipped) {
    const int h = 64;
    int left[h], right[h];
    RENDERX = 50, RENDERY = 20;
    // Centre (40, 5), half sizes 30 and 20: rows above 0, at or below
    // RENDERY and columns past RENDERX are cut.
    EllipseSpans(10, -15, 70, 25, 64, h, left, right);
    for (int y = 0; y < h; y++) {
        if (y >= 25 || y >= RENDERY) {
            EXPECT_EQ(left[y], 64) << y;
            EXPECT_EQ(right[y], 0) << y;
            continue;
        }
        EXPECT_LE(left[y], right[y]) << y;
        EXPECT_GE(left[y], 0) << y;
        EXPECT_LE(right[y], RENDERX) << y;
    }
    EXPECT_EQ(right[5], RENDERX);  // the right end, x 70, held at the screen's edge
    EXPECT_NEAR(left[5], 10, 1);
    RENDERX = W, RENDERY = H;
    // Drawn: the ellipse's fill and the vertices inside tagged, their flags
    // cleared.
    CObject3D *o = SelPoints({MakeVector(0, 0, 0), SelAtPixel(2, 2, 0)});
    ToolsAddWorld(o);
    Scene.firstSelectedWorldObject = 0;
    DrawSelectedVerticesCircle(10, 10, 54, 54);
    EXPECT_EQ(o->Vertices[0].Tag, 1);
    EXPECT_EQ(o->Vertices[1].Tag, 0);
    EXPECT_EQ(o->Vertices[0].Sel, 0);
    DrawSelectedVerticesQuad(0, 0, 5, 5);
    EXPECT_EQ(o->Vertices[0].Tag, 0);
    EXPECT_EQ(o->Vertices[1].Tag, 1);
    // Faces-only drag, or the mapping edit: the vertices stay.
    SELECTION_FACES_QUADSELECT = 1;
    DrawSelectedVerticesQuad(10, 10, 54, 54);
    EXPECT_EQ(o->Vertices[1].Tag, 1);
    SELECTION_FACES_QUADSELECT = 0;
    SELECTION_MAPPEREDIT = 1;
    DrawSelectedVerticesQuad(10, 10, 54, 54);
    EXPECT_EQ(o->Vertices[1].Tag, 1);
    SELECTION_MAPPEREDIT = 0;
    EXPECT_EQ(Render.states.getState("Q"), 1);
    // The mapping panel: vertices inside the unclamped rectangle; the
    // viewport left on the panel.
    mappereditmania[0] = 8, mappereditmania[1] = 8;
    H_SIZE_TRENDER_Y = H;
    DrawSelectedVerticesQuadMappermania(0, 0, 64, 64);
    EXPECT_EQ(Render.viewportRect[0], 8);
    EXPECT_EQ(Render.viewportRect[2], (int)std::min((float)RENDERX, 8 + 0.5688889f * Render.GetHeight()));
    Render.InitViewport();
    // The lasso entries do nothing.
    o->Vertices[0].Tag = 3;
    SelectVerticesSelectingFacesLasso(0, 0, W, H);
    DrawSelectedVerticesLasso(0, 0, W, H);
    int pts[4] = {0, 0, 0, 0};
    EXPECT_EQ(ScanLasso(2, pts), 0);
    EXPECT_EQ(o->Vertices[0].Tag, 3);
}

TEST(ToolEntries, MappingPanelMargin) {
    const int keepX = xMouse, keepY = yMouse, keep = MAPPEREDIT_MANIA;
    mappereditmania[0] = 100.7f, mappereditmania[1] = 50.2f;
    const float side = 0.5688889f * (float)Render.GetHeight();
    const int left = (int)(100.7f - 32), right = (int)(100.7f + 32 + side);
    const int top = (int)(50.2f - 32), bottom = (int)(50.2f + 32 + side);
    MAPPEREDIT_MANIA = 0;
    xMouse = left + 5, yMouse = top + 5;
    EXPECT_FALSE(MapperManiaEdition());
    MAPPEREDIT_MANIA = 1;
    EXPECT_TRUE(MapperManiaEdition());
    struct Case {
        int x, y;
        bool over;
    } cases[] = {
        {left, top + 5, false}, {left + 1, top + 5, true}, {right, top + 5, false}, {right - 1, top + 5, true},
        {left + 5, top, false}, {left + 5, bottom, false}, {left + 5, bottom - 1, true},
    };
    for (const Case &c : cases) {
        xMouse = c.x, yMouse = c.y;
        EXPECT_EQ(MapperManiaEdition(), c.over) << c.x << "," << c.y;
    }
    xMouse = keepX, yMouse = keepY, MAPPEREDIT_MANIA = keep;
}

TEST(ToolEntries, EmptyEntriesChangeNothing) {
    const int toggles[3] = {TOGGLE_ADDED, TOGGLE_SELECTION, FACE};
    const int counts[2] = {Scene.nbObjects, Scene.nbAddedObjects};
    const int focus = Scene.firstSelectedWorldObject;
    for (int round = 0; round < 2; round++) {
        PoseGreenVegetals(), SelectPaths(), BlendingandTaping(), RotateFree(), CreateFace(), SelectShape();
        ToggleSelection(), Spraymania(), Mappermania(), SelectVertex(), SelectFaces(), Animation(), Edition();
        Trees(), SelectFaces2(), PoseLights(), PoseAdded(), DoubleSelection(), Brushmania(), CleanBrushMania();
        EXPECT_EQ(SelectLights(), 0);
    }
    EXPECT_EQ(TOGGLE_ADDED, toggles[0]);
    EXPECT_EQ(TOGGLE_SELECTION, toggles[1]);
    EXPECT_EQ(FACE, toggles[2]);
    EXPECT_EQ(Scene.nbObjects, counts[0]);
    EXPECT_EQ(Scene.nbAddedObjects, counts[1]);
    EXPECT_EQ(Scene.firstSelectedWorldObject, focus);
}
