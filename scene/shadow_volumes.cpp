// Stencil shadow volumes: shadow-edge buffers drawn for one light, the
// extrusion done by the volume programs, which also project onto a plane
// just behind the near plane every vertex that would fall in front of it.
// A plain buffer is drawn through EFFECT_SCRIPT_SHADOWVOLUM; the cone form
// of the added objects selects no effect, so that the renderer's volume
// drawing takes the light slot and the extrusion length from the buffer;
// morphing and skinned buffers carry their own program. The cone test
// leaves out the caps when the camera cannot be inside the shadow.
//
// Method 0's shadow step of one light (ShadowVolumeStep) clears the stencil
// and counts into it, two-sided with wrap, the volumes of every caster of
// the light: the added objects (rigid or morphing), the clones, the skinned
// world objects and the same three of every secondary scene. The sun casts
// from a scratch point light 100 units up its rays from each exterior
// object, in the renderer slot just past the lights in use.
#include "scene/secondary_scene.h"
#include "scene/shadow_passes.h"

#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "render/vertex_buffer.h"
#include "scene/skeleton.h"
#include "scene/wox.h"
#include "scene/wox_lookups.h"

#include <cmath>

namespace {

// 1 / |v| by the reciprocal square root refined once.
float InverseLength(const CVector &v) {
    const float d2 = v.x * v.x + v.y * v.y + v.z * v.z;
    if (!(d2 > 0.0f)) return 0.0f;
    const float x = 1.0f / std::sqrt(d2);
    return x * -0.5f * (d2 * x * x - 3.0f);
}

float FastLength(const CVector &v) {
    const float d2 = v.x * v.x + v.y * v.y + v.z * v.z;
    if (!(d2 > 0.0f)) return 0.0f;
    return d2 * InverseLength(v);
}

// The plane a near offset in front of the eye, turned to face the light,
// as the projection of the light onto it; d is the near offset.
CMatrix NearPlaneProjection(C3DAPIBASE *api, const CVector &L, float *offset, float margin = 0.1f) {
    const float d = api->nearPlane + margin;
    CMatrix inv = api->viewMatrix.Inverse4x4();
    CVector F = MakeVector(inv.m[8], inv.m[9], inv.m[10]);
    F.Normalise();
    const CVector Q = inv.getTranslation() + F * d;
    CPlane plane;
    plane.Init(F.x, F.y, F.z, -(F | Q));
    if (plane.Distance(L) < 0.0f) plane.Init(-F.x, -F.y, -F.z, F | Q);
    CVector4 l4;
    l4.Init(L);
    CMatrix proj;
    proj.Id();
    proj.ShadowProjection(l4, plane);
    *offset = d;
    return proj;
}

// The near plane of the set-up for a light at L (steps 1 and 2), before it
// is turned towards the light.
CPlane NearPlane(C3DAPIBASE *api, float d) {
    CMatrix inv = api->viewMatrix.Inverse4x4();
    CVector F = MakeVector(inv.m[8], inv.m[9], inv.m[10]);
    F.Normalise();
    const CVector Q = inv.getTranslation() + F * d;
    CPlane plane;
    plane.Init(F.x, F.y, F.z, -(F | Q));
    return plane;
}

// Whether k names one of the renderer's light slots: a script may pass any
// number, and a slot outside the table draws no volume.
bool LightSlotOk(int k) { return k >= 0 && k < RENDER_MAX_LIGHTS; }

CMatrix IdentityMatrix() {
    CMatrix m;
    m.Id();
    return m;
}

// "VAR", "Light", "VIEWPROJ", "PROJNEARPLANE" and "VIEW" of a volume for a
// light at L.
void VolumeParameters(C3DAPIBASE *api, CVertexBuffer *e, const CVector &L, float length, float margin = 0.1f,
                      bool view = true) {
    float d = 0.0f;
    const CMatrix proj = NearPlaneProjection(api, L, &d, margin);
    CVector4 var;
    var.Init(length, 0.0f, d, 0.0f);
    e->setVector4("VAR", var);
    e->setPoint("Light", L);
    e->setMatrixViewProj("VIEWPROJ");
    e->setMatrix("PROJNEARPLANE", proj);
    if (view) e->setMatrix("VIEW", api->viewMatrix);
}

// The skinned volume of world object n of scene w on renderer api.
void TreeVolume(WOX *w, C3DAPIBASE *api, int n, const CVector &L, float length, bool twin) {
    if (!api || n < 0 || n >= WOX_MAX_OBJECTS) return;
    CVertexBuffer *vb = w->WorldEdgeVB[n];
    if (!vb) return;
    VolumeParameters(api, vb, L, length, twin ? 0.5f : 0.1f, !twin);
    CTree *T = w->skeletons[n];
    if (T && T->Palette) {
        int count = 0;
        T->GetNbEntries(T->Root, &count);
        const CMatrix base = (!twin && T->Link >= 0) ? IdentityMatrix() : api->worldMatrix;
        for (int i = 0; i < count && i < T->nMatrices; i++) vb->setMatrixArrayElement("PALETTE", i, T->Palette[i] * base);
    }
    api->SetParams(RS_TARGET, PASS_RENDER);
    api->SetEffect(nullptr);
    api->SetVertexBuffer(vb);
    api->DrawVertexBuffer();
    if (twin) api->SetParams(RS_TARGET, PASS_RENDER);
}

}  // namespace

