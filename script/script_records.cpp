// Construction of the script records and the statement-kind names.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#ifdef __linux__
#include <sys/mman.h>
#endif

#include "core/keyword_reader.h"
#include "core/zero_block.h"
#include "script/program_release_watch.h"
#include "script/script_diag.h"
#include "script/script_internal.h"
#include "script/script_strings.h"
#include "script/script_types.h"

// Builds and tears down the records a script program is made of: the program, its functions, their
// variables, the structure types and the expression nodes. A Program reads the built-in vector and
// matrix types first; functions are then appended to its linked list, and declarations fill slots
// in variable arrays, with zeroed heap storage for arrays and structures. The declaration methods
// of a function take over the heap name they are given and return the variable count, which stays
// unchanged when a declaration is refused. Program::Release goes the other way: functions first,
// then the block holding annex records and names, then the script's own structures and globals.
const char *types_op[TYPE_COUNT] = {
    "",
    "TYPE_OPERATION",
    "TYPE_CONDITION",
    "TYPE_RETOUR",
    "TYPE_ACTION",
    "TYPE_FINCONDITION",
    "TYPE_FOR",
    "TYPE_NEXT",
    "TYPE_SWITCH",
    "TYPE_BREAK",
    "TYPE_CASE",
    "TYPE_ENDSWITCH",
    "TYPE_ELSE",
    "TYPE_WHILE",
    "TYPE_ENDWHILE",
    "TYPE_NEXTFAST",
    "TYPE_OPGENERATED",
    "TYPE_CONDITIONQ",
    "TYPE_CONDITIONQF",
    "TYPE_ENDWHILEQ",
    "TYPE_ENDWHILEQF",
    "TYPE_WHILEQ",
    "TYPE_WHILEQF",
    "TYPE_FORFAST",
    "TYPE_MERGED",
    "TYPE_CONDITIONCODE",
    "TYPE_ACTIONREC",
    "TYPE_ACTIONCODE",
    "TYPE_ACTIONCODEVOID",
    "TYPE_ACTIONCODELINK",
    "TYPE_OPERATIONOLD",
    "TYPE_FORFASTFIXED",
    "TYPE_NEXTFASTFIXED",
};

// The -1 in struct_type and size means "no structure type" and "no size"; StorageBytes reads both
// as zero bytes. owns_storage starts at 1, so blocks attached later are freed by release() unless
// someone clears it.
Variable::Variable()
    : kind(0), struct_type(-1), name(nullptr), int_value(0), float_value(0.0f),
      string_value(nullptr), initial_int(0), initial_float(0.0f), int_storage(nullptr),
      float_storage(nullptr), initial_data(nullptr), initial_bytes(0), size(-1),
      owns_storage(1), dim2(0), line(0), bound(0) {}

// Allocates nothing: locals stays null, which LocalsFull treats as full, so no variable can be
// declared until the array is attached. native_enabled is the one field that starts nonzero.
Fonction::Fonction() {
    translation = nullptr;
    classes = nullptr;
    name = nullptr;
    return_kind = 0;
    nvars = 0;
    nops = 0;
    ops = nullptr;
    locals = nullptr;
    nparams = 0;
    structures = nullptr;
    nstructures = nullptr;
    globals = nullptr;
    nglobals = 0;
    host_int = nullptr;
    host_float = nullptr;
    host_kind = 0;
    context_ints = nullptr;
    context_floats = nullptr;
    context = nullptr;
    next = nullptr;
    first = nullptr;
    extra_tree = nullptr;
    function_table = nullptr;
    program = nullptr;
    progress = nullptr;
    compiled_flag = 0;
    ref_params = 0;
    param_text = nullptr;
    param_text_used = 0;
    recursive = 0;
    plain_frame = 0;
    saved_locals = nullptr;
    saved_params = nullptr;
    depth = 0;
    native_enabled = 1;
    native_ok = 0;
    target_mode = 0;
    valid = 0;
    uses_string_fn = 0;
    native_result = 0.0f;
    store_value = 0.0f;
    store_index = 0;
    code_region = nullptr;
    code_region_size = 0;
    codegen_state = nullptr;
}

// The zeroed allocation leaves the child links and text null, so a half-built node can already be
// handed to FreeOpNode.
OpNode *NewOpNode() {
    OpNode *node = (OpNode *)calloc(1, sizeof(OpNode));
    node->kind = NODE_UNSET;
    return node;
}

// Frees the node, its text and everything reachable through its four links. Each node must have a
// single parent, since a shared one would be freed twice. The recursion goes as deep as the
// longest chain of links.
void FreeOpNode(OpNode *node) {
    if (!node) return;
    FreeOpNode(node->link2);
    FreeOpNode(node->link);
    FreeOpNode(node->operand1);
    FreeOpNode(node->operand2);
    free(node->text);
    free(node);
}

