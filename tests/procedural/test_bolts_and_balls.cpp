// Lightning bolts and quick balls without drawing: the bolt table, the
// shaping from the random values, the ribbon mesh, the falloff texture and
// the ball list.
#include "core/random_table.h"
#include "mesh/object3d.h"
#include "procedural/lightning.h"
#include "procedural/quickballs.h"
#include "scene/frame_state.h"
#include "builtins/builtins_hosts.h"
#include "builtins/translate.h"
#include "script/script_diag.h"
#include "script/script_load.h"
#include "script/script_types.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Bolts : ::testing::Test {
    void SetUp() override {
        GenereThunderBolt(false);
        ResetThunder();
    }
    void TearDown() override {
        ResetThunder();
        FreeThunderBolt();
    }
};

TEST_F(Bolts, TableHolds512AndDeleteMovesTheLast) {
    const CVector a = MakeVector(0, 0, 0), b = MakeVector(1, 2, 3);
    for (int i = 0; i < THUNDER_BOLTS; i++) ASSERT_EQ(AddThunder(a, b, i), i);
    EXPECT_EQ(AddThunder(a, b, 1), -1);
    EXPECT_EQ(GetNBThunder(), 512);
    DelThunder(3);
    EXPECT_EQ(GetNBThunder(), 511);
    EXPECT_EQ(ThunderBolts[3].texture, 511);
    EXPECT_EQ(AddThunder(a, b, 77), 511);
    // Indices outside the table do nothing.
    DelThunder(-1);
    DelThunder(512);
    EXPECT_EQ(GetNBThunder(), 512);
    AlphaThunder(600, 0.5f);
    EXPECT_EQ(GetAlphaThunder(600), 0.0f);
    AlphaThunder(2, 0.25f);
    EXPECT_EQ(GetAlphaThunder(2), 0.25f);
    EXPECT_EQ(SetThunder(2, b, a, 9), 0);
    EXPECT_EQ(GetAlphaThunder(2), 1.0f);
    EXPECT_EQ(GetThunderA(2).z, 3.0f);
    // Through the built-ins.
    Variable p[16];
    float v[3] = {5, 5, 5};
    p[0].int_value = 2;
    p[1].float_storage = v;
    script_get_thunder_B(p);
    EXPECT_EQ(v[0], 0.0f);
    p[0].int_value = 9999;
    script_get_thunder_B(p);
    EXPECT_EQ(v[0], 0.0f);
    EXPECT_EQ(script_nb_thunder(p), 512);
    script_kill_thunder(p);
    EXPECT_EQ(GetNBThunder(), 0);
}

