// Construction of the script records and the statement-kind names.
#include <cstdlib>
#include <cstring>

#include "script/script_types.h"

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

Fonction *function_in_execution = nullptr;

Variable::Variable()
    : kind(0), struct_type(-1), name(nullptr), int_value(0), float_value(0.0f),
      string_value(nullptr), initial_int(0), initial_float(0.0f), int_storage(nullptr),
      float_storage(nullptr), initial_data(nullptr), initial_bytes(0), size(-1),
      owns_storage(1), dim2(0), line(0) {}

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
}

OpNode *NewOpNode() {
    OpNode *node = (OpNode *)calloc(1, sizeof(OpNode));
    node->kind = NODE_UNSET;
    return node;
}

void FreeOpNode(OpNode *node) {
    if (!node) return;
    FreeOpNode(node->link2);
    FreeOpNode(node->link);
    FreeOpNode(node->operand1);
    FreeOpNode(node->operand2);
    free(node->text);
    free(node);
}
