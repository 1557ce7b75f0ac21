// 3D pointer picking, light culling and inside tests. A pick tests the
// segment from the eye (Camera) along a direction against every face turned
// towards the eye of every world object, then of every added object, and
// keeps the nearest hit; objects whose bounding sphere the ray's line misses
// are skipped, but every object's world positions are computed afresh.
#include "builtins/builtins_rays.h"

#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "scene/frame_state.h"
#include "scene/wox.h"
#include "builtins/builtins_args.h"
#include "builtins/builtins_hosts.h"
#include "script/script_types.h"

#include <cstring>

int32_t OBJECT_At = -1, FACE_At = -1, WOADD_At = 0;
CVector Pointer_At = {0.0f, 0.0f, 0.0f};

namespace {

int Count(int n) { return n < 0 ? 0 : (n > WOX_MAX_OBJECTS ? WOX_MAX_OBJECTS : n); }

// Picks among one table; best and found carry over between the tables.
void PickTable(WOX *s, bool added, const CVector &C, const CVector &u, float *best, int *found) {
    const CVector E = C + 1000.0f * u;
    const float uu = u | u;
    const int count = Count(added ? s->nbAddedObjects : s->nbObjects);
    for (int i = 0; i < count; i++) {
        CObject3D *o = added ? QueryAdded(i) : QueryWorld(i);
        if (!o) continue;
        const CVector P = o->Coo - C;
        // A zero direction turns no face towards the eye: it picks nothing,
        // and every object is still computed afresh.
        const float t = uu > 0.0f ? (P | u) / uu : 0.0f;
        const float d = QueryDistance(P, t * u);
        const float R = o->CalculateRadius();
        o->Calculate();
        if (!(d < R) || o->nFaces <= 0 || !o->Faces) continue;
        const float sign = !added && o->Env != 0 ? -1.0f : 1.0f;
        for (int j = 0; j < o->nFaces; j++) {
            CFace *f = &o->Faces[j];
            if (!((f->NormCalc | u) * sign < 0.0f)) continue;
            if (!s->IntersectFace(C, E, f)) continue;
            const float h = QueryDistance(s->HitPoint, C);
            if (!(h < *best)) continue;
            OBJECT_At = i;
            FACE_At = j;
            WOADD_At = added ? 2 : 1;
            Pointer_At = s->HitPoint;
            *best = h;
            *found = 1;
        }
    }
}

}  // namespace

int GetPointer(CVector u) {
    FACE_At = -1;
    WOADD_At = -1;
    WOX *s = SceneInUse();
    float best = 50000.0f;
    int found = 0;
    PickTable(s, false, Camera, u, &best, &found);
    PickTable(s, true, Camera, u, &best, &found);
    return found;
}

int GetPointer(int x, int y, int w, int h) {
    return GetPointer(Render.PickVecteur((float)x, (float)y, w, h) - Camera);
}

int script_set_pointer(Variable *params) { return GetPointer(params[0].int_value, params[1].int_value, RENDERX, RENDERY); }

int script_set_pointer_wide(Variable *params) {
    return GetPointer(params[0].int_value, params[1].int_value, params[2].int_value, params[3].int_value);
}

int script_set_pointer_vector(Variable *params) {
    CVector u;
    if (!ArgVector(params[0], &u)) return 0;
    return GetPointer(u);
}

int script_get_pointer_vector(Variable *params) {
    SetArgVector(params[0], Pointer_At);
    return 0;
}

int script_is_pointer_added(Variable *params) {
    (void)params;
    return WOADD_At == 2 ? 1 : 0;
}

int script_is_pointer_world(Variable *params) {
    (void)params;
    return WOADD_At == 1 ? 1 : 0;
}

int script_get_pointer_num(Variable *params) {
    (void)params;
    return OBJECT_At;
}

int script_get_pointer_num_face(Variable *params) {
    (void)params;
    return FACE_At;
}

// An added light counts when it may be on screen, lies within the far
// distance of the eye, and reaches some added object (its own included).
int script_disable_unlighted(Variable *params) {
    (void)params;
    WOX *s = SceneInUse();
    const int count = Count(s->nbAddedObjects);
    memset(s->AddedLightActive, 0, sizeof s->AddedLightActive);
    for (int j = 0; j < count; j++) {
        const CObject3D *o = QueryAdded(j);
        if (!o || !(o->Light[0].attenuation > 0.0f)) continue;
        const CVector P = o->Light[0].position * o->World;
        const float range = o->Light[0].range;
        if (!s->Occlusion(P, range) || !(QueryDistance(P, Camera) < s->ZFar)) continue;
        for (int k = 0; k < count; k++) {
            const CObject3D *other = QueryAdded(k);
            if (other && QueryDistance(P, other->World.getTranslation()) < other->Radius + range) {
                s->AddedLightActive[j] = 1;
                break;
            }
        }
    }
    return 0;
}

namespace {

int Inside(CObject3D *a, CObject3D *b) { return a && b && SceneInUse()->ObjectInclusion(a, b, 1.0f) ? 1 : 0; }

}  // namespace

int script_is_inside_added(Variable *params) {
    return Inside(QueryAdded(params[0].int_value), QueryAdded(params[1].int_value));
}

int script_is_inside_world(Variable *params) {
    return Inside(QueryAdded(params[0].int_value), QueryWorld(params[1].int_value));
}

int script_is_wld_inside_added(Variable *params) {
    return Inside(QueryWorld(params[0].int_value), QueryAdded(params[1].int_value));
}

int script_is_wld_inside_world(Variable *params) {
    return Inside(QueryWorld(params[0].int_value), QueryWorld(params[1].int_value));
}

int script_is_nav_mesh(Variable *params) {
    const CObject3D *o = QueryAdded(params[0].int_value);
    return o && strncmp(o->Name, "NAVADD", 6) == 0 ? 1 : 0;
}
