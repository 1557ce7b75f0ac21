// Draw throughput of the renderer against plain OpenGL: small meshes drawn
// one vertex buffer at a time, and screen quads through the quad batch. Each
// renderer benchmark has a plain twin that draws the same geometry with the
// same GLSL program straight through OpenGL; the ratio of the two rates is the
// renderer's overhead. Runs on SDL's offscreen driver when there is no display.
#include <benchmark/benchmark.h>

#include "app/shell.h"
#include "platform/platform.h"
#include "render/3d_api_base.h"
#include "render/builtin_effects.h"
#include "render/texture.h"
#include "render/vertex_buffer.h"

#include <epoxy/gl.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The four benchmarks share one window and the global Render. Each calls StartVideo, builds its
// data, clears once, draws the same frame in every timed iteration, and then lets CheckFrame read
// back one pixel. The plain twins take the GLSL program out of the renderer's own effect, so
// shader cost is equal on both sides. The 200 cubes fill a grid of 20 columns by 10 rows; a larger
// count would add rows beyond clip y 0.9.
const int MESHES = 200;      // small meshes drawn per iteration
const int MESH_QUADS = 6;    // a cube: 24 vertices, 36 indices
// The plain twin draws whole batches of 128, so the count has to stay a multiple of 128 to match
// the items reported. The window holds 40 x 25 = 1000 cells, so the last 24 quads land on the
// first 24 cells again.
const int QUADS = 128 * 8;   // screen quads per iteration

// Opens the window on the first call and remembers the outcome for later ones: 0 is not tried yet,
// 1 ready, 2 failed. The state becomes 2 before anything is checked, so a failed start is not
// tried again and each benchmark skips.
bool StartVideo() {
    static int state = 0;
    if (state == 0) {
        // The last argument 0 keeps a driver already chosen in the environment. SDL reads the
        // variable when its video starts, so it is set before the window is opened.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        windowed = 1;
        LOWRESOLUTION = 0;
        int w = 320, h = 200;
        OpenWindowC(0, 0, &w, &h, 1);
        state = 2;
        if (PlatformWindowIsOpen()) {
            TheClass3DAPI = &Render;
            if (Render.InitVideoWindowed(w, h, 32) == 1) {
                Render.SetParams(RS_TARGET, RENDER_TARGET_WINDOW);
                Render.InitViewport();
                // Texture 1 is plain white, so a quad textured with it keeps its vertex colour,
                // which is what the pixel check of the quad benchmarks expects.
                unsigned char white[16 * 16 * 4];
                memset(white, 255, sizeof(white));
                Render.CreateTexture(1, 16, (char *)white, 16, 1);
                state = 1;
            }
        }
    }
    return state == 1;
}

// After the timed frames: no GL error and window pixel (x, y) (from the
// bottom left) of the colour drawn there, within 3 of 255 per channel (a
// negative red is not checked). Null when all is well.
const char *CheckFrame(int x, int y, int red, int green, int blue) {
    // OpenGL keeps an error flag until it is read, so this also catches an error raised in an
    // earlier iteration. It comes first so that the calls below cannot be the cause.
    if (glGetError() != GL_NO_ERROR) return "GL error";
    unsigned char p[4] = {0, 0, 0, 0};
    glBindFramebuffer(GL_FRAMEBUFFER, PlatformWindowFramebuffer());
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    if ((red >= 0 && abs(p[0] - red) > 3) || abs(p[1] - green) > 3 || abs(p[2] - blue) > 3) return "the frame is not drawn";
    return nullptr;
}

// Called once before the timed loop, so the clear is not part of the measured rate. glClear obeys
// the depth mask: depth writes must be on here for the depth buffer to be cleared.
void ClearFrame() {
    glClearColor(0, 0, 0, 1);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// Where both mesh benchmarks draw their first cube (clip -0.9, -0.9, whose
// faces all have green 0.5 and blue 1): the checked pixel.
const int kCubeX = 16, kCubeY = 10;

// A unit cube of 6 quads with colours, as client arrays.
struct CubeGeometry {
    // Each face has four vertices of its own, 24 rather than 8, because a corner shared by three
    // faces would need three colours.
    std::vector<float> positions, colors;
    std::vector<uint32_t> indices;
    CubeGeometry() {
        static const float faces[6][4][3] = {
            {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}},
            {{1, -1, -1}, {-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}},
            {{-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}},
            {{1, -1, 1}, {1, -1, -1}, {1, 1, -1}, {1, 1, 1}},
            {{-1, 1, 1}, {1, 1, 1}, {1, 1, -1}, {-1, 1, -1}},
            {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}},
        };
        for (int f = 0; f < MESH_QUADS; f++) {
            for (int k = 0; k < 4; k++) {
                // Corners at ±0.05 make a cube 0.1 clip units wide, which is 16 x 10 pixels in a
                // 320 x 200 window.
                for (int c = 0; c < 3; c++) positions.push_back(faces[f][k][c] * 0.05f);
                // Only red differs between faces, from 0 to 1 in steps of 0.2. The pixel check can
                // therefore ignore red and need not know which face is in front.
                colors.insert(colors.end(), {0.2f * f, 0.5f, 1.0f, 1.0f});
            }
            // Two triangles per face share its first and third corners: face 1 has b = 4 and gives
            // 4, 5, 6 and 4, 6, 7.
            uint32_t b = 4 * f;
            indices.insert(indices.end(), {b, b + 1, b + 2, b, b + 2, b + 3});
        }
    }
};

