// Pieces, runs of native statements, native conditions and calls, and the
// executable region of a compiled function.
#include <cstdlib>
#include <cstring>

#include "script/codegen_gen.h"
#include "script/codegen_pieces.h"
#include "script/codegen_region.h"
#include "script/script_internal.h"
#include "script/script_native.h"

using namespace codegen;

namespace {
// Shared scratch for conditions and call statements. Its bytes last only until SetPiece or
// PlaceComplete copies them out, so two compilations must not overlap.
uchar coding[CODEGEN_SCRATCH_SIZE + CODEGEN_MARGIN];
}  // namespace

namespace codegen {

// Stores a heap copy of the code with a RET added. The size limit counts that RET, so the longest
// code accepted is CODEGEN_MAX_PIECE - 1 bytes. On failure the old piece and its size are
// untouched, because the old block is freed only after the copy is made.
bool SetPiece(NativeCode **piece, int16_t *size, const uchar *code, int len) {
    if (len < 0 || len + 1 > CODEGEN_MAX_PIECE) return false;
    NativeCode *p = (NativeCode *)malloc(len + 1);
    if (!p) return false;
    memcpy(p, code, len);
    p[len] = RET;
    free(*piece);
    *piece = p;
    *size = (int16_t)(len + 1);
    return true;
}

// Saves a statement's kind and jump so that BackToInterpreter can restore them; it has to run
// before either field is overwritten. The arrays are allocated at the first call, one entry per
// statement.
void Remember(Fonction *f, int index) {
    FonctionCodeGen &cg = f->CodegenCells();
    if (index < 0 || index >= f->nops) return;
    if (!cg.original_kinds) {
        cg.original_kinds = (uint8_t *)calloc(f->nops, 1);
        cg.original_jumps = (int16_t *)calloc(f->nops, sizeof(int16_t));
        if (!cg.original_kinds || !cg.original_jumps) return;
    }
    // A nonzero kind means the entry is taken. The first record wins, so a statement altered twice
    // still goes back to its interpreted form.
    if (cg.original_kinds[index]) return;
    cg.original_kinds[index] = f->ops[index].kind;
    cg.original_jumps[index] = f->ops[index].jump;
}

// The marks share the lifetime of the saved kinds: FreeOriginals drops them once the region is
// filled or given up. An index out of range or a failed allocation marks nothing.
void MarkMemoryForm(Fonction *f, int index) {
    FonctionCodeGen &cg = f->CodegenCells();
    if (index < 0 || index >= f->nops) return;
    if (!cg.memory_forms) cg.memory_forms = (uint8_t *)calloc(f->nops, 1);
    if (cg.memory_forms) cg.memory_forms[index] = 1;
}

// The caller's buffer needs room past len, as the copy between the result cells is appended in
// place. st->kind is not changed here.
void SetValuePiece(Fonction *f, int index, OperationScaned *st, uchar *code, int len) {
    // The handlers take the value from the function's result cell.
    len += code_floatfloatptr(code + len, &f->native_result, ResultSlot(f));
    Remember(f, index);
    if (!SetPiece(&st->code, &st->code_size, code, len)) return;
    st->jump = (int16_t)(index + 1);
    CodegenBreakRun(f);
}

// Places code that does a statement's whole work. When the statement directly follows the last one
// placed, its bytes are appended to the run's holder, so one call of the holder's piece executes
// the whole run; otherwise it becomes the holder of a new run.
void PlaceComplete(Fonction *f, int index, OperationScaned *st, const uchar *code, int len) {
    FonctionCodeGen &cg = f->CodegenCells();
    Remember(f, index);
    if (cg.last_generated == index - 1 && cg.run_holder >= 0 && cg.run_holder < f->nops) {
        OperationScaned *holder = &f->ops[cg.run_holder];
        int old = holder->code_size - 1;  // without its return byte
        // A run that would pass the piece limit is ended and a new one begun.
        if (holder->code && old >= 0 && old + len + 1 <= CODEGEN_MAX_PIECE) {
            // The holder's RET is overwritten and a single one ends the joined code. With a holder
            // of 41 bytes and len 25, old is 40 and the new block takes 66. If the allocation
            // fails, the holder stays valid and this statement keeps its kind.
            NativeCode *p = (NativeCode *)malloc(old + len + 1);
            if (!p) return;
            memcpy(p, holder->code, old);
            memcpy(p + old, code, len);
            p[old + len] = RET;
            free(holder->code);
            holder->code = p;
            holder->code_size = (int16_t)(old + len + 1);
            // The holder now continues after the newest merged statement: a holder at 4 that
            // absorbs 5 and 6 ends with jump 7.
            holder->jump = (int16_t)(index + 1);
            st->kind = TYPE_MERGED;
            // run_holder stays as it is, so the next statement is joined to the same holder.
            cg.last_generated = index;
            return;
        }
    }
    if (!SetPiece(&st->code, &st->code_size, code, len)) return;
    st->jump = (int16_t)(index + 1);
    st->kind = TYPE_OPGENERATED;
    cg.last_generated = index;
    cg.run_holder = index;
}

}  // namespace codegen

