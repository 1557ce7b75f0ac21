// The base stages of the whole-scene passes: the world objects with their
// lightmaps, ambient light, daylight and water (stage e), then the added
// objects farthest first in four sweeps by kind, the clones and the skinned
// world objects, with the per-draw light marks the lighting stages read
// (stage f).
#include "scene/shadow_passes.h"

#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "render/vertex_buffer.h"
#include "scene/wox.h"
#include "scene/wox_lookups.h"

namespace {

// Clockwise front faces, counter-clockwise while the scene is drawn mirrored.
void MirrorRule(WOX *w, C3DAPIBASE *api) {
    // Mirroring reverses the winding of every triangle on screen, so the front-face rule has to
    // flip with it.
    api->SetParams(RS_CULL, w->InverseCulling ? CULL_FRONT_CCW : CULL_FRONT_CW);
}

CVector4 Vector4(const float *v) { return MakeVector4(v[0], v[1], v[2], v[3]); }

// Loop L of one sweep: the world objects with a lightmap.
void LoopL(WOX *w, C3DAPIBASE *api, int sweep) {
    for (int i = 0; i < Count(w->nbObjects); i++) {
        CObject3D *o = w->objects[i];
        // The loops share out the world objects: those with a skeleton are left to TreeWalk,
        // WorldSmoothing 0 is drawn here and WorldSmoothing 1 by LoopI or LoopX.
        if (!o || !o->Visible || w->skeletons[i] || w->WorldSmoothing[i] != 0) continue;
        api->LoadWorldMatrix(o->World);
        if (o->Env == 55) continue;
        // Unmirrored, an object with Env 0 is drawn only in sweep 2, with CULL_FRONT_CW; one with
        // Env 1 is drawn in both sweeps, with CULL_FRONT_CCW each time. Mirroring swaps the two
        // rules.
        if (sweep == 1) {
            if (o->Env == 0) continue;
            api->SetParams(RS_CULL, w->InverseCulling ? CULL_FRONT_CW : CULL_FRONT_CCW);
            api->SetParams(RS_LIGHTING, LIGHTING_OFF);
            api->SetParams(RS_DEPTH, DEPTH_ON);
        } else if (!w->InverseCulling) {
            api->SetParams(RS_CULL, o->Env == 0 ? CULL_FRONT_CW : CULL_FRONT_CCW);
        } else {
            api->SetParams(RS_CULL, o->Env == 0 ? CULL_FRONT_CCW : CULL_FRONT_CW);
            // Reflecting exterior objects stay out of the mirrored picture in this sweep, as LoopX
            // does for its water.
            if (o->Env == 2 && o->Reflect > 0) continue;
        }
        DrawBuffer(api, w->WorldBuffers[i]);
    }
}

// Loop I: interior objects without a lightmap, ambient light only.
void LoopI(WOX *w, C3DAPIBASE *api) {
    for (int i = 0; i < Count(w->nbObjects); i++) {
        CObject3D *o = w->objects[i];
        if (!o || !o->Visible || w->skeletons[i] || w->WorldSmoothing[i] != 1 || (o->Env != 0 && o->Env != 1))
            continue;
        api->LoadWorldMatrix(o->World);
        api->SetParams(RS_DEPTH, DEPTH_ON);
        CVertexBuffer *A = w->EFFECT_SCRIPT_AMBIENT;
        api->SetEffect(A);
        api->SetEffectContext(&w->SmoothingContextAmbient);
        MirrorRule(w, api);
        // The ambient effect may be null. The draw is then skipped, but EndEffect still runs to
        // match the SetEffect above.
        if (A) {
            A->setMatrix("WORLD", o->World);
            A->setRGB("Ambient", w->AmbientSecond);
            DrawBuffer(api, w->WorldBuffers[i]);
        }
        EndEffect(api);
    }
}

// Loop X: exterior objects without a lightmap: water (second sweep),
// ambient, or ambient with the daylight.
void LoopX(WOX *w, C3DAPIBASE *api, bool water) {
    // Each object takes one of three branches. With WaterEffect set and Reflect 0.5, the first
    // sweep (water false) draws it with plain ambient light and the second draws it with the water
    // effect. With Reflect 0 and no separate sun pass, both sweeps draw ambient and daylight
    // together.
    for (int i = 0; i < Count(w->nbObjects); i++) {
        CObject3D *o = w->objects[i];
        if (!o || !o->Visible || w->skeletons[i] || w->WorldSmoothing[i] != 1 || o->Env != 2) continue;
        api->LoadWorldMatrix(o->World);
        MirrorRule(w, api);
        api->SetParams(RS_DEPTH, DEPTH_ON);
        CVertexBuffer *E;
        if (water && w->WaterEffect && o->Reflect > 0) {
            // Leaves before any effect is set, so this path needs no EndEffect.
            if (w->InverseCulling) continue;
            api->SetTexture(w->WaterSurface[0]);
            E = w->EFFECT_SCRIPT_WATER_AMB;
            api->SetEffect(E);
            api->SetEffectContext(nullptr);
            if (E) {
                E->setMatrix("WORLD", o->World);
                E->setRGB("COLOR", w->Ambient);
            }
        } else if (w->SunBySeparatePass || o->Reflect > 0) {
            // Daylight is left out here because either a separate pass adds it or the object
            // reflects; ShadowStageF leaves slot 0 unmarked under the same two conditions.
            E = w->EFFECT_SCRIPT_AMBIENT;
            api->SetEffect(E);
            api->SetEffectContext(&w->SmoothingContextAmbient);
            if (E) {
                E->setMatrix("WORLD", o->World);
                E->setRGB("Ambient", w->Ambient);
            }
        } else {
            // An effect of the object's own takes precedence over the scene's shared one; both
            // receive the same four parameters.
            E = o->Effects[SHADER_CONTEXT_LIGHT_AND_AMBIENT] ? o->Effects[SHADER_CONTEXT_LIGHT_AND_AMBIENT]
                                                              : w->EFFECT_SCRIPT_BUMPWO_D_AMB;
            api->SetEffect(E);
            api->SetEffectContext(&w->SmoothingContext00);
            if (E) {
                E->setMatrix("WORLD", o->World);
                E->setVector("LightDir", -w->DayLightVector);
                E->setRGB("Color", w->DaylightColor[0], w->DaylightColor[1], w->DaylightColor[2]);
                E->setRGB("Ambient", w->Ambient);
            }
        }
        if (E) DrawBuffer(api, w->WorldBuffers[i]);
        EndEffect(api);
    }
}

// The world object holding added (or skinned world) object o, null for
// none or an index outside the world table.
CObject3D *Holder(WOX *w, const CObject3D *o) {
    // ContainingWorld is checked against the table on both sides, so a negative or outdated index
    // gives null. Callers treat null as "no container" and not as "hidden".
    const int c = o->ContainingWorld;
    return c >= 0 && c < Count(w->nbObjects) ? w->objects[c] : nullptr;
}

// Whether o shows another added object's mesh; an instance number outside
// the added table counts as none.
bool IsInstance(WOX *w, const CObject3D *o) {
    const int s = o->Shared;
    return s >= 0 && s < Count(w->nbAddedObjects) && w->addedObjects[s];
}

// The four sweeps over the distance list: rigid, morphing, environment-
// mapped rigid, environment-mapped morphing objects, farthest first.
void CategoryWalk(WOX *w, bool allLights) {
    const int na = Count(w->nbAddedObjects);
    // The sorted list may claim more entries than there are added objects, so the walk stops at
    // the smaller count.
    const int sorted = w->nbAddedSorted < na ? w->nbAddedSorted : na;
    std::vector<int8_t> rounds;
    // Gives each added object its sweep number, 0 to 3 for those to be drawn. The entries are read
    // below for any n under na, so the call must fill that many.
    ShadowAddedRounds(w, na, rounds);
    for (int c = 0; c < 4; c++)
        for (int r = 0; r < sorted; r++) {
            // The whole list is walked once per kind, which keeps the distance order within a kind
            // but not across kinds: a near object of kind 0 is drawn before a far one of kind 1.
            const int n = w->AddedSortList[r].index;
            if (n < 0 || n >= na || !w->addedObjects[n]) continue;
            CObject3D *o = w->addedObjects[n];
            if (rounds[(size_t)n] != c) continue;
            if ((o->Env & 4) || w->AddedVisible[n] != 1 || !o->Visible) continue;
            const CObject3D *h = Holder(w, o);
            if (h && !h->Visible) continue;
            // The value is set anew for each object, as the draw reads it from the scene. With
            // allLights false, draw class -1 gives -1 and draw class 2 gives 0.
            w->LightPass = allLights || w->DrawClasses[n] < 0 ? -1 : 0;
            w->DrawAddedNormal(n, w);
        }
}

// The skinned world objects, drawn through their skeletons.
void TreeWalk(WOX *w, C3DAPIBASE *api, int slot) {
    for (int i = 0; i < Count(w->nbObjects); i++) {
        CObject3D *o = w->objects[i];
        if (!o) continue;
        // Cleared before the filters, so objects without a skeleton, unseen ones and those in a
        // hidden container all end with 0.
        o->ShadowDrawn = 0;
        if (!w->skeletons[i] || !w->WorldVisible[i]) continue;
        const CObject3D *h = Holder(w, o);
        if (h && !h->Visible) continue;
        o->ShadowDrawn = 1;
        api->LoadWorldMatrix(o->World);
        w->LightPass = slot;
        if (SceneTreeDrawingHook)
            SceneTreeDrawingHook(w, -1, i, o->ContainingWorld, o->World.getTranslation(), 0, w);
    }
}

}  // namespace

