// The placement, copy and measurement built-ins, the key writers, morphs
// and pose records, and the skeleton built-ins, each group run as one script
// (interpreted and with native code, with the same results) on a scene
// built in code: cubes, a keyed object, a three-node skeleton, clones. GLM
// is the oracle of the placement, bone-chain and bone matrices: the
// engine's matrices multiply row vectors, so each is GLM's transposed (its
// storage is GLM's column-major storage).
#include "tests/script/builtins_scene_fixture.h"

#include "anim/anim.h"
#include "scene/skeleton.h"
#include "builtins/builtins_hosts.h"
#include "builtins/builtins_texts.h"
#include "builtins/scene_script_state.h"

#include <cmath>
#include <cstdlib>

#if __has_include(<glm/glm.hpp>)
#define HAVE_GLM 1
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>
#include "tests/script/script_test_values.h"
#else
#define HAVE_GLM 0
#endif

namespace {

void ExpectStorage(const std::vector<float> &got, size_t at, const float *want, float eps = 1e-4f) {
    ASSERT_GE(got.size(), at + 16);
    for (int i = 0; i < 16; i++) EXPECT_NEAR(got[at + i], want[i], eps) << "element " << i;
}

// A vector argument as a host's own record (no structure type): taken as it
// is.
struct VecArg {
    float f[3] = {-7, -7, -7};
    Variable v;
    VecArg() {
        v.kind = VAR_STRUCT;
        v.struct_type = -1;
        v.float_storage = f;
    }
};

struct MatArg {
    float f[16];
    Variable v;
    MatArg() {
        for (float &x : f) x = -7;
        v.kind = VAR_STRUCT;
        v.struct_type = -1;
        v.float_storage = f;
    }
};

#if HAVE_GLM
glm::vec3 Glm(const CVector &v) { return glm::vec3(v.x, v.y, v.z); }
CVector C(const glm::vec3 &v) { return V3(v.x, v.y, v.z); }
glm::mat4 Glm(const CMatrix &m) { return glm::make_mat4(m.m); }
CVector Point(const glm::mat4 &m, const CVector &p) { return C(glm::vec3(m * glm::vec4(Glm(p), 1.0f))); }

// The engine's Euler rotation in degrees for column vectors.
glm::mat4 Euler(const CVector &r) {
    const glm::mat4 I(1.0f);
    return glm::rotate(I, glm::radians(-r.z), glm::vec3(0, 0, 1)) *
           glm::rotate(I, glm::radians(-r.y), glm::vec3(0, 1, 0)) *
           glm::rotate(I, glm::radians(-r.x), glm::vec3(1, 0, 0));
}

// Identity, the Euler rotation, then the translation.
glm::mat4 Placement(const CVector &rot, const CVector &pos) {
    return glm::translate(glm::mat4(1.0f), Glm(pos)) * Euler(rot);
}

// One bone: about its pivot the Euler rotation then its quaternion, then
// its offset.
glm::mat4 Local(const CNode *b) {
    const glm::mat4 I(1.0f);
    const glm::quat q(b->Quaternion.s, b->Quaternion.x, b->Quaternion.y, b->Quaternion.z);
    return glm::translate(I, Glm(b->Pivot) + Glm(b->Translation)) * glm::mat4_cast(q) * Euler(b->Angles) *
           glm::translate(I, -Glm(b->Pivot));
}

// The bone's full transform, root first.
glm::mat4 Chain(const CNode *b) {
    glm::mat4 m(1.0f);
    for (; b; b = b->Parent) m = Local(b) * m;
    return m;
}

// The joint of b as its chain places it (its own bone left out).
CVector Joint(const CNode *b) { return Point(b->Parent ? Chain(b->Parent) : glm::mat4(1.0f), b->Pivot); }
#endif

// A three-node chain 0 -> 1 -> 2 with a pose and keys: key k of node j
// turns it by (10 j + k, 5 k, -7 j) degrees about a quaternion axis and
// moves it by (0.1 k, 0, 0.2 j).
CTree *ThreeNodes() {
    CTree *t = new CTree;
    CNode *b[3];
    for (int k = 0; k < 3; k++) {
        b[k] = new CNode(k ? b[k - 1] : nullptr, k);
        b[k]->SetPivot(0.5f, (float)k, 0.25f * k);
        if (k) b[k - 1]->Add(b[k]);
    }
    t->Root = b[0];
    t->AllocMatrices(3);
    for (int j = 0; j < 3; j++) {
        b[j]->SetEuler(5.0f * j, 10.0f, -3.0f * j);
        b[j]->SetTranslate(0.0f, 0.1f * j, 0.0f);
        CQuaternion q;
        q.Init(1.0f, 0.1f * j, 0.2f, -0.1f);
        q.Normalise();
        b[j]->SetQuaternion(q);
        for (int k = 0; k < SKELETON_KEYS; k++) {
            b[j]->AnglesKeys[k].Init(10.0f * j + k, 5.0f * k, -7.0f * j);
            b[j]->TranslationKeys[k].Init(0.1f * k, 0.0f, 0.2f * j);
            CQuaternion kq;
            kq.Init(1.0f, 0.05f * k, 0.0f, 0.1f * j);
            kq.Normalise();
            b[j]->QuaternionKeys[k] = kq;
        }
    }
    return t;
}

// A chain of n nodes at rest.
CTree *LongChain(int n) {
    CTree *t = new CTree;
    CNode *prev = nullptr;
    for (int k = 0; k < n; k++) {
        CNode *b = new CNode(prev, k);
        b->SetPivot(0.0f, (float)k, 0.0f);
        if (prev) prev->Add(b);
        else t->Root = b;
        prev = b;
    }
    t->AllocMatrices(n);
    return t;
}

CObject3D *Mesh(std::initializer_list<CVector> points) {
    CObject3D *o = new CObject3D;
    o->Init((int)points.size(), 0);
    int i = 0;
    for (const CVector &p : points) {
        CVertex &v = o->Vertices[i++];
        v = CVertex{};
        v.Stok = p;
    }
    return o;
}

CNode *NodeOf(CTree *t, int id) {
    CNode *b = nullptr;
    t->GetNodeById(t->Root, &b, id);
    return b;
}

class PoseBuiltins : public SceneBuiltins {
protected:
    void TearDown() override {
        Release();
        SceneBuiltins::TearDown();
    }

