// User functions of [FUNCTIONS] / [PSFUNCTIONS] translated into GLSL
// functions, macro expansion and the argument lists of user-function calls.
#include <cstdio>
#include <cstring>

#include "core/strings.h"
#include "shader/target_forms.h"
#include "shader/target_text.h"
#include "shader/toolkit.h"
#include "shader/vertex_program.h"

// Turns user functions and macros into lines of the target text and prepares the arguments of
// calls to them. Parameter, argument and macro statement lists are cut at commas outside
// parentheses and brackets, and at blanks on request; empty items are skipped and those past the
// caller's limit dropped. A function is compiled into a body list of its own and then copied under
// its header, while a macro is expanded straight into the caller's list. In the assembly form
// affectparameters has to store the parameter registers before compile_function reads them. The
// methods share the program's mode flags, such as in_macro and check_names, and clear or restore
// them before they end.
int vp_split_items(const char *text, char items[][256], int max, bool blanks) {
    int n = 0, depth = 0;
    char cur[256];
    int len = 0;
    for (const char *p = text;; p++) {
        char c = *p;
        bool sep = c == 0 || (depth == 0 && (c == ',' || (blanks && (c == ' ' || c == '\t' || c == '\n'))));
        if (sep) {
            cur[len] = 0;
            if (len > 0 && n < max) str_copy(items[n++], cur, 256);
            len = 0;
            if (!c) break;
            continue;
        }
        if (c == '(' || c == '[') depth++;
        else if (c == ')' || c == ']') depth--;
        if (c == '\r') continue;
        if (len < 255) cur[len++] = c;
    }
    return n;
}

// The type words of the high-level forms: GLSL's, or HLSL's for api 0.
static const char *type_word(const CVertexProgram *vp, int kind) {
    bool h = vp->api == 0;
    // Kinds 1 to 4 are plain parameters of that many components and 5 to 8 the inout ones of the
    // same widths, so 3 and 7 give the same word. Kind 0 and anything else fall to the
    // four-component type.
    switch (kind) {
    case 1: case 5: return "float";
    case 2: case 6: return h ? "float2" : "vec2";
    case 3: case 7: return h ? "float3" : "vec3";
    default: return h ? "float4" : "vec4";
    }
}

// Runs at both ends of compile_function, so the parameters of one function are never left in place
// for the text compiled after it.
static void clear_params(CVertexProgram *vp) {
    memset(vp->function_params, 0, sizeof vp->function_params);
    memset(vp->function_param_kinds, 0, sizeof vp->function_param_kinds);
}

