// The scene query built-ins: ray queries and texel probes, proximity and
// tags, ball, height and collision tests, names and scene clean-up, and 3D
// pointer picking. Each group runs as one script on a scene built in code,
// interpreted and with native code, with the same results both ways.
#include "tests/script/builtins_scene_fixture.h"

#include "app/main_init.h"
#include "frame/frame_draw.h"
#include "builtins/builtins_hosts.h"
#include "builtins/builtins_rays.h"
#include "script/named_values.h"
#include "tests/script/embree_oracle.h"

#include <cmath>
#include <random>

namespace {

// A mesh of the given triangles (corners in order), its own vertices per
// triangle, normals along (P2 - P0) x (P1 - P0).
CObject3D *Triangles(const std::vector<CVector> &corners, int nt = 0) {
    // Integer division drops corners that do not fill a triangle. Six corners give n = 2, with
    // vertices 0 to 2 for face 0 and 3 to 5 for face 1. Faces share no vertex, so the storage
    // order of the faces is exactly the order of the corners in the call, and tests on "first face
    // in storage order" depend on that.
    CObject3D *o = new CObject3D;
    const int n = (int)corners.size() / 3;
    o->Init(3 * n, n);
    for (int i = 0; i < 3 * n; i++) {
        o->Vertices[i] = CVertex();
        o->Vertices[i].Stok = corners[i];
    }
    for (int f = 0; f < n; f++) {
        o->Faces[f] = CFace();
        o->Faces[f].Init(3 * f, 3 * f + 1, 3 * f + 2);
        // The texture number is cut to 16 bits here, so callers must pass one that fits int16_t.
        o->Faces[f].nT = (int16_t)nt;
    }
    o->SetFaces();
    o->CalculateNormals(-1);
    // With no offset and no turn, the corners passed in are also the world positions once
    // Calculate has run.
    o->Coo = o->Rot = V3(0, 0, 0);
    strcpy(o->Name, "OBJ");
    return o;
}

// A square floor of side `size` at height y (n x n cells), its faces turned
// towards -y (up in the scene), texture nt.
CObject3D *Floor(float y, float size, int n, int nt) {
    // The grid is flipped first and its normals are computed afterwards, since they follow the
    // corner order. The ball test relies on the result: it reads a normal of y = -1 on such a
    // floor.
    CObject3D *o = new CObject3D;
    o->Grid(size, size, n);
    o->InverseOrientation();
    o->CalculateNormals(-1);
    for (int f = 0; f < o->nFaces; f++) o->Faces[f].nT = (int16_t)nt;
    o->Coo = V3(0, y, 0);
    o->Rot = V3(0, 0, 0);
    return o;
}

// A cube centred on `at`: side 2 at (30, 0, 0) has its faces at y -1 and 1. World positions and
// the world box are not computed here, so scenes that query them straight away wrap the call in
// Ready.
CObject3D *Box(const CVector &at, float side) {
    CObject3D *o = new CObject3D;
    o->Cube(side, side, side);
    o->Coo = at;
    o->Rot = V3(0, 0, 0);
    return o;
}

// World positions and the world box from them.
CObject3D *Ready(CObject3D *o) {
    // The box loop below reads Calc, so the world positions have to be computed first. Calling
    // this again after SetBox would replace the hand-made box.
    o->Calculate();
    // The box starts inside out so that the first vertex replaces both ends on every axis. A mesh
    // without vertices would keep a minimum above its maximum.
    for (int a = 0; a < 3; a++) {
        o->Box[2 * a] = 1e30f;
        o->Box[2 * a + 1] = -1e30f;
    }
    for (int i = 0; i < o->nVertices; i++) {
        const float c[3] = {o->Vertices[i].Calc.x, o->Vertices[i].Calc.y, o->Vertices[i].Calc.z};
        for (int a = 0; a < 3; a++) {
            if (c[a] < o->Box[2 * a]) o->Box[2 * a] = c[a];
            if (c[a] > o->Box[2 * a + 1]) o->Box[2 * a + 1] = c[a];
        }
    }
    return o;
}

// Overrides the world box without touching the vertices, which lets a test place the box and the
// faces in different spots. It uses the layout Ready writes, minimum then maximum for x, y and z,
// and must come after Ready.
void SetBox(CObject3D *o, float x0, float x1, float y0, float y1, float z0, float z1) {
    const float b[6] = {x0, x1, y0, y1, z0, z1};
    memcpy(o->Box, b, sizeof b);
}

// The text goes through "%s", so percent signs in a name are stored as they are: "100%d%s" stays
// seven characters. A name too long for the field is cut and still terminated.
void Name(CObject3D *o, const char *name) { snprintf(o->Name, sizeof o->Name, "%s", name); }

// Fixture for tests that work on global query state: tags, the last hit record, the pointer pick
// and the texel probe. It resets that state before and after each test, so results do not depend
// on the order in which tests run.
class SceneQueries : public SceneBuiltins {
protected:
    void SetUp() override {
        SceneBuiltins::SetUp();
        ResetQueries();
    }
    void TearDown() override {
        ResetQueries();
        // Tests point slot 5 at their own static pixel arrays, so the slot goes back to its
        // default before the base class tears the scene down.
        Scene.textures[5] = TextureSlot();
        SceneBuiltins::TearDown();
    }

    // Puts the query globals at known values. Most scene callbacks call it again, because tags,
    // hit records and visibility flags changed by one run of a script would otherwise leak into
    // the next.
    static void ResetQueries() {
        memset(tagworld, 0, sizeof tagworld);
        memset(tagadded, 0, sizeof tagadded);
        for (int32_t &t : textures_test) t = 1;
        script_vpointI = script_vnormalI = script_vresultI = V3(0, 0, 0);
        // -1 stands for "no object" and "no face" in the hit record, so index 0 can be told from
        // no hit.
        script_vfaceI = script_vworldI = script_vaddedI = -1;
        INTERSECT_UP = 1.0f;
        INTERSECT_DOWN = 100.0f;
        TAGWOBYNAME = TAGADDBYNAME = -1;
        OBJECT_At = FACE_At = -1;
        WOADD_At = 0;
        Pointer_At = V3(0, 0, 0);
        TexCoord = MakeVector2(0, 0);
        TexR = TexG = TexB = TexA = 0;
        // memset fills bytes with 1, which gives flags of value 1 only as long as the elements are
        // one byte wide. A wider element type would need a loop here.
        memset(Scene.AddedVisible, 1, sizeof Scene.AddedVisible);
        memset(Scene.WorldVisible, 1, sizeof Scene.WorldVisible);
        memset(Scene.AddedAnimated, 0, sizeof Scene.AddedAnimated);
        memset(Scene.WorldAnimated, 0, sizeof Scene.WorldAnimated);
        memset(Scene.AddedLightActive, 0, sizeof Scene.AddedLightActive);
        // The light culling test counts on this 10,000: it places one light 10,010 from the eye to
        // be just too far.
        Scene.ZFar = Scene.ZFarShadows = 10000.0f;
        ZFARGLOW = 10000.0f;
    }

    // The position in the list becomes the index the scripts use. Table slots past the new count
    // are left as they were; only the count hides them.
    static void World(std::vector<CObject3D *> objects) {
        for (size_t i = 0; i < objects.size(); i++) Scene.objects[i] = objects[i];
        Scene.nbObjects = (int)objects.size();
    }
    static void Added(std::vector<CObject3D *> objects) {
        for (size_t i = 0; i < objects.size(); i++) Scene.addedObjects[i] = objects[i];
        Scene.nbAddedObjects = (int)objects.size();
    }
};

// Appends 12 floats: point, normal and result vectors, then face, world and added index. Taking
// the whole record shows a stray write to a field that the script itself does not read.
void PushRecord(std::vector<float> &out) {
    PushVector(out, script_vpointI);
    PushVector(out, script_vnormalI);
    PushVector(out, script_vresultI);
    out.push_back((float)script_vfaceI);
    out.push_back((float)script_vworldI);
    out.push_back((float)script_vaddedI);
}

}  // namespace

// ---------------------------------------------------------------------------
// Ray queries and texel probes.

