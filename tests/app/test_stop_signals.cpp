// The player as a child process, stopped from outside: SIGTERM, SIGINT and a
// close of its window end it while its scene plays, and also while the scene
// script holds the main thread for good (an endless loop in OPEN or LOOP, a
// "threadJoin" on a thread that never ends), and a signal at any moment of
// its start-up ends it too. A player whose script leaves a thread running
// ends as cleanly as any other. Each child plays a scene of its own from a
// folder that holds the player (linked) and its data/player.conf.
// The window's close needs a real X server: those cases run under Xvfb and
// skip where it is not installed.
#include "app/demo_scenes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

namespace fs = std::filesystem;

// The script marks the moment it reaches the place where it stays: the
// folder "stuck" beside the scene.
const char kStopInOpen[] = "int spins;\nvoid OPEN()\n{\n  mkdir($stuck$);\n  while (1)\n  {\n    spins = spins + 1;\n  }\n}\n"
                           "void LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n";
const char kStopInLoop[] = "int spins;\nvoid OPEN()\n{\n}\nvoid LOOP()\n{\n  mkdir($stuck$);\n  while (1)\n  {\n"
                           "    spins = spins + 1;\n  }\n}\nvoid CLOSE()\n{\n}\n";
const char kStopInJoin[] = "int spins;\nint slot;\nvoid spin()\n{\n  while (1)\n  {\n    spins = spins + 1;\n  }\n}\n"
                           "void OPEN()\n{\n  slot = createThread($spin$);\n  mkdir($stuck$);\n  threadJoin(slot);\n}\n"
                           "void LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n";
const char kThreadLeftRunning[] = "int spins;\nint slot;\nvoid spin()\n{\n  while (1)\n  {\n    spins = spins + 1;\n  }\n}\n"
                                  "void OPEN()\n{\n  slot = createThread($spin$);\n}\nvoid LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n";
const char kStopPlaying[] = "void OPEN()\n{\n}\nvoid LOOP()\n{\n  mkdir($stuck$);\n}\nvoid CLOSE()\n{\n}\n";

// Seconds a child gets to start and reach its script's mark, and to end
// once signalled (a bound, not a speed goal: the player's own bound is 2 s).
const double STOP_START_BOUND = 120.0, STOP_EXIT_BOUND = 10.0;

struct StopCase {
    const char *name;
    const char *script;
    int sig;
    bool stuck;  // the script holds the main thread when the signal comes
};

// A folder under the build folder (the player's file system, so that the
// player can be linked there) with the player, its configuration and the
// scene.
std::string StopFolder(const StopCase &c, std::string *why) {
    const std::string dir = std::string(ENGINE_BINARY_DIR) + "/stop_" + std::to_string(getpid()) + "_" + c.name;
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir + "/data", ec);
    const std::string player = dir + "/player";
    if (link((std::string(ENGINE_BINARY_DIR) + "/player").c_str(), player.c_str()) != 0) {
        fs::copy_file(std::string(ENGINE_BINARY_DIR) + "/player", player, ec);
        if (ec) {
            *why = "cannot place the player in " + dir + ": " + ec.message();
            return "";
        }
    }
    const std::string scene = dir + "/data/stop.wox";
    const PlayerSceneBox box = {true, "BOX", 0, 0, 0, 1, 1, 1};
    if (!WritePlayerScene(scene.c_str(), &box, 1, c.script, nullptr, 0)) {
        *why = "cannot write the scene";
        return "";
    }
    std::ofstream(dir + "/data/player.conf") << scene << "\n.\nwindow\n";
    return dir;
}

// `display` empty: the offscreen driver; otherwise the X11 driver on it.
pid_t StopChild(const std::string &dir, const std::string &display = "", const char *frames = "100000000") {
    const pid_t pid = fork();
    if (pid == 0) {
        if (display.empty()) {
            setenv("SDL_VIDEODRIVER", "offscreen", 1);
        } else {
            setenv("SDL_VIDEODRIVER", "x11", 1);
            setenv("DISPLAY", display.c_str(), 1);
        }
        setenv("ALSOFT_DRIVERS", "null", 1);
        if (!freopen((dir + "/stderr.txt").c_str(), "w", stderr)) _exit(126);
        const std::string player = dir + "/player";
        execl(player.c_str(), player.c_str(), "--frames", frames, "--size", "32x24", (char *)nullptr);
        _exit(127);
    }
    return pid;
}

