// Records of the script language: values, structure types, statements,
// expression-tree nodes, functions, programs and the text source the readers
// take their text from. Generated native code addresses fields of these
// records directly, so their layouts are fixed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <atomic>
#include <mutex>
#include <thread>

#include "core/text_file.h"
#include "script/codegen_state.h"
#include "script/translation_vars.h"

struct Fonction;
struct Program;
struct OpNode;
struct OperationScaned;
struct ScriptFlatStep;

// Limits of one function and of one program.
enum {
    SCRIPT_MAX_LOCALS = 128,
    SCRIPT_MAX_GLOBALS = 128,
    SCRIPT_MAX_PARAMS = 16,
    SCRIPT_MAX_OPS = 4096,
    SCRIPT_MAX_RECURSION = 256,
    SCRIPT_MAX_STRUCTURES = 64,
    SCRIPT_MAX_FIELDS = 128,
    SCRIPT_MAX_FUNCTIONS = 2048,
    SCRIPT_MAX_BLOCK_DEPTH = 31,
    SCRIPT_PARAM_TEXT_SIZE = 1024,
    // The largest buffer "alloc" and "malloc" give a string variable: an
    // 8192 x 8192 RGBA image, the largest a script hands a texture. A larger
    // request leaves the variable as it was.
    SCRIPT_TEXT_MAX_BYTES = 8192 * 8192 * 4,
};

// Value kinds of a Variable.
enum {
    VAR_NONE = 0,
    VAR_INT = 1,
    VAR_FLOAT = 2,
    VAR_STRING = 3,
    VAR_INT_ARRAY = 4,
    VAR_FLOAT_ARRAY = 6,
    VAR_STRUCT = 7,
    VAR_HASH = 8,
};

// One script value; also a parameter, a global or a saved recursion copy.
struct Variable {
    int32_t kind;          // VAR_*; 0 in a free slot
    int32_t struct_type;   // kind 7: structure type index; -1 when none
    char *name;
    int32_t int_value;
    float float_value;
    char *string_value;    // kind 3
    int32_t initial_int;   // restored into int_value when the function starts; hash: texture slot
    float initial_float;   // restored into float_value when the function starts
    int32_t *int_storage;  // kind 4 elements; kind 7 structure storage
    float *float_storage;  // kind 6 elements; kind 7: the same block as int_storage
    void *initial_data;    // kinds 4, 6: initial contents, or null
    int16_t initial_bytes; // bytes of initial_data; kind 7: number of elements
    int16_t size;          // arrays: first dimension; kind 7: bytes (or first dim); kind 3: >0 owned buffer, -1 none
    uint8_t owns_storage;  // 1 when the storage is freed with the variable
    int16_t dim2;          // second dimension (1 for one dimension)
    int16_t line;          // script line of the declaration
    // Elements reachable through the storage: ints or floats of an array,
    // elements of a structure, bytes of a string buffer; 0 when there is no
    // storage. Every element index is checked against it (generated code
    // reads it at run time for strings and parameters).
    int32_t bound;

    Variable();
    // Frees what the variable owns and resets it (kind is kept).
    void release();
    // The same for a recursion copy, whose name and initial data are shared.
    void releaseNoName();
};
static_assert(sizeof(Variable) == 80, "a Variable is 80 bytes");
static_assert(offsetof(Variable, int_value) == 16, "Variable layout");
static_assert(offsetof(Variable, float_value) == 20, "Variable layout");
static_assert(offsetof(Variable, string_value) == 24, "Variable layout");
static_assert(offsetof(Variable, int_storage) == 40, "Variable layout");
static_assert(offsetof(Variable, float_storage) == 48, "Variable layout");
static_assert(offsetof(Variable, size) == 66, "Variable layout");
static_assert(offsetof(Variable, bound) == 76, "Variable layout");

// Whether `index` names an element of storage holding `bound` elements (a
// negative index never does).
inline bool ScriptIndexInside(long index, long bound) { return index >= 0 && index < bound; }


// Field types of a structure type; a member of structure type k is 128 + k.
enum {
    FIELD_INT = 1,
    FIELD_FLOAT = 2,
    FIELD_INT_ARRAY = 4,
    FIELD_FLOAT_ARRAY = 6,
    FIELD_STRUCT_BASE = 128,
};

