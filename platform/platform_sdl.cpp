// The window-system layer over SDL2 and libepoxy.
#include "platform/platform.h"

#include "platform/window_close_watch.h"

#include <SDL2/SDL.h>
#include <epoxy/gl.h>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace {

SDL_Window *g_window = nullptr;
SDL_GLContext g_context = nullptr;
unsigned g_context_serial = 0;
bool g_video_started = false;

// Backing surface of the low-resolution mode.
GLuint g_backing_fbo = 0;
GLuint g_backing_color = 0;
GLuint g_backing_depth = 0;
int g_backing_w = 0, g_backing_h = 0;

bool g_gamma_saved = false;
Uint16 g_saved_ramp[3][256];

double (*g_clock)() = nullptr;

PlatformEvent g_injected[256];
int g_injected_head = 0, g_injected_count = 0;

bool StartVideo() {
    if (g_video_started) return true;
    // Mesa runs the OpenGL commands on a thread of its own when asked before
    // its driver starts: the frame's draws then cost the main thread only
    // their recording. A value the user set is kept ("false" turns it off);
    // other drivers ignore the name.
    setenv("mesa_glthread", "true", 0);
    // Mesa announces every option set through the environment on the
    // standard error unless its messages are silenced; it has nothing else
    // to say in a release build.
    setenv("MESA_DEBUG", "silent", 0);
    // With no display at all the offscreen driver is the one that works; the
    // others would first print their own failures (Wayland's complains of
    // XDG_RUNTIME_DIR).
    if (!getenv("SDL_VIDEODRIVER") && !getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY"))
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        // No display server: fall back to the offscreen driver, which still
        // gives a real OpenGL context through EGL.
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            fprintf(stderr, "video start-up failed: %s\n", SDL_GetError());
            return false;
        }
    }
    // Keep the OpenGL library loaded for the whole run, so that closing the
    // window does not unload the driver.
    SDL_GL_LoadLibrary(nullptr);
    g_video_started = true;
    return true;
}

void DestroyBacking() {
    if (g_backing_fbo) glDeleteFramebuffers(1, &g_backing_fbo);
    if (g_backing_color) glDeleteRenderbuffers(1, &g_backing_color);
    if (g_backing_depth) glDeleteRenderbuffers(1, &g_backing_depth);
    g_backing_fbo = g_backing_color = g_backing_depth = 0;
    g_backing_w = g_backing_h = 0;
}

bool CreateBacking(int w, int h) {
    glGenFramebuffers(1, &g_backing_fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, g_backing_fbo);
    glGenRenderbuffers(1, &g_backing_color);
    glBindRenderbuffer(GL_RENDERBUFFER, g_backing_color);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, g_backing_color);
    glGenRenderbuffers(1, &g_backing_depth);
    glBindRenderbuffer(GL_RENDERBUFFER, g_backing_depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, g_backing_depth);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        DestroyBacking();
        return false;
    }
    g_backing_w = w;
    g_backing_h = h;
    return true;
}

