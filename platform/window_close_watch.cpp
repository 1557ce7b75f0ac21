#include "platform/window_close_watch.h"

#include "platform/platform.h"

#include <SDL2/SDL_syswm.h>

#include <atomic>
#include <chrono>
#include <mutex>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>
#include <X11/keysym.h>
// The display's lock functions (lock_fns): set on every connection opened
// once Xlib is thread-safe, which libX11 1.8 and later are from their load on.
#include <X11/Xlibint.h>
#endif

namespace {

double NowSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Seconds on the steady clock of the main thread's last event read.
std::atomic<double> last_read{0.0};

#if defined(SDL_VIDEO_DRIVER_X11)
// The X11 window being watched; guarded by watch_mutex, so that the
// connection is never used while the window goes.
struct X11Watch {
    Display *display = nullptr;
    Window window = 0;
    Atom protocols = 0;
    Atom delete_window = 0;
    unsigned escape_keycode = 0;  // the Escape key's code on this display, 0 when none
};
std::mutex watch_mutex;
X11Watch watch;  // under watch_mutex

// The window manager's close request (WM_PROTOCOLS carrying WM_DELETE_WINDOW)
// or a press of Escape in the window: the two ways a user quits. The key is
// told by its code alone: a predicate runs with the display locked and may
// not ask the server anything.
Bool IsQuitRequest(Display *, XEvent *ev, XPointer arg) {
    const X11Watch *w = reinterpret_cast<const X11Watch *>(arg);
    if (ev->type == KeyPress)
        return ev->xkey.window == w->window && w->escape_keycode != 0 && ev->xkey.keycode == w->escape_keycode;
    return ev->type == ClientMessage && ev->xclient.window == w->window &&
           ev->xclient.message_type == w->protocols && ev->xclient.format == 32 &&
           static_cast<Atom>(ev->xclient.data.l[0]) == w->delete_window;
}
#endif

}  // namespace

void CloseWatchWindowOpened(SDL_Window *window) {
    last_read.store(NowSeconds());
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    // A connection without locks must not be used from a second thread.
    if (!info.info.x11.display || !info.info.x11.display->lock_fns) return;
    std::lock_guard<std::mutex> lock(watch_mutex);
    watch.display = info.info.x11.display;
    watch.window = info.info.x11.window;
    watch.protocols = XInternAtom(watch.display, "WM_PROTOCOLS", False);
    watch.delete_window = XInternAtom(watch.display, "WM_DELETE_WINDOW", False);
    watch.escape_keycode = XKeysymToKeycode(watch.display, XK_Escape);
#else
    (void)window;
#endif
}

void CloseWatchWindowClosing() {
#if defined(SDL_VIDEO_DRIVER_X11)
    std::lock_guard<std::mutex> lock(watch_mutex);
    watch = X11Watch();
#endif
}

void CloseWatchEventsRead() { last_read.store(NowSeconds(), std::memory_order_relaxed); }

double CloseWatchLastRead() { return last_read.load(std::memory_order_relaxed); }

bool PlatformCloseAskedWhileIdle(double idle_seconds, bool *by_escape) {
    if (by_escape) *by_escape = false;
    // While the main thread reads its events the request is its own to see.
    if (NowSeconds() - last_read.load(std::memory_order_relaxed) < idle_seconds) return false;
#if defined(SDL_VIDEO_DRIVER_X11)
    std::lock_guard<std::mutex> lock(watch_mutex);
    if (!watch.display) return false;
    // Takes only the quit request off the connection's queue; every other
    // event stays for the main thread, in its order.
    XEvent ev;
    if (XCheckIfEvent(watch.display, &ev, IsQuitRequest, reinterpret_cast<XPointer>(&watch)) != True) return false;
    if (by_escape) *by_escape = ev.type == KeyPress;
    return true;
#else
    return false;
#endif
}