// ---------------------------------------------------------------------------
// Variables

void Variable::release() {
    if (owns_storage) {
        // A structure has both pointers on one block (see AllocStruct), so the float pointer is
        // freed only when it differs from the int one.
        if (float_storage && (void *)float_storage != (void *)int_storage) free(float_storage);
        free(int_storage);
        int_storage = nullptr;
        float_storage = nullptr;
    }
    // Only a string with a positive size is freed. One declared through NewVar2 starts with size
    // -1, so its text is left alone here.
    if (kind == VAR_STRING && size > 0) free(string_value);
    size = -1;
    bound = 0;
    free(name);
    free(initial_data);
    initial_bytes = 0;
    initial_data = nullptr;
    name = nullptr;
    string_value = nullptr;
}

// Counterpart of release() for copies made by DUPLICATEVARS: name and initial_data are shared with
// the source variable, so they are dropped without being freed. Only the storage block belongs to
// the copy.
void Variable::releaseNoName() {
    if (owns_storage) {
        if (float_storage && (void *)float_storage != (void *)int_storage) free(float_storage);
        free(int_storage);
        int_storage = nullptr;
        float_storage = nullptr;
    }
    size = -1;
    bound = 0;
    name = nullptr;
    initial_data = nullptr;
    initial_bytes = 0;
    string_value = nullptr;
}

// Resets the live values and the bound only; storage pointers, sizes and the initial_ values stay
// as they are.
static void ClearValues(Variable *v) {
    v->int_value = 0;
    v->float_value = 0.0f;
    v->string_value = nullptr;
    v->bound = 0;
}

// ---------------------------------------------------------------------------
// Structure types

void UDStructure::Free() {
    free(name);
    name = nullptr;
    // Walks the whole array rather than nfields, which relies on unused entries being null.
    // nfields and byte_size are not reset here; Program::Release does that itself when the record
    // is to be reused.
    for (int i = 0; i < SCRIPT_MAX_FIELDS; i++) {
        free(field_names[i]);
        field_names[i] = nullptr;
    }
    program = nullptr;
}

// Returns the field's position in the field arrays, not its offset in the data; that is
// field_offsets at this position. With duplicate names the first one wins, and an unknown name is
// reported and gives -1.
int UDStructure::GetPtr(const char *field_name) {
    for (int i = 0; i < nfields; i++)
        if (field_names[i] && strcmp(field_names[i], field_name) == 0) return i;
    AddDebug("unknown field value...", field_name);
    return -1;
}

int UDStructure::GetType(const char *field_name) {
    for (int i = 0; i < nfields; i++)
        if (field_names[i] && strcmp(field_names[i], field_name) == 0) return field_types[i];
    AddDebug("unknown field value...", field_name);
    return -1;
}

// Takes over field_name, also on failure, when it is reported first and then freed.
void UDStructure::NewData(char *field_name, int type, int length) {
    if (nfields >= SCRIPT_MAX_FIELDS) {
        AddDebug("Maximum number of fields.", field_name);
        free(field_name);
        return;
    }
    field_names[nfields] = field_name;
    field_types[nfields] = (uint8_t)type;
    field_lengths[nfields] = length;
    // Offsets count 4-byte cells, not bytes, and are taken before byte_size grows. A float, an int
    // array of 5 and another float get offsets 0, 1 and 6, and byte_size ends at 28.
    field_offsets[nfields] = byte_size / 4;
    nfields++;
    if (type == FIELD_INT || type == FIELD_FLOAT) byte_size += 4;
    else if (type == FIELD_INT_ARRAY || type == FIELD_FLOAT_ARRAY) byte_size += 4 * length;
}

void UDStructure::NewDataStruct(char *field_name, int type_index, int length) {
    if (nfields >= SCRIPT_MAX_FIELDS) {
        AddDebug("Maximum number of fields.", field_name);
        free(field_name);
        return;
    }
    field_names[nfields] = field_name;
    // The structure's index is folded into the type code, so a code of FIELD_STRUCT_BASE or more
    // names a nested type. The sum has to fit in the 8 bits of field_types.
    field_types[nfields] = (uint8_t)(FIELD_STRUCT_BASE + type_index);
    field_lengths[nfields] = length;
    field_offsets[nfields] = byte_size / 4;
    nfields++;
}

// ---------------------------------------------------------------------------
// Function variables

static bool LocalsFull(Fonction *f, const char *context) {
    // A function without a locals array counts as full, so callers may index locals as soon as
    // this returns false.
    if (f->nvars < SCRIPT_MAX_LOCALS && f->locals) return false;
    AddDebug("Maximum number of variables.", context);
    return true;
}

