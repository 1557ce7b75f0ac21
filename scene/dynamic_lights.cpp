// The dispatcher of the dynamic lights, run once per drawn frame after the
// scene draw: which lights carried by added objects are drawn (those in
// view, in a place that can be seen from the camera and nearer than the
// shadow far distance), a renderer light slot for each above the static
// lights, the shading parameters shared by the light effects, and the
// point or spot pass of each light with or without its shadows.
#include "scene/light_passes.h"

#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "render/vertex_buffer.h"
#include "scene/wox.h"
#include "scene/wox_lookups.h"

#include <vector>

int DRAWDYNAMICLIGHTS_NB = 0;
int DRAWDYNAMICLIGHTSSHADOWS_NB = 0;

namespace {

DynamicLightEntry Table[RENDER_MAX_LIGHTS];

void SetFalloff(std::initializer_list<CVertexBuffer *> set, const CVector &f) {
    for (CVertexBuffer *e : set)
        if (e) e->setVector("FALLOFF", f);
}

void SetRadius(std::initializer_list<CVertexBuffer *> set, const CVector &r) {
    for (CVertexBuffer *e : set)
        if (e) e->setVector("Radius", r);
}

// Boxes that overlap strictly on all three axes.
bool Overlap(const float *d, const float *e) {
    return e[0] < d[1] && e[1] > d[0] && e[2] < d[3] && e[3] > d[2] && e[4] < d[5] && e[5] > d[4];
}

// The world objects from which a light can be seen this frame (marks by
// world object) and whether the camera is out of doors.
bool VisiblePlaces(WOX *w, std::vector<uint8_t> &marked) {
    const int nw = Count(w->nbObjects);
    marked.assign(nw, 1);
    if (w->DynLightFullDraw || nw == 0) return nw == 0 && !w->DynLightFullDraw;
    auto exterior = [&](int k) { return k >= 0 && k < nw && w->objects[k] && w->objects[k]->Env == 2; };
    const int c = w->WO_w_added(w->CameraEye), t = w->WO_w_added(w->CameraTarget);
    if (exterior(c) || exterior(t)) return true;
    for (int j = 0; j < nw; j++)
        if (w->objects[j]) w->objects[j]->PVSStep = 0;
    // A camera or target outside every world object sees every one.
    bool all = false;
    for (int k : {c, t}) {
        if (k >= 0 && k < nw && w->objects[k]) w->Recurs_pPVS(-1, k, 0, w->DynLightRecursion);
        else all = true;
    }
    for (int j = 0; j < nw; j++) marked[j] = all || (w->objects[j] && w->objects[j]->PVSStep > 0) ? 1 : 0;
    if (c >= 0 && c < nw) marked[c] = 1;
    if (t >= 0 && t < nw) marked[t] = 1;
    // Rooms whose boxes overlap a visible one are seen through it.
    for (int d = 0; d < nw; d++) {
        if (!marked[d] || !w->objects[d]) continue;
        for (int e = 0; e < nw; e++)
            if (!marked[e] && w->objects[e] && Overlap(w->objects[d]->Box, w->objects[e]->Box)) marked[e] = 1;
    }
    return false;
}

}  // namespace

const DynamicLightEntry *DynamicLightTable() { return Table; }

