// Statement compiler, interpreter half: coded texts, trees, jumps, quick
// loop and comparison forms, call rewriting and handler choice. Native
// pieces come from the code generator through script_native_hooks.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "script/codegen_compile.h"
#include "script/script_diag.h"
#include "script/script_internal.h"
#include "script/script_native.h"
#include "script/script_strings.h"


namespace {

// The old text is freed before the copy is made, so coded must not point into *field. A null coded
// text is stored as an empty string, which leaves the field non-null for the callers that read it
// straight afterwards.
void SetText(char **field, const char *coded) {
    free(*field);
    *field = rs_strdup(coded ? coded : "");
}

int Len(const char *t) { return t ? (int)strlen(t) : 0; }

// Both switches must be on: the function's own flag and the program-wide one, which is loaded
// again at each call.
bool Native(Fonction *f) { return f->native_enabled && script_native_code_enabled.load(); }

// Works as a range test, so the comparison kinds must stay contiguous from NODE_EQ to NODE_NE. A
// kind inserted between them would be taken for a comparison. A null tree gives false.
bool IsComparison(OpNode *t) { return t && t->kind >= NODE_EQ && t->kind <= NODE_NE; }

// Step of a for loop from its summary: "++", "--", "+=N" or "-=N" (the
// whole number, wrapping as 32-bit ints do). A loop without a step part
// steps by 0: its body moves the variable. Any other step part is not
// supported: a diagnostic, and a step of 1.
int32_t StepOf(const char *summary) {
    if (!summary || !summary[0]) return 0;
    if (summary[0] == '+' && summary[1] == '+') return 1;
    if (summary[0] == '-' && summary[1] == '-') return -1;
    if ((summary[0] != '+' && summary[0] != '-') || summary[1] != '=') {
        AddDebug("unsupported for step...", summary);
        return 1;
    }
    // The number is read as 64 bits and cut to 32, then negated as unsigned so that no signed
    // overflow can happen. "-=3" gives 0u - 3 = 0xFFFFFFFD, which is -3, and "+=4294967297" wraps
    // to 1. A text that is no number reads as 0, and CompileFor then replaces the step.
    const uint32_t v = (uint32_t)strtoll(summary + 2, nullptr, 10);
    return (int32_t)(summary[0] == '-' ? 0u - v : v);
}

}  // namespace

void ReleaseNativeRegion(Fonction *f) { CodegenReleaseRegion(f); }

// A vector, matrix or structure assignment: a value tree of its own and a
// target node, run by handler slot 9. "+=" and "-=" become the place plus
// or minus the value.
static void CompileGenericAssignment(Fonction *f, OperationScaned *o) {
    o->generic = 1;
    // This rewrite comes before any coding because it joins the source forms of target and value.
    // The parentheses keep the value whole: "v -= a+b" becomes "v-(a+b)" and not "v-a+b".
    if ((o->op[0] == '+' || o->op[0] == '-') && o->op[1] == '=') {
        char whole[1024];
        snprintf(whole, sizeof whole, "%s%c(%s)", o->target, o->op[0], o->expression);
        SetText(&o->expression, whole);
        SetText(&o->op, "=");
    }
    SetText(&o->target, f->RecursCompileSymbolicExpression(o->target));
    SetText(&o->expression, f->RecursCompileSymbolicExpression(o->expression));
    // The diagnostic count is compared around the parse. If the value added a message, the target
    // node is not built and stays null, as Compile set it.
    int before = DebugCount();
    o->tree = f->NodeGenericRecursEvalueSymbolicExpression(o->expression, 0, Len(o->expression));
    if (DebugCount() == before) o->target_node = f->NodeGenericAffectationVecteur(o->target, o->tree);
}

