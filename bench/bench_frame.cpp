// One frame of the player (Rendu) on the empty scene, grid off, against a
// plain SDL2 + OpenGL loop doing the same clear, background quad and
// present. The ratio is the frame loop's own cost per frame.
//
// What each side draws:
// - BM_RenduEmptyScene: the player's frame. Its one draw is the background,
//   a full-window quad of colour (0.2, 0.2, 0.25) times the built-in white
//   texture 1023. The quad batch knows 1023 holds only white texels, so it
//   draws the quad with the colour alone (same pixels, same texture bound).
// - BM_PlainGLFrame: the background as the player's effects define it: the
//   same full-window quad through a GL program that multiplies its vertex
//   colour by a texel of texture 1023 (the player's own texture object,
//   32 x 32 white, bilinear), with a depth-and-colour clear before it and
//   the swap after it.
// - BM_PlainGLFrameFlat: the same loop with a flat-colour quad and no
//   texture, the work the player's frame does once it skips the texels.
//
// BM_ShowcaseFrame: one frame of the demo scene (script, physics step and
// draw, closed by glFinish) at 1024 x 768 with each shadow technique chosen
// by its key: 0 stencil volumes, 1 shadow maps, 2 soft shadow maps. It
// starts the whole player in a window of its own, so it runs in a process
// of its own: bench_frame --benchmark_filter=Showcase. Its counters give
// the draws and the triangles (indices drawn / 3) of a frame, and "of_goal":
// the main thread's CPU time per frame over 5 ms (below 1 meets the goal;
// the driver's command thread and rasterising threads are not counted).
#include <benchmark/benchmark.h>

#include "anim/animation_time.h"
#include "app/frame.h"
#include "app/main_init.h"
#include "app/prog.h"
#include "app/shell.h"
#include "frame/background.h"
#include "platform/input.h"
#include "platform/platform.h"
#include "render/3d_api_base.h"
#include "render/texture.h"
#include "builtins/builtins_net.h"

#include <epoxy/gl.h>

#include <cstdlib>
#include <ctime>

namespace {

bool Started() {
    static int state = 0;
    if (state == 0) {
        state = -1;
        windowed = 1;
        LOWRESOLUTION = 0;
        int w = 640, h = 480;
        OpenWindowC(0, 0, &w, &h, 1);
        WX = w;
        WY = h;
        if (PlatformWindowIsOpen()) {
            PlatformSetSwapInterval(0);
            ENVLoadTexture2(0, 0, &ptr_enviro, &ptr_enviro_glow);
            RandomTexture();
            if (MAIN_INIT()) state = 1;
        }
    }
    return state == 1;
}

// The middle of the window's back buffer shows the background colour
// (0.2, 0.2, 0.25); null when it does.
const char *CheckBackground() {
    if (glGetError() != GL_NO_ERROR) return "GL error";
    unsigned char p[4] = {0, 0, 0, 0};
    glBindFramebuffer(GL_READ_FRAMEBUFFER, PlatformWindowFramebuffer());
    glReadPixels(WX / 2, WY / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    if (abs(p[0] - 51) > 2 || abs(p[1] - 51) > 2 || abs(p[2] - 64) > 2) return "the background is not drawn";
    return nullptr;
}

void BM_RenduEmptyScene(benchmark::State &state) {
    if (!Started()) {
        state.SkipWithError("no OpenGL window");
        return;
    }
    TOGGLE_GRID = 0;
    ANIM = 0;
    for (auto _ : state) Rendu();
    // One more frame, read back before it is presented.
    RENDERX = Render.GetWidth();
    RENDERY = Render.GetHeight();
    Render.BEGIN();
    Render.SetParams(RS_TARGET, RENDER_TARGET_WINDOW);
    Render.SetViewport(0, 0, RENDERX, RENDERY);
    Render.ClearVideoAndZBuffer();
    DrawBack();
    Render.Flush();
    glFinish();
    if (const char *e = CheckBackground()) state.SkipWithError(e);
    Render.END();
}

GLuint LinkProgram(const char *vs, const char *fs) {
    GLuint v = glCreateShader(GL_VERTEX_SHADER), f = glCreateShader(GL_FRAGMENT_SHADER);
    glShaderSource(v, 1, &vs, nullptr);
    glShaderSource(f, 1, &fs, nullptr);
    glCompileShader(v);
    glCompileShader(f);
    GLuint program = glCreateProgram();
    glAttachShader(program, v);
    glAttachShader(program, f);
    glBindAttribLocation(program, 0, "p");
    glBindAttribLocation(program, 1, "colour");
    glBindAttribLocation(program, 2, "uv");
    glLinkProgram(program);
    glDeleteShader(v);
    glDeleteShader(f);
    return program;
}

// The plain loop: clear, the full-window background quad (textured with
// texture 1023 or flat), swap.
void PlainFrames(benchmark::State &state, bool textured) {
    if (!Started()) {
        state.SkipWithError("no OpenGL window");
        return;
    }
    const char *vs = "#version 120\nattribute vec2 p;\nattribute vec4 colour;\nattribute vec2 uv;\n"
                     "varying vec4 c;\nvarying vec2 t;\n"
                     "void main() { c = colour; t = uv; gl_Position = vec4(p, 0.0, 1.0); }\n";
    const char *textureFs = "#version 120\nuniform sampler2D tex;\nvarying vec4 c;\nvarying vec2 t;\n"
                            "void main() { gl_FragColor = texture2D(tex, t) * c; }\n";
    const char *flatFs = "#version 120\nvarying vec4 c;\nvoid main() { gl_FragColor = c; }\n";
    GLuint program = LinkProgram(vs, textured ? textureFs : flatFs);
    CTextureAPI *white = Render.textureContainer[0]->get(1023);
    GLuint texture = white ? white->getApiID() : 0;
    if (textured && !texture) {
        state.SkipWithError("no texture 1023");
        return;
    }
    const float quad[8] = {-1, -1, 1, -1, 1, 1, -1, 1};
    const float uv[8] = {0, 1, 1, 1, 1, 0, 0, 0};
    float colour[16];
    for (int k = 0; k < 4; k++) colour[4 * k] = colour[4 * k + 1] = 0.2f, colour[4 * k + 2] = 0.25f, colour[4 * k + 3] = 1;
    auto frame = [&]() {
        glBindFramebuffer(GL_FRAMEBUFFER, PlatformWindowFramebuffer());
        glViewport(0, 0, WX, WY);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glDisable(GL_CULL_FACE);
        glUseProgram(program);
        if (textured) {
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D, texture);
            glUniform1i(glGetUniformLocation(program, "tex"), 0);
        }
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, quad);
        glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, 0, colour);
        if (textured) {
            glEnableVertexAttribArray(2);
            glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 0, uv);
        }
        glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
        glDisableVertexAttribArray(0);
        glDisableVertexAttribArray(1);
        glDisableVertexAttribArray(2);
        glUseProgram(0);
    };
    for (auto _ : state) {
        frame();
        PlatformSwap();
    }
    frame();
    glFinish();
    if (const char *e = CheckBackground()) state.SkipWithError(e);
    glDeleteProgram(program);
    // The player's frame starts from its own state again.
    Render.boundEffect = nullptr;
}