bool Conic(CVector &L, CVector &A, CVector &C, float r) {
    const float i = InverseLength(A);
    const float t = ((C - L) | A) * i;
    const float s = t * i;
    if (!(s >= 0.0f)) return false;
    A = A * s;
    const CVector P = L + A;
    const float h = FastLength(P - C);
    if (h >= s * r) return s > 1.0f;
    return (t + r) * i >= 1.0f;
}

void WOX::DrawShadowVolume(int, CVertexBuffer *buffer, CVector, CVector light, float length) {
    C3DAPIBASE *api = API ? API : TheClass3DAPI;
    if (!api || !buffer) return;
    CVertexBuffer *e = EFFECT_SCRIPT_SHADOWVOLUM;
    if (!e) {
        // Without the volume effect (an effect set not built) the renderer's
        // own volume drawing extrudes the buffer for its light slot.
        buffer->extrusion = length;
        api->SetEffect(nullptr);
        api->SetVertexBuffer(buffer);
        api->DrawVertexBuffer();
        return;
    }
    VolumeParameters(api, e, light, length);
    e->setMatrixWorld("WORLD");
    api->SetEffect(e);
    api->SetVertexBuffer(buffer);
    api->DrawVertexBuffer();
    api->SetEffect(nullptr);
}

void WOX::DrawAddedShadowVolume(int n, int k, CMatrix world) {
    C3DAPIBASE *api = API ? API : TheClass3DAPI;
    if (!api || n < 0 || n >= WOX_MAX_OBJECTS || !addedObjects[n] || !LightSlotOk(k)) return;
    CVertexBuffer *vb = AddedEdgeVB[n];
    if (!vb) return;
    api->LoadWorldMatrix(world);
    vb->shadowLight = k;
    const CVector L = api->lights[k].position;
    DrawShadowVolume(k, vb, world.getTranslation(), L, addedObjects[n]->Radius + ShadowVolumeLength);
}

void WOX::DrawAddedShadowVolumeConic(int n, int k, CMatrix world, WOX *scene) {
    C3DAPIBASE *api = API ? API : TheClass3DAPI;
    if (!scene) scene = this;
    if (scene->ConeVolumes == 0) {
        DrawAddedShadowVolume(n, k, world);
        return;
    }
    if (!api || n < 0 || n >= WOX_MAX_OBJECTS || !addedObjects[n] || !LightSlotOk(k)) return;
    CVertexBuffer *vb = AddedEdgeVB[n];
    if (!vb) return;
    CObject3D *o = addedObjects[n];
    CVector L = api->lights[k].position;
    const CVector centre = world.getTranslation() + o->OptimalRadius;
    CVector axis = centre - L;
    CVector camera = CameraEye;
    if (!Conic(L, axis, camera, o->OptimalRadiusValue)) vb->nIndicesToDraw = 3 * vb->nEdgeTriangles;
    vb->shadowLight = k;
    vb->extrusion = o->Radius + ShadowVolumeLength;
    api->LoadWorldMatrix(world);
    api->SetVertexBuffer(vb);
    api->DrawVertexBuffer();
    vb->nIndicesToDraw = vb->nIndices;
}

