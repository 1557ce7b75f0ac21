// The batch of pending 2D quads and the immediate screen primitives that
// bypass it: two-texture quads, glow quads and line segments. Quads are
// written straight into the client streams of the batch buffer, which stays
// locked between flushes; its index buffer is written once at video start.
#include "render/3d_api_base.h"

#include "render/builtin_effects.h"
#include "render/quad_placement.h"
#include "render/texture.h"
#include "render/vertex_buffer.h"

// Flags words of the renderer's own buffers: positions, colours and
// texture coordinates 0 (the textured ones), positions and colours (the
// plain ones); all in client memory.
const unsigned QUAD_BATCH_FLAGS = 0x4000087;
const unsigned PLAIN_TRIANGLE_FLAGS = 0x4000003;

static CVertexBuffer *NewImmediateBuffer(C3DAPIBASE *api, unsigned flags, int vertices,
                                         int triangles) {
    CVertexBuffer *vb = new CVertexBuffer;
    vb->api = api;
    vb->drawByRanges = 0;
    vb->flags = flags;
    vb->Init(vertices, 3 * triangles);
    vb->LockIndices();
    for (int t = 0; t < triangles; t++) {
        int q = t / 2;
        if (t % 2 == 0) vb->SetIndices(t, 4 * q, 4 * q + 1, 4 * q + 2);
        else vb->SetIndices(t, 4 * q, 4 * q + 2, 4 * q + 3);
    }
    vb->UnlockIndices();
    return vb;
}

// Room of the shadow-volume buffer, in edges (four vertices and two
// triangles each), and of the projection and flat-shadow buffers.
const int SHADOW_VOLUME_EDGES = 10000;
const int PROJECTION_WORK_ROOM = 20000;
// Positions, colours and texture coordinates 0 and 1, client memory.
const unsigned PROJECTION_SPARE_FLAGS = VB_POSITIONS | VB_COLORS | VB_TEXCOO0 | VB_TEXCOO1;

static CVertexBuffer *NewWorkBuffer(C3DAPIBASE *api, unsigned flags) {
    CVertexBuffer *vb = new CVertexBuffer;
    vb->api = api;
    vb->flags = flags;
    vb->Init(PROJECTION_WORK_ROOM, PROJECTION_WORK_ROOM);
    vb->nVertices = vb->nIndices = vb->nVerticesToDraw = vb->nIndicesToDraw = 0;
    return vb;
}

void C3DAPIBASE::SetupImmediateBuffers() {
    if (!quadBuffer) quadBuffer = NewImmediateBuffer(this, QUAD_BATCH_FLAGS, 4 * QUAD_BATCH_SIZE, 2 * QUAD_BATCH_SIZE);
    if (!texturedTriangles) texturedTriangles = NewImmediateBuffer(this, QUAD_BATCH_FLAGS, 4, 2);
    if (!plainTriangles) plainTriangles = NewImmediateBuffer(this, PLAIN_TRIANGLE_FLAGS, 4, 2);
    // Only ever drawn as one segment: its single triangle is never used.
    if (!lineBuffer) lineBuffer = NewImmediateBuffer(this, PLAIN_TRIANGLE_FLAGS, 2, 1);
    // The buffers of the light projections and shadow operations (C3DAPI).
    if (!QuadBuffer) QuadBuffer = NewImmediateBuffer(this, PLAIN_TRIANGLE_FLAGS, 4, 2);
    if (!ShadowVolumeBuffer)
        ShadowVolumeBuffer = NewImmediateBuffer(this, PLAIN_TRIANGLE_FLAGS, 4 * SHADOW_VOLUME_EDGES, 2 * SHADOW_VOLUME_EDGES);
    if (!ShadowFlatBuffer) ShadowFlatBuffer = NewWorkBuffer(this, PLAIN_TRIANGLE_FLAGS);
    if (!ProjectionSpare) ProjectionSpare = NewWorkBuffer(this, PROJECTION_SPARE_FLAGS);
    if (!ProjectionTarget) ProjectionTarget = ProjectionSpare;
    pendingQuads = 0;
    quadBuffer->LockVertices();
}

