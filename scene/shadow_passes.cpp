// The four whole-scene passes and what they share: the sequence of the
// stages, the effect set-up of stage a (aliases of the method, camera
// matrices of the effects) and the frame state of stage b (visibility,
// lights off, mirror groups, the distance sort of the added objects, the
// interior pre-pass).
#include "scene/shadow_passes.h"

#include <cmath>
#include <memory>

#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "render/vertex_buffer.h"
#include "scene/added_draw_common.h"
#include "scene/draw_callbacks.h"
#include "scene/effect_set.h"
#include "scene/secondary_scene.h"
#include "scene/wox.h"
#include "scene/wox_lookups.h"

// The three hooks are plain function pointers that can be replaced at run time. Their default
// lambdas capture nothing, which is what lets them convert to such pointers, and they forward to
// the owner scene's methods. This one also puts a fixed 0 between mode and main, an argument the
// hook's own signature does not have.
int (*SceneTreeDrawingHook)(WOX *, int, int, int, CVector, int, WOX *) = [](WOX *owner, int light, int n, int container,
                                                                          CVector position, int mode, WOX *main) {
    return owner->WorldObjectTreeDrawing(light, n, container, position, mode, 0, main);
};
void (*SceneClonesDrawingHook)(WOX *, WOX *) = [](WOX *owner, WOX *main) { owner->ClonesDrawing(main); };
void (*SceneClonesSelfShadowsHook)(WOX *, int, bool, WOX *) = [](WOX *owner, int light, bool selfShadow, WOX *main) {
    owner->ClonesDrawingSelfShadows(light, selfShadow, main);
};

// Copies pointers, not effects: the scene and its secondary scenes end up sharing the _BASIC
// effects of w. With mix false the two D_MIX slots keep what they held; with mix true they get the
// plain daylight effects instead of the mixed ones that SetAliases picks.
void UseBasicEffects(WOX *w, bool mix) {
    auto use = [w, mix](WOX *d) {
        d->EFFECT_SCRIPT_WATER = w->EFFECT_SCRIPT_WATER_BASIC;
        d->EFFECT_SCRIPT_BUMP2 = w->EFFECT_SCRIPT_BUMP2_BASIC;
        d->EFFECT_SCRIPT_BUMPWO = w->EFFECT_SCRIPT_BUMPWO_BASIC;
        d->EFFECT_SCRIPT_BUMPWO_MORPH = w->EFFECT_SCRIPT_BUMPWO_MORPH_BASIC;
        d->EFFECT_SCRIPT_BUMPWO_A = w->EFFECT_SCRIPT_BUMPWO_A_BASIC;
        d->EFFECT_SCRIPT_BUMPWO_A_MORPH = w->EFFECT_SCRIPT_BUMPWO_A_MORPH_BASIC;
        d->EFFECT_SCRIPT_BUMPWO_D = w->EFFECT_SCRIPT_BUMPWO_D_BASIC;
        d->EFFECT_SCRIPT_BUMPWO_D_MORPH = w->EFFECT_SCRIPT_BUMPWO_D_MORPH_BASIC;
        d->EFFECT_SCRIPT_BUMP_ENVMAP = w->EFFECT_SCRIPT_BUMP_ENVMAP_BASIC;
        d->EFFECT_SCRIPT_BUMP_ENVMAP_MORPH = w->EFFECT_SCRIPT_BUMP_ENVMAP_MORPH_BASIC;
        d->EFFECT_SCRIPT_MORPH_EMPTY = w->EFFECT_SCRIPT_MORPH_EMPTY_BASIC;
        d->EFFECT_SCRIPT_MORPH_PLAIN = w->EFFECT_SCRIPT_MORPH_PLAIN_BASIC;
        if (mix) {
            d->EFFECT_SCRIPT_BUMPWO_D_MIX = w->EFFECT_SCRIPT_BUMPWO_D_BASIC;
            d->EFFECT_SCRIPT_BUMPWO_D_MIX_MORPH = w->EFFECT_SCRIPT_BUMPWO_D_MORPH_BASIC;
        }
    };
    use(w);
    // A secondary scene changes just its own slots; the spreading to others starts from the main
    // scene.
    if (w->IsSecondaryScene) return;
    for (CElement<SecondaryScene *> *e = w->SecondaryScenes.First; e; e = e->next)
        if (e->data && e->data->scene && e->data->scene != w) use(e->data->scene);
}

