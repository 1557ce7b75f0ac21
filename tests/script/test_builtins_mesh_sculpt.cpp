// The vertex-buffer writing built-ins with their lock, the texture mapping
// and mesh conversion of added objects, and the sculpting brush, run as
// scripts (interpreted and with native code, with the same results) on a
// scene built in code; the brush's screen pick against Embree's nearest hit.
#include "tests/script/builtins_scene_fixture.h"

#include "app/prog.h"
#include "render/draw_log.h"
#include "mesh/mapping_paradize.h"
#include "builtins/builtins_brush.h"
#include "builtins/builtins_hosts.h"
#include "builtins/builtins_selection.h"
#include "builtins/builtins_vertex_buffers.h"
#include "builtins/scene_script_state.h"
#include "tests/render/gl_test_window.h"
#include "tests/script/embree_oracle.h"

#include <cmath>
#include <functional>
#include <new>
#include <random>
#include "tests/script/script_test_values.h"

namespace {

// Builds small meshes in code, places them in the scene's table of added objects, and checks what
// the scripting commands do to them. Most tests pass three things to RunSceneBothWays: a setup
// that restores the starting state, a script body, and a capture that flattens the result into
// run.state. The floats there have no names, so the assertions must read them in the order the
// capture pushed them. Expected values come mostly from the mesh's own methods run on a separate
// reference object. The lock, the brush and the table are globals, so they are reset around each
// test and again in the setups.
class SculptBuiltins : public SceneBuiltins {
protected:
    void SetUp() override {
        SceneBuiltins::SetUp();
        SculptForget();
    }
    // The lock is dropped first, while the object it refers to still exists. The table is then
    // emptied over its full capacity, and the base fixture goes last because it set up the scene
    // being cleaned here.
    void TearDown() override {
        SculptForget();
        for (int i = 0; i < WOX_MAX_OBJECTS; i++) Scene.SRCleanWOAdded(i);
        SceneBuiltins::TearDown();
    }

    // Returns the globals that outlive a script to their starting values: no created object, no
    // lock, no brush, no picked face or point, pointer switch off. Setups call it first, so a
    // second run of the same script cannot pass on state left by the first.
    static void SculptForget() {
        object_create = nullptr;
        added_create = -1;
        script_unlockvertices(nullptr);
        INITBRUSHMANIASCRIPTS();
        FACEBrushApply2D = -1;
        PointerBrushApply2D = V3(0, 0, 0);
        SHOW_POINTER_BRUSH = 0;
    }

    // Fills the table so that an object's position in the list is the number scripts use for it. A
    // null entry keeps its place and is counted, which gives tests a number inside the table with
    // nothing behind it. The pointers now belong to the table: callers do not delete them, unlike
    // the reference objects, which each test frees itself.
    static void SculptTable(const std::vector<CObject3D *> &added) {
        ClearObjects();
        for (int i = 0; i < WOX_MAX_OBJECTS; i++) Scene.SRCleanWOAdded(i);
        for (size_t i = 0; i < added.size(); i++) Scene.addedObjects[i] = added[i];
        Scene.nbAddedObjects = (int)added.size();
    }
};

// The box has four vertices on each of its six sides, 24 in all, and 12 faces, so vertex 24 and
// face 12 are the first numbers outside it. Welding brings it down to 8 vertices.
CObject3D *SculptCube2() {
    CObject3D *o = new CObject3D;
    o->Cube2(1.0f, 2.0f, 3.0f);
    return o;
}

// A flat square centred on the origin with (n + 1) * (n + 1) vertices and 2 * n * n faces. With n
// = 10 there are 121 vertices, and the centre is number 5 * 11 + 5 = 60.
CObject3D *SculptGrid(float size, int n) {
    CObject3D *o = new CObject3D;
    o->Grid(size, size, n);
    return o;
}

// The variable points at the caller's three floats, so that array has to live as long as the
// variable is in use.
Variable SculptVector(float *xyz) {
    Variable v;
    v.kind = VAR_STRUCT;
    v.float_storage = xyz;
    return v;
}

}  // namespace

// One lock record at a time: a new lock replaces it (the buffer locked
// before stays locked, FxGL.ANewLockLeavesThePreviousBufferLocked), writes
// stay inside the locked buffer, nothing is written without a lock or after the
// buffer was rebuilt, an empty entry locks nothing.
TEST_F(SculptBuiltins, VertexBufferLocks) {
    // Objects 0 to 3 get a vertex buffer. Entry 4 is null and serves as the empty entry that the
    // script later tries to lock.
    auto setup = [] {
        SculptForget();
        SculptTable({SculptCube2(), SculptCube2(), SculptCube2(), SculptCube2(), nullptr});
        for (int i = 0; i < 4; i++) Scene.CreateVertexBufferAdded(i);
    };
    // The value 9 marks writes that must not land: before a lock, outside the buffer, after the
    // unlock, after trying the empty entry, and after object 0's buffer is rebuilt under its lock.
    // The writes meant to succeed go to object 3, whose lock replaced the one on object 2.
    const char *body =
        "  v.x = 1.0; v.y = 2.0; v.z = 3.0; w.x = 9.0; w.y = 9.0; w.z = 9.0;\n"
        "  k[0] = setNormal(0, w); k[1] = VBlock(2); k[2] = VBlock(3);\n"
        "  k[3] = setNormal(1, v); k[4] = setTexCoo(2, 0.5, 0.25); k[5] = setIndices(1, 2, 1, 0);\n"
        "  setNormal(100000, w); setNormal(-1, w); setTexCoo(24, 9.0, 9.0); setIndices(12, 9, 9, 9);\n"
        "  setIndices(-1, 9, 9, 9);\n"
        "  k[6] = VBunlock(); setNormal(0, w);\n"
        "  k[7] = VIlock(1); k[8] = VIlock(4); setIndices(0, 9, 9, 9); k[9] = VIunlock();\n"
        "  VBlock(0); vertexBuffer(0); setNormal(0, w); setTexCoo(0, 9.0, 9.0);\n";
    // Layout of the state: 0 to 5 are the normals of vertices 0 and 1 of object 3, 6 and 7 the
    // texture coordinates of vertex 2 (floats 4 and 5), 8 to 10 the indices of face 1 (entries 3
    // to 5). Then follow the lock flag at 11, object 0 at 12, object 1 at 13 and object 2 at 14.
    auto capture = [](SceneRun &run) {
        std::vector<float> &s = run.state;
        const CVertexBuffer *b3 = Scene.AddedVB[3], *b0 = Scene.AddedVB[0], *b1 = Scene.AddedVB[1];
        for (int i = 0; i < 6; i++) s.push_back(b3->normalsData[i]);
        for (int i = 4; i < 6; i++) s.push_back(b3->texCoo0Data[i]);
        for (int i = 3; i < 6; i++) s.push_back((float)b3->indicesData[i]);
        s.push_back(objlock ? 1.0f : 0.0f);
        s.push_back(b0->normalsData[0] == 9.0f || b0->texCoo0Data[0] == 9.0f ? 1.0f : 0.0f);
        s.push_back((float)b1->indicesData[0]);
        s.push_back((float)Scene.AddedVB[2]->normalsData[3]);
    };
    SceneRun run = RunSceneBothWays(body, setup, capture);
    // Refused calls return 0 just as successful ones do, so the return values cannot tell them
    // apart; the buffer contents checked below do.
    for (int i = 0; i < 10; i++) EXPECT_EQ(run.k[i], 0) << "k[" << i << "]";
    const CObject3D *cube = Scene.addedObjects[3];
    const std::vector<float> &s = run.state;
    ExpectVector(s, 0, cube->Vertices[0].Norm, 0.0f);  // vertex 0 untouched
    ExpectVector(s, 3, V3(1, 2, 3), 0.0f);
    EXPECT_EQ(s[6], 0.5f);
    EXPECT_EQ(s[7], 0.25f);
    EXPECT_EQ(s[8], 2.0f);
    EXPECT_EQ(s[9], 1.0f);
    EXPECT_EQ(s[10], 0.0f);
    EXPECT_EQ(s[11], 0.0f) << "no lock left";
    EXPECT_EQ(s[12], 0.0f) << "the rebuilt buffer is not written through the old lock";
    EXPECT_NE(s[13], 9.0f);
    EXPECT_EQ(s[14], cube->Vertices[1].Norm.x) << "object 2's buffer was not written";
}