    static void Release() {
        for (int i = 0; i < WOX_MAX_OBJECTS; i++) {
            Scene.SRCleanWOAdded(i);
            delete Scene.skeletons[i];
            Scene.skeletons[i] = nullptr;
            free(str_objects[i]);
            free(str_objects_added[i]);
            str_objects[i] = str_objects_added[i] = nullptr;
        }
        Scene.resetClones();
        AnimRelease(&Anim);
        ANIM_Init();
        Scene.GpuMorphs = 0;
    }

    static void Start(const std::vector<CVector> &world, const std::vector<CVector> &added) {
        Release();
        Build(world, added, {});
        Scene.Animation = &Anim;
        Scene.SceneID = 0;
        memset(Scene.AddedVisible, 1, sizeof Scene.AddedVisible);
        memset(Scene.AddedAnimated, 1, sizeof Scene.AddedAnimated);
    }
};

}  // namespace

// Placement by matrix, start positions, texts, copies, impostors, bounds,
// distances and "bubbleSort".
TEST_F(PoseBuiltins, PlacementCopiesAndMeasurements) {
    const char *body =
        "  int nn[3];\n  float zz[3];\n  int bad[2];\n"
        "  nn[0] = 0; nn[1] = 1; nn[2] = 2; zz[0] = 1.0; zz[1] = 3.0; zz[2] = 2.0;\n"
        "  bubbleSort(\"nn\", \"zz\", 10);\n"
        "  k[0] = nn[0]; k[1] = nn[1]; k[2] = nn[2]; r[0] = zz[0]; r[1] = zz[1]; r[2] = zz[2];\n"
        "  bad[0] = 5; bad[1] = 9;\n"
        "  bubbleSort(\"bad\", \"nn\", 2); bubbleSort(\"bad\", \"nothing\", 2); bubbleSort(\"nn\", \"zz\", 0);\n"
        "  k[3] = bad[0];\n"
        "  setObjectPosition(0, 1.0, 2.0, 3.0); setObjectRotation(0, 30.0, 45.0, 60.0);\n"
        "  setObjectAddedRotation(0, 10.0, -20.0, 70.0); setObjectAddedPosition(0, -1.0, 0.5, 2.0);\n"
        "  setObjectAddedToAdded(1, 0); setObjectAddedToAdded(1, 40);\n"
        "  setObjectAddedStartPosition(2); setObjectStartPosition(1); setObjectStartPosition(7);\n"
        "  setObjectText(0, \"hello\"); setObjectText(0, \"again\"); setObjectAddedText(1, \"x\");\n"
        "  setObjectText(9000, \"no\");\n"
        "  k[4] = duplicateAdded(1, 259); k[5] = duplicateAdded(42, 0);\n"
        "  v.x = 4.0; v.y = 5.0; v.z = 6.0; w.x = 0.0; w.y = 90.0; w.z = 0.0;\n"
        "  k[6] = impostorAdded(2, v, w); k[7] = impostorAdded(-3, v, w);\n"
        "  worldGetBounds(1, v, w); r[3] = v.x; r[4] = v.y; r[5] = v.z; r[6] = w.x; r[7] = w.y; r[8] = w.z;\n"
        "  getAddedBounds(2, v, w); r[9] = v.y; r[10] = w.y;\n"
        "  addedGetBounds(5, v, w); r[11] = v.x; r[12] = w.x;\n"
        "  r[13] = distanceAddedToAdded(1, 2); r[14] = distanceAddedToAdded(1, 77);\n";
    auto setup = [] {
        Start({V3(0, 0, 0), V3(10, 20, 30)}, {V3(0, 0, 0), V3(0, 3, 0), V3(0, 7, 4)});
        Anim.StartPositions[1] = V3(7, 8, 9);
        Anim.StartRotations[1] = V3(1, 2, 3);
        Anim.AddedStartPositions[2] = V3(4, 4, 4);
        Anim.AddedStartRotations[2] = V3(0, 90, 0);
        CObject3D *w1 = Scene.objects[1];
        w1->MatrixMode = 512;
        w1->World.Id();
        w1->World.Translation(-5, -5, -5);
        Scene.addedObjects[1]->Group = 3;
        Scene.SceneID = 2;
        Scene.addedObjects[5] = new CObject3D;  // no vertices
        Scene.nbAddedObjects = 6;
    };
    auto capture = [](SceneRun &run) {
        std::vector<float> &s = run.state;
        PushMatrix(s, Scene.objects[0]->World);                 // 0
        PushMatrix(s, Scene.addedObjects[0]->World);            // 16
        PushMatrix(s, Scene.addedObjects[1]->World);            // 32
        PushMatrix(s, Scene.addedObjects[2]->World);            // 48
        PushMatrix(s, Scene.objects[1]->World);                 // 64
        s.push_back((float)Scene.objects[0]->MatrixMode);       // 80
        s.push_back((float)Scene.addedObjects[2]->MatrixMode);  // 81
        s.push_back((float)Scene.objects[1]->MatrixMode);       // 82
        PushVector(s, Scene.objects[1]->Coo);                   // 83
        PushVector(s, Scene.objects[1]->Rot);                   // 86
        s.push_back(str_objects[0] && strcmp(str_objects[0], "again") == 0);        // 89
        s.push_back(str_objects_added[1] && strcmp(str_objects_added[1], "x") == 0);  // 90
        s.push_back((float)Scene.nbAddedObjects);                // 91
        const CObject3D *copy = Scene.addedObjects[6], *imp = Scene.addedObjects[7];
        s.push_back(copy && copy->nVertices == Scene.addedObjects[1]->nVertices && copy != Scene.addedObjects[1]);  // 92
        s.push_back(Scene.AddedTag[6]);                          // 93
        s.push_back(Scene.AddedVisible[6]);                      // 94
        s.push_back(Scene.AddedAnimated[6]);                     // 95
        s.push_back(imp ? (float)imp->Shared : -99);             // 96
        s.push_back(imp ? (float)imp->Group : -99);              // 97
        s.push_back(imp && strcmp(imp->Name, "TAG") == 0);       // 98
        s.push_back(imp && imp->nFaces > 0 ? imp->Faces[0].nT : -1);  // 99
        s.push_back(Scene.AddedAnimated[7]);                     // 100
        if (imp) {
            PushVector(s, imp->Coo);                             // 101
            PushVector(s, imp->Rot);                             // 104
        }
    };
    SceneRun run = RunSceneBothWays(body, setup, capture);
    // (1, 3, 2) sorted to (3, 2, 1), the indices following: (1, 2, 0); the
    // count 10 is cut to the arrays' 3; wrong kinds and names do nothing.
    EXPECT_EQ(run.k[0], 1);
    EXPECT_EQ(run.k[1], 2);
    EXPECT_EQ(run.k[2], 0);
    EXPECT_EQ(run.r[0], 3.0f);
    EXPECT_EQ(run.r[1], 2.0f);
    EXPECT_EQ(run.r[2], 1.0f);
    EXPECT_EQ(run.k[3], 5);
    EXPECT_EQ(run.k[4], 6);   // the old added count
    EXPECT_EQ(run.k[5], -1);
    EXPECT_EQ(run.k[6], 7);
    EXPECT_EQ(run.k[7], -1);
    // World 1, a unit cube at (7, 8, 9) after its start position: calculated
    // from its position, not from the matrix it is drawn by.
    ExpectVector(run.r, 3, V3(6.5f, 7.5f, 8.5f), 0.1f);
    ExpectVector(run.r, 6, V3(7.5f, 8.5f, 9.5f), 0.1f);
    EXPECT_EQ(run.r[9], -0.5f);  // rest positions of added 2
    EXPECT_EQ(run.r[10], 0.5f);
    EXPECT_EQ(run.r[11], 10000.0f);  // no vertices: the inverted box
    EXPECT_EQ(run.r[12], -10000.0f);
    EXPECT_NEAR(run.r[13], std::sqrt(5.0f * 5.0f + 3.5f * 3.5f + 2.0f * 2.0f), 1e-5f);  // (-1, 0.5, 2) to (4, 4, 4)
    EXPECT_EQ(run.r[14], -1.0f);
    const std::vector<float> &s = run.state;
    EXPECT_EQ(s[80], 512.0f);
    EXPECT_EQ(s[81], 512.0f);
    EXPECT_EQ(s[82], 512.0f);
    ExpectVector(s, 83, V3(7, 8, 9));
    ExpectVector(s, 86, V3(1, 2, 3));
    // setObjectStartPosition leaves the matrix world 1 is drawn by.
    EXPECT_EQ(s[64 + 12], -5.0f);
    EXPECT_EQ(s[89], 1.0f);
    EXPECT_EQ(s[90], 1.0f);
    EXPECT_EQ(s[91], 8.0f);
    EXPECT_EQ(s[92], 1.0f);  // a deep copy
    EXPECT_EQ(s[93], 3.0f);  // low byte of 259
    EXPECT_EQ(s[94], 1.0f);
    EXPECT_EQ(s[95], 0.0f);
    EXPECT_EQ(s[96], 2.0f);
    EXPECT_EQ(s[97], 2.0f);
    EXPECT_EQ(s[98], 1.0f);
    EXPECT_EQ(s[99], 1023.0f);
    EXPECT_EQ(s[100], 0.0f);
    ExpectVector(s, 101, V3(4, 5, 6));
    ExpectVector(s, 104, V3(0, 90, 0));
#if HAVE_GLM
    const glm::mat4 w0 = Placement(V3(30, 45, 60), V3(1, 2, 3));
    const glm::mat4 a0 = Placement(V3(10, -20, 70), V3(-1, 0.5f, 2));
    const glm::mat4 a2 = Placement(V3(0, 90, 0), V3(4, 4, 4));
    ExpectStorage(s, 0, glm::value_ptr(w0));
    ExpectStorage(s, 16, glm::value_ptr(a0));
    ExpectStorage(s, 32, glm::value_ptr(a0));  // added 1 takes added 0's placement
    ExpectStorage(s, 48, glm::value_ptr(a2));
#endif
}

