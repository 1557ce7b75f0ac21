/*
 * Turns failures of the translator and line numbers of compiler logs back into places in the
 * script. ErrorManagement picks one message from the error marks and gets its line from the
 * LineDebugReadShader functions, which share find_line. That search reads the script through
 * str_parse_rl and takes its line index from the global VPLINEINSCRIPT, so it overwrites that
 * global. LineDebugCompileVP goes the other way round: it places a line of the generated text in a
 * pass and section, then searches the script for that section's name. The finders return -1 when
 * nothing matches.
 */
#include "shader/diagnostics.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/strings.h"
#include "shader/text_builder.h"
#include "shader/toolkit.h"
#include "shader/vertex_program.h"

// Compares the text before '=' with the text up to the first '+' or '-' after it. "R0=R0+C1" has
// xlen 2 and its operator two characters into rest, so out becomes "R0+=C1"; "R0=R1+C1" fails the
// comparison. A return before the memcpy leaves out as it was, which prepare relies on. The two
// buffers must not overlap.
void PlusMoinsEgalCase(const char *statement, char *out) {
    const char *eq = strchr(statement, '=');
    if (!eq || eq == statement) return;
    int xlen = (int)(eq - statement);
    const char *rest = eq + 1;
    const char *op = strpbrk(rest, "+-");
    if (!op) return;
    if ((int)(op - rest) != xlen || strncmp(rest, statement, (size_t)xlen) != 0) return;
    memcpy(out, statement, (size_t)xlen);
    out[xlen] = *op;
    out[xlen + 1] = '=';
    strcpy(out + xlen + 2, op + 1);
}

// A script line made comparable: blanks removed, upper case, cut at "#".
static void normalise_line(char *l, bool cut_comment) {
    str_clean(l);
    str_upcase(l);
    if (cut_comment) {
        char *h = strchr(l, '#');
        if (h) *h = 0;
    }
}

// Two spellings of one statement, so that a search for "A=A+B" also finds a line written "A+=B".
// It does not work in reverse: "A+=B" has no second form and both texts stay equal.
struct Search {
    TextBuilder plain, compound;
};

static void prepare(Search *s, const char *statement) {
    s->plain.add(statement);
    str_upcase(s->plain.s);
    // The copy gives compound a usable text when the statement does not have the x=x+y shape.
    s->compound.add(s->plain.s);
    // The compound form is never longer than the statement.
    PlusMoinsEgalCase(s->plain.s, s->compound.s);
    // PlusMoinsEgalCase writes straight into the buffer and shortens the text by the length of x,
    // so the builder's length is taken again.
    s->compound.n = (int)strlen(s->compound.s);
}

static bool line_matches(const char *l, Search *s) {
    return str_match(l, s->plain.s) || str_match(l, s->compound.s);
}

// Searches the script from line `after`; `two_lines` allows a statement
// split over two non-empty lines; pass >= 0 restricts to that pass.
static int find_line(char *script, const char *statement, int after, bool two_lines, int pass) {
    if (!script || !statement) return -1;
    Search s;
    prepare(&s, statement);
    // index is derived from this global, so a count left by an earlier parse would shift the
    // returned line.
    VPLINEINSCRIPT = 0;
    int pos = 0, pass_counter = -1, prev_index = -1;
    char prev[STR_BUFFER_SIZE];
    prev[0] = 0;
    char *l;
    while ((l = str_parse_rl(script, &pos)) != nullptr) {
        int index = VPLINEINSCRIPT - 1;
        if (index < after) continue;
        char work[STR_BUFFER_SIZE];
        str_copy(work, l, (int)sizeof work);
        if (pass >= 0) {
            normalise_line(work, false);
            // The marker is looked for before the cut at '#', so one inside a comment counts too.
            // The counter goes from -1 to 0 at the first such line, and since it rises before the
            // comparison, the marker line belongs to the pass it opens.
            if (strstr(work, "PASS")) pass_counter++;
            char *h = strchr(work, '#');
            if (h) *h = 0;
            // Only the part before '=' is compared, whatever the line assigns.
            char *e = strchr(work, '=');
            if (e) *e = 0;
            if (pass_counter == pass && line_matches(work, &s)) return index;
            continue;
        }
        normalise_line(work, true);
        if (line_matches(work, &s)) return index;
        // The halves are joined without a separator and compared with the plain form only: "A="
        // followed by "B" matches "A=B". A hit reports the line of the first half.
        if (two_lines && prev[0]) {
            TextBuilder joined;
            joined.add(prev);
            joined.add(work);
            if (str_match(joined.s, s.plain.s)) return prev_index;
        }
        // Blank and comment-only lines leave prev alone, so they may stand between the two halves.
        if (work[0]) {
            str_copy(prev, work, (int)sizeof prev);
            prev_index = index;
        }
    }
    return -1;
}