void CodegenStartFunction(Fonction *f) {
    f->CodegenCells().last_generated = CODEGEN_RUN_NONE;
    f->CodegenCells().run_holder = CODEGEN_RUN_NONE;
}

void CodegenBreakRun(Fonction *f) {
    f->CodegenCells().last_generated = CODEGEN_RUN_BROKEN;
    f->CodegenCells().run_holder = CODEGEN_RUN_BROKEN;
}

// Resets the per-piece state of the generators. It has to run before each piece is built, since
// the failed flag would otherwise carry over from an earlier one.
void InitGenCode(Fonction *f) {
    FonctionCodeGen &cg = f->CodegenCells();
    cg.condition_cursor = 0;
    cg.int_cursor = 0;
    cg.float_cursor = 0;
    cg.x87_depth = 0;
    cg.failed = false;
}

// Replaces the statement's piece with a zeroed buffer. A size of 0 still allocates one byte, while
// code_size records 0.
void InitAsmCode(Fonction *f, OperationScaned *st, int size) {
    free(st->code);
    st->code = (NativeCode *)calloc(size > 0 ? size : 1, 1);
    st->code_size = (int16_t)size;
    InitGenCode(f);
}

// Same as InitAsmCode, for the second piece of the statement.
void InitAsmCodeSto(Fonction *f, OperationScaned *st, int size) {
    free(st->code2);
    st->code2 = (NativeCode *)calloc(size > 0 ? size : 1, 1);
    st->code2_size = (int16_t)size;
    InitGenCode(f);
}

// Builds the test with both successors, the next statement and st->jump, handed to the generator;
// a negative jump is passed as 0. A false return leaves st->kind alone, so the condition stays as
// it was.
bool CodegenCondition(Fonction *f, int index, OperationScaned *st) {
    if (f->target_mode < 1 || !f->native_ok || !st->tree) return false;
    InitGenCode(f);
    int len = IntCodeOpTreeBoolean(f, coding, 0, st->tree, index + 1, st->jump >= 0 ? st->jump : 0);
    if (f->CodegenCells().failed) return false;
    Remember(f, index);
    if (!SetPiece(&st->code, &st->code_size, coding, len)) return false;
    st->kind = TYPE_CONDITIONCODE;
    return true;
}

// Compiles the arguments first, then the call if the callee is a host function. Callees with
// reference parameters are refused.
bool CodegenCallStatement(Fonction *f, int index, OperationScaned *st, Fonction *callee) {
    if (!callee || !st->tree || callee->ref_params) return false;
    InitGenCode(f);
    int len = BasicFloatCompileNodeParamsFonctions(f, coding, 0, callee, st->tree->link);
    // For this kind the piece holds only the argument code, with no call emitted. It gets its own
    // kind and does not join a run.
    if (callee->host_kind == 0) {
        if (f->CodegenCells().failed) return false;
        Remember(f, index);
        if (!SetPiece(&st->code, &st->code_size, coding, len)) return false;
        st->kind = TYPE_ACTIONCODE;
        return true;
    }
    if (callee->host_kind == 1 && callee->host_int) {
        len += code_addcall(coding + len, (const void *)callee->host_int, callee->params);
    } else if (callee->host_kind == 2 && callee->host_float) {
        // The float result leaves the x87 stack as the call found it.
        len += code_addcallfloat(coding + len, (const void *)callee->host_float, callee->params);
        len += code_fstp(coding + len, ResultSlot(f));
    } else {
        return false;
    }
    if (f->CodegenCells().failed) return false;
    PlaceComplete(f, index, st, coding, len);
    // PlaceComplete returns nothing, so success is read from the kind it sets.
    return st->kind == TYPE_OPGENERATED || st->kind == TYPE_MERGED;
}

static void FreeOriginals(FonctionCodeGen &cg) {
    free(cg.original_kinds);
    free(cg.original_jumps);
    free(cg.memory_forms);
    cg.original_kinds = nullptr;
    cg.original_jumps = nullptr;
    cg.memory_forms = nullptr;
}

// Every statement made native goes back to the interpreter.
static void BackToInterpreter(Fonction *f) {
    // Frees each piece on its own, so the pointers must be heap blocks or null, never addresses
    // inside the region.
    FonctionCodeGen &cg = f->CodegenCells();
    for (int i = 0; i < f->nops; i++) {
        OperationScaned *st = &f->ops[i];
        free(st->code);
        free(st->code2);
        free(st->block_code);
        st->code = st->code2 = st->block_code = nullptr;
        st->code_size = st->code2_size = 0;
        st->block_size = 0;
        // A zero entry marks a statement that Remember never recorded; its kind and jump are left
        // alone.
        if (cg.original_kinds && cg.original_kinds[i]) {
            st->kind = cg.original_kinds[i];
            st->jump = cg.original_jumps[i];
            // An assignment gets the interpreted handler back.
            if (st->kind == TYPE_OPERATION) {
                f->SetCodePointer(st);
                // A handler index of 80 or more falls back to entry 2 of the table.
                st->handler = array_fnops[st->handler_index < 80 ? st->handler_index : 2];
            }
        }
    }
    free(cg.whole_int);
    free(cg.whole_float);
    cg.whole_int = cg.whole_float = nullptr;
    cg.whole_int_size = cg.whole_float_size = 0;
    FreeOriginals(cg);
}

