// Every built-in effect text is translated by the shader translator, its
// GLSL validated by glslangValidator and compiled and linked by Mesa.
#include <gtest/gtest.h>

#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gl_test_window.h"
#include "render/builtin_effects.h"
#include "shader/diagnostics.h"
#include "shader/vertex_program.h"
#include "tests/glsl_check.h"
#include "tests/shader/vertex_capture.h"

namespace {

// Each test gets its own 64 by 64 window, opened before the body and closed after it, because
// compiling and running shaders needs a current GL context.
class BuiltinTexts : public ::testing::Test {
  protected:
    // A fatal failure here makes gtest skip the test body, so no GL call runs without a window.
    void SetUp() override { ASSERT_TRUE(OpenTestWindow(64, 64)); }
    void TearDown() override { CloseTestWindow(); }
};

TEST_F(BuiltinTexts, EveryTextTranslatesValidatesCompilesAndLinks) {
    int checked = 0;
    // The table ends at the entry whose effect is null, so that entry's name and text are not
    // read.
    for (const BuiltinEffect *t = BUILTIN; t->effect; t++) {
        SCOPED_TRACE(t->name);
        // read_shader takes a writable pointer, so it works on a copy and the table's text stays
        // as it is.
        std::string script = t->text;
        CVertexProgram *vp = new CVertexProgram();
        vp->reset();
        int ok = vp->read_shader(&script[0], 0x43801);
        if (ok != 1) {
            char message[VP_MESSAGE_SIZE];
            // The message is built from a fresh copy, since script has already been handed to the
            // parser as writable memory.
            std::string copy = t->text;
            ErrorManagement(vp, &copy[0], message);
            ADD_FAILURE() << "translation: " << message;
        } else {
            EXPECT_EQ(vp->get_pass_count(), 1);
            char *vs = vp->get_string_vsh(0);
            char *fs = vp->get_string_psh(0);
            ASSERT_NE(vs, nullptr);
            EXPECT_EQ(ValidateGLSL(vs, "vert"), "") << vs;
            // A text may yield no pixel shader; fs is then null, the link check gets the vertex
            // shader alone, and free(fs) does nothing.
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
    // Only translated texts are counted, so adding or removing a table entry means changing this
    // number too.
    EXPECT_EQ(checked, 41);
}

// The darkening of the three lights of BUMP MAPPING ANIMATED and BUMP
// MAPPING DISPLACE, run on Mesa: diffuse rgb = 1 - x of (vecVar1 r_1 +
// vecVar2 r_2 + vecVar3 r_3), r_i the reciprocal distance to vecLight<i>.
TEST_F(BuiltinTexts, BumpDarkeningTakesEachLightsStrengthOverItsDistance) {
    // Each light sits on its own axis at its own distance, and the strengths differ too, so mixing
    // up lights or strengths changes the sum.
    const float lights[3][4] = {{5, 0, 0, 1}, {0, 6, 0, 1}, {0, 0, 7, 1}};
    const float strengths[3] = {0.5f, 0.25f, 2.0f};
    for (const char *name : {"BUMP MAPPING ANIMATED", "BUMP MAPPING DISPLACE"}) {
        SCOPED_TRACE(name);
        const BuiltinEffect *t = BUILTIN;
        while (t->effect && strcmp(t->name, name) != 0) t++;
        // Stopping on the end entry means the name was not found.
        ASSERT_NE(t->effect, nullptr);
        std::string script = t->text;
        CVertexProgram *vp = new CVertexProgram();
        vp->reset();
        ASSERT_EQ(vp->read_shader(&script[0], 0x43801), 1);
        std::vector<Parameter> params;
        for (int slot = 0; slot < vp->constant_slots; slot++) {
            const char *n = vp->constant_names[slot];
            // Slots without a name, or which already hold a value, need no parameter from the
            // test.
            if (!n || vp->constant_values[slot]) continue;
            Parameter p{slot, vp->constant_kinds[slot] == 1, {0}};
            // Elements 0, 5, 10 and 15 form the diagonal, giving an identity matrix that leaves
            // positions unchanged.
            if (p.matrix)
                for (int k = 0; k < 4; k++) p.v[5 * k] = 1;
            for (int i = 0; i < 3; i++) {
                if (strcmp(n, ("vecLight" + std::to_string(i + 1)).c_str()) == 0) memcpy(p.v, lights[i], sizeof lights[i]);
                if (strcmp(n, ("vecVar" + std::to_string(i + 1)).c_str()) == 0) p.v[0] = strengths[i];
            }
            params.push_back(p);
        }
        char *vs = vp->get_string_vsh(0);
        Vertices in;
        Captured c = RunOnMesa(vs, vp, params, in);
        ASSERT_EQ(c.error, "") << vs;
        for (int v = 0; v < kVertices; v++) {
            const float *p = in.pos + 3 * v;
            float dark = 0;
            for (int i = 0; i < 3; i++) {
                float dx = lights[i][0] - p[0], dy = lights[i][1] - p[1], dz = lights[i][2] - p[2];
                dark += strengths[i] / sqrtf(dx * dx + dy * dy + dz * dz);
            }
            const float *col = c.get("gl_FrontColor", v);
            ASSERT_NE(col, nullptr);
            // A vertex at the origin, for example, gives dark = 0.5/5 + 0.25/6 + 2/7, about 0.427,
            // so the expected red is about 0.573.
            EXPECT_NEAR(col[0], 1.0f - dark, 1e-4f) << "vertex " << v << "\n" << vs;
            EXPECT_NEAR(col[3], 1.0f, 1e-6f);
        }
        free(vs);
        vp->Free();
        delete vp;
    }
}

}  // namespace
