// Immediate primitives of the renderer: single triangles and quads drawn at
// once through the renderer's own small vertex buffers and the built-in
// effects, depth quads added to the 2D quad batch, and the shading of the
// current vertex buffer from an object's normals.
#include "render/3d_api_base.h"

#include "mesh/object3d.h"
#include "render/builtin_effects.h"
#include "render/quad_placement.h"
#include "render/vertex_buffer.h"

#include <cmath>

// Where the corners of a face triangle come from.
enum FaceColour { COLOUR_VERTEX, COLOUR_FACE };
// POSITION_WORLD reads a vertex's Calc and negates y; POSITION_REST reads Stok unchanged.
enum FacePosition { POSITION_WORLD, POSITION_REST };
// MAPPING_FACE uses the face's own corner coordinates, so faces sharing a vertex can map it
// differently; MAPPING_VERTEX uses the vertex's. MAPPING_NONE also switches to the untextured
// buffer and effect.
enum FaceMapping { MAPPING_FACE, MAPPING_VERTEX, MAPPING_NONE };

// The transform of an immediate triangle: the colour-only effect takes it
// whole as "MODEL", the textured one as "WORLD" then "VIEWPROJ" (their
// product is the same world x view x projection).
static void SetTriangleTransform(CVertexBuffer *fx, bool textured) {
    if (textured) {
        fx->setMatrixWorld("WORLD");
        fx->setMatrixViewProj("VIEWPROJ");
    } else {
        fx->setMatrixWorldViewProj("MODEL");
    }
}

// Limits the draw to the first indices entries and then restores the full count. The textured
// buffer serves both triangles (3 indices) and quads (6), so each caller has to give its own
// count, after filling and unlocking the buffer and setting the effect's parameters.
void C3DAPI::DrawTriangleBuffer(CVertexBuffer *vb, CVertexBuffer *fx, int indices) {
    vb->nIndicesToDraw = indices;
    DrawAtOnce(vb, fx, &internalPass);
    vb->nIndicesToDraw = vb->nIndices;
}

// Common body of the face methods below, which differ only in the three selectors. A missing
// buffer, face or corner draws nothing.
void C3DAPI::FaceTriangle(CFace *f, int colour, int position, int mapping) {
    bool textured = mapping != MAPPING_NONE;
    CVertexBuffer *vb = textured ? texturedTriangles : plainTriangles;
    if (!vb || !f || !f->p0 || !f->p1 || !f->p2) return;
    CVertex *v[3] = {f->p0, f->p1, f->p2};
    vb->LockVertices();
    for (int k = 0; k < 3; k++) {
        const CVector &w = v[k]->Calc;
        // Only the Calc position has its y negated; rest positions go in as stored, and both then
        // pass through the same transform.
        if (position == POSITION_REST) vb->SetVertex(k, v[k]->Stok.x, v[k]->Stok.y, v[k]->Stok.z);
        else vb->SetVertex(k, w.x, -w.y, w.z);
        // Vertex colours give a gradient across the triangle, the face colour a flat one. The
        // source alpha is not used: the triangle is written with alpha 1.
        const CRGBA &c = colour == COLOUR_VERTEX ? v[k]->Diffuse : f->Diffuse;
        vb->SetColor(k, c.r, c.g, c.b, 1.0f);
        if (mapping == MAPPING_FACE) vb->SetTexCoo(k, f->MapCorner[k].x, f->MapCorner[k].y);
        else if (mapping == MAPPING_VERTEX) vb->SetTexCoo(k, v[k]->Map.x, v[k]->Map.y);
    }
    vb->UnlockVertices();
    // The effects are shared objects whose parameters keep their last value, so texture and
    // transform are set again before each draw.
    CVertexBuffer *fx = textured ? &effect_hll_diffuse : &effect_hll_diffuse_nomap;
    // A negative stage texture selects a render surface instead of a loaded texture: -1 gives
    // surface 0, -2 surface 1.
    if (textured) fx->setTexture("Tex", stageTexture[0]);
    SetTriangleTransform(fx, textured);
    DrawTriangleBuffer(vb, fx, 3);
}

