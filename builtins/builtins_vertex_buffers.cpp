// Vertex-buffer writing and immediate quads. A script locks the drawing
// buffer of an added object (its vertex data or its triangle indices),
// rewrites vertices, normals, texture coordinates or triangles one by one,
// and unlocks it, which uploads the change. One lock record at a time: a new
// lock replaces the record without unlocking the buffer locked before (that
// buffer's writes wait for its own unlock), and an unlock unlocks the kind of
// data that was locked.
//
// The lock remembers the scene, the object number and the buffer (its
// address and serial number: a rebuilt buffer may come at the old one's
// address). A write goes through only while that scene still holds the
// object under that number with that buffer (a buffer rebuilt or released
// since ends the lock), and only inside the buffer's capacity: a vertex number below the
// vertices it was made for, a triangle whose three indices fit its index
// room, a stream the buffer has.
#include "builtins/builtins_vertex_buffers.h"

#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "render/vertex_buffer.h"
#include "scene/wox.h"
#include "builtins/builtins_args.h"
#include "builtins/builtins_hosts.h"
#include "script/script_types.h"

#include <cstdint>
#include <cstring>

CObject3D *objlock = nullptr;
CVertexBuffer *vblock = nullptr;

namespace {

enum LockKind { LOCK_VERTICES, LOCK_INDICES };

WOX *lockScene = nullptr;
int lockIndex = -1;
uint64_t lockSerial = 0;  // the locked buffer's, told from a new one at its address
LockKind lockKind = LOCK_VERTICES;

// Whether the lock record still names the buffer its scene draws.
bool LockLive() {
    if (!objlock || !vblock || !lockScene) return false;
    if (lockIndex < 0 || lockIndex >= WOX_MAX_OBJECTS) return false;
    return lockScene->addedObjects[lockIndex] == objlock && lockScene->AddedVB[lockIndex] == vblock &&
           vblock->serial == lockSerial;
}

void Forget() {
    objlock = nullptr;
    vblock = nullptr;
    lockScene = nullptr;
    lockIndex = -1;
    lockSerial = 0;
}

// Unlocks the kind that was locked, when the buffer is still the scene's.
void Unlock() {
    if (LockLive()) {
        if (lockKind == LOCK_INDICES) vblock->UnlockIndices();
        else vblock->UnlockVertices();
    }
    Forget();
}

// The buffer to write, null when nothing (or a stale buffer) is locked.
CVertexBuffer *Locked() {
    if (!objlock) return nullptr;
    if (!LockLive()) {
        Forget();
        return nullptr;
    }
    return vblock;
}

bool VertexIn(const CVertexBuffer *vb, int nv) { return nv >= 0 && nv < vb->vertexCapacity; }

int Lock(Variable *params, LockKind kind) {
    Forget();
    WOX *w = SceneInUse();
    const int n = params[0].int_value;
    if (n < 0 || n >= w->nbAddedObjects || n >= WOX_MAX_OBJECTS) return 0;
    CObject3D *o = w->addedObjects[n];
    CVertexBuffer *vb = w->AddedVB[n];
    if (!o || !vb) return 0;
    if (kind == LOCK_INDICES) vb->LockIndices();
    else vb->LockVertices();
    objlock = o;
    vblock = vb;
    lockScene = w;
    lockIndex = n;
    lockSerial = vb->serial;
    lockKind = kind;
    return 0;
}

// A quad vertex at p with texture coordinates (u, v), every other field 0.
CVertex QuadVertex(const CVector &p, float u, float v) {
    CVertex x;
    memset((void *)&x, 0, sizeof x);
    x.Stok = p;
    x.Map.Init(u, v);
    return x;
}

int Quad3D(Variable *params, float u1, float v1, float u2, float v2, int colour) {
    CVector p[4];
    for (int i = 0; i < 4; i++)
        if (!ArgVector(params[i], &p[i])) return 0;
    CVertex a = QuadVertex(p[0], u1, v1), b = QuadVertex(p[1], u2, v1), c = QuadVertex(p[2], u2, v2),
            d = QuadVertex(p[3], u1, v2);
    Render.Quad_MappingStok(&a, &b, &c, &d, params[colour].float_value, params[colour + 1].float_value,
                            params[colour + 2].float_value, params[colour + 3].float_value);
    return 0;
}

}  // namespace

void DropVertexLock(const CObject3D *o) {
    if (o && objlock == o) Unlock();
}

int script_lockvertices(Variable *params) { return Lock(params, LOCK_VERTICES); }

int script_lockindices(Variable *params) { return Lock(params, LOCK_INDICES); }

int script_unlockvertices(Variable *) {
    Unlock();
    return 0;
}

int script_unlockindices(Variable *) {
    Unlock();
    return 0;
}

int script_set_vertex(Variable *params) {
    CVertexBuffer *vb = Locked();
    CVector p;
    if (!vb || !vb->positionsData || !VertexIn(vb, params[0].int_value) || !ArgVector(params[1], &p)) return 0;
    vb->SetVertex(params[0].int_value, p);
    return 0;
}

int script_set_normal(Variable *params) {
    CVertexBuffer *vb = Locked();
    CVector n;
    if (!vb || !vb->normalsData || !vb->normalsCopy || !VertexIn(vb, params[0].int_value) || !ArgVector(params[1], &n))
        return 0;
    vb->SetNormal(params[0].int_value, n);
    return 0;
}

int script_set_texcoo(Variable *params) {
    CVertexBuffer *vb = Locked();
    if (!vb || !vb->texCoo0Data || !VertexIn(vb, params[0].int_value)) return 0;
    vb->SetTexCoo(params[0].int_value, params[1].float_value, params[2].float_value);
    return 0;
}

int script_set_indices(Variable *params) {
    CVertexBuffer *vb = Locked();
    const int nf = params[0].int_value;
    if (!vb || !vb->indicesData || nf < 0) return 0;
    const int64_t last = 3 * (int64_t)nf + 2;
    if (last >= vb->indexCapacity) return 0;
    vb->SetIndices(nf, params[1].int_value, params[2].int_value, params[3].int_value);
    return 0;
}

int script_draw_triangle_mapping(Variable *p) {
    Render.TriMC(p[0].float_value, p[1].float_value, p[2].float_value, p[3].float_value, p[4].float_value,
                 p[5].float_value, p[6].float_value, p[7].float_value, p[8].float_value, p[9].float_value,
                 p[10].float_value, p[11].float_value, p[12].float_value, p[13].float_value, p[14].float_value,
                 p[15].float_value);
    return 0;
}

int script_draw_quad3d_mapping(Variable *params) { return Quad3D(params, 0.0f, 0.0f, 1.0f, 1.0f, 4); }

int script_draw_quad3d_mapping_uv(Variable *params) {
    return Quad3D(params, params[4].float_value, params[5].float_value, params[6].float_value, params[7].float_value,
                  8);
}