void ShadowStageE(WOX *w, ShadowPass &p) {
    C3DAPIBASE *api = Renderer(w);
    const bool mix = p.method >= 2;
    // The two mix effects enter the list only from method 2 on; otherwise their places are null
    // and the loop below passes over them.
    CVertexBuffer *const list[] = {w->EFFECT_SCRIPT_AMBIENT,
                                   w->EFFECT_SCRIPT_BUMPWO,
                                   w->EFFECT_SCRIPT_BUMP_ENVMAP,
                                   w->EFFECT_SCRIPT_BUMP_ENVMAP_MORPH,
                                   w->EFFECT_SCRIPT_BUMP_ENVMAP_AMB,
                                   w->EFFECT_SCRIPT_BUMP_ENVMAP_MORPH_AMB,
                                   w->EFFECT_SCRIPT_BUMPWO_MORPH,
                                   w->EFFECT_SCRIPT_BUMPWO_A,
                                   w->EFFECT_SCRIPT_BUMPWO_D,
                                   mix ? w->EFFECT_SCRIPT_BUMPWO_D_MIX : nullptr,
                                   w->EFFECT_SCRIPT_BUMPWO_D_AMB,
                                   w->EFFECT_SCRIPT_AMBIENT_MORPH,
                                   w->EFFECT_SCRIPT_BUMPWO_A_MORPH,
                                   w->EFFECT_SCRIPT_BUMPWO_D_MORPH,
                                   mix ? w->EFFECT_SCRIPT_BUMPWO_D_MIX_MORPH : nullptr,
                                   w->EFFECT_SCRIPT_BUMPWO_D_AMB_MORPH};
    for (CVertexBuffer *e : list)
        if (e) {
            // Set once for the whole stage: the loops afterwards give their effects only the world
            // matrix, the colours and the light direction.
            e->setMatrixViewProj("VIEWPROJ");
            e->setMatrix("REFLEC", api->reflectionMatrix);
        }

    if (w->WaterEffect) {
        // Halves x and y and turns y over: an aspect of (2, 4, 3) becomes (1, -2, 3, 0).
        const CVector4 scale =
            MakeVector4(w->WaterAspect.x * 0.5f, w->WaterAspect.y * -0.5f, w->WaterAspect.z, 0.0f);
        CVertexBuffer *const water[] = {w->EFFECT_SCRIPT_WATER_AMB, w->EFFECT_SCRIPT_WATER_BASIC,
                                        w->EFFECT_SCRIPT_WATER_ONE,
                                        p.method == 3 ? w->EFFECT_SCRIPT_WATER_ONE_SOFT : nullptr};
        for (CVertexBuffer *e : water)
            if (e) {
                e->setVector4("PARAMS3", Vector4(w->WaterParams3));
                e->setVector4("PARAMS2", Vector4(w->WaterParams2));
                e->setVector4("PARAMS", Vector4(w->WaterParams));
                e->setVector4("SCALE", scale);
                e->setMatrixViewProj("VIEWPROJ");
            }
    }

    api->SetParams(RS_LIGHTING, LIGHTING_OFF);
    api->SetParams(RS_DEPTH, DEPTH_ON);
    api->SetParams(RS_DEPTH, DEPTH_LESSEQUAL);
    ShadowSurfaceSetUp(w);
    api->SetParams(RS_POLYGON_OFFSET, POLYGON_OFFSET_OFF);

    // The first sweep runs without water, so reflecting exterior objects get their ambient colour
    // here before the second sweep lays the water over them.
    LoopL(w, api, 1);
    LoopI(w, api);
    LoopX(w, api, false);
    // LoopL sets lighting and depth itself only in sweep 1, so sweep 2 relies on the values given
    // here.
    api->SetParams(RS_LIGHTING, LIGHTING_OFF);
    api->SetParams(RS_DEPTH, DEPTH_ON);
    LoopL(w, api, 2);
    api->SetParams(RS_DEPTH, DEPTH_ON);
    // Turned on after LoopL, so that in this sweep the alpha test applies only to the objects
    // without a lightmap.
    api->SetParams(RS_ALPHA_TEST, STATE_ENABLE);
    api->SetParams(RS_ALPHA_TEST, 16);
    LoopI(w, api);
    LoopX(w, api, true);
    api->SetParams(RS_BLEND, BLEND_OFF);
    api->SetParams(RS_ALPHA_TEST, STATE_DISABLE);
}

