// A script builds a 2D world through the built-ins, steps it and reads its
// bodies, joints and segments back; indices outside the tables and calls
// without a current body answer 0 and change nothing. Run interpreted and
// with native code.
#include <gtest/gtest.h>

#include <cstring>

#include "physics/physic2d.h"
#include "script/builtins/translate.h"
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
    "  kept = addJoint(d0,d0,0.0,0.0) + addJoint(d0,55,0.0,0.0);\n"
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
        EXPECT_EQ(PH2D->jointCount, 2);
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
        EXPECT_EQ(I("kept"), 0);
        EXPECT_EQ(PH2D->jointCount, 2);

        program->Release();
        delete program;
        script_native_code_enabled = false;
        PH2Ds[3]->free();
        EXPECT_EQ(ph, nullptr);  // its world emptied
        PH2D = PH2Ds[0];
    }
}