void BM_SmallMeshesRenderer(benchmark::State &state) {
    if (!StartVideo()) return state.SkipWithError("no OpenGL window");
    CubeGeometry cube;
    std::vector<CVertexBuffer> meshes(MESHES);
    for (CVertexBuffer &vb : meshes) {
        vb.flags = VB_POSITIONS | VB_COLORS | VB_BUFFER_OBJECTS;
        vb.Init(24, 36);
        vb.LockVertices();
        for (int i = 0; i < 24; i++) {
            vb.SetVertex(i, cube.positions[3 * i], cube.positions[3 * i + 1], cube.positions[3 * i + 2]);
            vb.SetColor(i, cube.colors[4 * i], cube.colors[4 * i + 1], cube.colors[4 * i + 2], 1.0f);
        }
        vb.UnlockVertices();
        vb.LockIndices();
        for (int t = 0; t < 12; t++)
            vb.SetIndices(t, cube.indices[3 * t], cube.indices[3 * t + 1], cube.indices[3 * t + 2]);
        vb.UnlockIndices();
    }
    CVertexBuffer *fx = &effect_hll_diffuse_nomap;
    SetBUILTINVertexBuffer(fx);
    // The buffers are already filled at this point, so this early return has to release them just
    // as the normal end does.
    if (!fx->HasGLSLEffect()) {
        for (CVertexBuffer &vb : meshes) vb.Release();
        return state.SkipWithError("effect not translated");
    }
    // World positions are clip positions, as in the plain twin.
    CMatrix saved[4] = {Render.viewMatrix, Render.viewMatrixGL, Render.projectionMatrix, Render.projectionMatrixGL};
    // Render is shared with the other benchmarks, so the identity matrices are temporary and the
    // four saved ones go back after the check.
    Render.viewMatrix.Id();
    Render.viewMatrixGL.Id();
    Render.projectionMatrix.Id();
    Render.projectionMatrixGL.Id();
    ClearFrame();
    for (auto _ : state) {
        for (int m = 0; m < MESHES; m++) {
            CMatrix w;
            w.Id();
            // Column m % 20 and row m / 20 spread the centres from -0.9 to 0.9 on both axes. Mesh
            // 0 is at (-0.9, -0.9), mesh 21 at about (-0.805, -0.7) and mesh 199 at (0.9, 0.9).
            w.Translation(-0.9f + 1.8f * (m % 20) / 19.0f, -0.9f + 1.8f * (m / 20) / 9.0f, 0.0f);
            Render.LoadWorldMatrix(w);
            fx->setMatrixWorldViewProj("MODEL");
            Render.SetEffect(fx);
            Render.SetVertexBuffer(&meshes[m]);
            Render.DrawVertexBuffer();
        }
        Render.SetEffect(nullptr);
        // Waits until the drawing is done; without it the loop would time little more than the
        // queuing of commands.
        glFinish();
    }
    if (const char *why = CheckFrame(kCubeX, kCubeY, -1000, 128, 255)) state.SkipWithError(why);
    Render.viewMatrix = saved[0];
    Render.viewMatrixGL = saved[1];
    Render.projectionMatrix = saved[2];
    Render.projectionMatrixGL = saved[3];
    state.SetItemsProcessed(state.iterations() * MESHES);
    for (CVertexBuffer &vb : meshes) vb.Release();
}

