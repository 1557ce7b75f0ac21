// Vertex buffers, effects and drawing on a real OpenGL context: stream
// layouts read back from the buffer objects, effects translated from the
// engine's shader language, parameters read back from the GLSL uniforms,
// pass render states read back with glGet*, and pixels of real draws.
#include "gl_test_window.h"
#include "render/3d_api_base.h"
#include "render/stream_ring.h"
#include "render/texture.h"
#include "render/vb_registry.h"
#include "render/vertex_buffer.h"
#include "shader/vertex_program.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Textured, coloured quads with two texture sets; pass 1 adds TINT.
const char *kTwoTextures = R"([VERTEXFORMAT]
XYZ DIFFUSE TEX0 TEX1
[DEFINES]
MATRIX PROJ;
VECTOR TINT;
TEXTURE Tex1;
TEXTURE Tex2;
[TECHNIQUE]
[PASS0]
[RENDER_STATE]
TEXTURE[0] Tex1
TEXTURE[1] Tex2
TEXTURECOORDINATE[0] TEXCOO0
TEXTURECOORDINATE[1] TEXCOO1
CULL NONE
ZBUFFER FALSE
BLEND FALSE
[POSITION]
oPos = iPos * PROJ;
[DIFFUSE]
oDiffuse = iDiffuse * TINT;
[MAPPING0]
oTexture0 = iTexture0;
[MAPPING1]
oTexture1 = iTexture1;
[SHADER]
a = sample(0, Tex0);
b = sample(1, Tex1);
Out = a * b * Diffuse;
)";

const char *kAddPass = R"([PASS1]
[RENDER_STATE]
CULL NONE
ZBUFFER FALSE
BLEND TRUE
SRCBLEND ONE
DSTBLEND ONE
[POSITION]
oPos = iPos * PROJ;
[DIFFUSE]
oDiffuse = TINT;
[SHADER]
Out = Diffuse;
)";

// One texture, colour from the vertices only.
const char *kTextured = R"([VERTEXFORMAT]
XYZ DIFFUSE TEX0
[DEFINES]
MATRIX PROJ;
TEXTURE Tex;
[TECHNIQUE]
[PASS0]
[RENDER_STATE]
TEXTURE[0] Tex
TEXTURECOORDINATE[0] TEXCOO0
CULL NONE
ZBUFFER FALSE
[POSITION]
oPos = iPos * PROJ;
[DIFFUSE]
oDiffuse = iDiffuse;
[MAPPING0]
oTexture0 = iTexture0;
[SHADER]
a = sample(0, Tex0);
Out = a * Diffuse;
)";

// Plain colour; declares arrays and two names that share a first letter.
const char *kParameters = R"([VERTEXFORMAT]
XYZ NORMAL
[DEFINES]
MATRIX WorldViewProj;
VECTOR LightPos;
VECTOR LightColor;
VECTOR Bones[4];
MATRIX Palette[2];
[TECHNIQUE]
[PASS0]
[RENDER_STATE]
CULL NONE
ZBUFFER FALSE
[POSITION]
oPos = iPos * WorldViewProj + LightPos + Bones[3] + iPos * Palette[1];
[DIFFUSE]
oDiffuse = LightColor;
[SHADER]
Out = Diffuse;
)";

// Compiles per stage, but the two stages give one uniform two types.
const char *kLinkFails = R"([VERTEXFORMAT]
XYZ
[DEFINES]
MATRIX Tex1;
TEXTURE Tex1;
[TECHNIQUE]
[PASS0]
[POSITION]
oPos = iPos * Tex1;
[SHADER]
a = sample(0, Tex0);
Out = a;
)";

CMatrix Identity();

struct GLDraw : ::testing::Test {
    std::unique_ptr<C3DAPIBASE> r;
    std::vector<CVertexBuffer *> owned;
    // The program's chooser of built-in effects, put back after each test
    // (one test sets a hook of its own).
    BuiltinEffectChooser chooser = ChooseBuiltinEffect;
    void SetUp() override {
        ASSERT_TRUE(OpenTestWindow());
        r.reset(new C3DAPIBASE);
        ASSERT_EQ(r->InitVideoWindowed(WX, WY, 32), 1);
        TheClass3DAPI = r.get();
    }
    void TearDown() override {
        for (CVertexBuffer *vb : owned) FreeVB(vb);
        ChooseBuiltinEffect = chooser;
        if (r) r->FreeVideo();
        r.reset();
        CloseTestWindow();
    }
    CVertexBuffer *Buffer(unsigned flags) {
        CVertexBuffer *vb = new CVertexBuffer;
        vb->flags = flags;
        owned.push_back(vb);
        return vb;
    }
    CVertexBuffer *Effect(const char *script) {
        CVertexBuffer *e = Buffer(0);
        char *err = e->SetVertexProgram(script);
        EXPECT_EQ(err, nullptr) << (err ? err : "");
        free(err);
        return e;
    }
    // A quad over x0..x1 (clip space, full height) as vertices 4q..4q+3.
    static void Quad(CVertexBuffer *vb, int q, float x0, float x1, float c = 1.0f) {
        const float xs[4] = {x0, x1, x1, x0}, ys[4] = {-1, -1, 1, 1};
        for (int k = 0; k < 4; k++) {
            vb->SetVertex(4 * q + k, xs[k], ys[k], 0.0f);
            if (vb->colorsData) vb->SetColor(4 * q + k, c, c, c, 1.0f);
            if (vb->texCoo0Data) vb->SetTexCoo(4 * q + k, xs[k] > x0 ? 1.0f : 0.0f, ys[k] > 0 ? 1.0f : 0.0f);
            if (vb->texCoo1Data) vb->SetTexCoo2(4 * q + k, 0.5f, 0.5f);
        }
        vb->SetIndices(2 * q, 4 * q, 4 * q + 1, 4 * q + 2);
        vb->SetIndices(2 * q + 1, 4 * q, 4 * q + 2, 4 * q + 3);
    }
    CVertexBuffer *QuadBuffer(unsigned flags, int quads = 1) {
        CVertexBuffer *vb = Buffer(flags);
        vb->Init(4 * quads, 6 * quads);
        vb->LockVertices();
        float w = 2.0f / quads;
        for (int q = 0; q < quads; q++) Quad(vb, q, -1 + w * q, -1 + w * (q + 1));
        vb->UnlockVertices();
        vb->UnlockIndices();
        return vb;
    }
    // A solid 2 x 2 texture of the colour.
    int Texture(int n, unsigned char cr, unsigned char cg, unsigned char cb) {
        unsigned char px[16];
        for (int i = 0; i < 4; i++) {
            px[4 * i] = cr;
            px[4 * i + 1] = cg;
            px[4 * i + 2] = cb;
            px[4 * i + 3] = 255;
        }
        r->CreateTexture(n, 2, 2, (char *)px, 2, 2, 0);
        return n;
    }
    // Texture 7 red, lightmap 3 white, and the two-texture effect that
    // multiplies them (untinted, identity projection).
    CVertexBuffer *RedOverWhiteLightmap() {
        Texture(7, 255, 0, 0);
        std::vector<unsigned char> white(16, 255);
        r->lightmapContainer[0]->create(3, 2, 2, (char *)white.data(), 2, 2, 0);
        CVertexBuffer *e = Effect(kTwoTextures);
        e->setMatrix("PROJ", Identity());
        e->setVector4("TINT", CVector4{1, 1, 1, 1});
        return e;
    }
    // The one-texture effect over texture 4, white (identity projection):
    // a quad shows its vertex colours.
    CVertexBuffer *WhiteTextured() {
        CVertexBuffer *e = Effect(kTextured);
        e->setMatrix("PROJ", Identity());
        e->setTexture("Tex", Texture(4, 255, 255, 255));
        return e;
    }
    static std::vector<int> Pixel(int x, int y) {
        glFinish();
        unsigned char px[4];
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        return {px[0], px[1], px[2]};
    }
    void Draw(CVertexBuffer *vb, CVertexBuffer *effect) {
        r->SetVertexBuffer(vb);
        r->SetEffect(effect);
        r->DrawVertexBuffer();
    }
    static GLint Int(GLenum e) {
        GLint v = 0;
        glGetIntegerv(e, &v);
        return v;
    }
};

