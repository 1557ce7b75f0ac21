// The example scripts of data/examples/, played as their users play them:
// each file is written into a scene by the scenewrite tool (as the guide's
// command line does) and the player plays that scene in this process; each
// test checks what the example says it shows.
#include "app/frame.h"
#include "app/prog.h"
#include "audio/sound.h"
#include "frame/frame_lines.h"
#include "gui/interface_records.h"
#include "gui/windowing.h"
#include "platform/input.h"
#include "mesh/object3d.h"
#include "procedural/lightning.h"
#include "procedural/particles.h"
#include "scene/frame_state.h"
#include "scene/wox.h"
#include "tests/app/player_fixture.h"
#include "tests/app/scene_script_globals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// An example written into a scene (with `extra` after the file on the
// tool's command line) and played by the player started in this process;
// shut down, and the scene removed, at the end whatever the test found.
struct ExamplePlayer {
    static constexpr int W = 320, H = 240;
    std::string dir, scene;
    bool started = false;
    int w, h;
    ExamplePlayer(const char *name, const char *extra = "", int width = W, int height = H) : w(width), h(height) {
        dir = PlayerTestDir("examples");
        scene = dir + "/" + name + ".wox";
        const std::string cmd = std::string(ENGINE_BINARY_DIR) + "/tools/scenewrite script " + scene + " " +
                                ENGINE_SOURCE_DIR + "/data/examples/" + name + ".txt " + extra;
        if (system(cmd.c_str()) != 0) return;
        if (!PlayerTestWindow(w, h)) return;
        started = PlayerStartUpAlone(scene);
    }
    ~ExamplePlayer() {
        PlayerShotCount = 0;
        Bouton[0] = 0;
        if (started) PlayerShutDownAlone(dir, scene);
        else {
            CloseTestWindow();
            unlink(scene.c_str());
            rmdir(dir.c_str());
        }
    }
    CObject3D *Box() const { return Scene.nbAddedObjects > 0 ? Scene.addedObjects[0] : nullptr; }
    // One turn of the player's frame loop: input, the view's camera, the
    // frame with its script.
    void Turn() {
        FrameLoopTurn();
        PlayerFrameCount++;
    }
    // A turn whose frame is written as the player's screenshot, read back.
    PlayerShot Frame() {
        const PlayerShot shot = PlayerNextFrame(dir, [] { FrameLoopTurn(); });
        PlayerFrameCount++;
        return shot;
    }
};

// Pixels of two shots of one view that differ by more than `by` in a
// channel, inside the screen box x0..x1, y0..y1.
int ExampleChanged(const PlayerShot &a, const PlayerShot &b, int x0, int y0, int x1, int y1, int by = 24) {
    int n = 0;
    if (a.rgb.size() != b.rgb.size() || a.rgb.empty()) return -1;
    for (int y = std::max(y0, 0); y < std::min(y1, a.h); y++)
        for (int x = std::max(x0, 0); x < std::min(x1, a.w); x++)
            for (int c = 0; c < 3; c++) {
                const size_t i = ((size_t)y * a.w + x) * 3 + c;
                if (std::abs(a.rgb[i] - b.rgb[i]) > by) {
                    n++;
                    break;
                }
            }
    return n;
}

// The screen point of a world point in the current view.
CVector ExampleOnScreen(const CVector &X) {
    Render.LoadViewMatrix(MVIEW);
    return FrameProjectNoWorld(X);
}

