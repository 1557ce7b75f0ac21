// Light built-ins: the renderer's light slots, the two dynamic lights of
// every added object, the scene's ambient, daylight and underwater colours,
// the light shadow trees, the frame set-up, one-shot light passes and the
// complete re-lighting of a scene.
//
// Every slot and object number passes one range check against its table (a
// light slot 0 to 1023, an added or world object inside the scene's count):
// outside it a getter writes nothing and returns 0, a setter does nothing.
#include "frame/background.h"
#include "frame/frame_resources.h"
#include "mesh/object3d.h"
#include "mesh/triangulation.h"
#include "render/3d_api_base.h"
#include "scene/frame_state.h"
#include "scene/property_text.h"
#include "scene/wox.h"
#include "builtins/builtins_args.h"
#include "builtins/builtins_hosts.h"
#include "script/script_types.h"
#include "spatial/bsp_light.h"

namespace {

// Range of the point light drawn by "drawLight".
const float DRAW_LIGHT_RANGE = 12.0f;
// Range given to a slot set by "setLight".
const float SET_LIGHT_RANGE = 100.0f;

CLightSlot *LightSlot(int n) { return n >= 0 && n < RENDER_MAX_LIGHTS ? &Render.lights[n] : nullptr; }

CObject3D *Added(int n) {
    WOX *s = SceneInUse();
    if (n < 0 || n >= s->nbAddedObjects || n >= WOX_MAX_OBJECTS) return nullptr;
    return s->addedObjects[n];
}

ObjectLight *DynamicLight(int n, int which) {
    CObject3D *o = Added(n);
    return o ? &o->Light[which] : nullptr;
}

CVector Rgb(const CRGBA &c) { return MakeVector(c.r, c.g, c.b); }

void SetRgb(CRGBA *c, const CVector &v) {
    c->r = v.x;
    c->g = v.y;
    c->b = v.z;
}

int GetColour(Variable *params, const CRGBA &c) {
    SetArgVector(params[0], Rgb(c));
    return 0;
}

int SetColour(Variable *params, CRGBA *c) {
    CVector v;
    if (ArgVector(params[0], &v)) SetRgb(c, v);
    return 0;
}

// Slot s = the first free one (the light count) lit as a point light, its
// additive pass drawn on the scene in use, and the slot released again.
int DrawOneLight(Variable *params, float range, int shadows) {
    CVector p, c;
    if (!ArgVector(params[0], &p) || !ArgVector(params[1], &c)) return 0;
    const int s = Render.nLights;
    if (s < 0 || s >= RENDER_MAX_LIGHTS) return 0;
    Render.SetLightPoint(s, p, c.x, c.y, c.z, params[2].float_value, range);
    SceneInUse()->DrawDynamicLight(s, shadows != 0 ? 1 : 0);
    Render.nLights = s;
    return 0;
}

int SetDynamic(Variable *params, int which) {
    ObjectLight *l = DynamicLight(params[0].int_value, which);
    CVector p, c;
    if (!l || !ArgVector(params[1], &p) || !ArgVector(params[2], &c)) return 0;
    l->position = p;
    l->color.r = c.x;
    l->color.g = c.y;
    l->color.b = c.z;
    l->attenuation = params[3].float_value;
    return 0;
}

int IsDynamic(Variable *params, int which) {
    ObjectLight *l = DynamicLight(params[0].int_value, which);
    return l && l->attenuation > 0.0f ? 1 : 0;
}

int DynamicPosition(Variable *params, int which) {
    ObjectLight *l = DynamicLight(params[0].int_value, which);
    if (l) SetArgVector(params[1], l->position);
    return 0;
}

// The light's position times the object's placement; outside placement-
// matrix mode the placement is rebuilt from the position and angles and
// kept in the object.
int DynamicWorldPosition(Variable *params, int which) {
    CObject3D *o = Added(params[0].int_value);
    if (!o) return 0;
    if (o->MatrixMode != 512) {
        o->World.Id();
        o->World.RotationDegre(o->Rot.x, o->Rot.y, o->Rot.z);
        o->World.Translation(o->Coo.x, o->Coo.y, o->Coo.z);
    }
    SetArgVector(params[1], o->Light[which].position * o->World);
    return 0;
}

int DynamicColour(Variable *params, int which) {
    ObjectLight *l = DynamicLight(params[0].int_value, which);
    if (l) SetArgVector(params[1], Rgb(l->color));
    return 0;
}

float DynamicAttenuation(Variable *params, int which) {
    ObjectLight *l = DynamicLight(params[0].int_value, which);
    return l ? l->attenuation : 0.0f;
}

// Faces whose texture is no live renderer texture, is above the scene's
// texture slots or names an empty slot fall back to texture 0.
void CheckAddedTextures(WOX *s) {
    for (int i = 0; i < s->nbAddedObjects && i < WOX_MAX_OBJECTS; i++) {
        CObject3D *o = s->addedObjects[i];
        if (!o || !o->Faces) continue;
        for (int f = 0; f < o->nFaces; f++) {
            const int nt = o->Faces[f].nT;
            const bool slot = nt >= 0 && nt < WOX_TEXTURE_SLOTS;
            if (!Render.IsActiveTexture(nt) || nt > WOX_TEXTURE_SLOTS - 1 || (slot && !s->textures[nt].used))
                o->Faces[f].nT = 0;
        }
    }
}

// The whole static lighting of s made again on the calling thread: light
// and sun trees, every eligible world object's lightmaps and buffers, the
// added objects' buffers and property texts, the projected light maps and
// the plant shadows.
void Relight(WOX *s) {
    s->ShadowMapsVegetalsKill();
    s->LightMapsKill();
    Render.ReleaseLightmaps();
    s->InitLightmaps();
    s->ResetWorldObjectsAndTexturesSuperRendu();
    const int nw = s->nbObjects < WOX_MAX_OBJECTS ? s->nbObjects : WOX_MAX_OBJECTS;
    for (int i = 0; i < nw; i++)
        if (s->objects[i]) s->objects[i]->Calculate();
    s->CalcLinks();
    s->Boxes();
    if (nw > 0) {
        count_number_of_triangularisation.store(0);
        bool sun = false;
        for (int i = 0; i < nw; i++)
            if (s->LightmapEligible(i) && s->objects[i]->Env == 2) sun = true;
        if (sun) s->CalculeBSPDayLight();
        for (int k = 0; k < Render.nLights && k < WOX_MAX_LIGHT_TREES; k++) s->CalculeBSPLight(k);
        for (int i = 0; i < nw; i++)
            if (s->LightmapEligible(i)) s->CreateLightmapWorldObject(i);
        for (int i = 0; i < nw; i++)
            if (s->LightmapEligible(i)) s->CreateVertexBuffer(i, s->LightmapShadows == 0 ? 1 : 0);
    }
    CheckAddedTextures(s);
    const int na = s->nbAddedObjects < WOX_MAX_OBJECTS ? s->nbAddedObjects : WOX_MAX_OBJECTS;
    for (int i = 0; i < na; i++) s->CreateVertexBufferAdded(i);
    // The property texts of the scene being lit, which is not always the
    // main scene.
    for (int i = 0; i < na; i++) FSM_Execute(s, i, 0);
    SCENE_CALCULATED = 1;
    s->ShadowMapsVegetalsInit();
    s->LightMapsInit();
    processing_world_illumination = 0;
}

}  // namespace

