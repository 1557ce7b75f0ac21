// Object names, far distances and scene clean-up: the object counts, names
// copied into script strings, searches by name (first match, then the
// following ones through a cursor), name comparisons, the far distances of
// the scene, its shadows and the glow pass, and "SceneClean", which empties
// the scene in use while keeping the parts asked for.
#include "builtins/builtins_rays.h"

#include "core/strings.h"
#include "frame/frame_draw.h"
#include "frame/frame_resources.h"
#include "frame/texture_slots.h"
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "scene/wox.h"
#include "builtins/builtins_hosts.h"
#include "script/script_types.h"

int32_t TAGWOBYNAME = -1, TAGADDBYNAME = -1;

namespace {

int Count(int n) { return n < 0 ? 0 : (n > WOX_MAX_OBJECTS ? WOX_MAX_OBJECTS : n); }

// The first object from `from` on whose name equals name; -1 when none.
int Search(bool added, const char *name, int from) {
    const WOX *s = SceneInUse();
    const int count = Count(added ? s->nbAddedObjects : s->nbObjects);
    for (int i = from < 0 ? 0 : from; i < count; i++)
        if (QueryNameIs(added ? QueryAdded(i) : QueryWorld(i), name)) return i;
    return -1;
}

// A name as a C string: the field may be full without its zero.
bool NameMatches(const CObject3D *o, const char *part) {
    char name[sizeof o->Name];
    memcpy(name, o->Name, sizeof name);
    name[sizeof name - 1] = 0;
    return str_match(name, part);
}

}  // namespace

int script_nbWO(Variable *params) {
    (void)params;
    return SceneInUse()->nbObjects;
}

int script_nbWOA(Variable *params) {
    (void)params;
    return SceneInUse()->nbAddedObjects;
}

// An object number outside its table leaves the string alone.
int script_name_world(Variable *params) {
    if (const CObject3D *o = QueryWorld(params[0].int_value)) QueryCopyName(params[1], o);
    return 0;
}

int script_name_added(Variable *params) {
    if (const CObject3D *o = QueryAdded(params[0].int_value)) QueryCopyName(params[1], o);
    return 0;
}

int script_get_woadded_name(Variable *params) {
    if (const CObject3D *o = QueryAdded(params[0].int_value)) QueryCopyName(params[1], o);
    return 0;
}

int script_check_woadded_name(Variable *params) {
    return QueryNameIs(QueryAdded(params[0].int_value), params[1].string_value) ? 1 : 0;
}

int script_check_match_woadded_name(Variable *params) {
    const CObject3D *o = QueryAdded(params[0].int_value);
    return o && params[1].string_value && NameMatches(o, params[1].string_value) ? 1 : 0;
}

int script_getwo_by_name(Variable *params) { return TAGWOBYNAME = Search(false, params[0].string_value, 0); }

int script_getwoadded_by_name(Variable *params) { return TAGADDBYNAME = Search(true, params[0].string_value, 0); }

// After the cursor (from 0 when it is negative); a miss resets the cursor,
// so that the next call starts over.
int script_getwo_by_name_next(Variable *params) {
    return TAGWOBYNAME = Search(false, params[0].string_value, TAGWOBYNAME < 0 ? 0 : TAGWOBYNAME + 1);
}

int script_getwoadded_by_name_next(Variable *params) {
    return TAGADDBYNAME = Search(true, params[0].string_value, TAGADDBYNAME < 0 ? 0 : TAGADDBYNAME + 1);
}

int script_zfar(Variable *params) {
    WOX *s = SceneInUse();
    s->ZFar = s->ZFarShadows = ZFARGLOW = params[0].float_value;
    return 0;
}

int script_zfarglow(Variable *params) {
    ZFARGLOW = params[0].float_value;
    return 0;
}

int script_zfar_shd(Variable *params) {
    SceneInUse()->ZFarShadows = params[0].float_value;
    return 0;
}

// Each argument 1 keeps its part (world objects, added objects, vegetation,
// textures, lights); the lighting state, the lightmaps and the zero texture
// are reset whatever is kept.
int script_sceneclean(Variable *params) {
    const int wo = params[0].int_value, woadd = params[1].int_value, veg = params[2].int_value;
    const int textures = params[3].int_value, light = params[4].int_value;
    tag_preserve1 = wo;
    tag_preserve2 = woadd;
    tag_preserve3 = veg;
    tag_preserve4 = textures;
    tag_preserve5 = light;
    WOX *s = SceneInUse();
    s->LightmapShadows = 0;
    s->SetParams(18);
    SCENE_CALCULATED = 0;
    s->SetCleanSelectors(wo, woadd, veg, textures, light);
    s->Clean();
    s->CleanWorld = s->CleanAdded = s->CleanLight = s->CleanVegetals = s->CleanTextures = 1;
    Render.ReleaseLightmaps();
    InitTextureZero(0, 128);
    s->firstSelectedWorldObject = s->secondSelectedWorldObject = -1;
    s->FullRendering = 0;
    lastWO = lastsWO = -1;
    return 0;
}