static void CompileAssignment(Fonction *f, int i, OperationScaned *o) {
    o->generic = 0;
    // An assignment always continues with the next statement. The code pointer is cleared here and
    // chosen only in the last pass of Compile, once the kinds are settled.
    o->jump = (int16_t)(i + 1);
    o->code = nullptr;
    if (!o->target) o->target = rs_strdup("");
    if (!o->expression) o->expression = rs_strdup("");
    if (!o->op) o->op = rs_strdup("=");
    // Whole string assignment: s = malloc(n).
    if (!strchr(o->target, '[')) {
        // Locals are searched before globals, so a local name wins. A name found in neither leaves
        // v null and falls through to the ordinary paths.
        int l = f->QuelleVariable(o->target);
        Variable *v = l >= 0 ? &f->locals[l] : nullptr;
        if (!v) {
            int g = f->QuelleVariableGlobale(o->target);
            v = g >= 0 ? &f->globals[g] : nullptr;
        }
        // For a string target only the text inside the parentheses is kept and coded, then wrapped
        // in "malloc(...)" again. No tree is built on this path. The 16 spare bytes cover the 8
        // characters of the wrapper and the terminator.
        if (v && v->kind == VAR_STRING) {
            SetText(&o->target, f->RecursCompileSymbolicExpression(o->target));
            char *inside = rs_str_parentheses_return_str2(o->expression);
            char inner[1024];
            rs_copy(inner, inside ? inside : "", 1024);
            char *coded = f->RecursCompileSymbolicExpression(inner);
            char *text = (char *)malloc(strlen(coded) + 16);
            sprintf(text, "malloc(%s)", coded);
            free(o->expression);
            o->expression = text;
            return;
        }
    }
    // The right side decides between the generic and the scalar path, and it is tested in source
    // form, so this must come before the expression is coded.
    if (o->expression[0] && f->TypeVariableStructure(o->expression)) {
        CompileGenericAssignment(f, o);
        return;
    }
    // "k++" is turned into "k += 1" and "k--" into "k -= 1", so the code below has only operators
    // with a value to deal with.
    if (strcmp(o->op, "++") == 0 || strcmp(o->op, "--") == 0) {
        SetText(&o->op, o->op[0] == '+' ? "+=" : "-=");
        SetText(&o->expression, "1");
    }
    SetText(&o->target, f->RecursCompileSymbolicExpression(o->target));
    // Cleared after the target has been coded, so that the test below does not see a flag left by
    // the target or by an earlier statement.
    f->uses_string_fn = 0;
    if (o->expression[0]) SetText(&o->expression, f->RecursCompileSymbolicExpression(o->expression));
    o->target_node = f->NodeRecursEvalueSymbolicExpression(o->target, 0, Len(o->target));
    // With the flag set, both trees are still built and optimised for the interpreter, but the
    // native hook is never offered the statement.
    if (f->uses_string_fn) {
        f->OptimiseNodeRecursEvalueSymbolicExpression(0, o->target_node);
        o->tree = f->NodeRecursEvalueSymbolicExpression(o->expression, 0, Len(o->expression));
        f->OptimiseNodeRecursEvalueSymbolicExpression(0, o->tree);
        return;
    }
    // target_mode and native_ok carry results out of the optimiser: they are set before a call and
    // read after it. The target's results must be saved in target_form and register_ok before both
    // fields are set again for the expression, or the hook would be told about the wrong side.
    f->target_mode = -1;
    f->native_ok = 1;
    f->OptimiseNodeRecursEvalueSymbolicExpression(0, o->target_node);
    int target_form = f->target_mode;
    int register_ok = f->native_ok;
    f->native_ok = 1;
    o->tree = f->NodeRecursEvalueSymbolicExpression(o->expression, 0, Len(o->expression));
    if (o->tree) {
        f->target_mode = 1;
        f->OptimiseNodeRecursEvalueSymbolicExpression(0, o->tree);
        // The hook comes after both trees are complete and its outcome is not looked at here. The
        // trees stay in place whether or not native code was made.
        if (Native(f) && script_native_hooks.assignment)
            script_native_hooks.assignment(f, i, o, target_form, register_ok);
    }
}

