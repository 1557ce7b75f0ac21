// Listing of a script function: its name, locals, parameters and its
// statement list indented by block, with coded texts turned back into
// readable text.
#include "script/script_listing.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "script/script_internal.h"

// Turns a compiled script function into text lines for display, handing each finished line to one
// replaceable callback. The member function walks the locals, then the parameters, then the
// statements, keeping a block depth that sets the indentation. Statement texts pass through a
// decoder on request, which rewrites coded bytes as numbers and function names. Helper results
// live in per-thread buffers that the next use overwrites, so each must be formatted before its
// buffer is used again.
void (*script_listing_sink)(const char *line) = nullptr;

namespace {

thread_local char retchr[256];
thread_local char strcnv1[SCRIPT_LISTING_LINE];
thread_local char strcnv2[SCRIPT_LISTING_LINE];

void Emit(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Lines longer than the buffer are cut by vsnprintf, and with no sink set they are dropped. The
// sink receives a pointer to this stack buffer, so it must copy the text if it needs it after
// returning.
void Emit(const char *format, ...) {
    char line[SCRIPT_LISTING_LINE];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    if (script_listing_sink) script_listing_sink(line);
}

const char *Name(const char *text) { return text ? text : ""; }

}  // namespace

// Writes no terminator: the caller gets the position after the last digit and continues from
// there. The caller must also guarantee the room, up to 11 characters for a negative int.
int write_int(char *text, int position, int value) {
    char digits[16];
    int n = snprintf(digits, sizeof(digits), "%d", value);
    memcpy(text + position, digits, (size_t)n);
    return position + n;
}

char *tabs(int n) {
    if (n < 0) n = 0;
    // 127 levels take 254 spaces, which leaves room for the terminator in the 256-byte buffer.
    if (n > 127) n = 127;
    memset(retchr, ' ', (size_t)(2 * n));
    retchr[2 * n] = 0;
    return retchr;
}

// The out buffer must hold SCRIPT_LISTING_LINE bytes. A null text gives an empty string, and a
// text too long for the buffer is cut at the limit.
char *cnv(const char *text, char *out) {
    // Room for the longest replacement of one unit, and the terminator.
    const int limit = SCRIPT_LISTING_LINE - 16;
    int o = 0;
    bool quote = false;
    for (int i = 0; text && text[i] && o < limit; i++) {
        unsigned char c = (unsigned char)text[i];
        // Both the opening and the closing quote are copied, and everything between them stays
        // verbatim, so a V inside a string literal is not taken for a code.
        if (c == '"') quote = !quote;
        if (quote || c == '"') {
            out[o++] = (char)c;
            continue;
        }
        // The byte after the letter holds an index offset by 128: V followed by 0x83 becomes V3. A
        // letter that ends the text has no index and is copied as it is.
        if (strchr("VGPCT~", c) && text[i + 1]) {
            out[o++] = (char)c;
            o = write_int(out, o, (unsigned char)((unsigned char)text[i + 1] - 128));
            i++;
            continue;
        }
        if (c == 'F' && text[i + 1] && text[i + 2]) {
            out[o++] = 'F';
            // Two bytes form a base-127 number, each offset by 128: 0x81 0x82 gives 1 * 127 + 2,
            // printed as F129.
            int number = ((unsigned char)text[i + 1] - 128) * 127 + ((unsigned char)text[i + 2] - 128);
            o = write_int(out, o, number);
            i += 2;
            continue;
        }
        const char *name = nullptr;
        switch (c) {
        case 'U': name = "Abs"; break;
        case 'W': name = "Sin"; break;
        case 'Y': name = "Sqrt"; break;
        case 'Z': name = "Cos"; break;
        case 'w': name = "aSin"; break;
        case 'z': name = "aCos"; break;
        default: break;
        }
        if (name) {
            size_t n = strlen(name);
            memcpy(out + o, name, n);
            o += (int)n;
        } else {
            out[o++] = (char)c;
        }
    }
    out[o] = 0;
    return out;
}

void Fonction::Log_Operations_et_Variables(bool decode) {
    Emit("[%s]", Name(name));
    for (int i = 0; i < nvars && locals; i++) {
        Variable *v = &locals[i];
        const char *n = Name(v->name);
        switch (v->kind) {
        case VAR_INT: Emit("V%d:ENTIER %s=%d", i, n, v->int_value); break;
        case VAR_FLOAT: Emit("V%d:FLOTTANT %s=%f", i, n, (double)v->float_value); break;
        case VAR_STRING: Emit("V%d:CHAINE %s=%s", i, n, Name(v->string_value)); break;
        case VAR_INT_ARRAY: Emit("V%d:TABLEAU ENTIER %s", i, n); break;
        case VAR_FLOAT_ARRAY: Emit("V%d:TABLEAU FLOAT %s", i, n); break;
        case VAR_STRUCT: {
            const char *type = "";
            // An index outside the structure table leaves the type name empty, and the variable is
            // still listed.
            if (structures && nstructures && v->struct_type >= 0 && v->struct_type < *nstructures)
                type = Name(structures[v->struct_type].name);
            Emit("V%d:STRUCT %s %s", i, type, n);
            break;
        }
        case VAR_HASH: Emit("HASH V%d", i); break;
        default: break;
        }
    }
    for (int i = 0; i < nparams && i < SCRIPT_MAX_PARAMS; i++) {
        Variable *p = &params[i];
        if (p->kind == VAR_INT) Emit("P%d:ENTIER %s", i, Name(p->name));
        else if (p->kind == VAR_STRING) Emit("P%d:CHAINE %s", i, Name(p->name));
        else if (p->kind == VAR_FLOAT) Emit("P%d:FLOTTANT %s", i, Name(p->name));
    }
    int depth = 0;
    for (int k = 0; k < nops && ops; k++) {
        OperationScaned *o = &ops[k];
        // Statement texts, readable when asked (a second buffer for the
        // statements that show two texts).
        auto text = [&](const char *field, char *buffer) -> const char * {
            if (!field) return "";
            return decode ? cnv(field, buffer) : field;
        };
        // A For line shows three texts at once, and all three pointers must stay valid until Emit
        // formats them, so each needs its own buffer.
        char third[SCRIPT_LISTING_LINE];
        switch (o->kind) {
        case TYPE_OPERATION:
        case TYPE_OPERATIONOLD:
            // The operator is printed raw even when decoding is on; in most other kinds the same
            // op field carries the statement's text and is decoded.
            Emit("%s%s%s %s %s", o->kind == TYPE_OPERATIONOLD ? "[OLD]" : "", tabs(depth), text(o->target, strcnv1),
                 Name(o->op), text(o->expression, strcnv2));
            break;
        case TYPE_CONDITION:
        case TYPE_CONDITIONQ:
        case TYPE_CONDITIONQF:
        case TYPE_CONDITIONCODE:
            Emit("%s%sif (%s)", o->kind == TYPE_CONDITIONCODE ? "[CODE]" : "", tabs(depth), text(o->op, strcnv1));
            depth++;
            break;
        case TYPE_RETOUR: Emit("%sret %s", tabs(depth), text(o->expression, strcnv1)); break;
        case TYPE_ACTION: Emit("%sdo %s", tabs(depth), text(o->op, strcnv1)); break;
        case TYPE_ACTIONREC: Emit("[REC]%sdo %s", tabs(depth), text(o->op, strcnv1)); break;
        case TYPE_ACTIONCODE:
        case TYPE_ACTIONCODEVOID:
        case TYPE_ACTIONCODELINK: Emit("[ACTIONCODE]"); break;
        case TYPE_OPGENERATED:
        case TYPE_MERGED: Emit("[CODE]"); break;
        case TYPE_FINCONDITION:
            // Closing statements lower the depth before printing, so they line up with their
            // opener. Surplus closers can make the depth negative, which tabs prints as column
            // zero.
            depth--;
            Emit("%sendif", tabs(depth));
            break;
        // Printed one level out without changing the depth: after an if at depth 0, the body is at
        // 1, else shows at 0 and its body is at 1 again.
        case TYPE_ELSE: Emit("%selse", tabs(depth - 1)); break;
        case TYPE_FOR:
        case TYPE_FORFAST:
            Emit("%sFor %s %s %s", tabs(depth), text(o->expression, strcnv1), text(o->extra, strcnv2),
                 text(o->target, third));
            depth++;
            break;
        case TYPE_NEXT:
        case TYPE_NEXTFAST:
            depth--;
            Emit("%sNext %s", tabs(depth), text(o->op, strcnv1));
            break;
        case TYPE_WHILE:
        case TYPE_WHILEQ:
        case TYPE_WHILEQF:
            Emit("%sWhile %s", tabs(depth), text(o->op, strcnv1));
            depth++;
            break;
        case TYPE_ENDWHILE:
        case TYPE_ENDWHILEQ:
        case TYPE_ENDWHILEQF:
            depth--;
            Emit("%sEndWhile", tabs(depth));
            break;
        case TYPE_SWITCH:
            Emit("%sswitch %s", tabs(depth), text(o->op, strcnv1));
            depth++;
            break;
        // Only the switch itself adds a level, so a case label and the statements under it share
        // the same column.
        case TYPE_CASE: Emit("%scase %s", tabs(depth), text(o->op, strcnv1)); break;
        case TYPE_BREAK: Emit("%sbreak", tabs(depth)); break;
        case TYPE_ENDSWITCH:
            depth--;
            Emit("%send switch", tabs(depth));
            break;
        default: break;
        }
    }
}
