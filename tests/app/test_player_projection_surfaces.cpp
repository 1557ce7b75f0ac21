// A scene played through the player's start-up and frames: the perspective
// a scene script asks for with "setProjectionXY" (a negative height mirrors
// the view vertically, a height of 0 still gives finite values), and the
// filters of the secondary surfaces the player made.
#include "app/demo_scenes.h"
#include "app/frame.h"
#include "tests/app/player_fixture.h"
#include "tests/app/scene_script_globals.h"

#include "render/3d_api_base.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

const int kProjShotW = 320, kProjShotH = 240;

std::string ProjectionScene(const std::string &dir, const std::string &script) {
    const std::string path = dir + "/projection.wox";
    const PlayerSceneBox boxes[1] = {{false, "FLOOR", 0, 0.25f, 0, 12, 0.5f, 12}};
    return WritePlayerScene(path.c_str(), boxes, 1, script.c_str(), nullptr, 0) ? path : "";
}

float ProjectionGlobal(const char *name) {
    const Variable *v = SceneScriptGlobal(name);
    return v ? v->float_value : NAN;
}

// Each height's P[0] and P[5], read back with "getProjection" in one LOOP:
// a negative height gives the mirror of the positive one's perspective, a
// height of 0 finite values.
TEST(PlayerProjectionSurfaces, ProjectionOfAScriptsWidthAndHeight) {
    const int heights[] = {480, -480, 0};
    std::string loop;
    for (int i = 0; i < 3; i++)
        loop += "  setProjectionXY(640, " + std::to_string(heights[i]) + ");\n  getProjection(m);\n  p0_" +
                std::to_string(i) + " = m.a11;\n  p5_" + std::to_string(i) + " = m.a22;\n";
    const std::string script = "float p0_0;\nfloat p5_0;\nfloat p0_1;\nfloat p5_1;\nfloat p0_2;\nfloat p5_2;\n"
                               "void OPEN()\n{\n}\nvoid LOOP()\n{\n  matrix m;\n" +
                               loop + "}\nvoid CLOSE()\n{\n}\n";
    ASSERT_TRUE(PlayerTestWindow(kProjShotW, kProjShotH));
    const std::string dir = PlayerTestDir("playerprojection"), path = ProjectionScene(dir, script);
    ASSERT_FALSE(path.empty());
    ASSERT_TRUE(PlayerStartUpAlone(path));
    PlayerNextFrame(dir);
    const float p0 = ProjectionGlobal("p0_0"), p5 = ProjectionGlobal("p5_0");
    ASSERT_GT(p5, 0.0f);
    ASSERT_GT(p0, 0.0f);
    const struct {
        const char *name;
        const char *p0, *p5;
        float wantP0, wantP5;  // NAN: only finite
    } rows[] = {
        {"640 x -480 mirrors 640 x 480", "p0_1", "p5_1", p0, -p5},
        {"640 x 0 is finite", "p0_2", "p5_2", NAN, NAN},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const float g0 = ProjectionGlobal(row.p0), g5 = ProjectionGlobal(row.p5);
        if (std::isnan(row.wantP0)) {
            EXPECT_TRUE(std::isfinite(g0)) << g0;
            EXPECT_TRUE(std::isfinite(g5)) << g5;
        } else {
            EXPECT_NEAR(g0, row.wantP0, 1e-4f * p0);
            EXPECT_NEAR(g5, row.wantP5, 1e-4f * p5);
        }
    }
    PlayerShutDownAlone(dir, path);
}

// The min and mag filters of the surfaces the player set up: linear, but
// for the shadow maps' (8 to 19), read texel by texel, since blending their
// packed depths shadows lit receivers.
TEST(PlayerProjectionSurfaces, SurfacesFilterLinearlyButTheShadowMaps) {
    ASSERT_TRUE(PlayerTestWindow(kProjShotW, kProjShotH));
    const std::string dir = PlayerTestDir("playersurfaces");
    const std::string path = ProjectionScene(dir, "void OPEN()\n{\n}\nvoid LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n");
    ASSERT_FALSE(path.empty());
    ASSERT_TRUE(PlayerStartUpAlone(path));
    PlayerNextFrame(dir);
    const struct {
        int surface;
        GLint filter;
    } rows[] = {{0, GL_LINEAR}, {7, GL_LINEAR}, {8, GL_NEAREST}, {12, GL_NEAREST}, {19, GL_NEAREST}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.surface);
        ASSERT_NE(Render.surfaceTexture[r.surface], 0u);
        glBindTexture(GL_TEXTURE_2D, Render.surfaceTexture[r.surface]);
        GLint mn = 0, mg = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &mn);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mg);
        EXPECT_EQ(mn, r.filter);
        EXPECT_EQ(mg, r.filter);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    PlayerShutDownAlone(dir, path);
}

}  // namespace