// Prepares the next free slot but does not count it: the caller raises nvars once the variable is
// complete. The slot is overwritten without a release, so it must not own anything. The name
// pointer is kept, not copied.
static Variable *NextLocal(Fonction *f, char *var_name, int kind) {
    Variable *v = &f->locals[f->nvars];
    *v = Variable();
    v->name = var_name;
    v->kind = kind;
    v->line = (int16_t)position_in_script_debug;
    ClearValues(v);
    return v;
}

// The new variable's index is the returned count minus one. A refusal returns the old count, so a
// caller can tell the two apart only by comparing with the count before the call.
int Fonction::NewVar(char *var_name, int kind) {
    if (LocalsFull(this, name)) {
        free(var_name);
        return nvars;
    }
    Variable *v = NextLocal(this, var_name, kind);
    v->initial_int = 0;
    v->initial_float = 0.0f;
    return ++nvars;
}

static void AllocArray(Variable *v, int kind, int dim1, int dim2) {
    // Multiplied as size_t so that large dimensions do not overflow int. A 3 by 4 array gives 12
    // elements, a 48-byte block, size 3, dim2 4 and bound 12. A one-dimensional array has to come
    // with dim2 1, because 0 makes the count 0.
    size_t count = (size_t)dim1 * (size_t)dim2;
    // An empty array still gets one 4-byte element, so its storage pointer does not depend on what
    // calloc does with a size of zero.
    void *block = calloc(count ? count : 1, 4);
    // Any kind other than VAR_INT_ARRAY lands in float_storage, and the other pointer stays null.
    if (kind == VAR_INT_ARRAY) v->int_storage = (int32_t *)block;
    else v->float_storage = (float *)block;
    v->size = (int16_t)dim1;
    v->dim2 = (int16_t)dim2;
    v->bound = (int32_t)count;
}

int Fonction::NewVar1(char *var_name, int kind, int dim1, int dim2) {
    if (LocalsFull(this, var_name)) {
        free(var_name);
        return nvars;
    }
    Variable *v = NextLocal(this, var_name, kind);
    AllocArray(v, kind, dim1, dim2);
    return ++nvars;
}

// nstructures points to the count instead of holding it, so types added after the function was
// linked to the table are found too.
int Fonction::StructureIndex(const char *type_name) {
    if (!structures || !nstructures) return -1;
    for (int i = 0; i < *nstructures; i++)
        if (structures[i].name && strcmp(structures[i].name, type_name) == 0) return i;
    return -1;
}

static void AllocStruct(Variable *v, UDStructure *type, int type_index, int count) {
    size_t bytes = (size_t)count * (size_t)type->byte_size;
    // A field named without an index is element 0's, also in an array of no
    // elements: the block always holds one element.
    size_t block_bytes = count > 0 ? bytes : (size_t)type->byte_size;
    void *block = calloc(block_bytes ? block_bytes : 4, 1);
    v->kind = VAR_STRUCT;
    v->struct_type = type_index;
    // For structures this field holds the element count, not bytes; StorageBytes multiplies it by
    // the type's byte_size. Three elements of a 12-byte type give initial_bytes 3, size 36 and
    // bound 3.
    v->initial_bytes = (int16_t)count;
    v->size = (int16_t)bytes;
    v->bound = count;
    // Both pointers address the same block, so int and float fields can be reached with one cell
    // offset. release() compares them to free the block once.
    v->int_storage = (int32_t *)block;
    v->float_storage = (float *)block;
    v->initial_int = 0;
    v->initial_float = 0.0f;
}

int Fonction::NewVar2(char *var_name, int kind, float float_value, int int_value, char *text) {
    if (LocalsFull(this, var_name)) {
        free(var_name);
        return nvars;
    }
    Variable *v = NextLocal(this, var_name, kind);
    // Must follow NextLocal, which zeroes the live values. The initial_ copies keep the declared
    // value apart from later changes to the live one.
    v->int_value = v->initial_int = int_value;
    v->float_value = v->initial_float = float_value;
    v->string_value = text;
    return ++nvars;
}

// A local of the built-in structure type `type` (0 vector, 1 matrix).
static int NewBuiltInStructLocal(Fonction *f, char *var_name, int type) {
    // A missing structure table is refused without a message; only LocalsFull reports. The order
    // of the tests matters, since the table is indexed below.
    if (!f->structures || LocalsFull(f, var_name)) {
        free(var_name);
        return f->nvars;
    }
    Variable *v = NextLocal(f, var_name, VAR_STRUCT);
    AllocStruct(v, &f->structures[type], type, 1);
    return ++f->nvars;
}