// Every bolt built-in from a scene script: each row names a global the
// script set and what the call left in it or in the bolt table.
TEST_F(Bolts, BuiltInsFromAScript) {
    const char *text = R"({
int n0;
int n1;
int n2;
int nb;
int rSet;
int rGetA;
int rGetB;
int rAlpha;
int rDel;
int nbDel;
int rReset;
int nbReset;
float al0;
float al1;
float alSet;
float alOut;
vector a;
vector b;
vector ga;
vector gb;
vector gOut;
void OPEN()
{
a.x=1; a.y=2; a.z=3; b.x=4; b.y=5; b.z=6;
n0=thunderNew(a,b,7);
n1=thunderNew(b,a,8);
n2=thunderNew(a,a,9);
nb=thunderNB();
al0=thunderGetAlpha(0);
rAlpha=thunderSetAlpha(1,0.25);
al1=thunderGetAlpha(1);
rSet=thunderSet(1,b,b,11);
alSet=thunderGetAlpha(1);
rGetA=thunderGetA(0,ga);
rGetB=thunderGetB(1,gb);
gOut.x=-5;
thunderGetA(40,gOut);
alOut=thunderGetAlpha(40);
rDel=thunderDelete(0);
nbDel=thunderNB();
}
void LOOP()
{
}
void CLOSE()
{
rReset=thunderReset();
nbReset=thunderNB();
}
})";
    CleanDebug();
    Program *prog = new Program();
    ASSERT_TRUE(ScriptLoadText(prog, text, Translate, Class));
    prog->open->intExecute(nullptr, nullptr);
    auto boltGlobal = [&](const char *name) -> Variable & {
        for (int i = 0; i < prog->nglobals; i++)
            if (prog->globals[i].name && strcmp(prog->globals[i].name, name) == 0) return prog->globals[i];
        ADD_FAILURE() << name;
        return prog->globals[0];
    };
    struct IntRow {
        const char *global;
        int want;
    };
    const IntRow ints[] = {
        {"n0", 0}, {"n1", 1}, {"n2", 2}, {"nb", 3},  {"rSet", 0},
        {"rGetA", 0}, {"rGetB", 0}, {"rAlpha", 0}, {"rDel", 0}, {"nbDel", 2},
    };
    for (const IntRow &r : ints) EXPECT_EQ(boltGlobal(r.global).int_value, r.want) << r.global;
    struct FloatRow {
        const char *global;
        float want;
    };
    const FloatRow floats[] = {
        {"al0", 1.0f},    // a new bolt is opaque
        {"al1", 0.25f},   // thunderSetAlpha
        {"alSet", 1.0f},  // thunderSet places it anew
        {"alOut", 0.0f},  // no bolt 40
    };
    for (const FloatRow &r : floats) EXPECT_EQ(boltGlobal(r.global).float_value, r.want) << r.global;
    const float *ga = boltGlobal("ga").float_storage, *gb = boltGlobal("gb").float_storage;
    ASSERT_TRUE(ga && gb);
    EXPECT_EQ(ga[0], 1.0f);
    EXPECT_EQ(ga[2], 3.0f);
    EXPECT_EQ(gb[0], 4.0f);  // bolt 1 ends at b after thunderSet
    EXPECT_EQ(gb[1], 5.0f);
    EXPECT_EQ(boltGlobal("gOut").float_storage[0], -5.0f);  // untouched
    // The table: bolt 0 deleted, the last one (a to a, texture 9) moved in.
    ASSERT_EQ(GetNBThunder(), 2);
    EXPECT_EQ(ThunderBolts[0].texture, 9);
    EXPECT_EQ(ThunderBolts[1].texture, 11);
    EXPECT_EQ(ThunderBolts[1].A.x, 4.0f);
    prog->close->intExecute(nullptr, nullptr);
    EXPECT_EQ(boltGlobal("rReset").int_value, 0);
    EXPECT_EQ(boltGlobal("nbReset").int_value, 0);
    EXPECT_EQ(GetNBThunder(), 0);
    EXPECT_EQ(DebugCount(), 0);
    prog->Release();
    delete prog;
}

TEST_F(Bolts, ShapingTakesFiftyValuesAndDisplacesTheMidpoint) {
    initrandom();
    EXPECT_EQ(Random_values[0], FILE_RAND[0]);
    EXPECT_EQ(Random_values[1023], FILE_RAND[1023]);
    // The table's own reader: one value, the position one on, modulo 1024.
    for (int start : {0, 1023}) {
        Position_random = start;
        EXPECT_EQ(rand2(), FILE_RAND[start]) << start;
        EXPECT_EQ(Position_random, (start + 1) % 1024) << start;
    }
    Position_random = 0;
    const CVector A = MakeVector(0, 0, 0), B = MakeVector(10, 0, 0);
    RecursTB(0, 13, A, B);
    EXPECT_EQ(Position_random, 50);
    EXPECT_EQ(TB[0].x, 0.0f);
    EXPECT_EQ(TB[13].x, 10.0f);
    // Along x the two perpendiculars are (0, -1, 0) and (0, 0, -1).
    const float o1 = (float)((FILE_RAND[0] % 100) - 50) * 0.0025f * 10.0f;
    const float o2 = (float)((FILE_RAND[1] % 100) - 50) * 0.0025f * 10.0f;
    EXPECT_NEAR(TB[6].x, 5.0f, 1e-5f);
    EXPECT_NEAR(TB[6].y, -o1, 1e-5f);
    EXPECT_NEAR(TB[6].z, -o2, 1e-5f);
    // A zero-length bolt: no displacement, no NaN, still 50 values.
    Position_random = 1000;
    RecursTB(0, 13, B, B);
    EXPECT_EQ(Position_random, (1000 + 50) % 1024);
    for (int k = 0; k < 14; k++) EXPECT_EQ(TB[k].x, 10.0f) << k;
    // A camera on its target still gives a ribbon without NaN.
    Camera = Target = MakeVector(1, 1, 1);
    ThunderBoltAnim(A, B, 1.0f);
    for (int v = 0; v < 24; v++) EXPECT_FALSE(std::isnan(ThunderBolt.Vertices[v].Calc.y)) << v;
    Camera = Target = MakeVector(0, 0, 0);
}