::testing::AssertionResult Near(const std::vector<int> &px, int a, int b, int c);
::testing::AssertionResult Near(const std::vector<int> &px, const std::vector<int> &want) {
    return Near(px, want[0], want[1], want[2]);
}
::testing::AssertionResult Near(const std::vector<int> &px, int a, int b, int c) {
    if (std::abs(px[0] - a) <= 2 && std::abs(px[1] - b) <= 2 && std::abs(px[2] - c) <= 2)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel " << px[0] << "," << px[1] << "," << px[2] << " expected " << a
                                         << "," << b << "," << c;
}

CMatrix Identity() {
    CMatrix m;
    float *e = MatrixElements(m);
    for (int i = 0; i < 16; i++) e[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    return m;
}

// Layout codes and block offsets of the array buffer, read back from it.
TEST_F(GLDraw, StreamLayoutsInBufferObjects) {
    struct Case {
        unsigned flags;
        int format;
    } codes[] = {{0x1, 0}, {0x5, 1}, {0x3, 2}, {0x7, 3}, {0x47, 4}, {0x9, 5}, {0x205, 6},
                 {0x407, 7}, {0x4040d, 9}, {0x2000001, 10}, {0x4408, 7}};
    for (const Case &c : codes) {
        CVertexBuffer *vb = Buffer(c.flags);
        vb->Init(3, 3);
        EXPECT_EQ(vb->format, c.format) << std::hex << c.flags;
    }

    // Positions, colours and texture set 0: 36 bytes a vertex, white already
    // uploaded at 12 n, texture coordinates at 28 n.
    const int n = 5;
    CVertexBuffer *vb = Buffer(0x200087);
    vb->Init(n, 3);
    ASSERT_EQ(vb->useBufferObjects, 1);
    EXPECT_EQ(vb->format, 3);
    EXPECT_EQ((intptr_t)vb->colors, 12 * n);
    EXPECT_EQ((intptr_t)vb->texCoo0, 28 * n);
    glBindBuffer(GL_ARRAY_BUFFER, vb->arrayBuffer);
    GLint size = 0;
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    EXPECT_EQ(size, 36 * n);
    std::vector<float> colours(4 * n);
    glGetBufferSubData(GL_ARRAY_BUFFER, 12 * n, 16 * n, colours.data());
    for (float f : colours) EXPECT_EQ(f, 1.0f);
    vb->SetTexCoo(4, 0.25f, 0.75f);
    vb->UnlockVertices();
    glBindBuffer(GL_ARRAY_BUFFER, vb->arrayBuffer);
    float uv[2];
    glGetBufferSubData(GL_ARRAY_BUFFER, 28 * n + 4 * 8, 8, uv);
    EXPECT_EQ(uv[0], 0.25f);
    EXPECT_EQ(uv[1], 0.75f);

    // Positions, normals, two morph streams: 80 bytes; stream 1 positions at
    // 56 n and normals at 68 n, written by UnlockStream alone.
    CVertexBuffer *m = Buffer(0x1 | 0x8 | 0x80000 | 0x200000);
    m->Init(n, 3, 2);
    ASSERT_EQ(m->useBufferObjects, 1);
    EXPECT_EQ((intptr_t)m->morphPositions[1], 56 * n);
    EXPECT_EQ((intptr_t)m->morphNormals[1], 68 * n);
    glBindBuffer(GL_ARRAY_BUFFER, m->arrayBuffer);
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    EXPECT_EQ(size, 80 * n);
    m->LockStream(1);
    m->SetVertex(2, 7, 8, 9);
    m->SetNormal(2, 0, 0, -1);
    m->SetTexCoo(2, 5, 5);  // texture set 0 is not written while a morph stream is selected
    m->UnlockStream();
    EXPECT_EQ(m->lockedStream, -1);
    glBindBuffer(GL_ARRAY_BUFFER, m->arrayBuffer);
    float p[3], nn[3];
    glGetBufferSubData(GL_ARRAY_BUFFER, 56 * n + 2 * 12, 12, p);
    glGetBufferSubData(GL_ARRAY_BUFFER, 68 * n + 2 * 12, 12, nn);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    EXPECT_EQ(p[0], 7.0f);
    EXPECT_EQ(p[2], 9.0f);
    EXPECT_EQ(nn[2], -1.0f);
    EXPECT_EQ(m->normalsCopy[2 * 3 + 2], 0.0f);  // only base normals are copied

    // Morph streams outside layout 5 stay in client memory.
    CVertexBuffer *c = Buffer(0x80087 | 0x200000);
    c->Init(n, 3, 1);
    EXPECT_EQ(c->useBufferObjects, 0);
    EXPECT_EQ(c->positions, (void *)c->positionsData);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(GLDraw, SettersSkinningAndLifecycle) {
    CVertexBuffer *vb = Buffer(0x1 | 0x4 | 0x40 | 0x8000 | 0x80000);
    vb->Init(4, 6, 1);
    vb->LockStream(0);
    vb->SetTexCoo(1, 3, 3);
    vb->SetTexCoo2(1, 4, 4);
    vb->LockVertices();
    EXPECT_EQ(vb->texCoo0Data[2], 0.0f);
    EXPECT_EQ(vb->texCoo1Data[2], 4.0f);
    vb->SetWeights(2, 1, 0.25f);
    vb->SetMatrixIndex(2, 1, 5);
    EXPECT_EQ(vb->boneIndicesData[2 * 4 + 1], 10);
    EXPECT_FLOAT_EQ(vb->skinData[2 * 4 + 1], 10.25f);
    vb->SetMatrixIndex(3, 0, 200);  // twice the bone, kept to 8 bits
    EXPECT_EQ(vb->boneIndicesData[3 * 4], (400 & 0xff));
    // Clearing a bone or a weight sets its skin value to 0.
    vb->InitMatrixIndex(2, 1);
    EXPECT_EQ(vb->boneIndicesData[2 * 4 + 1], 0);
    EXPECT_FLOAT_EQ(vb->skinData[2 * 4 + 1], 0.0f);
    vb->SetWeights(2, 1, 0.5f);
    vb->SetMatrixIndex(2, 1, 3);
    vb->InitWeights(2, 1);
    EXPECT_EQ(vb->weightsData[2 * 4 + 1], 0.0f);
    EXPECT_FLOAT_EQ(vb->skinData[2 * 4 + 1], 0.0f);
    EXPECT_EQ(vb->boneIndicesData[2 * 4 + 1], 6) << "the bone stays";

    // Init registers, Release unregisters and empties.
    auto listed = [](CVertexBuffer *b) {
        for (VBElement *e = VertexBufferContainer.GetFirst(); e; e = VertexBufferContainer.GetNext())
            if (e->vb == b) return true;
        return false;
    };
    EXPECT_TRUE(listed(vb));
    vb->linked = new CVertexBuffer;  // owned by vb: released and deleted with it
    vb->linked->flags = 0x3;
    vb->linked->Init(2, 3);
    CVertexBuffer *cap = vb->linked;
    vb->Release();
    EXPECT_FALSE(listed(vb));
    EXPECT_FALSE(listed(cap));
    EXPECT_EQ(vb->flags, 0u);
    EXPECT_EQ(vb->positionsData, nullptr);
    EXPECT_EQ(vb->linked, nullptr);

    CVertexBuffer never;
    never.Release();
    EXPECT_EQ(never.flags, 0u);
    FreeVB(nullptr);
}

TEST_F(GLDraw, EffectRecordsAndTheFirstCharacterCache) {
    CVertexBuffer *e = Effect(kParameters);
    EXPECT_TRUE(e->flags & VB_OWN_EFFECT);
    ASSERT_TRUE(e->HasGLSLEffect());
    GLint linked = 0;
    glGetProgramiv(e->programs[0], GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, GL_TRUE);
    // "W" and "P" are unique first letters, "L" and "B" ... "Bones" is unique
    // too; "LightPos" and "LightColor" share "L".
    ASSERT_NE(e->paramCache['W'], nullptr);
    EXPECT_STREQ(e->paramCache['W']->name, "WorldViewProj");
    EXPECT_EQ(e->paramCache['W']->kind, NP_MATRIX);
    EXPECT_EQ(e->paramCache['B']->kind, NP_VECTOR_ARRAY);
    EXPECT_EQ(e->paramCache['P']->kind, NP_MATRIX_ARRAY);
    EXPECT_EQ(e->paramCache['L'], nullptr);
    EXPECT_EQ(e->findParameter("LightPos"), nullptr);

    e->setVector("LightPos", CVector{1, 2, 3});
    CNamedParameter *lp = e->findParameter("LightPos");
    ASSERT_NE(lp, nullptr);
    EXPECT_EQ(lp->kind, NP_VECTOR);
    EXPECT_EQ(lp->vector[2], 3.0f);
    EXPECT_EQ(lp->vector[3], 0.0f);
    e->setPoint("LightPos", CVector{1, 2, 3});
    EXPECT_EQ(lp->vector[3], 1.0f);
    e->setFloat("Time", 2);
    CNamedParameter *t = e->findParameter("Time");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->vector[0] + t->vector[1] + t->vector[2], 6.0f);
    EXPECT_EQ(t->vector[3], 0.0f);
    // A name whose first character is cached for another parameter gets a
    // record of its own; the cached one keeps its value.
    const float before = e->paramCache['W']->vector[0];
    e->setVector("Wind", CVector{9, 9, 9});
    EXPECT_EQ(e->paramCache['W']->vector[0], before);
    ASSERT_NE(e->findParameter("Wind"), nullptr);
    EXPECT_EQ(e->findParameter("Wind")->vector[0], 9.0f);

    e->setVectorArrayElement("Bones", 3, CVector{1, 1, 1});
    e->setVectorArrayElement("Bones", 1, CVector{2, 2, 2});
    EXPECT_EQ(e->paramCache['B']->highestIndex, 3);
    EXPECT_TRUE(e->paramsChanged);

    // A second translation of the same buffer does nothing.
    int records = e->program->parameters.Length;
    EXPECT_EQ(e->SetVertexProgram(kTextured), nullptr);
    EXPECT_EQ(e->program->parameters.Length, records);
}

TEST_F(GLDraw, TranslationAndLinkFailuresAreReported) {
    // A failing statement of about 460 characters comes back whole.
    std::string longName(440, 'q');
    std::string script = std::string("[VERTEXFORMAT]\nXYZ\n[DEFINES]\nMATRIX M;\n[TECHNIQUE]\n[PASS0]\n[POSITION]\n") +
                         "oPos = iPos * " + longName + ";\n";
    CVertexBuffer *bad = Buffer(0);
    char *err = bad->SetVertexProgram(script.c_str());
    ASSERT_NE(err, nullptr);
    // The translator's whole diagnostic, far longer than 128 bytes.
    size_t len = strlen(err);
    EXPECT_GT(len, 400u);
    EXPECT_EQ(err[len - 1], '"') << err;
    EXPECT_FALSE(bad->flags & VB_OWN_EFFECT);
    free(err);
    // A failed translation leaves no program behind: the next call fails
    // again rather than answering success, and a good script then takes.
    EXPECT_EQ(bad->program, nullptr);
    err = bad->SetVertexProgram(script.c_str());
    EXPECT_NE(err, nullptr);
    free(err);
    EXPECT_FALSE(bad->flags & VB_OWN_EFFECT);
    EXPECT_EQ(bad->SetVertexProgram(kTextured), nullptr);
    EXPECT_TRUE(bad->HasGLSLEffect());

    CVertexBuffer *e = Buffer(0);
    err = e->SetVertexProgram(kLinkFails);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(strncmp(err, "Vertex:\r\n", 9), 0);
    EXPECT_NE(strstr(err, "Program:\n"), nullptr);
    EXPECT_FALSE(e->flags & VB_OWN_EFFECT);
    EXPECT_FALSE(e->HasGLSLEffect());
    free(err);
    err = e->SetVertexProgram(kLinkFails);
    EXPECT_NE(err, nullptr);  // a link failure is reported again
    free(err);
    // Nothing is drawn with it.
    CVertexBuffer *vb = QuadBuffer(0x87);
    r->ClearVideoAndZBuffer(0, 0, 0);
    Draw(vb, e);
    EXPECT_TRUE(Near(Pixel(WX / 2, WY / 2), 0, 0, 0));
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// A two-texture draw in client memory and in buffer objects, then with the
// additive second pass, which must receive its own uniform values.
TEST_F(GLDraw, TwoTextureQuadAndASecondPass) {
    int a = Texture(5, 200, 100, 40);
    int b = Texture(6, 128, 255, 255);
    for (unsigned objects : {0u, 0x200000u}) {
        CVertexBuffer *e = Effect(kTwoTextures);
        CVertexBuffer *vb = QuadBuffer(0x87 | 0x40 | objects);
        e->setMatrix("PROJ", Identity());
        e->setVector4("TINT", CVector4{1, 1, 0.5f, 1});
        e->setTexture("Tex1", a);
        e->setTexture("Tex2", b);
        r->ClearVideoAndZBuffer(0, 0, 0);
        Draw(vb, e);
        EXPECT_TRUE(Near(Pixel(WX / 2, WY / 2), 100, 100, 20)) << objects;
        EXPECT_EQ(Int(GL_ARRAY_BUFFER_BINDING), 0);
        EXPECT_EQ(Int(GL_ELEMENT_ARRAY_BUFFER_BINDING), 0);
        EXPECT_EQ(r->stagesInUse, 2);
    }
    std::string twoPasses = std::string(kTwoTextures) + kAddPass;
    CVertexBuffer *e = Effect(twoPasses.c_str());
    ASSERT_EQ(e->PassCount(), 2);
    CVertexBuffer *vb = QuadBuffer(0x87 | 0x40);
    e->setMatrix("PROJ", Identity());
    e->setVector4("TINT", CVector4{0.2f, 0.2f, 0.2f, 1});
    e->setTexture("Tex1", a);
    e->setTexture("Tex2", b);
    r->ClearVideoAndZBuffer(0, 0, 0);
    Draw(vb, e);
    // 0.2 x the textures, plus 0.2 from the second pass.
    EXPECT_TRUE(Near(Pixel(WX / 2, WY / 2), 20 + 51, 20 + 51, 8 + 51));
}

// Values set by name arrive in the uniforms; arrays upload highest + 1.
TEST_F(GLDraw, ParametersReachTheUniforms) {
    CVertexBuffer *e = Effect(kParameters);
    CVertexBuffer *vb = QuadBuffer(0x9);
    CMatrix m = Identity();
    MatrixElements(m)[3] = 0.5f;
    e->setMatrix("WorldViewProj", m);
    e->setVector("LightColor", CVector{0.25f, 0.5f, 0.75f});
    e->setVectorArrayElement("Bones", 3, CVector{1, 2, 3});
    CMatrix p = Identity();
    MatrixElements(p)[15] = 4.0f;
    e->setMatrixArrayElement("Palette", 1, p);
    Draw(vb, e);
    GLuint prog = e->programs[0];
    float got[16];
    glGetUniformfv(prog, glGetUniformLocation(prog, "WorldViewProj"), got);
    EXPECT_EQ(memcmp(got, MatrixElements(m), sizeof got), 0);
    glGetUniformfv(prog, glGetUniformLocation(prog, "LightColor"), got);
    EXPECT_EQ(got[0], 0.25f);
    EXPECT_EQ(got[2], 0.75f);
    EXPECT_EQ(got[3], 0.0f);
    glGetUniformfv(prog, glGetUniformLocation(prog, "Bones[3]"), got);
    EXPECT_EQ(got[1], 2.0f);
    glGetUniformfv(prog, glGetUniformLocation(prog, "Palette[1]"), got);
    EXPECT_EQ(got[15], 4.0f);
    // Uploaded once: the flags are cleared, locations kept.
    EXPECT_EQ(e->paramCache['W']->changed, 0);
    EXPECT_EQ(e->paramCache['W']->location[0], glGetUniformLocation(prog, "WorldViewProj"));
    EXPECT_FALSE(e->paramsChanged);
    // Buffers with normals the program never reads raise no GL error.
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// A lightmapped buffer (layout 6) drawn by ranges: each range's lightmap
// and texture reach the samplers; sub-passes chosen by "d" and
// "plainRanges".
TEST_F(GLDraw, RangeDrawWithPerRangeTexturesAndLightmaps) {
    Texture(7, 255, 0, 0);
    Texture(8, 0, 255, 0);
    std::vector<unsigned char> white(16, 255), blue(16, 255);
    for (int i = 0; i < 4; i++) blue[4 * i] = blue[4 * i + 1] = 0;
    r->lightmapContainer[0]->create(3, 2, 2, (char *)white.data(), 2, 2, 0);
    r->lightmapContainer[0]->create(4, 2, 2, (char *)blue.data(), 2, 2, 0);

    CVertexBuffer *e = Effect(kTwoTextures);
    e->setMatrix("PROJ", Identity());
    e->setVector4("TINT", CVector4{1, 1, 1, 1});
    CVertexBuffer *vb = QuadBuffer(0x87 | 0x200, 3);
    ASSERT_EQ(vb->format, 6);
    vb->drawByRanges = 1;
    const short textures[3] = {7, 8, 7}, lightmaps[3] = {3, 4, 3}, sub[3] = {0, 0, 1};
    for (int q = 0; q < 3; q++) {
        CIndicesSE *rg = vb->ranges.InsertLast();
        rg->first = 6 * q;
        rg->end = 6 * q + 6;
        rg->minVertex = 4 * q;
        rg->maxVertex = 4 * q + 3;
        rg->texture = textures[q];
        rg->lightmap = lightmaps[q];
        rg->subPass = sub[q];
    }
    struct Case {
        int d, plain;
        bool left, right;
    } cases[] = {{1, 1, true, true}, {0, 1, true, false}, {2, 1, false, true}, {1, 0, true, false}};
    const std::vector<int> black = {0, 0, 0}, red = {255, 0, 0};
    for (const Case &c : cases) {
        r->states["d"] = c.d;
        vb->plainRanges = (uint8_t)c.plain;
        r->ClearVideoAndZBuffer(0, 0, 0);
        Draw(vb, e);
        int y = WY / 2;
        // The middle range is green x its blue lightmap: black whenever drawn.
        EXPECT_TRUE(Near(Pixel(WX / 6, y), c.left ? red : black)) << c.d << c.plain;
        EXPECT_TRUE(Near(Pixel(WX / 2, y), black)) << c.d << c.plain;
        EXPECT_TRUE(Near(Pixel(5 * WX / 6, y), c.right ? red : black)) << c.d << c.plain;
    }
    // Without the blue lightmap the middle range shows its own texture; an
    // empty range draws nothing.
    vb->ranges[1].lightmap = 3;
    vb->ranges[0].end = vb->ranges[0].first;
    r->states["d"] = 1;
    vb->plainRanges = 1;
    r->ClearVideoAndZBuffer(0, 0, 0);
    Draw(vb, e);
    EXPECT_TRUE(Near(Pixel(WX / 6, WY / 2), black));
    EXPECT_TRUE(Near(Pixel(WX / 2, WY / 2), 0, 255, 0));
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// The mirror issues only changes; factors changed with blending kept on are
// applied; the other keys reach OpenGL.
TEST_F(GLDraw, PassRenderStates) {
    vpRenderState rs;
    RS_Reset(&rs);
    rs.AlphaBlendEnable = RSV_TRUE;
    rs.SrcBlend = 519;
    rs.DestBlend = 520;
    rs.ZEnable = RSV_TRUE;
    rs.ZWriteEnable = RSV_FALSE;
    rs.Zbias = 552;
    rs.CullMode = 514;
    rs.STENCIL = RSV_INCREMENT;
    glSetRenderState(&rs, r.get());
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(Int(GL_BLEND_SRC_RGB), GL_SRC_ALPHA);
    EXPECT_EQ(Int(GL_BLEND_DST_RGB), GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_EQ(Int(GL_DEPTH_WRITEMASK), GL_FALSE);
    EXPECT_TRUE(glIsEnabled(GL_POLYGON_OFFSET_FILL));
    float f = 0;
    glGetFloatv(GL_POLYGON_OFFSET_FACTOR, &f);
    EXPECT_FLOAT_EQ(f, -0.6f);
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    EXPECT_EQ(r->states.getState("P"), -1);
    EXPECT_EQ(r->passStateMirror.STENCIL, RSV_INCREMENT);
    if (r->hasStencil) {
        EXPECT_EQ(Int(GL_STENCIL_PASS_DEPTH_PASS), GL_INCR_WRAP);
    }
    EXPECT_EQ(r->blendSignature[0], RSV_TRUE + 519 + 520);

    {
        GLCallCounter calls;
        glSetRenderState(&rs, r.get());
        EXPECT_EQ(calls.count(), 0);
        rs.DestBlend = 518;  // blending stays on, the factor changes: no call
        glSetRenderState(&rs, r.get());
        EXPECT_EQ(calls.count(), 0);
    }
    EXPECT_EQ(Int(GL_BLEND_DST_RGB), GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(r->passStateMirror.DestBlend, 518);

    rs.Zbias = 549;
    rs.CullMode = 516;
    rs.ZEnable = RSV_FALSE;
    rs.ZWriteEnable = RS_NOT_SET;
    rs.AlphaBlendEnable = RSV_FALSE;
    glSetRenderState(&rs, r.get());
    EXPECT_FALSE(glIsEnabled(GL_POLYGON_OFFSET_FILL));
    EXPECT_EQ(r->polygonOffsetLevel, 0);
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_EQ(Int(GL_FRONT_FACE), GL_CW);
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));

    // Without a stencil buffer only the mirror records the stencil mode.
    uint8_t had = r->hasStencil;
    r->hasStencil = 0;
    rs.STENCIL = RSV_EQUAL_ONE;
    {
        GLCallCounter calls;
        glSetRenderState(&rs, r.get());
        EXPECT_EQ(calls.count(), 0);
    }
    EXPECT_EQ(r->passStateMirror.STENCIL, RSV_EQUAL_ONE);
    r->hasStencil = had;

    // Two-sided shadow volumes: no culling, depth test on without writes,
    // front faces increment and back faces decrement on depth failure.
    r->states["F"] = 1;
    r->states["U"] = 0;
    rs.RENDERTARGET = RSV_TWOSIDED;
    glSetRenderState(&rs, r.get());
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_EQ(Int(GL_DEPTH_WRITEMASK), GL_FALSE);
    EXPECT_EQ(Int(GL_STENCIL_PASS_DEPTH_FAIL), GL_INCR_WRAP);
    EXPECT_EQ(Int(GL_STENCIL_BACK_PASS_DEPTH_FAIL), GL_DECR_WRAP);
    EXPECT_EQ(Int(GL_STENCIL_BACK_PASS_DEPTH_PASS), GL_KEEP);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// A clone draws with the shared program; releasing it frees nothing shared.
TEST_F(GLDraw, ClonesShareTheProgram) {
    CVertexBuffer *e = Effect(kTextured);
    e->setMatrix("PROJ", Identity());
    e->setTexture("Tex", Texture(4, 0, 255, 0));
    CVertexBuffer *clone = Buffer(0);
    clone->CloneVertexProgram(e);
    EXPECT_TRUE(clone->flags & VB_OWN_EFFECT);
    EXPECT_EQ(clone->programs[0], e->programs[0]);
    EXPECT_EQ(clone->paramCache['P'], nullptr);  // found through the list
    clone->setMatrix("PROJ", Identity());
    CVertexBuffer *vb = QuadBuffer(0x87);
    r->ClearVideoAndZBuffer(0, 0, 0);
    Draw(vb, clone);
    EXPECT_TRUE(Near(Pixel(WX / 2, WY / 2), 0, 255, 0));
    clone->Release();
    EXPECT_TRUE(glIsProgram(e->programs[0]));
    EXPECT_NE(e->program, nullptr);
    // Releasing the effect that was drawn last forgets it as the bound one.
    r->ClearVideoAndZBuffer(0, 0, 0);
    Draw(vb, e);
    EXPECT_EQ(r->boundEffect, e);
    GLuint program = e->programs[0];
    e->Release();
    EXPECT_EQ(r->boundEffect, nullptr);
    EXPECT_FALSE(glIsProgram(program));
}

// A setter giving the value a program already holds sends nothing; any
// other value, a value never sent and one set back before the draw reach
// the program of every pass.
TEST_F(GLDraw, ValuesAreSentOnlyWhenTheProgramsDoNotHoldThem) {
    std::string twoPasses = std::string(kTwoTextures) + kAddPass;
    CVertexBuffer *e = Effect(twoPasses.c_str());
    ASSERT_EQ(e->PassCount(), 2);
    CVertexBuffer *vb = QuadBuffer(0x87 | 0x40);
    e->setTexture("Tex1", Texture(5, 255, 255, 255));
    e->setTexture("Tex2", Texture(6, 255, 255, 255));
    const float a[4] = {0.25f, 0.5f, 0.75f, 1.0f}, b[4] = {0.5f, 0.5f, 0.5f, 1.0f}, sentinel[4] = {9, 9, 9, 9};
    auto held = [&](int pass, const float *want) {
        float got[4];
        GLuint prog = e->programs[pass];
        glGetUniformfv(prog, glGetUniformLocation(prog, "TINT"), got);
        return memcmp(got, want, sizeof got) == 0;
    };
    auto overwrite = [&](int pass) {
        glUseProgram(e->programs[pass]);
        glUniform4fv(glGetUniformLocation(e->programs[pass], "TINT"), 1, sentinel);
        r->boundEffect = nullptr;
    };
    e->setMatrix("PROJ", Identity());
    // Zero is what a fresh record stores, yet it has never been sent.
    e->setVector4("TINT", CVector4{0, 0, 0, 0});
    EXPECT_EQ(e->findParameter("TINT")->changed, 3);
    e->setVector4("TINT", CVector4{a[0], a[1], a[2], a[3]});
    Draw(vb, e);
    EXPECT_TRUE(held(0, a));
    EXPECT_TRUE(held(1, a));
    EXPECT_EQ(e->findParameter("TINT")->uploaded, 3);

    struct Step {
        const char *what;
        std::vector<const float *> sets;  // values set in order before the draw
        const float *pass1;               // what pass 1's program then holds
    } steps[] = {
        {"same value again", {a}, sentinel},
        {"another value", {b}, b},
        {"another value and back", {a, b, a}, a},
    };
    for (const Step &st : steps) {
        overwrite(1);
        for (const float *v : st.sets) e->setVector4("TINT", CVector4{v[0], v[1], v[2], v[3]});
        Draw(vb, e);
        EXPECT_TRUE(held(1, st.pass1)) << st.what;
        EXPECT_TRUE(held(0, st.sets.back())) << st.what;
    }
    // Array elements past the highest one set have never been sent.
    CNamedParameter *bones = nullptr;
    CVertexBuffer *p = Effect(kParameters);
    p->setVectorArrayElement("Bones", 0, CVector{1, 2, 3});
    Draw(QuadBuffer(0x9), p);
    bones = p->findParameter("Bones");
    ASSERT_NE(bones, nullptr);
    EXPECT_EQ(bones->changed, 0);
    p->setVectorArrayElement("Bones", 0, CVector{1, 2, 3});
    EXPECT_EQ(bones->changed, 0);
    p->setVectorArrayElement("Bones", 2, CVector{0, 0, 0});
    EXPECT_EQ(bones->changed, 1);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// A sampler's unit reaches each pass's program once; later draws bind the
// textures without setting the unit again.
TEST_F(GLDraw, SamplerUnitsAreSetOncePerProgram) {
    CVertexBuffer *e = Effect(kTwoTextures);
    CVertexBuffer *vb = QuadBuffer(0x87 | 0x40);
    e->setMatrix("PROJ", Identity());
    e->setVector4("TINT", CVector4{1, 1, 0.5f, 1});
    e->setTexture("Tex1", Texture(5, 200, 100, 40));
    e->setTexture("Tex2", Texture(6, 128, 255, 255));
    static int units = 0;
    static decltype(epoxy_glUniform1i) real = nullptr;
    real = epoxy_glUniform1i;
    epoxy_glUniform1i = [](GLint l, GLint v) {
        units++;
        real(l, v);
    };
    const int expected[3] = {2, 0, 0};
    for (int k = 0; k < 3; k++) {
        units = 0;
        r->ClearVideoAndZBuffer(0, 0, 0);
        Draw(vb, e);
        EXPECT_EQ(units, expected[k]) << k;
        EXPECT_TRUE(Near(Pixel(WX / 2, WY / 2), 100, 100, 20)) << k;
    }
    epoxy_glUniform1i = real;
    GLint unit = -1;
    glGetUniformiv(e->programs[0], glGetUniformLocation(e->programs[0], "Tex2"), &unit);
    EXPECT_EQ(unit, 1);
}

// The plain draw looks attribute locations up once into the cache the range
// draw shares, and leaves its arrays off: plain and range draws of one
// effect in any order each feed their streams.
TEST_F(GLDraw, PlainAndRangeDrawsOfOneEffectInTurn) {
    CVertexBuffer *e = RedOverWhiteLightmap();
    Texture(9, 0, 255, 0);
    Texture(10, 255, 255, 255);
    CVertexBuffer *ranges = QuadBuffer(0x87 | 0x200);
    ranges->drawByRanges = 1;
    ranges->plainRanges = 1;
    CIndicesSE *rg = ranges->ranges.InsertLast();
    rg->end = 6;
    rg->maxVertex = 3;
    rg->texture = 7;
    rg->lightmap = 3;
    CVertexBuffer *plain = QuadBuffer(0x87 | 0x40);
    r->states["d"] = 1;
    const bool order[] = {false, true, true, false, false, true};  // true: by ranges
    for (bool byRanges : order) {
        // The range draw sets the samplers from each range; the plain one
        // takes green x white.
        e->setTexture("Tex1", 9);
        e->setTexture("Tex2", 10);
        r->ClearVideoAndZBuffer(0, 0, 0);
        Draw(byRanges ? ranges : plain, e);
        EXPECT_TRUE(Near(Pixel(WX / 2, WY / 2), byRanges ? 255 : 0, byRanges ? 0 : 255, 0)) << byRanges;
    }
    const int *cache = e->program->attribute_locations[0];
    EXPECT_EQ(cache[VB_ATTR_POSITION], glGetAttribLocation(e->programs[0], "VertexPosition"));

    // The range draw binds the second unit without selecting it: the units
    // hold the range's lightmap and texture, unit 0 stays selected.
    static std::vector<GLenum> selected;
    static decltype(epoxy_glActiveTexture) real = nullptr;
    real = epoxy_glActiveTexture;
    selected.clear();
    epoxy_glActiveTexture = [](GLenum u) {
        selected.push_back(u);
        real(u);
    };
    Draw(ranges, e);
    epoxy_glActiveTexture = real;
    EXPECT_TRUE(Near(Pixel(WX / 2, WY / 2), 255, 0, 0));
    EXPECT_EQ(Int(GL_ACTIVE_TEXTURE), GL_TEXTURE0);
    GLint bound[2] = {0, 0};
    for (int u = 1; u >= 0; u--) {
        glActiveTexture(GL_TEXTURE0 + u);
        bound[u] = Int(GL_TEXTURE_BINDING_2D);
    }
    EXPECT_EQ((GLuint)bound[0], r->lightmapContainer[0]->get(3)->getApiID());
    EXPECT_EQ((GLuint)bound[1], r->textureContainer[0]->get(7)->getApiID());
    if (r->hasTextureUnitBinding) {
        for (GLenum u : selected) EXPECT_EQ(u, (GLenum)GL_TEXTURE0);
    }
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// After an effect draw outside the scene draw: culling on, "P" as at entry,
// the blend mode of "N" re-applied; the single-pass program made current once.
TEST_F(GLDraw, RestoreAfterDrawAndTheBoundEffect) {
    CVertexBuffer *e = Effect(kTextured);
    CVertexBuffer *vb = QuadBuffer(0x87 | 0x200000);
    e->setMatrix("PROJ", Identity());
    e->setTexture("Tex", Texture(4, 255, 255, 255));
    r->SetParams(RS_BLEND, BLEND_ON);  // alpha blending, "N" 1
    r->SetParams(RS_CULL, CULL_FRONT_CW);  // "P" 1
    ASSERT_EQ(r->states.getState("P"), 1);
    r->ClearVideoAndZBuffer(0, 0, 0);
    int draws = r->frameCounters[3], triangles = r->frameCounters[1];
    Draw(vb, e);
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_EQ(r->states.getState("P"), 1);
    EXPECT_EQ(Int(GL_FRONT_FACE), GL_CW);
    EXPECT_EQ(r->states.getState("N"), 1);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(r->boundEffect, e);
    EXPECT_TRUE(Near(Pixel(WX / 2, WY / 2), 255, 255, 255));
    EXPECT_EQ(r->frameCounters[3] - draws, 1);
    EXPECT_EQ(r->frameCounters[1] - triangles, 2);

    // Drawn again: no glUseProgram.
    static int uses = 0;
    static decltype(epoxy_glUseProgram) real = nullptr;
    real = epoxy_glUseProgram;
    uses = 0;
    epoxy_glUseProgram = [](GLuint p) {
        uses++;
        real(p);
    };
    Draw(vb, e);
    epoxy_glUseProgram = real;
    EXPECT_EQ(uses, 0);
}

// Lines mode draws nVerticesToDraw vertices as segments.
TEST_F(GLDraw, LinesMode) {
    CVertexBuffer *e = Effect(kTextured);
    e->setMatrix("PROJ", Identity());
    e->setTexture("Tex", Texture(4, 255, 255, 255));
    CVertexBuffer *vb = Buffer(0x87);
    vb->Init(4, 3);
    vb->SetVertex(0, -1, 0.01f, 0);
    vb->SetVertex(1, 1, 0.01f, 0);
    vb->SetVertex(2, 0.01f, -1, 0);
    vb->SetVertex(3, 0.01f, 1, 0);
    vb->nVerticesToDraw = 2;
    r->ClearVideoAndZBuffer(0, 0, 0);
    r->linesMode = 1;
    Draw(vb, e);
    r->linesMode = 0;
    int y = (int)(WY * 0.505f);
    int white = 0, column = 0;
    for (int dy = -1; dy <= 1; dy++) white += Pixel(WX / 4, y + dy)[0] > 200;
    for (int dx = -1; dx <= 1; dx++) column += Pixel((int)(WX * 0.505f) + dx, WY / 4)[0] > 200;
    EXPECT_EQ(white, 1);
    EXPECT_EQ(column, 0);  // the second segment is not drawn
}

// The last vertex a range draw gives OpenGL lies inside the buffer, also for
// a grouped range that keeps one past its last vertex (the vertex count)
// as its end.
struct RangeEnds {
    static std::vector<GLuint> &ends() {
        static std::vector<GLuint> e;
        return e;
    }
    static decltype(epoxy_glDrawRangeElements) &real() {
        static decltype(epoxy_glDrawRangeElements) p = nullptr;
        return p;
    }
    static void EPOXY_CALLSPEC wrap(GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type,
                                    const void *at) {
        ends().push_back(end);
        real()(mode, start, end, count, type, at);
        epoxy_glDrawRangeElements = wrap;
    }
    RangeEnds() {
        ends().clear();
        real() = epoxy_glDrawRangeElements;
        epoxy_glDrawRangeElements = wrap;
    }
    ~RangeEnds() { epoxy_glDrawRangeElements = real(); }
};

TEST_F(GLDraw, RangeDrawEndsAtTheBuffersLastVertex) {
    CVertexBuffer *e = RedOverWhiteLightmap();
    CVertexBuffer *vb = QuadBuffer(0x87 | 0x200, 2);
    vb->drawByRanges = 1;
    for (int q = 0; q < 2; q++) {
        CIndicesSE *rg = vb->ranges.InsertLast();
        rg->first = 6 * q;
        rg->end = 6 * q + 6;
        rg->minVertex = 4 * q;
        rg->maxVertex = q == 0 ? 4 * q + 3 : vb->nVertices;
        rg->texture = 7;
        rg->lightmap = 3;
    }
    r->states["d"] = 1;
    vb->plainRanges = 1;
    r->ClearVideoAndZBuffer(0, 0, 0);
    RangeEnds seen;
    Draw(vb, e);
    ASSERT_EQ(RangeEnds::ends().size(), 2u);
    EXPECT_EQ(RangeEnds::ends()[0], 3u);
    EXPECT_EQ(RangeEnds::ends()[1], (GLuint)vb->nVertices - 1);
    EXPECT_TRUE(Near(Pixel(3 * WX / 4, WY / 2), {255, 0, 0}));
}

// The built-in hook: the default draws nothing for a buffer without effect;
// a hook that ends the draw leaves no buffer bound.
TEST_F(GLDraw, BuiltinHookAndBindingsOnEveryExit) {
    CVertexBuffer *vb = QuadBuffer(0x87 | 0x200000);
    int draws = r->frameCounters[3];
    r->SetEffect(nullptr);
    r->SetVertexBuffer(vb);
    r->DrawVertexBuffer();
    EXPECT_EQ(Int(GL_ARRAY_BUFFER_BINDING), 0);
    ChooseBuiltinEffect = [](C3DAPIBASE *, CVertexBuffer *, bool *, bool *end) -> CVertexBuffer * {
        *end = true;
        return nullptr;
    };
    r->DrawVertexBuffer();
    EXPECT_EQ(Int(GL_ARRAY_BUFFER_BINDING), 0);
    EXPECT_EQ(Int(GL_ELEMENT_ARRAY_BUFFER_BINDING), 0);
    EXPECT_EQ(r->frameCounters[3] - draws, 2);
}

// Samplers of one range of a two-texture buffer without effect context.
TEST_F(GLDraw, MultiTextureShadersOfARange) {
    CVertexBuffer *e = Effect(kTwoTextures);
    CVertexBuffer *vb = QuadBuffer(0x87 | 0x40);
    ASSERT_EQ(vb->format, 4);
    r->SetVertexBuffer(vb);
    GLuint t5 = r->textureContainer[0]->get(Texture(5, 1, 2, 3))->getApiID();
    GLuint t6 = r->textureContainer[0]->get(Texture(6, 1, 2, 3))->getApiID();
    CIndicesSE range;
    range.texture = 5;
    range.texture2 = 6;
    EXPECT_EQ(r->MultiTextureShaders(&range, e), (int)t6);
    EXPECT_EQ(e->findParameter("Tex1")->texture, t5);
    r->SetTextureTranslate(2043);  // 5 + 2043 is past the slots: Tex1 unchanged
    range.texture2 = 99;           // no texture: Tex2 skipped
    EXPECT_EQ(r->MultiTextureShaders(&range, e), 0);
    EXPECT_EQ(e->findParameter("Tex1")->texture, t5);
    EXPECT_EQ(e->findParameter("Tex2")->texture, t6);
    r->SetTextureTranslate(0);
    r->SetFixedContextParameters(0, [](int, int, int, int, int) { return 6; });
    r->MultiTextureShaders(&range, e);
    EXPECT_EQ(e->findParameter("Tex1")->texture, t6);
    r->SetFixedContextParameters(0, nullptr);

    // An environment-mapped two-texture buffer is still drawn with the
    // two-texture effect: its ranges fill "Tex1" and "Tex2", not "Tex"/"Env".
    CVertexBuffer *env = QuadBuffer(0x87 | 0x40 | 0x800);
    ASSERT_EQ(env->format, 4);
    r->SetVertexBuffer(env);
    range.texture = 6;
    range.texture2 = 5;
    EXPECT_EQ(r->MultiTextureShaders(&range, e), (int)t5);
    EXPECT_EQ(e->findParameter("Tex1")->texture, t6);
    EXPECT_EQ(e->findParameter("Tex2")->texture, t5);
}

// A draw from client memory takes the arrays as they are at the call: the
// stream ring copies them (the driver then copies nothing), so what the
// caller writes afterwards is not drawn, as with the driver's own copy.
// The window is the same with the ring off, and only draws with the ring
// on copy into it. Rows: a plain draw, a range draw, lines mode, and a range
// draw in lines mode (which draws its ranges' triangles all the same).
TEST_F(GLDraw, ClientArraysAreTakenAtTheDrawWithTheRingOnAndOff) {
    CVertexBuffer *textured = WhiteTextured();
    CVertexBuffer *redOverWhite = RedOverWhiteLightmap();
    enum Kind { PLAIN, RANGES, LINES, RANGES_IN_LINES_MODE };
    for (Kind kind : {PLAIN, RANGES, LINES, RANGES_IN_LINES_MODE}) {
        const bool ranged = kind == RANGES || kind == RANGES_IN_LINES_MODE;
        // Client memory: no buffer objects asked for.
        CVertexBuffer *vb = QuadBuffer(ranged ? 0x87 | 0x200 : 0x87);
        ASSERT_EQ(vb->useBufferObjects, 0);
        CVertexBuffer *e = ranged ? redOverWhite : textured;
        if (ranged) {
            vb->drawByRanges = 1;
            CIndicesSE *rg = vb->ranges.InsertLast();
            rg->end = 6;
            rg->maxVertex = 3;
            rg->texture = 7;
            rg->lightmap = 3;
            r->states["d"] = 1;
        }
        std::vector<unsigned char> shots[2];
        for (int on = 0; on < 2; on++) {
            StreamRingEnabled = on != 0;
            // The left half (a quad), or one segment across the middle.
            if (kind == LINES) {
                vb->SetVertex(0, -1, 0.01f, 0);
                vb->SetVertex(1, 1, 0.01f, 0);
                vb->nVerticesToDraw = 2;
            } else {
                Quad(vb, 0, -1, 0);
            }
            r->ClearVideoAndZBuffer(0, 0, 0);
            const uint64_t copied = StreamRingBytesCopied();
            r->linesMode = kind == LINES || kind == RANGES_IN_LINES_MODE;
            Draw(vb, e);
            r->linesMode = 0;
            // Written right after the call: the right half, a vertical line.
            if (kind == LINES) {
                vb->SetVertex(0, 0.01f, -1, 0);
                vb->SetVertex(1, 0.01f, 1, 0);
            } else {
                Quad(vb, 0, 0, 1);
            }
            if (on) {
                EXPECT_GT(StreamRingBytesCopied(), copied) << kind;
            } else {
                EXPECT_EQ(StreamRingBytesCopied(), copied) << kind;
            }
            glFinish();
            shots[on].resize((size_t)WX * WY * 4);
            glReadPixels(0, 0, WX, WY, GL_RGBA, GL_UNSIGNED_BYTE, shots[on].data());
            if (kind == LINES) {
                int row = 0, column = 0;
                for (int d = -1; d <= 1; d++) {
                    row += Pixel(WX / 4, (int)(WY * 0.505f) + d)[0] > 200;
                    column += Pixel((int)(WX * 0.505f) + d, WY / 4)[0] > 200;
                }
                EXPECT_EQ(row, 1) << on;
                EXPECT_EQ(column, 0) << on;
            } else {
                EXPECT_TRUE(Near(Pixel(WX / 4, WY / 2), 255, ranged ? 0 : 255, ranged ? 0 : 255))
                    << kind << " " << on;
                EXPECT_TRUE(Near(Pixel(3 * WX / 4, WY / 2), 0, 0, 0)) << kind << " " << on;
            }
        }
        EXPECT_TRUE(shots[0] == shots[1]) << kind;
        r->states["d"] = 0;
    }
    StreamRingEnabled = true;
    EXPECT_EQ(Int(GL_ARRAY_BUFFER_BINDING), 0);
    EXPECT_EQ(Int(GL_ELEMENT_ARRAY_BUFFER_BINDING), 0);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// The ring's chunks are used in turn: a copy that does not fit what is left
// of its chunk starts the next one, the fifth chunk taken is the first again
// (once the draws that read it are done), a copy larger than a chunk is
// refused, and a reservation moves to the next chunk when the rest is too
// small. What a copy put in the buffer is what the buffer holds, and a draw
// from the ring is not spoilt by copies that come round to its chunk.
// The renderer's table of the texture names it made: a texture, a secondary
// surface and the built-in black and white textures are live from their
// making to their deletion, and a new context starts with none (a range
// draw binds only a live name straight to its unit).
TEST_F(GLDraw, TextureNamesAreLiveFromTheirMakingToTheirDeletion) {
    const GLuint t = r->textureContainer[0]->get(Texture(6, 1, 2, 3))->getApiID();
    ASSERT_NE(t, 0u);
    EXPECT_TRUE(TextureNameIsLive(t));
    EXPECT_TRUE(TextureNameIsLive(r->whiteTexture));
    ASSERT_TRUE(r->setupRenderTexture(9, 16, 16));
    const GLuint surface = r->surfaceTexture[9];
    EXPECT_TRUE(TextureNameIsLive(surface));
    r->cleanRenderTexture(9);
    EXPECT_FALSE(TextureNameIsLive(surface));
    r->textureContainer[0]->del(6);
    EXPECT_FALSE(TextureNameIsLive(t));
    EXPECT_FALSE(TextureNameIsLive(0));

    const GLuint white = r->whiteTexture;
    r->FreeVideo();
    CloseTestWindow();
    ASSERT_TRUE(OpenTestWindow());
    EXPECT_FALSE(TextureNameIsLive(white)) << "a name of the context before";
    ASSERT_EQ(r->InitVideoWindowed(WX, WY, 32), 1);
}

// Indices that name a vertex past the buffer's arrays, or a range past its
// indices: the ring copies nothing it does not hold (the draw is left to the
// driver as it stands), in a plain and in a range draw.
TEST_F(GLDraw, TheRingCopiesOnlyWhatTheBuffersArraysHold) {
    CVertexBuffer *e = WhiteTextured();
    CVertexBuffer *plain = QuadBuffer(0x87);
    CVertexBuffer *ranges = QuadBuffer(0x87);
    ranges->drawByRanges = 1;
    CIndicesSE *rg = ranges->ranges.InsertLast();
    rg->end = 6;
    rg->maxVertex = 3;
    r->states["d"] = 1;
    r->ClearVideoAndZBuffer(0, 0, 0);
    uint64_t copied = StreamRingBytesCopied();
    Draw(plain, e);
    Draw(ranges, e);
    ASSERT_GT(StreamRingBytesCopied(), copied) << "both are copied while they stay inside";
    plain->indicesData[5] = 4;  // one past the four vertices
    rg->end = 7;                // one past the six indices
    copied = StreamRingBytesCopied();
    Draw(plain, e);
    Draw(ranges, e);
    EXPECT_EQ(StreamRingBytesCopied(), copied);
    r->states["d"] = 0;
}

// The ring's waits for a chunk's fence, each answered "not yet" once before
// the driver's own answer. The entry is called once first, so that the
// loader has put the driver's function in its pointer.
struct FenceWaits {
    static int &calls() {
        static int n = 0;
        return n;
    }
    static decltype(epoxy_glClientWaitSync) &real() {
        static decltype(epoxy_glClientWaitSync) p = nullptr;
        return p;
    }
    static GLenum EPOXY_CALLSPEC wrap(GLsync f, GLbitfield flags, GLuint64 timeout) {
        if (++calls() % 2 == 1) return GL_TIMEOUT_EXPIRED;
        return real()(f, flags, timeout);
    }
    FenceWaits() {
        GLsync f = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        glClientWaitSync(f, GL_SYNC_FLUSH_COMMANDS_BIT, 0);
        glDeleteSync(f);
        calls() = 0;
        real() = epoxy_glClientWaitSync;
        epoxy_glClientWaitSync = wrap;
    }
    ~FenceWaits() { epoxy_glClientWaitSync = real(); }
};

TEST_F(GLDraw, StreamRingChunksAreTakenInTurn) {
    ASSERT_NE(StreamRingBuffer(), 0u);
    const GLuint ring = StreamRingBuffer();
    const int entered = StreamRingChunksEntered();
    const size_t C = STREAM_RING_CHUNK_BYTES;
    std::vector<unsigned char> block(C / 2 + 1);
    const int copies = 2 * STREAM_RING_CHUNKS + 1;
    std::vector<intptr_t> at;
    {
        FenceWaits waits;
        for (int i = 0; i < copies; i++) {
            memset(block.data(), i + 1, block.size());
            at.push_back(StreamRingCopy(block.data(), block.size()));
        }
        // Every chunk taken again waited for the fence it was left with,
        // through an answer of "not yet".
        EXPECT_EQ(FenceWaits::calls(), 2 * (copies - STREAM_RING_CHUNKS));
    }
    for (int i = 0; i < copies; i++) EXPECT_EQ(at[i], (intptr_t)((i % STREAM_RING_CHUNKS) * C)) << i;
    EXPECT_EQ(StreamRingChunksEntered() - entered, copies - 1);
    // The last round of copies is in the buffer.
    glBindBuffer(GL_ARRAY_BUFFER, ring);
    for (int i = copies - STREAM_RING_CHUNKS; i < copies; i++) {
        unsigned char ends[2] = {0, 0};
        glGetBufferSubData(GL_ARRAY_BUFFER, at[i], 1, &ends[0]);
        glGetBufferSubData(GL_ARRAY_BUFFER, at[i] + (GLintptr)block.size() - 1, 1, &ends[1]);
        EXPECT_EQ(ends[0], i + 1) << i;
        EXPECT_EQ(ends[1], i + 1) << i;
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    std::vector<unsigned char> big(C + 1);
    EXPECT_EQ(StreamRingCopy(big.data(), big.size()), -1);
    EXPECT_FALSE(StreamRingReserve(C + 1));
    // A reservation moves to the next chunk only when the rest of the
    // current one is too small.
    const intptr_t A = (intptr_t)STREAM_RING_ALIGN;
    EXPECT_TRUE(StreamRingReserve(C));
    EXPECT_EQ(StreamRingCopy(block.data(), 1), (intptr_t)C);
    EXPECT_TRUE(StreamRingReserve(C - A));
    EXPECT_EQ(StreamRingCopy(block.data(), 1), (intptr_t)C + A);
    EXPECT_TRUE(StreamRingReserve(C - A));
    EXPECT_EQ(StreamRingCopy(block.data(), 1), 2 * (intptr_t)C);

    // A white quad drawn from the ring over the left half, then four chunks
    // of copies that come back to its chunk and overwrite its vertices.
    CVertexBuffer *e = WhiteTextured();
    CVertexBuffer *vb = QuadBuffer(0x87);
    Quad(vb, 0, -1, 0);
    r->ClearVideoAndZBuffer(0, 0, 0);
    Draw(vb, e);
    memset(block.data(), 0, block.size());
    for (int i = 0; i <= 2 * STREAM_RING_CHUNKS; i++) StreamRingCopy(block.data(), block.size());
    EXPECT_TRUE(Near(Pixel(WX / 4, WY / 2), 255, 255, 255));
    EXPECT_TRUE(Near(Pixel(3 * WX / 4, WY / 2), 0, 0, 0));

    // Off: no buffer, nothing copied.
    StreamRingEnabled = false;
    EXPECT_EQ(StreamRingBuffer(), 0u);
    EXPECT_EQ(StreamRingCopy(block.data(), 4), -1);
    StreamRingEnabled = true;
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// The ring belongs to its context: the video's release forgets it, and a
// new window's context gets a new one, drawn from as the first.
TEST_F(GLDraw, StreamRingIsMadeAgainForANewContext) {
    ASSERT_NE(StreamRingBuffer(), 0u);
    ASSERT_GE(StreamRingCopy("x", 1), 0);
    const unsigned serial = PlatformContextSerial();
    r->FreeVideo();
    CloseTestWindow();
    ASSERT_TRUE(OpenTestWindow());
    EXPECT_NE(PlatformContextSerial(), serial);
    ASSERT_EQ(r->InitVideoWindowed(WX, WY, 32), 1);
    ASSERT_NE(StreamRingBuffer(), 0u);
    EXPECT_TRUE(glIsBuffer(StreamRingBuffer()));
    EXPECT_EQ(StreamRingChunksEntered(), 0);
    EXPECT_EQ(StreamRingCopy("y", 1), 0);
    CVertexBuffer *e = WhiteTextured();
    CVertexBuffer *vb = QuadBuffer(0x87);
    r->ClearVideoAndZBuffer(0, 0, 0);
    Draw(vb, e);
    EXPECT_TRUE(Near(Pixel(WX / 2, WY / 2), 255, 255, 255));
}

}  // namespace