struct VirtualTextFile;

// One structure type; members of structure type are stored flattened.
struct UDStructure {
    char *name;
    uint8_t field_types[SCRIPT_MAX_FIELDS];
    char *field_names[SCRIPT_MAX_FIELDS];
    int32_t nfields;
    int32_t byte_size;
    int32_t field_offsets[SCRIPT_MAX_FIELDS];  // in 4-byte words
    int32_t field_lengths[SCRIPT_MAX_FIELDS];
    Program *program;

    // Reads the field list of a structure type from "{" to "}".
    bool ReadStructureFromFile(const char *type_name, VirtualTextFile *source, Program *owner);
    void Free();
    // Field number of a field name; -1 with a diagnostic when none.
    int GetPtr(const char *field_name);
    // Field type (0..255); -1 with a diagnostic when none.
    int GetType(const char *field_name);
    void NewData(char *field_name, int type, int length);
    void NewDataStruct(char *field_name, int type_index, int length);
};

// Statement kinds; types_op holds their names.
enum {
    TYPE_NONE = 0,
    TYPE_OPERATION = 1,
    TYPE_CONDITION = 2,
    TYPE_RETOUR = 3,
    TYPE_ACTION = 4,
    TYPE_FINCONDITION = 5,
    TYPE_FOR = 6,
    TYPE_NEXT = 7,
    TYPE_SWITCH = 8,
    TYPE_BREAK = 9,
    TYPE_CASE = 10,
    TYPE_ENDSWITCH = 11,
    TYPE_ELSE = 12,
    TYPE_WHILE = 13,
    TYPE_ENDWHILE = 14,
    TYPE_NEXTFAST = 15,
    TYPE_OPGENERATED = 16,
    TYPE_CONDITIONQ = 17,
    TYPE_CONDITIONQF = 18,
    TYPE_ENDWHILEQ = 19,
    TYPE_ENDWHILEQF = 20,
    TYPE_WHILEQ = 21,
    TYPE_WHILEQF = 22,
    TYPE_FORFAST = 23,
    TYPE_MERGED = 24,
    TYPE_CONDITIONCODE = 25,
    TYPE_ACTIONREC = 26,
    TYPE_ACTIONCODE = 27,
    TYPE_ACTIONCODEVOID = 28,
    TYPE_ACTIONCODELINK = 29,
    TYPE_OPERATIONOLD = 30,
    TYPE_FORFASTFIXED = 31,
    TYPE_NEXTFASTFIXED = 32,
    TYPE_COUNT = 33,
};
extern const char *types_op[TYPE_COUNT];

// Native code piece: called with no arguments, ends with a return byte.
typedef uint8_t NativeCode;
typedef void (*OperationHandler)(OperationScaned *statement);

// One statement of a function.
struct OperationScaned {
    uint8_t kind;
    char *target;       // assignment target; for-loop step summary
    char *op;           // operator; condition; call text; loop variable; switch/case value
    char *expression;   // right-hand side; returned value; for-loop initial value
    char *extra;        // for-loop condition
    int16_t jump;
    int16_t else_index; // -1 when none
    OpNode *tree;
    OpNode *init_tree;
    OpNode *target_node;
    int32_t step;
    uint8_t block_level;
    uint8_t single_statement;
    uint8_t handler_index;
    uint8_t generic;
    int32_t member_offset;  // structure stride in words; quick-for start value; vector expression length
    Fonction *owner;
    NativeCode *code;
    NativeCode *code2;
    int16_t code_size;
    int16_t code2_size;
    void **storage_ref;
    const int32_t *bound_ref;  // element stores: the target variable's bound
    OperationHandler handler;
    int16_t line;
    OpNode *step_tree;  // for loops whose step is an expression (k+=i): its tree; step is then +1 or -1
    // A loop head whose whole loop is native: the loop's piece, its size, the
    // statement after the loop and the loop levels it holds (this one too).
    NativeCode *block_code;
    int32_t block_size;
    int16_t block_end;
    uint8_t block_loops;
    // The value tree as a flat list of steps (script_flat.cpp) when it is
    // made only of cells, constants and + - * /, which the interpreted
    // assignments run in place of the tree; null otherwise. Owned.
    ScriptFlatStep *flat;
};

