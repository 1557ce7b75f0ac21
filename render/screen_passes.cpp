// The screen passes that the renderer draws by itself with one quad and a
// built-in effect: a four-tap blur, a bump pass that combines four textures
// and a specular pass that combines two. Rectangles are in pixels of the
// current surface; a negative texture number names a secondary surface.
#include "render/3d_api_base.h"
#include "render/builtin_effects.h"
#include "render/vertex_buffer.h"

namespace {

// (u, v) of the four corners: top-left, top-right, bottom-right, bottom-left.
struct CornerSet {
    float u[4], v[4];
};

CornerSet Window(float u0, float v0, float u1, float v1) {
    CornerSet s = {{u0, u1, u1, u0}, {v0, v0, v1, v1}};
    return s;
}

// Positions at depth 0.5 and one colour; sets 0 to n-1 from `sets`.
void FillQuad(CVertexBuffer *q, float x, float y1, float w, float y2, float r, float g, float b, float a,
              const CornerSet *sets, int n) {
    const float xs[4] = {x, x + w, x + w, x};
    const float ys[4] = {y1, y1, y2, y2};
    q->LockVertices();
    for (int i = 0; i < 4; i++) {
        q->SetVertex(i, xs[i], ys[i], 0.5f);
        q->SetColor(i, r, g, b, a);
        if (n > 0) q->SetTexCoo(i, sets[0].u[i], sets[0].v[i]);
        if (n > 1) q->SetTexCoo2(i, sets[1].u[i], sets[1].v[i]);
        if (n > 2) q->SetTexCoo3(i, sets[2].u[i], sets[2].v[i]);
        if (n > 3) q->SetTexCoo4(i, sets[3].u[i], sets[3].v[i]);
    }
    q->UnlockVertices();
}

// The part of texture t that the bump and specular passes read: the whole
// texture, or for a secondary surface the part that the window covers.
CornerSet SurfaceWindow(C3DAPIBASE *api, int t) {
    if (t >= 0) return Window(0, 0, 1, 1);
    if (api->states.getState("I") == 0) return Window(0, 1, 1, 0);
    int k = -t - 1;
    float uMax = 1.0f, vTop = 1.0f;
    // Width and height cross over: the ratios are taken against the other
    // side. A surface that does not exist reads whole.
    if (k < RENDER_MAX_SURFACES && api->surfaceHeight[k] > 0 && api->surfaceWidth[k] > 0) {
        uMax = (float)api->windowWidth / (float)api->surfaceHeight[k];
        vTop = (float)api->windowHeight / (float)api->surfaceWidth[k];
    }
    return Window(0, vTop, uMax, 0);
}

}  // namespace

void C3DAPIBASE::DrawScreenPass(CVertexBuffer *effect, CVertexBuffer *quad) {
    internalPass = 1;
    CVertexBuffer *vb = currentVertexBuffer, *fx = currentEffect;
    effect->setMatrix("PROJ", quadProjection);
    currentVertexBuffer = quad;
    currentEffect = effect;
    DrawVertexBuffer();
    currentVertexBuffer = vb;
    currentEffect = fx;
    internalPass = 0;
}

void C3DAPIBASE::Blur(int x, int y, int w, int h, float d, float r, float g, float b, float a) {
    Blur(x, y, w, h, d, d, r, g, b, a);
}

void C3DAPIBASE::Blur(int x, int y, int w, int h, float du, float dv, float r, float g, float b, float a) {
    if (!spareQuad || !SetBUILTINVertexBuffer(&effect_hll_quadblur)) return;
    const float *sm = MatrixElements(screenMatrix);
    float xp = (float)x - sm[12];
    float y1 = (float)y - sm[13], y2 = y1 + (float)h;
    if (currentTarget != -1) {
        float H = 2.0f * sm[5];
        y1 = H - (float)y - sm[13];
        y2 = H - (float)y - (float)h - sm[13];
    }
    float eu = 1.0f - du, ev = 1.0f - dv;
    CornerSet sets[4] = {Window(du, dv, 1, 1), Window(0, dv, eu, 1), Window(du, 0, 1, ev), Window(0, 0, eu, ev)};
    if (stageTexture[0] < 0)
        for (CornerSet &s : sets)
            for (float &v : s.v) v = 1.0f - v;
    FillQuad(spareQuad, xp, y1, (float)w, y2, r, g, b, a, sets, 4);
    effect_hll_quadblur.setTexture("Tex", stageTexture[0]);
    DrawScreenPass(&effect_hll_quadblur, spareQuad);
}

void C3DAPIBASE::DoBump(int x, int y, int w, int h, int tex, int colors, int bump, int vectors, float r, float g,
                        float b, float a) {
    if (!spareQuad || !SetBUILTINVertexBuffer(&effect_hll_quadbump)) return;
    const float *sm = MatrixElements(screenMatrix);
    float xp = (float)x - sm[12], y1 = (float)y - sm[13];
    CornerSet sets[4] = {SurfaceWindow(this, colors), SurfaceWindow(this, bump), SurfaceWindow(this, vectors),
                         SurfaceWindow(this, tex)};
    FillQuad(spareQuad, xp, y1, (float)w, y1 + (float)h, r, g, b, a, sets, 4);
    effect_hll_quadbump.setTexture("Colors", colors);
    effect_hll_quadbump.setTexture("Bump", bump);
    effect_hll_quadbump.setTexture("Vectors", vectors);
    effect_hll_quadbump.setTexture("Tex", tex);
    DrawScreenPass(&effect_hll_quadbump, spareQuad);
}

void C3DAPIBASE::DoSpecular(int x, int y, int w, int h, int bump, int vectors, float r, float g, float b,
                            float a) {
    if (!quad2Buffer || !SetBUILTINVertexBuffer(&effect_hll_quadspec)) return;
    const float *sm = MatrixElements(screenMatrix);
    float xp = (float)x - sm[12], y1 = (float)y - sm[13];
    CornerSet sets[2] = {SurfaceWindow(this, bump), SurfaceWindow(this, vectors)};
    FillQuad(quad2Buffer, xp, y1, (float)w, y1 + (float)h, r, g, b, a, sets, 2);
    effect_hll_quadspec.setTexture("Bump", bump);
    effect_hll_quadspec.setTexture("Vectors", vectors);
    DrawScreenPass(&effect_hll_quadspec, quad2Buffer);
}