void WOX::DrawObjMorphShadowVolume(CVertexBuffer *buffer, CVector, CVector light, float length) {
    C3DAPIBASE *api = API ? API : TheClass3DAPI;
    if (!api || !buffer) return;
    VolumeParameters(api, buffer, light, length);
    buffer->setMatrixWorld("WORLD");
    buffer->setFloat("Interpolant", buffer->morphFactor);
    api->SetEffect(nullptr);
    api->SetVertexBuffer(buffer);
    api->DrawVertexBuffer();
}

void WOX::DrawObjTreeShadowVolume(int n, CVector, CVector light, float length) {
    TreeVolume(this, API ? API : TheClass3DAPI, n, light, length, false);
}

void DrawObjTreeShadowVolume(int n, CVector light, float length) { TreeVolume(&Scene, &Render, n, light, length, true); }

void WOX::DrawAddedWeightedShadowVolume(int n, CVector position, CMatrix *palette, int k, float length) {
    C3DAPIBASE *api = API ? API : TheClass3DAPI;
    if (!api || n < 0 || n >= WOX_MAX_OBJECTS || !LightSlotOk(k) || !palette) return;
    CVertexBuffer *vb = AddedEdgeVB[n];
    if (!vb) return;
    const CVector L = api->lights[k].position;
    const CPlane plane = NearPlane(api, api->nearPlane + 0.1f);
    const float dp = plane.Distance(position), dl = plane.Distance(L);
    // Behind the camera and farther than the light: its volume cannot reach
    // the view.
    if (dp < 0.0f && std::fabs(dp) > std::fabs(dl)) return;
    float d = 0.0f;
    const CMatrix proj = NearPlaneProjection(api, L, &d);
    vb->setFloat("Len", length);
    vb->setFloat("ZNear", d);
    vb->setPoint("Light", L);
    vb->setMatrix("WORLD", IdentityMatrix());
    vb->setMatrix("VIEW", api->viewMatrix);
    vb->setMatrixViewProj("VIEWPROJ");
    for (int i = 0; i < 6; i++) vb->setMatrixArrayElement("PALETTE", i, palette[i]);
    vb->setMatrix("PROJNEARPLANE", proj);
    api->SetVertexBuffer(vb);
    api->DrawVertexBuffer();
}

