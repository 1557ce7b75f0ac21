// Draws per second of many small meshes through DrawVertexBuffer, against a
// plain OpenGL loop that draws the same geometry with the same GL program;
// the ratio of the two is the renderer's overhead per draw.
#include <benchmark/benchmark.h>

#include "app/shell.h"
#include "platform/platform.h"
#include "render/3d_api_base.h"
#include "render/vertex_buffer.h"

#include <epoxy/gl.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// MODEL is the only transform, with no view or projection, so the mesh coordinates end up directly
// in clip space. Culling and depth are off, so overlapping meshes are all drawn.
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
// Three different values, 255, 128 and 64 as bytes, so swapped channels would fail CheckFrame.
const float kColour[3] = {1.0f, 0.5f, 0.25f};

// After the timed frames: no GL error, and the middle of the window, which
// the meshes around x = 0 cover, shows their colour. Null when all is well.
const char *CheckFrame() {
    if (glGetError() != GL_NO_ERROR) return "GL error";
    int w = 0, h = 0;
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    w = vp[2];
    h = vp[3];
    unsigned char p[4] = {0, 0, 0, 0};
    glBindFramebuffer(GL_FRAMEBUFFER, PlatformWindowFramebuffer());
    // Two rows above the centre, because the fans fill little more than the half circle with y >
    // 0. In a 320 x 200 viewport at the origin this is pixel (160, 102).
    glReadPixels(vp[0] + w / 2, vp[1] + h / 2 + 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    for (int k = 0; k < 3; k++)
        if (abs((int)p[k] - (int)(kColour[k] * 255.0f + 0.5f)) > 2) return "the meshes are not drawn";
    return nullptr;
}

void Clear() {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
}

// The window, renderer, effect and meshes shared by both benchmarks, so that they draw identical
// data. Whichever runs first opens it.
struct Scene {
    C3DAPIBASE *r = nullptr;
    CVertexBuffer effect;
    std::vector<CVertexBuffer *> meshes;
    CMatrix model[kMeshes];
    bool ready = false;

    bool Open() {
        if (ready) return true;
        // Must come before the window is opened, as SDL reads the variable when video starts. The
        // final 0 keeps a driver already chosen in the environment.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        windowed = 1;
        LOWRESOLUTION = 0;
        int w = 320, h = 200;
        OpenWindowC(0, 0, &w, &h, 1);
        if (!PlatformWindowIsOpen()) return false;
        r = new C3DAPIBASE;
        if (r->InitVideoWindowed(w, h, 32) != 1) return false;
        TheClass3DAPI = r;
        // A non-null result is an error text that the caller has to free.
        char *err = effect.SetVertexProgram(kEffect);
        if (err) {
            free(err);
            return false;
        }
        if (!effect.HasGLSLEffect()) return false;
        // Small meshes in buffer objects: 24 vertices (a centre and 23 points
        // of a circle) and 12 triangles of a fan around the centre, every
        // vertex with its position and colour.
        for (int m = 0; m < kMeshes; m++) {
            CVertexBuffer *vb = new CVertexBuffer;
            vb->flags = VB_BUFFER_OBJECTS | VB_POSITIONS | VB_COLORS;
            vb->Init(24, 36);
            vb->LockVertices();
            vb->SetVertex(0, 0.0f, 0.0f, 0.0f);
            for (int i = 1; i < 24; i++) {
                // 0.2856 is 2 pi / 22, so the 23rd point falls back on the first and closes the
                // circle.
                float a = 0.2856f * (float)(i - 1);
                vb->SetVertex(i, 0.05f * cosf(a), 0.08f * sinf(a), 0.0f);
            }
            for (int i = 0; i < 24; i++) vb->SetColor(i, kColour[0], kColour[1], kColour[2], 1.0f);
            vb->UnlockVertices();
            vb->LockIndices();
            // The last triangle uses vertices 0, 12 and 13, so the fan ends at 12 x 0.2856 = 3.43
            // radians.
            for (int t = 0; t < 12; t++) vb->SetIndices(t, 0, t + 1, t + 2);
            vb->UnlockIndices();
            meshes.push_back(vb);
            float *e = MatrixElements(model[m]);
            // Elements 0, 5, 10 and 15 are the diagonal, which gives the identity; element 12 is
            // the x shift. It runs from -0.9 for mesh 0 to 0.891 for mesh 199, and mesh 100 sits
            // at 0, where CheckFrame looks.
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
    Clear();
    for (auto _ : state) {
        for (int m = 0; m < kMeshes; m++) {
            scene.effect.setMatrix("MODEL", scene.model[m]);
            r->SetVertexBuffer(scene.meshes[m]);
            r->DrawVertexBuffer();
        }
        // Waits until OpenGL has finished the frame, so the time covers the drawing and not just
        // the queuing. The plain loop does the same.
        glFinish();
    }
    if (const char *why = CheckFrame()) state.SkipWithError(why);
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
    // The program was bound behind the renderer's back, so its record of the bound effect is
    // cleared rather than left out of date.
    scene.r->boundEffect = nullptr;
    // Sets by hand what the effect's CULL NONE and ZBUFFER FALSE ask for, since this loop bypasses
    // SetEffect.
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    Clear();
    for (auto _ : state) {
        for (int m = 0; m < kMeshes; m++) {
            CVertexBuffer *vb = scene.meshes[m];
            glBindBuffer(GL_ARRAY_BUFFER, vb->arrayBuffer);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, vb->indexBuffer);
            glEnableVertexAttribArray((GLuint)position);
            glEnableVertexAttribArray((GLuint)colour);
            // With a buffer bound, OpenGL takes the pointer argument as a byte offset into it, so
            // arrayBuffer must be bound first.
            glVertexAttribPointer((GLuint)position, 3, GL_FLOAT, GL_FALSE, 0, vb->positions);
            glVertexAttribPointer((GLuint)colour, 4, GL_FLOAT, GL_FALSE, 0, vb->colors);
            glUniformMatrix4fv(model, 1, GL_FALSE, MatrixElements(scene.model[m]));
            glDrawElements(GL_TRIANGLES, vb->nIndicesToDraw, GL_UNSIGNED_INT, nullptr);
            glDisableVertexAttribArray((GLuint)position);
            glDisableVertexAttribArray((GLuint)colour);
        }
        glFinish();
    }
    // Unbinds both buffers, or later code passing client memory pointers would have them read as
    // offsets.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    if (const char *why = CheckFrame()) state.SkipWithError(why);
    // One item is one mesh, so items per second means draws per second in both benchmarks.
    state.SetItemsProcessed(state.iterations() * kMeshes);
}

BENCHMARK(BM_DrawVertexBufferSmallMeshes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainGLSmallMeshes)->Unit(benchmark::kMicrosecond);

}  // namespace