#if HAVE_GLM
// The orientation matrix of an added object, by storage.
TEST_F(PoseBuiltins, AddedOrientationMatrixByStorage) {
    Start({}, {V3(1, 2, 3)});
    Scene.addedObjects[0]->Rot = V3(20, -35, 50);
    MatArg m, o;
    Variable p[16];
    p[0] = Int(0), p[1] = o.v;
    script_getmatrixorientation_added(p);
    ExpectStorage(std::vector<float>(o.f, o.f + 16), 0, glm::value_ptr(Euler(V3(20, -35, 50))));
    p[1] = m.v;
    script_getmatrix_added(p);
    ExpectStorage(std::vector<float>(m.f, m.f + 16), 0, glm::value_ptr(Placement(V3(20, -35, 50), V3(1, 2, 3))));
}
#endif

// No object is appended past the 8,192 entries of the added table.
TEST_F(PoseBuiltins, CopiesStopAtTheTableEnd) {
    Start({}, {V3(0, 0, 0)});
    Scene.nbAddedObjects = WOX_MAX_OBJECTS;
    Variable p[16];
    p[0] = Int(0), p[1] = Int(0);
    EXPECT_EQ(script_duplicate_added_to_scene(p), -1);
    VecArg pos, rot;
    p[1] = pos.v, p[2] = rot.v;
    EXPECT_EQ(script_add_impostor_added(p), -1);
    EXPECT_EQ(Scene.nbAddedObjects, WOX_MAX_OBJECTS);
    Scene.nbAddedObjects = 1;
}

