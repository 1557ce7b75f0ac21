// Effects: translation of a shader script into one GL program per pass, the
// first-character cache of the parameter records, clones and the tiny
// geometry of an effect-only buffer.
#include "render/vertex_buffer.h"

#include "render/3d_api_base.h"
#include "shader/diagnostics.h"
#include "shader/vertex_program.h"

#include <epoxy/gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

bool CVertexBuffer::HasGLSLEffect() const {
    return (flags & VB_OWN_EFFECT) && program && program->api == 1 && program->model2x && program->get_pass_count() > 0;
}

int CVertexBuffer::PassCount() const {
    if (!program) return 0;
    int n = program->pass_count;
    return n < VB_MAX_PASSES ? n : VB_MAX_PASSES;
}

static char *CopyText(const char *s) {
    size_t n = strlen(s) + 1;
    char *r = (char *)malloc(n);
    memcpy(r, s, n);
    return r;
}

// Info log of a shader or program object, empty for none.
static char *InfoLog(GLuint object, bool isProgram) {
    char *log = (char *)calloc(8192, 1);
    if (!object) return log;
    GLsizei len = 0;
    if (isProgram) glGetProgramInfoLog(object, 8191, &len, log);
    else glGetShaderInfoLog(object, 8191, &len, log);
    return log;
}

// The report of a pass that failed to compile or link: both numbered texts
// and the three logs, in a buffer sized to the whole report.
static char *CompileReport(const char *vertexText, const char *fragmentText, GLuint vs, GLuint fs, GLuint prog) {
    char *vtext = addlineinfo((char *)(vertexText ? vertexText : ""), 1);
    char *ftext = addlineinfo((char *)(fragmentText ? fragmentText : ""), 1);
    char *vlog = InfoLog(vs, false);
    char *flog = InfoLog(fs, false);
    char *plog = InfoLog(prog, true);
    const char *format = "Vertex:%c%c%s\n%s\nFragment:%c%c%s\n%s\nProgram:\n%s\n";
    int n = snprintf(nullptr, 0, format, 13, 10, vtext, vlog, 13, 10, ftext, flog, plog);
    char *report = (char *)malloc((size_t)n + 1);
    snprintf(report, (size_t)n + 1, format, 13, 10, vtext, vlog, 13, 10, ftext, flog, plog);
    free(vtext);
    free(ftext);
    free(vlog);
    free(flog);
    free(plog);
    return report;
}

static void LogReport(const char *text) {
    if (LOGING) C3DAPIBASE::LIB3DLog(text);
}

// Compiles one shader object of the pass; true when it compiled.
static bool CompileShader(GLenum type, const char *text, GLuint *object) {
    *object = glCreateShader(type);
    glShaderSource(*object, 1, &text, nullptr);
    glCompileShader(*object);
    GLint ok = 0;
    glGetShaderiv(*object, GL_COMPILE_STATUS, &ok);
    return ok != 0;
}

// Kind of the record made for a declaration of type word t.
static int DeclarationKind(int t) {
    int type = t & 0xffff;
    bool array = t >= 0x20000;
    if (type == 1) return array ? NP_MATRIX_ARRAY : NP_MATRIX;
    if (type == 2) return array ? NP_VECTOR_ARRAY : NP_VECTOR;
    return NP_DWORD;
}

// Records for the declared parameters whose first byte no other declared
// parameter or fragment vector shares, found later by one table read.
static void BuildFirstCharacterCache(CVertexBuffer *vb) {
    CVertexProgram *vp = vb->program;
    int counts[256] = {0};
    vb->paramCache.Clear();
    for (int i = 0; i < vp->constant_slots && i < VP_MAX_SLOTS; i++)
        if (vp->constant_names[i] && !vp->constant_values[i]) counts[(unsigned char)vp->constant_names[i][0]]++;
    for (int j = 0; j < vp->ps_vector_count && j < VP_MAX_SLOTS; j++)
        if (vp->ps_vector_names[j]) counts[(unsigned char)vp->ps_vector_names[j][0]]++;
    for (int i = 0; i < vp->constant_slots && i < VP_MAX_SLOTS; i++) {
        const char *name = vp->constant_names[i];
        if (!name || vp->constant_values[i]) continue;
        unsigned char c = (unsigned char)name[0];
        if (counts[c] != 1) continue;
        vb->paramCache.Set(c, NewNamedParameter(vp, name, DeclarationKind(vp->constant_kinds[i])));
    }
}