TEST_F(Bolts, RibbonHas24VerticesAnd44Triangles) {
    EXPECT_EQ(ThunderBolt.nVertices, 24);
    EXPECT_EQ(ThunderBolt.nFaces, 44);
    EXPECT_EQ(ThunderBolt.Vertices[4].Map.x, 0.0f);
    EXPECT_EQ(ThunderBolt.Vertices[5].Map.x, 1.0f);
    EXPECT_FLOAT_EQ(ThunderBolt.Vertices[5].Map.y, 1.0f / 3.0f);
    // Segment 3: (6, 7, 9, 8) on one side and (7, 6, 8, 9) on the other.
    const CFace *f = ThunderBolt.Faces;
    const int want[6][4] = {{12, 6, 7, 9}, {13, 6, 9, 8}, {14, 7, 6, 8}, {15, 7, 8, 9}, {42, 21, 20, 22}, {43, 21, 22, 23}};
    for (const auto &w : want) {
        const CFace &face = f[w[0]];
        EXPECT_TRUE(face.i0 == w[1] && face.i1 == w[2] && face.i2 == w[3]) << "face " << w[0];
    }
    // Half-width |B - A| / 70 across the view, the twelfth point last.
    Camera = MakeVector(0, 0, -10);
    Target = MakeVector(0, 0, 0);
    Position_random = 0;
    ThunderBoltAnim(MakeVector(0, 0, 0), MakeVector(0, 7, 0), 1.0f);
    const CVector d = ThunderBolt.Vertices[1].Calc - ThunderBolt.Vertices[0].Calc;
    EXPECT_NEAR(sqrtf(d | d), 0.2f, 1e-5f);
    EXPECT_NEAR(ThunderBolt.Vertices[22].Calc.x + ThunderBolt.Vertices[23].Calc.x, 2 * TB[11].x, 1e-5f);
    Camera = Target = MakeVector(0, 0, 0);
}

TEST(QuickBalls, FalloffTextureIsWhiteAtTheCentreAndBlackFrom255) {
    EXPECT_EQ(QuickBallFalloff(255, 255), 255);
    EXPECT_EQ(QuickBallFalloff(0, 255), 0);
    EXPECT_EQ(QuickBallFalloff(510, 255), 0);
    EXPECT_EQ(QuickBallFalloff(255, 0), 0);
    EXPECT_EQ(QuickBallFalloff(511, 511), 0);
    // Half way: 255 (1 - sin(pi / 4 x 128 / 127.5))^3.
    const double d = 128.0 / 255.0, f = 1.0 - sin(d * M_PI / 2);
    EXPECT_EQ(QuickBallFalloff(383, 255), (int)(255 * f * f * f));
    EXPECT_GT(QuickBallFalloff(300, 255), QuickBallFalloff(350, 255));
}

// The visible balls are drawn nearest first; balls at the same depth keep
// their order in the list.
// Nearest first; equal depths in the exchange sort's order (each entry i
// takes in every later entry of a smaller depth), which moves ties.
TEST(QuickBalls, DepthOrderIsNearestFirstAndTiesFollowTheExchangeSort) {
    struct Case {
        std::vector<float> depth;
        std::vector<int32_t> sortedIndex;  // the entries' ball numbers afterwards
    } cases[] = {
        {{3, 1, 2}, {1, 2, 0}},
        {{1, 1, 0}, {2, 1, 0}},
        {{5, 2, 5, 2, 5}, {1, 3, 2, 0, 4}},
        {{0.5f}, {0}},
        {{}, {}},
    };
    for (const Case &c : cases) {
        const int n = (int)c.depth.size();
        std::vector<int32_t> index(n);
        std::vector<float> depth = c.depth;
        for (int i = 0; i < n; i++) index[i] = i;
        QuickBallsDepthOrder(index.data(), depth.data(), n);
        EXPECT_EQ(index, c.sortedIndex) << n;
        for (int i = 0; i < n; i++) EXPECT_EQ(depth[i], c.depth[c.sortedIndex[i]]) << i;
    }
}

