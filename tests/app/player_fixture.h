// The player's start-up for the tests that draw: a real OpenGL window
// (SDL's offscreen driver without a display) and MAIN_INIT once per test
// program, then the pixels of renderer textures and of the window.
#pragma once

#include "app/background.h"
#include "app/main_init.h"
#include "render/3d_api_base.h"
#include "render/texture.h"
#include "tests/render/gl_test_window.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <vector>

// Opens the window and runs MAIN_INIT the first time; true when both
// succeeded.
inline bool PlayerStarted() {
    static int state = 0;  // 0 not tried, 1 ready, -1 failed
    if (state == 0) {
        state = -1;
        if (OpenTestWindow(320, 200)) {
            ENVLoadTexture2(0, 0, &ptr_enviro, &ptr_enviro_glow);
            RandomTexture();
            if (MAIN_INIT()) state = 1;
        }
    }
    return state == 1;
}

// The lighter start for the tests that draw but need no scene effects: the
// window, the video start-up and the built-in textures of group "USEFULL"
// (MAIN_INIT's steps 10 and 13).
inline bool RendererStarted() {
    static int state = 0;
    if (state == 0) {
        state = -1;
        if (OpenTestWindow(320, 200) && Render.InitVideoWindowed(WX, WY, 3)) {
            RandomTexture();
            CreateUsefulTextures();
            Render.InitViewport();
            state = 1;
        }
    }
    return state == 1;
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

// One pixel of the window's back buffer, (x, y) from the bottom-left.
inline void WindowPixel(int x, int y, unsigned char out[4]) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, PlatformWindowFramebuffer());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, out);
}