// Key writers, camera keys from the third argument on, skeleton poses, pose
// records, and the morph on the GPU fields and into the CPU buffer.
TEST_F(PoseBuiltins, KeysPosesAndMorphs) {
    const char *body =
        "  setAnimPositions(2, 0, 1.0, 2.0, 3.0); setAnimRotations(2, 0, 4.0, 5.0, 6.0);\n"
        "  setAnimPositionsAdded(3, 1, 7.0, 8.0, 9.0); setAnimRotationsAdded(3, 1, 1.5, 2.5, 3.5);\n"
        "  setAnimBonesKey(1, 0, 7); setAnimMorphKey(4, 1, 2);\n"
        "  setAnimCamera(3, 99, 7.0, 8.0, 9.0); setAnimTarget(3, 0, 1.0, 1.0, 1.0); setAnimZoom(0, 0, 50.0);\n"
        "  setAnimPositions(5, 0, 9.0, 9.0, 9.0); setAnimPositions(-1, 0, 9.0, 9.0, 9.0);\n"
        "  setAnimPositions(1, 8192, 9.0, 9.0, 9.0); setAnimCamera(7, 0, 9.0, 9.0, 9.0);\n"
        "  setWorldBones(0, 1, 3, 0.5); setWorldBones(1, 1, 3, 0.5);\n"
        "  resetBonesAnim(5, \"body\", 2.0); setBonesAnim(5, 0, 10, 0, 5, 1); setBonesAnim(5, 10, 20, 5, 0, 0);\n"
        "  resetMorphAnim(6, \"zz\", 1.5); setMorphAnim(6, 0, 4, 1, 2, 0); resetBonesAnim(200, \"x\", 1.0);\n"
        "  setAddedMorph(1, -5, 300, 0.25); setAddedMorph(2, -5, 300, 0.75); setAddedMorph(9, 0, 1, 0.5);\n";
    auto setup = [] {
        Start({V3(0, 0, 0), V3(0, 0, 0)}, {V3(0, 0, 0), V3(0, 0, 0), V3(0, 0, 0)});
        ASSERT_TRUE(ANIM_SetNbFrames(4));
        naming(Scene.objects[0]->Name, "body");
        naming(Scene.objects[1]->Name, "bodyguard");
        Scene.skeletons[0] = ThreeNodes();
        // Added 1: four keys; vertex i of key k at (i, k, 0), normals from
        // +x in key 0 to +y in key 3; world normals +x, so the shade is 0.8.
        for (int a = 1; a <= 2; a++) {
            CObject3D *o = Scene.addedObjects[a];
            o->nKeys = 4;
            for (int k = 0; k < 4; k++) {
                o->VerticesKeys[k] = new CShortVertex[o->nVertices];
                for (int i = 0; i < o->nVertices; i++) {
                    o->VerticesKeys[k][i].Stok = V3((float)i, (float)k, 0);
                    o->VerticesKeys[k][i].Norm = k == 3 ? V3(0, 1, 0) : V3(1, 0, 0);
                }
            }
            for (int i = 0; i < o->nVertices; i++) o->Vertices[i].NormCalc = V3(i == 0 ? 0.0f : 1.0f, 0, 0);
            CVertexBuffer *vb = new CVertexBuffer;
            vb->flags = VB_POSITIONS | VB_COLORS | VB_NORMALS;
            vb->Init(o->nVertices, 3);
            Scene.AddedMorphVB[a] = vb;
        }
        Scene.addedObjects[2]->EnvMapping = 1;
        Scene.addedObjects[1]->KeyFrom = 9;
    };
    auto capture = [](SceneRun &run) {
        std::vector<float> &s = run.state;
        PushVector(s, Anim.Positions[0][2]);        // 0
        PushVector(s, Anim.Rotations[0][2]);        // 3
        PushVector(s, Anim.AddedPositions[1][3]);   // 6
        PushVector(s, Anim.AddedRotations[1][3]);   // 9
        s.push_back(Anim.SkeletonKeys[0][1]);       // 12
        s.push_back(Anim.MorphKeys[1][4]);          // 13
        PushVector(s, Anim.CameraKeys[3]);          // 14
        PushVector(s, Anim.TargetKeys[3]);          // 17
        s.push_back(Anim.ZoomKeys[0]);              // 20
        for (int k = 0; k < 6; k++) s.push_back(Anim.Cut[k]);  // 21..26
        PushVector(s, Anim.Positions[0][1]);        // 27: untouched
        const CNode *b1 = NodeOf(Scene.skeletons[0], 1);
        PushVector(s, b1->Angles);                  // 30
        const TextAnimSlot &p5 = list_text[5], &p6 = list_text[6];
        s.push_back((float)p5.object);              // 33
        s.push_back((float)p5.flags);               // 34
        s.push_back((float)p5.entries);             // 35
        s.push_back(p5.speed);                      // 36
        s.push_back((float)p5.tabKey1[1]);          // 37
        s.push_back((float)p5.tabKey2[1]);          // 38
        s.push_back((float)p5.tabZoomKey1[1]);      // 39
        s.push_back((float)p5.tabZoomKey2[1]);      // 40
        s.push_back(p5.tabZoom1[0]);                // 41
        s.push_back(p5.tabZoom1[1]);                // 42
        s.push_back((float)p5.tabKey1[2]);          // 43
        s.push_back((float)p6.object);              // 44
        s.push_back((float)p6.flags);               // 45
        s.push_back((float)p6.entries);             // 46
        // The CPU morph of added 1: vertex 2.
        const CObject3D *o = Scene.addedObjects[1];
        PushVector(s, o->Vertices[2].Stok);         // 47
        PushVector(s, o->Vertices[2].Norm);         // 50
        s.push_back(o->Vertices[2].Diffuse.r);      // 53
        s.push_back(o->Vertices[0].Diffuse.r);      // 54
        const CVertexBuffer *vb = Scene.AddedMorphVB[1];
        for (int i = 0; i < 3; i++) s.push_back(vb->positionsData[6 + i]);  // 55
        for (int i = 0; i < 3; i++) s.push_back(vb->colorsData[8 + i]);     // 58
        const CVertexBuffer *vb2 = Scene.AddedMorphVB[2];
        for (int i = 0; i < 3; i++) s.push_back(vb2->normalsData[6 + i]);   // 61
        s.push_back(vb2->colorsData[8]);                                    // 64: not written
        s.push_back(o->MorphApplied);                                       // 65
        s.push_back((float)o->KeyFrom);                                     // 66
    };
    SceneRun run = RunSceneBothWays(body, setup, capture);
    const std::vector<float> &s = run.state;
    ExpectVector(s, 0, V3(1, 2, 3));
    ExpectVector(s, 3, V3(4, 5, 6));
    ExpectVector(s, 6, V3(7, 8, 9));
    ExpectVector(s, 9, V3(1.5f, 2.5f, 3.5f));
    EXPECT_EQ(s[12], 7.0f);
    EXPECT_EQ(s[13], 2.0f);
    ExpectVector(s, 14, V3(7, 8, 9));  // from the third argument on
    ExpectVector(s, 17, V3(1, 1, 1));
    EXPECT_EQ(s[20], 50.0f);
    const float cuts[6] = {1, 1, 1, 1, 1, 0};
    for (int k = 0; k < 6; k++) EXPECT_EQ(s[21 + k], cuts[k]) << "key " << k;
    ExpectVector(s, 27, V3(0, 0, 0));
    ExpectVector(s, 30, V3(10 + 2, 10, -7));  // node 1 between keys 1 and 3 at 0.5
    EXPECT_EQ(s[33], 1.0f);  // the last world object whose name holds "body"
    EXPECT_EQ(s[34], 64.0f);
    EXPECT_EQ(s[35], 2.0f);
    EXPECT_EQ(s[36], 2.0f);
    EXPECT_EQ(s[37], 10.0f);
    EXPECT_EQ(s[38], 20.0f);
    EXPECT_EQ(s[39], 5.0f);
    EXPECT_EQ(s[40], 0.0f);
    EXPECT_EQ(s[41], 1.0f);
    EXPECT_EQ(s[42], -1.0f);
    EXPECT_EQ(s[43], -1.0f);
    EXPECT_EQ(s[44], -1.0f);
    EXPECT_EQ(s[45], 128.0f);
    EXPECT_EQ(s[46], 1.0f);
    // Keys -5 and 300 on four keys: keys 0 and 3 at 0.25.
    ExpectVector(s, 47, V3(2, 0.75f, 0), 1e-6f);
    // Normalised by the refined reciprocal-root estimate, bit for bit.
    const float n = RefinedInverseRoot(0.75f * 0.75f + 0.25f * 0.25f);
    ExpectVector(s, 50, V3(0.75f * n, 0.25f * n, 0), 0.0f);
    EXPECT_EQ(s[53], 0.8f);  // shade clamped from the world normal before the morph
    EXPECT_EQ(s[54], 0.3f);
    ExpectVector(s, 55, V3(2, 0.75f, 0), 1e-6f);
    ExpectVector(s, 58, V3(0.8f, 0.8f, 0.8f));
    const float n2 = RefinedInverseRoot(0.25f * 0.25f + 0.75f * 0.75f);
    ExpectVector(s, 61, V3(0.25f * n2, 0.75f * n2, 0), 0.0f);  // environment mapped: normals
    EXPECT_EQ(s[64], 1.0f);  // colours left as the buffer was made (white)
    EXPECT_EQ(s[65], 1.0f);
    EXPECT_EQ(s[66], 9.0f);  // the CPU morph leaves the GPU fields

    // A 65th segment is refused.
    Variable p[16];
    p[0] = Int(5);
    for (int i = 0; i < 70; i++) {
        p[1] = Int(i), p[2] = Int(i + 1), p[3] = Int(0), p[4] = Int(1), p[5] = Int(0);
        script_set_bones_anim(p);
    }
    EXPECT_EQ(list_text[5].entries, TEXT_SLOT_ENTRIES);
    p[0] = Int(6);
    for (int i = 0; i < 70; i++) script_set_morph_anim(p);
    EXPECT_EQ(list_text[6].entries, TEXT_SLOT_ENTRIES);
}

