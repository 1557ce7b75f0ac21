// Host functions of the maths, random, platform, log-format and input
// built-ins, called with parameter records as a script call fills them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "app/prog.h"
#include "core/random_table.h"
#include "platform/input.h"
#include "builtins/builtins_hosts.h"
#include "builtins/builtins_services.h"
#include "builtins/translate.h"
#include "script/maths_functions.h"
#include "script/named_values.h"
#include "script/script_diag.h"
#include "script/script_types.h"

namespace {

// Parameter records of a call with float arguments.
struct FloatArgs {
    // Full length whatever the number of arguments, so a function may look at any parameter up to
    // the maximum.
    Variable p[SCRIPT_MAX_PARAMS];
    FloatArgs(float a, float b = 0.0f, float c = 0.0f) {
        p[0].float_value = a;
        p[1].float_value = b;
        p[2].float_value = c;
    }
};

// Parameter records of a call with int arguments. An empty list serves functions that take none,
// and the records beyond the given values keep their default state.
struct IntArgs {
    Variable p[SCRIPT_MAX_PARAMS];
    explicit IntArgs(std::initializer_list<int> values) {
        int i = 0;
        // Nothing limits i, so the list must not hold more than SCRIPT_MAX_PARAMS values.
        for (int v : values) p[i++].int_value = v;
    }
};

// Calls a float built-in with up to three arguments. The records live just for the call, which is
// enough because the result comes back by value.
float Call(float (*fn)(Variable *), float a, float b = 0.0f, float c = 0.0f) {
    FloatArgs args(a, b, c);
    return fn(args.p);
}

}  // namespace

// Pins results that differ from the usual functions. script_fact gives the factorial of one less
// than its truncated argument: 4 gives 6 and 5.9 gives 24. For 14 the value is 13!, 6227020800,
// reduced by 4294967296 to 1932053504 in 32 bits. script_mod of 5.5 and 1.5 is 1.5, where fmodf
// gives 1.0, and a divisor of 0 returns the first argument.
TEST(BuiltinMaths, ShapesAndReals) {
    // Arguments a function does not use are given as 0.
    struct Case { float (*fn)(Variable *); float a, b, c, expected; };
    const Case cases[] = {
        {script_fact, 0.5f, 0, 0, 1.0f},   {script_fact, 1, 0, 0, 1.0f},
        {script_fact, 2, 0, 0, 1.0f},      {script_fact, 4, 0, 0, 6.0f},
        {script_fact, 5.9f, 0, 0, 24.0f},  {script_fact, 14, 0, 0, 1932053504.0f},
        {script_scie, 0.25f, 0, 0, 0.5f},  {script_scie, 0.5f, 0, 0, 1.0f},
        {script_scie, 0.75f, 0, 0, 0.5f},  {script_scie, -0.25f, 0, 0, 0.5f},
        {script_square, 0.3f, 0, 0, 1.0f}, {script_square, 0.7f, 0, 0, 0.0f},
        {script_square, -0.3f, 0, 0, 0.0f}, {script_square, -0.7f, 0, 0, 1.0f},
        {script_square, 0.0f, 0, 0, 0.0f},
        {script_int, 1, 1, 2, 0.0f},       {script_int, 1.5f, 1, 2, 1.0f},
        {script_dirac, 1.2f, 1, 0.5f, 1.0f}, {script_dirac, 1.25f, 1, 0.5f, 0.0f},
        {script_sup, 2, 1, 0, 1.0f},       {script_sup, 1, 1, 0, 0.0f},
        {script_inf, 0, 1, 0, 1.0f},       {script_inf, 1, 1, 0, 0.0f},
        {script_mod, 5.5f, 1.5f, 0, 1.5f}, {script_mod, 5.5f, 2.5f, 0, 0.5f},
        {script_mod, -5.5f, 2, 0, -1.5f},  {script_mod, 7, 0, 0, 7.0f},
        {script_inv, 4, 0, 0, 0.25f},      {script_abs, -3, 0, 0, 3.0f},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Call(c.fn, c.a, c.b, c.c), c.expected) << c.a << " " << c.b << " " << c.c;

    EXPECT_NEAR(Call(script_pow, 2, 3), 8.0f, 1e-5f);
    // A negative base gives NaN even with a whole exponent, where powf would answer 4.
    EXPECT_TRUE(std::isnan(Call(script_pow, -2, 2)));
    EXPECT_EQ(Call(script_pow, 0, 2), 0.0f);
    EXPECT_TRUE(std::isinf(Call(script_inv, 0)));
    EXPECT_EQ(Call(script_exp, 1), expf(1.0f));
    EXPECT_EQ(Call(script_log, 2), logf(2.0f));
    EXPECT_EQ(Call(script_th, 0.5f), tanhf(0.5f));
    EXPECT_EQ(Call(script_ch, 0.5f), coshf(0.5f));
    EXPECT_EQ(Call(script_sh, 0.5f), sinhf(0.5f));
}

