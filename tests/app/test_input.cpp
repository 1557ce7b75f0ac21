// The event pump, the frame timer and the small text helpers.
#include "app/prog.h"
#include "app/shell.h"
#include "core/strings.h"
#include "platform/input.h"
#include "platform/platform.h"
#include "platform/window_close_watch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Feeds made-up input to the pump, the timer and the text readers, and checks the globals they
// fill. A Pump test injects events, then ReadEvents empties the queue into TabKeys, Bouton, WHEEL
// and the mouse position, and returns 0 when the loop must stop. The timer tests replace the
// platform clock and must hand it back with a null pointer. The configuration tests write
// temporary files and delete them afterwards.
class Pump : public ::testing::Test {
protected:
    // The globals outlive a test, so a key, button or stop flag left by one would change the next.
    // The shell's own record is cleared along with the engine's copies.
    void SetUp() override {
        memset(TabKeys, 0, sizeof(TabKeys));
        Bouton[0] = Bouton[1] = 0;
        KeyDown = KeyUp = 0;
        ShellClearInput(MyUI);
        ShellTerminate = 0;
    }
    // A `ch` of 0 leaves the event without a character, as modifier, button and mouse events need.
    static void Inject(int type, unsigned ch = 0, int hw = HWKEY_NONE, int button = 0) {
        PlatformEvent e;
        e.type = type;
        e.hwkey = hw;
        e.button = button;
        if (ch) {
            e.chars[0] = (uint16_t)ch;
            e.nchars = 1;
        }
        PlatformInjectEvent(e);
    }
};

TEST_F(Pump, EscapeHeldStopsTheLoop) {
    EXPECT_EQ(ReadEvents(), 1);
    Inject(PEV_KEY_DOWN, 27);
    EXPECT_EQ(ReadEvents(), 0);
    Inject(PEV_KEY_UP, 27);
    // The stop follows the key's state: once Escape is released the loop may go on.
    EXPECT_EQ(ReadEvents(), 1);
}

TEST_F(Pump, WindowCloseStopsTheLoop) {
    Inject(PEV_CLOSE);
    EXPECT_EQ(ReadEvents(), 0);
}

TEST_F(Pump, ConsumedKeyStaysClearedUntilPressedAgain) {
    Inject(PEV_KEY_DOWN, 9);
    ReadEvents();
    EXPECT_EQ(TabKeys[9], 1);
    TabKeys[9] = 0;  // the engine consumes the press
    // No new event has arrived, so this read must not raise the entry again, although the key was
    // never released.
    ReadEvents();
    EXPECT_EQ(TabKeys[9], 0);
    Inject(PEV_KEY_UP, 9);
    Inject(PEV_KEY_DOWN, 9);
    ReadEvents();
    EXPECT_EQ(TabKeys[9], 1);
    EXPECT_EQ(LastKeyDown, 9);
    EXPECT_EQ(KeyDown, 1);
}

TEST_F(Pump, ControlClickIsRightClick) {
    Inject(PEV_MODIFIER, 0, HWKEY_LEFT_CONTROL);
    Inject(PEV_BUTTON_DOWN, 0, HWKEY_NONE, 0);
    ReadEvents();
    EXPECT_EQ(Bouton[0], 0);
    EXPECT_EQ(Bouton[1], 1);
    // A poll without events must keep the held click on the right button.
    ReadEvents();
    EXPECT_EQ(Bouton[0], 0);
    EXPECT_EQ(Bouton[1], 1);
    Inject(PEV_MODIFIER, 0, HWKEY_LEFT_CONTROL);  // Control released, button held
    ReadEvents();
    EXPECT_EQ(Bouton[0], 1);
    EXPECT_EQ(Bouton[1], 0);
}

TEST_F(Pump, WheelLastsOnePoll) {
    PlatformEvent e;
    e.type = PEV_WHEEL;
    e.wheel_dy = 3.0f;
    PlatformInjectEvent(e);
    ReadEvents();
    // Only the direction counts, with its sign turned round: 3 up gives -1.
    EXPECT_EQ(WHEEL, -1);
    ReadEvents();
    EXPECT_EQ(WHEEL, 0);
}

TEST_F(Pump, WarpMouseIsSeenAtOnce) {
    WarpMouse(100, 50);
    EXPECT_EQ(xMouse, 100);
    EXPECT_EQ(yMouse, 50);
    // The next poll must not bring back the position from before the warp.
    ReadEvents();
    EXPECT_EQ(xMouse, 100);
    EXPECT_EQ(yMouse, 50);
}

