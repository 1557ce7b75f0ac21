// Quick balls: the ball list, the falloff texture, the density pass into
// secondary surface 6, the sprite batch and the three looks.
#include "procedural/quickballs.h"

#include "mesh/object3d.h"
#include "physics/physics_env.h"
#include "procedural/exchange_order.h"
#include "procedural/screen_point.h"
#include "render/3d_api_base.h"
#include "render/quad_placement.h"
#include "render/vertex_buffer.h"
#include "scene/frame_state.h"
#include "scene/wox.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

// The code turns a list of balls into one merged surface on the screen. DRAW_QUICKBALLS projects
// the balls in front of the near plane and first draws their soft sprites into surface 6, which
// becomes a density image. It then queues one quad per ball, nearest first, through QZ, and DRAWQZ
// draws each batch with a look that cuts the density image at a threshold and shades by its
// gradient. The batch position, the lock flag and the last alpha are globals shared by these
// calls. INIT_QUICKBALLS has to run first, because the drawing functions return at once while vbQZ
// is null.
QuickBall QuickBalls[QUICKBALLS_MAX];
int32_t nQuickBalls = 0;
// The empty box is inside out, minimum above maximum, so the first ball added sets both ends. A
// first x of 5 gives min(100000, 5) = 5 and max(-100000, 5) = 5.
CVector QB_VolumMin = {100000.0f, 100000.0f, 100000.0f};
CVector QB_VolumMax = {-100000.0f, -100000.0f, -100000.0f};
// x is the sampling step of the gradient in texture units and also the margin kept around the
// density image. y scales how far the normal shifts the colour lookup.
CVector CST_QUICKBALLS = {0.0075f, 0.35f, 0.0f};
// A negative number selects the falloff texture made by INIT_QUICKBALLS.
int32_t texture_sprite_quickballs = -1;
// Only the value 1 redraws the density image; with another value the looks use what surface 6
// already holds.
uint8_t QUICKBALLS_DrawSilhouette = 1;
// When set, scene objects are drawn black into the density image first and the sprites are depth
// tested against them.
uint8_t ENVIRONMENT_QUICKBALLS = 0;
// 0 to 2 pick the built-in looks. Negative values pick a script shader of the scene: -1 is slot 0,
// -2 is slot 1.
int32_t shaderQZ_value = 0;
CVertexBuffer *vbQZ = nullptr;
// The number of quads waiting in the batch, and whether the vertices of vbQZ are locked for
// writing.
int32_t shaderQZ_pos = 0, shaderQZ_locked = 0;
CVertexBuffer *shaderQZ = nullptr, *shaderQZ2 = nullptr, *shaderQZ3 = nullptr;
CVertexBuffer *fxblack = nullptr, *fxblackmorph = nullptr;
// The alpha last written to the vertex colours of vbQZ; -1 means none has been written since the
// buffer was made.
float save_alpha_qz = -1.0f;
int32_t init_quickballs = 1;