namespace {

// Aliases of stage a: the BASIC effects, and in methods 2 and 3 the mixed
// one-map daylight effects.
void SetAliases(WOX *d, WOX *s, int method) {
    d->EFFECT_SCRIPT_WATER = s->EFFECT_SCRIPT_WATER_BASIC;
    d->EFFECT_SCRIPT_BUMP2 = s->EFFECT_SCRIPT_BUMP2_BASIC;
    d->EFFECT_SCRIPT_BUMPWO = s->EFFECT_SCRIPT_BUMPWO_BASIC;
    d->EFFECT_SCRIPT_BUMPWO_MORPH = s->EFFECT_SCRIPT_BUMPWO_MORPH_BASIC;
    d->EFFECT_SCRIPT_BUMPWO_A = s->EFFECT_SCRIPT_BUMPWO_A_BASIC;
    d->EFFECT_SCRIPT_BUMPWO_A_MORPH = s->EFFECT_SCRIPT_BUMPWO_A_MORPH_BASIC;
    d->EFFECT_SCRIPT_BUMPWO_D = s->EFFECT_SCRIPT_BUMPWO_D_BASIC;
    d->EFFECT_SCRIPT_BUMPWO_D_MORPH = s->EFFECT_SCRIPT_BUMPWO_D_MORPH_BASIC;
    // Methods 0 and 1 have no branch here, so their D_MIX slots keep the values of an earlier pass
    // or of UseBasicEffects.
    if (method == 2) {
        d->EFFECT_SCRIPT_BUMPWO_D_MIX = s->EFFECT_SCRIPT_BUMPWO_D_MIX_ONE;
        d->EFFECT_SCRIPT_BUMPWO_D_MIX_MORPH = s->EFFECT_SCRIPT_BUMPWO_D_MIX_MORPH_ONE;
    } else if (method == 3) {
        d->EFFECT_SCRIPT_BUMPWO_D_MIX = s->EFFECT_SCRIPT_BUMPWO_D_MIX_ONE_SOFT;
        d->EFFECT_SCRIPT_BUMPWO_D_MIX_MORPH = s->EFFECT_SCRIPT_BUMPWO_D_MIX_MORPH_ONE_SOFT;
    }
    d->EFFECT_SCRIPT_BUMP_ENVMAP = s->EFFECT_SCRIPT_BUMP_ENVMAP_BASIC;
    d->EFFECT_SCRIPT_BUMP_ENVMAP_MORPH = s->EFFECT_SCRIPT_BUMP_ENVMAP_MORPH_BASIC;
    d->EFFECT_SCRIPT_MORPH_EMPTY = s->EFFECT_SCRIPT_MORPH_EMPTY_BASIC;
    d->EFFECT_SCRIPT_MORPH_PLAIN = s->EFFECT_SCRIPT_MORPH_PLAIN_BASIC;
}

void ViewProjReflec(C3DAPIBASE *api, CVertexBuffer *e) {
    // Slots may be empty, so callers can pass whole lists of effects without testing them. REFLEC
    // takes the renderer's reflection matrix as it stands at this moment; a later change of that
    // matrix has to be set on the effect again, as ReflectWorld does.
    if (!e) return;
    e->setMatrixViewProj("VIEWPROJ");
    e->setMatrix("REFLEC", api->reflectionMatrix);
}

// The pass itself: the stages in order.
void RunPass(WOX *w, int method, CVector eye, CVector target, float width, float height, bool reflections,
             bool shadows, bool reflectionPass, int stencilMode) {
    C3DAPIBASE *api = Renderer(w);
    // The stages use the renderer without testing it again, so this check has to come before all
    // of them.
    if (!api) return;
    // The pass state is owned here and lent to the stages by reference; it is freed on the early
    // return as well as at the end.
    std::unique_ptr<ShadowPass> p(new ShadowPass);
    p->method = method;
    p->eye = eye, p->target = target;
    p->width = width, p->height = height;
    p->reflections = reflections, p->shadows = shadows, p->reflectionPass = reflectionPass;
    p->stencilMode = stencilMode;
    p->identity.Id();
    p->reflection.Id();
    p->view = api->viewMatrix;

    // The order matters: stage a sets the aliases and SunBySeparatePass that later drawing reads,
    // stage b fills the mirror groups, and the reflection stage uses those groups and then empties
    // them.
    ShadowStageA(w, *p);
    ShadowStageB(w, *p);
    ShadowStageReflections(w, *p);
    ShadowStageE(w, *p);
    // A mirrored draw goes on at stage i. Otherwise the shadows of each
    // light (g) and its lighting with them (h), unless shadows are off; with
    // both light classes off the pass ends here, without stage i.
    if (!ShadowStageF(w, *p) && !ShadowStageG(w, *p)) return;
    ShadowStageI(w, *p);
}

}  // namespace