// A buffer rebuilt where the locked one stood (an allocator may hand the
// same address out again) ends the lock as any rebuilt buffer does.
TEST_F(SculptBuiltins, ALockEndsWhenItsBufferIsRebuiltAtItsAddress) {
    SculptTable({SculptCube2(), nullptr});
    Scene.CreateVertexBufferAdded(0);
    CVertexBuffer *vb = Scene.AddedVB[0];
    ASSERT_NE(vb, nullptr);
    Variable args[2];
    args[0].int_value = 0;
    script_lockvertices(args);
    ASSERT_EQ(objlock, Scene.addedObjects[0]);
    // The buffer is released and destroyed, and a new one is constructed in the same memory. The
    // pointer in the table therefore stays equal to the locked one, and a lock that compared
    // addresses alone would still look valid.
    vb->UnlockVertices();
    vb->Release();
    vb->~CVertexBuffer();
    new (vb) CVertexBuffer;
    float n[3] = {9.0f, 9.0f, 9.0f};
    args[1] = SculptVector(n);
    // The lock is examined after this write, so the test asks that a lock on a replaced buffer be
    // gone by the time a script has tried to use it.
    script_set_normal(args);
    EXPECT_EQ(objlock, nullptr) << "the lock outlived its buffer";
}

// "setVertex" of the buffer writing shares its name and arguments with the
// selected object's "setVertex", which scripts reach: its host is called
// directly.
TEST_F(SculptBuiltins, SetVertexOfTheLockedBuffer) {
    SculptTable({SculptCube2()});
    Scene.CreateVertexBufferAdded(0);
    float xyz[3] = {4, 5, 6};
    Variable p[2] = {Int(3), SculptVector(xyz)};
    const CVertexBuffer *vb = Scene.AddedVB[0];
    // Positions are packed three floats to a vertex, so vertex 3 starts at float 3 * 3 = 9. The
    // old value is kept because the first call, made without a lock, must leave it as it was.
    const float before = vb->positionsData[9];
    EXPECT_EQ(script_set_vertex(p), 0);
    EXPECT_EQ(vb->positionsData[9], before) << "nothing locked";
    Variable lock[1] = {Int(0)};
    script_lockvertices(lock);
    EXPECT_EQ(script_set_vertex(p), 0);
    EXPECT_EQ(vb->positionsData[9], 4.0f);
    EXPECT_EQ(vb->positionsData[10], 5.0f);
    EXPECT_EQ(vb->positionsData[11], 6.0f);
    // The capacity is one more than the last valid vertex number, which makes it the nearest index
    // that has to be refused.
    p[0] = Int(vb->vertexCapacity);
    EXPECT_EQ(script_set_vertex(p), 0);  // outside: not written (ASan watches)
    script_unlockvertices(nullptr);
    EXPECT_EQ(objlock, nullptr);
}