int LineDebugReadShader(char *script, const char *statement) { return find_line(script, statement, 0, true, -1); }

int LineDebugReadShaderXX(char *script, const char *statement, int after) {
    return find_line(script, statement, after, false, -1);
}

int LineDebugReadShader2(char *script, const char *text, int pass) {
    // A negative pass would switch off the pass filter in find_line and search the whole script.
    if (pass < 0) return -1;
    return find_line(script, text, 0, false, pass);
}

void ErrorManagement(CVertexProgram *vp, char *script, char *out) {
    ErrorManagement(vp, script, out, VP_MESSAGE_SIZE);
}

// One branch runs, so the order of the tests is the priority: syntax together with undefined comes
// before either mark alone, and the last branch takes what no other test caught. size must not be
// negative, as it becomes the size_t bound of snprintf.
void ErrorManagement(CVertexProgram *vp, char *script, char *out, int size) {
    const unsigned char *m = vp->error_marks;
    char failing[256], params[512], obsolete[256], name[128];
    str_copy(failing, vp->error_text + VP_ERRTEXT_FAILING, (int)sizeof failing);
    str_copy(params, vp->error_text + VP_ERRTEXT_PARAMETERS, (int)sizeof params);
    str_copy(obsolete, vp->error_text + VP_ERRTEXT_OBSOLETE, (int)sizeof obsolete);
    str_copy(name, vp->undefined_name, (int)sizeof name);
    size_t n = (size_t)size;
    int line;
    if (m[VP_ERR_BRACES]) {
        line = LineDebugReadShader(script, failing);
        snprintf(out, n, "Semi colon error in braces in line : %d : \"%s\"", line, suppressparameters(failing));
    } else if (m[VP_ERR_LOOP]) {
        char loop[128];
        str_copy(loop, vp->loop_text, (int)sizeof loop);
        line = LineDebugReadShader(script, loop);
        snprintf(out, n, "Loop rep/endrep error in line : %d : \"%s\"", line, loop);
    } else if (m[VP_ERR_PARAMETERS]) {
        line = LineDebugReadShader(script, params);
        snprintf(out, n, "Parameters error in line : %d : \"%s\" %s", line, params, name);
    } else if (m[VP_ERR_SYNTAX] && m[VP_ERR_UNDEFINED]) {
        line = LineDebugReadShader(script, failing);
        // A parenthesis in the name tells a function from a variable: "FOO(A)" takes the first
        // message, "FOO" the second.
        if (strchr(name, '(') || strchr(name, ')'))
            snprintf(out, n, "Undefined function in line : %d : \"%s\" unknown \"%s\"", line, failing,
                     suppressparameters(name));
        else
            snprintf(out, n, "Variable undefined in line : %d : \"%s\" unknown \"%s\"", line, failing, name);
    } else if (m[VP_ERR_UNDEFINED]) {
        line = LineDebugReadShader(script, failing);
        snprintf(out, n, "Something undefined in line : %d : \"%s\" unknown \"%s\"", line, failing, name);
    } else if (m[VP_ERR_UNUSED]) {
        // The obsolete statement is searched from the failing text's line on.
        line = LineDebugReadShaderXX(script, obsolete, LineDebugReadShader(script, failing));
        snprintf(out, n, "Deprecated unused variable in line : %d : \"%s\" obsolete : \"%s\"", line,
                 suppressparameters(obsolete), vp->unused_name);
    } else if (m[VP_ERR_SYNTAX]) {
        line = LineDebugReadShader(script, failing);
        snprintf(out, n, "Syntax error in line : %d : \"%s\"", line, failing);
    } else {
        line = LineDebugReadShader(script, failing);
        snprintf(out, n, "Syntax error on modifiers in line : %d : \"%s\"", line, failing);
    }
    vp->report_line = line;
}

char *addlineinfo(char *text, int numbered) {
    TextBuilder out;
    const char *p = text;
    int number = 0;
    while (*p) {
        const char *e = strchr(p, '\n');
        int len = e ? (int)(e - p) : (int)strlen(p);
        number++;
        if (numbered) {
            char num[24];
            const char *fmt = number <= 9 ? "000%d" : number <= 99 ? "00%d" : number <= 999 ? "0%d" : "%d";
            snprintf(num, sizeof num, fmt, number);
            num[4] = 0;
            out.add(num);
            out.addc('\t');
        }
        out.addn(p, len);
        out.add("\r\n");
        if (!e) break;
        p = e + 1;
    }
    return out.take();
}