namespace {

// Display pixels per window pixel: the window is drawn at the display's own
// resolution (no high-density backing surface), so 1.
const float kDisplayPixelScale = 1.0f;

// qbtab holds ball numbers and qbtabz their view depths, entry for entry, so the two must be
// reordered together. qbtabV keeps the screen centre and half size of sprites that are drawn a
// second time.
int32_t qbtab[QUICKBALLS_MAX];
float qbtabz[QUICKBALLS_MAX];
float qbtabV[QUICKBALLS_MAX][3];
int32_t nVisible = 0;

// The looks: the density image on stage 1 gives the cut-out and, by its
// gradient, the normal; stage 0 gives the colour, looked up at a point
// shifted by the normal.
#define QZ_TEXT(RENDER_STATES, OUTPUT)                                                                       \
    "[VERTEXFORMAT]\n"                                                                                       \
    "XYZ DIFFUSE TEX0\n"                                                                                     \
    "[DEFINES]\n"                                                                                            \
    "MATRIX PROJ;\n"                                                                                         \
    "PSVECTOR CST;\n"                                                                                        \
    "PSVECTOR PARAM;\n"                                                                                      \
    "TEXTURE Tex;\n"                                                                                         \
    "TEXTURE Snd;\n"                                                                                         \
    "[TECHNIQUE]\n"                                                                                          \
    "[PASS0]\n"                                                                                              \
    "[RENDER_STATE]\n"                                                                                       \
    "TEXTURE[0] Tex\n"                                                                                       \
    "TEXTURE[1] Snd\n"                                                                                       \
    "TEXTURECOORDINATE[0] TEXCOO0\n" RENDER_STATES                                                           \
    "[POSITION]\n"                                                                                           \
    "oPos = iPos *4 PROJ;\n"                                                                                 \
    "[DIFFUSE]\n"                                                                                            \
    "oDiffuse = iDiffuse;\n"                                                                                 \
    "[MAPPING0]\n"                                                                                           \
    "oTexture0 = iTexture0;\n"                                                                               \
    "[SHADER]\n"                                                                                             \
    "t = Tex0;\n"                                                                                            \
    "d0 = sample(1, t);\n"                                                                                   \
    "if (d0.x < 0.1) discard;\n"                                                                             \
    "q = t;\n"                                                                                               \
    "q.x = t.x + CST.x;\n"                                                                                   \
    "a = sample(1, q);\n"                                                                                    \
    "q.x = t.x - CST.x;\n"                                                                                   \
    "b = sample(1, q);\n"                                                                                    \
    "gx = a.x - b.x;\n"                                                                                      \
    "q = t;\n"                                                                                               \
    "q.y = t.y + CST.x;\n"                                                                                   \
    "a = sample(1, q);\n"                                                                                    \
    "q.y = t.y - CST.x;\n"                                                                                   \
    "b = sample(1, q);\n"                                                                                    \
    "gy = a.x - b.x;\n"                                                                                      \
    "uv = t;\n"                                                                                              \
    "uv.x = 0.5 + CST.y * gx.x;\n"                                                                             \
    "uv.y = 0.5 + CST.y * gy.x;\n"                                                                             \
    "uv = fract(uv);\n"                                                                                      \
    "col = sample(0, uv);\n"                                                                                 \
    "n = vec4(gx.x, gy.x, 0.5, 0.0);\n"                                                                          \
    "n = normalize(n);\n"                                                                                    \
    "sh = dot(n.xyz, PARAM.xyz);\n"                                                                          \
    "sh = clamp(sh, 0.1, 1.0);\n" OUTPUT "[END]\n"

#define QZ_BLEND                                                                                             \
    "BLEND TRUE\n"                                                                                           \
    "SRCBLEND SRCALPHA\n"                                                                                    \
    "DSTBLEND INVSRCALPHA\n"

// sh lies between 0.1 and 1, so the doubled factor runs from 0.2 to 2 and a shade of 0.5 leaves
// the texture colour unchanged.
#define QZ_SOLID                                                                                             \
    "k = sh * 2.0;\n"                                                                                        \
    "Out.xyz = col.xyz * k.x * Diffuse.xyz;\n"                                                                 \
    "Out.w = Diffuse.w;\n"
// Shaded like the solid look, but the colour texture's own alpha also decides how much shows
// through.
#define QZ_SMOKE                                                                                             \
    "k = sh * 2.0;\n"                                                                                        \
    "Out.xyz = col.xyz * k.x * Diffuse.xyz;\n"                                                                 \
    "Out.w = col.w * Diffuse.w;\n"
// The density scales both brightness and alpha, so the rim fades out: at the cut value of 0.1 only
// a tenth of the vertex alpha is left.
#define QZ_CLOUD                                                                                             \
    "k = d0.x * sh * 2.0;\n"                                                                                 \
    "Out.xyz = col.xyz * k.x * Diffuse.xyz;\n"                                                                 \
    "Out.w = d0.x * Diffuse.w;\n"

// Opaque black where the object's texture is not transparent.
#define BLACK_TEXT(FORMAT, DEFINES, POSITION)                                                                \
    "[VERTEXFORMAT]\n" FORMAT "\n"                                                                           \
    "[DEFINES]\n"                                                                                            \
    "MATRIX WORLD;\n"                                                                                        \
    "MATRIX VIEWPROJ;\n" DEFINES "PSCONST black = 0.0, 0.0, 0.0, 1.0;\n"                                    \
    "TEXTURE Tex;\n"                                                                                         \
    "[TECHNIQUE]\n"                                                                                          \
    "[PASS0]\n"                                                                                              \
    "[RENDER_STATE]\n"                                                                                       \
    "TEXTURE[0] Tex\n"                                                                                       \
    "TEXTURECOORDINATE[0] TEXCOO0\n"                                                                         \
    "[POSITION]\n" POSITION "oPos = p *4 VIEWPROJ;\n"                                                        \
    "[MAPPING0]\n"                                                                                           \
    "oTexture0 = iTexture0;\n"                                                                               \
    "[SHADER]\n"                                                                                             \
    "c = sample(0, Tex0);\n"                                                                                 \
    "if (c.w < 0.1) discard;\n"                                                                              \
    "Out = black;\n"                                                                                         \
    "[END]\n"

// Builds an effect from its text. The error text belongs to the caller of SetVertexProgram and is
// freed after logging. The effect is returned even when an error was reported, and the caller has
// to release it.
CVertexBuffer *MakeEffect(const char *text) {
    CVertexBuffer *e = new CVertexBuffer;
    e->api = &Render;
    e->BasicEffect();
    char *error = e->SetVertexProgram(text);
    if (error) {
        C3DAPIBASE::LIB3DLog(error);
        free(error);
    }
    return e;
}

// Clearing the caller's pointer lets this run again on the same variable and makes the null tests
// elsewhere reliable.
void Release(CVertexBuffer *&vb) {
    if (vb) FreeVB(vb);
    vb = nullptr;
}

// Row vector (x, y, z, 1) times M.
void Transform(float x, float y, float z, const CMatrix &M, float out[4]) {
    const float *m = MatrixElements(M);
    out[0] = x * m[0] + y * m[4] + z * m[8] + m[12];
    out[1] = x * m[1] + y * m[5] + z * m[9] + m[13];
    out[2] = x * m[2] + y * m[6] + z * m[10] + m[14];
    out[3] = x * m[3] + y * m[7] + z * m[11] + m[15];
}

struct Projected {
    float depth;        // view depth
    float X, Y, z;      // screen centre and projected depth
    float s;            // half size
};

// The ball's view depth; false when it lies at or behind the near plane.
bool ViewDepth(const CMatrix &V, const QuickBall &b, float *depth, float v[4]) {
    Transform(b.x, b.y, b.z, V, v);
    if (v[3] == 0.0f) return false;
    *depth = v[2] / v[3];
    return *depth > Render.nearPlane;
}

// Gives the square that a ball's sprite covers. The half size shrinks with depth: with R = 1, k =
// 7, focal = 1000 and depth = 100 it is 70. Dividing by the depth relies on ViewDepth having
// rejected balls at or behind the near plane. On false, out may be partly filled.
bool Project(const CMatrix &V, const QuickBall &b, float k, Projected *out) {
    float v[4];
    if (!ViewDepth(V, b, &out->depth, v)) return false;
    ScreenPoint sp;
    if (!ProjectViewPoint(Render, v[0] / v[3], v[1] / v[3], out->depth, &sp)) return false;
    out->X = sp.x;
    out->Y = sp.y;
    out->z = sp.depth;
    out->s = b.R * k * Render.focal / out->depth;
    return true;
}

// Returns null for an empty slot or a value out of range, and DRAWQZ then drops its batch. A value
// of 3 or more gives a negative slot, 3 giving -4, and so ends up in the same null return.
CVertexBuffer *LookEffect() {
    switch (shaderQZ_value) {
    case 0: return shaderQZ;
    case 1: return shaderQZ2;
    case 2: return shaderQZ3;
    default: break;
    }
    const int slot = -shaderQZ_value - 1;
    WOX *w = SceneInUse();
    if (slot < 0 || slot >= WOX_MAX_SCRIPT_SHADERS) return nullptr;
    return w->ScriptShaders[slot];
}


// Added objects of the scene that may hide balls, drawn in black.
void DrawBlackObjects() {
    WOX *w = SceneInUse();
    C3DAPI *r = &Render;
    // The count is held to the array size, since it bounds the indexing of addedObjects and
    // AddedVB.
    const int count = w->nbAddedObjects < WOX_MAX_OBJECTS ? w->nbAddedObjects : WOX_MAX_OBJECTS;
    for (int morph = 0; morph < 2; morph++) {
        CVertexBuffer *fx = morph ? fxblackmorph : fxblack;
        if (!fx) continue;
        for (int n = 0; n < count; n++) {
            CObject3D *o = w->addedObjects[n];
            CVertexBuffer *vb = w->AddedVB[n];
            // An object must be visible, pass the scene's occlusion test and have a bounding
            // sphere that reaches the balls' box.
            if (!o || !vb || !o->Visible || !w->OcclusionADDED(n, 1) || !QBInclusionAdded(n)) continue;
            if ((w->HasKeys(n) >= 1) != (morph == 1)) continue;
            r->LoadWorldMatrix(o->World);
            fx->setMatrixWorld("WORLD");
            fx->setMatrixViewProj("VIEWPROJ");
            if (morph) {
                // One morph factor blends the three axes alike, so it is repeated in each
                // component.
                const float t = vb->morphFactor;
                fx->setVector("Interpolant", MakeVector(t, t, t));
            }
            r->SetEffect(fx);
            r->SetVertexBuffer(vb);
            r->DrawVertexBuffer();
            r->SetEffect(nullptr);
        }
    }
    // The world matrix is put back to identity, so that the last object's placement does not carry
    // over to later drawing.
    CMatrix id;
    id.Id();
    r->LoadWorldMatrix(id);
}

}  // namespace