// A negative index means no light. The upper bound is the size of the light table, not the number
// of lights in use.
bool UsableLight(C3DAPIBASE *api, int L) { return api && L >= 0 && L < RENDER_MAX_LIGHTS; }

// The result can be null when the object has neither a dynamic nor an edge buffer, or when n lies
// outside the table. Smoothing kind 1 uses the ordinary world buffer; for other kinds the dynamic
// buffer goes before the edge buffer.
CVertexBuffer *ShadowMapWorldBuffer(WOX *w, int n) {
    if (n < 0 || n >= WOX_MAX_OBJECTS) return nullptr;
    if (w->WorldSmoothing[n] == 1) return w->WorldBuffers[n];
    return w->WorldDynamicVB[n] ? w->WorldDynamicVB[n] : w->WorldEdgeVB[n];
}

void AffectLightParams(C3DAPIBASE *api, CVertexBuffer *effect, int L) {
    if (!effect || !UsableLight(api, L)) return;
    added_draw::SetLightParameters(effect, api, L);
}

float SortDistance(const CVector &eye, const CMatrix &m) {
    const CVector d = eye - m.getTranslation();
    const float q = d.x * d.x + d.y * d.y + d.z * d.z;
    // Written as a negated comparison so that a NaN also gives 0, along with an object exactly at
    // the eye, where the division below would fail.
    if (!(q > 0.0f)) return 0.0f;
    float r = 1.0f / std::sqrt(q);
    // One Newton step refines the inverse square root, and q times that root is the distance. For
    // an offset of (3, 4, 0), q is 25 and r is 0.2; the step multiplies r by 1.5 - 0.5 * 25 * 0.04
    // = 1, and the result is 25 * 0.2 = 5.
    r = r * (1.5f - 0.5f * q * r * r);
    return q * r;
}

void ShadowAddedRounds(WOX *w, int count, std::vector<int8_t> &rounds) {
    // A negative count gives an empty list. The loop below writes each entry, so nothing from an
    // earlier use of the vector survives.
    rounds.resize(count > 0 ? (size_t)count : 0);
    for (int m = 0; m < count; m++) {
        const CObject3D *o = w->addedObjects[m];
        // Bit 0 stands for morph keys and bit 1 for environment mapping, so an object with both
        // gets 3 and one with neither gets 0. An empty table entry gets -1, which keeps the list
        // indexed like addedObjects.
        rounds[(size_t)m] = o ? (int8_t)((w->HasKeys(m) > 0 ? 1 : 0) + (o->EnvMapping ? 2 : 0)) : (int8_t)-1;
    }
}

int ShadowAddedSlotZeroDone(WOX *w, const CObject3D *holder, CObject3D *o) {
    if (o->EnvMapping) {
        // The holder's first light decides; an object without a holder falls back on its own list.
        // The answer is 1 when that light is negative and attribute bit 2 is clear.
        const int L = holder ? holder->Lights[0] : o->AddedLights[0];
        return !(o->Attribut & 2) && L < 0 ? 1 : 0;
    }
    // Depends on the flag that ShadowStageA sets, so it has to be asked after that stage. When the
    // flag is 0, the answer is 1 for an object with no holder or with a holder whose Env is 2.
    if (w->SunBySeparatePass) return 0;
    return !holder || holder->Env == 2 ? 1 : 0;
}

