// Every slot of the assignment-handler table run on a hand-built statement:
// value pieces, index pieces and plain variables as the sources, scalar,
// string-byte, int and float element and structure-member targets, and the
// stored result checked against the rule of each slot (elements outside the
// target's bound store nothing).
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include "script/script_internal.h"
#include "script_test_util.h"

namespace script_handler_slot_tests {

// What the hand-made native pieces give: the value piece leaves its value in
// the owner's result, the index piece returns the index, the self-storing
// piece writes the scalar target itself.
Fonction *g_owner = nullptr;
float g_piece = 0;
int g_index = 0;
int32_t *g_self_int = nullptr;
float *g_self_float = nullptr;

void ValuePiece() { g_owner->native_result = g_piece; }
int IndexPiece() { return g_index; }
void StoresItself() {
    if (g_self_int) *g_self_int = 77;
    if (g_self_float) *g_self_float = 7.5f;
}

template <class F>
NativeCode *Piece(F *f) {
    return reinterpret_cast<NativeCode *>(reinterpret_cast<void *>(f));
}

enum Target { INT_SCALAR, FLOAT_SCALAR, OTHER, BYTE_ELEM, INT_ELEM, FLOAT_ELEM, INT_MEMBER, FLOAT_MEMBER };
enum Source { PIECE, INT_VAR, FLOAT_VAR, NONE };

struct Row {
    int slot;
    Target target;
    Source value;
    bool index_var;  // the index is an int variable (else an index piece)
    float start;     // the target's value before the run
    float value_of;  // piece value, int variable or float variable
    float stored;    // the target's value after the run
};

// Element 2 is the one written; a statement's element outside the bound
// stores nothing.
struct Fixture {
    OperationScaned o;
    OpNode target{}, tree{}, index{};
    int32_t int_cell = 0, int_value = 0, index_value = 2;
    float float_cell = 0, float_value = 0;
    unsigned char bytes[4] = {};
    int32_t ints[4] = {};
    float floats[4] = {};
    int32_t members[8] = {};  // two elements of a two-word structure
    void *storage = nullptr;
    int32_t bound = 4;