void BM_PlainGLFrame(benchmark::State &state) { PlainFrames(state, true); }
void BM_PlainGLFrameFlat(benchmark::State &state) { PlainFrames(state, false); }

double MainThreadCpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

// The player started on the demo scene in a 1024 x 768 window; false when
// another benchmark's window is open.
bool ShowcaseStarted() {
    static int state = 0;
    if (state == 0) {
        state = -1;
        if (PlatformWindowIsOpen()) return false;
        if (OpenWindowOfSize(1024, 768)) {
            PlatformSetSwapInterval(0);
            // On its own, whatever other player runs meanwhile.
            NetOffline = true;
            if (PlayerStartUp(ENGINE_SOURCE_DIR "/data/demo.wox")) {
                state = 1;
                // The player goes before the program's statics: the tracker's
                // mixer thread that the scene started among them.
                std::atexit([] { PlayerShutDown(); });
            }
        }
    }
    return state == 1;
}

void BM_ShowcaseFrame(benchmark::State &state) {
    if (!ShowcaseStarted()) {
        state.SkipWithError("no window of its own: run with --benchmark_filter=Showcase");
        return;
    }
    // The technique's key, read and released by the scene script.
    TabKeys['1' + state.range(0)] = 1;
    Rendu();
    // What the frame hands to the driver, whose own work on the calling
    // thread grows with both: draws, and indices drawn (as triangles).
    double draws = 0, triangles = 0;
    const double cpu0 = MainThreadCpuSeconds();
    for (auto _ : state) {
        Rendu();
        glFinish();
        draws += Render.frameCounters[3];
        triangles += Render.frameCounters[1];
    }
    const double kGoalSeconds = 0.005;
    if (state.iterations() > 0)
        state.counters["of_goal"] = (MainThreadCpuSeconds() - cpu0) / (double)state.iterations() / kGoalSeconds;
    state.counters["draws"] = benchmark::Counter(draws, benchmark::Counter::kAvgIterations);
    state.counters["triangles"] = benchmark::Counter(triangles, benchmark::Counter::kAvgIterations);
    state.SetLabel(state.range(0) == 0 ? "stencil volumes" : state.range(0) == 1 ? "shadow maps" : "soft shadow maps");
}

BENCHMARK(BM_RenduEmptyScene)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainGLFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainGLFrameFlat)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShowcaseFrame)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
