// Render-state built-ins on a real OpenGL context: the states OpenGL reports
// after each call.
#include "app/shell.h"
#include "render/3d_api_base.h"
#include "render/render_states.h"
#include "builtins/builtins_hosts.h"
#include "script/named_values.h"
#include "script/script_types.h"
#include "tests/render/gl_test_window.h"

namespace {

// Works for single-valued states only, since the query writes straight into one integer. When
// OpenGL rejects the enum it writes nothing, and the result is 0.
GLint GlInt(GLenum e) {
    GLint v = 0;
    glGetIntegerv(e, &v);
    return v;
}

// Builds the parameter array a script built-in receives, with the value under test in the first
// slot. A temporary of this type lives until the end of the full expression, so passing its p
// directly to a built-in is valid for the length of that call.
struct StateArgs {
    Variable p[SCRIPT_MAX_PARAMS];
    explicit StateArgs(int v = 0) { p[0].int_value = v; }
};

}  // namespace

// The script's named values and the engine's render-state constants are two
// spellings of one table of codes: a script that passes "EQUAL_ZERO" must set
// what the engine's own passes set with STENCIL_EQUAL_ZERO.
TEST(BuiltinRenderStates, ScriptNamesCarryTheRenderersCodes) {
    const struct {
        const char *name;
        int32_t script;
        int engine;
    } rows[] = {
        {"WRITEOFF", iWRITEOFF, DEPTH_WRITEOFF}, {"LESS", iLESS, DEPTH_LESS},
        {"GREATER", iGREATER, DEPTH_GREATER}, {"ALWAYS", iALWAYS, DEPTH_ALWAYS},
        {"LESSEQUAL", iLESSEQUAL, DEPTH_LESSEQUAL}, {"GREATEREQUAL", iGREATEREQUAL, DEPTH_GREATEREQUAL},
        {"EQUAL", iEQUAL, DEPTH_EQUAL}, {"NOTEQUAL", iNOTEQUAL, DEPTH_NOTEQUAL},
        {"NEVER", iNEVER, DEPTH_NEVER}, {"ENABLE", iENABLE, STATE_ENABLE},
        {"DISABLE", iDISABLE, STATE_DISABLE}, {"BOTH", iBOTH, PASS_BOTH},
        {"STENCIL", iSTENCIL, PASS_STENCIL}, {"RENDER", iRENDER, PASS_RENDER},
        {"BOTH_WRITE_Z", iBOTH_WRITE_Z, PASS_BOTH_WRITE_Z}, {"EQUAL_ONE", ia1, STENCIL_EQUAL_ONE},
        {"ALWAYS (stencil)", ia2, STENCIL_ALWAYS}, {"NOT_ONE", ia3, STENCIL_NOT_ONE},
        {"NOT_ZERO", ia4, STENCIL_NOT_ZERO}, {"NOT_ZERO_REPLACE", ia5, STENCIL_NOT_ZERO_REPLACE},
        {"LESSEQUAL_ONE", ia6, STENCIL_LESSEQUAL_ONE}, {"GREATEREQUAL_ONE", ia7, STENCIL_GREATEREQUAL_ONE},
        {"EQUAL_ZERO", ia8, STENCIL_EQUAL_ZERO}, {"EQUAL_ZERO_REPLACE", ia9, STENCIL_EQUAL_ZERO_REPLACE},
        {"INCREMENT", ia10, STENCIL_INCREMENT}, {"INCREMENTSAT", ia11, STENCIL_INCREMENTSAT},
        {"SET_ONE", ia12, STENCIL_SET_ONE}, {"SET_ZERO", ia13, STENCIL_SET_ZERO},
        {"DECREMENT", ia14, STENCIL_DECREMENT}, {"DECREMENTSAT", ia15, STENCIL_DECREMENTSAT},
        {"PRIMARY", sPRIMARY, RENDER_TARGET_WINDOW}, {"SECONDARY1", sSECONDARY1, RENDER_TARGET_SURFACE0},
        {"BLEND_ON", VAR_BLENDON, BLEND_ON}, {"BLEND_OFF", VAR_BLENDOFF, BLEND_OFF},
        {"BLEND_ADD", VAR_BLENDADD, BLEND_ADD}, {"BLEND_HIGH", VAR_BLENDHIGH, BLEND_HIGH},
        {"BLEND_COLOR", VAR_BLENDCOLOR, BLEND_COLOR},
    };
    // The names serve only as failure labels, and EXPECT lets the loop go on so that one run
    // reports each mismatched row.
    for (const auto &r : rows) EXPECT_EQ(r.script, r.engine) << r.name;
}

