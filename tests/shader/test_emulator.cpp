// The CPU vertex-program emulator: operand parsing, instruction building,
// every opcode on exact values, execution over vertices and bad programs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "shader/emulator.h"

namespace {

// Owns an emulator for one test: Init before use, Free before the pointer deletes it. A test may
// also call Free itself, so Free has to stand being called twice. Init is checked with EXPECT
// because a gtest ASSERT cannot be used in a constructor.
struct Program {
    std::unique_ptr<CEmulatedVertexProgram> p{new CEmulatedVertexProgram()};
    Program() { EXPECT_TRUE(p->Init()); }
    ~Program() { p->Free(); }
    CEmulatedVertexProgram *operator->() { return p.get(); }
    void reg(float *r, float x, float y, float z, float w) {
        r[0] = x;
        r[1] = y;
        r[2] = z;
        r[3] = w;
    }
    // Runs the program once with no vertex arrays.
    int run() { return p->Exec(1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 4, 0,
                               nullptr, nullptr, 0); }
};

TEST(EmulatorOperands, IdentifierTable) {
    struct Case {
        const char *text;
        // Mask bits are x 1, y 2, z 4 and w 8, so .xz gives 5 and .zw gives 12; no suffix gives
        // 15, and the order of letters does not matter. A leading minus negates the id. A
        // bracketed index leaves number at 0, and an unknown name gives id 0.
        int id, number, mask;
    } cases[] = {
        {"r3.xz", 1, 3, 5},      {"-v3", -4, 0, 15},    {"c[5+a0.x].y", 2, 0, 2}, {"oT1", 15, 0, 15},
        {"oT3", 0, 0, 15},       {"r0.xXx", 1, 0, 1},   {"c12", 2, 12, 15},       {"a0.x", 19, 0, 1},
        {"v1", 17, 0, 15},       {"v2", 18, 0, 15},     {"v4.zw", 20, 0, 12},     {"v9", 9, 0, 15},
        {"v10", 0, 0, 15},       {"oPos.wzyx", 10, 0, 15}, {"x5", 0, 0, 15},      {"oD1", 13, 0, 15},
        {"r", 0, 0, 15},         {"c[2].zx", 2, 0, 5},
    };
    for (const Case &c : cases) {
        // The parser returns nothing and leaves its results in the CSVP_ globals, so they must be
        // read before the next call.
        CSVP_GetIdentifier(c.text);
        EXPECT_EQ(CSVP_id, c.id) << c.text;
        EXPECT_EQ(CSVP_number, c.number) << c.text;
        EXPECT_EQ(CSVP_modifier, c.mask) << c.text;
    }
    CSVP_GetIdentifier(nullptr);
    EXPECT_EQ(CSVP_id, 0);
}

TEST(EmulatorOperands, ConstantsMatricesAndNames) {
    Program p;
    // c4 is a matrix slot until a vector Set marks it.
    ASSERT_TRUE(p->Add(EVP_M4X4, "r0", "v0", "c4"));
    EXPECT_EQ(p->instructions[0].source2, nullptr);
    EXPECT_EQ(p->instructions[0].matrix, p->matrix_slots[4]);
    // A directly named constant is resolved when the instruction is added, so this Set has to come
    // before the MUL below for c4 to be bound as a vector.
    p->Set(4, 1, 2, 3, 4);
    ASSERT_TRUE(p->Add(EVP_MUL, "r0", "v0", "c4"));
    EXPECT_EQ(p->instructions[1].source2, p->constants[4]);
    EXPECT_EQ(p->instructions[1].matrix, nullptr);
    // Masked destination chooses the masked function.
    ASSERT_TRUE(p->Add(EVP_MOV, "oD0.xyz", "v5", nullptr));
    ASSERT_TRUE(p->Add(EVP_MOV, "oD0", "v5", nullptr));
    // For MOV, entry 1 of EVP_func is the masked function and entry 0 the one that writes all
    // components.
    EXPECT_EQ(p->instructions[2].function, EVP_func[1]);
    EXPECT_EQ(p->instructions[3].function, EVP_func[0]);
    EXPECT_EQ(p->instructions[2].destination, p->GetPrm(12, 0));

    CVector v = {5, 6, 7};
    p->Set(9, v);
    // A CVector has no w, so Set stores 0 there; the four-float form below keeps its own w.
    EXPECT_EQ(p->constants[9][3], 0.0f);
    EXPECT_EQ(p->constants[9][2], 7.0f);
    p->Set(10, 1, 2, 3, 9);
    EXPECT_EQ(p->constants[10][3], 9.0f);
    CMatrix m;
    m.Id();
    m.m[3] = 8;
    p->Set(11, m);
    EXPECT_EQ(p->matrix_slots[11][3], 8.0f);
    // Setting a matrix does not mark the slot as a vector constant, so c11 would still be bound as
    // a matrix.
    EXPECT_EQ(p->constant_set[11], 0);
    p->Set(EVP_MAX_CONSTANTS, 1, 1, 1, 1);  // ignored
    p->Set(-1, m);

    EXPECT_STREQ(p->str_Get(p->temporaries[11]), "r11");
    // Null stands for a matrix operand here, matching the null source2 of the M4X4 instruction
    // above.
    EXPECT_STREQ(p->str_Get(nullptr), "CstMatrix");
    EXPECT_STREQ(p->str_Get(p->constants[3]), "Cst");
    EXPECT_STREQ(p->str_Get(p->GetPrm(4, 0)), "iNorm");
    EXPECT_STREQ(p->str_Get(p->GetPrm(13, 0)), "oSpecular");
    EXPECT_STREQ(p->str_Get(p->GetPrm(9, 0)), "Cst");
    EXPECT_STREQ(p->str_Get(p->a0), "a0");
    EXPECT_EQ(p->GetPrm(2, 3), nullptr);  // not set
    EXPECT_EQ(p->GetPrm(1, EVP_TEMPORARIES), nullptr);
    EXPECT_EQ(p->GetPrm(0, 0), nullptr);
    EXPECT_EQ(p->mGetPrm(0, 7), p->matrix_slots[7]);
    EXPECT_EQ(ff_abs(-2.5f), 2.5f);
}

// One instruction on r1 (first source), r2 (second source) and matrix slot
// 4, writing r0 which starts as (9, 9, 9, 9).
struct OpCase {
    int opcode;
    const char *dest, *s1, *s2;
    float a[4], b[4];
    float expect[4];
};

TEST(EmulatorOpcodes, SingleInstructionTable) {
    // LIT limits its power: a w of 300 is used as about 127.996, so the expected z is 0.8 raised
    // to that.
    const float p127 = powf(0.8f, 127.99610137939453f);
    // Two equal components of a unit vector; its dot product with itself comes to 1 within
    // rounding.
    const float s = 1.0f / sqrtf(2.0f);
    // The matrix slot holds 1 to 16, and x uses elements 0, 4, 8 and 12: 1*1 + 2*5 + 3*9 + 4*13 =
    // 90. A one-letter source suffix spreads that component in MOV, ADD, MUL and MIN, but RCP and
    // EXP read w even from r1.x, so (2, 0, 0, 4) gives 0.25. RSQ and LOG use the absolute value of
    // w. FLOOR cuts toward zero, turning -1.5 into -1. LIT and ABS write all four components even
    // when the destination is r0.x.
    OpCase cases[] = {
        {EVP_MOV, "r0", "r1", nullptr, {1, 2, 3, 4}, {}, {1, 2, 3, 4}},
        {EVP_MOV, "r0.xy", "r1", nullptr, {1, 2, 3, 4}, {}, {1, 2, 9, 9}},
        {EVP_MOV, "r0", "r1.z", nullptr, {1, 2, 3, 4}, {}, {3, 3, 3, 3}},
        {EVP_MOV, "r0", "-r1", nullptr, {1, 2, 3, 4}, {}, {-1, -2, -3, -4}},
        {EVP_ADD, "r0", "r1", "r2.y", {1, 2, 3, 4}, {10, 20, 30, 40}, {21, 22, 23, 24}},
        {EVP_ADD, "r0.w", "r1", "r2", {1, 2, 3, 4}, {10, 20, 30, 40}, {9, 9, 9, 44}},
        {EVP_SUB, "r0", "r1", "r2", {1, 2, 3, 4}, {4, 3, 2, 1}, {-3, -1, 1, 3}},
        {EVP_MUL, "r0", "r1.x", "r2", {2, 0, 0, 0}, {1, 2, 3, 4}, {2, 4, 6, 8}},
        {EVP_RCP, "r0", "r1.x", nullptr, {2, 0, 0, 4}, {}, {0.25f, 0.25f, 0.25f, 0.25f}},
        {EVP_RCP, "r0.y", "r1", nullptr, {2, 0, 0, 4}, {}, {9, 0.25f, 9, 9}},
        {EVP_RSQ, "r0", "r1", nullptr, {0, 0, 0, -4}, {}, {0.5f, 0.5f, 0.5f, 0.5f}},
        {EVP_RSQ, "r0.x", "r1", nullptr, {0, 0, 0, 0}, {}, {INFINITY, 9, 9, 9}},
        {EVP_RSQ, "r0.x", "r1", nullptr, {0, 0, 0, INFINITY}, {}, {0, 9, 9, 9}},
        {EVP_RSQ, "r0.x", "r1", nullptr, {0, 0, 0, 1e-30f}, {}, {1e15f, 9, 9, 9}},
        {EVP_SGE, "r0", "r1", "r2", {1, 2, 3, 4}, {1, 3, 2, 5}, {1, 0, 1, 0}},
        {EVP_SLT, "r0", "r1", "r2", {1, 2, 3, 4}, {1, 3, 2, 5}, {0, 1, 0, 1}},
        {EVP_M4X4, "r0", "r1", "c4", {1, 2, 3, 4}, {}, {90, 100, 110, 120}},
        {EVP_M3X3, "r0", "r1", "c4", {1, 2, 3, 4}, {}, {38, 44, 50, 0}},
        {EVP_CROSS, "r0", "r1", "r2", {1, 0, 0, 7}, {0, 1, 0, 7}, {0, 0, 1, 0}},
        {EVP_MAX, "r0", "r1", "r2", {1, 5, -3, 0}, {2, 4, -4, 0}, {2, 5, -3, 0}},
        {EVP_MIN, "r0", "r1", "r2.x", {1, 5, -3, 0}, {2, 4, -4, 0}, {1, 2, -3, 0}},
        {EVP_DP3, "r0", "r1", "r2", {1, 2, 3, 100}, {4, 5, 6, 100}, {32, 32, 32, 32}},
        {EVP_SIN_OP, "r0", "r1.xz", nullptr, {0, 0, 1.5707964f, 0}, {}, {1, 1, 1, 1}},
        {EVP_COS_OP, "r0.x", "r1", nullptr, {0, 2, 3, 4}, {}, {1, 9, 9, 9}},
        {EVP_TAN_OP, "r0", "r1.w", nullptr, {1, 2, 3, 0}, {}, {0, 0, 0, 0}},
        {EVP_ASIN_OP, "r0", "r1.y", nullptr, {0, 1, 0, 0}, {}, {1.5707964f, 1.5707964f, 1.5707964f, 1.5707964f}},
        {EVP_ACOS_OP, "r0", "r1", nullptr, {1, 0, 0, 0}, {}, {0, 0, 0, 0}},
        {EVP_ATAN_OP, "r0.zw", "r1", nullptr, {1, 0, 0, 0}, {}, {9, 9, 0.7853982f, 0.7853982f}},
        {EVP_EXP_OP, "r0", "r1.x", nullptr, {0, 0, 0, 3}, {}, {8, 8, 8, 8}},
        {EVP_LOG_OP, "r0", "r1", nullptr, {0, 0, 0, -8}, {}, {3, 3, 3, 3}},
        {EVP_LOG_OP, "r0", "r1", nullptr, {5, 5, 5, 0}, {}, {-1e9f, -1e9f, -1e9f, -1e9f}},
        {EVP_TGT_OP, "r0", "r1", "r2", {1, 1, 0, 5}, {1, 0, 0, 5}, {0, 1, 0, 0}},
        {EVP_FLOOR_OP, "r0", "r1", nullptr, {-1.5f, 2.7f, -0.2f, 3e9f}, {}, {-1, 2, 0, -2147483648.0f}},
        {EVP_LIT_OP, "r0", "r1", nullptr, {0.5f, 0.8f, 0, 300}, {}, {1, 0.5f, p127, 1}},
        {EVP_LIT_OP, "r0.x", "r1", nullptr, {-1, 0.8f, 0, 2}, {}, {1, 0, 0, 1}},
        {EVP_LIT_OP, "r0", "r1", nullptr, {2, -1, 0, 2}, {}, {1, 2, 0, 1}},
        {EVP_PLANE_OP, "r0", "r1", "r2", {1, 2, 3, 0}, {0, 0, 1, -1}, {2, 2, 2, 2}},
        {EVP_EQPLANE_OP, "r0", "r1", "r2", {0, 1, 0, 9}, {5, 2, 7, 0}, {0, 1, 0, -2}},
        {EVP_ABS_OP, "r0.x", "r1", nullptr, {-1, 2, -3, -0.0f}, {}, {1, 2, 3, 0}},
        {EVP_DP3, "r0", "r1", "r2", {s, s, 0, 0}, {s, s, 0, 0}, {1, 1, 1, 1}},
        // Write masks keep the other components of the destination.
        {EVP_M4X4, "r0.xy", "r1", "c4", {1, 2, 3, 4}, {}, {90, 100, 9, 9}},
        {EVP_M3X3, "r0.z", "r1", "c4", {1, 2, 3, 4}, {}, {9, 9, 50, 9}},
        {EVP_MAX, "r0.yw", "r1", "r2", {1, 5, -3, 0}, {2, 4, -4, 0}, {9, 5, 9, 0}},
        {EVP_MIN, "r0.x", "r1", "r2.x", {1, 5, -3, 0}, {2, 4, -4, 0}, {1, 9, 9, 9}},
        {EVP_DP3, "r0.w", "r1", "r2", {1, 2, 3, 100}, {4, 5, 6, 100}, {9, 9, 9, 32}},
    };
    for (const OpCase &c : cases) {
        Program p;
        for (int i = 0; i < 16; i++) p->matrix_slots[4][i] = (float)(i + 1);
        ASSERT_TRUE(p->Add(c.opcode, c.dest, c.s1, c.s2)) << c.opcode;
        // The 9s show which components a masked write left alone.
        p.reg(p->temporaries[0], 9, 9, 9, 9);
        memcpy(p->temporaries[1], c.a, sizeof c.a);
        memcpy(p->temporaries[2], c.b, sizeof c.b);
        ASSERT_EQ(p.run(), 1);
        for (int j = 0; j < 4; j++) {
            // Infinity needs an exact comparison: the difference of two infinities is not a
            // number, and the tolerance below would itself be infinite.
            if (std::isinf(c.expect[j])) {
                EXPECT_EQ(p->temporaries[0][j], c.expect[j]) << "opcode " << c.opcode;
            } else {
                // The tolerance grows with the expected value: 1e-5 at 0, but about 1e10 at 1e15,
                // where a fixed one would be finer than a float can hold.
                EXPECT_NEAR(p->temporaries[0][j], c.expect[j], 1e-5f * (1 + fabsf(c.expect[j])))
                    << "opcode " << c.opcode << " " << c.dest << " component " << j;
            }
        }
    }
}

// The destination is also the first source, so the old components must all be read before any is
// written. If the cross product stored its new x, 0, first, z would come out as 0 instead of 1*1 -
// 0*0 = 1. Likewise w of the matrix product needs the old x of 1, not the new 90.
TEST(EmulatorOpcodes, SourceAliasesDestination) {
    Program p;
    for (int i = 0; i < 16; i++) p->matrix_slots[4][i] = (float)(i + 1);
    ASSERT_TRUE(p->Add(EVP_M4X4, "r1", "r1", "c4"));
    ASSERT_TRUE(p->Add(EVP_CROSS, "r2", "r2", "r3"));
    p.reg(p->temporaries[1], 1, 2, 3, 4);
    p.reg(p->temporaries[2], 1, 0, 0, 0);
    p.reg(p->temporaries[3], 0, 1, 0, 0);
    ASSERT_EQ(p.run(), 1);
    EXPECT_EQ(p->temporaries[1][0], 90.0f);
    EXPECT_EQ(p->temporaries[1][3], 120.0f);
    EXPECT_EQ(p->temporaries[2][2], 1.0f);
}

TEST(EmulatorExec, InputsOutputsAndRelativeOperands) {
    Program p;
    ASSERT_TRUE(p->Add(EVP_MOV, "oPos", "v0", nullptr));
    ASSERT_TRUE(p->Add(EVP_ADD, "oD0", "v5", "v3"));
    ASSERT_TRUE(p->Add(EVP_MOV, "oD1", "v6", nullptr));
    ASSERT_TRUE(p->Add(EVP_ADD, "oT0", "v7", "v2"));
    ASSERT_TRUE(p->Add(EVP_MOV, "oT1", "v8", nullptr));
    ASSERT_TRUE(p->Add(EVP_ADD, "r5", "r5", "v1"));  // accumulates across vertices
    ASSERT_TRUE(p->Add(EVP_MOV, "a0.x", "r6.x", nullptr));
    ASSERT_TRUE(p->Add(EVP_MOV, "r7", "c[10+a0.x]", nullptr));
    ASSERT_TRUE(p->Add(EVP_M4X4, "r8", "v0", "c[3+a0.x]"));
    // These constants are set after the MOV was added, which works because a relative operand is
    // looked up when the program runs.
    for (int n = 10; n < 14; n++) p->Set(n, (float)n, 0, 0, 0);
    p->matrix_slots[4][0] = 2.0f;  // slot 3 + trunc(0.5 * 2.7)
    // Added to a constant's index, 2.7 is cut to 2, giving c12. For a matrix it is halved before
    // the cut, giving 1 and slot 4.
    p.reg(p->temporaries[6], 2.7f, 0, 0, 0);

    const float pos[6] = {1, 2, 3, 4, 5, 6}, nrm[6] = {0.5f, 0, 0, 0, 0.5f, 0};
    const float dif[8] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f}, spec[8] = {1, 1, 1, 1, 2, 2, 2, 2};
    const float t0[4] = {7, 8, 9, 10}, t1[4] = {11, 12, 13, 14}, w4[8] = {1, 1, 1, 1, 2, 2, 2, 2};
    const unsigned char idx[8] = {0, 1, 2, 255, 4, 5, 6, 7};
    // Two vertices are run with four floats per colour. The index bytes reach v2 as plain numbers,
    // not scaled to 0..1, and w4 reaches v1.
    ASSERT_EQ(p->Exec(2, pos, nrm, nullptr, nullptr, dif, spec, t0, t1, 4, 0, idx, w4, 0xE0), 2);
    // Positions are packed three floats to a vertex, so element 3 is the second vertex's x.
    // Colours take four floats and texture coordinates two.
    EXPECT_EQ(p->output_positions[3], 4.0f);
    EXPECT_EQ(p->output_positions[5], 6.0f);
    EXPECT_FLOAT_EQ(p->output_colours[0], 0.6f);   // 0.1 + normal x
    EXPECT_FLOAT_EQ(p->output_colours[3], 0.4f);   // normal w is 0
    EXPECT_FLOAT_EQ(p->output_colours[5], 1.1f);
    EXPECT_EQ(p->output_colours2[4], 2.0f);
    EXPECT_EQ(p->output_texcoords0[1], 9.0f);      // 8 + index 1
    EXPECT_EQ(p->output_texcoords0[2], 13.0f);     // 9 + index 4
    EXPECT_EQ(p->output_texcoords1[3], 14.0f);
    // Temporaries are not cleared between vertices, so r5 sums the weights 1 and 2.
    EXPECT_EQ(p->temporaries[5][0], 3.0f);         // 1 + 2
    EXPECT_EQ(p->temporaries[7][0], 12.0f);        // c[10 + 2]
    EXPECT_EQ(p->temporaries[8][0], 8.0f);         // 4 * 2 from slot 4

