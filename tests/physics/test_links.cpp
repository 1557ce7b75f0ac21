// The link built-ins and ragdolls on a scene built in code: link lines of
// property texts and the joint systems they give, the list reader, tag
// objects, direct joints and their removal, and a ragdoll made from a
// 17-bone skeleton that falls onto a floor, rests and drives its skeleton;
// deleting one of two ragdolls renumbers the other.
#include "anim/anim.h"
#include "mesh/object3d.h"
#include "physics/deformable.h"
#include "physics/link_lines.h"
#include "physics/physics_env.h"
#include "scene/scene_passes.h"
#include "scene/scene_release.h"
#include "scene/skeleton.h"
#include "scene/wox.h"
#include "builtins/builtins_hosts.h"
#include "builtins/translate.h"
#include "script/script_diag.h"
#include "script/script_load.h"
#include "script/script_types.h"
#include "tests/script/script_test_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

CVector LinkV(float x, float y, float z) { return MakeVector(x, y, z); }

// A vector argument as a host caller passes it.
struct LinkVec {
    float f[3];
    Variable v;
    explicit LinkVec(const CVector &p) : f{p.x, p.y, p.z} {
        v.kind = VAR_STRUCT;
        v.struct_type = -1;
        v.float_storage = f;
        v.int_storage = (int32_t *)f;
        v.bound = 3;
    }
};

CObject3D *LinkBox(float side, const CVector &at) {
    CObject3D *o = new CObject3D;
    o->Cube(side, side, side);
    o->Coo = at;
    o->Rot = LinkV(0, 0, 0);
    return o;
}

void LinkSetText(CObject3D *o, const char *text) {
    free(o->Text);
    o->TextSize = (int32_t)strlen(text) + 1;
    o->Text = (char *)malloc((size_t)o->TextSize);
    memcpy(o->Text, text, (size_t)o->TextSize);
}

// The main scene holds world object 0, a floor slab whose top (gravity +y)
// is at y = 1.5; environment 0 is built on it. Added objects are boxes
// made props of environment 0.
class LinkScene : public ::testing::Test {
protected:
    void SetUp() override {
        ActualScene = &Scene;
        Clear();
        PhysicMultithreadToggle = false;
        Scene.objects[0] = new CObject3D;
        Scene.objects[0]->Cube(20, 1, 20);
        Scene.objects[0]->Coo = LinkV(0, 2, 0);
        Scene.objects[0]->Rot = LinkV(0, 0, 0);
        Scene.nbObjects = 1;
        Variable none[1] = {Int(0)};
        script_reset_fixed_objects(none);
        Variable wo[1] = {Int(0)};
        script_add_fixed_object(wo);
        ASSERT_EQ(script_create_env_physic(wo), 0);
        ASSERT_NE(EnvPhysic[0], nullptr);
        firstRagdoll_ = NB_DEFORMABLE_ACTIVE;
    }
    void TearDown() override {
        while (NB_DEFORMABLE_ACTIVE > firstRagdoll_) deleteDeformable(NB_DEFORMABLE_ACTIVE - 1);
        PhysicsScriptEndResets(&Scene);
        for (int i = 0; i < WOX_MAX_OBJECTS; i++) FreeMesh(Scene.EnvObjects[i]);
        Clear();
        PhysicMultithreadToggle = true;
    }
    static void Clear() {
        for (int i = 0; i < 64; i++) {
            FreeMesh(Scene.objects[i]);
            FreeMesh(Scene.addedObjects[i]);
            Scene.AddedTag[i] = 0;
            delete Scene.skeletons[i];
            Scene.skeletons[i] = nullptr;
        }
        Scene.nbObjects = Scene.nbAddedObjects = 0;
    }
    // Added box n at p, a prop of environment 0, its start pose its place.
    static CObject3D *Prop(int n, const CVector &p) {
        CObject3D *o = LinkBox(0.5f, p);
        Scene.addedObjects[n] = o;
        if (Scene.nbAddedObjects <= n) Scene.nbAddedObjects = n + 1;
        Anim.AddedStartPositions[n] = p;
        Anim.AddedStartRotations[n] = LinkV(0, 0, 0);
        EXPECT_EQ(PhysicsAddProp(0, n), 0);
        return o;
    }
    int firstRagdoll_ = 0;
};

