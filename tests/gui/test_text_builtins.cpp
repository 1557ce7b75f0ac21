// Text built-ins: format expansion, text parameters, animated slots and the
// keyboard and mouse built-ins through the calling convention; text drawn on
// a real OpenGL context and read back.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "anim/anim.h"
#include "anim/animation_time.h"
#include "app/prog.h"
#include "gui/font_generator.h"
#include "gui/fonte.h"
#include "platform/input.h"
#include "render/3d_api_base.h"
#include "render/builtin_effects.h"
#include "render/vertex_buffer.h"
#include "builtins/builtins_hosts.h"
#include "builtins/builtins_texts.h"
#include "script/named_values.h"
#include "script/script_types.h"
#include "strip_fixtures.h"
#include "tests/render/gl_test_window.h"
#include "windowing_fixture.h"

namespace {

struct Args {
    Variable p[SCRIPT_MAX_PARAMS];
    Args &i(int k, int v) { return p[k].int_value = v, *this; }
    Args &f(int k, float v) { return p[k].float_value = v, *this; }
    Args &s(int k, const char *v) { return p[k].string_value = (char *)v, *this; }
};

struct TextParams : ::testing::Test {
    void SetUp() override {
        memset(PARAMS, 0, sizeof(PARAMS));
        script_reset_text_param(Args().p);
    }
};

TEST_F(TextParams, FormatExpansionTakesOneParameterPerDirective) {
    char buf[64] = "ab";
    script_set_i_text_param(Args().i(0, 5).p);
    script_set_f_text_param(Args().f(0, 2.5f).p);
    script_set_s_text_param(Args().s(0, buf).p);
    script_set_i_text_param(Args().i(0, 'Z').p);
    buf[0] = 'X';  // the parameter holds its own copy of the text
    struct Case {
        const char *format, *expect;
    } cases[] = {
        {"n=%d f=%f s=%s", "n=5 f=2.500000 s=ab"},
        {"%x%d", "%x5"},        // %x is text and takes no parameter
        {"100%% %d", "100%% 5"},  // the byte after a lone % is text
        {"%d%d%d%c", "500Z"},  // each directive takes the next parameter, whatever its kind
        {"end%", "end%"},
    };
    for (const Case &c : cases) {
        char out[TEXT_EXPANDED];
        aaaText(c.format, out);
        EXPECT_STREQ(out, c.expect) << c.format;
    }
    // New parameters append after the first four; nothing resets by drawing.
    script_set_i_text_param(Args().i(0, 7).p);
    EXPECT_EQ(nPARAMS, 5);
    EXPECT_EQ(PARAMS[4].value, 7);
}

TEST_F(TextParams, LimitsCutInsteadOfOverflowing) {
    for (int k = 0; k < 40; k++) script_set_i_text_param(Args().i(0, k).p);
    EXPECT_EQ(nPARAMS, TEXT_PARAMS);
    std::string longText(3000, 'q');
    script_set_s_text_param(Args().s(0, longText.c_str()).p);  // the table is full: ignored
    script_reset_text_param(Args().p);
    script_set_s_text_param(Args().s(0, longText.c_str()).p);
    std::string format(2000, 'w');
    format += "%s";
    char out[TEXT_EXPANDED];
    aaaText(format.c_str(), out);
    EXPECT_EQ(strlen(out), (size_t)TEXT_EXPANDED - 1);
    aaaText(nullptr, out);
    EXPECT_STREQ(out, "");
}

TEST(TextSlots, KeysFlagsAndClock) {
    Anim.nFrames = 100;
    script_set_color(Args().f(0, 0.5f).f(1, 0.25f).f(2, 1).p);
    script_set_scale(Args().f(0, 2).p);
    script_set_text_anim(Args().i(0, 3).i(1, 1).i(2, 2).p);
    script_add_text(Args().i(0, 3).s(1, "hello").p);
    TextAnimSlot &s = list_text[3];
    EXPECT_EQ(s.flags, TEXTANIM_TEXT);  // earlier animation flags cleared
    EXPECT_STREQ(s.text, "hello");
    EXPECT_FLOAT_EQ(s.zoom, 2);
    EXPECT_FLOAT_EQ(s.g, 0.25f);
    EXPECT_EQ(s.tabKey1[0], -1);

    struct KeyCase {
        int given, stored;
    } keys[] = {{-100, 0}, {-101, 100}, {-102, 50}, {7, 7}, {-5, 7}};
    for (const KeyCase &k : keys) {
        script_set_text_anim(Args().i(0, 3).i(1, k.given).i(2, 1).f(3, 0).f(4, 0).f(5, 1).f(6, 1).p);
        EXPECT_EQ(s.key1, k.stored) << k.given;
    }
    EXPECT_TRUE(s.flags & TEXTANIM_POSITION);
    script_set_text_zoom_anim_multiple(Args().i(0, 3).i(1, 63).i(2, 10).i(3, 20).f(4, 1).f(5, 3).p);
    EXPECT_EQ(s.tabZoomKey2[63], 20);
    EXPECT_TRUE(s.flags & TEXTANIM_ZOOM_TABLE);

    // Out of range: nothing happens.
    script_set_text_zoom_anim_multiple(Args().i(0, 3).i(1, 64).i(2, 1).i(3, 2).p);
    script_set_text_anim_multiple(Args().i(0, 3).i(1, -1).i(2, 1).i(3, 2).p);
    script_add_text(Args().i(0, 128).s(1, "x").p);
    script_set_text_pos(Args().i(0, -1).p);
    std::string longText(900, 'k');
    script_add_text(Args().i(0, 4).s(1, longText.c_str()).p);
    EXPECT_EQ(strlen(list_text[4].text), (size_t)TEXT_SLOT_CHARS - 1);

    // The clock wraps into the frames; with no frames it is left as it is.
    ANIM_DT = 250.5f;
    EXPECT_FLOAT_EQ(TextSlotClock(1.0f), 50.5f);
    EXPECT_FLOAT_EQ(TextSlotClock(0.5f), 25.25f);
    Anim.nFrames = 0;
    EXPECT_FLOAT_EQ(TextSlotClock(1.0f), 250.5f);
    ANIM_DT = 0;
}

TEST(InputBuiltins, MouseAndInteractionRows) {
    Bouton[0] = 1, Bouton[1] = 0;
    WHEEL = -3;
    struct Case {
        int n, expect;
    } cases[] = {{0, 1}, {1, 0}, {-1, -3}, {2, 0}, {-2, 0}};
    for (const Case &c : cases) EXPECT_EQ(script_bouton(Args().i(0, c.n).p), c.expect) << c.n;
    EXPECT_EQ(script_wheel(Args().p), -3);
    DOUBLECLIC = 0;
    EXPECT_EQ(script_bouton_double(Args().p), 0);
    DOUBLECLIC = 12;
    EXPECT_EQ(script_bouton_double(Args().p), 1);
    DOUBLECLIC = 0;
    script_toggle_interaction(Args().i(0, 0).p);
    EXPECT_EQ(TOGGLE_ONINTERAC, 0);
    script_toggle_interaction(Args().i(0, 1).p);
    Bouton[0] = 0;
    WHEEL = 0;
}

// Drawing on the window through the global renderer, opened once for the
// suite (the built-in effects are made with the first video start).
struct TextDraw : ::testing::Test {
    static bool ready;
    static void SetUpTestSuite() {
        ready = OpenTestWindow(320, 200) && Render.InitVideoWindowed(WX, WY, 32) == 1;
    }
    static void TearDownTestSuite() {
        Render.FreeVideo();
        CloseTestWindow();
    }
    void SetUp() override {
        ASSERT_TRUE(ready);
        ASSERT_TRUE(effect_hll_quads.HasGLSLEffect());
        Render.SetParams(RS_TARGET, RENDER_TARGET_WINDOW);
        Render.InitViewport();
        Render.ClearVideoAndZBuffer(0, 0, 0);
        RENDERX = Render.GetWidth();
        RENDERY = Render.GetHeight();
    }
    void TearDown() override {
        Rfont.Free();
        for (Fonte &f : fonts) f.Free();
    }
    // A font of solid blocks 10 wide and 14 high for the characters given.
    void BlockFont(Fonte &f, const char *chars, int first) {
        int w;
        char *img = MakeStrip(EvenRuns((int)strlen(chars), 10), 14, &w, 1, 255);
        f.SetAPI(&Render);
        ASSERT_EQ(f.MemLoad(img, w, 14, (char *)chars, first), 1);
        f.SetEspacement(0);
        f.SetEspace(10);
    }
    unsigned char Red(int x, int y) {
        unsigned char p[4] = {0, 0, 0, 0};
        glFinish();
        glReadPixels(x, WY - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return p[0];
    }
};

bool TextDraw::ready = false;

TEST_F(TextDraw, PortionCutsTheGlyphThatCrossesTheLimit) {
    Fonte f;
    BlockFont(f, "A", 1500);
    EXPECT_FLOAT_EQ(f.LenString("AAAAAAAAAA"), 100);
    Render.SetParams(RS_DEPTH, DEPTH_OFF);
    f.AffString_portion(20, 40, 0.45f, "AAAAAAAAAA", 1, 1, 1);
    Render.Flush();
    EXPECT_GT(Red(22, 45), 200);
    EXPECT_GT(Red(20 + 43, 45), 200);
    EXPECT_LT(Red(20 + 47, 45), 30);  // past 45 pixels nothing is drawn
    EXPECT_LT(Red(20 + 80, 45), 30);
    f.Free();
}

TEST_F(TextDraw, ScriptFontsDrawAndMeasure) {
    Args create;
    create.i(0, 2).s(1, "DejaVuSans.ttf").i(2, 255).i(3, 255).i(4, 255).i(5, 0).i(6, 0).i(7, 0);
    create.i(8, 24).i(9, 0).i(10, 0).i(11, 0);
    script_loadfonte(create.p);
    EXPECT_GT(fonts[2].Glyph('M').width, 5);
    EXPECT_EQ(fonts[2].Glyph('M').texture, SCRIPT_FONT_TEXTURE + 32);
    EXPECT_FLOAT_EQ(fonts[2].spaceWidth, 12);
    EXPECT_FLOAT_EQ(fonts[2].letterSpacing, 2);
    script_setfonte(Args().i(0, 2).p);
    float len = script_len_text(Args().s(0, "MMM").f(1, 1).p);
    EXPECT_FLOAT_EQ(len, 3 * (fonts[2].Glyph('M').width + 2.0f));
    EXPECT_FLOAT_EQ(script_draw_car(Args().f(0, 0).f(1, 0).i(2, 32).f(3, 2).p), 24);
    script_draw_text(Args().f(0, 30).f(1, 50).s(2, "MMM").f(3, 1).f(4, 1).f(5, 1).f(6, 1).p);
    Render.Flush();
    int lit = 0;
    for (int x = 30; x < 30 + (int)len; x++)
        for (int y = 50; y < 50 + fonts[2].imageHeight; y++) lit += Red(x, y) > 128;
    EXPECT_GT(lit, 50);
    EXPECT_LT(Red(30 + (int)len + 10, 60), 30);
    // The shadow offset is force x size / 255 whatever the force: 300 at
    // size 24 gives 28 where 255 gives 24, and the font image grows in that
    // proportion over the image of force 0.
    create.i(0, 4).i(11, 0);
    script_loadfonte(create.p);
    create.i(0, 5).i(11, 300);
    script_loadfonte(create.p);
    create.i(0, 6).i(11, 255);
    script_loadfonte(create.p);
    const int grow300 = fonts[5].imageHeight - fonts[4].imageHeight, grow255 = fonts[6].imageHeight - fonts[4].imageHeight;
    EXPECT_GT(grow255, 0);
    EXPECT_EQ(grow300 * 24, grow255 * 28);
    create.i(11, 0);
    // A missing face falls back to DejaVu Sans, so the font still has glyphs.
    create.i(0, 3).s(1, "tahoma.ttf");
    script_loadfonte(create.p);
    EXPECT_GT(fonts[3].Glyph('M').width, 5);
    script_setfonte(Args().i(0, -1).p);
    EXPECT_EQ(&CurrentScriptFont(), &Rfont);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// Every draw variant of a DejaVu-made font, one band each; the frame is
// written to text_variants.png in the test folder for a look.
TEST_F(TextDraw, EveryVariantDrawsDejaVuText) {
    CFont2DGenerator g;
    memset(&g, 0, sizeof(g));
    g.init();
    g.setParams(2, 12);
    g.setParams(1, 0xffffff);
    char path[1200];
    ASSERT_EQ(g.load(FontFacePath("DejaVuSans.ttf", path, sizeof(path))), 1);
    unsigned char *img = g.generate();
    ASSERT_NE(img, nullptr);
    Fonte f;
    f.SetAPI(&Render);
    ASSERT_EQ(f.sMemLoad((char *)img, g.outWidth, g.outHeight, nullptr, 1500), 1);
    g.release();
    f.SetEspace(4);
    f.LenStringW("0");
    Render.SetParams(RS_DEPTH, DEPTH_OFF);
    Render.SetParams(RS_BLEND, BLEND_ON);
    const char *t = "Ab9";
    struct Band {
        int x, y, w, h;
    } bands[] = {{5, 2, 60, 18}, {5, 24, 80, 28}, {5, 56, 60, 18}, {5, 78, 80, 28},
                 {100, 2, 60, 18}, {100, 24, 80, 28}, {100, 56, 60, 18}, {100, 78, 80, 28},
                 {200, 2, 60, 18}, {200, 30, 30, 60}, {250, 30, 40, 80}, {290, 2, 30, 28}};
    f.AffString(5, 2, t, 1, 1, 1);
    f.AffString2(5, 24, t, 1.5f, 1, 1, 1);
    f.AffStringW(5, 56, t, 1, 1, 1);
    f.AffStringW2(5, 78, t, 1.5f, 1, 1, 1);
    f.AffString_c(130, 2, t, 1, 1, 1);
    f.AffString_c2(140, 24, t, 1.5f, 1, 1, 1);
    f.AffString_portion(100, 56, 0.7f, t, 1, 1, 1);
    f.AffString_c_portion(130, 78, 1.0f, t, 1, 1, 1);
    f.AffCaractere1i(205, 2, 'A', 1.0f, 1, 1, 1);
    f.AffStringYY(200, 85, t, 1, 1, 1);
    f.AffStringYY2(250, 105, t, 1.5f, 1, 1, 1);
    // Additive, its advance truncated to whole pixels.
    EXPECT_EQ(f.AffCaractere1a(290, 2, 'A', 1.5f, 1, 1, 1), (int)(f.Glyph('A').width * 1.5f / f.widthDivisor));
    Render.Flush();
    Render.SaveScreenPNGAs((char *)"text_variants.png");
    for (const Band &b : bands) {
        int lit = 0;
        for (int y = b.y; y < b.y + b.h; y++)
            for (int x = b.x; x < b.x + b.w; x++) lit += Red(x, y) > 100;
        EXPECT_GT(lit, 10) << b.x << "," << b.y;
    }
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    f.Free();
}

TEST_F(TextDraw, PlayedSlotsDrawAtTheirBasePositionAndGrowAboutTheirCentre) {
    BlockFont(Rfont, "X", 1014);
    Anim.nFrames = 100;
    ANIM_DT = 0;
    script_set_color(Args().f(0, 1).f(1, 1).f(2, 1).p);
    script_set_scale(Args().f(0, 1).p);
    script_add_text(Args().i(0, 5).s(1, "X").p);
    script_set_text_off_pos(Args().i(0, 5).f(1, 0).f(2, 0).p);
    script_set_text_pos(Args().i(0, 5).f(1, 0.9f).f(2, 0.9f).p);
    script_play_text_anim(Args().i(0, 5).i(1, 0).p);
    Render.Flush();
    EXPECT_FLOAT_EQ(list_text[5].x, 0);  // the base position wins at every play
    // Centred on x = 160, from y = 100 down: 10 x 14 pixels.
    EXPECT_GT(Red(160, 106), 200);
    EXPECT_LT(Red(160, 96), 30);
    EXPECT_LT(Red(172, 106), 30);
    ANIM_DT = 0;
}

}  // namespace

// The slot, font, drawing and render-size built-ins through a script: one
// row per group, each checking what its calls changed (values left in the
// script's globals, slot fields, the mouse, and lit pixels of the window).
TEST_F(TextDraw, ScriptRowsOfSlotsFontsAndDrawing) {
    BlockFont(Rfont, "X", 1014);
    BlockFont(fonts[2], "X", SCRIPT_FONT_TEXTURE + 32);
    ASSERT_EQ(Render.IsActiveTexture(SCRIPT_FONT_TEXTURE + 32), 1);
    Anim.nFrames = 100;
    struct Row {
        const char *loop;
        std::vector<int> n;
        void (*check)(gui_test::Script &s, TextDraw *t);
        bool identity = false;  // identity view and projection matrices
    } rows[] = {
        // Slot fields: state, zoom base, zoom pair (keys -100 and -101 give 0
        // and the frame count), both clock multipliers.
        {"  setTextState(3,7);\n  setTextOffZoom(3,1.5);\n  setTextZoomAnim(3,-100,-101,1.0,2.0);\n"
         "  setTextAnimSpeed(3,2.5);\n  setTextAnimZoomSpeed(3,0.5);\n  setAnimZoomSpeed(4,0.25);\n",
         {},
         [](gui_test::Script &, TextDraw *) {
             const TextAnimSlot &a = list_text[3];
             EXPECT_EQ(a.state, 7);
             EXPECT_FLOAT_EQ(a.offZoom, 1.5f);
             EXPECT_EQ(a.zoomKey1, 0);
             EXPECT_EQ(a.zoomKey2, 100);
             EXPECT_FLOAT_EQ(a.zoom1, 1.0f);
             EXPECT_FLOAT_EQ(a.zoom2, 2.0f);
             EXPECT_TRUE(a.flags & TEXTANIM_ZOOM);
             EXPECT_FLOAT_EQ(a.speed, 2.5f);
             EXPECT_FLOAT_EQ(a.zoomSpeed, 0.5f);
             EXPECT_FLOAT_EQ(list_text[4].zoomSpeed, 0.25f);
         }},
        // The position table ends at its first negative key: entry 2 set
        // after an unset entry 0 does not move the text. The zoom table has
        // no end mark: an entry whose first key stayed -1 holds the clock.
        {"  addText(6,\"X\");\n  setTextAnimMulti(6,2,0,100,0.5,0.5,0.5,0.5);\n"
         "  setTextZoomAnimMulti(6,1,-5,50,2.0,2.0);\n  playAnim(6,1);\n",
         {},
         [](gui_test::Script &, TextDraw *) {
             EXPECT_FLOAT_EQ(list_text[6].x, 0.0f);
             EXPECT_EQ(list_text[6].tabZoomKey1[1], -1);
             EXPECT_FLOAT_EQ(list_text[6].zoom, 2.0f);
         }},
        // The key-frame player's speed is the truncated argument.
        {"  setAnimSpeed(3.7);\n", {}, [](gui_test::Script &, TextDraw *) { EXPECT_EQ(Anim.Speed, 3); }},
        // Glyph height of the interface font times the scale; freeing a
        // script font gives its pages back to the renderer.
        {"  setFont(-1);\n  f = heightFont(2.0);\n  freeFont(2);\n",
         {},
         [](gui_test::Script &s, TextDraw *) {
             EXPECT_FLOAT_EQ(s.Global("f")->float_value, 28.0f);
             EXPECT_EQ(Render.IsActiveTexture(SCRIPT_FONT_TEXTURE + 32), 0);
         }},
        // The render size; the pointer to the middle of it; fixMouse does
        // nothing.
        {"  n[0] = xRender();\n  n[1] = yRender();\n  mouseCenter();\n  n[2] = xMouse();\n  n[3] = yMouse();\n"
         "  fixMouse(3,4);\n  n[4] = xMouse();\n",
         {320, 200, 160, 100, 160},
         nullptr},
        // Text parameters drawn at a fraction of the render size: from x,
        // ending at x, centred on x.
        {"  resetTextParam();\n  setsTextParam(\"X\");\n  drawTextParam(\"%s\",0.5,0.25,1.0,1.0,1.0,1.0);\n"
         "  drawRightTextParam(\"X\",0.5,0.5,1.0,1.0,1.0,1.0);\n  drawCenteredTextParam(\"X\",0.25,0.75,1.0,1.0,1.0,1.0);\n"
         "  drawStringCenter(240.0,150.0,\"X\",1.0,1.0,1.0,1.0);\n",
         {},
         [](gui_test::Script &, TextDraw *t) {
             Render.Flush();
             EXPECT_GT(t->Red(165, 56), 200);  // 160..169 from y = 50
             EXPECT_LT(t->Red(155, 56), 30);
             EXPECT_GT(t->Red(155, 106), 200);  // 150..159, ending at 160
             EXPECT_LT(t->Red(165, 106), 30);
             EXPECT_GT(t->Red(80, 156), 200);  // 75..84 about 80
             EXPECT_LT(t->Red(88, 156), 30);
             EXPECT_GT(t->Red(240, 156), 200);  // the current font, centred on 240
             EXPECT_LT(t->Red(248, 156), 30);
         }},
        // A 3D point through identity view and projection matrices lands
        // where the screen matrix of the 320 x 200 render puts it: (60, 20).
        {"  drawText3DParam(\"X\",-0.625,-0.8,0.5,1.0,1.0,1.0,1.0);\n",
         {},
         [](gui_test::Script &, TextDraw *t) {
             Render.Flush();
             EXPECT_GT(t->Red(60, 26), 200);
             EXPECT_LT(t->Red(68, 26), 30);
         },
         true},
    };
    const CMatrix keep[2] = {Render.viewMatrix, Render.projectionMatrix};
    Render.SetParams(RS_DEPTH, DEPTH_OFF);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.loop);
        if (row.identity) {
            Render.viewMatrix.Id();
            Render.projectionMatrix.Id();
        }
        Render.ClearVideoAndZBuffer(0, 0, 0);
        FONT = -1;
        std::string text = std::string("{\nint n[8];\nfloat f;\nvoid OPEN()\n{\n}\nvoid LOOP()\n{\n") + row.loop +
                           "}\nvoid CLOSE()\n{\n}\n}\n";
        gui_test::Script s(text.c_str());
        s.Loop();
        for (size_t k = 0; k < row.n.size(); k++) EXPECT_EQ(s.Global("n")->int_storage[k], row.n[k]) << k;
        if (row.check) row.check(s, this);
    }
    Render.viewMatrix = keep[0];
    Render.projectionMatrix = keep[1];
    Anim.Speed = 0;
    FONT = -1;
}