// Node kinds of expression and condition trees.
enum {
    NODE_NOVALUE = 0,
    NODE_ADD = 1,
    NODE_SUB = 2,
    NODE_MUL = 3,
    NODE_DIV = 4,
    NODE_MOD = 5,
    NODE_LOCAL_INT = 6,
    NODE_GLOBAL_INT = 7,
    NODE_BUILTIN_INT = 8,
    NODE_PARAM_INT = 9,
    NODE_CLASS_INT = 10,
    NODE_CALL = 11,
    NODE_INT_CONST = 12,
    NODE_FLOAT_CONST = 13,
    NODE_MATH = 14,
    NODE_LOCAL_FLOAT = 15,
    NODE_GLOBAL_FLOAT = 16,
    NODE_BUILTIN_FLOAT = 17,
    NODE_PARAM_FLOAT = 18,
    NODE_CLASS_FLOAT = 19,
    NODE_LOCAL_INT_ELEM = 20,
    NODE_GLOBAL_INT_ELEM = 21,
    NODE_BUILTIN_INT_ELEM = 22,
    NODE_PARAM_INT_ELEM = 23,
    NODE_LOCAL_CHAR = 25,
    NODE_GLOBAL_CHAR = 26,
    NODE_PARAM_CHAR = 28,
    NODE_AND = 30,
    NODE_OR = 31,
    NODE_EQ = 32,
    NODE_GE = 33,
    NODE_LE = 34,
    NODE_GT = 35,
    NODE_LT = 36,
    NODE_NE = 37,
    NODE_LOCAL_FLOAT_ELEM = 38,
    NODE_GLOBAL_FLOAT_ELEM = 39,
    NODE_BUILTIN_FLOAT_ELEM = 40,
    NODE_PARAM_FLOAT_ELEM = 41,
    NODE_GLOBAL_MEMBER_INT = 44,
    NODE_GLOBAL_MEMBER_FLOAT = 45,
    NODE_GLOBAL_MEMBER_INT_ARRAY = 46,
    NODE_GLOBAL_MEMBER_FLOAT_ARRAY = 47,
    NODE_LOCAL_MEMBER_INT = 48,
    NODE_LOCAL_MEMBER_FLOAT = 49,
    NODE_LOCAL_MEMBER_INT_ARRAY = 50,
    NODE_LOCAL_MEMBER_FLOAT_ARRAY = 51,
    NODE_PARAM_MEMBER_INT = 52,
    NODE_PARAM_MEMBER_FLOAT = 53,
    NODE_PARAM_MEMBER_INT_ARRAY = 54,
    NODE_PARAM_MEMBER_FLOAT_ARRAY = 55,
    NODE_CALL_SELF = 56,
    NODE_STRING_FN = 57,
    NODE_UNSET = 255,
};

typedef float (*MathFunction)(float);

// One node of an expression or condition tree.
struct OpNode {
    char *text;        // owned: call arguments, string-function arguments, maths letter, hash read
    uint8_t kind;      // NODE_*; 255 unset
    OpNode *operand1;
    OpNode *operand2;  // argument nodes: the argument's value tree
    OpNode *link;      // element index, argument list, maths argument, next chain link, next argument
    OpNode *link2;     // index of a member array of a structure element
    int32_t member;
    int32_t number;    // int constant; variable, function or string-function number
    // Argument nodes of a built-in: the call's script line, and whether
    // storage refused for this argument was reported (once per call site;
    // script threads may share the node).
    int32_t line;
    std::atomic<uint8_t> refusal_reported;
    float fvalue;      // float constant
    int32_t *int_ptr;  // direct address of the int value, when fixed
    float *float_ptr;  // direct address of the float value, when fixed
    MathFunction math_fn;
};

// Frees a tree (null allowed).
void FreeOpNode(OpNode *node);
// A new node with every field empty and kind 255 (nodes are calloc/free
// blocks: always create them here and free them with FreeOpNode).
OpNode *NewOpNode();