void C3DAPIBASE::ReleaseImmediateBuffers() {
    if (ProjectionTarget == ProjectionSpare) ProjectionTarget = nullptr;
    CVertexBuffer **own[8] = {&quadBuffer, &texturedTriangles, &plainTriangles, &lineBuffer,
                              &QuadBuffer, &ShadowVolumeBuffer, &ShadowFlatBuffer, &ProjectionSpare};
    for (CVertexBuffer **vb : own) {
        if (currentVertexBuffer == *vb) currentVertexBuffer = nullptr;
        FreeVB(*vb);
        *vb = nullptr;
    }
    pendingQuads = 0;
}

// Corner k of quad q is vertex 4q + k.
static void WriteBatchQuad(CVertexBuffer *vb, int q, const QuadCorners &c, float z, float r,
                           float g, float b, float a) {
    float *p = vb->positionsData + 12 * q;
    float *col = vb->colorsData + 16 * q;
    float *t = vb->texCoo0Data + 8 * q;
    for (int k = 0; k < 4; k++) {
        p[3 * k + 0] = c.x[k], p[3 * k + 1] = c.y[k], p[3 * k + 2] = z;
        col[4 * k + 0] = r, col[4 * k + 1] = g, col[4 * k + 2] = b, col[4 * k + 3] = a;
        t[2 * k + 0] = c.u[k], t[2 * k + 1] = c.v[k];
    }
}

void C3DAPIBASE::PushQuad(int mode, const QuadCorners &c, float z, float r, float g, float b,
                          float a, bool sameDepth) {
    if ((sameDepth && quadFlag != mode) || pendingQuads >= QUAD_BATCH_SIZE) Flush();
    // A flush asked for while the batch itself draws does nothing; a full
    // batch then keeps its quads and the new one is dropped.
    if (!quadBuffer || pendingQuads >= QUAD_BATCH_SIZE) return;
    WriteBatchQuad(quadBuffer, pendingQuads, c, z, r, g, b, a);
    pendingQuads++;
    quadFlag = mode;
}

void C3DAPIBASE::Quad(float x, float y, float w, float h, float u1, float v1, float u2, float v2,
                      float r, float g, float b, float a) {
    if (!QuadInViewport(viewportRect, x, y, w, h, 0.0f)) return;
    QuadCorners c;
    QuadRectCorners(QuadFrameOf(*this, true, true), x, y, 0.0f, w, h, u1, v1, u2, v2, &c);
    PushQuad(0, c, QUAD_DEPTH, r, g, b, a);
}

void C3DAPIBASE::Quad(float x, float y, float w, float h, float u1, float v1, float u2, float v2,
                      float r, float g, float b) {
    Quad(x, y, w, h, u1, v1, u2, v2, r, g, b, 1.0f);
}

void C3DAPIBASE::QuadTaper(float x, float y, float shift, float w, float h, float u1, float v1,
                           float u2, float v2, float r, float g, float b, float a) {
    if (!QuadInViewport(viewportRect, x, y, w, h, shift)) return;
    QuadCorners c;
    QuadRectCorners(QuadFrameOf(*this, true, true), x, y, shift, w, h, u1, v1, u2, v2, &c);
    PushQuad(0, c, QUAD_DEPTH, r, g, b, a);
}

void C3DAPIBASE::QuadRot(float cx, float cy, float hw, float hh, float angle, float u1,
                         float v1, float u2, float v2, float r, float g, float b, float a) {
    QuadCorners c;
    QuadRotCorners(QuadFrameOf(*this, true, true), cx, cy, hw, hh, angle, u1, v1, u2, v2, &c);
    PushQuad(0, c, QUAD_DEPTH, r, g, b, a);
}

