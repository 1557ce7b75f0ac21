// The interpreter: runs a function's statement list and the script calls of
// expression trees.
#include <cstring>
#include <type_traits>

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
};

enum { MAX_LOOPS = 16 };

inline bool QuickInt(Fonction *f, OpNode *t) { return f->EvalueOpTreeBooleanQuick(t) != 0; }

inline bool IsIntCellCompare(const OpNode *t) {
    return t && t->kind >= NODE_EQ && t->kind <= NODE_NE && t->operand1 && t->operand2 && t->operand1->int_ptr &&
           t->operand2->int_ptr;
}

// Float quick comparisons: == and != compare both sides truncated, as the
// general condition evaluator does.
inline bool QuickFloat(Fonction *f, OpNode *t) { return f->EvalueOpTreeBooleanQuickF(t) != 0; }

// The test of a plain for loop: a variable below a limit, both int cells,
// is compared in place as the general condition compares it (both sides as
// floats); any other test goes to the general condition.
inline bool PlainLoopTest(Fonction *f, OpNode *t) {
    if (t && t->kind == NODE_LT && t->operand1 && t->operand2 && t->operand1->int_ptr && t->operand2->int_ptr)
        return (float)*t->operand1->int_ptr < (float)*t->operand2->int_ptr;
    return f->EvalueOpTreeBoolean(t) != 0;
}

bool WhileCondition(Fonction *f, OperationScaned *w) {
    if (w->kind == TYPE_WHILEQ) return QuickInt(f, w->tree);
    if (w->kind == TYPE_WHILEQF) return QuickFloat(f, w->tree);
    return f->EvalueOpTreeBoolean(w->tree) != 0;
}

template <class R> R RunHeld(Fonction *f, void *context);

// Whether the run reports its progress after every statement (int runs only).
template <class R> inline bool Watched(const Fonction *f) { return !std::is_same<R, float>::value && f->progress; }

// A loop whose body is one assignment (the statement before its loop end)
// turns inside the loop end, with no dispatch between the two statements,
// while nothing counts or watches statements one by one. The body's
// statement, or null.
inline OperationScaned *SingleBody(OperationScaned *ops, int body, int loop_end, int64_t budget) {
    if (budget > 0 || body != loop_end - 1) return nullptr;
    OperationScaned *o = &ops[body];
    return o->kind == TYPE_OPERATION && o->handler && !o->block_code ? o : nullptr;
}

// Runs the single body once more and returns -1, or the statement where the
// dispatch goes on instead: the body when there is no single body or a
// progress callback watches, the loop end when the body set one (which then
// sees the loop end next, as after any statement).
template <class R>
inline int RunSingleBody(Fonction *f, OperationScaned *single, int body, int loop_end) {
    if (!single || Watched<R>(f)) return body;
    function_in_execution = f;
    single->handler(single);
    return Watched<R>(f) ? loop_end : -1;
}

// A loop end: `advance` steps the loop variable and tells whether the test
// passes. Returns the statement that runs next; the loop's level is counted
// out when the test fails.
template <class R, class Advance>
inline int TurnLoop(Fonction *f, OperationScaned *single, int body, int loop_end, int *for_depth, Advance advance) {
    for (;;) {
        if (!advance()) {
            (*for_depth)--;
            return loop_end + 1;
        }
        const int to = RunSingleBody<R>(f, single, body, loop_end);
        if (to >= 0) return to;
    }
}

// A callee whose run lock the calling statement holds.
template <class R>
R RunCallee(Fonction *callee, void *context) {
    if (callee->host_kind) {
        if (std::is_same<R, float>::value) return (R)callee->floatExecute(context, nullptr);
        return (R)callee->intExecute(context, nullptr);
    }
    return RunHeld<R>(callee, context);
}