int LinkChainLength(const CPhysicJoint *j) {
    int n = 0;
    for (; j; j = j->next) n++;
    return n;
}

}  // namespace

TEST(LinkLineReader, ListsAndLines) {
    int out[8] = {7, 7, 7, 7, 7, 7, 7, 7};
    bool clean = true;
    EXPECT_EQ(str_parse_number_list("1 x 2", out, 8, &clean), 3);
    EXPECT_FALSE(clean);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 7);
    EXPECT_EQ(out[2], 2);
    clean = true;
    EXPECT_EQ(str_parse_number_list("", out, 8, &clean), 0);
    EXPECT_EQ(str_parse_number_list("    ", out, 8, &clean), 0);
    EXPECT_EQ(str_parse_number_list(" 1  2 ", out, 8, &clean), 2);
    EXPECT_EQ(str_parse_number_list("1 2 ", out, 8, &clean), 2);
    EXPECT_TRUE(clean);
    EXPECT_EQ(str_parse_number_list("1 2 3", out, 2, &clean), -1);
    EXPECT_EQ(str_parse_number_list("99999999999", out, 8, &clean), 1);
    EXPECT_FALSE(clean);

    struct {
        const char *text;
        bool slink, dlink, valid;
        int target, count;
    } rows[] = {
        {"SLINK(0 1 2 3)", true, false, true, 0, 4},
        {"hinge DLINK[12](4 5 6 7)", false, true, true, 12, 4},
        {"DLINK[3] (10 11)", false, true, true, 3, 2},
        {"(8 9) DLINK[3]", false, true, true, 3, 2},
        {"SLINK( 8  9 )", true, false, true, 0, 2},
        {"XSLINKY(0 1)", true, false, true, 0, 2},
        {"LINK(0 1)", false, false, false, 0, 0},
        {"SLINK 0 1", true, false, false, 0, 0},
        {"SLINK(0 (1)", true, false, false, 0, 0},
        {"SLINK(0 a)", true, false, false, 0, 0},
    };
    for (const auto &r : rows) {
        LinkLineReader reader(r.text, strlen(r.text));
        LinkLine line;
        ASSERT_TRUE(reader.Next(&line)) << r.text;
        EXPECT_EQ(line.slink, r.slink) << r.text;
        EXPECT_EQ(line.dlink, r.dlink) << r.text;
        EXPECT_EQ(line.valid, r.valid) << r.text;
        if (r.dlink && r.valid) {
            EXPECT_EQ(line.target, r.target) << r.text;
        }
        EXPECT_EQ(line.count, r.count) << r.text;
        EXPECT_FALSE(reader.Next(&line)) << r.text;
    }
    // Lines without the word are passed over; an over-long line is not read.
    const std::string text = "slink(0 1)\nnothing\r\n" + std::string(2000, 'x') + "SLINK(1)\nSLINK(2)\n";
    LinkLineReader reader(text.c_str(), text.size());
    LinkLine line;
    ASSERT_TRUE(reader.Next(&line));
    EXPECT_FALSE(line.valid);
    ASSERT_TRUE(reader.Next(&line));
    EXPECT_TRUE(line.valid);
    EXPECT_EQ(line.vertices[0], 2);
    EXPECT_FALSE(reader.Next(&line));
}