// Compiles one user function: builds the header, enters the parameters as named registers, runs
// the body in two passes into a local list, then appends the result to `list`. The returned header
// sits in a static buffer that the next call overwrites, so a caller that needs it longer must
// copy it.
char *CVertexProgram::compile_function(Macro *function, CList<Code> *list) {
    static char header[1100];
    matrixLocals.count = localNames.count = 0;
    clear_params(this);
    loop_depth = if_depth = 0;
    function_loops = 0;
    nstrings = 0;
    allocationCount = 0;
    free_register_list();
    free_macro_registers();
    // registerEverUsed has to start at zero here, because it later decides which registers are
    // declared at the top of this function.
    for (int i = 0; i < 32; i++) registerTemp[i] = registerInUse[i] = registerEverUsed[i] = 0;

    char names[4][256];
    int np = vp_split_items(function->parameters, names, 4, false);
    // A return kind outside 1 to 4 is taken as four components.
    int rk = function->return_kind >= 1 && function->return_kind <= 4 ? function->return_kind : 4;
    int len = snprintf(header, sizeof header, "%s %s", type_word(this, rk), function->name);
    // The assembly form keeps its parameters in the registers the calls
    // moved them into, held for the whole function.
    const bool assembly = api == 0 && !model3;
    const bool hlsl = api == 0 && model3;
    for (int k = 0; k < np; k++) {
        int kind = function->parameter_kinds[k];
        // The first parameter brings the opening parenthesis and later ones a comma. A function f
        // of return kind 3 with parameters a of kind 3 and b of kind 5 gives "vec3 f(vec3 a,inout
        // float b)" in GLSL.
        len += snprintf(header + len, sizeof header - (size_t)len, "%s%s%s %s", k ? "," : "(",
                        kind >= 5 ? "inout " : "", type_word(this, kind), names[k]);
        function_param_kinds[k] = kind ? kind : 4;
        // The body names the parameter; its text is the register (assembly)
        // or the name itself.
        if (assembly) {
            int n = function->parameter_registers[k];
            snprintf(function_params[k], sizeof function_params[k], "r%d", n);
            // 666 marks the register as held by a parameter, apart from the 1 that is also
            // released at the end; both are set back to 0 there.
            if (n >= 0 && n < 32) registerTemp[n] = 666;
        } else {
            str_copy(function_params[k], names[k], (int)sizeof function_params[k]);
        }
        // Links the parameter's name to its text at the head of the register list, ahead of the
        // entries already there.
        VPRegister *r = new VPRegister();
        memset(r, 0, sizeof *r);
        r->kind = 1;
        str_copy(r->name, names[k], (int)sizeof r->name);
        str_copy(r->text, function_params[k], (int)sizeof r->text);
        r->next = registers;
        registers = r;
    }
    // Without parameters the loop never wrote the opening parenthesis, so it is added here and the
    // header still ends in "()".
    if (np == 0) len += snprintf(header + len, sizeof header - (size_t)len, "(");
    snprintf(header + len, sizeof header - (size_t)len, ")");

    CList<Code> body;
    in_function = 1;
    current_list = &body;
    semicolons = assembly ? 0 : 1;
    char *text = function->body;
    // Declaration pass, then the statements.
    for (int pass = 0; pass < 2; pass++) {
        const char *p = text;
        bool returned = false;
        // Blanks, line ends and semicolons all end a statement, so a statement has no blanks
        // inside: "a=b;c" is read as "a=b" and then "c".
        while (*p) {
            while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == ';') p++;
            if (!*p) break;
            const char *s = p;
            while (*p && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r' && *p != ';') p++;
            char st[STR_BUFFER_SIZE];
            snprintf(st, sizeof st, "%.*s", (int)(p - s), s);
            nstrings = 0;
            if (pass == 0) {
                // The first pass hands every statement to the declaration step and does nothing
                // else, so the whole body has been seen before the first line is compiled.
                compile_init_variables(st);
                continue;
            }
            // The failing text follows the current statement until one of these marks is set; from
            // then on it stays, so the report names the statement where the first error arose.
            if (!error_marks[VP_ERR_SYNTAX] && !error_marks[VP_ERR_MODIFIERS] && !error_marks[VP_ERR_UNDEFINED])
                str_copy(error_text + VP_ERRTEXT_FAILING, st, 256);
            // These statements may lack an "=" without being a result, so they are told apart
            // before the tests that take a bare statement as the function's value.
            bool control = vp_word_match(st, "break") || vp_word_match(st, "discard") ||
                           vp_word_match(st, "continue") || strncmp(st, "#", 1) == 0 || strncmp(st, "if(", 3) == 0 ||
                           !strcmp(st, "endrep") || !strcmp(st, "endwhile") || !strncmp(st, "rep(", 4) ||
                           !strncmp(st, "while(", 6);
            if (!control && !strchr(st, '=') && assembly) {
                // The assembly form's result is r11, where the call reads it:
                // a move and nothing else, and its body may go on or end
                // without one.
                char *v = var(st, 0);
                // A value already in r11 needs no move onto itself.
                if (strcmp(v, "r11") != 0) {
                    char line_text[300];
                    snprintf(line_text, sizeof line_text, "mov r11,%s", v);
                    AddLine(&body, line_text);
                }
                continue;
            }
            if (!control && !strchr(st, '=')) {
                // The returned value must be a single operand: "c.xyz" passes, while "a*b" or a
                // text with two dots marks a syntax error. An expression has to be assigned to a
                // variable first.
                if (strpbrk(st, "+-/*()") || str_char_count(st, '.') > 1) error_marks[VP_ERR_SYNTAX] = 1;
                check_names = 1;
                char *v = var(st, 0);
                check_names = 0;
                // The value fitted to the function's type where it can be: a
                // scalar widened, a wider vector narrowed (a return of another
                // width does not compile). A narrower vector is returned as it
                // stands.
                char value[256];
                int w = operand_width(v);
                // With return kind 3 a scalar v becomes "vec3(v)" in GLSL and a four-component
                // value is narrowed to three. Width 16, a matrix, is passed on unchanged.
                if (w == 1 && rk != 1) snprintf(value, sizeof value, "%s(%s)", type_word(this, rk), v);
                else if (w > rk && w != 16) vp_narrow(v, rk, value, 256);
                else str_copy(value, v, 256);
                char line_text[300];
                snprintf(line_text, sizeof line_text, "return %s", value);
                AddLine(&body, line_text);
                // HLSL closes the function in its framing, after whatever
                // follows the return.
                if (!hlsl) {
                    semicolons = 0;
                    AddLine(&body, "}");
                }
                returned = true;
                continue;
            }
            // Counts loops opened minus loops closed; a count still above zero after the body
            // marks a loop error.
            if (!strncmp(st, "rep(", 4) || !strncmp(st, "while(", 6)) function_loops++;
            if (!strcmp(st, "endrep") || !strcmp(st, "endwhile")) function_loops--;
            compile_code(st, &body, 0);
            close_temp_register();
        }
        // Only the second pass can set `returned`, so the test waits for it; in the declaration
        // pass it would fail every function.
        if (pass == 1 && !returned && !assembly) {
            // A function without a return statement cannot give its value.
            str_copy(error_text + VP_ERRTEXT_FAILING, function->header[0] ? function->header : function->name, 256);
            error_marks[VP_ERR_SYNTAX] = 1;
            if (!hlsl) {
                semicolons = 0;
                AddLine(&body, "}");
            }
        }
    }

    // The assembly form's body goes under its label as it stands; the CPU
    // form checks the body only, its calls expanded where they stand.
    if (assembly) {
        for (CElement<Code> *e = body.First; e; e = e->next) AddLine00(list, e->data.str);
    } else if (api == 1 || hlsl) {
        AddLine00(list, header);
        AddLine00(list, "{");
        // The body is compiled before this point because only then is it known which registers it
        // used, while their declarations must stand above it.
        for (int n = 0; n < 32; n++)
            if (registerEverUsed[n]) {
                char d[32];
                snprintf(d, sizeof d, "%s r%d;", hlsl ? "float4" : "vec4", n);
                AddLine00(list, d);
            }
        // GLSL sets the declarations apart from the body; HLSL's framing
        // goes straight on.
        if (api == 1) AddLine00(list, "");
        for (CElement<Code> *e = body.First; e; e = e->next) AddLine00(list, e->data.str);
        if (hlsl) AddLine00(list, "}");
    }
    body.Free();

    semicolons = 0;
    in_function = 0;
    for (int i = 0; i < 32; i++)
        if (registerTemp[i] == 1 || registerTemp[i] == 666) registerTemp[i] = 0;
    if (function_loops > 0) error_marks[VP_ERR_LOOP] = 1;
    clear_params(this);
    return header;
}

