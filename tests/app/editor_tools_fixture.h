// The small window and scene of the editor-tool tests (pickers, selection,
// texture projection, cloth): a 64 x 64 OpenGL window per suite (Mesa's
// llvmpipe without a display), the camera looking along +z, and world and
// added cubes put into Scene and released after each test.
#pragma once

#include "tests/app/player_fixture.h"
#include "tests/render/gl_test_window.h"

#include "app/prog.h"
#include "frame/frame_draw.h"
#include "mesh/object3d.h"
#include "platform/input.h"
#include "render/3d_api_base.h"
#include "scene/edit_selection.h"
#include "scene/frame_state.h"
#include "scene/wox.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

struct EditorToolsGL : ::testing::Test {
    static bool ready;
    static int W, H;
    static void SetUpTestSuite() {
        // A window of 64 x 64 whatever an earlier suite left open: the
        // tests' screen positions are written for that size.
        ready = PlayerTestWindow(64, 64) && Render.InitVideoWindowed(WX, WY, 32) == 1;
        if (!ready) return;
        // The size the window really got, used from here on for the viewport and for reading
        // pixels.
        W = WX, H = WY;
        TheClass3DAPI = &Render;
        // Every byte is 255, so both textures are opaque white and leave colours multiplied by
        // them unchanged.
        std::vector<unsigned char> px(16 * 16 * 4, 255);
        Render.CreateTexture(1023, 16, 16, (char *)px.data(), 16, 16, 1);
        Render.CreateTexture(0, 16, 16, (char *)px.data(), 16, 16, 1);
    }
    static void TearDownTestSuite() {
        if (!ready) return;
        // The renderer's OpenGL objects belong to the window's context, so they go before the
        // window does.
        Render.FreeVideo();
        CloseTestWindow();
    }
    void SetUp() override {
        // The skip returns from SetUp at once and the test body does not run, but TearDown still
        // does.
        if (!ready) GTEST_SKIP() << "no OpenGL window";
        ToolsClearScene();
        RENDERX = W, RENDERY = H;
        Render.SetParams(RS_TARGET, RENDER_TARGET_WINDOW);
        Render.InitViewport();
        LookAt(MakeVector(0, 0, -10), MakeVector(0, 0, 0));
        Scene.API = &Render;
        TOGGLE_ADDED = TOGGLE_SELECTION = 0;
        FILTER_VOID = FILTER_FULL = 1;
        TAG_DONTDRAWIMP = 0;
        for (int &g : Scene.SceneIDGroups) g = 15;
        Scene.SceneID = 0;
        Scene.firstSelectedWorldObject = Scene.secondSelectedWorldObject = -1;
    }
    void TearDown() override { ToolsClearScene(); }

    // View takes a direction, not a point, hence Target - Camera: the default eye at z = -10 gives
    // (0, 0, 10). The globals Camera and Target are set as well, so code reading them agrees with
    // the loaded matrices.
    static void LookAt(CVector eye, CVector target) {
        Camera = eye;
        Target = target;
        CMatrix view, id;
        view.Id();
        view.View(Camera, Target - Camera, 0.0f);
        id.Id();
        Render.LoadWorldMatrix(id);
        Render.LoadViewMatrix(view);
        Render.LoadReflectionMatrix(id);
        Render.focal = 50.0f;
        Render.SetProjection();
    }
    // Deletes what the scene holds, so objects added by a test must come from new and must not be
    // deleted by the test. Null slots are allowed. The counts bound the loops and are therefore
    // zeroed last.
    static void ToolsClearScene() {
        WOX &s = Scene;
        for (int i = 0; i < s.nbObjects; i++) {
            if (s.objects[i]) s.objects[i]->Free();
            delete s.objects[i];
            s.objects[i] = nullptr;
        }
        for (int i = 0; i < s.nbAddedObjects; i++) {
            if (s.addedObjects[i]) s.addedObjects[i]->Free();
            delete s.addedObjects[i];
            s.addedObjects[i] = nullptr;
        }
        s.nbObjects = s.nbAddedObjects = 0;
        memset(WorldObjectSelected, 0, sizeof WorldObjectSelected);
    }
    // The caller owns the cube until it is added to the scene. Position and radius are set before
    // Calculate runs.
    static CObject3D *ToolsCube(CVector p, float side, int env) {
        CObject3D *o = new CObject3D;
        o->Cube(side, side, side);
        o->Coo = p;
        o->Env = env;
        o->Radius = o->CalculateRadius();
        o->Calculate();
        return o;
    }
    // Hands the object over to the scene and returns its index, 0 for the first one after a clear.
    static int ToolsAddWorld(CObject3D *o) {
        Scene.objects[Scene.nbObjects] = o;
        return Scene.nbObjects++;
    }
    static int ToolsAddAdded(CObject3D *o) {
        Scene.addedObjects[Scene.nbAddedObjects] = o;
        return Scene.nbAddedObjects++;
    }
    // The window's pixels, first row at the top.
    static std::vector<unsigned char> ToolsWindow() {
        std::vector<unsigned char> px((size_t)W * H * 4), top(px.size());
        glFinish();
        // A test may have left another framebuffer bound; the window's stays bound afterwards.
        glBindFramebuffer(GL_FRAMEBUFFER, PlatformWindowFramebuffer());
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        // OpenGL returns the bottom row first, so with H = 64 row 0 of the result is copied from
        // row 63.
        for (int y = 0; y < H; y++) memcpy(&top[(size_t)y * W * 4], &px[(size_t)(H - 1 - y) * W * 4], (size_t)W * 4);
        return top;
    }
};
// Inline lets several test sources include this header without defining the statics twice.
inline bool EditorToolsGL::ready = false;
inline int EditorToolsGL::W = 64, EditorToolsGL::H = 64;
