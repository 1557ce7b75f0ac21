// Every built-in effect text is translated by the shader translator, its
// GLSL validated by glslangValidator and compiled and linked by Mesa.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "gl_test_window.h"
#include "tests/glsl_check.h"
#include "render/builtin_effects.h"
#include "shader/diagnostics.h"
#include "shader/vertex_program.h"

namespace {

struct NamedText {
    const char *name;
    const char *const *text;
};

const NamedText kTexts[] = {
    {"DIFFUSE", &shader_hll_diffuse},
    {"DIFFUSEAT", &shader_hll_diffuse_alphatest},
    {"DIFFUSEONLY", &shader_hll_diffuse_nomap},
    {"QUADS", &shader_hll_quad},
    {"QUADSBLEND", &shader_hll_quad_blend},
    {"QUADS2", &shader_hll_quad_snd},
    {"QUADSAT", &shader_hll_quad_alphatest},
    {"QUAD2", &shader_hll_quad2},
    {"QUADBLUR", &shader_hll_quadblur},
    {"QUADBUMP", &shader_hll_quadbump},
    {"QUADSPEC", &shader_hll_quadspec},
    {"QUADGLOW", &shader_hll_quadglow},
    {"MULTI00", &shader_hll_multitexture_mod_mod},
    {"MULTI00AT", &shader_hll_multitexture_mod_mod_at},
    {"MULTI01", &shader_hll_multitexture_mod_add},
    {"MULTI01AT", &shader_hll_multitexture_mod_add_at},
    {"MULTI10", &shader_hll_multitexture_add_mod},
    {"MULTI10AT", &shader_hll_multitexture_add_mod_at},
    {"MULTI11", &shader_hll_multitexture_add_add},
    {"MULTI11AT", &shader_hll_multitexture_add_add_at},
    {"TNL MORPH", &shader_hll_lighting_8_morph},
    {"TNL SPECULAR MORPH", &shader_hll_lighting_8_specular_morph},
    {"TNL MORPH AT", &shader_hll_lighting_8_morph_at},
    {"TNL SPECULAR MORPH AT", &shader_hll_lighting_8_specular_morph_at},
    {"TNL", &shader_hll_lighting_8},
    {"TNL ALPHA", &shader_hll_lighting_8_at},
    {"TNL SPECULAR", &shader_hll_lighting_8_specular},
    {"TNL SPECULAR_ALPHA", &shader_hll_lighting_8_specular_at},
    {"STENCIL SIMPLE", &script_hll_stencil_simple},
    {"STENCIL ALTERNATIVE", &script_hll_stencil_alternative},
    {"STENCIL SIMPLE MORPH", &script_hll_stencil_simple_morph},
    {"STENCIL ALTERNATIVE MORPH", &script_hll_stencil_alternative_morph},
    {"ENVMAP 1", &shader_hll_envmap1},
    {"ENVMAP 1 MORPH", &shader_hll_envmap1_morph},
    {"ENVMAP 2", &shader_hll_envmap2},
    {"ENVMAP 2 MORPH", &shader_hll_envmap2_morph},
    {"BUMP MAPPING", &shader_hll_bump_mapping},
    {"BUMP MAPPING STENCIL", &shader_hll_bump_mapping_s},
    {"BUMP MAPPING ANIMATED", &shader_hll_bump_mapping_anim},
    {"BUMP MAPPING DISPLACE", &shader_hll_bump_mapping_displacement},
    {"BUMP MAPPING DISPLACE STENCIL", &shader_hll_bump_mapping_displacement_s},
};

class BuiltinTexts : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(OpenTestWindow(64, 64)); }
    void TearDown() override { CloseTestWindow(); }
};

TEST_F(BuiltinTexts, EveryTextTranslatesValidatesCompilesAndLinks) {
    int checked = 0;
    for (const NamedText &t : kTexts) {
        SCOPED_TRACE(t.name);
        std::string script = *t.text;
        CVertexProgram *vp = new CVertexProgram();
        vp->reset();
        int ok = vp->read_shader(&script[0], 0x43801);
        if (ok != 1) {
            char message[VP_MESSAGE_SIZE];
            std::string copy = *t.text;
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