// With GpuMorphs the keys are clamped and stored; an impostor counts its
// source's keys; the mesh is not touched.
TEST_F(PoseBuiltins, GpuMorphFields) {
    Start({}, {V3(0, 0, 0), V3(0, 0, 0), V3(0, 0, 0)});
    Scene.GpuMorphs = 1;
    CObject3D *src = Scene.addedObjects[1], *imp = Scene.addedObjects[2];
    src->nKeys = 4;
    for (int k = 0; k < 4; k++) src->VerticesKeys[k] = new CShortVertex[src->nVertices]();
    imp->Shared = 1;
    const CVector before = imp->Vertices[0].Stok;
    struct Row {
        int n, k1, k2;
        float t;
        int from, to;
    } rows[] = {
        {1, -5, 300, 0.25f, 0, 3},
        {2, 2, 9, 0.5f, 2, 3},
        {1, 1, 2, 0.5f, 1, 2},
    };
    for (const Row &row : rows) {
        DoMorphAdded(row.n, row.k1, row.k2, row.t);
        const CObject3D *o = Scene.addedObjects[row.n];
        EXPECT_EQ(o->KeyFrom, row.from) << row.n;
        EXPECT_EQ(o->KeyTo, row.to) << row.n;
        EXPECT_EQ(o->KeyBlend, row.t) << row.n;
        EXPECT_EQ(o->MorphApplied, 1);
    }
    ExpectVector({imp->Vertices[0].Stok.x, imp->Vertices[0].Stok.y, imp->Vertices[0].Stok.z}, 0, before);
    // Added 0 has no keys: nothing but the mark.
    Scene.addedObjects[0]->KeyFrom = 77;
    DoMorphAdded(0, 1, 2, 0.5f);
    EXPECT_EQ(Scene.addedObjects[0]->KeyFrom, 77);
    EXPECT_EQ(Scene.addedObjects[0]->MorphApplied, 1);
}