// Euler angles of a matrix into an object's rotation: x from elements 6 and
// 10, y from element 2, z from elements 1 and 0, in degrees.
TEST(RagdollEulers, MatrixElementsGiveTheAngles) {
    struct Case {
        int k[4];
        float v[4];
        CVector rot;
    } cases[] = {
        {{0, 0, 0, 0}, {1, 1, 1, 1}, LinkV(0, 0, 0)},  // identity
        {{6, 10, 5, 9}, {-1, 0, 0, 1}, LinkV(90, 0, 0)},
        {{2, 0, 10, 8}, {0.5f, 0.8660254f, 0.8660254f, -0.5f}, LinkV(0, 30, 0)},
        {{1, 0, 5, 4}, {-1, 0, 0, 1}, LinkV(0, 0, 90)},
        {{6, 10, 1, 0}, {1, -1, 1, -1}, LinkV(-135, 0, -135)},
    };
    for (const Case &c : cases) {
        CMatrix M;
        M.Id();
        for (int i = 0; i < 4; i++) M.m[c.k[i]] = c.v[i];
        CObject3D o;
        o.Rot = LinkV(7, 7, 7);
        DeformableConvertMatrixToEulers(M, &o);
        EXPECT_NEAR(o.Rot.x, c.rot.x, 1e-3f) << c.k[0];
        EXPECT_NEAR(o.Rot.y, c.rot.y, 1e-3f) << c.k[0];
        EXPECT_NEAR(o.Rot.z, c.rot.z, 1e-3f) << c.k[0];
    }
}