// --- Renderer light slots ---------------------------------------------------

int script_get_numlights(Variable *) { return NUMBASICLIGHT_RENDER; }

int script_get_lightposition(Variable *params) {
    if (CLightSlot *l = LightSlot(params[0].int_value)) SetArgVector(params[1], l->position);
    return 0;
}

int script_get_lightcolor(Variable *params) {
    if (CLightSlot *l = LightSlot(params[0].int_value)) SetArgVector(params[1], l->colour);
    return 0;
}

float script_get_lightatt(Variable *params) {
    CLightSlot *l = LightSlot(params[0].int_value);
    return l ? l->attenuation : 0.0f;
}

float script_get_lightrange(Variable *params) {
    CLightSlot *l = LightSlot(params[0].int_value);
    return l ? l->range : 0.0f;
}

int script_set_lightposition(Variable *params) {
    CLightSlot *l = LightSlot(params[0].int_value);
    CVector v;
    if (l && ArgVector(params[1], &v)) l->position = v;
    return 0;
}

int script_set_lightcolor(Variable *params) {
    CLightSlot *l = LightSlot(params[0].int_value);
    CVector v;
    if (l && ArgVector(params[1], &v)) l->colour = v;
    return 0;
}

int script_set_lightatt(Variable *params) {
    if (CLightSlot *l = LightSlot(params[0].int_value)) l->attenuation = params[1].float_value;
    return 0;
}

int script_set_lightrange(Variable *params) {
    if (CLightSlot *l = LightSlot(params[0].int_value)) l->range = params[1].float_value;
    return 0;
}

int script_set_light(Variable *params) {
    const int n = params[0].int_value;
    CVector p, c;
    if (!LightSlot(n) || !ArgVector(params[1], &p) || !ArgVector(params[2], &c)) return 0;
    Render.SetLightPoint(n, p, c.x, c.y, c.z, params[3].float_value, SET_LIGHT_RANGE);
    return 0;
}

int script_get_lightcloser(Variable *params) {
    CVector v;
    if (!ArgVector(params[0], &v)) return -1;
    return GetCloserLight(&Render, v);
}

int script_get_sndlightcloser(Variable *params) {
    CVector v;
    if (!ArgVector(params[0], &v)) return -1;
    const int first = GetCloserLight(&Render, v);
    if (first < 0) return -1;
    return GetSecondCloserLight(&Render, first, v);
}

int script_test_bspdaylight(Variable *params) {
    WOX *s = SceneInUse();
    CVector p;
    if (!s->DayLightBSP || !ArgVector(params[0], &p)) return 0;
    return s->DayLightBSP->Lighted(p) ? 1 : 0;
}

