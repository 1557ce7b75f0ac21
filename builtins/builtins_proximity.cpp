// Proximity, visibility and object tags: the world object holding a point,
// the screen tests of objects and spheres, the nearest shown, hidden and
// "TAG" added objects, a heading blend, the bounds pass, the visibility and
// animation bytes, and the two tag tables that the tagged ball and
// collision tests read.
//
// Nearest-object searches walk the added objects in number order and keep
// an object only when it is strictly nearer than the best so far (which
// starts at 1,000,000): the lower number wins a tie and nothing 1,000,000 or
// more away is found.
#include "builtins/builtins_rays.h"

#include "mesh/object3d.h"
#include "scene/wox.h"
#include "builtins/builtins_args.h"
#include "builtins/builtins_hosts.h"
#include "script/script_types.h"

#include <cmath>
#include <cstring>

int32_t tagworld[QUERY_TAG_COUNT];
int32_t tagadded[QUERY_TAG_COUNT];

namespace {

const float FAR_AWAY = 1000000.0f;

int Count(int n) { return n < 0 ? 0 : (n > QUERY_TAG_COUNT ? QUERY_TAG_COUNT : n); }
int WorldCount() { return Count(SceneInUse()->nbObjects); }
int AddedCount() { return Count(SceneInUse()->nbAddedObjects); }

bool InTable(int n) { return n >= 0 && n < QUERY_TAG_COUNT; }

// Where an added object stands: its matrix's translation while the matrix
// places it, else its position.
CVector Placed(const CObject3D *o) { return o->MatrixMode == 512 ? o->World.getTranslation() : o->Coo; }

// The nearest added object to ref that `accept` takes, by the point `at`
// gives; -1 when none.
template <typename Accept, typename At>
int Nearest(const CVector &ref, Accept accept, At at) {
    float best = FAR_AWAY;
    int result = -1;
    for (int i = 0; i < AddedCount(); i++) {
        const CObject3D *o = QueryAdded(i);
        if (!o || !accept(i, o)) continue;
        const float d = QueryDistance(at(o), ref);
        if (d < best) {
            best = d;
            result = i;
        }
    }
    return result;
}

bool Shown(const uint8_t *table, int i) { return table[i] == 1; }

}  // namespace

int script_world_closer(Variable *params) {
    CVector v;
    if (!ArgVector(params[0], &v)) return -1;
    return SceneInUse()->WO_w(v);
}

int script_world_occlusion(Variable *params) {
    const int n = params[0].int_value;
    return QueryWorld(n) && SceneInUse()->OcclusionWO(n, 1) ? 1 : 0;
}

int script_added_occlusion(Variable *params) {
    const int n = params[0].int_value;
    return QueryAdded(n) && SceneInUse()->OcclusionADDED(n, 1) ? 1 : 0;
}

int script_occlusion(Variable *params) {
    CVector v;
    if (!ArgVector(params[0], &v)) return 0;
    return SceneInUse()->Occlusion(v, params[1].float_value) ? 1 : 0;
}

// Shown added objects whose box holds v in x and z, with v above the box's
// bottom (the largest y).
int script_added_closer(Variable *params) {
    CVector v;
    if (!ArgVector(params[0], &v)) return -1;
    const WOX *s = SceneInUse();
    return Nearest(
        v,
        [&](int i, const CObject3D *o) {
            const float *b = o->Box;
            return Shown(s->AddedVisible, i) && b[0] < v.x && v.x < b[1] && b[4] < v.z && v.z < b[5] && v.y < b[3];
        },
        Placed);
}

int script_added_closer_undrawn(Variable *params) {
    CVector v;
    if (!ArgVector(params[0], &v)) return -1;
    const WOX *s = SceneInUse();
    return Nearest(v, [&](int i, const CObject3D *) { return s->AddedVisible[i] == 0; }, Placed);
}

int script_added_closer_undrawn_find(Variable *params) {
    const int start = params[0].int_value, prev = params[1].int_value;
    const CObject3D *from = QueryAdded(start);
    if (!from) return -1;
    const WOX *s = SceneInUse();
    return Nearest(
        Placed(from), [&](int i, const CObject3D *) { return i != start && i != prev && s->AddedVisible[i] == 0; },
        Placed);
}

int script_added_closer_tag(Variable *params) {
    CVector v;
    if (!ArgVector(params[0], &v)) return -1;
    return Nearest(
        v, [](int, const CObject3D *o) { return QueryNameIs(o, "TAG"); }, [](const CObject3D *o) { return o->Coo; });
}

int script_added_closer_tag_find(Variable *params) {
    const int start = params[0].int_value, prev = params[1].int_value;
    const CObject3D *from = QueryAdded(start);
    if (!from) return -1;
    return Nearest(
        from->Coo, [&](int i, const CObject3D *o) { return i != start && i != prev && QueryNameIs(o, "TAG"); },
        [](const CObject3D *o) { return o->Coo; });
}

// -1 for an object number outside the table.
float script_added_distance(Variable *params) {
    const CObject3D *o = QueryAdded(params[0].int_value);
    CVector v;
    if (!o || !ArgVector(params[1], &v)) return -1.0f;
    return QueryDistance(v, o->Coo);
}

