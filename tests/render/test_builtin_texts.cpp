// Every built-in effect text is translated by the shader translator, its
// GLSL validated by glslangValidator and compiled and linked by Mesa.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "gl_test_window.h"
#include "render/builtin_effects.h"
#include "shader/diagnostics.h"
#include "shader/vertex_program.h"
#include "tests/glsl_check.h"

namespace {

class BuiltinTexts : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(OpenTestWindow(64, 64)); }
    void TearDown() override { CloseTestWindow(); }
};

TEST_F(BuiltinTexts, EveryTextTranslatesValidatesCompilesAndLinks) {
    int checked = 0;
    for (const BuiltinEffect *t = BUILTIN; t->effect; t++) {
        SCOPED_TRACE(t->name);
        std::string script = t->text;
        CVertexProgram *vp = new CVertexProgram();
        vp->reset();
        int ok = vp->read_shader(&script[0], 0x43801);
        if (ok != 1) {
            char message[VP_MESSAGE_SIZE];
            std::string copy = t->text;
            ErrorManagement(vp, &copy[0], message);
            ADD_FAILURE() << "translation: " << message;
        } else {
            EXPECT_EQ(vp->get_pass_count(), 1);
            char *vs = vp->get_string_vsh(0);
            char *fs = vp->get_string_psh(0);
            ASSERT_NE(vs, nullptr);
            EXPECT_EQ(ValidateGLSL(vs, "vert"), "") << vs;
            if (fs) {
                EXPECT_EQ(ValidateGLSL(fs, "frag"), "") << fs;
            }
            EXPECT_EQ(CompileAndLinkGLSL(vs, fs), "") << vs << "\n" << (fs ? fs : "");
            free(vs);
            free(fs);
            checked++;
        }
        vp->Free();
        delete vp;
    }
    EXPECT_EQ(checked, 41);
}

}  // namespace