const char *shader_script_QZ = QZ_TEXT("", QZ_SOLID);
const char *shader_script_QZ_2 = QZ_TEXT(QZ_BLEND, QZ_SMOKE);
const char *shader_script_QZ_3 = QZ_TEXT(QZ_BLEND, QZ_CLOUD);
// The position fragment has to leave the world position in p, which the shared text then
// multiplies by VIEWPROJ. The morph variant gets p by blending iPos and iPos2.
const char *shader_script_black = BLACK_TEXT("XYZ NORMAL TEX0", "", "p = iPos *4 WORLD;\n");
const char *shader_script_black_morph = BLACK_TEXT("XYZ NORMAL TEX0 MORPH", "VECTOR Interpolant;\n",
                                                   "p = interpolate(iPos, iPos2, Interpolant, WORLD);\n");

// With box false the old bounds stay. This suits refilling the list with QuickBallsAppend, which
// does not touch the box.
void QuickBallsReset(bool box) {
    nQuickBalls = 0;
    if (!box) return;
    QB_VolumMin.Init(100000.0f, 100000.0f, 100000.0f);
    QB_VolumMax.Init(-100000.0f, -100000.0f, -100000.0f);
}

// Adds a ball without widening the box, so QBInclusionAdded will not know of it. Returns false,
// changing nothing, once the list is full.
bool QuickBallsAppend(float x, float y, float z, float R) {
    // The count is a global that other code can set; a negative one would index before the array.
    if (nQuickBalls < 0) nQuickBalls = 0;
    if (nQuickBalls >= QUICKBALLS_MAX) return false;
    QuickBall &b = QuickBalls[nQuickBalls++];
    b.x = x, b.y = y, b.z = z;
    b.R = R * kDisplayPixelScale;
    return true;
}

