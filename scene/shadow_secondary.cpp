// The secondary scenes placed in the main scene, in the base stage of the
// whole-scene passes: each record's placed matrices, main-scene holders,
// visibility and light marks are prepared before any of them is drawn
// (several records may share one scene record), then each record is
// written into its scene and drawn in turn, its added objects farthest
// first, its clones and its skinned world objects.
#include "scene/shadow_passes.h"

#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "scene/secondary_scene.h"
#include "scene/wox.h"
#include "scene/wox_lookups.h"

namespace {

// Turns the records of a main scene's SecondaryScenes list into draw calls, in two steps.
// ShadowSecondaryPrepare comes first: it places each object and stores the result in the record's
// tables. ShadowSecondaryWalk then copies those tables back into the objects, because another
// record on the same scene may have overwritten them. Both steps skip records that fail
// SecondaryUsable and do nothing for a scene that is itself secondary. Sort list, light pass and
// renderer are the main scene's, so records take turns with them.
void Place(WOX *W, const SecondaryScene *R) {
    W->ScenePosition = R->position;
    W->SceneRotation = R->rotation;
    W->SceneMatrix = R->matrix;
}

// The placed world matrix of an object of the record's scene; a matrix
// given directly is kept.
void PlaceObject(WOX *W, CObject3D *o) {
    if (o->MatrixMode != 512) o->World = ScenePlacedMatrix(W, o->Rot, o->Coo);
}

// Visibility and main-scene holder of one object, with its matrix kept in
// the record's table entry.
int PrepareObject(WOX *main, WOX *W, CObject3D *o, CMatrix *&entry) {
    // Placement comes first: the stored matrix, the visibility test and the holder lookup all use
    // o->World or follow from it.
    PlaceObject(W, o);
    // The entry is overwritten without a delete, so the caller must have released the earlier
    // matrix.
    entry = new CMatrix(o->World);
    o->Visible = W->OcclusionM(o, 1) ? 1 : 0;
    o->ContainingWorld = main->WO_w_added(o->World.getTranslation());
    return o->ContainingWorld;
}

// The sorted walk of one record's added objects.
void SortedWalk(WOX *main, WOX *W, bool allLights) {
    const int na = Count(W->nbAddedObjects);
    for (int r = 0; r < main->nbSecondarySorted; r++) {
        const int n = main->SecondarySortList[r].index;
        if (n < 0 || n >= na || !W->addedObjects[n]) continue;
        CObject3D *o = W->addedObjects[n];
        if ((o->Env & 4) || W->AddedVisible[n] != 1 || !o->Visible) continue;
        const CObject3D *h = World(main, o->ContainingWorld);
        // An object without a holder is still drawn; only a hidden holder suppresses it.
        if (h && !h->Visible) continue;
        // The condition groups as (allLights || class < 0). With allLights false, class 3 gives
        // pass 0 and class -1 gives pass -1; with allLights true the result is -1 for both.
        main->LightPass = allLights || W->DrawClasses[n] < 0 ? -1 : 0;
        W->DrawAddedNormal(n, main);
    }
}

}  // namespace

void ShadowBindContainers(C3DAPIBASE *api, const SecondaryScene *R) {
    api->SetTextureContainer(R->TextureContainer);
    api->SetLightmapContainer(R->LightmapContainer);
    // A record without its own list leaves the renderer's current one in place.
    if (R->Lightmaps) api->lightmapList = R->Lightmaps;
}

void ShadowRestoreContainers(WOX *w) {
    C3DAPIBASE *api = Renderer(w);
    api->SetTextureContainer(w->DrawTextureContainer);
    api->SetLightmapContainer(w->DrawLightmapContainer);
    if (w->DrawLightmapList) api->lightmapList = w->DrawLightmapList;
}

void ShadowSecondaryPrepare(WOX *w, ShadowPass &p) {
    if (w->IsSecondaryScene) return;
    // GetNext takes no argument, so the list itself holds the position: nothing called in the body
    // may walk this same list.
    for (SecondaryScene **s = w->SecondaryScenes.GetFirst(); s; s = w->SecondaryScenes.GetNext()) {
        if (!SecondaryUsable(*s, w)) continue;
        WOX *W = (*s)->scene;
        W->CameraEye = p.eye;
        W->CameraTarget = p.target;
        W->ViewMatrix = w->ViewMatrix;
        W->ShadowVolumeLength = w->ShadowVolumeLength;
        (*s)->FreeMatrices();
    }
    for (SecondaryScene **s = w->SecondaryScenes.GetFirst(); s; s = w->SecondaryScenes.GetNext()) {
        if (!SecondaryUsable(*s, w)) continue;
        SecondaryScene *R = *s;
        WOX *W = R->scene;
        Place(W, R);
        for (int i = 0; i < Count(W->nbObjects); i++) {
            CObject3D *o = W->objects[i];
            // A skipped object keeps its old TreeDrawn value, which is why the walk repeats these
            // tests before trusting it.
            if (!o || !W->skeletons[i] || !W->WorldVisible[i]) continue;
            R->WorldContainer[i] = (int16_t)PrepareObject(w, W, o, R->WorldMatrices[i]);
            R->TreeDrawn[i] = (uint8_t)o->Visible;
        }
        for (int j = 0; j < Count(W->nbAddedObjects); j++) {
            CObject3D *o = W->addedObjects[j];
            if (!o) continue;
            const int c = PrepareObject(w, W, o, R->AddedMatrices[j]);
            R->AddedContainer[j] = (int16_t)c;
            R->AddedShown[j] = (int8_t)o->Visible;
            CObject3D *h = World(w, c);
            uint8_t *done = R->AddedLightDone[j];
            done[0] = (uint8_t)ShadowAddedSlotZeroDone(w, h, o);
            // Only slot 0 can start as done; slots 1 and 2 start open.
            done[1] = done[2] = 0;
        }
    }
}