int script_test_bsplight(Variable *params) {
    const int nl = params[0].int_value;
    if (nl < 0 || nl >= Render.nLights) return -1;
    WOX *s = SceneInUse();
    CVector p;
    if (nl >= WOX_MAX_LIGHT_TREES || !s->LightBSP[nl] || !ArgVector(params[1], &p)) return 0;
    return s->LightBSP[nl]->Lighted(p) ? 1 : 0;
}

// --- Dynamic lights of added objects ------------------------------------------

int script_get_type_object(Variable *params) { return IsDynamic(params, 0); }
int script_get_type_object2(Variable *params) { return IsDynamic(params, 1); }
int script_set_dynamiclight(Variable *params) { return SetDynamic(params, 0); }
int script_set_dynamiclight2(Variable *params) { return SetDynamic(params, 1); }
int script_get_dynamiclight_pos(Variable *params) { return DynamicPosition(params, 0); }
int script_get_dynamiclight_pos2(Variable *params) { return DynamicPosition(params, 1); }
int script_get_dynamiclight_worldpos(Variable *params) { return DynamicWorldPosition(params, 0); }
int script_get_dynamiclight_worldpos2(Variable *params) { return DynamicWorldPosition(params, 1); }
int script_get_dynamiclight_color(Variable *params) { return DynamicColour(params, 0); }
int script_get_dynamiclight_color2(Variable *params) { return DynamicColour(params, 1); }
float script_get_dynamiclight_att(Variable *params) { return DynamicAttenuation(params, 0); }
float script_get_dynamiclight_att2(Variable *params) { return DynamicAttenuation(params, 1); }

// --- Scene colours and sun ----------------------------------------------------

int script_get_ambient(Variable *params) { return GetColour(params, SceneInUse()->Ambient); }
int script_set_ambient(Variable *params) { return SetColour(params, &SceneInUse()->Ambient); }
int script_get_ambient_snd(Variable *params) { return GetColour(params, SceneInUse()->AmbientSecond); }
int script_set_ambient_snd(Variable *params) { return SetColour(params, &SceneInUse()->AmbientSecond); }
int script_set_prim_ambient(Variable *params) { return SetColour(params, &Scene.Ambient); }
int script_set_prim_ambient_snd(Variable *params) { return SetColour(params, &Scene.AmbientSecond); }
int script_get_underwatercolor(Variable *params) { return GetColour(params, SceneInUse()->UnderwaterColor); }
int script_set_underwatercolor(Variable *params) { return SetColour(params, &SceneInUse()->UnderwaterColor); }

int script_get_daylightcolor(Variable *params) {
    const float *c = SceneInUse()->DaylightColor;
    SetArgVector(params[0], MakeVector(c[0], c[1], c[2]));
    return 0;
}

int script_set_daylightcolor(Variable *params) {
    CVector v;
    if (!ArgVector(params[0], &v)) return 0;
    float *c = SceneInUse()->DaylightColor;
    c[0] = v.x;
    c[1] = v.y;
    c[2] = v.z;
    return 0;
}

int script_get_daylightposition(Variable *params) {
    SetArgVector(params[0], SceneInUse()->DayLightVector);
    return 0;
}

// Stored as given; the sun's shadow tree is not rebuilt.
int script_set_daylightposition(Variable *params) {
    CVector v;
    if (ArgVector(params[0], &v)) SceneInUse()->DayLightVector = v;
    return 0;
}

// --- World objects of the main scene ----------------------------------------

int script_get_wo_insider(Variable *params) {
    CVector v;
    if (!ArgVector(params[0], &v)) return -1;
    return Scene.WO_w_added(v);
}

int script_get_wo_status(Variable *params) {
    const int wo = params[0].int_value;
    if (wo < 0 || wo >= Scene.nbObjects || wo >= WOX_MAX_OBJECTS || !Scene.objects[wo]) return -1;
    return Scene.objects[wo]->Env;
}

// --- Frame and lighting steps -------------------------------------------------

int script_frame(Variable *) {
    SceneInUse()->SetFrame();
    return 0;
}

int script_draw_lighting(Variable *params) { return DrawOneLight(params, DRAW_LIGHT_RANGE, params[3].int_value); }

int script_draw_lighting_range(Variable *params) {
    return DrawOneLight(params, params[3].float_value, params[4].int_value);
}

// Lightmap lighting of the scene in use switched to toggle: leaving the lit
// mode only records the value; entering it re-lights the scene.
int script_toggle_superrendu(Variable *params) {
    const int toggle = params[0].int_value;
    WOX *s = SceneInUse();
    if (toggle == s->FullRendering) return -1;
    s->ShadowsMethod = Scene.ShadowsMethod;
    if (s->FullRendering != 0) {
        s->FullRendering = toggle;
        return 1;
    }
    Relight(s);
    s->FullRendering = toggle;
    return 1;
}