TEST_F(SceneQueries, RayQueriesScript) {
    // v is the start of the segment and w the offset to its end, not the end point: v.x = 30 with
    // w.x = 0 is a vertical segment. The first segment starts at y = 0 on the plane of floor 5,
    // which does not count as a hit, or index 5 would win over floor 1 at y 20.
    const char *body =
        // Two floors on one vertical segment: the higher index wins.
        "  v.x = 1.0; v.y = 0.0; v.z = 1.0; w.x = 0.0; w.y = 30.0; w.z = 0.0;\n"
        "  k[0] = intersection(v, w, u); r[0] = u.x; r[1] = u.y; r[2] = u.z;\n"
        "  k[1] = intersectionWO(0, v, w, u); r[3] = u.y;\n"
        "  k[2] = intersectionWO(-1, v, w, u); k[3] = intersectionWO(99, v, w, u);\n"
        // A segment ending on the plane of floor 0 does not reach it.
        "  r[4] = distanceTo(0, 1.0, 0.0, 1.0, 0.0, 10.0, 0.0);\n"
        "  r[5] = distanceTo(0, 1.0, 0.0, 1.0, 0.0, 12.0, 0.0);\n"
        "  r[6] = distanceTo(-1, 1.0, 0.0, 1.0, 0.0, 12.0, 0.0);\n"
        "  k[4] = textureBetween(0, 1.0, 0.0, 1.0, 0.0, 12.0, 0.0);\n"
        "  k[5] = isColliding(-1, 1.0, 0.0, 1.0, 0.0, 12.0, 0.0);\n"
        "  k[6] = textureBetween(0, 1.0, 0.0, 1.0, 0.0, 5.0, 0.0);\n"
        // The first face in storage order, though the other is nearer.
        "  v.x = 50.0; v.y = 0.0; v.z = 0.0; w.x = 0.0; w.y = 30.0; w.z = 0.0;\n"
        "  k[7] = intersectionWO(2, v, w, u); r[7] = u.y;\n"
        "  getI(2, u); r[8] = u.y; r[9] = getIY(2); getNormalI(2, u); r[10] = u.y;\n"
        "  r[11] = getIY(-3);\n"
        // The added table.
        "  v.x = 30.0; v.y = -10.0; v.z = 0.0; w.x = 0.0; w.y = 20.0; w.z = 0.0;\n"
        "  k[8] = intersectionAdditionnals(v, w, u); r[12] = u.y;\n"
        "  k[9] = intersectionWOADD(0, v, w, u); r[13] = getIYAdded(0);\n"
        "  getIAdded(0, u); r[14] = u.y; getNormalIAdded(0, u); r[15] = u.y;\n"
        "  r[16] = getIXAdded(0); r[17] = getIZAdded(0); r[18] = getIX(0); r[19] = getIZ(0);\n"
        // Nearest shown added object: hidden 0, ties keep the lower index,
        // far objects are not found.
        "  k[10] = addedCloserCoo(100.0, 0.0, 0.0);\n"
        "  k[11] = addedCloserCoo(0.0, 500000.0, 0.0);\n"
        // Inside tests: plain before exterior, then exterior by x-z alone.
        "  k[12] = insideOf(200.5, 0.5, 0.5); k[13] = insideOf(203.0, 0.5, 0.5);\n"
        "  k[14] = insideOf(203.0, -50.0, 0.5); k[15] = insideOf(300.0, 0.0, 0.0);\n"
        // Dropping objects.
        "  k[16] = placeAddedOn(0, 4, 50.0); k[17] = placeAddedOn(0, 99, 50.0);\n"
        "  k[18] = placeObjectOn(0, -1, 5.0); k[19] = placeObjectOn(0, 1, 15.0);\n"
        "  k[20] = placeObjectOn(1, 6, 5.0);\n"
        // Texel probes on a floor at y = 0: a corner at u = 0, an edge at
        // u = 1.25.
        "  v.x = -2.0; v.y = -1.0; v.z = -2.0; w.x = 0.0; w.y = 2.0; w.z = 0.0;\n"
        "  k[21] = intersectionWO(5, v, w, u); k[22] = getMappingInfos(5);\n"
        "  getValueMICoord(u); r[20] = u.x; r[21] = u.y;\n"
        "  k[23] = getValueMIR(); k[24] = getValueMIG(); k[25] = getValueMIB(); k[26] = getValueMIA();\n"
        "  v.x = 0.0;\n"
        "  k[27] = intersectionWO(5, v, w, u); k[28] = getMappingInfos(5);\n"
        "  getValueMICoord(u); r[22] = u.x; k[29] = getValueMIR(); k[30] = getValueMIG();\n"
        "  getValueMIColor(u); r[23] = u.x; r[24] = u.y; r[25] = u.z; r[26] = getValueMIAlpha();\n"
        // A missed object keeps the probe's values; a face without texture
        // slot keeps the colour.
        "  k[31] = getMappingInfos(99); k[32] = getMappingInfosAdded(0); k[33] = getValueMIR();\n";
    // The second argument builds the scene before a run of the script, and the third collects
    // scene values into out.state after it. The script moves objects, so the scene has to be
    // rebuilt for the other run.
    SceneRun run = RunSceneBothWays(
        body,
        [] {
            ClearObjects();
            ResetQueries();
            // Face 0 lies below face 1: the segment meets face 1 first.
            CObject3D *two = Triangles({V3(48, 20, -2), V3(52, 20, -2), V3(50, 20, 2), V3(48, 8, -2), V3(52, 8, -2),
                                        V3(50, 8, 2)});
            // Both boxes keep their faces at the origin, while SetBox moves their world boxes out
            // to x near 200. insideOf therefore has to answer from the world box. The point 200.5
            // lies in both boxes and gives 3, the plain one; 203 lies only in the exterior one and
            // gives 4, even at y -50.
            CObject3D *plain = Box(V3(0, 0, 0), 1), *exterior = Box(V3(0, 0, 0), 1);
            Ready(plain);
            Ready(exterior);
            plain->Env = 1;
            SetBox(plain, 200, 201, 0, 1, 0, 1);
            exterior->Env = 2;
            SetBox(exterior, 199, 205, 0, 1, 0, 1);
            CObject3D *probe = Ready(Floor(0, 4, 1, 5));
            // The floor spans x -2 to 2, so u runs from 0 to 1 before scaling. At x = 0 it is 0.5,
            // and 0.5 * 2.5 = 1.25, a coordinate past 1 that has to wrap.
            probe->ScaleMappingCoordinate(2.5f, 1.0f);
            // This box hangs at y -30, at least 40 away from the floors, so the 5.0 given to
            // placeObjectOn does not bring it down: the call returns 0 and Coo.y stays -30.
            CObject3D *moved = Ready(Box(V3(2, -30, 2), 2));
            // The script addresses these by position: floors 0 and 1, the two triangles 2, the
            // plain box 3, the exterior box 4, the probe floor 5 and the moved box 6. Adding an
            // object in the middle would shift every index after it.
            World({Ready(Floor(10, 20, 2, 3)), Ready(Floor(20, 20, 2, 4)), Ready(two), plain, exterior, probe,
                   moved});
            CObject3D *added0 = Ready(Box(V3(30, 0, 0), 2));
            for (int f = 0; f < added0->nFaces; f++) added0->Faces[f].nT = 200;
            // Seen from x = 100, object 1 is nearest at distance 1 but hidden, and objects 2 and 3
            // are both 2 away, so 2 is expected. The query at y 500,000 is about half a million
            // from everything and finds nothing. Object 4 is the one dropped onto floor 0.
            Added({added0, Box(V3(101, 0, 0), 1), Box(V3(102, 0, 0), 1), Box(V3(98, 0, 0), 1),
                   Ready(Box(V3(2, 0, 2), 2)), Box(V3(0, 1000000, 0), 1)});
            Scene.AddedVisible[1] = 0;
            // Texture slot 5: 4 x 2 texels, texel (x, y) = (10 x, 20 y + 1, 7, 255 - x).
            TextureSlot &t = Scene.textures[5];
            t.used = 1;
            t.width = 4;
            t.height = 2;
            // Static because the slot keeps the pointer after this callback has returned, while
            // the script that reads the texels runs later.
            static uint8_t pixels[4 * 2 * 4];
            for (int y = 0; y < 2; y++)
                for (int x = 0; x < 4; x++) {
                    uint8_t *p = pixels + 4 * (y * 4 + x);
                    p[0] = (uint8_t)(10 * x), p[1] = (uint8_t)(20 * y + 1), p[2] = 7, p[3] = (uint8_t)(255 - x);
                }
            t.pixels = pixels;
        },
        [](SceneRun &out) {
            // Nine floats in the order added 4, world 1, world 6, so their heights are state[1],
            // state[4] and state[7].
            PushVector(out.state, Scene.addedObjects[4]->Coo);
            PushVector(out.state, Scene.objects[1]->Coo);
            PushVector(out.state, Scene.objects[6]->Coo);
            // The pixels belong to the static array, not to the slot, so the slot lets go of them
            // once the run is over.
            Scene.textures[5].pixels = nullptr;
        });
    const auto &k = run.k;
    const auto &r = run.r;
    EXPECT_EQ(k[0], 1);
    EXPECT_FLOAT_EQ(r[0], 1.0f);
    EXPECT_FLOAT_EQ(r[1], 20.0f);
    EXPECT_FLOAT_EQ(r[2], 1.0f);
    EXPECT_EQ(k[1], 1);
    EXPECT_FLOAT_EQ(r[3], 10.0f);
    EXPECT_EQ(k[2], 0);
    EXPECT_EQ(k[3], 0);
    // The segment from y 0 to 10 stops on the plane of floor 0 and reports -1; two units more and
    // the same floor is found at distance 10.
    EXPECT_FLOAT_EQ(r[4], -1.0f);
    EXPECT_FLOAT_EQ(r[5], 10.0f);
    EXPECT_FLOAT_EQ(r[6], -1.0f);
    EXPECT_EQ(k[4], 3);
    EXPECT_EQ(k[5], -1);
    EXPECT_EQ(k[6], -1);
    EXPECT_EQ(k[7], 1);
    EXPECT_FLOAT_EQ(r[7], 20.0f);  // face 0, the farther one
    EXPECT_FLOAT_EQ(r[8], 20.0f);
    EXPECT_FLOAT_EQ(r[9], 20.0f);
    EXPECT_FLOAT_EQ(std::fabs(r[10]), 1.0f);
    EXPECT_FLOAT_EQ(r[11], 0.0f);
    // Here 0 is the index of the object that was hit, not a sign of a miss: u receives a point on
    // the box's face. The box spans y -1 to 1 and storage order decides which face is reported,
    // hence the absolute value in the next check.
    EXPECT_EQ(k[8], 0);
    EXPECT_FLOAT_EQ(std::fabs(r[12]), 1.0f);
    EXPECT_EQ(k[9], 1);
    EXPECT_FLOAT_EQ(r[13], r[12]);
    EXPECT_FLOAT_EQ(r[14], r[12]);
    EXPECT_FLOAT_EQ(std::fabs(r[15]), 1.0f);
    EXPECT_FLOAT_EQ(r[16], 30.0f);
    EXPECT_FLOAT_EQ(r[17], 0.0f);
    // Read after queries on object 2 and on the added table. Each object holds its own last hit,
    // so world object 0 still reports x = 1 and z = 1.
    EXPECT_FLOAT_EQ(r[18], 1.0f);
    EXPECT_FLOAT_EQ(r[19], 1.0f);
    EXPECT_EQ(k[10], 2) << "hidden 1 skipped, 2 and 3 tie at 2: the lower wins";
    EXPECT_EQ(k[11], -1);
    EXPECT_EQ(k[12], 3);
    EXPECT_EQ(k[13], 4);
    EXPECT_EQ(k[14], 4);
    EXPECT_EQ(k[15], -1);
    EXPECT_EQ(k[16], 1);
    EXPECT_EQ(k[17], 0);
    EXPECT_EQ(k[18], 0);
    EXPECT_EQ(k[19], 1);
    EXPECT_EQ(k[20], 0);
    ASSERT_EQ(run.state.size(), 9u);
    // The box has side 2 and comes to rest with its face at +1 on the floor at y 10, so its centre
    // ends at 10 - 1 = 9. Its x and z stay at 2.
    EXPECT_FLOAT_EQ(run.state[1], 9.0f) << "rest y -1 .. 1 above a floor hit at 10";
    EXPECT_FLOAT_EQ(run.state[0], 2.0f);
    EXPECT_FLOAT_EQ(run.state[2], 2.0f);
    EXPECT_FLOAT_EQ(run.state[4], 10.0f) << "floor 1 (rest y 0) dropped onto floor 0";
    EXPECT_FLOAT_EQ(run.state[7], -30.0f);
    EXPECT_EQ(k[21], 1);
    EXPECT_EQ(k[22], 1) << "a face whose plane holds the origin";
    EXPECT_FLOAT_EQ(r[20], 0.0f);
    EXPECT_FLOAT_EQ(r[21], 0.0f);
    // A coordinate of 0 falls under the rule for values not above 0: column 4 - 1 - 0 = 3 gives
    // red 10 * 3 = 30, and row 2 - 1 - 0 = 1 gives green 20 * 1 + 1 = 21.
    EXPECT_EQ(k[23], 30) << "u = 0 reads the last column";
    EXPECT_EQ(k[24], 21) << "v = 0 reads the last row";
    EXPECT_EQ(k[25], 7);
    EXPECT_EQ(k[26], 252) << "alpha 255 - 3 of the last column";
    EXPECT_EQ(k[27], 1);
    EXPECT_EQ(k[28], 1);
    EXPECT_FLOAT_EQ(r[22], 1.25f);
    // trunc(1.25 * 4) = 5 and 5 mod 4 = 1, so red is 10 * 1 and alpha is 255 - 1 = 254, which is
    // the value checked below as a fraction of 255.
    EXPECT_EQ(k[29], 10) << "u = 1.25 on 4 texels reads column 1";
    EXPECT_EQ(k[30], 21) << "v = 0 again reads the last row";
    EXPECT_NEAR(r[23], 10.0f / 255.0f, 1e-6);
    EXPECT_NEAR(r[24], 21.0f / 255.0f, 1e-6);
    EXPECT_NEAR(r[25], 7.0f / 255.0f, 1e-6);
    EXPECT_NEAR(r[26], 254.0f / 255.0f, 1e-6);
    EXPECT_EQ(k[31], 0);
    EXPECT_EQ(k[32], 1) << "added 0 was hit; its texture 0 slot is empty";
    EXPECT_EQ(k[33], 10) << "an empty slot keeps the colour";
}