// The box covers the centres only, not the radii. A ball refused by a full list leaves it as it
// was.
bool QuickBallsAdd(float x, float y, float z, float R) {
    if (!QuickBallsAppend(x, y, z, R)) return false;
    QB_VolumMin.x = std::min(QB_VolumMin.x, x);
    QB_VolumMin.y = std::min(QB_VolumMin.y, y);
    QB_VolumMin.z = std::min(QB_VolumMin.z, z);
    QB_VolumMax.x = std::max(QB_VolumMax.x, x);
    QB_VolumMax.y = std::max(QB_VolumMax.y, y);
    QB_VolumMax.z = std::max(QB_VolumMax.z, z);
    return true;
}

// Brightness of texel (i, j), from 255 at the centre (255, 255) to 0 at distance 1. Halfway out, f
// = 1 - sin(45 degrees) = 0.293 and its cube times 255 gives 6, so the bright core is small.
int QuickBallFalloff(int i, int j) {
    const double a = (i - 255) / 255.0, b = (j - 255) / 255.0;
    // Without the limit the sine would fall again past distance 1 and the corners of the texture
    // would light up.
    const double d = std::min(sqrt(a * a + b * b), 1.0);
    const double f = 1.0 - sin(d * 3.14159265358979 * 0.5);
    return (int)(255.0 * f * f * f);
}

void QuickBallsDepthOrder(int32_t *index, float *depth, int n) {
    if (n <= 1) return;
    // Increasing depth: the exchange sort's order of the keys -depth.
    std::vector<double> keys((size_t)n);
    // Negated depths turn a descending sort into nearest first: depths 30, 10, 20 become keys -30,
    // -10, -20 and the order 1, 2, 0.
    for (int e = 0; e < n; e++) keys[(size_t)e] = -(double)depth[e];
    const std::vector<int> order = ExchangeOrderDescending(keys);
    // The reordering reads from copies, because writing in place would overwrite entries that are
    // still to be moved.
    const std::vector<float> d(depth, depth + n);
    const std::vector<int32_t> ix(index, index + n);
    for (int e = 0; e < n; e++) depth[e] = d[(size_t)order[(size_t)e]], index[e] = ix[(size_t)order[(size_t)e]];
}

