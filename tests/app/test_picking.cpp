// The editor's pickers: the segment tests, the object pickers against a CPU
// ray and against the faces Mesa draws under the mouse, the face pickers
// of the focused object with the walk to an upward face, TAGCLOSE and
// MaxYObj, and the plant boxes and plant picker.
#include "tests/app/editor_tools_fixture.h"

#include "edit/scene_mesh_tools.h"
#include "frame/picking.h"
#include "scene/housekeeping.h"
#include "scene/skeleton.h"
#include "scene/vegetal.h"

#include <cmath>

namespace {

// Ray against triangle (Moller-Trumbore) on world positions: the distance
// along the unit ray, or a negative value for no hit.
float PickRayTriangle(CVector o, CVector dir, const CFace &f) {
    const CVector e1 = f.p1->Calc - f.p0->Calc, e2 = f.p2->Calc - f.p0->Calc;
    const CVector p = CrossProduct(dir, e2);
    const float det = DotProduct(e1, p);
    if (std::fabs(det) < 1e-9f) return -1.0f;
    const CVector t = o - f.p0->Calc;
    const float u = DotProduct(t, p) / det;
    if (u < 0.0f || u > 1.0f) return -1.0f;
    const CVector q = CrossProduct(t, e1);
    const float v = DotProduct(dir, q) / det;
    if (v < 0.0f || u + v > 1.0f) return -1.0f;
    return DotProduct(e2, q) / det;
}

// Which world object and face the mouse ray meets first, by the pickers'
// rules (faces facing the ray by the object's side sign, the first face hit
// of an object, the nearest object): independent geometry.
struct PickOracle {
    int object = -1, face = -1;
};
PickOracle PickExpected(CVector dir) {
    PickOracle r;
    float best = 1e30f;
    const CVector unit = dir / dir.Norme();
    for (int i = 0; i < Scene.nbObjects; i++) {
        CObject3D *o = Scene.objects[i];
        const float s = o->Env == 0 ? 1.0f : -1.0f;
        for (int f = 0; f < o->nFaces; f++) {
            if (!(DotProduct(o->Faces[f].NormCalc, dir) * s < 0.0f)) continue;
            const float t = PickRayTriangle(Camera, unit, o->Faces[f]);
            if (t < 0.0f) continue;
            if (t < best) best = t, r.object = i, r.face = f;
            break;
        }
    }
    return r;
}

// A one-triangle mesh in the plane z = 0; its normal, along
// (P2 - P0) x (P1 - P0) as every mesh's, is -z.
CObject3D *PickTriangle() {
    CObject3D *o = new CObject3D;
    o->Init(3, 1);
    o->Vertices[0].Stok = MakeVector(0, 0, 0);
    o->Vertices[1].Stok = MakeVector(2, 0, 0);
    o->Vertices[2].Stok = MakeVector(0, 2, 0);
    o->Faces[0].Init(0, 1, 2);
    o->SetFaces();
    o->Faces[0].Norm = MakeVector(0, 0, -1);
    return o;
}

}  // namespace

TEST(PickingSegments, SegmentAgainstRestFace) {
    CObject3D *o = PickTriangle();
    struct Case {
        CVector a, b;
        bool hit;
        const char *what;
    } cases[] = {
        {{0.5f, 0.5f, -1}, {0.5f, 0.5f, 1}, true, "through the inside"},
        {{0.5f, 0.5f, 1}, {0.5f, 0.5f, -3}, true, "from the other side"},
        {{1, 0, -1}, {1, 0, 1}, true, "on an edge"},
        {{0, 0, -1}, {0, 0, 1}, true, "on a corner"},
        {{0.5f, 0.5f, 0}, {0.5f, 0.5f, 1}, false, "the first end on the plane"},
        {{0.5f, 0.5f, -1}, {0.5f, 0.5f, 0}, false, "the second end on the plane"},
        {{0.5f, 0.5f, 1}, {0.5f, 0.5f, 2}, false, "both ends on one side"},
        {{1.5f, 1.5f, -1}, {1.5f, 1.5f, 1}, false, "beside the face"},
    };
    for (const Case &c : cases) {
        Intersection = MakeVector(9, 9, 9);
        EXPECT_EQ(IntersectFace2(c.a, c.b, &o->Faces[0]), c.hit) << c.what;
        if (c.hit) {
            EXPECT_NEAR(Intersection.z, 0.0f, 1e-6f) << c.what;
            EXPECT_NEAR(Intersection.x, c.a.x, 1e-6f) << c.what;
        } else {
            EXPECT_EQ(Intersection.x, 9.0f) << c.what;
        }
    }
    EXPECT_FALSE(IntersectFace2(MakeVector(0, 0, -1), MakeVector(0, 0, 1), nullptr));
    o->Free();
    delete o;
}