// Index after the end that closes the block opened at i, counting nested
// openers and closers; nops when the list ends first. `last` receives the
// index of the last statement scanned.
static int MatchEnd(Fonction *f, int i, const int *openers, int nopen, const int *closers, int nclose, int *last) {
    // The depth starts at 1 for the block already open at i. With openers at 2 and 3 and closers
    // at 4 and 5, the depth goes 2, 1, 0, so the scan stops at 5, returns 6 and sets last to 5.
    int depth = 1;
    int k = i + 1;
    for (; k < f->nops; k++) {
        int kind = f->ops[k].kind;
        for (int a = 0; a < nopen; a++)
            if (kind == openers[a]) depth++;
        for (int a = 0; a < nclose; a++)
            if (kind == closers[a]) depth--;
        if (depth == 0) break;
    }
    // When no closer is found, last is simply the final statement, so a caller that needs the
    // closer must check that statement's kind, as CompileFor does.
    if (last) *last = k < f->nops ? k : f->nops - 1;
    return k < f->nops ? k + 1 : f->nops;
}

static void CompileCondition(Fonction *f, int i, OperationScaned *o) {
    // The source text is kept because o->op is replaced by its coded form on the next line, and
    // the diagnostic below should show what was written.
    char written[256];
    rs_copy(written, o->op ? o->op : "", 256);
    SetText(&o->op, f->RecursCompileBooleanExpression(o->op ? o->op : (char *)""));
    o->tree = f->NodeEvalueBooleanExpressionPosLen(o->op, 0, Len(o->op));
    // Both fields are set just before the optimiser runs and read near the end of this function.
    // No other optimiser call may come between.
    f->native_ok = 1;
    f->target_mode = 1;
    f->OptimiseNodeRecursEvalueSymbolicExpression(0, o->tree);
    o->else_index = -1;
    int depth = 1, k = i + 1;
    for (; k < f->nops; k++) {
        int kind = f->ops[k].kind;
        // Only an else at depth 1 belongs to this condition; one found deeper belongs to a nested
        // condition. The quick condition kinds need no mention here, because Compile assigns them
        // only after this whole pass is over.
        if (kind == TYPE_CONDITION || kind == TYPE_CONDITIONCODE) depth++;
        else if (kind == TYPE_FINCONDITION) depth--;
        else if (kind == TYPE_ELSE && depth == 1) o->else_index = (int16_t)(k + 1);
        if (depth == 0) break;
    }
    // Without a matching end, a false condition leaves the function by jumping to nops, and the
    // statement keeps its interpreted kind.
    if (k >= f->nops || f->ops[k].kind != TYPE_FINCONDITION) {
        AddDebug("if and else not matching...", written);
        o->jump = (int16_t)f->nops;
        return;
    }
    // The target for a false condition. With if at 0, else at 2 and the end at 4, it is 3, the
    // first statement of the else part. Without the else it is 5, the statement after the end.
    o->jump = o->else_index >= 0 ? o->else_index : (int16_t)(k + 1);
    // The hook stands last in the chain, so it runs only when the optimiser's results allow native
    // code. The kind changes only if the hook accepts; otherwise the tree built above is used.
    if (Native(f) && f->target_mode > 0 && f->native_ok && script_native_hooks.condition &&
        script_native_hooks.condition(f, i, o))
        o->kind = TYPE_CONDITIONCODE;
}