// Mapping edits, a baked transform, the reference byte, the weld that keeps
// the object's number and the relaxed spherical mapping.
TEST_F(SculptBuiltins, MappingAndConversion) {
    auto setup = [] {
        SculptForget();
        CObject3D *sphere = new CObject3D;
        sphere->OpenSphereTri(1.0f, 8);
        SculptTable({SculptCube2(), SculptCube2(), SculptCube2(), SculptCube2(), sphere});
        // A tag other than 0 makes the clearing by meshSetRef visible. In the same way Modified
        // starts at 0, so a 1 found later was set by the script's calls.
        for (int f = 0; f < Scene.addedObjects[2]->nFaces; f++) Scene.addedObjects[2]->Faces[f].Tag = 7;
        for (int i = 0; i < 5; i++) Scene.addedObjects[i]->Modified = 0;
    };
    // Each object gets its own edit. The arguments 2 and 1 of mappingInvert keep u and turn v into
    // 1 - v, a14 = 5 is a shift of 5 along x, and 258 leaves 258 - 256 = 2 in a byte. Number 9
    // lies outside the table of five objects, and the left and right rotations of object 4 follow
    // its relaxed mapping.
    const char *body =
        "  k[0] = mappingInvert(0, 2, 1);\n"
        "  m.a11 = 1.0; m.a22 = 1.0; m.a33 = 1.0; m.a44 = 1.0; m.a14 = 5.0; k[1] = meshApply(1, m);\n"
        "  k[2] = meshSetRef(2, 258); k[3] = selectObject(3); VBlock(3); k[4] = meshLinearFull(3);\n"
        "  k[5] = getnbVertices(); k[6] = mappingParadize(4); k[7] = mappingScale(9, 2.0, 2.0);\n"
        "  k[8] = mappingRotateLeft(4); k[9] = mappingRotateRight(4);\n";
    // Pushes two floats for each vertex of object 0, three for each vertex of object 1, then
    // eleven single values: the reference flag, the tag count, the object count, the lock flag,
    // the mean u and v of the sphere, and five changed flags.
    auto capture = [](SceneRun &run) {
        std::vector<float> &s = run.state;
        const CObject3D *a = Scene.addedObjects[0];
        for (int i = 0; i < a->nVertices; i++) {
            s.push_back(a->Vertices[i].Map.x);
            s.push_back(a->Vertices[i].Map.y);
        }
        const CObject3D *b = Scene.addedObjects[1];
        for (int i = 0; i < b->nVertices; i++) PushVector(s, b->Vertices[i].Stok);
        const CObject3D *c = Scene.addedObjects[2];
        int refs = 0, tags = 0;
        for (int f = 0; f < c->nFaces; f++) {
            refs += c->Faces[f].Ref == 2;
            tags += c->Faces[f].Tag != 0;
        }
        s.push_back((float)(refs == c->nFaces));
        s.push_back((float)tags);
        s.push_back((float)Scene.nbAddedObjects);
        s.push_back(objlock ? 1.0f : 0.0f);
        const CObject3D *d = Scene.addedObjects[4];
        // The relaxed mapping has no simple expected value for each vertex, so its mean is tested:
        // the coordinates should be centred on 0. The sums are kept in double so that rounding
        // does not build up over the vertices.
        double su = 0, sv = 0;
        for (int i = 0; i < d->nVertices; i++) {
            su += d->Vertices[i].Map.x;
            sv += d->Vertices[i].Map.y;
        }
        s.push_back((float)(su / d->nVertices));
        s.push_back((float)(sv / d->nVertices));
        for (int i = 0; i < 5; i++) s.push_back(Scene.addedObjects[i]->Modified);
    };
    SceneRun run = RunSceneBothWays(body, setup, capture);
    // The 8 is getnbVertices after the weld of the selected object 3. The other calls return 0,
    // including mappingScale on a number outside the table.
    const std::vector<int> want = {0, 0, 0, 0, 0, 8, 0, 0, 0, 0};
    for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(run.k[i], want[i]) << "k[" << i << "]";
    CObject3D *ref = SculptCube2();
    const std::vector<float> &s = run.state;
    // This cursor walks the state in the order the capture filled it. After the two loops it
    // stands on the reference flag, and the remaining values are read at fixed offsets from there.
    size_t at = 0;
    for (int i = 0; i < ref->nVertices; i++, at += 2) {
        EXPECT_EQ(s[at], ref->Vertices[i].Map.x) << "u kept, vertex " << i;
        EXPECT_EQ(s[at + 1], 1.0f - ref->Vertices[i].Map.y) << "v inverted, vertex " << i;
    }
    for (int i = 0; i < ref->nVertices; i++, at += 3) ExpectVector(s, at, ref->Vertices[i].Stok + V3(5, 0, 0), 1e-6f);
    ref->Free();
    delete ref;
    EXPECT_EQ(s[at], 1.0f) << "every face takes the low byte of 258";
    EXPECT_EQ(s[at + 1], 0.0f) << "tags cleared";
    EXPECT_EQ(s[at + 2], 5.0f) << "the weld keeps the object's number";
    EXPECT_EQ(s[at + 3], 0.0f) << "the lock on the welded object is dropped";
    EXPECT_NEAR(s[at + 4], 0.0f, 1e-5f);
    EXPECT_NEAR(s[at + 5], 0.0f, 1e-5f);
    for (int i = 0; i < 5; i++) EXPECT_EQ(s[at + 6 + i], 1.0f) << "changed, object " << i;
}