// Inside tests of the formula language on two boxes, and the light
// references of world and added objects.
TEST_F(SceneQueries, InsideTestsAndLightReferencesScript) {
    // The last argument picks an object. With -1 the objects are tested together, so World(0.5,
    // 0.2, -0.3, -1) is 1 because object 0 holds the point. Index 7 and index -2 give 0, although
    // Added(10.2, 0.1, 0.0) with index 0 is inside.
    const char *body =
        "  r[0] = World(0.5, 0.2, -0.3, 0); r[1] = World(5.0, 0.0, 0.0, 0); r[2] = World(0.5, 0.2, -0.3, -1);\n"
        "  r[3] = World(0.5, 0.2, -0.3, 1); r[4] = World(0.5, 0.2, -0.3, 7);\n"
        "  r[5] = Added(10.2, 0.1, 0.0, 0); r[6] = Added(0.5, 0.2, -0.3, -1); r[7] = Added(10.2, 0.1, 0.0, -2);\n"
        "  r[8] = Scene(10.2, 0.1, 0.0); r[9] = Scene(0.5, 0.2, -0.3); r[10] = Scene(20.0, 0.0, 0.0);\n"
        "  r[11] = World(1.5, 0.0, 0.0, 0); r[12] = World(0.0, 0.0, 1.5, -1);\n"
        // The centre's lines cross each face on its diagonal: both triangles
        // count the crossing and the run of equal signs collapses.
        "  r[13] = World(0.0, 0.0, 0.0, 0);\n"
        "  k[0] = getLightWorld(0, 3); k[1] = getLightWorld(0, 16); k[2] = getLightWorld(5, 0);\n"
        "  k[3] = getLightAdded(0, 3); k[4] = getLightAdded(1, 3); k[5] = getLightAdded(-1, 0);\n";
    SceneRun run = RunSceneBothWays(body, [] {
        ClearObjects();
        CObject3D *w = Ready(Box(V3(0, 0, 0), 2.0f));
        w->Env = 0;  // mode 1
        // Every light reference is set to -1 first, so the 7 in slot 3 can only come from the slot
        // that was asked for.
        for (int32_t &l : w->Lights) l = -1;
        w->Lights[3] = 7;
        CObject3D *far = Ready(Box(V3(30, 0, 0), 2.0f));
        far->Env = 1;  // mode 0
        World({w, far});
        CObject3D *a = Ready(Box(V3(10, 0, 0), 1.0f));
        // An added object has its light looked up through the world object that contains it: added
        // 0 names world 0 and so gets 7 from slot 3. Added 1 has -1, no container, and gets -666,
        // the same answer as an index out of range.
        a->ContainingWorld = 0;
        CObject3D *b = Ready(Box(V3(-10, 0, 0), 1.0f));
        b->ContainingWorld = -1;
        Added({a, b});
    });
    const float want[14] = {1, 0, 1, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 1};
    for (int i = 0; i < 14; i++) EXPECT_EQ(run.r[(size_t)i], want[i]) << "r[" << i << "]";
    const int lights[6] = {7, -666, -666, 7, -666, -666};
    for (int i = 0; i < 6; i++) EXPECT_EQ(run.k[(size_t)i], lights[i]) << "k[" << i << "]";
}

// The probe's texel index on w texels: trunc(u w) mod w for u above 0,
// else w - 1 - (trunc(-u w) mod w), for negative and large coordinates too.
TEST_F(SceneQueries, ProbeWrapsCoordinates) {
    // Worked on 4 texels: 1.1 gives trunc(4.4) = 4, mod 4 = 0; 7.6 gives 30 mod 4 = 2; -0.3 gives
    // 4 - 1 - 1 = 2; -1.1 gives 4 - 1 - (4 mod 4) = 3. NaN is not above 0, yet column 0 is
    // expected for it.
    struct Case {
        float u;
        int column;
    } cases[] = {{0.0f, 3},  {0.1f, 0},  {0.3f, 1},  {0.99f, 3}, {1.1f, 0}, {-0.01f, 3},
                 {-0.3f, 2}, {-0.25f, 2}, {-1.1f, 3}, {7.6f, 2},  {NAN, 0}};
    static uint8_t pixels[4 * 4];
    // Red is the column plus 1, so column 0 reads as 1 and cannot be mistaken for the 0 that TexR
    // is reset to.
    for (int x = 0; x < 4; x++) pixels[4 * x] = (uint8_t)(x + 1);
    TextureSlot &t = Scene.textures[5];
    t.used = 1;
    t.width = 4;
    t.height = 1;
    t.pixels = pixels;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.u);
        CObject3D *o = Ready(Floor(0, 4, 1, 5));
        // With the same coordinate at every vertex, interpolation gives u wherever the face is
        // hit, so the case tests the wrapping alone.
        for (int i = 0; i < o->nVertices; i++) o->Vertices[i].Map = MakeVector2(c.u, 0.0f);
        World({o});
        // Unlike the script calls, this takes the end point of the segment and not an offset. The
        // hit has to come first, because the probe reads the object's last hit.
        ASSERT_TRUE(o->IntersectObjet(V3(0.5f, -1, 0.3f), V3(0.5f, 1, 0.3f), V3(0.5f, -1, 0.3f)));
        Variable p[16];
        p[0].int_value = 0;
        EXPECT_EQ(script_get_mapping_infos(p), 1);
        EXPECT_EQ(TexR, c.column + 1);
        ClearObjects();
    }
    t.pixels = nullptr;
    // Inside a face the coordinates follow the grid's linear mapping.
    for (const CVector &at : {V3(0.5f, 0, -1.2f), V3(-1.7f, 0, 1.1f), V3(1.9f, 0, 0.3f)}) {
        // Texture 200 is used here because these cases look at TexCoord and not at a colour. The
        // floor spans -2 to 2, so x = 0.5 maps to (0.5 + 2) / 4 = 0.625 and z = -1.2 to 0.2.
        CObject3D *o = Ready(Floor(0, 4, 1, 200));
        World({o});
        ASSERT_TRUE(o->IntersectObjet(at - V3(0, 1, 0), at + V3(0, 1, 0), at - V3(0, 1, 0)));
        Variable p[16];
        EXPECT_EQ(script_get_mapping_infos(p), 1);
        EXPECT_NEAR(TexCoord.x, (at.x + 2) / 4, 1e-5f);
        EXPECT_NEAR(TexCoord.y, (at.z + 2) / 4, 1e-5f);
        ClearObjects();
    }
}

// ---------------------------------------------------------------------------
// Proximity, visibility and tags.