void C3DAPI::Tri_GouraudMapping(CFace *f) { FaceTriangle(f, COLOUR_VERTEX, POSITION_WORLD, MAPPING_FACE); }
void C3DAPI::Tri_Mapping(CFace *f) { FaceTriangle(f, COLOUR_FACE, POSITION_WORLD, MAPPING_FACE); }
void C3DAPI::Tri_MappingStokF(CFace *f) { FaceTriangle(f, COLOUR_VERTEX, POSITION_REST, MAPPING_FACE); }
// Not the flat-coloured twin of Tri_MappingStokF: this one takes its coordinates from the
// vertices, that one from the face corners.
void C3DAPI::Tri_MappingStok(CFace *f) { FaceTriangle(f, COLOUR_FACE, POSITION_REST, MAPPING_VERTEX); }
void C3DAPI::Triv_Mapping(CFace *f) { FaceTriangle(f, COLOUR_FACE, POSITION_WORLD, MAPPING_VERTEX); }
void C3DAPI::Triv_GouraudMapping(CFace *f) { FaceTriangle(f, COLOUR_VERTEX, POSITION_WORLD, MAPPING_VERTEX); }
void C3DAPI::Triv_GouraudMappingStok(CFace *f) { FaceTriangle(f, COLOUR_VERTEX, POSITION_REST, MAPPING_VERTEX); }
void C3DAPI::Tri_Gouraud(CFace *f) { FaceTriangle(f, COLOUR_VERTEX, POSITION_WORLD, MAPPING_NONE); }
void C3DAPI::Tri_GouraudStok(CFace *f) { FaceTriangle(f, COLOUR_VERTEX, POSITION_REST, MAPPING_NONE); }
void C3DAPI::Tri_Flat(CFace *f) { FaceTriangle(f, COLOUR_FACE, POSITION_WORLD, MAPPING_NONE); }

// Takes the points exactly as given, without the y negation FaceTriangle applies to Calc, so
// callers pass coordinates already in the renderer's orientation.
void C3DAPI::PointTriangle(const CVector &p0, const CVector &p1, const CVector &p2, float r,
                           float g, float b, float a, bool setTexture) {
    CVertexBuffer *vb = plainTriangles;
    if (!vb) return;
    const CVector *p[3] = {&p0, &p1, &p2};
    vb->LockVertices();
    for (int k = 0; k < 3; k++) {
        vb->SetVertex(k, p[k]->x, p[k]->y, p[k]->z);
        vb->SetColor(k, r, g, b, a);
    }
    vb->UnlockVertices();
    CVertexBuffer *fx = &effect_hll_diffuse_nomap;
    if (setTexture) fx->setTexture("Tex", stageTexture[0]);
    SetTriangleTransform(fx, false);
    DrawTriangleBuffer(vb, fx, 3);
}

void C3DAPI::Tri_Flat(CVector p0, CVector p1, CVector p2, float r, float g, float b) {
    PointTriangle(p0, p1, p2, r, g, b, 1.0f, true);
}

void C3DAPI::Tri_Flat(CVector p0, CVector p1, CVector p2, float r, float g, float b, float a) {
    PointTriangle(p0, p1, p2, r, g, b, a, false);
}

// Draws the rest positions of four vertices in one colour, ignoring their own Diffuse. The six
// indices are those already in the buffer, so the order A, B, C, D decides how the two triangles
// split the quad.
void C3DAPI::Quad_MappingStok(CVertex *A, CVertex *B, CVertex *C, CVertex *D, float r, float g,
                              float b, float a) {
    CVertexBuffer *vb = texturedTriangles;
    if (!vb || !A || !B || !C || !D) return;
    CVertex *v[4] = {A, B, C, D};
    vb->LockVertices();
    for (int k = 0; k < 4; k++) {
        vb->SetVertex(k, v[k]->Stok.x, v[k]->Stok.y, v[k]->Stok.z);
        vb->SetColor(k, r, g, b, a);
        vb->SetTexCoo(k, v[k]->Map.x, v[k]->Map.y);
    }
    vb->UnlockVertices();
    CVertexBuffer *fx = &effect_hll_diffuse;
    fx->setTexture("Tex", stageTexture[0]);
    SetTriangleTransform(fx, true);
    DrawTriangleBuffer(vb, fx, 6);
}

