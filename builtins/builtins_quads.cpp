// Script quads and lines: textured screen quads of several kinds into the
// renderer's batch, and 2D and 3D lines. While MACHINE_STATE is 1 every quad
// built-in sets the states its kind needs, draws the batch at once and puts
// depth testing on and alpha testing off again; at 0 the script owns the
// states and the batch fills until something flushes it.
#include "builtins/builtins_quads.h"

#include "render/3d_api_base.h"
#include "scene/frame_state.h"
#include "builtins/builtins_args.h"
#include "builtins/builtins_hosts.h"
#include "script/script_types.h"

float QUADS_R = 1.0f, QUADS_G = 1.0f, QUADS_B = 1.0f, QUADS_A = 1.0f;

namespace {

// The state sequences around a quad, as (SetParams type, value) steps.
struct QuadStep {
    int type, value;
};

struct QuadSequence {
    QuadStep before[4];
    int nBefore;
    QuadStep after[3];
    int nAfter;
};

// A: textured, alpha tested, no depth test.
const QuadSequence SEQ_A = {{{21, 264}, {21, 16}, {1, 0}}, 3, {{1, 1}, {21, 265}}, 2};
// B: no alpha test, no depth test.
const QuadSequence SEQ_B = {{{21, 265}, {1, 0}}, 2, {{1, 1}, {21, 265}}, 2};
// C: blended, alpha tested, no depth test.
const QuadSequence SEQ_C = {{{21, 264}, {21, 16}, {1, 0}, {6, 1}}, 4, {{6, 0}, {1, 1}, {21, 265}}, 3};
// D: depth quads, blended, alpha tested, depth test on throughout.
const QuadSequence SEQ_D = {{{1, 1}, {6, 1}, {21, 264}, {21, 16}}, 4, {{6, 0}, {21, 265}}, 2};
// D without blending ("QuadZ").
const QuadSequence SEQ_DZ = {{{21, 264}, {21, 16}, {1, 1}}, 3, {{21, 265}}, 1};

void Steps(const QuadStep *steps, int n) {
    for (int i = 0; i < n; i++) Render.SetParams(steps[i].type, steps[i].value);
}

// Wraps one quad: before-states, texture, the quad, after-states and the
// flush, the states and flush only while MACHINE_STATE is 1.
template <class Draw>
int WrappedQuad(const QuadSequence &seq, int nt, Draw draw) {
    const bool own = MACHINE_STATE == 1;
    if (own) Steps(seq.before, seq.nBefore);
    Render.SetTexture(ScriptTextureNumber(nt));
    draw();
    if (own) {
        Steps(seq.after, seq.nAfter);
        Render.Flush();
    }
    return 0;
}

float F(const Variable *p, int i) { return p[i].float_value; }
float I(const Variable *p, int i) { return (float)p[i].int_value; }

// (nt, x, y, w, h, ax, ay, bx, by) with the quad colour.
int PlainQuad(Variable *p, const QuadSequence &seq) {
    return WrappedQuad(seq, p[0].int_value, [p] {
        Render.Quad(I(p, 1), I(p, 2), I(p, 3), I(p, 4), F(p, 5), F(p, 6), F(p, 7), F(p, 8), QUADS_R, QUADS_G,
                    QUADS_B);
    });
}

// (nt, x, y, z, rhw, w, h, ax, ay, bx, by) with the quad colour.
int DepthQuad(Variable *p, const QuadSequence &seq) {
    return WrappedQuad(seq, p[0].int_value, [p] {
        Render.QuadZ(F(p, 3), F(p, 4), I(p, 1), I(p, 2), I(p, 5), I(p, 6), F(p, 7), F(p, 8), F(p, 9), F(p, 10),
                     QUADS_R, QUADS_G, QUADS_B);
    });
}

}  // namespace

int script_set_color_quad_RGBA(Variable *params) {
    QUADS_R = params[0].float_value;
    QUADS_G = params[1].float_value;
    QUADS_B = params[2].float_value;
    QUADS_A = params[3].float_value;
    return 0;
}

int script_set_color_quad_RGB(Variable *params) {
    QUADS_R = params[0].float_value;
    QUADS_G = params[1].float_value;
    QUADS_B = params[2].float_value;
    QUADS_A = 1.0f;
    return 0;
}

int script_render_quad(Variable *params) { return PlainQuad(params, SEQ_A); }

int script_render_quadnoalpha(Variable *params) { return PlainQuad(params, SEQ_B); }

int script_render_quad_blend(Variable *params) { return PlainQuad(params, SEQ_C); }