// The texture of the quad effects: the selected lightmap, else stage 0.
static void SetQuadTexture(C3DAPIBASE *api, CVertexBuffer *fx) {
    if (api->lightmap1 >= 0) fx->setLightmap("Tex", api->lightmap1);
    else fx->setTexture("Tex", api->stageTexture[0]);
}

void C3DAPIBASE::Flush() {
    if (flushGuard || pendingQuads <= 0) return;
    CVertexBuffer *vb = quadBuffer;
    if (!vb) {
        pendingQuads = 0;
        return;
    }
    vb->nVerticesToDraw = pendingQuads * 4;
    vb->nIndicesToDraw = pendingQuads * 6;
    vb->UnlockVertices();
    flushGuard = 1;
    CVertexBuffer *savedBuffer = currentVertexBuffer, *savedEffect = currentEffect;

    CVertexBuffer *fx;
    if (quadEffect) {
        fx = quadEffect;
        SetQuadTexture(this, fx);
        fx->setFloat("ALPHA", alphaRef);
    } else if (alphaTestOn) {
        fx = &effect_hll_quads_alphatest;
        SetQuadTexture(this, fx);
        fx->setFloat("ALPHA", alphaRef);
    } else if (IsSurfaceTexture(stageTexture[0])) {
        fx = &effect_hll_quads_snd;
        fx->setTexture("Tex", stageTexture[0]);
    } else if (states.getState("i") == 0) {
        fx = &effect_hll_quads;
        SetQuadTexture(this, fx);
        // Colour times a plain white texture is the colour: the same quads
        // without the texel fetches (the background of every frame).
        CNamedParameter *tex = fx->findParameter("Tex");
        CVertexBuffer *flat = tex && TextureIsPlainWhite(tex->texture) ? FlatQuadEffect(this) : nullptr;
        if (flat) {
            fx = flat;
            SetQuadTexture(this, fx);
        }
    } else {
        fx = &effect_hll_quads_blend;
        SetQuadTexture(this, fx);
    }
    fx->setMatrix("PROJ", quadProjection);
    currentEffect = fx;

    // Ordinary quads draw over everything; depth quads keep the depth state.
    // The depth switches below run inside the guard, so they flush nothing.
    if (quadFlag == 0) SetParams(RS_DEPTH, DEPTH_OFF);
    currentVertexBuffer = vb;
    DrawVertexBuffer();
    if (quadFlag == 0) SetParams(RS_DEPTH, DEPTH_ON);

    currentVertexBuffer = savedBuffer;
    currentEffect = savedEffect;
    vb->LockVertices();
    pendingQuads = 0;
    quadFlag = 0;
    flushGuard = 0;
}

void C3DAPIBASE::DrawAtOnce(CVertexBuffer *vb, CVertexBuffer *fx, uint8_t *guard) {
    *guard = 1;
    CVertexBuffer *savedBuffer = currentVertexBuffer, *savedEffect = currentEffect;
    currentEffect = fx;
    currentVertexBuffer = vb;
    DrawVertexBuffer();
    currentVertexBuffer = savedBuffer;
    currentEffect = savedEffect;
    *guard = 0;
}

void C3DAPIBASE::Quad2(float x, float y, float w, float h, float u1, float v1, float u2,
                       float v2, float s1, float t1, float s2, float t2, float r, float g,
                       float b, float a) {
    CVertexBuffer *vb = quad2Buffer;
    if (!vb) return;
    QuadCorners c, c2;
    QuadFrame f = QuadFrameOf(*this, false, false);
    QuadRectCorners(f, x, y, 0.0f, w, h, u1, v1, u2, v2, &c);
    QuadRectCorners(f, x, y, 0.0f, w, h, s1, t1, s2, t2, &c2);
    vb->LockVertices();
    for (int k = 0; k < 4; k++) {
        vb->SetVertex(k, c.x[k], c.y[k], QUAD_DEPTH);
        vb->SetColor(k, r, g, b, a);
        vb->SetTexCoo(k, c.u[k], c.v[k]);
        vb->SetTexCoo2(k, c2.u[k], c2.v[k]);
    }
    vb->UnlockVertices();
    CVertexBuffer *fx = &effect_hll_quad2;
    fx->setTexture("Tex", stageTexture[0]);
    fx->setTexture("Tex2", stageTexture[1]);
    fx->setMatrix("PROJ", quadProjection);
    DrawAtOnce(vb, fx, &flushGuard);
}