// Value of a vector or matrix expression, passed by value and owning
// nothing: a vector (3 floats x, y, z), a matrix (16 floats in the member
// order of `matrix`: a11, a21, a31, a41, a12, ... a44, so aRC is word
// (C-1)*4 + R-1) or a scalar. A whole user structure (type 3) is `words`
// floats of its storage; it is only ever copied.
enum { SC_VECTOR = 0, SC_MATRIX = 1, SC_SCALAR = 2, SC_STRUCT = 3 };
struct ScGeneric {
    uint8_t type;
    union {
        float *data;
        float value;
    };
    int32_t words;  // SC_STRUCT: number of floats at data

    // Product: this value on the left, the argument on the right.
    ScGeneric operator*(ScGeneric right);
};

// Scratch floats of vector and matrix statements, reset to 0 before each
// one; one pool per thread.
enum { SC_TEMP_FLOATS = 1024 };
extern thread_local float temp_sc_generic[SC_TEMP_FLOATS];
extern thread_local int pos_temp_sc_generic;

// One script function, or the annex of one built-in prototype.
struct Fonction {
    // Nothing here locks: threads that run the function at the same time run
    // on this one record and share its locals, parameters and the cells of
    // its generated code.
    TranslationVars *translation;
    TranslationClass *classes;
    char *name;
    int32_t return_kind;
    int32_t nvars;
    int32_t nops;
    OperationScaned *ops;
    Variable *locals;
    Variable params[SCRIPT_MAX_PARAMS];
    int32_t nparams;
    UDStructure *structures;
    int32_t *nstructures;
    Variable *globals;
    int32_t nglobals;
    HostIntFunction host_int;
    HostFloatFunction host_float;
    int32_t host_kind;  // 0 script, 1 int built-in, 2 float built-in
    int32_t *context_ints;
    float *context_floats;
    void *context;
    Fonction *next;
    Fonction *first;
    OpNode *extra_tree;
    Fonction **function_table;
    Program *program;
    void (*progress)(float fraction);
    uint8_t compiled_flag;
    uint8_t ref_params;
    char *param_text;
    int32_t param_text_used;
    uint8_t recursive;
    // Set when the function is compiled: it calls itself, its recursion
    // copies exist and every local and parameter is an int or a float, so
    // that a frame is two values a variable (ScriptPushFrame).
    uint8_t plain_frame;
    Variable *saved_locals;
    Variable *saved_params;
    int32_t depth;

    // Code-generation state shared with the interpreter and the handlers.
    int32_t native_enabled;  // 1: generate machine code
    uint8_t native_ok;       // register form allowed for the statement being compiled
    int32_t target_mode;     // native verdict / target form
    int32_t valid;           // native-code test result for call arguments
    uint8_t uses_string_fn;  // the expression calls a string function
    float native_result;     // where value pieces leave their result
    float store_value;
    int32_t store_index;
    uint8_t *code_region;
    int32_t code_region_size;
    // The generated code's cells and cursors, made when the function is
    // first compiled to native code: a built-in's annex (some 2,000 of them
    // in every program bound to the whole table) never needs them, and each
    // record stays small.
    FonctionCodeGen *codegen_state;
    FonctionCodeGen &CodegenCells() {
        if (!codegen_state) codegen_state = new FonctionCodeGen();
        return *codegen_state;
    }

    Fonction();
    ~Fonction() { delete codegen_state; }
    Fonction(const Fonction &) = delete;
    Fonction &operator=(const Fonction &) = delete;

    // Reading (function reader and declarations).
    bool ReadFonctionFromFile(VirtualTextFile *source, char *parameters);
    int AddOperation(uint8_t kind, const char *target, const char *op, const char *expression);
    int AddOperation2(uint8_t kind, const char *target, const char *op, const char *expression,
                      const char *extra);
    int NewVar(char *var_name, int kind);
    int NewVar1(char *var_name, int kind, int dim1, int dim2);
    int NewStruct(char *var_name, const char *type_name, int count);
    int NewStruct1(char *var_name, const char *type_name, int dim1, int dim2);
    int NewVar2(char *var_name, int kind, float float_value, int int_value, char *text);
    int NewVecteur(char *var_name);
    int NewMatrice(char *var_name);
    char *NewStringP(const char *text);
    void InitName(const char *text);
    void DUPLICATEVARS(Variable *target, Variable *source);
    void VARSCOPY(Variable *target, Variable *source);
    // Index of a structure type by name in the program's table, or -1.
    int StructureIndex(const char *type_name);

    // Execution.
    int intExecute(void *context, char *text);
    float floatExecute(void *context, char *text);
    int Execute(void *context, char *text);