// The box falls from 3 units above the floor, lands on its top (y = 0, the
// box's centre half a unit above it), comes to rest there, and its shadow
// lies on the floor on the side away from the light: darker than the same
// floor drawn without shadows, while the floor outside the shadow is not.
TEST(ExamplesPlayed, PhysicsDropFallsRestsAndCastsItsShadow) {
    ExamplePlayer p("physics_drop");
    ASSERT_TRUE(p.started);
    ASSERT_EQ(Scene.nbObjects, 2) << "the room and the floor the edit commands made";
    CObject3D *box = p.Box();
    ASSERT_NE(box, nullptr);
    ASSERT_NE(STENCILSHADOW_MANIA, 0) << "the script turned stencil shadows on";
    // A body is placed by its world matrix.
    auto height = [&] { return box->World.m[13]; };
    std::vector<float> fall;
    for (int f = 0; f < 120 && SceneScriptInt("resting", 0) == 0; f++) {
        p.Turn();
        fall.push_back(height());
    }
    ASSERT_FALSE(fall.empty());
    EXPECT_EQ(SceneScriptInt("resting", 0), 1) << "the box came to rest within 120 frames";
    EXPECT_LT(fall.front(), -2.0f) << "it starts high above the floor";
    EXPECT_GT(fall.size(), 4u) << "and takes some frames to fall";
    for (size_t f = 1; f + 3 < fall.size(); f++) EXPECT_GT(fall[f], fall[f - 1]) << "falling, frame " << f;
    EXPECT_NEAR(height(), -0.5f, 0.05f) << "resting on the floor's top";
    EXPECT_NEAR(box->World.m[12], 0.0f, 0.05f);
    EXPECT_NEAR(box->World.m[14], 0.0f, 0.05f);

    // The light stands at x = 3, 4 units up: the box's shadow reaches from
    // its foot to about x = -1.7 on the floor.
    const CVector inShadow = MakeVector(-1.1f, 0.0f, 0.0f), outside = MakeVector(-1.1f, 0.0f, 1.8f);
    const PlayerShot with = p.Frame();
    const int shadows = STENCILSHADOW_MANIA;
    STENCILSHADOW_MANIA = 0;
    const PlayerShot without = p.Frame();
    STENCILSHADOW_MANIA = shadows;
    ASSERT_EQ(with.w, ExamplePlayer::W);
    ASSERT_EQ(without.w, ExamplePlayer::W);
    const float sIn = PlayerShotPatchLuma(with, inShadow), sOut = PlayerShotPatchLuma(with, outside);
    const float nIn = PlayerShotPatchLuma(without, inShadow), nOut = PlayerShotPatchLuma(without, outside);
    ASSERT_GE(sIn, 0.0f) << "the shadow's place is in view";
    ASSERT_GE(sOut, 0.0f);
    EXPECT_GT(nIn, 60.0f) << "the floor there is lit without shadows";
    EXPECT_LT(sIn, 0.7f * nIn) << "the box's shadow darkens the floor";
    EXPECT_NEAR(sOut, nOut, 4.0f) << "the floor outside the shadow keeps its light";
}

// The song plays from the start (its four voices; the box's height follows
// the row the player reports, which moves on as each second of the song is
// mixed) and the two sounds play in turn every half second.
TEST(ExamplesPlayed, TrackerSongPlaysAndItsSoundsFollowTheClock) {
    ExamplePlayer p("tracker_song", "--sounds");
    ASSERT_TRUE(p.started);
    ASSERT_EQ(SceneScriptInt("sound", 0), 1) << "the script opened the sound device";
    CObject3D *box = p.Box();
    ASSERT_NE(box, nullptr);
    const int starts = SoundStarts;
    const auto t0 = std::chrono::steady_clock::now();
    std::set<int> rows;
    double seconds = 0;
    // At least 1.6 s, and until the reported row has moved once (within 4 s).
    while (seconds < 1.6 || (rows.size() < 2 && seconds < 4.0)) {
        p.Turn();
        const int row = SceneScriptInt("row", -1);
        rows.insert(row);
        EXPECT_NEAR(box->Coo.y, -0.5f - 0.25f * (row % 4), 1e-5f) << "row " << row;
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    EXPECT_EQ(SceneScriptInt("voices", 0), 4) << "the song's four voices play";
    EXPECT_GE(rows.size(), 2u) << "the song moves on";
    EXPECT_GT(*rows.rbegin(), 0);
    // A sound each half second of the frames' time (one more or less where
    // the first frames' times fall).
    const int effects = SceneScriptInt("effects", 0);
    EXPECT_NEAR(effects, 2.0 * seconds, 1.5) << seconds << " s";
    EXPECT_EQ(SoundStarts - starts, effects) << "every effect started a sound";
}

// The menu bar stands along the top of the view with its two entries; the
// entry under the mouse is drawn in yellow, and a click on it runs its
// function: the box moves to that side of the view.
TEST(ExamplesPlayed, MenuBarEntriesMoveTheBox) {
    ExamplePlayer p("menu", "", 640, 480);
    ASSERT_TRUE(p.started);
    CObject3D *box = p.Box();
    ASSERT_NE(box, nullptr);
    MyUI.mouse_x = MyUI.mouse_y = 300;
    p.Turn();
    const int slot = SceneScriptInt("bar", -1);
    ASSERT_GE(slot, 0);
    bwMenu *bar = windowing_menubars[slot];
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->count, 2);
    EXPECT_STREQ(bar->items[0].text, "Left");
    EXPECT_STREQ(bar->items[1].text, "Right");
    const Item &left = bar->items[0], &right = bar->items[1];
    ASSERT_GT(left.drawBottom, 4) << "the bar has a height";

    // Whether a shot has, inside an entry, text pixels that are white or
    // yellow (red and green high, blue low).
    auto textIn = [](const PlayerShot &s, const Item &it, bool yellow) {
        int n = 0;
        for (int y = it.drawY; y < it.drawBottom; y++)
            for (int x = it.drawX; x < it.drawX + it.drawW; x++) {
                const unsigned char *c = &s.rgb[((size_t)y * s.w + x) * 3];
                if (c[0] < 170 || c[1] < 170) continue;
                n += yellow ? c[2] < 0.75f * c[0] : c[2] > 0.9f * c[0];
            }
        return n;
    };
    PlayerShot shot = p.Frame();
    ASSERT_EQ(shot.w, 640);
    // The bar's dark band runs along the top past the entries.
    int dark = 0, band = 0;
    for (int x = right.drawX + right.drawW + 2; x < shot.w; x += 7, band++)
        dark += PlayerShotLuma(shot, x, left.drawBottom / 2) < 80;
    EXPECT_EQ(dark, band) << "the bar's band";
    EXPECT_GT(textIn(shot, left, false), 5) << "the entries' white text";
    EXPECT_GT(textIn(shot, right, false), 5);
    EXPECT_EQ(textIn(shot, right, true), 0);

    // The mouse over "Right": its text turns yellow; a click runs MOVERIGHT.
    MyUI.mouse_x = right.drawX + right.drawW / 2;
    MyUI.mouse_y = (right.drawY + right.drawBottom) / 2;
    shot = p.Frame();
    EXPECT_GT(textIn(shot, right, true), 5) << "the entry under the mouse";
    EXPECT_EQ(textIn(shot, left, true), 0);
    EXPECT_EQ(SceneScriptInt("picked", -1), 0) << "nothing picked without a click";
    Bouton[0] = 1;
    p.Turn();
    Bouton[0] = 0;
    EXPECT_EQ(SceneScriptInt("picked", -1), 2);
    EXPECT_FLOAT_EQ(box->Coo.x, 2.0f);
    p.Turn();
    const float rightX = ExampleOnScreen(box->Coo).x;

    MyUI.mouse_x = left.drawX + left.drawW / 2;
    Bouton[0] = 1;
    p.Turn();
    Bouton[0] = 0;
    EXPECT_EQ(SceneScriptInt("picked", -1), 1);
    EXPECT_FLOAT_EQ(box->Coo.x, -2.0f);
    p.Turn();
    const float leftX = ExampleOnScreen(box->Coo).x;
    EXPECT_LT(leftX, 320.0f - 20.0f) << "the box stands left of the middle";
    EXPECT_GT(rightX, 320.0f + 20.0f) << "and right of it before";
}