// The time of the main thread's event read, which the window's close watch
// compares with its idle delay, is taken once per emptying of the queue:
// the same for every event of one read, later for the next read.
TEST_F(Pump, EventReadTimeIsTakenOncePerRead) {
    PlatformEvent ev;
    // Events left in the queue would add to the stamps counted below.
    while (PlatformPollEvent(&ev)) {
    }
    for (int read = 0; read < 2; read++) {
        SCOPED_TRACE(read);
        for (int k = 0; k < 3; k++) Inject(PEV_MOUSE_MOVE);
        const double before = CloseWatchLastRead();
        // The pause makes the new read's time measurably later than the previous one.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::vector<double> stamps;
        while (PlatformPollEvent(&ev)) stamps.push_back(CloseWatchLastRead());
        // Three events give three stamps. The fourth is taken after the poll that found the queue
        // empty, which must not have renewed the time.
        stamps.push_back(CloseWatchLastRead());
        ASSERT_EQ(stamps.size(), 4u);
        EXPECT_GT(stamps[0], before);
        for (double t : stamps) EXPECT_EQ(t, stamps[0]);
    }
}

double g_fake_now = 0;
double FakeClock() { return g_fake_now; }

TEST(FrameTimer, SmoothsAndMeasuresInSixtieths) {
    PlatformSetClock(FakeClock);
    g_fake_now = 10.0;
    old_dt = 1.0f;
    TimeInit();
    g_fake_now += 1.0 / 60.0;
    EXPECT_NEAR(TimeGet(), 1.0f, 1e-4);
    g_fake_now += 0.05;
    EXPECT_NEAR(TimeGet(), 2.6f, 1e-4);  // 0.8 x 3 + 0.2 x 1
    g_fake_now += 0.0;
    // No time has passed, so 0.8 x 0 + 0.2 x 2.6 = 0.52: the smoothed value carries over, not the
    // raw 3.
    EXPECT_NEAR(TimeGet(), 0.52f, 1e-4);
    PlatformSetClock(nullptr);
}

// The real time reads the same clock, in seconds, neither smoothed nor
// moved by the frame timer's reads.
TEST(FrameTimer, RealTimeIsTheClockInSeconds) {
    PlatformSetClock(FakeClock);
    g_fake_now = 10.0;
    EXPECT_DOUBLE_EQ(getRealTime(), 10.0);
    TimeInit();
    g_fake_now += 2.5;
    TimeGet();
    EXPECT_DOUBLE_EQ(getRealTime(), 12.5);
    EXPECT_DOUBLE_EQ(getRealTime(), 12.5);
    PlatformSetClock(nullptr);
    const double a = getRealTime();
    usleep(20000);
    const double b = getRealTime();
    // The bound is slightly under the 20 ms sleep to allow for rounding; the upper one is wide for
    // a busy machine.
    EXPECT_GE(b - a, 0.019);
    EXPECT_LT(b - a, 5.0);
}

TEST(Text, StrC) {
    struct { const char *in, *out; } rows[] = {
        {"scene.wox\r\n", "scene.wox"}, {"\nrest", ""}, {"", ""}, {"a\rb\nc", "a"}, {"plain", "plain"},
    };
    for (auto &r : rows) {
        // str_c cuts the text in place, so each literal is first copied to a writable buffer.
        char buf[64];
        strcpy(buf, r.in);
        str_c(buf);
        EXPECT_STREQ(buf, r.out);
    }
}

std::string WriteTemp(const char *text) {
    // mkstemp writes the final name over the X's, so this must be a writable array. The caller
    // deletes the file.
    char path[] = "/tmp/playerconfXXXXXX";
    int fd = mkstemp(path);
    if (text) {
        ssize_t n = write(fd, text, strlen(text));
        (void)n;
    }
    close(fd);
    return path;
}

TEST(Config, WindowMode) {
    // The mode word is matched with its case, and an unknown or absent one means a window. The
    // low-resolution word also means full screen.
    struct { const char *text; int windowed, lowres; } rows[] = {
        {"a.wox\nbin\nfullscreen\r\n", 0, 0},
        {"a.wox\nbin\nFullscreen\n", 1, 0},
        {"a.wox\nbin\nfullscreenlowres\n", 0, 1},
        {"a.wox\nbin\nwindow\n", 1, 0},
        {"a.wox\nfullscreen\n", 0, 0},  // the last line read stands as the mode
        {"", 1, 0},
    };
    for (auto &r : rows) {
        std::string p = WriteTemp(r.text);
        ShellReadWindowMode(p.c_str());
        EXPECT_EQ(windowed, r.windowed) << r.text;
        EXPECT_EQ(LOWRESOLUTION, r.lowres) << r.text;
        unlink(p.c_str());
    }
    ShellReadWindowMode("/nonexistent/player.conf");
    EXPECT_EQ(windowed, 1);
    LOWRESOLUTION = 0;
}

TEST(Config, ThreeLinesMissingOnesEmpty) {
    std::string p = WriteTemp("scenes/demo.wox\r\n/opt/player\n");
    char lines[3][1024];
    EXPECT_EQ(ReadPlayerConf(p.c_str(), lines), 2);
    EXPECT_STREQ(lines[0], "scenes/demo.wox");
    EXPECT_STREQ(lines[1], "/opt/player");
    EXPECT_STREQ(lines[2], "");
    unlink(p.c_str());
    EXPECT_EQ(ReadPlayerConf("/nonexistent/player.conf", lines), 0);
    // The earlier call left a scene name here, so a missing file must clear the lines too.
    EXPECT_STREQ(lines[0], "");
}

} // namespace