void ShadowSecondaryWalk(WOX *w, ShadowPass &p) {
    if (w->IsSecondaryScene) return;
    C3DAPIBASE *api = Renderer(w);
    const bool mirrored = w->InverseCulling != 0;
    for (SecondaryScene **s = w->SecondaryScenes.GetFirst(); s; s = w->SecondaryScenes.GetNext()) {
        if (!SecondaryUsable(*s, w)) continue;
        SecondaryScene *R = *s;
        WOX *W = R->scene;
        Place(W, R);
        w->nbSecondarySorted = 0;
        for (int n = 0; n < Count(W->nbAddedObjects); n++) {
            CObject3D *o = W->addedObjects[n];
            if (!o) continue;
            o->ContainingWorld = R->AddedContainer[n];
            o->Visible = R->AddedShown[n];
            if (R->AddedMatrices[n]) o->World = *R->AddedMatrices[n];
            // Null objects take no entry, so the list stays dense: with objects 0 and 2 present
            // and 1 null, entries 0 and 1 hold indices 0 and 2.
            sort_value &e = w->SecondarySortList[w->nbSecondarySorted++];
            e.value = SortDistance(p.eye, o->World);
            e.index = (int16_t)n;
            const CObject3D *h = World(w, o->ContainingWorld);
            // Without a holder the object gets the sun (-666) in slot 0 and no light in the other
            // two.
            for (int k = 0; k < 3; k++) o->Lights[k] = h ? h->Lights[k] : (k == 0 ? -666 : -1);
            o->ShadowDrawn = 0;
        }
        // With no added objects the upper bound is -1, so the sort has to accept an empty range.
        w->QuickSort(w->SecondarySortList, 0, w->nbSecondarySorted - 1);
        ShadowBindContainers(api, R);
        api->SetParams(RS_CULL, mirrored ? CULL_FRONT_CCW : CULL_FRONT_CW);
        // The first subpass of all the objects is drawn before any blended one. A mirrored view
        // instead draws everything in a single walk, after the surface set-up.
        if (!mirrored && w->ShadowPass) {
            api->SetParams(RS_SUBPASSES, SUBPASSES_FIRST);
            SortedWalk(w, W, false);
            api->SetParams(RS_SUBPASSES, SUBPASSES_BLENDED);
            SortedWalk(w, W, false);
            api->SetParams(RS_SUBPASSES, SUBPASSES_ALL);
        }
        ShadowSurfaceSetUp(w);
        if (mirrored && w->ShadowPass) {
            api->SetParams(RS_SUBPASSES, SUBPASSES_ALL);
            SortedWalk(w, W, true);
        }
        // SortedWalk leaves the value of its last drawn object here, so it is set again for the
        // clones.
        w->LightPass = mirrored ? -1 : 0;
        popDataClones(R);
        if (SceneClonesDrawingHook) SceneClonesDrawingHook(W, w);
        pushDataClones(R);
        api->SetParams(RS_POLYGON_OFFSET, POLYGON_OFFSET_OFF);
        for (int i = 0; i < Count(W->nbObjects); i++) {
            if (R->TreeDrawn[i] != 1) continue;
            // Cleared first and set back to 1 only once every test has passed, because
            // ShadowVolumeStep later casts volumes just for the objects still marked 1.
            R->TreeDrawn[i] = 0;
            CObject3D *o = W->objects[i];
            if (!o || !W->skeletons[i] || !W->WorldVisible[i] || !R->WorldMatrices[i]) continue;
            o->ContainingWorld = R->WorldContainer[i];
            o->World = *R->WorldMatrices[i];
            const CObject3D *h = World(w, o->ContainingWorld);
            if (h && !h->Visible) continue;
            R->TreeDrawn[i] = 1;
            api->LoadWorldMatrix(o->World);
            w->LightPass = mirrored ? -1 : 0;
            if (SceneTreeDrawingHook)
                SceneTreeDrawingHook(W, -1, i, o->ContainingWorld, o->World.getTranslation(), 0, w);
        }
        // Done after each record, since a following record without Lightmaps would otherwise draw
        // with this one's list.
        ShadowRestoreContainers(w);
    }
    // Also covers the case where no record was usable and the loop restored nothing.
    ShadowRestoreContainers(w);
}
