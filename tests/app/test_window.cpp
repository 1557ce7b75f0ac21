// The window opened for real (offscreen Mesa when there is no display).
#include "app/shell.h"
#include "platform/input.h"
#include "platform/platform.h"

#include <SDL2/SDL.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>

namespace {

TEST(Window, OpensCompatibilityContextAndClearsGrey) {
    windowed = 1;
    LOWRESOLUTION = 0;
    int w = 320, h = 200;
    OpenWindowC(0, 0, &w, &h, 1);
    ASSERT_TRUE(PlatformWindowIsOpen());
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 200);
    GetWindowSizeC(&WX, &WY);
    EXPECT_EQ(WX, 320);

    GLint depth = 0, stencil = 0;
    glGetIntegerv(GL_DEPTH_BITS, &depth);
    glGetIntegerv(GL_STENCIL_BITS, &stencil);
    EXPECT_GE(depth, 24);
    EXPECT_GE(stencil, 8);
    // Client-memory arrays and the texture environment need the
    // compatibility profile.
    GLint mask = 0;
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &mask);
    EXPECT_FALSE(mask & GL_CONTEXT_CORE_PROFILE_BIT);

    ClearWindowGrey();
    unsigned char px[4] = {0, 0, 0, 0};
    glReadPixels(10, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    EXPECT_NEAR(px[0], 209, 1);  // 0.82 x 255
    EXPECT_NEAR(px[1], 209, 1);
    EXPECT_NEAR(px[2], 209, 1);
    EXPECT_EQ(px[3], 255);
    SwapBufferC();
    PlatformCloseWindow();
}

TEST(Window, LowResolutionDrawsToHalfSizeSurface) {
    windowed = 0;
    LOWRESOLUTION = 1;
    int w = 0, h = 0;
    OpenWindowC(0, 0, &w, &h, 0);
    ASSERT_TRUE(PlatformWindowIsOpen());
    EXPECT_EQ(w, SCREEN_X_FULLSCREEN / 2);
    EXPECT_EQ(h, SCREEN_Y_FULLSCREEN / 2);
    EXPECT_NE(PlatformWindowFramebuffer(), 0u);
    WX = w;
    WY = h;
    ClearWindowGrey();
    unsigned char px[4] = {0, 0, 0, 0};
    glReadPixels(w - 1, h - 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    EXPECT_NEAR(px[0], 209, 1);

    // A fullscreen start fades in over the next five presents.
    EXPECT_EQ(fadefullscreen, 0.0);
    for (int i = 0; i < 4; i++) {
        SwapBufferC();
        EXPECT_GT(fadefullscreen, 0.0) << i;
    }
    SwapBufferC();
    EXPECT_EQ(fadefullscreen, -1.0);
    PlatformCloseWindow();
    windowed = 1;
    LOWRESOLUTION = 0;
}

// The scene writer's own window: windowed at the asked size, which becomes
// the player's window size; the screen's size is the main display's mode;
// a present shows the frame drawn; a pointer warp lands on the drawing
// surface point asked for.
TEST(Window, WindowOfSizeScreenSizePresentAndPointerWarp) {
    ASSERT_TRUE(OpenWindowOfSize(200, 120));
    EXPECT_EQ(windowed, 1);
    EXPECT_EQ(LOWRESOLUTION, 0);
    EXPECT_EQ(WX, 200);
    EXPECT_EQ(WY, 120);
    int w = 0, h = 0;
    GetWindowSizeC(&w, &h);
    EXPECT_EQ(w, 200);
    EXPECT_EQ(h, 120);

    SDL_DisplayMode mode;
    ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &mode), 0) << SDL_GetError();
    GetFullScreenDimensionsC(&w, &h);
    EXPECT_EQ(w, mode.w);
    EXPECT_EQ(h, mode.h);
    EXPECT_GT(w, 0);

    // The front buffer after a present holds what was drawn before it.
    glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    SwapBuffers();
    glReadBuffer(GL_FRONT);
    unsigned char px[4] = {0, 0, 0, 0};
    glReadPixels(5, 5, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    glReadBuffer(GL_BACK);
    EXPECT_EQ(px[0], 0);
    EXPECT_EQ(px[1], 255);

    SetMousePositionC(70, 40);
    ReadEvents();
    int mx = 0, my = 0;
    SDL_GetMouseState(&mx, &my);
    EXPECT_EQ(mx, 70);
    EXPECT_EQ(my, 40);
    PlatformCloseWindow();
}

} // namespace