int Fonction::NewVecteur(char *var_name) { return NewBuiltInStructLocal(this, var_name, 0); }

int Fonction::NewMatrice(char *var_name) { return NewBuiltInStructLocal(this, var_name, 1); }

int Fonction::NewStruct(char *var_name, const char *type_name, int count) {
    return NewStruct1(var_name, type_name, count, 0);
}

// dim2 0: a single structure or an array of one dimension, of dim1 elements.
int Fonction::NewStruct1(char *var_name, const char *type_name, int dim1, int dim2) {
    int t = StructureIndex(type_name);
    if (t < 0) {
        AddDebug("unknown structure type...", type_name);
        free(var_name);
        return nvars;
    }
    // With dim2 0 the count is dim1 alone; a 3 by 4 array of structures becomes 12 elements in one
    // block.
    const int count = dim2 > 0 ? dim1 * dim2 : dim1;
    if (ScriptStructureTooLarge(count, structures[t])) {
        // The message reads var_name, so it has to come before the free.
        AddDebug("array too large...", var_name);
        free(var_name);
        return nvars;
    }
    if (LocalsFull(this, var_name)) {
        free(var_name);
        return nvars;
    }
    Variable *v = NextLocal(this, var_name, VAR_STRUCT);
    AllocStruct(v, &structures[t], t, count);
    if (dim2 > 0) {
        // Replaces the byte total that AllocStruct put in size with the first dimension. The total
        // element count survives in initial_bytes and bound, so StorageBytes still gives the full
        // block.
        v->size = (int16_t)dim1;
        v->dim2 = (int16_t)dim2;
    }
    return ++nvars;
}

// Appends the text and its terminator to param_text and returns a pointer into that buffer.
// Storing "ab" and then "c" puts them at offsets 0 and 3 and leaves param_text_used at 5. The
// buffer must already be allocated with room for the text. The result must not be freed on its
// own, and it dies when Release() frees param_text.
char *Fonction::NewStringP(const char *text) {
    size_t n = strlen(text);
    char *at = param_text + param_text_used;
    memcpy(at, text, n + 1);
    param_text_used += (int32_t)n + 1;
    return at;
}

// The old name is freed before the new one is copied, so text must not point into it. The old name
// must also come from the heap, which rules out one stored by AnnexBlockText.
void Fonction::InitName(const char *text) {
    free(name);
    name = rs_strdup(text);
}

// Bytes of the whole storage of an array or structure variable.
static size_t StorageBytes(Fonction *f, Variable *v) {
    // Negative sizes count as zero and a missing second dimension as 1, so an unset variable
    // yields 0 bytes instead of a huge unsigned number. A 3 by 4 array yields 48.
    if (v->kind == VAR_INT_ARRAY || v->kind == VAR_FLOAT_ARRAY)
        return (size_t)(v->size > 0 ? v->size : 0) * (size_t)(v->dim2 > 0 ? v->dim2 : 1) * 4;
    if (v->kind == VAR_STRUCT && f->structures && v->struct_type >= 0)
        return (size_t)(v->initial_bytes > 0 ? v->initial_bytes : 0) *
               (size_t)f->structures[v->struct_type].byte_size;
    return 0;
}

// Copies live values and storage contents, not dimensions, names or string_value. The byte count
// comes from the source, so the target's block must be at least as large, as one made from it by
// DUPLICATEVARS is.
void Fonction::VARSCOPY(Variable *target, Variable *source) {
    target->int_value = source->int_value;
    target->float_value = source->float_value;
    size_t bytes = StorageBytes(this, source);
    if (!bytes) return;
    if (source->kind == VAR_FLOAT_ARRAY) {
        if (target->float_storage && source->float_storage)
            memcpy(target->float_storage, source->float_storage, bytes);
    } else if (target->int_storage && source->int_storage) {
        memcpy(target->int_storage, source->int_storage, bytes);
    }
}

// Makes a variable of the same shape with its own zeroed storage; the contents are not copied,
// which is the work of VARSCOPY. name and initial_data are shared with the source, so the copy has
// to be dropped with releaseNoName(). string_value is left null. Storage the target already had is
// not freed first.
void Fonction::DUPLICATEVARS(Variable *target, Variable *source) {
    *target = Variable();
    target->kind = source->kind;
    target->struct_type = source->struct_type;
    target->name = source->name;
    target->int_value = source->int_value;
    target->float_value = source->float_value;
    target->initial_int = source->initial_int;
    target->initial_float = source->initial_float;
    target->size = source->size;
    target->dim2 = source->dim2;
    target->initial_data = source->initial_data;
    target->initial_bytes = source->initial_bytes;
    target->bound = source->bound;
    size_t bytes = StorageBytes(this, source);
    // The extra 4 bytes keep the request above zero when the source is empty.
    if (source->kind == VAR_INT_ARRAY) target->int_storage = (int32_t *)calloc(bytes + 4, 1);
    else if (source->kind == VAR_FLOAT_ARRAY) target->float_storage = (float *)calloc(bytes + 4, 1);
    else if (source->kind == VAR_STRUCT) {
        target->int_storage = (int32_t *)calloc(bytes + 4, 1);
        target->float_storage = (float *)target->int_storage;
    }
    target->owns_storage = 1;
}