// Expands a macro where it is called: the arguments are assigned to the parameters, the statements
// are compiled into `list`, and the text of the value is returned. in_macro is 1 while the macro's
// own names are resolved and 0 while the caller's argument is, so the two sets of names are not
// mixed.
char *CVertexProgram::compile_macro(Macro *macro, char *arguments, CList<Code> *list) {
    close_temp_register();
    free_macro_registers();
    current_list = list;
    unsigned char keep_check = check_names;
    in_macro = 1;
    check_names = 0;
    char stmts[64][256];
    // Blanks separate statements here, so the body "t=a*b t" gives the assignment "t=a*b" and the
    // value "t".
    int ns = vp_split_items(macro->body, stmts, 64, true);
    // Every name the body assigns is resolved before any argument is evaluated; for "t=a*b" that
    // is "t".
    for (int i = 0; i < ns; i++) {
        char *eq = strchr(stmts[i], '=');
        if (!eq) continue;
        char d[256];
        snprintf(d, sizeof d, "%.*s", (int)(eq - stmts[i]), stmts[i]);
        var(d, 0);
    }
    char params[16][256], args[16][256];
    int np = vp_split_items(macro->parameters, params, 16, true);
    int na = vp_split_items(arguments, args, 16, true);
    // Pairs stop at the shorter list: surplus arguments are ignored and a parameter without an
    // argument gets no assignment.
    for (int k = 0; k < na && k < np; k++) {
        char p[256], a[256];
        in_macro = 0;
        // Only a simple argument is measured. A computed one counts as four components and so goes
        // through the assignment below, not the matrix branch.
        int aw = str_simple(args[k]) ? operand_width(var(args[k], 0)) : 4;
        in_macro = 1;
        if (aw == 16) {
            // A matrix argument is read under its own name: no register can
            // hold it.
            in_macro = 0;
            str_copy(a, var(args[k], 0), 256);
            in_macro = 1;
            VPRegister *r = new VPRegister();
            memset(r, 0, sizeof *r);
            r->kind = 1;
            str_copy(r->name, params[k], (int)sizeof r->name);
            str_copy(r->text, a, (int)sizeof r->text);
            r->next = macro_registers;
            macro_registers = r;
            vp_table_add(&matrixLocals, a);
            continue;
        }
        str_copy(p, var(params[k], 0), 256);
        in_macro = 0;
        // Name checking follows the caller's setting for the argument alone; the macro's own names
        // are resolved with it off.
        check_names = keep_check;
        str_copy(a, translate_operand(args[k], nullptr, list), 256);
        check_names = 0;
        in_macro = 1;
        emit_assign(list, p, a, operand_width(a));
    }
    char *result = nullptr;
    for (int i = 0; i < ns; i++) {
        nstrings = nstrings < 900 ? nstrings : 900;
        // Assignments, "#" statements and repeat loops are compiled; any other statement is taken
        // as the macro's value, and the last such one wins.
        if (strchr(stmts[i], '=') || strchr(stmts[i], '#') || !strncmp(stmts[i], "rep(", 4) ||
            !strcmp(stmts[i], "endrep")) {
            in_macro = 1;
            compile_code(stmts[i], list, 0);
            in_macro = 1;
        } else {
            result = var(stmts[i], 0);
        }
    }
    in_macro = 0;
    check_names = keep_check;
    current_list = list;
    // A macro without a value statement marks a syntax error but still returns "0.0", so the
    // caller gets a usable text instead of null.
    if (!result) {
        error_marks[VP_ERR_SYNTAX] = 1;
        static char none[] = "0.0";
        return none;
    }
    return result;
}