// The child's status once it has ended within `seconds`; false (the child
// killed) when it did not.
bool StopWait(pid_t pid, double seconds, int *status) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (waitpid(pid, status, WNOHANG) == pid) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, status, 0);
    return false;
}

std::string StopText(const std::string &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Waits until the child's script has reached its mark; false (the child
// ended, its errors reported) when it never does.
bool StopReachedMark(pid_t pid, const std::string &dir) {
    int status = 0;
    bool ended = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(STOP_START_BOUND);
    while (!ended && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (fs::exists(dir + "/data/stuck")) return true;
        ended = waitpid(pid, &status, WNOHANG) == pid;
    }
    if (!ended) StopWait(pid, 0, &status);
    ADD_FAILURE() << "the script never reached its mark; " << StopText(dir + "/stderr.txt");
    return false;
}

// How the child ended after the stop: within the bound, by exit, with
// `expected_status`, and with `note` in its errors (or without any "did not
// return" note when `note` is empty).
void StopCheckEnd(pid_t pid, const std::string &dir, int expected_status, const std::string &note, const char *name) {
    const auto sent = std::chrono::steady_clock::now();
    int status = 0;
    const bool stopped = StopWait(pid, STOP_EXIT_BOUND, &status);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    const std::string errors = StopText(dir + "/stderr.txt");
    EXPECT_TRUE(stopped) << "still running " << STOP_EXIT_BOUND << " s after the stop; " << errors;
    if (stopped) {
        ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal, status " << status << "; " << errors;
        EXPECT_EQ(WEXITSTATUS(status), expected_status) << errors;
        if (note.empty())
            EXPECT_EQ(errors.find("did not return"), std::string::npos) << errors;
        else
            EXPECT_NE(errors.find(note), std::string::npos) << errors;
    }
    ::testing::Test::RecordProperty(std::string("seconds_") + name, std::to_string(took));
}

// An X server of its own: Xvfb on the first free display.
struct StopXServer {
    pid_t pid = -1;
    std::string display;
    std::string why;  // why there is none

    StopXServer() {
        std::string xvfb;
        for (const char *d : {"/usr/bin/Xvfb", "/usr/local/bin/Xvfb"})
            if (access(d, X_OK) == 0) xvfb = d;
        if (xvfb.empty()) {
            why = "Xvfb is not installed";
            return;
        }
        int fds[2];
        if (pipe(fds) != 0) {
            why = "no pipe";
            return;
        }
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            if (!freopen("/dev/null", "w", stderr)) _exit(126);
            execl(xvfb.c_str(), xvfb.c_str(), "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
                  "320x240x24", (char *)nullptr);
            _exit(127);
        }
        close(fds[1]);
        // Xvfb writes the display's number once it accepts clients.
        char buf[32] = {0};
        size_t got = 0;
        ssize_t n;
        while (got < sizeof(buf) - 1 && (n = read(fds[0], buf + got, sizeof(buf) - 1 - got)) > 0) {
            got += (size_t)n;
            if (memchr(buf, '\n', got)) break;
        }
        close(fds[0]);
        if (got == 0 || buf[0] < '0' || buf[0] > '9') {
            why = "Xvfb did not start";
            return;
        }
        display = ":" + std::to_string(atoi(buf));
    }
    ~StopXServer() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

// The top-level window of process `pid` on `dpy` (SDL names its process in
// _NET_WM_PID); 0 when there is none yet.
Window StopFindWindow(Display *dpy, pid_t pid) {
    const Atom pid_atom = XInternAtom(dpy, "_NET_WM_PID", False);
    Window root_back, parent, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root_back, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        Atom type;
        int format;
        unsigned long items, after;
        unsigned char *data = nullptr;
        if (XGetWindowProperty(dpy, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                               &data) == Success &&
            data && items == 1 && format == 32 && (pid_t)(*(unsigned long *)data) == pid)
            found = children[i];
        if (data) XFree(data);
    }
    if (children) XFree(children);
    return found;
}

