// Stage g of the whole-scene passes: which lights cast shadows in this draw,
// the world objects each lights (one group per light and light slot), and
// the walk over the groups: each light's shadow (method 0: its stencil
// volumes; methods 1 to 3: the sun's one map or a scene light's four, with
// method 1's receivers marked in the stencil), the switch of the current
// effects to the variants that read them, and the hand-over of the light to
// its lighting with shadows (stage h). A light whose shadow step drew no
// dynamic caster is left to stage i, which lights it without shadow.
#include "scene/shadow_passes.h"

#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "render/vertex_buffer.h"
#include "scene/light_passes.h"
#include "scene/secondary_scene.h"
#include "scene/wox.h"
#include "scene/wox_lookups.h"

#include <utility>
#include <vector>

namespace {

// The scene and, for a main scene, the scene of each of its secondary scenes.
template <class F> void EveryScene(WOX *w, F f) {
    f(w);
    if (w->IsSecondaryScene) return;
    for (CElement<SecondaryScene *> *e = w->SecondaryScenes.First; e; e = e->next)
        if (e->data && e->data->scene && e->data->scene != w) f(e->data->scene);
}

// Whether light index L casts shadows in this draw.
bool Accepted(WOX *w, C3DAPIBASE *api, int L) {
    if (L == -666) return w->RenderDaylight != 0;
    return L >= 0 && UsableLight(api, L) && api->lights[L].shadow && w->RenderLights;
}

// Light index L as a row of the per-light tables: the renderer's light
// slots (0 to n - 1), then the sun (n); -1 for any other index.
int LightRow(int L, int n) { return L == -666 ? n : (L >= 0 && L < n ? L : -1); }

// The groups of one list by their light, so that finding a light's group
// does not walk the list: a table by light row, and a short list for the
// indexes no row stands for (a second light of an added object beyond the
// light table); `filled` marks the groups that already hold
// every world object lit by their light.
struct GroupIndex {
    struct Entry {
        wolight *group = nullptr;
        bool filled = false;
    };
    int n = 0;
    std::vector<Entry> rows;
    std::vector<std::pair<int, Entry>> others;
    explicit GroupIndex(int lights) : n(lights), rows((size_t)lights + 1) {}
};

GroupIndex::Entry &TakeEntry(CList<wolight> &list, GroupIndex &index, int L) {
    const int r = LightRow(L, index.n);
    GroupIndex::Entry *e = nullptr;
    if (r >= 0) {
        e = &index.rows[(size_t)r];
    } else {
        for (auto &o : index.others)
            if (o.first == L) return o.second;
        index.others.emplace_back(L, GroupIndex::Entry{});
        e = &index.others.back().second;
    }
    if (!e->group) {
        e->group = list.InsertLast();
        e->group->light = L;
    }
    return *e;
}

wolight *Take(CList<wolight> &list, GroupIndex &index, int L) { return TakeEntry(list, index, L).group; }

bool Holds(const wolight *g, int j) { return j >= 0 && (size_t)j < g->member.size() && g->member[(size_t)j]; }

void Join(wolight *g, int j, int nw) {
    if (g->member.size() < (size_t)nw) g->member.resize((size_t)nw, 0);
    g->member[(size_t)j] = 1;
    g->objects.Add(j);
}

void SunEffects(WOX *w, bool soft) {
    EveryScene(w, [&](WOX *d) {
        if (soft) {
            LIGHT_EFFECT_FAMILY(d, w, _ONE_SOFT);
            d->EFFECT_SCRIPT_WATER = w->EFFECT_SCRIPT_WATER_ONE_SOFT;
            d->EFFECT_SCRIPT_BUMPWO_D = w->EFFECT_SCRIPT_BUMPWO_D_ONE_SOFT;
            d->EFFECT_SCRIPT_BUMPWO_D_MIX = w->EFFECT_SCRIPT_BUMPWO_D_MIX_ONE_SOFT;
            d->EFFECT_SCRIPT_BUMPWO_D_MORPH = w->EFFECT_SCRIPT_BUMPWO_D_MORPH_ONE_SOFT;
            d->EFFECT_SCRIPT_BUMPWO_D_MIX_MORPH = w->EFFECT_SCRIPT_BUMPWO_D_MIX_MORPH_ONE_SOFT;
        } else {
            LIGHT_EFFECT_FAMILY(d, w, _ONE);
            d->EFFECT_SCRIPT_WATER = w->EFFECT_SCRIPT_WATER_ONE;
            d->EFFECT_SCRIPT_BUMPWO_D = w->EFFECT_SCRIPT_BUMPWO_D_ONE;
            d->EFFECT_SCRIPT_BUMPWO_D_MIX = w->EFFECT_SCRIPT_BUMPWO_D_MIX_ONE;
            d->EFFECT_SCRIPT_BUMPWO_D_MORPH = w->EFFECT_SCRIPT_BUMPWO_D_MORPH_ONE;
            d->EFFECT_SCRIPT_BUMPWO_D_MIX_MORPH = w->EFFECT_SCRIPT_BUMPWO_D_MIX_MORPH_ONE;
        }
    });
}

void LightEffects(WOX *w, bool soft) {
    EveryScene(w, [&](WOX *d) {
        if (soft) LIGHT_EFFECT_FAMILY(d, w, _FOURTY_SOFT);
        else LIGHT_EFFECT_FAMILY(d, w, _FOURTY);
        // The four-map set has no daylight member.
        d->EFFECT_SCRIPT_BUMPWO_D = d->EFFECT_SCRIPT_BUMPWO_D_MIX = nullptr;
        d->EFFECT_SCRIPT_BUMPWO_D_MORPH = d->EFFECT_SCRIPT_BUMPWO_D_MIX_MORPH = nullptr;
    });
}

// Step 5.3: the camera's view x projection and the reflection on the
// effects of the light's lighting.
void CameraOnEffects(WOX *w, C3DAPIBASE *api) {
    auto both = [&](CVertexBuffer *e) {
        if (!e) return;
        e->setMatrixViewProj("VIEWPROJ");
        e->setMatrix("REFLEC", api->reflectionMatrix);
    };
    both(w->EFFECT_SCRIPT_BUMPWO);
    for (CVertexBuffer *e : {w->EFFECT_SCRIPT_BUMP_ENVMAP, w->EFFECT_SCRIPT_BUMP_ENVMAP_MORPH})
        if (e) e->setMatrixViewProj("VIEWPROJ");
    for (CVertexBuffer *e :
         {w->EFFECT_SCRIPT_BUMPWO_MORPH, w->EFFECT_SCRIPT_BUMPWO_A, w->EFFECT_SCRIPT_BUMPWO_D,
          w->EFFECT_SCRIPT_BUMPWO_D_MIX, w->EFFECT_SCRIPT_BUMPWO_A_MORPH, w->EFFECT_SCRIPT_BUMPWO_D_MORPH,
          w->EFFECT_SCRIPT_BUMPWO_D_MIX_MORPH, w->EFFECT_SCRIPT_AMBIENT_ONE, w->EFFECT_SCRIPT_AMBIENT_MORPH_ONE,
          w->EFFECT_SCRIPT_AMBIENT_FOURTY, w->EFFECT_SCRIPT_AMBIENT_MORPH_FOURTY})
        both(e);
}

// The shadow step of methods 1 to 3 for group G of list s: true when the
// light is handed over to stage h.
bool ShadowStep(WOX *w, ShadowPass &p, wolight &G, int s, int *nMaps) {
    C3DAPIBASE *api = Renderer(w);
    const int L = G.light;
    api->SetParams(RS_SUBPASSES, SUBPASSES_ALL);
    api->SetParams(RS_ALPHA_TEST, STATE_DISABLE);
    bool got = false;
    if (L == -666) {
        if (w->NoExteriorObject) {
            if (p.method == 1) return false;
        } else {
            LightPassShadowMapEffects(w, 1);
            CVector direction = w->DayLightVector;
            const int r = w->MainSingleShadowMapping(s, p.view, &G, -666, direction, p.J);
            if (p.method == 1) {
                if (!r) return false;
                got = true;
            } else {
                SunEffects(w, p.method == 3);
                w->BackToDrawingSurface(p.J);
                api->LoadViewMatrix(p.view);
                api->SetEffectContext(nullptr);
                api->SetTexture(w->ShadowMapTexture);
                *nMaps = 1;
                got = r != 0;
            }
        }
    } else {
        LightPassShadowMapEffects(w, 4);
        bool drawn = false;
        for (int i = 0; i < 4; i++) {
            CVector d = DYNAMIC_LIGHT_MAP_DIRECTIONS[i];
            d.Normalise();
            if (w->MainSingleShadowMappingFourty(i, s, p.view, &G, L, d, p.J)) drawn = true;
        }
        if (p.method == 3 && drawn) {
            const float c = L < WOX_SOFT_SHADOW_LIGHTS ? w->SoftShadowFalloff[L] : 0.042f;
            const CVector f = MakeVector(c, c, c);
            for (CVertexBuffer *e :
                 {w->EFFECT_SCRIPT_BUMP2_FOURTY_SOFT, w->EFFECT_SCRIPT_BUMPWO_FOURTY_SOFT,
                  w->EFFECT_SCRIPT_BUMPWO_MORPH_FOURTY_SOFT, w->EFFECT_SCRIPT_BUMPWO_A_FOURTY_SOFT,
                  w->EFFECT_SCRIPT_BUMPWO_A_MORPH_FOURTY_SOFT, w->EFFECT_SCRIPT_BUMP_ENVMAP_FOURTY_SOFT,
                  w->EFFECT_SCRIPT_BUMP_ENVMAP_MORPH_FOURTY_SOFT, w->EFFECT_SCRIPT_MORPH_EMPTY_FOURTY_SOFT,
                  w->EFFECT_SCRIPT_MORPH_PLAIN_FOURTY_SOFT})
                if (e) e->setVector("FALLOFF", f);
        }
        w->BackToDrawingSurface(p.J);
        api->LoadViewMatrix(p.view);
        if (p.method == 1 && drawn) {
            CVector d3 = DYNAMIC_LIGHT_MAP_DIRECTIONS[3];
            d3.Normalise();
            w->MainSingleShadowMappingStencil(s, p.view, &G, L, d3, p.J);
        }
        if (p.method >= 2) {
            api->SetEffectContext(nullptr);
            const int T = w->ShadowMapTexture;
            api->SetTexture(T);
            api->SetTexture2(T - 1);
            api->SetTexture3(T - 2);
            api->SetTexture4(T - 3);
            LightEffects(w, p.method == 3);
            *nMaps = 4;
        }
        LightPassShadowMapEffects(w, 1);
        if (p.method == 1 && !drawn) return false;
        got = drawn;
    }
    if (p.method >= 2) {
        CameraOnEffects(w, api);
        if (!got) return false;
    }
    return true;
}

}  // namespace