TEST_F(SceneQueries, ProximityAndTagsScript) {
    const char *body =
        "  v.x = 0.0; v.y = 0.0; v.z = 0.0;\n"
        "  k[0] = nonVisibleAddedCloser(v);\n"
        "  k[1] = nonVisibleAddedCloserFind(1, -1); k[2] = nonVisibleAddedCloserFind(1, 2);\n"
        "  k[3] = addedTAGCloser(v); k[4] = addedTAGCloserFind(4, -1); k[5] = addedTAGCloserFind(4, 6);\n"
        // A box 1.5 short of the point in x: tagged with the widening of 2,
        // not found by the strict box test.
        "  v.x = 11.5; v.y = 0.5; v.z = 0.5;\n"
        "  k[6] = addedCloser(v); tagWorldCloser(v); tagAddedCloser(v);\n"
        "  k[7] = getTagWorld(0); k[8] = getTagWorld(1); k[9] = getTagAdded(0);\n"
        "  v.x = 9.5; k[10] = addedCloser(v); v.y = 5.0; k[11] = addedCloser(v);\n"
        "  r[0] = angleRotateY(v, 30.0);\n"
        "  v.x = 1.0; v.y = 0.0; v.z = 0.0; r[1] = angleRotateY(v, 90.0);\n"
        "  v.x = 0.0; v.z = 0.0; r[2] = angleRotateY(v, 30.0);\n"
        "  v.x = -3.0; v.z = -1.0; r[3] = angleRotateY(v, 0.0);\n"
        "  v.x = 1.0; v.y = 2.0; v.z = 5.0; r[4] = distanceToAdded(0, v); r[5] = distanceToAdded(-1, v);\n"
        "  setTagWorld(3, 7); setTagAdded(2, 9); setTagAdded(8192, 5); setTagWorld(-1, 5);\n"
        "  k[12] = getTagWorld(3); k[13] = getTagAdded(2); k[14] = getTagAdded(8192);\n"
        "  tagAddedName(\"TAG\", 4); k[15] = getTagAdded(4); k[16] = getTagAdded(5); k[17] = getTagAdded(6);\n"
        "  tagWorldName(\"FLOOR\", 2); k[18] = getTagWorld(1);\n"
        "  k[19] = isAddedVisible(1); k[20] = isAddedVisible(0); k[21] = isWorldVisible(0);\n"
        "  k[22] = isAddedAnimated(3); k[23] = isWorldAnimated(1); k[24] = isAddedVisible(9000);\n"
        // The camera at the origin with identity view and projection: boxes
        // near the axis are on screen, one at x = 50 is not.
        "  setTagAddedVisible(0); k[25] = getTagAdded(2); k[26] = getTagAdded(0); k[41] = getTagAdded(4);\n"
        "  setTagWorld(2, 3); setTagWorldVisible(11); k[27] = getTagWorld(0); k[28] = getTagWorld(2);\n"
        "  setTagAddedOcclusionNonVisible(12); k[29] = getTagAdded(1); k[30] = getTagAdded(3);\n"
        "  setTagWorldOcclusionNonVisible(13); k[31] = getTagWorld(1);\n"
        "  k[32] = testOcclusionWorld(0); k[33] = testOcclusionWorld(2); k[34] = testOcclusionWorld(-1);\n"
        "  k[35] = testOcclusionAdded(0); v.x = 50.0; v.y = 0.0; v.z = 5.0; k[36] = testOcclusion(v, 1.0);\n"
        "  v.x = 0.0; k[37] = testOcclusion(v, 1.0);\n"
        "  v.x = 0.5; v.y = 0.5; v.z = 5.5; k[38] = worldCloser(v);\n"
        "  resetTagAdded(); k[39] = getTagAdded(2); resetTagWorld(); k[40] = getTagWorld(3);\n";
    // Saved once before both runs, because the scene callback replaces Scene.API with Render and
    // the collecting callback has to put the former pointer back after each run.
    C3DAPIBASE *const api = Scene.API;
    SceneRun run = RunSceneBothWays(
        body,
        [] {
            ClearObjects();
            ResetQueries();
            CObject3D *w0 = Box(V3(0, 0, 5), 1), *w1 = Box(V3(0, 0, 5), 1), *w2 = Box(V3(50, 0, 5), 1);
            for (CObject3D *o : {w0, w1, w2}) Ready(o);
            SetBox(w0, 0, 10, 0, 1, 0, 1);  // ends 1.5 short of x = 11.5
            // Widened by 2 this box ends at x 3, well short of 11.5, so world 1 stays untagged
            // while world 0, ending at 10 + 2 = 12, is tagged.
            SetBox(w1, 0, 1, 0, 1, 0, 1);
            Name(w1, "FLOOR");
            World({w0, w1, w2});
            Scene.WorldVisible[1] = 0;
            // A value other than 1 shows that the query returns the stored number and not a yes or
            // no.
            Scene.WorldAnimated[1] = 111;
            std::vector<CObject3D *> added;
            // Distances from the origin decide the proximity rows. Hidden 1 and 2 are 2 away; the
            // Find calls leave out the objects passed to them, so they give 2 and then 3. Of the
            // objects named TAG, 4 is at 3 and 6 at 4. Object 7 is nearest at 1 but has another
            // name, and 5 is too far, so leaving out 4 and 6 finds nothing.
            const CVector at[] = {V3(1, 0, 5), V3(0, 0, 2), V3(0, 0, 2), V3(2, 0, 0), V3(3, 0, 0),
                                  V3(2000000, 0, 0), V3(-4, 0, 0), V3(0, 1, 0)};
            for (const CVector &p : at) added.push_back(Ready(Box(p, 1)));
            SetBox(added[0], 0, 10, 0, 1, 0, 1);
            added[0]->MatrixMode = 512;  // placed by its matrix: at (1, 0, 5)
            added[0]->Coo = V3(100, 100, 100);
            added[0]->World.Id();
            added[0]->World.Translation(1, 0, 5);
            added[0]->Coo = V3(1, 0, 5);
            Name(added[4], "TAG");
            Name(added[5], "TAG");
            Name(added[6], "TAG");
            Name(added[7], "TAG1");
            Added(added);
            // Hidden 1 and 2 stand near the view axis and hidden 3 beside it. The occlusion call
            // for hidden objects then tags 1 with 12 and leaves 3 at 0.
            Scene.AddedVisible[1] = Scene.AddedVisible[2] = Scene.AddedVisible[3] = 0;
            Scene.AddedAnimated[3] = 111;
            Scene.CameraEye = Scene.CameraTarget = V3(0, 0, -100);
            Scene.API = &Render;
        },
        [api](SceneRun &) {
            // Camera and API are shared by the whole test program, so they are put back after
            // every run and not just at the end of the test.
            Scene.CameraEye = Scene.CameraTarget = V3(0, 0, 0);
            Scene.API = api;
        });
    const auto &k = run.k;
    const auto &r = run.r;
    EXPECT_EQ(k[0], 1) << "hidden 1 and 2 tie: the lower";
    EXPECT_EQ(k[1], 2);
    EXPECT_EQ(k[2], 3);
    EXPECT_EQ(k[3], 4) << "TAG1 is not TAG; 2,000,000 away is never found";
    EXPECT_EQ(k[4], 6);
    EXPECT_EQ(k[5], -1);
    EXPECT_EQ(k[6], -1);
    EXPECT_EQ(k[7], 1);
    EXPECT_EQ(k[8], 0);
    EXPECT_EQ(k[9], 1);
    EXPECT_EQ(k[10], 0);
    EXPECT_EQ(k[11], -1) << "below the box's bottom";
    EXPECT_NEAR(r[1], 71.565f, 0.01f);
    // A zero vector has no direction to turn, and the angle passed in comes back unchanged.
    EXPECT_NEAR(r[2], 30.0f, 1e-4f);
    EXPECT_FLOAT_EQ(r[3], -90.0f);
    EXPECT_FLOAT_EQ(r[4], 2.0f);
    EXPECT_FLOAT_EQ(r[5], -1.0f);
    EXPECT_EQ(k[12], 7);
    EXPECT_EQ(k[13], 9);
    // Tag index 8192 is refused on writing and reads as 0; the -1 in the same script line is a bad
    // index of the same kind.
    EXPECT_EQ(k[14], 0);
    EXPECT_EQ(k[15], 4);
    // Object 5 is 2,000,000 away and is tagged all the same: tagging by name has no distance
    // limit, unlike the search for the closest tagged name above.
    EXPECT_EQ(k[16], 4);
    EXPECT_EQ(k[17], 4);
    EXPECT_EQ(k[18], 2);
    EXPECT_EQ(k[19], 0);
    EXPECT_EQ(k[20], 1);
    EXPECT_EQ(k[21], 1);
    EXPECT_EQ(k[22], 111);
    EXPECT_EQ(k[23], 111);
    EXPECT_EQ(k[24], 0);
    EXPECT_EQ(k[25], 9) << "hidden objects keep their tags";
    EXPECT_EQ(k[26], 0) << "shown and on screen: cleared by tag 0";
    EXPECT_EQ(k[41], 4) << "shown, off screen: kept";
    EXPECT_EQ(k[27], 11);
    EXPECT_EQ(k[28], 3) << "off screen keeps its tag";
    EXPECT_EQ(k[29], 12);
    EXPECT_EQ(k[30], 0) << "hidden, off screen";
    EXPECT_EQ(k[31], 13);
    EXPECT_EQ(k[32], 1);
    EXPECT_EQ(k[33], 0);
    EXPECT_EQ(k[34], 0);
    EXPECT_EQ(k[35], 1);
    EXPECT_EQ(k[36], 0);
    EXPECT_EQ(k[37], 1);
    // The expected index comes from the engine's own lookup on the scene that the last run left in
    // place, so this row checks the built-in against that lookup and not against a fixed number.
    EXPECT_EQ(k[38], Scene.WO_w(V3(0.5f, 0.5f, 5.5f)));
    EXPECT_EQ(k[39], 0);
    EXPECT_EQ(k[40], 0);
}

// ---------------------------------------------------------------------------
// Ball, height and collision tests.

