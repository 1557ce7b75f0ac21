// The player's start-up for the tests that draw: a real OpenGL window
// (SDL's offscreen driver without a display) with the renderer and the
// built-in textures, once per test program and again after a test that
// closed the window (the whole MAIN_INIT, with its effect set and interface
// font, is run by bench_frame and the player), and the pixels of renderer
// textures.
#pragma once

#include "app/main_init.h"
#include "frame/background.h"
#include "render/3d_api_base.h"
#include "render/texture.h"
#include "tests/render/gl_test_window.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <string>
#include <unistd.h>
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

// The window is closed once every test has run, so that no driver thread
// outlives the test program.
struct PlayerWindowCloser : ::testing::Environment {
    void TearDown() override {
        if (PlatformWindowIsOpen()) CloseTestWindow();
    }
};
static ::testing::Environment *const player_window_closer =
    ::testing::AddGlobalTestEnvironment(new PlayerWindowCloser);
