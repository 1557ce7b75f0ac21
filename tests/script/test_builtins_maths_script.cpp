// The maths, random and inside-test built-ins called by name from a scene
// script, interpreted and as native code: the table binds each name to its
// host with the argument kinds of its prototype, so a float or int slot read
// the wrong way shows up here and not in a direct call of the host.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/random_table.h"
#include "script/maths_functions.h"
#include "tests/script/builtins_scene_fixture.h"

namespace {

class MathsScript : public SceneBuiltins {
protected:
    // A closed cube of side 1 with outward normals and its world data.
    static CObject3D *PlacedCube(const CVector &at) {
        CObject3D *o = Cube(at);
        o->CalculateNormals(-1);
        o->Calculate();
        return o;
    }
};

TEST_F(MathsScript, RealFunctionsFromAScript) {
    const struct {
        const char *call;
        float expected;
    } rows[] = {
        {"fact(5.9)", 24.0f},
        {"fact(2.0)", 1.0f},
        {"fact(0.5)", 1.0f},
        {"triangular(0.25)", 0.5f},
        {"triangular(0.0-0.25)", 0.5f},
        {"triangular(0.5)", 1.0f},
        {"square(0.3)", 1.0f},
        {"square(0.0-0.7)", 1.0f},
        {"square(0.0)", 0.0f},
        {"interval(1.0,1.0,2.0)", 0.0f},
        {"interval(1.5,1.0,2.0)", 1.0f},
        {"dirac(1.2,1.0,0.5)", 1.0f},
        {"dirac(1.25,1.0,0.5)", 0.0f},
        {"sup(2.0,1.0)", 1.0f},
        {"sup(1.0,1.0)", 0.0f},
        {"inf(0.0,1.0)", 1.0f},
        {"inf(1.0,1.0)", 0.0f},
        {"modf(5.5,1.5)", 1.5f},
        {"modf(5.5,2.5)", 0.5f},
        {"modf(0.0-5.5,2.0)", -1.5f},
        {"modf(7.0,0.0)", 7.0f},
        {"inv(4.0)", 0.25f},
        {"exp(1.0)", expf(1.0f)},
        {"log(2.0)", logf(2.0f)},
        {"tanh(0.5)", tanhf(0.5f)},
        {"sinh(0.5)", sinhf(0.5f)},
        {"cosh(0.5)", coshf(0.5f)},
    };
    std::string body;
    int i = 0;
    for (const auto &row : rows) body += "r[" + std::to_string(i++) + "] = " + row.call + ";\n";
    body += "r[40] = pow(2.0,3.0);\nr[41] = pow(0.0-2.0,2.0);\nr[42] = inv(0.0);\n";
    SceneRun run = RunSceneBothWays(body, nullptr);
    ASSERT_EQ(run.r.size(), 64u);
    i = 0;
    for (const auto &row : rows) EXPECT_EQ(run.r[i++], row.expected) << row.call;
    EXPECT_NEAR(run.r[40], 8.0f, 1e-5f);
    EXPECT_TRUE(std::isnan(run.r[41]));
    EXPECT_TRUE(std::isinf(run.r[42]));
}

TEST_F(MathsScript, RandomNumbersFromAScript) {
    // Each run starts from the head of the table, as a script start does.
    SceneRun run = RunSceneBothWays("k[0] = rand(0);\nk[1] = rand(100);\nk[2] = rand(100);\nr[0] = floatrand();\n",
                                    [] { initrandom(); });
    ASSERT_EQ(run.k.size(), 64u);
    EXPECT_EQ(run.k[0], 0);  // range 0 reads nothing
    EXPECT_EQ(run.k[1], 41);
    EXPECT_EQ(run.k[2], 67);
    EXPECT_EQ(run.r[0], (float)(FILE_RAND[2] % 10000) * 0.0001f);

    // The C library's numbers differ from run to run: each way on its own.
    for (bool native : {false, true}) {
        SCOPED_TRACE(native ? "native" : "interpreted");
        SceneRun real = RunSceneScript("k[0] = getRealRandom(0);\nk[1] = getRealRandom(10);\nk[2] = getRealRandom(1);\n",
                                       native, nullptr, nullptr);
        ASSERT_EQ(real.k.size(), 64u);
        EXPECT_EQ(real.k[0], 0);
        EXPECT_TRUE(real.k[1] >= 0 && real.k[1] < 10) << real.k[1];
        EXPECT_EQ(real.k[2], 0);
        EXPECT_EQ(initrand, 1);
    }
}

TEST_F(MathsScript, InsideTestsFromAScript) {
    ClearObjects();
    Scene.objects[0] = PlacedCube(V3(0, 0, 0));
    Scene.objects[1] = PlacedCube(V3(10, 0, 0));
    Scene.addedObjects[0] = PlacedCube(V3(5, 0, 0));
    Scene.nbObjects = 2;
    Scene.nbAddedObjects = 1;
    const struct {
        const char *call;
        float expected;
    } rows[] = {
        {"World(0.1,0.2,0.15,0-1)", 1.0f},  // any world object
        {"World(0.0,0.0,0.0,0-1)", 1.0f},   // on the seams of every side's two triangles
        {"World(3.0,0.0,0.0,0-1)", 0.0f},
        {"World(10.1,0.1,0.0,1)", 1.0f},
        {"World(10.1,0.1,0.0,0)", 0.0f},    // only object 0
        {"World(0.1,0.1,0.0,7)", 0.0f},     // no object 7
        {"Added(5.1,0.2,0.1,0)", 1.0f},
        {"Added(5.1,0.2,0.1,0-1)", 1.0f},
        {"Added(0.1,0.2,0.1,0-1)", 0.0f},
        {"Scene(5.1,0.2,0.1)", 1.0f},       // an added object
        {"Scene(10.1,0.2,0.1)", 1.0f},      // a world object
        {"Scene(2.5,0.0,0.0)", 0.0f},
    };
    std::string body;
    int i = 0;
    for (const auto &row : rows) body += "r[" + std::to_string(i++) + "] = " + row.call + ";\n";
    SceneRun run = RunSceneBothWays(body, nullptr);
    ASSERT_EQ(run.r.size(), 64u);
    i = 0;
    for (const auto &row : rows) EXPECT_EQ(run.r[i++], row.expected) << row.call;
}

}  // namespace
