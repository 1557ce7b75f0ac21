// Keys as the window system sends them, through SDL's queue and the
// player's event pump: a tap shorter than a frame is still seen by one
// frame, and a held Tab or F5 acts once per press however often the key
// repeats.
#include "app/demo_scenes.h"
#include "app/frame.h"
#include "app/prog.h"
#include "app/shell.h"
#include "frame/frame_draw.h"
#include "platform/input.h"
#include "scene/wox.h"
#include "builtins/builtins_net.h"
#include "builtins/builtins_scene_control.h"
#include "tests/app/player_fixture.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void TapsPush(Uint32 type, SDL_Keycode sym, SDL_Scancode code, bool repeat = false) {
    SDL_Event e;
    SDL_zero(e);
    e.type = type;
    e.key.type = type;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = code;
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

void TapsClear() {
    memset(TabKeys, 0, sizeof(TabKeys));
    KeyDown = KeyUp = 0;
    ShellClearInput(MyUI);
    ShellTerminate = 0;
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

// Pressed and released between two polls: the key reads as down for that
// poll and up on the next; a key held over a poll is let go at once.
TEST(KeyTaps, ATapBetweenTwoFramesIsSeenByOne) {
    ASSERT_TRUE(PlayerTestWindow(64, 48));
    TapsClear();
    struct Key {
        SDL_Keycode sym;
        SDL_Scancode code;
        int entry;
    } keys[] = {{SDLK_TAB, SDL_SCANCODE_TAB, KEY_TAB}, {SDLK_a, SDL_SCANCODE_A, 'a'}, {SDLK_F5, SDL_SCANCODE_F5, KEY_F5}};
    for (const Key &k : keys) {
        SCOPED_TRACE(k.entry);
        for (int taps = 0; taps < 8; taps++) {
            TapsPush(SDL_KEYDOWN, k.sym, k.code);
            TapsPush(SDL_KEYUP, k.sym, k.code);
            ReadEvents();
            EXPECT_EQ(TabKeys[k.entry], 1) << "tap " << taps;
            EXPECT_EQ(KeyUp, 1);
            ReadEvents();
            EXPECT_EQ(TabKeys[k.entry], 0) << "tap " << taps;
        }
        // Held over a poll, the release counts at once.
        TapsPush(SDL_KEYDOWN, k.sym, k.code);
        ReadEvents();
        EXPECT_EQ(TabKeys[k.entry], 1);
        TapsPush(SDL_KEYUP, k.sym, k.code);
        ReadEvents();
        EXPECT_EQ(TabKeys[k.entry], 0);
    }
    // A tap that the engine consumed in its frame stays consumed.
    TapsPush(SDL_KEYDOWN, SDLK_TAB, SDL_SCANCODE_TAB);
    TapsPush(SDL_KEYUP, SDLK_TAB, SDL_SCANCODE_TAB);
    ReadEvents();
    EXPECT_EQ(TabKeys[KEY_TAB], 1);
    TabKeys[KEY_TAB] = 0;
    ReadEvents();
    EXPECT_EQ(TabKeys[KEY_TAB], 0);
    TapsClear();
    CloseTestWindow();
}

// A scene whose OPEN adds a copy of its box each time it runs: the added
// count tells how often the script started.
std::string TapsScene() {
    const std::string d = std::string(ENGINE_BINARY_DIR) + "/tests/key_taps_" + std::to_string(getpid());
    mkdir(d.c_str(), 0755);
    const std::string path = d + "/copies.wox";
    const PlayerSceneBox box = {true, "BOX", 0, 0.5f, 0, 1, 1, 1, 1023};
    const char *script = "void OPEN()\n{\n  duplicateAdded(0, 0);\n}\n"
                         "void LOOP()\n{\n}\n"
                         "void CLOSE()\n{\n}\n";
    return WritePlayerScene(path.c_str(), &box, 1, script, nullptr, 0) ? path : "";
}

// Tab held for many frames, the window system repeating it, restarts the
// scene once; F5 held cycles the stencil-shadow mode once. A quick tap of
// Tab between two frames restarts it once too.
TEST(KeyTapsPlayer, HeldTabAndF5ActOncePerPress) {
    const std::string scene = TapsScene();
    ASSERT_FALSE(scene.empty());
    ASSERT_TRUE(PlayerTestWindow(160, 120));
    NetOffline = true;
    ASSERT_TRUE(PlayerStartUp(scene.c_str()));
    TapsClear();
    const int start = Scene.nbAddedObjects;
    ASSERT_EQ(start, 2) << "the first OPEN made one copy";
    load_another_wox = 0;
    FrameLoopTurn();

    TapsPush(SDL_KEYDOWN, SDLK_TAB, SDL_SCANCODE_TAB);
    for (int f = 0; f < 10; f++) {
        TapsPush(SDL_KEYDOWN, SDLK_TAB, SDL_SCANCODE_TAB, true);
        TapsPush(SDL_KEYDOWN, SDLK_TAB, SDL_SCANCODE_TAB, true);
        EXPECT_TRUE(FrameLoopTurn());
    }
    TapsPush(SDL_KEYUP, SDLK_TAB, SDL_SCANCODE_TAB);
    FrameLoopTurn();
    FrameLoopTurn();
    EXPECT_EQ(Scene.nbAddedObjects, start + 1) << "one restart for one press";

    TapsPush(SDL_KEYDOWN, SDLK_TAB, SDL_SCANCODE_TAB);
    TapsPush(SDL_KEYUP, SDLK_TAB, SDL_SCANCODE_TAB);
    FrameLoopTurn();
    FrameLoopTurn();
    EXPECT_EQ(Scene.nbAddedObjects, start + 2) << "a tap within one frame restarts too";

    const int mode = STENCILSHADOW_MANIA;
    TapsPush(SDL_KEYDOWN, SDLK_F5, SDL_SCANCODE_F5);
    for (int f = 0; f < 10; f++) {
        TapsPush(SDL_KEYDOWN, SDLK_F5, SDL_SCANCODE_F5, true);
        FrameLoopTurn();
    }
    TapsPush(SDL_KEYUP, SDLK_F5, SDL_SCANCODE_F5);
    FrameLoopTurn();
    EXPECT_EQ(STENCILSHADOW_MANIA, (mode + 1) % 3);

    PlayerShutDown();
    NetOffline = false;
    STENCILSHADOW_MANIA = 0;
    TapsClear();
    CloseTestWindow();
}

}  // namespace
