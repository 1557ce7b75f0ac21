// The renderer on a small window, for the anim suites that draw or make
// textures: opened once per suite, closed after it.
#pragma once

#include "render/3d_api_base.h"
#include "tests/render/gl_test_window.h"

inline bool OpenAnimWindow() { return OpenTestWindow(64, 64) && Render.InitVideoWindowed(WX, WY, 32) == 1; }

inline void CloseAnimWindow() {
    Render.FreeVideo();
    CloseTestWindow();
}
