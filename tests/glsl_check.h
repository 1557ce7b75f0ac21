// Checks of GLSL texts shared by the translator and renderer tests:
// glslangValidator on a text, and compiling and linking a program pair in
// the current OpenGL context.
#pragma once

#include <epoxy/gl.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

// glslangValidator with `args` on the text; empty when it accepts it, else
// its log.
inline std::string RunValidator(const std::string &text, const std::string &args) {
    char path[] = "/tmp/shader_validate_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return "cannot create a temporary file";
    FILE *f = fdopen(fd, "w");
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
    std::string cmd = "glslangValidator " + args + " " + path + " 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[512];
    while (p && fgets(buf, sizeof buf, p)) out += buf;
    int rc = p ? pclose(p) : -1;
    remove(path);
    return rc == 0 ? std::string() : out;
}

// glslangValidator on the text with "#version 110" in front; empty when it
// is valid, else the validator's log. `stage` is "vert" or "frag".
inline std::string ValidateGLSL(const std::string &text, const char *stage) {
    return RunValidator("#version 110\n" + text, std::string("-S ") + stage);
}

inline std::string GLSLInfoLog(GLuint s, bool program) {
    char log[4096] = "";
    if (program) glGetProgramInfoLog(s, sizeof log, nullptr, log);
    else glGetShaderInfoLog(s, sizeof log, nullptr, log);
    return log;
}

// Compiles and links the pair (fs may be null); empty on success.
inline std::string CompileAndLinkGLSL(const char *vs, const char *fs) {
    std::string err;
    GLuint prog = glCreateProgram();
    const char *texts[2] = {vs, fs};
    GLenum kinds[2] = {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER};
    GLuint shaders[2] = {0, 0};
    for (int i = 0; i < 2; i++) {
        if (!texts[i]) continue;
        shaders[i] = glCreateShader(kinds[i]);
        glShaderSource(shaders[i], 1, &texts[i], nullptr);
        glCompileShader(shaders[i]);
        GLint ok = 0;
        glGetShaderiv(shaders[i], GL_COMPILE_STATUS, &ok);
        if (!ok) err += (i ? "fragment: " : "vertex: ") + GLSLInfoLog(shaders[i], false);
        glAttachShader(prog, shaders[i]);
    }
    if (err.empty()) {
        glLinkProgram(prog);
        GLint ok = 0;
        glGetProgramiv(prog, GL_LINK_STATUS, &ok);
        if (!ok) err = "link: " + GLSLInfoLog(prog, true);
    }
    for (GLuint s : shaders)
        if (s) glDeleteShader(s);
    glDeleteProgram(prog);
    return err;
}