// The matrix reads of a clone whose object has no skeleton, or of a pivot
// the skeleton lacks, give the zero matrix, as the vector reads give zeros.
TEST_F(PoseBuiltins, MatrixReadsWithoutAChainGiveZeros) {
    const char *body =
        "  m.a11 = 5.0; m.a44 = 5.0; m2.a11 = 5.0; m2.a44 = 5.0;\n"
        "  getMatrixPivotBonesTreeClone(0, 1, m);\n"
        "  getLocalMatrixPivotBonesTreeClone(1, 9, m2);\n";
    auto setup = [] {
        Start({V3(0, 0, 0), V3(0, 0, 0)}, {});
        Scene.skeletons[1] = ThreeNodes();
        for (int c = 0; c < 2; c++) {
            Scene.Clones[c].Object = c;
            Scene.Clones[c].CloneKind = 0;
            Scene.Clones[c].Matrix.Id();
        }
        Scene.nClones = 2;
    };
    SceneRun run = RunSceneBothWays(body, setup);
    ASSERT_EQ(run.m.size(), 16u);
    ASSERT_EQ(run.m2.size(), 16u);
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(run.m[i], 0.0f) << "no skeleton " << i;
        EXPECT_EQ(run.m2[i], 0.0f) << "no such pivot " << i;
    }
}