int ShadowGroupLights(WOX *w, int stencilMode, LightGroupLists &g) {
    C3DAPIBASE *api = Renderer(w);
    g.Free();
    if (!api) return 0;
    w->UseStoredLights = api->nLights > 0 && stencilMode > 1 ? 1 : 0;
    const int nw = Count(w->nbObjects), na = Count(w->nbAddedObjects);
    // A row for every slot of the light table: a light is taken by its
    // shadow switch, whether the renderer counts its slot in use or not.
    const int n = RENDER_MAX_LIGHTS;
    GroupIndex index[3] = {GroupIndex(n), GroupIndex(n), GroupIndex(n)};
    // The world objects each light reaches through any of its three slots,
    // in index order, each once: a group takes them all when it is made.
    // Row r's objects are litBy[litFrom[r]] to litBy[litFrom[r + 1] - 1];
    // only the lights a group can be made for have rows.
    std::vector<int> litFrom((size_t)n + 3, 0), litBy;
    auto eachLight = [&](const CObject3D *q, auto f) {
        for (int t = 0; t < 3; t++) {
            const int L = q->Lights[t];
            if ((t > 0 && L == q->Lights[0]) || (t > 1 && L == q->Lights[1])) continue;
            const int r = LightRow(L, n);
            if (r >= 0) f(r);
        }
    };
    for (int k = 0; k < nw; k++) {
        const CObject3D *q = w->objects[k];
        if (q && q->ShadowDrawn == 0) eachLight(q, [&](int r) { litFrom[(size_t)r + 2]++; });
    }
    for (int r = 2; r < n + 3; r++) litFrom[(size_t)r] += litFrom[(size_t)r - 1];
    litBy.resize((size_t)litFrom[(size_t)n + 2]);
    for (int k = 0; k < nw; k++) {
        const CObject3D *q = w->objects[k];
        if (q && q->ShadowDrawn == 0) eachLight(q, [&](int r) { litBy[(size_t)litFrom[(size_t)r + 1]++] = k; });
    }
    for (int s = 0; s < 3; s++) {
        bool accepted = false;
        // 1. World objects, with every world object holding the light.
        for (int j = 0; j < nw; j++) {
            CObject3D *o = w->objects[j];
            if (!o || !(o->Visible != 0 || o->Radius > 32.0f) || o->ShadowCaster != 1 || o->ShadowDrawn != 0)
                continue;
            const int L = o->Lights[s];
            if (!Accepted(w, api, L)) continue;
            accepted = true;
            GroupIndex::Entry &e = TakeEntry(g.lists[s], index[s], L);
            if (e.filled) continue;
            wolight *G = e.group;
            if (!Holds(G, j)) Join(G, j, nw);
            const int r = LightRow(L, n);
            for (int i = litFrom[(size_t)r]; i < litFrom[(size_t)r + 1]; i++)
                if (!Holds(G, litBy[(size_t)i])) Join(G, litBy[(size_t)i], nw);
            e.filled = true;
        }
        // 2. Added objects: their lights, without objects.
        for (int j = 0; j < na; j++) {
            CObject3D *o = w->addedObjects[j];
            if (!o || !(o->ContainingWorld >= 0 || nw == 0) || !(o->Visible != 0 || o->Radius > 32.0f)) continue;
            const int L = o->Lights[s];
            if (!Accepted(w, api, L)) continue;
            accepted = true;
            Take(g.lists[s], index[s], L);
        }
        // 3. Nothing accepted: the sun, for a skinned object drawn in this
        // frame or a scene the sun reaches (which ends the grouping).
        if (!accepted) {
            bool skinned = false;
            for (int j = 0; j < nw && !skinned; j++) skinned = w->objects[j] && w->objects[j]->ShadowDrawn == 1;
            if (skinned) {
                if (w->RenderDaylight) Take(g.lists[0], index[0], -666);
            } else if (w->HasExterior == 1) {
                if (w->RenderDaylight) Take(g.lists[0], index[0], -666);
                return s;
            }
        }
        // 4. A scene of added objects alone: the sun for an exterior one,
        // and their own second lights in list 1.
        if (nw == 0) {
            bool exterior = false;
            for (int j = 0; j < na && !exterior; j++) exterior = w->addedObjects[j] && (w->addedObjects[j]->Attribut & 3) == 2;
            if (exterior && w->RenderDaylight) Take(g.lists[0], index[0], -666);
            if (w->RenderLights)
                for (int j = 0; j < na; j++) {
                    CObject3D *o = w->addedObjects[j];
                    if (o && o->AddedLights[1] >= 0) Take(g.lists[1], index[1], o->AddedLights[1]);
                }
        }
    }
    return 3;
}