    // Three-float colours give w = 0; output flags 0 leave the other arrays.
    const float dif3[3] = {0.25f, 0.5f, 0.75f};
    // A marker that has to survive the run below, whose output flags are 0.
    p->output_colours2[0] = -1;
    ASSERT_EQ(p->Exec(1, pos, nullptr, nullptr, nullptr, dif3, dif3, nullptr, nullptr, 3, 0, nullptr, nullptr, 0),
              1);
    EXPECT_EQ(p->inputs[2][3], 0.0f);
    // The null normal array leaves the register as the previous run's second vertex set it, with y
    // at 0.5.
    EXPECT_EQ(p->output_colours[1], 1.0f);  // 0.5 + normal y kept from the last vertex
    EXPECT_EQ(p->output_colours2[0], -1.0f);
    // Three weights load w = 1; the four-weight array replaces them.
    const float w3[3] = {0.5f, 0.25f, 0.125f};
    ASSERT_EQ(p->Exec(1, pos, nullptr, w3, nrm, nullptr, nullptr, nullptr, nullptr, 4, 0, nullptr, nullptr, 0), 1);
    EXPECT_EQ(p->inputs[7][3], 1.0f);
    EXPECT_EQ(p->inputs[9][0], 0.5f);
    ASSERT_EQ(p->Exec(0, pos, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 4, 0, nullptr, nullptr,
                      0), 0);
}