void Fonction::PUSH() { ScriptPushFrame(this); }

void Fonction::POP() { ScriptPopFrame(this); }

void Fonction::Release() {
    // With a nonzero host_kind the variables' contents, the statement texts and the native region
    // are left alone; the arrays and the name are still freed below.
    if (host_kind == 0) {
        // Runs while nvars and locals are still set; delete[] further down only removes the array
        // itself.
        for (int i = 0; i < nvars; i++) locals[i].release();
        if (recursive) {
            if (saved_locals)
                for (int i = 0; i < SCRIPT_MAX_RECURSION * nvars; i++) saved_locals[i].releaseNoName();
            delete[] saved_locals;
            delete[] saved_params;
            saved_locals = nullptr;
            saved_params = nullptr;
            recursive = 0;
            plain_frame = 0;
            depth = 0;
        }
        for (int i = 0; i < nops; i++) {
            OperationScaned *o = &ops[i];
            o->code_size = o->code2_size = 0;
            // The code pointers are only cleared, not freed one by one; the function's native
            // region is released as a whole after the loop.
            o->code = o->code2 = o->block_code = nullptr;
            o->block_size = 0;
            free(o->target);
            free(o->op);
            free(o->expression);
            free(o->extra);
            free(o->flat);
            o->target = o->op = o->expression = o->extra = nullptr;
            o->flat = nullptr;
        }
        ReleaseNativeRegion(this);
    }
    free(param_text);
    param_text = nullptr;
    param_text_used = 0;
    function_table = nullptr;
    // Diagnostics never name a function that is gone.
    if (function_in_script_debug == name) function_in_script_debug = nullptr;
    // A name inside the annex block must have been set to null by ReleaseFunction before this
    // point, since it is not a heap pointer.
    free(name);
    name = nullptr;
    // ops is raw C memory, while locals is a C++ array; the two kinds of release must not be
    // swapped.
    free(ops);
    delete[] locals;
    ops = nullptr;
    locals = nullptr;
    nops = nvars = 0;
    compiled_flag = 0;
    ref_params = 0;
}

// ---------------------------------------------------------------------------
// Program

static const char kVectorText[] = "{\nfloat x;\nfloat y;\nfloat z;\n}\n";
// The first digit runs fastest, so the elements are listed column by column: a12 comes fifth,
// after a41.
static const char kMatrixText[] =
    "{\nfloat a11;\nfloat a21;\nfloat a31;\nfloat a41;\nfloat a12;\nfloat a22;\nfloat a32;\nfloat "
    "a42;\nfloat a13;\nfloat a23;\nfloat a33;\nfloat a43;\nfloat a14;\nfloat a24;\nfloat a34;\nfloat "
    "a44;\n}\n";

Program::Program() {
    // When this returns true the clearing is skipped; otherwise both tables are zeroed here. Later
    // code relies on null names in unused structure fields.
    if (!ZeroBlockTake(this)) {
        memset(function_table, 0, sizeof(function_table));
        memset(structures, 0, sizeof(structures));
    }
    loop = open = close = first = nullptr;
    last_function = nullptr;
    translation = nullptr;
    classes = nullptr;
    local_capacity = SCRIPT_MAX_LOCALS;
    global_capacity = SCRIPT_MAX_GLOBALS;
    op_capacity = SCRIPT_MAX_OPS;
    // Allocated once for the life of the Program: Release() resets the slots but keeps the array,
    // and only the destructor deletes it.
    globals = new Variable[SCRIPT_MAX_GLOBALS];
    nglobals = 0;
    annex_block = nullptr;
    annex_block_mapped = annex_text_used = 0;
    annex_block_size = annex_block_used = 0;
    // Slots 0 and 1 are fixed for vector and matrix. NewVecteur and NewMatrice use these indexes
    // directly, and Release() starts freeing at 2 so that a released Program can take a new
    // script.
    nstructures = 2;
    VirtualTextFile source;
    source.OpenString(kVectorText);
    structures[0].ReadStructureFromFile("vector", &source, this);
    source.OpenString(kMatrixText);
    structures[1].ReadStructureFromFile("matrix", &source, this);
    source.Close();
}

static void FreeAnnexBlock(Fonction *block, size_t mapped);