    // Compilation of the statement list (interpreter half; native pieces
    // come from the code generator's hooks).
    void Compile();
    void Release();
    void FreeOperationTrees();
    void SetCodePointer(OperationScaned *statement);

    // Name look-ups.
    int QuelleVariable(const char *name);
    int QuelleVariableGlobale(const char *name);
    int QuelParametre(const char *name);
    int QuelleTranslation(const char *name);
    int QuelleTranslationClass(const char *name);
    int QuelleFonction(const char *name);
    int QuelleCharPtrFonction(const char *name);
    int QuelleVarIndex(const char *name);
    Variable *QuelleVar(const char *name);
    void IndexageTableauDim2(char *text);

    // Expression compiler and trees.
    char *RecursCompileSymbolicExpression(char *text);
    char *RecursCompileBooleanExpression(char *text);
    char *CompileParametres(int number, char *list);
    char *CompileParametresX(int unused, char *list);
    OpNode *NodeRecursEvalueSymbolicExpression(char *text, int start, int length);
    OpNode *NodeEvalueBooleanExpressionPosLen(char *text, int start, int length);
    void OptimiseNodeRecursEvalueSymbolicExpression(int depth, OpNode *node);
    void OptimiseNodeRecursEvalueSymbolicExpression(OpNode *node);
    void TestValidNodeRecursEvalueSymbolicExpression(int depth, OpNode *node);

    // Tree evaluation.
    int IntNodeRecursEvalueSymbolicExpression(OpNode *node);
    float FloatNodeRecursEvalueSymbolicExpression(OpNode *node);
    int EvalueOpTreeBoolean(OpNode *node);
    int EvalueOpTreeBooleanQuick(OpNode *node);
    int EvalueOpTreeBooleanQuickF(OpNode *node);
    // Text evaluation of a span of a coded expression.
    int IntRecursEvalueSymbolicExpression(const char *text, int start, int length);
    float FloatRecursEvalueSymbolicExpression(const char *text, int start, int length);
    int IntEvalueSymbolicExpression(const char *text);
    float FloatEvalueSymbolicExpression(const char *text);
    // Compiles a source expression, evaluates it whole, then clears the
    // string pool's marks.
    int iGetValue(const char *source);
    float fGetValue(const char *source);
    bool EvalueBooleanExpression(const char *text);
    bool EvalueBooleanExpressionPosLen(const char *text, int start, int length);
    // A new zeroed block for a span "malloc<size>", or null.
    char *CharPtrEvalueSymbolicExpression(const char *text, int start, int length);
    // The local ('V') or global ('G') a coded operand names, or null.
    Variable *Translate(const char *coded);
    char *CharPtr(const char *coded);

    // Stores into the place a target tree names.
    void AffectationFloatN2(float value, OpNode *target);
    void AffectationIntN2(int value, OpNode *target);
    // Stores into the place a coded target text names: a class entry, a
    // built-in entry, a local or a global, an element of it when the text's
    // third byte is set (its index the int value of `index`).
    void AffectationFloatN(char *target, float value, OpNode *index);
    void AffectationIntN(char *target, int value, OpNode *index);
    // Points the string of the local or global a coded target text names
    // at `pointer` (no copy; the old text is the caller's to free).
    void AffectationCharPtr(char *target, char *pointer);
    void AffectationAddFloatN2(float value, OpNode *target);
    void AffectationAddIntN2(float value, OpNode *target);

    // Type questions of the compiler and coded method calls.
    bool TypeVariableStructure(const char *expression);
    bool TypeVariableChar(const char *coded);
    bool TypeVariableChar2(const char *name);
    // The coded call "M|N|H<code>:<object>(<arguments>)" of a method call
    // text, in a static buffer overwritten by the next call; null when the
    // text is not a call of a matrix, vector or hash method.
    char *GetOOMethod(const char *call);

