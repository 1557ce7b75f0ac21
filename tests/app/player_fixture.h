// The player's start-up for the tests that draw: a real OpenGL window
// (SDL's offscreen driver without a display) with the renderer and the
// built-in textures, once per test program and again after a test that
// closed the window (the whole MAIN_INIT, with its effect set and interface
// font, is run by bench_frame and the player), and the pixels of renderer
// textures, and the next frame of a player started in-process read back with
// the segment-box test that finds a shadow on the CPU.
#pragma once

#include "anim/anim.h"
#include "anim/animation_time.h"
#include "app/frame.h"
#include "app/main_init.h"
#include "app/prog.h"
#include "frame/background.h"
#include "frame/frame_draw.h"
#include "frame/frame_lines.h"
#include "render/3d_api_base.h"
#include "render/texture.h"
#include "builtins/builtins_net.h"
#include "builtins/engine_hooks.h"
#include "tests/render/gl_test_window.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

// The window, the video start-up and the built-in textures of group
// "USEFULL" (MAIN_INIT's steps 10 and 13).
inline bool RendererStarted() {
    // Made again when an earlier test of the program closed the window (its
    // context with it) or shut a player down (the textures with it).
    static int state = 0;
    if (state == 1 && PlatformWindowIsOpen() && Render.textureContainer[0] && Render.textureContainer[0]->get(1022))
        return true;
    if (state == -1) return false;
    state = -1;
    if (!OpenTestWindow(320, 200)) return false;
    // What the renderer holds belongs to a context gone with its window:
    // its video start is made again in full.
    if (Render.videoInitialised) Render.FreeVideo();
    if (Render.InitVideoWindowed(WX, WY, 3)) {
        RandomTexture();
        CreateUsefulTextures();
        Render.InitViewport();
        state = 1;
    }
    return state == 1;
}

// The window of a test that starts the player: a window and a renderer that
// another test of the program left are closed first, so that the player's
// start-up makes its video state as in a fresh process.
inline bool PlayerTestWindow(int w, int h) {
    if (PlatformWindowIsOpen()) {
        if (Render.videoInitialised) Render.FreeVideo();
        CloseTestWindow();
    }
    return OpenTestWindow(w, h);
}

// RGBA pixels of renderer texture n, rows as OpenGL gives them (first row
// first); empty when there is no such texture.
inline std::vector<unsigned char> TexturePixels(int n, int *w, int *h) {
    std::vector<unsigned char> px;
    CTextureAPI *t = Render.textureContainer[0]->get(n);
    if (!t || !t->getApiID()) return px;
    glBindTexture(GL_TEXTURE_2D, t->getApiID());
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, h);
    px.resize((size_t)*w * *h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return px;
}

// A PNG the player wrote (its screenshots): RGB rows from the top.
struct PlayerShot {
    int w = 0, h = 0;
    std::vector<unsigned char> rgb;
};

// Reads the PNG with libpng (empty when it cannot), and removes it.
inline PlayerShot ReadPlayerShot(const std::string &png) {
    PlayerShot d;
    png_image img;
    memset(&img, 0, sizeof(img));
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, png.c_str())) return d;
    img.format = PNG_FORMAT_RGB;
    d.rgb.resize(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, d.rgb.data(), 0, nullptr)) {
        png_image_free(&img);
        d.rgb.clear();
        return d;
    }
    d.w = (int)img.width;
    d.h = (int)img.height;
    unlink(png.c_str());
    return d;
}

// A folder of this process for a test's files: TMPDIR (or /tmp)/<prefix>_<pid>.
inline std::string PlayerTestDir(const char *prefix) {
    const char *t = getenv("TMPDIR");
    std::string d = std::string(t ? t : "/tmp") + "/" + prefix + "_" + std::to_string(getpid());
    mkdir(d.c_str(), 0755);
    return d;
}

// Whether the segment a-b meets the box of half side h around c (slabs).
inline bool PlayerSegmentHitsBox(const CVector &a, const CVector &b, const CVector &c, float h) {
    const float A[3] = {a.x, a.y, a.z}, B[3] = {b.x, b.y, b.z}, C[3] = {c.x, c.y, c.z};
    float t0 = 0.0f, t1 = 1.0f;
    for (int k = 0; k < 3; k++) {
        const float d = B[k] - A[k], lo = C[k] - h, hi = C[k] + h;
        if (std::fabs(d) < 1e-6f) {
            if (A[k] < lo || A[k] > hi) return false;
            continue;
        }
        float u = (lo - A[k]) / d, v = (hi - A[k]) / d;
        if (u > v) std::swap(u, v);
        if (u > t0) t0 = u;
        if (v < t1) t1 = v;
        if (t0 > t1) return false;
    }
    return true;
}

inline float PlayerShotLuma(const PlayerShot &s, int x, int y) {
    const unsigned char *p = &s.rgb[((size_t)y * s.w + x) * 3];
    return (p[0] + p[1] + p[2]) / 3.0f;
}