// The scaling and the projection mappings: each rewrites the object's texture
// coordinates as the mesh model's mapping of the same name does, and marks it
// changed; the box form clears the face marks first. A number outside the
// table is left.
TEST_F(SculptBuiltins, ProjectionMappingsOfAddedObjects) {
    // Pairs the script text of a call with the same operation on the mesh itself. The lambdas
    // capture nothing, which is what lets them be stored as plain function pointers.
    struct Row {
        const char *call;
        void (*model)(CObject3D *);
    };
    const Row rows[] = {
        {"mappingScale(0, 2.0, 0.5)", [](CObject3D *o) { o->MappingScale(2.0f, 0.5f); }},
        {"mappingPlanar(0)", [](CObject3D *o) { o->PlanarMapping(); }},
        {"mappingSpherical(0)", [](CObject3D *o) { o->SphericalMapping(); }},
        {"mappingCylindrical(0)", [](CObject3D *o) { o->CylindricalMapping(); }},
        {"mappingPlanarBounds(0)", [](CObject3D *o) { o->PlanarMappingBound(); }},
        {"mappingPlanarBoundsOrtho(0)", [](CObject3D *o) { o->PlanarMappingBoundOrtho(); }},
        {"mappingPlanarBoundsXYZ(0, v, w)",
         [](CObject3D *o) {
             o->Calculate();
             // These corners must stay equal to the v and w assigned at the start of the script
             // body below, otherwise the two sides map to different boxes.
             o->PlanarMappingBoundXYZ(V3(-2, -2, -2), V3(2, 2, 2));
         }},
    };
    // Used for both the scripted object and the reference, so both start out identical. The
    // coordinates start at 0.5 and not 0, because a scaling would leave 0 unchanged and the test
    // could not see that it had run.
    auto fresh = [] {
        CObject3D *o = new CObject3D;
        o->OpenSphereTri(1.0f, 6);
        for (int i = 0; i < o->nVertices; i++) o->Vertices[i].Map.Init(0.5f, 0.5f);
        // Every face selected as the selection commands mark it (Tag2 1;
        // the oriented box is fitted to the faces whose tag is 1).
        for (int f = 0; f < o->nFaces; f++) {
            o->Faces[f].Tag = 3;
            o->Faces[f].Tag2 = 1;
        }
        return o;
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.call);
        auto setup = [&] {
            SculptForget();
            SculptTable({fresh()});
            Scene.addedObjects[0]->Modified = 0;
        };
        // v and w are assigned for every row, although just the box form takes them as arguments.
        // Number 7 is outside this one-object table, and the call on it must return 0 as well.
        const std::string body = std::string("  v.x = -2.0; v.y = -2.0; v.z = -2.0; w.x = 2.0; w.y = 2.0; w.z = 2.0;\n") +
                                 "  k[0] = " + row.call + "; k[1] = mappingPlanar(7);\n";
        auto capture = [](SceneRun &run) {
            const CObject3D *o = Scene.addedObjects[0];
            for (int i = 0; i < o->nVertices; i++) {
                run.state.push_back(o->Vertices[i].Map.x);
                run.state.push_back(o->Vertices[i].Map.y);
            }
            int marked = 0;
            for (int f = 0; f < o->nFaces; f++) marked += o->Faces[f].Tag != 0 || o->Faces[f].Tag2 != 0;
            run.state.push_back((float)marked);
            run.state.push_back((float)o->Modified);
        };
        SceneRun run = RunSceneBothWays(body, setup, capture);
        EXPECT_EQ(run.k[0], 0);
        EXPECT_EQ(run.k[1], 0);
        CObject3D *ref = fresh();
        ref->SetFaces();
        row.model(ref);
        const std::vector<float> &s = run.state;
        // The state holds two floats for each vertex plus the mark count and the changed flag. The
        // size is asserted before the loops because they index by the reference's vertex count.
        ASSERT_EQ(s.size(), 2 * (size_t)ref->nVertices + 2);
        // Guards against an empty comparison: if the script and the model both did nothing, the
        // coordinates would still agree.
        bool moved = false;
        for (int i = 0; i < ref->nVertices; i++) {
            EXPECT_NEAR(s[2 * i], ref->Vertices[i].Map.x, 1e-6f) << "vertex " << i;
            EXPECT_NEAR(s[2 * i + 1], ref->Vertices[i].Map.y, 1e-6f) << "vertex " << i;
            moved = moved || s[2 * i] != 0.5f || s[2 * i + 1] != 0.5f;
        }
        EXPECT_TRUE(moved) << "the coordinates were rewritten";
        int marked = 0;
        for (int f = 0; f < ref->nFaces; f++) marked += ref->Faces[f].Tag != 0 || ref->Faces[f].Tag2 != 0;
        // The box form is recognised by its name in the script text. It has to leave no marked
        // face, while the other rows must leave as many as the model's mapping does.
        const bool box = std::string(row.call).find("XYZ") != std::string::npos;
        EXPECT_EQ(s[2 * ref->nVertices], box ? 0.0f : (float)marked) << "face marks";
        EXPECT_EQ(s[2 * ref->nVertices + 1], 1.0f) << "marked changed";
        ref->Free();
        delete ref;
    }
}

// The pointer switch of the brush is stored as given.
TEST_F(SculptBuiltins, BrushPointerSwitch) {
    auto setup = [] {
        SculptForget();
        SculptTable({SculptGrid(10.0f, 4)});
    };
    auto capture = [](SceneRun &run) { run.state.push_back((float)SHOW_POINTER_BRUSH); };
    SceneRun run = RunSceneBothWays("  k[0] = brushEnablePointer(1);\n", setup, capture);
    EXPECT_EQ(run.k[0], 0);
    EXPECT_EQ(run.state, std::vector<float>{1.0f});
    // The last call decides: after 3 and then 0 the switch reads 0, so a call replaces the stored
    // value and neither adds to it nor toggles it.
    run = RunSceneBothWays("  brushEnablePointer(3); brushEnablePointer(0);\n", setup, capture);
    EXPECT_EQ(run.state, std::vector<float>{0.0f});
}

// The six projection mappings, one object each: every call returns 0, marks
// its object changed and leaves the coordinates that the mesh's own mapping
// gives (mappingPlanarBoundsXYZ also clears the face tags first).
TEST_F(SculptBuiltins, ProjectionMappings) {
    const CVector mini = V3(-1, -2, -3), maxi = V3(1, 2, 3);
    // The position in this list is the number of the object that the script maps the same way. The
    // list holds std::function because the last entry captures the two corners, which a plain
    // function pointer could not do.
    const std::vector<std::function<void(CObject3D *)>> oracle = {
        [](CObject3D *o) { o->PlanarMapping(); },
        [](CObject3D *o) { o->SphericalMapping(); },
        [](CObject3D *o) { o->CylindricalMapping(); },
        [](CObject3D *o) { o->PlanarMappingBound(); },
        [](CObject3D *o) { o->PlanarMappingBoundOrtho(); },
        [&](CObject3D *o) {
            for (int f = 0; f < o->nFaces; f++) o->Faces[f].Tag = 0;
            o->Calculate();
            o->PlanarMappingBoundXYZ(mini, maxi);
        },
    };
    auto setup = [] {
        SculptForget();
        SculptTable({SculptCube2(), SculptCube2(), SculptCube2(), SculptCube2(), SculptCube2(), SculptCube2()});
        for (int i = 0; i < 6; i++) {
            CObject3D *o = Scene.addedObjects[i];
            // All coordinates start at 0, so a value other than 0 in the result can only have been
            // written by a mapping.
            for (int v = 0; v < o->nVertices; v++) o->Vertices[v].Map.x = o->Vertices[v].Map.y = 0.0f;
            o->Modified = 0;
        }
        for (int f = 0; f < Scene.addedObjects[5]->nFaces; f++) Scene.addedObjects[5]->Faces[f].Tag = 7;
    };
    const char *body =
        "  k[0] = mappingPlanar(0); k[1] = mappingSpherical(1); k[2] = mappingCylindrical(2);\n"
        "  k[3] = mappingPlanarBounds(3); k[4] = mappingPlanarBoundsOrtho(4);\n"
        "  v.x = -1.0; v.y = -2.0; v.z = -3.0; w.x = 1.0; w.y = 2.0; w.z = 3.0;\n"
        "  k[5] = mappingPlanarBoundsXYZ(5, v, w);\n";
    auto capture = [](SceneRun &run) {
        for (int i = 0; i < 6; i++) {
            const CObject3D *o = Scene.addedObjects[i];
            run.state.push_back(o->Modified);
            for (int v = 0; v < o->nVertices; v++) {
                run.state.push_back(o->Vertices[v].Map.x);
                run.state.push_back(o->Vertices[v].Map.y);
            }
        }
    };
    SceneRun run = RunSceneBothWays(body, setup, capture);
    for (int i = 0; i < 6; i++) EXPECT_EQ(run.k[i], 0) << i;
    // The cursor runs on across all six objects, each taking one changed flag and two floats per
    // vertex. It is therefore declared outside the loop and must advance even where a comparison
    // fails.
    size_t at = 0;
    for (int i = 0; i < 6; i++) {
        SCOPED_TRACE(i);
        CObject3D *want = SculptCube2();
        for (int v = 0; v < want->nVertices; v++) want->Vertices[v].Map.x = want->Vertices[v].Map.y = 0.0f;
        // The box object enters the script with its faces tagged 7, so its reference starts the
        // same way before the oracle clears the tags.
        if (i == 5)
            for (int f = 0; f < want->nFaces; f++) want->Faces[f].Tag = 7;
        oracle[i](want);
        ASSERT_LT(at, run.state.size());
        EXPECT_EQ(run.state[at++], 1.0f) << "changed";
        bool moved = false;
        for (int v = 0; v < want->nVertices; v++, at += 2) {
            EXPECT_FLOAT_EQ(run.state[at], want->Vertices[v].Map.x) << v;
            EXPECT_FLOAT_EQ(run.state[at + 1], want->Vertices[v].Map.y) << v;
            // Testing the reference is enough here, as the script's values have just been compared
            // with it.
            moved = moved || want->Vertices[v].Map.x != 0.0f || want->Vertices[v].Map.y != 0.0f;
        }
        EXPECT_TRUE(moved) << "the mapping wrote coordinates";
        want->Free();
        delete want;
    }
}

