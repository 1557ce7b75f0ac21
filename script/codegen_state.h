// Per-function state of the native code generator: temporaries, code
// buffers, cursors and run trackers. Embedded in every Fonction.
#pragma once

#include <cstdint>

const int CODEGEN_INT_TEMPS = 64;
const int CODEGEN_FLOAT_TEMPS = 128;
const int CODEGEN_FLAG_BYTES = 256;
const int CODEGEN_X87_SAVES = 8;
// Float temporary used as an int cell for a host call's int result pushed on
// the x87 stack.
const int CODEGEN_CALL_RESULT_TEMP = 63;
// Before the first statement and after a break in the run of native code.
const int CODEGEN_RUN_NONE = -666;
const int CODEGEN_RUN_BROKEN = -1;

struct FonctionCodeGen {
    // Cells of generated code; they keep their addresses for the life of the
    // function. Float temporary 0 is the result slot.
    int32_t int_temps[CODEGEN_INT_TEMPS] = {};
    float float_temps[CODEGEN_FLOAT_TEMPS] = {};
    uint8_t flags[CODEGEN_FLAG_BYTES] = {};  // one-byte results of condition code
    // x87 register values kept at full precision across a host call.
    alignas(16) uint8_t x87_saves[CODEGEN_X87_SAVES][16] = {};

    // Cursors of the piece being generated.
    int32_t condition_cursor = 0;
    int32_t int_cursor = 0;
    int32_t float_cursor = 0;
    int32_t x87_depth = 0;  // values the register form holds on the x87 stack
    // Set when the piece would pass a limit or needs a form that has no
    // native code; the statement then stays with the interpreter.
    bool failed = false;

    // Run of consecutive native statements sharing one piece.
    int32_t last_generated = CODEGEN_RUN_NONE;  // statement generated last
    int32_t run_holder = CODEGEN_RUN_NONE;      // statement holding the piece

    // Executable region holding every piece of the function.
    uint8_t *region = nullptr;
    int32_t region_size = 0;      // bytes of code in it
    int32_t fill_position = 0;    // bytes copied so far while filling
    int32_t region_capacity = 0;  // bytes mapped

    // Kinds and jump indexes of the statements made native, kept until the
    // region is filled so that they can go back to the interpreter.
    uint8_t *original_kinds = nullptr;
    int16_t *original_jumps = nullptr;
    // Assignments whose value took the memory form (one byte a statement,
    // made with the kinds above): the loop pieces re-emit only statements of
    // the register form.
    uint8_t *memory_forms = nullptr;

    // Pieces that run the whole function for an int and a float run (in
    // the region), or null; and the nested runs a run of them may still
    // start, set when the interpreter hands a run over.
    uint8_t *whole_int = nullptr;
    uint8_t *whole_float = nullptr;
    int32_t whole_int_size = 0;
    int32_t whole_float_size = 0;
    int32_t runs_left = 0;
    // Reciprocals of the power-of-two divisors that the loop and whole
    // pieces multiply by instead of dividing.
    float reciprocals[32] = {};
    int32_t reciprocal_count = 0;
};
