// One frame of the player (Rendu) on the empty scene, grid off, against a
// plain SDL2 + OpenGL loop that does the same work: clear, one full-window
// quad of the background colour through a GL program, present. The ratio
// is the frame loop's own cost per frame.
//
// BM_ShowcaseFrame: one frame of the demo scene (script, physics step and
// draw, closed by glFinish) at 1024 x 768 with each shadow technique chosen
// by its key: 0 stencil volumes, 1 shadow maps, 2 soft shadow maps. It
// starts the whole player in a window of its own, so it runs in a process
// of its own: bench_frame --benchmark_filter=Showcase.
#include <benchmark/benchmark.h>

#include "anim/animation_time.h"
#include "app/background.h"
#include "app/frame.h"
#include "app/main_init.h"
#include "app/prog.h"
#include "app/input.h"
#include "app/shell.h"
#include "net/script_net.h"
#include "platform/platform.h"
#include "render/3d_api_base.h"

#include <epoxy/gl.h>

#include <cstdlib>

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
    Render.SetParams(9, 13);
    Render.SetViewport(0, 0, RENDERX, RENDERY);
    Render.ClearVideoAndZBuffer();
    DrawBack();
    Render.Flush();
    glFinish();
    if (const char *e = CheckBackground()) state.SkipWithError(e);
    Render.END();
}

void BM_PlainGLFrame(benchmark::State &state) {
    if (!Started()) {
        state.SkipWithError("no OpenGL window");
        return;
    }
    const char *vs = "#version 120\nattribute vec2 p;\nvoid main() { gl_Position = vec4(p, 0.0, 1.0); }\n";
    const char *fs = "#version 120\nuniform vec4 c;\nvoid main() { gl_FragColor = c; }\n";
    GLuint v = glCreateShader(GL_VERTEX_SHADER), f = glCreateShader(GL_FRAGMENT_SHADER);
    glShaderSource(v, 1, &vs, nullptr);
    glShaderSource(f, 1, &fs, nullptr);
    glCompileShader(v);
    glCompileShader(f);
    GLuint program = glCreateProgram();
    glAttachShader(program, v);
    glAttachShader(program, f);
    glBindAttribLocation(program, 0, "p");
    glLinkProgram(program);
    const float quad[8] = {-1, -1, 1, -1, 1, 1, -1, 1};
    auto frame = [&]() {
        glBindFramebuffer(GL_FRAMEBUFFER, PlatformWindowFramebuffer());
        glViewport(0, 0, WX, WY);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glDisable(GL_CULL_FACE);
        glUseProgram(program);
        glUniform4f(glGetUniformLocation(program, "c"), 0.2f, 0.2f, 0.25f, 1.0f);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, quad);
        glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
        glDisableVertexAttribArray(0);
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
    glDeleteShader(v);
    glDeleteShader(f);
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
    for (auto _ : state) {
        Rendu();
        glFinish();
    }
    state.SetLabel(state.range(0) == 0 ? "stencil volumes" : state.range(0) == 1 ? "shadow maps" : "soft shadow maps");
}

BENCHMARK(BM_RenduEmptyScene)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainGLFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShowcaseFrame)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
