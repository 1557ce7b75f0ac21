// Stage h of the whole-scene passes: one light whose shadow the shadow stage
// produced is added over everything it reaches, with that shadow. First the
// world objects of the light's group (real-time objects lit through the
// slots that hold the light, water surfaces, and the lightmapped ones
// darkened where the light is shadowed), then the clones and skinned world
// objects of the main and secondary scenes, then the added objects in four
// classes and those of the secondary scenes farthest first, and last the
// end of the light. Methods 0 and 1 confine the lighting to the pixels
// whose stencil is 0; methods 2 and 3 read the maps in the effects.
#include "scene/shadow_passes.h"

#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "render/vertex_buffer.h"
#include "scene/draw_callbacks.h"
#include "scene/secondary_scene.h"
#include "scene/wox.h"
#include "scene/wox_lookups.h"

namespace {

// The object's own effect of the method, else the alias.
CVertexBuffer *Own(const CObject3D *o, int method, bool sun, CVertexBuffer *alias) {
    // Methods 0 and 1 take the plain light effects, because the stencil does the shadowing. The
    // other methods take the slot whose effect reads the maps, one map for the sun and four for a
    // scene light. The alias may itself be null, so the callers test the result before drawing.
    CVertexBuffer *e = nullptr;
    if (method <= 1) e = o->Effects[sun ? SHADER_CONTEXT_DAYLIGHT : SHADER_CONTEXT_LIGHT];
    else e = o->Effects[sun ? SHADER_CONTEXT_LIGHT_SHADOW_ONE : SHADER_CONTEXT_LIGHT_SHADOW_FOURTY];
    return e ? e : alias;
}

// Does nothing for methods 2 and 3, so the draws below can call it without testing the method.
void Unshadowed(C3DAPIBASE *api, int method) {
    if (method <= 1) api->SetParams(RS_STENCIL, STENCIL_EQUAL_ZERO);
}
// The counterpart of Unshadowed. Most draws below end with it, so that a draw which must stay out
// of the shadow has to ask for that again.
void Shadowed(C3DAPIBASE *api, int method) {
    if (method <= 1) api->SetParams(RS_STENCIL, STENCIL_NOT_ZERO);
}

// Methods 0 and 1: a lightmapped receiver, where the stencil marks the
// light's shadow, drawn with the variant of its lightmaps that lacks the
// light of slot s of the list being walked; list 2 draws nothing.
void DrawWithoutLight(C3DAPIBASE *api, const CObject3D *o, CVertexBuffer *vb, int s) {
    static int (*const filters[2])(int, int, int, int, int) = {worldpart_without_light_0, worldpart_without_light_1};
    api->SetParams(RS_CULL, o->Env != 0 ? CULL_FRONT_CCW : CULL_FRONT_CW);
    // The filter table has two entries, so s must be 0 or 1 before it is used as an index. The
    // culling has already been set by then and stays changed for list 2.
    if (s < 0 || s > 1) return;
    api->SetFixedContextParameters(0, filters[s]);
    api->SetEffect(nullptr);
    DrawBuffer(api, vb);
    // The filter is taken off again at once, or later fixed-function draws would lose this light
    // too.
    api->SetFixedContextParameters(0, nullptr);
}

// Methods 2 and 3, list 0: a lightmapped receiver drawn with the ambient
// shadow effect of the light's maps, which keeps the fragments the maps
// find shadowed and shows them in the ambient colour.
void DrawAmbientShadow(WOX *w, C3DAPIBASE *api, const CObject3D *o, int n, int nMaps) {
    // An object with keys needs the morphing variant, which also gets the blend factor of its
    // buffer. With nMaps 4 and no keys, for example, the choice is EFFECT_SCRIPT_AMBIENT_FOURTY.
    const bool morph = o->nKeys > 0;
    CVertexBuffer *E = nMaps == 4 ? (morph ? w->EFFECT_SCRIPT_AMBIENT_MORPH_FOURTY : w->EFFECT_SCRIPT_AMBIENT_FOURTY)
                                  : (morph ? w->EFFECT_SCRIPT_AMBIENT_MORPH_ONE : w->EFFECT_SCRIPT_AMBIENT_ONE);
    CVertexBuffer *sb = ShadowMapWorldBuffer(w, n);
    // Leaves before a state or effect is touched, so a null effect costs the object its ambient
    // shadow and nothing else.
    if (!E) return;
    if (morph && sb) E->setFloat("Interpolant", sb->morphFactor);
    E->setMatrixViewProj("VIEWPROJ");
    E->setMatrix("REFLEC", api->reflectionMatrix);
    api->SetEffectContext(nullptr);
    api->SetEffect(E);
    E->setMatrix("WORLD", o->World);
    E->setRGB("Ambient", w->AmbientSecond);
    // The same surface is already in the depth buffer from its lightmapped draw, so this second
    // draw is offset and the offset is switched off right after.
    api->SetParams(RS_POLYGON_OFFSET, 2);
    DrawBuffer(api, sb);
    api->SetParams(RS_POLYGON_OFFSET, POLYGON_OFFSET_OFF);
    api->SetEffect(nullptr);
}

// The world objects of the group.
void LightWorld(WOX *w, C3DAPIBASE *api, const ShadowPass &p, wolight &G, int s, int nMaps) {
    const int L = G.light, m = p.method;
    // Indexed by light slot: a light found in slot 2 is drawn with SmoothingContext4.
    CContextEffectParameters *ctx[3] = {&w->SmoothingContext1, &w->SmoothingContext2, &w->SmoothingContext4};
    for (CElement<int> *e = G.objects.First; e; e = e->next) {
        const int n = e->data;
        // The group stores object numbers, not pointers. A number outside the scene's range gives
        // null here and is skipped.
        CObject3D *o = n >= 0 && n < Count(w->nbObjects) ? w->objects[n] : nullptr;
        if (!o) continue;
        o->PVSStep = 1;
        api->LoadWorldMatrix(o->World);
        api->SetParams(RS_SUBPASSES, SUBPASSES_ALL);
        CVertexBuffer *vb = w->WorldBuffers[n];
        // Value 1 marks the objects lit in real time, to which the light is added. The others
        // carry lightmaps and go to the last branch, which darkens them instead.
        if (w->WorldSmoothing[n] == 1) {
            if (o->Visible && o->Env == 2) {
                api->SetParams(RS_CULL, CULL_FRONT_CW);
                Unshadowed(api, m);
                if (w->WaterEffect && o->Reflect > 0) {
                    o->SlotLit[0] = 1;
                    // The texture on stage 0 is remembered before the water surface replaces it.
                    // For methods 2 and 3 it moves to the second texture, so that the water effect
                    // has both at hand.
                    const int kept = api->stageTexture[0];
                    api->SetTexture(w->WaterSurface[0]);
                    if (m >= 2) api->SetTexture2(kept);
                    CVertexBuffer *E = w->EFFECT_SCRIPT_WATER;
                    api->SetEffect(E);
                    if (E) {
                        E->setMatrix("WORLD", o->World);
                        E->setRGB("COLOR", w->DaylightColor[0], w->DaylightColor[1], w->DaylightColor[2]);
                        DrawBuffer(api, vb);
                    }
                    Shadowed(api, m);
                    api->SetEffect(nullptr);
                    api->SetEffectContext(nullptr);
                    // The record of stage 0 goes back to the map, unflushed.
                    if (m >= 2) api->stageTexture[0] = kept;
                } else {
                    // The sun has the light number -666 and is looked for in slot 0 alone. SlotLit
                    // makes sure that a slot which already got its light is not lit a second time,
                    // since the draw is additive.
                    if (L == -666 && o->Lights[0] == -666 && o->SlotLit[0] == 0) {
                        o->SlotLit[0] = 1;
                        CVertexBuffer *E = Own(o, m, true, w->EFFECT_SCRIPT_BUMPWO_D);
                        if (E) {
                            E->setMatrix("WORLD", o->World);
                            api->SetEffect(E);
                            api->SetEffectContext(ctx[0]);
                            // DayLightVector points along the rays, away from the sun, while the
                            // effect is given the direction towards it.
                            E->setVector("LightDir", -w->DayLightVector);
                            E->setRGB("Color", w->DaylightColor[0], w->DaylightColor[1], w->DaylightColor[2]);
                            DrawBuffer(api, vb);
                        }
                    } else {
                        CVertexBuffer *E = Own(o, m, false, w->EFFECT_SCRIPT_BUMPWO);
                        if (E) {
                            E->setMatrix("WORLD", o->World);
                            api->SetEffect(E);
                            // Slot 0 belongs to the sun branch above, so the search starts at 1.
                            // The test L >= 0 keeps the sun from matching here when its own branch
                            // was refused because the slot was already lit.
                            for (int q = 1; q < 3; q++)
                                if (o->Lights[q] == L && L >= 0 && o->SlotLit[q] == 0) {
                                    o->SlotLit[q] = 1;
                                    api->SetEffectContext(ctx[q]);
                                    AffectLightParams(api, E, L);
                                    DrawBuffer(api, vb);
                                }
                        }
                    }
                    Shadowed(api, m);
                    api->SetEffect(nullptr);
                    api->SetEffectContext(nullptr);
                }
            }
            if (o->Visible && o->Env <= 1) {
                api->LoadWorldMatrix(o->World);
                api->SetParams(RS_CULL, CULL_FRONT_CW);
                Unshadowed(api, m);
                CVertexBuffer *E = Own(o, m, false, w->EFFECT_SCRIPT_BUMPWO);
                if (E) {
                    E->setMatrix("WORLD", o->World);
                    api->SetEffect(E);
                    // Scene lights may sit in any of the three slots here. Each match uses the
                    // context of its own slot, so with Lights = {4, 7, -1} and L = 7 there is one
                    // draw, with ctx[1]. Negative entries, the sun's -666 included, never match.
                    for (int q = 0; q < 3; q++)
                        if (o->Lights[q] >= 0 && o->Lights[q] == L && o->SlotLit[q] == 0) {
                            o->SlotLit[q] = 1;
                            api->SetEffectContext(ctx[q]);
                            AffectLightParams(api, E, L);
                            DrawBuffer(api, vb);
                        }
                }
                api->SetEffect(nullptr);
                api->SetEffectContext(nullptr);
                Shadowed(api, m);
            }
        } else if (o->Visible && o->ShadowDrawn == 0) {
            if (m <= 1) {
                Shadowed(api, m);
                DrawWithoutLight(api, o, vb, s);
            } else if (s == 0) {
                DrawAmbientShadow(w, api, o, n, nMaps);
            }
        }
    }
}

// The three lights a skinned object takes; LightPassSlot set for each match.
template <class F> void TreeSlots(WOX *main, CObject3D *o, int L, F draw) {
    const CVector pos = o->World.getTranslation();
    // Starts at -1 so that a slot LightSort leaves unfilled matches neither the sun nor a scene
    // light.
    int l[3] = {-1, -1, -1};
    main->LightSort(nullptr, pos, o->ContainingWorld, &l[0], &l[1], &l[2], main);
    // An object in no container takes the sun alone, as if it were in slot 0, whatever LightSort
    // answered.
    if (o->ContainingWorld < 0) {
        if (L != -666) return;
        main->LightPass = 1;
        draw(pos);
        return;
    }
    for (int q = 0; q < 3; q++)
        if (l[q] == L) {
            // LightPass counts from 1: a light found in l[1] is drawn as pass 2. It is set on the
            // main scene, also for objects of a secondary scene, and must be in place before draw
            // runs.
            main->LightPass = q + 1;
            draw(pos);
        }
}

// Clones and skinned world objects of the main and secondary scenes.
void LightTreesAndClones(WOX *w, C3DAPIBASE *api, const ShadowPass &p, int L) {
    auto clones = [&](WOX *owner) {
        if (SceneClonesSelfShadowsHook) SceneClonesSelfShadowsHook(owner, L, true, w);
        // Set after the hook, so that the skinned objects that follow start from these states
        // whatever the hook left behind.
        api->SetParams(RS_POLYGON_OFFSET, POLYGON_OFFSET_OFF);
        Unshadowed(api, p.method);
    };
    auto trees = [&](WOX *owner, int n, CObject3D *o) {
        TreeSlots(w, o, L, [&](const CVector &pos) {
            api->LoadWorldMatrix(o->World);
            if (SceneTreeDrawingHook) SceneTreeDrawingHook(owner, L, n, o->ContainingWorld, pos, 0, w);
        });
    };
    clones(w);
    for (int n = 0; n < Count(w->nbObjects); n++) {
        CObject3D *o = w->objects[n];
        if (o && o->ShadowDrawn == 1) trees(w, n, o);
    }
    // A secondary scene does not walk secondary scenes of its own. Nothing has been bound yet, so
    // there are no containers to restore.
    if (w->IsSecondaryScene) return;
    for (CElement<SecondaryScene *> *e = w->SecondaryScenes.First; e; e = e->next) {
        SecondaryScene *R = e->data;
        if (!R || !R->scene || R->scene == w) continue;
        WOX *W = R->scene;
        // The placement is held by the list entry and has to be copied into the scene before its
        // containers are bound and its clones and objects are drawn.
        W->ScenePosition = R->position, W->SceneRotation = R->rotation, W->SceneMatrix = R->matrix;
        ShadowBindContainers(api, R);
        popDataClones(R);
        clones(W);
        for (int n = 0; n < Count(W->nbObjects); n++) {
            CObject3D *o = W->objects[n];
            if (!o || R->TreeDrawn[n] != 1 || !R->WorldMatrices[n]) continue;
            // Container and matrix also come from the entry. TreeSlots reads both from the object,
            // so they must be written before the call; the object keeps them afterwards.
            o->ContainingWorld = R->WorldContainer[n];
            o->World = *R->WorldMatrices[n];
            trees(W, n, o);
        }
    }
    ShadowRestoreContainers(w);
}

// The added objects of the main scene, then those of the secondary scenes.
void LightAdded(WOX *w, C3DAPIBASE *api, const ShadowPass &p, int L) {
    const int m = p.method;
    CMatrix I;
    I.Id();
    Shadowed(api, m);
    api->SetParams(RS_POLYGON_OFFSET, POLYGON_OFFSET_OFF);
    api->SetParams(RS_CULL, CULL_FRONT_CW);
    const int na = Count(w->nbAddedObjects);
    // The sorted count is brought into 0 to na: 12 sorted entries with 10 added objects give 10,
    // and a negative count gives 0.
    const int sorted = w->nbAddedSorted < 0 ? 0 : (w->nbAddedSorted > na ? na : w->nbAddedSorted);
    // The sorted list is walked once per class, so the order of the list holds inside a class but
    // not across classes.
    for (int c = 0; c < 4; c++)
        for (int r = 0; r < sorted; r++) {
            const int n = w->AddedSortList[r].index;
            CObject3D *o = n >= 0 && n < na ? w->addedObjects[n] : nullptr;
            if (!o || w->AddedVisible[n] != 1 || !o->Visible) continue;
            const int keys = w->HasKeys(n);
            // The class is 1 for keys plus 2 for environment mapping, so an object with both is
            // drawn in round 3. Objects with bit 4 of Env fall out of all four rounds.
            if ((o->Env & 4) || (keys > 0 ? 1 : 0) + (o->EnvMapping ? 2 : 0) != c) continue;
            if (keys > 0) w->SetMorph(n);
            const CVector pos = o->World.getTranslation();
            api->SetParams(RS_SUBPASSES, SUBPASSES_ALL);
            // Here the sun goes through DrawAddedExt instead of the slot search. The low two bits
            // of Attribut must be exactly 2, so 6 qualifies and 3 does not, unless Shared is 0 or
            // more.
            if (L == -666 && o->ShadowDrawn && ((o->Attribut & 3) == 2 || o->Shared >= 0)) {
                o->SlotLit[0] = 1;
                w->LightPass = 1;
                Unshadowed(api, m);
                w->ShadowPassState = 1;
                w->DrawAddedExt(n, api->nLights, pos, o->World, I, -1, 0, 0, w);
                w->ShadowPassState = 0;
                continue;
            }
            Shadowed(api, m);
            int l[3];
            ShadowAddedLights(w, w, o, pos, l);
            Unshadowed(api, m);
            // The light is added once at most: the first unlit slot that holds it is marked and
            // drawn, and the break ignores a second slot with the same light.
            for (int q = 0; q < 3; q++) {
                if (l[q] != L || o->SlotLit[q] != 0) continue;
                o->SlotLit[q] = 1;
                w->LightPass = q + 1;
                // ShadowPassState is raised for the duration of the draw and put back to 0 after
                // it, so that it does not leak into the next object.
                if (q == 0 && o->EnvMapping) w->ShadowPassState = 1;
                w->DrawAdded(n, pos, o->World, I, -1, -1, 0, 0, w);
                w->ShadowPassState = 0;
                break;
            }
            Shadowed(api, m);
        }
    if (w->IsSecondaryScene) return;
    api->SetParams(RS_POLYGON_OFFSET, POLYGON_OFFSET_OFF);
    api->SetParams(RS_CULL, CULL_FRONT_CW);
    for (CElement<SecondaryScene *> *e = w->SecondaryScenes.First; e; e = e->next) {
        SecondaryScene *R = e->data;
        if (!R || !R->scene || R->scene == w) continue;
        WOX *W = R->scene;
        W->ScenePosition = R->position, W->SceneRotation = R->rotation, W->SceneMatrix = R->matrix;
        ShadowBindContainers(api, R);
        const int nb = Count(W->nbAddedObjects);
        // The main scene's list serves as scratch space and restarts for each secondary scene, so
        // the farthest-first order holds within one scene, not between scenes.
        w->nbSecondarySorted = 0;
        for (int n = 0; n < nb; n++) {
            CObject3D *o = W->addedObjects[n];
            if (!o) continue;
            // The entry's matrix goes in before the distance is taken, so the sort sees the object
            // where this entry places it.
            if (R->AddedMatrices[n]) o->World = *R->AddedMatrices[n];
            sort_value &v = w->SecondarySortList[w->nbSecondarySorted++];
            v.value = SortDistance(p.eye, o->World);
            v.index = (int16_t)n;
        }
        w->QuickSort(w->SecondarySortList, 0, w->nbSecondarySorted - 1);
        for (int r = 0; r < w->nbSecondarySorted; r++) {
            const int n = w->SecondarySortList[r].index;
            CObject3D *o = n >= 0 && n < nb ? W->addedObjects[n] : nullptr;
            if (!o) continue;
            o->ContainingWorld = R->AddedContainer[n];
            o->Visible = R->AddedShown[n];
            if (!o->Visible || W->AddedVisible[n] != 1) continue;
            W->SetMorph(n);
            if (R->AddedMatrices[n]) o->World = *R->AddedMatrices[n];
            const CVector pos = o->World.getTranslation();
            // A negative draw class gives -1, which below means that the sun branch draws the
            // object only if it is environment mapped, and then with the stencil test for shadowed
            // pixels.
            w->LightPass = W->DrawClasses[n] < 0 ? -1 : 1;
            api->SetParams(RS_SUBPASSES, SUBPASSES_ALL);
            if (L == -666 && o->ShadowDrawn && ((o->Attribut & 3) == 2 || o->Shared >= 0)) {
                if (w->LightPass > 0 || o->EnvMapping) {
                    if (w->LightPass > 0) Unshadowed(api, m);
                    else Shadowed(api, m);
                    W->ShadowPassState = 1;
                    W->DrawAddedExt(n, api->nLights, pos, o->World, I, -1, 0, 0, w);
                    W->ShadowPassState = 0;
                } else {
                    Shadowed(api, m);
                }
                continue;
            }
            Shadowed(api, m);
            int l[3];
            ShadowAddedLights(w, W, o, pos, l);
            Unshadowed(api, m);
            for (int q = 0; q < 3; q++) {
                // The lit slots are recorded in the list entry, not in the object's SlotLit as for
                // the main scene, so the record belongs to this placement of the scene.
                if (l[q] != L || R->AddedLightDone[n][q] != 0) continue;
                R->AddedLightDone[n][q] = 1;
                w->LightPass = q + 1;
                if (q == 0 && o->EnvMapping) W->ShadowPassState = 1;
                // An object with bit 4 of Env still uses up its slot but is not drawn here.
                if (!(o->Env & 4)) W->DrawAdded(n, pos, o->World, I, -1, -1, 0, 0, w);
                W->ShadowPassState = 0;
                break;
            }
            Shadowed(api, m);
        }
    }
    ShadowRestoreContainers(w);
}

}  // namespace

void ShadowStageH(WOX *w, ShadowPass &p, wolight &G, int s, int nMaps) {
    C3DAPIBASE *api = Renderer(w);
    if (!api) return;
    // The world objects come first, then clones and skinned objects, then added objects. The later
    // steps need just the light number; the object list of the group, s and nMaps matter to the
    // world objects alone.
    LightWorld(w, api, p, G, s, nMaps);
    LightTreesAndClones(w, api, p, G.light);
    LightAdded(w, api, p, G.light);
    // Step E.
    api->SetParams(RS_SUBPASSES, SUBPASSES_ALL);
    api->SetParams(RS_ALPHA_TEST, STATE_DISABLE);
    api->SetParams(RS_POLYGON_OFFSET, POLYGON_OFFSET_OFF);
    // The stencil now holds this light's marks as far as the next user is concerned, so it must
    // not count as cleared.
    w->StencilCleared = 0;
    // Called for the map methods alone. The flag tells method 3, which works with the _SOFT
    // effects, from method 2.
    if (p.method >= 2) UseBasicEffects(w, p.method == 3);
}
