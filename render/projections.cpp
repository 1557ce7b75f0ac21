// Projections: the default perspective from the focal length, perspectives
// from a field of view, orthographic projections, and the 2D pixel-rectangle
// projections, written into the renderer's projection matrices.
#include "render/3d_api_base.h"

#include <cmath>

// Turns a focal length, a field of view or a box into sixteen floats and stores them in the
// renderer's matrices. The focal-length and field-of-view calls end in WritePerspective, which
// fills projectionMatrix, effectProjection and projectionMatrixGL together, the last with its
// first three diagonal terms negated. SetOrthoProjection gives all three the same values.
// SetProjection2D replaces only projectionMatrix of the three and resets the view and world
// matrices, so a scene view has to be set again after it.
void glProjPerspective(float *m, float fov, float aspect, float n, float f) {
    float t = tanf(fov * 0.008726646f);
    for (int i = 0; i < 16; i++) m[i] = 0.0f;
    if (t == 0.0f) t = 1e-6f;
    if (aspect == 0.0f) aspect = 1.0f;
    m[0] = 1.0f / (aspect * t);
    m[5] = 1.0f / t;
    m[10] = (-n - f) / (f - n);
    m[11] = -1.0f;
    m[14] = -2.0f * n * f / (f - n);
    m[15] = 0.0f;
}

// Divides by w, h and f - n, so none of them may be 0. Depth n maps to 0 and f to 1: with n = 1
// and f = 5, m[10] is 0.25 and m[14] is -0.25.
void myglOrtho(float *m, float w, float h, float n, float f) {
    for (int i = 0; i < 16; i++) m[i] = 0.0f;
    m[0] = 2.0f / w;
    m[5] = 2.0f / h;
    m[10] = 1.0f / (f - n);
    m[14] = n / (n - f);
    m[15] = 1.0f;
}

// Whether perspectives of the current target use a square aspect and no
// render scale: a secondary surface with "M" at 0.
static bool SquareSurface(C3DAPIBASE *r) {
    if (r->currentTarget < 0) return false;
    int m = r->states.getState("M");
    // An absent "M" must not pass for 0, so such a surface keeps the window's way of computing the
    // aspect.
    return m != STATE_ABSENT && m == 0;
}

void C3DAPIBASE::WritePerspective(float fov, float aspect) {
    float p[16];
    glProjPerspective(p, fov, aspect, nearPlane, farPlane);
    float *a = MatrixElements(projectionMatrix);
    float *b = MatrixElements(effectProjection);
    float *g = MatrixElements(projectionMatrixGL);
    for (int i = 0; i < 16; i++) a[i] = b[i] = g[i] = p[i];
    g[0] = -g[0];
    g[5] = -g[5];
    g[10] = -g[10];
}

void C3DAPIBASE::SetProjection2(int w, int h) {
    // A negative height mirrors the view vertically; only 0 would divide by zero.
    float H = (float)(h != 0 ? h : 1);
    float D = SquareSurface(this) ? 2.0f * focal : 2.0f * renderScale * focal;
    // The full vertical angle in degrees; glProjPerspective halves it again, so its t comes back
    // to H / D. With H = 600 and D = 600, fov is 90 and t is 1.
    float fov = atanf(H / D) * 114.59165581759555f;
    float aspect = SquareSurface(this) ? 1.0f : (float)w * screenRatio / H;
    WritePerspective(fov, aspect);
}

void C3DAPIBASE::SetProjection2() { SetProjection2(windowWidth, windowHeight); }

void C3DAPIBASE::SetProjection(int w, int h) {
    // A size given while a surface is the target still shapes the matrices but leaves
    // projectionSize alone.
    if (states.getState("J") == RENDER_TARGET_WINDOW) {
        projectionSize[0] = w;
        projectionSize[1] = h;
    }
    SetProjection2(w, h);
}

void C3DAPIBASE::SetProjection() {
    if (states.getState("J") == RENDER_TARGET_WINDOW) projectionSize[0] = projectionSize[1] = -1;
    SetProjection2(windowWidth, windowHeight);
}

void C3DAPIBASE::SetProjectionFov(float fov) {
    float H = (float)(windowHeight != 0 ? windowHeight : 1);
    float aspect = SquareSurface(this) ? 1.0f : (float)windowWidth * screenRatio / H;
    WritePerspective(fov, aspect);
}

void C3DAPIBASE::SetOrthoProjection(float w, float h) {
    float o[16];
    myglOrtho(o, w, h, nearPlane, farPlane);
    o[0] = -o[0];
    o[5] = -o[5];
    o[10] = -o[10];
    float *a = MatrixElements(projectionMatrix);
    float *b = MatrixElements(effectProjection);
    float *g = MatrixElements(projectionMatrixGL);
    for (int i = 0; i < 16; i++) a[i] = b[i] = g[i] = o[i];
}

void C3DAPIBASE::SetProjection2D(float x, float y, float w, float h, float n, float f, float s) {
    CMatrix &P = projection2D;
    P.Id();
    float *e = MatrixElements(P);
    // Before the division by w, pixel x lands at -s and x + w at +s: x = 0, w = 800, s = 1 give
    // e[0] = 0.0025 and e[12] = -1.
    e[0] = 2 * s / w;
    e[5] = -2 * s / h;
    e[12] = -(2 * x + w) * s / w;
    e[13] = (2 * y + h) * s / h;
    e[10] = s / (f - n);
    e[14] = -n * s / (f - n);
    e[11] = 1.0f;
    e[15] = 1.0f;
    projectionMatrix = P;
    viewMatrix.Id();
    viewMatrixGL.Id();
    worldMatrix.Id();
}

// Gives the matrix of SetProjection2D when l = x, r = x + w, t = y and b = y + h, but touches no
// renderer state.
void OrthoMatrix(CMatrix *out, float l, float r, float b, float t, float n, float f, float s) {
    out->Id();
    float *e = MatrixElements(*out);
    e[0] = 2 * s / (r - l);
    e[5] = 2 * s / (t - b);
    e[12] = (l + r) * s / (l - r);
    e[13] = (b + t) * s / (b - t);
    e[10] = s / (f - n);
    e[14] = -n * s / (f - n);
    e[11] = 1.0f;
    e[15] = 1.0f;
}

void C3DAPIBASE::LoadMatrix2D(CMatrix m) {
    CMatrix r = m * mainMatrix2D;
    worldViewMatrix = r;
    viewMatrix = r;
    viewMatrixGL = r;
}

// Uses the GL pair, because projectionMatrix has other diagonal signs after a perspective.
void C3DAPIBASE::CalcViewProj(CMatrix *out) { *out = viewMatrixGL * projectionMatrixGL; }