static void CompileCall(Fonction *f, int i, OperationScaned *o) {
    if (!o->op) return;
    rs_str_clean_gui(o->op);
    int paren = rs_str_char(o->op, '(');
    char fname[256];
    // The size passed counts the terminator, so paren + 1 copies just the name before "(". A text
    // without "(" is copied as it stands and cut at its semicolon below.
    rs_copy(fname, o->op, paren >= 0 ? paren + 1 : 256);
    char *semi = strchr(fname, ';');
    if (semi) *semi = 0;
    int n = f->QuelleFonction(fname);
    char *inside = rs_str_parentheses_return_str2(o->op);
    char args[1024];
    rs_copy(args, inside ? inside : "", 1024);
    // Names are resolved in a fixed order: script functions first, then the built-in character
    // pointer functions, then methods. A text that matches none is left unchanged, with a
    // diagnostic.
    if (n < 0) {
        int code = f->QuelleCharPtrFonction(fname);
        if (code >= 0) {
            char *coded = f->CompileParametresX(0, args);
            char *text = (char *)malloc(strlen(coded) + 8);
            // The function code is written as one byte with 128 added, so code 3 becomes byte 131
            // and cannot be mistaken for a plain ASCII character.
            sprintf(text, "X%c(%s)", (unsigned char)(code + 128), coded);
            free(o->op);
            o->op = text;
        } else if (char *method = f->GetOOMethod(o->op)) {
            // The method text is duplicated before o->op is released, since it was obtained from
            // that very text.
            char *text = rs_strdup(method);
            free(o->op);
            o->op = text;
        } else {
            AddDebug("unknown use of function...", o->op);
        }
        return;
    }
    Fonction *callee = f->function_table ? f->function_table[n] : nullptr;
    char *coded_args = f->CompileParametres(n, args);
    char coded_copy[1024];
    rs_copy(coded_copy, coded_args, 1024);
    char *text = (char *)malloc(strlen(coded_copy) + 8);
    // The function number is written as two base 127 digits, each with 128 added, so neither byte
    // can be zero or plain ASCII. Number 300 gives 300 / 127 = 2 and 300 % 127 = 46, written as
    // bytes 130 and 174.
    sprintf(text, "F%c%c(%s)", (unsigned char)(n / 127 + 128), (unsigned char)(n % 127 + 128), coded_copy);
    free(o->op);
    o->op = text;
    OpNode *node = NewOpNode();
    node->kind = NODE_CALL;
    node->number = n;
    o->tree = node;
    if (!callee) return;
    // A call of the function itself gets its argument list too, so that its
    // parameters receive the arguments.
    if (coded_copy[0]) node->link = CompileNodeParamsFonctions(f, callee, coded_copy);
    // This test comes before the one for empty arguments, so a recursive call without arguments
    // also becomes TYPE_ACTIONREC. Self calls return here and never reach the native hook.
    if (callee == f && f->recursive) {
        node->kind = NODE_CALL_SELF;
        o->kind = TYPE_ACTIONREC;
        return;
    }
    if (!coded_copy[0]) {
        o->kind = TYPE_ACTIONCODEVOID;
        return;
    }
    // A callee with reference parameters, or arguments that fail the test below, keeps kind
    // TYPE_ACTION with its node and argument list for the interpreter.
    if (callee->ref_params) return;
    if (!isParamsCompilables(f, callee, node->link)) return;
    if (Native(f) && script_native_hooks.call) script_native_hooks.call(f, i, o, callee);
}

static void CompileFor(Fonction *f, int i, OperationScaned *o) {
    if (!o->extra) o->extra = rs_strdup("");
    if (!o->expression) o->expression = rs_strdup("");
    if (!o->op) o->op = rs_strdup("");
    // The four texts have fixed roles: op is the loop variable, expression the start value, extra
    // the test and target the step. Their trees go to tree, init_tree, target_node and step_tree
    // in turn.
    SetText(&o->extra, f->RecursCompileBooleanExpression(o->extra));
    SetText(&o->expression, f->RecursCompileSymbolicExpression(o->expression));
    SetText(&o->op, f->RecursCompileSymbolicExpression(o->op));
    o->tree = f->NodeRecursEvalueSymbolicExpression(o->op, 0, Len(o->op));
    f->OptimiseNodeRecursEvalueSymbolicExpression(0, o->tree);
    o->init_tree = f->NodeRecursEvalueSymbolicExpression(o->expression, 0, Len(o->expression));
    f->OptimiseNodeRecursEvalueSymbolicExpression(0, o->init_tree);
    o->target_node = f->NodeEvalueBooleanExpressionPosLen(o->extra, 0, Len(o->extra));
    f->OptimiseNodeRecursEvalueSymbolicExpression(0, o->target_node);
    o->step = StepOf(o->target);
    // A step written as an expression (k+=i) is evaluated at every loop end.
    if (o->target && (o->target[0] == '+' || o->target[0] == '-') && o->target[1] == '=' &&
        !str_is_value(o->target + 2)) {
        // For a step that is no plain number, step keeps only the direction and step_tree the
        // amount: "-=i" gives step -1 and the tree of "i". This overwrites what StepOf read from
        // the same text.
        char step_text[256];
        rs_copy(step_text, o->target + 2, 256);
        char *coded = f->RecursCompileSymbolicExpression(step_text);
        o->step_tree = f->NodeRecursEvalueSymbolicExpression(coded, 0, Len(coded));
        f->OptimiseNodeRecursEvalueSymbolicExpression(0, o->step_tree);
        o->step = o->target[0] == '-' ? -1 : 1;
    }
    static const int openers[] = {TYPE_FOR, TYPE_FORFAST, TYPE_FORFASTFIXED};
    static const int closers[] = {TYPE_NEXT, TYPE_NEXTFAST, TYPE_NEXTFASTFIXED};
    int last = 0;
    int after = MatchEnd(f, i, openers, 3, closers, 3, &last);
    // MatchEnd gives the final statement when the loop is not closed, so its kind is checked here.
    // Such a loop jumps to the function's end and keeps the general form.
    if (last < 0 || last >= f->nops || f->ops[last].kind != TYPE_NEXT) {
        o->jump = (int16_t)f->nops;
        return;
    }
    o->jump = (int16_t)after;
    // The quick forms work on an int variable through its address. Without one the loop stays
    // general, with its jump already set.
    if (!o->tree || !o->tree->int_ptr) return;
    // The start expression is evaluated now, at compile time. Only a constant start makes the loop
    // a fixed one below, because any other start may have changed by the time the loop runs.
    o->member_offset = f->IntNodeRecursEvalueSymbolicExpression(o->init_tree);
    OpNode *test = o->target_node;
    // The quick forms need the test to be "loop variable < int"; any step,
    // a step read from an expression too.
    if (test && test->kind == NODE_LT && test->operand2 && test->operand2->int_ptr && test->operand1 &&
        test->operand1->int_ptr == o->tree->int_ptr) {
        // The for and its next must change kind as a pair. "i=0; i<n" becomes the fixed form and
        // "i=a; i<n" the other, while "i<=n" stays general because the test is not NODE_LT.
        bool fixed = o->init_tree && o->init_tree->kind == NODE_INT_CONST;
        o->kind = fixed ? TYPE_FORFASTFIXED : TYPE_FORFAST;
        f->ops[last].kind = fixed ? TYPE_NEXTFASTFIXED : TYPE_NEXTFAST;
    }
}