void *Program::operator new(size_t size) { return ZeroBlockNew(size); }

void Program::operator delete(void *p) noexcept { ZeroBlockDelete(p); }

// Does not walk the functions; Release() does, and belongs before destruction when there are any.
// After it the annex block is null and nglobals is 0, which leaves the globals array and the two
// built-in structures to free.
Program::~Program() {
    TellProgramRelease(this);
    for (int i = 0; i < nglobals; i++) globals[i].release();
    delete[] globals;
    FreeAnnexBlock(annex_block, annex_block_mapped);
    // The records past the count own nothing: a definition that fails to
    // read frees its record at once.
    for (int i = 0; i < nstructures && i < SCRIPT_MAX_STRUCTURES; i++) structures[i].Free();
    nstructures = 0;
}

// The limits can only be raised above the built-in maxima: a smaller request gives the maximum
// itself. Nothing is allocated or resized here.
void Program::SetNBArrays(int locals, int statements) {
    local_capacity = locals < SCRIPT_MAX_LOCALS ? SCRIPT_MAX_LOCALS : locals;
    op_capacity = statements < SCRIPT_MAX_OPS ? SCRIPT_MAX_OPS : statements;
}

#ifdef __linux__
// Linux 5.14's request to map a range's pages writable now.
#ifdef MADV_POPULATE_WRITE
const int SCRIPT_MADV_POPULATE_WRITE = MADV_POPULATE_WRITE;
#else
// The kernel's own number for the request, for system headers that do not define it.
const int SCRIPT_MADV_POPULATE_WRITE = 23;
#endif
#endif

// The annex block's own mapping past its records: the annexes' names, which
// go with the block (zero pages mapped with the records, so that the names
// of the whole table cost no heap pages of their own).
static char *AnnexBlockText(Program *p, const char *text) {
    // A heap block has no spare room behind its records, so null is returned and the caller copies
    // the name to the heap instead.
    if (!p->annex_block_mapped) return nullptr;
    // Counts all reserved records, not just the used ones, so names cannot land where a later
    // record will be built.
    const size_t records = (size_t)p->annex_block_size * sizeof(Fonction);
    const size_t n = strlen(text) + 1;
    // The unsigned subtraction cannot wrap: the mapping is at least as large as the records, and
    // annex_text_used grows only by amounts that passed this test.
    if (n > p->annex_block_mapped - records - p->annex_text_used) return nullptr;
    char *at = (char *)p->annex_block + records + p->annex_text_used;
    memcpy(at, text, n);
    p->annex_text_used += n;
    return at;
}

static bool InAnnexBlockText(const Program *p, const char *s) {
    if (!p->annex_block_mapped || !s) return false;
    // The pointer steps in whole records, so this is the first byte after the last reserved one,
    // where AnnexBlockText starts writing.
    const char *from = (const char *)(p->annex_block + p->annex_block_size);
    return s >= from && s < (const char *)p->annex_block + p->annex_block_mapped;
}

// Gives back one function wherever it lives. The trees go first, because f->Release() frees ops
// and zeroes nops.
static void ReleaseFunction(Program *p, Fonction *f) {
    if (!f) return;
    f->FreeOperationTrees();
    if (InAnnexBlockText(p, f->name)) {
        // Given back with the block; diagnostics never name it once gone.
        if (function_in_script_debug == f->name) function_in_script_debug = nullptr;
        // Null makes the free(name) in Fonction::Release do nothing; the bytes go with the
        // mapping.
        f->name = nullptr;
    }
    f->Release();
    // Records inside the block are only destroyed in place, as the block is freed in one piece
    // later; the others came from new and are deleted.
    if (p->annex_block && f >= p->annex_block && f < p->annex_block + p->annex_block_used) f->~Fonction();
    else delete f;
}

void Program::Release() {
    TellProgramRelease(this);
    Fonction *f = first;
    while (f) {
        // next is read first because f is gone after the call.
        Fonction *n = f->next;
        ReleaseFunction(this, f);
        f = n;
    }
    // These three are released apart from the list, so a function must not be both on it and in
    // one of these fields.
    ReleaseFunction(this, loop);
    ReleaseFunction(this, open);
    ReleaseFunction(this, close);
    // Has to wait until the functions are released, since their records and names may lie in this
    // block.
    FreeAnnexBlock(annex_block, annex_block_mapped);
    annex_block = nullptr;
    annex_block_mapped = annex_text_used = 0;
    annex_block_size = annex_block_used = 0;
    for (int i = 0; i < SCRIPT_MAX_FUNCTIONS; i++) function_table[i] = nullptr;
    translation = nullptr;
    classes = nullptr;
    first = loop = open = close = nullptr;
    last_function = nullptr;
    for (int i = 2; i < nstructures && i < SCRIPT_MAX_STRUCTURES; i++) {
        structures[i].Free();
        // Free() leaves the counters, and NewData appends at nfields and byte_size, so a reused
        // record would otherwise continue the old layout.
        structures[i].nfields = 0;
        structures[i].byte_size = 0;
    }
    nstructures = 2;
    for (int i = 0; i < nglobals; i++) {
        globals[i].release();
        // release() leaves kind, dimensions and initial values behind; the assignment brings the
        // slot back to its unused state.
        globals[i] = Variable();
    }
    nglobals = 0;
}