TEST(QuickBalls, ListRefusesBallsBeyond65536AndResetsTheBox) {
    Variable p[16];
    script_reset_quickball(p);
    for (int i = 0; i < QUICKBALLS_MAX; i++) ASSERT_TRUE(QuickBallsAdd((float)(i % 7), 1, 2, 0.5f));
    EXPECT_FALSE(QuickBallsAdd(100, 100, 100, 1));
    EXPECT_EQ(nQuickBalls, QUICKBALLS_MAX);
    EXPECT_EQ(QB_VolumMax.x, 6.0f);
    float v[3] = {-3, 4, 5};
    p[0].float_value = 0.5f;
    script_resetextra_quickball(p);  // keeps the box, sets "param"
    EXPECT_EQ(nQuickBalls, 0);
    EXPECT_EQ(QB_VolumMax.x, 6.0f);
    EXPECT_EQ(CST_QUICKBALLS.z, 0.5f);
    p[0].float_storage = v;
    p[1].float_value = 2.0f;
    script_addV_quickball(p);
    EXPECT_EQ(nQuickBalls, 1);
    EXPECT_EQ(QuickBalls[0].R, 2.0f);
    EXPECT_EQ(QB_VolumMin.x, -3.0f);
    script_reset_quickball(p);
    EXPECT_EQ(QB_VolumMin.x, 100000.0f);
    EXPECT_EQ(QB_VolumMax.z, -100000.0f);
    EXPECT_EQ(CST_QUICKBALLS.x, 0.0075f);
    // Switches take only 1 as on; the owner draw checks its slot first.
    p[0].int_value = 2;
    script_draw_quickball_zfight(p);
    EXPECT_EQ(ENVIRONMENT_QUICKBALLS, 0);
    p[0].int_value = 1;
    script_draw_quickball_set_param(p);
    EXPECT_EQ(QUICKBALLS_DrawSilhouette, 1);
    p[3].int_value = 64;
    EXPECT_EQ(script_draw_quickball_owner(p), -1);
    p[3].int_value = -1;
    EXPECT_EQ(script_draw_quickball_owner(p), -1);
    p[3].int_value = 5;
    EXPECT_EQ(script_draw_quickball_owner(p), 0);  // empty slot: nothing drawn
}

// The setters of the quick balls from a scene script: each row's calls and
// what they left in the settings.
TEST(QuickBalls, SettersFromAScript) {
    struct Row {
        const char *loop;
        float x, y, z;  // CST_QUICKBALLS afterwards
        int sprite;     // texture_sprite_quickballs afterwards
    } rows[] = {
        {"  quickballSetSprite(12);\n  quickballSetup(0.01,0.5);\n", 0.01f, 0.5f, 0.0f, 12},
        // The plain setup puts "param" back to 0.
        {"  quickballSetupAndMore(0.02,0.25,3.0);\n  quickballSetSprite(-1);\n", 0.02f, 0.25f, 3.0f, -1},
        {"  quickballSetupAndMore(0.02,0.25,3.0);\n  quickballSetup(0.03,0.125);\n", 0.03f, 0.125f, 0.0f, -1},
    };
    const int keepSprite = texture_sprite_quickballs;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.loop);
        const std::string text = std::string("{\nvoid OPEN()\n{\n}\nvoid LOOP()\n{\n") + r.loop +
                                 "}\nvoid CLOSE()\n{\n}\n}\n";
        CleanDebug();
        Program *prog = new Program();
        ASSERT_TRUE(ScriptLoadText(prog, text.c_str(), Translate, Class));
        prog->loop->intExecute(nullptr, nullptr);
        EXPECT_EQ(DebugCount(), 0);
        EXPECT_FLOAT_EQ(CST_QUICKBALLS.x, r.x);
        EXPECT_FLOAT_EQ(CST_QUICKBALLS.y, r.y);
        EXPECT_FLOAT_EQ(CST_QUICKBALLS.z, r.z);
        EXPECT_EQ(texture_sprite_quickballs, r.sprite);
        prog->Release();
        delete prog;
    }
    texture_sprite_quickballs = keepSprite;
    CST_QUICKBALLS.Init(0.0075f, 0.35f, 0.0f);
}

}  // namespace