// Tests on each axis whether the object's bounding sphere, taken as a box, overlaps the box of
// ball centres; touching counts. With a box of 0 to 10 in x, an object at 12 passes with radius 3
// (9 <= 10) but not with radius 1 (11 > 10).
bool QBInclusionAdded(int n) {
    WOX *w = SceneInUse();
    if (n < 0 || n >= WOX_MAX_OBJECTS || !w->addedObjects[n]) return false;
    CObject3D *o = w->addedObjects[n];
    const CVector c = o->World.Translation();
    const float R = o->Radius;
    return QB_VolumMin.x <= c.x + R && c.x - R <= QB_VolumMax.x && QB_VolumMin.y <= c.y + R &&
           c.y - R <= QB_VolumMax.y && QB_VolumMin.z <= c.z + R && c.z - R <= QB_VolumMax.z;
}

// Does nothing unless init_quickballs is set, so repeated calls are cheap. FREE_QUICKBALLS sets
// the flag again, and the next call then rebuilds everything.
void INIT_QUICKBALLS() {
    if (!init_quickballs) return;
    C3DAPI *r = &Render;
    // The vertex buffer made below has no colours yet, so the remembered alpha is dropped to make
    // the next draw write them.
    save_alpha_qz = -1.0f;
    unsigned char *px = (unsigned char *)malloc(512 * 512 * 4);
    if (px) {
        for (int j = 0; j < 512; j++)
            for (int i = 0; i < 512; i++) {
                unsigned char *p = px + 4 * (j * 512 + i);
                // Equal red, green and blue let the tint of a sprite choose which channel of the
                // density image it goes into.
                p[0] = p[1] = p[2] = (unsigned char)QuickBallFalloff(i, j);
                p[3] = 255;
            }
        r->CreateTexture(QUICKBALLS_TEXTURE, 512, 512, (char *)px, 512, 512, 0);
        free(px);
    }
    shaderQZ_pos = 0;
    shaderQZ_locked = 0;
    Release(vbQZ);
    vbQZ = new CVertexBuffer;
    vbQZ->api = r;
    vbQZ->flags = 67108999;
    vbQZ->Init(4 * QUICKBALLS_BATCH, 6 * QUICKBALLS_BATCH);
    // The indices are the same for every batch, so they are written once. Each quad is two
    // triangles sharing the corners 4q and 4q + 2: quad 1 uses 4, 5, 6 and 4, 6, 7.
    for (int q = 0; q < QUICKBALLS_BATCH; q++) {
        vbQZ->SetIndices(2 * q, 4 * q, 4 * q + 1, 4 * q + 2);
        vbQZ->SetIndices(2 * q + 1, 4 * q, 4 * q + 2, 4 * q + 3);
    }
    vbQZ->UnlockIndices();
    Release(shaderQZ), Release(shaderQZ2), Release(shaderQZ3), Release(fxblack), Release(fxblackmorph);
    shaderQZ = MakeEffect(shader_script_QZ);
    shaderQZ2 = MakeEffect(shader_script_QZ_2);
    shaderQZ3 = MakeEffect(shader_script_QZ_3);
    fxblack = MakeEffect(shader_script_black);
    fxblackmorph = MakeEffect(shader_script_black_morph);
    // The looks are left out here because DRAW_QUICKBALLS sets their two textures by name on each
    // call.
    for (CVertexBuffer *e : {fxblack, fxblackmorph}) {
        e->resetAssignation();
        e->setTextureAssociation("Tex", 1);
    }
    init_quickballs = 0;
}

// Can be called more than once: Release clears the pointers and the texture is freed only while it
// is active. Afterwards drawing does nothing until INIT_QUICKBALLS has run again.
void FREE_QUICKBALLS() {
    Release(vbQZ);
    Release(shaderQZ), Release(shaderQZ2), Release(shaderQZ3), Release(fxblack), Release(fxblackmorph);
    if (Render.IsActiveTexture(QUICKBALLS_TEXTURE)) Render.FreeTexture(QUICKBALLS_TEXTURE);
    init_quickballs = 1;
    shaderQZ_pos = shaderQZ_locked = 0;
}

