#include "app/shell.h"

#include "app/prog.h"
#include "app/stop_requests.h"
#include "platform/input.h"
#include "platform/platform.h"

#include <epoxy/gl.h>

#include <cstring>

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
    if (StopRequested() || ShellTerminate) return 0;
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

void SwapBuffers() { SwapBufferC(); }
