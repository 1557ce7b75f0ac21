// The object switch, position, plane, bound and clone built-ins, each group
// run as one script (interpreted and with native code, with the same
// results) on a scene of cubes built in code. The key-count forms of
// "getWorldMaxY"/"getAddedMaxY" and the coordinate form of "distanceToAdded"
// share their names with earlier rows, which the compiler binds a call to,
// so their hosts are called directly.
#include "tests/script/builtins_scene_fixture.h"

#include "builtins/builtins_hosts.h"

#include <cmath>
#include "tests/script/script_test_values.h"

namespace {

class ObjectBuiltins : public SceneBuiltins {
protected:
    void TearDown() override {
        for (int i = 0; i < WOX_MAX_OBJECTS; i++) Scene.SRCleanWOAdded(i);
        Scene.resetClones();
        Scene.SceneID = 0;
        SceneBuiltins::TearDown();
    }

    // World objects 0 and 1 and added objects 0 to 2, every one in group 1,
    // every switch table at its start.
    static void Objects() {
        for (int i = 0; i < WOX_MAX_OBJECTS; i++) Scene.SRCleanWOAdded(i);
        Build({V3(0, 0, 0), V3(1, 2, 3)}, {V3(0, 0, 0), V3(10, 0, 0), V3(0, 20, 0)}, {});
        for (int i = 0; i < 2; i++) Scene.objects[i]->Group = 1;
        for (int i = 0; i < 3; i++) Scene.addedObjects[i]->Group = 1;
        memset(Scene.AddedVisible, 1, sizeof Scene.AddedVisible);
        memset(Scene.WorldVisible, 1, sizeof Scene.WorldVisible);
        memset(Scene.AddedAnimated, 0, sizeof Scene.AddedAnimated);
        memset(Scene.WorldAnimated, 0, sizeof Scene.WorldAnimated);
        Scene.SceneID = 0;
        Scene.SelfShadowedClones = 0;
        Scene.GpuMorphs = 0;
        Scene.resetClones();
    }
};

void ExpectVectorClose(const std::vector<float> &got, size_t at, const CVector &want, float eps = 1e-5f) {
    ASSERT_GE(got.size(), at + 3);
    EXPECT_NEAR(got[at], want.x, eps) << "at " << at;
    EXPECT_NEAR(got[at + 1], want.y, eps) << "at " << at + 1;
    EXPECT_NEAR(got[at + 2], want.z, eps) << "at " << at + 2;
}

}  // namespace

