// Keys as the window system sends them, through SDL's queue and the
// player's event pump: a release clears the key at once, a tap inside one
// poll still latches key down and the last key, and every repeat of a held
// key is a press.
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

// Pressed and released between two polls: the key is up again when the
// poll ends, the press latched key down and the last key; a key held over a
// poll is let go by its release; a repeat raises the key again after the
// engine consumed it.
TEST(KeyTaps, ReleasesAndRepeatsAsTheyCome) {
    ASSERT_TRUE(PlayerTestWindow(64, 48));
    TapsClear();
    struct Key {
        SDL_Keycode sym;
        SDL_Scancode code;
        int entry;
        int key_down;  // F1 to F12 do not latch key down
    } keys[] = {{SDLK_TAB, SDL_SCANCODE_TAB, KEY_TAB, 1}, {SDLK_a, SDL_SCANCODE_A, 'a', 1},
                {SDLK_F5, SDL_SCANCODE_F5, KEY_F5, 0}};
    for (const Key &k : keys) {
        SCOPED_TRACE(k.entry);
        KeyDown = KeyUp = 0;
        LastKeyDown = 0;
        TapsPush(SDL_KEYDOWN, k.sym, k.code);
        TapsPush(SDL_KEYUP, k.sym, k.code);
        ReadEvents();
        EXPECT_EQ(TabKeys[k.entry], 0);
        EXPECT_EQ(KeyDown, k.key_down);
        EXPECT_EQ(KeyUp, 1);
        EXPECT_EQ(LastKeyDown, k.entry);
        // Held over a poll, the release counts at the next.
        TapsPush(SDL_KEYDOWN, k.sym, k.code);
        ReadEvents();
        EXPECT_EQ(TabKeys[k.entry], 1);
        // Consumed by the engine, raised again by the window system's repeat.
        TabKeys[k.entry] = 0;
        TapsPush(SDL_KEYDOWN, k.sym, k.code, true);
        ReadEvents();
        EXPECT_EQ(TabKeys[k.entry], 1);
        TapsPush(SDL_KEYUP, k.sym, k.code);
        ReadEvents();
        EXPECT_EQ(TabKeys[k.entry], 0);
    }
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

// Tab held for many frames restarts the scene in every frame that a repeat
// of it reaches; F5 held cycles the stencil-shadow mode in every such frame.
// A tap of Tab pressed and released between two frames is up again before
// the frame looks at it.
TEST(KeyTapsPlayer, HeldTabAndF5ActInEveryFrameARepeatReaches) {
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
    EXPECT_TRUE(FrameLoopTurn());
    for (int f = 0; f < 3; f++) {
        TapsPush(SDL_KEYDOWN, SDLK_TAB, SDL_SCANCODE_TAB, true);
        TapsPush(SDL_KEYDOWN, SDLK_TAB, SDL_SCANCODE_TAB, true);
        EXPECT_TRUE(FrameLoopTurn());
    }
    TapsPush(SDL_KEYUP, SDLK_TAB, SDL_SCANCODE_TAB);
    FrameLoopTurn();
    FrameLoopTurn();
    EXPECT_EQ(Scene.nbAddedObjects, start + 4) << "the press and three frames of repeats";

    TapsPush(SDL_KEYDOWN, SDLK_TAB, SDL_SCANCODE_TAB);
    TapsPush(SDL_KEYUP, SDLK_TAB, SDL_SCANCODE_TAB);
    FrameLoopTurn();
    FrameLoopTurn();
    EXPECT_EQ(Scene.nbAddedObjects, start + 4) << "a tap within one poll is up again";

    const int mode = STENCILSHADOW_MANIA;
    TapsPush(SDL_KEYDOWN, SDLK_F5, SDL_SCANCODE_F5);
    FrameLoopTurn();
    for (int f = 0; f < 3; f++) {
        TapsPush(SDL_KEYDOWN, SDLK_F5, SDL_SCANCODE_F5, true);
        FrameLoopTurn();
    }
    TapsPush(SDL_KEYUP, SDLK_F5, SDL_SCANCODE_F5);
    FrameLoopTurn();
    EXPECT_EQ(STENCILSHADOW_MANIA, (mode + 4) % 3);

    PlayerShutDown();
    NetOffline = false;
    STENCILSHADOW_MANIA = 0;
    TapsClear();
    CloseTestWindow();
}

}  // namespace