// initrandom puts the table back to its start, from which the first two reads give 41 and 67 for a
// range of 100. The rewinds between the checks make each one independent of the reads before it.
TEST(BuiltinMaths, RandomTable) {
    initrandom();
    IntArgs zero({0}), hundred({100});
    EXPECT_EQ(script_rand(zero.p), 0);  // does not read the table
    EXPECT_EQ(script_rand(hundred.p), 41);
    EXPECT_EQ(script_rand(hundred.p), 67);
    initrandom();
    // Unlike script_rand, this one reads the table even with an argument of 0.
    EXPECT_EQ(script_floatrand(zero.p), 41 * 0.0001f);

    // "rand" with range 0 leaves the position: the next read is still 41.
    initrandom();
    script_rand(zero.p);
    EXPECT_EQ(script_rand(hundred.p), 41);

    EXPECT_EQ(script_getrandom(zero.p), 0);
    EXPECT_EQ(initrand, 1);  // seeded by the first call whatever the range
    IntArgs ten({10});
    // These values cannot be predicted, so a hundred draws are checked against the range 0 to 9
    // instead.
    for (int i = 0; i < 100; i++) {
        int v = script_getrandom(ten.p);
        ASSERT_TRUE(v >= 0 && v < 10) << v;
    }
}

TEST(BuiltinServices, PlatformTimerDepthAndLogRows) {
    IntArgs none({});
    EXPECT_EQ(script_get_macosx(none.p), 1);
    EXPECT_EQ(script_get_win32(none.p), 0);
    EXPECT_EQ(script_get_os(none.p), 0);
    EXPECT_EQ(script_get_gles(none.p), 1);
    EXPECT_EQ(script_get_recentmodible(none.p), 1);
    EXPECT_EQ(script_set_highp(none.p), 0);

    // Any value other than 1 would do; it shows that the reset really writes.
    LEVELEDIT_TIME_DT = 7.5f;
    EXPECT_EQ(script_reset_timer(none.p), 0);
    EXPECT_EQ(LEVELEDIT_TIME_DT, 1.0f);

    // "LEVELORTHO" reads the depth that "setDepthEnv" sets.
    int saved = NITER_ENVPHYSIC;
    IntArgs depth({4});
    script_set_depth_env(depth.p);
    // Finds the named value in the engine's table and reads through its pointer, so the built-in
    // and the name must share one storage.
    EXPECT_EQ(*Translate[TranslateFindValue("LEVELORTHO")].int_value, 4);
    NITER_ENVPHYSIC = saved;

    // Eight cells, two bars and the closing zero make 11 characters.
    char row[11];
    const int32_t zeros[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    BuiltinBoardRow(zeros, row);
    EXPECT_STREQ(row, "|........|");
    const int32_t twos[8] = {2, -2, 2, -2, 2, -2, 2, -2};
    BuiltinBoardRow(twos, row);
    EXPECT_STREQ(row, "|........|");
    const int32_t mixed[8] = {1, -1, 0, 0, 0, 0, 0, 1};
    BuiltinBoardRow(mixed, row);
    EXPECT_STREQ(row, "|ox.....o|");

    // "LOG", "LOGi" and "LOGf" hand their text to a sink that drops it: no
    // diagnostic is recorded.
    CleanDebug();
    char hello[] = "hello, log";
    Variable text[SCRIPT_MAX_PARAMS];
    text[0].string_value = hello;
    EXPECT_EQ(script_logstr(text), 0);
    IntArgs minus5({-5});
    EXPECT_EQ(script_logstri(minus5.p), 0);
    FloatArgs half(1.5f);
    EXPECT_EQ(script_logstrf(half.p), 0);
    // A null text must be accepted as well, and like the others it records no diagnostic.
    text[0].string_value = nullptr;
    script_logstr(text);
    EXPECT_EQ(DebugCount(), 0);
    CleanDebug();

    // 50038 and 50057 both give 50037 minus the number, -1 and -20. One step further, 50058 comes
    // back unchanged, as does the small number 13.
    EXPECT_EQ(GetTextureNT(50038), -1);
    EXPECT_EQ(GetTextureNT(50057), -20);
    EXPECT_EQ(GetTextureNT(50058), 50058);
    EXPECT_EQ(GetTextureNT(13), 13);
}

// Some of these calls use up the key press and some merely look at it, so the order of the checks
// matters and KeyDown is set again where a press was taken.
TEST(BuiltinInput, KeysAndMouse) {
    IntArgs none({});
    KeyDown = 1;
    LastKeyDown = 'a';
    // The answer is the character code minus that of '0', with no test for a digit: 97 - 48 = 49.
    // The call takes the press, so the next one answers -1.
    EXPECT_EQ(script_key_number(none.p), 49);
    EXPECT_EQ(script_key_number(none.p), -1);

    KeyDown = 1;
    LastKeyDown = '#';
    EXPECT_EQ(script_keydown(none.p), 1);
    EXPECT_EQ(script_iskeyboardedit(none.p), '#');
    EXPECT_EQ(KeyDown, 1);  // looking does not take the press
    // '#' is refused with -1, yet the press is taken all the same.
    EXPECT_EQ(script_key_alpha(none.p), -1);
    EXPECT_EQ(KeyDown, 0);
    KeyDown = 1;
    LastKeyDown = 'Q';
    EXPECT_EQ(script_key_alpha(none.p), 'Q');

    LastKeyDown = 233;
    EXPECT_EQ(script_iskeyboardedit(none.p), 233);
    LastKeyDown = 27;
    // Escape, code 27, is not an editing character and reads as 0, while 233 above is passed
    // through.
    EXPECT_EQ(script_iskeyboardedit(none.p), 0);
    KeyDown = 1;
    script_keyboardok(none.p);
    EXPECT_EQ(KeyDown, 0);

    memset(TabKeys, 0, sizeof TabKeys);
    TabKeys[329] = 1;  // left Shift held
    IntArgs six({6}), far({40}), shift({329});
    // Direction 6 answers for the left Shift entry, and a number with no direction such as 40
    // answers 0. script_direct_key takes the index into TabKeys itself.
    EXPECT_EQ(script_key_dir(six.p), 1);
    EXPECT_EQ(script_key_dir(far.p), 0);
    EXPECT_EQ(script_direct_key(shift.p), 1);
    script_unkey_dir(six.p);
    EXPECT_EQ(script_key_dir(six.p), 0);
    TabKeys[100] = 1;
    script_keyboardreset(none.p);
    EXPECT_EQ(TabKeys[100], 0);

    xMouse = 104;
    yMouse = 104;
    IntArgs test({100, 100, 5});
    // The test is a circle: 4 across and 4 down is about 5.66 away, beyond the radius of 5,
    // although a square of that size would contain it. At 3 and 3 the distance is about 4.24.
    EXPECT_EQ(script_test_mouse(test.p), 0);
    xMouse = 103;
    yMouse = 103;
    EXPECT_EQ(script_test_mouse(test.p), 1);
    EXPECT_EQ(script_x_mouse(none.p), 103);
    EXPECT_EQ(script_y_mouse(none.p), 103);

    Bouton[1] = 1;
    IntArgs right({1}), bad({2});
    // An index of 2 must leave Bouton[1] as it is; the valid index 1 then clears it.
    script_bouton_void(bad.p);
    EXPECT_EQ(Bouton[1], 1);
    script_bouton_void(right.p);
    EXPECT_EQ(Bouton[1], 0);
}

// The records point at local arrays, and the functions write their results through those pointers.
// p[0] is the operand and p[1], for base1 and base2, the destination.
TEST(BuiltinVectors, VectorsAndMatrices) {
    float v[3] = {3, 4, 0}, res[3] = {0, 0, 0};
    Variable p[SCRIPT_MAX_PARAMS];
    p[0].kind = p[1].kind = VAR_STRUCT;
    p[0].float_storage = v;
    p[1].float_storage = res;
    EXPECT_EQ(script_norme(p), 5.0f);
    // Works in place: 3, 4, 0 is divided by its length 5.
    script_normalise(p);
    EXPECT_FLOAT_EQ(v[0], 0.6f);
    EXPECT_FLOAT_EQ(v[1], 0.8f);
    float zero[3] = {0, 0, 0};
    p[0].float_storage = zero;
    EXPECT_EQ(script_norme(p), 0.0f);
    script_normalise(p);
    EXPECT_EQ(zero[0], 0.0f);  // a zero vector stays zero

    // base1 and base2 are unit vectors perpendicular to v and to each other.
    float d[3] = {1, 2, 3}, b1[3], b2[3];
    p[0].float_storage = d;
    p[1].float_storage = b1;
    script_base1(p);
    p[1].float_storage = b2;
    script_base2(p);
    auto dot = [](const float *a, const float *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    EXPECT_NEAR(dot(b1, d), 0.0f, 1e-5f);
    EXPECT_NEAR(dot(b2, d), 0.0f, 1e-5f);
    EXPECT_NEAR(dot(b1, b2), 0.0f, 1e-5f);
    EXPECT_NEAR(dot(b1, b1), 1.0f, 1e-5f);

    // Matrix members a11, a21, a31, a41, a12, ...: a41..a43 hold the
    // translation (row 4).
    float m[16] = {2, 0, 0, 5, 0, 4, 0, 6, 0, 0, 8, 7, 0, 0, 0, 1};
    const float start[16] = {2, 0, 0, 5, 0, 4, 0, 6, 0, 0, 8, 7, 0, 0, 0, 1};
    p[0].float_storage = m;
    script_transposematrix(p);
    EXPECT_EQ(m[12], 5.0f);  // a14 now holds what a41 held
    EXPECT_EQ(m[3], 0.0f);
    // A second transpose must give back every element, which also leaves m ready for the inverse
    // below.
    script_transposematrix(p);
    for (int i = 0; i < 16; i++) EXPECT_EQ(m[i], start[i]) << i;

    script_invmatrix(p);
    EXPECT_FLOAT_EQ(m[0], 0.5f);
    EXPECT_FLOAT_EQ(m[5], 0.25f);
    EXPECT_FLOAT_EQ(m[10], 0.125f);
    // Each offset is negated and divided by the scale of its axis: -5/2, -6/4 and -7/8.
    EXPECT_FLOAT_EQ(m[3], -2.5f);  // translation (5, 6, 7) undone
    EXPECT_FLOAT_EQ(m[7], -1.5f);
    EXPECT_FLOAT_EQ(m[11], -0.875f);

    // A fresh copy of the starting matrix, because m now holds its own inverse.
    float n[16];
    for (int i = 0; i < 16; i++) n[i] = start[i];
    p[0].float_storage = n;
    script_inv3x3matrix(p);
    EXPECT_FLOAT_EQ(n[0], 0.5f);
    EXPECT_FLOAT_EQ(n[5], 0.25f);
    EXPECT_FLOAT_EQ(n[10], 0.125f);
    EXPECT_EQ(n[3], 0.0f);  // the translation is dropped
    EXPECT_EQ(n[7], 0.0f);
    EXPECT_EQ(n[11], 0.0f);
    EXPECT_EQ(n[15], 1.0f);
    // The arrays were only borrowed, so the pointers are dropped before the records are destroyed
    // and no clean-up can reach stack memory.
    for (Variable &q : p) q.float_storage = nullptr;
}