// The first match wins, so a later type with the name "vector" or "matrix" would not be found.
int Program::StructureIndex(const char *type_name) {
    for (int i = 0; i < nstructures && i < SCRIPT_MAX_STRUCTURES; i++)
        if (structures[i].name && strcmp(structures[i].name, type_name) == 0) return i;
    return -1;
}

// Unlike NextLocal, this tests the limit and counts the slot itself. On null the name has already
// been reported and freed, so callers must not touch it again.
static Variable *NextGlobal(Program *p, char *var_name, int kind) {
    if (p->nglobals >= SCRIPT_MAX_GLOBALS) {
        AddDebug("Maximum number of variables.", var_name);
        free(var_name);
        return nullptr;
    }
    Variable *v = &p->globals[p->nglobals];
    *v = Variable();
    v->name = var_name;
    v->kind = kind;
    v->line = (int16_t)position_in_script_debug;
    ClearValues(v);
    p->nglobals++;
    return v;
}

int Program::NewVarGlobale(char *var_name, int kind) {
    NextGlobal(this, var_name, kind);
    return nglobals;
}

int Program::NewVarGlobale2(char *var_name, int kind, float float_value, int int_value, char *text) {
    Variable *v = NextGlobal(this, var_name, kind);
    if (v) {
        // Only the initial_ values are set; the live ones stay at the zero given by ClearValues,
        // unlike in Fonction::NewVar2.
        v->initial_int = int_value;
        v->initial_float = float_value;
        v->string_value = text;
    }
    return nglobals;
}

int Program::NewVecteur(char *var_name) {
    Variable *v = NextGlobal(this, var_name, VAR_STRUCT);
    if (v) AllocStruct(v, &structures[0], 0, 1);
    return nglobals;
}

int Program::NewMatrice(char *var_name) {
    Variable *v = NextGlobal(this, var_name, VAR_STRUCT);
    if (v) AllocStruct(v, &structures[1], 1, 1);
    return nglobals;
}

int Program::NewVarGlobale1(char *var_name, int kind, int dim1, int dim2) {
    Variable *v = NextGlobal(this, var_name, kind);
    if (v) AllocArray(v, kind, dim1, dim2);
    return nglobals;
}

int Program::NewStruct(const char *var_name, const char *type_name, int count) {
    int t = StructureIndex(type_name);
    if (t < 0) {
        AddDebug("unknown structure type...", type_name);
        return nglobals;
    }
    if (ScriptStructureTooLarge(count, structures[t])) {
        AddDebug("array too large...", var_name);
        return nglobals;
    }
    // var_name is the caller's and is copied only after the checks, so the refusals above have
    // nothing to free. If the table is full, NextGlobal frees the copy.
    Variable *v = NextGlobal(this, rs_strdup(var_name), VAR_STRUCT);
    if (v) AllocStruct(v, &structures[t], t, count);
    return nglobals;
}

void Program::NewStruct1(const char *var_name, const char *type_name, int dim1, int dim2) {
    if (dim2 < 1) {
        NewStruct(var_name, type_name, dim1);
        return;
    }
    int t = StructureIndex(type_name);
    if (t < 0) {
        AddDebug("unknown structure type...", type_name);
        return;
    }
    // Widening before the multiplication lets the size test see the full product where long is
    // wider than int. The plain int product below is reached only once this test has passed.
    if (ScriptStructureTooLarge((long)dim1 * dim2, structures[t])) {
        AddDebug("array too large...", var_name);
        return;
    }
    Variable *v = NextGlobal(this, rs_strdup(var_name), VAR_STRUCT);
    if (!v) return;
    AllocStruct(v, &structures[t], t, dim1 * dim2);
    // As for locals, size changes from the byte total to the first dimension, while initial_bytes
    // keeps the element count.
    v->size = (int16_t)dim1;
    v->dim2 = (int16_t)dim2;
}

#ifdef __linux__
const size_t SCRIPT_ANNEX_HUGE_PAGE = (size_t)2 << 20;
#endif