// Moves the finished pieces from their separate heap blocks into one executable region and points
// the statements at the copies. If the region cannot be opened or sealed, the function returns to
// its interpreted form and the result is false.
bool CodegenFillRegion(Fonction *f) {
    FonctionCodeGen &cg = f->CodegenCells();
    CodegenBuildLoops(f);
    CodegenBuildWhole(f);
    // Loop and whole pieces start on a boundary of kLoopPieceAlign bytes,
    // which their loops' own placement counts from.
    int total = 0;
    // The total reserves the worst padding for each aligned piece: with an alignment of 32, a
    // piece of 100 bytes counts as 131.
    for (int p : {cg.whole_int_size, cg.whole_float_size})
        if (p) total += p + kLoopPieceAlign - 1;
    for (int i = 0; i < f->nops; i++)
        total += f->ops[i].code_size + f->ops[i].code2_size +
                 (f->ops[i].block_size ? f->ops[i].block_size + kLoopPieceAlign - 1 : 0);
    if (total == 0) {
        FreeOriginals(cg);
        return true;
    }
    if (!CodeRegionOpen(&cg, total)) {
        BackToInterpreter(f);
        return false;
    }
    // The statements' pieces in statement order without gaps, then the
    // loop pieces, then the whole-function pieces.
    for (int pass = 0; pass < 2; pass++)
        for (int i = 0; i < f->nops; i++) {
            OperationScaned *st = &f->ops[i];
            NativeCode **pieces[3] = {&st->code, &st->code2, &st->block_code};
            int32_t sizes[3] = {st->code_size, st->code2_size, st->block_size};
            // Pass 0 copies code and code2 unaligned; pass 1 copies only block_code, aligned.
            for (int p = pass ? 2 : 0; p < (pass ? 3 : 2); p++) {
                if (!*pieces[p]) continue;
                uint8_t *at = CodeRegionAppend(&cg, *pieces[p], sizes[p], pass ? kLoopPieceAlign : 1);
                free(*pieces[p]);
                *pieces[p] = at;
            }
        }
    uint8_t **wholes[2] = {&cg.whole_int, &cg.whole_float};
    const int32_t whole_sizes[2] = {cg.whole_int_size, cg.whole_float_size};
    for (int p = 0; p < 2; p++) {
        if (!*wholes[p]) continue;
        uint8_t *at = CodeRegionAppend(&cg, *wholes[p], whole_sizes[p], kLoopPieceAlign);
        free(*wholes[p]);
        *wholes[p] = at;
    }
    if (!CodeRegionSeal(&cg)) {
        // By now the pointers lead into the region and their heap blocks are gone. They are
        // cleared first so that BackToInterpreter does not pass region addresses to free.
        for (int i = 0; i < f->nops; i++) f->ops[i].code = f->ops[i].code2 = f->ops[i].block_code = nullptr;
        cg.whole_int = cg.whole_float = nullptr;
        CodeRegionRelease(&cg);
        BackToInterpreter(f);
        return false;
    }
    FreeOriginals(cg);
    f->code_region = cg.region;
    f->code_region_size = cg.region_size;
    return true;
}

// Piece pointers are cleared rather than freed because they point into the region, which is
// released as a whole. A function without ops or without codegen state is accepted.
void CodegenReleaseRegion(Fonction *f) {
    for (int i = 0; i < f->nops && f->ops; i++) {
        f->ops[i].code = f->ops[i].code2 = f->ops[i].block_code = nullptr;
        f->ops[i].code_size = f->ops[i].code2_size = 0;
        f->ops[i].block_size = 0;
    }
    if (f->codegen_state) {
        f->codegen_state->whole_int = f->codegen_state->whole_float = nullptr;
        f->codegen_state->whole_int_size = f->codegen_state->whole_float_size = 0;
        CodeRegionRelease(f->codegen_state);
        FreeOriginals(*f->codegen_state);
    }
    f->code_region = nullptr;
    f->code_region_size = 0;
}

// Adapts FGenCode to the hook table by turning the int flag into a bool.
static void AssignmentHook(Fonction *f, int i, OperationScaned *o, int target_form, int register_ok) {
    FGenCode(f, i, o, target_form, register_ok != 0);
}

// Native code is on from the start of every program that compiles scripts.
ScriptNativeHooks script_native_hooks = {AssignmentHook, CodegenCondition, CodegenCallStatement, CodegenBreakRun,
                                         CodegenStartFunction};
std::atomic<bool> script_native_code_enabled(true);

// The hooks are filled in even when enabled is false; only the flag differs.
void CodegenInstall(bool enabled) {
    script_native_hooks = {AssignmentHook, CodegenCondition, CodegenCallStatement, CodegenBreakRun,
                           CodegenStartFunction};
    script_native_code_enabled.store(enabled);
}