// Characters of a key ignoring modifiers, in the form the key translation
// reads: Latin-1 and Unicode characters as they are, function keys as their
// 0xF7xx character, Backspace as 127 and keypad Enter as 3.
int KeyChars(const SDL_Keysym &ks, uint16_t *out) {
    SDL_Keycode k = ks.sym;
    int c = -1;
    switch (k) {
    case SDLK_BACKSPACE: c = 127; break;
    case SDLK_DELETE: c = FKEY_DELETE; break;
    case SDLK_RETURN: c = 13; break;
    case SDLK_TAB: c = 9; break;
    case SDLK_ESCAPE: c = 27; break;
    case SDLK_KP_ENTER: c = 3; break;
    case SDLK_KP_0: c = '0'; break;
    case SDLK_KP_1: c = '1'; break;
    case SDLK_KP_2: c = '2'; break;
    case SDLK_KP_3: c = '3'; break;
    case SDLK_KP_4: c = '4'; break;
    case SDLK_KP_5: c = '5'; break;
    case SDLK_KP_6: c = '6'; break;
    case SDLK_KP_7: c = '7'; break;
    case SDLK_KP_8: c = '8'; break;
    case SDLK_KP_9: c = '9'; break;
    case SDLK_KP_PERIOD: c = '.'; break;
    case SDLK_KP_DIVIDE: c = '/'; break;
    case SDLK_KP_MULTIPLY: c = '*'; break;
    case SDLK_KP_MINUS: c = '-'; break;
    case SDLK_KP_PLUS: c = '+'; break;
    case SDLK_KP_EQUALS: c = '='; break;
    case SDLK_UP: c = FKEY_UP; break;
    case SDLK_DOWN: c = FKEY_DOWN; break;
    case SDLK_LEFT: c = FKEY_LEFT; break;
    case SDLK_RIGHT: c = FKEY_RIGHT; break;
    case SDLK_INSERT: c = FKEY_INSERT; break;
    case SDLK_HOME: c = FKEY_HOME; break;
    case SDLK_END: c = FKEY_END; break;
    case SDLK_PAGEUP: c = FKEY_PAGE_UP; break;
    case SDLK_PAGEDOWN: c = FKEY_PAGE_DOWN; break;
    default:
        if (k >= SDLK_F1 && k <= SDLK_F12) c = FKEY_F1 + (k - SDLK_F1);
        else if (k >= SDLK_F13 && k <= SDLK_F24) c = FKEY_F1 + 12 + (k - SDLK_F13);
        else if (k > 0 && k < 0x10000 && !(k & SDLK_SCANCODE_MASK)) c = k;
        break;
    }
    // The dead key produces no character of its own.
    if (ks.scancode == SDL_SCANCODE_LEFTBRACKET && (k == SDLK_CARET || k == 0)) c = -1;
    if (c <= 0) return 0;
    out[0] = (uint16_t)c;
    return 1;
}

int ModifierHardwareKey(SDL_Scancode sc) {
    switch (sc) {
    case SDL_SCANCODE_RGUI: return HWKEY_RIGHT_COMMAND;
    case SDL_SCANCODE_LGUI: return HWKEY_LEFT_COMMAND;
    case SDL_SCANCODE_LSHIFT: return HWKEY_LEFT_SHIFT;
    case SDL_SCANCODE_CAPSLOCK: return HWKEY_CAPS_LOCK;
    case SDL_SCANCODE_LALT: return HWKEY_LEFT_OPTION;
    case SDL_SCANCODE_LCTRL: return HWKEY_LEFT_CONTROL;
    case SDL_SCANCODE_RSHIFT: return HWKEY_RIGHT_SHIFT;
    case SDL_SCANCODE_RALT: return HWKEY_RIGHT_OPTION;
    case SDL_SCANCODE_RCTRL: return HWKEY_RIGHT_CONTROL;
    default: return HWKEY_NONE;
    }
}

} // namespace

bool PlatformScreenSize(int *w, int *h) {
    *w = *h = 0;
    if (!StartVideo()) return false;
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return false;
    *w = mode.w;
    *h = mode.h;
    return true;
}

bool PlatformScreenDPI(float *hdpi, float *vdpi) {
    if (!StartVideo()) return false;
    float d = 0, hd = 0, vd = 0;
    if (SDL_GetDisplayDPI(0, &d, &hd, &vd) != 0 || hd <= 0 || vd <= 0) return false;
    *hdpi = hd;
    *vdpi = vd;
    return true;
}