// What a window manager sends when the user closes the window.
bool StopCloseWindow(const std::string &display, pid_t pid, std::string *why, bool escape = false) {
    Display *dpy = XOpenDisplay(display.c_str());
    if (!dpy) {
        *why = "cannot open " + display;
        return false;
    }
    const Window win = StopFindWindow(dpy, pid);
    if (!win) {
        XCloseDisplay(dpy);
        *why = "the player's window was not found";
        return false;
    }
    XEvent ev = {};
    if (escape) {
        // A press of Escape in the window, as the keyboard gives it.
        ev.xkey.type = KeyPress;
        ev.xkey.display = dpy;
        ev.xkey.window = win;
        ev.xkey.root = DefaultRootWindow(dpy);
        ev.xkey.time = CurrentTime;
        ev.xkey.same_screen = True;
        ev.xkey.keycode = XKeysymToKeycode(dpy, XK_Escape);
        XSendEvent(dpy, win, True, KeyPressMask, &ev);
    } else {
        ev.xclient.type = ClientMessage;
        ev.xclient.window = win;
        ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = (long)XInternAtom(dpy, "WM_DELETE_WINDOW", False);
        ev.xclient.data.l[1] = CurrentTime;
        XSendEvent(dpy, win, False, NoEventMask, &ev);
    }
    XSync(dpy, False);
    XCloseDisplay(dpy);
    return true;
}

// Whether process `pid` has a handler of its own for `sig` (the caught mask
// of its status in /proc); false when it cannot be read.
bool StopCatches(pid_t pid, int sig) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, 7, "SigCgt:") == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1;
    return false;
}

// Polls, every half millisecond for at most `seconds`, until the child
// catches `sig`; false when it ended or never did.
bool StopWaitCatch(pid_t pid, int sig, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (StopCatches(pid, sig)) return true;
        int status;
        if (waitpid(pid, &status, WNOHANG) == pid) return false;
        usleep(500);
    }
    return false;
}

}  // namespace