bool ShadowStageG(WOX *w, ShadowPass &p) {
    C3DAPIBASE *api = Renderer(w);
    if (!w->RenderDaylight && !w->RenderLights) return false;
    if (!p.shadows || w->InverseCulling) return true;
    LightGroupLists groups;
    const int sweeps = ShadowGroupLights(w, p.stencilMode, groups);
    if (p.method == 0) {
        // Texturing off at the end of each sweep (a grouping that ends in
        // its first sweep leaves it as it is); the stencil is cleared for
        // each light by its volumes.
        if (sweeps > 0) api->SetParams(RS_STAGE0, STAGE_OFF);
    } else {
        if (p.method == 1) api->ClearStencilBuffer();
        w->StencilCleared = 1;
    }
    static const int orderMaps[3] = {0, 1, 2}, orderStencil[3] = {2, 1, 0};
    const int *order = p.method <= 1 ? orderStencil : orderMaps;
    for (int q = 0; q < 3; q++) {
        const int s = order[q];
        for (CElement<wolight> *e = groups.lists[s].First; e; e = e->next) {
            wolight &G = e->data;
            const int L = G.light;
            for (int j = 0; j < Count(w->nbObjects); j++)
                if (w->objects[j]) w->objects[j]->PVSStep = 0;
            int nMaps = 0;
            const int entry = L == -666 ? 0 : L + 1;
            auto mark = [&]() {
                if (entry >= 0 && entry < SHADOW_LIGHT_ENTRIES) p.ShadowedLights[entry] = 1;
            };
            if (p.method == 0) {
                if (!ShadowVolumeStep(w, p, G, s)) continue;
                mark();
                api->SetParams(RS_POLYGON_OFFSET, POLYGON_OFFSET_OFF);
                api->SetParams(RS_DEPTH, DEPTH_ON);
                api->SetParams(RS_DEPTH, DEPTH_WRITEOFF);
                ShadowStageH(w, p, G, s, 0);
                continue;
            }
            if (!ShadowStep(w, p, G, s, &nMaps)) continue;
            if (p.method == 1) {
                api->SetParams(RS_TARGET, PASS_BOTH);
                api->SetParams(RS_STENCIL, STENCIL_NOT_ZERO);
                api->SetParams(RS_NAMED_G, NAMED_OFF);
                api->SetParams(RS_ALPHA_TEST, STATE_DISABLE);
                api->SetParams(RS_POLYGON_OFFSET, POLYGON_OFFSET_OFF);
                mark();
            } else {
                api->SetParams(RS_TARGET, PASS_RENDER);
                api->SetParams(RS_ALPHA_TEST, STATE_DISABLE);
                mark();
                api->SetParams(RS_POLYGON_OFFSET, POLYGON_OFFSET_OFF);
            }
            api->SetParams(RS_DEPTH, DEPTH_ON);
            api->SetParams(RS_DEPTH, DEPTH_WRITEOFF);
            ShadowStageH(w, p, G, s, nMaps);
        }
        groups.lists[s].Free();
    }
    api->SetParams(RS_TARGET, PASS_RENDER);
    return true;
}