// The texture already selected, sequence E whatever MACHINE_STATE holds.
int script_render_quadzob(Variable *p) {
    Render.SetParams(RS_ALPHA_TEST, STATE_DISABLE);
    Render.SetParams(RS_DEPTH, DEPTH_OFF);
    Render.Quad(I(p, 0), I(p, 1), I(p, 2), I(p, 3), F(p, 4), F(p, 5), F(p, 6), F(p, 7), QUADS_R, QUADS_G, QUADS_B);
    Render.Flush();
    Render.SetParams(RS_DEPTH, DEPTH_ON);
    Render.SetParams(RS_ALPHA_TEST, STATE_DISABLE);
    return 0;
}

// (nt, x, y, w, h, r, g, b, a): the whole texture in the colour given.
int script_render_quad_color(Variable *p) {
    return WrappedQuad(SEQ_C, p[0].int_value, [p] {
        Render.Quad(I(p, 1), I(p, 2), I(p, 3), I(p, 4), 0, 0, 1, 1, F(p, 5), F(p, 6), F(p, 7), F(p, 8));
    });
}

// (nt, x, y, w, h, ang, r, g, b, a), centred on (x, y).
int script_render_quadrot_color(Variable *p) {
    return WrappedQuad(SEQ_C, p[0].int_value, [p] {
        Render.QuadRot(I(p, 1), I(p, 2), I(p, 3), I(p, 4), F(p, 5), 0, 0, 1, 1, F(p, 6), F(p, 7), F(p, 8), F(p, 9));
    });
}

// (nt, x, y, w, h, ang, u1, v1, u2, v2, r, g, b, a).
int script_render_quadrot_color_full(Variable *p) {
    return WrappedQuad(SEQ_C, p[0].int_value, [p] {
        Render.QuadRot(I(p, 1), I(p, 2), I(p, 3), I(p, 4), F(p, 5), F(p, 6), F(p, 7), F(p, 8), F(p, 9), F(p, 10),
                       F(p, 11), F(p, 12), F(p, 13));
    });
}

int script_render_quadz(Variable *params) { return DepthQuad(params, SEQ_DZ); }

int script_render_quad_blendz(Variable *params) { return DepthQuad(params, SEQ_D); }

// "QuadBlendZNoMapNoTex(int x,int y,float z,int w,int h)" and
// "quadBlendZNoMapNoTex(int x,int y,float z,float rhw,int w,int h)" share
// this host: the kind of record 3 (the float rhw, or the int w) tells them
// apart, so that w and h are the last two arguments of both. No texture, no
// state, no flush.
int script_render_quad_blendz2(Variable *p) {
    const int first = p[3].kind == VAR_FLOAT ? 4 : 3;
    Render.QuadZ(F(p, 2), 1.0f, I(p, 0), I(p, 1), I(p, first), I(p, first + 1), 0, 0, 1, 1, QUADS_R, QUADS_G,
                 QUADS_B);
    return 0;
}

// (nt, x, y, z, rhw, w, h, r, g, b, a).
int script_render_quad_colorz(Variable *p) {
    return WrappedQuad(SEQ_D, p[0].int_value, [p] {
        Render.QuadZ(F(p, 3), F(p, 4), I(p, 1), I(p, 2), I(p, 5), I(p, 6), 0, 0, 1, 1, F(p, 7), F(p, 8), F(p, 9),
                     F(p, 10));
    });
}

// (nt, x, y, z, rhw, w, h, ang, r, g, b, a).
int script_render_quadrot_colorz(Variable *p) {
    return WrappedQuad(SEQ_D, p[0].int_value, [p] {
        Render.QuadRotZ(F(p, 3), F(p, 4), I(p, 1), I(p, 2), I(p, 5), I(p, 6), F(p, 7), 0, 0, 1, 1, F(p, 8), F(p, 9),
                        F(p, 10), F(p, 11));
    });
}

// (nt, x, y, z, rhw, w, h, ang, u1, v1, u2, v2, r, g, b, a).
int script_render_quadrot_colorz_full(Variable *p) {
    return WrappedQuad(SEQ_D, p[0].int_value, [p] {
        Render.QuadRotZ(F(p, 3), F(p, 4), I(p, 1), I(p, 2), I(p, 5), I(p, 6), F(p, 7), F(p, 8), F(p, 9), F(p, 10),
                        F(p, 11), F(p, 12), F(p, 13), F(p, 14), F(p, 15));
    });
}

int script_render_line(Variable *p) {
    Render.Line(F(p, 0), F(p, 1), F(p, 2), F(p, 3), F(p, 4), F(p, 5), F(p, 6));
    return 0;
}

int script_render_3dline(Variable *p) {
    CVector a, b;
    if (!ArgVector(p[0], &a) || !ArgVector(p[1], &b)) return 0;
    Render.Line(a, b, F(p, 2), F(p, 3), F(p, 4));
    return 0;
}
