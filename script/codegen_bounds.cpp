// Index checks of generated element accesses. Every read or store of an
// array element, a string character or a field of a structure element is
// preceded by one unsigned compare of the index with the variable's bound
// and a branch: an index outside the bound (a negative one included) reads 0
// and stores nothing, as the interpreter does.
#include <cstring>

#include "script/codegen_bytes.h"
#include "script/codegen_gen.h"
#include "script/script_internal.h"

// Index from its cell into eax (the upper half of rax cleared).
#define LOAD_INDEX LOAD_EAX_A
#define JAE_REL32 0x0F, 0x83, 0x00, 0x00, 0x00, 0x00

int code_indexcheck(uchar *dst, const int *index_cell, int limit) {
    static const uchar from_cell[] = {LOAD_INDEX, CMP_EAX_V, JAE_REL32, RET};
    static const uchar from_eax[] = {CMP_EAX_V, JAE_REL32, RET};
    int n = code_copy(dst, index_cell ? from_cell : from_eax);
    if (index_cell) code_patch64(dst, n, index_cell);
    code_patch32(dst, n, limit);
    return n;
}

int code_indexcheck_p(uchar *dst, const int *index_cell, const int *bound_cell) {
    // push rdx; movabs rdx, bound; cmp eax, [rdx]; pop rdx (the flags stay).
    static const uchar from_cell[] = {LOAD_INDEX, PUSH_RDX, MOV_RDX_A, 0x3B, 0x02, POP_RDX, JAE_REL32, RET};
    static const uchar from_eax[] = {PUSH_RDX, MOV_RDX_A, 0x3B, 0x02, POP_RDX, JAE_REL32, RET};
    int n = code_copy(dst, index_cell ? from_cell : from_eax);
    if (index_cell) code_patch64(dst, n, index_cell);
    code_patch64(dst, n, bound_cell);
    return n;
}

int code_jump32(uchar *dst) {
    static const uchar incode[] = {0xE9, 0x00, 0x00, 0x00, 0x00, RET};
    return code_copy(dst, incode);
}

int code_fldz(uchar *dst) {
    static const uchar incode[] = {0xD9, 0xEE, RET};
    return code_copy(dst, incode);
}

namespace codegen {

IndexBound NodeBound(Fonction *f, const OpNode *n, const Variable *v) {
    IndexBound b = {true, 0, nullptr};
    switch (n->kind) {
    case NODE_BUILTIN_INT_ELEM:
    case NODE_BUILTIN_FLOAT_ELEM: {
        long limit = f->translation && n->number >= 0 ? ScriptBuiltinBound(&f->translation[n->number]) : 0;
        if (limit > INT32_MAX) b.checked = false;
        else b.limit = (int32_t)limit;
        return b;
    }
    case NODE_LOCAL_CHAR:
    case NODE_GLOBAL_CHAR:
    case NODE_PARAM_CHAR:
    case NODE_PARAM_INT_ELEM:
    case NODE_PARAM_FLOAT_ELEM:
    case NODE_PARAM_MEMBER_INT:
    case NODE_PARAM_MEMBER_FLOAT:
        // A string's buffer and a parameter's binding change while the code
        // stands: the bound is read when the code runs.
        b.cell = v ? &v->bound : nullptr;
        if (!b.cell) b.limit = 0;
        return b;
    default: b.limit = v ? v->bound : 0; return b;
    }
}

static void PatchRel32(uchar *out, int jump_end, int target) {
    int32_t rel = target - jump_end;
    memcpy(out + jump_end - 4, &rel, 4);
}

int GuardOpen(uchar *out, int pos, const int *index_cell, const IndexBound &b, int *jump) {
    if (!b.checked) {
        *jump = -1;
        return pos;
    }
    pos += b.cell ? code_indexcheck_p(out + pos, index_cell, b.cell) : code_indexcheck(out + pos, index_cell, b.limit);
    *jump = pos;
    return pos;
}

int GuardElse(uchar *out, int pos, int jump, int *over) {
    if (jump < 0) {
        *over = -1;
        return pos;
    }
    pos += code_jump32(out + pos);
    *over = pos;
    PatchRel32(out, jump, pos);
    return pos;
}

void GuardEnd(uchar *out, int pos, int jump) {
    if (jump >= 0) PatchRel32(out, jump, pos);
}

}  // namespace codegen