// Mean luma of the 5 x 5 patch round the screen point of world point X in a
// shot of the current view (the frame's own projection); -1 off screen.
inline float PlayerShotPatchLuma(const PlayerShot &s, const CVector &X) {
    Render.LoadViewMatrix(MVIEW);
    const CVector p = FrameProjectNoWorld(X);
    const int cx = (int)p.x, cy = (int)p.y;
    if (cx < 3 || cy < 3 || cx >= s.w - 3 || cy >= s.h - 3) return -1.0f;
    float sum = 0;
    for (int y = cy - 2; y <= cy + 2; y++)
        for (int x = cx - 2; x <= cx + 2; x++) sum += PlayerShotLuma(s, x, y);
    return sum / 25.0f;
}

// Mean red, green and blue of the 5 x 5 patch round the screen point of
// world point X in a shot of the current view; false off screen.
inline bool PlayerShotPatchColour(const PlayerShot &s, const CVector &X, float rgb[3]) {
    Render.LoadViewMatrix(MVIEW);
    const CVector p = FrameProjectNoWorld(X);
    const int cx = (int)p.x, cy = (int)p.y;
    if (s.rgb.empty() || cx < 3 || cy < 3 || cx >= s.w - 3 || cy >= s.h - 3) return false;
    rgb[0] = rgb[1] = rgb[2] = 0;
    for (int y = cy - 2; y <= cy + 2; y++)
        for (int x = cx - 2; x <= cx + 2; x++)
            for (int c = 0; c < 3; c++) rgb[c] += s.rgb[((size_t)y * s.w + x) * 3 + c] / 25.0f;
    return true;
}

// A floor point of a shadow test on screen, and the light whose shadow
// holds it (-1: outside every shadow).
struct PlayerShadowSample {
    int x, y;
    int light;
};

// Mean luma per light of the points inside each shadow, in a frame with the
// caster and one without, and how many points outside every shadow differ.
struct PlayerShadowMeans {
    static const int kLights = 3;
    double with[kLights] = {0, 0, 0}, without[kLights] = {0, 0, 0};
    int changedOutside = 0;
};
inline PlayerShadowMeans PlayerShadowMeansOf(const std::vector<PlayerShadowSample> &samples, const PlayerShot &with,
                                             const PlayerShot &without) {
    PlayerShadowMeans m;
    int inside[PlayerShadowMeans::kLights] = {0, 0, 0};
    for (const PlayerShadowSample &p : samples) {
        const float a = PlayerShotLuma(with, p.x, p.y), b = PlayerShotLuma(without, p.x, p.y);
        if (p.light >= 0 && p.light < PlayerShadowMeans::kLights) {
            m.with[p.light] += a;
            m.without[p.light] += b;
            inside[p.light]++;
        } else {
            m.changedOutside += std::fabs(a - b) > 6.0f;
        }
    }
    for (int k = 0; k < PlayerShadowMeans::kLights; k++)
        if (inside[k] > 0) {
            m.with[k] /= inside[k];
            m.without[k] /= inside[k];
        }
    return m;
}

// The next frame of the player started in this process, as the player's
// --screenshot-at writes it (the PNG at png, read back and removed); `frame`
// draws it (the frame alone by default).
inline PlayerShot PlayerNextFrame(const std::string &dir, void (*frame)() = Rendu) {
    const std::string png = dir + "/frame.png";
    unlink(png.c_str());
    PlayerShotCount = 1;
    PlayerShotFrame[0] = PlayerFrameCount + 1;
    snprintf(PlayerShotFile[0], sizeof(PlayerShotFile[0]), "%s", png.c_str());
    frame();
    PlayerShotCount = 0;
    return ReadPlayerShot(png);
}

// The player started in-process on a written scene, alone (no network
// peer) and with none of the hooks a test program may have left set: what
// the start-up installs is all there is. The animation player's switches
// ("setParam") keep their values from one scene to the next, so they are
// set to the values a new player process starts with, whatever an earlier
// test left (one without the environment sphere took it out of every later
// glow image).
inline bool PlayerStartUpAlone(const std::string &path) {
    NetOffline = true;
    for (const EngineHook *h = kEngineHooks; h->name; h++) h->clear();
    FrameHooks = FramePhaseHooks{};
    TAG_ANIM_DRAWENV = TAG_ANIM_SHOWINFOS = TAG_ANIM_SHOWGRID = TAG_ANIM_LIGHTS = TAG_ANIM_OBJINFOS = 1;
    TAG_ANIM_EXECUTESCRIPT = TAG_ANIM_SINGLE = 1;
    TAG_ANIM_CAMERA = 0;
    return PlayerStartUp(path.c_str());
}

// The end of a PlayerStartUpAlone test on a scene the test keeps: shadows
// off again, the player shut down, the window closed, the test's folder
// removed.
inline void PlayerShutDownKeepingScene(const std::string &dir) {
    STENCILSHADOW_MANIA = 0;
    PlayerShutDown();
    NetOffline = false;
    CloseTestWindow();
    rmdir(dir.c_str());
}

// The end of a PlayerStartUpAlone test: the same, and the scene file the
// test wrote removed first.
inline void PlayerShutDownAlone(const std::string &dir, const std::string &path) {
    unlink(path.c_str());
    PlayerShutDownKeepingScene(dir);
}

// The window is closed once every test has run, so that no driver thread
// outlives the test program.
struct PlayerWindowCloser : ::testing::Environment {
    void TearDown() override {
        if (PlatformWindowIsOpen()) CloseTestWindow();
    }
};
static ::testing::Environment *const player_window_closer =
    ::testing::AddGlobalTestEnvironment(new PlayerWindowCloser);
