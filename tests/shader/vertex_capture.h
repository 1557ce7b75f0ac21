// Vertex programs run on Mesa with their outputs captured by transform
// feedback, for comparing the register-program targets of the translator
// with what the GLSL translation of the same script computes.
#pragma once

#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "shader/vertex_program.h"
#include "shader_test_util.h"

// Sizes the input arrays, the capture buffer and the draw call alike, so all of them follow a
// change here.
constexpr int kVertices = 9;

inline std::vector<std::string> Scripts(const std::string &dir) {
    std::vector<std::string> r;
    for (const std::string &n : ScriptNames(dir)) r.push_back(dir + "/" + n);
    return r;
}

// Deterministic values in [lo, hi).
struct Numbers {
    unsigned state = 12345;
    // Advances a 32-bit wrapping generator and uses bits 8 to 23 as a fraction of 65536, so hi is
    // not reached. From state 12345 the first fraction is 56342 / 65536, about 0.8597, which gives
    // about 1.439 in [-2, 2).
    float next(float lo, float hi) {
        state = state * 1103515245u + 12345u;
        return lo + (hi - lo) * (float)((state >> 8) & 0xffff) / 65536.0f;
    }
};

struct Vertices {
    float pos[3 * kVertices], nrm[3 * kVertices], col[4 * kVertices], spec[4 * kVertices];
    float uv0[2 * kVertices], uv1[2 * kVertices];
    // One generator fills the arrays in turn, so reordering or resizing a loop changes the values
    // of those after it.
    Vertices() {
        Numbers n;
        for (float &v : pos) v = n.next(-2, 2);
        for (float &v : nrm) v = n.next(-1, 1);
        for (float &v : col) v = n.next(0, 1);
        for (float &v : spec) v = n.next(0, 1);
        for (float &v : uv0) v = n.next(-1, 1);
        for (float &v : uv1) v = n.next(-1, 1);
    }
};

// What Mesa computed for each captured output, kVertices x 4 floats each.
struct Captured {
    std::vector<std::string> names;
    std::vector<float> data;
    std::string error;
    // Records are interleaved: with 3 names, vertex 2 of the second name starts at (2 * 3 + 1) * 4
    // = 28. Check error first, since a failed link leaves names filled but data empty. The pointer
    // refers into data and lasts only as long as that vector is unchanged.
    const float *get(const char *name, int vertex) const {
        for (size_t k = 0; k < names.size(); k++)
            if (names[k] == name) return &data[(vertex * names.size() + k) * 4];
        return nullptr;
    }
};

// slot indexes the translation's constant tables; a vector uses only the first 4 floats of v.
struct Parameter {
    int slot;
    bool matrix;
    float v[16];
};

// Random values for every declared vector and matrix of the translation.
inline std::vector<Parameter> Parameters(CVertexProgram *vp) {
    std::vector<Parameter> r;
    Numbers n;
    n.state = 777;
    for (int slot = 0; slot < vp->constant_slots; slot++) {
        // Passes over slots without a name and those that already have a value.
        if (!vp->constant_names[slot] || vp->constant_values[slot]) continue;
        int kind = vp->constant_kinds[slot];
        if (kind != 1 && kind != 2) continue;  // arrays and dwords are not set here
        Parameter p;
        p.slot = slot;
        p.matrix = kind == 1;
        // Draws 16 numbers even for a vector, so a parameter's kind does not shift the values of
        // later ones.
        for (float &v : p.v) v = n.next(-1, 1);
        r.push_back(p);
    }
    return r;
}

