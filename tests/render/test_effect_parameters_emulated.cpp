// An effect translated for the CPU emulator (no GPU programs) takes its
// named parameters into its CPU programs: vectors as constant registers
// with the w each setter gives, matrices into the matrix slot that the
// programs' matrix instructions read, so a set matrix moves the vertices.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "render/3d_api_base.h"
#include "render/vertex_buffer.h"
#include "shader/emulator.h"
#include "shader/vertex_program.h"

namespace {

const unsigned kCpuFlags = 0x47800;

TEST(EmulatedEffectParameters, SettersReachTheCpuPrograms) {
    std::string script =
        "[VERTEXFORMAT]\nXYZ DIFFUSE\n[DEFINES]\nMATRIX WVP;\nVECTOR tint;\nVECTOR L0;\nVECTOR L1;\nMATRIX B0;\n"
        "MATRIX B1;\n[TECHNIQUE]\n[POSITION]\noPos = iPos *4 WVP;\n[DIFFUSE]\noDiffuse = iDiffuse * tint + L1;\n";
    CVertexProgram *vp = new CVertexProgram();
    vp->reset();
    ASSERT_EQ(vp->read_shader(&script[0], kCpuFlags), 1);
    CEmulatedVertexProgram *p = vp->cpu_programs[0];
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(vp->model2x, 0);
    auto reg = [&](const char *name) {
        EXPECT_TRUE(vp->is_constant(name)) << name;
        return vp->found_index;
    };
    const int wvp = reg("WVP"), tint = reg("tint"), l1 = reg("L1"), b1 = reg("B1");

    const uint8_t keep = G_VertexProgram;
    G_VertexProgram = 0;
    CVertexBuffer vb;
    vb.program = vp;
    auto constant = [&](int r) {
        return std::vector<float>(p->constants[r], p->constants[r] + 4);
    };
    using F = std::vector<float>;
    vb.setVector("tint", CVector{1, 2, 3});
    EXPECT_EQ(constant(tint), (F{1, 2, 3, 0}));
    vb.setPoint("tint", CVector{4, 5, 6});
    EXPECT_EQ(constant(tint), (F{4, 5, 6, 1}));
    vb.setVector4("tint", CVector4{7, 8, 9, 10});
    EXPECT_EQ(constant(tint), (F{7, 8, 9, 10}));
    vb.setFloat("tint", 2);
    EXPECT_EQ(constant(tint), (F{2, 2, 2, 0}));
    vb.setRGB("tint", 0.5f, 0.25f, 1);
    EXPECT_EQ(constant(tint), (F{0.5f, 0.25f, 1, 0}));
    vb.setVectorArrayElement("L", 1, CVector{3, 2, 1});
    EXPECT_EQ(constant(l1), (F{3, 2, 1, 0}));
    EXPECT_EQ(p->constant_set[tint], 1);
    vb.setFloat("nosuch", 1);  // an undeclared name changes nothing

    // Matrices: the sixteen floats in their order, into the matrix slot.
    CMatrix m;
    m.Id();
    m.m[3] = 5;  // row 0, column 3
    m.m[7] = -2;
    m.m[11] = 0.5f;
    m.m[12] = 4;  // row 3, column 0
    vb.setMatrix("WVP", m);
    EXPECT_EQ(F(p->matrix_slots[wvp], p->matrix_slots[wvp] + 16), F(m.m, m.m + 16));
    CMatrix e;
    e.Id();
    e.m[0] = 3;
    vb.setMatrixArrayElement("B", 1, e);
    EXPECT_EQ(F(p->matrix_slots[b1], p->matrix_slots[b1] + 16), F(e.m, e.m + 16));

    // The renderer's matrices, by the setters that read them.
    std::unique_ptr<C3DAPIBASE> r(new C3DAPIBASE);
    vb.api = r.get();
    CMatrix world, view, proj;
    world.Id();
    view.Id();
    proj.Id();
    world.m[3] = 1;
    view.m[1] = 2;
    view.m[7] = 3;
    proj.m[5] = 4;
    proj.m[9] = 0.5f;
    proj.m[1] = 0.25f;
    r->worldMatrix = world;
    r->viewMatrixGL = view;
    r->effectProjection = proj;
    CMatrix flipped = proj;
    for (int k : {1, 5, 9}) flipped.m[k] = -flipped.m[k];
    const struct {
        void (CVertexBuffer::*set)(const char *);
        CMatrix want;
    } reads[] = {{&CVertexBuffer::setMatrixWorld, world},
                 {&CVertexBuffer::setMatrixViewProj, view * proj},
                 {&CVertexBuffer::setMatrixWorldViewProj, world * view * proj},
                 {&CVertexBuffer::setMatrixViewProjTex, view * flipped}};
    for (const auto &c : reads) {
        (vb.*c.set)("WVP");
        EXPECT_EQ(F(p->matrix_slots[wvp], p->matrix_slots[wvp] + 16), F(c.want.m, c.want.m + 16));
    }
    vb.api = nullptr;
    vb.setMatrix("WVP", m);

    // The set matrix moves the vertex: the identity would leave it at (1, 2, 3).
    const float pos[3] = {1, 2, 3}, col[4] = {1, 1, 1, 1};
    ASSERT_EQ(p->Exec(1, pos, nullptr, nullptr, nullptr, col, nullptr, nullptr, nullptr, 4, 0, nullptr, nullptr, 0), 1);
    const float *out = p->output_positions;
    EXPECT_FALSE(out[0] == 1 && out[1] == 2 && out[2] == 3);

    G_VertexProgram = keep;
    vb.program = nullptr;
    vp->Free();
    delete vp;
}

}  // namespace