// Collects coplanar mirrors so that one reflected draw serves them all. The lists in groups must
// be empty on entry, since indices are appended; ShadowStageReflections frees them at the end of
// the pass. The result never exceeds capacity.
int GroupMirrors(WOX *w, MirrorGroup *groups, int capacity) {
    int n = 0;
    const int nw = Count(w->nbObjects);
    for (int i = 0; i < nw; i++) {
        CObject3D *o = w->objects[i];
        if (!o || o->Env != 0 || o->Reflect <= 0 || !o->Visible) continue;
        const CPlane &P = o->Planes[0];
        int match = -1;
        for (int k = 0; k < n; k++) {
            const CPlane &G = groups[k].plane;
            const float N = P.a * G.a + P.b * G.b + P.c * G.c;
            // The same plane may be stored with either sign: (0, 1, 0, -2) and (0, -1, 0, 2) give
            // N = -1 and d values that sum to 0, so they match. The 0.999 limit allows about 2.6
            // degrees between unit normals; with longer normals it would no longer measure an
            // angle.
            if ((N > 0.999f && std::fabs(P.d - G.d) < 0.001f) || (N < -0.999f && std::fabs(G.d + P.d) < 0.001f))
                match = k;
        }
        if (match >= 0) {
            groups[match].objects.Add(i);
        } else if (n < capacity) {
            // The first mirror's plane stands for the whole group and is stored as it is; the
            // reflection stage normalises its own copy.
            groups[n].plane = P;
            groups[n].objects.Add(i);
            n++;
        }
        // A plane past the last group is not reflected in this draw.
    }
    return n;
}