// The documented texts: systems, joint kinds, groups and damping.
TEST_F(LinkScene, LinkLineTextsGiveTheirSystems) {
    CPhysic *w = EnvPhysic[0];
    for (int i = 0; i < 12; i++) Prop(i, LinkV((float)i, 0, 0));
    struct {
        int object;
        const char *text;
        int variant;
        float damping;
        int joints;       // made by this text
        int systems;      // in the world afterwards
    } rows[] = {
        {7, "SLINK(0 1 2 3)\nSLINK(4 5)", 0, 0.1f, 2, 1},
        {2, "DLINK[9](0 1)", 0, 0.1f, 1, 2},
        {3, "DLINK[9](5 6)", 0, 0.1f, 1, 2},
        {4, "slink(0 1)\nLINK(0 1)", 0, 0.1f, 0, 2},
        {4, "XSLINKY(0 1)", 1, 0.1f, 1, 3},
        {5, "DLINK[6](0 1 2)", 1, 0.1f, 1, 4},
        {10, "DLINK[11](0)", 0, 0.7f, 1, 5},
        // Passed over: empty list, vertex outside the mesh, no brackets, a
        // target without a body, a line longer than the reader takes.
        {1, "SLINK()\nSLINK(0 9999)\nDLINK(0 1)\nDLINK[40](0)\nDLINK[-3](0)", 0, 0.1f, 0, 5},
    };
    for (const auto &r : rows) {
        LinkSetText(Scene.addedObjects[r.object], r.text);
        EXPECT_EQ(PhysicsLinkLines(0, r.object, r.variant, r.damping), r.joints) << r.text;
        EXPECT_EQ(w->jointCount, r.systems) << r.text;
    }
    // The last vertex is in the mesh, the one after it is not.
    CObject3D *o1 = Scene.addedObjects[1];
    const std::string past = "SLINK(" + std::to_string(o1->nVertices) + ")";
    LinkSetText(o1, past.c_str());
    EXPECT_EQ(PhysicsLinkLines(0, 1, 0, 0.1f), 0);
    const std::string last = "SLINK(" + std::to_string(o1->nVertices - 1) + ")";
    LinkSetText(o1, last.c_str());
    EXPECT_EQ(PhysicsLinkLines(0, 1, 0, 0.1f), 1);
    PhysicsDeleteJointSystem(0, w->jointCount - 1);
    Props[1]->jointed = 0;
    // Object 7: one system of two fixed joints, kept on the object.
    CObject3D *o7 = Scene.addedObjects[7];
    ASSERT_EQ(o7->LinkJoint, w->joints[0]);
    EXPECT_EQ(LinkChainLength(w->joints[0]), 2);
    EXPECT_EQ(w->joints[0]->jointType, PHYSIC_JOINT_FIXED);
    EXPECT_EQ(w->joints[0]->bodyB, &FIXED);
    EXPECT_EQ(w->joints[0]->next->jointType, PHYSIC_JOINT_FIXED);
    EXPECT_TRUE(w->joints[0]->next->bodyB->isAnchor);
    // The fixed point is the centroid of the listed vertices, placed.
    CVector c = LinkV(0, 0, 0);
    for (int v = 0; v < 4; v++) c += o7->Vertices[v].Stok;
    c = c / 4.0f + LinkV(7, 0, 0);
    EXPECT_NEAR(w->joints[0]->worldPoint.x, c.x, 1e-5f);
    EXPECT_NEAR(w->joints[0]->worldPoint.y, c.y, 1e-5f);
    EXPECT_NEAR(w->joints[0]->worldPoint.z, c.z, 1e-5f);
    // Objects 2 and 3 share the system kept on object 9.
    ASSERT_EQ(Scene.addedObjects[9]->LinkJoint, w->joints[1]);
    EXPECT_EQ(LinkChainLength(w->joints[1]), 2);
    EXPECT_EQ(w->joints[1]->jointType, PHYSIC_JOINT_RIGID);
    for (int n : {2, 3, 9}) {
        EXPECT_FLOAT_EQ(Props[n]->spinDamping, 0.1f) << n;
        EXPECT_EQ(Props[n]->group, n);
        EXPECT_TRUE(Props[n]->jointed);
    }
    EXPECT_EQ(w->joints[2]->jointType, PHYSIC_JOINT_FIXED);
    EXPECT_EQ(w->joints[3]->jointType, PHYSIC_JOINT_BALL);
    EXPECT_FLOAT_EQ(Props[11]->spinDamping, 0.7f);
    EXPECT_FALSE(Props[1]->jointed);
    // The anchors of a DLINK joint meet at the centroid.
    const CPhysicJoint *d = w->joints[3];
    CObject3D *o5 = Scene.addedObjects[5];
    const CVector W = (o5->Vertices[0].Stok + o5->Vertices[1].Stok + o5->Vertices[2].Stok) / 3.0f + LinkV(5, 0, 0);
    EXPECT_NEAR(d->anchorA.x + 5.0f, W.x, 1e-5f);
    EXPECT_NEAR(d->anchorB.x + 6.0f, W.x, 1e-5f);
    // Twice the same text adds its joints twice; a new prop starts a new
    // system.
    EXPECT_EQ(PhysicsLinkLines(0, 7, 0, 0.1f), 2);
    EXPECT_EQ(LinkChainLength(w->joints[0]), 4);
    ASSERT_EQ(PhysicsAddProp(0, 7), 0);
    EXPECT_EQ(o7->LinkJoint, nullptr);
    // The old body's systems went with it: joints 0 (object 7's) is gone.
    EXPECT_EQ(w->jointCount, 4);
    EXPECT_EQ(Scene.addedObjects[9]->LinkJoint, w->joints[0]);
    EXPECT_EQ(PhysicsLinkLines(-1, 7, 0, 0.1f), 0);
    // A vertex listed twice is summed once and counted twice: the fixed
    // point sums placed vertices (the placement's move counted twice of
    // three), the joint point places the mean of the rest positions.
    CObject3D *o8 = Scene.addedObjects[8];
    const CVector v1 = o8->Vertices[1].Stok, v2 = o8->Vertices[2].Stok;
    LinkSetText(o8, "SLINK(1 1 2)");
    ASSERT_EQ(PhysicsLinkLines(0, 8, 0, 0.1f), 1);
    const CPhysicJoint *pin = w->joints[w->jointCount - 1];
    const CVector fixedAt = (v1 + v2 + LinkV(16, 0, 0)) / 3.0f;
    EXPECT_NEAR(pin->worldPoint.x, fixedAt.x, 1e-5f);
    EXPECT_NEAR(pin->worldPoint.y, fixedAt.y, 1e-5f);
    EXPECT_NEAR(pin->worldPoint.z, fixedAt.z, 1e-5f);
    LinkSetText(o8, "DLINK[0](1 1 2)");
    ASSERT_EQ(PhysicsLinkLines(0, 8, 0, 0.1f), 1);
    const CPhysicJoint *hinge = w->joints[w->jointCount - 1];
    const CVector mean = (v1 + v2) / 3.0f;
    EXPECT_NEAR(hinge->anchorA.x, mean.x, 1e-5f);
    EXPECT_NEAR(hinge->anchorA.y, mean.y, 1e-5f);
    EXPECT_NEAR(hinge->anchorB.x, mean.x + 8.0f, 1e-5f);
    EXPECT_NEAR(hinge->anchorB.z, mean.z, 1e-5f);
    // The world steps its systems.
    for (int s = 0; s < 3; s++) w->CalculateScene();
    for (int n = 0; n < 12; n++) EXPECT_TRUE(std::isfinite(Props[n]->position.y)) << n;
}