void WOX::DrawDynamicLighting(bool shadows) {
    C3DAPIBASE *api = API ? API : TheClass3DAPI;
    if (!DynamicLightBuffers || !api) return;
    int first = api->nLights;
    if (first < 0) first = 0;
    if (first > RENDER_MAX_LIGHTS) first = RENDER_MAX_LIGHTS;
    DRAWDYNAMICLIGHTS_NB = 0;
    DRAWDYNAMICLIGHTSSHADOWS_NB = 0;
    for (int &f : ShadowMapFourtyDirty) f = 1;
    const int nw = Count(nbObjects), na = Count(nbAddedObjects);

    for (int i = 0; i < na; i++)
        if (addedObjects[i] && AddedVisible[i] == 1) AddedLightActive[i] = addedObjects[i]->Visible ? 1 : 0;

    std::vector<uint8_t> marked;
    const bool exterior = VisiblePlaces(this, marked);
    if (exterior) marked.assign(nw, 1);

    // Collection: the lights taken get slots from `first` on.
    int v = first;
    for (int i = 0; i < na && v < RENDER_MAX_LIGHTS; i++) {
        CObject3D *o = addedObjects[i];
        if (!o) continue;
        for (int l = 0; l < 2 && v < RENDER_MAX_LIGHTS; l++) {
            const ObjectLight &L = o->Light[l];
            if (!(L.attenuation > 0.0f)) continue;
            const int h = o->ContainingWorld;
            bool place = true;
            if (!DynLightFullDraw && h >= 0 && h < nw) place = marked[h] ? true : exterior;
            const CVector p = L.position * o->World;
            if (!place || !Occlusion(p, L.range) || !(LightDistance(CameraEye, p) < ZFarShadows)) continue;
            api->SetLightPoint(v, p, L.color.r, L.color.g, L.color.b, L.attenuation, L.range);
            DynamicLightEntry &e = Table[v];
            e.ownObject = L.notSelf == 0 ? i : ((o->Attribut & 8) ? -666 : -1);
            e.detail = L.detail;
            e.falloff = L.falloff;
            e.shadows = L.shadows != 0 ? 1 : 0;
            if (L.kind != 0) {
                e.spot = L.kind > 0 ? i + 1 : -(i + 1);
                e.map = (L.kind == 666 || L.kind == -666) ? 1 : 0;
                e.mapScale = L.mapScale;
                e.mapTexture = o->SpotMap[l];
            } else {
                e.spot = 0;
                e.map = 0;
            }
            v++;
        }
    }
    if (v == first) return;

    // The slots taken stay above the light count: the passes see the
    // static lights alone below it.
    StencilCleared = 0;
    api->sceneDraw = 1;
    for (int s = first; s < v; s++) {
        const DynamicLightEntry &e = Table[s];
        LightOwnerAdded = -1;
        const CVector f = MakeVector(e.falloff, e.falloff, e.falloff);
        LightPassEffects(this, LIGHT_EFFECTS_BASIC);
        if (e.spot != 0 && ShadowsMethod == 3) {
            if (e.map)
                SetFalloff({EFFECT_SCRIPT_BUMP2_SPOTM_SOFT, EFFECT_SCRIPT_BUMPWO_SPOTM_SOFT,
                            EFFECT_SCRIPT_BUMPWO_MORPH_SPOTM_SOFT, EFFECT_SCRIPT_MORPH_EMPTY_SPOTM_SOFT,
                            EFFECT_SCRIPT_MORPH_PLAIN_SPOTM_SOFT},
                           f);
            else
                SetFalloff({EFFECT_SCRIPT_BUMP2_SPOT_SOFT, EFFECT_SCRIPT_BUMPWO_SPOT_SOFT,
                            EFFECT_SCRIPT_BUMPWO_MORPH_SPOT_SOFT, EFFECT_SCRIPT_MORPH_EMPTY_SPOT_SOFT,
                            EFFECT_SCRIPT_MORPH_PLAIN_SPOT_SOFT},
                           f);
        } else {
            SetFalloff({EFFECT_SCRIPT_BUMP2_FOURTY_SOFT, EFFECT_SCRIPT_BUMPWO_FOURTY_SOFT,
                        EFFECT_SCRIPT_BUMPWO_MORPH_FOURTY_SOFT, EFFECT_SCRIPT_BUMPWO_A_FOURTY_SOFT,
                        EFFECT_SCRIPT_BUMPWO_A_MORPH_FOURTY_SOFT, EFFECT_SCRIPT_MORPH_EMPTY_FOURTY_SOFT,
                        EFFECT_SCRIPT_MORPH_PLAIN_FOURTY_SOFT},
                       f);
        }
        if (e.spot != 0 && e.map) {
            // A scale of 0 would divide by zero: it projects at scale 1.
            const float k = e.mapScale != 0.0f ? 1.0f / e.mapScale : 1.0f;
            const CVector r = MakeVector(k, -k, 0.0f);
            SetRadius({EFFECT_SCRIPT_BUMP2_SPM, EFFECT_SCRIPT_BUMPWO_SPM, EFFECT_SCRIPT_BUMPWO_MORPH_SPM,
                       EFFECT_SCRIPT_MORPH_EMPTY_SPM, EFFECT_SCRIPT_MORPH_PLAIN_SPM},
                      r);
            if (ShadowsMethod >= 2)
                SetRadius({EFFECT_SCRIPT_BUMP2_SPOTM, EFFECT_SCRIPT_BUMPWO_SPOTM, EFFECT_SCRIPT_BUMPWO_MORPH_SPOTM,
                           EFFECT_SCRIPT_MORPH_EMPTY_SPOTM, EFFECT_SCRIPT_MORPH_PLAIN_SPOTM},
                          r);
            if (ShadowsMethod == 3)
                SetRadius({EFFECT_SCRIPT_BUMP2_SPOTM_SOFT, EFFECT_SCRIPT_BUMPWO_SPOTM_SOFT,
                           EFFECT_SCRIPT_BUMPWO_MORPH_SPOTM_SOFT, EFFECT_SCRIPT_MORPH_EMPTY_SPOTM_SOFT,
                           EFFECT_SCRIPT_MORPH_PLAIN_SPOTM_SOFT},
                          r);
        }
        const int detail = ShadowMapPrecision;
        ShadowMapPrecision = e.detail;
        int arg = 0, spotArg = 0;
        if (e.ownObject < 0) {
            arg = spotArg = (shadows && e.ownObject != -666) ? e.shadows : 0;
        } else if (shadows) {
            LightOwnerAdded = e.ownObject;
            arg = e.shadows;
            spotArg = 1;
        }
        if (e.spot == 0) DrawDynamicLight(s, arg);
        else if (!e.map) DrawSpotLight(s, e.spot, spotArg);
        else DrawSpotLightMap(s, e.spot, spotArg, e.mapTexture);
        ShadowMapPrecision = detail;
    }
    api->sceneDraw = 0;
    LightOwnerAdded = -1;
    api->nLights = first;
}
