// Function reader: splits a function body into statement records and
// encodes its block structure with marker records.
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "script/script_diag.h"
#include "script/script_internal.h"
#include "script/script_strings.h"

namespace {

// A block whose closing record is still to be written. closing_text is an owned copy, or null
// where the closing record needs none; CloseRecord frees it when the block closes, FreeBlocks when
// reading stops first. single_statement marks a body without braces, which ends with its one
// statement instead of at a '}'.
struct OpenBlock {
    int closing_kind;
    char *closing_text;
    bool single_statement;
};

// Reading state for one function body: the stack of open blocks, innermost at blocks[depth - 1],
// and one statement of look-ahead. When has_pending is set, the main loop takes pending before it
// reads from the file again, so whoever fills pending must set the flag too.
struct Reader {
    Fonction *f;
    VirtualTextFile *file;
    OpenBlock blocks[SCRIPT_MAX_BLOCK_DEPTH + 1];
    int depth = 0;
    char pending[256];
    bool has_pending = false;
    bool too_deep_reported = false;

    // Opens a block and keeps its own copy of text, so the caller may free or reuse its buffer. At
    // the depth limit nothing is pushed and the result is false; the message is given once per
    // function, however many blocks are refused.
    bool Push(int kind, const char *text, bool single) {
        if (depth >= SCRIPT_MAX_BLOCK_DEPTH) {
            if (!too_deep_reported) AddDebug("blocks nested too deep...", f->name);
            too_deep_reported = true;
            return false;
        }
        blocks[depth].closing_kind = kind;
        blocks[depth].closing_text = text ? rs_strdup(text) : nullptr;
        blocks[depth].single_statement = single;
        depth++;
        return true;
    }

    // Writes the record that ends the block, then frees its text. The end of a for carries the
    // loop variable in op, the end of a while its condition.
    void CloseRecord(OpenBlock *b, int level) {
        if (b->closing_kind == TYPE_FINCONDITION) {
            int n = f->AddOperation(TYPE_FINCONDITION, nullptr, nullptr, nullptr);
            // AddOperation returns the new count, so the record is at n - 1. With the table full
            // it returns the old count without adding, and the kind test keeps the level from
            // being written over a last record of another kind.
            if (n > 0 && n <= SCRIPT_MAX_OPS && f->ops[n - 1].kind == TYPE_FINCONDITION) {
                f->ops[n - 1].block_level = (uint8_t)level;
                f->ops[n - 1].single_statement = b->single_statement ? 1 : 0;
            }
        } else if (b->closing_kind == TYPE_NEXT || b->closing_kind == TYPE_ENDWHILE) {
            f->AddOperation((uint8_t)b->closing_kind, nullptr, b->closing_text ? b->closing_text : "", nullptr);
        } else {
            f->AddOperation(TYPE_ENDSWITCH, nullptr, nullptr, nullptr);
        }
        free(b->closing_text);
        b->closing_text = nullptr;
    }

    // depth drops first, so blocks[depth] is the block being closed and depth + 1 its level
    // counted from 1: the outermost block closes with level 1.
    void Pop() {
        depth--;
        CloseRecord(&blocks[depth], depth + 1);
    }

    // Called once a simple statement is recorded, as that statement ends every brace-less body
    // around it. In "if (a) while (b) x = 1;" the assignment closes the while, then the if. It
    // stops at the first block with braces, which waits for its '}'.
    void CloseSingles() {
        while (depth > 0 && blocks[depth - 1].single_statement) Pop();
    }

    // Frees the texts of blocks left open when reading stopped on an error. Closed blocks lie
    // above depth and have already freed theirs.
    void FreeBlocks() {
        for (int i = 0; i < depth; i++) free(blocks[i].closing_text);
        depth = 0;
    }