void ShadowStageA(WOX *w, ShadowPass &p) {
    C3DAPIBASE *api = Renderer(w);
    const bool maps = p.method >= 1;
    if (maps) {
        p.J = api->states.getState("J");
        w->ShadowMapDirty = 1;
        for (int &d : w->ShadowMapFourtyDirty) d = 1;
    }
    w->SunBySeparatePass = 1;
    // With shadows on the flag stays 1. Without them it becomes 0 if daylight is rendered, and
    // ShadowAddedSlotZeroDone then looks at the holder instead of answering 0 at once.
    if (!p.shadows) w->SunBySeparatePass = w->RenderDaylight ? 0 : 1;
    w->LightPass = -1;

    struct {
        CContextEffectParameters *c;
        bool (*f)(CVertexBuffer *, int, int, int);
    } contexts[] = {{&w->SmoothingContext00, smoothing_set00}, {&w->SmoothingContextTex, smoothing_settex},
                    {&w->SmoothingContext1, smoothing_set1},   {&w->SmoothingContext2, smoothing_set2},
                    {&w->SmoothingContext4, smoothing_set4},   {&w->SmoothingContextAmbient, smoothing_set_ambient}};
    for (auto &c : contexts) {
        c.c->reset();
        c.c->setContextFunction(c.f);
    }
    api->SetParams(RS_ALPHA_TEST, STATE_DISABLE);
    api->SetParams(RS_POLYGON_OFFSET, POLYGON_OFFSET_OFF);
    api->SetParams(RS_TARGET, PASS_RENDER);
    if (maps) p.view = api->viewMatrix;

    // This has to come before the matrix lists below: they read the alias slots, and would
    // otherwise update the effects left there by the previous pass. Secondary scenes need no list
    // of their own for the copied slots, which point to the same effects.
    SetAliases(w, w, p.method);
    if (!w->IsSecondaryScene)
        for (SecondaryScene **s = w->SecondaryScenes.GetFirst(); s; s = w->SecondaryScenes.GetNext())
            if (*s && (*s)->scene && (*s)->scene != w) SetAliases((*s)->scene, w, p.method);

    if (p.method <= 1) {
        for (CVertexBuffer *e :
             {w->EFFECT_SCRIPT_AMBIENT, w->EFFECT_SCRIPT_AMBIENT_MORPH, w->EFFECT_SCRIPT_BUMP_ENVMAP,
              w->EFFECT_SCRIPT_BUMP_ENVMAP_MORPH, w->EFFECT_SCRIPT_BUMP_ENVMAP_AMB,
              w->EFFECT_SCRIPT_BUMP_ENVMAP_MORPH_AMB, w->EFFECT_SCRIPT_BUMPWO_D_AMB, w->EFFECT_SCRIPT_BUMPWO_D_AMB_MORPH,
              w->EFFECT_SCRIPT_BUMPWO, w->EFFECT_SCRIPT_BUMPWO_MORPH, w->EFFECT_SCRIPT_BUMPWO_A, w->EFFECT_SCRIPT_BUMPWO_D,
              w->EFFECT_SCRIPT_BUMPWO_A_MORPH, w->EFFECT_SCRIPT_BUMPWO_D_MORPH})
            ViewProjReflec(api, e);
    } else {
        // Methods 2 and 3 also need the camera matrices in the _ONE and _FOURTY ambient effects
        // and in the D_MIX pair that SetAliases has just chosen.
        for (CVertexBuffer *e :
             {w->EFFECT_SCRIPT_AMBIENT, w->EFFECT_SCRIPT_AMBIENT_MORPH, w->EFFECT_SCRIPT_AMBIENT_ONE,
              w->EFFECT_SCRIPT_AMBIENT_MORPH_ONE, w->EFFECT_SCRIPT_AMBIENT_FOURTY, w->EFFECT_SCRIPT_AMBIENT_MORPH_FOURTY,
              w->EFFECT_SCRIPT_BUMPWO_D_AMB, w->EFFECT_SCRIPT_BUMPWO_D_AMB_MORPH, w->EFFECT_SCRIPT_BUMP_ENVMAP,
              w->EFFECT_SCRIPT_BUMP_ENVMAP_MORPH, w->EFFECT_SCRIPT_BUMP_ENVMAP_AMB,
              w->EFFECT_SCRIPT_BUMP_ENVMAP_MORPH_AMB, w->EFFECT_SCRIPT_BUMPWO, w->EFFECT_SCRIPT_BUMPWO_MORPH,
              w->EFFECT_SCRIPT_BUMPWO_A, w->EFFECT_SCRIPT_BUMPWO_D, w->EFFECT_SCRIPT_BUMPWO_D_MIX,
              w->EFFECT_SCRIPT_BUMPWO_A_MORPH, w->EFFECT_SCRIPT_BUMPWO_D_MORPH, w->EFFECT_SCRIPT_BUMPWO_D_MIX_MORPH})
            ViewProjReflec(api, e);
    }

    // Script effects in use (the list of the last frame set-up).
    const int n = w->nScriptShaders < 0 ? 0
                  : w->nScriptShaders > WOX_MAX_SCRIPT_SHADERS ? WOX_MAX_SCRIPT_SHADERS
                                                               : w->nScriptShaders;
    for (int k = 0; k < n; k++) {
        const int slot = w->ScriptShaderList[k];
        // The list may name a slot that is out of range or has since been emptied; such entries
        // are passed over.
        if (slot < 0 || slot >= WOX_MAX_SCRIPT_SHADERS || !w->ScriptShaders[slot]) continue;
        CVertexBuffer *e = w->ScriptShaders[slot];
        ViewProjReflec(api, e);
        if (maps) e->setVector("MULTI", VECTOR_MULTI);
    }
}