void BM_SmallMeshesPlainGL(benchmark::State &state) {
    if (!StartVideo()) return state.SkipWithError("no OpenGL window");
    CVertexBuffer *fx = &effect_hll_diffuse_nomap;
    SetBUILTINVertexBuffer(fx);
    if (!fx->HasGLSLEffect()) return state.SkipWithError("effect not translated");
    CubeGeometry cube;
    GLuint prog = fx->programs[0];
    GLint pos = glGetAttribLocation(prog, "VertexPosition");
    GLint col = glGetAttribLocation(prog, "VertexColor");
    GLint model = glGetUniformLocation(prog, "MODEL");
    // A location is -1 when the linked program has no active input of that name.
    if (pos < 0 || col < 0 || model < 0) return state.SkipWithError("program lacks its inputs");
    std::vector<GLuint> buffers(2 * MESHES);
    glGenBuffers((GLsizei)buffers.size(), buffers.data());
    for (int m = 0; m < MESHES; m++) {
        glBindBuffer(GL_ARRAY_BUFFER, buffers[2 * m]);
        // One buffer holds both streams one after the other: 24 x 12 = 288 bytes of positions,
        // then 24 x 16 = 384 bytes of colours, 672 in all. The colour pointer in the draw loop
        // uses the same offset of 288.
        glBufferData(GL_ARRAY_BUFFER, 24 * 28, nullptr, GL_STATIC_DRAW);
        glBufferSubData(GL_ARRAY_BUFFER, 0, 24 * 12, cube.positions.data());
        glBufferSubData(GL_ARRAY_BUFFER, 24 * 12, 24 * 16, cube.colors.data());
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[2 * m + 1]);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, 36 * 4, cube.indices.data(), GL_STATIC_DRAW);
    }
    // The raw calls below change the program without going through the renderer, so its record of
    // the bound effect is cleared first.
    Render.boundEffect = nullptr;
    ClearFrame();
    for (auto _ : state) {
        glUseProgram(prog);
        for (int m = 0; m < MESHES; m++) {
            CMatrix w;
            w.Id();
            w.Translation(-0.9f + 1.8f * (m % 20) / 19.0f, -0.9f + 1.8f * (m / 20) / 9.0f, 0.0f);
            glUniformMatrix4fv(model, 1, GL_FALSE, MatrixElements(w));
            // glVertexAttribPointer records the array buffer bound at the time of the call, so the
            // binding has to come before the two pointers, whose last argument is then a byte
            // offset.
            glBindBuffer(GL_ARRAY_BUFFER, buffers[2 * m]);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[2 * m + 1]);
            glEnableVertexAttribArray((GLuint)pos);
            glEnableVertexAttribArray((GLuint)col);
            glVertexAttribPointer((GLuint)pos, 3, GL_FLOAT, GL_FALSE, 0, (void *)0);
            glVertexAttribPointer((GLuint)col, 4, GL_FLOAT, GL_FALSE, 0, (void *)(24 * 12));
            glDrawElements(GL_TRIANGLES, 36, GL_UNSIGNED_INT, nullptr);
        }
        glDisableVertexAttribArray((GLuint)pos);
        glDisableVertexAttribArray((GLuint)col);
        glFinish();
    }
    if (const char *why = CheckFrame(kCubeX, kCubeY, -1000, 128, 255)) state.SkipWithError(why);
    // The plain quad benchmark passes client memory addresses, which OpenGL would read as buffer
    // offsets if a buffer were still bound here.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glUseProgram(0);
    glDeleteBuffers((GLsizei)buffers.size(), buffers.data());
    state.SetItemsProcessed(state.iterations() * MESHES);
}
BENCHMARK(BM_SmallMeshesRenderer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SmallMeshesPlainGL)->Unit(benchmark::kMicrosecond);

void BM_QuadBatchRenderer(benchmark::State &state) {
    if (!StartVideo()) return state.SkipWithError("no OpenGL window");
    if (!effect_hll_quads.HasGLSLEffect()) return state.SkipWithError("effect not translated");
    Render.SetTexture(1);
    ClearFrame();
    for (auto _ : state) {
        for (int q = 0; q < QUADS; q++)
            Render.Quad((float)(q % 40) * 8, (float)(q / 40 % 25) * 8, 6, 6, 0, 0, 1, 1, 1, 0.5f, 0.2f, 1);
        // Sends the quads still waiting in the batch, so that glFinish and the measured time cover
        // all of them.
        Render.Flush();
        glFinish();
    }
    // The quads tile the window in cells of 8 pixels, 6 of them covered.
    if (const char *why = CheckFrame(3, 3, 255, 128, 51)) state.SkipWithError(why);
    state.SetItemsProcessed(state.iterations() * QUADS);
}