// The segment test of an object takes its rest positions to its place
// (position, rotation) and skips the faces carrying the tag.
TEST(PickingSegments, SegmentAgainstAPlacedObject) {
    CObject3D *o = PickTriangle();
    o->Faces[0].NormCalc = MakeVector(0, 0, -1);  // world normal, kept as it is
    o->Coo = MakeVector(10, 0, 0);
    o->Rot = MakeVector(0, 0, 0);
    o->Faces[0].Tag = 3;
    struct Case {
        float x;
        int tag;
        bool hit;
        const char *what;
    } cases[] = {
        {10.5f, 0, true, "through the placed face"},
        {0.5f, 0, false, "where the face rests"},
        {10.5f, 3, false, "the face carries the tag"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IntersectObjet(MakeVector(c.x, 0.5f, -1), MakeVector(c.x, 0.5f, 1), o, c.tag), c.hit) << c.what;
    EXPECT_FLOAT_EQ(o->Vertices[1].Calc.x, 12.0f);
    EXPECT_FALSE(IntersectObjet(MakeVector(0, 0, -1), MakeVector(0, 0, 1), nullptr, 0));
    o->Free();
    delete o;
}

// The pickers' skinning pass: a world object with a skeleton takes every
// vertex by the world matrix of its first bone (the bone's pose, then the
// object's rotation, then its position), translation included, and its
// normal by the rotation alone; a face's normal goes by the bone of the
// face's first vertex.
TEST(PickingSegments, SkinningPassPlacesVerticesByTheirBones) {
    CObject3D *o = PickTriangle();  // (0, 0, 0), (2, 0, 0), (0, 2, 0), normal -z
    for (int k = 0; k < 3; k++) o->Vertices[k].Norm = MakeVector(0, 0, -1);
    o->Vertices[1].Bones[0] = 1;  // the others on the root
    o->Coo = MakeVector(10, 0, 0);
    o->Rot = MakeVector(0, 180, 0);
    CTree *tree = new CTree;
    tree->Root = new CNode(nullptr, 0);
    tree->Root->Translation = MakeVector(0, 3, 0);
    CNode *arm = new CNode(tree->Root, 1);
    arm->Angles = MakeVector(0, 180, 0);
    tree->Root->Add(arm);
    tree->Palette = new CMatrix[2];
    tree->nMatrices = 2;
    const int savedCount = Scene.nbObjects;
    CObject3D *savedObject = Scene.objects[0];
    CTree *savedTree = Scene.skeletons[0];
    Scene.objects[0] = o, Scene.skeletons[0] = tree, Scene.nbObjects = 1;
    Precalcs();
    // Half turns about y take (x, y, z) to (-x, y, -z).
    const CVector where[3] = {{10, 3, 0}, {12, 3, 0}, {10, 5, 0}};
    const float normalZ[3] = {1, -1, 1};
    for (int k = 0; k < 3; k++) {
        const CVertex &v = o->Vertices[k];
        EXPECT_NEAR(v.Calc.x, where[k].x, 1e-4f) << k;
        EXPECT_NEAR(v.Calc.y, where[k].y, 1e-4f) << k;
        EXPECT_NEAR(v.Calc.z, where[k].z, 1e-4f) << k;
        EXPECT_NEAR(v.NormCalc.z, normalZ[k], 1e-4f) << k;
    }
    EXPECT_NEAR(o->Faces[0].NormCalc.z, 1.0f, 1e-4f) << "the face's normal: its first vertex on the root";
    o->Faces[0].Init(1, 2, 0);
    o->SetFaces();
    o->Faces[0].Norm = MakeVector(0, 0, -1);
    Precalcs();
    EXPECT_NEAR(o->Faces[0].NormCalc.z, -1.0f, 1e-4f) << "its first vertex now on the arm";
    Scene.objects[0] = savedObject, Scene.skeletons[0] = savedTree, Scene.nbObjects = savedCount;
    delete tree;
    o->Free();
    delete o;
}

struct ObjectPicking : EditorToolsGL {};

TEST_F(ObjectPicking, PickersMatchACpuRayOverTheView) {
    // Three empty (kind 0) boxes at different depths, overlapping on the
    // screen.
    ToolsAddWorld(ToolsCube(MakeVector(-1.5f, 0, 2), 3.0f, 0));
    ToolsAddWorld(ToolsCube(MakeVector(1.0f, 0.5f, 0), 2.0f, 0));
    ToolsAddWorld(ToolsCube(MakeVector(0.5f, -1.0f, 4), 4.0f, 0));
    int hits = 0;
    for (int y = 2; y < H; y += 5)
        for (int x = 2; x < W; x += 5) {
            xMouse = x, yMouse = y;
            for (int o = 0; o < Scene.nbObjects; o++) Scene.objects[o]->Calculate();
            const PickOracle want = PickExpected(PickDirection());
            for (int which = 0; which < 3; which++) {
                const int got = which == 0 ? QuickGetObjectMouseCloser()
                                           : which == 1 ? GetObjectMouseCloser() : TempGetObjectMouseCloser();
                ASSERT_EQ(got, want.object) << "picker " << which << " at " << x << "," << y;
                ASSERT_EQ(FACE, want.face) << "picker " << which << " at " << x << "," << y;
            }
            if (want.object >= 0) {
                hits++;
                EXPECT_EQ(TOGGLE_ADDED, 0);
                EXPECT_GE(list_seg.Length, 1);
                EXPECT_EQ(TEXTURE_FACE_POINTER, 0);  // the face's texture, as GetObjectMouseCloser left it
            }
        }
    EXPECT_GT(hits, 10);
}

TEST_F(ObjectPicking, FaceUnderTheMouseIsTheOneMesaDraws) {
    // Boxes of kind 0, whose faces turned toward the camera (normal
    // against the ray) are the ones the pickers test.
    ToolsAddWorld(ToolsCube(MakeVector(-1.0f, 0.3f, 1), 2.5f, 0));
    ToolsAddWorld(ToolsCube(MakeVector(1.2f, -0.4f, 3), 3.0f, 0));
    // Every face in a colour of its own (object in red, face in green),
    // drawn by OpenGL's fixed pipeline with a plain depth test and the
    // renderer's view and projection, so that the nearest face shows.
    glBindFramebuffer(GL_FRAMEBUFFER, PlatformWindowFramebuffer());
    glUseProgram(0);
    glViewport(0, 0, W, H);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glClearColor(0, 0, 0, 1);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(Render.effectProjection.m);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(Render.viewMatrixGL.m);
    glBegin(GL_TRIANGLES);
    for (int i = 0; i < Scene.nbObjects; i++) {
        CObject3D *o = Scene.objects[i];
        o->Calculate();
        for (int f = 0; f < o->nFaces; f++) {
            glColor3ub((GLubyte)((i + 1) * 64), (GLubyte)((f + 1) * 16), 128);
            for (const CVertex *v : {o->Faces[f].p0, o->Faces[f].p1, o->Faces[f].p2}) glVertex3f(v->Calc.x, v->Calc.y, v->Calc.z);
        }
    }
    glEnd();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const std::vector<unsigned char> px = ToolsWindow();
    auto colourAt = [&](int x, int y) { return &px[((size_t)y * W + x) * 4]; };
    int compared = 0;
    for (int y = 1; y < H - 1; y++)
        for (int x = 1; x < W - 1; x++) {
            // Only where the 3 x 3 neighbourhood holds one colour: the
            // rasteriser's pixel centres and the ray may disagree at edges.
            bool uniform = true;
            for (int dy = -1; dy <= 1 && uniform; dy++)
                for (int dx = -1; dx <= 1 && uniform; dx++)
                    uniform = memcmp(colourAt(x + dx, y + dy), colourAt(x, y), 3) == 0;
            if (!uniform) continue;
            xMouse = x, yMouse = y;
            const int got = GetObjectMouseCloser();
            const unsigned char *c = colourAt(x, y);
            if (c[0] < 10) {
                EXPECT_EQ(got, -1) << x << "," << y;
                continue;
            }
            ASSERT_GE(got, 0) << x << "," << y;
            EXPECT_EQ(c[0], (got + 1) * 64) << x << "," << y;
            EXPECT_EQ(c[1], (FACE + 1) * 16) << x << "," << y;
            compared++;
        }
    EXPECT_GT(compared, 40);
}

TEST_F(ObjectPicking, TiesKeepTheFirstAndFarHitsNeverWin) {
    ToolsAddWorld(ToolsCube(MakeVector(0, 0, 0), 2.0f, 0));
    ToolsAddWorld(ToolsCube(MakeVector(0, 0, 0), 2.0f, 0));
    ToolsAddAdded(ToolsCube(MakeVector(0, 0, 0), 2.0f, 0));
    xMouse = W / 2 + 3, yMouse = H / 2 + 2;
    EXPECT_EQ(GetObjectMouseCloser(), 0);
    EXPECT_EQ(TOGGLE_ADDED, 0);
    EXPECT_EQ(list_seg.Length, 3);  // every hit leaves its segment
    // Only the added box: the added table is named.
    Scene.objects[0]->Coo = Scene.objects[1]->Coo = MakeVector(100, 0, 0);
    TOGGLE_TEMPNOADDED = 1;
    EXPECT_EQ(GetObjectMouseCloser(), 0);
    EXPECT_EQ(TOGGLE_ADDED, 1);
    EXPECT_EQ(TOGGLE_TEMPNOADDED, 0);
    // A miss: -1, FACE -1, Pointer kept, no segment.
    Pointer = MakeVector(7, 7, 7);
    Scene.addedObjects[0]->Coo = MakeVector(100, 0, 0);
    EXPECT_EQ(QuickGetObjectMouseCloser(), -1);
    EXPECT_EQ(FACE, -1);
    EXPECT_EQ(Pointer.x, 7.0f);
    EXPECT_EQ(list_seg.Length, 0);

    // The camera far behind the view's eye stretches the pick segment: the
    // box is then hit 60,000 away, which is recorded but never wins.
    Scene.addedObjects[0]->Coo = MakeVector(0, 0, 0);
    Camera = MakeVector(0, 0, -60000);
    xMouse = W / 2, yMouse = H / 2;
    EXPECT_EQ(QuickGetObjectMouseCloser(), -1);
    EXPECT_EQ(FACE, -1);
    EXPECT_EQ(list_seg.Length, 1);
}

TEST_F(ObjectPicking, InstanceIsHitOnItsSourceMesh) {
    // The source lies off the view; a mesh of one far-away face instances
    // it at the origin.
    CObject3D *source = ToolsCube(MakeVector(50, 0, 0), 2.0f, 0);
    CObject3D *instance = PickTriangle();
    for (int i = 0; i < 3; i++) instance->Vertices[i].Stok.y += 40;
    instance->Coo = MakeVector(0.2f, 0.1f, 0);
    instance->Rot = MakeVector(0, 30, 0);
    instance->Shared = 0;
    ToolsAddAdded(source);
    ToolsAddAdded(instance);
    xMouse = W / 2, yMouse = H / 2;
    const int got = GetObjectMouseCloser();
    EXPECT_EQ(got, 1);
    EXPECT_EQ(TOGGLE_ADDED, 1);
    // The source's world positions now place it at the instance, and FACE
    // is one of its faces: the first facing face the ray meets there.
    const CVector d = PickDirection();
    int want = -1;
    for (int f = 0; f < source->nFaces && want < 0; f++)
        if (DotProduct(source->Faces[f].NormCalc, d) < 0 && PickRayTriangle(Camera, d / d.Norme(), source->Faces[f]) >= 0)
            want = f;
    EXPECT_GE(want, 0);
    EXPECT_EQ(FACE, want);
    EXPECT_NEAR(source->CenterCalc().x, 0.2f, 1e-4f);
    // Instances hidden: nothing is hit.
    TAG_DONTDRAWIMP = 1;
    EXPECT_EQ(GetObjectMouseCloser(), -1);
    TAG_DONTDRAWIMP = 0;
}

TEST_F(ObjectPicking, HeightGroupAndSelectionFilters) {
    // Two boxes on the ray, the nearer one first.
    ToolsAddWorld(ToolsCube(MakeVector(0, 0, 0), 2.0f, 0));
    ToolsAddWorld(ToolsCube(MakeVector(0, 0, 5), 2.0f, 0));
    for (int i = 0; i < 2; i++) {
        float *b = Scene.objects[i]->Box;
        b[2] = -1, b[3] = 1;
    }
    xMouse = W / 2, yMouse = H / 2;
    EXPECT_EQ(GetObjectMouseCloser(), 0);
    // Everything lies above -50, so everything is hidden but world object
    // TAG_DONTDRAW - 1.
    TAG_DONTDRAW = 2, TAG_DONTDRAW_Y = -50;
    EXPECT_EQ(GetObjectMouseCloser(), 1);
    EXPECT_EQ(Scene.objects[0]->Visible, 0);
    TAG_DONTDRAW = 1;
    EXPECT_EQ(GetObjectMouseCloser(), 0);
    // Below a level of 50 with the exception of object 2: both hidden.
    TAG_DONTDRAW = -3, TAG_DONTDRAW_Y = 50;
    EXPECT_EQ(GetObjectMouseCloser(), -1);
    // The quick picker has no visibility rules.
    EXPECT_EQ(QuickGetObjectMouseCloser(), 0);
    TAG_DONTDRAW = 0;
    // Group 1 switched off for the current scene id.
    Scene.objects[0]->Group = 1;
    Scene.SceneIDGroups[0] = 15 & ~2;
    EXPECT_EQ(GetObjectMouseCloser(), 1);
    EXPECT_EQ(QuickGetObjectMouseCloser(), 0);
    Scene.SceneIDGroups[0] = 15;
    // Exterior objects filtered out by FILTER_FULL 0.
    Scene.objects[0]->Env = 2;
    FILTER_FULL = 0;
    EXPECT_NE(QuickGetObjectMouseCloser(), 0);
    FILTER_FULL = 1;
    Scene.objects[0]->Env = 0;
    // Selection mode on the added table searches no world object.
    TOGGLE_SELECTION = 1, TOGGLE_ADDED = 1;
    EXPECT_EQ(GetObjectMouseCloser(), -1);
    TOGGLE_SELECTION = 0, TOGGLE_ADDED = 0;
}

// --- Faces of the focused object ------------------------------------------------

struct FacePicking : EditorToolsGL {};

TEST_F(FacePicking, PickersOfTheFocusedObject) {
    ToolsAddWorld(ToolsCube(MakeVector(0, 0, 0), 2.0f, 0));
    ToolsAddAdded(ToolsCube(MakeVector(0, 0, 0), 2.0f, 0));
    xMouse = W / 2 + 2, yMouse = H / 2 + 1;
    // No focus: nothing.
    EXPECT_EQ(GetFaceObjectMouse(), -1);
    EXPECT_EQ(FACE, -1);
    Scene.firstSelectedWorldObject = 0;
    for (int k = 0; k < 4; k++) {
        const int got = k == 0   ? GetObjectMouseCloserLight()
                        : k == 1 ? GetObjectAddedMouseCloserLight()
                        : k == 2 ? GetFaceObjectMouse()
                                 : GetObjectMouseCloserTag();
        EXPECT_EQ(got, 0) << k;
        EXPECT_GE(FACE, 0) << k;
        EXPECT_NEAR(Pointer.z, -1.0f, 1e-4f) << k;  // the front side of the box
    }
    // Only the pickers that keep list_seg fill it.
    list_seg.Free();
    GetFaceObjectMouse();
    EXPECT_EQ(list_seg.Length, 0);
    GetObjectMouseCloserTag();
    EXPECT_GE(list_seg.Length, 1);
    // The object moved off the ray: -1, FACE -1.
    Scene.objects[0]->Coo = MakeVector(0, 30, 0);
    EXPECT_EQ(GetObjectMouseCloserLight(), -1);
    EXPECT_EQ(FACE, -1);
    // A focus outside the table.
    Scene.firstSelectedWorldObject = 3;
    EXPECT_EQ(GetFaceObjectMouse(), -1);
    // Two faces on the same spot: the earlier one is kept.
    ToolsClearScene();
    CObject3D *t = PickTriangle();  // faces the camera
    CObject3D *twin = new CObject3D;
    twin->Init(3, 2);
    for (int i = 0; i < 3; i++) twin->Vertices[i] = t->Vertices[i];
    twin->Faces[0] = twin->Faces[1] = t->Faces[0];
    twin->SetFaces();
    twin->Coo = MakeVector(-0.5f, -0.5f, 0);
    twin->Env = 0;
    t->Free();
    delete t;
    ToolsAddWorld(twin);
    twin->Calculate();
    Scene.firstSelectedWorldObject = 0;
    xMouse = W / 2, yMouse = H / 2;
    for (int f = 0; f < 2; f++) twin->Faces[f].Norm = twin->Faces[f].NormCalc = MakeVector(0, 0, -1);
    twin->Rot = MakeVector(0, 0, 0);
    EXPECT_EQ(GetObjectMouseCloserTag(), 0);
    EXPECT_EQ(FACE, 0);
    EXPECT_EQ(list_seg.Length, 2);
}

TEST(FacePickingTools, WalkToAnUpwardFace) {
    // A strip of 2 x 400 faces in a vertical plane; only the last face
    // looks up.
    CObject3D o;
    o.Grid(1.0f, 400.0f, 1);
    CObject3D strip;
    const int n = 400;
    strip.Init(2 * (n + 1), 2 * n);
    for (int i = 0; i <= n; i++) {
        strip.Vertices[2 * i].Stok = MakeVector((float)i, 0, 0);
        strip.Vertices[2 * i + 1].Stok = MakeVector((float)i, 1, 0);
    }
    for (int i = 0; i < n; i++) {
        strip.Faces[2 * i].Init(2 * i, 2 * i + 2, 2 * i + 1);
        strip.Faces[2 * i + 1].Init(2 * i + 1, 2 * i + 2, 2 * i + 3);
    }
    strip.SetFaces();
    strip.Calculate();
    for (int f = 0; f < strip.nFaces; f++) {
        strip.Faces[f].NormCalc = MakeVector(0, 0, 1);
        strip.Faces[f].Tag = 0;
    }
    strip.Faces[2 * n - 1].NormCalc = MakeVector(0, -1, 0);
    Pointer = MakeVector(0, -3.5f, 0);
    distance_light_sol = 0;
    EXPECT_EQ(RecursPositionLight(&strip, 0), 1);
    // |n . (Pointer - first corner)|: the corner lies at y 1.
    EXPECT_NEAR(distance_light_sol, 4.5f, 1e-5f);
    EXPECT_EQ(strip.Faces[2 * n - 1].Tag, 1);
    // Without an upward face: 0, every face visited.
    strip.Faces[2 * n - 1].NormCalc = MakeVector(0, 0, 1);
    for (int f = 0; f < strip.nFaces; f++) strip.Faces[f].Tag = 0;
    EXPECT_EQ(RecursPositionLight(&strip, 7), 0);
    for (int f = 0; f < strip.nFaces; f++) ASSERT_EQ(strip.Faces[f].Tag, 1) << f;
    // A face already tagged is still examined; tagged neighbours are not.
    strip.Faces[0].NormCalc = MakeVector(0, -1, 0);
    EXPECT_EQ(RecursPositionLight(&strip, 0), 1);
    strip.Faces[0].NormCalc = MakeVector(0, 0, 1);
    strip.Faces[5].NormCalc = MakeVector(0, -1, 0);
    EXPECT_EQ(RecursPositionLight(&strip, 0), 0);
    EXPECT_EQ(RecursPositionLight(nullptr, 0), 0);
    EXPECT_EQ(RecursPositionLight(&strip, strip.nFaces), 0);
    strip.Free();
    o.Free();
}

TEST(FacePickingTools, TagCloseFollowsSharedEdges) {
    // Two separate quads (faces 0-1 and 2-3), and a fifth face sharing the
    // second quad's edge 6-7 in the same direction (inconsistent winding).
    CObject3D o;
    o.Init(9, 5);
    for (int i = 0; i < 9; i++) o.Vertices[i].Stok = MakeVector((float)(i % 4), (float)(i / 4), 0);
    o.Faces[0].Init(0, 1, 2);
    o.Faces[1].Init(0, 2, 3);
    o.Faces[2].Init(4, 5, 6);
    o.Faces[3].Init(4, 6, 7);
    o.Faces[4].Init(6, 7, 8);
    o.SetFaces();
    for (int f = 0; f < 5; f++) o.Faces[f].Tag = 0;
    TAGCLOSE(&o, 3);
    const int want[5] = {0, 0, 1, 1, 0};
    for (int f = 0; f < 5; f++) EXPECT_EQ(o.Faces[f].Tag, want[f]) << f;
    EXPECT_EQ(o.Faces[3].f01, 2);  // neighbours recorded through the edge table
    EXPECT_EQ(o.Faces[4].f01, -1);
    // Other faces keep their tags; a face number outside the mesh, or no
    // mesh, changes nothing.
    o.Faces[4].Tag = 5;
    TAGCLOSE(&o, 0);
    const int want2[5] = {1, 1, 1, 1, 5};
    for (int f = 0; f < 5; f++) EXPECT_EQ(o.Faces[f].Tag, want2[f]) << f;
    for (int f = 0; f < 5; f++) o.Faces[f].Tag = 0;
    TAGCLOSE(&o, 5);
    TAGCLOSE(&o, -1);
    TAGCLOSE(nullptr, 0);
    for (int f = 0; f < 5; f++) EXPECT_EQ(o.Faces[f].Tag, 0) << f;
    // Faces naming vertices the mesh does not have are tolerated.
    o.Faces[1].Init(0, 40, -7);
    o.SetFaces();
    TAGCLOSE(&o, 0);
    EXPECT_EQ(o.Faces[0].Tag, 1);
    EXPECT_EQ(o.Faces[1].Tag, 0);
    o.Faces[1].Init(0, 2, 3);
    o.SetFaces();
    o.Free();
}

TEST(FacePickingTools, MaxYObjHasAFloor) {
    CObject3D o;
    o.Init(3, 0);
    const float ys[3] = {-20000, 4, -3};
    for (int i = 0; i < 3; i++) o.Vertices[i].Stok = MakeVector(0, ys[i], 0);
    EXPECT_EQ(MaxYObj(&o), 4.0f);
    for (int i = 0; i < 3; i++) o.Vertices[i].Stok.y = -20000.0f - i;
    EXPECT_EQ(MaxYObj(&o), -10000.0f);
    EXPECT_EQ(MaxYObj(nullptr), -10000.0f);
    o.nVertices = 0;
    EXPECT_EQ(MaxYObj(&o), -10000.0f);
    o.nVertices = 3;
    o.Free();
    AddLight();
    AddLightAdded();
}

// --- Plants ---------------------------------------------------------------------

namespace {

// A plant with one level mesh: a box of the given half sizes about the
// plant's origin.
struct PickPlant {
    CVegetal plant;
    CVegetalParams params;
    CObject3D mesh;
    PickPlant(CVector at, CVector half) {
        mesh.Cube(2 * half.x, 2 * half.y, 2 * half.z);
        params.Levels = 0;
        plant.Params = &params;
        plant.Meshes[0] = &mesh;
        plant.Position = at;
    }
    ~PickPlant() {
        plant.Meshes[0] = nullptr;
        plant.Params = nullptr;
        mesh.Free();
    }
};

}  // namespace

TEST(VegetalPickingBoxes, PickingBoxIsHalfTheBrackets) {
    PickPlant p(MakeVector(5, 1, 2), MakeVector(1, 2, 0.5f));
    CVector lo, hi;
    PlantBracketBox(&p.plant, &lo, &hi);
    EXPECT_NEAR(lo.x, 5 - 1.05f, 1e-5f);
    EXPECT_NEAR(hi.y, 1 + 2.1f, 1e-5f);
    CObject3D *box = CubeVegetal(&p.plant);
    ASSERT_NE(box, nullptr);
    CVector blo, bhi;
    box->RestExtent(blo, bhi, 100000.0f);
    EXPECT_NEAR(bhi.x - blo.x, (hi.x - lo.x) / 2, 1e-5f);
    EXPECT_NEAR(bhi.y - blo.y, (hi.y - lo.y) / 2, 1e-5f);
    EXPECT_NEAR(bhi.z - blo.z, (hi.z - lo.z) / 2, 1e-5f);
    EXPECT_NEAR(box->Coo.x, 5.0f, 1e-5f);
    EXPECT_EQ(box->Rot.Norme(), 0.0f);
    box->Free();
    delete box;
    // No vertices: the box is the position itself.
    p.mesh.nVertices = 0;
    PlantBracketBox(&p.plant, &lo, &hi);
    EXPECT_EQ((hi - lo).Norme(), 0.0f);
    EXPECT_EQ(lo.x, 5.0f);
    p.mesh.nVertices = 8;
}

TEST(VegetalPickingBoxes, BracketTicksPointInward) {
    CVector ends[24][2];
    // A flat box: no extent in y.
    ASSERT_EQ(BracketTicks(MakeVector(0, 0, 0), MakeVector(3, 0, 4), ends), 24);
    for (int i = 0; i < 24; i++) {
        const CVector t = ends[i][1] - ends[i][0];
        const int axis = i % 3;
        const float len[3] = {0.6f, 0.0f, 0.8f};
        EXPECT_NEAR(std::fabs(axis == 0 ? t.x : axis == 1 ? t.y : t.z), len[axis], 1e-5f) << i;
        // Into the box: from a minimum along +, from a maximum along -.
        const float c = axis == 0 ? ends[i][0].x : axis == 1 ? ends[i][0].y : ends[i][0].z;
        const float dt = axis == 0 ? t.x : axis == 2 ? t.z : 0.0f;
        if (c > 0) {
            EXPECT_LE(dt, 0.0f) << i;
        } else {
            EXPECT_GE(dt, 0.0f) << i;
        }
    }
    // Corner order: y, then z, then x.
    EXPECT_EQ(ends[3][0].y, 0.0f);
    EXPECT_EQ(ends[6][0].z, 4.0f);
    EXPECT_EQ(ends[12][0].x, 3.0f);
}

TEST(VegetalPickingBoxes, NearestPlantOfNone) {
    const int n = Scene.nVegetals;
    Scene.nVegetals = 0;
    EXPECT_EQ(VegetalCloser(MakeVector(1, 2, 3)), 0);
    Scene.nVegetals = n;
}

struct VegetalPicking : EditorToolsGL {};

TEST_F(VegetalPicking, PlantUnderTheMouse) {
    PickPlant near(MakeVector(0, 0, 0), MakeVector(1, 1, 1));
    PickPlant far(MakeVector(0, 0, 6), MakeVector(2, 2, 2));
    const int n = Scene.nVegetals;
    Scene.Vegetals[0][0] = &far.plant;
    Scene.Vegetals[1][0] = &near.plant;
    Scene.nVegetals = 2;
    xMouse = W / 2, yMouse = H / 2;
    EXPECT_EQ(GetVegetalMouseCloser(), 1);
    EXPECT_GE(FACE, 0);
    EXPECT_EQ(list_seg.Length, 2);
    // A ray through the brackets of the near plant (half size 1.05) but
    // outside its picking box (half size 0.525) finds the far plant.
    CMatrix keep = Render.viewMatrix;
    LookAt(MakeVector(0.8f, 0, -10), MakeVector(0.8f, 0, 0));
    EXPECT_EQ(GetVegetalMouseCloser(), 0);
    LookAt(MakeVector(40, 0, -10), MakeVector(40, 0, 0));
    EXPECT_EQ(GetVegetalMouseCloser(), -1);
    EXPECT_EQ(FACE, -1);
    (void)keep;
    Scene.Vegetals[0][0] = Scene.Vegetals[1][0] = nullptr;
    Scene.nVegetals = n;
}

TEST_F(VegetalPicking, ObjectBracketsRecomputeTheBox) {
    CObject3D *o = ToolsCube(MakeVector(1, 2, 3), 2.0f, 1);
    o->Rot = MakeVector(0, 90, 0);
    ToolsAddWorld(o);
    CubeEng(o);
    float first[6];
    memcpy(first, o->Box, sizeof first);
    EXPECT_NEAR(first[0], 1 - 1.05f, 1e-4f);
    EXPECT_NEAR(first[3], 2 + 1.05f, 1e-4f);
    CubeEng(o);
    for (int i = 0; i < 6; i++) EXPECT_EQ(o->Box[i], first[i]) << i;
    // No vertex: the start values stay.
    o->nVertices = 0;
    CubeEng(o);
    EXPECT_EQ(o->Box[0], 100000.0f);
    EXPECT_EQ(o->Box[1], -100000.0f);
    o->nVertices = 8;
    PickPlant p(MakeVector(0, 0, 0), MakeVector(1, 1, 1));
    CubeEng(&p.plant);
    DrawSelectedObjectQuad(5, 5, 20, 30);
    EXPECT_EQ(Render.states.getState("Q"), 1);
}
