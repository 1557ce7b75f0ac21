// The window-system layer of the player: one window with its OpenGL context,
// the event queue turned into neutral events, display gamma, pointer warping,
// screen size, the application folder and the clock. Everything above it sees
// only these functions; no SDL type crosses this line.
#pragma once

#include <cstdint>

// Hardware key codes of the modifier keys and of the dead key, as the shell's
// key translation expects them (the Apple virtual key codes).
enum PlatformHardwareKey {
    HWKEY_NONE = -1,
    HWKEY_DEADKEY = 33,        // the key right of P
    HWKEY_RIGHT_COMMAND = 54,
    HWKEY_LEFT_COMMAND = 55,
    HWKEY_LEFT_SHIFT = 56,
    HWKEY_CAPS_LOCK = 57,
    HWKEY_LEFT_OPTION = 58,
    HWKEY_LEFT_CONTROL = 59,
    HWKEY_RIGHT_SHIFT = 60,
    HWKEY_RIGHT_OPTION = 61,
    HWKEY_RIGHT_CONTROL = 62,
};

// Function-key characters, in the range 0xF700-0xF7FF that the key
// translation maps to codes 256-511.
enum PlatformFunctionChar {
    FKEY_UP = 0xF700,
    FKEY_DOWN = 0xF701,
    FKEY_LEFT = 0xF702,
    FKEY_RIGHT = 0xF703,
    FKEY_F1 = 0xF704,          // F1 to F35 follow in order
    FKEY_INSERT = 0xF727,
    FKEY_DELETE = 0xF728,      // forward delete
    FKEY_HOME = 0xF729,
    FKEY_BEGIN = 0xF72A,
    FKEY_END = 0xF72B,
    FKEY_PAGE_UP = 0xF72C,
    FKEY_PAGE_DOWN = 0xF72D,
};

enum PlatformEventType {
    PEV_NONE = 0,
    PEV_KEY_DOWN,        // a key press (also sent for auto-repeat)
    PEV_KEY_UP,          // a key release
    PEV_MODIFIER,        // a modifier changed: toggles the entry of hwkey
    PEV_MOUSE_MOVE,      // x, y: pointer in window pixels, y from the top
    PEV_BUTTON_DOWN,     // button: 0 left, 1 right, 2 middle
    PEV_BUTTON_UP,
    PEV_WHEEL,           // wheel_dy: vertical delta, positive when scrolled up
    PEV_CLOSE,           // the window is closing: the application terminates
};

// One input event in a form that does not depend on the window system.
struct PlatformEvent {
    int type = PEV_NONE;
    int hwkey = HWKEY_NONE;
    // Characters of the key ignoring modifiers, as UTF-16 units; function keys
    // give their 0xF7xx character, keypad Enter gives 3.
    uint16_t chars[4] = {0, 0, 0, 0};
    int nchars = 0;
    int x = 0, y = 0;
    int button = 0;
    float wheel_dy = 0.0f;
};

struct PlatformWindowSpec {
    int x = 0, y = 0;          // content origin on the screen (windowed)
    int width = 0, height = 0; // content size in screen points
    bool fullscreen = false;
    // When both are > 0, drawing goes to a backing surface of this size that
    // is scaled up to the window when presented (the low-resolution mode).
    int backing_width = 0, backing_height = 0;
};

// Main screen frame; false (and zeros) when there is no screen.
bool PlatformScreenSize(int *w, int *h);
// Main screen density in pixels per inch; false when the display does not say.
bool PlatformScreenDPI(float *hdpi, float *vdpi);

// Opens the one window with a compatibility-profile OpenGL context (depth 24,
// stencil 8, double buffered) and makes the context current.
bool PlatformOpenWindow(const PlatformWindowSpec &spec);
bool PlatformWindowIsOpen();
void PlatformCloseWindow();
// A number that changes with every OpenGL context made (0 before the first):
// objects made on one context are not names of the next.
unsigned PlatformContextSerial();
// Drawing-surface size in pixels: the backing surface in the low-resolution
// mode, the window's drawable otherwise; zeros before the window exists.
void PlatformDrawableSize(int *w, int *h);
// The framebuffer that stands for "the window": 0, or the backing surface's.
unsigned PlatformWindowFramebuffer();
// Presents the back buffer (scaling the backing surface up first).
void PlatformSwap();
// 1 waits for the display refresh at each present.
void PlatformSetSwapInterval(int interval);
void PlatformRaiseWindow();

// Takes the next pending event without waiting; false when none is left.
// Injected events come first, in the order they were injected.
bool PlatformPollEvent(PlatformEvent *ev);
// From any thread: true when the window system has asked the window to close,
// or Escape was pressed in it, while the main thread has read no events for
// `idle_seconds` (a scene script holds it); the request is then taken, so it
// is seen once, and `by_escape` (when given) tells which it was. False where
// the window system cannot be read from another thread (offscreen).
bool PlatformCloseAskedWhileIdle(double idle_seconds, bool *by_escape = nullptr);
// Queues a synthetic event (automation and tests); false when the queue of
// 256 events is full.
bool PlatformInjectEvent(const PlatformEvent &ev);

// The display's gamma transfer formula: for each of red, green, blue the
// triple (min, max, gamma). False where the display has no gamma control.
bool PlatformGetGammaFormula(float formula[9]);
bool PlatformSetGammaFormula(const float formula[9]);
void PlatformRestoreGamma();

// Moves the pointer to window point (x, y).
void PlatformWarpMouse(int x, int y);

// The folder that holds the running executable (no trailing slash); false
// when it cannot be found.
bool PlatformApplicationFolder(char *out, int size);

// Monotonic clock in seconds.
double PlatformNow();
// Tests replace the clock; nullptr restores the real one.
void PlatformSetClock(double (*clock)());

void PlatformSleepMicroseconds(int us);