TEST(EmulatorExec, RelativeOperandOutsideItsFileReadsZero) {
    Program p;
    ASSERT_TRUE(p->Add(EVP_MOV, "r1", "c[2046+a0.x]", nullptr));
    ASSERT_TRUE(p->Add(EVP_M4X4, "r2", "v0", "c[2044+a0.x]"));
    // Filled with 1 so that an index cut back to this constant would show up: 2046 + 5 = 2051 has
    // to read as 0 instead.
    p->Set(2047, 1, 1, 1, 1);
    p->a0[0] = 5.0f;
    p->matrix_slots[2046][0] = 3.0f;
    // Set by hand because run passes no position array; with v0 all ones, the product's x is the 3
    // stored in slot 2046.
    p.reg(p->inputs[0], 1, 1, 1, 1);
    ASSERT_EQ(p.run(), 1);
    EXPECT_EQ(p->temporaries[1][0], 0.0f);
    EXPECT_EQ(p->temporaries[2][0], 3.0f);  // 2044 + trunc(2.5)
    // A value far outside the int range must also give zero. r2 held 3 after the first run, so the
    // 0 below proves that it was written again.
    p->a0[0] = -1e30f;
    ASSERT_EQ(p.run(), 1);
    EXPECT_EQ(p->temporaries[1][0], 0.0f);
    EXPECT_EQ(p->temporaries[2][0], 0.0f);
}

