// A script builds a 2D world through the built-ins, steps it and reads its
// bodies, joints and segments back; indices outside the tables and calls
// without a current body answer 0 and change nothing. Run interpreted and
// with native code.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "physics/physic2d.h"
#include "builtins/translate.h"
#include "script/script_diag.h"
#include "script/script_load.h"
#include "script/script_native.h"
#include "script/script_types.h"

namespace {

const char kScript[] =
    "{\n"
    "float none;\n"
    "int nobody;\n"
    "int d0;\n"
    "int d1;\n"
    "int s0;\n"
    "int ball;\n"
    "int j0;\n"
    "int j1;\n"
    "int nseg;\n"
    "float bx1;\n"
    "float by1;\n"
    "float bx2;\n"
    "float wx1;\n"
    "float wy2;\n"
    "float outside;\n"
    "float jx;\n"
    "float jy;\n"
    "float y;\n"
    "float r;\n"
    "int isball;\n"
    "int ground;\n"
    "int kept;\n"
    "int jself;\n"
    "int i;\n"
    "void OPEN()\n"
    "{\n"
    "}\n"
    "void LOOP()\n"
    "{\n"
    "  none = getPropX() + getSegmentsX1(0) + getJointX(0);\n"
    "  nobody = isBall() + getNBSegments() + add(0.0,0.0,1.0,1.0);\n"
    "  choose2DPhysics(3);\n"
    "  choose2DPhysics(16);\n"
    "  choose2DPhysics(-1);\n"
    "  init2DPhysics();\n"
    "  setGravity(9.81);\n"
    "  setIter(10);\n"
    "  d0 = addDynamic();\n"
    "  d1 = addDynamic();\n"
    "  s0 = addStatic();\n"
    "  setStaticInstance(s0);\n"
    "  add(-10.0,0.0,10.0,0.0);\n"
    "  add(10.0,0.0,10.0,5.0);\n"
    "  nseg = getNBSegments();\n"
    "  bx1 = getSegmentsBaseX1(0);\n"
    "  by1 = getSegmentsBaseY1(1);\n"
    "  bx2 = getSegmentsBaseX2(0);\n"
    "  outside = getSegmentsBaseX1(2) + getSegmentsBaseX1(-1) + 1.0;\n"
    "  ball = addDynamicBall(0.5);\n"
    "  setDynamicInstance(ball);\n"
    "  setProp(2.0,3.0,0.0);\n"
    "  j0 = addJointFixe(d0,1.0,2.0);\n"
    "  j1 = addJointFixe(d1,0.0,0.0);\n"
    "  delJointByIndex(7);\n"
    "  jx = getJointX(0);\n"
    "  jy = getJointY(0);\n"
    "  setDynamicInstance(ball);\n"
    "  setDynamicInstance(77);\n"
    "  delDynamic(99);\n"
    "  for (i = 0; i < 60; i++) process(0.02);\n"
    "  y = getPropY();\n"
    "  r = getPropR();\n"
    "  isball = isBall();\n"
    "  ground = isCollisionsGround();\n"
    "  setStaticInstance(s0);\n"
    "  wx1 = getSegmentsX1(0);\n"
    "  wy2 = getSegmentsY2(1);\n"
    "  jself = addJoint(d0,d0,0.0,0.0);\n"
    "  kept = addJoint(d0,55,0.0,0.0);\n"
    "}\n"
    "void CLOSE()\n"
    "{\n"
    "}\n"
    "}\n";

Variable *Global(Program *p, const char *name) {
    for (int i = 0; i < p->nglobals; i++)
        if (p->globals[i].name && strcmp(p->globals[i].name, name) == 0) return &p->globals[i];
    return nullptr;
}

}  // namespace