TEST_F(SceneQueries, BallHeightAndCollisionScript) {
    // One long sequence in which the order matters: each query overwrites the shared hit record,
    // and pointI, normalI, worldI, addedI and faceI read whatever the latest hit left. Tags set
    // early also decide the later tagged calls. A new query should go where no later line reads
    // the record it would replace.
    const char *body =
        "  setTexturesTest(3, 0); setTexturesTest(500, 0); setTexturesTest(-1, 0);\n"
        "  k[0] = ballWorld(0, 1.0, 9.5, 1.0, 1.0);\n"
        "  k[1] = ballAdded(0, 1.0, 9.5, 1.0, 1.0); k[2] = worldI(); k[3] = addedI(); k[4] = faceI();\n"
        "  setTexturesTest(3, 1);\n"
        "  k[5] = ballWorld(0, 1.0, 9.5, 1.0, 0.0);\n"
        "  k[6] = ballWorld(0, 1.0, 9.5, 1.0, 1.0); pointI(u); r[0] = u.x; r[1] = u.y; r[2] = u.z;\n"
        "  normalI(u); r[3] = u.y;\n"
        "  k[7] = ballWorld(0, 1.0, 5.0, 1.0, 1.0); k[33] = ballWorld(-1, 1.0, 9.5, 1.0, 1.0);\n"
        "  setTagWorld(1, 1); k[8] = ballTaggedWorld(1.0, 19.5, 1.0, 1.0); k[9] = worldI();\n"
        "  setTagAdded(8, 1); k[10] = ballTaggedAdded(400.0, -2.4, 0.0, 0.5); k[11] = worldI(); k[12] = addedI();\n"
        "  v.x = 1.0; v.y = 0.0; v.z = 1.0;\n"
        "  k[13] = heightWorlds(v); pointI(u); r[4] = u.y;\n"
        "  TEST_DOWN = 20000.0; v.x = 100.0; k[14] = heightWorlds(v);\n"
        "  TEST_DOWN = 100.0; v.x = 200.0; k[15] = heightWorlds(v);\n"
        "  TEST_DOWN = 1000.0; k[16] = heightWorlds(v); TEST_DOWN = 100.0; pointI(u); r[5] = u.y;\n"
        "  w.x = 0.0; w.y = 0.0; w.z = 0.0; k[17] = collideWorld(3, v, w); pointI(u); r[6] = u.y; k[18] = faceI();\n"
        "  v.x = 1.0; w.y = 1.0; k[20] = collideWorld(0, v, w); k[21] = worldI(); k[22] = addedI();\n"
        "  v.y = 30.0; w.y = -1.0; k[23] = collideWorld(0, v, w);\n"
        "  v.x = 300.0; v.y = -5.0; v.z = 0.0; w.y = 1.0;\n"
        "  k[24] = collideAdded(7, v, w); k[25] = addedI(); k[26] = worldI(); pointI(u); r[19] = u.y;\n"
        "  k[27] = ballAdded(7, 300.0, -0.9, 0.0, 0.5); k[28] = worldI(); k[29] = addedI();\n"
        "  v.x = 400.0; k[30] = collideAdded(8, v, w); pointI(u); r[7] = u.x; r[8] = u.y;\n"
        "  setTagWorld(0, 1); setTagAdded(7, 1); setTagAdded(8, 0);\n"
        "  v.x = 1.0; v.y = 0.0; v.z = 1.0; w.y = 1.0;\n"
        "  k[31] = collideTagged(v, w); k[32] = worldI(); pointI(u); r[9] = u.y;\n"
        // The bounce off the floor hit at (1, 10, 1), normal -y (up).
        "  v.x = 1.0; v.y = 9.0; v.z = 1.0; reflexion(v); resultI(u); r[10] = u.x; r[11] = u.y; r[12] = u.z;\n"
        "  v.x = 2.0; reflexion(v); resultI(u); r[13] = u.x; r[14] = u.y; r[15] = u.z;\n"
        "  v.x = 1.0; v.y = 11.0; reflexion(v); resultI(u); r[16] = u.x; r[17] = u.y; r[18] = u.z;\n";
    SceneRun run = RunSceneBothWays(
        body,
        [] {
            ClearObjects();
            ResetQueries();
            // One floor lies past y 10,000 and is refused even when TEST_DOWN is 20,000. The
            // other, at y 500, is out of reach with TEST_DOWN at 100 and found with 1000. They
            // stand at x 100 and 200, so neither is under the queries at x = 1.
            CObject3D *far = Floor(10005, 20, 1, 4), *deep = Floor(500, 20, 1, 4);
            // The floors must be moved before Ready, which turns Coo into world positions.
            far->Coo.x = 100;
            deep->Coo.x = 200;
            World({Ready(Floor(10, 20, 2, 3)), Ready(Floor(20, 20, 2, 4)), Ready(far), Ready(deep)});
            std::vector<CObject3D *> added;
            // Object 0 and its proxy are equal floors with texture 3. The script switches texture
            // 3 off first, so the hit on object 0 shows that the proxy was used, whose faces count
            // whatever their texture.
            added.push_back(Ready(Floor(10, 20, 2, 3)));  // 0: its proxy is 1
            added.push_back(Ready(Floor(10, 20, 2, 3)));
            Name(added[1], "NAVADD0");
            added[0]->NavPartner = 1;
            // Fillers that bring the next object to index 7, which the script uses. They stand at
            // x 1020 to 1060, away from every query.
            for (int i = 2; i < 7; i++) added.push_back(Ready(Box(V3(1000.0f + 10 * i, 0, 0), 1)));
            // 7: its property text names an impostor index, which the tests
            // do not read: its own faces are tested.
            added.push_back(Ready(Box(V3(300, 0, 0), 1)));
            added.back()->ImpostorIndex = 9;
            CObject3D *impostor = Ready(Box(V3(400, 0, 0), 1));  // 8 shows 9 at its place
            impostor->Shared = 9;  // as "impostorAdded" leaves it
            impostor->World.Id();
            impostor->World.Translation(400, 0, 0);
            // The impostor's own mesh is collapsed to a single point, so a hit at this object has
            // to come from the faces of its source.
            for (int i = 0; i < impostor->nVertices; i++) impostor->Vertices[i].Stok = V3(0, 0, 0);
            added.push_back(impostor);
            // The source has side 4, so placed at x = 400 its face is at y -2. A ball of radius
            // 0.5 at y -2.4 is 0.4 away and touches it. A cube of side 1 would have its face at
            // -0.5, 1.9 away.
            added.push_back(Ready(Box(V3(-50, 0, 0), 4)));  // 9, the source, larger than its impostor
            Added(added);
        },
        [](SceneRun &out) { PushRecord(out.state); });
    const auto &k = run.k;
    const auto &r = run.r;
    EXPECT_EQ(k[0], 0) << "texture 3 switched off";
    EXPECT_EQ(k[1], 1) << "the proxy's faces whatever their texture";
    // A ball test on an added object stores that object's index in the world field of the record
    // and leaves the added field at -1. collideAdded further down does the opposite: addedI gives
    // 7 and worldI gives -1.
    EXPECT_EQ(k[2], 0);
    EXPECT_EQ(k[3], -1);
    EXPECT_GE(k[4], 0);
    EXPECT_EQ(k[5], 0) << "r = 0 never qualifies";
    EXPECT_EQ(k[6], 1);
    EXPECT_FLOAT_EQ(r[0], 1.0f);
    EXPECT_FLOAT_EQ(r[1], 10.0f);
    EXPECT_FLOAT_EQ(r[2], 1.0f);
    EXPECT_FLOAT_EQ(r[3], -1.0f);
    // The centre at y 5 is 5 away from the floor at 10, more than the radius of 1.
    EXPECT_EQ(k[7], 0);
    EXPECT_EQ(k[33], 0);
    EXPECT_EQ(k[8], 1);
    EXPECT_EQ(k[9], 1);
    EXPECT_EQ(k[10], 1) << "the impostor's source placed at the impostor";
    EXPECT_EQ(k[11], 8);
    EXPECT_EQ(k[12], -1);
    EXPECT_EQ(k[13], 0) << "the floor with the smaller y";
    EXPECT_FLOAT_EQ(r[4], 10.0f);
    EXPECT_EQ(k[14], -1) << "a hit at y 10,000 or more";
    EXPECT_EQ(k[15], -1);
    EXPECT_EQ(k[16], 3);
    EXPECT_FLOAT_EQ(r[5], 500.0f);
    // This query starts at (200, 0, 1), above the floor at y 500. Without a direction it finds
    // nothing, and a miss leaves the point of the earlier height query in the record.
    EXPECT_EQ(k[17], 0) << "a zero direction probes a point";
    EXPECT_FLOAT_EQ(r[6], 500.0f) << "the record is unchanged";
    EXPECT_EQ(k[20], 1);
    EXPECT_EQ(k[21], 0);
    EXPECT_EQ(k[22], -1);
    // The query starts at y 30 and runs towards -y, so it meets the floor at y 10 from the side
    // its normal points away from.
    EXPECT_EQ(k[23], 0) << "faces seen from behind";
    EXPECT_EQ(k[24], 1);
    EXPECT_FLOAT_EQ(r[19], -0.5f) << "its own faces";
    EXPECT_EQ(k[25], 7);
    EXPECT_EQ(k[26], -1);
    // The box's face is at y -0.5 and the centre at -0.9, so the distance 0.4 is within the radius
    // 0.5.
    EXPECT_EQ(k[27], 1);
    EXPECT_EQ(k[28], 7);
    EXPECT_EQ(k[29], -1);
    EXPECT_EQ(k[30], 1);
    EXPECT_FLOAT_EQ(r[7], 400.0f);
    EXPECT_FLOAT_EQ(r[8], -2.0f) << "the source's faces";
    EXPECT_EQ(k[31], 1);
    // World 0 at y 10 and world 1 at y 20 are both tagged and on this line; added 7 is tagged too
    // but stands at x 300.
    EXPECT_EQ(k[32], 0) << "the lowest y of the tagged objects";
    EXPECT_FLOAT_EQ(r[9], 10.0f);
    // 2P - v + 2((P - v) . N) N with P = (1, 10, 1), N = (0, -1, 0): the sign
    // of the last term is the documented one, so a point one unit off the
    // surface lands three units beyond P on the other side.
    EXPECT_FLOAT_EQ(r[10], 1.0f);
    // For v = (1, 9, 1), 2P - v is (1, 11, 1) and (P - v) . N is -1, so the last term adds (0, 2,
    // 0) and gives y 13.
    EXPECT_FLOAT_EQ(r[11], 13.0f);
    EXPECT_FLOAT_EQ(r[12], 1.0f);
    // Moving v to x = 2 changes only the 2P - v part in x: 2 * 1 - 2 = 0.
    EXPECT_FLOAT_EQ(r[13], 0.0f);
    EXPECT_FLOAT_EQ(r[14], 13.0f);
    EXPECT_FLOAT_EQ(r[15], 1.0f);
    // v = P + (0, 1, 0) gives P - (0, 3, 0).
    EXPECT_FLOAT_EQ(r[16], 1.0f);
    // Here 2P - v has y 9 and (P - v) . N is +1, so the last term takes 2 away.
    EXPECT_FLOAT_EQ(r[17], 7.0f);
    EXPECT_FLOAT_EQ(r[18], 1.0f);
}

// ---------------------------------------------------------------------------
// Names, far distances and scene clean-up.

TEST_F(SceneQueries, NamesAndFarDistancesScript) {
    // The Next searches continue from the previous result, so the order of these calls is part of
    // the test. The string s is also carried along: a refused index must leave it as the previous
    // call did, which the strlen values show.
    const char *body =
        "  k[0] = nbWO(); k[1] = nbWOADD();\n"
        "  k[2] = getWOAddedByName(\"CRATE\"); k[3] = getWOAddedByNameNext(\"CRATE\");\n"
        "  k[4] = getWOAddedByNameNext(\"CRATE\"); k[5] = getWOAddedByNameNext(\"CRATE\");\n"
        "  k[6] = getWOAddedByNameNext(\"CRATE\");\n"
        "  k[7] = getWOAddedByNameNext(\"NONE\"); k[8] = getWOAddedByNameNext(\"CRATE\");\n"
        "  k[9] = getWOByName(\"WALL\"); k[10] = getWOByNameNext(\"WALL\"); k[11] = getWOByNameNext(\"WALL\");\n"
        "  k[12] = getWOByName(\"wall\");\n"
        "  k[13] = checkWOAddedName(4, \"CRATE\"); k[14] = checkWOAddedName(4, \"crate\");\n"
        "  k[15] = checkMatchWOAddedName(4, \"ATE\"); k[16] = checkMatchWOAddedName(4, \"ate\");\n"
        "  k[17] = checkMatchWOAddedName(4, \"\"); k[18] = checkMatchWOAddedName(0, \"\");\n"
        "  k[19] = checkMatchWOAddedName(4, \"CRATES\"); k[20] = checkWOAddedName(99, \"CRATE\");\n"
        "  strcpy(s, \"unchanged\"); getWOAddedName(13, s); k[21] = strlen(s);\n"
        "  getWOAddedName(1, s); k[22] = strlen(s);\n"
        "  nameWorld(2, s); k[23] = strlen(s); nameAdded(-1, s); k[24] = strlen(s);\n"
        "  zfar(500.0); zfarGlow(2000.0); zfarShadows(700.0);\n";
    SceneRun run = RunSceneBothWays(
        body,
        [] {
            ClearObjects();
            ResetQueries();
            std::vector<CObject3D *> world;
            for (int i = 0; i < 4; i++) world.push_back(Box(V3(0, 0, 0), 1));
            Name(world[1], "WALL");
            Name(world[3], "WALL");
            Name(world[2], "0123456789");
            World(world);
            std::vector<CObject3D *> added;
            // Thirteen objects make 13 the first index past the end, the one that getWOAddedName
            // has to refuse.
            for (int i = 0; i < 13; i++) added.push_back(Box(V3(0, 0, 0), 1));
            for (int i : {4, 9, 12}) Name(added[i], "CRATE");
            Name(added[0], "");
            // A name full of format signs shows whether it is copied as text: the length must stay
            // 7.
            Name(added[1], "100%d%s");
            Added(added);
        },
        [](SceneRun &out) {
            out.state = {Scene.ZFar, Scene.ZFarShadows, ZFARGLOW};
            // The script changes the far distances for the whole program, so they are read first
            // and then set back to 10,000.
            Scene.ZFar = Scene.ZFarShadows = ZFARGLOW = 10000.0f;
        });
    const auto &k = run.k;
    EXPECT_EQ(k[0], 4);
    EXPECT_EQ(k[1], 13);
    // The three matches come in index order, then -1 ends the search and the next call starts
    // again at 4. Looking for "NONE" gives -1 and also sends the next search back to the start.
    EXPECT_EQ(std::vector<int>(k.begin() + 2, k.begin() + 9), (std::vector<int>{4, 9, 12, -1, 4, -1, 4}));
    EXPECT_EQ(k[9], 1);
    EXPECT_EQ(k[10], 3);
    EXPECT_EQ(k[11], -1);
    EXPECT_EQ(k[12], -1);
    EXPECT_EQ(k[13], 1);
    EXPECT_EQ(k[14], 0);
    EXPECT_EQ(k[15], 1);
    EXPECT_EQ(k[16], 0);
    // An empty text is contained in "CRATE", but the row after this one expects no match when the
    // object's own name is empty.
    EXPECT_EQ(k[17], 1);
    EXPECT_EQ(k[18], 0) << "an empty name matches nothing";
    EXPECT_EQ(k[19], 0);
    EXPECT_EQ(k[20], 0);
    EXPECT_EQ(k[21], 9) << "the added-object count itself leaves s alone";
    EXPECT_EQ(k[22], 7);
    EXPECT_EQ(k[23], 10);
    EXPECT_EQ(k[24], 10);
    EXPECT_EQ(run.state, (std::vector<float>{500.0f, 700.0f, 2000.0f}));
    EXPECT_EQ(run.s, "0123456789");
}