// A flame of particles burns on the box's top and a lightning bolt lies
// between its two points above the box; with `show` at 0 neither is drawn.
TEST(ExamplesPlayed, ParticlesAndLightningShowUntilHidden) {
    ExamplePlayer p("particles_lightning");
    ASSERT_TRUE(p.started);
    for (int f = 0; f < 30; f++) p.Turn();
    particules *fire = ParticleSystem(0);
    ASSERT_NE(fire, nullptr);
    EXPECT_GT(fire->nParticles, 20) << "the flames";
    EXPECT_LE(fire->nParticles, 256);
    EXPECT_EQ(nThunderBolts, 1);
    const PlayerShot shown = p.Frame();
    Variable *show = SceneScriptGlobal("show");
    ASSERT_NE(show, nullptr);
    show->int_value = 0;
    const PlayerShot hidden = p.Frame();
    ASSERT_EQ(shown.w, ExamplePlayer::W);
    ASSERT_EQ(hidden.w, ExamplePlayer::W);
    // Above the box's top.
    const CVector flame = ExampleOnScreen(MakeVector(0.0f, -0.4f, 0.0f));
    const int fireChanged = ExampleChanged(shown, hidden, (int)flame.x - 15, (int)flame.y - 25, (int)flame.x + 15,
                                           (int)flame.y + 10);
    // Along the bolt on either side of its middle, away from the flame.
    int boltChanged = 0;
    for (const float u : {0.2f, 0.3f, 0.4f, 0.6f, 0.7f, 0.8f}) {
        const CVector q = ExampleOnScreen(MakeVector(-2.5f + 5.0f * u, -2.5f, 0.0f));
        boltChanged += ExampleChanged(shown, hidden, (int)q.x - 3, (int)q.y - 20, (int)q.x + 3, (int)q.y + 20) > 0;
    }
    EXPECT_GT(fireChanged, 20) << "the flame is drawn above the box";
    EXPECT_EQ(boltChanged, 6) << "the bolt is drawn from end to end";
}

}  // namespace