// The steps share one OpenGL context, so state set by one call carries over to the next. Enabling
// and disabling calls alternate so that a check does not pass on what an earlier step left behind.
TEST(BuiltinRenderStates, PassScriptValuesToTheRenderer) {
    ASSERT_TRUE(OpenTestWindow());
    ASSERT_EQ(Render.InitVideoWindowed(WX, WY, 32), 1);

    script_zbuffer(StateArgs(264).p);  // "ENABLE"
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    script_zbuffer(StateArgs(0).p);
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    script_zbuffer(StateArgs(1).p);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    script_zbuffer(StateArgs(256).p);  // "LESS"
    EXPECT_EQ(GlInt(GL_DEPTH_FUNC), GL_LESS);

    // The value 1 selects ordinary transparency: a source alpha of 0.25 weighs the source by 0.25
    // and the destination by 0.75. The two factor queries read the alpha channel's factors, which
    // OpenGL keeps apart from the colour ones.
    script_set_alpha_blending(StateArgs(1).p);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(GlInt(GL_BLEND_SRC_ALPHA), GL_SRC_ALPHA);
    EXPECT_EQ(GlInt(GL_BLEND_DST_ALPHA), GL_ONE_MINUS_SRC_ALPHA);
    script_set_alpha_blending(StateArgs(104).p);  // "BLEND_ADD"
    EXPECT_EQ(GlInt(GL_BLEND_SRC_ALPHA), GL_ONE);
    EXPECT_EQ(GlInt(GL_BLEND_DST_ALPHA), GL_ONE);
    script_set_alpha_blending(StateArgs(0).p);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));

    // The culling mode shows up as the winding that counts as front. With OpenGL's default of
    // culling back faces, a clockwise front means counterclockwise triangles are dropped.
    script_cullccw(StateArgs().p);
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_EQ(GlInt(GL_FRONT_FACE), GL_CW);
    script_cullcw(StateArgs().p);
    EXPECT_EQ(GlInt(GL_FRONT_FACE), GL_CCW);

    script_draw_added_zbias(StateArgs(5).p);
    EXPECT_TRUE(glIsEnabled(GL_POLYGON_OFFSET_FILL));
    script_draw_added_zbias(StateArgs(0).p);
    EXPECT_FALSE(glIsEnabled(GL_POLYGON_OFFSET_FILL));

    // The zero bias just above left polygon offset off, so finding it on here is the work of this
    // call. The mask variable starts as GL_TRUE so that a query that wrote nothing would fail the
    // check.
    script_draw_added_bothstencil(StateArgs().p);
    GLboolean depth_write = GL_TRUE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depth_write);
    EXPECT_EQ(depth_write, GL_FALSE);
    EXPECT_TRUE(glIsEnabled(GL_POLYGON_OFFSET_FILL));
    script_draw_added_render(StateArgs().p);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depth_write);
    EXPECT_EQ(depth_write, GL_TRUE);
    EXPECT_FALSE(glIsEnabled(GL_STENCIL_TEST));
    EXPECT_FALSE(glIsEnabled(GL_POLYGON_OFFSET_FILL));

    // These calls are checked only through the error flag. OpenGL holds an error until it is read,
    // so one left unread by an earlier step also fails here.
    script_machine_flush(StateArgs().p);
    script_draw_added_clearrender(StateArgs().p);
    script_draw_added_clearzbuffer(StateArgs().p);
    script_draw_added_clearstencil(StateArgs().p);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);

    Render.FreeVideo();
    CloseTestWindow();
}

TEST(BuiltinScreen, SurfaceSizesAndScreenMeasures) {
    StateArgs none;
    // Both values are exact in binary, so plain equality holds, and they differ so that swapped
    // getters would be noticed.
    Inches = 15.5f;
    Inches_w = 4.25f;
    EXPECT_EQ(script_get_screen_inches(none.p), 15.5f);
    EXPECT_EQ(script_get_screen_dpi(none.p), 4.25f);
    EXPECT_EQ(script_get_screen_x(none.p), Render.GetWidth());
    EXPECT_EQ(script_y_render(none.p), Render.GetHeight());
    // Codes 50038 to 50053 map to surfaces 0 to 15, as 50053 - 50038 = 15. One past the end, or a
    // small number such as 13, gives size 0.
    EXPECT_EQ(script_get_sndsurf_size(StateArgs(50038).p), Render.surfaceSize[0]);
    EXPECT_EQ(script_get_sndsurf_size(StateArgs(50053).p), Render.surfaceSize[15]);
    EXPECT_EQ(script_get_sndsurf_size(StateArgs(50054).p), 0);
    EXPECT_EQ(script_get_sndsurf_size(StateArgs(13).p), 0);
}