// Names go into a string within its capacity, always terminated, and a name
// whose field is full is cut at its field.
TEST_F(SceneQueries, NameCopiesStayInsideTheString) {
    CObject3D *o = Box(V3(0, 0, 0), 1);
    Name(o, "LONG_NAME");
    Added({o});
    // Filled with no terminating zero, so the comparison holds only if the copy writes one itself.
    // With a capacity of 4, three letters and the zero fit.
    char small[4] = {'x', 'x', 'x', 'x'};
    Variable p[16];
    p[0].int_value = 0;
    p[1].string_value = small;
    p[1].bound = 4;
    script_get_woadded_name(p);
    EXPECT_STREQ(small, "LON");
    // A name that fills its field has no end mark, so readers must stop at the field size. The
    // longest copy is then one character shorter than the field, however large the target string
    // is.
    memset(o->Name, 'A', sizeof o->Name);  // no terminating zero
    char big[256];
    p[1].string_value = big;
    p[1].bound = 256;
    script_name_added(p);
    EXPECT_EQ(strlen(big), sizeof o->Name - 1);
    // Both checks only read the text, which is why a literal can be passed through the cast. "AAA"
    // is part of the full name but not equal to it.
    p[1].string_value = (char *)"AAA";
    EXPECT_EQ(script_check_match_woadded_name(p), 1);
    EXPECT_EQ(script_check_woadded_name(p), 0);
}

TEST_F(SceneQueries, SceneCleanKeepsAndEmpties) {
    const int32_t daylight = Scene.LightingMode;
    // One value is used for all five arguments of SceneClean. The first pass must keep the objects
    // and the second must drop them, while the settings checked further down come out the same in
    // both.
    for (int keep : {1, 0}) {
        SCOPED_TRACE(keep);
        World({Box(V3(0, 0, 0), 1), Box(V3(1, 0, 0), 1)});
        Added({Box(V3(2, 0, 0), 1)});
        // Each setting gets a value different from the one expected after the call, so a reset
        // that does not happen is noticed.
        Scene.LightmapShadows = 1;
        Scene.LightingMode = 3;  // the daylight setting, which later loads read
        Scene.FullRendering = 1;
        Scene.firstSelectedWorldObject = 1;
        lastWO = lastsWO = 5;
        SCENE_CALCULATED = 1;
        const std::string body = "  k[0] = SceneClean(" + std::to_string(keep) + ", " + std::to_string(keep) +
                                 ", " + std::to_string(keep) + ", " + std::to_string(keep) + ", " +
                                 std::to_string(keep) + ");\n";
        // The scene is built before the call and not in a callback, so the script runs once: a
        // second run would start from the scene that was already cleaned.
        SceneRun run = RunSceneScript(body, false, nullptr, nullptr);
        EXPECT_EQ(run.k[0], 0);
        EXPECT_EQ(Scene.nbObjects, keep ? 2 : 0);
        EXPECT_EQ(Scene.nbAddedObjects, keep ? 1 : 0);
        if (keep) {
            EXPECT_FLOAT_EQ(Scene.objects[1]->Coo.x, 1.0f);
        }
        EXPECT_EQ(tag_preserve1, keep);
        EXPECT_EQ(tag_preserve5, keep);
        EXPECT_EQ(Scene.LightmapShadows, 0);
        EXPECT_EQ(Scene.LightingMode, 3);
        EXPECT_EQ(Scene.FullRendering, 0);
        EXPECT_EQ(Scene.firstSelectedWorldObject, -1);
        EXPECT_EQ(lastWO, -1);
        EXPECT_EQ(lastsWO, -1);
        EXPECT_EQ(SCENE_CALCULATED, 0);
        // The sum is 5 with keep at 1 as well as at 0, so these flags do not follow the arguments,
        // unlike the tag_preserve values above.
        EXPECT_EQ(Scene.CleanWorld + Scene.CleanAdded + Scene.CleanLight + Scene.CleanVegetals + Scene.CleanTextures,
                  5);
        const TextureSlot &t = Scene.textures[0];
        ASSERT_EQ(t.used, 1);
        ASSERT_EQ(t.width, 128);
        ASSERT_NE(t.pixels, nullptr);
        EXPECT_EQ(t.pixels[0], 255);
        // The last byte of 128 rows of 128 texels at 4 bytes each, index 65,535. With the first
        // byte it shows that the texture is filled to its end.
        EXPECT_EQ(t.pixels[4 * 128 * 128 - 1], 255);
        ClearObjects();
    }
    // The loop leaves the mode at 3, and the reset in this fixture does not touch it.
    Scene.LightingMode = daylight;
}

// ---------------------------------------------------------------------------
// 3D pointer picking, light culling and inside tests.