// Draws a screen-space triangle at once, bypassing the quad batch. The alpha of the three colours
// is ignored.
void C3DAPI::Tri_Gouraud2D(float x0, float y0, float x1, float y1, float x2, float y2, CRGBA c0,
                           CRGBA c1, CRGBA c2) {
    CVertexBuffer *vb = plainTriangles;
    if (!vb) return;
    const float *s = MatrixElements(screenMatrix);
    const float x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2};
    const CRGBA *c[3] = {&c0, &c1, &c2};
    vb->LockVertices();
    for (int k = 0; k < 3; k++) {
        // The translation of screenMatrix is taken off here because quadProjection is the only
        // transform applied: with s[12] at 10, an x of 100 is stored as 90. The depth is fixed at
        // 0.5.
        vb->SetVertex(k, x[k] - s[12], y[k] - s[13], 0.5f);
        vb->SetColor(k, c[k]->r, c[k]->g, c[k]->b, 1.0f);
    }
    vb->UnlockVertices();
    CVertexBuffer *fx = &effect_hll_diffuse_nomap;
    // The 3D triangles leave world x view x projection in this same parameter, so it has to be
    // replaced on each call.
    fx->setMatrix("MODEL", quadProjection);
    DrawTriangleBuffer(vb, fx, 3);
}

// Textured counterpart of Tri_Gouraud2D with the same placement, but one colour whose alpha is
// kept, and an effect that also takes the alpha reference.
void C3DAPI::TriMC(float x0, float y0, float x1, float y1, float x2, float y2, float u0, float v0,
                   float u1, float v1, float u2, float v2, float r, float g, float b, float a) {
    CVertexBuffer *vb = texturedTriangles;
    if (!vb) return;
    const float *s = MatrixElements(screenMatrix);
    const float x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2};
    const float u[3] = {u0, u1, u2}, v[3] = {v0, v1, v2};
    vb->LockVertices();
    for (int k = 0; k < 3; k++) {
        vb->SetVertex(k, x[k] - s[12], y[k] - s[13], 0.5f);
        vb->SetColor(k, r, g, b, a);
        vb->SetTexCoo(k, u[k], v[k]);
    }
    vb->UnlockVertices();
    CVertexBuffer *fx = &effect_hll_quads_alphatest;
    fx->setTexture("Tex", stageTexture[0]);
    // setFloat stores the value in x, y and z and leaves w at 0. It must precede the draw, since
    // alphaRef may have changed since the last one.
    fx->setFloat("ALPHA", alphaRef);
    fx->setMatrix("PROJ", quadProjection);
    DrawTriangleBuffer(vb, fx, 3);
}

// ---------------------------------------------------------------------------
// Depth quads: added to the quad batch with their own depth.

void C3DAPI::Quad0(int x, int y, float w, float h, float ax, float ay, float bx, float by,
                   float r, float g, float b) {
    Quad0(x, y, w, h, ax, ay, bx, by, r, g, b, QUAD0_DEPTH);
}

void C3DAPI::Quad0(int x, int y, float w, float h, float ax, float ay, float bx, float by,
                   float r, float g, float b, float depth) {
    // With framebuffers the quad is accepted in any case. Without them it needs both no current
    // target (currentTarget below 0) and a loaded texture on stage 0, as a negative number there
    // means a surface.
    if (!(useFramebuffers || (currentTarget < 0 && stageTexture[0] >= 0))) return;
    QuadCorners c;
    QuadRectCorners(QuadFrameOf(*this, false, false), (float)x, (float)y, 0.0f, w, h, ax, ay,
                    bx, by, &c);
    // Only a full batch is drawn first: quads already waiting are drawn with
    // this one, which carries its own depth.
    PushQuad(1, c, depth, r, g, b, 1.0f, false);
    // Unlike the QuadZ forms, which leave their quad in the batch, this one flushes before
    // returning.
    Flush();
}