// An edge of texture length 2 L shortened to L: its first end moves half
// its way, the second lies L further.
TEST_F(SculptBuiltins, MappingRelaxationStep) {
    MP mp;
    mp.nVertices = 2;
    mp.nFaces = 1;
    mp.vertices = new MP::Vertex[3];
    mp.faces = new MP::Face[1];
    // The fourth value of a vertex is its u. With u at 2, 0 and 1, vertex 2 already lies at
    // distance 1 from both others, so the edge between vertices 0 and 1 is the one that starts at
    // the wrong length.
    mp.vertices[0] = {0, 0, 0, 2.0f, 0};
    mp.vertices[1] = {0, 0, 0, 0, 0};
    mp.vertices[2] = {0, 0, 0, 1.0f, 0};
    mp.nVertices = 3;
    mp.faces[0] = {0, 1, 2};
    mp.iterrelax(1.0f);
    EXPECT_FLOAT_EQ(mp.vertices[0].u, 1.75f);
    // 1.75 - 0.75 = 1, so the edge between the first two vertices ends at the requested length.
    EXPECT_FLOAT_EQ(mp.vertices[1].u, 0.75f);
}

// The brush before "brushSet" does nothing; a vertex at the brush point
// moves by the force along its normal, one at half the radius by half of it,
// one at the radius not at all.
TEST_F(SculptBuiltins, BrushPushWithLinearFallOff) {
    auto setup = [] {
        SculptForget();
        SculptTable({SculptGrid(10.0f, 10)});
    };
    const float R = std::sqrt(50.0f);  // the grid's corner distance
    // The brush scale is a fraction of the object's radius, so 2 / R asks for a brush of 2 world
    // units. std::to_string keeps six decimals, giving 0.282843 and a radius about 0.000002 too
    // large, which is why the positions below are compared with a tolerance.
    const std::string scale = std::to_string(2.0 / R);
    // The first five calls run before a brush is set and must change nothing, with brushGetFace
    // giving -1. After brushSet the default scale and force are read into r[0] and r[1]. Face 999
    // does not exist in a grid of 200 faces, so that call must not push a second time or become
    // the brush face.
    const std::string body = "  v.x = 0.0; v.y = 0.0; v.z = 0.0;\n"
                             "  k[0] = brushApply(v); k[1] = brushApplyFace(0, v); k[2] = brushGetFace();\n"
                             "  k[3] = brushApply2D(0.5, 0.5); k[4] = brushCalc2D(0.5, 0.5);\n"
                             "  k[5] = brushSet(0); r[0] = brushScale(); r[1] = brushForce();\n"
                             "  brushSetScale(" + scale + "); brushSetForce(0.1);\n"
                             "  k[6] = brushApply(v); k[7] = brushApplyFace(999, v); k[8] = brushGetFace();\n"
                             "  brushGetPointer(w); r[2] = brushScale(); r[3] = brushForce();\n";
    CObject3D *ref = SculptGrid(10.0f, 10);
    // Besides: each vertex's place in the brush plane, its flag and its world
    // position, and the brush face's normal.
    std::vector<float> plane;
    // The state gets three floats per vertex, then the face count and the object radius held by
    // the brush. The plane values go to a separate vector, six per vertex and three for the
    // normal; it is cleared first because the capture runs more than once and the last run is the
    // one examined.
    auto capture = [&](SceneRun &run) {
        const CObject3D *o = Scene.addedObjects[0];
        for (int i = 0; i < o->nVertices; i++) PushVector(run.state, o->Vertices[i].Stok);
        run.state.push_back((float)o->nFaces);
        run.state.push_back(RadiusBrushMania_sc);
        plane.clear();
        for (int i = 0; i < o->nVertices; i++) {
            const CVertex &v = o->Vertices[i];
            plane.insert(plane.end(), {v.Map2.x, v.Map2.y, (float)v.Sel, v.Calc.x, v.Calc.y, v.Calc.z});
        }
        PushVector(plane, o->Faces[0].NormCalc);  // every face of the flat grid has it
    };
    SceneRun run = RunSceneBothWays(body, setup, capture);
    const std::vector<int> want = {0, 0, -1, 0, 0, 0, 0, 0, -1};
    for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(run.k[i], want[i]) << "k[" << i << "]";
    EXPECT_FLOAT_EQ(run.r[0], 0.4f);
    EXPECT_FLOAT_EQ(run.r[1], 0.02f);
    EXPECT_FLOAT_EQ(run.r[3], 0.1f);
    EXPECT_FLOAT_EQ(run.r[2], std::stof(scale)) << "the radius did not change";
    const std::vector<float> &s = run.state;
    ASSERT_EQ(s.size(), 3 * (size_t)ref->nVertices + 2);
    EXPECT_EQ(s[3 * ref->nVertices], (float)ref->nFaces) << "no split";
    for (int i = 0; i < ref->nVertices; i++) {
        const CVertex &v = ref->Vertices[i];
        // The grid step is 1, so vertices 60, 61 and 62 lie 0, 1 and 2 from the centre. Divided by
        // the radius 2 that is 0, 0.5 and 1, giving weights 1, 0.5 and 0 and pushes of 0.1, 0.05
        // and 0 along the normal.
        const float l = v.Stok.Norme() / 2.0f;
        const float w = l < 1.0f ? 1.0f - l : 0.0f;
        ExpectVector(s, 3 * (size_t)i, v.Stok + v.Norm * (0.1f * w), 2e-6f);
    }
    // The point itself, half the radius, the radius.
    EXPECT_NEAR(s[3 * 60 + 1] - ref->Vertices[60].Stok.y, 0.1f * ref->Vertices[60].Norm.y, 1e-6f);
    EXPECT_NEAR(s[3 * 61 + 1] - ref->Vertices[61].Stok.y, 0.05f * ref->Vertices[61].Norm.y, 1e-6f);
    EXPECT_NEAR(s[3 * 62 + 1], ref->Vertices[62].Stok.y, 1e-6f);
    // If the normal had no y part, the three checks above would compare 0 with 0 and prove
    // nothing.
    EXPECT_NE(ref->Vertices[60].Norm.y, 0.0f);
    // Bit for bit, at a point between the grid's vertices: the place in the
    // brush plane is (U . d) / r, (V . d) / r, its length comes from the
    // refined reciprocal-root estimate, and a vertex inside the brush moves
    // by the force times 1 - that length.
    run = RunSceneBothWays("  brushSet(0); brushSetScale(0.3); brushSetForce(0.1);\n"
                           "  v.x = 0.3; v.y = 0.0; v.z = 0.7; k[0] = brushApply(v); r[2] = brushScale();\n",
                           setup, capture);
    EXPECT_EQ(run.k[0], 0);
    ASSERT_EQ(plane.size(), 6 * (size_t)ref->nVertices + 3);
    const CVector N = MakeVector(plane[6 * ref->nVertices], plane[6 * ref->nVertices + 1], plane[6 * ref->nVertices + 2]);
    CVector U, V;
    U.Base(N, 0);
    V.Base(N, 1);
    // s refers to run.state, so since the assignment above it shows the second run. The scale is
    // read back from the script and not written as 0.3, because the exact comparisons need the
    // very float the brush used. The radius comes to about 0.3 * 7.07 = 2.12.
    const float r = run.r[2] * s[3 * ref->nVertices + 1];
    const CVector p = MakeVector(0.3f, 0.0f, 0.7f);
    int inside = 0;
    for (int i = 0; i < ref->nVertices; i++) {
        SCOPED_TRACE(i);
        const float *q = &plane[6 * (size_t)i];
        // The difference runs from the vertex to the brush point. The opposite direction would
        // flip the sign of both plane coordinates and fail the exact comparisons.
        const CVector d = p - MakeVector(q[3], q[4], q[5]);
        EXPECT_EQ(q[0], (U | d) / r);
        EXPECT_EQ(q[1], (V | d) / r);
        // A flag other than 0 marks a vertex the brush left out, and the push formula applies to
        // the others alone.
        if (q[2] != 0.0f) continue;
        inside++;
        // An ordinary square root could differ in the last bits, and the comparison below allows
        // no tolerance. The length is then capped at 1 so that the weight cannot turn negative and
        // pull a vertex backwards.
        float l = RefinedLengthFromSquare(q[0] * q[0] + q[1] * q[1]);
        if (l > 1.0f) l = 1.0f;
        const CVertex &v = ref->Vertices[i];
        ExpectVector(s, 3 * (size_t)i, v.Stok + v.Norm * (0.1f * (1.0f - l)), 0.0f);
    }
    // Makes sure the exact comparison was reached for several vertices and not skipped for all of
    // them.
    EXPECT_GT(inside, 4);
    ref->Free();
    delete ref;
}