// Lets go of an effect whose translation or compilation failed: its GL
// objects, texts and program, so that the buffer carries no effect and the
// next call translates again (and reports again) instead of answering
// success.
static void DropFailedEffect(CVertexBuffer *vb) {
    for (int p = 0; p < VB_MAX_PASSES; p++) {
        if (vb->programs[p]) {
            if (vb->vertexShaders[p]) glDetachShader(vb->programs[p], vb->vertexShaders[p]);
            if (vb->fragmentShaders[p]) glDetachShader(vb->programs[p], vb->fragmentShaders[p]);
            glDeleteProgram(vb->programs[p]);
        }
        if (vb->vertexShaders[p]) glDeleteShader(vb->vertexShaders[p]);
        if (vb->fragmentShaders[p]) glDeleteShader(vb->fragmentShaders[p]);
        free(vb->vertexTexts[p]);
        free(vb->fragmentTexts[p]);
        vb->vertexTexts[p] = vb->fragmentTexts[p] = nullptr;
        vb->programs[p] = vb->vertexShaders[p] = vb->fragmentShaders[p] = 0;
    }
    delete vb->program;
    vb->program = nullptr;
}

char *CVertexBuffer::SetVertexProgram(const char *script) {
    if (program) {
        flags |= VB_OWN_EFFECT;
        return nullptr;
    }
    if (!script) script = "";
    // A new translator is in its reset state.
    program = new CVertexProgram();
    char *copy = CopyText(script);
    int ok = program->read_shader(copy, 0x43801);
    free(copy);
    if (!ok) {
        char message[VP_MESSAGE_SIZE];
        message[0] = 0;
        copy = CopyText(script);
        ErrorManagement(program, copy, message, (int)sizeof message);
        free(copy);
        LogReport(message);
        DropFailedEffect(this);
        return CopyText(message);
    }
    if (program->model2x) {
        int passes = PassCount();
        for (int i = 0; i < passes; i++) {
            vertexTexts[i] = program->get_string_vsh(i);
            fragmentTexts[i] = program->get_string_psh(i);
            programs[i] = glCreateProgram();
            bool vok = CompileShader(GL_VERTEX_SHADER, vertexTexts[i] ? vertexTexts[i] : "", &vertexShaders[i]);
            if (vok) glAttachShader(programs[i], vertexShaders[i]);
            bool fok = true;
            if (fragmentTexts[i]) {
                fok = CompileShader(GL_FRAGMENT_SHADER, fragmentTexts[i], &fragmentShaders[i]);
                if (fok) glAttachShader(programs[i], fragmentShaders[i]);
            }
            glLinkProgram(programs[i]);
            GLint linked = 0;
            glGetProgramiv(programs[i], GL_LINK_STATUS, &linked);
            // A pass that compiles but does not link cannot be drawn: it is
            // reported like a compile failure.
            if (!vok || !fok || !linked) {
                char *report = CompileReport(vertexTexts[i], fragmentTexts[i], vertexShaders[i], fragmentShaders[i],
                                             programs[i]);
                LogReport(report);
                DropFailedEffect(this);
                return report;
            }
            glValidateProgram(programs[i]);
        }
        BuildFirstCharacterCache(this);
    }
    flags |= VB_OWN_EFFECT;
    return nullptr;
}

char *CVertexBuffer::SetVertexProgram(char *script) { return SetVertexProgram((const char *)script); }

void CVertexBuffer::CloneVertexProgram(CVertexBuffer *other) {
    isClone = 1;
    program = other->program;
    for (int p = 0; p < VB_MAX_PASSES; p++) {
        programs[p] = other->programs[p];
        vertexShaders[p] = other->vertexShaders[p];
        fragmentShaders[p] = other->fragmentShaders[p];
    }
    flags |= VB_OWN_EFFECT;
}