void ShadowStageB(WOX *w, ShadowPass &p) {
    C3DAPIBASE *api = Renderer(w);
    w->SetFrame();
    for (int k = 0; k < api->nLights && k < RENDER_MAX_LIGHTS; k++) api->DisableLight(k);
    api->SetAmbient(w->Ambient.r, w->Ambient.g, w->Ambient.b);
    api->SetParams(RS_DEPTH, DEPTH_LESSEQUAL);
    ShadowSurfaceSetUp(w);

    const int nw = Count(w->nbObjects), na = Count(w->nbAddedObjects);
    // Zeroed even when no grouping follows, because ShadowStageReflections counts up to it when
    // freeing the lists, whether or not it draws.
    p.nGroups = 0;
    if (p.reflections && nw > 0) p.nGroups = GroupMirrors(w, p.groups, SHADOW_MIRROR_GROUPS);

    api->SetTextureTranslate(w->TextureShift);
    TAG_SMOOTH_DECALNT = w->TextureShift;
    for (int i = 0; i < nw; i++)
        if (w->objects[i]) w->objects[i]->Layer = w->objects[i]->PVSStep = 0;

    w->nbAddedSorted = 0;
    for (int j = 0; j < na; j++) {
        if (!w->addedObjects[j]) continue;
        // The list is packed: empty table entries take no place, so a position in it is not an
        // object index. With objects at 0 and 2 and nothing at 1, two entries are made, with index
        // 0 and 2. The index is stored in 16 bits, which limits the added objects to 32768.
        sort_value &s = w->AddedSortList[w->nbAddedSorted++];
        s.value = SortDistance(p.eye, w->addedObjects[j]->World);
        s.index = (int16_t)j;
    }
    // Both bounds are inclusive, so a scene without added objects passes an upper bound of -1.
    w->QuickSort(w->AddedSortList, 0, w->nbAddedSorted - 1);

    api->SetParams(RS_BLEND, BLEND_OFF);
    api->SetParams(RS_POLYGON_OFFSET, POLYGON_OFFSET_OFF);
    api->SetFixedContextParameters(0, nullptr);

    if (!w->ShadowMethodSwitch && !w->InverseCulling) {
        for (int i = 0; i < nw; i++) {
            CObject3D *o = w->objects[i];
            // The pre-pass covers visible objects with smoothing kind 0 and no skeleton, and the
            // Env test below narrows them to Env 0. The world matrix is loaded before that test,
            // so it also changes for objects that are then not drawn.
            if (!o || !o->Visible || w->WorldSmoothing[i] != 0 || w->skeletons[i]) continue;
            api->LoadWorldMatrix(o->World);
            if (o->Env != 0) continue;
            api->SetParams(RS_CULL, CULL_ON);
            api->SetParams(RS_CULL, CULL_FRONT_CW);
            api->SetParams(RS_LIGHTING, LIGHTING_OFF);
            api->SetParams(RS_DEPTH, DEPTH_ON);
            api->SetParams(RS_DEPTH, DEPTH_LESSEQUAL);
            api->SetVertexBuffer(w->WorldBuffers[i]);
            // An object without a buffer still reaches SetVertexBuffer, which clears the previous
            // object's choice; the test keeps the draw from running with nothing to draw.
            if (w->WorldBuffers[i]) api->DrawVertexBuffer();
        }
    }
    // Reset before the later stages, since MarkMirror hands this matrix to the ambient effect as
    // REFLEC for an unreflected draw.
    p.identity.Id();
}

// The four entry points differ just in the method number they give to RunPass. The unnamed int and
// bool parameters are ignored; they keep the signatures alike.
void WOX::DrawSTENCIL(CVector eye, CVector target, float width, float height, int, bool, bool reflections,
                      bool shadows, bool reflectionPass, int stencilMode) {
    RunPass(this, 0, eye, target, width, height, reflections, shadows, reflectionPass, stencilMode);
}

void WOX::DrawSHDMAP(CVector eye, CVector target, float width, float height, int, bool, bool reflections,
                     bool shadows, bool reflectionPass, int stencilMode) {
    RunPass(this, 1, eye, target, width, height, reflections, shadows, reflectionPass, stencilMode);
}

void WOX::DrawDIRECTSHDMAP(CVector eye, CVector target, float width, float height, int, bool, bool reflections,
                           bool shadows, bool reflectionPass, int stencilMode) {
    RunPass(this, 2, eye, target, width, height, reflections, shadows, reflectionPass, stencilMode);
}

// Method 3 follows the path of method 2 through stage a, except that SetAliases picks the _SOFT
// forms of the mixed daylight effects.
void WOX::DrawSOFTSHDMAP(CVector eye, CVector target, float width, float height, int, bool, bool reflections,
                         bool shadows, bool reflectionPass, int stencilMode) {
    RunPass(this, 3, eye, target, width, height, reflections, shadows, reflectionPass, stencilMode);
}