TEST(Builtins2D, ScriptBuildsStepsAndReadsAWorld) {
    for (bool native : {false, true}) {
        SCOPED_TRACE(native ? "native code on" : "interpreted");
        PH2D = PH2Ds[0];
        ph = nullptr;
        script_native_code_enabled = native;
        CleanDebug();
        Program *program = new Program();
        ASSERT_TRUE(ScriptLoadText(program, kScript, Translate, Class));
        for (int i = 0; i < DebugCount(); i++) ADD_FAILURE() << DebugText(i);
        program->loop->intExecute(nullptr, nullptr);
        for (int i = 0; i < DebugCount(); i++) ADD_FAILURE() << DebugText(i);
        auto I = [&](const char *n) { return Global(program, n)->int_value; };
        auto F = [&](const char *n) { return Global(program, n)->float_value; };

        // Nothing selected: 0, and nothing added anywhere.
        EXPECT_EQ(F("none"), 0.0f);
        EXPECT_EQ(I("nobody"), 0);
        EXPECT_EQ(PH2Ds[0]->dynamicCount + PH2Ds[0]->staticCount, 0);

        // World 3 stayed current through the numbers outside 0..15.
        EXPECT_EQ(PH2D, PH2Ds[3]);
        EXPECT_EQ(I("d0"), 0);
        EXPECT_EQ(I("d1"), 1);
        EXPECT_EQ(I("s0"), 0);  // separate tables
        EXPECT_EQ(I("ball"), 2);
        EXPECT_EQ(I("nseg"), 2);
        EXPECT_EQ(F("bx1"), 10.0f);  // stored from the second pair
        EXPECT_EQ(F("by1"), 5.0f);
        EXPECT_EQ(F("bx2"), -10.0f);
        EXPECT_EQ(F("outside"), 1.0f);
        EXPECT_EQ(I("j0"), 0);
        EXPECT_EQ(I("j1"), 1);
        EXPECT_FLOAT_EQ(F("jx"), 1.0f);
        EXPECT_FLOAT_EQ(F("jy"), 2.0f);
        EXPECT_EQ(PH2D->dynamicCount, 3);

        // The ball, still selected after the index outside the table, fell
        // onto the ground and stays there.
        EXPECT_NEAR(F("y"), 0.5f, 0.01f);
        EXPECT_EQ(F("r"), 0.5f);
        EXPECT_EQ(I("isball"), 1);
        EXPECT_EQ(I("ground"), 1);
        // World points of the static body as of the last refresh.
        EXPECT_EQ(F("wx1"), 10.0f);
        EXPECT_EQ(F("wy2"), 0.0f);
        // A joint of a body with itself is stored like any other; a body
        // outside the table makes none.
        EXPECT_EQ(I("jself"), 2);
        EXPECT_EQ(I("kept"), 0);
        EXPECT_EQ(PH2D->jointCount, 3);
        EXPECT_EQ(PH2D->joints[2].a, PH2D->joints[2].b);

        program->Release();
        delete program;
        script_native_code_enabled = false;
        PH2Ds[3]->free();
        EXPECT_EQ(ph, nullptr);  // its world emptied
        PH2D = PH2Ds[0];
    }
}

namespace {

// One row: a LOOP body run in a freshly emptied world 5, then the globals
// it leaves: f (float) and n (int).
struct Builtin2DRow {
    const char *body;
    float f;
    int n;
    // Fields the script can set but not read back, checked before the
    // world is emptied; may be null.
    void (*check)(const CPhysic2D *w);
};

void RunBuiltin2DRow(const Builtin2DRow &row, bool native) {
    std::string text =
        "{\nfloat f;\nint n;\nint a;\nint b;\nvoid OPEN()\n{\n}\nvoid LOOP()\n{\n"
        "  choose2DPhysics(5);\n  init2DPhysics();\n  setGravity(0.0);\n  setIter(10);\n  setPrecisions(0.001,0.001);\n";
    text += row.body;
    text += "}\nvoid CLOSE()\n{\n}\n}\n";
    PH2D = PH2Ds[0];
    ph = nullptr;
    script_native_code_enabled = native;
    CleanDebug();
    Program *program = new Program();
    ASSERT_TRUE(ScriptLoadText(program, text.c_str(), Translate, Class));
    for (int i = 0; i < DebugCount(); i++) ADD_FAILURE() << DebugText(i);
    program->loop->intExecute(nullptr, nullptr);
    EXPECT_NEAR(Global(program, "f")->float_value, row.f, 1e-5f);
    EXPECT_EQ(Global(program, "n")->int_value, row.n);
    if (row.check) row.check(PH2Ds[5]);
    program->Release();
    delete program;
    script_native_code_enabled = false;
    PH2Ds[5]->free();
    PH2D = PH2Ds[0];
}

}  // namespace