// The heading turned a quarter of the way from `angle` towards v, in the
// x-z plane, in degrees.
float script_angle_vector(Variable *params) {
    CVector v;
    if (!ArgVector(params[0], &v)) v = MakeVector(0.0f, 0.0f, 0.0f);
    const float a = params[1].float_value * (float)(M_PI / 180.0);
    const float mx = (v.x + 3.0f * std::cos(a)) / 4.0f, mz = (v.z + 3.0f * std::sin(a)) / 4.0f;
    if (std::fabs(mx) > SMALLF) return std::atan2(mz, mx) * 57.295776f;
    return v.z < 0.0f ? -90.0f : 90.0f;
}

int script_calc(Variable *params) {
    (void)params;
    SceneInUse()->Boxes();
    return 0;
}

int script_is_visible_added(Variable *params) {
    const int n = params[0].int_value;
    return InTable(n) ? SceneInUse()->AddedVisible[n] : 0;
}

int script_is_visible_world(Variable *params) {
    const int n = params[0].int_value;
    return InTable(n) ? SceneInUse()->WorldVisible[n] : 0;
}

int script_is_animated_added(Variable *params) {
    const int n = params[0].int_value;
    return InTable(n) ? SceneInUse()->AddedAnimated[n] : 0;
}

int script_is_animated_world(Variable *params) {
    const int n = params[0].int_value;
    return InTable(n) ? SceneInUse()->WorldAnimated[n] : 0;
}

// ---------------------------------------------------------------------------
// Tag tables. A number outside 0 .. 8191 reads 0 and stores nothing.

int script_world_set(Variable *params) {
    if (InTable(params[0].int_value)) tagworld[params[0].int_value] = params[1].int_value;
    return 0;
}

int script_added_set(Variable *params) {
    if (InTable(params[0].int_value)) tagadded[params[0].int_value] = params[1].int_value;
    return 0;
}

int script_gettag_world(Variable *params) { return InTable(params[0].int_value) ? tagworld[params[0].int_value] : 0; }

int script_gettag_added(Variable *params) { return InTable(params[0].int_value) ? tagadded[params[0].int_value] : 0; }

int script_tag_world(Variable *params) {
    (void)params;
    memset(tagworld, 0, sizeof tagworld);
    return 0;
}

int script_tag_added(Variable *params) {
    (void)params;
    memset(tagadded, 0, sizeof tagadded);
    return 0;
}

// World boxes widened by 2 in x and z, with no lower bound in y.
int script_tag_world_closer(Variable *params) {
    CVector v;
    if (!ArgVector(params[0], &v)) return 0;
    for (int i = 0; i < WorldCount(); i++) {
        const CObject3D *o = QueryWorld(i);
        if (!o) continue;
        const float *b = o->Box;
        if (b[0] - 2.0f < v.x && v.x < b[1] + 2.0f && b[4] - 2.0f < v.z && v.z < b[5] + 2.0f && v.y < b[3])
            tagworld[i] = 1;
    }
    return 0;
}

int script_tag_added_closer(Variable *params) {
    CVector v;
    if (!ArgVector(params[0], &v)) return 0;
    const WOX *s = SceneInUse();
    for (int i = 0; i < AddedCount(); i++) {
        const CObject3D *o = QueryAdded(i);
        if (!o || !Shown(s->AddedVisible, i)) continue;
        const float *b = o->Box;
        if (b[0] - 2.0f < v.x && v.x < b[1] + 2.0f && b[4] - 2.0f < v.z && v.z < b[5] + 2.0f && b[2] < v.y &&
            v.y < b[3])
            tagadded[i] = 1;
    }
    return 0;
}

namespace {

// Tags the world (added) objects whose shown byte is `shown` and that may
// be on screen.
void TagOnScreen(bool added, uint8_t shown, int tag) {
    WOX *s = SceneInUse();
    const int count = added ? AddedCount() : WorldCount();
    const uint8_t *bytes = added ? s->AddedVisible : s->WorldVisible;
    for (int i = 0; i < count; i++) {
        if (!(added ? QueryAdded(i) : QueryWorld(i)) || bytes[i] != shown) continue;
        if (added ? s->OcclusionADDED(i, 1) : s->OcclusionWO(i, 1)) (added ? tagadded : tagworld)[i] = tag;
    }
}

void TagByName(bool added, const char *name, int tag) {
    const int count = added ? AddedCount() : WorldCount();
    for (int i = 0; i < count; i++)
        if (QueryNameIs(added ? QueryAdded(i) : QueryWorld(i), name)) (added ? tagadded : tagworld)[i] = tag;
}

}  // namespace

int script_tag_world_visible(Variable *params) {
    TagOnScreen(false, 1, params[0].int_value);
    return 0;
}

int script_tag_added_visible(Variable *params) {
    TagOnScreen(true, 1, params[0].int_value);
    return 0;
}

int script_tag_world_nonvisible(Variable *params) {
    TagOnScreen(false, 0, params[0].int_value);
    return 0;
}

int script_tag_added_nonvisible(Variable *params) {
    TagOnScreen(true, 0, params[0].int_value);
    return 0;
}

int script_tag_world_name(Variable *params) {
    TagByName(false, params[0].string_value, params[1].int_value);
    return 0;
}

int script_tag_added_name(Variable *params) {
    TagByName(true, params[0].string_value, params[1].int_value);
    return 0;
}