// Pivots, angles, bone directions and matrices of a world object's skeleton
// and of the skeleton a clone poses; node queries; posed extents; animated
// vertices.
TEST_F(PoseBuiltins, SkeletonPivotsAndVertices) {
    const char *body =
        "  getLocalXYZPivotBonesTree(0, 0, v); r[0] = v.x; r[1] = v.y; r[2] = v.z;\n"
        "  getLocalXYZPivotBonesTree(0, 2, v); r[3] = v.x; r[4] = v.y; r[5] = v.z;\n"
        "  getXYZPivotBonesTree(0, 2, v); r[6] = v.x; r[7] = v.y; r[8] = v.z;\n"
        "  getEulersPivotBonesTree(0, 1, v); r[9] = v.x; r[10] = v.y; r[11] = v.z;\n"
        "  getLocalEulersPivotBonesTree(0, 2, v); r[12] = v.z;\n"
        "  getLocalApplyXYZPivotBonesTree(0, 2, 4, 4, 0.5, v); r[13] = v.x; r[14] = v.y; r[15] = v.z;\n"
        "  getLocalApplyEulersPivotBonesTree(0, 1, 4, 4, 0.5, v); r[16] = v.x; r[17] = v.y; r[18] = v.z;\n"
        "  getLocalOrientationPivotBonesTree(0, 2, 4, 4, 0.0, v); r[19] = v.x; r[20] = v.y; r[21] = v.z;\n"
        "  getLocalMatrixPivotBonesTree(0, 2, 4, 4, 0.0, m);\n"
        "  getXYZPivotBonesTreeClone(1, 2, v); r[22] = v.x; r[23] = v.y; r[24] = v.z;\n"
        "  getLocalXYZPivotBonesTreeClone(1, 2, v); r[25] = v.x; r[26] = v.y; r[27] = v.z;\n"
        "  getEulersPivotBonesTreeClone(1, 2, v); r[28] = v.x; r[29] = v.y; r[30] = v.z;\n"
        "  getOrientationPivotBonesTreeClone(1, 2, v); r[31] = v.x; r[32] = v.y; r[33] = v.z;\n"
        "  getLocalOrientationPivotBonesTreeClone(1, 2, v); r[34] = v.x; r[35] = v.y; r[36] = v.z;\n"
        "  getMatrixPivotBonesTreeClone(1, 2, m2);\n"
        "  getLocalOrientationPivotBonesTreeClone(1, 0, w); r[37] = w.x; r[38] = w.y; r[39] = w.z;\n"
        "  getLocalXYZPivotBonesTree(0, 9, w); r[40] = w.x; r[41] = w.y;\n"
        "  getXYZPivotBonesTreeClone(2, 1, u); r[42] = u.x; r[43] = u.y;\n"
        "  setWOTreeInterpolate(0, 6, 6, 0.0); k[0] = getWOTreeNBNode(0); k[1] = getWOTreeNBNode(3);\n"
        "  k[2] = getWOTreeNodePivot(0, 2, v); r[44] = v.x; r[45] = v.y; r[46] = v.z;\n"
        "  u.x = 5.0; u.y = 5.0; u.z = 5.0;\n"
        "  k[3] = getWOTreeNodePivot(0, 7, w); k[4] = getWOTreeNodePivot(3, 0, u); r[47] = w.x; r[48] = u.x;\n"
        "  k[5] = getWOTreeNodeNBNext(0, 1); k[6] = getWOTreeNodeNBNext(0, 2); k[7] = getWOTreeNodeNBNext(3, 0);\n"
        "  k[8] = getWOTreeNodeIDNext(0, 1, 0); k[9] = getWOTreeNodeIDNext(0, 1, 1); k[10] = getWOTreeNodeIDNext(0, 0, -1);\n"
        "  r[49] = getHorizontalRadiusBonesTree(1, 0, 0, 0.0); r[50] = getDistanceToGroundBonesTree(1, 0, 0, 0.0);\n"
        "  r[51] = getHorizontalRadiusBonesTree(3, 0, 0, 0.0); r[52] = getDistanceToGroundBonesTree(3, 0, 0, 0.0);\n"
        "  getAnimWorldVertexCoo(2, 0, 0, 1, 0.5, v); r[53] = v.x; r[54] = v.y; r[55] = v.z;\n"
        "  getAnimWorldVertexCoo(3, 0, 0, 1, 0.5, v); r[56] = v.x; r[57] = v.y; r[58] = v.z;\n"
        "  getAnimWorldVertexCoo(0, 5, 4, 4, 0.0, v); r[59] = v.x; r[60] = v.y; r[61] = v.z;\n"
        "  getAnimWorldVertexCoo(2, 1, 0, 2, 0.5, w); r[62] = w.x; getAnimWorldVertexCoo(2, 9, 0, 1, 0.5, w); r[63] = w.y;\n";
    auto setup = [] {
        Start({V3(0, 0, 0), V3(0, 0, 0), V3(0, 0, 0), V3(0, 0, 0)}, {});
        Scene.skeletons[0] = ThreeNodes();
        CObject3D *w0 = Scene.objects[0];
        w0->World.Id();
        w0->World.RotationDegre(0, 30, 0);
        w0->World.Translation(1, 2, 3);
        for (int i = 0; i < w0->nVertices; i++) w0->Vertices[i].Bones[0] = (uint8_t)(i % 3);
        // World 1: one vertex at (3, 0, 4) on a single node at rest.
        FreeMesh(Scene.objects[1]);
        Scene.objects[1] = Mesh({V3(3, 0, 4)});
        Scene.skeletons[1] = LongChain(1);
        // World 2: no skeleton, two keys of its first vertex: (0, 0, 0) and (2, 4, 6).
        CObject3D *w2 = Scene.objects[2];
        w2->nKeys = 2;
        for (int k = 0; k < 2; k++) {
            w2->VerticesKeys[k] = new CShortVertex[w2->nVertices]();
            w2->VerticesKeys[k][0].Stok = V3(2.0f * k, 4.0f * k, 6.0f * k);
        }
        // Clone 1 poses world 0 with keys 2 and 2; clone 0 places at a
        // turn; clone 2 is a clone of world 3 (no skeleton).
        Scene.Clones[0].Matrix.Id();
        Scene.Clones[0].Matrix.RotationDegre(10, 20, 30);
        Scene.Clones[0].Matrix.Translation(1, -2, 3);
        CloneRecord &c1 = Scene.Clones[1];
        c1.Object = 0;
        c1.CloneKind = 0;
        c1.Key1 = c1.Key2 = 2;
        c1.Interpolant = 0.5f;
        c1.Matrix.Id();
        c1.Matrix.RotationDegre(0, 0, 90);
        c1.Matrix.Translation(10, 0, 0);
        Scene.Clones[2].Object = 3;
        Scene.nClones = 3;
    };
    auto capture = [](SceneRun &run) {
        CTree *t = Scene.skeletons[0];
        std::vector<float> &s = run.state;
        for (int j = 0; j < 3; j++) PushMatrix(s, t->Palette[j]);  // 0: the last pose, key 4
    };
    SceneRun run = RunSceneBothWays(body, setup, capture);
    const std::vector<float> &r = run.r;
    ExpectVector(r, 0, V3(0.5f, 0, 0));  // the root's pivot unchanged
    EXPECT_EQ(r[40], 0.0f);              // a missing pivot gives zeros
    EXPECT_EQ(r[41], 0.0f);
    EXPECT_EQ(r[42], 0.0f);              // a clone of an object without skeleton
    EXPECT_EQ(r[43], 0.0f);
    ExpectVector(r, 37, V3(0, 0, 0));    // the root has no bone direction
    EXPECT_EQ(run.k[0], 3);
    EXPECT_EQ(run.k[1], 0);
    EXPECT_EQ(run.k[2], 1);
    EXPECT_EQ(run.k[3], 0);
    EXPECT_EQ(r[47], 0.0f);
    EXPECT_EQ(run.k[4], 0);
    EXPECT_EQ(r[48], 5.0f);  // no skeleton: p untouched
    EXPECT_EQ(run.k[5], 1);
    EXPECT_EQ(run.k[6], 0);
    EXPECT_EQ(run.k[7], 0);
    EXPECT_EQ(run.k[8], 2);
    EXPECT_EQ(run.k[9], -1);
    EXPECT_EQ(run.k[10], -1);
    EXPECT_EQ(r[49], 25.0f);
    EXPECT_EQ(r[50], 0.0f);
    EXPECT_EQ(r[51], 0.0f);       // no skeleton
    EXPECT_EQ(r[52], -10000.0f);
    ExpectVector(r, 53, V3(1, 2, 3));
    ExpectVector(r, 56, V3(0, 0, 0));  // neither skeleton nor keys
    EXPECT_EQ(r[62], 0.0f);            // key 2 does not exist
    EXPECT_EQ(r[63], 0.0f);            // nor vertex 9
#if HAVE_GLM
    // The oracle on a copy of the skeleton posed as each read poses it.
    CTree *t = ThreeNodes();
    CNode *b0 = NodeOf(t, 0), *b1 = NodeOf(t, 1), *b2 = NodeOf(t, 2);
    const glm::mat4 W0 = Placement(V3(0, 30, 0), V3(1, 2, 3));
    ExpectVector(r, 3, Joint(b2));
    ExpectVector(r, 6, Point(W0, Joint(b2)));
    ExpectVector(r, 9, b1->Angles);
    EXPECT_EQ(r[12], b2->Angles.z);
    t->InterpolateKeys(4, 4, 0.5f);
    ExpectVector(r, 13, Joint(b2));
    ExpectVector(r, 16, b1->Angles);
    CMatrix clone0;
    clone0.Id();
    clone0.RotationDegre(10, 20, 30);
    clone0.Translation(1, -2, 3);
    const glm::mat3 turn0 = glm::mat3(Glm(clone0));
    ExpectVector(r, 19, C(turn0 * (Glm(Joint(b2)) - Glm(Joint(b1)))));
    const glm::mat4 m = Glm(clone0) * Chain(b2);
    ExpectStorage(run.m, 0, glm::value_ptr(m));
    t->InterpolateKeys(2, 2, 0.5f);
    CMatrix clone1;
    clone1.Id();
    clone1.RotationDegre(0, 0, 90);
    clone1.Translation(10, 0, 0);
    ExpectVector(r, 22, Point(Glm(clone1), Joint(b2)));
    ExpectVector(r, 25, Joint(b2));
    ExpectVector(r, 28, b2->Angles);
    const glm::vec3 dir = Glm(Joint(b2)) - Glm(Joint(b1));
    ExpectVector(r, 31, C(glm::mat3(Glm(clone1)) * dir));
    ExpectVector(r, 34, C(dir));
    const glm::mat4 m2 = Glm(clone1) * Chain(b2);
    ExpectStorage(run.m2, 0, glm::value_ptr(m2));
    // The posed pivot of node 2 at key 6.
    t->InterpolateKeys(6, 6, 0.0f);
    ExpectVector(r, 44, Point(Chain(b2), b2->Pivot));
    // Vertex 5 of world 0 moves with bone 5 % 3 = 2, posed by key 4, the
    // palette the skeleton keeps.
    t->InterpolateKeys(4, 4, 0.0f);
    ExpectVector(r, 59, Point(Chain(b2), Scene.objects[0]->Vertices[5].Stok));
    const CNode *nodes[3] = {b0, b1, b2};
    for (int j = 0; j < 3; j++) ExpectStorage(run.state, 16 * j, glm::value_ptr(Chain(nodes[j])));
    // The local bone matrix of the clone's pose, by storage, called directly.
    MatArg local;
    Variable p[16];
    p[0] = Int(1), p[1] = Int(2), p[2] = local.v;
    script_get_local_matrix_bones_clone(p);
    t->InterpolateKeys(2, 2, 0.5f);
    const std::vector<float> got(local.f, local.f + 16);
    ExpectStorage(got, 0, glm::value_ptr(Chain(b2)));
    delete t;
#endif
}

