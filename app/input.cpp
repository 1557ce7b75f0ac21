#include "app/input.h"

#include "app/prog.h"
#include "app/shell.h"
#include "platform/platform.h"

#include <epoxy/gl.h>

#include <cstring>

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

double prevdt;
float old_dt = 1.0f;

namespace {

// Hands the engine's state to the shell before its events are handled.
void PrePoll(bool always_copy_left) {
    memcpy(MyUI.keys, TabKeys, sizeof(TabKeys));
    // While left Control turns the left button into the right one, the
    // published buttons do not mirror the shell's: copying them back would
    // leave the right button stuck down once Control is released.
    if (always_copy_left || TabKeys[332] == 0) {
        MyUI.left = Bouton[0];
        MyUI.right = Bouton[1];
    }
    MyUI.key_down = KeyDown;
    MyUI.key_up = KeyUp;
    MyUI.wheel = 0;
}

void Publish() {
    GetWindowSizeC(&WX, &WY);
    xMouse = MyUI.mouse_x;
    yMouse = MyUI.mouse_y;
    memcpy(TabKeys, MyUI.keys, sizeof(TabKeys));
    Capital = MyUI.caps_lock;
    LastKeyDown = MyUI.last_key;
    KeyDown = MyUI.key_down;
    KeyUp = MyUI.key_up;
    WHEEL = MyUI.wheel;
    // Control + click is a right click.
    if (TabKeys[332]) {
        Bouton[0] = 0;
        Bouton[1] = MyUI.left;
    } else {
        Bouton[0] = MyUI.left;
        Bouton[1] = MyUI.right;
    }
}

} // namespace

void ClearWindowGrey() {
    glBindFramebuffer(GL_FRAMEBUFFER, PlatformWindowFramebuffer());
    glViewport(0, 0, WX, WY);
    glClearColor(0.82f, 0.82f, 0.82f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

int ReadEvents() {
    PrePoll(false);
    PollDeviceC();
    Publish();
    if (ShellTerminate) return 0;
    return TabKeys[27] == 0 ? 1 : 0;
}

void AppRun() {
    memset(TabKeys, 0, sizeof(TabKeys));
    memset(MyUI.keys, 0, sizeof(MyUI.keys));
    PrePoll(true);
    PollDeviceC();
    Publish();
    ClearWindowGrey();
    SwapBufferC();
    ReadEvents();
    GAMES_PROGRAMME_PRINCIPAL();
    FadeC();
}

void WarpMouse(int x, int y) {
    if (LOWRESOLUTION && WX > 0 && WY > 0)
        SetMousePositionC(x * SCREEN_X_FULLSCREEN / WX, y * SCREEN_Y_FULLSCREEN / WY);
    else
        SetMousePositionC(x, y);
    MyUI.mouse_x = x;
    MyUI.mouse_y = y;
    xMouse = x;
    yMouse = y;
}

void TimeInit() { prevdt = PlatformNow(); }

float TimeGet() {
    double t = PlatformNow();
    float raw = (float)((t - prevdt) * 59.9999880000024);
    prevdt = t;
    old_dt = 0.8f * raw + 0.2f * old_dt;
    return old_dt;
}

double getRealTime() { return PlatformNow(); }

void str_c(char *text) {
    for (char *p = text; *p; p++) {
        if (*p == 13 || *p == 10) {
            *p = 0;
            break;
        }
    }
}

void str_parse_slash(char *path) {
    for (char *p = path; *p; p++)
        if (*p == '\\') *p = '/';
}

void SwapBuffers() { SwapBufferC(); }