// The signal ends the player within the bound in every case: through the
// frame loop (status 0) while the scene plays, however slow its shut-down
// (an unoptimised build on a loaded machine); through the watchdog, which
// puts the display and the sound back, while the script holds the main
// thread (status 128 + the signal, and its note).
TEST(PlayerStopSignals, EndThePlayerEvenWhileTheScriptNeverReturns) {
    const StopCase cases[] = {
        {"playing", kStopPlaying, SIGTERM, false},
        {"open", kStopInOpen, SIGTERM, true},
        {"loop", kStopInLoop, SIGINT, true},
        {"join", kStopInJoin, SIGTERM, true},
    };
    for (const StopCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        const std::string dir = StopFolder(c, &why);
        ASSERT_FALSE(dir.empty()) << why;
        const pid_t pid = StopChild(dir);
        ASSERT_GT(pid, 0);
        if (!StopReachedMark(pid, dir)) continue;
        // Well inside the place the script stays.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_EQ(kill(pid, c.sig), 0);
        if (c.stuck)
            StopCheckEnd(pid, dir, 128 + c.sig,
                         "stopped by signal " + std::to_string(c.sig) + " while the scene script did not return", c.name);
        else
            StopCheckEnd(pid, dir, 0, "", c.name);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
}

// Closing the window, or pressing Escape in it, ends the player within the
// bound in every case: through the frame loop while the scene plays; through
// the watchdog, which sees the request the held main thread cannot read,
// while the script holds it. Either way the status is 0, the user's normal
// way out.
TEST(PlayerStopSignals, ClosingTheWindowEndsThePlayerEvenWhileTheScriptNeverReturns) {
    StopXServer x;
    if (x.display.empty()) GTEST_SKIP() << x.why;
    const StopCase cases[] = {
        {"close_playing", kStopPlaying, 0, false},
        {"close_loop", kStopInLoop, 0, true},
        {"close_join", kStopInJoin, 0, true},
        {"escape_playing", kStopPlaying, 0, false},
        {"escape_loop", kStopInLoop, 0, true},
        {"escape_join", kStopInJoin, 0, true},
    };
    for (const StopCase &c : cases) {
        SCOPED_TRACE(c.name);
        const bool escape = std::string(c.name).compare(0, 6, "escape") == 0;
        std::string why;
        const std::string dir = StopFolder(c, &why);
        ASSERT_FALSE(dir.empty()) << why;
        const pid_t pid = StopChild(dir, x.display);
        ASSERT_GT(pid, 0);
        if (!StopReachedMark(pid, dir)) continue;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (!StopCloseWindow(x.display, pid, &why, escape)) {
            int status = 0;
            StopWait(pid, 0, &status);
            ADD_FAILURE() << why << "; " << StopText(dir + "/stderr.txt");
            continue;
        }
        const char *said = !c.stuck ? ""
                           : escape ? "stopped by Escape while the scene script did not return"
                                    : "the window was closed while the scene script did not return";
        StopCheckEnd(pid, dir, 0, said, c.name);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
}

// A stop signal at any moment of the start-up ends the player within the
// bound, even when the scene's OPEN then never returns and only the
// watchdog can end it: at once after the start (the default action may
// still take it), at the first moment the player catches the signal, which
// must be the stop handler itself (a signal taken by another handler then
// is lost: nothing wakes the watchdog, and the frame loop that would read
// it never runs), and while the window and the scene load.
TEST(PlayerStopSignals, ASignalAtAnyMomentOfTheStartUpEndsThePlayer) {
    struct StartCase {
        const char *name;
        int sig;
        bool onCatch;   // sent once the player catches the signal, else after the delay
        int delayMs;    // after the catch, or after the start
    };
    const StartCase cases[] = {
        {"start_at_once", SIGTERM, false, 0},     {"start_first_catch", SIGTERM, true, 0},
        {"start_first_catch_int", SIGINT, true, 0}, {"start_while_loading", SIGTERM, true, 150},
        {"start_later_int", SIGINT, true, 400},
    };
    for (const StartCase &t : cases) {
        SCOPED_TRACE(t.name);
        const StopCase c = {t.name, kStopInOpen, t.sig, true};
        std::string why;
        const std::string dir = StopFolder(c, &why);
        ASSERT_FALSE(dir.empty()) << why;
        const pid_t pid = StopChild(dir);
        ASSERT_GT(pid, 0);
        if (t.onCatch) {
            const bool caught = StopWaitCatch(pid, t.sig, STOP_START_BOUND);
            if (!caught) {
                int status = 0;
                StopWait(pid, 0, &status);
                ADD_FAILURE() << "the player never caught signal " << t.sig << "; " << StopText(dir + "/stderr.txt");
                continue;
            }
        }
        if (t.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(t.delayMs));
        ASSERT_EQ(kill(pid, t.sig), 0);
        int status = 0;
        const bool stopped = StopWait(pid, STOP_EXIT_BOUND, &status);
        const std::string errors = StopText(dir + "/stderr.txt");
        EXPECT_TRUE(stopped) << "still running " << STOP_EXIT_BOUND << " s after the stop; " << errors;
        if (stopped && t.onCatch) {
            // Taken by the stop handler: the watchdog's end.
            ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal, status " << status << "; " << errors;
            EXPECT_EQ(WEXITSTATUS(status), 128 + t.sig) << errors;
        } else if (stopped) {
            EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == t.sig) ||
                        (WIFEXITED(status) && WEXITSTATUS(status) == 128 + t.sig))
                << "status " << status << "; " << errors;
        }
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
}

// A script thread that never ends: the player plays its frames and ends with
// the status of a normal end, without any sanitizer report, as the thread
// still runs the scene's program when the process goes.
TEST(PlayerExit, AScriptThreadThatNeverEndsLeavesACleanExit) {
    const StopCase c = {"thread_left", kThreadLeftRunning, 0, false};
    std::string why;
    const std::string dir = StopFolder(c, &why);
    ASSERT_FALSE(dir.empty()) << why;
    const pid_t pid = StopChild(dir, "", "5");
    ASSERT_GT(pid, 0);
    int status = 0;
    const bool ended = StopWait(pid, STOP_START_BOUND, &status);
    const std::string errors = StopText(dir + "/stderr.txt");
    ASSERT_TRUE(ended) << errors;
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status << "; " << errors;
    EXPECT_EQ(WEXITSTATUS(status), 0) << errors;
    EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
    std::error_code ec;
    fs::remove_all(dir, ec);
}