void BM_QuadBatchPlainGL(benchmark::State &state) {
    if (!StartVideo()) return state.SkipWithError("no OpenGL window");
    CVertexBuffer *fx = &effect_hll_quads;
    if (!fx->HasGLSLEffect()) return state.SkipWithError("effect not translated");
    GLuint prog = fx->programs[0];
    GLint pos = glGetAttribLocation(prog, "VertexPosition");
    GLint col = glGetAttribLocation(prog, "VertexColor");
    GLint tex = glGetAttribLocation(prog, "MultiTexCoord0");
    GLint proj = glGetUniformLocation(prog, "PROJ");
    GLint sampler = glGetUniformLocation(prog, "Tex");
    // The sampler is left out of this test: the loop sets it only if the program has it.
    if (pos < 0 || col < 0 || tex < 0 || proj < 0) return state.SkipWithError("program lacks its inputs");
    // The same client streams and index array the batch uses.
    std::vector<float> p(128 * 4 * 3), c(128 * 4 * 4), t(128 * 4 * 2);
    std::vector<uint32_t> idx;
    for (uint32_t q = 0; q < 128; q++) idx.insert(idx.end(), {4 * q, 4 * q + 1, 4 * q + 2, 4 * q, 4 * q + 2, 4 * q + 3});
    // Elements 12 and 13 are the x and y translation in OpenGL's element order; the loop subtracts
    // them from each quad's corner.
    const float *s = MatrixElements(Render.screenMatrix);
    CTextureAPI *white = Render.textureContainer[0]->get(1);
    GLuint texName = white ? white->getApiID() : 0;
    Render.boundEffect = nullptr;
    ClearFrame();
    for (auto _ : state) {
        glUseProgram(prog);
        glUniformMatrix4fv(proj, 1, GL_FALSE, MatrixElements(Render.quadProjection));
        if (sampler >= 0) glUniform1i(sampler, 0);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texName);
        // Depth state is set and put back in each iteration. Leaving the mask off would also stop
        // a later ClearFrame from clearing depth.
        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
        for (int q0 = 0; q0 < QUADS; q0 += 128) {
            // The streams are refilled inside the timed loop because the renderer's twin also pays
            // for building its vertices there. Vertex 2 of quad 1 is number 6, so it starts at
            // p[18], c[24] and t[12].
            for (int k = 0; k < 128; k++) {
                int q = q0 + k;
                float x = (float)(q % 40) * 8 - s[12], y = (float)(q / 40 % 25) * 8 - s[13];
                const float xs[4] = {x, x + 6, x + 6, x}, ys[4] = {y, y, y + 6, y + 6};
                const float us[4] = {0, 1, 1, 0}, vs[4] = {0, 0, 1, 1};
                for (int v = 0; v < 4; v++) {
                    float *pp = &p[(4 * k + v) * 3], *cc = &c[(4 * k + v) * 4], *tt = &t[(4 * k + v) * 2];
                    pp[0] = xs[v], pp[1] = ys[v], pp[2] = 0.5f;
                    cc[0] = 1, cc[1] = 0.5f, cc[2] = 0.2f, cc[3] = 1;
                    tt[0] = us[v], tt[1] = vs[v];
                }
            }
            glEnableVertexAttribArray((GLuint)pos);
            glEnableVertexAttribArray((GLuint)col);
            glEnableVertexAttribArray((GLuint)tex);
            glVertexAttribPointer((GLuint)pos, 3, GL_FLOAT, GL_FALSE, 0, p.data());
            glVertexAttribPointer((GLuint)col, 4, GL_FLOAT, GL_FALSE, 0, c.data());
            glVertexAttribPointer((GLuint)tex, 2, GL_FLOAT, GL_FALSE, 0, t.data());
            // OpenGL reads client arrays during this call, so the same vectors can be overwritten
            // for the next 128 quads as soon as it returns.
            glDrawElements(GL_TRIANGLES, 128 * 6, GL_UNSIGNED_INT, idx.data());
        }
        // The enabled arrays point into vectors that are freed when this function returns, so they
        // must not stay enabled for later draws.
        glDisableVertexAttribArray((GLuint)pos);
        glDisableVertexAttribArray((GLuint)col);
        glDisableVertexAttribArray((GLuint)tex);
        glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_TRUE);
        glFinish();
    }
    // Pixel (3, 3) is covered whichever way y runs: the first row of cells spans 0 to 6, and the
    // last spans 192 to 198, which is 2 to 8 from the opposite edge of 200.
    if (const char *why = CheckFrame(3, 3, 255, 128, 51)) state.SkipWithError(why);
    glUseProgram(0);
    state.SetItemsProcessed(state.iterations() * QUADS);
}
BENCHMARK(BM_QuadBatchRenderer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QuadBatchPlainGL)->Unit(benchmark::kMicrosecond);

}  // namespace