    Fixture(Fonction *owner, const Row &r) {
        memset(&o, 0, sizeof o);
        o.owner = owner;
        o.target_node = &target;
        o.tree = &tree;
        o.bound_ref = &bound;
        o.handler_index = (uint8_t)r.slot;
        g_owner = owner;
        g_piece = r.value_of;
        g_index = 2;
        g_self_int = nullptr;
        g_self_float = nullptr;
        if (r.value == PIECE) o.code = Piece(&ValuePiece);
        if (r.value == INT_VAR) {
            int_value = (int32_t)r.value_of;
            tree.int_ptr = &int_value;
        }
        if (r.value == FLOAT_VAR) {
            float_value = r.value_of;
            tree.float_ptr = &float_value;
        }
        o.code2 = Piece(&IndexPiece);
        if (r.index_var) {
            index.int_ptr = &index_value;
            target.link = &index;
        }
        switch (r.target) {
        case INT_SCALAR:
            int_cell = (int32_t)r.start;
            target.int_ptr = &int_cell;
            break;
        case FLOAT_SCALAR:
        case OTHER:
            float_cell = r.start;
            target.float_ptr = &float_cell;
            break;
        case BYTE_ELEM:
            bytes[2] = (unsigned char)r.start;
            storage = bytes;
            o.storage_ref = &storage;
            break;
        case INT_ELEM:
            ints[2] = (int32_t)r.start;
            storage = ints;
            o.storage_ref = &storage;
            break;
        case FLOAT_ELEM:
            floats[2] = r.start;
            storage = floats;
            o.storage_ref = &storage;
            break;
        case INT_MEMBER:
        case FLOAT_MEMBER:
            // storage_ref is the member in element 0; elements are two words.
            bound = 2;
            g_index = 1;
            if (r.target == INT_MEMBER) members[3] = (int32_t)r.start;
            else memcpy(&members[3], &r.start, sizeof r.start);
            o.storage_ref = reinterpret_cast<void **>(&members[1]);
            o.member_offset = 2;
            break;
        }
    }
    float Stored(Target t) const {
        switch (t) {
        case INT_SCALAR: return (float)int_cell;
        case FLOAT_SCALAR:
        case OTHER: return float_cell;
        case BYTE_ELEM: return (float)bytes[2];
        case INT_ELEM: return (float)ints[2];
        case FLOAT_ELEM: return floats[2];
        case INT_MEMBER: return (float)members[3];
        case FLOAT_MEMBER: {
            float f;
            memcpy(&f, &members[3], sizeof f);
            return f;
        }
        }
        return 0;
    }
};

TEST(ScriptHandlerSlots, EverySlotStoresByItsRule) {
    LoadedScript s("{\nvoid OPEN()\n{\n}\nvoid LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n");
    ASSERT_TRUE(s.ok);
    Fonction *owner = s.program->open;
    const Row rows[] = {
        // Interpreted increments: ints in int arithmetic (wrapping), floats
        // and other targets by 1.0.
        {11, INT_SCALAR, NONE, false, 5, 0, 6},
        {12, FLOAT_SCALAR, NONE, false, 1.5f, 0, 2.5f},
        {13, OTHER, NONE, false, 1.5f, 0, 2.5f},
        {14, INT_SCALAR, NONE, false, 5, 0, 4},
        {15, FLOAT_SCALAR, NONE, false, 1.5f, 0, 0.5f},
        {16, OTHER, NONE, false, 1.5f, 0, 0.5f},
        // Native scalar slots.
        {19, OTHER, PIECE, false, 0, 2.25f, 2.25f},
        {38, INT_SCALAR, PIECE, false, 1, 0.6f, 1},
        {39, FLOAT_SCALAR, PIECE, false, 1, 0.5f, 1.5f},
        {40, OTHER, PIECE, false, 1, 0.5f, 1.5f},
        {41, INT_SCALAR, PIECE, false, 1, 0.6f, 0},
        {42, FLOAT_SCALAR, PIECE, false, 1, 0.5f, 0.5f},
        {43, OTHER, PIECE, false, 1, 0.5f, 0.5f},
        // "=" into elements: piece with index piece, piece with index
        // variable, int and float variables with either index.
        {20, BYTE_ELEM, PIECE, false, 0, 300.7f, 44},
        {21, INT_ELEM, PIECE, false, 0, -2.7f, -2},
        {22, FLOAT_ELEM, PIECE, false, 0, -2.7f, -2.7f},
        {23, BYTE_ELEM, PIECE, true, 0, 65.9f, 65},
        {24, INT_ELEM, PIECE, true, 0, 9.9f, 9},
        {25, FLOAT_ELEM, PIECE, true, 0, 9.9f, 9.9f},
        {26, BYTE_ELEM, INT_VAR, false, 0, 257, 1},
        {27, INT_ELEM, INT_VAR, false, 0, -8, -8},
        {28, FLOAT_ELEM, INT_VAR, false, 0, -5, -5},
        {29, BYTE_ELEM, FLOAT_VAR, false, 0, 3.9f, 3},
        {30, INT_ELEM, FLOAT_VAR, false, 0, -2.7f, -2},
        {31, FLOAT_ELEM, FLOAT_VAR, false, 0, 0.25f, 0.25f},
        {32, BYTE_ELEM, INT_VAR, true, 0, 258, 2},
        {33, INT_ELEM, INT_VAR, true, 0, 12, 12},
        {34, FLOAT_ELEM, INT_VAR, true, 0, 3, 3},
        {35, BYTE_ELEM, FLOAT_VAR, true, 0, 7.5f, 7},
        {36, INT_ELEM, FLOAT_VAR, true, 0, -7.5f, -7},
        {37, FLOAT_ELEM, FLOAT_VAR, true, 0, -7.5f, -7.5f},
        // "+=" / "-=" into elements: a byte wraps modulo 256.
        {44, BYTE_ELEM, PIECE, false, 100, 200, 44},
        {45, INT_ELEM, PIECE, false, 10, 2.9f, 12},
        {46, FLOAT_ELEM, PIECE, false, 10, 2.5f, 12.5f},
        {47, BYTE_ELEM, PIECE, false, 10, 20, 246},
        {48, INT_ELEM, PIECE, false, 10, 2.9f, 8},
        {49, FLOAT_ELEM, PIECE, false, 10, 2.5f, 7.5f},
        {50, BYTE_ELEM, INT_VAR, false, 250, 10, 4},
        {51, INT_ELEM, INT_VAR, false, 10, 5, 15},
        {52, FLOAT_ELEM, INT_VAR, false, 0.5f, 2, 2.5f},
        {53, BYTE_ELEM, INT_VAR, false, 5, 10, 251},
        {54, INT_ELEM, INT_VAR, false, 10, 5, 5},
        {55, FLOAT_ELEM, INT_VAR, false, 0.5f, 2, -1.5f},
        {56, BYTE_ELEM, FLOAT_VAR, false, 1, 2.7f, 3},
        {57, INT_ELEM, FLOAT_VAR, false, 1, 2.7f, 3},
        {58, FLOAT_ELEM, FLOAT_VAR, false, 1, 2.5f, 3.5f},
        {59, BYTE_ELEM, FLOAT_VAR, false, 1, 2.7f, 255},
        {60, INT_ELEM, FLOAT_VAR, false, 1, 2.7f, -1},
        {61, FLOAT_ELEM, FLOAT_VAR, false, 1, 2.5f, -1.5f},
        // Structure members of element 1.
        {62, INT_MEMBER, PIECE, false, 0, -3.8f, -3},
        {63, FLOAT_MEMBER, PIECE, false, 0, -3.8f, -3.8f},
        {64, INT_MEMBER, PIECE, false, 4, 2.9f, 6},
        {65, FLOAT_MEMBER, PIECE, false, 4, 2.5f, 6.5f},
        {66, INT_MEMBER, PIECE, false, 4, 2.9f, 2},
        {67, FLOAT_MEMBER, PIECE, false, 4, 2.5f, 1.5f},
        {68, INT_MEMBER, INT_VAR, false, 0, 9, 9},
        {69, FLOAT_MEMBER, INT_VAR, false, 0, 9, 9},
        {70, INT_MEMBER, INT_VAR, false, 1, 9, 10},
        {71, FLOAT_MEMBER, INT_VAR, false, 0.5f, 9, 9.5f},
        {72, INT_MEMBER, INT_VAR, false, 1, 9, -8},
        {73, FLOAT_MEMBER, INT_VAR, false, 0.5f, 9, -8.5f},
        {74, INT_MEMBER, FLOAT_VAR, false, 0, -2.5f, -2},
        {75, FLOAT_MEMBER, FLOAT_VAR, false, 0, -2.5f, -2.5f},
        {76, INT_MEMBER, FLOAT_VAR, false, 1, 2.7f, 3},
        {77, FLOAT_MEMBER, FLOAT_VAR, false, 1, 2.5f, 3.5f},
        {78, INT_MEMBER, FLOAT_VAR, false, 1, 2.7f, -1},
        {79, FLOAT_MEMBER, FLOAT_VAR, false, 1, 2.5f, -1.5f},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE("slot " + std::to_string(r.slot));
        Fixture f(owner, r);
        if (r.value == NONE) f.o.tree = nullptr;
        array_fnops[r.slot](&f.o);
        EXPECT_EQ(f.Stored(r.target), r.stored);
        // Neighbouring elements and the other members stay.
        for (int k : {0, 1, 3}) {
            EXPECT_EQ(f.bytes[k], 0);
            EXPECT_EQ(f.ints[k], 0);
            EXPECT_EQ(f.floats[k], 0.0f);
        }
        for (int k : {0, 1, 2, 4, 5, 6, 7}) EXPECT_EQ(f.members[k], 0) << k;

        // An index outside the bound stores nothing.
        if (r.target >= BYTE_ELEM) {
            Fixture out(owner, r);
            g_index = out.bound;
            out.index_value = -1;
            array_fnops[r.slot](&out.o);
            Fixture untouched(owner, r);
            EXPECT_EQ(out.Stored(r.target), untouched.Stored(r.target));
        }
    }

    // "++" on the largest int wraps to the smallest.
    {
        Fixture f(owner, {11, INT_SCALAR, NONE, false, 0, 0, 0});
        f.int_cell = INT_MAX;
        array_fnops[11](&f.o);
        EXPECT_EQ(f.int_cell, INT_MIN);
        array_fnops[14](&f.o);
        EXPECT_EQ(f.int_cell, INT_MAX);
    }

    // Slots 17 and 18 leave the whole store to their piece.
    for (int slot : {17, 18}) {
        Fixture f(owner, {slot, slot == 17 ? INT_SCALAR : FLOAT_SCALAR, PIECE, false, 0, 0, 0});
        f.o.code = Piece(&StoresItself);
        if (slot == 17) g_self_int = &f.int_cell;
        else g_self_float = &f.float_cell;
        array_fnops[slot](&f.o);
        EXPECT_EQ(slot == 17 ? (float)f.int_cell : f.float_cell, slot == 17 ? 77.0f : 7.5f) << slot;
    }
}

}  // namespace script_handler_slot_tests
