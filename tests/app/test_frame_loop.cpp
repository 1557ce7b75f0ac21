// The frame loop's own rules: frame time, water time, F5, double clicks,
// the glow strength.
#include "app/frame.h"
#include "app/shell.h"
#include "mesh/object3d.h"
#include "platform/input.h"
#include "platform/platform.h"
#include "render/glow_settings.h"
#include "scene/wox.h"
#include "builtins/builtins_scene_control.h"

#include <gtest/gtest.h>

namespace {

// Sets the engine's globals directly, calls one function and compares what it returns or leaves in
// them. The F5 test instead injects key events and runs whole turns of the loop. These globals are
// shared by the process, so the tests put most of them back by hand before returning.
TEST(FrameLoop, FrameStepAndWaterTime) {
    EXPECT_EQ(FrameStepFromTime(150.0f), 1.0f);
    EXPECT_EQ(FrameStepFromTime(100.0f), 100.0f);
    EXPECT_EQ(FrameStepFromTime(2.5f), 2.5f);
    TIME_WATER = 301.5f;
    AdvanceWaterTime(2.0f);
    // 301.5 + 2 x 0.1 is 301.7, past the wrap at 301.5929. The excess of about 0.107 is kept, not
    // reset to zero.
    EXPECT_NEAR(TIME_WATER, 301.7f - 301.5929f, 1e-4f);
    TIME_WATER = 10.0f;
    AdvanceWaterTime(1.0f);
    EXPECT_NEAR(TIME_WATER, 10.1f, 1e-5f);
    TIME_WATER = 0.0f;
}

TEST(FrameLoop, F5CyclesTheStencilShadowModes) {
    CObject3D w, a;
    w.ShadowCaster = 0;
    a.ShadowCaster = 0;
    Scene.objects[0] = &w;
    Scene.nbObjects = 1;
    Scene.addedObjects[0] = &a;
    Scene.nbAddedObjects = 1;
    STENCILSHADOW_MANIA = 0;
    const int want[4] = {1, 2, 0, 1};
    for (int i = 0; i < 4; i++) {
        PlatformEvent down;
        down.type = PEV_KEY_DOWN;
        down.chars[0] = 0xF708;  // the F5 function key
        down.nchars = 1;
        PlatformInjectEvent(down);
        // A stop request ends the turn before the frame is drawn; F5 is
        // still served.
        load_another_wox = SCENE_SWITCH_STOP;
        EXPECT_FALSE(FrameLoopTurn());
        EXPECT_EQ(STENCILSHADOW_MANIA, want[i]) << i;
        // The turn consumes the press, so one key down moves the mode by one step only.
        EXPECT_EQ(TabKeys[KEY_F5], 0);
        PlatformEvent up = down;
        up.type = PEV_KEY_UP;
        PlatformInjectEvent(up);
        ReadEvents();
    }
    EXPECT_EQ(w.ShadowCaster, 1);
    EXPECT_EQ(a.ShadowCaster, 1);
    // Both objects live on this test's stack, so the scene must drop its pointers before they go.
    Scene.objects[0] = Scene.addedObjects[0] = nullptr;
    Scene.nbObjects = Scene.nbAddedObjects = 0;
    STENCILSHADOW_MANIA = 0;
}

// Two presses `gap` calls apart, released right after the first.
int DoubleClickAfter(int gap) {
    Bouton[0] = 0;
    oldleftbouton = 0;
    ACTIVELEFTBUTTON = 0;
    DOUBLECLIC = 0;
    for (int call = 0; call <= gap + 1; call++) {
        // Down at call 0, up until call `gap`, then down for two calls.
        Bouton[0] = (call == 0 || call >= gap) ? 1 : 0;
        ProcessDoubleClic();
    }
    return DOUBLECLIC;
}

TEST(FrameLoop, DoubleClickWithinSeventeenCalls) {
    EXPECT_EQ(DoubleClickAfter(10), 50);
    EXPECT_EQ(DoubleClickAfter(20), 0);
    EXPECT_EQ(ACTIVELEFTBUTTON, 16);  // the late press started a new count
    Bouton[0] = 0;
}

TEST(FrameLoop, GlowStrength) {
    MEGA_GLOW = -1;
    Scene.Glow = 0;
    EXPECT_EQ(GlowStrength(), 0.0f);
    MEGA_GLOW = 4;
    GLOW_PARAM_VALUE_MISC_K = 48;
    // 1 / (4 x 48): a MEGA_GLOW of 4 counts although Scene.Glow is 0.
    EXPECT_FLOAT_EQ(GlowStrength(), 1.0f / 192.0f);
    MEGA_GLOW = -1;
    Scene.Glow = 2;
    // With MEGA_GLOW at -1 the scene's value is used: 1 / (2 x 48), the 48 still set from above.
    EXPECT_FLOAT_EQ(GlowStrength(), 1.0f / 96.0f);
    Scene.Glow = 0;
}

TEST(FrameLoop, HeadingAndEulerHelpers) {
    EXPECT_NEAR(angle_rotation(MakeVector(0, 0, 0), MakeVector(1, 0, 1)), 0.7853982f, 1e-5f);
    EXPECT_NEAR(angle_rotation(MakeVector(0, 0, 0), MakeVector(-1, 0, 0)), 3.1415927f, 1e-5f);
    EXPECT_NEAR(angle_rotation(MakeVector(0, 0, 0), MakeVector(0, 0, -2)), -1.5707964f, 1e-5f);
    CQuaternion q = Euler(0, 0, 0);
    EXPECT_FLOAT_EQ(q.s, 1.0f);
    q = Euler(0, 3.1415927f, 0);
    // The sign is dropped because q and -q are the same rotation.
    EXPECT_NEAR(std::fabs(q.y), 1.0f, 1e-5f);
}

}  // namespace
