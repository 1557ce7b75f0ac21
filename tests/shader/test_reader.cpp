#include <gtest/gtest.h>

#include <cstring>

#include "shader/vertex_program.h"
#include "shader_test_util.h"

TEST(ShaderReader, Smoke) {
    Translated t("[VERTEXFORMAT]\nXYZ NORMAL TEX0 BLEND\n[DEFINES]\nMATRIX WORLD;\nCONST half = 0.5, 0.5, 0.5, 1;\n"
                 "TEXTURE t0;\n[TECHNIQUE]\n[PASS0]\n[RENDER_STATE]\nCOLOROP[0] MODULATE\nCOLORARG1[0] TEXTURE\n"
                 "COLORARG2[0] DIFFUSE\nALPHAOP[0] SELECTARG1\nTEXTURE[0] t0\n[POSITION]\noPos = iPos * WORLD;\n"
                 "[MAPPING0]\noTexture0 = iTexture0;\n[END]\n");
    EXPECT_EQ(t.result, 1);
    EXPECT_EQ(t->vertex_format, 0x804C);
    for (auto &s : Lines(t->vs_uniforms)) printf("U: %s\n", s.c_str());
    for (auto &s : Lines(t->vs_body[0])) printf("B: %s\n", s.c_str());
    for (auto &s : Lines(t->ps_body[0])) printf("P: %s\n", s.c_str());
    for (auto &s : Lines(t->ps_uniforms)) printf("PU: %s\n", s.c_str());
}