// Queues one screen quad in the batch; nothing is drawn until the batch is full or DRAWQZ is
// called. The light matters only in the first case, when it is passed on to DRAWQZ.
void QZ(CVector light, float W, float H, float, float, float SW, float SH, float depth, float, float x, float y,
        float w, float h) {
    C3DAPI *r = &Render;
    const int32_t *clip = r->viewportRect;
    // Quads wholly outside the viewport take no place in the batch.
    if (x + w < (float)clip[0] || y + h < (float)clip[1] || x > (float)clip[2] || y > (float)clip[3]) return;
    // Turns the projected depth around into the vertex z: 1 gives 0, 0 gives 0.5 and -1 gives 1. A
    // depth above 1 comes out negative and the quad is dropped.
    const float u = 0.5f - 0.5f * depth;
    if (u < 0.0f) return;
    if (!vbQZ) return;
    // A full batch must go out before the lock test below, since DRAWQZ unlocks the vertices and
    // sets the position to 0, which makes this quad open a new batch.
    if (shaderQZ_pos >= QUICKBALLS_BATCH) DRAWQZ(light, 0, 0);
    if (shaderQZ_pos == 0) {
        vbQZ->LockVertices();
        shaderQZ_locked = 1;
    }
    QuadCorners c;
    QuadRectCorners(QuadFrameOf(*r, true, true), x, y, 0.0f, w, h, 0, 0, 1, 1, &c);
    const float *s = MatrixElements(r->screenMatrix);
    const float Mx = s[12], My = s[13];
    const float cst = CST_QUICKBALLS.x;
    // Zero sizes are replaced by 1 so that the divisions below stay finite.
    const float sw = SW != 0.0f ? SW : 1.0f, sh = SH != 0.0f ? SH : 1.0f;
    const float mx = Mx != 0.0f ? Mx : 1.0f, my = My != 0.0f ? My : 1.0f;
    // Maps the quad's screen position to the same place in the density image, past its margin.
    // With x = 960, mx = 960, W = 1920, sw = 2048 and cst = 0.0075, u is 0.5 * 1920 / 2048 +
    // 0.0075 = 0.476.
    const float uL = x / (2.0f * mx) * W / sw + cst;
    const float uR = (x + w) / (2.0f * mx) * W / sw + cst;
    // v runs against screen y: the top of the screen lies at 1 - cst and v falls as y grows.
    const float vT = 1.0f - cst - y / (2.0f * my) * H / sh;
    const float vB = 1.0f - cst - (y + h) / (2.0f * my) * H / sh;
    const float tu[4] = {uL, uR, uR, uL}, tv[4] = {vT, vT, vB, vB};
    const int v0 = 4 * shaderQZ_pos;
    for (int k = 0; k < 4; k++) {
        vbQZ->SetVertex(v0 + k, c.x[k], c.y[k], u);
        vbQZ->SetTexCoo(v0 + k, tu[k], tv[k]);
    }
    shaderQZ_pos++;
}

// Draws the queued quads and empties the batch. Unlocking and resetting happen even when there is
// no effect or no quad, so the next QZ can lock afresh.
void DRAWQZ(CVector light, float, float) {
    C3DAPI *r = &Render;
    if (!vbQZ) return;
    vbQZ->nVerticesToDraw = 4 * shaderQZ_pos;
    vbQZ->nIndicesToDraw = 6 * shaderQZ_pos;
    if (shaderQZ_locked) {
        vbQZ->UnlockVertices();
        shaderQZ_locked = 0;
    }
    CVertexBuffer *fx = LookEffect();
    if (fx && shaderQZ_pos > 0) {
        CVector L = light;
        // The built-in looks compare the light with a normal built in screen axes, so it is turned
        // into view space. Only the rotation part is applied, as a direction has no position.
        // Script shaders get the light unturned; the sign change of y applies to both.
        if (shaderQZ_value >= 0) {
            const float *m = MatrixElements(r->viewMatrix);
            L = MakeVector(light.x * m[0] + light.y * m[4] + light.z * m[8],
                           light.x * m[1] + light.y * m[5] + light.z * m[9],
                           light.x * m[2] + light.y * m[6] + light.z * m[10]);
        }
        L.y = -L.y;
        fx->setVector("PARAM", L);
        r->SetEffect(fx);
        r->SetVertexBuffer(vbQZ);
        r->DrawVertexBuffer();
        r->SetEffect(nullptr);
    }
    shaderQZ_pos = 0;
}