bool PlatformOpenWindow(const PlatformWindowSpec &spec) {
    if (!StartVideo()) return false;
    if (g_window) PlatformCloseWindow();
    // An OpenGL 4.5 compatibility context: the GLSL the translator writes
    // uses the fixed-function inputs and outputs next to modern features.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN;
    int x = spec.x, y = spec.y;
    if (spec.fullscreen) {
        flags |= SDL_WINDOW_BORDERLESS | SDL_WINDOW_FULLSCREEN_DESKTOP;
        x = y = 0;
    } else {
        flags |= SDL_WINDOW_RESIZABLE;
    }
    int w = spec.width > 0 ? spec.width : 1;
    int h = spec.height > 0 ? spec.height : 1;
    g_window = SDL_CreateWindow("Player", x, y, w, h, flags);
    if (!g_window) {
        fprintf(stderr, "window creation failed: %s\n", SDL_GetError());
        return false;
    }
    g_context = SDL_GL_CreateContext(g_window);
    if (!g_context) {
        // A driver without OpenGL 4.5 compatibility: its default context.
        fprintf(stderr, "OpenGL 4.5 compatibility context unavailable (%s); trying the default context\n",
                SDL_GetError());
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 0);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, 0);
        g_context = SDL_GL_CreateContext(g_window);
    }
    if (!g_context) {
        fprintf(stderr, "OpenGL context creation failed: %s\n", SDL_GetError());
        SDL_DestroyWindow(g_window);
        g_window = nullptr;
        return false;
    }
    SDL_GL_MakeCurrent(g_window, g_context);
    g_context_serial++;
    CloseWatchWindowOpened(g_window);
    g_gamma_saved = SDL_GetWindowGammaRamp(g_window, g_saved_ramp[0], g_saved_ramp[1], g_saved_ramp[2]) == 0;
    if (spec.backing_width > 0 && spec.backing_height > 0) {
        if (!CreateBacking(spec.backing_width, spec.backing_height))
            fprintf(stderr, "low-resolution backing surface unavailable; drawing at full size\n");
    }
    return true;
}

bool PlatformWindowIsOpen() { return g_window != nullptr; }

unsigned PlatformContextSerial() { return g_context_serial; }

void PlatformCloseWindow() {
    if (!g_window) return;
    CloseWatchWindowClosing();
    DestroyBacking();
    SDL_GL_DeleteContext(g_context);
    SDL_DestroyWindow(g_window);
    g_context = nullptr;
    g_window = nullptr;
}

void PlatformDrawableSize(int *w, int *h) {
    *w = *h = 0;
    if (!g_window) return;
    if (g_backing_fbo) {
        *w = g_backing_w;
        *h = g_backing_h;
        return;
    }
    SDL_GL_GetDrawableSize(g_window, w, h);
}

unsigned PlatformWindowFramebuffer() { return g_backing_fbo; }

void PlatformSwap() {
    if (!g_window) return;
    if (g_backing_fbo) {
        int ww = 0, wh = 0;
        SDL_GL_GetDrawableSize(g_window, &ww, &wh);
        GLint bound = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, g_backing_fbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glBlitFramebuffer(0, 0, g_backing_w, g_backing_h, 0, 0, ww, wh, GL_COLOR_BUFFER_BIT, GL_LINEAR);
        SDL_GL_SwapWindow(g_window);
        glBindFramebuffer(GL_FRAMEBUFFER, (GLuint)bound);
        return;
    }
    SDL_GL_SwapWindow(g_window);
}

void PlatformSetSwapInterval(int interval) {
    if (g_window) SDL_GL_SetSwapInterval(interval);
}

void PlatformRaiseWindow() {
    if (g_window) SDL_RaiseWindow(g_window);
}

bool PlatformInjectEvent(const PlatformEvent &ev) {
    if (g_injected_count >= 256) return false;
    g_injected[(g_injected_head + g_injected_count) % 256] = ev;
    g_injected_count++;
    return true;
}

