/*
 * Defines the shared input and window state, and builds the smoothed frame time and pointer
 * warping on the platform layer.
 */
#include "platform/input.h"

#include "platform/platform.h"

UIRecord MyUI;

int32_t TabKeys[512];
int32_t Bouton[2];
int32_t xMouse, yMouse;
int32_t WHEEL;
uint8_t KeyDown;
uint8_t KeyUp;
uint8_t KeyDownPass;
int32_t timelapse[512];
int32_t LastKeyDown = -1;
uint8_t Capital;
int32_t DOUBLECLIC = 0;
int32_t TOGGLE_ONINTERAC = 1;

int32_t windowed = 1;
int32_t WX = 1024, WY = 768;
int32_t LOWRESOLUTION = 0;
int32_t dim[2] = {0, 0};
int32_t SCREEN_X_FULLSCREEN = 0, SCREEN_Y_FULLSCREEN = 0;
int32_t SCREEN_WOX_4K = 0;
float Inches_w = 1.0f, Inches_h = 1.0f, Inches = 15.6f;
float DesktopScale = 1.0f;

double prevdt;
float old_dt = 1.0f;

// Must run before the first TimeGet, which would otherwise measure from clock zero.
void TimeInit() { prevdt = PlatformNow(); }

float TimeGet() {
    double t = PlatformNow();
    // A 1/30 s frame gives about 2; with old_dt at 1 the result is 1.8.
    float raw = (float)((t - prevdt) * 59.9999880000024);
    prevdt = t;
    old_dt = 0.8f * raw + 0.2f * old_dt;
    return old_dt;
}

double getRealTime() { return PlatformNow(); }

void WarpMouse(int x, int y) {
    // Multiplying before dividing keeps integer precision: x 512 with WX 1024 on a 1920 screen
    // gives 960.
    if (LOWRESOLUTION && WX > 0 && WY > 0)
        PlatformWarpMouse(x * SCREEN_X_FULLSCREEN / WX, y * SCREEN_Y_FULLSCREEN / WY);
    else
        PlatformWarpMouse(x, y);
    // Pending and published positions both stay in unscaled coordinates.
    MyUI.mouse_x = x;
    MyUI.mouse_y = y;
    xMouse = x;
    yMouse = y;
}
