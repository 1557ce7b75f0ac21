// Program headers and the assembly of each pass's GLSL vertex and fragment
// program texts from the translator's line lists.
#include <cstdio>
#include <cstring>

#include "shader/target_text.h"
#include "shader/text_builder.h"
#include "shader/vertex_program.h"

void CVertexProgram::header_open_vsh(int, unsigned, unsigned) {
    // GLSL declarations are written by the text assembly below; the
    // Direct3D, Metal and ARB headers belong to those forms' writers.
    registerHighWater = 0;
}

void CVertexProgram::header_open_psh(int, unsigned, unsigned) {
    registerHighWater = 0;
    free_register_list();
    allocationCount = 0;
    for (int i = 0; i < 32; i++) registerTemp[i] = registerInUse[i] = 0;
    if (api == 1 || model3) {
        var((char *)"Out", 1);
        registerEverUsed[0] = 1;
        phase_emitted = 1;
    }
}

// Program lines collected before they are indented and joined.
struct ProgramLines {
    TextBuilder text;
    int depth = 0;
    int lines = 0;

    void add(const char *s) {
        int indent = 0;
        if (s[0] == '}') {
            indent = depth - 1;
            depth--;
        } else {
            indent = depth;
            if (s[0] == '{') depth++;
        }
        for (int i = 0; i < 2 * indent; i++) text.addc(' ');
        text.add(s);
        text.addc('\n');
        lines++;
    }
    void add_list(CList<Code> *list, bool semicolons) {
        for (CElement<Code> *e = list->First; e; e = e->next) {
            const char *s = e->data.str;
            if (semicolons && s[0] && !vp_control_line(s)) {
                char buf[260];
                snprintf(buf, sizeof buf, "%s;", s);
                add(buf);
            } else {
                add(s);
            }
        }
    }
};

char *CVertexProgram::get_string_vsh(int pass) {
    ProgramLines p;
    if (pass < 0 || pass >= VP_MAX_PROGRAMS) return p.text.take();
    p.add_list(&vs_uniforms, false);
    unsigned f = (unsigned)vertex_format;
    p.add("attribute vec4 VertexPosition;");
    if ((f & 0x8) || morphing) p.add("attribute vec3 VertexNormal;");
    if (morphing) {
        p.add("attribute vec4 VertexPosition2;");
        p.add("attribute vec3 VertexNormal2;");
    }
    if (f & 0x10) p.add("attribute vec4 VertexColor;");
    if (f & 0x20) p.add("attribute vec4 VertexSecondaryColor;");
    if ((f & 0x40) || morphing) p.add("attribute vec2 MultiTexCoord0;");
    if (f & 0x80) p.add("attribute vec2 MultiTexCoord1;");
    if (f & 0x100) p.add("attribute vec2 MultiTexCoord2;");
    if (f & 0x200) p.add("attribute vec2 MultiTexCoord3;");
    if (skinning) p.add("attribute vec4 IWeights;");
    p.add("");
    if (skinning) {
        p.add("vec4 Weights;");
        p.add("ivec4 WIndices;");
        p.add("");
    }
    p.add_list(&vs_function_lines, false);
    p.add("void main(void)");
    p.add("{");
    p.add_list(&vs_locals[pass], false);
    if (skinning) {
        const char c[4] = {'x', 'y', 'z', 'w'};
        for (char k : c) {
            char a[128], b[128];
            snprintf(a, sizeof a, "WIndices.%c  = int(IWeights.%c/2.0);", k, k);
            snprintf(b, sizeof b, "Weights.%c = IWeights.%c - (float(WIndices.%c)*2.0);", k, k, k);
            p.add(a);
            p.add(b);
        }
        p.add("");
    }
    p.add("");
    p.add_list(&vs_body[pass], true);
    p.add("}");
    return p.text.take();
}

char *CVertexProgram::get_string_psh(int pass) {
    if (!pixel_programs || pass < 0 || pass >= VP_MAX_PROGRAMS) return nullptr;
    ProgramLines p;
    p.add_list(&ps_uniforms, false);
    p.add_list(&ps_function_lines, false);
    p.add("");
    p.add("");
    p.add("void main(void)");
    p.add("{");
    p.add_list(&ps_body[pass], true);
    p.add("}");
    if (p.lines <= 2) return nullptr;
    return p.text.take();
}