void C3DAPIBASE::Glow(float x, float y, float w, float h, float strength, int n, float p3,
                      float p4) {
    Flush();
    effect_hll_quadglow.setVector4("PARAM", MakeVector4(strength, 1.0f / n, p3, p4));
    CVertexBuffer *saved = quadEffect;
    quadEffect = &effect_hll_quadglow;
    Quad(x, y, w, h, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f);
    Flush();
    quadEffect = saved;
}

// ---------------------------------------------------------------------------
// Lines

void C3DAPIBASE::DrawSegment(const CVector &a, const CVector &b, const float *ca, const float *cb,
                             bool world) {
    CVertexBuffer *vb = lineBuffer;
    if (!vb) return;
    vb->LockVertices();
    vb->SetVertex(0, a.x, a.y, a.z);
    vb->SetVertex(1, b.x, b.y, b.z);
    vb->SetColor(0, ca[0], ca[1], ca[2], 1.0f);
    vb->SetColor(1, cb[0], cb[1], cb[2], 1.0f);
    vb->UnlockVertices();
    CVertexBuffer *fx = &effect_hll_diffuse_nomap;
    if (world) fx->setMatrixWorldViewProj("MODEL");
    else fx->setMatrix("MODEL", quadProjection);
    vb->nVerticesToDraw = 2;
    linesMode = 1;
    DrawAtOnce(vb, fx, &flushGuard);
    linesMode = 0;
}

// A pixel position with its depth, relative to the centre of the target.
static CVector ScreenPoint(const C3DAPIBASE &api, float x, float y, float z) {
    const float *s = MatrixElements(api.screenMatrix);
    return MakeVector(x - s[12], y - s[13], z);
}

void C3DAPIBASE::Line(float x1, float y1, float x2, float y2, float r, float g, float b) {
    const float c[3] = {r, g, b};
    DrawSegment(ScreenPoint(*this, x1, y1, 0.1f), ScreenPoint(*this, x2, y2, 0.1f), c, c, false);
}

void C3DAPIBASE::Line(float x1, float y1, float z1, float, float x2, float y2, float z2, float,
                      float r, float g, float b) {
    const float c[3] = {r, g, b};
    DrawSegment(ScreenPoint(*this, x1, y1, 0.5f - 0.5f * z1),
                ScreenPoint(*this, x2, y2, 0.5f - 0.5f * z2), c, c, false);
}

void C3DAPIBASE::Line(float x1, float y1, float x2, float y2, float r1, float g1, float b1,
                      float r2, float g2, float b2) {
    const float c1[3] = {r1, g1, b1}, c2[3] = {r2, g2, b2};
    DrawSegment(ScreenPoint(*this, x1, y1, 0.5f), ScreenPoint(*this, x2, y2, 0.5f), c1, c2,
                false);
}

void C3DAPIBASE::Line(CVector a, CVector b, float r, float g, float bl) {
    const float c[3] = {r, g, bl};
    DrawSegment(a, b, c, c, true);
}

void C3DAPIBASE::Line(CVector a, CVector b, float r1, float g1, float b1, float r2, float g2,
                      float b2) {
    const float c1[3] = {r1, g1, b1}, c2[3] = {r2, g2, b2};
    DrawSegment(a, b, c1, c2, true);
}

void C3DAPIBASE::Line2(CVector a, CVector, float, float, float) { (void)Project(a); }
