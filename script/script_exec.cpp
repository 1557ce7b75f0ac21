// The interpreter: runs a function's statement list and the script calls of
// expression trees.
#include <cstring>
#include <type_traits>

#include "script/codegen_whole.h"
#include "script/program_users.h"
#include "script/script_budget.h"
#include "script/script_diag.h"
#include "script/script_internal.h"
#include "script/script_native.h"

namespace {

typedef void (*ValuePiece)();
typedef int (*CondPiece)();

struct ForLevel {
    int32_t *variable;
    int32_t *limit;
    int32_t limit_value;
    int step;
    int statement;
    int body;
    // Plain loops: the cell of a step that is one int cell, and the two int
    // cells of a test "cell < cell"; null for other steps and tests.
    const int32_t *step_cell;
    const int32_t *test_left;
    const int32_t *test_right;
};

enum { MAX_LOOPS = 16 };

inline bool QuickInt(Fonction *, OpNode *t) { return ScriptQuickIntCompare(t) != 0; }

using codegen::IsIntCellCompare;

// Float quick comparisons of a while loop: == and != take the second side
// truncated toward zero. The quick if compares the same way, except that
// its != compares the two floats as they are.
inline bool QuickFloat(Fonction *f, OpNode *t) { return f->EvalueOpTreeBooleanQuickF(t) != 0; }
inline bool QuickFloatIf(Fonction *f, OpNode *t) {
    if (t->kind == NODE_NE) return *t->operand1->float_ptr != *t->operand2->float_ptr;
    return QuickFloat(f, t);
}

// The test of a plain for loop: a variable below a limit, both int cells,
// is compared in place as the general condition compares it (both sides as
// floats); any other test goes to the general condition.
inline void PlainLoopCells(ForLevel *l, const OperationScaned *head) {
    const OpNode *t = head->target_node, *step = head->step_tree;
    const bool cells =
        t && t->kind == NODE_LT && t->operand1 && t->operand2 && t->operand1->int_ptr && t->operand2->int_ptr;
    l->test_left = cells ? t->operand1->int_ptr : nullptr;
    l->test_right = cells ? t->operand2->int_ptr : nullptr;
    l->step_cell = step && step->int_ptr ? step->int_ptr : nullptr;
}
inline bool PlainLoopTest(Fonction *f, const ForLevel *l, OpNode *t) {
    if (l->test_left) return (float)*l->test_left < (float)*l->test_right;
    return ScriptCondition(f, t);
}

bool WhileCondition(Fonction *f, OperationScaned *w) {
    if (w->kind == TYPE_WHILEQ) return QuickInt(f, w->tree);
    if (w->kind == TYPE_WHILEQF) return QuickFloat(f, w->tree);
    return ScriptCondition(f, w->tree);
}

template <class R> inline R RunHeld(Fonction *f, void *context);

// The statement loop gives its result as a word: an int run's value, a
// float run's bits. A recursion's results then stay in general registers:
// x86-64 keeps no float register across a call, so a float result held
// over the next call, or met by several return paths, would otherwise go
// through the stack and be read back at once on every return.
typedef uint32_t RunWord;
template <class R> SCRIPT_HOT_INLINE RunWord ToWord(R v) {
    static_assert(sizeof(R) == sizeof(RunWord), "a result is one word");
    RunWord w;
    memcpy(&w, &v, sizeof w);
    return w;
}
template <class R> SCRIPT_HOT_INLINE R FromWord(RunWord w) {
    R v;
    memcpy(&v, &w, sizeof v);
    return v;
}

// Whether the run reports its progress after every statement (int runs only).
template <class R> inline bool Watched(const Fonction *f) { return !std::is_same<R, float>::value && f->progress; }

// A loop whose body is a short run of assignments (the statements before
// its loop end) turns inside the loop end, with no dispatch between the
// statements, while nothing counts or watches statements one by one. The
// body's first statement, or null.
enum { MAX_TURN_BODY = 8 };
inline OperationScaned *TurnBody(OperationScaned *ops, int body, int loop_end, int64_t budget) {
    if (budget > 0 || body >= loop_end || loop_end - body > MAX_TURN_BODY) return nullptr;
    for (int k = body; k < loop_end; k++) {
        const OperationScaned *o = &ops[k];
        if (o->kind != TYPE_OPERATION || !o->handler || o->block_code) return nullptr;
    }
    return &ops[body];
}

// Runs the body once more and returns -1, or the statement where the
// dispatch goes on instead: the body when there is no such body or a
// progress callback watches, the statement after the one that set a
// callback (which then sees that statement next, as after any statement).
template <class R>
inline int RunTurnBody(Fonction *f, OperationScaned *first, int body, int loop_end) {
    if (!first || Watched<R>(f)) return body;
    for (int k = body; k < loop_end; k++) {
        OperationScaned *o = first + (k - body);
        function_in_execution = f;
        o->handler(o);
        if (Watched<R>(f)) return k + 1;
    }
    return -1;
}

// A loop end: `advance` steps the loop variable and tells whether the test
// passes. Returns the statement that runs next; the loop's level is counted
// out when the test fails.
//
// A body of one int element store of a cell's value at an int cell's index
// (p[k] = 0) runs the store of its handler in place, with its cells and
// array found once for the whole loop. The store calls nothing and changes
// no cell but its element, so it sets no progress callback: the callback is
// looked for before each store, as before each body.
template <class R, class Advance>
inline int TurnLoop(Fonction *f, OperationScaned *first, int body, int loop_end, int *for_depth, Advance advance) {
    if (first && loop_end - body == 1 && first->handler == intElementCellOp) {
        const ScriptIntElementCellStore store(f, first);
        for (;;) {
            if (!advance()) {
                (*for_depth)--;
                return loop_end + 1;
            }
            if (Watched<R>(f)) return body;
            function_in_execution = f;
            store.Run();
        }
    }
    for (;;) {
        if (!advance()) {
            (*for_depth)--;
            return loop_end + 1;
        }
        const int to = RunTurnBody<R>(f, first, body, loop_end);
        if (to >= 0) return to;
    }
}

// A callee whose run lock the calling statement holds.
template <class R>
SCRIPT_HOT_INLINE R RunCallee(Fonction *callee, void *context) {
    if (callee->host_kind) {
        if (std::is_same<R, float>::value) return (R)callee->floatExecute(context, nullptr);
        return (R)callee->intExecute(context, nullptr);
    }
    return RunHeld<R>(callee, context);
}

template <class T> inline T CallNode(Fonction *caller, OpNode *node);
template <class R> SCRIPT_HOT_INLINE RunWord RunningSelfCall(Fonction *f, OpNode *node);

// An operand of a return: ScriptFloatOperand or ScriptIntOperand, with a
// call of the function to itself run here (the node kind those send to
// CallNodeFloat and CallNodeInt). As a word (see RunWord).
template <class R> SCRIPT_HOT_INLINE RunWord ReturnOperand(Fonction *f, OpNode *n) {
    if (n && !n->int_ptr && !n->float_ptr && n->kind == NODE_CALL_SELF) return RunningSelfCall<R>(f, n);
    if (std::is_same<R, float>::value) return ToWord<R>((R)ScriptFloatOperand(f, n));
    return ToWord<R>((R)ScriptIntOperand(f, n));
}

// The value a "return" gives: a sum or difference of two operands (most
// often two calls, as in a recursion) is worked out here as the evaluator's
// own case does it, without its call; other trees as operands. The first
// operand waits for the second as a word.
template <class R> SCRIPT_HOT_INLINE RunWord ReturnValue(Fonction *f, OpNode *n) {
    const bool pair = n && !n->int_ptr && !n->float_ptr && n->operand1 && n->operand2 &&
                      (n->kind == NODE_ADD || (n->kind == NODE_SUB && !n->link));
    if (!pair) return ReturnOperand<R>(f, n);
    const RunWord first = ReturnOperand<R>(f, n->operand1);
    const RunWord second = ReturnOperand<R>(f, n->operand2);
    if (std::is_same<R, float>::value) {
        const float a = FromWord<float>(first), b = FromWord<float>(second);
        return ToWord<R>((R)(n->kind == NODE_ADD ? a + b : a - b));
    }
    return ToWord<R>((R)(int)(n->kind == NODE_ADD ? first + second : first - second));
}

// A call statement: the callee's result is dropped.
template <class R>
void RunCallStatement(Fonction *f, OperationScaned *o, void *context) {
    OpNode *call = o->tree;
    if (!call) {
        // Coded method and string-function calls.
        RunCodedCallStatement(f, o->op, !std::is_same<R, float>::value);
        return;
    }
    Fonction *callee = f->function_table ? f->function_table[call->number] : nullptr;
    if (!callee) return;
    if (o->kind == TYPE_ACTIONREC) {
        if (f->depth >= SCRIPT_MAX_RECURSION) {
            AddDebug("recursion too deep, call not made...", f->name);
            return;
        }
        ScriptPushFrame(f);
        if (call->link) ScriptFillParameters(f, callee, call->link, true);
        RunCallee<R>(callee, context);
        if (callee->ref_params) AffecteValeursParametresFonctionTreeReturn(f, callee, call->link);
        ScriptPopFrame(f);
        return;
    }
    if (o->kind == TYPE_ACTIONCODE) ((ValuePiece)o->code)();
    else if (o->kind == TYPE_ACTION && call->link) AffecteValeursParametresFonctionTree(f, callee, call->link);
    RunCallee<R>(callee, context);
    if (o->kind == TYPE_ACTION && callee->ref_params) AffecteValeursParametresFonctionTreeReturn(f, callee, call->link);
}

// The statement loop. Each kind's code ends with its own jump to the next
// statement's code (a branch to predict per kind of statement, where a loop
// round a switch has one for all); a counted or watched run, and a
// statement that starts a whole native loop, go through the full head.
//
// Two forms: the full one (kStraight false) runs every kind; the straight
// one, for a run that nothing counts or watches, runs the kinds outside
// loops and switches (assignments, conditions, calls, returns, else and
// block ends) with no loop state, and hands the run over to the full form
// at the first loop, switch or whole native loop it meets, or once a
// progress callback watches. Up to that point the full form has no loop
// or switch open, so it goes on from there exactly as it would have.
// `start` is the statement the run goes on from, `budget` the step budget
// read when the run began; `report` gives the progress report of the end
// of the statement before `start` first.
template <class R, bool kStraight>
RunWord RunStatements(Fonction *f, void *context, int start, int64_t budget, bool report) {
    // The code of each statement kind; the kinds of loops and switches are
    // the arguments (the straight form hands them all to the full one). Any
    // byte past the kinds is a statement of no kind (as kind 0), so that the
    // dispatch reads the table at the kind byte with no range test.
#define OTHER_KINDS_8 &&k_other, &&k_other, &&k_other, &&k_other, &&k_other, &&k_other, &&k_other, &&k_other
#define OTHER_KINDS_32 OTHER_KINDS_8, OTHER_KINDS_8, OTHER_KINDS_8, OTHER_KINDS_8
#define STATEMENT_KIND_TABLE(FOR, NEXT, SWITCH, BREAK, ENDSWITCH, WHILE, ENDWHILE, NEXTFAST, FORFAST)          \
    {                                                                                                         \
        &&k_other,     &&k_operation,   &&k_condition,   &&k_retour,      &&k_action,       &&k_other,  FOR,  \
        NEXT,          SWITCH,          BREAK,           &&k_other,       ENDSWITCH,        &&k_else,   WHILE, \
        ENDWHILE,      NEXTFAST,        &&k_opgenerated, &&k_conditionq,  &&k_conditionqf,  ENDWHILE,   ENDWHILE, \
        WHILE,         WHILE,           FORFAST,         &&k_other,       &&k_conditioncode, &&k_action, &&k_action, \
        &&k_action,    &&k_actioncodelink, &&k_other,    FORFAST,         NEXTFAST,                             \
        OTHER_KINDS_32, OTHER_KINDS_32, OTHER_KINDS_32, OTHER_KINDS_32,                                       \
        OTHER_KINDS_32, OTHER_KINDS_32, OTHER_KINDS_32,                                                       \
    }
    enum { KIND_ENTRIES = TYPE_COUNT + 7 * 32 };
    static_assert(KIND_ENTRIES > UINT8_MAX, "an entry for every kind byte");
    const void *const *kKind;
    if constexpr (kStraight) {
        static const void *const kStraightKind[KIND_ENTRIES] = STATEMENT_KIND_TABLE(
            &&k_full, &&k_full, &&k_full, &&k_full, &&k_full, &&k_full, &&k_full, &&k_full, &&k_full);
        kKind = kStraightKind;
    } else {
        static const void *const kFullKind[KIND_ENTRIES] = STATEMENT_KIND_TABLE(
            &&k_for, &&k_next, &&k_switch, &&k_break, &&k_endswitch, &&k_while, &&k_endwhile, &&k_nextfast,
            &&k_forfast);
        kKind = kFullKind;
    }
#undef STATEMENT_KIND_TABLE
#undef OTHER_KINDS_32
#undef OTHER_KINDS_8
    static_assert(TYPE_COUNT == 33 && TYPE_NEXTFASTFIXED == 32 && TYPE_FORFASTFIXED == 31 &&
                      TYPE_ACTIONCODELINK == 29 && TYPE_CONDITIONCODE == 25 && TYPE_WHILEQF == 22,
                  "one entry per statement kind, in order");
    OperationScaned *ops = f->ops;
    const int nops = f->nops;
    ForLevel fors[MAX_LOOPS + 1];
    int whiles[MAX_LOOPS + 1];
    int for_depth = 0, while_depth = 0, switch_marker = 0;
    int pc = start, next = start;
    OperationScaned *o = nullptr;
// The end of a statement: the progress report, then the next statement,
// straight to its kind's code when nothing counts statements and it starts
// no native loop.
#define STATEMENT_END                                                                     \
    do {                                                                                  \
        pc = next;                                                                        \
        if (Watched<R>(f)) {                                                              \
            if (kStraight) return RunStatements<R, false>(f, context, pc, budget, true);  \
            f->progress((float)pc / (float)nops);                                         \
        }                                                                                 \
        if (pc >= nops) return 0;                                                         \
        if ((!kStraight && budget > 0) || ops[pc].block_code) goto statement_head;        \
        function_in_execution = f;                                                        \
        o = &ops[pc];                                                                     \
        next = pc + 1;                                                                    \
        goto *kKind[o->kind];                                                             \
    } while (0)
// The labels of the kinds that only one form runs (the other form never
// jumps there, and its code goes).
#define LOOP_KIND_LABEL __attribute__((unused))
    if (report) f->progress((float)pc / (float)nops);
statement_head:
    if (pc >= nops) return 0;
    if (kStraight) {
        if (ops[pc].block_code) return RunStatements<R, false>(f, context, pc, budget, false);
    } else if (budget > 0 && !ScriptTakeStep(budget, f->name)) {
        return 0;
    }
    function_in_execution = f;
    o = &ops[pc];
    // A whole native loop, when nothing counts or watches its statements
    // one by one and its levels fit under the nesting limit.
    if (!kStraight && o->block_code && budget <= 0 && !Watched<R>(f) && for_depth + o->block_loops <= MAX_LOOPS) {
        ((ValuePiece)o->block_code)();
        pc = o->block_end;
        goto statement_head;
    }
    next = pc + 1;
    goto *kKind[o->kind];
k_full:
    LOOP_KIND_LABEL;
    return RunStatements<R, false>(f, context, pc, budget, false);
k_operation:
    if (o->handler) o->handler(o);
    STATEMENT_END;
k_condition:
    if (!ScriptCondition(f, o->tree)) next = o->jump;
    STATEMENT_END;
k_conditionq:
    if (!QuickInt(f, o->tree)) next = o->jump;
    STATEMENT_END;
k_conditionqf:
    if (!QuickFloatIf(f, o->tree)) next = o->jump;
    STATEMENT_END;
k_conditioncode:
    // The piece of a comparison of two int cells compares them as ints, as
    // the quick form does in place without the call; the piece stays for
    // the whole loops that copy it.
    if (IsIntCellCompare(o->tree) ? !QuickInt(f, o->tree) : ((CondPiece)o->code)() == 0) next = o->jump;
    STATEMENT_END;
k_retour:
    return ReturnValue<R>(f, o->tree);
k_action:
    RunCallStatement<R>(f, o, context);
    STATEMENT_END;
k_opgenerated:
    ((ValuePiece)o->code)();
    next = o->jump;
    STATEMENT_END;
k_actioncodelink:
    ((ValuePiece)o->code)();
    STATEMENT_END;
k_else:
    next = o->jump;
    STATEMENT_END;
k_endswitch:
    LOOP_KIND_LABEL;
    switch_marker = 0;
    STATEMENT_END;
k_switch:
    LOOP_KIND_LABEL;
    {
    int v = f->IntNodeRecursEvalueSymbolicExpression(o->tree);
    next = nops;
    for (int k = pc + 1; k < nops; k++) {
        if (ops[k].kind == TYPE_ENDSWITCH) {
            next = k + 1;
            break;
        }
        if (ops[k].kind == TYPE_CASE && f->IntNodeRecursEvalueSymbolicExpression(ops[k].tree) == v) {
            switch_marker = for_depth + 1;
            next = k + 1;
            break;
        }
    }
    STATEMENT_END;
}
k_break:
    LOOP_KIND_LABEL;
    if (switch_marker > for_depth) {
        int k = pc + 1;
        while (k < nops && ops[k].kind != TYPE_ENDSWITCH) k++;
        next = k + 1;
        switch_marker = 0;
    } else if (for_depth > 0) {
        for_depth--;
        next = ops[fors[for_depth].statement].jump;
    }
    STATEMENT_END;
k_while:
    LOOP_KIND_LABEL;
    if (WhileCondition(f, o)) {
        if (while_depth >= MAX_LOOPS) {
            AddDebug("loops nested too deep...", f->name);
            return 0;
        }
        whiles[while_depth++] = pc;
    } else {
        next = o->jump;
    }
    STATEMENT_END;
k_endwhile:
    LOOP_KIND_LABEL;
    if (while_depth > 0) {
        int w = whiles[while_depth - 1];
        if (WhileCondition(f, &ops[w])) next = w + 1;
        else while_depth--;
    }
    STATEMENT_END;
k_for:
    LOOP_KIND_LABEL;
    {
    if (for_depth >= MAX_LOOPS) {
        AddDebug("loops nested too deep...", f->name);
        return 0;
    }
    ForLevel *l = &fors[for_depth];
    l->variable = nullptr;
    l->limit = nullptr;
    l->statement = pc;
    l->body = pc + 1;
    l->step = o->step;
    PlainLoopCells(l, o);
    int init = ScriptIntOperand(f, o->init_tree);
    if (o->tree && o->tree->int_ptr) {
        l->variable = o->tree->int_ptr;
        *l->variable = init;
    } else {
        f->AffectationIntN2(init, o->tree);
    }
    OpNode *test = o->target_node;
    if (l->variable && test && test->kind == NODE_LT && test->operand2 && test->operand2->int_ptr) {
        l->limit = test->operand2->int_ptr;
        if (*l->variable >= *l->limit) next = o->jump;
        else for_depth++;
    } else if (ScriptCondition(f, test)) {
        for_depth++;
    } else {
        next = o->jump;
    }
    STATEMENT_END;
}
k_next:
    LOOP_KIND_LABEL;
    if (for_depth > 0) {
        ForLevel *l = &fors[for_depth - 1];
        OperationScaned *head = &ops[l->statement];
        OperationScaned *first = TurnBody(ops, l->body, pc, budget);
        if (l->step_cell && l->variable && l->test_left) {
            // A loop of cells (k += i, k < n): the advance below with its
            // cells held for the whole loop.
            int32_t *const variable = l->variable;
            const int32_t *const by = l->step_cell, *const left = l->test_left, *const right = l->test_right;
            const unsigned sign = (unsigned)head->step;
            next = TurnLoop<R>(f, first, l->body, pc, &for_depth, [=] {
                *variable = (int)((unsigned)*variable + sign * (unsigned)*by);
                return (float)*left < (float)*right;
            });
            STATEMENT_END;
        }
        next = TurnLoop<R>(f, first, l->body, pc, &for_depth, [&] {
            int step = head->step;
            if (head->step_tree) {
                const int by = l->step_cell ? *l->step_cell : ScriptIntOperand(f, head->step_tree);
                step = (int)((unsigned)step * (unsigned)by);
            }
            if (l->variable) *l->variable = (int)((unsigned)*l->variable + (unsigned)step);
            else f->AffectationAddIntN2((float)step, head->tree);
            return PlainLoopTest(f, l, head->target_node);
        });
    }
    STATEMENT_END;
k_forfast:
    LOOP_KIND_LABEL;
    {
    if (for_depth >= MAX_LOOPS) {
        AddDebug("loops nested too deep...", f->name);
        return 0;
    }
    ForLevel *l = &fors[for_depth];
    l->statement = pc;
    l->body = pc + 1;
    l->variable = o->tree->int_ptr;
    l->step = o->step;
    l->limit = o->target_node->operand2->int_ptr;
    if (o->kind == TYPE_FORFASTFIXED) {
        *l->variable = o->init_tree->number;
        l->limit_value = *l->limit;
        if (*l->variable >= l->limit_value) next = o->jump;
        else for_depth++;
    } else {
        *l->variable = ScriptIntOperand(f, o->init_tree);
        if (*l->variable >= *l->limit) next = o->jump;
        else for_depth++;
    }
    STATEMENT_END;
}
k_nextfast:
    LOOP_KIND_LABEL;
    if (for_depth > 0) {
        ForLevel *l = &fors[for_depth - 1];
        // The limit: the value read at the loop's start, or the cell.
        const int32_t *const limit = o->kind == TYPE_NEXTFASTFIXED ? &l->limit_value : l->limit;
        int32_t *const variable = l->variable;
        const OperationScaned *head = &ops[l->statement];
        if (head->step_tree) {
            // A step read from an expression (k += s): the sign times its
            // value at every loop end.
            OpNode *const by = head->step_tree;
            const unsigned sign = (unsigned)l->step;
            next = TurnLoop<R>(f, TurnBody(ops, l->body, pc, budget), l->body, pc, &for_depth, [=] {
                const int n = (int)((unsigned)*variable + sign * (unsigned)ScriptIntOperand(f, by));
                if (n >= *limit) return false;
                *variable = n;
                return true;
            });
            STATEMENT_END;
        }
        const unsigned step = (unsigned)l->step;
        next = TurnLoop<R>(f, TurnBody(ops, l->body, pc, budget), l->body, pc, &for_depth, [=] {
            // The variable advances only when the next value passes, so that
            // after the loop it holds the last value that passed the test.
            const int n = (int)((unsigned)*variable + step);
            if (n >= *limit) return false;
            *variable = n;
            return true;
        });
    }
    STATEMENT_END;
k_other:
    STATEMENT_END;
#undef STATEMENT_END
#undef LOOP_KIND_LABEL
}

SCRIPT_HOT_INLINE void RestoreValues(Variable *v) {
    v->int_value = v->initial_int;
    v->float_value = v->initial_float;
}
SCRIPT_HOT_INLINE void RestoreLocals(Fonction *f) {
    for (int i = 0; i < f->nvars; i++) {
        Variable *v = &f->locals[i];
        RestoreValues(v);
        if (v->initial_data) {
            if (v->kind == VAR_INT_ARRAY && v->int_storage) memcpy(v->int_storage, v->initial_data, v->initial_bytes);
            else if (v->kind == VAR_FLOAT_ARRAY && v->float_storage)
                memcpy(v->float_storage, v->initial_data, v->initial_bytes);
        }
    }
}

// Whether the code generator made a piece that runs the whole function for
// a run of type R (CodegenRunWhole then decides whether it runs it).
template <class R> SCRIPT_HOT_INLINE bool HasWholePiece(const Fonction *f) {
    const FonctionCodeGen *c = f->codegen_state;
    return c && (std::is_same<R, float>::value ? c->whole_float : c->whole_int);
}

SCRIPT_HOT_INLINE void SetContext(Fonction *f, void *context) {
    if (context) {
        f->context = context;
        f->context_ints = (int32_t *)context;
        f->context_floats = (float *)context;
    }
}

// The run of a function whose locals are set and whose statements are
// there: the nested-run guard, then the whole piece or the statement loop.
// The result as a word (the whole piece's goes through memory, off the
// statement loop's path).
template <class R>
SCRIPT_HOT_INLINE RunWord RunEntered(Fonction *f, void *context) {
    if (!ScriptEnterCall(f)) return 0;
    if (HasWholePiece<R>(f)) {
        R whole;
        if (CodegenRunWhole(f, &whole)) {
            ScriptLeaveCall();
            return ToWord<R>(whole);
        }
    }
    const int64_t budget = ScriptStepBudget.load(std::memory_order_relaxed);
    const RunWord r = budget <= 0 && !Watched<R>(f) ? RunStatements<R, true>(f, context, 0, budget, false)
                                                    : RunStatements<R, false>(f, context, 0, budget, false);
    ScriptLeaveCall();
    return r;
}

// A script function's run once its caller holds its run lock.
template <class R>
SCRIPT_HOT_INLINE R RunHeld(Fonction *f, void *context) {
    SetContext(f, context);
    RestoreLocals(f);
    if (f->nops <= 0 || !f->ops) return (R)0;
    return FromWord<R>(RunEntered<R>(f, context));
}

template <class R>
SCRIPT_HOT_INLINE R RunInProgram(Fonction *f, void *context) {
    if (f->host_kind != 0 && ScriptHostCallRefused(f)) return (R)0;
    if (f->host_kind == 1) return (R)f->host_int(f->params);
    if (f->host_kind == 2) {
        float v = f->host_float(f->params);
        if (std::is_same<R, float>::value) return (R)v;
        return (R)ScriptFloatToInt(v);
    }
    return RunHeld<R>(f, context);
}

// A call into a program from outside it (the host, a script thread's start,
// another program's built-in): the thread is one of its users until the
// call returns, so that a release made meanwhile keeps the program.
template <class R>
__attribute__((noinline)) R RunAsUser(Program *p, Fonction *f, void *context) {
    const Program *outer = program_in_execution;
    TakeProgramUse(p);
    program_in_execution = p;
    const R r = RunInProgram<R>(f, context);
    program_in_execution = outer;
    DropProgramUse(p);
    return r;
}

template <class R>
R RunFunction(Fonction *f, void *context) {
    Program *p = f->program;
    if (p && p != program_in_execution) return RunAsUser<R>(p, f, context);
    return RunInProgram<R>(f, context);
}

__attribute__((noinline, cold)) void ReportTooDeep(Fonction *callee) {
    AddDebug("recursion too deep, call not made...", callee->name ? callee->name : "");
}
SCRIPT_HOT_INLINE bool RunsTooDeep(Fonction *callee) {
    if (callee->depth >= SCRIPT_MAX_RECURSION) {
        ReportTooDeep(callee);
        return true;
    }
    return false;
}

// A call node of an expression tree: a call of the function to itself keeps
// the caller's locals and parameters around the call. Inlined where the
// statement loop evaluates an operand itself, so that a recursion runs the
// statement loop straight from the statement loop.
template <class T>
SCRIPT_HOT_INLINE T CallNode(Fonction *caller, OpNode *node) {
    Fonction *callee = caller->function_table ? caller->function_table[node->number] : nullptr;
    if (!callee) return T(0);
    if (node->kind == NODE_CALL_SELF) {
        if (RunsTooDeep(caller)) return T(0);
        ScriptPushFrame(caller);
        if (node->link) ScriptFillParameters(caller, callee, node->link, true);
        T v = RunCallee<T>(callee, caller->context);
        if (callee->ref_params) AffecteValeursParametresFonctionTreeReturn(caller, callee, node->link);
        ScriptPopFrame(caller);
        return v;
    }
    if (node->link) ScriptFillParameters(caller, callee, node->link, false);
    T v = RunCallee<T>(callee, caller->context);
    if (callee->ref_params) AffecteValeursParametresFonctionTreeReturn(caller, callee, node->link);
    return v;
}

// A call of the function to itself made by one of its running statements
// (the operands of a return), when its frame is ints and floats: CallNode's
// and RunHeld's steps, less what is known while the function runs. This
// thread holds the function's run lock already (taking it again would only
// count one more level), the function is no host function and its
// statement list is there; its locals are ints and floats, whose starting
// values are set without the arrays' tests; the context it runs in is its
// own (the caller's), which SetContext would only write again. Any other
// callee or frame goes through CallNode.
template <class R>
SCRIPT_HOT_INLINE RunWord RunningSelfCall(Fonction *f, OpNode *node) {
    Fonction *const *table = f->function_table;
    if (!table || table[node->number] != f || !f->plain_frame) return ToWord<R>(CallNode<R>(f, node));
    if (RunsTooDeep(f)) return 0;
    ScriptPushFrame(f);
    if (node->link) ScriptFillParameters(f, f, node->link, true);
    Variable *const locals = f->locals;
    for (int i = 0, n = f->nvars; i < n; i++) RestoreValues(&locals[i]);
    const RunWord v = RunEntered<R>(f, f->context);
    if (f->ref_params) AffecteValeursParametresFonctionTreeReturn(f, f, node->link);
    ScriptPopFrame(f);
    return v;
}

}  // namespace

int CallNodeInt(Fonction *caller, OpNode *node) { return CallNode<int>(caller, node); }
float CallNodeFloat(Fonction *caller, OpNode *node) { return CallNode<float>(caller, node); }

int Fonction::intExecute(void *context, char *) { return RunFunction<int>(this, context); }
float Fonction::floatExecute(void *context, char *) { return RunFunction<float>(this, context); }
int Fonction::Execute(void *context, char *text) { return intExecute(context, text); }