// Each row checks what its calls changed, read back through the getters.
TEST(Builtins2D, SettersAndGettersTable) {
    const Builtin2DRow rows[] = {
        // Angle step divided by the mass: spin 2 over 0.1 s with mass 2.
        {"  a = addDynamicBall(0.5);\n  setDynamicInstance(a);\n  setMass(2.0);\n  setPropVel(0.0,0.0,2.0);\n"
         "  process(0.1);\n  f = getPropW();\n  n = isStatic();\n",
         0.1f, 0, nullptr},
        // Mass 0 turns by the undivided step instead of to infinity.
        {"  a = addDynamicBall(0.5);\n  setDynamicInstance(a);\n  setMass(0.0);\n  setPropVel(0.0,0.0,2.0);\n"
         "  process(0.1);\n  f = getPropW();\n  n = 0;\n",
         0.2f, 0, nullptr},
        // A force acts in the first sub-step only: vx = 3 x 0.01.
        {"  a = addDynamicBall(0.5);\n  setDynamicInstance(a);\n  setForce(3.0,0.0);\n  process(0.1);\n"
         "  f = getPropVX();\n  n = 0;\n",
         0.03f, 0, nullptr},
        // setFalling restores the vertical force to -gravity, fx kept.
        {"  setGravity(5.0);\n  a = addDynamicBall(0.5);\n  setDynamicInstance(a);\n  setForce(1.0,2.0);\n"
         "  setFalling();\n  process(0.01);\n  f = getPropVY();\n  n = 0;\n",
         -0.05f, 0, nullptr},
        // setPropVel and its getters.
        {"  a = addDynamic();\n  setDynamicInstance(a);\n  setPropVel(1.0,2.0,4.0);\n  f = getPropVX() + getPropVY() + getPropVW();\n"
         "  n = isBall();\n",
         7.0f, 0, nullptr},
        // reset clears spin, keeps linear velocity.
        {"  a = addDynamic();\n  setDynamicInstance(a);\n  setPropVel(1.0,2.0,4.0);\n  reset();\n"
         "  f = getPropVX() + getPropVY() + getPropVW();\n  n = 0;\n",
         3.0f, 0, nullptr},
        // center makes the box symmetric; the radius stays the diagonal.
        {"  a = addStatic();\n  setStaticInstance(a);\n  add(2.0,2.0,6.0,2.0);\n  add(6.0,2.0,6.0,5.0);\n  center();\n"
         "  f = getSegmentsBaseX1(0) + getPropR();\n  n = getNBSegments();\n",
         2.0f + 5.0f, 2, nullptr},
        // Points 1 are the second pair of add, points 2 the first; the world
        // points follow the body's place as of its last refresh. Weights
        // keep a getter that reads the wrong point from passing.
        {"  a = addStatic();\n  setStaticInstance(a);\n  add(1.0,2.0,3.0,4.0);\n  add(5.0,6.0,7.0,8.0);\n"
         "  setProp(100.0,0.0,0.0);\n  process(0.01);\n"
         "  f = getSegmentsBaseY2(1) + 10.0 * getSegmentsY1(0) + 1000.0 * getSegmentsX2(1);\n  n = 0;\n",
         6.0f + 40.0f + 105000.0f, 0, nullptr},
        // Two fast balls meet: both see an object hit.
        {"  a = addDynamicBall(1.0);\n  b = addDynamicBall(1.0);\n  setDynamicInstance(a);\n  setProp(-1.2,0.0,0.0);\n"
         "  setPropVel(5.0,0.0,0.0);\n  setDynamicInstance(b);\n  setProp(1.2,0.0,0.0);\n  setPropVel(-5.0,0.0,0.0);\n"
         "  process(0.1);\n  n = isCollisionsObject();\n  f = 0.0;\n",
         0.0f, 1, nullptr},
        // The joint's bodies are selected by index; a fixed joint has no second.
        {"  a = addDynamic();\n  b = addDynamic();\n  setDynamicInstance(a);\n  setProp(1.0,0.0,0.0);\n"
         "  setDynamicInstance(b);\n  setProp(4.0,0.0,0.0);\n  addJoint(a,b,2.0,0.0);\n  addJointFixe(a,1.0,0.0);\n"
         "  setJointDynamicInstanceObj2(0);\n  f = getPropX();\n  setJointDynamicInstanceObj1(1);\n  f = f + getPropX();\n"
         "  delJoint(b,a);\n  n = a + b;\n  delJoint(a,b);\n  delJointFixe(a);\n  f = f + getJointX(0) + getJointX(1);\n",
         5.0f, 1, nullptr},
        // A body joined to itself is held at its anchor: it does not fall
        // (5.5 by gravity 10 in 10 sub-steps), and the next joint's index
        // follows it.
        {"  setGravity(10.0);\n  a = addDynamicBall(0.5);\n  b = addDynamicBall(0.5);\n  n = addJoint(b,b,0.0,0.0);\n"
         "  n = n + 10 * addJointFixe(a,5.0,5.0);\n  process(1.0);\n  f = 0.0;\n",
         0.0f, 10,
         [](const CPhysic2D *w) {
             EXPECT_EQ(w->jointCount, 2);
             EXPECT_TRUE(w->dynamics[1]->jointed);
             EXPECT_NEAR(w->dynamics[1]->y, 0.0f, 0.01f);
         }},
        // The sub-steps are as many as set: gravity 10 over 1 s in 1,500
        // sub-steps of 1/1,500 s.
        {"  setGravity(10.0);\n  setIter(1500);\n  a = addDynamicBall(0.5);\n  process(1.0);\n  f = 0.0;\n  n = 0;\n",
         0.0f, 0, [](const CPhysic2D *w) { EXPECT_NEAR(w->dynamics[0]->y, -10.0f * 1501.0f / 3000.0f, 2e-4f); }},
        // Deleting a static body frees its slot for the next one.
        {"  a = addStatic();\n  b = addStatic();\n  delStatic(a);\n  n = addStatic();\n  f = 0.0;\n", 0.0f, 1, nullptr},
        // free2DPhysics empties the world like init2DPhysics.
        {"  a = addDynamic();\n  b = addDynamic();\n  free2DPhysics();\n  n = addDynamic();\n  f = 0.0;\n", 0.0f, 0,
         [](const CPhysic2D *w) { EXPECT_EQ(w->dynamicCount, 1); }},
        // Material setters write the current body only.
        {"  a = addDynamic();\n  b = addDynamic();\n  setDynamicInstance(b);\n  setFriction(0.7);\n  setRestitution(0.9);\n"
         "  setMomentum(3.0);\n  n = 0;\n  f = 0.0;\n",
         0.0f, 0,
         [](const CPhysic2D *w) {
             EXPECT_FLOAT_EQ(w->dynamics[1]->friction, 0.7f);
             EXPECT_FLOAT_EQ(w->dynamics[1]->restitution, 0.9f);
             EXPECT_FLOAT_EQ(w->dynamics[1]->momentum, 3.0f);
             EXPECT_FLOAT_EQ(w->dynamics[0]->friction, 0.2f);
             EXPECT_FLOAT_EQ(w->dynamics[0]->restitution, 0.3f);
             EXPECT_FLOAT_EQ(w->dynamics[0]->momentum, 8.0f);
         }},
    };
    for (bool native : {false, true})
        for (const Builtin2DRow &row : rows) {
            SCOPED_TRACE(std::string(native ? "native: " : "interpreted: ") + row.body);
            RunBuiltin2DRow(row, native);
        }
}

// Any count is kept as given.
TEST(Builtins2D, SetIterKeepsTheCountAsGiven) {
    for (int given : {2000000000, 1500, 1000, 7, -3}) {
        SCOPED_TRACE(given);
        std::string body = "  setIter(" + std::to_string(given) + ");\n  n = 0;\n  f = 0.0;\n";
        // RunBuiltin2DRow frees world 5 afterwards but keeps its settings.
        RunBuiltin2DRow({body.c_str(), 0.0f, 0, nullptr}, false);
        EXPECT_EQ(PH2Ds[5]->iterations, given);
    }
    PH2Ds[5]->iterations = 0;
}