// Storage for the annex records. Every page of it is written by the
// records' construction right away. A block of 2 MB or more (the whole
// table's) is mapped on its own, on 2 MB boundaries, and offered to the
// kernel as huge pages: it is then faulted in as a couple of pages instead
// of some 700 (virtual machines that back their memory lazily charge each
// small page far more than its zeroing). A smaller block comes from the heap
// with its pages mapped in one call. *mapped is the mapping's size, 0 for a
// heap block.
static Fonction *NewAnnexBlock(size_t bytes, size_t *mapped) {
    *mapped = 0;
#ifdef __linux__
    if (bytes >= SCRIPT_ANNEX_HUGE_PAGE) {
        const size_t huge = SCRIPT_ANNEX_HUGE_PAGE;
        // Rounds up to whole 2 MB pages: 2.8 MB becomes 4 MB. The slack behind the records is what
        // AnnexBlockText hands out for names.
        const size_t size = (bytes + huge - 1) & ~(huge - 1);
        // One huge page more than needed is mapped, so that an aligned start with size bytes after
        // it exists wherever the kernel puts the area. If the mapping fails, the heap path below
        // takes over.
        char *const area = (char *)mmap(nullptr, size + huge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (area != MAP_FAILED) {
            char *const start = (char *)(((uintptr_t)area + huge - 1) & ~(uintptr_t)(huge - 1));
            // The mapping's ends past the aligned block go back (the tail is
            // never empty: the block starts less than 2 MB in).
            if (start > area) munmap(area, start - area);
            // The two cut pieces add up to exactly 2 MB: an area starting 0.5 MB past a boundary
            // loses 1.5 MB in front and 0.5 MB here.
            munmap(start + size, area + huge - start);
            // Has to precede the populate request, which faults the pages in and would otherwise
            // do so before huge pages were asked for. Both results are ignored, as the block works
            // without them.
            madvise(start, size, MADV_HUGEPAGE);
            madvise(start, size, SCRIPT_MADV_POPULATE_WRITE);
            *mapped = size;
            return (Fonction *)start;
        }
    }
#endif
    Fonction *block = (Fonction *)::operator new(bytes);
#ifdef __linux__
    // One call maps the pages (a kernel without the request leaves them to
    // fault in one by one).
    const uintptr_t page = 4096;
    // The start is rounded up and the end down, so only pages lying wholly inside the block are
    // named. A block at 0x1010 of 0x3000 bytes gives 0x2000 to 0x4000, two pages; one that covers
    // no whole page skips the call.
    const uintptr_t from = ((uintptr_t)block + page - 1) & ~(page - 1);
    const uintptr_t to = ((uintptr_t)block + bytes) & ~(page - 1);
    if (to > from) madvise((void *)from, to - from, SCRIPT_MADV_POPULATE_WRITE);
#endif
    return block;
}

// mapped must be the value NewAnnexBlock returned, because it selects between munmap and operator
// delete. No destructors run here.
static void FreeAnnexBlock(Fonction *block, size_t mapped) {
    if (!block) return;
#ifdef __linux__
    if (mapped) {
        munmap(block, mapped);
        return;
    }
#endif
    ::operator delete(block);
}

// Only the first call counts until Release() clears the block. It cannot be grown, since list
// links and callers hold pointers to its records.
void Program::ReserveAnnexes(int count) {
    if (annex_block || count <= 0) return;
    annex_block = NewAnnexBlock((size_t)count * sizeof(Fonction), &annex_block_mapped);
    annex_block_size = count;
    annex_block_used = 0;
}

// Creates a function and appends it to the program, which owns it. Without a block, or once its
// records are used up, the function comes from the heap; ReleaseFunction tells the two apart by
// address.
Fonction *Program::CreateFAnnexes(const char *fname, int value) {
    const bool in_block = annex_block && annex_block_used < annex_block_size;
    Fonction *f = in_block ? new (&annex_block[annex_block_used++]) Fonction() : new Fonction();
    char *kept = in_block ? AnnexBlockText(this, fname) : nullptr;
    // A name that does not fit behind the records is copied to the heap, so a record inside the
    // block may still have a heap name.
    f->name = kept ? kept : rs_strdup(fname);
    f->return_kind = value;
    f->program = this;
    if (!first) {
        first = f;
    } else {
        // The list's end is kept, so a program's ~2,000 built-in annexes are
        // appended in linear time.
        Fonction *last = last_function && !last_function->next ? last_function : first;
        while (last->next) last = last->next;
        // The kept end is trusted only while its next is null; otherwise the search starts from
        // first, so functions linked in elsewhere are not cut off.
        last->next = f;
    }
    last_function = f;
    // Set after the list is updated, so the first function points to itself and later ones to the
    // same head.
    f->first = first;
    f->next = nullptr;
    return f;
}