// A push that stretches faces past 1.5 times their perimeter splits them;
// the object keeps its number and the brush its radius in world units.
TEST_F(SculptBuiltins, BrushSplitKeepsTheWorldRadius) {
    auto setup = [] {
        SculptForget();
        // A grid of 2 by 2 squares has 8 faces, a step of 1 and its corners at sqrt(2), which is
        // also its radius.
        SculptTable({SculptGrid(2.0f, 2)});
    };
    auto capture = [](SceneRun &run) {
        const CObject3D *o = Scene.addedObjects[0];
        run.state.push_back((float)o->nFaces);
        // Scale times radius is the brush size in world units. The push raises the centre to
        // height 2, so the radius grows from about 1.414 to 2, and the scale has to fall from 1 to
        // about 0.707 for the product to stay the same.
        run.state.push_back(ScaleBrushMania * RadiusBrushMania_sc);
        run.state.push_back(o->Radius - RadiusBrushMania_sc);
        run.state.push_back(RadiusBrushMania_sc);
        run.state.push_back(LengthBrushMania_sc ? 1.0f : 0.0f);
    };
    SceneRun run = RunSceneBothWays(
        "  brushSet(0); brushSetScale(1.0); brushSetForce(2.0); v.x = 0.0; v.y = 0.0; v.z = 0.0;\n"
        "  k[0] = brushApplyFace(0, v); k[1] = getAddednf(0); k[2] = brushGetFace();\n",
        setup, capture);
    EXPECT_EQ(run.k[0], 0);
    EXPECT_GT(run.k[1], 8) << "split";
    EXPECT_EQ(run.k[2], 0);
    EXPECT_NEAR(run.state[1], std::sqrt(2.0f), 1e-5f) << "brush radius in world units";
    EXPECT_EQ(run.state[2], 0.0f);
    EXPECT_NEAR(run.state[3], 2.0f, 1e-5f) << "the pushed centre is the farthest vertex";
    EXPECT_EQ(run.state[4], 0.0f) << "reference perimeters rebuilt at the next application";
}