// A chain deeper than 127 nodes gives zeros; one of 127 is read.
TEST_F(PoseBuiltins, DeepChainsGiveZeros) {
    Start({V3(0, 0, 0)}, {});
    Scene.skeletons[0] = LongChain(130);
    Variable p[16];
    VecArg out;
    p[0] = Int(0), p[2] = out.v;
    struct Row {
        int pivot;
        float y;
    } rows[] = {{126, 126.0f}, {127, 0.0f}, {129, 0.0f}, {0, 0.0f}};
    for (const Row &row : rows) {
        p[1] = Int(row.pivot);
        script_get_local_xyz_bones(p);
        EXPECT_EQ(out.f[1], row.y) << row.pivot;
    }
}

// Bone indices beyond the palette are not read; the posed extents divide
// the index by four, the animated vertex reads it as the node id.
TEST_F(PoseBuiltins, BoneIndicesBeyondThePalette) {
    Start({V3(0, 0, 0)}, {});
    FreeMesh(Scene.objects[0]);
    Scene.objects[0] = Mesh({V3(1, 0, 0), V3(0, 9, 0), V3(0, 2, 0)});
    Scene.objects[0]->Vertices[1].Bones[0] = 200;  // 50 after the division: beyond
    Scene.objects[0]->Vertices[2].Bones[0] = 4;    // node 1
    Scene.skeletons[0] = LongChain(2);
    NodeOf(Scene.skeletons[0], 1)->TranslationKeys[0].Init(0, 1, 0);
    Variable p[16];
    p[0] = Int(0), p[1] = Int(0), p[2] = Int(0), p[3] = Float(0);
    EXPECT_EQ(script_get_local_distance_to_ground_bones(p), 3.0f);
    VecArg out;
    p[1] = Int(2), p[2] = Int(0), p[3] = Int(0), p[4] = Float(0), p[5] = out.v;
    script_get_vertices_world_pos(p);  // index 4 read as a node id: beyond
    EXPECT_EQ(out.f[0], 0.0f);
    EXPECT_EQ(out.f[1], 0.0f);
}

// Random points along the posed bones: each lies on the segment from a
// node's posed joint to one of its children's, or is a leaf's stored joint.
TEST_F(PoseBuiltins, RandomBonePointsLieOnABone) {
    Start({V3(0, 0, 0)}, {});
    Scene.skeletons[0] = ThreeNodes();
    CTree *t = Scene.skeletons[0];
    Variable p[16];
    VecArg out;
    p[0] = Int(0), p[1] = Int(3), p[2] = Int(3), p[3] = Float(0), p[4] = out.v;
    srand(7);
    int onBone = 0, leaves = 0;
    for (int i = 0; i < 200; i++) {
        script_get_vertices_world_pos_homogene(p);
        const CVector q = V3(out.f[0], out.f[1], out.f[2]);
        const CNode *leaf = NodeOf(t, 2);
        if ((q - leaf->Pivot).Norme() < 1e-6f) {
            leaves++;
            continue;
        }
        bool found = false;
        for (int id = 0; id < 2 && !found; id++) {
            const CNode *b = NodeOf(t, id), *c = b->Children[0];
            const CVector P = b->Pivot * t->Palette[id], Q = c->Pivot * t->Palette[id];
            const CVector d = Q - P, e = q - P;
            const float f = DotProduct(e, d) / DotProduct(d, d);
            found = f >= -1e-4f && f < 1.0f && (P + d * f - q).Norme() < 1e-4f;
        }
        onBone += found;
    }
    EXPECT_EQ(onBone + leaves, 200);
    EXPECT_GT(leaves, 20);
    EXPECT_GT(onBone, 100);
    // Without a skeleton: (0, 0, 0).
    Scene.objects[1] = Cube(V3(0, 0, 0));
    Scene.nbObjects = 2;
    p[0] = Int(1);
    script_get_vertices_world_pos_homogene(p);
    EXPECT_EQ(out.f[0], 0.0f);
    EXPECT_EQ(out.f[1], 0.0f);
}