TEST_F(LinkScene, DirectJointsAndTheirRemoval) {
    CPhysic *w = EnvPhysic[0];
    Prop(0, LinkV(0, 0, 0));
    Prop(1, LinkV(1, 0, 0));
    LinkVec p(LinkV(0.5f, 0, 0));
    Variable a0[5] = {Int(0), Int(0), Int(1), p.v, Int(1)};
    Variable a1[5] = {Int(0), Int(0), Int(1), p.v, Int(2)};
    EXPECT_EQ(script_set_links(a0), 0);
    EXPECT_EQ(script_set_links_prop(a1), 1);
    EXPECT_FLOAT_EQ(w->joints[0]->angleLimit, 0.19634955f);
    EXPECT_FLOAT_EQ(w->joints[1]->angleLimit, -1.0f);
    EXPECT_NEAR(w->joints[0]->anchorA.x, 0.5f, 1e-6f);
    EXPECT_NEAR(w->joints[0]->anchorB.x, -0.5f, 1e-6f);
    CPhysicJoint *second = w->joints[1];
    Variable del[2] = {Int(0), Int(0)};
    EXPECT_EQ(script_delete_joint(del), 0);
    EXPECT_EQ(w->jointCount, 1);
    EXPECT_EQ(w->joints[0], second);
    // Out of range: nothing.
    Variable bad[2] = {Int(0), Int(5)};
    script_delete_joint(bad);
    Variable noWorld[5] = {Int(3), Int(0), Int(1), p.v, Int(0)};
    EXPECT_EQ(script_set_links(noWorld), -1);
    Variable noBody[5] = {Int(0), Int(0), Int(7), p.v, Int(0)};
    EXPECT_EQ(script_set_links(noBody), -1);
    LinkVec q(LinkV(0, -1, 0));
    Variable f[3] = {Int(0), Int(1), q.v};
    EXPECT_EQ(script_set_fixed(f), 1);
    EXPECT_EQ(w->joints[1]->jointType, PHYSIC_JOINT_FIXED);
    EXPECT_NEAR(w->joints[1]->anchorA.x, -1.0f, 1e-6f);
    EXPECT_EQ(script_set_fixed_prop(f), 2);

    // A link line's system removed, then a new link line: a new system.
    LinkSetText(Scene.addedObjects[0], "SLINK(0 1)");
    EXPECT_EQ(PhysicsLinkLines(0, 0, 0, 0.1f), 1);
    ASSERT_EQ(w->jointCount, 4);
    ASSERT_EQ(Scene.addedObjects[0]->LinkJoint, w->joints[3]);
    Variable del3[2] = {Int(0), Int(3)};
    script_delete_joint(del3);
    EXPECT_EQ(Scene.addedObjects[0]->LinkJoint, nullptr);
    EXPECT_EQ(PhysicsLinkLines(0, 0, 0, 0.1f), 1);
    EXPECT_EQ(w->jointCount, 4);
    EXPECT_EQ(LinkChainLength(w->joints[3]), 1);

    // Settings.
    Variable it[1] = {Int(9)};
    script_iterations(it);
    EXPECT_EQ(PHYSIC_ITERATIONS, 10);
    // Worlds made after setIterations(-1) have no sub-steps; the largest
    // int has no count one above it and is not taken.
    Variable neg[1] = {Int(-1)};
    script_iterations(neg);
    EXPECT_EQ(PHYSIC_ITERATIONS, 0);
    Variable huge[1] = {Int(2147483647)};
    script_iterations(huge);
    EXPECT_EQ(PHYSIC_ITERATIONS, 0);
    PHYSIC_ITERATIONS = 10;
    Variable mins[2] = {Float(0.05f), Float(0.1f)};
    script_velocity_min(mins);
    w->CalculateScene();
    EXPECT_NEAR(CONSTANT_STATIC_VELOCITY_SQUARE, 0.0025f, 1e-7f);
    EXPECT_NEAR(CONSTANT_STATIC_TORQUE_SQUARE, 0.01f, 1e-7f);
    CONSTANT_STATIC_VELOCITY = CONSTANT_STATIC_TORQUE = 0.03f;
}