    // Opens the body of if, else, for or while: one statement or a block.
    void OpenBody(int kind, const char *text, bool is_else) {
        // The look-ahead decides between the two ways of reaching the body, and the answer is
        // stored in the block so that CloseSingles knows whether to end it. If the block is
        // refused, the file position is left alone and nothing is made pending.
        bool single = rs_single_op_following(file);
        if (!Push(kind, text, single)) return;
        if (single) {
            if (is_else) rs_seek_end_else(file);
            else rs_seek_end_condition(file);
            // The mark stays at the start of the body's own text: a body that
            // is itself an if, for or while looks ahead and seeks its
            // condition from there, not from the outer statement again.
            rs_next(file, ';', pending, 256);
            has_pending = true;
        } else {
            int i = file->mark_position;
            while (i < file->length && file->text[i] != '{') i++;
            // The header's read may have gone past the brace, so reading restarts from the mark
            // and walks to just after the '{', counting carriage returns to keep the line number
            // right. With the brace at 110 the position ends at 111, and text on the brace's own
            // line is read as the first statement. With no brace it stops at the end of the text.
            file->position = file->mark_position;
            file->line = file->mark_line;
            while (file->position < i + 1 && file->position < file->length) {
                if (file->text[file->position] == 13) file->line++;
                file->position++;
            }
            rs_next(file, ';', pending, 256);
            has_pending = true;
        }
    }
};

// Whether the word stands in the statement outside double quotes. The
// keywords are found anywhere, so an identifier that holds one ("elsewhere",
// "returned") is taken for that statement.
bool HoldsOutsideQuotes(const char *s, const char *word) {
    const size_t w = strlen(word);
    bool quote = false;
    for (const char *p = s; *p; p++) {
        if (*p == '"') quote = !quote;
        else if (!quote && strncmp(p, word, w) == 0) return true;
    }
    return false;
}

// ST_OTHER covers calls, declarations, assignments and structures, which the main loop tells apart
// with further tests.
enum StatementKind { ST_SWITCH, ST_CASE, ST_BREAK, ST_FOR, ST_WHILE, ST_ELSE, ST_IF, ST_RETURN, ST_OTHER };

// The statement's keyword kind, by the first test that holds in this order.
// A statement that begins with if, else, while or for is that statement
// whatever keywords its single body holds when written on the same line:
// taken by a later one, "if (x) break;" would break unconditionally and
// "if (x) while (y) y = y - 1;" would loop on the if's condition.
StatementKind KeywordKind(const char *s) {
    const char *t = s;
    while (*t == ' ' || *t == '\t') t++;
    if (strncmp(t, "if ", 3) == 0) return ST_IF;
    if (strncmp(t, "else", 4) == 0) return ST_ELSE;
    if (strncmp(t, "while", 5) == 0) return ST_WHILE;
    if (strncmp(t, "for ", 4) == 0 || strncmp(t, "for(", 4) == 0) return ST_FOR;
    // From here on a keyword counts wherever it stands outside quotes, so the order decides when a
    // text holds several: one with both "switch " and "case " is a switch, and return is tried
    // last.
    if (HoldsOutsideQuotes(s, "switch ")) return ST_SWITCH;
    if (HoldsOutsideQuotes(s, "case ")) return ST_CASE;
    if (HoldsOutsideQuotes(s, "break;")) return ST_BREAK;
    if (HoldsOutsideQuotes(s, "for ") || HoldsOutsideQuotes(s, "for(")) return ST_FOR;
    if (HoldsOutsideQuotes(s, "while")) return ST_WHILE;
    if (HoldsOutsideQuotes(s, "else")) return ST_ELSE;
    if (HoldsOutsideQuotes(s, "if ")) return ST_IF;
    if (HoldsOutsideQuotes(s, "return")) return ST_RETURN;
    return ST_OTHER;
}

// Whether a text calls the function itself: its name followed by '(' at the
// start or after an operator character.
bool CallsItself(const char *text, const char *fname, bool assignment) {
    // With an empty name the pattern would be just "(" and match any parenthesis.
    if (!fname || !fname[0]) return false;
    char pattern[300];
    snprintf(pattern, sizeof(pattern), "%s(", fname);
    const char *at = strstr(text, pattern);
    if (!at) return false;
    if (at == text) return true;
    char c = at[-1];
    // The character before the name must be one of these, so that a longer name ending the same
    // way is not a match: for "f", "x=f(1)" counts and "gf(1)" does not. In an assignment '~' is
    // accepted as well.
    const char *ops = assignment ? "=+-/*%|^<>!\t() ~" : "=+-/*%|^<>!\t() ";
    return strchr(ops, c) != nullptr;
}

}  // namespace

