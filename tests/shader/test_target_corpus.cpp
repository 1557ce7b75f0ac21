// Every script of the corpus is translated, and each pass's GLSL programs
// are validated by glslangValidator and compiled and linked by Mesa.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/input.h"
#include "app/shell.h"
#include "platform/platform.h"
#include "shader/diagnostics.h"
#include "shader/vertex_program.h"
#include "shader_test_util.h"

namespace {

// glslangValidator on the text with "#version 110" in front; empty when it
// is valid, else the validator's log.
std::string Validate(const std::string &text, const char *stage) {
    return RunValidator("#version 110\n" + text, std::string("-S ") + stage);
}

std::string ShaderLog(GLuint s, bool program) {
    char log[4096] = "";
    if (program) glGetProgramInfoLog(s, sizeof log, nullptr, log);
    else glGetShaderInfoLog(s, sizeof log, nullptr, log);
    return log;
}

// Compiles and links the pair in the current context; empty on success.
std::string CompileAndLink(const char *vs, const char *fs) {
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
        if (!ok) err += (i ? "fragment: " : "vertex: ") + ShaderLog(shaders[i], false);
        glAttachShader(prog, shaders[i]);
    }
    if (err.empty()) {
        glLinkProgram(prog);
        GLint ok = 0;
        glGetProgramiv(prog, GL_LINK_STATUS, &ok);
        if (!ok) err = "link: " + ShaderLog(prog, true);
    }
    for (GLuint s : shaders)
        if (s) glDeleteShader(s);
    glDeleteProgram(prog);
    return err;
}

class Corpus : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        windowed = 1;
        LOWRESOLUTION = 0;
        int w = 64, h = 64;
        OpenWindowC(0, 0, &w, &h, 1);
    }
    static void TearDownTestSuite() { PlatformCloseWindow(); }
};

TEST_F(Corpus, EveryScriptTranslatesValidatesCompilesAndLinks) {
    ASSERT_TRUE(PlatformWindowIsOpen());
    std::vector<std::string> files = CorpusFiles();
    ASSERT_GE(files.size(), 8u);
    for (const std::string &name : files) {
        std::string script = ReadFile(CorpusDir() + "/" + name);
        Translated t(script.c_str());
        if (t.result != 1) {
            char message[VP_MESSAGE_SIZE];
            std::string copy = script;
            ErrorManagement(t.vp, &copy[0], message);
            ADD_FAILURE() << name << ": " << message;
            continue;
        }
        ASSERT_GE(t->get_pass_count(), 1) << name;
        for (int pass = 0; pass < t->get_pass_count(); pass++) {
            char *vs = t->get_string_vsh(pass);
            char *fs = t->get_string_psh(pass);
            ASSERT_NE(vs, nullptr);
            std::string where = name + " pass " + std::to_string(pass);
            EXPECT_EQ(Validate(vs, "vert"), "") << where << "\n" << vs;
            if (fs) {
                EXPECT_EQ(Validate(fs, "frag"), "") << where << "\n" << fs;
            }
            EXPECT_EQ(CompileAndLink(vs, fs), "") << where << "\n" << vs << "\n" << (fs ? fs : "");
            free(vs);
            free(fs);
        }
    }
}

}  // namespace