// Queues a quad at depth z, after dropping one that fails the visibility test. wholePixels affects
// that test only; the corners are computed the same way for both settings.
void C3DAPI::DepthQuad(float z, float x, float y, float w, float h, float ax, float ay, float bx,
                       float by, float r, float g, float b, float a, bool wholePixels) {
    if (!DepthQuadVisible(viewportRect, x, y, w, h, wholePixels)) return;
    QuadCorners c;
    QuadRectCorners(QuadFrameOf(*this, true, true), x, y, 0.0f, w, h, ax, ay, bx, by, &c);
    PushQuad(1, c, QuadDepthOf(z), r, g, b, a);
}

// The unnamed second argument is ignored, here and in the two methods below. This form is opaque
// and tests visibility without whole pixels, whereas the form with alpha tests with them, so the
// two can differ at the viewport's edge even when alpha is 1.
void C3DAPI::QuadZ(float z, float, float x, float y, float w, float h, float ax, float ay,
                   float bx, float by, float r, float g, float b) {
    DepthQuad(z, x, y, w, h, ax, ay, bx, by, r, g, b, 1.0f, false);
}

void C3DAPI::QuadZ(float z, float, float x, float y, float w, float h, float ax, float ay,
                   float bx, float by, float r, float g, float b, float a) {
    DepthQuad(z, x, y, w, h, ax, ay, bx, by, r, g, b, a, true);
}

// Queues a rotated quad with no visibility test of its own, so one outside the viewport still
// takes a place in the batch.
void C3DAPI::QuadRotZ(float z, float, float x, float y, float w, float h, float ang, float u1,
                      float v1, float u2, float v2, float r, float g, float b, float a) {
    QuadCorners c;
    QuadRotCorners(QuadFrameOf(*this, true, false), x, y, w, h, ang, u1, v1, u2, v2, &c);
    PushQuad(1, c, QuadDepthOf(z), r, g, b, a);
}

// ---------------------------------------------------------------------------

void C3DAPI::SetVertexBufferAlpha(float alpha, CObject3D *object, CMatrix M) {
    // Works on the buffer currently set on the renderer, so that must be the one built from this
    // object, with vertex i of both matching. It also overwrites the object's NormCalc for the
    // vertices it visits.
    CVertexBuffer *vb = currentVertexBuffer;
    if (!vb || !object || !object->Vertices) return;
    // Never past the end of either: the buffer is meant to have no more
    // vertices than the object.
    int n = vb->nVertices < object->nVertices ? vb->nVertices : object->nVertices;
    const float *m = MatrixElements(M);
    vb->LockVertices();
    for (int i = 0; i < n; i++) {
        CVertex &v = object->Vertices[i];
        const CVector &nr = v.Norm;
        // The matrix translation is added as for a point and the result is not normalised, so unit
        // normals stay unit length only if M is a pure rotation.
        float x = nr.x * m[0] + nr.y * m[4] + nr.z * m[8] + m[12];
        float y = nr.x * m[1] + nr.y * m[5] + nr.z * m[9] + m[13];
        float z = nr.x * m[2] + nr.y * m[6] + nr.z * m[10] + m[14];
        v.NormCalc.Init(x, y, z);
        // The z of the turned normal becomes the brightness, held between 0.4 and 1: -1 and 0.2
        // both give 0.4, 0.7 stays 0.7. Normals facing away therefore keep a base level instead of
        // going black.
        float grey = z < 0.4f ? 0.4f : (z > 1.0f ? 1.0f : z);
        // A buffer without a colour stream still gives the object its
        // world normals.
        if (vb->colorsData) vb->SetColor(i, grey, grey, grey, alpha);
    }
    vb->UnlockVertices();
}