TEST_F(LinkScene, TagObjects) {
    const char *texts[] = {"DOOR12", "xDOOR1", "D", "DOOR1"};
    for (int i = 0; i < 4; i++) {
        CObject3D *o = LinkBox(1, LinkV(0, 0, 0));
        strcpy(o->Name, i == 3 ? "OBJ" : "TAG");
        LinkSetText(o, texts[i]);
        Scene.addedObjects[i] = o;
    }
    Scene.nbAddedObjects = 4;
    EXPECT_EQ(PhysicsAddedTag("DOOR", 1), 1);
    EXPECT_EQ(PhysicsAddedTag("DOOR", 12), 0);
    EXPECT_EQ(PhysicsAddedTag("D", -1), -1);
    EXPECT_EQ(PhysicsAddedTag("WINDOW", 1), -1);
    EXPECT_EQ(PhysicsAddedTag(std::string(200, 'a').c_str(), 1), -1);
    char s[8] = "DOOR";
    Variable v[2] = {Variable(), Int(12)};
    v[0].kind = VAR_STRING;
    v[0].string_value = s;
    v[0].bound = 8;
    EXPECT_EQ(script_test_tag_number(v), 0);
}

namespace {

// World object `wo`: a mesh of one vertex at the middle of every bone (bound
// to the bone's start node) of a biped skeleton scaled to 1.7 units, placed
// at `at`.
void LinkRagdollObject(int wo, const CVector &at) {
    CTree *T = new CTree;
    T->Biped();
    T->Scale(0.05f, 0.05f, 0.05f);
    Scene.skeletons[wo] = T;
    CObject3D *o = new CObject3D;
    o->Cube(1, 1, 1);
    o->Coo = at;
    o->Rot = LinkV(0, 0, 0);
    Scene.objects[wo] = o;
    if (Scene.nbObjects <= wo) Scene.nbObjects = wo + 1;
}

}  // namespace

