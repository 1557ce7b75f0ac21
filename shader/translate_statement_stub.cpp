// STAND-IN for the target-code half of the translator (register maps,
// program headers, statement and function translation, operand text, the
// program text getters, the Direct3D pass bodies and the CPU form). These
// definitions only let the reading half run end to end: code sections are
// copied line by line, operands are returned as written, and no header or
// register map is produced. The statement translator replaces this file.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shader/text_builder.h"
#include "shader/vertex_program.h"

struct CEmulatedVertexProgram {
    float constants[VP_MAX_SLOTS][4];
    unsigned char defined[VP_MAX_SLOTS];
};

void CVertexProgram::setIO(unsigned) {}
void CVertexProgram::header_open_vsh(int, unsigned, unsigned) {}
void CVertexProgram::header_open_psh(int, unsigned, unsigned) {}
void CVertexProgram::unused_variables() {}
void CVertexProgram::translate_d3d_pass(int) {}

// Each non-empty line of the section becomes one output line.
void CVertexProgram::compile_script(char *text, CList<Code> *list) {
    current_list = list;
    const char *p = text;
    while (*p) {
        const char *e = strchr(p, '\n');
        int len = e ? (int)(e - p) : (int)strlen(p);
        if (len > 0) {
            char buf[256];
            snprintf(buf, sizeof buf, "%.*s", len < 255 ? len : 255, p);
            AddLine(list, buf);
        }
        if (!e) break;
        p = e + 1;
    }
}

char *CVertexProgram::compile_function(Macro *function, CList<Code> *list) {
    static char header[1100];
    snprintf(header, sizeof header, "%s", function->header);
    AddLine00(list, header);
    AddLine00(list, "{");
    compile_script(function->body, list);
    AddLine00(list, "}");
    return header;
}

char *CVertexProgram::var(char *name, int) { return name; }

static void join(TextBuilder *out, CList<Code> *list, bool body) {
    for (CElement<Code> *e = list->First; e; e = e->next) {
        out->add(e->data.str);
        const char *s = e->data.str;
        if (body && s[0] && !strstr(s, "for") && !strstr(s, "while") && !strstr(s, "if") && !strstr(s, "else") &&
            !strchr(s, '{') && !strchr(s, '}'))
            out->addc(';');
        out->addc('\n');
    }
}

char *CVertexProgram::get_string_vsh(int pass) {
    if (pass < 0 || pass >= VP_MAX_PROGRAMS) return nullptr;
    TextBuilder out;
    join(&out, &vs_uniforms, false);
    join(&out, &vs_function_lines, false);
    join(&out, &vs_locals[pass], false);
    join(&out, &vs_body[pass], true);
    return out.take();
}

char *CVertexProgram::get_string_psh(int pass) {
    if (!pixel_programs || pass < 0 || pass >= VP_MAX_PROGRAMS) return nullptr;
    TextBuilder out;
    join(&out, &ps_uniforms, false);
    join(&out, &ps_function_lines, false);
    out.add("void main(void)\n{\n");
    join(&out, &ps_body[pass], true);
    out.add("}\n");
    return out.take();
}

CEmulatedVertexProgram *CVertexProgram::new_cpu_program() {
    CEmulatedVertexProgram *p = new CEmulatedVertexProgram();
    memset(p, 0, sizeof *p);
    return p;
}

void CVertexProgram::free_cpu_program(CEmulatedVertexProgram *program) { delete program; }

void CVertexProgram::set_cpu_constant(CEmulatedVertexProgram *program, int m, const float *value) {
    if (m < 0 || m >= VP_MAX_SLOTS) return;
    memcpy(program->constants[m], value, sizeof program->constants[m]);
    program->defined[m] = 1;
}
