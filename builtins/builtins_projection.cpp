// Screen projection, the renderer's distance to the screen, near and far,
// secondary surface sizes (the screen built-ins), and the matrix reads and
// point transforms that carry points between world, view and screen space.
//
// To transform a point by a matrix here is to multiply (x, y, z, 1) by it as
// a row vector and divide the first three components by the fourth; a zero
// w gives infinities, as the division does. The matrix reads copy by
// storage (member k of the script matrix is element k of the engine's
// matrix), the form the effect-parameter built-ins take back, so a matrix
// read here reaches an effect unchanged.
#include "frame/frame_draw.h"
#include "frame/vertex_updates.h"
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "scene/frame_state.h"
#include "scene/wox.h"
#include "builtins/builtins_args.h"
#include "builtins/builtins_camera.h"
#include "builtins/builtins_hosts.h"
#include "script/script_types.h"

#include <cmath>

namespace {

CVector Transform(const CVector &p, const CMatrix &m) {
    CVector4 q = MakeVector4(p.x, p.y, p.z, 1.0f) * m;
    return MakeVector(q.x / q.w, q.y / q.w, q.z / q.w);
}

// Secondary surface of render target nt (50038 + k), -1 when nt names none.
int Surface(int nt) {
    const int64_t k = (int64_t)nt - 50038;
    return k >= 0 && k < RENDER_MAX_SURFACES ? (int)k : -1;
}


// World object n of the scene in use; null outside the table.
CObject3D *World(int n) {
    WOX *s = SceneInUse();
    if (n < 0 || n >= s->nbObjects || n >= WOX_MAX_OBJECTS) return nullptr;
    return s->objects[n];
}

// Rest position of vertex nv of world object n; false outside the tables.
bool VertexRest(int n, int nv, CVector *out) {
    CObject3D *o = World(n);
    if (!o || !o->Vertices || nv < 0 || nv >= o->nVertices) return false;
    *out = o->Vertices[nv].Stok;
    return true;
}

// Applies a distance to screen; a zero tangent (or any result that is not
// finite) leaves the distance as it is.
void SetDistance(float d) {
    if (std::isfinite(d)) Render.focal = d;
}

int MulInPlace(Variable &v, const CMatrix &m) {
    CVector p;
    if (ArgVector(v, &p)) SetArgVector(v, Transform(p, m));
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Screen projection and view distances.

float script_x_proj(Variable *params) {
    return ProjectToScreen(MakeVector(params[0].float_value, params[1].float_value, params[2].float_value)).x;
}

float script_y_proj(Variable *params) {
    return ProjectToScreen(MakeVector(params[0].float_value, params[1].float_value, params[2].float_value)).y;
}

int script_setdistance(Variable *params) {
    Render.focal = params[0].float_value;
    return 0;
}

float script_getdistance(Variable *params) {
    (void)params;
    return Render.focal;
}

// In the window H = RENDERY; in a secondary surface the distance is that of
// a 1,024-pixel height scaled by the window height over 1,080.
int script_setfov(Variable *params) {
    const float t = tanf(params[0].float_value * 0.008726646f);
    float H = (float)RENDERY, f = 1.0f;
    if (!Render.IsPrimarySurface()) {
        H = 1024.0f;
        f = (float)Render.windowHeight * 0.0009259259f;
    }
    SetDistance(H / (2.0f * Render.screenRatio * t) * f);
    return 0;
}

int script_setfovbase(Variable *params) {
    const float t = tanf(params[0].float_value * 0.008726646f);
    const float H = Render.IsPrimarySurface() ? (float)RENDERY : (float)Render.GetHeight();
    SetDistance(H / t * 0.5f);
    return 0;
}

int script_setnearfar(Variable *params) {
    Render.nearPlane = params[0].float_value;
    Render.farPlane = params[1].float_value;
    return 0;
}

int script_set_frontback(Variable *params) {
    FRONT = params[0].float_value;
    BACK = params[1].float_value;
    return 0;
}

// Targets that name no secondary surface give 0.
int script_getSSWidth(Variable *params) {
    const int k = Surface(params[0].int_value);
    return k < 0 ? 0 : Render.surfaceWidth[k];
}

int script_getSSHeight(Variable *params) {
    const int k = Surface(params[0].int_value);
    return k < 0 ? 0 : Render.surfaceHeight[k];
}

// The sides go to the renderer as they are (one of 0 or less makes no
// surface). A target that names no secondary surface, or a side past the
// largest texture the renderer can make, gives -1 and changes nothing: the
// renderer would record a size that no storage has, and every read-back of
// the surface allocates width x height x 4 bytes by it (2 x 8 GB for a
// script's 2^31 - 1 x 1).
int script_setSSDim(Variable *params) {
    const int k = Surface(params[0].int_value);
    const int w = params[1].int_value, h = params[2].int_value;
    const int max = Render.MaxTextureSize();
    if (k < 0 || w > max || h > max) return -1;
    Render.cleanRenderTexture(k);
    Render.setupRenderTexture(k, w, h);
    return 0;
}

// Every surface whose size differs from its square base size is made again
// at the base size.
int script_restoreSSDim(Variable *params) {
    (void)params;
    Render.RestoreSurfaceSides(-1);
    return 0;
}

// ---------------------------------------------------------------------------
// Matrix reads and point transforms.

int script_load_matrices(Variable *params) {
    (void)params;
    UpdateViewProducts();
    return 0;
}

int script_load_view(Variable *params) {
    SetArgMatrixByStorage(params[0], Render.viewMatrix);
    return 0;
}

int script_load_proj(Variable *params) {
    SetArgMatrixByStorage(params[0], Render.projectionMatrix);
    return 0;
}

int script_load_viewport(Variable *params) {
    SetArgMatrixByStorage(params[0], Render.screenMatrix);
    return 0;
}

int script_load_viewproj(Variable *params) {
    SetArgMatrixByStorage(params[0], VIEW_PROJ);
    return 0;
}

int script_load_viewprojviewport(Variable *params) {
    SetArgMatrixByStorage(params[0], VIEW_PROJ_VIEWPORT);
    return 0;
}

int script_mul_world(Variable *params) { return MulInPlace(params[0], Render.worldMatrix); }

int script_mul_view(Variable *params) { return MulInPlace(params[0], Render.viewMatrix); }

int script_mul_worldview(Variable *params) { return MulInPlace(params[0], WORLD_VIEW); }

int script_mul_viewproj(Variable *params) { return MulInPlace(params[0], VIEW_PROJ); }

int script_mul_viewprojport(Variable *params) { return MulInPlace(params[0], VIEW_PROJ_VIEWPORT); }

int script_mul_worldviewprojport(Variable *params) { return MulInPlace(params[0], WORLD_VIEW_PROJ_VIEWPORT); }

// The view-space z, without the division by w.
float script_mul_viewz(Variable *params) {
    CVector p;
    if (!ArgVector(params[0], &p)) return 0.0f;
    return (MakeVector4(p.x, p.y, p.z, 1.0f) * Render.viewMatrix).z;
}

float script_mul_viewprojz(Variable *params) {
    CVector p;
    if (!ArgVector(params[0], &p)) return 0.0f;
    return Transform(p, VIEW_PROJ).z;
}

// The depth of the point as given, then the point itself taken to pixels.
float script_mul_viewprojportz(Variable *params) {
    CVector p;
    if (!ArgVector(params[0], &p)) return 0.0f;
    const float z = Transform(p, VIEW_PROJ).z;
    SetArgVector(params[0], Transform(p, VIEW_PROJ_VIEWPORT));
    return z;
}

float script_mul_viewprojrhw(Variable *params) {
    (void)params;
    return 1.0f;
}

// World objects only, from their rest data and stored position; numbers
// outside the object, vertex or face tables leave v alone.
int script_get_vector_object(Variable *params) {
    CVector p;
    if (VertexRest(params[0].int_value, params[1].int_value, &p))
        SetArgVector(params[2], Transform(p, Render.viewMatrix));
    return 0;
}

int script_get_vector_object_2d(Variable *params) {
    CVector p;
    if (VertexRest(params[0].int_value, params[1].int_value, &p)) SetArgVector(params[2], ProjectToScreen(p));
    return 0;
}

int script_get_object(Variable *params) {
    CObject3D *o = World(params[0].int_value);
    if (o) SetArgVector(params[1], Transform(o->Coo, Render.viewMatrix));
    return 0;
}

int script_get_object_2d(Variable *params) {
    CObject3D *o = World(params[0].int_value);
    if (o) SetArgVector(params[1], ProjectToScreen(o->Coo));
    return 0;
}

int script_get_vector_object_face(Variable *params) {
    CObject3D *o = World(params[0].int_value);
    const int nf = params[1].int_value;
    if (!o || !o->Faces || nf < 0 || nf >= o->nFaces) return 0;
    const int i0 = o->Faces[nf].i0;
    if (!o->Vertices || i0 < 0 || i0 >= o->nVertices) return 0;
    SetArgVector(params[2], Transform(o->Vertices[i0].Stok, Render.viewMatrix));
    return 0;
}

// The same as "getVectorObjectFace" (view space); no prototype registers it.
int script_get_vector_object_face_2d(Variable *params) { return script_get_vector_object_face(params); }