// Shared by return, switch and case. They differ only in the field that holds their text, and a
// missing text is compiled as an empty one.
static void CompileValue(Fonction *f, char **field, OperationScaned *o) {
    if (!*field) *field = rs_strdup("");
    SetText(field, f->RecursCompileSymbolicExpression(*field));
    o->tree = f->NodeRecursEvalueSymbolicExpression(*field, 0, Len(*field));
    f->OptimiseNodeRecursEvalueSymbolicExpression(0, o->tree);
}

void Fonction::Compile() {
    // Functions of these two host kinds are left entirely untouched: no statement is read and no
    // hook is called.
    if (host_kind == 1 || host_kind == 2) return;
    if (!TABSTRING_init) InitTabStrings();
    ResetTabStrings();
    // Diagnostics carry this function's name from here on, so every later way out has to set it
    // back to "main code".
    SetFnDebug(name);
    if (Native(this) && script_native_hooks.begin) script_native_hooks.begin(this);
    if (nops <= 0) {
        code_region_size = 0;
        SetFnDebug("main code");
        return;
    }
    for (int i = 0; i < nops; i++) {
        OperationScaned *o = &ops[i];
        SetLineDebug(o->line);
        // Cleared first because some paths build no tree, the malloc assignment for one, while the
        // passes below read the tree of every statement they handle.
        o->tree = nullptr;
        o->target_node = nullptr;
        o->owner = this;
        if (o->target && o->target[0]) ConvertApostrophesToNumber(o->target);
        if (o->op && o->op[0]) ConvertApostrophesToNumber(o->op);
        if (o->expression && o->expression[0]) ConvertApostrophesToNumber(o->expression);
        ResetTabStrings();
        switch (o->kind) {
        case TYPE_OPERATION: CompileAssignment(this, i, o); break;
        case TYPE_CONDITION: CompileCondition(this, i, o); break;
        case TYPE_RETOUR: CompileValue(this, &o->expression, o); break;
        case TYPE_SWITCH:
        case TYPE_CASE: CompileValue(this, &o->op, o); break;
        case TYPE_NEXT:
        case TYPE_NEXTFAST:
        case TYPE_NEXTFASTFIXED:
            if (o->op) SetText(&o->op, RecursCompileSymbolicExpression(o->op));
            break;
        case TYPE_ACTION: CompileCall(this, i, o); break;
        // Conditions jump to the statement just after an end or an else, so control can enter
        // there from elsewhere. The native generator is told at both places.
        case TYPE_FINCONDITION:
            if (Native(this) && script_native_hooks.break_run) script_native_hooks.break_run(this);
            break;
        case TYPE_ELSE: {
            static const int openers[] = {TYPE_CONDITION, TYPE_CONDITIONCODE};
            static const int closers[] = {TYPE_FINCONDITION};
            // Reached when the true branch has run to its end: the jump skips the else part and
            // lands after the matching end. The depth of 1 in MatchEnd stands here for the
            // condition that owns the else.
            o->jump = (int16_t)MatchEnd(this, i, openers, 2, closers, 1, nullptr);
            if (Native(this) && script_native_hooks.break_run) script_native_hooks.break_run(this);
            break;
        }
        case TYPE_WHILE: {
            if (!o->op) o->op = rs_strdup("");
            SetText(&o->op, RecursCompileBooleanExpression(o->op));
            o->tree = NodeEvalueBooleanExpressionPosLen(o->op, 0, Len(o->op));
            OptimiseNodeRecursEvalueSymbolicExpression(0, o->tree);
            static const int openers[] = {TYPE_WHILE};
            static const int closers[] = {TYPE_ENDWHILE};
            o->jump = (int16_t)MatchEnd(this, i, openers, 1, closers, 1, nullptr);
            break;
        }
        case TYPE_FOR: CompileFor(this, i, o); break;
        default: break;
        }
    }
    // Quick comparisons of two plain values.
    for (int i = 0; i < nops; i++) {
        OperationScaned *o = &ops[i];
        // This pass has to wait until all statements are compiled, because the block scans above
        // count only the plain kinds. Conditions that already became native code have another kind
        // and are passed over.
        if (o->kind != TYPE_CONDITION && o->kind != TYPE_WHILE) continue;
        OpNode *t = o->tree;
        if (!IsComparison(t) || !t->operand1 || !t->operand2) continue;
        // Both sides must be of the same type. An int compared with a float sets neither flag and
        // keeps the general form.
        bool ints = t->operand1->int_ptr && t->operand2->int_ptr;
        bool floats = t->operand1->float_ptr && t->operand2->float_ptr;
        if (!ints && !floats) continue;
        if (o->kind == TYPE_CONDITION) {
            o->kind = ints ? TYPE_CONDITIONQ : TYPE_CONDITIONQF;
            continue;
        }
        o->kind = ints ? TYPE_WHILEQ : TYPE_WHILEQF;
        // The closing statement must change together with its while. Nested loops are counted in
        // all their kinds, so an inner end is not taken for this one; if no end matches, none is
        // changed.
        int depth = 1;
        for (int k = i + 1; k < nops; k++) {
            int kind = ops[k].kind;
            if (kind == TYPE_WHILE || kind == TYPE_WHILEQ || kind == TYPE_WHILEQF) depth++;
            else if (kind == TYPE_ENDWHILE || kind == TYPE_ENDWHILEQ || kind == TYPE_ENDWHILEQF) depth--;
            if (depth == 0) {
                ops[k].kind = ints ? TYPE_ENDWHILEQ : TYPE_ENDWHILEQF;
                break;
            }
        }
    }
    for (int i = 0; i < nops; i++) {
        OperationScaned *o = &ops[i];
        if (o->kind != TYPE_OPERATION) continue;
        // The flat value is rebuilt from the final tree, releasing any earlier one, and the
        // handler is picked last, when code pointer and flat value are both in place.
        SetCodePointer(o);
        free(o->flat);
        o->flat = ScriptBuildFlatValue(o->tree);
        o->handler = ScriptInterpretedHandler(o);
    }
    // Every native piece goes into one executable region, in statement order,
    // mapped writable while it is filled and then read and execute only.
    if (!CodegenFillRegion(this)) AddDebug("native code region not available...", name);
    plain_frame = ScriptPlainFrame(this) ? 1 : 0;
    SetFnDebug("main code");
}