// Rewrites the argument list of a call in place so that each argument has the width of its
// parameter. `arguments` needs room for 1024 characters. When an argument is missing or unknown
// the method returns early and leaves the text as it was; arguments beyond the parameters are
// dropped.
void CVertexProgram::modifiersfn(Macro *function, char *arguments, CList<Code> *list) {
    char params[4][256], args[16][256];
    int np = vp_split_items(function->parameters, params, 4, false);
    int na = vp_split_items(arguments, args, 16, false);
    char result[1024] = "";
    for (int k = 0; k < np; k++) {
        if (k >= na) {
            snprintf(undefined_name, sizeof undefined_name, "forgetten : \"%.100s\"", params[k]);
            error_marks[VP_ERR_PARAMETERS] = 1;
            return;
        }
        check_names = 1;
        char *t;
        // A simple argument must name something defined. A computed one is translated instead,
        // with `list` taking the lines that needs.
        if (str_simple(args[k])) {
            if (isdefined(args[k]) < 0) {
                snprintf(undefined_name, sizeof undefined_name, "unknown : \"%.100s\"", args[k]);
                error_marks[VP_ERR_PARAMETERS] = 1;
                check_names = 0;
                return;
            }
            t = var(args[k], 0);
        } else {
            t = translate_operand(args[k], nullptr, list);
        }
        check_names = 0;
        // Fit the argument to the parameter's type.
        int kind = function->parameter_kinds[k];
        // Removes the inout offset: kind 7 gives width 3, and kind 0 gives 4.
        int pw = kind >= 5 ? kind - 4 : (kind >= 1 && kind <= 4 ? kind : 4);
        int w = operand_width(t);
        char a[300];
        // For a parameter of width 3, a scalar x becomes "vec3(x)" in GLSL and a width of 4 is
        // narrowed, but a width of 2 is an error. A scalar is not widened for a wider inout
        // parameter, since a constructor call cannot be written back to; that case ends in the
        // error too.
        if (w == pw || w == 16) str_copy(a, t, (int)sizeof a);
        else if (w == 1 && kind < 5) snprintf(a, sizeof a, "%s(%s)", type_word(this, pw), t);
        else if (w > pw) vp_narrow(t, pw, a, (int)sizeof a);
        else {
            error_marks[VP_ERR_MODIFIERS] = 1;
            str_copy(a, t, (int)sizeof a);
        }
        size_t l = strlen(result);
        snprintf(result + l, sizeof result - l, "%s%s", k ? "," : "", a);
    }
    str_copy(arguments, result, 1024);
}