// Draws the whole list with texture nt, opacity a and the given light. It changes the target,
// viewport, projection, culling, blending and depth states, and leaves secondary_rendertarget as
// the target.
void DRAW_QUICKBALLS(int nt, float a, CVector light) {
    C3DAPI *r = &Render;
    if (!vbQZ) return;
    const CMatrix V = r->viewMatrix;
    // QZ writes only positions and texture coordinates, so the colours last from call to call and
    // are rewritten, for the whole buffer, only when the alpha changes.
    if (a != save_alpha_qz) {
        for (int i = 0; i < 4 * QUICKBALLS_BATCH; i++) vbQZ->SetColor(i, 1, 1, 1, a);
        save_alpha_qz = a;
    }
    const bool window = secondary_rendertarget == RENDER_TARGET_WINDOW;
    float W, H;
    // W and H are the size of the picture inside the density image, without its margin. They are
    // read before the target is switched to surface 6.
    if (window || scale_rendertarget) W = (float)RENDERX, H = (float)RENDERY;
    else W = (float)r->GetWidth(), H = (float)r->GetHeight();
    const float Wz = window ? (float)RENDERX : (float)r->GetWidth();
    const float c = CST_QUICKBALLS.x;
    const int count = std::min(std::max(nQuickBalls, 0), (int)QUICKBALLS_MAX);

    // The visible balls, in ball order.
    nVisible = 0;
    for (int i = 0; i < count; i++) {
        float depth, v[4];
        if (!ViewDepth(V, QuickBalls[i], &depth, v)) continue;
        qbtab[nVisible] = i;
        qbtabz[nVisible] = depth;
        nVisible++;
    }

    float SW, SH;
    if (QUICKBALLS_DrawSilhouette == 1) {
        r->SetParams(RS_TARGET, RENDER_TARGET_SURFACE0 + 6);
        r->SetParams(RS_SURFACES, SURFACES_WINDOW_ASPECT);
        // Read after the switch of target, because these must be the sizes of surface 6.
        const float Ws = (float)r->GetWidth(), Hs = (float)r->GetHeight();
        // The drawn area is wider than the picture by a margin of c on each side, so gradient
        // samples at the picture's edge still find density. With c = 0.0075, Ws = 2048 and W =
        // 1920, fw is 30.72 + 1920, cut to 1950.
        const int fw = (int)(2.0f * c * Ws + W), fh = (int)(2.0f * c * Hs + H);
        r->SetViewport(0, 0, fw, fh);
        r->SetProjection(fw, fh);
        r->LoadViewMatrix(V);
        r->SetParams(RS_DEPTH, DEPTH_ON);
        r->ClearVideoAndZBuffer(0, 0, 0);
        if (ENVIRONMENT_QUICKBALLS) {
            // The objects are drawn into the inner area at the margin's offset, so that they line
            // up with sprites drawn over the full area.
            const int ox = (int)(c * Ws), oy = (int)(c * Hs);
            r->SetViewport(ox, oy, (int)(c * Ws + W), (int)(c * Hs + H));
            r->SetProjection((int)W, (int)H);
            r->LoadViewMatrix(V);
            r->SetParams(RS_DEPTH, DEPTH_ON);
            r->SetParams(RS_CULL, CULL_FRONT_CW);
            r->SetParams(RS_BLEND, BLEND_OFF);
            DrawBlackObjects();
        }
        r->SetViewport(0, 0, fw, fh);
        r->SetProjection(fw, fh);
        r->LoadViewMatrix(V);
        r->SetParams(RS_DEPTH, DEPTH_ON);
        // Sprites are tested against the depth of the black objects but write none, so they cannot
        // hide one another.
        r->SetParams(RS_DEPTH, DEPTH_WRITEOFF);
        r->SetParams(RS_CULL, CULL_FRONT_CW);
        r->SetParams(RS_BLEND, BLEND_HIGH);
        r->SetTexture(texture_sprite_quickballs < 0 ? QUICKBALLS_TEXTURE : texture_sprite_quickballs);
        r->SetParams(RS_ALPHA_TEST, STATE_ENABLE);
        r->SetParams(RS_ALPHA_TEST, ALPHA_FUNC_GREATER);
        r->SetParams(RS_ALPHA_TEST, 16);
        int kept = 0;
        for (int e = 0; e < nVisible; e++) {
            Projected p;
            // The tint of 0.15 sets the visible size. A lone ball passes the looks' cut of 0.1
            // only where the falloff exceeds 0.1 / 0.15 = 0.67, within about 0.08 of the half
            // size. With the factor 7 this is roughly 0.56 of the ball's radius.
            if (!Project(V, QuickBalls[qbtab[e]], 7.0f, &p)) continue;
            if (ENVIRONMENT_QUICKBALLS) {
                // Red receives only what the black objects leave visible, and red is the channel
                // the built-in looks read. The blue pass below repeats the sprites without the
                // depth test.
                r->QuadZ(p.z, 0.0f, p.X - p.s, p.Y - p.s, 2.0f * p.s, 2.0f * p.s, 0, 0, 1, 1, 0.15f, 0, 0, 1);
                qbtabV[kept][0] = p.X, qbtabV[kept][1] = p.Y, qbtabV[kept][2] = p.s;
                kept++;
            } else {
                r->Quad(p.X - p.s, p.Y - p.s, 2.0f * p.s, 2.0f * p.s, 0, 0, 1, 1, 0.15f, 0.15f, 0.15f, 1);
            }
        }
        if (ENVIRONMENT_QUICKBALLS) {
            // The red sprites have to be drawn before the depth test is switched off for the blue
            // ones.
            r->Flush();
            r->SetParams(RS_DEPTH, DEPTH_OFF);
            for (int e = 0; e < kept; e++) {
                const float s = qbtabV[e][2];
                r->Quad(qbtabV[e][0] - s, qbtabV[e][1] - s, 2.0f * s, 2.0f * s, 0, 0, 1, 1, 0, 0, 0.15f, 1);
            }
        }
        // Pending sprites must reach surface 6 before the target changes below.
        r->Flush();
        SW = Ws, SH = Hs;
    } else {
        // Nothing was drawn this time, so the sizes come from the record of surface 6.
        SW = (float)r->surfaceWidth[6];
        SH = (float)r->surfaceHeight[6];
    }

    r->SetParams(RS_CULL, CULL_FRONT_CW);
    r->SetParams(RS_TARGET, secondary_rendertarget);
    r->SetParams(RS_SURFACES, scale_rendertarget ? SURFACES_WINDOW_ASPECT : SURFACES_SQUARE_ASPECT);
    r->SetParams(RS_DEPTH, DEPTH_ON);
    if (window) r->SetViewport(0, 0, RENDERX, RENDERY);
    else r->SetViewport(0, 0, r->GetWidth(), r->GetHeight());
    r->SetProjection(RENDERX, RENDERY);
    r->LoadViewMatrix(V);
    r->SetParams(RS_DEPTH, DEPTH_ON);
    r->SetParams(RS_BLEND, BLEND_ON);

    // Nearest first; equal depths in the exchange sort's order.
    QuickBallsDepthOrder(qbtab, qbtabz, nVisible);

    // Only non-negative texture numbers are shifted by textureTranslate; negative ones pass
    // unchanged.
    r->SetTexture(nt >= 0 ? nt + r->textureTranslate : nt);
    r->SetTexture2(-7);
    CVertexBuffer *fx = LookEffect();
    if (fx) {
        // These values must be set before the loop, since QZ may draw a full batch inside it, and
        // after both textures are bound, since they are read from stageTexture. y goes in negated:
        // a gradient of 0.2 with y = 0.35 looks up 0.5 - 0.07 = 0.43.
        fx->setVector("CST", MakeVector(c, -CST_QUICKBALLS.y, CST_QUICKBALLS.z));
        fx->setTexture("Tex", r->stageTexture[0]);
        fx->setTexture("Snd", r->stageTexture[1]);
        fx->setMatrix("PROJ", r->quadProjection);
    }
    // The sprite factor follows the target width: 1920 gives 7, as in the density pass, and 960
    // gives 3.5.
    const float k = Wz * 7.0f / 1920.0f;
    for (int e = 0; e < nVisible; e++) {
        Projected p;
        if (!Project(V, QuickBalls[qbtab[e]], k, &p)) continue;
        QZ(light, W, H, 0, 0, SW, SH, p.z, 0, p.X - p.s, p.Y - p.s, 2.0f * p.s, 2.0f * p.s);
    }
    // Draws the last, partly filled batch, which would otherwise stay queued with its vertices
    // locked.
    DRAWQZ(light, 0, 0);
    r->SetParams(RS_BLEND, BLEND_OFF);
    r->SetParams(RS_DEPTH, DEPTH_ON);
}