// The screen pick of the brush gives Embree's nearest hit among the faces
// turned towards the eye; a miss leaves the last point and face.
TEST_F(SculptBuiltins, BrushPickIsEmbreesNearestFrontHit) {
    if (!EmbreeAvailable()) GTEST_SKIP() << "Embree not installed";
    // The seed is fixed so that repeated runs of the same build try the same surface, cameras and
    // picks.
    std::mt19937 g(62);
    auto uniform = [&g](float a, float b) { return std::uniform_real_distribution<float>(a, b)(g); };
    CObject3D *o = SculptGrid(8.0f, 8);
    // Random heights make the surface uneven, so a ray can cross more than one face and the
    // nearest has to be chosen. The normals depend on these positions and are therefore
    // recalculated next.
    for (int i = 0; i < o->nVertices; i++) o->Vertices[i].Stok.y = uniform(-0.8f, 0.8f);
    o->CalculateNormals(-1);
    o->Coo = V3(0.5f, -0.3f, 0.2f);
    o->Rot = V3(20, 40, 10);
    SculptTable({o});
    Variable set[1] = {Int(0)};
    script_brush_set(set);
    // The oracle gets the world positions in Calc, so these must be brought up to date with the
    // shift and rotation before they are copied.
    o->Calculate();
    EmbreeMesh mesh;
    for (int i = 0; i < o->nVertices; i++)
        for (float c : {o->Vertices[i].Calc.x, o->Vertices[i].Calc.y, o->Vertices[i].Calc.z}) mesh.vertices.push_back(c);
    // Triangles are added in face order, so the primitive number of an Embree hit can be compared
    // directly with the engine's face number.
    for (int f = 0; f < o->nFaces; f++)
        for (int i : {o->Faces[f].i0, o->Faces[f].i1, o->Faces[f].i2}) mesh.indices.push_back((unsigned)i);
    EmbreeOracle oracle({mesh});
    const int oldX = RENDERX, oldY = RENDERY;
    // Picks are fractions of the render size. The same 64 is used to build the oracle's ray below,
    // so both sides look through the same point; the old size is put back at the end.
    RENDERX = RENDERY = 64;
    int hits = 0, misses = 0;
    for (int view = 0; view < 10; view++) {
        Camera = V3(uniform(-9, 9), uniform(6, 12), uniform(-9, 9));  // on the side the faces face
        CVector dir = o->Coo - Camera;
        Render.viewMatrix.Id();
        Render.viewMatrix.View(Camera, dir, 0.0f);
        Render.effectProjection.Id();
        for (int k = 0; k < 50; k++) {
            const float x = uniform(0.15f, 0.85f), y = uniform(0.15f, 0.85f);
            // The ray is left at whatever length the pick gives. Embree's distance is then a
            // multiple of this same vector, and Camera + d * t gives the hit point without
            // normalising.
            const CVector d = Render.PickVecteur(x * 64, y * 64, 64, 64) - Camera;
            // The last face and point are copied before the pick, because a miss has to leave
            // exactly these values.
            const int lastFace = FACEBrushApply2D;
            const CVector lastPoint = PointerBrushApply2D;
            Variable p[2] = {Float(x), Float(y)};
            const int found = script_brush_mania_calc_2d(p);
            const float org[3] = {Camera.x, Camera.y, Camera.z}, dv[3] = {d.x, d.y, d.z};
            EmbreeHit h;
            // The filter makes Embree pass over faces turned away from the eye, which have a
            // normal pointing along the ray. The nearest hit is therefore the nearest front face,
            // even when a back face lies closer.
            const bool expected = oracle.Nearest(
                org, dv, 1000.0f, [&](unsigned, unsigned prim) { return (o->Faces[prim].NormCalc | d) < 0.0f; }, &h);
            // A hit almost on an edge may go to either neighbouring face through rounding, so it
            // is left out. For example u = 0.3 and v = 0.69995 leave 0.00005 for the third weight,
            // which is below the limit.
            if (expected && std::min(std::min(h.u, h.v), 1.0f - h.u - h.v) < 1e-4f) continue;
            if (!expected) {
                if (found) continue;  // grazing an edge on the engine's side
                misses++;
                EXPECT_EQ(FACEBrushApply2D, lastFace);
                ExpectVector({PointerBrushApply2D.x, PointerBrushApply2D.y, PointerBrushApply2D.z}, 0, lastPoint, 0);
                continue;
            }
            hits++;
            ASSERT_EQ(found, 1) << "view " << view << " pick " << k;
            EXPECT_EQ(FACEBrushApply2D, (int)h.prim);
            const CVector at = Camera + d * h.t;
            ExpectVector({PointerBrushApply2D.x, PointerBrushApply2D.y, PointerBrushApply2D.z}, 0, at, 1e-3f);
        }
    }
    RENDERX = oldX;
    RENDERY = oldY;
    Camera = V3(0, 0, 0);
    // The random views must yield enough of both outcomes among at most 500 picks; otherwise the
    // hit or the miss branch would hardly have been tested.
    EXPECT_GT(hits, 40);
    EXPECT_GT(misses, 5);
}