// A final newline does not open another line: "a\nb" and "a\nb\n" both count 2, and empty text
// counts 0.
int GetNumberLines(const char *text) {
    int n = 0;
    const char *p = text;
    while (*p) {
        n++;
        const char *e = strchr(p, '\n');
        if (!e) break;
        p = e + 1;
    }
    return n;
}

// first is a zero-based index but the result is a one-based number. Passing a result back in as
// first therefore resumes on the line after the brace found, which LineDebugCompileVP uses to step
// from pass to pass. Without a brace the result is the number of lines.
int GetNumberLinesFrom(const char *text, int first) {
    int index = 0;
    const char *p = text;
    while (*p) {
        const char *e = strchr(p, '\n');
        int len = e ? (int)(e - p) : (int)strlen(p);
        if (index >= first && memchr(p, '}', (size_t)len)) return index + 1;
        index++;
        if (!e) break;
        p = e + 1;
    }
    return index;
}

// Needs a '(' with the first comma of the log after it: "(12,5)" gives 12. atoi stops at the first
// character that is not a digit.
int LineBug(const char *log) {
    const char *a = strchr(log, '(');
    const char *c = strchr(log, ',');
    if (!a || !c || c < a) return -1;
    return atoi(a + 1);
}

// Prints a section-name format with the pass number; only "%d" is expanded.
static void print_name(char *out, int size, const char *fmt, int pass) {
    // The name is not handed to snprintf as a format, so other percent signs in it are copied as
    // they stand. "A%d" with pass 2 gives "A2".
    char num[16];
    snprintf(num, sizeof num, "%d", pass);
    int o = 0;
    for (const char *p = fmt; *p && o < size - 1; p++) {
        if (p[0] == '%' && p[1] == 'd') {
            for (const char *q = num; *q && o < size - 1; q++) out[o++] = *q;
            p++;
        } else {
            out[o++] = *p;
        }
    }
    out[o] = 0;
}

// Writes the end line into the row after the last section, so that find_row can bound the last
// section like the others. With no sections, row 0 itself becomes the end line.
static void close_rows(CVertexProgram *vp, int p) {
    if (vp->vs_section_count[p] >= 0 && vp->vs_section_count[p] < 64)
        vp->vs_section_line[vp->vs_section_count[p]][p] = vp->vs_end_line[p];
    if (vp->ps_section_count[p] >= 0 && vp->ps_section_count[p] < 64)
        vp->ps_section_line[vp->ps_section_count[p]][p] = vp->ps_end_line[p];
}

// Row k-1 of the table whose range holds line, or -1.
static int find_row(int rows[64][VP_MAX_PROGRAMS], int count, int p, int line) {
    if (count > 63) count = 63;
    for (int k = 1; k <= count; k++)
        if (rows[k - 1][p] < line && line < rows[k][p]) return k - 1;
    return -1;
}

int LineDebugCompileVP(char *script, CVertexProgram *vp, int line, char *generated) {
    int total = GetNumberLines(generated);
    int passes = vp->pass_count;
    if (passes > VP_MAX_PROGRAMS) passes = VP_MAX_PROGRAMS;
    for (int p = 0; p < passes; p++) close_rows(vp, p);
    int start = vp->vs_section_count[0] > 0 ? vp->vs_section_line[0][0] : vp->vs_end_line[0];
    for (int p = 0; p < passes; p++) {
        int end = p == passes - 1 ? total : GetNumberLinesFrom(generated, start);
        // A pixel end below the vertex end is replaced by the end of the pass. The rows are then
        // closed again, because the closing row still holds the old value.
        if (vp->ps_end_line[p] < vp->vs_end_line[p]) vp->ps_end_line[p] = end;
        close_rows(vp, p);
        if (line > vp->vs_section_line[0][p]) {
            char printed[128];
            printed[0] = 0;
            // The tests run in the order of the generated text: vertex sections, the gap before
            // the first pixel section, pixel sections. printed stays empty when no row holds the
            // line; the pass then falls back to "[SHADER]" if the line is before its end, else the
            // next pass is tried.
            if (line < vp->vs_end_line[p]) {
                int k = find_row(vp->vs_section_line, vp->vs_section_count[p], p, line);
                if (k >= 0) print_name(printed, (int)sizeof printed, vp->vs_section_name[k][p], p);
            } else if (line < vp->ps_section_line[0][p]) {
                snprintf(printed, sizeof printed, "[PASS%d]", p);
            } else if (line < vp->ps_end_line[p]) {
                int k = find_row(vp->ps_section_line, vp->ps_section_count[p], p, line);
                if (k >= 0) print_name(printed, (int)sizeof printed, vp->ps_section_name[k][p], p);
            }
            if (printed[0]) return LineDebugReadShader2(script, printed, p);
            if (line < end) return LineDebugReadShader2(script, "[SHADER]", p);
        }
        start = end;
    }
    return -1;
}