// Loads the arguments of an assembly call into registers and records each number in
// parameter_registers, from which compile_function names the parameters. The argument text ends at
// the first ")", so the arguments must hold no parentheses of their own.
void CVertexProgram::affectparameters(char *call, Macro *function, CList<Code> *list) {
    function->call_state = 0;
    const char *open = strchr(call, '(');
    if (!open) return;
    const char *close = strchr(open + 1, ')');
    char inside[256];
    snprintf(inside, sizeof inside, "%.*s", close ? (int)(close - open - 1) : (int)strlen(open + 1), open + 1);
    char params[4][256], args[16][256];
    int np = vp_split_items(function->parameters, params, 4, false);
    int na = vp_split_items(inside, args, 16, false);
    for (int k = 0; k < np; k++) {
        char empty[1] = "";
        char *a = k < na ? args[k] : empty;
        int n = statement_register(a);
        function->parameter_registers[k] = n;
        char r[16];
        snprintf(r, sizeof r, "r%d", n);
        char v[256];
        str_copy(v, var(a, 0), (int)sizeof v);
        // The argument already sits in its register, so no move is written.
        if (strcmp(v, r) == 0) continue;
        bool swizzled = str_last_char(a, '.') >= 0;
        static const char *const plain[4] = {"mov %s.xyzw,%s.x", "mov %s.xy,%s.xy", "mov %s.xyz,%s.xyz", "mov %s,%s"};
        static const char *const picked[4] = {"mov %s.xyzw,%s", "mov %s.xy,%s", "mov %s.xyz,%s", "mov %s,%s"};
        int kind = function->parameter_kinds[k];
        int row = kind >= 1 && kind <= 4 ? kind - 1 : 3;
        char line[600];
        // For register 2 and a parameter of kind 1, the argument c0 gives "mov r2.xyzw,c0.x",
        // spreading the scalar over all components, while c0.w keeps its own selector and gives
        // "mov r2.xyzw,c0.w". Kinds outside 1 to 4 move the whole register.
        snprintf(line, sizeof line, swizzled ? picked[row] : plain[row], r, v);
        AddLine(list, line);
    }
}
