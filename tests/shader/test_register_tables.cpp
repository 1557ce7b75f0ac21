/*
 * Checks the name tables of CVertexProgram directly, with no script read. Declaring a name takes
 * the next free slots, and looking up a constant leaves its place and size in found_index and
 * found_size. Those fields keep the last result, so the order of calls inside a test matters. The
 * fixture makes a new program for each test, which is why slot numbers start at 0.
 */
#include <gtest/gtest.h>

#include "shader/vertex_program.h"

struct Tables : ::testing::Test {
    CVertexProgram *vp = nullptr;
    void SetUp() override { vp = new CVertexProgram(); }
    void TearDown() override {
        // The names below are literals, not owned texts.
        for (int i = 0; i < VP_MAX_SLOTS; i++) {
            vp->constant_names[i] = nullptr;
            vp->constant_values[i] = nullptr;
            vp->ps_constant_names[i] = nullptr;
            vp->ps_constant_values[i] = nullptr;
            vp->ps_vector_names[i] = nullptr;
        }
        delete vp;
    }
};

TEST_F(Tables, ParameterSlots) {
    EXPECT_TRUE(vp->new_constant((char *)"m", 1));
    EXPECT_TRUE(vp->new_constant((char *)"v", 2));
    EXPECT_TRUE(vp->new_constant((char *)"d", 3));
    // Kind 1 takes four slots, kinds 2 and 3 one each: m fills 0 to 3, v is 4 and d is 5.
    EXPECT_EQ(vp->constant_slots, 6);
    ASSERT_NE(vp->is_constant("m"), nullptr);
    EXPECT_EQ(vp->found_index, 0);
    EXPECT_EQ(vp->found_size, 4);
    ASSERT_NE(vp->is_constant("v"), nullptr);
    EXPECT_EQ(vp->found_index, 4);
    EXPECT_EQ(vp->new_constant_register(), 4);
    EXPECT_EQ(vp->next_constant_register, 5);
    // An unknown name stores nothing, and the 4 returned equals the index found by the lookup of v
    // above.
    EXPECT_EQ(vp->set_translate_constant("nothing", (char *)"x"), 4);
    EXPECT_EQ(vp->constant_values[4], nullptr);
    EXPECT_EQ(vp->set_translate_constant("d", (char *)"k"), 5);
    EXPECT_STREQ(vp->constant_values[5], "k");

    EXPECT_TRUE(vp->new_constant((char *)"arr", 1, 3));
    // Three elements of four slots add 12 to the 6 in use. The kind holds the count above its low
    // 16 bits, while found_size is that of one element.
    EXPECT_EQ(vp->constant_slots, 18);
    EXPECT_EQ(vp->constant_kinds[6], 1 + 3 * 65536);
    ASSERT_NE(vp->is_constant("arr"), nullptr);
    EXPECT_EQ(vp->found_size, 4);

    EXPECT_TRUE(vp->new_constant((char *)"v", 2));
    vp->is_constant("v");
    EXPECT_EQ(vp->found_index, 18);  // a later declaration wins
}

TEST_F(Tables, FullTablesRefuseMore) {
    EXPECT_TRUE(vp->new_constant((char *)"big", 2, 2047));
    // One slot is left, too few for four. The refusal must not use it up, because the next
    // declaration takes it.
    EXPECT_FALSE(vp->new_constant((char *)"m", 1));
    EXPECT_TRUE(vp->new_constant((char *)"last", 3));
    EXPECT_FALSE(vp->new_constant((char *)"over", 3));
    EXPECT_EQ(vp->constant_slots, 2048);
    for (int i = 0; i < VP_MAX_SLOTS; i++) ASSERT_TRUE(vp->new_ps_constant((char *)"c"));
    EXPECT_FALSE(vp->new_ps_matrix((char *)"m"));
    for (int i = 0; i < VP_MAX_SLOTS; i++) ASSERT_GE(vp->new_psvector((char *)"v"), 0);
    EXPECT_EQ(vp->new_psvector((char *)"w"), -1);
    for (int i = 0; i < VP_MAX_REGISTER_PAIRS; i++) ASSERT_TRUE(vp->new_input_register((char *)"a", (char *)"b"));
    EXPECT_FALSE(vp->new_input_register((char *)"a", (char *)"b"));
    EXPECT_EQ(vp->input_register_count, 32);
}

TEST_F(Tables, FragmentConstantsAndVectors) {
    vp->new_ps_constant((char *)"c");
    vp->new_ps_matrix((char *)"m");
    // The declared kind is not checked: the size follows the lookup called, so c gives 4 here and
    // m gives 1 below.
    ASSERT_NE(vp->is_ps_matrix("c"), nullptr);
    EXPECT_EQ(vp->found_size, 4);
    ASSERT_NE(vp->is_ps_constant("m"), nullptr);
    EXPECT_EQ(vp->found_index, 1);
    EXPECT_EQ(vp->found_size, 1);
    EXPECT_EQ(vp->new_ps_constant_register(), 1);
    EXPECT_EQ(vp->next_ps_constant_register, 2);
    EXPECT_EQ(vp->set_translate_ps_matrix("m", (char *)"t"), 1);
    EXPECT_STREQ(vp->ps_constant_values[1], "t");
    EXPECT_EQ(vp->set_translate_ps_constant("none", (char *)"u"), 1);
    EXPECT_EQ(vp->new_psvector((char *)"p"), 0);
    EXPECT_EQ(vp->new_psvector((char *)"p"), 1);
    // The first p wins, unlike in the constant table above. Absence is -1 because 0 is a valid
    // index.
    EXPECT_EQ(vp->is_psvector("p"), 0);
    EXPECT_EQ(vp->is_psvector("q"), -1);
}

TEST_F(Tables, RegisterList) {
    EXPECT_EQ(vp->Translate("r5"), vp->shared_register);
    EXPECT_EQ(vp->Translate("x"), nullptr);
    VPRegister *a = new VPRegister{2, "x", nullptr};
    VPRegister *b = new VPRegister{3, "x", a};
    vp->registers = b;
    // Both nodes are named x and b is the head, yet a is found, so the search does not settle for
    // the first match.
    EXPECT_EQ(vp->Translate("x"), a);
    vp->reset();
    EXPECT_EQ(vp->registers, nullptr);
}