// Switches, visibility, animation switches and groups.
TEST_F(ObjectBuiltins, SwitchesVisibilityAndGroups) {
    const char *body =
        "  setSceneID(1); k[0] = getSceneID();\n"
        "  v.x = 1.0; v.y = 2.0; v.z = 3.0; w.x = 0.0; w.y = 0.0; w.z = 0.0;\n"
        "  k[1] = impostorAdded(0, v, w);\n"
        "  groupAddedVisible(0, 0);\n"           // hides the new object only
        "  groupWorldVisible(1, 0);\n"           // both world objects
        "  toggleWorldVisible(0, 1);\n"
        "  toggleAddedVisible(1, 256);\n"        // low byte 0: hidden
        "  toggleAddedVisible(99, 0); toggleWorldVisible(-1, 0);\n"
        "  toggleAddedAnim(0, 5); toggleAddedAnimRotation(0, 1); k[2] = 0;\n"
        "  toggleAddedAnim(2, 6); toggleAddedAnimRotation(2, 0);\n"
        "  toggleAddedAnimRotation(1, 0);\n"     // not animated: stays 0
        "  toggleWorldAnim(1, 257);\n"
        "  setAddedGlass(0); setAddedEnvMapping(0);\n"
        "  setAddedGlass(1);\n"
        "  setAddedEnvMapping(2); setAddedBasic(2);\n"
        "  setAddedGlass(-1); setAddedBasic(3);\n"
        "  setAddedEnvTexture(1, 65537);\n"
        "  setAddedSecondary(2, 8);\n"
        "  setAddedShadow(0, 0); setWorldShadowed(1, 0); setWorldShadowed(2, 0);\n"
        "  setSelfShadowedClones(1);\n"
        "  createVertexBufferAdded(0); createVertexBufferAdded(7);\n"
        "  setSceneID(3); k[3] = getSceneID();\n";
    auto capture = [](SceneRun &run) {
        std::vector<float> &s = run.state;
        for (int i = 0; i < 4; i++) s.push_back(Scene.AddedVisible[i]);       // 0..3
        for (int i = 0; i < 2; i++) s.push_back(Scene.WorldVisible[i]);       // 4, 5
        for (int i = 0; i < 3; i++) s.push_back(Scene.AddedAnimated[i]);      // 6..8
        s.push_back(Scene.WorldAnimated[1]);                                  // 9
        for (int i = 0; i < 3; i++) s.push_back((float)Scene.addedObjects[i]->Env);       // 10..12
        for (int i = 0; i < 3; i++) s.push_back(Scene.addedObjects[i]->EnvMapping);       // 13..15
        const CObject3D *a1 = Scene.addedObjects[1];
        int env = 0;
        for (int f = 0; f < a1->nFaces; f++) env += a1->Faces[f].nT2 == 1;
        s.push_back((float)(env == a1->nFaces));                              // 16
        s.push_back((float)Scene.addedObjects[2]->Attribut);                  // 17
        s.push_back((float)Scene.addedObjects[0]->ShadowCaster);          // 18
        s.push_back((float)Scene.objects[1]->ShadowCaster);               // 19
        s.push_back((float)Scene.objects[0]->ShadowCaster);               // 20
        s.push_back((float)Scene.SelfShadowedClones);                         // 21
        s.push_back((float)Scene.nbAddedObjects);                             // 22
        const CObject3D *imp = Scene.addedObjects[3];
        s.push_back(imp ? (float)imp->Group : -99.0f);                        // 23
        s.push_back(imp ? (float)imp->Shared : -99.0f);                       // 24
        s.push_back(Scene.AddedVB[0] != nullptr);                             // 25
        s.push_back((float)Scene.SceneID);                                    // 26
    };
    SceneRun run = RunSceneBothWays(body, Objects, capture);
    EXPECT_EQ(run.k[0], 1);
    EXPECT_EQ(run.k[1], 3);
    EXPECT_EQ(run.k[3], 3);
    const std::vector<float> want = {
        1, 0, 1, 0,     // added: 1 hidden by 256, the impostor (group 0) by group 0
        1, 0,           // world: group 1 hidden, then world 0 shown again
        5, 0, 111,      // on = 1 changes nothing; off keeps the position keys; 1 not animated
        1,              // 257: low byte
        0, 4, 0,        // glass bit: cleared by env mapping, set on 1, cleared by basic
        1, 0, 0,        // env mapping: 0 only
        1,              // every face of 1 takes environment texture 1 (low 16 bits)
        8, 0, 0, 1, 1,  // status word; shadow switches; self-shadowed clones
        4, 0, 0,        // the impostor appended in group 0, showing added 0
        1,              // buffers rebuilt
        2,              // setSceneID(3): group 2 inside
    };
    ASSERT_EQ(run.state.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(run.state[i], want[i]) << "state " << i;
}

// "SetFrame" prepares the scene for a frame: an object whose shown byte is
// 0 is not visible and out of the light passes, a world object hidden by its
// switch loses its visible flag, and a light carrier near the camera is
// visible and lit, its placement recomputed from its position.
TEST_F(ObjectBuiltins, SetFrameFollowsTheSwitchesAndPlacesTheCarriers) {
    const char *body = "  toggleAddedVisible(1, 0); toggleWorldVisible(0, 0);\n  k[0] = SetFrame();\n";
    auto setup = [] {
        Objects();
        for (int i = 0; i < 2; i++) Scene.objects[i]->Visible = 1;
        for (int i = 0; i < 3; i++) {
            CObject3D *o = Scene.addedObjects[i];
            o->Visible = 1;
            Scene.AddedLightActive[i] = 1;
            o->World.Id();
            o->World.m[12] = o->World.m[13] = o->World.m[14] = 99.0f;  // stale placement
        }
        // Added object 2 carries a light whose reach holds every camera.
        ObjectLight &L = Scene.addedObjects[2]->Light[0];
        L.attenuation = 0.5f;
        L.range = 1.0e6f;
    };
    auto capture = [](SceneRun &run) {
        std::vector<float> &s = run.state;
        s.push_back((float)Scene.addedObjects[1]->Visible);      // 0
        s.push_back((float)Scene.AddedLightActive[1]);           // 1
        s.push_back((float)Scene.objects[0]->Visible);           // 2
        s.push_back((float)Scene.addedObjects[2]->Visible);      // 3
        s.push_back((float)Scene.AddedLightActive[2]);           // 4
        const CVector t = Scene.addedObjects[2]->World.getTranslation();
        s.push_back(t.x), s.push_back(t.y), s.push_back(t.z);    // 5..7
    };
    SceneRun run = RunSceneBothWays(body, setup, capture);
    EXPECT_EQ(run.k[0], 0);
    const std::vector<float> want = {0, 0, 0, 1, 1, 0, 20, 0};
    ASSERT_EQ(run.state.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(run.state[i], want[i]) << "state " << i;
}

// Positions, rotations, matrix modes, planes, heights, radii, recomputation
// and impostors.
TEST_F(ObjectBuiltins, PositionsPlanesHeightsAndRadii) {
    const char *body =
        "  r[0] = getX(1); r[1] = getY(1); r[2] = getZ(1);\n"
        "  r[3] = getRX(1); r[4] = getRY(1); r[5] = getRZ(1);\n"
        "  r[6] = getAddX(1); r[7] = getAddRZ(1); r[8] = getX(9); r[9] = getAddY(-1);\n"
        "  r[48] = getAddZ(2); r[49] = getAddRX(1); r[50] = getAddRY(2); r[51] = getAddZ(99);\n"
        "  getWorldXYZ(1, v); getWorldRXYZ(1, w); getAddedXYZ(2, u);\n"
        "  r[10] = v.x; r[11] = v.y; r[12] = v.z; r[13] = w.x; r[14] = w.y; r[15] = w.z;\n"
        "  r[16] = u.y; getAddedRXYZ(2, u); r[17] = u.z;\n"
        "  setXYZ(0, 4.0, 5.0, 6.0); setRXYZ(0, 7.0, 8.0, 9.0);\n"
        "  setAddedXYZ(0, 1.0, 1.0, 1.0); setAddedRXYZ(1, 0.0, 90.0, 0.0);\n"
        "  u.x = -1.0; u.y = -2.0; u.z = -3.0; setWorldVectorXYZ(1, u); setWorldVectorRXYZ(1, u);\n"
        "  setAddedVectorXYZ(2, u); setAddedVectorRXYZ(2, u);\n"
        "  setAddedXYZ(1, 1.0, 2.0, 3.0); setAddedRXYZ(1, 0.0, 0.0, 0.0);\n"
        "  addedMatrix(1, m); r[18] = m.a14; r[19] = m.a24; r[20] = m.a34; r[21] = m.a41;\n"
        "  addedOrientationMatrix(1, m2); r[22] = m2.a14; r[23] = m2.a11;\n"
        "  k[0] = getNbPlanesWorldObject(0); k[1] = getNbPlanesWorldObject(1);\n"
        "  getNormalPositionPlane(0, 0, v, w);\n"
        "  r[24] = v.x; r[25] = v.y; r[26] = v.z; r[27] = w.x; r[28] = w.y; r[29] = w.z;\n"
        "  r[30] = getAPlane(0, 1); r[31] = getBPlane(0, 1); r[32] = getCPlane(0, 0); r[33] = getDPlane(0, 0);\n"
        "  r[34] = getDPlane(0, 2);\n"
        "  getNormalPositionPlane(0, 1, v, w); r[35] = v.x; r[36] = v.y; r[37] = v.z;\n"
        "  r[38] = getWorldMaxY(0); r[39] = getAddedMaxY(3);\n"
        "  r[40] = radius(-1); r[41] = radiusAdded(3); r[42] = radius(0); r[43] = radiusAddedCalc(99);\n"
        "  r[44] = radiusAdded(0); r[45] = radiusCalc(0); r[46] = radiusCalc(-1); r[47] = radiusAddedCalc(0);\n"
        "  worldCalculate(1); addedCalculate(4);\n"
        "  k[2] = addedImpostor(4); k[3] = addedImpostor(1); k[4] = addedImpostor(12);\n";
    auto setup = [] {
        Objects();
        Scene.objects[1]->Rot = V3(10, 20, 30);
        Scene.addedObjects[1]->Rot = V3(5, 0, 45);
        Scene.addedObjects[2]->Rot = V3(0, -7, 15);
        Scene.addedObjects[2]->Coo.z = 4.0f;
        Scene.objects[0]->MatrixMode = 512;
        Scene.addedObjects[0]->MatrixMode = 512;
        CObject3D *w0 = Scene.objects[0];
        w0->nPlanes = 2;
        w0->Planes[0].a = 0, w0->Planes[0].b = 0, w0->Planes[0].c = 2, w0->Planes[0].d = -4;
        w0->Planes[1].a = 1, w0->Planes[1].b = 0, w0->Planes[1].c = 0, w0->Planes[1].d = -3;
        w0->Radius = -1.0f;
        // Added 3: no vertices; added 4: an impostor of added 0 at (5, 0, 0).
        Scene.addedObjects[3] = new CObject3D;
        Scene.addedObjects[4] = Cube(V3(5, 0, 0));
        Scene.addedObjects[4]->Shared = 0;
        Scene.addedObjects[0]->Radius = 7.0f;
        Scene.nbAddedObjects = 5;
    };
    auto capture = [](SceneRun &run) {
        std::vector<float> &s = run.state;
        PushVector(s, Scene.objects[0]->Coo);                 // 0
        PushVector(s, Scene.objects[0]->Rot);                 // 3
        s.push_back((float)Scene.objects[0]->MatrixMode);     // 6
        s.push_back((float)Scene.addedObjects[0]->MatrixMode);  // 7
        PushVector(s, Scene.objects[1]->Coo);                 // 8
        PushVector(s, Scene.objects[1]->Rot);                 // 11
        PushVector(s, Scene.addedObjects[2]->Coo);            // 14
        PushVector(s, Scene.addedObjects[2]->Rot);            // 17
        s.push_back(Scene.objects[0]->Radius);                // 20
        s.push_back(Scene.addedObjects[3]->Radius);           // 21
        // World 1's first vertex after worldCalculate; added 0's first
        // vertex placed at the impostor's place by addedCalculate(4).
        PushVector(s, Scene.objects[1]->Vertices[0].Calc);    // 22
        PushVector(s, Scene.addedObjects[0]->Vertices[0].Calc);  // 25
        PushVector(s, Scene.addedObjects[0]->Vertices[0].Stok);  // 28
        PushVector(s, Scene.objects[1]->Vertices[0].Stok);    // 31
    };
    SceneRun run = RunSceneBothWays(body, setup, capture);
    const std::vector<float> &r = run.r;
    ExpectVectorClose(r, 0, V3(1, 2, 3));
    ExpectVectorClose(r, 3, V3(10, 20, 30));
    EXPECT_EQ(r[6], 10.0f);
    EXPECT_EQ(r[7], 45.0f);
    EXPECT_EQ(r[8], 0.0f);  // outside the table
    EXPECT_EQ(r[9], 0.0f);
    ExpectVectorClose(r, 10, V3(1, 2, 3));
    ExpectVectorClose(r, 13, V3(10, 20, 30));
    EXPECT_EQ(r[16], 20.0f);
    EXPECT_EQ(r[17], 15.0f);
    // addedMatrix for rotation 0 and position (1, 2, 3): the fourth column.
    EXPECT_EQ(r[18], 1.0f);
    EXPECT_EQ(r[19], 2.0f);
    EXPECT_EQ(r[20], 3.0f);
    EXPECT_EQ(r[21], 0.0f);
    EXPECT_EQ(r[22], 0.0f);
    EXPECT_EQ(r[23], 1.0f);
    EXPECT_EQ(run.k[0], 2);
    EXPECT_EQ(run.k[1], 0);
    // 2z - 4 = 0: P = (0, 0, 2), N = (0, 0, 2).
    ExpectVectorClose(r, 24, V3(0, 0, 2));
    ExpectVectorClose(r, 27, V3(0, 0, 2));
    EXPECT_EQ(r[30], 1.0f);  // registered as float results
    EXPECT_EQ(r[31], 0.0f);
    EXPECT_EQ(r[32], 2.0f);
    EXPECT_EQ(r[33], -4.0f);
    EXPECT_EQ(r[34], 0.0f);  // plane 2 does not exist
    ExpectVectorClose(r, 35, V3(3, 0, 0));  // x - 3 = 0: its point nearest the origin
    EXPECT_EQ(r[38], 0.5f);
    EXPECT_EQ(r[39], -10000.0f);
    EXPECT_EQ(r[40], -1.0f);
    EXPECT_EQ(r[41], 0.0f);
    EXPECT_NEAR(r[42], std::sqrt(0.75f), 1e-6f);
    EXPECT_EQ(r[43], -1.0f);
    EXPECT_EQ(r[44], 7.0f);  // cached
    EXPECT_NEAR(r[45], std::sqrt(0.75f), 1e-6f);
    EXPECT_EQ(r[46], -1.0f);
    EXPECT_NEAR(r[47], std::sqrt(0.75f), 1e-6f) << "always computed again, the cached 7 replaced";
    EXPECT_EQ(r[48], 4.0f);
    EXPECT_EQ(r[49], 5.0f);
    EXPECT_EQ(r[50], -7.0f);
    EXPECT_EQ(r[51], 0.0f);  // outside the table
    EXPECT_EQ(run.k[2], 0);
    EXPECT_EQ(run.k[3], 1);
    EXPECT_EQ(run.k[4], -1);
    const std::vector<float> &s = run.state;
    ExpectVectorClose(s, 0, V3(4, 5, 6));
    ExpectVectorClose(s, 3, V3(7, 8, 9));
    EXPECT_EQ(s[6], 512.0f);  // setXYZ and setRXYZ leave the matrix mode
    EXPECT_EQ(s[7], 0.0f);
    ExpectVectorClose(s, 8, V3(-1, -2, -3));
    ExpectVectorClose(s, 11, V3(-1, -2, -3));
    ExpectVectorClose(s, 14, V3(-1, -2, -3));
    ExpectVectorClose(s, 17, V3(-1, -2, -3));
    EXPECT_NEAR(s[20], std::sqrt(0.75f), 1e-6f);
    EXPECT_EQ(s[21], 0.0f);  // radius of an empty object cached as 0
    CMatrix m;
    m.Id();
    m.RotationDegre(-1, -2, -3);
    m.Translation(-1, -2, -3);
    ExpectVectorClose(s, 22, V3(s[31], s[32], s[33]) * m);
    ExpectVectorClose(s, 25, V3(s[28] + 5, s[29], s[30]));
}

// The key-count height forms and the coordinate distance, called directly.
TEST_F(ObjectBuiltins, KeyedHeightsAndDistanceHosts) {
    Objects();
    CObject3D *o = Scene.addedObjects[0];
    o->nKeys = 2;
    for (int k = 0; k < 2; k++) {
        o->VerticesKeys[k] = new CShortVertex[o->nVertices];
        for (int v = 0; v < o->nVertices; v++) {
            o->VerticesKeys[k][v].Stok = V3(0, v == 3 ? 2.0f + 4 * k : (float)-k, 0);
            o->VerticesKeys[k][v].Norm = V3(0, 1, 0);
        }
    }
    Scene.objects[1]->nKeys = 1;
    Scene.objects[1]->VerticesKeys[0] = new CShortVertex[Scene.objects[1]->nVertices]();
    struct Row {
        float (*host)(Variable *);
        int n, k1, k2;
        float t, want;
    } rows[] = {
        {script_get_added_key_size_y, 0, 0, 1, 0.5f, 4.0f},   // vertex 3: 2 to 6
        {script_get_added_key_size_y, 0, 1, 0, 0.25f, 5.0f},
        {script_get_added_key_size_y, 0, 0, 2, 0.5f, -10000.0f},
        {script_get_added_key_size_y, 0, -1, 0, 0.5f, -10000.0f},
        {script_get_added_key_size_y, 1, 0, 0, 0.5f, -10000.0f},  // no keys
        {script_get_added_key_size_y, 5, 0, 0, 0.5f, -10000.0f},  // outside the table
        {script_get_object_key_size_y, 1, 0, 1, 0.5f, -10000.0f},  // key 1 does not exist
        {script_get_object_key_size_y, 1, 0, 0, 0.5f, 0.0f},
    };
    for (const Row &row : rows) {
        Variable p[16];
        p[0] = Int(row.n), p[1] = Int(row.k1), p[2] = Int(row.k2), p[3] = Float(row.t);
        EXPECT_EQ(row.host(p), row.want) << row.n << " " << row.k1 << " " << row.k2;
    }
    Variable p[16];
    p[0] = Int(1), p[1] = Float(13), p[2] = Float(4), p[3] = Float(0);
    EXPECT_FLOAT_EQ(script_distance_to_added(p), 5.0f);
    p[0] = Int(3);
    EXPECT_EQ(script_distance_to_added(p), -1.0f);
}

// Clone records: sources and the count, placement, keys in 16 bits, the
// grounded position, switches and effect functions.
TEST_F(ObjectBuiltins, Clones) {
    const char *body =
        "  setCloneWO(9, 0); setCloneWO(3, 1);\n"
        "  setCloneWO(4096, 0); setCloneWO(5, 7); setCloneWOAsAdditionnal(6, 3);\n"
        "  setCloneWOAsMorph(2, 1); setCloneWOAddedAsMorph(1, 2); setCloneWOAsAdditionnal(0, 1);\n"
        "  setCloneAnim(9, 70000, -2, 0.25);\n"
        "  k[0] = getCloneKey1(9); k[1] = getCloneKey2(9); r[0] = getCloneInterpolate(9);\n"
        "  k[2] = getCloneKey1(-1); r[1] = getCloneInterpolate(5000);\n"
        "  setClonePosition(9, 1.0, 2.0, 3.0); setCloneRotation(9, 4.0, 5.0, 6.0);\n"
        "  setCloneScale(9, 7.0, 8.0, 9.0);\n"
        "  getClonePosition(9, v); getCloneRotation(9, w); getCloneScale(9, u);\n"
        "  setClonePositionGround(3, 1.0, 2.0, 3.0); setClonePositionGround(0, 1.0, 2.0, 3.0);\n"
        "  setCloneShadow(9, 0); setCloneDrawEnviro(9, 5); setCloneDrawEnviro(3, 0);\n"
        "  setCloneShader(9, 3, \"HOOK\"); setCloneShaderShadowed(9, 4, \"NOPE\");\n"
        "  setCloneShadow(9, 2);\n";
    auto setup = [] {
        Objects();
        Scene.addedObjects[1]->LocalMax = V3(0.5f, 0.75f, 0.5f);
    };
    auto capture = [](SceneRun &run) {
        std::vector<float> &s = run.state;
        s.push_back((float)Scene.nClones);  // 0
        for (int c = 0; c < 10; c++) {      // 1 + 4 c
            s.push_back(Scene.Clones[c].Object);
            s.push_back(Scene.Clones[c].CloneKind);
            s.push_back(Scene.Clones[c].Shadow);
            s.push_back(Scene.Clones[c].Grounded);
        }
        PushVector(s, Scene.Clones[3].Position);  // 41
        PushVector(s, Scene.Clones[0].Position);  // 44
        s.push_back(Scene.Clones[9].DrawEnviro);  // 47
        s.push_back(Scene.Clones[3].DrawEnviro);  // 48
        s.push_back(Scene.Clones[9].Shader);         // 49
        s.push_back(Scene.Clones[9].ShadowedShader);  // 50
        s.push_back(Scene.Clones[9].ShaderFunction != nullptr);     // 51
        s.push_back(Scene.Clones[9].ShadowedShaderFunction != nullptr);  // 52
        s.push_back(Scene.Clones[9].ShaderFunction && strcmp(Scene.Clones[9].ShaderFunction->name, "HOOK") == 0);  // 53
    };
    SceneRun run = RunSceneBothWays(body, setup, capture);
    EXPECT_EQ(run.k[0], 4464);
    EXPECT_EQ(run.k[1], -2);
    EXPECT_EQ(run.r[0], 0.25f);
    EXPECT_EQ(run.k[2], 0);
    EXPECT_EQ(run.r[1], 0.0f);
    ExpectVectorClose(run.v, 0, V3(1, 2, 3));
    ExpectVectorClose(run.w, 0, V3(4, 5, 6));
    ExpectVectorClose(run.u, 0, V3(7, 8, 9));
    const std::vector<float> &s = run.state;
    EXPECT_EQ(s[0], 10.0f);
    // source, kind, shadow, grounded per clone; 4 to 8 keep the reset state
    // (the clone record's reset: no source, no kind set, casting shadows).
    const float want[10][4] = {
        {1, 2, 1, 1}, {2, 3, 1, 0}, {1, 1, 1, 0}, {1, 0, 1, 1}, {-1, 0, 1, 0},
        {-1, 0, 1, 0}, {-1, 0, 1, 0}, {-1, 0, 1, 0}, {-1, 0, 1, 0}, {0, 0, 2, 0},
    };
    for (int c = 0; c < 10; c++)
        for (int f = 0; f < 4; f++) EXPECT_EQ(s[1 + 4 * c + f], want[c][f]) << "clone " << c << " field " << f;
    ExpectVectorClose(s, 41, V3(1, 2, 3));         // a world-object clone keeps y
    ExpectVectorClose(s, 44, V3(1, 1.25f, 3));     // an added-object clone stands on y
    EXPECT_EQ(s[47], 1.0f);
    EXPECT_EQ(s[48], 0.0f);
    EXPECT_EQ(s[49], 3.0f);
    EXPECT_EQ(s[50], 4.0f);
    EXPECT_EQ(s[51], 1.0f);
    EXPECT_EQ(s[52], 0.0f);
    EXPECT_EQ(s[53], 1.0f);

    // A lower clone leaves the count; the reset empties the table.
    auto capture2 = [](SceneRun &run) {
        run.state.push_back((float)Scene.nClones);
        run.state.push_back(Scene.Clones[2].Object);
    };
    SceneRun again = RunSceneBothWays("  setCloneWO(2, 0); k[0] = 1;\n", [] {
        Objects();
        Scene.nClones = 6;
    }, capture2);
    EXPECT_EQ(again.state[0], 6.0f);
    EXPECT_EQ(again.state[1], 0.0f);
    SceneRun reset = RunSceneBothWays("  setCloneWO(2, 0); resetClones();\n", Objects, capture2);
    EXPECT_EQ(reset.state[0], 0.0f);
    EXPECT_EQ(reset.state[1], -1.0f);
}