// Returns true for a mirrored scene, whose objects, clones and skeletons are all drawn here with
// LightPass -1, and false when the base draws used slot 0 and the per-draw marks matter for what
// follows.
bool ShadowStageF(WOX *w, ShadowPass &p) {
    C3DAPIBASE *api = Renderer(w);
    const int nw = Count(w->nbObjects), na = Count(w->nbAddedObjects);
    for (int32_t &e : p.ShadowedLights) e = 0;

    // Light-slot marks: slot 0 of an exterior object is done when the base
    // pass adds the daylight itself.
    for (int i = 0; i < nw; i++) {
        CObject3D *o = w->objects[i];
        if (!o) continue;
        // Matches the last branch of LoopX: Env 2, Reflect 0 and no separate sun pass give 1,
        // while Reflect 0.5 gives 0 because only ambient light was drawn. Changing one condition
        // means changing the other.
        o->SlotLit[0] = !w->SunBySeparatePass && o->Reflect <= 0 && o->Env == 2 ? 1 : 0;
        o->SlotLit[1] = o->SlotLit[2] = 0;
    }
    for (int j = 0; j < na; j++) {
        CObject3D *o = w->addedObjects[j];
        if (!o) continue;
        CObject3D *h = Holder(w, o);
        o->SlotLit[0] = ShadowAddedSlotZeroDone(w, h, o);
        o->SlotLit[1] = o->SlotLit[2] = 0;
    }

    // A secondary scene skips this step and both secondary walks below, so this stage does not
    // nest scenes inside it.
    if (!w->IsSecondaryScene) ShadowSecondaryPrepare(w, p);
    api->SetParams(RS_BLEND, BLEND_OFF);
    api->SetParams(RS_SUBPASSES, SUBPASSES_ALL);
    api->SetParams(RS_CULL, CULL_FRONT_CW);
    api->SetParams(RS_POLYGON_OFFSET, POLYGON_OFFSET_OFF);

    // Whether the sun reaches the scene.
    w->HasExterior = nw == 0 ? 1 : 0;
    for (int i = 0; i < nw; i++)
        if (w->objects[i] && w->objects[i]->Env == 2) w->HasExterior = 1;
    for (int j = 0; j < na; j++)
        if (w->addedObjects[j] && w->addedObjects[j]->Radius > 32.0f) w->HasExterior = 1;

    if (!w->InverseCulling && w->ShadowPass) {
        api->SetParams(RS_CULL, CULL_FRONT_CW);
        api->SetParams(RS_SUBPASSES, SUBPASSES_FIRST);
        for (int j = 0; j < na; j++) {
            CObject3D *o = w->addedObjects[j];
            if (!o) continue;
            o->ShadowDrawn = 0;
            // Large objects are marked at once, without the visibility, container and sunlight
            // tests that smaller ones have to pass.
            if (o->Radius > 32.0f) {
                o->ShadowDrawn = 1;
                continue;
            }
            const CObject3D *h = Holder(w, o);
            if (!o->Visible || w->HasExterior != 1 || (h && h->Env != 2)) continue;
            // The sunlight test uses one point: the object's position plus its offset, lowered by
            // half a unit. A position at height 2 with an offset of 1 is tested at 2.5.
            CVector P = o->World.getTranslation() + o->OptimalRadius;
            P.y -= 0.5f;
            // Only the two low bits of Attribut count: 6 passes, since 6 & 3 is 2, while 7 passes
            // only for an instance.
            if (w->ExteriorLighted(P) && ((o->Attribut & 3) == 2 || IsInstance(w, o))) o->ShadowDrawn = 1;
        }
        // The list is walked twice so that the first subpasses of all objects are down before any
        // blended subpass is drawn over them.
        CategoryWalk(w, false);
        api->SetParams(RS_SUBPASSES, SUBPASSES_BLENDED);
        CategoryWalk(w, false);
        api->SetParams(RS_SUBPASSES, SUBPASSES_ALL);
    }

    ShadowSurfaceSetUp(w);
    api->SetParams(RS_CULL, w->InverseCulling ? CULL_FRONT_CCW : CULL_FRONT_CW);

    if (w->InverseCulling) {
        if (w->ShadowPass) {
            api->SetParams(RS_SUBPASSES, SUBPASSES_ALL);
            // The mirrored scene gets a single walk with all subpasses together and LightPass -1
            // for every object.
            CategoryWalk(w, true);
        }
        w->LightPass = -1;
        if (SceneClonesDrawingHook) SceneClonesDrawingHook(w, w);
        TreeWalk(w, api, -1);
        if (!w->IsSecondaryScene) ShadowSecondaryWalk(w, p);
        return true;
    }
    if (!w->IsSecondaryScene) ShadowSecondaryWalk(w, p);
    // CategoryWalk leaves the value of its last object, which may be -1, so slot 0 has to be
    // chosen again before the clones are drawn.
    w->LightPass = 0;
    if (SceneClonesDrawingHook) SceneClonesDrawingHook(w, w);
    api->SetParams(RS_POLYGON_OFFSET, POLYGON_OFFSET_OFF);
    TreeWalk(w, api, 0);
    return false;
}