TEST_F(LinkScene, RagdollFallsRestsAndDrivesItsSkeleton) {
    LinkRagdollObject(1, LinkV(0, -1.0f, 0));
    Prop(0, LinkV(5, 0, 0));
    const int before = Scene.nbAddedObjects;
    Variable make[2] = {Int(0), Int(1)};
    const int r = script_convert_to_deformable(make);
    EXPECT_EQ(r, firstRagdoll_);
    Variable n[1] = {Int(r)};
    EXPECT_EQ(script_nbbones_deformable(n), 17);
    EXPECT_EQ(script_initbones_deformable(n), before);
    EXPECT_EQ(Scene.nbAddedObjects, before + 17);
    EXPECT_EQ(JOINT_DEFORMABLE[r].end - JOINT_DEFORMABLE[r].first, 16);
    EXPECT_EQ(Scene.skeletons[1]->Link, before);
    CPhysic *w = EnvPhysic[0];
    for (int k = before; k < before + 17; k++) {
        ASSERT_NE(Props[k], nullptr);
        EXPECT_EQ(Props[k]->group, before);
        EXPECT_FLOAT_EQ(Props[k]->spinDamping, 0.9f);
        EXPECT_EQ(Scene.AddedTag[k], PROP_KIND_MESH);
        EXPECT_EQ(Scene.addedObjects[k]->Env, 2);
    }
    for (int j = JOINT_DEFORMABLE[r].first; j < JOINT_DEFORMABLE[r].end; j++)
        EXPECT_FLOAT_EQ(w->joints[j]->angleLimit, 0.19634955f);
    // The skeleton cannot take a second ragdoll.
    EXPECT_EQ(script_convert_to_deformable(make), 0);
    EXPECT_EQ(script_nb_deformable(nullptr), firstRagdoll_ + 1);

    Variable push[4] = {Int(r), Float(0), Float(2.0f), Float(0)};
    script_set_force_deformable(push);
    EXPECT_NEAR(Props[before]->appliedForce.y, 2.0f * Props[before]->mass, 1e-4f);
    EXPECT_FALSE(Props[before]->resting);
    // Let go with no push: awake, it falls.
    Variable go[4] = {Int(r), Float(0), Float(0), Float(0)};
    script_set_force_deformable(go);

    for (int s = 0; s < 60; s++) {
        Variable step[2] = {Int(0), Float(1.0f)};
        script_calculate_env_physic(step);
    }
    EXPECT_EQ(script_static_deformable(n), 1);
    // On the floor (top 1.5): every body between the start and the floor.
    for (int k = before; k < before + 17; k++) {
        EXPECT_LT(Props[k]->position.y, 1.55f) << k;
        EXPECT_GT(Props[k]->position.y, 0.9f) << k;
    }
    // The mapping (the built-in that asks for it now) puts every bone's
    // middle at its body.
    Variable wo[1] = {Int(1)};
    EXPECT_EQ(script_mappage_woaddtree(wo), 0);
    CTree *T = Scene.skeletons[1];
    auto bonesAtBodies = [&] {
        for (int i = 0; i < 17; i++) {
            CNode *node = nullptr;
            T->GetNodeById(T->Root, &node, i);
            ASSERT_NE(node, nullptr);
            if (node->nChildren == 0) continue;
            CNode *last = node->Children[node->nChildren - 1];
            const CVector mid = (node->Pivot + last->Pivot) * 0.5f;
            const CVector at = mid * T->Palette[i];
            const CVector body = Props[before + last->PhysicBody]->position;
            EXPECT_NEAR(at.x, body.x, 1e-3f) << i;
            EXPECT_NEAR(at.y, body.y, 1e-3f) << i;
            EXPECT_NEAR(at.z, body.z, 1e-3f) << i;
        }
    };
    bonesAtBodies();
    // The same asked for by a script, after the palette was put back to
    // identity.
    for (int i = 0; i < T->nMatrices; i++) T->Palette[i].Id();
    {
        CleanDebug();
        Program *program = new Program();
        ASSERT_TRUE(ScriptLoadText(program,
                                   "{\nvoid OPEN()\n{\n  setDeformableMatrices(1);\n}\nvoid LOOP()\n{\n}\n"
                                   "void CLOSE()\n{\n}\n}\n",
                                   Translate, Class));
        for (int i = 0; i < DebugCount(); i++) ADD_FAILURE() << DebugText(i);
        program->open->intExecute(nullptr, nullptr);
        program->Release();
        delete program;
    }
    bonesAtBodies();
    // The bodies' visible flag takes the low byte of the switch.
    Variable hide[2] = {Int(r), Int(0)}, show[2] = {Int(r), Int(257)};
    EXPECT_EQ(script_draw_bones_deformable(hide), 0);
    for (int k = before; k < before + 17; k++) EXPECT_EQ(Scene.AddedVisible[k], 0) << k;
    EXPECT_EQ(script_draw_bones_deformable(show), 0);
    for (int k = before; k < before + 17; k++) EXPECT_EQ(Scene.AddedVisible[k], 1) << k;
    Variable seuil[2] = {Int(r), Float(2.0f)};
    EXPECT_EQ(script_static_deformable_seuil(seuil), 1);
    Variable out[1] = {Int(NB_DEFORMABLE_ACTIVE)};
    EXPECT_EQ(script_static_deformable(out), 0);
    EXPECT_EQ(script_initbones_deformable(out), -1);
    EXPECT_EQ(script_nbbones_deformable(out), -1);
}