namespace {

// The first light an added object casts for, by the rule of the step: with
// stored lights the light of slot s (the sun in slot 0 for an exterior
// object in the sunlight), else the nearest.
bool VolumeCastsFor(WOX *main, WOX *owner, CObject3D *o, const CVector &P, int L, int s) {
    if (main->UseStoredLights) {
        const int h = o->ContainingWorld;
        const CObject3D *holder = World(main, h);
        int l[3];
        for (int k = 0; k < 3; k++) l[k] = holder ? holder->Lights[k] : o->AddedLights[k];
        if ((o->Attribut & 3) == 2 && o->ShadowDrawn) l[0] = -666;
        return s >= 0 && s < 3 && l[s] == L;
    }
    int a = -1, b = -1, c = -1;
    owner->LightSort(o, P, o->ContainingWorld, &a, &b, &c, main);
    return a == L;
}

// Added object a of `owner` casting for light L of the main scene; true when
// a volume was drawn.
bool VolumeOfAdded(WOX *main, WOX *owner, C3DAPIBASE *api, int a, int L, int s, const CVector &eye) {
    CObject3D *o = owner->addedObjects[a];
    CVertexBuffer *V = owner->AddedEdgeVB[a];
    const CVector P0 = o->World.getTranslation();
    if (!VolumeCastsFor(main, owner, o, P0, L, s)) return false;
    const CMatrix view = api->viewMatrix;
    const bool morph = owner->HasKeys(a) > 0;
    const bool cone = main->ConeVolumes && owner->DrawClasses[a] >= 0;
    CVector P = P0;
    int slot = L;
    float length = 0.0f;
    if (L == -666) {
        if ((o->Attribut & 3) != 2) return false;
        // The scratch light takes the slot past the lights in use; with every
        // slot in use there is none, and the sun casts no volume.
        const int n = api->nLights;
        if (n < 0 || n >= RENDER_MAX_LIGHTS) return false;
        const CVector d = main->DayLightVector;
        api->SetLightPoint(n, P - 100.0f * d, main->DaylightColor[0], main->DaylightColor[1],
                           main->DaylightColor[2], 0.0f, 100.0f);
        if (!V || !main->OcclusionShadows(P, view)) return false;
        if (cone) {
            P = P + o->OptimalRadius;
            CVector l = api->lights[n].position, axis = P - api->lights[n].position, e = eye;
            if (!Conic(l, axis, e, o->OptimalRadiusValue)) V->nIndicesToDraw = 3 * V->nEdgeTriangles;
        }
        slot = n;
        length = o->Radius * 1.4f + main->ShadowVolumeLength;
        api->LoadWorldMatrix(o->World);
    } else {
        if (!V || L < 0 || L >= RENDER_MAX_LIGHTS) return false;
        V->shadowLight = L;
        V->extrusion = o->Radius + main->ShadowVolumeLength;
        length = V->extrusion;
        api->LoadWorldMatrix(o->World);
        if ((o->Attribut & 3) == 0) {
            V->nIndicesToDraw = 3 * V->nEdgeTriangles;
        } else {
            if (!main->OcclusionShadows(P, view)) return false;
            if (cone) {
                const CVector C = P + o->OptimalRadius;
                CVector l = api->lights[L].position, axis = C - api->lights[L].position, e = eye;
                if (!Conic(l, axis, e, o->OptimalRadiusValue)) V->nIndicesToDraw = 3 * V->nEdgeTriangles;
            }
        }
    }
    const CVector light = api->lights[slot].position;
    if (morph) {
        owner->DrawObjMorphShadowVolume(V, P, light, length);
    } else {
        V->shadowLight = slot;
        V->extrusion = length;
        api->SetEffect(nullptr);
        api->SetVertexBuffer(V);
        api->DrawVertexBuffer();
    }
    V->nIndicesToDraw = V->nIndices;
    return true;
}

// Skinned world object j of `owner` at p held by `container`: whether it
// casts for L (the sun without a container or with the sun nearest, a
// renderer light when it is the nearest light of its container).
bool TreeCastsFor(WOX *main, int L, int container, const CVector &p) {
    int l0 = -1, l1 = -1, l2 = -1;
    main->LightSort(nullptr, p, container, &l0, &l1, &l2, main);
    if (L == -666) return container < 0 || l0 == -666;
    return L >= 0 && container >= 0 && l0 == L;
}

}  // namespace