template <class R>
R RunStatements(Fonction *f, void *context) {
    OperationScaned *ops = f->ops;
    const int nops = f->nops;
    ForLevel fors[MAX_LOOPS + 1];
    int whiles[MAX_LOOPS + 1];
    int for_depth = 0, while_depth = 0, switch_marker = 0;
    int pc = 0;
    const int64_t budget = ScriptStepBudget.load(std::memory_order_relaxed);
    while (pc < nops) {
        if (budget > 0 && !ScriptTakeStep(budget, f->name)) return (R)0;
        function_in_execution = f;
        OperationScaned *o = &ops[pc];
        // A whole native loop, when nothing counts or watches its statements
        // one by one and its levels fit under the nesting limit.
        if (o->block_code && budget <= 0 && !Watched<R>(f) &&
            for_depth + o->block_loops <= MAX_LOOPS) {
            ((ValuePiece)o->block_code)();
            pc = o->block_end;
            continue;
        }
        int next = pc + 1;
        switch (o->kind) {
        case TYPE_OPERATION:
            if (o->handler) o->handler(o);
            break;
        case TYPE_CONDITION:
            if (!f->EvalueOpTreeBoolean(o->tree)) next = o->jump;
            break;
        case TYPE_CONDITIONQ:
            if (!QuickInt(f, o->tree)) next = o->jump;
            break;
        case TYPE_CONDITIONQF:
            if (!QuickFloat(f, o->tree)) next = o->jump;
            break;
        case TYPE_CONDITIONCODE:
            // The piece of a comparison of two int cells compares them as
            // ints, as the quick form does in place without the call; the
            // piece stays for the whole loops that copy it.
            if (IsIntCellCompare(o->tree) ? !QuickInt(f, o->tree) : ((CondPiece)o->code)() == 0) next = o->jump;
            break;
        case TYPE_RETOUR:
            if (std::is_same<R, float>::value) return (R)ScriptFloatOperand(f, o->tree);
            return (R)ScriptIntOperand(f, o->tree);
        case TYPE_ACTION:
        case TYPE_ACTIONREC:
        case TYPE_ACTIONCODE:
        case TYPE_ACTIONCODEVOID: {
            OpNode *call = o->tree;
            if (!call) {
                // Coded method and string-function calls.
                RunCodedCallStatement(f, o->op, !std::is_same<R, float>::value);
                break;
            }
            Fonction *callee = f->function_table ? f->function_table[call->number] : nullptr;
            if (!callee) break;
            ScriptRunLock hold(callee->run_lock);
            if (o->kind == TYPE_ACTIONREC) {
                if (f->depth >= SCRIPT_MAX_RECURSION) {
                    AddDebug("recursion too deep, call not made...", f->name);
                    break;
                }
                f->PUSH();
                if (call->link) AffecteValeursParametresFonctionTreeREC(f, callee, call->link);
                RunCallee<R>(callee, context);
                if (callee->ref_params) AffecteValeursParametresFonctionTreeReturn(f, callee, call->link);
                f->POP();
                break;
            }
            if (o->kind == TYPE_ACTIONCODE) ((ValuePiece)o->code)();
            else if (o->kind == TYPE_ACTION && call->link) AffecteValeursParametresFonctionTree(f, callee, call->link);
            RunCallee<R>(callee, context);
            if (o->kind == TYPE_ACTION && callee->ref_params)
                AffecteValeursParametresFonctionTreeReturn(f, callee, call->link);
            break;
        }
        case TYPE_OPGENERATED:
            ((ValuePiece)o->code)();
            next = o->jump;
            break;
        case TYPE_ACTIONCODELINK:
            ((ValuePiece)o->code)();
            break;
        case TYPE_ELSE:
            next = o->jump;
            break;
        case TYPE_ENDSWITCH:
            switch_marker = 0;
            break;
        case TYPE_SWITCH: {
            int v = f->IntNodeRecursEvalueSymbolicExpression(o->tree);
            int k = pc + 1;
            next = nops;
            for (; k < nops; k++) {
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
            break;
        }
        case TYPE_BREAK:
            if (switch_marker > for_depth) {
                int k = pc + 1;
                while (k < nops && ops[k].kind != TYPE_ENDSWITCH) k++;
                next = k + 1;
                switch_marker = 0;
            } else if (for_depth > 0) {
                for_depth--;
                next = ops[fors[for_depth].statement].jump;
            }
            break;
        case TYPE_WHILE:
        case TYPE_WHILEQ:
        case TYPE_WHILEQF:
            if (WhileCondition(f, o)) {
                if (while_depth >= MAX_LOOPS) {
                    AddDebug("loops nested too deep...", f->name);
                    return (R)0;
                }
                whiles[while_depth++] = pc;
            } else {
                next = o->jump;
            }
            break;
        case TYPE_ENDWHILE:
        case TYPE_ENDWHILEQ:
        case TYPE_ENDWHILEQF: {
            if (while_depth <= 0) break;
            int w = whiles[while_depth - 1];
            if (WhileCondition(f, &ops[w])) next = w + 1;
            else while_depth--;
            break;
        }
        case TYPE_FOR: {
            if (for_depth >= MAX_LOOPS) {
                AddDebug("loops nested too deep...", f->name);
                return (R)0;
            }
            ForLevel *l = &fors[for_depth];
            l->variable = nullptr;
            l->limit = nullptr;
            l->statement = pc;
            l->body = pc + 1;
            l->step = o->step;
            int init = f->IntNodeRecursEvalueSymbolicExpression(o->init_tree);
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
            } else if (f->EvalueOpTreeBoolean(test)) {
                for_depth++;
            } else {
                next = o->jump;
            }
            break;
        }
        case TYPE_NEXT: {
            if (for_depth <= 0) break;
            ForLevel *l = &fors[for_depth - 1];
            OperationScaned *head = &ops[l->statement];
            next = TurnLoop<R>(f, SingleBody(ops, l->body, pc, budget), l->body, pc, &for_depth, [&] {
                int step = head->step;
                if (head->step_tree) step = (int)((unsigned)step * (unsigned)ScriptIntOperand(f, head->step_tree));
                if (l->variable) *l->variable = (int)((unsigned)*l->variable + (unsigned)step);
                else f->AffectationAddIntN2((float)step, head->tree);
                return PlainLoopTest(f, head->target_node);
            });
            break;
        }
        case TYPE_FORFAST:
        case TYPE_FORFASTFIXED: {
            if (for_depth >= MAX_LOOPS) {
                AddDebug("loops nested too deep...", f->name);
                return (R)0;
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
                *l->variable = f->IntNodeRecursEvalueSymbolicExpression(o->init_tree);
                if (*l->variable >= *l->limit) next = o->jump;
                else for_depth++;
            }
            break;
        }
        case TYPE_NEXTFAST:
        case TYPE_NEXTFASTFIXED: {
            if (for_depth <= 0) break;
            ForLevel *l = &fors[for_depth - 1];
            const bool fixed = o->kind == TYPE_NEXTFASTFIXED;
            next = TurnLoop<R>(f, SingleBody(ops, l->body, pc, budget), l->body, pc, &for_depth, [&] {
                // The variable always advances, so that after the loop it
                // holds the first value that failed the test, as with the
                // plain form.
                int n = (int)((unsigned)*l->variable + (unsigned)l->step);
                *l->variable = n;
                return n < (fixed ? l->limit_value : *l->limit);
            });
            break;
        }
        default:
            break;
        }
        pc = next;
        if (Watched<R>(f)) f->progress((float)pc / (float)nops);
    }
    return (R)0;
}

