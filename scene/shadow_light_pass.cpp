// The last stage of the whole-scene passes: every light of the switched-on
// classes that the shadow stages did not light (the sun first, then the
// renderer's lights in slot order) is added without shadow over the world
// objects lit in real time, the clones, the skinned objects and the added
// objects of the main and the secondary scenes; then the glass added
// objects are drawn last and the draw state is put back.
#include "scene/shadow_passes.h"

#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "render/vertex_buffer.h"
#include "scene/secondary_scene.h"
#include "scene/wox.h"
#include "scene/wox_lookups.h"

namespace {

// Swaps the cull winding when InverseCulling is set. The stage calls it again before several of
// its steps, so each starts from the scene's own winding whatever the draws before it left set.
void FrontFaces(WOX *w, C3DAPIBASE *api) {
    api->SetParams(RS_CULL, w->InverseCulling ? CULL_FRONT_CCW : CULL_FRONT_CW);
}

// Light L over the world objects lit in real time.
void LightWorld(WOX *w, C3DAPIBASE *api, int L) {
    // Indexed by light slot, so slot 2 takes SmoothingContext4. The same light is drawn with a
    // different context depending on which slot of the object holds it.
    CContextEffectParameters *ctx[3] = {&w->SmoothingContext1, &w->SmoothingContext2, &w->SmoothingContext4};
    for (int j = 0; j < Count(w->nbObjects); j++) {
        CObject3D *o = w->objects[j];
        if (!o) continue;
        bool wanted = false;
        // A slot counts when it holds L and is not yet marked lit. With Lights {4, -666, 7} and
        // SlotLit {1, 0, 0}, light 7 and the sun want the object, light 4 does not.
        for (int s = 0; s < 3; s++) wanted = wanted || (o->Lights[s] == L && o->SlotLit[s] == 0);
        // Objects with ShadowDrawn set are kept out here; those with the value 1 go through
        // LightTrees instead.
        if (!wanted || w->WorldSmoothing[j] != 1 || o->ShadowDrawn != 0 || !o->Visible) continue;
        CVertexBuffer *vb = w->WorldBuffers[j];
        if (o->Env == 2) {
            api->LoadWorldMatrix(o->World);
            if (w->WaterEffect && o->Reflect > 0) {
                // Reflecting water takes the sun alone, and not under inverse culling. For any
                // other light the object passes through this branch without a draw.
                if (L == -666 && !w->InverseCulling) {
                    api->SetTexture(w->WaterSurface[0]);
                    CVertexBuffer *E = w->EFFECT_SCRIPT_WATER;
                    api->SetEffect(E);
                    if (E) {
                        E->setMatrix("WORLD", o->World);
                        E->setRGB("COLOR", w->DaylightColor[0], w->DaylightColor[1], w->DaylightColor[2]);
                        DrawBuffer(api, vb);
                    }
                    EndEffect(api);
                }
            } else {
                // The sun is read from slot 0 and needs its own effect, fed with a direction and a
                // colour instead of the renderer's light parameters. LightDir is the daylight
                // vector negated.
                if (L == -666 && o->Lights[0] == -666) {
                    CVertexBuffer *E = o->Effects[SHADER_CONTEXT_DAYLIGHT] ? o->Effects[SHADER_CONTEXT_DAYLIGHT]
                                                                            : w->EFFECT_SCRIPT_BUMPWO_D;
                    api->SetEffectContext(ctx[0]);
                    api->SetEffect(E);
                    if (E) {
                        E->setMatrix("WORLD", o->World);
                        E->setVector("LightDir", -w->DayLightVector);
                        E->setRGB("Color", w->DaylightColor[0], w->DaylightColor[1], w->DaylightColor[2]);
                        DrawBuffer(api, vb);
                    }
                }
                CVertexBuffer *E =
                    o->Effects[SHADER_CONTEXT_LIGHT] ? o->Effects[SHADER_CONTEXT_LIGHT] : w->EFFECT_SCRIPT_BUMPWO;
                api->SetEffect(E);
                if (E) {
                    E->setMatrix("WORLD", o->World);
                    for (int s = 1; s < 3; s++)
                        if (o->Lights[s] == L && UsableLight(api, L)) {
                            api->SetEffectContext(ctx[s]);
                            AffectLightParams(api, E, L);
                            DrawBuffer(api, vb);
                        }
                }
                EndEffect(api);
            }
        }
        if (o->Visible && o->Env <= 1) {
            api->LoadWorldMatrix(o->World);
            CVertexBuffer *E =
                o->Effects[SHADER_CONTEXT_LIGHT] ? o->Effects[SHADER_CONTEXT_LIGHT] : w->EFFECT_SCRIPT_BUMPWO;
            api->SetEffect(E);
            if (E) {
                E->setMatrix("WORLD", o->World);
                // The test for an index of 0 or more leaves out the sun (-666): in its round the
                // effect is set but nothing is drawn for objects with Env 0 or 1.
                for (int s = 0; s < 3; s++)
                    if (o->Lights[s] >= 0 && o->Lights[s] == L && UsableLight(api, L)) {
                        api->SetEffectContext(ctx[s]);
                        AffectLightParams(api, E, L);
                        DrawBuffer(api, vb);
                    }
            }
            EndEffect(api);
        }
    }
}

// The slot of a skinned object through which L lights it (1 to 3), -1 none.
int TreeSlot(WOX *main, const CVector &pos, int container, int L) {
    int a, b, c;
    main->LightSort(nullptr, pos, container, &a, &b, &c, main);
    // The last slot is tested first, so a light found twice gives the higher number: a = 3, b = 5,
    // c = 5 with L = 5 returns 3.
    return c == L ? 3 : b == L ? 2 : a == L ? 1 : -1;
}

// Leaves the slot number in main->LightPass before calling the hook, on the main scene even when
// the object belongs to a secondary one. When L is not among the object's sorted lights, LightPass
// stays at -1 and nothing is drawn.
void LightTrees(WOX *main, WOX *owner, C3DAPIBASE *api, int L, int j, CObject3D *o) {
    const CVector pos = o->World.getTranslation();
    main->LightPass = TreeSlot(main, pos, o->ContainingWorld, L);
    if (main->LightPass <= 0) return;
    api->LoadWorldMatrix(o->World);
    if (SceneTreeDrawingHook) SceneTreeDrawingHook(owner, L, j, o->ContainingWorld, pos, 0, main);
}

// The three lights an added object takes: its holder's stored lights, or
// the nearest ones.
void AddedLights(WOX *main, CObject3D *o, const CVector &pos, int *l) {
    // ShadowGroupLights sets UseStoredLights when the renderer has lights and the stencil mode is
    // above 1. An object without a holder then falls back on its own AddedLights.
    if (main->UseStoredLights) {
        const CObject3D *h = World(main, o->ContainingWorld);
        for (int k = 0; k < 3; k++) l[k] = h ? h->Lights[k] : o->AddedLights[k];
    } else {
        main->LightSort(o, pos, o->ContainingWorld, &l[0], &l[1], &l[2], main);
    }
}

// Walks the added objects four times and draws in round k those that ShadowAddedRounds gave the
// value k, so the round and not the list position decides the order. Objects with bit 4 of Env are
// skipped and left to GlassLast.
void LightAdded(WOX *w, C3DAPIBASE *api, int L) {
    FrontFaces(w, api);
    CMatrix M;
    M.Id();
    const int na = Count(w->nbAddedObjects);
    std::vector<int8_t> rounds;
    ShadowAddedRounds(w, na, rounds);
    for (int k = 0; k < 4; k++)
        for (int m = 0; m < na; m++) {
            CObject3D *o = w->addedObjects[m];
            if (!o) continue;
            // This value lasts for the DrawAddedExt path below; the ordinary path sets LightPass
            // again from the matching slot.
            w->LightPass = w->DrawClasses[m] < 0 ? -1 : 1;
            const int category = rounds[(size_t)m];
            if ((o->Env & 4) || category != k || w->AddedVisible[m] != 1 || !o->Visible) continue;
            // Odd rounds, 1 and 3, need the object's morph set before it is drawn.
            if (category & 1) w->SetMorph(m);
            const CVector pos = o->World.getTranslation();
            // The sun on an exterior object goes through DrawAddedExt without a light sort, and is
            // skipped when slot 0 is already marked lit.
            if (L == -666 && o->ShadowDrawn && (o->Attribut & 3) == 2) {
                if (o->SlotLit[0]) continue;
                if (w->InverseCulling == 1) api->SetParams(RS_POLYGON_OFFSET, POLYGON_OFFSET_OFF);
                w->ShadowPassState = 2;
                w->DrawAddedExt(m, api->nLights, pos, o->World, M, -1, 0, 0, w);
                w->ShadowPassState = 0;
                continue;
            }
            int l[3];
            AddedLights(w, o, pos, l);
            w->LightPass = 0;
            // Environment-mapped objects look at the first two slots and mark them lit here. If
            // both hold L, both are marked and the one draw uses LightPass 2.
            if (o->EnvMapping) {
                if (l[0] == L && !o->SlotLit[0]) w->LightPass = 1, o->SlotLit[0] = 1;
                if (l[1] == L && !o->SlotLit[1]) w->LightPass = 2, o->SlotLit[1] = 1;
            } else {
                // A later match overwrites an earlier one, so the object is drawn once per light:
                // l = {2, 5, 5} with L = 5 and no slot lit gives LightPass 3.
                for (int s = 0; s < 3; s++)
                    if (l[s] == L && !o->SlotLit[s]) w->LightPass = s + 1;
            }
            w->ShadowPassState = 2;
            if (w->LightPass >= 1) w->DrawAdded(m, pos, o->World, M, -1, -1, 0, 0, w);
            w->ShadowPassState = 0;
        }
}

// Copies each entry's placement, containers, visibility and matrices into its scene before
// drawing, as the draws read them from the scene's objects. LightPass is set on the main scene w,
// ShadowPassState on the secondary scene W. Which slots are already lit is read from the entry's
// AddedLightDone, not from SlotLit.
void LightSecondary(WOX *w, C3DAPIBASE *api, int L) {
    CMatrix M;
    M.Id();
    // GetNext takes no position, so the list itself keeps the place; code called inside the loop
    // must not start another walk of SecondaryScenes.
    for (SecondaryScene **s = w->SecondaryScenes.GetFirst(); s; s = w->SecondaryScenes.GetNext()) {
        SecondaryScene *R = *s;
        if (!R || !R->scene || R->scene == w) continue;
        WOX *W = R->scene;
        W->ScenePosition = R->position, W->SceneRotation = R->rotation, W->SceneMatrix = R->matrix;
        ShadowBindContainers(api, R);
        for (int b = 0; b < Count(W->nbAddedObjects); b++) {
            CObject3D *o = W->addedObjects[b];
            if (!o) continue;
            o->ContainingWorld = R->AddedContainer[b];
            o->Visible = R->AddedShown[b];
            w->LightPass = W->DrawClasses[b] < 0 ? -1 : 1;
            if ((o->Env & 4) || W->AddedVisible[b] != 1 || R->AddedShown[b] == 0) continue;
            // Must come before pos is taken, since the light sort and the draw use that position.
            // Without a matrix the object keeps the World it has.
            if (R->AddedMatrices[b]) o->World = *R->AddedMatrices[b];
            const CVector pos = o->World.getTranslation();
            W->SetMorph(b);
            if (L == -666 && o->ShadowDrawn && (o->Attribut & 3) == 2) {
                if (R->AddedLightDone[b][0]) continue;
                W->ShadowPassState = 2;
                W->DrawAddedExt(b, api->nLights, pos, o->World, M, -1, 0, 0, w);
                W->ShadowPassState = 0;
                continue;
            }
            int l[3];
            AddedLights(w, o, pos, l);
            w->LightPass = 0;
            for (int k = 0; k < 3; k++)
                if (l[k] == L && !R->AddedLightDone[b][k]) w->LightPass = k + 1;
            W->ShadowPassState = 2;
            if (w->LightPass >= 1) W->DrawAdded(b, pos, o->World, M, -1, -1, 0, 0, w);
            W->ShadowPassState = 0;
        }
    }
    // Undoes the container binding made for the entries, so that later steps find the main scene's
    // own.
    ShadowRestoreContainers(w);
}

void SecondaryTrees(WOX *w, C3DAPIBASE *api, int L) {
    for (SecondaryScene **s = w->SecondaryScenes.GetFirst(); s; s = w->SecondaryScenes.GetNext()) {
        SecondaryScene *R = *s;
        if (!R || !R->scene || R->scene == w) continue;
        WOX *W = R->scene;
        ShadowBindContainers(api, R);
        popDataClones(R);
        if (SceneClonesSelfShadowsHook) SceneClonesSelfShadowsHook(W, L, false, w);
        for (int j = 0; j < Count(W->nbObjects); j++) {
            CObject3D *o = W->objects[j];
            if (R->TreeDrawn[j] != 1 || !o || !R->WorldMatrices[j]) continue;
            // LightTrees reads both the container and the world matrix to sort the lights, so they
            // are set from the entry first.
            o->ContainingWorld = R->WorldContainer[j];
            o->World = *R->WorldMatrices[j];
            LightTrees(w, W, api, L, j, o);
        }
    }
    ShadowRestoreContainers(w);
}

// Draws the objects with bit 4 of Env that the light passes skipped, once each after the light
// loop, with LightPass -1 and the reflection matrix where the light passes give an identity. An
// object whose holder is hidden is skipped; one without a holder is still drawn.
void GlassLast(WOX *w, C3DAPIBASE *api) {
    for (int m = 0; m < Count(w->nbAddedObjects); m++) {
        CObject3D *o = w->addedObjects[m];
        if (!o || !(o->Env & 4) || !o->Visible || w->AddedVisible[m] != 1) continue;
        const CObject3D *h = World(w, o->ContainingWorld);
        if (h && !h->Visible) continue;
        w->SetMorph(m);
        w->LightPass = -1;
        w->DrawAdded(m, o->World.getTranslation(), o->World, api->reflectionMatrix, -1, -1, 0, 0, w);
    }
    if (w->IsSecondaryScene) return;
    for (SecondaryScene **s = w->SecondaryScenes.GetFirst(); s; s = w->SecondaryScenes.GetNext()) {
        SecondaryScene *R = *s;
        if (!R || !R->scene || R->scene == w) continue;
        WOX *W = R->scene;
        W->ScenePosition = R->position, W->SceneRotation = R->rotation, W->SceneMatrix = R->matrix;
        ShadowBindContainers(api, R);
        for (int b = 0; b < Count(W->nbAddedObjects); b++) {
            CObject3D *o = W->addedObjects[b];
            if (!o) continue;
            o->ContainingWorld = R->AddedContainer[b];
            o->Visible = R->AddedShown[b];
            if (!(o->Env & 4) || !o->Visible || W->AddedVisible[b] != 1) continue;
            W->SetMorph(b);
            // The holder is looked up in the main scene w, because the container just copied from
            // the entry is an index into its objects, not into those of W.
            const CObject3D *h = World(w, o->ContainingWorld);
            if (h && !h->Visible) continue;
            if (R->AddedMatrices[b]) o->World = *R->AddedMatrices[b];
            w->LightPass = -1;
            W->DrawAdded(b, o->World.getTranslation(), o->World, api->reflectionMatrix, -1, -1, 0, 0, w);
        }
    }
    ShadowRestoreContainers(w);
}

}  // namespace