// The immediate triangle and quads reach a real OpenGL context: a textured
// 2D triangle over the whole surface, then 3D quads in clip space, each
// read back at the centre.
// A brush point farther than the brush radius from every vertex moves
// nothing, marks every face as missed and, with the pointer switch on,
// still draws the blue cross through the point: three segments of 40 along
// the axes.
TEST_F(SculptBuiltins, MissedBrushStillDrawsThePointerCross) {
    ASSERT_TRUE(OpenTestWindow(64, 64));
    ASSERT_EQ(Render.InitVideoWindowed(WX, WY, 32), 1);
    SculptTable({SculptGrid(10.0f, 4)});
    CObject3D *ref = SculptGrid(10.0f, 4);
    // Hosts take a pointer to their arguments, so the address of one variable serves as a list of
    // one.
    Variable obj = Int(0), on = Int(1);
    EXPECT_EQ(script_brush_set(&obj), 0);
    EXPECT_EQ(script_brush_enable_pointer(&on), 0);
    // The grid reaches about 7 from the origin and the default brush is 0.4 of that, so a point at
    // 100 on all three axes is far beyond its reach.
    float far[3] = {100.0f, 100.0f, 100.0f};
    Variable at = SculptVector(far);
    DrawLog log;
    log.recordOnly = true;
    // The log is attached for this one call, so the draws found in it come from the brush. It is
    // detached right after because it is a local object and the global pointer must not outlive
    // it.
    RenderDrawLog = &log;
    EXPECT_EQ(script_brush_mania(&at), 0);
    RenderDrawLog = nullptr;
    const CObject3D *o = Scene.addedObjects[0];
    // An equal vertex count shows that nothing was split, and it makes the comparison by index
    // below valid.
    ASSERT_EQ(o->nVertices, ref->nVertices);
    for (int i = 0; i < o->nVertices; i++) {
        EXPECT_EQ(o->Vertices[i].Stok.x, ref->Vertices[i].Stok.x) << "vertex " << i;
        EXPECT_EQ(o->Vertices[i].Stok.y, ref->Vertices[i].Stok.y) << "vertex " << i;
        EXPECT_EQ(o->Vertices[i].Stok.z, ref->Vertices[i].Stok.z) << "vertex " << i;
    }
    for (int f = 0; f < o->nFaces; f++) EXPECT_EQ(o->Faces[f].Tag, 1) << "face " << f;
    std::vector<const DrawLogEvent *> lines;
    for (const DrawLogEvent *e : log.Draws())
        if (e->line) lines.push_back(e);
    ASSERT_EQ(lines.size(), 3u);
    for (int axis = 0; axis < 3; axis++) {
        SCOPED_TRACE(axis);
        for (int end = 0; end < 2; end++)
            for (int c = 0; c < 3; c++) {
                // The segment along an axis runs from 20 below the point to 20 above it on that
                // axis. The first goes from (80, 100, 100) to (120, 100, 100), which gives the
                // length of 40.
                const float want = far[c] + (c == axis ? (end ? 20.0f : -20.0f) : 0.0f);
                EXPECT_FLOAT_EQ(lines[axis]->ends[end][c], want);
                EXPECT_EQ(lines[axis]->colours[end][c], c == 2 ? 1.0f : 0.0f);
            }
    }
    ref->Free();
    delete ref;
    // Video resources are released while the window and its context still exist.
    Render.FreeVideo();
    CloseTestWindow();
}

// Calls the three draw hosts directly and expects a different pure colour from each, green, red
// and blue, so a picture left from the previous draw cannot satisfy the next check.
TEST(SculptDrawBuiltins, ImmediateTriangleAndQuads) {
    ASSERT_TRUE(OpenTestWindow(64, 64));
    ASSERT_EQ(Render.InitVideoWindowed(WX, WY, 32), 1);
    Render.SetParams(RS_TARGET, RENDER_TARGET_WINDOW);
    Render.InitViewport();
    // An all-white texture leaves the drawing colour as it is when multiplied with it, so the
    // pixel read back shows the colour argument alone.
    std::vector<char> px(16 * 16 * 4, (char)255);
    Render.CreateTexture(1, 16, px.data(), 16, 1);
    Render.SetTexture(1);
    CMatrix id;
    // With identity matrices throughout, the corners given to the quads are clip coordinates
    // already, and -1 to 1 fills the surface. Depth testing and culling are switched off so that
    // neither old depth values nor the winding can hide a shape.
    id.Id();
    Render.reflectionMatrix.Id();
    Render.LoadWorldMatrix(id);
    Render.LoadViewMatrix(id);
    Render.projectionMatrix.Id();
    Render.effectProjection.Id();
    Render.SetParams(RS_DEPTH, DEPTH_OFF);
    glDisable(GL_CULL_FACE);
    // Waits for the drawing to finish, then binds the window's framebuffer explicitly, since
    // rendering may have left another one bound, and reads the middle pixel.
    auto centre = [] {
        glFinish();
        unsigned char p[4] = {0, 0, 0, 0};
        glBindFramebuffer(GL_FRAMEBUFFER, PlatformWindowFramebuffer());
        glReadPixels(WX / 2, WY / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return std::vector<int>{p[0], p[1], p[2]};
    };
    auto clear = [] {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    };
    clear();
    Variable t[16];
    // Three corner points, three texture coordinate pairs, then the colour, opaque green. The long
    // side lies on x + y = 500, while the far corner of a 64 by 64 surface has a sum of 128, so
    // the triangle covers it all.
    const float tri[16] = {-500, -500, 1000, -500, -500, 1000, 0, 0, 1, 0, 0, 1, 0, 1, 0, 1};
    for (int i = 0; i < 16; i++) t[i] = Float(tri[i]);
    EXPECT_EQ(script_draw_triangle_mapping(t), 0);
    std::vector<int> got = centre();
    // The margins of 8 allow for small rounding in the colour on its way to the framebuffer.
    EXPECT_LT(got[0], 8);
    EXPECT_GT(got[1], 247);
    EXPECT_LT(got[2], 8);

    float corners[4][3] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    Variable q[12];
    // The first four arguments point into the corner array and are used again by the third draw;
    // the scalars after them are replaced.
    for (int i = 0; i < 4; i++) q[i] = SculptVector(corners[i]);
    const float rgba[4] = {1, 0, 0, 1};
    for (int i = 0; i < 4; i++) q[4 + i] = Float(rgba[i]);
    clear();
    EXPECT_EQ(script_draw_quad3d_mapping(q), 0);
    got = centre();
    EXPECT_GT(got[0], 247);
    EXPECT_LT(got[1], 8);

    // Eight values fill arguments 4 to 11 and overwrite the red of the previous quad. The first
    // four are texture coordinates, and the last four, 0, 0, 1, 1, are an opaque blue.
    const float uv[8] = {0, 0, 1, 1, 0, 0, 1, 1};
    for (int i = 0; i < 8; i++) q[4 + i] = Float(uv[i]);
    clear();
    EXPECT_EQ(script_draw_quad3d_mapping_uv(q), 0);
    got = centre();
    EXPECT_GT(got[2], 247) << "colour after the four texture coordinates";
    // OpenGL keeps an error until it is asked for, so this one query also covers the setup and the
    // earlier draws.
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    Render.FreeVideo();
    CloseTestWindow();
}