// A refused Add spoils the whole program: Exec then returns -1, even if the instructions added
// earlier were good.
TEST(EmulatorBadPrograms, RefusedNeverRun) {
    const char *bad[][3] = {
        {"q0", "r1", nullptr},   {"r0", "x1", nullptr},   {"r0", nullptr, nullptr}, {nullptr, "r1", nullptr},
        {"r0", "c[5", nullptr},  {"r99", "r1", nullptr},  {"r0", "c-3", nullptr},   {"c7", "r1", nullptr},
        {"r0", "r1", "WORLD"},   {"oT3", "r1", nullptr},  {"r0", "c[9999]", nullptr},
    };
    for (auto &b : bad) {
        // A new program for each row, so that the -1 comes from this row's refusal and not from an
        // earlier one.
        Program p;
        // A row with a third operand tests the matrix operand through M4X4; the others test
        // destination and source through MOV.
        int op = b[2] ? EVP_M4X4 : EVP_MOV;
        // Null operands are printed as a word, since streaming a null char pointer is undefined.
        EXPECT_FALSE(p->Add(op, b[0], b[1], b[2])) << (b[0] ? b[0] : "null") << " " << (b[1] ? b[1] : "null");
        EXPECT_EQ(p.run(), -1);
    }
    {
        Program p;
        EXPECT_FALSE(p->Add(28, "r0", "r1", nullptr));
        EXPECT_FALSE(p->Add(-1, "r0", "r1", nullptr));
        EXPECT_FALSE(p->Add(EVP_ADD, "r0", "r1", nullptr));  // missing second source
        EXPECT_EQ(p.run(), -1);
    }
    {
        Program p;
        for (int i = 0; i < EVP_MAX_INSTRUCTIONS; i++) ASSERT_TRUE(p->Add(EVP_MOV, "r0", "r1", nullptr));
        // The limit itself is accepted and one more is refused without raising the count; the full
        // program, valid until then, no longer runs.
        EXPECT_FALSE(p->Add(EVP_MOV, "r0", "r1", nullptr));
        EXPECT_EQ(p->instruction_count, EVP_MAX_INSTRUCTIONS);
        EXPECT_EQ(p.run(), -1);
        p->Free();
        EXPECT_EQ(p->instruction_count, 0);
        EXPECT_EQ(p->output_positions, nullptr);
        EXPECT_EQ(p.run(), -1);  // no output arrays
    }
    {
        // Counts above the output arrays are cut to their size.
        Program p;
        ASSERT_TRUE(p->Add(EVP_MOV, "oPos", "v0", nullptr));
        // Room for all the vertices asked for, three zeroed floats each, so the input is long
        // enough whatever the count is cut to.
        std::unique_ptr<float[]> pos(new float[3 * (EVP_MAX_VERTICES + 5)]());
        // The return value is the number of vertices really run, so a caller can see that its
        // count was cut.
        EXPECT_EQ(p->Exec(EVP_MAX_VERTICES + 5, pos.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr, 4, 0, nullptr, nullptr, 0), EVP_MAX_VERTICES);
    }
}

}  // namespace