TEST_F(SceneQueries, PickingScript) {
    // setPointerVector takes a direction from the camera at (0, 0, 10), and the getters read the
    // pick it leaves. Direction (0, 0, -1) meets world 0 at z 0.5 ahead of the added box at z -5.
    // Direction (2, 0, -1) meets the box at x 20 on its side face: 19.5 / 2 = 9.75 steps, so z =
    // 10 - 9.75 = 0.25.
    const char *body =
        "  v.x = 0.0; v.y = 0.0; v.z = -1.0;\n"
        "  k[0] = setPointerVector(v); k[1] = isPointerWorld(); k[2] = isPointerAdded(); k[3] = getPointerNum();\n"
        "  k[4] = getPointerNumFace(); getPointerVector(u); r[0] = u.x; r[1] = u.y; r[2] = u.z;\n"
        // A world face and an added face at one distance: the world one.
        "  v.x = 2.0; v.y = 0.0; v.z = -1.0;\n"
        "  k[5] = setPointerVector(v); k[6] = isPointerWorld(); k[7] = getPointerNum();\n"
        // A miss keeps the object number and the point.
        "  v.x = 0.0; v.y = 1.0; v.z = 0.0;\n"
        "  k[8] = setPointerVector(v); k[9] = isPointerWorld(); k[10] = isPointerAdded();\n"
        "  k[11] = getPointerNumFace(); k[12] = getPointerNum(); getPointerVector(u); r[3] = u.x; r[4] = u.z;\n"
        // Turned away from the eye, then towards it.
        "  v.x = 4.1; v.y = 0.0; v.z = -1.0; k[13] = setPointerVector(v);\n"
        "  v.x = -4.1; k[14] = setPointerVector(v); k[15] = getPointerNum(); k[16] = isPointerAdded();\n"
        // Beyond 1000 times the direction's length.
        "  v.x = 0.0; v.z = -0.0001; k[17] = setPointerVector(v);\n"
        "  k[18] = isAddedInsideAdded(5, 5); k[19] = isAddedInsideWorld(5, 0); k[20] = isWorldInsideAdded(0, 5);\n"
        "  k[21] = isWorldInsideWorld(0, 0); k[22] = isWorldInsideWorld(0, 1); k[23] = isAddedInsideWorld(99, 0);\n"
        "  k[24] = isNavMesh(2); k[25] = isNavMesh(3); k[26] = isNavMesh(4); k[27] = isNavMesh(-1);\n"
        "  disableUnlightedAddedVisible();\n"
        "  k[28] = setPointerXYWH(32, 32, 64, 64); k[29] = setPointerXY(16, 24);\n";
    SceneRun run = RunSceneBothWays(
        body,
        [] {
            ClearObjects();
            ResetQueries();
            Camera = V3(0, 0, 10);
            World({Box(V3(0, 0, 0), 1), Box(V3(20, 0, 0), 1)});
            // Added 1 stands exactly where world 1 does, which makes the tie that the world object
            // must win.
            std::vector<CObject3D *> added;
            added.push_back(Box(V3(0, 0, -5), 1));
            added.push_back(Box(V3(20, 0, 0), 1));
            // Normal -z (along the ray), then +z.
            added.push_back(Triangles({V3(40, -1, 0), V3(42, -1, 0), V3(41, 1, 0)}));
            // The mirrored x order turns this face's normal to +z, towards the eye. Directions
            // (4.1, 0, -1) and (-4.1, 0, -1) reach x 41 and -41 at z 0 after ten steps, inside the
            // two triangles, so facing is what separates a miss from a hit.
            added.push_back(Triangles({V3(-40, -1, 0), V3(-42, -1, 0), V3(-41, 1, 0)}));
            added.push_back(Box(V3(0, 500, 0), 1));
            // Spans y 0.7 to 1.7, while world 0 ends at y 0.5. The two do not touch, and the
            // inside tests between them are still expected to give 1.
            added.push_back(Box(V3(0, 1.2f, 0), 1));
            Name(added[2], "NAVADD");
            Name(added[3], "NAVADDX");
            // isNavMesh goes by the start of the name: "NAVADD" and "NAVADDX" both count, "NAVAD"
            // is one letter short.
            Name(added[4], "NAVAD");
            for (int i = 6; i < 9; i++) {
                CObject3D *o = Box(V3(0, 0, 0), 1);
                o->Light[0].position = V3(0, 0, 0);
                o->Light[0].attenuation = i == 8 ? -1.0f : 1.0f;
                o->Light[0].range = 2.0f;
                o->World.Id();
                // Seen from the eye at z 10, lights 6 and 8 are 5 away and light 7 is 10,010 away,
                // past the far distance of 10,000.
                o->World.Translation(0, 0, i == 7 ? -10000.0f : 5.0f);
                added.push_back(o);
            }
            Added(added);
            // Only these three take part in the inside tests that expect boxes in place. The
            // others are left without world positions, because the pick computes them itself.
            for (CObject3D *o : {Scene.objects[0], Scene.objects[1], Scene.addedObjects[5]}) Ready(o);
            // A marker that cannot be a real position here. This box is hit by none of the rays,
            // so a change to -0.5 shows that the pick updates missed objects too.
            Scene.addedObjects[4]->Vertices[0].Calc = V3(-7, -7, -7);
            // Light 8 starts as active with a negative attenuation, so a 0 afterwards shows that
            // the flag is cleared and not merely left unset.
            Scene.AddedLightActive[8] = 1;
        },
        [](SceneRun &out) {
            PushVector(out.state, Scene.addedObjects[4]->Vertices[0].Calc);
            for (int i = 6; i < 9; i++) out.state.push_back(Scene.AddedLightActive[i]);
            // The pixel picks are repeated in C++ and compared with what the script got. This has
            // to happen while the camera is still at (0, 0, 10), before it is put back below.
            out.state.push_back((float)GetPointer(Render.PickVecteur(32, 32, 64, 64) - Camera));
            // setPointerXY picks on the render size.
            out.state.push_back((float)GetPointer(Render.PickVecteur(16, 24, RENDERX, RENDERY) - Camera));
            Camera = V3(0, 0, 0);
        });
    const auto &k = run.k;
    const auto &r = run.r;
    EXPECT_EQ(k[0], 1);
    EXPECT_EQ(k[1], 1);
    EXPECT_EQ(k[2], 0);
    EXPECT_EQ(k[3], 0);
    EXPECT_GE(k[4], 0);
    EXPECT_FLOAT_EQ(r[0], 0.0f);
    EXPECT_FLOAT_EQ(r[1], 0.0f);
    EXPECT_FLOAT_EQ(r[2], 0.5f);
    EXPECT_EQ(k[5], 1);
    EXPECT_EQ(k[6], 1) << "world objects win ties";
    EXPECT_EQ(k[7], 1);
    EXPECT_EQ(k[8], 0);
    EXPECT_EQ(k[9], 0);
    EXPECT_EQ(k[10], 0);
    EXPECT_EQ(k[11], -1);
    EXPECT_EQ(k[12], 1);
    EXPECT_FLOAT_EQ(r[3], 19.5f);
    EXPECT_NEAR(r[4], 0.25f, 1e-5f);  // through the face normal's rounding
    EXPECT_EQ(k[13], 0) << "a face seen from behind";
    EXPECT_EQ(k[14], 1);
    EXPECT_EQ(k[15], 3);
    EXPECT_EQ(k[16], 1);
    // The direction is 0.0001 long, so the pick reaches 1000 * 0.0001 = 0.1 units, and the nearest
    // face is 9.5 away.
    EXPECT_EQ(k[17], 0);
    EXPECT_EQ(k[18], 0);
    EXPECT_EQ(k[19], 1);
    EXPECT_EQ(k[20], 1);
    EXPECT_EQ(k[21], 0);
    EXPECT_EQ(k[22], 0);
    EXPECT_EQ(k[23], 0);
    EXPECT_EQ(k[24], 1);
    EXPECT_EQ(k[25], 1);
    EXPECT_EQ(k[26], 0);
    EXPECT_EQ(k[27], 0);
    ASSERT_EQ(run.state.size(), 8u);
    EXPECT_FLOAT_EQ(run.state[0], -0.5f) << "a missed object's world positions are computed";
    EXPECT_EQ(run.state[3], 1.0f);
    EXPECT_EQ(run.state[4], 0.0f) << "farther than the far distance from the eye";
    EXPECT_EQ(run.state[5], 0.0f) << "no light: cleared";
    EXPECT_EQ((float)k[28], run.state[6]);
    EXPECT_EQ((float)k[29], run.state[7]);
}

// Distances by the refined reciprocal-root estimate (the length of 49 is
// not 7 on every processor: the rows expect what the estimate gives), the
// texel probe's refusal by the determinant of the face's positions, and a
// pick along no direction, which hits nothing and still computes every
// object's world positions.
TEST_F(SceneQueries, DistancesProbesAndPicksAsTheirRulesSay) {
    // Both the floor 7 units from the segment's start and the light 7 units from the eye depend on
    // this length, so their expected values are derived from it and not written as 7.
    const float seven = RefinedLengthFromSquare(49.0f);
    const char *body =
        "  r[0] = distanceTo(0, 1.0, 0.0, 1.0, 0.0, 100.0, 0.0);\n"
        "  disableUnlightedAddedVisible();\n"
        // A face of 2e-6 square units 100 from the origin: its positions'
        // determinant is 4e-4.
        "  v.x = 0.0005; v.y = 0.0005; v.z = 99.0; w.x = 0.0; w.y = 0.0; w.z = 2.0;\n"
        "  k[0] = intersectionWO(1, v, w, u); k[1] = getMappingInfos(1);\n"
        // The same face 1 from the origin: a determinant of 4e-6.
        "  v.z = 0.0; k[2] = intersectionWO(2, v, w, u); k[3] = getMappingInfos(2);\n"
        "  v.x = 0.0; v.y = 0.0; v.z = 0.0; k[4] = setPointerVector(v); k[5] = getPointerNumFace();\n";
    SceneRun run = RunSceneBothWays(
        body,
        [] {
            ClearObjects();
            ResetQueries();
            Camera = V3(0, 0, 10);
            // Two equal right triangles with legs of 0.002, at z 100 and z 1. The determinant of
            // the corner positions grows with the distance from the origin: 100 * 4e-6 = 4e-4
            // against 1 * 4e-6. The segments pass at x and y 0.0005, inside both faces.
            const float e = 0.002f;
            World({Ready(Floor(7, 20, 2, 3)), Ready(Triangles({V3(0, 0, 100), V3(e, 0, 100), V3(0, e, 100)})),
                   Ready(Triangles({V3(0, 0, 1), V3(e, 0, 1), V3(0, e, 1)})), Box(V3(0, 0, -3), 1)});
            // A light 7 from the eye, the far distance just past 7.
            CObject3D *o = Box(V3(0, 0, 0), 1);
            o->Light[0].position = V3(0, 0, 0);
            o->Light[0].attenuation = 1.0f;
            o->Light[0].range = 2.0f;
            o->World.Id();
            o->World.Translation(0, 0, 3);
            Added({o});
            // The smallest float above 7. If the estimated length rounds up to this value the
            // light is no longer nearer than the far distance, so the expected flag below makes
            // the same comparison.
            Scene.ZFar = std::nextafter(7.0f, 8.0f);
            // A marker in a box that has not been through Ready, to see whether a pick without
            // direction still computes world positions.
            Scene.objects[3]->Vertices[0].Calc = V3(-7, -7, -7);
        },
        [](SceneRun &out) {
            out.state.push_back(Scene.AddedLightActive[0]);
            PushVector(out.state, Scene.objects[3]->Vertices[0].Calc);
            Camera = V3(0, 0, 0);
        });
    EXPECT_EQ(run.r[0], seven);
    ASSERT_EQ(run.state.size(), 4u);
    EXPECT_EQ(run.state[0], seven < std::nextafter(7.0f, 8.0f) ? 1.0f : 0.0f) << "the light within the far distance";
    EXPECT_EQ(run.k[0], 1);
    EXPECT_EQ(run.k[1], 1) << "a determinant above SMALLF";
    EXPECT_EQ(run.k[2], 1);
    EXPECT_EQ(run.k[3], 0) << "a determinant below SMALLF, the face next to no area";
    EXPECT_EQ(run.k[4], 0);
    EXPECT_EQ(run.k[5], -1);
    EXPECT_NE(run.state[1], -7.0f) << "the world positions are computed";
}

// ---------------------------------------------------------------------------
// Embree as the oracle: random rays over random cubes and bumpy grids.