namespace {

// The next event of the queue, injected ones first.
bool NextEvent(PlatformEvent *ev) {
    if (g_injected_count > 0) {
        *ev = g_injected[g_injected_head];
        g_injected_head = (g_injected_head + 1) % 256;
        g_injected_count--;
        return true;
    }
    if (!g_video_started) return false;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        *ev = PlatformEvent();
        switch (e.type) {
        case SDL_QUIT:
            ev->type = PEV_CLOSE;
            return true;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
                ev->type = PEV_CLOSE;
                return true;
            }
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            int hw = ModifierHardwareKey(e.key.keysym.scancode);
            if (hw != HWKEY_NONE) {
                if (e.key.repeat) break;
                // Caps Lock reports a change of its state: once per press.
                if (hw == HWKEY_CAPS_LOCK && e.type == SDL_KEYUP) break;
                ev->type = PEV_MODIFIER;
                ev->hwkey = hw;
                return true;
            }
            ev->type = e.type == SDL_KEYDOWN ? PEV_KEY_DOWN : PEV_KEY_UP;
            if (e.key.keysym.scancode == SDL_SCANCODE_LEFTBRACKET) ev->hwkey = HWKEY_DEADKEY;
            ev->nchars = KeyChars(e.key.keysym, ev->chars);
            return true;
        }
        case SDL_MOUSEMOTION:
            ev->type = PEV_MOUSE_MOVE;
            ev->x = e.motion.x;
            ev->y = e.motion.y;
            return true;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            ev->type = e.type == SDL_MOUSEBUTTONDOWN ? PEV_BUTTON_DOWN : PEV_BUTTON_UP;
            ev->button = e.button.button == SDL_BUTTON_LEFT ? 0 : e.button.button == SDL_BUTTON_RIGHT ? 1 : 2;
            ev->x = e.button.x;
            ev->y = e.button.y;
            return true;
        case SDL_MOUSEWHEEL: {
            float dy = (float)e.wheel.y;
            if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) dy = -dy;
            ev->type = PEV_WHEEL;
            ev->wheel_dy = dy;
            return true;
        }
        default:
            break;
        }
    }
    return false;
}

// The main thread empties the queue in one go each frame: the time of the
// read is taken once, at the first call after the queue was last found
// empty, rather than once per event.
bool g_events_draining = false;  // main thread only

}  // namespace

bool PlatformPollEvent(PlatformEvent *ev) {
    if (!g_events_draining) {
        CloseWatchEventsRead();
        g_events_draining = true;
    }
    const bool got = NextEvent(ev);
    if (!got) g_events_draining = false;
    return got;
}

bool PlatformGetGammaFormula(float formula[9]) {
    if (!g_window || !g_gamma_saved) return false;
    for (int c = 0; c < 3; c++) {
        formula[c * 3 + 0] = 0.0f;
        formula[c * 3 + 1] = 1.0f;
        formula[c * 3 + 2] = 1.0f;
    }
    return true;
}

bool PlatformSetGammaFormula(const float formula[9]) {
    if (!g_window || !g_gamma_saved) return false;
    Uint16 ramp[3][256];
    for (int c = 0; c < 3; c++) {
        float lo = formula[c * 3 + 0], hi = formula[c * 3 + 1], g = formula[c * 3 + 2];
        for (int i = 0; i < 256; i++) {
            float v = lo + (hi - lo) * powf(i / 255.0f, g);
            if (v < 0) v = 0;
            if (v > 1) v = 1;
            ramp[c][i] = (Uint16)lrintf(v * 65535.0f);
        }
    }
    return SDL_SetWindowGammaRamp(g_window, ramp[0], ramp[1], ramp[2]) == 0;
}

void PlatformRestoreGamma() {
    if (g_window && g_gamma_saved)
        SDL_SetWindowGammaRamp(g_window, g_saved_ramp[0], g_saved_ramp[1], g_saved_ramp[2]);
}

void PlatformWarpMouse(int x, int y) {
    if (g_window) SDL_WarpMouseInWindow(g_window, x, y);
}

bool PlatformApplicationFolder(char *out, int size) {
    if (size <= 0) return false;
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0) return false;
    path[n] = 0;
    char *slash = strrchr(path, '/');
    if (!slash) return false;
    if (slash == path) slash[1] = 0;
    else *slash = 0;
    if ((int)strlen(path) >= size) return false;
    strcpy(out, path);
    return true;
}

double PlatformNow() {
    if (g_clock) return g_clock();
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

void PlatformSetClock(double (*clock)()) { g_clock = clock; }

void PlatformSleepMicroseconds(int us) {
    if (us > 0) usleep((useconds_t)us);
}