bool ShadowVolumeStep(WOX *w, ShadowPass &p, wolight &G, int s) {
    C3DAPIBASE *api = w->API ? w->API : TheClass3DAPI;
    if (!api) return false;
    const int L = G.light;
    const int nw = Count(w->nbObjects);
    // 1.
    api->ClearStencilBuffer();
    api->SetParams(RS_POLYGON_OFFSET, POLYGON_OFFSET_OFF);
    api->SetParams(RS_TARGET, PASS_RENDER);
    for (int j = 0; j < nw; j++)
        if (w->objects[j]) w->objects[j]->PVSStep = 0;
    api->SetEffect(nullptr);
    bool drawn = false;
    auto shown = [&](WOX *main, const CObject3D *o) {
        const int h = o->ContainingWorld;
        if (h < 0) return true;
        const CObject3D *holder = World(main, h);
        return holder && holder->Visible;
    };
    // 2. Added objects.
    for (int a = 0; a < Count(w->nbAddedObjects); a++) {
        CObject3D *o = w->addedObjects[a];
        if (!o || !w->AddedVisible[a] || !o->ShadowCaster || (o->Attribut & 8) || !o->Visible || !shown(w, o))
            continue;
        w->SetMorph(a);
        if (VolumeOfAdded(w, w, api, a, L, s, p.eye)) drawn = true;
    }
    // 3. Clones.
    api->SetParams(RS_POLYGON_OFFSET, 1);
    if (w->ClonesStencilBufferShadowing(L, w)) drawn = true;
    api->SetParams(RS_POLYGON_OFFSET, POLYGON_OFFSET_OFF);
    // 4. Skinned world objects drawn in this frame.
    for (int j = 0; j < nw; j++) {
        CObject3D *o = w->objects[j];
        if (!o || o->ShadowDrawn != 1) continue;
        const bool casts = TreeCastsFor(w, L, o->ContainingWorld, o->Coo);
        api->LoadWorldMatrix(o->World);
        if (casts && w->WorldObjectTreeDrawing(L, j, o->ContainingWorld, o->Coo, 1, 0, w)) drawn = true;
    }
    // 5. Secondary scenes.
    if (!w->IsSecondaryScene) {
        for (CElement<SecondaryScene *> *e = w->SecondaryScenes.First; e; e = e->next) {
            SecondaryScene *R = e->data;
            if (!R || !R->scene || R->scene == w) continue;
            WOX *S = R->scene;
            S->ScenePosition = R->position, S->SceneRotation = R->rotation, S->SceneMatrix = R->matrix;
            api->SetEffect(nullptr);
            api->SetEffectContext(nullptr);
            api->SetParams(RS_POLYGON_OFFSET, 1);
            popDataClones(R);
            if (S->ClonesStencilBufferShadowing(L, w)) drawn = true;
            api->SetParams(RS_POLYGON_OFFSET, POLYGON_OFFSET_OFF);
            for (int j = 0; j < Count(S->nbObjects); j++) {
                CObject3D *o = S->objects[j];
                if (!o || R->TreeDrawn[j] != 1 || !R->WorldMatrices[j]) continue;
                o->ContainingWorld = R->WorldContainer[j];
                o->World = *R->WorldMatrices[j];
                const CVector pos = o->World.getTranslation();
                const bool casts = TreeCastsFor(w, L, o->ContainingWorld, pos);
                api->LoadWorldMatrix(o->World);
                if (casts && S->WorldObjectTreeDrawing(L, j, o->ContainingWorld, pos, 1, 0, w)) drawn = true;
            }
            for (int a = 0; a < Count(S->nbAddedObjects); a++) {
                CObject3D *o = S->addedObjects[a];
                if (!o) continue;
                o->ContainingWorld = R->AddedContainer[a];
                o->Visible = R->AddedShown[a];
                if (!S->AddedVisible[a] || !o->ShadowCaster || !o->Visible || (o->Attribut & 8) || !shown(w, o))
                    continue;
                S->SetMorph(a);
                if (R->AddedMatrices[a]) o->World = *R->AddedMatrices[a];
                if (L == -666 && w->NoExteriorObject) continue;
                if (VolumeOfAdded(w, S, api, a, L, s, p.eye)) drawn = true;
            }
        }
    }
    // 6.
    api->SetParams(RS_TARGET, PASS_BOTH);
    api->SetParams(RS_STENCIL, STENCIL_NOT_ZERO);
    api->SetParams(RS_POLYGON_OFFSET, POLYGON_OFFSET_OFF);
    api->SetParams(RS_NAMED_G, NAMED_OFF);
    api->SetParams(RS_ALPHA_TEST, STATE_DISABLE);
    api->SetParams(RS_CULL, CULL_ON);
    // 7.
    for (int j = 0; j < nw; j++)
        if (w->objects[j]) w->objects[j]->PVSStep = 0;
    return drawn;
}