TEST_F(LinkScene, DeletingTheFirstOfTwoRagdollsRenumbersTheSecond) {
    LinkRagdollObject(1, LinkV(0, -1, 0));
    LinkRagdollObject(2, LinkV(3, -1, 0));
    Prop(0, LinkV(5, 0, 0));
    Variable a[2] = {Int(0), Int(1)}, b[2] = {Int(0), Int(2)};
    const int r0 = script_convert_to_deformable(a);
    const int r1 = script_convert_to_deformable(b);
    ASSERT_EQ(r1, r0 + 1);
    // A link line made after the ragdolls sits above their joints.
    Prop(40, LinkV(-5, 0, 0));
    LinkSetText(Scene.addedObjects[40], "SLINK(0)");
    ASSERT_EQ(PhysicsLinkLines(0, 40, 0, 0.1f), 1);
    CPhysic *w = EnvPhysic[0];
    ASSERT_EQ(w->jointCount, 33);
    const DeformableRange bodies1 = WOADDED_DEFORMABLE[r1], joints1 = JOINT_DEFORMABLE[r1];
    CPhysicObject *root1 = Props[bodies1.first];
    Variable del[1] = {Int(r0)};
    script_delete_deformable(del);
    EXPECT_EQ(NB_DEFORMABLE_ACTIVE, r1);
    EXPECT_EQ(WOADDED_DEFORMABLE[r0].first, bodies1.first - 17);
    EXPECT_EQ(WOADDED_DEFORMABLE[r0].end, bodies1.end - 17);
    EXPECT_EQ(JOINT_DEFORMABLE[r0].first, joints1.first - 16);
    EXPECT_EQ(JOINT_DEFORMABLE[r0].end, joints1.end - 16);
    EXPECT_EQ(Props[WOADDED_DEFORMABLE[r0].first], root1);
    EXPECT_EQ(w->jointCount, 17);
    EXPECT_EQ(Scene.skeletons[1]->Link, DEFORMABLE_DELETED_LINK);
    EXPECT_GE(Scene.skeletons[2]->Link, 0);
    EXPECT_EQ(NUM_DEFORMABLE[2], r0);
    // The link line's object moved down with the others and keeps its
    // system, which moved down too.
    CObject3D *o = Scene.addedObjects[40 - 17];
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->LinkJoint, w->joints[16]);
    // The deleted skeleton takes no new ragdoll; the joints still step.
    EXPECT_EQ(script_convert_to_deformable(a), 0);
    w->CalculateScene();
    MappingWOTree(1);
    MappingWOTree(2);
}

TEST_F(LinkScene, CloneRagdolls) {
    LinkRagdollObject(1, LinkV(0, -1, 0));
    Scene.nClones = 1;
    CloneRecord &c = Scene.Clones[0];
    CloneReset(&c);
    c.Object = 1;
    c.CloneKind = 0;
    c.Position = LinkV(2, -1, 0);
    c.Rotation = LinkV(0, 0, 0);
    c.Scale = LinkV(1, 1, 1);
    Variable make[3] = {Int(0), Int(1), Int(0)};
    const int before = Scene.nbAddedObjects;
    const int r = script_set_wo_clone_deformable(make);
    EXPECT_EQ(r, firstRagdoll_);
    EXPECT_EQ(c.OwnPalette, 1);
    EXPECT_EQ(c.DeformableIndex, r);
    EXPECT_EQ(c.DeformableAdded, before);
    EXPECT_EQ(c.Shader, -1);
    ASSERT_NE(c.Palette, nullptr);
    // The world object keeps its own skeleton link.
    EXPECT_EQ(Scene.skeletons[1]->Link, -1);
    EXPECT_EQ(script_set_wo_clone_deformable(make), -1);
    Variable m[1] = {Int(0)};
    EXPECT_EQ(script_set_matrix_clone_deformable(m), 0);
    Variable push[4] = {Int(0), Float(0), Float(1), Float(0)};
    script_set_force_clone_deformable(push);
    EXPECT_NEAR(Props[before]->appliedForce.y, Props[before]->mass, 1e-4f);
    Variable hide[2] = {Int(0), Int(0)};
    script_draw_clone_bones_deformable(hide);
    EXPECT_EQ(Scene.AddedVisible[before], 0);
    // Out of range clones and objects.
    Variable bad[3] = {Int(5), Int(1), Int(0)};
    EXPECT_EQ(script_set_wo_clone_deformable(bad), -1);
    Variable bad2[3] = {Int(0), Int(9), Int(0)};
    EXPECT_EQ(script_set_wo_clone_deformable(bad2), -1);
    Variable del[1] = {Int(r)};
    script_delete_deformable(del);
    EXPECT_EQ(c.DeformableIndex, -1);
    EXPECT_EQ(Scene.nbAddedObjects, before);
    CloneReset(&c);
    Scene.nClones = 0;
}
