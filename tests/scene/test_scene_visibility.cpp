// The box and sphere visibility tests against the renderer's view and
// projection matrices (no OpenGL needed), and the sun tests: shadow grid,
// sun tree, plant boxes and plant shadow maps.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "scene/vegetal.h"
#include "scene/wox.h"
#include "spatial/bsp_light.h"

namespace {

// One scene for the whole program (a scene is large and slow to make under
// the sanitizers); each test sets what it reads.
WOX *SharedScene() {
    static WOX *scene = nullptr;
    if (!scene) {
        scene = new WOX;
        scene->objects[0] = new CObject3D;
        scene->addedObjects[0] = new CObject3D;
    }
    return scene;
}

// The shared scene with one world object and one added object sharing a
// cube of half side r about c, the camera at eye looking at target, and a
// projection of w x h pixels.
struct VisibilityScene {
    WOX *w = SharedScene();
    VisibilityScene(CVector eye, CVector target, int pw = 64, int ph = 64) {
        w->API = &Render;
        w->nbObjects = w->nbAddedObjects = 1;
        w->ZFar = w->ZFarShadows = 10000;
        Camera(eye, target);
        Render.focal = 32.0f;
        Render.renderScale = 1.0f;
        Render.screenRatio = 1.0f;
        Render.windowWidth = pw, Render.windowHeight = ph;
        Render.projectionSize[0] = pw, Render.projectionSize[1] = ph;
        Render.SetProjection2(pw, ph);
    }
    void Camera(CVector eye, CVector target) {
        w->SetCamera(eye, target);
        Render.LoadViewMatrix(w->ViewMatrix);
    }
    void Box(CVector c, float r) {
        CObject3D *o = w->objects[0];
        o->Box[0] = c.x - r, o->Box[1] = c.x + r, o->Box[2] = c.y - r, o->Box[3] = c.y + r;
        o->Box[4] = c.z - r, o->Box[5] = c.z + r;
        CObject3D *a = w->addedObjects[0];
        a->MatrixMode = 0;
        a->Coo = c;
        a->OptimalRadius = MakeVector(0, 0, 0);
        a->OptimalRadiusValue = r;
    }
    // Screen x of a world point, as the tests compute it.
    static float ScreenX(CVector p) {
        const float *v = MatrixElements(Render.viewMatrix), *m = MatrixElements(Render.projectionMatrix);
        float x = p.x * v[0] + p.y * v[4] + p.z * v[8] + v[12];
        float y = p.x * v[1] + p.y * v[5] + p.z * v[9] + v[13];
        float z = p.x * v[2] + p.y * v[6] + p.z * v[10] + v[14];
        return (x * m[0] + y * m[4] + z * m[8] + m[12]) / (x * m[3] + y * m[7] + z * m[11] + m[15]);
    }
};

struct BoxCase {
    const char *what;
    CVector eye, target, centre;
    float r;
    bool visible;
};

TEST(Visibility, BoxCases) {
    const BoxCase cases[] = {
        {"ahead", {0, 0, 0}, {0, 0, 10}, {0, 0, 10}, 1, true},
        {"behind", {0, 0, 0}, {0, 0, 10}, {0, 0, -10}, 1, false},
        {"huge, every corner behind", {0, 0, 0}, {0, 0, 10}, {0, 0, -1001}, 1000, false},
        {"beyond the far distance", {0, 0, 0}, {0, 0, 10}, {0, 0, 20000}, 1, false},
        {"reaching behind the camera", {0, 0, 0}, {0, 0, 10}, {0, 0, -5}, 6, true},
        {"far to the side", {0, 0, 0}, {0, 0, 10}, {500, 0, 10}, 1, false},
        {"camera inside", {0, 0, 0}, {0, 0, 10}, {0, 0, 0.5f}, 1, true},
        {"target inside, camera facing away", {0, 0, 0}, {0, 0, -10}, {0, 0, -10}, 1, true},
    };
    VisibilityScene s({0, 0, 0}, {0, 0, 10});
    for (const BoxCase &c : cases) {
        s.Camera(c.eye, c.target);
        s.Box(c.centre, c.r);
        EXPECT_EQ(s.w->OcclusionWO(0, 0), c.visible) << c.what;
        EXPECT_EQ(s.w->Occlusion(c.centre, c.r), c.visible) << c.what;
        EXPECT_EQ(s.w->OcclusionADDED(0, 0), c.visible) << c.what;
    }
    // The inside tests are strict: a camera exactly on a face of a box that
    // lies wholly behind it counts as outside.
    s.Camera({0, 0, 0}, {0, 0, 10});
    s.w->ZFar = 10000;
    s.Box({0, 0, -20}, 20);  // the z face at 0 holds the camera
    s.w->CameraEye = MakeVector(0, 0, 0);
    EXPECT_TRUE(s.w->OcclusionWO(0, 0));  // corners on the camera plane are not behind
    s.w->objects[0]->Box[5] = -0.001f;    // just behind: not inside, every corner behind
    EXPECT_FALSE(s.w->OcclusionWO(0, 0));
    s.w->objects[0]->Box[5] = 0.001f;     // just around the camera: inside
    EXPECT_TRUE(s.w->OcclusionWO(0, 0));
}

TEST(Visibility, StraddlingTheLeftEdgeAndTheWideWindow) {
    VisibilityScene s({0, 0, 0}, {0, 0, 10}, 160, 100);
    // Find a world x whose screen |x| is 1.3 at depth 10.
    float lo = 0, hi = 100;
    for (int k = 0; k < 60; k++) {
        float mid = (lo + hi) / 2;
        (std::fabs(VisibilityScene::ScreenX({mid, 0, 10})) < 1.3f ? lo : hi) = mid;
    }
    const CVector c = MakeVector(lo, 0, 10);
    const float r = 0.02f * lo;
    for (int i = 0; i < 8; i++) {
        CVector q = c + MakeVector(i & 1 ? r : -r, i & 2 ? r : -r, i & 4 ? r : -r);
        float sx = std::fabs(VisibilityScene::ScreenX(q));
        ASSERT_GT(sx, 1.0f);
        ASSERT_LT(sx, 1.6f);
    }
    s.Box(c, r);
    EXPECT_TRUE(s.w->OcclusionADDED(0, 0));  // horizontal bound 1.6
    EXPECT_FALSE(s.w->OcclusionWO(0, 0));    // bound 1
    // Half of a box across the edge: visible with either bound.
    s.Box(MakeVector(c.x * (1 / 1.3f), 0, 10), 0.3f * lo);
    EXPECT_TRUE(s.w->OcclusionWO(0, 0));
}

TEST(Visibility, ShadowFarTestAndPlacement) {
    VisibilityScene s({0, 0, 0}, {0, 0, 10});
    s.w->ZFarShadows = 100;
    CMatrix id;
    id.Id();
    EXPECT_TRUE(s.w->OcclusionShadows(MakeVector(0, 0, 100), id));
    EXPECT_FALSE(s.w->OcclusionShadows(MakeVector(0, 0, 100.5f), id));
    EXPECT_TRUE(s.w->OcclusionShadows(MakeVector(0, 0, -1e6f), id));  // behind the centre
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(s.w->OcclusionShadows(MakeVector(nan, 0, 0), id));
    // The shadow test of a sphere uses the shadow far distance.
    s.w->ZFar = 10000;
    EXPECT_FALSE(s.w->OcclusionShd(MakeVector(0, 0, 500), 1));
    EXPECT_TRUE(s.w->Occlusion(MakeVector(0, 0, 500), 1));
    // An added object placed by its matrix is tested where the matrix puts it.
    s.Box({0, 0, -50}, 1);
    CObject3D *a = s.w->addedObjects[0];
    a->MatrixMode = 512;
    a->World.Id();
    a->World.Translation(0, 0, 10);
    EXPECT_TRUE(s.w->OcclusionADDED(0, 0));
    EXPECT_TRUE(s.w->OcclusionM(a, 0));
    a->MatrixMode = 0;
    EXPECT_FALSE(s.w->OcclusionADDED(0, 0));
}

// ---------------------------------------------------------------------------
// Sun tests.

struct SunScene {
    WOX *w = SharedScene();
    CBSPLight *sun = nullptr;
    std::vector<CVegetal *> plants;
    std::vector<CVegetalParams *> params;
    std::vector<uint8_t> map;
    std::vector<uint8_t> grid;
    SunScene() {
        w->nbObjects = 1;
        w->DayLightVector = MakeVector(0, 1, 0);  // the sun is up (smaller y)
        w->ApproximateVegetalShadows = 0;
        for (int a = 0; a < 3; a++) w->ShadowGridSize[a] = -1;
    }
    ~SunScene() {
        w->DayLightBSP = nullptr;
        delete sun;
        for (int i = 0; i < w->nVegetals; i++) {
            w->Vegetals[i][0] = w->Vegetals[i][1] = nullptr;
            w->VegetalShadowData[i] = nullptr;
        }
        w->nVegetals = 0;
        for (CVegetal *v : plants) delete v;
        for (CVegetalParams *p : params) delete p;
        w->ShadowGrid = nullptr;
        for (int a = 0; a < 3; a++) w->ShadowGridSize[a] = -1;
    }
    // A sun tree whose only tree is one leaf, lit or not.
    void Sun(bool lit) {
        sun = new CBSPLight;
        CBSPLightNode *leaf = new CBSPLightNode;
        leaf->Type = lit ? 1 : 0;
        sun->Trees.Add(leaf);
        w->DayLightBSP = sun;
    }
    // A casting plant at pos whose leaves fill a box of half side 1 about
    // it (the whole plant reaches 3 units lower), and an 8 x 8 shadow map of
    // one value.
    CVegetal *Plant(CVector pos, uint8_t value) {
        CVegetal *v = new CVegetal;
        CVegetalParams *p = new CVegetalParams;
        p->Param1 = 1.0f;
        v->Params = p;
        v->Position = pos;
        v->LeafMin = MakeVector(-1, -1, -1);
        v->LeafMax = MakeVector(1, 1, 1);
        v->PlantMin = MakeVector(-1, -1, -1);
        v->PlantMax = MakeVector(1, 4, 1);
        plants.push_back(v);
        params.push_back(p);
        const int i = w->nVegetals++;
        w->Vegetals[i][0] = w->Vegetals[i][1] = v;
        map.assign(64, value);
        w->VegetalShadowData[i] = map.data();
        w->VegetalShadowSizes[i] = 8;
        return v;
    }
};

TEST(SunTest, NoObjectsNoSunTreeAndTheTree) {
    SunScene s;
    CVector p = MakeVector(0, 0, 0);
    EXPECT_TRUE(s.w->ExteriorLighted(p));  // no sun tree
    s.Sun(false);
    EXPECT_FALSE(s.w->ExteriorLighted(p));
    s.w->nbObjects = 0;
    EXPECT_TRUE(s.w->ExteriorLighted(p));  // no world object
}

TEST(SunTest, TwentyUnitRuleAndMapThreshold) {
    SunScene s;
    s.Sun(true);
    const CVector p = MakeVector(3, 0, 4);
    CVegetal *v = s.Plant(p - MakeVector(0, 20, 0), 255);  // exactly 20 units up
    s.w->ApproximateVegetalShadows = 1;
    CVector q = p;
    EXPECT_TRUE(s.w->ExteriorLighted(q)) << "a plant 20 units away is ignored";
    v->Position = p - MakeVector(0, 19.5f, 0);
    EXPECT_FALSE(s.w->ExteriorLighted(q));
    EXPECT_TRUE(s.w->ShadowedByVegetalsGruge(0, p, 0));
    // Not a casting plant.
    v->Params->Param1 = 0;
    EXPECT_TRUE(s.w->ExteriorLighted(q));
    v->Params->Param1 = 1;
    // The shadow map: the point falls on the map's centre pixel (4, 4).
    s.w->ApproximateVegetalShadows = 0;
    struct { uint8_t value; bool shadowed; } table[] = {{255, true}, {129, true}, {128, false}, {0, false}};
    for (auto &c : table) {
        s.map.assign(64, 0);
        s.map[4 * 8 + 4] = c.value;
        EXPECT_EQ(s.w->ShadowedByVegetals(0, p, 3), c.shadowed) << int(c.value);
        EXPECT_EQ(s.w->ExteriorLighted(q), !c.shadowed) << int(c.value);
    }
    // Only that pixel counts.
    s.map.assign(64, 255);
    s.map[4 * 8 + 4] = 0;
    EXPECT_FALSE(s.w->ShadowedByVegetals(0, p, 3));
    // A point whose sun ray misses the box is never tested against the map.
    EXPECT_FALSE(s.w->ShadowedByVegetals(0, p + MakeVector(5, 0, 0), 3));
}

// The plant tests take the second box, the leaves: a sun ray that passes
// only by the trunk of a 10-unit tree whose crown fills its top 4 units
// leaves the point lit.
TEST(SunTest, PlantBoxIsTheLeafBox) {
    struct Row {
        const char *what;
        CVector point;
        bool shadowed;
    };
    const Row rows[] = {
        {"ray by the trunk only", MakeVector(3, 0, 0), false},
        {"ray through the crown", MakeVector(7, 0, 0), true},
    };
    for (const Row &r : rows) {
        SunScene s;
        s.Sun(true);
        s.w->DayLightVector = MakeVector(1, 1, 0);
        s.w->DayLightVector.Normalise();
        CVegetal *v = s.Plant(MakeVector(0, 0, 0), 255);
        v->LeafMin = MakeVector(-2, -10, -2);
        v->LeafMax = MakeVector(2, -6, 2);
        v->PlantMin = MakeVector(-2, -10, -2);
        v->PlantMax = MakeVector(2, 0, 2);
        s.w->ApproximateVegetalShadows = 1;
        CVector q = r.point;
        EXPECT_EQ(s.w->ShadowedByVegetalsGruge(0, r.point, 0), r.shadowed) << r.what;
        EXPECT_EQ(s.w->ExteriorLighted(q), !r.shadowed) << r.what;
    }
}

TEST(SunTest, IntersectQuadCases) {
    // Corners in the order of a plant box's +z face: (xmin, ymax), (xmax,
    // ymax), (xmax, ymin), (xmin, ymin).
    const CVector c0 = MakeVector(0, 1, 0), c1 = MakeVector(1, 1, 0), c2 = MakeVector(1, 0, 0),
                  c3 = MakeVector(0, 0, 0), n = MakeVector(0, 0, 1);
    struct { const char *what; CVector a, b; bool hit; } table[] = {
        {"through the middle", {0.5f, 0.5f, -1}, {0.5f, 0.5f, 1}, true},
        {"outside the quad", {1.5f, 0.5f, -1}, {1.5f, 0.5f, 1}, false},
        {"one end on the plane", {0.5f, 0.5f, 0}, {0.5f, 0.5f, 1}, false},
        {"both ends on one side", {0.5f, 0.5f, 1}, {0.5f, 0.5f, 2}, false},
        {"on an edge", {1, 0.5f, -1}, {1, 0.5f, 1}, true},
    };
    for (auto &c : table) EXPECT_EQ(WOX::IntersectQuad(c.a, c.b, c0, c1, c2, c3, n), c.hit) << c.what;
}

TEST(SunTest, GridCellsAndLights) {
    SunScene s;
    s.Sun(false);
    // 2 x 2 x 2 cells of one unit from the origin.
    s.grid = {1, 0, 0, 0, 0, 0, 0, 3};
    s.w->ShadowGrid = s.grid.data();
    for (int a = 0; a < 3; a++) s.w->ShadowGridSize[a] = 2, s.w->ShadowGridScale[a] = 1;
    s.w->ShadowGridOrigin = MakeVector(0, 0, 0);
    CVector inside = MakeVector(0.5f, 0.5f, 0.5f), far = MakeVector(1e9f, 1e9f, 1e9f);
    CVector below = MakeVector(-1e9f, -5, -1e30f);
    EXPECT_TRUE(s.w->ExteriorLighted(inside));  // grid, not the unlit tree
    EXPECT_TRUE(s.w->ExteriorLighted(far));     // border cell 7
    EXPECT_TRUE(s.w->ExteriorLighted(below));   // border cell 0
    EXPECT_EQ(s.w->ShadowGridCell(far), 7);
    EXPECT_EQ(s.w->ShadowGridCell(MakeVector(1.5f, 0.2f, 0.2f)), 1);
    EXPECT_EQ(s.w->ShadowGridCell(MakeVector(0.2f, 1.5f, 0.2f)), 2);
    EXPECT_EQ(s.w->ShadowGridCell(MakeVector(0.2f, 0.2f, 1.5f)), 4);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(s.w->ShadowGridCell(MakeVector(nan, nan, nan)), 0);
    CVector cell1 = MakeVector(1.5f, 0.2f, 0.2f);
    EXPECT_FALSE(s.w->ExteriorLighted(cell1));
    // Lights: cell 7 has bits 0 and 1; the object's lights 5, 5, 9.
    int32_t *L = s.w->objects[0]->Lights;
    L[0] = 5, L[1] = 5, L[2] = 9;
    EXPECT_TRUE(s.w->ArrayBoxesLightedLightWO(0, far, 5));   // first match: bit 1
    EXPECT_FALSE(s.w->ArrayBoxesLightedLightWO(0, far, 9));  // bit 3
    EXPECT_FALSE(s.w->ArrayBoxesLightedLightWO(0, far, 4));
    EXPECT_FALSE(s.w->ArrayBoxesLightedLight(far, 5));
    // A grid with a size of 0 is absent: the tree answers again.
    s.w->ShadowGridSize[1] = 0;
    EXPECT_EQ(s.w->ShadowGridCell(inside), -1);
    EXPECT_FALSE(s.w->ExteriorLighted(inside));
    EXPECT_FALSE(s.w->ArrayBoxesLighted(inside));
    s.w->ShadowGridSize[1] = -3;
    EXPECT_FALSE(s.w->ArrayBoxesLightedLightWO(0, far, 5));
}

}  // namespace
