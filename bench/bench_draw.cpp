// Draws per second of many small meshes through DrawVertexBuffer, against a
// plain OpenGL loop that draws the same geometry with the same GL program;
// the ratio of the two is the renderer's overhead per draw.
#include <benchmark/benchmark.h>

#include "app/shell.h"
#include "platform/platform.h"
#include "render/3d_api_base.h"
#include "render/vertex_buffer.h"

#include <epoxy/gl.h>

#include <cstdlib>
#include <vector>

namespace {

const char *kEffect = R"([VERTEXFORMAT]
XYZ DIFFUSE
[DEFINES]
MATRIX MODEL;
[TECHNIQUE]
[PASS0]
[RENDER_STATE]
CULL NONE
ZBUFFER FALSE
[POSITION]
oPos = iPos * MODEL;
[DIFFUSE]
oDiffuse = iDiffuse;
[SHADER]
Out = Diffuse;
)";

const int kMeshes = 200;

struct Scene {
    C3DAPIBASE *r = nullptr;
    CVertexBuffer effect;
    std::vector<CVertexBuffer *> meshes;
    CMatrix model[kMeshes];
    bool ready = false;

    bool Open() {
        if (ready) return true;
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        windowed = 1;
        LOWRESOLUTION = 0;
        int w = 320, h = 200;
        OpenWindowC(0, 0, &w, &h, 1);
        if (!PlatformWindowIsOpen()) return false;
        r = new C3DAPIBASE;
        if (r->InitVideoWindowed(w, h, 32) != 1) return false;
        TheClass3DAPI = r;
        char *err = effect.SetVertexProgram(kEffect);
        if (err) {
            free(err);
            return false;
        }
        // Small meshes: 24 vertices and 12 triangles each, in buffer objects.
        for (int m = 0; m < kMeshes; m++) {
            CVertexBuffer *vb = new CVertexBuffer;
            vb->flags = 0x200003;
            vb->Init(24, 36);
            for (int i = 0; i < 24; i++) vb->SetVertex(i, 0.01f * (i % 5), 0.01f * (i % 7), 0.0f);
            for (int t = 0; t < 12; t++) vb->SetIndices(t, (2 * t) % 24, (2 * t + 1) % 24, (2 * t + 2) % 24);
            vb->UnlockVertices();
            vb->UnlockIndices();
            meshes.push_back(vb);
            float *e = MatrixElements(model[m]);
            for (int k = 0; k < 16; k++) e[k] = (k % 5 == 0) ? 1.0f : 0.0f;
            e[12] = -0.9f + 1.8f * (float)m / kMeshes;
        }
        ready = true;
        return true;
    }
};

Scene scene;

void BM_DrawVertexBufferSmallMeshes(benchmark::State &state) {
    if (!scene.Open()) {
        state.SkipWithError("no OpenGL window");
        return;
    }
    C3DAPIBASE *r = scene.r;
    r->SetEffect(&scene.effect);
    for (auto _ : state) {
        for (int m = 0; m < kMeshes; m++) {
            scene.effect.setMatrix("MODEL", scene.model[m]);
            r->SetVertexBuffer(scene.meshes[m]);
            r->DrawVertexBuffer();
        }
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * kMeshes);
}

void BM_PlainGLSmallMeshes(benchmark::State &state) {
    if (!scene.Open()) {
        state.SkipWithError("no OpenGL window");
        return;
    }
    GLuint program = scene.effect.programs[0];
    GLint position = glGetAttribLocation(program, "VertexPosition");
    GLint colour = glGetAttribLocation(program, "VertexColor");
    GLint model = glGetUniformLocation(program, "MODEL");
    glUseProgram(program);
    scene.r->boundEffect = nullptr;
    glDisable(GL_CULL_FACE);
    for (auto _ : state) {
        for (int m = 0; m < kMeshes; m++) {
            CVertexBuffer *vb = scene.meshes[m];
            glBindBuffer(GL_ARRAY_BUFFER, vb->arrayBuffer);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, vb->indexBuffer);
            glEnableVertexAttribArray((GLuint)position);
            glEnableVertexAttribArray((GLuint)colour);
            glVertexAttribPointer((GLuint)position, 3, GL_FLOAT, GL_FALSE, 0, vb->positions);
            glVertexAttribPointer((GLuint)colour, 4, GL_FLOAT, GL_FALSE, 0, vb->colors);
            glUniformMatrix4fv(model, 1, GL_FALSE, MatrixElements(scene.model[m]));
            glDrawElements(GL_TRIANGLES, vb->nIndicesToDraw, GL_UNSIGNED_INT, nullptr);
            glDisableVertexAttribArray((GLuint)position);
            glDisableVertexAttribArray((GLuint)colour);
        }
        glFinish();
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    state.SetItemsProcessed(state.iterations() * kMeshes);
}

BENCHMARK(BM_DrawVertexBufferSmallMeshes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainGLSmallMeshes)->Unit(benchmark::kMicrosecond);

}  // namespace