    // Readable listing of the function (name, locals, parameters and the
    // statement list), line by line to script_listing_sink.
    void Log_Operations_et_Variables(bool decode);
    // Vector and matrix expressions: value trees, their type (SC_*), target
    // nodes, evaluation and stores.
    OpNode *NodeGenericRecursEvalueSymbolicExpression(char *text, int start, int length);
    int GenericNodeRecursEvalueSymbolicExpressionType(OpNode *node);
    OpNode *NodeGenericAffectationVecteur(char *target, OpNode *value);
    ScGeneric GenericNodeRecursEvalueSymbolicExpression(OpNode *node);
    void NodeAffectationVecteur(OpNode *target, ScGeneric value);
    // Text evaluation of a vector or matrix span of a coded expression.
    ScGeneric GenericRecursEvalueSymbolicExpression(const char *text, int start, int length);
    // Stores into the place a coded operand text names.
    void AffectationFloat(const char *target, float value);
    void AffectationInt(const char *target, int value);
    void AffectationVecteur(const char *target, ScGeneric value);

    // Recursion stacks.
    void PUSH();
    void POP();
};

// The function whose statements run on this thread: script threads each have their own.
// Local-exec: the engine links statically into its programs, and this model's address
// sequence also keeps the sanitizers' null checks sound (the relaxed initial-exec one
// leaves them testing stale flags). Defined here, with its constant start value, so that
// no use goes through a thread-local initialisation check.
inline thread_local Fonction *function_in_execution __attribute__((tls_model("local-exec"))) = nullptr;

// One read script.
struct Program {
    Fonction *loop;
    Fonction *open;
    Fonction *close;
    Fonction *first;
    Fonction *last_function;  // end of the list from first, while it is built
    TranslationVars *translation;
    TranslationClass *classes;
    Variable *globals;
    int32_t nglobals;
    UDStructure structures[SCRIPT_MAX_STRUCTURES];
    int32_t nstructures;
    Fonction *function_table[SCRIPT_MAX_FUNCTIONS];
    int32_t local_capacity;
    int32_t global_capacity;
    int32_t op_capacity;
    // The records of the built-in annexes, side by side in one block whose
    // pages are mapped in one go when Prepare makes them (some 1,700 records
    // for the whole table: one page fault each would cost more than the
    // records' whole construction); null when there is none.
    Fonction *annex_block;
    int32_t annex_block_size;  // records it holds
    int32_t annex_block_used;
    size_t annex_block_mapped;  // size of the block's own mapping; 0: a heap block
    // Bytes of that mapping past the records taken by the annexes' names.
    size_t annex_text_used;

    Program();
    ~Program();
    // A program made with new starts in zero storage, where the constructor
    // leaves the structure and function tables unwritten.
    static void *operator new(size_t size);
    static void operator delete(void *p) noexcept;
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    bool ReadProgramFromFile(VirtualTextFile *source);
    bool Prepare(TranslationVars *table, TranslationClass *class_table);
    void Release();
    void Log(bool) {}
    // Binds every function of the program (SetTranslation), or those of the
    // list from f on (Affecte), to a built-in table and class table again.
    void SetTranslation(TranslationVars *table, TranslationClass *class_table);
    void Affecte(TranslationVars *table, TranslationClass *class_table, Fonction *f);
    // The last function of the list that starts at f (null for null).
    Fonction *LAST_FA(Fonction *f);
    // Listings of the script functions of the list from f, up to the first
    // built-in.
    void LogFonctionsAnnexes(Fonction *f, bool decode);
    void SetNBArrays(int locals, int statements);
    Fonction *CreateFAnnexes(const char *name, int value);
    // Makes the annex block for `count` records (once per program), which
    // CreateFAnnexes then fills before it takes records from the heap.
    void ReserveAnnexes(int count);
    int NewVarGlobale(char *var_name, int kind);
    int NewVarGlobale1(char *var_name, int kind, int dim1, int dim2);
    int NewStruct(const char *var_name, const char *type_name, int count);
    void NewStruct1(const char *var_name, const char *type_name, int dim1, int dim2);
    int NewVarGlobale2(char *var_name, int kind, float float_value, int int_value, char *text);
    int NewVecteur(char *var_name);
    int NewMatrice(char *var_name);
    int StructureIndex(const char *type_name);

    // Threads running its code now, and script threads launched on one of
    // its functions that have not ended (script/program_users.h).
    std::atomic<int32_t> users{0};
    // Its release was told while users remained: it takes no registration
    // any more (script/program_release_watch.h). Set under the watchers'
    // lock before they run.
    std::atomic<bool> release_told{false};
};

