// Emitted templates run on real cells: arithmetic, conversions, loads,
// stores, comparisons, maths and calls give the values their code stands for.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include "script/codegen_templates.h"
#include "script/script_types.h"
#include "tests/script/codegen_test_util.h"

namespace {

// Emits with `emit` and runs the code; returns eax.
template <typename F>
int Exec(F emit) {
    // An emitter writes its code at the address it is given and returns the number of bytes
    // written, so pieces are chained by emitting the next one at d + n and returning the sum.
    // Everything emitted in one call must fit in this buffer. The cells are reached by address, so
    // they must still exist when the code runs.
    uchar buf[1024];
    int n = emit(buf);
    NativeRunner r;
    return r.Run(buf, n);
}

// Quotients truncate toward zero and the remainder takes the sign of the dividend: -7 / 2 is -3
// with -1 left over. The two inputs on which an x86 idiv traps have fixed answers instead:
// division by zero gives 999999 with remainder 0, and INT32_MIN / -1 wraps to INT32_MIN.
TEST(CodegenRun, IntegerDivisionAndRemainderNeverTrap) {
    struct {
        int a, b, quotient, remainder;
    } cases[] = {
        {7, 2, 3, 1},       {-7, 2, -3, -1},           {7, -2, -3, 1},  {5, 0, 999999, 0},
        {INT32_MIN, -1, INT32_MIN, 0}, {INT32_MIN, 1, INT32_MIN, 0}, {9, -1, -9, 0},
    };
    for (auto c : cases) {
        int a = c.a, b = c.b, q = 0, r = 0;
        Exec([&](uchar *d) {
            int n = code_intintdiv(d, &q, &a, &b);
            return n + code_intintmodulo(d + n, &r, &a, &b);
        });
        EXPECT_EQ(q, c.quotient) << c.a << " / " << c.b;
        EXPECT_EQ(r, c.remainder) << c.a << " % " << c.b;
    }
}

TEST(CodegenRun, IntegerArithmeticAndShifts) {
    int a = INT32_MAX, b = 1, r = 0;
    Exec([&](uchar *d) { return code_intintadd(d, &r, &a, &b); });
    EXPECT_EQ(r, INT32_MIN);
    a = 5, b = 9;
    Exec([&](uchar *d) { return code_intintsub(d, &r, &a, &b); });
    EXPECT_EQ(r, -4);
    // The shift count is taken modulo 32, so 33 shifts by 1 and gives 2.
    a = 1, b = 33;
    Exec([&](uchar *d) { return code_intintshl(d, &r, &a, &b); });
    EXPECT_EQ(r, 2);
    // Right shift keeps the sign: -16 >> 2 is -4, where a logical shift would give a large
    // positive number.
    a = -16, b = 2;
    Exec([&](uchar *d) { return code_intintshr(d, &r, &a, &b); });
    EXPECT_EQ(r, -4);
    float fr = 0;
    Exec([&](uchar *d) { return code_floatintintshr(d, &fr, &a, &b); });
    EXPECT_EQ(fr, -4.0f);
}

TEST(CodegenRun, MixedArithmeticRoundsOnceIntoTheResult) {
    float x = 1.25f, y = 1.25f, z = 1.5f;
    int ri = 0;
    Exec([&](uchar *d) { return code_intfloatfloatadd(d, &ri, &x, &y); });
    EXPECT_EQ(ri, 2);  // 2.5 rounds to even
    // 1.5 + 1.25 is 2.75 and becomes 3, which tells rounding apart from truncation; the 2.5 above
    // would give 2 either way.
    Exec([&](uchar *d) { return code_intfloatfloatadd(d, &ri, &z, &y); });
    EXPECT_EQ(ri, 3);
    // 16777217 is 2^24 + 1, the first integer a float cannot hold; it lies halfway between two
    // floats and goes to the even one, 16777216.
    int big = 16777217, one = 1, seven = 7, two = 2;
    float rf = 0;
    Exec([&](uchar *d) { return code_floatintintmul(d, &rf, &big, &one); });
    EXPECT_EQ(rf, 16777216.0f);
    Exec([&](uchar *d) { return code_floatintintdiv(d, &rf, &seven, &two); });
    EXPECT_EQ(rf, 3.5f);
    float f1 = 1.0f, f0 = 0.0f;
    // Float division has no substitute value for a zero divisor, unlike the integer form: 1 / 0 is
    // infinity and 0 / 0 is NaN.
    Exec([&](uchar *d) { return code_floatfloatdiv(d, &rf, &f1, &f0); });
    EXPECT_TRUE(std::isinf(rf) && rf > 0);
    Exec([&](uchar *d) { return code_floatfloatdiv(d, &rf, &f0, &f0); });
    EXPECT_TRUE(std::isnan(rf));
}

// Plain moves from float to int drop the fraction, while arithmetic with an int result rounds. A
// value out of int range, or NaN, gives INT32_MIN, which is what x86 conversions yield for an
// invalid operand.
TEST(CodegenRun, MovesTruncateAndConstantsAreFixedWhenGenerated) {
    struct {
        float in;
        int out;
    } cases[] = {{2.7f, 2}, {-2.7f, -2}, {3.0e9f, INT32_MIN}, {std::numeric_limits<float>::quiet_NaN(), INT32_MIN}};
    for (auto c : cases) {
        float s = c.in;
        int r = 0, rs = 0;
        Exec([&](uchar *d) {
            int n = code_intfloatptr(d, &r, &s);
            return n + code_intfloatptrstatic(d + n, &rs, &s);
        });
        EXPECT_EQ(r, c.out) << c.in;
        EXPECT_EQ(rs, c.out) << c.in;
    }
    int k = 16777217;
    float f = 0;
    uchar buf[64];
    int n = code_floatintptrstatic(buf, &f, &k);
    k = 5;  // changing the constant's cell afterwards changes nothing
    NativeRunner r;
    r.Run(buf, n);
    EXPECT_EQ(f, 16777216.0f);
    uint64_t target = 0;
    // The whole 64-bit value must arrive although the cell is passed as an unsigned pointer;
    // storing just the low half would leave 0x56789abc.
    Exec([&](uchar *d) { return code_ptrptrstatic64(d, (unsigned *)&target, (unsigned *)0x123456789abcull); });
    EXPECT_EQ(target, 0x123456789abcull);
}

TEST(CodegenRun, LoadsReadElementsFieldsAndCharacters) {
    int words[40];
    for (int i = 0; i < 40; i++) words[i] = 100 + i;
    int *wp = words;
    int index = 2, r = 0;
    float fr = 0;
    // Structure of 5 words, field 3, element 2: storage + 52.
    Exec([&](uchar *d) { return code_intstructvalueint(d, &r, words, 3, &index, 5); });
    EXPECT_EQ(r, 113);
    // The _p form gets the address of the pointer to the storage, not the storage itself.
    Exec([&](uchar *d) { return code_intstructvalueint_p(d, &r, &wp, 3, &index, 5); });
    EXPECT_EQ(r, 113);
    Exec([&](uchar *d) { return code_floatstructvalueint(d, &fr, words, 3, &index, 5); });
    EXPECT_EQ(fr, 113.0f);
    // The 44 must equal the length of the first piece, since the second is emitted right behind
    // it. The operands of + have no fixed order of evaluation, so the offset is written as a
    // constant here and does not come from the first call's return.
    Exec([&](uchar *d) { return code_fldstructvalueint_p(d, &wp, 3, &index, 5) + code_fstp(d + 44, &fr); });
    EXPECT_EQ(fr, 113.0f);
    float elems[] = {2.5f, 3.5f, -2.6f, 3.0e9f};
    // Halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4; 3.0e9 is out of range and
    // gives INT32_MIN.
    int expect[] = {2, 4, -3, INT32_MIN};  // element loads into ints round
    for (int i = 0; i < 4; i++) {
        Exec([&](uchar *d) { return code_tabintfloatptr(d, &r, elems, &i); });
        EXPECT_EQ(r, expect[i]);
    }
    // The byte 0xE9 must load as 233; extending its sign would give -23.
    char text[] = "a\xE9";
    char *tp = text;
    int one = 1;
    Exec([&](uchar *d) { return code_strfloatptr(d, &fr, &tp, &one); });
    EXPECT_EQ(fr, 233.0f);
    float scratch = 0;
    Exec([&](uchar *d) { return code_fildstrptr(d, &scratch, &tp, &one) + code_fstp(d + 45, &fr); });
    EXPECT_EQ(fr, 233.0f);
}

TEST(CodegenRun, StoresConvertAndCombine) {
    char bytes[4] = {0, 0, (char)250, 0};
    char *bp = bytes;
    // Character stores keep the low eight bits: 300 becomes 44, -1 becomes 255, and 250 + 10 = 260
    // becomes 4.
    int i0 = 0, i2 = 2, v300 = 300, vm1 = -1, v10 = 10;
    Exec([&](uchar *d) { return code_storechardii(d, &bp, &i0, &v300); });
    EXPECT_EQ((uint8_t)bytes[0], 44);
    Exec([&](uchar *d) { return code_storechardii(d, &bp, &i0, &vm1); });
    EXPECT_EQ((uint8_t)bytes[0], 255);
    Exec([&](uchar *d) { return code_addstorechardii(d, &bp, &i2, &v10); });
    EXPECT_EQ((uint8_t)bytes[2], 4);
    // Floats are truncated to an integer first and then cut to a byte, so -1.5 becomes -1 and is
    // stored as 255.
    float f659 = 65.9f, fm15 = -1.5f;
    Exec([&](uchar *d) { return code_storechardif(d, &bp, &i0, &f659); });
    EXPECT_EQ((uint8_t)bytes[0], 65);
    Exec([&](uchar *d) { return code_storechardif(d, &bp, &i0, &fm15); });
    EXPECT_EQ((uint8_t)bytes[0], 255);

    // An int element adds the truncated value; an int field truncates the sum.
    int ints[12] = {-1, 5};
    int *ip = ints;
    float half = 0.5f;
    int i1 = 1;
    // 0.5 truncates to 0 before it is added or subtracted, so both elements keep their values.
    Exec([&](uchar *d) { return code_addstoreintdif(d, &ip, &i0, &half); });
    EXPECT_EQ(ints[0], -1);
    Exec([&](uchar *d) { return code_substoreintdif(d, &ip, &i1, &half); });
    EXPECT_EQ(ints[1], 5);
    int fields[20] = {};
    // Index 2 times a structure of 5 words is 10, so bases fields + 3 and fields + 4 reach cells
    // 13 and 14. Here the fraction counts before truncation: -1 + 0.5 = -0.5 gives 0, and 5 - 0.5
    // = 4.5 gives 4.
    fields[13] = -1;
    fields[14] = 5;
    // Structure forms take the index in eax: the index piece's return.
    Exec([&](uchar *d) {
        int n = code_return_func(d, &i2);
        return n + code_addstoreintstructf(d + n, fields + 3, &half, 5);
    });
    EXPECT_EQ(fields[13], 0);
    Exec([&](uchar *d) {
        int n = code_return_func(d, &i2);
        return n + code_substoreintstructf(d + n, fields + 4, &half, 5);
    });
    EXPECT_EQ(fields[14], 4);

    float floats[3] = {1.0f};
    float *fp = floats;
    int three = 3, big = 16777217;
    Exec([&](uchar *d) { return code_substorefloatdii(d, &fp, &i0, &three); });
    EXPECT_EQ(floats[0], -2.0f);
    Exec([&](uchar *d) {
        // The index piece must come directly before the store, which expects the index, here 1,
        // still in eax.
        int n = code_return_func(d, &i1);
        return n + code_storeeaxfloatdi(d + n, &fp, &big);
    });
    EXPECT_EQ(floats[1], 16777216.0f);
    // The store follows a storage pointer replaced after generation.
    float other[2] = {};
    // Emitting and running are separate steps here, because fp has to change between them.
    uchar buf[128];
    int n = code_storefloatdii(buf, &fp, &i0, &three);
    fp = other;
    NativeRunner r;
    r.Run(buf, n);
    EXPECT_EQ(other[0], 3.0f);
}

TEST(CodegenRun, ComparisonsAndLogic) {
    // With a NaN operand the two greater forms answer 1 and the two less forms 0. Thus code_sup is
    // the exact opposite of code_infeq, and code_supeq of code_inf, in every column of the table.
    float two = 2.0f, one = 1.0f, nan = std::numeric_limits<float>::quiet_NaN();
    // Starts at neither 0 nor 1, so a comparison that fails to write the flag cannot pass for a
    // result.
    uchar flag = 7;
    typedef int (*FloatCmp)(uchar *, uchar *);
    struct {
        FloatCmp form;
        int greater, equal, unordered;
    } floats[] = {{code_sup, 1, 0, 1}, {code_supeq, 1, 1, 1}, {code_inf, 0, 0, 0}, {code_infeq, 0, 1, 0}};
    for (auto c : floats) {
        auto cmp = [&](float *a, float *b) {
            return Exec([&](uchar *d) {
                // The left operand is pushed first, which leaves the right one on top of the x87
                // stack. The comparison writes the flag, and code_setjump brings it into eax, the
                // value Exec returns.
                int n = code_fld(d, a);
                n += code_fld(d + n, b);
                n += c.form(d + n, &flag);
                return n + code_setjump(d + n, &flag);
            });
        };
        EXPECT_EQ(cmp(&two, &one), c.greater);
        EXPECT_EQ(cmp(&two, &two), c.equal);
        EXPECT_EQ(cmp(&nan, &one), c.unordered);
        EXPECT_EQ(cmp(&one, &nan), c.unordered);
    }
    // The comparison must be signed: as unsigned numbers, -1 would be the larger and the flag 0.
    int m1 = -1, p1 = 1;
    EXPECT_EQ(Exec([&](uchar *d) {
                  int n = code_infii(d, &flag, &m1, &p1);
                  return n + code_setjump(d + n, &flag);
              }),
              1);
    int k = 0;
    uchar buf[64];
    int n = code_supiistatic(buf, &flag, &p1, &k);
    k = 5;  // the constant was taken when generated
    n += code_setjump(buf + n, &flag);
    NativeRunner r;
    EXPECT_EQ(r.Run(buf, n), 1);
    uchar a = 1, b = 0, res = 9;
    EXPECT_EQ(Exec([&](uchar *d) {
                  int m = code_and(d, &res, &a, &b);
                  return m + code_setjump(d + m, &res);
              }),
              0);
    EXPECT_EQ(Exec([&](uchar *d) {
                  int m = code_or(d, &res, &a, &b);
                  return m + code_setjump(d + m, &res);
              }),
              1);
}

// Runs a form that takes one float cell and writes another, on a single value.
float Through(int (*form)(uchar *, float *, float *), float x) {
    float r = 0;
    Exec([&](uchar *d) { return form(d, &r, &x); });
    return r;
}

TEST(CodegenRun, FastSineAndCosine) {
    const float pi = VAL_PI;
    // The expected values are those of the approximation, not of true sine. The quick form fits
    // the parabola y = 4x/pi - 4x^2/pi^2, which gives 1 - 1/4 = 0.75 at pi/4 and 2/3 - 1/9 = 5/9
    // at pi/6. The finer form fits y + 0.225 * (y * y - y) on top of it: 0.75 becomes 0.7078 at
    // pi/4.
    EXPECT_NEAR(Through(code_floatfloatsinquick, pi / 4), 0.75f, 1e-6);
    EXPECT_NEAR(Through(code_floatfloatsinquick, pi / 6), 5.0f / 9.0f, 1e-6);
    EXPECT_NEAR(Through(code_floatfloatsin, pi / 4), 0.70781f, 1e-4);
    EXPECT_NEAR(Through(code_floatfloatsin, 1.0f), 0.84217f, 1e-4);
    EXPECT_NEAR(Through(code_floatfloatsinquick, 1.0f), 0.86795f, 1e-4);
    EXPECT_EQ(Through(code_floatfloatsinquick, pi / 2), 1.0f);
    float s = Through(code_floatfloatsin, pi);
    // Negative zero equals 0.0f, so the sign has to be checked separately.
    EXPECT_TRUE(s == 0.0f && std::signbit(s));
    EXPECT_NEAR(Through(code_floatfloatcos, 0.0f), 1.0f, 2e-3);
    EXPECT_NEAR(Through(code_floatfloatcosquick, pi / 3), 0.5f, 0.06);
    // Tangent and code_floatfloatsinp are held to the C library's values, with a far tighter
    // tolerance than the approximate cosines above.
    EXPECT_NEAR(Through(code_floatfloattan, 0.5f), tanf(0.5f), 1e-6);
    EXPECT_NEAR(Through(code_floatfloatsinp, 0.5f), sinf(0.5f), 1e-6);
    EXPECT_EQ(Through(code_floatfloatabs, -2.5f), 2.5f);
    EXPECT_EQ(Through(code_floatfloatsqrt, 9.0f), 3.0f);
    // The magnitude 2^31 does not fit in an int, where negation would wrap back to INT32_MIN, but
    // a float holds it exactly.
    int imin = INT32_MIN;
    float r = 0;
    Exec([&](uchar *d) { return code_floatintabs(d, &r, &imin); });
    EXPECT_EQ(r, 2147483648.0f);
    // The register forms give the same values as the three-operand ones.
    float x = 1.0f;
    Exec([&](uchar *d) {
        int n = code_fld(d, &x);
        n += code_fldfloatsin(d + n);
        return n + code_fstp(d + n, &r);
    });
    EXPECT_EQ(r, Through(code_floatfloatsin, 1.0f));
}

TEST(CodegenRun, StoreBacksAndCallResults) {
    float f25 = 2.5f, f3 = 3.0f, fhalf = 0.5f;
    int v = 10;
    // 12 is the length of the code_fld piece, which the store-back has to follow directly. The
    // stored sum is truncated: 12.5 gives 12, 7.5 gives 7 and -0.5 gives 0.
    Exec([&](uchar *d) { return code_fld(d, &f25) + code_addfistp(d + 12, &v); });
    EXPECT_EQ(v, 12);
    v = 10;
    Exec([&](uchar *d) { return code_fld(d, &f25) + code_subfistp(d + 12, &v); });
    EXPECT_EQ(v, 7);
    v = -1;
    Exec([&](uchar *d) { return code_fld(d, &fhalf) + code_addfistp(d + 12, &v); });
    EXPECT_EQ(v, 0);
    float w = 1.0f;
    Exec([&](uchar *d) { return code_fld(d, &f3) + code_subfstp(d + 12, &w); });
    EXPECT_EQ(w, -2.0f);
    uchar none[4];
    // This piece adds no code, so its size is 0.
    EXPECT_EQ(code_float_return_stack(none), 0);
}

// Host functions of the built-in convention, checking their stack alignment.
int aligned_calls = 0;
int HostInt(Variable *p) {
    // The x86-64 convention wants the stack on a multiple of 16 at a call. The return address and
    // the saved frame pointer then take 16 bytes, so the frame address is a multiple of 16 exactly
    // when the caller aligned the stack.
    void *frame = __builtin_frame_address(0);
    aligned_calls += ((uintptr_t)frame % 16) == 0;
    // A null parameter pointer would show up as 0 instead of -7.
    return p ? -7 : 0;
}
float HostFloat(Variable *) { return -2.9f; }

TEST(CodegenRun, HostCallsKeepTheStackAlignedAndMoveTheirResults) {
    Variable params[2];
    float rf = 0;
    int ri = 0;
    // The counter is shared by the whole program, so it starts afresh before the single call
    // counted below.
    aligned_calls = 0;
    Exec([&](uchar *d) {
        int n = code_addcall(d, (const void *)HostInt, params);
        return n + code_int_return_float(d + n, &rf);
    });
    EXPECT_EQ(rf, -7.0f);
    EXPECT_EQ(aligned_calls, 1);
    Exec([&](uchar *d) {
        int n = code_addcallfloat(d, (const void *)HostFloat, params);
        return n + code_float_return_int(d + n, &ri);
    });
    // The float result -2.9 is truncated on its way into the int, not rounded to -3.
    EXPECT_EQ(ri, -2);
    // Values kept across a call at full precision come back unchanged.
    uint8_t saves[2][16];
    float a = 1.0f / 3.0f, b = 2.0f, out = 0;
    Exec([&](uchar *d) {
        int n = code_fld(d, &a);
        n += code_fld(d + n, &b);
        n += code_fdivp(d + n);  // 1/3 / 2 held in extended precision
        // The save pops the value, leaving the x87 stack empty for the call, since a called
        // function may overwrite those registers. Each slot has 16 bytes, enough for the 10 of an
        // extended value.
        n += code_fstpsave(d + n, saves[0]);
        n += code_addcall(d + n, (const void *)HostInt, params);
        n += code_fldsave(d + n, saves[0]);
        n += code_fmul(d + n, &b);
        return n + code_fstp(d + n, &out);
    });
    EXPECT_EQ(out, a);
}

// A piece appended on a boundary starts at a multiple of it, the gap
// before it int3; a boundary that is not a power of two is refused, and
// the gap counts against the size asked for.
TEST(CodegenRegion, PiecesOnABoundary) {
    FonctionCodeGen cg;
    uchar piece[] = {0xB8, 0x2A, 0, 0, 0, RET};  // mov eax, 42
    // Room for pieces at offsets 0, 32 and 64, the last ending exactly at the size asked for.
    ASSERT_TRUE(CodeRegionOpen(&cg, 64 + (int)sizeof piece));
    uint8_t *first = CodeRegionAppend(&cg, piece, sizeof piece);
    ASSERT_EQ(first, cg.region);
    EXPECT_EQ(CodeRegionAppend(&cg, piece, sizeof piece, 24), nullptr);
    uint8_t *second = CodeRegionAppend(&cg, piece, sizeof piece, 32);
    ASSERT_EQ(second, cg.region + 32);
    // The gap runs from offset 6 to 31; the check would also catch bytes left at 24 by the refused
    // append.
    for (uint8_t *p = first + sizeof piece; p < second; p++) EXPECT_EQ(*p, 0xCC);
    EXPECT_EQ(CodeRegionAppend(&cg, piece, sizeof piece, 32), cg.region + 64);
    EXPECT_EQ(CodeRegionAppend(&cg, piece, 1, 32), nullptr) << "past the size asked for";
    // Sealing makes the region executable, so it must come before the call, and release after it.
    ASSERT_TRUE(CodeRegionSeal(&cg));
    EXPECT_EQ(((int (*)())second)(), 42);
    CodeRegionRelease(&cg);
}

TEST(CodegenRegion, NeverWritableAndExecutableAtOnce) {
    // Returns the first three permission letters of the mapping that holds p, or an empty string
    // if none does. The upper bound of a mapping is exclusive.
    auto perms = [](const void *p) {
        FILE *maps = fopen("/proc/self/maps", "r");
        char line[512], found[8] = "";
        while (maps && fgets(line, sizeof line, maps)) {
            unsigned long lo, hi;
            char pr[8];
            if (sscanf(line, "%lx-%lx %7s", &lo, &hi, pr) == 3 && (uintptr_t)p >= lo && (uintptr_t)p < hi) {
                snprintf(found, sizeof found, "%.3s", pr);
                break;
            }
        }
        if (maps) fclose(maps);
        return std::string(found);
    };
    FonctionCodeGen cg;
    uchar piece[] = {0xB8, 0x2A, 0, 0, 0, RET};  // mov eax, 42
    ASSERT_TRUE(CodeRegionOpen(&cg, sizeof piece));
    EXPECT_EQ(perms(cg.region), "rw-");
    uint8_t *at = CodeRegionAppend(&cg, piece, sizeof piece);
    ASSERT_NE(at, nullptr);
    // The limit is the size requested, even though memory is mapped in whole pages.
    EXPECT_EQ(CodeRegionAppend(&cg, piece, 1), nullptr) << "past the size asked for";
    ASSERT_TRUE(CodeRegionSeal(&cg));
    EXPECT_EQ(perms(cg.region), "r-x");
    EXPECT_EQ(((int (*)())at)(), 42);
    // Refilled in place: writable again only until sealed.
    piece[1] = 7;
    ASSERT_TRUE(CodeRegionOpen(&cg, sizeof piece));
    EXPECT_EQ(perms(cg.region), "rw-");
    at = CodeRegionAppend(&cg, piece, sizeof piece);
    ASSERT_TRUE(CodeRegionSeal(&cg));
    EXPECT_EQ(((int (*)())at)(), 7);
    // The release clears cg.region, so the address is kept to check that nothing is mapped there
    // any more.
    uint8_t *region = cg.region;
    CodeRegionRelease(&cg);
    EXPECT_EQ(cg.region, nullptr);
    EXPECT_EQ(cg.region_size, 0);
    EXPECT_EQ(perms(region), "");
}

}  // namespace