// Needs a current GL context. Compile, link and GL errors come back in error rather than failing
// the test here; names serves only to turn slots into uniform names.
inline Captured RunOnMesa(const char *vs, CVertexProgram *names, const std::vector<Parameter> &params, const Vertices &in) {
    Captured c;
    GLuint sh = glCreateShader(GL_VERTEX_SHADER);
    glShaderSource(sh, 1, &vs, nullptr);
    glCompileShader(sh);
    GLint ok = 0;
    glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048] = "";
        glGetShaderInfoLog(sh, sizeof log, nullptr, log);
        c.error = std::string("compile: ") + log;
        glDeleteShader(sh);
        return c;
    }
    GLuint prog = glCreateProgram();
    glAttachShader(prog, sh);
    const char *attributes[6] = {"VertexPosition", "VertexNormal", "VertexColor", "VertexSecondaryColor",
                                 "MultiTexCoord0", "MultiTexCoord1"};
    // Locations take effect at the link below, and each one is also the index into arrays and
    // sizes.
    for (int a = 0; a < 6; a++) glBindAttribLocation(prog, (GLuint)a, attributes[a]);
    const char *outputs[4] = {"gl_Position", "gl_FrontColor", "gl_FrontSecondaryColor", "gl_TexCoord[0]"};
    std::vector<const char *> varyings;
    // Captures just the outputs the shader text mentions; their order here fixes their place in
    // each record.
    for (const char *o : outputs)
        if (strstr(vs, o)) {
            varyings.push_back(o);
            c.names.push_back(o);
        }
    // The list of captured outputs must be set before linking to apply to this program.
    glTransformFeedbackVaryings(prog, (GLsizei)varyings.size(), varyings.data(), GL_INTERLEAVED_ATTRIBS);
    glLinkProgram(prog);
    glGetProgramiv(prog, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048] = "";
        glGetProgramInfoLog(prog, sizeof log, nullptr, log);
        c.error = std::string("link: ") + log;
    } else {
        glUseProgram(prog);
        for (const Parameter &p : params) {
            GLint loc = glGetUniformLocation(prog, names->constant_names[p.slot]);
            // A uniform the linked program does not use has no location, which is not an error.
            if (loc < 0) continue;
            if (p.matrix) glUniformMatrix4fv(loc, 1, GL_FALSE, p.v);
            else glUniform4fv(loc, 1, p.v);
        }
        GLuint bufs[7];
        glGenBuffers(7, bufs);
        const float *arrays[6] = {in.pos, in.nrm, in.col, in.spec, in.uv0, in.uv1};
        const int sizes[6] = {3, 3, 4, 4, 2, 2};
        for (int a = 0; a < 6; a++) {
            glBindBuffer(GL_ARRAY_BUFFER, bufs[a]);
            glBufferData(GL_ARRAY_BUFFER, sizeof(float) * sizes[a] * kVertices, arrays[a], GL_STATIC_DRAW);
            glVertexAttribPointer((GLuint)a, sizes[a], GL_FLOAT, GL_FALSE, 0, nullptr);
            glEnableVertexAttribArray((GLuint)a);
        }
        // Four floats per output and vertex: 3 outputs make 4 * 9 * 3 = 108 floats.
        c.data.assign(4 * kVertices * c.names.size(), 0.0f);
        glBindBuffer(GL_TRANSFORM_FEEDBACK_BUFFER, bufs[6]);
        glBufferData(GL_TRANSFORM_FEEDBACK_BUFFER, (GLsizeiptr)(sizeof(float) * c.data.size()), nullptr,
                     GL_STATIC_READ);
        glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, bufs[6]);
        // Clamping would cut colours to [0, 1] and hide differences outside that range.
        glClampColor(GL_CLAMP_VERTEX_COLOR, GL_FALSE);
        glEnable(GL_RASTERIZER_DISCARD);
        // Points give one record per vertex, in input order, so records match vertices by number.
        glBeginTransformFeedback(GL_POINTS);
        glDrawArrays(GL_POINTS, 0, kVertices);
        glEndTransformFeedback();
        glDisable(GL_RASTERIZER_DISCARD);
        glGetBufferSubData(GL_TRANSFORM_FEEDBACK_BUFFER, 0, (GLsizeiptr)(sizeof(float) * c.data.size()),
                           c.data.data());
        for (int a = 0; a < 6; a++) glDisableVertexAttribArray((GLuint)a);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glDeleteBuffers(7, bufs);
        glUseProgram(0);
        // Reports one pending error flag, which may also stem from a GL call made before this
        // function.
        GLenum e = glGetError();
        if (e != GL_NO_ERROR) c.error = "GL error " + std::to_string(e);
    }
    glDeleteProgram(prog);
    glDeleteShader(sh);
    return c;
}

// The tolerance is absolute near zero and relative for large values: 0.0002 at 0, 0.002 at 9.
inline void ExpectClose(const float *cpu, const float *gl, int n, const std::string &where) {
    for (int j = 0; j < n; j++)
        EXPECT_NEAR(cpu[j], gl[j], 2e-4f * (1.0f + fabsf(gl[j]))) << where << " component " << j;
}