namespace {

float Uniform(std::mt19937 &g, float a, float b) { return std::uniform_real_distribution<float>(a, b)(g); }

// Draws points in a cube and rejects those outside the unit sphere, as keeping the corners would
// favour diagonal directions. Very short vectors are rejected as well, so the division never works
// with a length near zero.
CVector RandomUnit(std::mt19937 &g) {
    for (;;) {
        const CVector d = V3(Uniform(g, -1, 1), Uniform(g, -1, 1), Uniform(g, -1, 1));
        const float n = d.Norme();
        if (n > 0.1f && n <= 1.0f) return d / n;
    }
}

// A grid of n x n cells whose heights are random, turned and placed at
// random.
CObject3D *BumpyGrid(std::mt19937 &g, int n, float size) {
    CObject3D *o = new CObject3D;
    o->Grid(size, size, n);
    for (int i = 0; i < o->nVertices; i++) o->Vertices[i].Stok.y = Uniform(g, -0.6f, 0.6f);
    // The heights were changed after the grid was made, so the normals have to be computed again.
    // World positions are left to the caller.
    o->CalculateNormals(-1);
    o->Coo = V3(Uniform(g, -6, 6), Uniform(g, -6, 6), Uniform(g, -6, 6));
    o->Rot = V3(Uniform(g, 0, 360), Uniform(g, 0, 360), Uniform(g, 0, 360));
    return o;
}

CObject3D *RandomCube(std::mt19937 &g) {
    CObject3D *o = new CObject3D;
    o->Cube(Uniform(g, 0.5f, 3), Uniform(g, 0.5f, 3), Uniform(g, 0.5f, 3));
    o->Coo = V3(Uniform(g, -8, 8), Uniform(g, -8, 8), Uniform(g, -8, 8));
    o->Rot = V3(Uniform(g, 0, 360), Uniform(g, 0, 360), Uniform(g, 0, 360));
    return o;
}

// The mesh's world positions as Embree geometry.
EmbreeMesh WorldMesh(const CObject3D *o) {
    EmbreeMesh m;
    for (int i = 0; i < o->nVertices; i++)
        for (float c : {o->Vertices[i].Calc.x, o->Vertices[i].Calc.y, o->Vertices[i].Calc.z}) m.vertices.push_back(c);
    for (int f = 0; f < o->nFaces; f++)
        for (int i : {o->Faces[f].i0, o->Faces[f].i1, o->Faces[f].i2}) m.indices.push_back((unsigned)i);
    return m;
}

// The smallest barycentric weight of p in face f (double precision): near 0
// on an edge, where the engine and Embree may round to different sides.
double EdgeMargin(const CObject3D *o, int f, const CVector &p) {
    const CFace &face = o->Faces[f];
    const CVector &A = o->Vertices[face.i0].Calc, &B = o->Vertices[face.i1].Calc, &C = o->Vertices[face.i2].Calc;
    const double e1[3] = {B.x - A.x, B.y - A.y, B.z - A.z}, e2[3] = {C.x - A.x, C.y - A.y, C.z - A.z};
    const double w[3] = {p.x - A.x, p.y - A.y, p.z - A.z};
    auto dot = [](const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    const double d00 = dot(e1, e1), d01 = dot(e1, e2), d11 = dot(e2, e2), d20 = dot(w, e1), d21 = dot(w, e2);
    const double den = d00 * d11 - d01 * d01;
    // A face without area has no weights. Returning 0 puts it with the edge cases, which the tests
    // skip.
    if (!(den > 0)) return 0;
    const double b = (d11 * d20 - d01 * d21) / den, c = (d00 * d21 - d01 * d20) / den;
    // b and c are the weights of B and C, and 1 - b - c is the weight of A. A point outside the
    // face gives a negative value, which also falls below the callers' limit.
    return std::min(std::min(b, c), 1.0 - b - c);
}

// The same edge test for Embree's own hit, using the weights it returns.
bool NearEdge(const EmbreeHit &h) { return std::min(std::min(h.u, h.v), 1.0f - h.u - h.v) < 1e-4f; }

}  // namespace

// GetPointer gives Embree's nearest hit among the faces turned towards the
// eye, over world cubes and added grids.
TEST_F(SceneQueries, PointerIsEmbreesNearestFrontHit) {
    if (!EmbreeAvailable()) GTEST_SKIP() << "Embree not installed";
    // The fixed seed makes the generator repeat its sequence on every run. The standard does not
    // fix how the distributions turn it into values, so scenes may differ between standard
    // libraries.
    std::mt19937 g(61);
    int compared = 0, hits = 0, skipped = 0;
    for (int round = 0; round < 4; round++) {
        ClearObjects();
        std::vector<CObject3D *> world, added;
        for (int i = 0; i < 5; i++) world.push_back(RandomCube(g));
        world[4]->Env = 1;  // outward faces count as seen from behind
        for (int i = 0; i < 2; i++) added.push_back(BumpyGrid(g, 6, Uniform(g, 6, 10)));
        World(world);
        Added(added);
        // World objects come first, so an Embree geometry number below world.size() is a world
        // index, and any other becomes an added index once that size is subtracted.
        std::vector<CObject3D *> all = world;
        all.insert(all.end(), added.begin(), added.end());
        std::vector<EmbreeMesh> meshes;
        for (CObject3D *o : all) {
            // World positions must be current before the copy: the oracle is built from them once
            // and used for all 300 rays of the round.
            o->Calculate();
            meshes.push_back(WorldMesh(o));
        }
        EmbreeOracle oracle(meshes);
        for (int ray = 0; ray < 300; ray++) {
            Camera = V3(Uniform(g, -12, 12), Uniform(g, -12, 12), Uniform(g, -12, 12));
            // Mostly towards an object, now and then anywhere.
            CVector aim = RandomUnit(g);
            // Three rays in four are aimed near an object, since random directions alone would
            // mostly miss.
            if (ray % 4) {
                const CObject3D *t = all[std::uniform_int_distribution<size_t>(0, all.size() - 1)(g)];
                aim = t->Coo + V3(Uniform(g, -2, 2), Uniform(g, -2, 2), Uniform(g, -2, 2)) - Camera;
                aim.Normalise();
            }
            // The pick reaches 1000 times the length of u, so lengths of 0.01 to 0.04 give reaches
            // of 10 to 40 units. Some objects then lie past the reach, which puts the limit to the
            // test as well.
            const CVector u = aim * Uniform(g, 0.01f, 0.04f);
            const int found = GetPointer(u);
            const float o[3] = {Camera.x, Camera.y, Camera.z}, d[3] = {u.x, u.y, u.z};
            // Applies the facing rule to Embree's candidates: a face counts when its normal points
            // against the ray, and the sign is turned for world objects with Env set. Added
            // objects are not turned, whatever their Env.
            auto front = [&](unsigned geom, unsigned prim) {
                const CObject3D *m = all[geom];
                const float sign = geom < world.size() && m->Env != 0 ? -1.0f : 1.0f;
                return (m->Faces[prim].NormCalc | u) * sign < 0.0f;
            };
            EmbreeHit h;
            const bool expected = oracle.Nearest(o, d, 1000.0f, front, &h);
            if (expected && NearEdge(h)) {
                skipped++;
                continue;
            }
            if (!expected) {
                if (found) {
                    // Embree found nothing but the pick did. That is excused only when the picked
                    // point lies on the edge of its face; WOADD_At tells which list the index
                    // belongs to.
                    const CObject3D *m = WOADD_At == 1 ? world[OBJECT_At] : added[OBJECT_At];
                    if (EdgeMargin(m, FACE_At, Pointer_At) < 1e-4) {
                        skipped++;
                        continue;
                    }
                }
                EXPECT_EQ(found, 0) << "ray " << ray;
                EXPECT_EQ(FACE_At, -1);
                EXPECT_EQ(WOADD_At, -1);
                compared++;
                continue;
            }
            compared++;
            hits++;
            ASSERT_EQ(found, 1) << "round " << round << " ray " << ray;
            const bool isWorld = h.geom < world.size();
            EXPECT_EQ(WOADD_At, isWorld ? 1 : 2);
            EXPECT_EQ(OBJECT_At, isWorld ? (int)h.geom : (int)(h.geom - world.size()));
            EXPECT_EQ(FACE_At, (int)h.prim);
            // h.t counts in lengths of u, not in units, so the point is found with u itself.
            const CVector at = Camera + u * h.t;
            EXPECT_NEAR(Pointer_At.x, at.x, 1e-3f);
            EXPECT_NEAR(Pointer_At.y, at.y, 1e-3f);
            EXPECT_NEAR(Pointer_At.z, at.z, 1e-3f);
        }
    }
    // These two limits keep the test from passing on empty ground: there must be enough real hits,
    // and the skipped edge cases must stay below a twentieth of the rays compared.
    EXPECT_GT(hits, 150);
    EXPECT_GT(compared, 20 * skipped);
    Camera = V3(0, 0, 0);
}

// The segment built-ins agree with Embree on hit or miss and report the
// first face in storage order among Embree's hits: every face's texture
// number is its own face number, which "textureBetween" returns.
TEST_F(SceneQueries, SegmentTestsMatchEmbree) {
    if (!EmbreeAvailable()) GTEST_SKIP() << "Embree not installed";
    std::mt19937 g(1961);
    int compared = 0, multiple = 0, skipped = 0;
    for (int round = 0; round < 6; round++) {
        ClearObjects();
        // Rounds 2 and 5 use a cube, the other four a bumpy grid, which a segment can cross
        // several times.
        CObject3D *o = round % 3 == 2 ? RandomCube(g) : BumpyGrid(g, 12, 8);
        for (int f = 0; f < o->nFaces; f++) o->Faces[f].nT = (int16_t)f;
        World({o});
        o->Calculate();
        EmbreeOracle oracle({WorldMesh(o)});
        for (int seg = 0; seg < 400; seg++) {
            const CVector a = o->Coo + V3(Uniform(g, -6, 6), Uniform(g, -6, 6), Uniform(g, -6, 6));
            const CVector b = o->Coo + V3(Uniform(g, -6, 6), Uniform(g, -6, 6), Uniform(g, -6, 6));
            const CVector d = b - a;
            Variable p[16];
            p[0].int_value = 0;
            // Slots 1 to 6 take the start and then the offset, after the object index in slot 0,
            // in the argument order of "textureBetween".
            const float args[6] = {a.x, a.y, a.z, d.x, d.y, d.z};
            for (int i = 0; i < 6; i++) p[1 + i].float_value = args[i];
            const int face = script_distance_to_wo2(p);
            const float oa[3] = {a.x, a.y, a.z}, od[3] = {d.x, d.y, d.z};
            // The direction is the whole offset, so a limit of 1.0 ends the search exactly at the
            // segment's end. All hits are wanted here, not just the nearest.
            const std::vector<EmbreeHit> all = oracle.All(oa, od, 1.0f);
            // The face number is tested first because a miss returns -1, which must not be used as
            // an index, and the object's HitPoint would then be from an earlier segment.
            bool edge = face >= 0 && EdgeMargin(o, face, o->HitPoint) < 1e-4;
            // One doubtful hit is enough to drop the segment: if the two sides disagree on it, the
            // first face in storage order may differ as well.
            for (const EmbreeHit &h : all) edge = edge || NearEdge(h);
            if (edge) {
                skipped++;
                continue;
            }
            compared++;
            if (all.empty()) {
                EXPECT_EQ(face, -1) << "round " << round << " segment " << seg;
                continue;
            }
            const EmbreeHit *first = &all[0];
            // Chosen by face number, not by distance: with hits on face 40 at t 0.2 and on face 7
            // at t 0.8, face 7 is the expected answer.
            for (const EmbreeHit &h : all)
                if (h.prim < first->prim) first = &h;
            if (all.size() > 1) multiple++;
            // Stops the test at the first wrong face, since the points compared below belong
            // together only when both sides mean the same face.
            ASSERT_EQ(face, (int)first->prim) << "round " << round << " segment " << seg;
            const CVector at = a + d * first->t;
            EXPECT_NEAR(o->HitPoint.x, at.x, 1e-3f);
            EXPECT_NEAR(o->HitPoint.y, at.y, 1e-3f);
            EXPECT_NEAR(o->HitPoint.z, at.z, 1e-3f);
        }
    }
    // Storage order and nearest hit can differ only on segments with several hits, so a run with
    // few of them would not show which rule is in use.
    EXPECT_GT(multiple, 100) << "segments that cross the mesh more than once";
    EXPECT_GT(compared, 20 * skipped);
}