// Appends one record and returns the new number of records, so the new one is at the result minus
// 1. When the table is full it reports, adds nothing and returns the unchanged count. Absent texts
// stay null, and the meaning of the four text fields depends on kind.
int Fonction::AddOperation2(uint8_t kind, const char *target, const char *op, const char *expression,
                            const char *extra) {
    if (nops >= SCRIPT_MAX_OPS) {
        AddDebug("Maximum number of lines in a function reached.", expression ? expression : "");
        return nops;
    }
    OperationScaned *o = &ops[nops];
    memset(o, 0, sizeof(*o));
    o->kind = kind;
    o->target = target ? NewString(target) : nullptr;
    o->op = op ? NewString(op) : nullptr;
    o->expression = expression ? NewString(expression) : nullptr;
    o->extra = extra ? NewString(extra) : nullptr;
    // Zero is a valid record index, so -1 stands for no else.
    o->else_index = -1;
    o->line = (int16_t)position_in_script_debug;
    return ++nops;
}

int Fonction::AddOperation(uint8_t kind, const char *target, const char *op, const char *expression) {
    return AddOperation2(kind, target, op, expression, nullptr);
}

// Fills ops with the body's statements in source order, and ends each block with its own record.
// Returns false on bad parameters or a fault that stops reading; records made before the fault
// stay in ops. Some faults are only reported and reading goes on with the next statement.
bool Fonction::ReadFonctionFromFile(VirtualTextFile *file, char *parameters) {
    // Zeroed pages straight from the system: only the statements a function
    // fills are ever touched.
    static_assert(std::is_trivially_copyable<OperationScaned>::value, "statements are plain records");
    if (!ops) ops = (OperationScaned *)calloc(SCRIPT_MAX_OPS, sizeof(OperationScaned));
    if (!locals) locals = new Variable[SCRIPT_MAX_LOCALS];
    function_in_script_debug = name;
    if (!parameters || !parameters[0]) {
        nparams = 0;
    } else if (!TraitementDefinitionDeParametres(this, parameters)) {
        AddDebug("error defining function...", name);
        return false;
    }
    nops = 0;
    // The body starts at the line after the header's that holds a '{': the
    // statements begin on the next line, and whatever follows the brace on
    // its own line is not read (a body "{ ... }" on one line is empty).
    char brace_line[256] = {0};
    while (!file->AtEnd() && !strchr(brace_line, '{')) file->GetS(brace_line, 256);
    Reader r;
    r.f = this;
    r.file = file;
    char statement[256] = {0};
    char previous[256] = {0};
    // Seeding previous with the brace line lets a body that closes on that line end at the first
    // test below, with no statements.
    rs_copy(previous, brace_line, 256);
    bool ok = true;
    while (true) {
        // The body ends when the last text read holds a '}' and no block is open to claim it. Each
        // path that consumes a '}' for an inner block must therefore clear previous.
        if (r.depth == 0 && strchr(previous, '}')) break;
        // A look-ahead may have reached the end of the file while its statement is still waiting,
        // so the end is an error only when nothing is pending.
        if (file->AtEnd() && !r.has_pending) {
            AddDebug("syntax error...", statement);
            ok = false;
            break;
        }
        if (r.has_pending) {
            rs_copy(statement, r.pending, 256);
            r.has_pending = false;
        } else {
            // Noted before the read, which moves file->line on, so that messages and records carry
            // the line where the statement's read began.
            position_in_script_debug = file->line;
            statement[0] = 0;
            // A failed read with text still left means the statement did not fit the buffer. It is
            // reported, and the part that was read is still handled.
            if (!rs_next(file, ';', statement, 256) && !file->AtEnd() && file->position < file->length) {
                AddDebug("statement too long...", statement);
            }
        }
        // Done before previous is set and the brace tests run, so they see only the text that
        // remains after the cut.
        rs_cut_comment(statement, false);
        rs_copy(previous, statement, 256);
        if (statement[0]) {
            const char *fault = rs_line_balance(statement);
            if (fault) {
                AddDebug(fault, "");
                ok = false;
                break;
            }
        }
        // The header of another function inside this body means that a closing brace was left out.
        if (IsAFonctionDefined(statement)) {
            AddDebug("brace missing ???", statement);
            ok = false;
            break;
        }
        if (r.depth > 0 && strchr(statement, '}')) {
            // Close blocks for every '}' of this statement and the next ones.
            while (true) {
                // The brace closes the innermost block, and with it any brace-less bodies that
                // held that block: in "if (a) while (b) { ... }" it ends both the while and the
                // if.
                r.Pop();
                r.CloseSingles();
                // The statement's text may run beyond the brace, so the position goes back to the
                // mark and then just past the first '}'. What follows is read afresh, and each
                // further '}' gets its own turn of this loop while blocks remain open.
                file->position = file->mark_position;
                file->line = file->mark_line;
                while (file->position < file->length && file->text[file->position] != '}') {
                    if (file->text[file->position] == 13) file->line++;
                    file->position++;
                }
                if (file->position < file->length) file->position++;
                char next[256] = {0};
                rs_next(file, ';', next, 256);
                rs_cut_comment(next, false);
                if (strchr(next, '}') && r.depth > 0) continue;
                rs_copy(r.pending, next, 256);
                r.has_pending = true;
                if (r.depth == 0 && strchr(next, '}')) {
                    // The body's own closing brace.
                    r.has_pending = false;
                    rs_copy(previous, next, 256);
                } else {
                    // The brace belonged to an inner block. Left in previous, it would end the
                    // function as soon as depth is 0: in "if (a) { b = 1; } c = 2;" the last
                    // assignment would be lost.
                    previous[0] = 0;
                }
                break;
            }
            if (r.depth == 0 && strchr(previous, '}')) break;
            continue;
        }
        char *paren = nullptr;
        const StatementKind keyword = KeywordKind(statement);
        if (keyword == ST_SWITCH) {
            paren = rs_str_return_parentheses(statement);
            if (!paren) {
                AddDebug("bad argument...", statement);
                continue;
            }
            char value[1024];
            rs_copy(value, paren, 1024);
            rs_str_clean(value);
            AddOperation(TYPE_SWITCH, nullptr, value, nullptr);
            r.Push(TYPE_ENDSWITCH, nullptr, false);
        } else if (keyword == ST_CASE) {
            const char *colon = strrchr(statement, ':');
            if (!colon || colon == statement) {
                AddDebug("syntax error...", statement);
                continue;
            }
            // The label's value runs from the last space, '(' or '=' before the colon. For "case
            // 12:" the colon is at 7 and the space at 4, so start is 5, and 3 bytes are copied:
            // "12" and its terminator.
            int last = (int)(colon - statement);
            int start = last - 1;
            while (start >= 0 && statement[start] != ' ' && statement[start] != '(' && statement[start] != '=') start--;
            start++;
            int first_colon = rs_str_char(statement + start, ':') + start;
            char value[256];
            rs_copy(value, statement + start, first_colon - start + 1 < 256 ? first_colon - start + 1 : 256);
            rs_str_clean(value);
            // Whatever follows the label's ':' in the statement is not read.
            AddOperation(TYPE_CASE, nullptr, value, nullptr);
        } else if (keyword == ST_BREAK) {
            AddOperation(TYPE_BREAK, nullptr, nullptr, nullptr);
            r.CloseSingles();
        } else if (keyword == ST_FOR) {
            paren = rs_str_return_parentheses(statement);
            char *var = nullptr, *init = nullptr, *cond = nullptr, *step = nullptr;
            char header[1024];
            rs_copy(header, paren ? paren : "", 1024);
            if (!paren || !rs_scan_fornext(header, &var, &init, &cond, &step)) {
                AddDebug("syntax error...", statement);
                ok = false;
                break;
            }
            // Field use of a for record: target holds the step, op the variable, expression the
            // initial value and extra the condition.
            AddOperation2(TYPE_FOR, step, var, init, cond);
            // Push duplicates var for the closing record, so the four scanned strings can be freed
            // right after.
            r.OpenBody(TYPE_NEXT, var, false);
            free(var);
            free(init);
            free(cond);
            free(step);
        } else if (keyword == ST_WHILE) {
            paren = rs_str_return_parentheses(statement);
            if (!paren) {
                AddDebug("syntax error...", statement);
                ok = false;
                break;
            }
            char cond[1024];
            rs_copy(cond, paren, 1024);
            rs_str_clean(cond);
            AddOperation(TYPE_WHILE, nullptr, cond, nullptr);
            r.OpenBody(TYPE_ENDWHILE, cond, false);
        } else if (keyword == ST_ELSE) {
            // An else is valid only directly after the record that closed its if; any statement
            // between them leaves a different last record.
            if (nops == 0 || ops[nops - 1].kind != TYPE_FINCONDITION) {
                AddDebug("no if matching else...", statement);
                ok = false;
                break;
            }
            int at = nops - 1;
            int reopened = 0;
            // Brace-less ifs closed together leave a run of end records, innermost first, and the
            // else belongs to the innermost. For "if (a) if (b) x = 1; else y = 2;" the ends of b
            // and a are records 3 and 4: at goes back to 3, and a is reopened so that it closes
            // again after the else body.
            if (ops[at].single_statement) {
                while (at - 1 >= 0 && ops[at - 1].kind == TYPE_FINCONDITION && ops[at - 1].single_statement) {
                    at--;
                    r.Push(TYPE_FINCONDITION, nullptr, true);
                    reopened++;
                }
            }
            // The end record becomes the else in place. The end records after it are released and
            // cleared, since their blocks are open again and will write new ones; nops then drops
            // to just after the else.
            ops[at].kind = TYPE_ELSE;
            for (int k = at + 1; k < nops; k++) {
                free(ops[k].target);
                free(ops[k].op);
                free(ops[k].expression);
                free(ops[k].extra);
                memset(&ops[k], 0, sizeof(OperationScaned));
            }
            nops = at + 1;
            r.OpenBody(TYPE_FINCONDITION, nullptr, true);
        } else if (keyword == ST_IF) {
            paren = rs_str_return_parentheses(statement);
            if (!paren) {
                AddDebug("syntax error...", statement);
                ok = false;
                break;
            }
            char cond[1024];
            rs_copy(cond, paren, 1024);
            // A call to itself found in any statement sets recursive, which makes the end of this
            // method allocate the per-level copies of locals and parameters.
            if (CallsItself(cond, name, false)) recursive = 1;
            rs_str_clean(cond);
            AddOperation(TYPE_CONDITION, nullptr, cond, nullptr);
            r.OpenBody(TYPE_FINCONDITION, nullptr, false);
        } else if (keyword == ST_RETURN) {
            char text[256];
            rs_copy(text, statement, 256);
            char *semi = strchr(text, ';');
            if (semi) *semi = 0;
            // The expression starts 7 characters on, after the keyword and one separator: "return
            // a+1" gives "a+1". A bare "return" is 6 long and leaves the expression empty.
            char *word = strstr(text, "return");
            char expr[256] = {0};
            // The statement may be cut before its keyword at 255 bytes.
            if (word && strlen(word) > 7) rs_copy(expr, word + 7, 256);
            if (CallsItself(expr, name, false)) recursive = 1;
            rs_str_clean(expr);
            AddOperation(TYPE_RETOUR, nullptr, nullptr, expr);
            r.CloseSingles();
        } else if (rs_str_char_gui(statement, '(') >= 0 && rs_str_test_operateur(statement) < 0) {
            if (!strchr(statement, ';')) {
                AddDebug2("missing semicolon...", statement);
                ok = false;
                break;
            }
            // Looser than CallsItself: the name anywhere in the text counts. This also catches
            // "g(1,f(2));" for a function f, where the comma before the name is not in
            // CallsItself's list.
            if (name && strstr(statement, name)) recursive = 1;
            AddOperation(TYPE_ACTION, nullptr, statement, nullptr);
            r.CloseSingles();
        } else if (Definition(statement)) {
            rs_function_get_def(file, this);
            // previous is cleared so that a '}' in the declaration's text is not taken for the end
            // of the body.
            previous[0] = 0;
        } else if (rs_str_test_operateur(statement) >= 0) {
            if (CallsItself(statement, name, true)) recursive = 1;
            char clean_text[256];
            rs_copy(clean_text, statement, 256);
            rs_str_clean(clean_text);
            // Looked up again because the cleaned text is the one being split. op indexes sOP;
            // operator 11 produces no record, and operators 6 and 7 take no right side, so theirs
            // is emptied.
            int op = rs_str_test_operateur(clean_text);
            if (op >= 0 && op != 11) {
                char left[256], right[256];
                rs_str_operator_sides(clean_text, op, left, right, 256);
                if (op == 6 || op == 7) right[0] = 0;
                AddOperation(TYPE_OPERATION, left, sOP[op], right);
            }
            // Runs even when no record was added, because the statement still was the whole of a
            // brace-less body.
            r.CloseSingles();
        } else if (strstr(statement, "struct")) {
            const char *semi = strrchr(statement, ';');
            if (!semi || semi == statement) {
                AddDebug("structure definition inside function...", statement);
                ok = false;
                break;
            }
            // The variable part is found as for a case label, backwards from the last ';'. In
            // "struct P a;" the ';' is at 10 and start becomes 9, giving "a"; the word before it,
            // from 7, gives the type "P".
            int last = (int)(semi - statement);
            int start = last - 1;
            while (start >= 0 && statement[start] != ' ' && statement[start] != '(' && statement[start] != '=') start--;
            start++;
            char var[256];
            int n = rs_str_char(statement + start, ';');
            rs_copy(var, statement + start, n + 1 < 256 ? n + 1 : 256);
            int count = 0;
            const bool counted = ScriptStructureCount(var, statement, &count);
            // The type is the word before the variable part.
            int te = start - 1;
            while (te >= 0 && (statement[te] == ' ' || statement[te] == '\t')) te--;
            int ts = te;
            while (ts >= 0 && statement[ts] != ' ' && statement[ts] != '\t') ts--;
            char type[128];
            rs_copy(type, statement + (ts + 1), te - ts + 1 < 128 ? te - ts + 1 : 128);
            // var is a local buffer, so NewStruct is handed a heap copy. A variable part that
            // ScriptStructureCount rejects declares nothing.
            if (counted) NewStruct(rs_strdup(var), type, count);
        } else {
            bool content = false;
            for (const char *p = statement; *p; p++)
                if (*p != ' ' && *p != '\t' && *p != 10 && *p != 13) content = true;
            // Blank text and text with a brace pass silently; anything else is reported but does
            // not fail the function.
            if (content && !strchr(statement, '{') && !strchr(statement, '}'))
                AddDebug2("definition syntax error...", statement);
        }
    }
    r.FreeBlocks();
    if (!ok) return false;
    // Recursion stacks.
    if (recursive) {
        // This is the function's own depth, not the reader's. The tables can be sized only now,
        // when the body has been read and nvars is known.
        depth = 0;
        if (nvars > 0) {
            // One row of locals per recursion level, laid end to end: variable i of level l is at
            // l * nvars + i, so with 3 locals, variable 1 of level 2 is entry 7. The parameters
            // use the same layout with nparams.
            saved_locals = new Variable[SCRIPT_MAX_RECURSION * nvars];
            for (int l = 0; l < SCRIPT_MAX_RECURSION; l++)
                for (int i = 0; i < nvars; i++) DUPLICATEVARS(&saved_locals[l * nvars + i], &locals[i]);
        }
        if (nparams > 0) {
            saved_params = new Variable[SCRIPT_MAX_RECURSION * nparams];
            for (int l = 0; l < SCRIPT_MAX_RECURSION; l++)
                for (int i = 0; i < nparams; i++) saved_params[l * nparams + i] = params[i];
        }
    }
    return true;
}