// Reads ShadowedLights as stage g left it: 0 means still to be lit, 1 already lit with shadow.
// Entry 0 is the sun and entry c is light slot c - 1.
void ShadowStageI(WOX *w, ShadowPass &p) {
    C3DAPIBASE *api = Renderer(w);
    // Stage g may have left the current effects on their shadow map variants; the light loop below
    // needs the basic ones.
    if (p.method >= 2) UseBasicEffects(w, true);
    // A shadow step can end early, before it returns to the drawing surface (method 1 when the
    // sun's map drew nothing), so surface and view are set here in any case.
    if (p.method >= 1) {
        w->BackToDrawingSurface(p.J);
        api->LoadViewMatrix(p.view);
    }
    ShadowSurfaceSetUp(w);
    api->SetParams(RS_POLYGON_OFFSET, POLYGON_OFFSET_OFF);

    // Keeps the count between 0 and RENDER_MAX_LIGHTS. With no lights the loop below still runs
    // once, for the sun.
    const int n = api->nLights < 0 ? 0 : (api->nLights > RENDER_MAX_LIGHTS ? RENDER_MAX_LIGHTS : api->nLights);
    // Lights of a class that is switched off get -1, which the loop skips just as it skips a 1.
    if (!w->RenderDaylight) p.ShadowedLights[0] = -1;
    if (!w->RenderLights)
        for (int c = 1; c <= n; c++) p.ShadowedLights[c] = -1;
    FrontFaces(w, api);

    for (int c = 0; c <= n; c++) {
        if (p.ShadowedLights[c] != 0) continue;
        // Entry 0 becomes -666 and entry 3 becomes light slot 2.
        const int L = c == 0 ? -666 : c - 1;
        FrontFaces(w, api);
        LightWorld(w, api, L);
        FrontFaces(w, api);
        if (SceneClonesSelfShadowsHook) SceneClonesSelfShadowsHook(w, L, false, w);
        for (int j = 0; j < Count(w->nbObjects); j++) {
            CObject3D *o = w->objects[j];
            if (o && o->ShadowDrawn == 1) LightTrees(w, w, api, L, j, o);
        }
        if (!w->IsSecondaryScene) SecondaryTrees(w, api, L);
        LightAdded(w, api, L);
        if (!w->IsSecondaryScene) LightSecondary(w, api, L);
    }

    w->LightPass = -1;
    if (p.method >= 2) api->SetParams(RS_POLYGON_OFFSET, POLYGON_OFFSET_OFF);
    if (p.method >= 1) FrontFaces(w, api);

    if (w->ShadowPass && !w->InverseCulling) GlassLast(w, api);

    // Puts back target, offset, depth and blending, so that what is drawn next does not inherit
    // the state of the light passes.
    api->SetParams(RS_TARGET, PASS_RENDER);
    api->SetParams(RS_POLYGON_OFFSET, POLYGON_OFFSET_OFF);
    api->SetParams(RS_DEPTH, DEPTH_ON);
    api->SetParams(RS_BLEND, BLEND_OFF);
    api->SetTextureTranslate(0);
    w->SunBySeparatePass = 1;
}