void RestoreLocals(Fonction *f) {
    for (int i = 0; i < f->nvars; i++) {
        Variable *v = &f->locals[i];
        v->int_value = v->initial_int;
        v->float_value = v->initial_float;
        if (v->initial_data) {
            if (v->kind == VAR_INT_ARRAY && v->int_storage) memcpy(v->int_storage, v->initial_data, v->initial_bytes);
            else if (v->kind == VAR_FLOAT_ARRAY && v->float_storage)
                memcpy(v->float_storage, v->initial_data, v->initial_bytes);
        }
    }
}

// A script function's run once its caller holds its run lock.
template <class R>
R RunHeld(Fonction *f, void *context) {
    if (context) {
        f->context = context;
        f->context_ints = (int32_t *)context;
        f->context_floats = (float *)context;
    }
    RestoreLocals(f);
    if (f->nops <= 0 || !f->ops) return (R)0;
    if (!ScriptEnterCall(f)) return (R)0;
    R r;
    if (!CodegenRunWhole(f, &r)) r = RunStatements<R>(f, context);
    ScriptLeaveCall();
    return r;
}

template <class R>
R RunFunction(Fonction *f, void *context) {
    if (f->host_kind == 1) return (R)f->host_int(f->params);
    if (f->host_kind == 2) {
        float v = f->host_float(f->params);
        if (std::is_same<R, float>::value) return (R)v;
        return (R)ScriptFloatToInt(v);
    }
    ScriptRunLock hold(f->run_lock);
    return RunHeld<R>(f, context);
}

bool RunsTooDeep(Fonction *callee) {
    if (callee->depth >= SCRIPT_MAX_RECURSION) {
        AddDebug("recursion too deep, call not made...", callee->name ? callee->name : "");
        return true;
    }
    return false;
}

// A call node of an expression tree: a call of the function to itself keeps
// the caller's locals and parameters around the call.
template <class T>
T CallNode(Fonction *caller, OpNode *node) {
    Fonction *callee = caller->function_table ? caller->function_table[node->number] : nullptr;
    if (!callee) return T(0);
    ScriptRunLock hold(callee->run_lock);
    if (node->kind == NODE_CALL_SELF) {
        if (RunsTooDeep(caller)) return T(0);
        caller->PUSH();
        if (node->link) AffecteValeursParametresFonctionTreeREC(caller, callee, node->link);
        T v = RunCallee<T>(callee, caller->context);
        if (callee->ref_params) AffecteValeursParametresFonctionTreeReturn(caller, callee, node->link);
        caller->POP();
        return v;
    }
    if (node->link) AffecteValeursParametresFonctionTree(caller, callee, node->link);
    T v = RunCallee<T>(callee, caller->context);
    if (callee->ref_params) AffecteValeursParametresFonctionTreeReturn(caller, callee, node->link);
    return v;
}

}  // namespace

int CallNodeInt(Fonction *caller, OpNode *node) { return CallNode<int>(caller, node); }
float CallNodeFloat(Fonction *caller, OpNode *node) { return CallNode<float>(caller, node); }

int Fonction::intExecute(void *context, char *) { return RunFunction<int>(this, context); }
float Fonction::floatExecute(void *context, char *) { return RunFunction<float>(this, context); }
int Fonction::Execute(void *context, char *text) { return intExecute(context, text); }
